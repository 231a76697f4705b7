/*
 * Thin inline wrappers over the C math library plus guarded roots, clamps and angle helpers; they
 * hold no state, so calls can come in any order.
 */
#pragma once
// Single-precision scalar helpers and the engine's float constants.

#include <cmath>

constexpr float kPXMath_Pi = 3.1415927f;
constexpr float kPXMath_HalfPi = 1.5707964f;
constexpr float kPXMath_QuarterPi = 0.7853982f;
constexpr float kPXMath_TwoPi = 6.2831855f;
constexpr float kPXMath_InvTwoPi = 0.15915494f;
// One 4096th of kPXMath_TwoPi, so 1024 units give a quarter turn.
constexpr float kPXMath_UnitsToRadians = 0.0015339808f;

inline float PXMath_Sqrt(float x) { return std::sqrt(x); }
inline float PXMath_Sin(float x) { return std::sin(x); }
inline float PXMath_Cos(float x) { return std::cos(x); }
inline float PXMath_ASin(float x) { return std::asin(x); }
inline float PXMath_ACos(float x) { return std::acos(x); }
inline float PXMath_ATan2(float y, float x) { return std::atan2(y, x); }
inline float PXMath_Pow(float x, float y) { return std::pow(x, y); }
inline float PXMath_CeilF(float x) { return std::ceil(x); }
inline float PXMath_FloorF(float x) { return std::floor(x); }
// Near zero the result is 1e-8 rather than 0, so it can still be a divisor; inputs at or below
// -1e-6 give NaN.
inline float PXMath_SafeSqrt(float x) { return (x > -1e-6f && x < 1e-6f) ? 1e-8f : std::sqrt(x); }
// Near zero the result is 1, so scaling a zero-length vector by it leaves the vector unchanged
// instead of producing infinities.
inline float PXMath_SafeInvSqrt(float x) { return (x > -1e-6f && x < 1e-6f) ? 1.0f : 1.0f / std::sqrt(x); }
inline void PXMath_SinCos(float* out, float x)
{
    out[0] = std::sin(x);
    out[1] = std::cos(x);
}
inline float PXMath_Abs(float x) { return x > 0 ? x : -x; }
inline int PXMath_Abs(int x) { return x > 0 ? x : -x; }
// Ties return the second argument.
inline float PXMath_Min(float a, float b) { return a < b ? a : b; }
inline float PXMath_Max(float a, float b) { return a > b ? a : b; }
inline int PXMath_Min(int a, int b) { return a < b ? a : b; }
inline int PXMath_Max(int a, int b) { return a > b ? a : b; }
// A NaN passes through, as both tests fail.
inline float PXMath_Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int PXMath_Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Unlike PXMath_Clamp, NaN becomes lo, and hi wins when the limits are crossed: (5, 10, 0) gives
// 0, not 10.
inline float PXMath_ClampMinMax(float v, float lo, float hi) { return PXMath_Min(PXMath_Max(v, lo), hi); }
inline int PXMath_ClampMinMax(int v, int lo, int hi) { return PXMath_Min(PXMath_Max(v, lo), hi); }
// One wrapping step towards [-π, π].
inline float PXMath_WrapPi(float x)
{
    // 4 becomes about -2.28, but 10 only reaches about 3.72, so inputs must lie within three pi of
    // zero.
    if (x > kPXMath_Pi)
        x -= kPXMath_TwoPi;
    if (x < -kPXMath_Pi)
        x += kPXMath_TwoPi;
    return x;
}
float PXMath_AngleDiff(float a, float b);
// Expects x in 0 to 1, where 0.5 gives 0.5; nothing is clamped, so 2 gives -4.
inline float PXMath_SmoothStep(float x) { return 3.0f * x * x - 2.0f * x * x * x; }
