/*
 * Holds one shared weather state and fills its climate curves with a yearly cosine between a low
 * and a high value.
 */
#include "PXWeather.h"

#include <cmath>

namespace {
tPXWeather g_weather{};
}  // namespace

void PXWeather_SetCurve(tPXClimateCurve* curve, int32_t peakMonth, float high, float low)
{
    curve->peakMonth = peakMonth;
    curve->high = high;
    curve->low = low;
    constexpr float kPi = 3.1415927f;
    // Peaks at peakMonth and is lowest six months away: for 7, 20 and -3, index 7 gets 20 and
    // index 1 gets -3.
    for (int32_t i = 0; i < 12; ++i)
        curve->months[i] = low + (high - low) * 0.5f * (std::cos(float(i - peakMonth + 12) * kPi / 6.0f) + 1.0f);
}

void PXWeather_Init()
{
    PXWeather_SetCurve(&g_weather.curves[0], 7, 20.0f, -3.0f);
    PXWeather_SetCurve(&g_weather.curves[1], 10, 20.0f, 10.0f);
    g_weather.firstTableEntry = 70;
    g_weather.mode = 0;
    g_weather.flags = 0;
    g_weather.timeSet = 0;
}

void PXWeather_Shutdown()
{
}

const tPXWeather& PXWeather_Get()
{
    return g_weather;
}
