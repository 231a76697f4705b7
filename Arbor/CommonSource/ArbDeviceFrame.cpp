/*
 * Reads the device's shader versions and index limit, grades them against a shader level, and
 * brackets the forest draw with state changes. The begin step keeps the current vertex declaration
 * in a file-level pointer and the end step hands it back, so the two run as a pair on the same
 * device. Render states are not saved: the end step writes fixed values whatever was set before.
 */
#include "Arbor/CommonSource/ArbDeviceFrame.h"

#include <cstring>

namespace {
// The vertex declaration kept across one forest draw (main thread only).
plat::d3d::VertexDeclaration* g_arbFrameKeptDeclaration = nullptr;
}  // namespace

bool ArbReadDeviceCaps(plat::d3d::Device* device, SArbDeviceCaps* caps)
{
    *caps = SArbDeviceCaps();
    plat::d3d::Caps c;
    if (!device || device->GetDeviceCaps(&c) != plat::d3d::D3D_OK)
        return false;
    caps->vertexShaderVersion = c.VertexShaderVersion;
    caps->pixelShaderVersion = c.PixelShaderVersion;
    caps->maxVertexIndex = c.MaxVertexIndex;
    return true;
}

bool ArbSupportsShaderLevel(const SArbDeviceCaps& caps, int level)
{
    using plat::d3d::D3DSHADER_VERSION_MAJOR;
    using plat::d3d::D3DSHADER_VERSION_MINOR;
    const uint32_t vsMajor = D3DSHADER_VERSION_MAJOR(caps.vertexShaderVersion);
    const uint32_t psMajor = D3DSHADER_VERSION_MAJOR(caps.pixelShaderVersion);
    if (vsMajor >= 2 && psMajor >= 2)
        return true;
    // For example, vertex 1.1 with pixel 1.4 gives levels 0 and 1, while vertex 1.1 with pixel 1.0
    // gives level 0 only.
    const bool someShaders = vsMajor >= 1 && psMajor >= 1 && D3DSHADER_VERSION_MINOR(caps.vertexShaderVersion) >= 1 &&
                             D3DSHADER_VERSION_MINOR(caps.pixelShaderVersion) >= 1;
    return someShaders ? level <= 1 : level == 0;
}

void ArbBeginForestDraw(plat::d3d::Device* device, bool effects, const float* projection)
{
    if (!device)
        return;
    // GetVertexDeclaration hands out a counted reference, so one left over from a begin without an
    // end is released before the pointer is overwritten.
    if (g_arbFrameKeptDeclaration)
        g_arbFrameKeptDeclaration->Release();
    g_arbFrameKeptDeclaration = nullptr;
    device->GetVertexDeclaration(&g_arbFrameKeptDeclaration);
    if (effects) {
        device->SetRenderState(plat::d3d::D3DRS_FOGENABLE, 0);
        device->SetRenderState(plat::d3d::D3DRS_LIGHTING, 0);
    } else {
        device->SetRenderState(plat::d3d::D3DRS_FOGENABLE, 1);
        if (projection) {
            plat::d3d::Matrix m;
            std::memcpy(m.m, projection, sizeof m.m);
            device->SetTransform(plat::d3d::D3DTS_PROJECTION, &m);
        }
    }
    device->SetSamplerState(0, plat::d3d::D3DSAMP_ADDRESSU, plat::d3d::D3DTADDRESS_WRAP);
    device->SetSamplerState(0, plat::d3d::D3DSAMP_ADDRESSV, plat::d3d::D3DTADDRESS_WRAP);
}

void ArbEndForestDraw(plat::d3d::Device* device)
{
    if (!device)
        return;
    // 15 is the red, green, blue and alpha write bits together (1 + 2 + 4 + 8).
    device->SetRenderState(plat::d3d::D3DRS_COLORWRITEENABLE, 15);
    device->SetRenderState(plat::d3d::D3DRS_LIGHTING, 0);
    device->SetRenderState(plat::d3d::D3DRS_FOGENABLE, 0);
    device->SetRenderState(plat::d3d::D3DRS_CULLMODE, plat::d3d::D3DCULL_CW);
    // The device takes its own reference here, so the kept one can be dropped right after.
    device->SetVertexDeclaration(g_arbFrameKeptDeclaration);
    if (g_arbFrameKeptDeclaration)
        g_arbFrameKeptDeclaration->Release();
    g_arbFrameKeptDeclaration = nullptr;
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

void ArbSetFixedFunctionLight(plat::d3d::Device* device, const float* direction, const float* colour)
{
    if (!device)
        return;
    // Both arrays are read for three floats and must not be null. Lighting stays on until
    // something like ArbEndForestDraw turns it off.
    plat::d3d::Light light{};
    light.Type = plat::d3d::D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {colour[0], colour[1], colour[2], 1.0f};
    light.Ambient = {0.4f, 0.4f, 0.4f, 1.0f};
    light.Direction = {direction[0], direction[1], direction[2]};
    device->SetLight(0, &light);
    device->LightEnable(0, true);
    plat::d3d::Material material{};
    material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
    device->SetRenderState(plat::d3d::D3DRS_LIGHTING, 1);
}
