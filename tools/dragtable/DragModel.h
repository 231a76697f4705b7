#pragma once
// Aerodynamic model of a dimpled ball, tabulated into the drag file.
//
// Drag: a dimpled ball's drag crisis comes early: below it the boundary
// layer stays laminar and C_D is near 0.5, above it C_D settles near 0.2.
// Fitted to flights, the transition sits at some 24 m/s (a Reynolds number
// of about 6.5·10^4 for a 4.1 cm ball), so the falling part of a short-iron
// flight feels the rise in drag. Spin adds drag in proportion to the spin
// ratio S = r·ω / V, up to a ratio of 0.48.
// Lift: the Magnus lift of a spinning ball rises steeply at small spin ratios
// and flattens towards higher ones, C_L = a·S / (1 + S / b), and stops
// growing beyond S = 0.76 (where C_L is about 0.65).
// Spin stays constant through a flight, so the late part of a high-spin
// flight (where the ratio grows as the ball slows) is what limits the fit.
// The constants were fitted so that the game's ball (2.055 cm, 50 g: a larger
// mass per area than a real ball) flown in the game's 1/60 s steps matches
// the published tour launch-monitor averages of a driver, a 5-iron, a 7-iron
// and a pitching wedge in carry (within 2 %), apex height (within 2 yards)
// and landing angle (within 2 degrees); docs/FORMATS.md lists the figures.

#include <cmath>

namespace dragmodel {

constexpr float kBallRadiusM = 0.02055f;
constexpr float kDragHigh = 0.1978f;       // C_D above the drag crisis
constexpr float kDragLow = 0.510f;         // C_D below it
constexpr float kCrisisSpeed = 23.8f;      // m/s, middle of the transition
constexpr float kCrisisWidth = 3.7f;       // m/s, its width
constexpr float kSpinDrag = 0.467f;        // C_D added per unit spin ratio
constexpr float kMaxSpinRatio = 0.484f;    // the spin drag stops growing here
constexpr float kLiftSlope = 2.40f;        // dC_L/dS at small S
constexpr float kLiftKnee = 0.273f;        // S where the lift curve has halved its slope
constexpr float kMaxLiftSpinRatio = 0.757f;  // the lift stops growing here

constexpr int kRows = 100;
constexpr int kColumns = 13;
constexpr float kRpmPerColumn = 500.0f;

inline float SpinRatio(float speedMs, float rpm, float cap)
{
    const float omega = rpm * 0.10471976f;
    const float v = speedMs > 0.5f ? speedMs : 0.5f;
    const float s = kBallRadiusM * omega / v;
    return s < cap ? s : cap;
}

inline float Drag(float speedMs, float rpm)
{
    const float crisis = (kDragLow - kDragHigh) / (1.0f + std::exp((speedMs - kCrisisSpeed) / kCrisisWidth));
    return kDragHigh + crisis + kSpinDrag * SpinRatio(speedMs, rpm, kMaxSpinRatio);
}

inline float Lift(float speedMs, float rpm)
{
    const float s = SpinRatio(speedMs, rpm, kMaxLiftSpinRatio);
    return kLiftSlope * s / (1.0f + s / kLiftKnee);
}

// Row r covers airspeeds [r, r + 1) m/s and is evaluated at its middle;
// column j is 500·j rpm.
inline void BuildTables(float drag[kRows][kColumns], float lift[kRows][kColumns])
{
    for (int r = 0; r < kRows; ++r)
        for (int j = 0; j < kColumns; ++j) {
            const float v = float(r) + 0.5f;
            const float rpm = kRpmPerColumn * float(j);
            drag[r][j] = Drag(v, rpm);
            lift[r][j] = Lift(v, rpm);
        }
}

}  // namespace dragmodel
