// A light's shadow maps: targets, the light's camera while a map draws, and
// what each lit mesh draw reads from them.
#include "PCShadowMaps.h"

#include "PCBitmap.h"
#include "PCMaterial_EffectFile.h"
#include "PCModel.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXScreen.h"
#include "PXScreenDevice.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct tShadowMapsState {
    tPCBitmap* targets[kPCShadow_MaxMaps] = {};
    int32_t sizes[kPCShadow_MaxMaps] = {};
    bool drawn[kPCShadow_MaxMaps] = {};
    float splits[kPCShadow_MaxMaps] = {kPCShadow_NoSplit, kPCShadow_NoSplit};
    msmatrix textureTransposed[kPCShadow_MaxMaps];
    float depthBias = 0.002f;
    float strength = 0.5f;
    // While a map is open: its index, the camera to give back and the light's.
    int32_t open = -1;
    pxcamera saved{"tPXCamera"};
    pxcamera light{"tPXCamera"};
};

tShadowMapsState& ShadowMaps()
{
    static tShadowMapsState state;
    return state;
}

void DropTarget(int32_t index)
{
    tShadowMapsState& s = ShadowMaps();
    if (s.targets[index])
        s.targets[index]->Release();
    s.targets[index] = nullptr;
    s.sizes[index] = 0;
    s.drawn[index] = false;
}

// The target of map `index` at `size` texels: one channel of 32-bit float.
tPCBitmap* MapTarget(int32_t index, int32_t size)
{
    tShadowMapsState& s = ShadowMaps();
    if (s.targets[index] && s.sizes[index] == size)
        return s.targets[index];
    DropTarget(index);
    const std::string name = "//Orvane/ShadowMap" + std::to_string(index);
    s.targets[index] = MSBitmap_Create(name.c_str(), size, size, PXBITMAP_RENDERBUFFER, 7, nullptr, 0, 1);
    if (s.targets[index])
        s.sizes[index] = size;
    return s.targets[index];
}

tPXBitmap* DefaultShadowTexture()
{
    tPXAsset* bitmap = PXAssetPool_GetAsset("//Orvane/Default", kPXBitmap_Code, false);
    if (bitmap)
        bitmap->DropRef();  // the pool keeps it
    return static_cast<tPXBitmap*>(bitmap);
}

void BindShadowTexture(tPCMaterial_Variable* variable, tPXBitmap* bitmap)
{
    if (variable && variable->kind == kPCMaterial_TextureKind)
        static_cast<tPCMaterial_Texture*>(variable)->SetBitmap(bitmap);
}

}  // namespace

bool PCShadow_BeginMap(int32_t index, int32_t size, const tPXShadowFit& fit, float split)
{
    tShadowMapsState& s = ShadowMaps();
    if (index < 0 || index >= kPCShadow_MaxMaps || size < 16 || s.open >= 0)
        return false;
    tPCBitmap* target = MapTarget(index, size);
    if (!target)
        return false;
    tPXRenderTargetDesc desc;
    desc.bitmap = target;
    if (!PXScreen_SetRenderTarget(desc))
        return false;
    if (plat::d3d::Device* device = PXScreen_GetDevice())
        device->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    s.open = index;
    s.saved = PXScreen_CurrentCamera;
    PXScreen_ResetCamera(&s.light);
    PXScreen_SetCameraMatrices(&s.light, &fit.view, &fit.projection);
    PXMatrix_Transpose(&s.textureTransposed[index], &fit.texture);
    s.drawn[index] = false;
    s.splits[index] = std::isnan(split) ? kPCShadow_NoSplit : split;
    PXModel_RenderPass(2);
    return true;
}

void PCShadow_EndMap()
{
    tShadowMapsState& s = ShadowMaps();
    if (s.open < 0)
        return;
    PXModel_RenderPass(0);
    PXScreen_SetRenderTarget(tPXRenderTargetDesc());
    s.drawn[s.open] = true;
    s.open = -1;
    pxcamera restored = s.saved;
    PXScreen_SetCamera(nullptr, &restored);
}

void PCShadow_ClearMaps()
{
    for (bool& drawn : ShadowMaps().drawn)
        drawn = false;
}

void PCShadow_ReleaseMaps()
{
    for (int32_t i = 0; i < kPCShadow_MaxMaps; ++i)
        DropTarget(i);
}

void PCShadow_SetReceiverParams(float depthBias, float strength)
{
    tShadowMapsState& s = ShadowMaps();
    s.depthBias = std::isfinite(depthBias) ? depthBias : 0.0f;
    s.strength = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
}

tPXBitmap* PCShadow_GetMap(int32_t index)
{
    const tShadowMapsState& s = ShadowMaps();
    if (index < 0 || index >= kPCShadow_MaxMaps || !s.drawn[index])
        return nullptr;
    return s.targets[index];
}

void PCShadow_BindDefaultReceiver(tPCMaterial_Variable* shadow, tPCMaterial_Variable* shadow2)
{
    tPXBitmap* fallback = DefaultShadowTexture();
    BindShadowTexture(shadow, fallback);
    BindShadowTexture(shadow2, fallback);
}

void PCShadow_ApplyReceiver(tPCMaterial_Variable* shadow, tPCMaterial_Variable* shadow2)
{
    tShadowMapsState& s = ShadowMaps();
    tPXBitmap* maps[kPCShadow_MaxMaps] = {PCShadow_GetMap(0), PCShadow_GetMap(1)};
    // Every receiver draw comes here: the pool is searched by name only when
    // a map was not drawn this frame.
    tPXBitmap* fallback = maps[0] && maps[1] ? nullptr : DefaultShadowTexture();
    BindShadowTexture(shadow, maps[0] ? maps[0] : fallback);
    BindShadowTexture(shadow2, maps[1] ? maps[1] : fallback);
    plat::d3d::Device* device = PXScreen_GetDevice();
    if (!device)
        return;
    for (int32_t i = 0; i < kPCShadow_MaxMaps; ++i)
        if (maps[i])
            device->SetVertexShaderConstantF(i == 0 ? kPCModel_ShadowRegister0 : kPCModel_ShadowRegister1,
                                             &s.textureTransposed[i].m[0][0], 4);
    // Without a drawn map the strength is 0: the default texture is not the
    // far depth, and the transforms left by an earlier frame's maps would
    // otherwise darken every receiver.
    const bool anyMap = maps[0] || maps[1];
    const float block[4] = {float(s.sizes[0] ? s.sizes[0] : s.sizes[1]), s.splits[0], float(kPCShadow_FilterMode),
                            s.splits[1]};
    device->SetPixelShaderConstantF(kPCShadow_ParamsRegister, block, 1);
    const float test[4] = {s.depthBias, anyMap ? s.strength : 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(kPCShadow_TestRegister, test, 1);
}
