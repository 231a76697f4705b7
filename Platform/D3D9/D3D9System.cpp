/*
 * Answers adapter and device queries from an in-memory script rather than from real hardware.
 * Script starts with default caps, identity and display modes; ScriptedSystem reads them, treats
 * adapter 0 as the only one, and falls back to built-in format rules when no scripted answer
 * matches. Device creation uses up queued results in order before it reaches MakeDevice, so those
 * results depend on the sequence of calls, while the other queries leave the script unchanged.
 */
#include "Platform/D3D9/D3D9System.h"

#include <cstdio>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/D3D9StateNames.h"

namespace plat::d3d {

// Gives Script its default caps. GetDeviceCaps later replaces DeviceType with the type the caller
// asked about, so the HAL value set here is only a starting point.
Caps ShaderModel3Caps()
{
    Caps c;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                              D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_MIPMAPLODBIAS |
                   D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    c.ZCmpCaps = c.AlphaCmpCaps = D3DPCMPCAPS_ALL;
    c.SrcBlendCaps = c.DestBlendCaps = D3DPBLENDCAPS_ALL;
    c.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = 0x03030700;
    c.TextureAddressCaps = 0x3F;
    c.MaxTextureWidth = c.MaxTextureHeight = 8192;
    c.MaxAnisotropy = 16;
    c.StencilCaps = D3DSTENCILCAPS_ALL | D3DSTENCILCAPS_TWOSIDED;
    c.FVFCaps = 8;
    c.TextureOpCaps = D3DTEXOPCAPS_ALL;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = kMaxStreams;
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = kVertexShaderFloatRegisters;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.NumSimultaneousRTs = 4;
    return c;
}

Script::Script() : caps(ShaderModel3Caps())
{
    // Passing the array size to snprintf cuts a longer name short and still terminates it, so
    // these strings can be changed without overrunning the fields.
    std::snprintf(identifier.Driver, sizeof identifier.Driver, "%s", "wfdevice");
    std::snprintf(identifier.Description, sizeof identifier.Description, "%s", "Recording device");
    std::snprintf(identifier.DeviceName, sizeof identifier.DeviceName, "%s", "\\\\.\\DISPLAY1");
    identifier.VendorId = kVendorNeutral;
    identifier.DeviceId = 1;
    // Adds the five sizes for one format, then the same five for the other, ten modes in all.
    // FindMode counts within one format, so index 2 gives 1024x768 for both.
    for (Format f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 720u}, {1920u, 1080u}})
            modes.push_back(DisplayMode{w, h, 60, f});
}

// The order of the tests decides the answer: depth usage is settled first, even when the render
// target flag is also set, then render targets go by a list of accepted formats. Whatever remains
// goes by a list of refused formats, so a newly known format is accepted there unless it is added
// to that list.
Result DefaultFormatSupport(uint32_t usage, ResourceType type, Format format)
{
    const FormatInfo info = GetFormatInfo(format);
    if (!info.known || format == D3DFMT_P8 || format == D3DFMT_A8P8)
        return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        // Depth only as surfaces: no depth textures are offered.
        return (info.depth && type == D3DRTYPE_SURFACE) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // A depth format asked for without D3DUSAGE_DEPTHSTENCIL is refused here, before the last
    // switch could accept it by default.
    if (info.depth)
        return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET) {
        switch (format) {
        case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_A1R5G5B5: case D3DFMT_X1R5G5B5:
        case D3DFMT_A4R4G4B4: case D3DFMT_A2R10G10B10: case D3DFMT_A2B10G10R10: case D3DFMT_R16F: case D3DFMT_R32F:
        case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F: case D3DFMT_A32B32G32R32F:
            return D3D_OK;
        default:
            return D3DERR_NOTAVAILABLE;
        }
    }
    switch (format) {
    case D3DFMT_R3G3B2: case D3DFMT_A8R3G3B2: case D3DFMT_A4L4: case D3DFMT_INDEX16: case D3DFMT_INDEX32:
    case D3DFMT_VERTEXDATA:
        return D3DERR_NOTAVAILABLE;
    default:
        return D3D_OK;
    }
}

uint32_t CountModes(const std::vector<DisplayMode>& modes, Format format)
{
    uint32_t n = 0;
    for (const DisplayMode& m : modes)
        n += m.Format == format ? 1 : 0;
    return n;
}

// Valid indexes run from 0 to CountModes minus one for the same format. On failure the output is
// left untouched.
Result FindMode(const std::vector<DisplayMode>& modes, Format format, uint32_t index, DisplayMode* out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    for (const DisplayMode& m : modes) {
        if (m.Format != format)
            continue;
        // Tests the old index, then steps it down, and only for modes of the right format. With
        // index 1 the first match sees 1 and is skipped, and the second sees 0 and is returned.
        if (index-- == 0) {
            *out = m;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

// Takes the queue by reference because each scripted result serves one creation attempt. Bad flags
// return before the pop and so use up no entry; an empty queue means success.
Result CheckCreation(uint32_t behaviorFlags, std::deque<Result>& createResults)
{
    const uint32_t vp = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing flag must be set. None gives 0, and software combined with
    // hardware equals no single flag, so both are rejected.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING && vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if (createResults.empty())
        return D3D_OK;
    const Result r = createResults.front();
    createResults.pop_front();
    return r;
}

// Does nothing without a log, but callers still evaluate their arguments first.
void ScriptedSystem::Log(const char* format, ...)
{
    if (!m_log)
        return;
    va_list args;
    va_start(args, format);
    m_log->AddFormatted(format, args);
    va_end(args);
}

Result ScriptedSystem::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id)
{
    if (adapter != 0 || !id)
        return D3DERR_INVALIDCALL;
    *id = m_script.identifier;
    return D3D_OK;
}

uint32_t ScriptedSystem::GetAdapterModeCount(uint32_t adapter, Format format)
{
    return adapter == 0 ? CountModes(m_script.modes, format) : 0;
}

Result ScriptedSystem::EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    return FindMode(m_script.modes, format, mode, out);
}

Result ScriptedSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode)
{
    if (adapter != 0 || !mode)
        return D3DERR_INVALIDCALL;
    *mode = m_script.desktop;
    return D3D_OK;
}

// Logs before validating, so rejected calls appear in the log too. The windowed flag is logged but
// does not affect the answer.
Result ScriptedSystem::CheckDeviceType(uint32_t adapter, uint32_t deviceType, Format adapterFormat, Format backBufferFormat, bool windowed)
{
    Log("CheckDeviceType(%u, %u, %u, %u, %d)", adapter, deviceType, uint32_t(adapterFormat), uint32_t(backBufferFormat), int(windowed));
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    const bool adapterOk = adapterFormat == D3DFMT_X8R8G8B8 || adapterFormat == D3DFMT_R5G6B5 || adapterFormat == D3DFMT_A2R10G10B10;
    // The last test lets an R5G6B5 back buffer pass on an R5G6B5 adapter, while an X8R8G8B8
    // adapter refuses it.
    const bool backOk = backBufferFormat == D3DFMT_UNKNOWN || backBufferFormat == D3DFMT_A8R8G8B8 || backBufferFormat == D3DFMT_X8R8G8B8 ||
                        backBufferFormat == adapterFormat;
    return adapterOk && backOk ? D3D_OK : D3DERR_NOTAVAILABLE;
}

Result ScriptedSystem::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, Format adapterFormat, uint32_t usage, ResourceType type, Format format)
{
    const char* name = NameOf(NameKind::Format, format);
    Log("CheckDeviceFormat(%u, %u, 0x%X, %u, %s%s)", uint32_t(adapterFormat), deviceType, usage, uint32_t(type), name ? name : "0x",
        name ? "" : std::to_string(format).c_str());
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    // The first match wins, so narrow answers must come before broad ones. A usage or type of 0
    // matches anything; otherwise all usage bits of the answer must be in the request, which may
    // carry extra bits.
    for (const FormatAnswer& a : m_script.formatAnswers)
        if (a.format == format && (a.usage == 0 || (a.usage & usage) == a.usage) && (a.type == 0 || a.type == type))
            return a.result;
    return DefaultFormatSupport(usage, type, format);
}

Result ScriptedSystem::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, Format format, bool, uint32_t multiSample, uint32_t* qualityLevels)
{
    Log("CheckDeviceMultiSampleType(%u, %u)", uint32_t(format), multiSample);
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    // A type succeeds only if it is listed, and 0 gets no special treatment. The quality count is
    // optional and is written on both outcomes, as 0 when the type is not found.
    for (uint32_t t : m_script.multiSampleTypes) {
        if (t == multiSample) {
            if (qualityLevels)
                *qualityLevels = m_script.multiSampleQualities;
            return D3D_OK;
        }
    }
    if (qualityLevels)
        *qualityLevels = 0;
    return D3DERR_NOTAVAILABLE;
}

Result ScriptedSystem::CheckDepthStencilMatch(uint32_t adapter, uint32_t, Format, Format renderTargetFormat, Format depthFormat)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    // Formats are judged separately: any depth format pairs with any known render target format.
    return GetFormatInfo(depthFormat).depth && GetFormatInfo(renderTargetFormat).known ? D3D_OK : D3DERR_NOTAVAILABLE;
}

Result ScriptedSystem::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps)
{
    if (adapter != 0 || !caps)
        return D3DERR_INVALIDCALL;
    *caps = m_script.caps;
    // Changes only the caller's copy, so the reference-device bit added below does not leak into
    // later queries.
    caps->DeviceType = deviceType;
    if (deviceType == D3DDEVTYPE_REF || deviceType == D3DDEVTYPE_NULLREF)
        caps->PrimitiveMiscCaps |= D3DPMISCCAPS_NULLREFERENCE;
    return D3D_OK;
}

Result ScriptedSystem::CreateDevice(uint32_t adapter, uint32_t deviceType, void*, uint32_t behaviorFlags, PresentParameters* params, Device** device)
{
    Log("CreateDevice(%u, %u, 0x%X)", adapter, deviceType, behaviorFlags);
    if (!params || !device || adapter != 0)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    // Runs before the device type test, so a non-HAL request still uses up a queued result. A
    // queued failure ends the call here, with the output already null; a queued success goes on to
    // MakeDevice.
    if (const Result r = CheckCreation(behaviorFlags, m_script.createDeviceResults); Failed(r))
        return r;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    return MakeDevice(*params, behaviorFlags, device);
}

// Creates nothing and leaves the output as CreateDevice set it, so even a queued success ends in
// D3DERR_NOTAVAILABLE when this version runs.
Result ScriptedSystem::MakeDevice(const PresentParameters&, uint32_t, Device**)
{
    return D3DERR_NOTAVAILABLE;
}

} // namespace plat::d3d
