#pragma once
// Materials that course components build at run time from one texture:
// found by path when they exist (whatever texture the request names), else
// built with the untextured, textured or a grass effect, the grass ones
// for surfaces of the surface table that have a grass type.

#include "PXMaterial.h"

#include <cstdint>

// The material at `materialPath`, built when missing; no reference for the
// caller (the asset tree keeps the material). Null when the texture and the
// default bitmap are both missing, or when the texture is a normal map (its
// path ends with "_n"). `parameters` (or null) goes to the effect as it
// stands and keeps grass effects off; `cull` is a tPXMaterial cull mode.
tPXMaterial* SH_CreateTexturedMaterial(const char* materialPath, const char* texturePath,
                                       const tPXMaterialCreateParameter* parameters, int32_t unused1,
                                       int32_t unused2, uint32_t cull);
