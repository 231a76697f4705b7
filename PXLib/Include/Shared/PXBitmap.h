#pragma once
// Bitmap assets: the engine-wide texture level. Each bitmap skips as many of
// its largest mip levels as its level-drop entry at this level says.

#include <cstdint>

// The level for a "texturelevel" setting (6 when the key is missing; above 6
// counts as 6, below 0 as 0) and the video memory in megabytes: the number of
// halvings that bring the memory to 8 or less, but no more than the setting.
int32_t PXBitmap_ComputeTextureLevel(int32_t setting, uint32_t videoMegabytes);

// Reads "texturelevel" of section "config" and the device's video memory;
// called once during start-up, after the device exists.
void PXBitmap_InitTextureLevel();
int32_t PXBitmap_GetTextureLevel();
