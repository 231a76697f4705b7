// clubtable: fills the head speed table of every club of a club file (the
// clubhead speed whose straight, square impact carries each power percent of
// the club's distance over the drag tables of the data folder), calibrates
// every club's launch speed and shape presets, and writes the whole database
// with all its fields to "data/clubs_new.xml" of that folder.
//
// With --fit it first sets the impact values of every club of the reference
// table below: the effective head mass from the real one, the delivered loft
// that launches at the reference angle, and the face friction that gives the
// reference spin at the clubhead speed carrying the club's distance. The spin
// range, loft range and nominal spin follow the new values.
//
// Usage: clubtable [--fit] <data folder>   (holds Data/Drag.dat,
// Data/Surfaces_dry.xml and data/clubs.xml; the written file replaces the
// authored club file)

#include "Core/Ball.h"
#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Core/ShotLaunch.h"

#include "PXFileSystems.h"
#include "PXMath.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRpmToRadPerSec = 0.10471976f;

// Full-power straight shots of a tour player as launch monitors report them
// (launch angle, backspin), with the real mass of each clubhead. The carry is
// the club's `distance` in the club file; the clubhead speed follows from it.
struct tReference {
    int32_t itemid;
    float headmass;  // grams, as weighed
    float launch;    // degrees
    float spin;      // rpm
};

constexpr tReference kReference[] = {
    {1025, 200.0f, 10.4f, 2550.0f},   // Tour Driver
    {1001, 200.0f, 10.8f, 2700.0f},   // Driver
    {1002, 210.0f, 11.0f, 3650.0f},   // 3 Wood
    {1003, 215.0f, 11.4f, 4350.0f},   // 5 Wood
    {1013, 235.0f, 11.8f, 4450.0f},   // 3 Rescue
    {1014, 245.0f, 12.2f, 4850.0f},   // 4 Iron
    {1015, 250.0f, 13.0f, 5350.0f},   // 5 Iron
    {1016, 255.0f, 14.5f, 6230.0f},   // 6 Iron
    {1017, 262.0f, 16.5f, 7100.0f},   // 7 Iron
    {1018, 270.0f, 18.5f, 8000.0f},   // 8 Iron
    {1019, 278.0f, 20.8f, 8650.0f},   // 9 Iron
    {1020, 285.0f, 24.5f, 9300.0f},   // Pitching Wedge
    {1022, 295.0f, 29.0f, 10200.0f},  // Sand Wedge
    {1023, 300.0f, 32.5f, 10600.0f},  // Lob Wedge
};

float Round(float value, float unit) { return std::round(value / unit) * unit; }

float Elevation(const pvector& v) { return PXMath_ATan2(v.z, v.LengthXY()) / kDegToRad; }

// Carry grows with clubhead speed, so bisection over a generous range finds
// the speed for any reachable distance.
float SpeedForCarry(const tClub& club, tBall* ball, float carry)
{
    float lo = 0.0f, hi = club.IsPutter() ? 2000.0f : 12000.0f;
    for (int i = 0; i < 40; ++i) {
        const float mid = 0.5f * (lo + hi);
        tShotLaunch launch;
        launch.clubheadSpeed = mid;
        if (club.SimulateShot(ball, &launch) < carry)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

// The ball speed that carries `carry` at a given launch angle and backspin.
float BallSpeedForCarry(tBall* ball, float carry, float launch, float spin)
{
    const float a = launch * kDegToRad;
    float lo = 0.0f, hi = 20000.0f;
    for (int i = 0; i < 40; ++i) {
        const float mid = 0.5f * (lo + hi);
        ball->SetPosition(pvector(0, 0, 0));
        ball->Launch(pvector(mid * PXMath_Cos(a), 0.0f, mid * PXMath_Sin(a)), pvector(0.0f, -spin * kRpmToRadPerSec, 0.0f));
        ball->FlyUntilLanding();
        if (ball->GetPosition()->x < carry)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

// Rewrites fields of a club through its own file form, so the club keeps
// every other field as it stands.
struct tField {
    const char* name;
    float value;
};

void SetFields(tClub* club, std::initializer_list<tField> fields)
{
    TiXmlElement parent("ClubDB");
    club->Save(&parent);
    TiXmlElement* e = parent.FirstChildElement("Club");
    for (const tField& f : fields) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", double(f.value));
        e->SetAttribute(f.name, text);
    }
    club->Load(e);
}

void SetImpactValues(tClub* club, float loft, float mass, float friction)
{
    SetFields(club, {{"loft", loft}, {"mass", mass}, {"friction", friction}});
}

struct tImpact {
    float speed, launch, spin;  // cm/s, degrees, rpm
};

tImpact Impact(tClub* club, tBall* ball, float headspeed)
{
    tShotLaunch launch;
    launch.clubheadSpeed = headspeed;
    club->ComputeLaunchFrame(&launch);
    club->ComputeImpact(ball, &launch);
    const pvector v(launch.ballVelocity.x, launch.ballVelocity.y, launch.ballVelocity.z);
    return {v.Length(), Elevation(v), launch.ballSpin.Length() / kRpmToRadPerSec};
}

// The impact slows the head by e m_b / M of its speed, where a free collision
// of a head of mass M with the ball slows it by (1 + e) m_b / (M + m_b): the
// club file holds the effective mass that gives the ball the same speed,
// e (M + m_b) / (1 + e). The launch angle depends on the loft alone at that
// mass, and the spin scales with the face friction and the clubhead speed,
// which the carry fixes.
void FitClub(tClub* club, tBall* ball, const tReference& ref)
{
    const float e = ball->GetClubRestitution();
    const float mass = Round(e * (ref.headmass + ball->GetMass()) / (1.0f + e), 1.0f);
    // The loft and spin ranges keep their spans about the new values.
    const float below = club->GetLoft() - club->GetLoftMin(), above = club->GetLoftMax() - club->GetLoft();
    const float extra = club->GetSpinMax() - club->GetSpin();
    constexpr float kProbe = 4000.0f;
    float lo = 1.0f, hi = 70.0f;
    for (int i = 0; i < 30; ++i) {
        const float mid = 0.5f * (lo + hi);
        SetImpactValues(club, mid, mass, 1.0f);
        (Impact(club, ball, kProbe).launch < ref.launch ? lo : hi) = mid;
    }
    const float loft = Round(0.5f * (lo + hi), 0.1f);
    SetImpactValues(club, loft, mass, 1.0f);
    const tImpact probe = Impact(club, ball, kProbe);
    const float ballspeed = BallSpeedForCarry(ball, club->GetDistanceCm(), probe.launch, ref.spin);
    const float headspeed = ballspeed * kProbe / probe.speed;
    const float friction = Round(ref.spin / Impact(club, ball, headspeed).spin, 0.01f);
    SetFields(club, {{"loft", loft},
                     {"loftmin", Round(loft - below, 0.1f)},
                     {"loftmax", Round(loft + above, 0.1f)},
                     {"mass", mass},
                     {"friction", friction},
                     {"spin", ref.spin},
                     {"spinmax", Round(ref.spin + extra, 1.0f)}});
    std::printf("fit %-16s loft %5.1f  mass %4.0f g  friction %4.2f  smash %5.3f\n", club->GetName(), double(loft),
                double(mass), double(friction), double(probe.speed / kProbe));
}

}  // namespace

int main(int argc, char** argv)
{
    const bool fit = argc == 3 && std::strcmp(argv[1], "--fit") == 0;
    if (argc != 2 && !fit) {
        std::fprintf(stderr, "usage: clubtable [--fit] <data folder>\n");
        return 2;
    }
    tPCNativeFileSystem data(argv[argc - 1]);
    if (!ClubDatabase_Init() || !Ball_HasDragTables()) {
        std::fprintf(stderr, "clubtable: no club file or drag tables under %s\n", argv[argc - 1]);
        return 1;
    }
    std::unique_ptr<tBall> ball(new tBall);
    if (fit)
        for (const tReference& ref : kReference) {
            tClub* club = ClubDatabase_GetClub(ref.itemid);
            if (!club)
                continue;
            FitClub(club, ball.get(), ref);
        }
    for (int c = 0; c < ClubDatabase_GetClubCount(); ++c) {
        tClub* club = ClubDatabase_GetClubAt(c);
        club->m_headSpeeds[0] = 0.0f;
        for (int p = 1; p < kClubHeadSpeeds; ++p)
            club->m_headSpeeds[p] = SpeedForCarry(*club, ball.get(), club->GetDistanceCm() * float(p) / 100.0f);
        tShotLaunch launch;
        launch.clubheadSpeed = club->m_headSpeeds[100];
        const float carry = club->SimulateShot(ball.get(), &launch);
        const pvector v(launch.ballVelocity.x, launch.ballVelocity.y, launch.ballVelocity.z);
        std::printf("%-16s head %6.1f m/s  ball %6.1f m/s  launch %5.1f deg  spin %6.0f rpm  carry %6.1f yd\n",
                    club->GetName(), double(launch.clubheadSpeed) / 100.0, double(v.Length()) / 100.0,
                    double(Elevation(v)), double(launch.ballSpin.Length()) / double(kRpmToRadPerSec),
                    double(carry) / 91.44);
    }
    ClubDatabase_Calibrate(true);
    if (!ClubDatabase_Save()) {
        std::fprintf(stderr, "clubtable: cannot write data/clubs_new.xml\n");
        return 1;
    }
    return 0;
}
