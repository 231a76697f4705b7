#pragma once
// Angles in 4096 units per turn (0 = +x, 1024 = +y) with table-driven sine,
// cosine and arctangent.
//
// The tables are built by PXTrig_Init at engine start-up, or by the first
// reader when code runs before (or without) it, on whatever thread that is.

#include <atomic>
#include <cstdint>

constexpr float kPXTrig_UnitsToRadians = 0.0015339808f;  // 2π / 4096
constexpr float kPXTrig_RadiansToUnits = 651.8986f;      // 4096 / 2π

// 5120 floats; the cosine view is the same array from entry 1024 on. Null
// until built.
extern std::atomic<float*> PXTrig_SinTable;
extern std::atomic<float*> PXTrig_CosTable;
// 2049 angles (0..512) for the ratios (j + 1) / 2048.
extern std::atomic<int32_t*> PXTrig_AtanTable;

// Builds whichever table is missing; 1, or 0 when the heap had no room.
// Safe to call from several threads at once.
int PXTrig_Init();
void PXTrig_Free();

// The built tables (building them when missing).
const float* PXTrig_BuildSines();
const int32_t* PXTrig_BuildArctangents();
inline const float* PXTrig_Sines()
{
    const float* t = PXTrig_SinTable.load(std::memory_order_acquire);
    return t ? t : PXTrig_BuildSines();
}

inline float PXTrig_Sin(int angle) { return PXTrig_Sines()[angle & 0xFFF]; }
inline float PXTrig_Cos(int angle) { return PXTrig_Sines()[(angle & 0xFFF) + 1024]; }

int PXTrig_Atan2(float y, float x);
// Signed difference from a to b, -2047..2048.
inline int PXTrig_AngleDiff(int a, int b) { return ((b - a + 2047) & 0xFFF) - 2047; }
// Difference of the headings of two 2D vectors (x, y pairs), 0..4095.
int PXTrig_HeadingDiff(const float* u, const float* v);
