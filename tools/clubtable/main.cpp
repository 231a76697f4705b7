// clubtable: fills the head speed table of every club of a club file (the
// clubhead speed whose straight, square impact carries each power percent of
// the club's distance over the drag tables of the data folder), calibrates
// every club's launch speed and shape presets, and writes the whole database
// with all its fields to "data/clubs_new.xml" of that folder.
// Usage: clubtable <data folder>   (holds Data/Drag.dat, Data/Surfaces_dry.xml
// and data/clubs.xml; the written file replaces the authored club file)

#include "Core/Ball.h"
#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Core/ShotLaunch.h"

#include "PXFileSystems.h"
#include "PXMath.h"

#include <cstdio>
#include <memory>

namespace {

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: clubtable <data folder>\n");
        return 2;
    }
    tPCNativeFileSystem data(argv[1]);
    if (!ClubDatabase_Init() || !Ball_HasDragTables()) {
        std::fprintf(stderr, "clubtable: no club file or drag tables under %s\n", argv[1]);
        return 1;
    }
    std::unique_ptr<tBall> ball(new tBall);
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
                    double(PXMath_ATan2(v.z, v.LengthXY())) * 57.29578, double(launch.ballSpin.Length()) * 9.549297,
                    double(carry) / 91.44);
    }
    ClubDatabase_Calibrate(true);
    if (!ClubDatabase_Save()) {
        std::fprintf(stderr, "clubtable: cannot write data/clubs_new.xml\n");
        return 1;
    }
    return 0;
}
