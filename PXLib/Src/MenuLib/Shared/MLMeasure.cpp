// Menu measurement conversions.

#include "MenuLib/MLMeasure.h"


namespace {

// Converts float menu lengths to whole units. Width and height each use a stored factor and its
// reciprocal, both replaced by MenuLib_SetScaleFactors, while bitmap sizes bring their factor as
// an argument.
float g_sx = 1.0f, g_sy = 1.0f, g_rx = 1.0f, g_ry = 1.0f;

int32_t Convert(float length, float factor, float reciprocal)
{
    if (length <= 1.0f)
        return int32_t(length);
    // With a factor of 0.5 the reciprocal is 2, so a length of 1.5 gives 1, where the product 0.75
    // would be cut to 0.
    if (length <= reciprocal)
        return 1;  // above one unit never converts to less than one
    return int32_t(length * factor);
}

}  // namespace

void MenuLib_SetScaleFactors(float sx, float sy)
{
    g_sx = sx;
    g_sy = sy;
    g_rx = sx != 0.0f ? 1.0f / sx : 1.0f;
    g_ry = sy != 0.0f ? 1.0f / sy : 1.0f;
}

void MenuLib_GetScaleFactors(float* sx, float* sy)
{
    *sx = g_sx;
    *sy = g_sy;
}

int32_t MenuLib_ScaleWidth(float length)
{
    return Convert(length, g_sx, g_rx);
}

int32_t MenuLib_ScaleHeight(float length)
{
    return Convert(length, g_sy, g_ry);
}

int32_t MenuLib_ScaleBitmapSize(bool hasBitmap, int16_t imageSize, float managerScale)
{
    return hasBitmap ? int32_t(float(imageSize) * managerScale) : 0;
}
