#pragma once
// The shared course layer's debug rectangle drawing, which the cursor box
// uses.

#include <cstdint>

void SHDebugDraw_ResetState(int32_t flip);
void SHDebugDraw_SetColour(uint32_t argb);
void SHDebugDraw_Rect(float x, float y, float width, float height, bool filled);
