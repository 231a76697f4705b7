/*
 * Plans a single golf shot by scoring possible landing points and then flying trial balls at the
 * chosen one. PlanShot sets up the lie and wind, picks a club, lets ChooseTarget collect and rank
 * candidates, and has SolveShot search for heading and clubhead speed before a last flight with
 * the golfer's errors. That last flight leaves its launch, rest position and seed in the members
 * that PlanShot copies into the record. The random draws come from one generator, so their order
 * is part of the result. Cancellation is polled throughout, and what a step returns after it is
 * meaningless.
 */
#include "Game/Golfer/TWGolferAIPlanner.h"

#include "Core/BehaviourGroup.h"
#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "Core/CoreStep.h"
#include "Core/Surface.h"
#include "Core/TreeCollision.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Shared/Entities/SHWindEntity.h"
#include "Shared/Course/SHHoleData.h"

#include "PXRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPlannerPi = 3.14159265f;
constexpr float kPlannerDeg = kPlannerPi / 180.0f;
// 15 yards: a penalty drop this close to where the ball came to rest is
// remembered as a place to keep away from.
constexpr float kPlannerPenaltyNear = 1371.6f;
// Squared ground distance (8.57 cm) within which a search ball counts as at
// the pin.
constexpr float kPlannerPinNearSq = 73.48776f;
// A search ball past the pin slower than this (cm/s) is as good as at rest.
constexpr float kPlannerSlowPastPin = 100.0f;

// Expected roll as a share of the carry, by club row and aim surface.
constexpr float kPlannerRoll[12][5] = {
    {1.0f, 0.6f, 0.24f, 0.2f, 0.15f},    {1.0f, 0.6f, 0.18f, 0.15f, 0.15f}, {1.0f, 0.6f, 0.205f, 0.17f, 0.15f},
    {0.4f, 0.2f, 0.14f, 0.1f, 0.05f},    {0.36f, 0.2f, 0.14f, 0.1f, 0.05f}, {0.32f, 0.2f, 0.12f, 0.09f, 0.04f},
    {0.3f, 0.2f, 0.1f, 0.07f, 0.04f},    {0.26f, 0.2f, 0.065f, 0.04f, 0.04f}, {0.22f, 0.2f, 0.06f, 0.04f, 0.03f},
    {0.2f, 0.2f, 0.06f, 0.04f, 0.03f},   {0.2f, 0.15f, 0.15f, 0.12f, 0.05f}, {0.15f, 0.1f, 0.1f, 0.02f, 0.0f}};
// Height of the flight's top as a share of the ground distance to the aim, indexed by ClubRow. Row
// 6 has 0.2, so a 16000 cm shot tops out at 3200 cm.
constexpr float kPlannerApex[12] = {0.075f, 0.1f, 0.1f, 0.14f, 0.16f, 0.18f, 0.2f, 0.235f, 0.245f, 0.275f, 0.2f, 0.15f};
// Largest sideways bow of a shaped flight, as a share of the same distance and by the same rows.
constexpr float kPlannerCurve[12] = {0.08f,  0.08f,  0.08f,  0.055f, 0.055f, 0.055f,
                                     0.055f, 0.055f, 0.055f, 0.055f, 0.055f, 0.06f};
// Share of the top height at nine evenly spaced points along the shot. The peak is at point 5 of
// 8, past the middle, so the descent is steeper than the climb.
constexpr float kPlannerHeightProfile[9] = {0.0f, 0.29f, 0.57f, 0.79f, 0.94f, 1.0f, 0.89f, 0.65f, 0.0f};
// Share of the sideways bow at the same nine points; symmetrical, and zero at both ends so a
// shaped flight still meets the aim.
constexpr float kPlannerSideProfile[9] = {0.0f, 0.45f, 0.8f, 0.93f, 1.0f, 0.93f, 0.8f, 0.45f, 0.0f};
// Shape inputs {path, face, attack} of shapes 0-2.
constexpr float kPlannerShapes[3][3] = {{0.0f, 0.0f, 0.0f}, {1.0f, -0.8f, 0.7f}, {-0.9f, 0.7f, -0.5f}};

float PlannerGroundDistSq(const pvector& a, const pvector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float PlannerGroundDist(const pvector& a, const pvector& b)
{
    return std::sqrt(PlannerGroundDistSq(a, b));
}

pvector PlannerGroundUnit(const pvector& from, const pvector& to)
{
    pvector d(to.x - from.x, to.y - from.y, 0.0f);
    const float l = std::sqrt(d.x * d.x + d.y * d.y);
    // Two points on the same spot have no direction; the x axis is returned rather than dividing
    // by zero.
    return l > 0.0f ? pvector(d.x / l, d.y / l, 0.0f) : pvector(1.0f, 0.0f, 0.0f);
}

// Turns about the vertical axis, counter-clockwise for a positive angle, and leaves the height
// alone.
pvector PlannerTurn(const pvector& v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return pvector(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

float PlannerAcos(float x)
{
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would give
    // NaN.
    return std::acos(std::clamp(x, -1.0f, 1.0f));
}

// The shipped courses' special holes, by course id and hole; brookmoor has
// none.
enum tPlannerSpecial : int32_t {
    kPlannerAimFirstShot = 1,  // a driver from the tee aims at the first shot position
    kPlannerNoLayUpCheck = 2,  // a club that carries past the pin skips the lay-up check
    kPlannerNarrowWoods = 3,   // driver and woods search a narrower ring
};
struct tPlannerSpecialHole {
    int32_t course;
    int32_t hole;
    tPlannerSpecial kind;
};
constexpr tPlannerSpecialHole kPlannerSpecialHoles[] = {
    {9, 6, kPlannerAimFirstShot},
    {9, 3, kPlannerNoLayUpCheck},
    {2, 12, kPlannerNoLayUpCheck},
    {7, 4, kPlannerNarrowWoods},
};

bool PlannerIsSpecial(int32_t course, int32_t hole, tPlannerSpecial kind)
{
    for (const tPlannerSpecialHole& h : kPlannerSpecialHoles)
        if (h.course == course && h.hole == hole && h.kind == kind)
            return true;
    return false;
}

// Whether the surface carries any flag of the mask (Surface_HasFlags asks
// for all of them).
bool PlannerHasAnyFlag(int32_t surface, uint32_t mask)
{
    const tSurface* s = Surface_IsValid(surface) ? Surface_Get(surface) : nullptr;
    return s && s->HasAnyFlag(mask);
}

bool PlannerIsWood(const tClub* club)
{
    return club && (club->GetType() == kClubDriver || club->GetType() == kClubWood);
}

}  // namespace

// The entries are read by SkillError: the largest error at skill 1, the largest at skill 0, the
// smallest once skill reaches the fifth entry, the smallest at skill 0, and that skill threshold.
// The heading tables are in radians: a full swing errs by at most 0.3 degrees at skill 1 and by 2
// to 3.5 degrees at skill 0, before any sand factor.
const tTWGolferAIPlanner::tErrorTable tTWGolferAIPlanner::kSlopeError = {0.15f, 0.4f, 0.05f, 0.15f, 0.75f};
const tTWGolferAIPlanner::tErrorTable tTWGolferAIPlanner::kPathError = {0.025f, 0.4f, 0.0f, 0.25f, 0.75f};
const tTWGolferAIPlanner::tErrorTable tTWGolferAIPlanner::kPartHeadingError = {0.010471976f, 0.10471976f, 0.0f,
                                                                                0.05235988f, 0.75f};
const tTWGolferAIPlanner::tErrorTable tTWGolferAIPlanner::kFullHeadingError = {0.005235988f, 0.06108653f, 0.0f,
                                                                                0.034906585f, 0.75f};

tTWGolferAIPlanner::tTWGolferAIPlanner(const tTWGolferAISnapshot& snapshot, const tSHHoleData* holes)
    : m_snap(snapshot), m_holes(holes)
{
    m_skill = snapshot.skill;
    m_pin = snapshot.pin;
}

// Returns 0 to n - 1, and 0 when n is 0. The generator steps in either case, so the draws that
// follow do not depend on n.
uint32_t tTWGolferAIPlanner::RandomInt(uint32_t n)
{
    m_seed = m_seed * 1103515245u + 1079528463u;
    return n ? (m_seed % 0x1FFFFu) % n : 0;
}

// Returns a value from 0 up to just under x, for a positive x.
float tTWGolferAIPlanner::RandomFloat(float x)
{
    m_seed = m_seed * 1103515245u + 1079528463u;
    return float(m_seed % 0x1FFFFu) * x / float(0x1FFFF);
}

bool tTWGolferAIPlanner::Ground(const pvector& p, tCollisionResult* r) const
{
    // Without collision data there is no ground anywhere; callers then fall back or reject the
    // point.
    return m_snap.mesh && m_snap.mesh->FindGround(p, r);
}

// Row of the per-club tables, or -1 for no club, a putter or another type without a row. Irons use
// their own number, held to 3 to 9, so a 2 iron shares row 3.
int32_t tTWGolferAIPlanner::ClubRow(const tClub* club)
{
    if (!club)
        return -1;
    switch (club->GetType()) {
    case kClubDriver: return 0;
    case kClubWood: return club->GetClubNumber() <= 3 ? 1 : 2;
    case kClubRescueWood: return 2;
    case kClubIron: return std::clamp(club->GetClubNumber(), 3, 9);
    case kClubPitchWedge: return 10;
    case kClubHighLoftWedge:
    case kClubLoftWedge:
    case kClubSandWedge:
    case kClubGapWedge: return 11;
    default: return -1;
    }
}

// ---- Setting up -------------------------------------------------------------------

void tTWGolferAIPlanner::SetUp(const pvector* start, float lieValue, tTWPenaltyMemory* penalties, uint32_t seed)
{
    m_seed = seed;
    m_penalties = penalties;
    m_count = 0;
    m_relaxed = 0;
    m_greenOutOfReach = 0;
    tCollisionResult r;
    if (start) {
        m_start = *start;
        // The ball's centre sits one radius above the ground, or at tee height when teed. If no
        // ground is found, the given height is used as it stands.
        m_start.z = (Ground(m_start, &r) ? r.point.z : m_start.z) + tTWBallEntity::kRadius;
        m_teedValue = lieValue;
        m_teed = 0;
        m_lieSurface = Ground(m_start, &r) ? r.surface : -1;
    } else {
        m_start = m_snap.tee;
        m_start.z = (Ground(m_start, &r) ? r.point.z : m_start.z) + tTWBallEntity::kTeeHeight;
        m_teedValue = 1.0f;
        m_teed = 1;
        m_lieSurface = m_snap.teeSurface;
    }
    // One skill value is chosen from the lie and then scales all the errors of this shot, so it
    // has to be set before the first SkillError or PerceiveWind.
    if (Surface_HasFlags(m_lieSurface, kSurfaceTee))
        m_skillFactor = m_skill.tee;
    else if (Surface_HasFlags(m_lieSurface, kSurfaceGreen))
        m_skillFactor = m_skill.green;
    else
        m_skillFactor = m_skill.fairway;
    // The order matters twice: ResetBall gives the ball the perceived wind, which must exist by
    // then, and the slope draw follows the wind draws in the generator's sequence.
    PerceiveWind();
    ResetBall(false);
    m_perceivedSlope = 1.0f + SkillError(kSlopeError, 1.5f);
}

void tTWGolferAIPlanner::ChooseClub()
{
    const float D = (m_pin - m_start).Length();
    const float percent = float(std::max(1, m_snap.distance)) / 100.0f;
    // A golfer who reaches 80 percent of the club distances needs a club for more than the real
    // distance: 10000 cm becomes 12500. Below 12000 cm the margin is 1.3, so both limits are 16250
    // here. Longer shots use narrower margins, 1.1 and 1.05.
    const float wanted = D / percent;
    const float d1 = D < 12000.0f ? wanted * 1.3f : wanted * 1.1f;
    const float d2 = D < 12000.0f ? wanted * 1.3f : wanted * 1.05f;
    const int slot = tTWGolfBagComponent::ChooseClubFrom(m_snap.clubs.data(), m_snap.currentClubSlot, d1, d2,
                                                         m_lieSurface, m_teedValue);
    m_club = slot >= 0 && slot < tTWGolferAISnapshot::kClubSlots ? m_snap.clubs[size_t(slot)] : nullptr;
    m_liePowerFactor = 1.0f;
    float distanceFactor = 1.0f;
    const tSurface* surface = Surface_Get(m_lieSurface);
    const tBehaviourGroup* group = m_club ? m_club->GetBehaviourGroup() : nullptr;
    // The lie value runs between the low and high ends of the surface's behaviour for this club,
    // given in percent. Without an entry both factors stay at 1.
    if (const tBehaviour* b = surface && group ? group->GetBehaviour(surface) : nullptr) {
        const float t = m_teedValue;
        m_liePowerFactor = (b->spin.low + (b->spin.high - b->spin.low) * t) / 100.0f;
        distanceFactor = (b->distance.low + (b->distance.high - b->distance.low) * t) / 100.0f;
    }
    // The reach used for the rest of the plan: a 20000 cm club at 0.9 for the lie and 80 percent
    // for the golfer gives 14400 cm.
    m_reach = m_club ? m_club->GetDistanceCm() * distanceFactor * percent : 0.0f;
}

// ---- The plan ---------------------------------------------------------------------

bool tTWGolferAIPlanner::PlanShot(tTWShotInstance* record, const pvector* start, float lieValue,
                                  tTWPenaltyMemory* penalties, uint32_t seed)
{
    // Each step depends on the one before: the lie picks the club, the club gives the reach, and
    // the reach limits the targets. The record is not written until the last cancellation test has
    // passed, so a false return leaves it untouched.
    SetUp(start, lieValue, penalties, seed);
    ChooseClub();
    if (!m_club)
        return false;
    const int32_t index = ChooseTarget(m_reach);
    if (tTWGolferAIComponent::IsCancelled())
        return false;
    SolveShot(index);
    if (tTWGolferAIComponent::IsCancelled())
        return false;
    tTWShotInstance& s = *record;
    s.m_start = m_start;
    s.m_startLie = m_lieSurface;
    s.m_teed = m_teed;
    // Rest position, surface and launch all belong to the last flight SolveShot made, the one with
    // the errors in it.
    s.m_rest = GetRestPosition();
    s.m_restLie = m_restSurface;
    s.m_clubItemId = int16_t(m_club->GetItemId());
    s.m_golfer = int16_t(m_snap.golferIndex);
    s.m_stroke = 0;
    s.m_hole = int16_t(m_snap.hole);
    s.m_aimAngle = m_launch.aimAngle;
    s.m_wantedDistance = 0.0f;
    s.m_effectivePower = m_launch.power;
    s.m_swingPower = m_launch.power;
    s.m_shotTypeScale = 1.0f;
    s.m_shotType = 3;
    s.m_launchVelocity = m_launch.ballVelocity;
    s.m_spin = m_launch.ballSpin;
    s.m_shapeClass = m_launch.shapeClass;
    s.m_wind = m_wind;
    // Stored so that the played ball can start its generator where the planned flight did and meet
    // the same draws.
    s.m_seed = int32_t(m_flightSeed);
    s.ClearFlags();
    const tCandidate& c = m_candidates[index];
    const float along = PlannerGroundDist(m_start, c.aim);
    // The target lies along the heading actually launched, errors included, at the distance of the
    // chosen aim. It can therefore be off the candidate's own aim point, and it is what the
    // penalty memory stores.
    pvector target = m_start + pvector(std::cos(m_launch.aimAngle), std::sin(m_launch.aimAngle), 0.0f) * along;
    tCollisionResult r;
    if (Ground(target, &r))
        target.z = r.point.z;
    s.m_target = target;
    return true;
}

void tTWGolferAIPlanner::ApplyAggression(int32_t from, bool remembered)
{
    const int32_t a = std::clamp(m_snap.aggression, 80, 100);
    // Aggression 80 counts risk in full, 90 counts half and 100 ignores it. With 1000 points and a
    // risk of 400, aggression 90 scores 800. While a penalty point is remembered, risk counts in
    // full whatever the aggression.
    const int32_t w = remembered ? 100 : 100 - (a - 80) * 100 / 20;
    for (int32_t i = from; i < m_count; ++i)
        m_candidates[i].score = m_candidates[i].points - m_candidates[i].risk * w / 100;
}

void tTWGolferAIPlanner::SortByPinDistance()
{
    const pvector pin = m_pin;
    // A stable sort keeps equal distances in the order they were added, so the ranking, and with
    // it the plan, repeats.
    std::stable_sort(m_candidates, m_candidates + m_count, [&pin](const tCandidate& a, const tCandidate& b) {
        return PlannerGroundDistSq(a.rest, pin) < PlannerGroundDistSq(b.rest, pin);
    });
}

void tTWGolferAIPlanner::SortByScore()
{
    std::stable_sort(m_candidates, m_candidates + m_count, [](const tCandidate& a, const tCandidate& b) {
        // An open flight path outranks any score, so a blocked candidate is ahead only of other
        // blocked ones.
        if (a.clearPath != b.clearPath)
            return a.clearPath > b.clearPath;
        return a.score > b.score;
    });
}

int32_t tTWGolferAIPlanner::ChooseTarget(float reach)
{
    const int32_t course = m_snap.courseId;
    const int32_t hole = m_snap.hole;
    // Drives are stretched or shortened by the skill's distance factor in this local value;
    // m_reach itself stays as ChooseClub left it.
    if (PlannerIsWood(m_club))
        reach *= m_skill.driveDistance;
    pvector dir = PlannerGroundUnit(m_start, m_pin);
    const float d = PlannerGroundDist(m_start, m_pin);
    const bool remembered = m_penalties && !m_penalties->IsEmpty();
    const bool driver = m_club && m_club->GetType() == kClubDriver;
    if (PlannerIsSpecial(course, hole, kPlannerAimFirstShot) && Surface_HasFlags(m_lieSurface, kSurfaceTee) && driver &&
        m_snap.hasFirstShot)
        dir = PlannerGroundUnit(m_start, m_snap.firstShot);
    tCollisionResult r;
    if (m_club && m_club->IsPutter()) {
        tCandidate& c = m_candidates[0];
        c = tCandidate();
        // A putt has one target, on the line to the pin and up to a tenth past it, or as far as
        // the putter reaches. It is marked direct, so SolveShot judges it against the pin.
        c.aim = m_start + dir * std::min(reach, 1.1f * d);
        if (Ground(c.aim, &r))
            c.aim.z = r.point.z;
        c.rest = c.aim;
        c.clearPath = 1;
        c.direct = 1;
        m_count = 1;
        return 0;
    }
    const bool isShort = d < 12000.0f;
    // True when even the near edge of the largest green area is beyond reach. FindNearestEdges
    // then treats fairway edges as something to keep away from.
    m_greenOutOfReach = reach < d - GetGreenReach() ? 1 : 0;
    const bool layUpCheck = !PlannerIsSpecial(course, hole, kPlannerNoLayUpCheck);
    const bool narrow = PlannerIsSpecial(course, hole, kPlannerNarrowWoods) && PlannerIsWood(m_club);
    float firstStep, laterStep, radius;
    int32_t surface = -1;
    if (reach > d) {
        // With the pin at 10000 cm, L is 9400 and the stretch checked for sand and water starts at
        // 8620. If that fails, the aim moves closer, to 9700, with spin, and the check starts at
        // 9400. For short distances 0.66 d takes over: at 1000 cm L is 660.
        const float L = std::max(d - 600.0f, 0.66f * d);
        const pvector T = m_start + dir * (d - 2.3f * (d - L));
        if (layUpCheck && !CrossesHazard(T, m_pin)) {
            AddCandidate(&surface, m_start + dir * L, 0, 0.0f, true, 800);
        } else {
            const float L2 = (L + d) / 2.0f;
            const pvector T2 = m_start + dir * (d - 2.0f * (d - L2));
            if (!CrossesHazard(T2, m_pin))
                AddCandidate(&surface, m_start + dir * L2, 0, 0.8f, true, 800);
        }
        // Inside 12000 cm the pin itself and points 200 cm either side of it are tried as well.
        // The near one is left out when it would be less than 200 cm from the ball.
        if (isShort) {
            if (d > 400.0f)
                AddCandidate(&surface, m_start + dir * (d - 200.0f), 0, 0.8f, true, 500);
            AddCandidate(&surface, m_pin, 0, 0.8f, true, 400);
            AddCandidate(&surface, m_start + dir * (d + 200.0f), 0, 1.0f, true, 400);
            firstStep = 300.0f;
            laterStep = 500.0f;
            radius = d;
        } else {
            firstStep = 500.0f;
            laterStep = 800.0f;
            radius = d - 500.0f;
        }
    } else {
        firstStep = 600.0f;
        laterStep = 1200.0f;
        radius = reach;
    }
    // Kept because the second pass starts again from the same radius and the last fallback aims
    // there too.
    const float startRadius = radius;
    int32_t goodInPass0 = 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        // The relaxed pass, which also accepts rough away from the pin, runs if nothing at all has
        // been found, direct candidates included.
        if (pass == 1 && m_count > 0)
            break;
        m_relaxed = pass == 1 ? 1 : 0;
        const int32_t k = narrow ? 5 : 22;
        float r2 = startRadius;
        const int32_t before = m_count;
        for (int32_t ring = 0;; ++ring) {
            const float spin = isShort ? (ring <= 1 ? 0.8f : ring == 2 ? 0.6f : 0.0f) : 0.0f;
            // Aims fan out in steps of 2 degrees: 45 of them across 44 degrees either side, or 11
            // across 10 degrees on a narrow hole.
            for (int32_t a = -2 * k; a <= 2 * k; a += 2) {
                if (tTWGolferAIComponent::IsCancelled())
                    return 0;
                if (m_count >= kMaxRingCandidates)
                    break;
                const pvector aim = m_start + PlannerTurn(dir * r2, float(a) * kPlannerDeg);
                if (AddCandidate(&surface, aim, 0, spin, false, 0) && pass == 0 &&
                    PlannerHasAnyFlag(surface, kSurfaceGreen | kSurfaceFairway))
                    ++goodInPass0;
            }
            // For a pin at 20000 cm within reach the rings lie at 19500, 19000, 18200 and 17400
            // cm. After the fourth the search ends once more than 60 candidates exist; otherwise
            // it works inwards until the radius falls below 50 cm.
            r2 -= ring == 0 ? firstStep : laterStep;
            if (r2 < 50.0f || (ring + 1 >= 4 && m_count > 60) || m_count >= kMaxRingCandidates)
                break;
        }
        if (m_count > before)
            break;
    }
    // With fewer than five aims on fairway or green, rings at the pin's distance and 300, 600 and
    // 900 cm beyond it are added, as far as the club reaches. They cost 300 points, so they are at
    // a disadvantage against the ordinary ones.
    if (goodInPass0 < 5 && reach > d) {
        m_relaxed = 0;
        const int32_t k = narrow ? 5 : 10;
        for (int32_t ring = 0; ring < 4; ++ring) {
            const float r3 = d + 300.0f * float(ring);
            if (r3 > m_reach)
                break;
            for (int32_t a = -2 * k; a <= 2 * k; a += 2) {
                if (tTWGolferAIComponent::IsCancelled())
                    return 0;
                const pvector aim = m_start + PlannerTurn(dir * r3, float(a) * kPlannerDeg);
                if (tCandidate* c = AddCandidate(&surface, aim, 0, isShort ? 0.8f : 0.0f, false, 0))
                    c->points -= 300;
            }
        }
    }
    // Guarantees at least one candidate: straight ahead at the first radius, marked clear without
    // having been scored. The code below reads the first entry without testing the count.
    if (m_count == 0) {
        tCandidate& c = m_candidates[0];
        c = tCandidate();
        c.aim = m_start + dir * startRadius;
        if (Ground(c.aim, &r))
            c.aim.z = r.point.z;
        c.rest = c.aim;
        c.clearPath = 1;
        m_count = 1;
    }
    SortByPinDistance();
    // The rank by distance to the pin earns a bonus that shrinks down the list. With base 1000 and
    // 40 ranked, the closest gets 1000 and the one at index 10 gets 750. Direct candidates get the
    // full base, and those past the fortieth get nothing.
    const int32_t base = d < 12000.0f ? 1000 : d < 15000.0f ? 500 : 200;
    const int32_t N = std::min(m_count, 40);
    for (int32_t i = 0; i < N; ++i)
        m_candidates[i].points += m_candidates[i].direct ? base : base - base * i / N;
    ApplyAggression(0, remembered);
    SortByScore();
    // The count is fixed here because the loop appends reshaped copies, which must not be examined
    // in turn.
    const int32_t existing = m_count;
    int32_t clear = 0, reshaped = 0;
    // The tree test is costly, so it goes from the best score down and stops once more than 20
    // open paths, straight or reshaped, have been found. Candidates it does not reach have not
    // been marked clear here and sort behind the clear ones.
    for (int32_t i = 0; i < existing && clear + reshaped <= 20; ++i) {
        if (tTWGolferAIComponent::IsCancelled())
            return 0;
        tCandidate& c = m_candidates[i];
        c.examined = 1;
        float closeness = 0.0f, clearance = 0.0f;
        if (!CheckFlightPath(c.aim, 0, &closeness, &clearance)) {
            c.clearPath = 1;
            if (closeness > 0.01f)
                c.risk += int32_t(closeness * 1000.0f);
            ++clear;
            continue;
        }
        // A blocked aim is tried again with the flight bowed to either side. A copy is added when
        // that path is open and the nearest measured tree is more than 300 cm off. The blocked
        // original stays in the list.
        for (int32_t shape = 1; shape <= 2; ++shape) {
            if (m_count >= kMaxCandidates)
                break;
            float cl = 0.0f, room = 0.0f;
            if (CheckFlightPath(c.aim, shape, &cl, &room) || !(room > 300.0f))
                continue;
            tCandidate& n = m_candidates[m_count++];
            n = c;
            n.shape = shape;
            n.risk += 100;
            n.clearPath = 1;
            n.examined = 1;
            ++reshaped;
        }
    }
    // The copies still carry the score of the candidate they came from, so they need scoring with
    // the added risk before the list is sorted again.
    ApplyAggression(existing, remembered);
    SortByScore();
    // A direct shot at the top is taken as it is; the draw below varies the choice among the
    // others.
    if (m_candidates[0].direct)
        return 0;
    const int32_t limit = std::min(m_count, 10);
    int32_t n = 1;
    // For scores of 1000, 900 and 650 the bar is 700, so n is 2 and the draw is between the first
    // two. When n is 1 the best is taken.
    for (int32_t i = 1; i < limit; ++i)
        if (m_candidates[i].score > m_candidates[0].score * 7 / 10)
            ++n;
    return int32_t(RandomInt(uint32_t(n)));
}

tTWGolferAIPlanner::tCandidate* tTWGolferAIPlanner::AddCandidate(int32_t* surfaceOut, const pvector& aim,
                                                                 int32_t shape, float spin, bool direct,
                                                                 int32_t bonus)
{
    if (m_count >= kMaxCandidates)
        return nullptr;
    // The candidate is built in the next free slot and the count is raised at the very end. A
    // rejected one is thus overwritten by the next attempt.
    tCandidate& c = m_candidates[m_count];
    c = tCandidate();
    c.shape = shape;
    c.spinControl = spin;
    c.direct = direct ? 1 : 0;
    float ground = 0.0f;
    if (!ScorePoint(&c, aim, false, surfaceOut, &ground))
        return nullptr;
    c.aim = aim;
    c.aim.z = ground;
    if (shape != 0)
        c.risk += 100;
    if (direct) {
        // Direct candidates are taken to stop at their aim, so no roll is worked out. The aim's
        // points are doubled to match the others, which are scored at both the aim and the rest
        // point.
        c.points = bonus + 2 * c.points;
        c.rest = c.aim;
    } else {
        const int32_t row = ClubRow(m_club);
        const int32_t s = *surfaceOut;
        int32_t column = -1;
        if (Surface_HasFlags(s, kSurfaceGreen))
            column = Surface_HasFlags(s, kSurfaceFringe) ? 1 : 0;
        else if (Surface_HasFlags(s, kSurfaceFairway))
            column = Surface_HasFlags(s, kSurfaceFringe) ? 3 : 2;
        else if (!Surface_HasFlags(s, kSurfaceSand))
            column = 4;
        // The columns run green, green fringe, fairway, fairway fringe, other; sand and clubs
        // without a row get no roll. Row 6 on fairway rolls a tenth: 1500 cm after a 15000 cm
        // carry, cut to 780 by a spin of 0.8.
        float roll = row >= 0 && column >= 0 ? kPlannerRoll[row][column] : 0.0f;
        if (row == 0 && column == 2 && PlannerGroundDist(m_start, c.aim) < 0.8f * m_reach)
            roll = 0.27f;
        roll *= 1.0f - 0.6f * spin;
        // The roll continues the curve: shape 1 bows to the left in the air and so runs on 15
        // degrees to the right, and shape 2 mirrors it.
        const float turn = shape == 1 ? -15.0f * kPlannerDeg : shape == 2 ? 15.0f * kPlannerDeg : 0.0f;
        const pvector along = PlannerTurn(PlannerGroundUnit(m_start, c.aim), turn);
        pvector rest = c.aim + along * (roll * (c.aim - m_start).Length());
        int32_t restSurface = -1;
        float restGround = 0.0f;
        // Adds the rest point's points and risk to those of the aim. Either point being
        // unacceptable, or sand or water between the two, rejects the candidate.
        if (!ScorePoint(&c, rest, true, &restSurface, &restGround))
            return nullptr;
        rest.z = restGround;
        if (CrossesHazard(c.aim, rest))
            return nullptr;
        c.rest = rest;
    }
    ++m_count;
    return &c;
}

bool tTWGolferAIPlanner::ScorePoint(tCandidate* c, const pvector& point, bool isRest, int32_t* surfaceOut,
                                    float* groundOut)
{
    tCollisionResult r;
    if (!Ground(point, &r))
        return false;
    const int32_t s = r.surface;
    *surfaceOut = s;
    *groundOut = r.point.z;
    // The limit is squared: 1e8 is 10000 cm. Within that distance of the pin rough and boundary
    // surfaces are accepted too, at far fewer points than fairway or green.
    const bool nearPin = PlannerGroundDistSq(point, m_pin) < 1e8f;
    const bool loose = m_relaxed || nearPin;
    int32_t points;
    if (PlannerHasAnyFlag(s, kSurfaceFairway | kSurfaceGreen) || Surface_IsCup(s))
        points = 1000;
    else if (Surface_HasFlags(s, kSurfaceRough) && loose)
        points = 250;
    else if (Surface_HasFlags(s, kSurfaceBoundary) && nearPin)
        points = 200;
    else
        return false;
    // The tests for the hole's area and zone apply to the aim; a rest point is allowed to lie
    // outside them.
    if (!isRest) {
        if (!IsInHoleArea(point, s, !loose))
            return false;
        if (m_holes && m_holes->GetZone(point.x, point.y) != 0)
            return false;
    }
    int32_t risk = 0;
    float hazard = 100000.0f, rough = 100000.0f;
    FindNearestEdges(point, 600.0f, &hazard, &rough);
    // Both effects grow linearly as the edge gets closer. A hazard 300 cm away gives k = 0.5,
    // which adds 350 to the risk and takes 100 points. Risk is weighted by aggression later, while
    // the points are lost whatever the aggression.
    if (hazard < 600.0f) {
        const float k = (600.0f - hazard) / 600.0f;
        risk += int32_t(k * 700.0f);
        points -= int32_t(k * 200.0f);
    }
    if (rough < 600.0f) {
        const float k = (600.0f - rough) / 600.0f;
        risk += int32_t(k * 400.0f);
        points -= int32_t(k * 100.0f);
    }
    if (m_penalties)
        for (int32_t i = 0; i < m_penalties->count; ++i) {
            const pvector2& q = m_penalties->points[i];
            const float dx = point.x - q.x, dy = point.y - q.y;
            const float dist = std::sqrt(dx * dx + dy * dy);
            // At a remembered point the loss is 1500, more than the best surface earns, and it
            // fades to nothing 1500 cm away: at 750 cm it is 750.
            if (dist < 1500.0f)
                points -= int32_t((1.0f - dist / 1500.0f) * 1500.0f);
        }
    // Sloping ground costs up to 150 points, reached at 20 degrees; steeper slopes cost no more.
    const float angle = std::min(PlannerAcos(r.normal.z), 0.34906587f);
    points += int32_t(angle * -150.0f / 0.34906587f);
    // Added rather than assigned, because AddCandidate scores the aim and the rest point into the
    // same candidate.
    c->points += points;
    c->risk += risk;
    return true;
}

bool tTWGolferAIPlanner::CrossesHazard(const pvector& a, const pvector& b) const
{
    // Samples the ground about every 150 cm between the two points, leaving out the ends. Over
    // 1000 cm that makes 5 samples. Below 300 cm there is nothing to sample and the answer is no.
    const int32_t n = int32_t(PlannerGroundDist(a, b) / 150.0f);
    if (n <= 1)
        return false;
    tCollisionResult r;
    for (int32_t i = 1; i < n; ++i) {
        const pvector p = a + (b - a) * (float(i) / float(n));
        if (Ground(p, &r) && PlannerHasAnyFlag(r.surface, kSurfaceSand | kSurfaceWater))
            return true;
    }
    return false;
}

bool tTWGolferAIPlanner::IsInHoleArea(const pvector& point, int32_t surface, bool strict) const
{
    if (Surface_HasFlags(surface, kSurfaceBoundary))
        return true;
    const tSHHoleData::tHole* hole = m_holes ? m_holes->GetHole(m_snap.hole) : nullptr;
    // Without hole areas every point of the course belongs to the hole.
    if (!hole || hole->splines.empty())
        return true;
    for (const tSHSpline* s : hole->splines) {
        // A strict check wants the point inside a fairway or green outline; otherwise being inside
        // any outline of the hole will do.
        if (strict && !PlannerHasAnyFlag(s->surface, kSurfaceFairway | kSurfaceGreen))
            continue;
        if (s->Contains(point.x, point.y))
            return true;
    }
    return false;
}

void tTWGolferAIPlanner::FindNearestEdges(const pvector& point, float radius, float* hazard, float* rough) const
{
    *hazard = *rough = 100000.0f;
    const tSHHoleData::tHole* hole = m_holes ? m_holes->GetHole(m_snap.hole) : nullptr;
    if (!hole)
        return;
    for (const tSHSpline* s : hole->splines) {
        const bool isHazard = PlannerHasAnyFlag(s->surface, kSurfaceWater | kSurfaceSand);
        // Fairway edges count as rough while the green is out of reach, so a lay-up near the side
        // of the fairway scores worse than one in its middle.
        const bool isRough = !isHazard && (PlannerHasAnyFlag(s->surface, kSurfaceBoundary | kSurfaceRough | kSurfaceDirt) ||
                                           (m_greenOutOfReach && Surface_HasFlags(s->surface, kSurfaceFairway)));
        if (!isHazard && !isRough)
            continue;
        const float e = s->DistanceTo(point.x, point.y, radius, true);
        // Edges beyond the radius leave the 100000 in place, which the caller reads as nothing
        // near.
        if (e < radius) {
            float& slot = isHazard ? *hazard : *rough;
            slot = std::min(slot, e);
        }
    }
}

float tTWGolferAIPlanner::GetGreenReach() const
{
    const tSHHoleData::tHole* hole = m_holes ? m_holes->GetHole(m_snap.hole) : nullptr;
    float best = 0.0f;
    if (hole)
        for (const tSHSpline* s : hole->splines)
            if (Surface_HasFlags(s->surface, kSurfaceGreen))
                best = std::max(best, std::max(s->size1, s->size2) / 2.0f);
    return best;
}

void tTWGolferAIPlanner::BuildFlightPath(pvector points[9], const pvector& aim, int32_t shape) const
{
    // The path is an estimate from the tables, not a simulated flight, which makes it cheap enough
    // to test many aims. For row 6 over 16000 cm it rises 3200 cm and a shaped one bows 880 cm
    // sideways. Heights are measured from the start, whatever the ground does at the aim.
    const int32_t row = ClubRow(m_club);
    const float D = PlannerGroundDist(m_start, aim);
    const float height = row >= 0 ? kPlannerApex[row] * D : 0.0f;
    float curve = row >= 0 && shape != 0 ? kPlannerCurve[row] * D : 0.0f;
    if (shape == 1)
        curve = -curve;
    const pvector dir = PlannerGroundUnit(m_start, aim);
    const pvector side(dir.y, -dir.x, 0.0f);  // direction x up
    points[0] = m_start;
    for (int32_t i = 1; i < 9; ++i) {
        points[i] = m_start + dir * (float(i) * D / 8.0f) + side * (curve * kPlannerSideProfile[i]);
        points[i].z = m_start.z + height * kPlannerHeightProfile[i];
    }
}

// Returns true when the path is blocked. A putt, or no club, is never blocked.
bool tTWGolferAIPlanner::CheckFlightPath(const pvector& aim, int32_t shape, float* closeness, float* clearance) const
{
    *closeness = 0.0f;
    *clearance = 100000.0f;
    if (!m_club || m_club->IsPutter())
        return false;
    pvector points[9];
    BuildFlightPath(points, aim, shape);
    return CheckTrees(points, closeness, clearance);
}

bool tTWGolferAIPlanner::CheckTrees(const pvector points[9], float* closeness, float* clearance) const
{
    const tTreeCollision& grid = TreeCollision_Get();
    const tTreeCollision::tTreeInstance* trees[100];
    // Looks at no more than 100 trees within 300 cm of the path, over the 8 segments between the 9
    // points.
    const int32_t n = grid.CollectTreesNearPath(trees, 100, points, 8, 300.0f);
    float smallest = 100000.0f;
    for (int32_t t = 0; t < n; ++t) {
        const tTreeCollision::tTreeInstance* tree = trees[t];
        // Trees within 2000 cm of the ball are tested for actual contact, so standing close beside
        // one does not count against the shot. Trees further off have their clearance measured.
        const bool nearStart = PlannerGroundDist(tree->position, m_start) < 2000.0f;
        for (int32_t i = 0; i < 8; ++i) {
            pvector dir = points[i + 1] - points[i];
            const float length = dir.Length();
            if (!(length > 0.0f))
                continue;
            dir = dir * (1.0f / length);
            if (nearStart) {
                tTreeCollision::tContact contact;
                float nearest = 5000.0f;
                if (tTreeCollision::TestTree(contact, tree, points[i], dir, length, nearest)) {
                    *clearance = 0.0f;
                    *closeness = 1.0f;
                    return true;
                }
            } else {
                float room = 0.0f;
                if (tTreeCollision::TreeClearance(room, tree, points[i], dir, length, 300.0f)) {
                    // Negative room means the path goes through the tree, and the search ends at
                    // the first one found.
                    if (room < 0.0f) {
                        *clearance = room;
                        *closeness = 1.0f;
                        return true;
                    }
                    smallest = std::min(smallest, room);
                }
            }
        }
    }
    *clearance = smallest;
    *closeness = smallest < 300.0f ? 1.0f - smallest / 300.0f : 0.0f;
    return false;
}

// ---- The solver -------------------------------------------------------------------

float tTWGolferAIPlanner::SkillError(const tErrorTable& t, float sandFactor)
{
    // The size of the error lies between a smallest and a largest value that both shrink as skill
    // rises. For the slope table at skill 1 these are 0.05 and 0.15, so a draw of 0.5 gives 0.10
    // and a draw of -0.5 gives -0.10. Even the best golfer is therefore slightly off. Sand
    // multiplies the result.
    const float s = m_skillFactor;
    const float largest = t[1] + (t[0] - t[1]) * s;
    float smallest = t[2];
    if (t[4] > s)
        smallest = t[3] + (t[2] - t[3]) * s / t[4];
    const float o = RandomFloat(2.0f) - 1.0f;
    float e = o > 0.0f ? smallest + o * (largest - smallest) : -smallest + o * (largest - smallest);
    if (Surface_HasFlags(m_lieSurface, kSurfaceSand))
        e *= sandFactor;
    return e;
}

void tTWGolferAIPlanner::PerceiveWind()
{
    const float s = m_skillFactor;
    // Drawn in its own statement because C++ does not fix the order in which function arguments
    // are evaluated; two draws inside one call could come out swapped.
    const float turnDraw = RandomFloat(0.5235988f);
    m_wind = SHWind_GustOf(m_snap.wind, turnDraw, RandomFloat(1.0f));
    // The golfer misjudges the real gust in direction and strength: up to 45 degrees and 50
    // percent at skill 0, and up to 10 degrees and 10 percent at skill 1. Search flights use the
    // perceived wind, the final one the real wind.
    const float a = 0.7853982f + (0.17453294f - 0.7853982f) * s;
    const float b = 0.5f + (0.1f - 0.5f) * s;
    const float turn = RandomFloat(2.0f * a) - a;
    const float scale = 1.0f + (RandomFloat(2.0f * b) - b);
    m_perceivedWind = PlannerTurn(m_wind, turn) * scale;
}

void tTWGolferAIPlanner::ResetBall(bool trueWind)
{
    // Set as the played ball will be: placed at the start, the flagstick
    // out within 200 cm, the lie read afresh, the history cleared. The
    // search balls fly with the flagstick out: a plan that stops the ball
    // against it holds only while the heading is exact to a few
    // centimetres, and the golfer's own error then sends the ball on past.
    m_ball.Reset();
    m_ball.SetCollisionWorld(m_snap.mesh);
    m_ball.SetPosition(m_start);
    *m_ball.GetPreviousPosition() = m_start;
    m_ball.SetVelocity(pvector(0.0f, 0.0f, 0.0f));
    m_ball.SetWind(trueWind ? m_wind : m_perceivedWind);
    m_ball.SetSpareFlag1(false);
    m_ball.SetSpareFlag2(false);
    m_ball.SetRelocated(false);
    m_ball.SetRelocatePending(false);
    m_ball.SetHolePosition(m_pin);
    // The flagstick stands for the final flight alone, and then if the pin is at least
    // kFlagstickOutDistance away.
    m_ball.SetFlagstickPresent(trueWind && (m_pin - m_start).Length() >= tTWBallEntity::kFlagstickOutDistance);
    m_ball.SetLie(-1);
    m_ball.GetLie();
    m_ball.GetHistory()->Reset();
    m_ball.GetHistory()->SetAtRest();
}

// Converts clubhead speed to power, where the table's index is the power. The first entry not
// below the speed is found and the next step's width measures back from it: with 4000 at index 80,
// 4040 at 81 and a speed of 3990, the power is 79.75. Speeds above the entries searched give 120.
float tTWGolferAIPlanner::PowerForSpeed(const tClub* club, float speed)
{
    const float* table = club->GetHeadSpeedTable();
    for (int32_t i = 0; i < kClubHeadSpeeds - 1; ++i) {
        if (speed <= table[i]) {
            const float step = table[i + 1] - table[i];
            // Below the table's first speed the power is 0, never negative.
            const float p = step > 0.001f ? float(i) + (speed - table[i]) / step : float(i);
            return std::clamp(p, 0.0f, 120.0f);
        }
    }
    return 120.0f;
}

void tTWGolferAIPlanner::SimulateShot(tSimResult* result, int32_t mode, float heading, float speed, float spin,
                                      int32_t shape, bool stopPast)
{
    *result = tSimResult();
    // A cancelled flight leaves the default result, so callers must test for cancellation before
    // they use it.
    if (tTWGolferAIComponent::IsCancelled() || !m_club)
        return;
    ++m_flights;
    // Mode 0 is the shot as it will be played: real wind, real lie and slope, and an error in the
    // swing path. Mode 1 searches for the pin and stops early when the outcome is clear. Mode 2
    // ends at the first bounce, for aims judged by their carry.
    ResetBall(mode == 0);
    tShotLaunch launch;
    launch.clubItemId = m_club->GetItemId();
    launch.power = 0.0f;
    launch.shapeClass = 0;
    launch.clubheadSpeed = speed;
    launch.aimAngle = heading;
    float path = kPlannerShapes[shape][0];
    const float face = kPlannerShapes[shape][1];
    const float attack = kPlannerShapes[shape][2];
    if (mode == 0 && !m_club->IsPutter())
        path = std::clamp(path + SkillError(kPathError, 2.0f), -1.0f, 1.0f);
    float powerFactor = m_liePowerFactor;
    float slopeScale = 1.0f;
    // Search flights see the lie as the golfer judges it. With a true factor of 0.7, skill 0
    // believes 0.94 and skill 1 believes 0.73, so a weaker golfer tends to misjudge how much a bad
    // lie costs.
    if (mode != 0) {
        const float f = m_liePowerFactor;
        powerFactor = f + (1.0f - f) * (0.8f + (0.1f - 0.8f) * m_skillFactor);
        slopeScale = m_perceivedSlope;
    }
    const float range = tTWShotComponent::ShapeRange(m_club->GetType()) * tTWShotComponent::kShapeAngle;
    launch.pathAngle = path * range;
    launch.attackAngle = std::asin(std::clamp(-(attack - spin) * 20.0f / 90.0f, -1.0f, 1.0f));
    launch.faceAngle = face * range;
    launch.secondFaceAngle = 0.0f;
    launch.ClassifyShape();
    launch.powerFactor = powerFactor;
    // The launch is worked out before the heading is known to it, then turned to the heading, and
    // then tilted by the slope under the ball. Both turns change the vectors in place, so their
    // order matters.
    m_club->ComputeLaunchFrame(&launch);
    m_club->ComputeImpact(&m_ball, &launch);
    launch.RotateAboutZ(heading);
    msmatrix tilt;
    m_ball.GetLieTiltMatrix(&tilt, slopeScale);
    launch.Transform(tilt);
    launch.power = PowerForSpeed(m_club, speed);
    // Overwritten by each flight; the record takes it from the last one.
    m_launch = launch;
    // The flight's own generator starts from the planner's, so the played
    // ball, launched from the record's seed, meets the same draws.
    m_flightSeed = m_seed;
    PXRandom_SetSeed(m_flightSeed);
    m_ball.Launch(launch.ballVelocity, launch.ballSpin);

    const tBallHistory& h = *m_ball.GetHistory();
    const float D2 = PlannerGroundDistSq(m_start, m_pin);
    const int32_t maxSamples = int32_t(kMaxFlightSeconds * kCoreStepRate);
    int32_t seen = 0, downCount = 0;
    bool down = false, landedShort = false;
    float previousFromStart = 0.0f;
    result->outcome = 3;
    bool stopped = false;
    while (!stopped) {
        if (tTWGolferAIComponent::IsCancelled())
            return;
        // The played ball's lost-ball rule: below the ground outside the
        // course it is lost where it is.
        const pvector at = *m_ball.GetPosition();
        if (m_holes && m_holes->GetZone(at.x, at.y) == 1 && at.z < 0.0f)
            break;
        m_ball.Update();
        const int32_t count = h.GetSampleCount();
        for (; seen < count && !stopped; ++seen) {
            const pvector p = h.GetSamplePosition(seen);
            const float toPin = PlannerGroundDistSq(p, m_pin);
            const float fromStart = PlannerGroundDistSq(p, m_start);
            result->closest = std::min(result->closest, toPin);
            if (mode == 1) {
                // Two samples in a row with a surface count as being on the ground, so one brief
                // touch does not. The first bounce then tells whether the ball came down short of
                // the pin's distance.
                downCount = h.GetSampleSurface(seen) >= 0 ? downCount + 1 : 0;
                if (!down && downCount >= 2) {
                    down = true;
                    const pvector first = h.GetBounceCount() > 0 ? h.GetBouncePosition(0) : p;
                    landedShort = PlannerGroundDistSq(first, m_start) < D2;
                }
                // A ball that landed short and is now moving back towards the start will not reach
                // the pin, so the flight ends as outcome 1.
                if (down && landedShort && seen > 0 && fromStart < previousFromStart && toPin > kPlannerPinNearSq) {
                    result->outcome = 1;
                    result->stopSample = seen;
                    stopped = true;
                }
                // Outcome 2: the ball is further from the start than the pin and not beside it.
                // This compares ground distances, so it can also end a flight still in the air.
                if (!stopped && stopPast && fromStart > D2 && toPin > kPlannerPinNearSq) {
                    result->outcome = 2;
                    result->stopSample = seen;
                    stopped = true;
                }
            }
            previousFromStart = fromStart;
        }
        if (!stopped && mode == 2 && h.GetBounceCount() > 0) {
            result->outcome = 0;
            stopped = true;
        }
        // A ball that has been launched but does not move yet is not taken to be at rest.
        if (!m_ball.IsMoving() && m_ball.GetFlightState() != tBall::kLaunched)
            stopped = true;
        if (count >= maxSamples)
            stopped = true;
    }
    if (tTWGolferAIComponent::IsCancelled())
        return;
    const pvector rest = GetRestPosition();
    tCollisionResult r;
    const bool found = Ground(rest, &r);
    m_ball.SetLie(found ? r.surface : 0);
    // This lie value is what the request carries into its next shot, and the surface is what
    // IsHoled and the record read.
    m_restLieValue = m_ball.GetLieFactorAt(rest);
    m_restSurface = found ? r.surface : -1;
    // A flight that was not cut short is judged at its last sample.
    if (result->stopSample < 0)
        result->stopSample = std::max(0, h.GetSampleCount() - 1);
}

float tTWGolferAIPlanner::RollStillAhead(int32_t sample) const
{
    // Estimates the remaining roll from v squared over twice the deceleration: 400 cm/s on a
    // surface with 100 cm/s² runs on for 800 cm. At or below the slow limit it counts as 0.
    const tBallHistory& h = *m_ball.GetHistory();
    const float v = h.GetSampleVelocity(sample).Length();
    if (!(v > kPlannerSlowPastPin))
        return 0.0f;
    // On the ground under the sample (the ball may still be in the air),
    // at that surface's rolling deceleration; without one, as far as the
    // course is wide.
    tCollisionResult r;
    const tSurface* s = Ground(h.GetSamplePosition(sample), &r) ? Surface_Get(r.surface) : nullptr;
    const float a = s ? s->properties.roll_deceleration : 0.0f;
    return a > 0.0f ? v * v / (2.0f * a) : 200000.0f;
}

pvector tTWGolferAIPlanner::GetRestPosition() const
{
    const tBallHistory& h = *m_ball.GetHistory();
    return h.HasSamples() ? h.GetLastSamplePosition() : m_start;
}

pvector tTWGolferAIPlanner::GetFirstBounce() const
{
    const tBallHistory& h = *m_ball.GetHistory();
    // A flight that ended without a bounce is measured at its last position.
    return h.GetBounceCount() > 0 ? h.GetBouncePosition(0) : GetRestPosition();
}

bool tTWGolferAIPlanner::IsHoled() const
{
    const tBallHistory& h = *m_ball.GetHistory();
    const float speed = h.HasSamples() ? h.GetLastSampleVelocity().Length() : 0.0f;
    // Reads the rest surface stored by SimulateShot, so it is valid for the latest finished
    // flight.
    return m_ball.IsInHoleAt(GetRestPosition(), m_restSurface, speed);
}

void tTWGolferAIPlanner::SolveShot(int32_t index)
{
    const tCandidate& c = m_candidates[index];
    const pvector e = c.aim - m_start;
    const float h = e.Length();
    // Height difference is added to the distance: a target 15000 cm away and 300 cm higher is hit
    // like one at 15300, and a lower one like a shorter shot.
    const float wanted = h + e.z;
    tShotLaunch scratch;
    float m = m_club->FindSwingSpeed(wanted, &scratch, true);
    float reach = c.shape != 0 ? 1.2f * m_reach : m_reach;
    if (PlannerIsWood(m_club))
        reach *= m_skill.driveDistance;
    // The speed needed for the full reach is the ceiling for the search and for the final swing. A
    // shaped shot may use a reach one fifth longer.
    const float o = m_club->FindSwingSpeed(reach, &scratch, true);
    m = std::min(m, o);
    float t = std::atan2(e.y, e.x);
    const pvector q = PlannerGroundUnit(m_start, m_pin);
    const pvector p = PlannerGroundUnit(m_start, c.aim);
    const float tolerance = h < 1500.0f ? 50.0f : 100.0f;
    const bool direct = c.direct != 0;
    const int32_t mode = direct ? 1 : 2;
    float spin = c.spinControl;
    tSimResult res;
    if (spin > 0.0f) {
        const float first = spin;
        // Checks that a full-speed shot with this spin still carries past the aim. If not, the
        // spin is lowered by quarters of its first value: 0.8, then 0.6, 0.4, 0.2 and finally 0.
        for (int32_t j = 0; j < 4; ++j) {
            SimulateShot(&res, 2, t, o, spin, c.shape, false);
            if (tTWGolferAIComponent::IsCancelled())
                return;
            if (PlannerGroundDist(GetFirstBounce(), m_start) > PlannerGroundDist(c.aim, m_start))
                break;
            spin = first * (1.0f - float(j + 1) / 4.0f);
        }
    }
    // The search: heading first, then speed, each phase until it has
    // nothing left to correct.
    enum { kHeading = 0, kSpeed = 1 };
    int32_t phase = kHeading, w = 0, tries = 0;
    float left = 0, right = 0, lower = 0, upper = 0;
    bool hasLeft = false, hasRight = false, hasLower = false, hasUpper = false;
    float bestError = 1e7f, bestT = t, bestM = m;
    int32_t bestIteration = -1;
    bool holed = false;
    m_searches = 0;
    // No random draw happens between these flights, so they share one flight seed and differ only
    // in heading and speed. That makes their errors comparable. At most 20 flights are made.
    for (int32_t iteration = 0; iteration < 20; ++iteration) {
        SimulateShot(&res, mode, t, m, spin, c.shape, true);
        ++m_searches;
        if (tTWGolferAIComponent::IsCancelled())
            return;
        const pvector b = m_ball.GetHistory()->GetSamplePosition(res.stopSample);
        if (direct && IsHoled()) {
            holed = true;
            break;
        }
        float error = direct ? PlannerGroundDist(b, m_pin) : PlannerGroundDist(GetFirstBounce(), c.aim);
        // A flight stopped past the pin while still fast is not near it: it
        // counts where its roll would take it.
        if (direct && res.outcome == 2)
            error += RollStillAhead(res.stopSample);
        // The best flight is kept because the last one tried need not be the closest. A best found
        // during the first two phases is replaced once by a flight from a later phase, even when
        // that one's error is larger.
        if (error < bestError || (bestIteration < 2 && w > 1)) {
            bestError = error;
            bestT = t;
            bestM = m;
            bestIteration = w;
        }
        bool corrected = false, leave = false;
        int32_t switches = 0;
        while (!corrected) {
            if (phase == kHeading) {
                // The heading is good enough when the ball came within 75 cm of the pin in the
                // first phase and within 2 cm later; the figures are squared distances.
                const float g = w == 0 ? 5625.0f : 4.0f;
                const int32_t maxTries = w < 2 ? 6 : 10;
                if (tries < maxTries && res.closest >= g) {
                    const pvector n = PlannerGroundUnit(m_start, b);
                    const pvector& ref = direct ? q : p;
                    const float cross = ref.x * n.y - ref.y * n.x;
                    float sign;
                    // A positive cross product puts the ball counter-clockwise of the line, so the
                    // heading turns clockwise, and the other way round. Until both sides are known
                    // it moves by 1.5 times the angle missed, so that it overshoots: 0.02 radians
                    // off turns it by 0.03. After that the interval is halved.
                    if (cross > 0.0f) {
                        right = t;
                        hasRight = true;
                        sign = -1.0f;
                    } else {
                        left = t;
                        hasLeft = true;
                        sign = 1.0f;
                    }
                    if (hasLeft && hasRight)
                        t = (left + right) / 2.0f;
                    else
                        t += sign * std::max(1.5f * PlannerAcos(ref.x * n.x + ref.y * n.y), 0.0f);
                    ++tries;
                    m_lastHeadingTries = tries;
                    corrected = true;
                }
            } else if (tries < 8) {
                int32_t verdict = 0;  // -1 too long, 1 too short
                if (direct) {
                    // For a direct shot the right speed is one that just passes the pin: still
                    // fast there is too long, slow there is right, and not getting past is too
                    // short.
                    if (res.outcome == 2) {
                        const pvector v = m_ball.GetHistory()->GetSampleVelocity(res.stopSample);
                        verdict = v.Length() > kPlannerSlowPastPin ? -1 : 0;
                    } else {
                        verdict = 1;
                    }
                } else {
                    const float dd = (GetFirstBounce() - m_start).Length();
                    // Other shots compare the carry with the distance to the aim, within 50 cm for
                    // aims nearer than 1500 cm and 100 cm beyond that.
                    if (std::fabs(dd - h) > tolerance)
                        verdict = dd > h ? -1 : 1;
                }
                if (verdict < 0) {
                    upper = m;
                    hasUpper = true;
                    // From 4000 a shot too long drops to 3680; if that is too short, the next try
                    // is the middle, 3840. A shot that is too short at the ceiling gets no
                    // correction, which ends the phase.
                    m = hasLower ? (m + lower) / 2.0f : m * 0.92f;
                    ++tries;
                    corrected = true;
                } else if (verdict > 0 && m < o - 0.01f) {
                    lower = m;
                    hasLower = true;
                    m = hasUpper ? (m + upper) / 2.0f : std::min(m * 1.08f, o);
                    ++tries;
                    corrected = true;
                }
            }
            if (corrected)
                break;
            // Reached when the current phase has nothing to correct. If all is well from the
            // start, the phases run coarse heading, speed, fine heading, speed, and the search
            // ends there with w at 3. Leaving earlier would skip the finer heading check.
            if (switches >= 1 && w > 2) {
                leave = true;
                break;
            }
            phase = phase == kHeading ? kSpeed : kHeading;
            ++w;
            ++switches;
            tries = 0;
            // The other phase has changed the shot since these bounds were found, so they no
            // longer hold and are dropped.
            if (phase == kHeading)
                hasLeft = hasRight = false;
            else
                hasLower = hasUpper = false;
            if (switches > 4) {
                leave = true;
                break;
            }
        }
        if (leave)
            break;
    }
    if (!holed) {
        // A holed flight keeps its own heading and speed. Otherwise the values go back to the best
        // flight, since the latest correction may not have been flown.
        t = bestT;
        m = bestM;
    }
    // The golfer's execution errors.
    const bool part = h < 0.8f * m_reach && !m_club->IsPutter();
    t += SkillError(part ? kPartHeadingError : kFullHeadingError, 2.0f);
    // The power error can shorten the swing but not lift it above the ceiling o.
    m = std::min((1.0f + PowerError(m, o, h)) * m, o);
    // Must stay the last flight: its launch, ball history, rest surface and flight seed are what
    // PlanShot and ProcessRequest read afterwards.
    SimulateShot(&res, 0, t, m, spin, c.shape, false);
}

float tTWGolferAIPlanner::PowerError(float m, float o, float h)
{
    // The spread falls from 15 percent at skill 0 to 3 percent at skill 1; at 0.5 it is 9 percent.
    const float r = 0.15f + (0.03f - 0.15f) * m_skillFactor;
    float error;
    // A near-full wood that cannot reach the pin errs short, and a putt of less than 100 cm errs
    // long, so a short putt is not left short by this error. Other shots err either way. One draw
    // is made in each case.
    if (m > 0.85f * o && PlannerIsWood(m_club) && m_reach < PlannerGroundDist(m_start, m_pin))
        error = -RandomFloat(r);
    else if (m_club && m_club->IsPutter() && h < 100.0f)
        error = RandomFloat(r);
    else
        error = RandomFloat(2.0f * r) - r;
    if (Surface_HasFlags(m_lieSurface, kSurfaceSand))
        error *= 2.0f;
    return error;
}
