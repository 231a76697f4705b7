#pragma once
// Ball flights flown side by side: up to 32 launches from the origin
// through the air alone, each lane doing the float operations of the
// one-ball step (tProjectile::Integrate with tBall's tables) in the same
// order, so each lands on the same bits as flown alone. Plain data in and
// out: the wide kernel is compiled for other instruction sets and must share
// no inline code with the rest of the program.

#include <cstdint>

constexpr int kBallLanes = 32;
constexpr int kBallLaneRows = 100;

struct tBallLaneFlight {
    // In: launch velocity and unit spin axis per lane.
    float vx[kBallLanes], vy[kBallLanes], vz[kBallLanes];
    float ax[kBallLanes], ay[kBallLanes], az[kBallLanes];
    // In: each lane's drag and lift per airspeed row (one per m/s), already
    // read at its spin's column.
    float drag[kBallLanes][kBallLaneRows];
    float lift[kBallLanes][kBallLaneRows];
    // In: the lanes flown (the rest are left alone).
    int32_t count;
    // In: the ball's constants and the step.
    float windX, windY, windZ;
    float area, density, weight, accel, h, dtMs, speedScale;
    // Out: where each lane came down and how fast it was moving.
    float px[kBallLanes], py[kBallLanes], pz[kBallLanes];
    float ox[kBallLanes], oy[kBallLanes], oz[kBallLanes];
};

// Flies count lanes until each is below the ground or ten seconds have
// passed, on the widest instructions the processor has.
void BallLanes_Fly(tBallLaneFlight* flight);
// How many lanes fly in about the time of one: 16 with 512-bit vectors,
// else 4.
int BallLanes_Width();
// Lets the wide kernel be used where the processor has it (the default) or
// not, so both kernels can be checked on one machine; returns the old value.
bool BallLanes_AllowWide(bool allow);
// The kernel for processors with 512-bit vectors (BallLanesWide.cpp).
void BallLanes_FlyWide(tBallLaneFlight* flight);
