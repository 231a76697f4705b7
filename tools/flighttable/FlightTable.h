#pragma once
// One flight of the game's own ball from launch-monitor figures: no wind,
// landing at launch height. Used by the flighttable tool and its test.

#include "Core/Ball.h"

#include <cmath>

namespace flighttable {

struct tFlight {
    float carryYd = 0;
    float apexYd = 0;
    float landDeg = 0;
};

constexpr float kCmPerSecPerMph = 44.704f;
constexpr float kCmPerYd = 91.44f;

inline tFlight Fly(float ballSpeedMph, float launchDeg, float backspinRpm)
{
    tBall ball;
    ball.SetLaunchFromAngles(0.0f, ballSpeedMph * kCmPerSecPerMph, backspinRpm * 0.10471976f,
                             launchDeg * 0.017453292f);
    tFlight out;
    // The apex needs the path; fly in the same steps FlyUntilLanding takes
    // and watch the height, then let it finish the flight from the top.
    float apex = 0.0f;
    {
        tBall probe;
        probe.SetLaunchFromAngles(0.0f, ballSpeedMph * kCmPerSecPerMph, backspinRpm * 0.10471976f,
                                  launchDeg * 0.017453292f);
        for (int i = 0; i < 600 && probe.GetPosition()->z >= 0.0f; ++i) {
            probe.Integrate(nullptr, 1.0f / 60.0f);
            apex = std::fmax(apex, probe.GetPosition()->z);
        }
    }
    ball.FlyUntilLanding();
    const pvector end = *ball.GetPosition();
    const pvector v = ball.GetVelocity();
    // The last step crossed z = 0; go back along it to the crossing.
    const pvector start = end - v * (1.0f / 60.0f);
    const float f = (start.z != end.z) ? start.z / (start.z - end.z) : 1.0f;
    const float x = start.x + (end.x - start.x) * f;
    const float y = start.y + (end.y - start.y) * f;
    out.carryYd = std::sqrt(x * x + y * y) / kCmPerYd;
    out.apexYd = apex / kCmPerYd;
    out.landDeg = std::atan2(-v.z, std::sqrt(v.x * v.x + v.y * v.y)) * 57.29578f;
    return out;
}

}  // namespace flighttable
