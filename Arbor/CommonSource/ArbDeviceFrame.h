#pragma once
// What the course's tree component asks of the device around the forest's
// draw: the shader versions and largest index it offers, and the few states
// set before and forced after the forest draws (the engine's own state cache
// is flagged dirty by the caller on both sides).

#include <cstdint>

#include "Platform/D3D9/D3D9Interfaces.h"

struct SArbDeviceCaps {
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
    uint32_t maxVertexIndex = 0;
};

// False (caps left zero) without a device or when it does not answer.
bool ArbReadDeviceCaps(plat::d3d::Device* device, SArbDeviceCaps* caps);
// Level 2: vertex and pixel shader majors both at least 2. Otherwise, with
// both at least x.1 and major at least 1, levels 0 and 1. Else level 0 only.
bool ArbSupportsShaderLevel(const SArbDeviceCaps& caps, int level);

// Keeps the current vertex declaration; with effects FOGENABLE and LIGHTING
// off, without them FOGENABLE on and the projection (16 floats, row vectors)
// as the fixed-function projection; sampler 0 wraps in u and v.
void ArbBeginForestDraw(plat::d3d::Device* device, bool effects, const float* projection);
// COLORWRITEENABLE 15, LIGHTING and FOGENABLE off, clockwise culling; the
// kept vertex declaration back and released; no vertex or pixel shader.
void ArbEndForestDraw(plat::d3d::Device* device);
// The fixed-function sun: light 0 directional along `direction` (the way the
// light travels) with `colour`, lighting on, a white material.
void ArbSetFixedFunctionLight(plat::d3d::Device* device, const float* direction, const float* colour);
