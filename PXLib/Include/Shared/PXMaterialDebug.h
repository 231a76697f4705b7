#pragma once
// The material's panel in the developer menu (tPXMaterial::DebugDump): its
// colours and settings, then each effect's shader and the bitmaps in its
// map slots, as text lines. Main thread only.

#include <cstdint>

class tPXMaterial;

constexpr int32_t kPXMaterialDebug_LineBytes = 96;

// Writes at most `max` of the material's lines; answers how many it has
// (so a caller can see it ran short).
int32_t PXMaterialDebug_Lines(tPXMaterial& material, char (*lines)[kPXMaterialDebug_LineBytes], int32_t max);
