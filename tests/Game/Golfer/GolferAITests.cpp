// Computer golfers: the planner's shots, and a player's own, played back
// through the replay states rest where the first flight rested; the
// planner's putts, rings of aim points and curved ways round trees follow
// their rules; the worker takes turns
// between golfers, ends a position request after one shot and drops a
// cancelled plan; four computer golfers play the shipped course to the end
// in the game loop; in a foursome, four computer golfers, and two humans
// against two, finish a hole.

#include "GolferFixture.h"

#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Core/Surface.h"
#include "Core/TreeCollision.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferAIPlanner.h"
#include "Game/Golfer/TWGolferReplayStates.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/settings/TWGameSettingsComponent.h"
#include "PXRandom.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHWindEntity.h"

#include <chrono>
#include <string>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The difficulty presets the tests play: tee, fairway and green skill alike.
constexpr float kAIDifficultyPresets[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
// A profile id no database holds: the golfer plays Distance 100,
// Aggression 90.
constexpr int32_t kFixtureGolfer = 990;

tTWGolferAISkill SkillOf(float s)
{
    tTWGolferAISkill k;
    k.tee = k.fairway = k.green = s;
    return k;
}

class GolferAITest : public GolferTest {
protected:
    void SetUp() override
    {
        GolferTest::SetUp();
        tTWGolferAIComponent::SetEnabled(true);
    }
    void TearDown() override
    {
        tTWGolferAIComponent::StopWorker();
        tTWGolferAIComponent::SetEnabled(false);
        GolferTest::TearDown();
    }
    tTWGolferEntity* MakeComputerGolfer(const char* name, int32_t index)
    {
        tTWGolferDescription d;
        d.golferIndex = index;
        d.computerGolferId = kFixtureGolfer;
        return Track(new tTWGolferEntity(tCGHash(name), d));
    }
    // Plays the record through the replay states; the ball's rest.
    pvector PlayBack(tTWGolferEntity* golfer, const tTWShotInstance& record)
    {
        m_game->m_currentGolfer = golfer;
        golfer->GetCardComponent()->StartHole(record.m_hole);
        golfer->GetShotComponent()->GetShotInstance() = record;
        golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
        for (int i = 0; i < 60 * 90 && !golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()); ++i)
            RunFrames(1);
        EXPECT_TRUE(golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()));
        // Waiting clears the flight's history; the ball stays where it rested.
        return golfer->GetBallEntity()->GetSimulatedPosition();
    }
};

}  // namespace

// In a wind: each plan draws a gust of the round's kind, and the played ball
// meets that gust whatever the wind was before its turn.
TEST_F(GolferAITest, PlannedShotsPlayBackToTheRestOfThePlansFinalFlight)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    for (float skill : {0.0f, 1.0f}) {
        SHWind_SetKind(2);
        golfer->GetComponent<tTWGolferAIComponent>()->SetSkill(SkillOf(skill));
        tTWGolferAIRequest request;
        request.snapshot = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
        request.snapshot.seed = 1234u + uint32_t(skill);
        for (int shot = 0; shot < 8 && !request.finished; ++shot) {
            tTWShotInstance record;
            ASSERT_TRUE(TWGolferAI_ProcessRequest(request, &record));
            EXPECT_TRUE(record.HasFlag(tTWShotInstance::kFlagEvaluated));
            EXPECT_EQ(record.m_golfer, 2);
            EXPECT_EQ(record.m_stroke, shot + 1);
            EXPECT_GE(record.m_wind.Length(), 581.15f);
            EXPECT_LE(record.m_wind.Length(), 894.09f);
            SHWind_NewGust();
            const pvector rest = PlayBack(golfer, record);
            EXPECT_EQ(rest.x, record.m_rest.x) << "skill " << skill << " shot " << shot;
            EXPECT_EQ(rest.y, record.m_rest.y) << "skill " << skill << " shot " << shot;
            EXPECT_EQ(rest.z, record.m_rest.z) << "skill " << skill << " shot " << shot;
        }
        EXPECT_TRUE(request.finished) << "skill " << skill;
    }
}

TEST_F(GolferAITest, APuttHasOneDirectCandidateNoLongerThanATenthPastThePin)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    tTWGolferAISnapshot snap = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    // A start on the green, 6 m short of the pin.
    const pvector dir = (snap.pin - snap.tee);
    const float len = dir.LengthXY();
    const pvector start = snap.pin - pvector(dir.x / len, dir.y / len, 0.0f) * 600.0f;
    tTWGolferAIPlanner planner(snap, nullptr);
    planner.SetUp(&start, 1.0f, nullptr, 7u);
    ASSERT_TRUE(Surface_HasFlags(planner.GetLieSurface(), kSurfaceGreen));
    planner.ChooseClub();
    ASSERT_NE(planner.GetClub(), nullptr);
    ASSERT_TRUE(planner.GetClub()->IsPutter());
    EXPECT_EQ(planner.ChooseTarget(planner.GetReach()), 0);
    ASSERT_EQ(planner.GetCandidateCount(), 1);
    const auto& c = planner.GetCandidate(0);
    EXPECT_TRUE(c.direct);
    EXPECT_LE(c.aim.DistanceXY(start), 1.1f * start.DistanceXY(snap.pin) + 0.01f);
}

namespace {

// A point just above the ground of hole 1 whose surface has (or, with want
// false, lacks) the flag, the nearest to the pin (but over 20 m from it) on
// a 2 m grid; false when none.
bool FindGround(const pvector& pin, uint32_t flag, bool want, pvector* out)
{
    float best = 1e30f;
    for (float dx = -8000.0f; dx <= 8000.0f; dx += 200.0f)
        for (float dy = -8000.0f; dy <= 8000.0f; dy += 200.0f) {
            pvector p = pin + pvector(dx, dy, 0.0f);
            const int32_t s = TWGolferCourse_SnapToGround(&p);
            p.z += 50.0f;  // just above the ground, where the ground queries look down from
            const float d = dx * dx + dy * dy;
            if (s >= 0 && Surface_HasFlags(s, flag) == want && !Surface_HasFlags(s, kSurfaceGreen) && d > 4e6f &&
                d < best) {
                best = d;
                *out = p;
            }
        }
    return best < 1e30f;
}

pvector PlannerTestUnit(const pvector& v)
{
    const float l = v.LengthXY();
    return pvector(v.x / l, v.y / l, 0.0f);
}

const tClub* BagClub(const tTWGolferAISnapshot& snap, bool putter)
{
    for (const tClub* club : snap.clubs)
        if (club && (putter ? club->IsPutter() : club->GetType() == kClubDriver))
            return club;
    return nullptr;
}

}  // namespace

// Every execution error is doubled from sand, the judgement of the slope
// half as much again; the generator draws alike on either lie.
TEST_F(GolferAITest, ErrorsFromSandAreDoubled)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    golfer->GetComponent<tTWGolferAIComponent>()->SetSkill(SkillOf(0.5f));
    const tTWGolferAISnapshot snap = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    pvector sand, grass;
    ASSERT_TRUE(FindGround(snap.pin, kSurfaceSand, true, &sand));
    ASSERT_TRUE(FindGround(snap.pin, kSurfaceSand | kSurfaceTee, false, &grass));
    const tClub* club = ClubDatabase_GetClub(1001);
    ASSERT_NE(club, nullptr);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        tTWGolferAIPlanner inSand(snap, nullptr), onGrass(snap, nullptr);
        inSand.SetUp(&sand, 1.0f, nullptr, seed);
        onGrass.SetUp(&grass, 1.0f, nullptr, seed);
        ASSERT_TRUE(Surface_HasFlags(inSand.GetLieSurface(), kSurfaceSand));
        ASSERT_FALSE(Surface_HasFlags(onGrass.GetLieSurface(), kSurfaceSand));
        inSand.SetClub(club, club->GetDistanceCm());
        onGrass.SetClub(club, club->GetDistanceCm());
        const struct {
            const tTWGolferAIPlanner::tErrorTable& table;
            float factor;
        } errors[] = {{tTWGolferAIPlanner::kFullHeadingError, 2.0f},
                      {tTWGolferAIPlanner::kPartHeadingError, 2.0f},
                      {tTWGolferAIPlanner::kPathError, 2.0f},
                      {tTWGolferAIPlanner::kSlopeError, 1.5f}};
        for (const auto& e : errors)
            EXPECT_FLOAT_EQ(inSand.SkillError(e.table, e.factor), e.factor * onGrass.SkillError(e.table, e.factor))
                << "seed " << seed;
        EXPECT_FLOAT_EQ(inSand.PowerError(3000.0f, 4000.0f, 8000.0f), 2.0f * onGrass.PowerError(3000.0f, 4000.0f, 8000.0f))
            << "seed " << seed;
    }
}

// The power error's sign: a driver that cannot reach the pin, swung above
// 0.85 of its top speed, is only ever shortened; a putt under 100 cm only
// ever hit harder; other shots go either way.
TEST_F(GolferAITest, ADriverShortOfThePinIsOnlyShortenedAShortPuttOnlyHitHarder)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    golfer->GetComponent<tTWGolferAIComponent>()->SetSkill(SkillOf(0.0f));
    tTWGolferAISnapshot snap = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    const tClub* driver = BagClub(snap, false);
    const tClub* putter = BagClub(snap, true);
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(putter, nullptr);
    struct tCase {
        const char* name;
        const tClub* club;
        float reach;  // against the tee's distance to the pin
        float m, h;   // speed (of a top speed of 1) and length
        int sign;     // -1 never longer, 1 never shorter, 0 both
    };
    const float toPin = snap.tee.DistanceXY(snap.pin);
    const tCase cases[] = {{"driver short of the pin", driver, 0.5f * toPin, 0.9f, 25000.0f, -1},
                           {"driver short of the pin, easy swing", driver, 0.5f * toPin, 0.8f, 25000.0f, 0},
                           {"driver reaching the pin", driver, 2.0f * toPin, 0.9f, 25000.0f, 0},
                           {"putt under 100 cm", putter, 2.0f * toPin, 0.2f, 99.0f, 1},
                           {"putt of 1 m", putter, 2.0f * toPin, 0.2f, 100.0f, 0}};
    for (const tCase& c : cases) {
        tTWGolferAIPlanner planner(snap, nullptr);
        planner.SetUp(nullptr, 1.0f, nullptr, 11u);
        planner.SetClub(c.club, c.reach);
        int longer = 0, shorter = 0;
        for (int i = 0; i < 200; ++i) {
            const float e = planner.PowerError(c.m * 4000.0f, 4000.0f, c.h);
            longer += e > 0.0f ? 1 : 0;
            shorter += e < 0.0f ? 1 : 0;
        }
        EXPECT_EQ(longer > 0, c.sign >= 0) << c.name;
        EXPECT_EQ(shorter > 0, c.sign <= 0) << c.name;
    }
}

// On a flat green a straight putt needs no heading correction: its first
// flight, aimed at the pin, passes within the 2 cm the later flights must.
TEST_F(GolferAITest, AStraightPuttOnAFlatGreenConvergesOnItsFirstFlight)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    golfer->GetComponent<tTWGolferAIComponent>()->SetSkill(SkillOf(1.0f));
    const tTWGolferAISnapshot snap = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    const pvector dir = snap.pin - snap.tee;
    const float len = dir.LengthXY();
    for (const float distance : {300.0f, 600.0f}) {
        SCOPED_TRACE(distance);
        pvector start = snap.pin - pvector(dir.x / len, dir.y / len, 0.0f) * distance;
        TWGolferCourse_SnapToGround(&start);
        tTWGolferAIPlanner planner(snap, nullptr);
        planner.SetUp(&start, 1.0f, nullptr, 7u);
        ASSERT_TRUE(Surface_HasFlags(planner.GetLieSurface(), kSurfaceGreen));
        planner.ChooseClub();
        ASSERT_TRUE(planner.GetClub() && planner.GetClub()->IsPutter());
        ASSERT_EQ(planner.ChooseTarget(planner.GetReach()), 0);
        planner.SolveShot(0);
        EXPECT_EQ(planner.GetLastSearchCount(), 1) << "flights";
        EXPECT_EQ(planner.GetLastAdjustment(), 0) << "heading corrections";
        EXPECT_TRUE(planner.IsHoled()) << planner.GetRestPosition().DistanceXY(snap.pin) << " cm from the pin";
    }
}

namespace {

// A point of hole 1's rough from which nothing but rough lies within
// `radius`, at least `fromPin` from the pin; false when none.
bool FindDeepRough(const pvector& pin, float radius, float fromPin, pvector* out)
{
    for (float dx = -40000.0f; dx <= 40000.0f; dx += 1000.0f)
        for (float dy = -40000.0f; dy <= 40000.0f; dy += 1000.0f) {
            pvector p = pin + pvector(dx, dy, 0.0f);
            if (p.DistanceXY(pin) < fromPin || !Surface_HasFlags(TWGolferCourse_SnapToGround(&p), kSurfaceRough))
                continue;
            bool deep = true;
            for (float ex = -radius; ex <= radius && deep; ex += 250.0f)
                for (float ey = -radius; ey <= radius && deep; ey += 250.0f) {
                    pvector q = p + pvector(ex, ey, 0.0f);
                    const int32_t s = TWGolferCourse_SnapToGround(&q);
                    deep = s >= 0 && Surface_HasFlags(s, kSurfaceRough) &&
                           !Surface_HasFlags(s, kSurfaceFairway | kSurfaceGreen);
                }
            if (deep) {
                p.z += 1.0f;
                *out = p;
                return true;
            }
        }
    return false;
}

}  // namespace

// The rings of aim points refuse the rough far from the pin; only when they
// found nothing does the second pass take rough points, at 250 each.
TEST_F(GolferAITest, OnlyWhenTheFirstPassFindsNothingDoesTheSecondTakeTheRough)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    const tTWGolferAISnapshot snap = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    const tClub* club = ClubDatabase_GetClub(1001);
    ASSERT_NE(club, nullptr);
    const float reach = 3000.0f;
    pvector rough;
    ASSERT_TRUE(FindDeepRough(snap.pin, reach + 500.0f, 15000.0f, &rough));
    struct tCase {
        const char* name;
        pvector start;
        bool relaxed;
    } cases[] = {{"deep in the rough", rough, true}, {"from the tee", snap.tee, false}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tTWGolferAIPlanner planner(snap, nullptr);
        planner.SetUp(&c.start, 1.0f, nullptr, 5u);
        planner.SetClub(club, c.relaxed ? reach : club->GetDistanceCm());
        planner.ChooseTarget(planner.GetReach());
        EXPECT_EQ(planner.IsRelaxed(), c.relaxed);
        ASSERT_GT(planner.GetCandidateCount(), 0);
        int32_t inRough = 0;
        for (int32_t i = 0; i < planner.GetCandidateCount(); ++i) {
            pvector aim = planner.GetCandidate(i).aim;
            aim.z += 50.0f;
            const int32_t s = TWGolferCourse_SnapToGround(&aim);
            inRough += Surface_HasFlags(s, kSurfaceRough) && !Surface_HasFlags(s, kSurfaceFairway | kSurfaceGreen) ? 1 : 0;
        }
        if (c.relaxed)
            EXPECT_EQ(inRough, planner.GetCandidateCount());
        else
            EXPECT_LT(inRough, planner.GetCandidateCount());
    }
}

namespace {

// Trees planted in the course's tree grid for one test, gone with it.
class PlantedTrees {
public:
    struct tTree {
        pvector at;
        float radius;
        bool crown = false;  // a ball of leaves 10 m up, else a trunk 30 m tall
    };
    explicit PlantedTrees(const std::vector<tTree>& trees)
    {
        tTreeCollision& g = TreeCollision_Get();
        g.FreeAll();
        g.AllocTreeTypes(int32_t(trees.size()));
        g.InitGrid(204800.0f, 204800.0f, 32, 32, 1024);
        g.AllocInstances(int32_t(trees.size()));
        for (size_t i = 0; i < trees.size(); ++i) {
            tTreeCollision::tTreeType* type = g.GetTreeType(int32_t(i));
            type->AllocShapes(1);
            if (trees[i].crown)
                type->SetShape(0, 0, pvector(0, 0, 1000.0f), trees[i].radius, 0.0f, pvector(0, 0, 0));
            else
                type->SetShape(0, 1, pvector(0, 0, 0), trees[i].radius, 3000.0f, pvector(0, 0, 0));
            g.GetInstance(int32_t(i))->Set(type, trees[i].at, 1.0f, 0.0f);
            g.AddInstance(g.GetInstance(int32_t(i)));
        }
    }
    ~PlantedTrees() { TreeCollision_Get().FreeAll(); }
};

}  // namespace

// A straight path blocked by a trunk near the start gives curved candidates
// (fade or draw at the same aim) only where the curved path is clear and
// keeps more than 300 from every trunk farther out: from the tee, a trunk
// 15 m ahead blocks the drive at the pin; a tall tree beside the bend of
// one curve, at the clearance asked, decides whether that curve is offered.
TEST_F(GolferAITest, ABlockedPathGivesCurvedCandidatesOnlyWithMoreThan300Clearance)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    const tTWGolferAISnapshot snap = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    const tClub* driver = BagClub(snap, false);
    ASSERT_NE(driver, nullptr);
    const float reach = driver->GetDistanceCm();
    const pvector dir = PlannerTestUnit(snap.pin - snap.tee);
    const pvector side(dir.y, -dir.x, 0.0f);
    const pvector trunk = snap.tee + dir * 1500.0f;
    // The first ring's distance, where the ring of aim points starts.
    float first = 0.0f;
    {
        PlantedTrees trees({{trunk, 20.0f}});
        tTWGolferAIPlanner planner(snap, nullptr);
        planner.SetUp(nullptr, 1.0f, nullptr, 3u);
        planner.SetClub(driver, reach);
        planner.ChooseTarget(reach);
        for (int32_t i = 0; i < planner.GetCandidateCount(); ++i)
            first = std::max(first, planner.GetCandidate(i).aim.DistanceXY(snap.tee));
    }
    ASSERT_GT(first, 10000.0f);
    const float bend = 0.08f * first;  // a driver's curve at its widest
    for (const float room : {150.0f, 290.0f, 310.0f, 600.0f}) {
        SCOPED_TRACE(room);
        // The first ring's drive at the pin, bending to the right, passes the
        // tall tree at `room`; the shorter rings bend less.
        const pvector beside = snap.tee + dir * (first / 2.0f) + side * (bend + 50.0f + room);
        PlantedTrees trees({{trunk, 20.0f}, {beside, 50.0f}});
        tTWGolferAIPlanner planner(snap, nullptr);
        planner.SetUp(nullptr, 1.0f, nullptr, 3u);
        planner.SetClub(driver, reach);
        planner.ChooseTarget(reach);
        const auto full = [&](const tTWGolferAIPlanner::tCandidate& c) {
            return std::fabs(c.aim.DistanceXY(snap.tee) - first) < 1.0f;
        };
        int32_t blocked = 0, left = 0, right = 0;
        for (int32_t i = 0; i < planner.GetCandidateCount(); ++i) {
            const auto& c = planner.GetCandidate(i);
            float closeness = 0.0f, clearance = 0.0f;
            if (c.shape == 0) {
                blocked += c.examined && !c.clearPath && full(c) ? 1 : 0;
                continue;
            }
            EXPECT_FALSE(planner.CheckFlightPath(c.aim, c.shape, &closeness, &clearance));
            EXPECT_GT(clearance, 300.0f);
            if (full(c))
                (c.shape == 1 ? left : right) += 1;
        }
        ASSERT_GT(blocked, 0) << "the trunk blocks no full drive";
        EXPECT_EQ(left, blocked) << "the open side";
        EXPECT_EQ(right, room > 300.0f ? blocked : 0) << "the side of the tall tree";
    }
}

// Aim points near a remembered penalty drop lose up to 1500 points, and
// with one remembered the risk weighs in full whatever the aggression
// (Aggression 90 weighs it half).
TEST_F(GolferAITest, RememberedPenaltyPointsCostUpTo1500AndWeighRiskInFull)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    const tTWGolferAISnapshot snap = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    pvector point;
    ASSERT_TRUE(FindGround(snap.pin, kSurfaceFairway, true, &point));
    auto score = [&](tTWPenaltyMemory* memory) {
        tTWGolferAIPlanner planner(snap, nullptr);
        planner.SetUp(&point, 1.0f, memory, 5u);
        tTWGolferAIPlanner::tCandidate c;
        int32_t surface = -1;
        float ground = 0.0f;
        EXPECT_TRUE(planner.ScorePoint(&c, point, true, &surface, &ground));
        return c.points;
    };
    const int32_t free = score(nullptr);
    for (const auto& [away, cost] : {std::pair{0.0f, 1500}, std::pair{750.0f, 750}, std::pair{1500.0f, 0},
                                     std::pair{3000.0f, 0}}) {
        tTWPenaltyMemory memory;
        memory.Push(point.x + away, point.y);
        EXPECT_EQ(free - score(&memory), cost) << away << " cm away";
    }
    tTWGolferAIPlanner planner(snap, &tSHCourseEntity::Find()->GetHoleData());
    planner.SetUp(&point, 1.0f, nullptr, 5u);
    planner.ChooseClub();
    ASSERT_GT(planner.ChooseTarget(planner.GetReach()), -1);
    ASSERT_GT(planner.GetCandidateCount(), 1);
    for (int32_t i = 0; i < planner.GetCandidateCount(); ++i)
        planner.GetCandidate(i).risk = 100 * (i + 1);
    for (const bool remembered : {false, true}) {
        planner.ApplyAggression(0, remembered);
        for (int32_t i = 0; i < planner.GetCandidateCount(); ++i) {
            const auto& c = planner.GetCandidate(i);
            EXPECT_EQ(c.score, c.points - c.risk * (remembered ? 100 : 50) / 100) << "candidate " << i;
        }
    }
}

TEST_F(GolferAITest, PowerStaysInsideTheSpeedTable)
{
    const tClub* club = ClubDatabase_GetClub(1001);
    ASSERT_NE(club, nullptr);
    const float* t = club->GetHeadSpeedTable();
    EXPECT_FLOAT_EQ(tTWGolferAIPlanner::PowerForSpeed(club, t[10]), 10.0f);
    // Between two steps: from the step at or above the speed, downward.
    const float between = tTWGolferAIPlanner::PowerForSpeed(club, (t[10] + t[11]) / 2.0f);
    EXPECT_GT(between, 10.0f);
    EXPECT_LT(between, 11.0f);
    EXPECT_EQ(tTWGolferAIPlanner::PowerForSpeed(club, t[0] - 100.0f), 0.0f);
    EXPECT_EQ(tTWGolferAIPlanner::PowerForSpeed(club, t[kClubHeadSpeeds - 1] + 100.0f), 120.0f);
}

// A planned shot holds the golfer at address for 1000 ms before the swing
// plays; the skip input leaves the hold at once.
TEST_F(GolferAITest, APlayedBackShotHoldsAtAddressUntilSkipped)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    golfer->GetComponent<tTWGolferAIComponent>()->SetSkill(SkillOf(1.0f));
    tTWGolferAIRequest request;
    request.snapshot = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    request.snapshot.seed = 77u;
    tTWShotInstance record;
    ASSERT_TRUE(TWGolferAI_ProcessRequest(request, &record));
    m_game->m_currentGolfer = golfer;
    golfer->GetCardComponent()->StartHole(1);
    const auto* held = tTWGolferEntityState_PreInstanceAnim::GetInstance();
    const auto* waiting = tTWGolferEntityState_Waiting::GetInstance();
    // Skip first: while the screen fades after a shot, no input is read.
    for (const bool skip : {true, false}) {
        golfer->GetShotComponent()->GetShotInstance() = record;
        golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
        RunFrames(1);
        ASSERT_TRUE(golfer->IsInState(held)) << "skip " << skip;
        const tBall& ball = golfer->GetBallEntity()->GetBall();
        if (skip) {
            m_game->m_forceSkip = 1;
            RunFrames(1);
            m_game->m_forceSkip = 0;
        } else {
            // 59 frames of 1/60 s held: 983 ms; a frame more passes 1000 ms.
            RunFrames(58);
            EXPECT_TRUE(golfer->IsInState(held));
            EXPECT_FALSE(ball.IsMoving());
            RunFrames(2);
        }
        EXPECT_TRUE(golfer->IsInState(tTWGolferEntityState_PlayInstanceAnim::GetInstance()) ||
                    golfer->IsInState(tTWGolferEntityState_WatchInstance::GetInstance()))
            << "skip " << skip;
        for (int i = 0; i < 60 * 90 && !golfer->IsInState(waiting); ++i)
            RunFrames(1);
        ASSERT_TRUE(golfer->IsInState(waiting));
    }
}

// A replay asked for while the shot is watched follows the shot, except in
// games whose second mode word is 2.
TEST_F(GolferAITest, AReplayIsNeverShownWhenTheSecondModeWordIsTwo)
{
    tTWGolferEntity* golfer = MakeComputerGolfer("TWGolfer03", 2);
    tTWGolferAIRequest request;
    request.snapshot = golfer->GetComponent<tTWGolferAIComponent>()->TakeSnapshot(1, nullptr);
    request.snapshot.seed = 91u;
    tTWShotInstance record;
    ASSERT_TRUE(TWGolferAI_ProcessRequest(request, &record));
    m_game->m_currentGolfer = golfer;
    tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
    const tTWGameSettings kept = rules;
    for (const int32_t word : {0, 2}) {
        rules.m_matchFormat = word;
        golfer->GetCardComponent()->StartHole(1);
        golfer->GetShotComponent()->GetShotInstance() = record;
        golfer->ClearPendingState();
        golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
        m_game->m_forceSkip = 1;
        for (int i = 0; i < 120 && !golfer->IsInState(tTWGolferEntityState_WatchInstance::GetInstance()); ++i)
            RunFrames(1);
        m_game->m_forceSkip = 0;
        ASSERT_TRUE(golfer->IsInState(tTWGolferEntityState_WatchInstance::GetInstance())) << "word " << word;
        golfer->GetShotComponent()->SetReplayRequested(true);
        RunFrames(1);
        EXPECT_EQ(golfer->GetPendingState(), word == 2 ? static_cast<tTWGolferState*>(
                                                             tTWGolferEntityState_InstanceFinished::GetInstance())
                                                       : tTWGolferEntityState_ShowReplay::GetInstance())
            << "word " << word;
        golfer->GetShotComponent()->SetReplayRequested(false);
    }
    rules = kept;
}

// A player's own shot, listed and played back through the replay states,
// flies as the first did: it comes to rest on the same spot, bit for bit,
// also through a crown of leaves, whose contact draws from the flight's
// generator.
TEST_F(GolferAITest, AReplayedLocalShotFliesAsTheFirstDid)
{
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    const pvector tee = m_golfer->GetBallEntity()->GetSimulatedPosition();
    const pvector ahead = PlannerTestUnit(pin - tee);
    PlantedTrees trees({{tee + ahead * 4000.0f - pvector(0, 0, 200.0f), 600.0f, true}});
    DriveAtTheTarget();
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    ASSERT_TRUE(RunUntilBallRests(ball));
    for (int i = 0; i < 60 * 10 && !m_golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()); ++i)
        RunFrames(1);
    const tTWShotInstance record = m_golfer->GetShotComponent()->GetShotInstance();
    ASSERT_GT(record.GetShotDistance(), 5000.0f) << "a drive";
    // Other draws between the shot and its replay do not change the flight.
    for (int i = 0; i < 7; ++i)
        PXRandom_Int(100);
    const pvector again = PlayBack(m_golfer, record);
    EXPECT_EQ(again.x, record.m_rest.x);
    EXPECT_EQ(again.y, record.m_rest.y);
    EXPECT_EQ(again.z, record.m_rest.z);
}

TEST(GolferReplayStatesTest, ShotTypeFollowsTheDistance)
{
    EXPECT_EQ(TWGolferReplay_ShotTypeFor(1371.6f), 0.5f);
    EXPECT_EQ(TWGolferReplay_ShotTypeFor(1371.7f), 1.5f);
    EXPECT_EQ(TWGolferReplay_ShotTypeFor(5486.4f), 2.5f);
    EXPECT_EQ(TWGolferReplay_ShotTypeFor(5486.5f), 3.5f);
}

TEST_F(GolferAITest, TheWorkerAlternatesGolfersEndsPositionRequestsAndDropsCancelledPlans)
{
    tTWGolferEntity* a = MakeComputerGolfer("TWGolfer03", 2);
    // Not tracked: the test destroys it.
    tTWGolferDescription bd;
    bd.golferIndex = 3;
    bd.computerGolferId = kFixtureGolfer;
    tTWGolferEntity* b = new tTWGolferEntity(tCGHash("TWGolfer04"), bd);
    m_game->GetGolferList()->AddGolfer(a);
    m_game->GetGolferList()->AddGolfer(b);
    tTWGolferAIComponent::SetSeed(99u);
    auto* aiA = a->GetComponent<tTWGolferAIComponent>();
    auto* aiB = b->GetComponent<tTWGolferAIComponent>();
    // Both requests wait before the worker starts: a worker already running
    // could plan the first golfer's next shot before the second one's
    // request arrives on a busy machine.
    ASSERT_TRUE(aiA->QueueHole(1, nullptr, true));
    ASSERT_TRUE(aiB->QueueHole(1, nullptr, true));
    tTWGolferAIComponent::StartWorker();
    ASSERT_TRUE(tTWGolferAIComponent::IsStarted());
    // Hole requests plan ahead a few shots each, in turns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tTWGolferAIComponent::GetResultCount() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    tTWGolferAIComponent::DrainResults();
    tTWShotListComponent* shots = m_game->GetShotList();
    ASSERT_GE(shots->GetCount(), 4u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NE(shots->GetShot(i).m_golfer, shots->GetShot(i - 1).m_golfer) << i;

    // Off mid-plan: everything queued and planned goes, nothing arrives.
    shots->Clear();
    tTWGolferAIComponent::SetEnabled(false);
    while (!tTWGolferAIComponent::IsFlushed())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(aiA->GetPendingCount() + aiB->GetPendingCount(), 0);
    EXPECT_EQ(tTWGolferAIComponent::GetResultCount(), 0);
    EXPECT_FALSE(aiA->QueueHole(2, nullptr, true));  // disabled: nothing queued

    // A position request plans exactly one shot.
    tTWGolferAIComponent::SetEnabled(true);
    const pvector start = a->GetShotStartPosition();
    ASSERT_TRUE(aiA->QueueFromPosition(1, &start));
    // A golfer destroyed while planned for takes its requests with it.
    ASSERT_TRUE(aiB->QueueHole(1, nullptr, true));
    m_game->GetGolferList()->RemoveGolfer(b);
    b->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    const auto deadline2 = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (aiA->GetPendingCount() > 0 && std::chrono::steady_clock::now() < deadline2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tTWGolferAIComponent::DrainResults();
    ASSERT_EQ(shots->GetCount(), 1u);
    EXPECT_EQ(shots->GetShot(0).m_golfer, 2);
    tTWGolferAIComponent::StopWorker();
    EXPECT_FALSE(tTWGolferAIComponent::IsStarted());
}

namespace {

// Four computer golfers of one preset play the shipped course in the game
// loop; per golfer and hole the records and the card.
class ComputerRoundTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        auto* sessionEntity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        for (int32_t i = 0; i < 4; ++i) {
            tTWControllerSlot computer;
            computer.m_isComputer = 1;
            computer.m_computerGolfer = kFixtureGolfer;
            computer.SetName("Computer");
            sessionEntity->GetOrCreateComponent<tTWSessionComponent>()->JoinSlot(i, nullptr, &computer, true);
        }
    }
    void TearDown() override
    {
        tTWGolferAIComponent::StopWorker();
        tTWGolferAIComponent::SetEnabled(false);
        ShippedCourseRoundTest::TearDown();
    }
    // Strokes per hole of every golfer; the round's records checked.
    double PlayRound(uint32_t seed, float skill)
    {
        // The session's seed too: the round's wind is drawn from it.
        const uint32_t sessionSeed = tTWSettingsEntity::GetGameSettings().m_seed;
        tTWSettingsEntity::GetGameSettings().m_seed = seed;
        tTWGolferAIComponent::SetSeed(seed);
        tTWGolferAIComponent::SetEnabled(true);
        tTWGolferAIComponent::StartWorker();
        // Not tracked: each round kills its game (and its golfers) at the end.
        tTWGameEntity* game = new tTWGameEntity(tCGHash("TWGame"));
        tTWGolferListComponent* list = game->GetGolferList();
        EXPECT_EQ(list->GetGolferCount(), 4);
        for (int32_t i = 0; i < list->GetGolferCount(); ++i)
            list->GetGolfer(i)->GetComponent<tTWGolferAIComponent>()->SetSkill(SkillOf(skill));
        game->m_forceSkip = 1;
        game->m_forceSkipHeld = 1;
        // Frames run as fast as they can; while the turn waits for the
        // worker, the loop waits with it (the game's frames are paced).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < deadline && RunRoundFrame(game)) {
            if (std::string(game->GetFlowStateName()) == "WaitForShot")
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_STREQ(game->GetFlowStateName(), "ExitGame");
        tTWRoundComponent* round = game->GetRound();
        const int32_t holes = round->GetHoleCount();
        EXPECT_EQ(holes, 9);
        tTWShotListComponent* shots = game->GetShotList();
        double strokes = 0;
        for (int32_t g = 0; g < list->GetGolferCount(); ++g) {
            tTWGolferEntity* golfer = list->GetGolfer(g);
            const int32_t index = golfer->GetGolferIndex();
            for (int32_t hole = 1; hole <= holes; ++hole) {
                int32_t records = 0, penalties = 0;
                const tTWShotInstance* last = nullptr;
                for (size_t i = 0; i < shots->GetCount(); ++i) {
                    const tTWShotInstance& s = shots->GetShot(i);
                    if (s.m_golfer != index || s.m_hole != hole)
                        continue;
                    EXPECT_TRUE(s.HasFlag(tTWShotInstance::kFlagReceived));
                    EXPECT_TRUE(s.HasFlag(tTWShotInstance::kFlagEvaluated));
                    ++records;
                    penalties += s.HasPenalty() ? 1 : 0;
                    last = &s;
                }
                EXPECT_GT(records, 0) << "golfer " << index << " hole " << hole;
                if (!last)
                    continue;
                EXPECT_TRUE(last->HasFlag(tTWShotInstance::kFlagHoled)) << "golfer " << index << " hole " << hole;
                const int32_t onCard = golfer->GetCardComponent()->GetStrokesOnHole(hole);
                EXPECT_EQ(onCard, records + penalties) << "golfer " << index << " hole " << hole;
                const tSHCourseEntity* course = tSHCourseEntity::Find();
                const int32_t par = course->GetInfo()->GetHolePar(hole);
                // A ball picked up after 3 x par is holed on the card;
                // computer golfers of every preset finish without.
                m_pickups += records >= 3 * par ? 1 : 0;
                EXPECT_LT(records, 3 * par) << "picked up: golfer " << index << " hole " << hole;
                m_cards.push_back(onCard);
                strokes += onCard;
            }
        }
        tTWGolferAIComponent::StopWorker();
        game->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        tTWSettingsEntity::GetGameSettings().m_seed = sessionSeed;
        return strokes / (4.0 * holes);
    }
    int32_t m_pickups = 0;
    std::vector<int32_t> m_cards;  // strokes by golfer, then hole
};

}  // namespace

TEST_F(ComputerRoundTest, FourComputerGolfersFinishTheCourse)
{
    // The whole table of seeded rounds runs under the label "long"
    // (WF_AI_ROUNDS=100, 20 per preset); the suite plays one.
    const char* env = std::getenv("WF_AI_ROUNDS");
    const int rounds = env ? std::max(1, std::atoi(env)) : 1;
    std::map<float, std::vector<double>> perPreset;
    for (int r = 0; r < rounds; ++r) {
        // The first round is the strongest preset's.
        const float skill = kAIDifficultyPresets[(r + 4) % 5];
        m_pickups = 0;
        perPreset[skill].push_back(PlayRound(1000u + uint32_t(r), skill));
        std::printf("round %d seed %u skill %.2f strokes per hole %.3f pickups %d\n", r, 1000u + uint32_t(r), double(skill),
                    perPreset[skill].back(), int(m_pickups));
    }
    if (rounds >= 10) {
        auto mean = [](const std::vector<double>& v) {
            double s = 0;
            for (double x : v)
                s += x;
            return v.empty() ? 0.0 : s / double(v.size());
        };
        EXPECT_GE(mean(perPreset[0.0f]) - mean(perPreset[1.0f]), 0.3);
    }
}

TEST_F(ComputerRoundTest, TheSameSeedGivesTheSameCardsInAnotherProcess)
{
    const char* out = std::getenv("WF_AI_CARDS_OUT");
    PlayRound(4242u, 0.5f);
    if (out) {
        // The second process: write the cards for the first to compare.
        FILE* f = std::fopen(out, "w");
        ASSERT_NE(f, nullptr);
        for (int32_t c : m_cards)
            std::fprintf(f, "%d\n", int(c));
        std::fclose(f);
        return;
    }
    ASSERT_EQ(m_cards.size(), 36u);
    const std::string path = std::string(WF_TEST_BINARY_DIR) + "/golfer_ai_cards.txt";
    std::remove(path.c_str());
    const std::string command = "WF_AI_CARDS_OUT=" + path +
                                " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" +
                                "ComputerRoundTest.TheSameSeedGivesTheSameCardsInAnotherProcess > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<int32_t> other;
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int v = 0;
    while (std::fscanf(f, "%d", &v) == 1)
        other.push_back(v);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(other, m_cards);
}

namespace {

// Chips from the rough a green's width from the pin on the shipped course,
// planned by a strong golfer.
class ComputerChipTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
        tTWGolferDescription d;
        d.golferIndex = 0;
        d.computerGolferId = kFixtureGolfer;
        m_golfer = Track(new tTWGolferEntity(tCGHash("TWGolfer01"), d));
        tTWGolferAIComponent::SetEnabled(true);
    }
    void TearDown() override
    {
        tTWGolferAIComponent::SetEnabled(false);
        ShippedCourseRoundTest::TearDown();
    }
    tTWGameEntity* m_game = nullptr;
    tTWGolferEntity* m_golfer = nullptr;
};

}  // namespace

// Each chip's plan rests within reach of a putt. A plan that stops the ball
// against the flagstick, or counts a ball flying on past the pin as near
// it, rolls a green's width past for any small error of the golfer's.
TEST_F(ComputerChipTest, ChipsFromTheRoughComeToRestNearThePin)
{
    struct tChip {
        int32_t hole;
        float x, y;
    };
    const tChip chips[] = {{8, 18740, 46322}, {8, 15276, 47168}, {9, -21419, 51235}, {9, -18803, 49348},
                           {7, -24990, 35228}, {7, -26892, 37762}, {2, 23805, -884},  {2, 22246, 2434}};
    auto* ai = m_golfer->GetComponent<tTWGolferAIComponent>();
    for (const auto& [skill, within] : {std::pair{1.0f, 600.0f}, std::pair{0.5f, 800.0f}}) {
        ai->SetSkill(SkillOf(skill));
        for (const tChip& c : chips) {
            m_golfer->GetCardComponent()->StartHole(c.hole);
            const tTWGolferAISnapshot snap = ai->TakeSnapshot(c.hole, nullptr);
            const pvector start(c.x, c.y, 0.0f);
            ASSERT_GT(start.DistanceXY(snap.pin), 1400.0f);
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                tTWGolferAIPlanner planner(snap, &tSHCourseEntity::Find()->GetHoleData());
                tTWShotInstance record;
                ASSERT_TRUE(planner.PlanShot(&record, &start, 1.0f, nullptr, seed * 7919u));
                EXPECT_LT(record.m_rest.DistanceXY(snap.pin), within)
                    << "skill " << skill << " hole " << c.hole << " from " << c.x << ", " << c.y << " seed " << seed;
            }
        }
    }
}

namespace {

// A foursome (one ball a side, partners alternating) on the shipped course
// through the game loop, the pairing chosen by the game settings: the sides
// come from the players' team choices; scripted humans take their turns.
class ComputerFoursomeTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        TWInput_CreateAll();
        m_rules = Rules();
        m_session = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
    }
    void TearDown() override
    {
        tTWGolferAIComponent::StopWorker();
        tTWGolferAIComponent::SetEnabled(false);
        Rules() = m_rules;
        ShippedCourseRoundTest::TearDown();
    }
    static tTWGameSettings& Rules()
    {
        return tTWSettingsEntity::Get()->GetComponent<tTWGameSettingsComponent>()->GetSettings();
    }
    tTWGameSettings m_rules;
    tTWSessionEntity* m_session = nullptr;
};

}  // namespace

// Four computer golfers, and two humans against two: each side's shots
// alternate between the partners, both partners' cards carry the side's
// strokes, and both sides hole out.
TEST_F(ComputerFoursomeTest, BothSidesFinishTheHole)
{
    struct tCase {
        const char* name;
        bool human[4];
        int32_t team[4];
    };
    const tCase cases[] = {{"four computer golfers", {false, false, false, false}, {0, 1, 1, 0}},
                           {"two humans against two", {true, false, true, false}, {0, 1, 0, 1}}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t i = 0; i < 4; ++i) {
            tTWControllerSlot slot;
            slot.m_isComputer = c.human[i] ? 0 : 1;
            slot.m_computerGolfer = c.human[i] ? -1 : kFixtureGolfer;
            slot.m_controllerType = c.human[i] ? 3 : 0;
            slot.m_team = c.team[i];
            slot.SetName(c.human[i] ? "Ann" : "Computer");
            m_session->GetOrCreateComponent<tTWSessionComponent>()->ClearSlot(i);
            ASSERT_TRUE(m_session->GetOrCreateComponent<tTWSessionComponent>()->JoinSlot(i, nullptr, &slot, true));
        }
        Rules().m_sessionKind = 1;
        Rules().m_matchFormat = 3;
        Rules().m_holes = 1;
        tTWGolferAIComponent::SetSeed(31u);
        tTWGolferAIComponent::SetEnabled(true);
        tTWGolferAIComponent::StartWorker();
        tTWGameEntity* game = new tTWGameEntity(tCGHash("TWGame"));
        tTWGolferListComponent* list = game->GetGolferList();
        ASSERT_EQ(list->GetGolferCount(), 4);
        tTWRoundComponent* round = game->GetRound();
        ASSERT_EQ(round->GetPairingMode(), tTWRoundComponent::kFoursome);
        // Each side holds the two golfers of its team.
        for (int side = 0; side < 2; ++side) {
            const tTWRoundComponent::tSide& s = round->GetSideRecord(side);
            ASSERT_EQ(s.count, 2) << "side " << side;
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(c.team[s.golfers[k]->GetGolferIndex()], side) << "side " << side;
        }
        for (int32_t i = 0; i < 4; ++i)
            if (auto* ai = list->GetGolfer(i)->GetComponent<tTWGolferAIComponent>())
                ai->SetSkill(SkillOf(1.0f));
        const int32_t hole = round->GetCurrentHole();
        int turns = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (std::chrono::steady_clock::now() < deadline && round->GetHoleIndex() == 0 && RunRoundFrame(game)) {
            for (int32_t i = 0; i < 4; ++i) {
                tTWGolferEntity* g = list->GetGolfer(i);
                if (c.human[g->GetGolferIndex()] && g->IsInState(tTWGolferEntityState_TakeShot::GetInstance())) {
                    PlayScriptedTurn(g);
                    ASSERT_LT(++turns, 30) << "too many strokes";
                }
            }
            if (std::string(game->GetFlowStateName()) == "WaitForShot")
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(round->GetHoleIndex(), 1) << "stopped in " << game->GetFlowStateName();
        EXPECT_EQ(turns > 0, c.human[0]);
        tTWShotListComponent* shots = game->GetShotList();
        for (int side = 0; side < 2; ++side) {
            const tTWRoundComponent::tSide& s = round->GetSideRecord(side);
            const int32_t a = s.golfers[0]->GetGolferIndex(), b = s.golfers[1]->GetGolferIndex();
            int32_t records = 0, penalties = 0, previous = -1;
            const tTWShotInstance* last = nullptr;
            for (size_t i = 0; i < shots->GetCount(); ++i) {
                const tTWShotInstance& shot = shots->GetShot(i);
                if (shot.m_hole != hole || (shot.m_golfer != a && shot.m_golfer != b))
                    continue;
                EXPECT_NE(shot.m_golfer, previous) << "side " << side << " record " << records;
                previous = shot.m_golfer;
                ++records;
                penalties += shot.HasPenalty() ? 1 : 0;
                last = &shot;
            }
            ASSERT_NE(last, nullptr) << "side " << side;
            EXPECT_TRUE(last->HasFlag(tTWShotInstance::kFlagHoled)) << "side " << side;
            EXPECT_LT(records, 3 * tSHCourseEntity::Find()->GetInfo()->GetHolePar(hole)) << "side " << side;
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(s.golfers[k]->GetCard()->GetStrokesOnHole(hole), records + penalties) << "side " << side;
        }
        tTWGolferAIComponent::StopWorker();
        game->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
}
