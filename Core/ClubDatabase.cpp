#include "Core/ClubDatabase.h"

#include "Core/Ball.h"
#include "Core/BehaviourGroup.h"
#include "Core/Club.h"
#include "Core/CoreRotate.h"
#include "Core/CoreXml.h"
#include "Core/ShotLaunch.h"
#include "Core/Surface.h"

#include "CoreGame/Code/CGHash.h"
#include "PXMath.h"
#include "PXSys.h"

#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr float kRpmToRadPerSec = 0.10471976f;
constexpr float kDbDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
// Where the carry search starts for a club that has no launch speed yet.
constexpr float kCalibrationStartSpeed = 8000.0f;

std::map<int32_t, std::unique_ptr<tClub>> g_clubs;
std::map<uint32_t, std::unique_ptr<tBehaviourGroup>> g_groups;

// The last launch of the carry search, read back by the shaped launch. Each
// thread keeps its own, so the golfer AI's searches never hand their launch
// to a shaped shot of the main thread.
struct tLastLaunch {
    pvector velocity;
    pvector spin;
};
thread_local tLastLaunch t_lastLaunch;

}  // namespace

// One per thread, made on first use. Each flight sets everything it reads
// (position, velocity, spin, contacts), so no earlier flight shows through,
// and a search no longer clears a whole flight history per call.
tBall& ClubDatabase_SearchBall()
{
    thread_local tBall ball;
    return ball;
}

void ClubDatabase_Clear()
{
    g_clubs.clear();
    g_groups.clear();
}

tClub* ClubDatabase_GetClub(int32_t itemId)
{
    const auto it = g_clubs.find(itemId);
    return it != g_clubs.end() ? it->second.get() : nullptr;
}

int ClubDatabase_GetClubCount() { return int(g_clubs.size()); }

tClub* ClubDatabase_GetClubAt(int index)
{
    if (index < 0)
        return nullptr;
    for (auto& entry : g_clubs)
        if (index-- == 0)
            return entry.second.get();
    return nullptr;
}

tBehaviourGroup* ClubDatabase_FindBehaviourGroup(const char* name)
{
    if (!name)
        return nullptr;
    const auto it = g_groups.find(tCGHash(name).GetValue());
    return it != g_groups.end() ? it->second.get() : nullptr;
}

void ClubDatabase_AddBehaviourGroup(tBehaviourGroup* group)
{
    if (group)
        g_groups[tCGHash(group->GetName()).GetValue()].reset(group);
}

void ClubDatabase_AddClub(tClub* club)
{
    if (club)
        g_clubs[club->GetItemId()].reset(club);
}

bool ClubDatabase_LoadFile(const char* path)
{
    TiXmlDocument doc;
    if (!XmlUtil_LoadDocument(path, &doc)) {
        PXSys_Print("ClubDatabase: cannot read \"%s\"; no clubs\n", path);
        return false;
    }
    const TiXmlElement* root = doc.FirstChildElement("ClubDB");
    if (!root) {
        PXSys_Print("ClubDatabase: \"%s\" has no ClubDB root; no clubs\n", path);
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("BehaviourGroup"); e;
         e = e->NextSiblingElement("BehaviourGroup")) {
        std::unique_ptr<tBehaviourGroup> group(new tBehaviourGroup);
        group->Load(e);
        ClubDatabase_AddBehaviourGroup(group.release());
    }
    for (const TiXmlElement* e = root->FirstChildElement("Club"); e; e = e->NextSiblingElement("Club")) {
        std::unique_ptr<tClub> club(new tClub);
        club->Load(e);
        if (club->GetBehaviourGroup())
            ClubDatabase_AddClub(club.release());
    }
    return true;
}

bool ClubDatabase_Init(const char* clubPath)
{
    ClubDatabase_Clear();
    Surface_Load("Data/Surfaces_dry.xml");
    const bool read = ClubDatabase_LoadFile(clubPath);
    // The aerodynamic tables and the surfaces' roll decelerations are started
    // whether or not the club file reads, so no flight ever runs without them.
    Ball_InitTables();
    Ball_DeriveRollDecelerations();
    ClubDatabase_Calibrate(false);
    return read;
}

bool ClubDatabase_Save(const char* path)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("ClubDB");
    doc.LinkEndChild(root);
    for (const auto& entry : g_groups)
        if (entry.second)
            entry.second->Save(root);
    for (const auto& entry : g_clubs)
        if (entry.second)
            entry.second->Save(root);
    return XmlUtil_SaveDocument(path, doc);
}

// ---------------------------------------------------------------------------
// Calibration and shaped launches.

int ClubDatabase_Calibrate(bool recalibrateAll)
{
    int count = 0;
    for (auto& entry : g_clubs) {
        tClub* club = entry.second.get();
        if (!recalibrateAll && club->m_maxvelocity > 0.0f)
            continue;
        club->m_maxvelocity = kCalibrationStartSpeed;
        ClubDatabase_CalibrateMaxVelocity(club);
        ClubDatabase_CalibrateShapePresets(club);
        ++count;
    }
    return count;
}

void ClubDatabase_CalibrateMaxVelocity(tClub* club)
{
    club->m_maxvelocity =
        ClubDatabase_FindLaunchSpeedForCarry(club, club->GetDistanceCm(), club->GetSpin(), club->GetLoft());
}

namespace {
// Where the carry search stands before a flight.
struct tCarrySearchState {
    float v, step;
    bool passed;
};

// One pass of the carry search as it flies alone: launch, fly, compare.
// False when the search ends; the state then holds the speed it returns.
bool CarrySearchPass(const tClub* club, float x, float spin, float reference, float L, tBall* ball,
                     tCarrySearchState& s)
{
    const float S = spin > 0.0f ? spin : club->GetSpin() * (s.v / reference);
    ball->SetLaunchFromAngles(0.0f, s.v, S * kRpmToRadPerSec, L);
    t_lastLaunch.velocity = ball->GetVelocity();
    t_lastLaunch.spin = ball->GetSpin();
    if (t_lastLaunch.velocity.z <= 0.0f) {
        t_lastLaunch.velocity.z = 0.0f;
        ball->SetVelocity(t_lastLaunch.velocity);
        ball->RollOnFlatGreen();
    } else {
        ball->FlyUntilLanding();
    }
    const float e = ball->GetPosition()->x - x;
    if (std::fabs(e) < 5.0f)
        return false;
    const float flown = s.v;
    Club_SearchStep(e, s.step, s.v, s.passed);
    // Once the step is below the resolution of v, every further pass
    // flies this same launch again and steps by less: the rest of the
    // passes could not change v, the last launch or the ball.
    return s.v != flown;
}
}  // namespace

float ClubDatabase_FindLaunchSpeedForCarry(const tClub* club, float x, float spin, float loft)
{
    t_lastLaunch.velocity.Set(0, 0, 0);
    t_lastLaunch.spin.Set(0, 0, 0);
    if (!club || !(x > 0.0f) || !std::isfinite(x))
        return 0.0f;
    // Without a launch speed or a distance the ratios are undefined: start
    // from the calibration's speed and scale the club's spin against it.
    const float reference = club->m_maxvelocity > 0.0f ? club->m_maxvelocity : kCalibrationStartSpeed;
    const float full = club->GetDistanceCm();
    tCarrySearchState state{full > 0.0f ? reference * (x / full) : reference, 0.0f, false};
    state.step = state.v;
    const float L = (loft > 0.0f ? loft : club->GetLoft()) * kDbDegToRad;
    tBall* ball = &ClubDatabase_SearchBall();
    // The passes to come depend on each flight only through the sign of its
    // miss, so the next few levels of that tree of speeds are known before
    // any of them flies: they fly side by side, and the search then walks
    // down the tree by the misses, exactly as one flight after another.
    // Levels of the tree flown at once: 2^levels - 1 flights in the lanes
    // that fly in about the time of one (wider trees cost more than the
    // passes they save).
    constexpr int kMaxNodes = tBall::kFlightLanes - 1;
    int nodes = 1;
    while (2 * nodes + 1 <= kMaxNodes && 2 * nodes + 1 < Ball_FlightLaneWidth())
        nodes = 2 * nodes + 1;
    int pass = 0;
    while (pass < 50) {
        tCarrySearchState node[kMaxNodes];
        pvector launchVelocity[kMaxNodes], launchSpin[kMaxNodes], landing[kMaxNodes], landingVelocity[kMaxNodes];
        node[0] = state;
        bool lanes = true;
        for (int n = 0; n < nodes && lanes; ++n) {
            if (2 * n + 2 < nodes) {
                // Child 2n + 1 follows a long flight, 2n + 2 a short one.
                node[2 * n + 1] = node[2 * n + 2] = node[n];
                Club_SearchStep(1.0f, node[2 * n + 1].step, node[2 * n + 1].v, node[2 * n + 1].passed);
                Club_SearchStep(-1.0f, node[2 * n + 2].step, node[2 * n + 2].v, node[2 * n + 2].passed);
            }
            const float S = spin > 0.0f ? spin : club->GetSpin() * (node[n].v / reference);
            lanes = ball->SetLaunchFromAngles(0.0f, node[n].v, S * kRpmToRadPerSec, L) && ball->GetVelocity().z > 0.0f;
            launchVelocity[n] = ball->GetVelocity();
            launchSpin[n] = ball->GetSpin();
        }
        if (!lanes || !ball->FlyLanesUntilLanding(launchVelocity, launchSpin, nodes, landing, landingVelocity)) {
            // A roll, a refused launch or a spinless one: this pass alone.
            ++pass;
            if (!CarrySearchPass(club, x, spin, reference, L, ball, state))
                return state.v;
            continue;
        }
        for (int n = 0;;) {
            t_lastLaunch.velocity = launchVelocity[n];
            t_lastLaunch.spin = launchSpin[n];
            ++pass;
            const float e = landing[n].x - x;
            bool more = !(std::fabs(e) < 5.0f);
            state = node[n];
            if (more) {
                Club_SearchStep(e, state.step, state.v, state.passed);
                more = state.v != node[n].v;
            }
            if (!more || pass >= 50 || 2 * n + 2 >= nodes) {
                // Leave the ball as its last flight left it.
                ball->SetPosition(landing[n]);
                ball->SetVelocity(landingVelocity[n]);
                ball->SetSpin(launchSpin[n]);
                if (!more)
                    return state.v;
                break;
            }
            n = e > 0.0f ? 2 * n + 1 : 2 * n + 2;
        }
    }
    return state.v;
}

void ClubDatabase_CalibrateShapePresets(tClub* club)
{
    if (!(club->GetLoft() > 0.0f)) {
        club->m_hook.spinaxis = club->m_hook.velocitydirection = 0.0f;
        club->m_slice.spinaxis = club->m_slice.velocitydirection = 0.0f;
        return;
    }
    tBall* ball = &ClubDatabase_SearchBall();
    tShotLaunch launch;
    launch.clubItemId = club->GetItemId();
    launch.power = 100.0f;
    const bool shared = club->GetDesiredSlice() == club->GetDesiredHook();
    for (int pass = 0; pass < 2; ++pass) {
        const float T = (pass == 0 ? club->GetDesiredSlice() : club->GetDesiredHook()) * kDbDegToRad;
        float tilt = 30.0f, step = 30.0f, previousMiss = 91439.99f;
        bool passed = false;
        float y = 0.0f;
        // The bisection normally settles in a dozen flights; a shape it
        // cannot reach keeps the last tilt tried instead of searching on.
        for (int flight = 0; flight < kClubPresetPasses; ++flight) {
            ClubDatabase_LaunchShapedShot(&launch);
            pvector velocity(launch.ballVelocity.x, launch.ballVelocity.y, launch.ballVelocity.z);
            pvector spin(launch.ballSpin.x, launch.ballSpin.y, launch.ballSpin.z);
            CoreRotate_X(&spin, tilt * kDbDegToRad);
            CoreRotate_Z(&spin, T);
            CoreRotate_Z(&velocity, T);
            ball->SetPosition(pvector(0, 0, 0));
            ball->Launch(velocity, spin);
            ball->FlyUntilLanding();
            y = ball->GetPosition()->y;
            if (std::fabs(y) < 10.0f)
                break;
            if (std::fabs(y) > previousMiss && y * previousMiss > 0.0f)
                break;
            if (y <= 0.0f) {
                step *= 0.5f;
                tilt -= step;
                passed = true;
            } else {
                if (tilt >= 60.0f)
                    break;
                if (passed)
                    step *= 0.5f;
                tilt += step;
            }
            previousMiss = std::fabs(y);
        }
        const pvector end = *ball->GetPosition();
        tClub::tShotPreset& preset = pass == 0 ? club->m_slice : club->m_hook;
        preset.spinaxis = tilt;
        preset.velocitydirection = T * kRadToDeg - PXMath_ATan2(end.y, end.x) * kRadToDeg;
        preset.distance = PXMath_Sqrt(end.x * end.x + end.y * end.y) / kYardCm;
        if (shared) {
            club->m_hook = club->m_slice;
            break;
        }
    }
}

bool ClubDatabase_LaunchShapedShot(tShotLaunch* launch)
{
    const tClub* club = ClubDatabase_GetClub(launch->clubItemId);
    if (!club) {
        launch->ballVelocity.SetXYZW(0, 0, 0, 0);
        launch->ballSpin.SetXYZW(0, 0, 0, 0);
        return false;
    }
    const float x = club->GetDistanceCm() * launch->power / 100.0f;
    const float v = ClubDatabase_FindLaunchSpeedForCarry(club, x, -1.0f, -1.0f);
    const float r = club->m_maxvelocity > 0.0f ? v / club->m_maxvelocity : 0.0f;
    pvector velocity = t_lastLaunch.velocity;
    pvector spin = t_lastLaunch.spin;
    const float m = spin.Length();
    const float extra = (club->GetSpinMax() - club->GetSpin()) * kRpmToRadPerSec * launch->extraSpinShare / 100.0f * r;
    if (m > 0.0f)
        spin = spin * ((m + extra) / m);
    // A negative share moves towards the lowest loft, a positive one towards
    // the highest: -100 lowers the launch by loft - loftmin.
    float loftChange = 0.0f;
    if (launch->loftShare < 0.0f)
        loftChange = (club->GetLoftMin() - club->GetLoft()) * -launch->loftShare / 100.0f;
    else if (launch->loftShare > 0.0f)
        loftChange = (club->GetLoftMax() - club->GetLoft()) * launch->loftShare / 100.0f;
    // About (0, -1, 0): a positive change raises the launch.
    CoreRotate_Y(&velocity, -loftChange * kDbDegToRad);
    const float direction = std::fabs(launch->directionShare) *
                            (launch->directionShare < 0.0f ? club->m_slice.velocitydirection
                                                           : club->m_hook.velocitydirection) /
                            100.0f;
    float tilt = 0.0f;
    if (launch->spinAxisShare > 0.0f)
        tilt = std::fabs(launch->spinAxisShare) * club->m_slice.spinaxis / 100.0f;
    else if (launch->spinAxisShare < 0.0f)
        tilt = std::fabs(launch->spinAxisShare) * club->m_hook.spinaxis / 100.0f;
    tilt += launch->shapeAmount * 20.0f / 100.0f;
    const float turn = direction - launch->shapeAmount * 10.0f / 100.0f;
    CoreRotate_X(&spin, tilt * kDbDegToRad);
    CoreRotate_Z(&velocity, turn * kDbDegToRad);
    CoreRotate_Z(&spin, turn * kDbDegToRad);
    launch->ballVelocity.SetXYZW(velocity.x, velocity.y, velocity.z, 0.0f);
    launch->ballSpin.SetXYZW(spin.x, spin.y, spin.z, 0.0f);
    return true;
}
