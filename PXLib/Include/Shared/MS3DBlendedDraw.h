#pragma once
// States for the engine's own unlit, blended draws that need no material
// (particles and swoosh ribbons): blended by the vertex alpha, alpha tested
// above 0, tested against depth, unlit, unfogged, both sides, no shaders.
// With a texture the vertex colour tints it. Render and stage states go
// through the state machine when there is one, so that its record of the
// device stays true; shaders and the vertex format through the device layer.

#include <cstdint>

class tPXBitmap;

void MS3D_SetBlendedUnlitStates(const tPXBitmap* texture, bool depthWrite);
// No shaders and the given fixed-function vertex format.
void MS3D_SetFixedFunctionFormat(uint32_t fvf);
