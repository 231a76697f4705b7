#pragma once
// The calendar and weather model: a climate of two yearly curves, set up at
// engine start-up. The game neither advances nor reads it.

#include <cstdint>

struct tPXClimateCurve {
    int32_t peakMonth;  // 0..11
    float high;
    float low;
    float months[12];   // the curve's value for each month
};

struct tPXWeather {
    tPXClimateCurve curves[2];
    int32_t firstTableEntry;
    int32_t mode;
    uint32_t flags;
    uint8_t timeSet;
};

// Fills a curve: month i = low + (high - low) * 0.5 * (cos((i - peak + 12) * pi / 6) + 1).
void PXWeather_SetCurve(tPXClimateCurve* curve, int32_t peakMonth, float high, float low);
// Start-up: curves (7, 20, -3) and (10, 20, 10), table entry 70, mode,
// flags and time-set state cleared.
void PXWeather_Init();
void PXWeather_Shutdown();
const tPXWeather& PXWeather_Get();
