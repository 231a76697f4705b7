#pragma once
// Menu measurements in whole screen units: lengths scaled by the layout's
// factors, and a rectangle renderer's bitmap size scaled by the menu scale.

#include <cstdint>

// Stores the layout factors and their reciprocals (the menu layout calls it).
void MenuLib_SetScaleFactors(float sx, float sy);
void MenuLib_GetScaleFactors(float* sx, float* sy);
int32_t MenuLib_ScaleWidth(float length);
int32_t MenuLib_ScaleHeight(float length);
// The measurement of a renderer's normal-state bitmap: 0 without one, else
// the signed 16-bit image size times the manager's scale, truncated.
int32_t MenuLib_ScaleBitmapSize(bool hasBitmap, int16_t imageSize, float managerScale);
