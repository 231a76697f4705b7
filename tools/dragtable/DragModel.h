#pragma once
// Aerodynamic model of a dimpled ball, tabulated into the drag file.
//
// Drag: a dimpled ball's drag crisis comes early (a Reynolds number of about
// 4·10^4, some 14 m/s for a 4.1 cm ball): below it the boundary layer stays
// laminar and C_D is near 0.5, above it C_D settles near 0.22. Spin adds drag
// in proportion to the spin ratio S = r·ω / V.
// Lift: the Magnus lift of a spinning ball rises steeply at small spin ratios
// and flattens towards higher ones; C_L = a·S / (1 + S / b).
// The constants were tuned so that the game's ball (2.055 cm, 50 g: a larger
// mass per area than a real ball) carries the published launch-monitor
// averages of a driver and a 7-iron within a few percent.

#include <cmath>

namespace dragmodel {

constexpr float kBallRadiusM = 0.02055f;
constexpr float kDragHigh = 0.22f;         // C_D above the drag crisis
constexpr float kDragLow = 0.50f;          // C_D below it
constexpr float kCrisisSpeed = 14.0f;      // m/s, middle of the transition
constexpr float kCrisisWidth = 2.5f;       // m/s, its width
constexpr float kSpinDrag = 0.5f;          // C_D added per unit spin ratio
constexpr float kLiftSlope = 2.5f;         // dC_L/dS at small S
constexpr float kLiftKnee = 0.3f;          // S where the lift curve has halved its slope
constexpr float kMaxSpinRatio = 0.6f;      // beyond the measured range the values hold

constexpr int kRows = 100;
constexpr int kColumns = 13;
constexpr float kRpmPerColumn = 500.0f;

inline float SpinRatio(float speedMs, float rpm)
{
    const float omega = rpm * 0.10471976f;
    const float v = speedMs > 0.5f ? speedMs : 0.5f;
    const float s = kBallRadiusM * omega / v;
    return s < kMaxSpinRatio ? s : kMaxSpinRatio;
}

inline float Drag(float speedMs, float rpm)
{
    const float crisis = (kDragLow - kDragHigh) / (1.0f + std::exp((speedMs - kCrisisSpeed) / kCrisisWidth));
    return kDragHigh + crisis + kSpinDrag * SpinRatio(speedMs, rpm);
}

inline float Lift(float speedMs, float rpm)
{
    const float s = SpinRatio(speedMs, rpm);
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
