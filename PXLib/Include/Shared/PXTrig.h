#pragma once
// Angles in 4096 units per turn (0 = +x, 1024 = +y) with table-driven sine,
// cosine and arctangent.

#include <cstdint>

constexpr float kPXTrig_UnitsToRadians = 0.0015339808f;  // 2π / 4096
constexpr float kPXTrig_RadiansToUnits = 651.8986f;      // 4096 / 2π

// 5120 floats; the cosine view is the same array from entry 1024 on.
extern float* PXTrig_SinTable;
extern float* PXTrig_CosTable;
// 2049 angles (0..512) for the ratios (j + 1) / 2048.
extern int32_t* PXTrig_AtanTable;

int PXTrig_Init();
void PXTrig_Free();

inline float PXTrig_Sin(int angle) { return PXTrig_SinTable[angle & 0xFFF]; }
inline float PXTrig_Cos(int angle) { return PXTrig_SinTable[(angle & 0xFFF) + 1024]; }

int PXTrig_Atan2(float y, float x);
// Signed difference from a to b, -2047..2048.
inline int PXTrig_AngleDiff(int a, int b) { return ((b - a + 2047) & 0xFFF) - 2047; }
// Difference of the headings of two 2D vectors (x, y pairs), 0..4095.
int PXTrig_HeadingDiff(const float* u, const float* v);
