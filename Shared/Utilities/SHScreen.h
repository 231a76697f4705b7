#pragma once
// Screen helpers of the shared course layer: the world point under a
// virtual-screen point, and the debug rectangle drawing the cursor box uses.

#include <cstdint>

#include "pvector.h"

class pxcamera;

// The world point at `distance` along the ray from the camera through the
// virtual-screen point (x, y); without a camera (x, y, distance).
void SH_ScreenToWorld(float x, float y, float distance, pvector* out, const pxcamera* camera);

void SHDebugDraw_ResetState(int32_t flip);
void SHDebugDraw_SetColour(uint32_t argb);
void SHDebugDraw_Rect(float x, float y, float width, float height, bool filled);
