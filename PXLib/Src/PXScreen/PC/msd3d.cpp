/*
 * Carries the graphics device through its life: process-wide settings, resources made with the
 * device, state rebuilt at each reset, frame presentation, recovery after loss, and window
 * messages. InitOnce fills the shared settings, OnDeviceCreated makes what outlasts a reset, and
 * OnDeviceReset and OnDeviceLost build and drop what does not. Present and the screen-saver
 * message set deviceLost; RecoverLostDevice reads it and either restores the resources or resets
 * the whole environment. The sceneOpen flag keeps BeginScene and EndScene paired across these
 * steps.
 */
#include "PXLib/Src/PXScreen/PC/msd3d.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "LoadingManager.h"
#include "MS3DState.h"
#include "MSD3DResource.h"
#include "MSShaderGen.h"
#include "MSScreen.h"
#include "MSSys.h"
#include "PX2D.h"
#include "PXCallBack.h"
#include "PXConfig.h"
#include "PXScreen.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "PCBitmap.h"
#include "PXDebug.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Kernel/PlatMessageBox.h"

using namespace plat::d3d;

namespace {

// Direct3D numbers texture operations from 1 but its capability bits from 0, so operation 4 is bit
// 3, the value 8.
constexpr uint32_t kTexOp(uint32_t op)
{
    return 1u << (op - 1);
}
// Modulate, add, subtract, blend texture alpha, blend factor alpha.
constexpr uint32_t kRequiredTextureOps = kTexOp(4) | kTexOp(7) | kTexOp(10) | kTexOp(13) | kTexOp(14);

// InitOnce builds the settings from this table; the row with a null name ends it.
const tPXVars::tDesc kSettings[] = {
    {tPXVars::kInt, "MaxShadowQuality", kSettingMaxShadowQuality, 0, 0},
    {tPXVars::kInt, "ShadowQuality", kSettingShadowQuality, 0, 0},
    {tPXVars::kInt, "Anisotropy", kSettingAnisotropy, 0, 0},
    {tPXVars::kInt, "MaxAnisotropy", kSettingMaxAnisotropy, 0, 0},
    {tPXVars::kInt, "RefreshRate", kSettingRefreshRate, 0, 0},
    {tPXVars::kInt, "AAQuality", kSettingAAQuality, 0, 0},
    {tPXVars::kInt, "MaxAAQuality", kSettingMaxAAQuality, 0, 0},
    {tPXVars::kInt, "AlphaToCoverage", kSettingAlphaToCoverage, 0, 0},
    {tPXVars::kInt, "VertexShader", kSettingVertexShader, 0, 0},
    {tPXVars::kInt, "PixelShader", kSettingPixelShader, 0, 0},
    {tPXVars::kInt, "CPUSpeed", kSettingCPUSpeed, 0, 0},
    {0, nullptr, 0, 0, 0},
};

struct tQuadVertex {
    float x, y, z, rhw;
};
// D3DFVF_XYZRHW means four floats per vertex, and the buffer's size and the memcpy in
// OnDeviceReset both rest on that.
static_assert(sizeof(tQuadVertex) == 16);

// Takes the pointer by reference, so the caller's copy becomes null and a second release does
// nothing.
void ReleaseSurface(Surface*& s)
{
    if (s)
        s->Release();
    s = nullptr;
}

// Shader versions keep the major number in bits 8 to 15 and the minor in bits 0 to 7: 0xFFFE0300
// gives 3.
uint32_t Major(uint32_t version)
{
    return (version >> 8) & 0xFF;
}

} // namespace

d3d_globals& PXD3D_Globals()
{
    // Never destroyed: the device is released by the orderly shutdown.
    static d3d_globals& g = *new d3d_globals;
    return g;
}

d3d_globals::d3d_globals()
{
    catalog.usesDepthBuffer = true;
    catalog.minAlphaChannelBits = 8;
    catalog.minDepthBits = 16;
    catalog.minStencilBits = 8;
    maxRenderTargets = 4;
    // The ramps' order matters: HandleMessage turns the gamma commands into these indices. The
    // first two exponents are about 1/2.2 and 1/1.8, ramp 2 is linear, and ramp 3 is the
    // adjustable one.
    BuildGammaRamp(0, 0.4545f);
    BuildGammaRamp(1, 0.5555f);
    BuildGammaRamp(2, 1.0f);
    BuildGammaRamp(3, 0.7155f);
    gammaSelected = 2;
}

d3d_globals::~d3d_globals()
{
    // OnShutdown zeroes the hook once it has removed it, so after an orderly shutdown there is
    // nothing left to remove here.
    if (screenSaverHook)
        plat::RemoveMessageHook(screenSaverHook);
    ReleaseSettings();
}

// Before InitOnce and after ReleaseSettings there is no asset; callers then get one shared set of
// variables instead of a null reference.
tPXVars& d3d_globals::Settings()
{
    static tPXVars none;
    return settingsAsset ? settingsAsset->Vars() : none;
}

void d3d_globals::ReleaseSettings()
{
    if (settingsAsset)
        settingsAsset->Release();
    settingsAsset = nullptr;
}

// Maps each of the 256 input levels through a power curve to 16 bits. Entry 0 stays 0 and entry
// 255 becomes 65535; with exponent 0.4545 entry 128 rises to about 47900, where a linear ramp
// gives about 32900. The mask keeps the index within 0 to 3.
void d3d_globals::BuildGammaRamp(int32_t ramp, float exponent)
{
    GammaRamp& r = gammaRamps[ramp & 3];
    for (int i = 0; i < 256; ++i) {
        const uint16_t v = uint16_t(std::pow(float(i) / 255.0f, exponent) * 65535.0f);
        r.red[i] = r.green[i] = r.blue[i] = v;
    }
}

// Records the choice even when there is no device; the ramp is sent only if one exists.
void d3d_globals::SelectGamma(int32_t ramp)
{
    gammaSelected = ramp & 3;
    if (device)
        device->SetGammaRamp(0, 1, &gammaRamps[gammaSelected]);
}

// Only ramp 3 is rebuilt, yet the selected ramp is what gets sent again, so the new exponent shows
// at once only while ramp 3 is selected.
void d3d_globals::SetGammaExponent(float exponent)
{
    BuildGammaRamp(3, exponent);
    SelectGamma(gammaSelected);
}

// Judges whether a device will do. The shader minimum applies only to hardware vertex processing
// or a pure device; the texture operations are demanded of each device.
Result d3d_globals::ConfirmCaps(const Caps& c, uint32_t behaviour, Format)
{
    if (behaviour & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE)) {
        if (c.PixelShaderVersion < D3DPS_VERSION(1, 1) || c.VertexShaderVersion < D3DVS_VERSION(1, 0))
            return E_FAIL;
    }
    // Compared with the whole mask, since a plain non-zero test would pass a device that has just
    // one of the five operations.
    if ((c.TextureOpCaps & kRequiredTextureOps) != kRequiredTextureOps)
        return E_FAIL;
    return D3D_OK;
}

Result d3d_globals::InitOnce()
{
    // The settings live in the asset pool, where the state machine and the
    // course read them by name; this object keeps its reference while it
    // keeps the variables.
    PXAssetEx_RegisterTypes();
    // Drops the reference from an earlier call, which the assignment below would otherwise leak.
    ReleaseSettings();
    settingsAsset = static_cast<tPXAssetEx*>(PXAssetPool_GetAsset("//Orvane/Settings", tPXAssetEx::TypeCode, true));
    if (!settingsAsset)
        return E_OUTOFMEMORY;
    tPXVars& vars = settingsAsset->Vars();
    // The pool may hand back an asset that already has variables, so they are cleared before the
    // table is applied.
    vars.Free();
    if (!vars.InitFromTable(kSettings))
        return E_OUTOFMEMORY;
    // Starting values, set before any device is known; OnDeviceReset lowers the shadow and
    // anisotropy settings to what the device can do.
    vars.SetInt(kSettingMaxShadowQuality, 4);
    vars.SetInt(kSettingShadowQuality, 4);
    vars.SetInt(kSettingAnisotropy, 1);
    vars.SetInt(kSettingMaxAnisotropy, 1);
    vars.SetInt(kSettingRefreshRate, 1);
    vars.SetInt(kSettingCPUSpeed, int32_t(PXSys_GetCPUSpeed()));

    // When a screen saver starts anywhere, every window hears of it.
    screenSaverMessage = plat::RegisterWindowMessage("Screen_Saver_Starting");
    // The hook is process-wide, so a repeated call must not add a second one.
    if (!screenSaverHook) {
        // Copied so that the hook captures the number alone and does not depend on this object.
        const uint32_t message = screenSaverMessage;
        screenSaverHook = plat::AddMessageHook([message](const plat::WindowEvent& e) {
            if (e.type != plat::WindowEventType::SystemCommand || e.command != plat::kSysCommandScreenSave)
                return;
            plat::WindowEvent broadcast;
            broadcast.type = plat::WindowEventType::Registered;
            broadcast.command = message;
            plat::BroadcastEvent(broadcast);
        });
    }
    return D3D_OK;
}

// Takes the last format of kOrder that the combination supports, so later entries win: with D16
// and D24X8 on offer the result is D24X8, and D24S8 beats all the others. D16 is also the answer
// when none matches.
Format d3d_globals::ChooseDepthFormat(const CD3DFormatCombo& combo)
{
    static const Format kOrder[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D24X4S4, D3DFMT_D24S8};
    Format chosen = D3DFMT_D16;
    for (Format f : kOrder)
        if (combo.depthStencilFormats.Contains(&f))
            chosen = f;
    return chosen;
}

// Makes what belongs to the device for as long as it exists: the state machines, the default
// assets, the quad's vertex buffer and the two plain textures. OnDeviceDestroyed undoes it. The
// depth and alpha bit counts are read off the formats already chosen.
Result d3d_globals::OnDeviceCreated()
{
    switch (presentParams.AutoDepthStencilFormat) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: depthBits = 16, stencilBits = 0; break;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE: depthBits = 32, stencilBits = 0; break;
    case D3DFMT_D15S1: depthBits = 15, stencilBits = 1; break;
    case D3DFMT_D24S8: depthBits = 24, stencilBits = 8; break;
    case D3DFMT_D24X8: depthBits = 24, stencilBits = 0; break;
    case D3DFMT_D24X4S4: depthBits = 24, stencilBits = 4; break;
    default:
        plat::MessageBox("Unknown Stencil Buffer Format, the application will assume 0 Stencil Bits\n", windowTitle);
        depthBits = stencilBits = 0;
        break;
    }
    backBufferAlphaBits = backBufferDesc.Format == D3DFMT_A8R8G8B8   ? 8
                          : backBufferDesc.Format == D3DFMT_A4R4G4B4 ? 4
                                                                      : 0;
    // The device layer comes first, because the quad's buffer below is made through it.
    tMS3DDevice* layer = MS3DDevice_Create(device);
    MS3DState_CreateMachines(device, (behaviourFlags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0);

    // The group "//Orvane" is the folder "Orvane" of the data folder: file
    // names are relative to the data folder, asset paths to the tree's root.
    tPXAssetGroup* current = PXAssetPool_GetCurrentGroup();
    // Creating a group and loading into it may change the pool's current group, so the caller's
    // group is saved above and put back after the load.
    PXAssetPool_CreateGroup("//Orvane", true);
    delete defaultAssets;
    defaultAssets = new tPXAssetBlock;
    if (!PXAssetPool_LoadFile("Orvane/Default", defaultAssets, 1))
        PXDebug_Printf("D3D: cannot load //Orvane/Default (%s)\n", PXAssetPool_GetLastError());
    PXAssetPool_SetCurrentGroup(current);

    // Managed memory survives a device reset, so the buffer is made once here; its corners depend
    // on the back buffer's size and are written in OnDeviceReset.
    if (Failed(layer->CreateVertexBuffer(4, sizeof(tQuadVertex), D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW, D3DPOOL_MANAGED,
                                         &quad)))
        return E_FAIL;
    // Named after their files from the root: "//Orvane/White" and "//Orvane/Black".
    PXAssetPool_EnterGroup("//");
    whiteTexture = MSBitmap_LoadImageFile("Orvane/White.tga");
    blackTexture = MSBitmap_LoadImageFile("Orvane/Black.tga");
    PXAssetPool_SetCurrentGroup(current);
    return D3D_OK;
}

// Rebuilds all that a reset takes away or may change. The order counts: capabilities first, then
// the shadow settings drawn from them, then the shared depth surface sized by those settings, and
// last the resources and the scene. It also runs with a fresh device, so nothing here may assume
// an earlier pass.
Result d3d_globals::OnDeviceReset(int32_t reason)
{
    // A reset puts the device's shaders and declaration back to none.
    MS3D_ClearStateRecords();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        availableTextureMemory = device->GetAvailableTextureMem();
        vsMajor = Major(caps.VertexShaderVersion);
        vsMinor = caps.VertexShaderVersion & 0xFF;
        psMajor = Major(caps.PixelShaderVersion);
        psMinor = caps.PixelShaderVersion & 0xFF;
        Settings().SetInt(kSettingVertexShader, int32_t(caps.VertexShaderVersion & 0xFFFF));
        Settings().SetInt(kSettingPixelShader, int32_t(caps.PixelShaderVersion & 0xFFFF));
        // Starts from what the shaders allow; the quality setting can still switch it off below.
        shadowShadersOn = psMajor != 0;

        const CD3DSettingsHalf& h = settings.InForce();
        // With no adapter, device or combination chosen, the queries fall back to the first
        // adapter, a hardware device and X8R8G8B8.
        const uint32_t adapter = h.adapter ? h.adapter->adapterOrdinal : 0;
        const uint32_t type = h.device ? h.device->deviceType : D3DDEVTYPE_HAL;
        const Format adapterFormat = h.combo ? h.combo->adapterFormat : D3DFMT_X8R8G8B8;
        AdapterIdentifier id{};
        d3d->GetAdapterIdentifier(adapter, 0, &id);
        vendorId = id.VendorId;
        CD3DUtil_CopyString(adapterDescription, id.Description, sizeof adapterDescription);
        const auto textureOk = [&](uint32_t usage, Format f) {
            return Succeeded(d3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, D3DRTYPE_TEXTURE, f));
        };
        depthTextureBits = 0;
        // Which formats can serve as a depth texture depends on the vendor: kVendor10DE is asked
        // for the ordinary depth formats, the rest for special four-character codes. The 16-bit
        // format is tried first and 24 bits only if it is refused.
        const Format first = vendorId == kVendor10DE ? D3DFMT_D16 : Format(FOURCC_DF16);
        const Format second = vendorId == kVendor10DE ? D3DFMT_D24S8 : Format(FOURCC_DF24);
        if (textureOk(D3DUSAGE_DEPTHSTENCIL, first))
            depthTextureBits = 16;
        else if (textureOk(D3DUSAGE_DEPTHSTENCIL, second))
            depthTextureBits = 24;
        const bool r32f = textureOk(D3DUSAGE_RENDERTARGET, D3DFMT_R32F);
        // Shadow maps need pixel shader 2 and somewhere to store depth, either an R32F render
        // target or a depth texture.
        shadowMapsOn = psMajor >= 2 && (r32f || depthTextureBits != 0);
        if (!shadowMapsOn)
            depthTextureBits = 0;

        // Levels 2 and 3 need shadow maps, and 3 also needs at least 256 MB of available texture
        // memory: a device reporting 512 MB gets 3, one reporting 128 MB gets 2. Level 1 needs
        // only pixel shaders, and 0 is no shadows.
        int32_t maxQuality = shadowMapsOn ? (availableTextureMemory > 0x0FFFFFFFu ? 3 : 2) : shadowShadersOn ? 1 : 0;
        Settings().SetInt(kSettingMaxShadowQuality, maxQuality);
        const int32_t quality = std::min(Settings().GetInt(kSettingShadowQuality), maxQuality);
        // The lowered value replaces the stored one, so a later reset on a stronger device does
        // not bring the old choice back.
        Settings().SetInt(kSettingShadowQuality, quality);
        // Below 2 the maps go off even where the device could make them; depthTextureBits keeps
        // its value, which the choice of depth surface below relies on.
        if (quality < 2)
            shadowMapsOn = false;
        if (quality < 1)
            shadowShadersOn = false;

        Settings().SetInt(kSettingMaxAnisotropy, int32_t(caps.MaxAnisotropy));
        Settings().SetInt(kSettingAnisotropy,
                            std::min(Settings().GetInt(kSettingAnisotropy), int32_t(caps.MaxAnisotropy)));
        hardwareTransformAndLight = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
        vertexShadersUsable = hardwareTransformAndLight && vsMajor != 0 && psMajor != 0;
        pixelShadersUsable = psMajor != 0;

        const bool atoc = vendorId == kVendor10DE &&
                          Succeeded(d3d->CheckDeviceFormat(adapter, type, adapterFormat, 0, D3DRTYPE_SURFACE,
                                                           Format(FOURCC_ATOC)));
        tMS3DStateMachine* machine = MS3DState_GetMachine();
        if (machine)
            Settings().SetInt(kSettingAlphaToCoverage, machine->ChooseAlphaToCoverage(vendorId, atoc));

        // Both calls add references, which OnDeviceLost must release, since Direct3D refuses to
        // reset while such objects are held.
        device->GetSwapChain(0, &swapChain);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);

        // The shared depth surface also serves the shadow maps: at least as
        // large as the biggest of them.
        uint32_t w = backBufferDesc.Width, hgt = backBufferDesc.Height;
        if (shadowMapsOn || depthTextureBits == 0) {
            // At quality 3 a 1280 by 720 back buffer gets a surface of 2048 by 2048; at quality 2
            // a 1920 by 1080 one already exceeds 1024 both ways and keeps its size.
            const uint32_t least = quality >= 3 ? 2048u : quality >= 2 ? 1024u : 512u;
            w = std::max(w, least);
            hgt = std::max(hgt, least);
        }
        // Sized as a render texture of that size could be.
        Format targetFormat = D3DFMT_A8R8G8B8;
        D3DXCheckTextureRequirements(device, &w, &hgt, nullptr, D3DUSAGE_RENDERTARGET, &targetFormat, D3DPOOL_DEFAULT);
        device->GetDepthStencilSurface(&defaultDepth);
        // The device's own depth surface can be shared only when it is not multisampled and no
        // shadow map needs a larger one.
        if (h.multiSampleType == 0 && !shadowMapsOn && depthTextureBits != 0 && defaultDepth) {
            sharedDepth = defaultDepth;
            // sharedDepth and defaultDepth now name one surface, and OnDeviceLost releases each of
            // them, so it needs a second reference.
            sharedDepth->AddRef();
        } else if (Failed(device->CreateDepthStencilSurface(w, hgt, D3DFMT_D24S8, 0, 0, true, &sharedDepth, nullptr))) {
            sharedDepth = nullptr;
        }
        // A failed creation is not an error here; the size is zero whenever there is no shared
        // surface.
        sharedDepthWidth = sharedDepth ? w : 0;
        sharedDepthHeight = sharedDepth ? hgt : 0;

        if (machine) {
            machine->SetDeviceDefaults();
        }
        MSScreen_SetRenderSize(int32_t(backBufferDesc.Width), int32_t(backBufferDesc.Height), PX2D_IsScaling());
        MSD3DResource_RestoreAll(reason);

        SelectGamma(gammaSelected);
        BuildGammaRamp(3, 0.9f);
        SelectGamma(2);

        void* data = nullptr;
        // The corners are in pixels, already transformed, in the order top left, top right, bottom
        // left, bottom right. If the lock fails the buffer keeps its former contents.
        if (Succeeded(MS3DDevice_LockVertexBuffer(&quad, 0, 0, &data, 0)) && data) {
            const float x1 = float(backBufferDesc.Width), y1 = float(backBufferDesc.Height);
            const tQuadVertex corners[4] = {{0, 0, 0, 1}, {x1, 0, 0, 1}, {0, y1, 0, 1}, {x1, y1, 0, 1}};
            std::memcpy(data, corners, sizeof corners);
            MS3DDevice_UnlockVertexBuffer(&quad);
        }
    }
    // Drawing needs an open scene, and OnDeviceLost closed the last one. The flag prevents a
    // second BeginScene, which Direct3D would refuse.
    if (!sceneOpen) {
        if (Failed(device->BeginScene()))
            return E_FAIL;
        sceneOpen = true;
    }
    return D3D_OK;
}

// Lets go of all that stands in the way of a reset. Direct3D fails a reset while default-pool
// resources are alive, so each reference taken in OnDeviceReset is given back here.
Result d3d_globals::OnDeviceLost(int32_t reason)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The scene is closed first, while the surfaces it draws to still exist.
    if (sceneOpen && device) {
        device->EndScene();
        sceneOpen = false;
    }
    ReleaseSurface(sharedDepth);
    ReleaseSurface(defaultDepth);
    ReleaseSurface(backBuffer);
    if (swapChain)
        swapChain->Release();
    swapChain = nullptr;
    if (tMS3DStateMachine* machine = MS3DState_GetMachine()) {
        // A bound texture is held by the device, so each sampler is emptied before the resources
        // are invalidated.
        for (uint32_t s = 0; s < kMS3DState_SamplerCount; ++s)
            machine->SetTexture(s, nullptr);
        machine->Flush();
    }
    MSD3DResource_InvalidateAll(reason);
    return D3D_OK;
}

// Undoes OnDeviceCreated. Assets, textures and the quad go while the device layer still exists,
// and the layer itself goes last.
Result d3d_globals::OnDeviceDestroyed()
{
    MS3DDevice_ReleaseVertexBuffer(&quad);
    if (defaultAssets) {
        defaultAssets->ReleaseAll();
        delete defaultAssets;
        defaultAssets = nullptr;
    }
    for (tPXBitmap** texture : {&whiteTexture, &blackTexture}) {
        if (*texture)
            (*texture)->Release();
        *texture = nullptr;
    }
    MS3DState_DestroyMachines();
    // The shader generator must not make shaders on the released device.
    tMShader::ForgetDevice(device);
    MS3DDevice_Destroy();
    return D3D_OK;
}

void d3d_globals::OnShutdown()
{
    MS3DState_DestroyMachines();
    // What the start set up process-wide goes with the application: the
    // screen-saver hook and its reference to the settings.
    if (screenSaverHook)
        plat::RemoveMessageHook(screenSaverHook);
    screenSaverHook = 0;
    ReleaseSettings();
}

// Ends the frame: pending drawing is flushed, the scene closed, and the picture shown through the
// swap chain, or the device if there is none. It does not open the next scene.
Result d3d_globals::Present(const Rect* source, const Rect* dest, void* win)
{
    const bool scaling = PX2D_IsScaling();
    // The first 2D flush runs with scaling off; the earlier setting is put back before the second
    // flush.
    PX2D_SetScalingQuiet(false);
    PX2D_Flush();
    PX2D_SetScalingQuiet(scaling);
    if (tMS3DStateMachine* machine = MS3DState_GetMachine())
        machine->Flush();
    PX2D_Flush();
    if (sceneOpen) {
        // Cleared before the call, so that a failed EndScene is not tried again on the next frame.
        sceneOpen = false;
        if (Failed(device->EndScene()))
            return E_FAIL;
    }
    const Result hr = swapChain ? swapChain->Present(source, dest, win, 0) : device->Present(source, dest, win, nullptr);
    // The loss is only noted here; RecoverLostDevice acts on it later.
    if (hr == D3DERR_DEVICELOST)
        deviceLost = true;
    else if (hr == D3DERR_WASSTILLDRAWING)
        PXSys_Print("Still Drawing");
    return hr;
}

// Tries once to bring a lost device back. A device that is still lost gives D3D_OK, with
// deviceLost left set, so the caller simply tries again later; other failures are returned.
Result d3d_globals::RecoverLostDevice()
{
    PXScreen_SetDeviceReady(false);
    if (!deviceLost)
        return D3D_OK;
    Result hr = device->TestCooperativeLevel();
    if (Succeeded(hr)) {
        deviceLost = false;
        // The device works without a reset, as after the screen-saver message, which took the
        // resources away without any real loss. They are restored with reason 2, the one they were
        // invalidated with.
        if (resourcesTaken) {
            resourcesTaken = false;
            MSD3DResource_RestoreAll(2);
        }
        return D3D_OK;
    }
    if (hr == D3DERR_DEVICELOST)
        return D3D_OK;
    if (hr != D3DERR_DEVICENOTRESET) {
        PXCallBack_Fire(PXCallBack_DeviceList, nullptr);
        return hr;
    }
    // The desktop's format may have changed while the device was lost, and a windowed back buffer
    // has to suit it, so the mode is read again before the reset.
    if (windowed) {
        CD3DSettingsHalf& h = settings.windowedHalf;
        if (h.adapter) {
            DisplayMode desktop{};
            if (Succeeded(d3d->GetAdapterDisplayMode(h.adapter->adapterOrdinal, &desktop))) {
                h.mode = desktop;
                presentParams.BackBufferFormat = h.combo ? h.combo->backBufferFormat : desktop.Format;
            }
        }
    }
    tLoadingManager* loader = tLoadingManager::Get();
    if (loader) {
        loader->Pause(true, 1);
        loaderHeld = true;
        // The loader may make device resources of its own: hold it first.
        while (loader->IsThreaded() && !loader->IsLoaderIdle()) {
            // Update is called while waiting, and the one-millisecond sleep leaves the loader's
            // thread time to reach its idle state.
            loader->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    hr = ResetEnvironment();
    if (Failed(hr))
        return hr;  // the loader stays paused until a reset succeeds
    deviceLost = false;
    resourcesTaken = false;  // the reset restored them
    ++resetCount;
    if (loader)
        loader->Pause(false, 0);
    loaderHeld = false;
    PXCallBack_Fire(PXCallBack_DeviceList, nullptr);
    return hr;
}

// Switches to the requested size and multisampling, with the listed refresh rate nearest to the
// request: asked for 70 where 60 and 75 exist, it takes 75. On a tie the first one listed stays.
void d3d_globals::ChangeDisplayMode(const CD3DModeRequest& mode)
{
    CD3DSettingsHalf& h = settings.InForce();
    uint32_t refresh = 10000000;
    if (h.adapter) {
        int64_t bestGap = -1;
        for (uint32_t i = 0; i < h.adapter->displayModes.Count(); ++i) {
            const DisplayMode& m = *static_cast<const DisplayMode*>(h.adapter->displayModes.GetAt(i));
            if (int32_t(m.Width) != mode.width || int32_t(m.Height) != mode.height)
                continue;
            const int64_t gap = std::llabs(int64_t(m.RefreshRate) - mode.refresh);
            if (bestGap < 0 || gap < bestGap) {
                bestGap = gap;
                refresh = m.RefreshRate;
            }
        }
    }
    h.mode.Width = uint32_t(mode.width);
    h.mode.Height = uint32_t(mode.height);
    h.mode.RefreshRate = refresh;
    // A negative request counts as no multisampling.
    h.multiSampleType = uint32_t(std::max(mode.antiAlias, 0));
    requestedMultiSample = h.multiSampleType;
    if (windowed) {
        // The window is resized before the environment is rebuilt, so that both have the new
        // client size.
        if (window)
            window->SetClientSize(mode.width, mode.height);
        h.clientWidth = uint32_t(mode.width);
        h.clientHeight = uint32_t(mode.height);
    }
    RebuildEnvironment();
    FireDisplayChange(1);
}

// Writes one page of the mode list: skips the first entries, stops after count, and returns how
// many were written. Each display mode is combined with each depth format and multisample type
// that do not conflict, so two depth formats and three types give up to six entries per mode. The
// depth format is not part of an entry, so equal entries can follow one another.
int32_t d3d_globals::ListDisplayModes(CD3DModeRequest* out, int32_t count, int32_t first)
{
    const CD3DSettingsHalf& h = settings.InForce();
    if (!h.adapter || !h.combo || !out)
        return 0;
    int32_t index = 0, written = 0;
    const CD3DFormatCombo& c = *h.combo;
    // Without a depth buffer the loop still has to run once, or no mode would be listed.
    const uint32_t depthCount = catalog.usesDepthBuffer ? c.depthStencilFormats.Count() : 1;
    for (uint32_t i = 0; i < h.adapter->displayModes.Count(); ++i) {
        const DisplayMode& m = *static_cast<const DisplayMode*>(h.adapter->displayModes.GetAt(i));
        for (uint32_t d = 0; d < depthCount; ++d) {
            for (uint32_t s = 0; s < c.multiSampleTypes.Count(); ++s) {
                const uint32_t type = *static_cast<const uint32_t*>(c.multiSampleTypes.GetAt(s));
                if (catalog.usesDepthBuffer) {
                    const CD3DDSMSConflict conflict{*static_cast<const Format*>(c.depthStencilFormats.GetAt(d)), type};
                    if (c.conflicts.Contains(&conflict))
                        continue;
                }
                // Only entries that passed the conflict test are counted, so first is a position
                // in the filtered list.
                if (index++ < first)
                    continue;
                if (written >= count)
                    return written;
                out[written++] = {int32_t(m.Width), int32_t(m.Height), int32_t(m.RefreshRate), int32_t(type), 32, 32, 32};
            }
        }
    }
    return written;
}

// The size comes from the real back buffer and the refresh rate from the settings. The multisample
// type comes from the settings in a window, and from the present parameters in full screen.
CD3DModeRequest d3d_globals::GetCurrentMode() const
{
    const CD3DSettingsHalf& h = settings.InForce();
    return {int32_t(backBufferDesc.Width),
            int32_t(backBufferDesc.Height),
            int32_t(h.mode.RefreshRate),
            int32_t(windowed ? h.multiSampleType : presentParams.MultiSampleType),
            32,
            32,
            32};
}

void d3d_globals::ApplyAnisotropySetting()
{
    Settings().SetInt(kSettingAnisotropy, PXConfig_GetInt("Anisotropy", 1));
    Settings().SetInt(kSettingAAQuality, 0);
    // psMajor is filled by OnDeviceReset, so this test means something only after a device has
    // been set up.
    if (psMajor < 1)
        Settings().SetInt(kSettingRefreshRate, 2);
}

// In a window force overrides show; in full screen force is ignored and the wish is remembered in
// showCursorWhenFullscreen.
void d3d_globals::ShowCursor(bool show, bool force)
{
    if (!device)
        return;
    if (windowed) {
        device->ShowCursor(force || show);
        return;
    }
    showCursorWhenFullscreen = show;
    // The device draws its own cursor in full screen, so its image is set before it is shown.
    if (show)
        CD3DUtil_SetDeviceCursor(device, plat::ClassCursor(), false);
    device->ShowCursor(show);
}

// Handles the application's own messages and passes the rest to CD3DApplication, including a
// registered message that is not the screen saver's and commands it does not know.
int32_t d3d_globals::HandleMessage(const plat::WindowEvent& e)
{
    using plat::WindowEventType;
    switch (e.type) {
    case WindowEventType::Registered:
        if (screenSaverMessage && e.command == screenSaverMessage) {
            MSD3DResource_InvalidateAll(2);
            // A device that is not lost with it would never rebuild them.
            resourcesTaken = true;
            deviceLost = true;
            return 0;
        }
        break;
    case WindowEventType::Activate:
        // Gaining focus resumes the clock and losing it pauses the clock, each telling the
        // callbacks. Minimised windows take neither branch, and a loss of focus is ignored while
        // runOutOfFocus is set.
        if (e.active && !minimised && !e.minimized) {
            PXSys_PauseClock(0);
            active = true;
            int32_t on = 1;
            PXCallBack_Fire(PXCallBack_ActivateList, &on);
        } else if (!e.active && !runOutOfFocus && !e.minimized) {
            PXSys_PauseClock(1);
            active = false;
            int32_t off = 0;
            PXCallBack_Fire(PXCallBack_ActivateList, &off);
        }
        return 0;
    case WindowEventType::KeyDown:
        // Shift flips the state on press and again on release; Caps Lock flips it on press alone,
        // so the two together cancel out.
        if (e.virtualKey == 0x10 || e.virtualKey == 0x14)  // Shift, Caps Lock
            shiftState = !shiftState;
        else if (e.virtualKey == 0x72)  // F3
            debugDisplay = (debugDisplay + 1) % 5;
        else if (e.virtualKey == 0x73 && (e.modifiers & plat::kModAlt)) {  // Alt+F4
            // Answering no returns 1 at once; otherwise the key goes on to return 0 like the
            // others.
            if (!plat::MessageBoxYesNo("Are You Sure You Wish To Quit", "Quit", plat::MessageBoxIcon::Question, true))
                return 1;
        }
        return 0;
    case WindowEventType::KeyUp:
        if (e.virtualKey == 0x10)
            shiftState = !shiftState;
        return 0;
    case WindowEventType::Command:
        switch (e.command) {
        // Steps through 0 to 4 and back to 0, as the F3 key does.
        case IDM_DEBUGDISPLAY: debugDisplay = (debugDisplay + 1) % 5; return 1;
        case IDM_WIREFRAME: wireframe = !wireframe; return 1;
        case IDM_SCREENSHOT:
            // Only marks the screenshot as wanted, and only if the configuration allows it.
            if (PXConfig_GetInt("SCREENSHOTS", 0) == 1)
                screenshotPending = true;
            return 1;
        case IDM_DISPLAYMODE:
            // The parameter carries a pointer to the mode request, which must stay valid until
            // this call returns. The application is paused around the change.
            if (e.parameter) {
                Pause(true);
                ChangeDisplayMode(*reinterpret_cast<const CD3DModeRequest*>(e.parameter));
                Pause(false);
            }
            return 1;
        case IDM_GAMMA22:
        case IDM_GAMMA18:
        case IDM_GAMMALINEAR:
        case IDM_GAMMAADJUST: {
            // The subtraction needs the first three commands to have consecutive numbers, giving
            // ramps 0, 1 and 2; the adjustable ramp is named outright.
            const int32_t ramp = e.command == IDM_GAMMAADJUST ? 3 : int32_t(e.command - IDM_GAMMA22);
            if (ramp != gammaSelected)
                SelectGamma(ramp);
            return 1;
        }
        case IDM_RUNOUTOFFOCUS: runOutOfFocus = !runOutOfFocus; return 1;
        case IDM_3DOFF: threeDOff = !threeDOff; return 1;
        default: break;
        }
        break;
    default: break;
    }
    return CD3DApplication::HandleMessage(e);
}
