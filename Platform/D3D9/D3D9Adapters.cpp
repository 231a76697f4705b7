/*
 * Answers Direct3D 9 adapter and device queries from a list of scripted adapters. Queries on an
 * adapter index go through Find, which turns an index past the list into null and so into
 * INVALIDCALL or a zero count; the device-type queries then use FindDevice and report NOTAVAILABLE
 * for a type the adapter lacks. The capability checks consult the adapter's own answer lists and
 * fall back to built-in defaults where the script is silent. CreateDevice copies the chosen
 * adapter's data into the script held by the base class before it builds a recording device on top
 * of it.
 */
#include "Platform/D3D9/D3D9Adapters.h"

#include <cstdio>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/D3D9Recording.h"

namespace plat::d3d {

// Identifier and mode list start as copies of a default Script's, so a plain adapter enumerates
// the same modes as the single-adapter system; only the description and vendor are replaced.
AdapterScript::AdapterScript(const char* description, uint32_t vendorId)
{
    const Script defaults;
    identifier = defaults.identifier;
    // The description buffer is a fixed array: snprintf cuts a longer name to fit and still
    // terminates it.
    std::snprintf(identifier.Description, sizeof identifier.Description, "%s", description);
    identifier.VendorId = vendorId;
    modes = defaults.modes;
    devices.push_back(DeviceTypeScript{D3DDEVTYPE_HAL, defaults.caps, true});
}

AdapterSystem::AdapterSystem(std::vector<AdapterScript> adapters, Script base, CallLog* log)
    : ScriptedSystem(std::move(base), log), m_adapters(std::move(adapters))
{
}

// Returns the first entry of that type, so a duplicate later in the list is never reached. The
// pointer refers into m_adapters and is valid only until that adapter's device list changes.
const DeviceTypeScript* AdapterSystem::FindDevice(uint32_t adapter, uint32_t deviceType) const
{
    const AdapterScript* a = Find(adapter);
    if (!a)
        return nullptr;
    for (const DeviceTypeScript& d : a->devices)
        if (d.type == deviceType)
            return &d;
    return nullptr;
}

Result AdapterSystem::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id)
{
    const AdapterScript* a = Find(adapter);
    if (!a || !id)
        return D3DERR_INVALIDCALL;
    *id = a->identifier;
    return D3D_OK;
}

uint32_t AdapterSystem::GetAdapterModeCount(uint32_t adapter, Format format)
{
    const AdapterScript* a = Find(adapter);
    return a ? CountModes(a->modes, format) : 0;
}

Result AdapterSystem::EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out)
{
    const AdapterScript* a = Find(adapter);
    return a ? FindMode(a->modes, format, mode, out) : D3DERR_INVALIDCALL;
}

Result AdapterSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode)
{
    const AdapterScript* a = Find(adapter);
    if (!a || !mode)
        return D3DERR_INVALIDCALL;
    *mode = a->desktop;
    return D3D_OK;
}

// An unknown adapter is an invalid call, while a known adapter without the device type is merely
// not available; callers can tell the two apart.
Result AdapterSystem::CheckDeviceType(uint32_t adapter, uint32_t deviceType, Format adapterFormat, Format backBufferFormat, bool windowed)
{
    Log("CheckDeviceType(%u, %u, %u, %u, %d)", adapter, deviceType, uint32_t(adapterFormat), uint32_t(backBufferFormat), int(windowed));
    const AdapterScript* a = Find(adapter);
    if (!a)
        return D3DERR_INVALIDCALL;
    if (!FindDevice(adapter, deviceType))
        return D3DERR_NOTAVAILABLE;
    // With no scripted answers the rule depends on formats alone. A R5G6B5 adapter format with a
    // R5G6B5 back buffer passes because the two are equal, but a R5G6B5 back buffer under X8R8G8B8
    // is refused.
    if (a->deviceTypes.empty()) {
        const bool adapterOk = adapterFormat == D3DFMT_X8R8G8B8 || adapterFormat == D3DFMT_R5G6B5 || adapterFormat == D3DFMT_A2R10G10B10;
        const bool backOk = backBufferFormat == D3DFMT_A8R8G8B8 || backBufferFormat == D3DFMT_X8R8G8B8 || backBufferFormat == adapterFormat;
        return adapterOk && backOk ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    for (const DeviceTypeAnswer& t : a->deviceTypes)
        if (t.deviceType == deviceType && t.adapterFormat == adapterFormat && t.backBufferFormat == backBufferFormat && t.windowed == windowed)
            return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

Result AdapterSystem::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, Format adapterFormat, uint32_t usage, ResourceType type, Format format)
{
    Log("CheckDeviceFormat(%u, %u, %u, 0x%X, %u, %u)", adapter, deviceType, uint32_t(adapterFormat), usage, uint32_t(type), uint32_t(format));
    const AdapterScript* a = Find(adapter);
    if (!a)
        return D3DERR_INVALIDCALL;
    if (!FindDevice(adapter, deviceType))
        return D3DERR_NOTAVAILABLE;
    // The first matching answer wins, so narrow answers belong before broad ones. Zero usage or
    // type acts as a wildcard; otherwise all bits of the answer's usage must be requested: usage
    // 0x1 matches a request of 0x201 but not 0x200.
    for (const FormatAnswer& f : a->formatAnswers)
        if (f.format == format && (f.usage == 0 || (f.usage & usage) == f.usage) && (f.type == 0 || f.type == type))
            return f.result;
    return DefaultFormatSupport(usage, type, format);
}

Result AdapterSystem::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, Format format, bool, uint32_t multiSample, uint32_t* qualityLevels)
{
    Log("CheckDeviceMultiSampleType(%u, %u, %u, %u)", adapter, deviceType, uint32_t(format), multiSample);
    // Cleared before the first check, so every failing return leaves the caller with zero quality
    // levels.
    if (qualityLevels)
        *qualityLevels = 0;
    const AdapterScript* a = Find(adapter);
    if (!a)
        return D3DERR_INVALIDCALL;
    if (!FindDevice(adapter, deviceType))
        return D3DERR_NOTAVAILABLE;
    if (a->multiSample.empty()) {
        if (multiSample != 0 && multiSample != 4)
            return D3DERR_NOTAVAILABLE;
        if (qualityLevels)
            *qualityLevels = 1;
        return D3D_OK;
    }
    for (const MultiSampleAnswer& m : a->multiSample) {
        if (m.format == format && m.type == multiSample) {
            if (qualityLevels)
                *qualityLevels = m.qualities;
            return D3D_OK;
        }
    }
    return D3DERR_NOTAVAILABLE;
}

// A pair matches unless it is listed as a mismatch, provided the depth format really is one and
// the target format is known. The adapter format plays no part.
Result AdapterSystem::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, Format, Format renderTargetFormat, Format depthFormat)
{
    const AdapterScript* a = Find(adapter);
    if (!a)
        return D3DERR_INVALIDCALL;
    if (!FindDevice(adapter, deviceType) || !GetFormatInfo(depthFormat).depth || !GetFormatInfo(renderTargetFormat).known)
        return D3DERR_NOTAVAILABLE;
    for (const DepthMismatch& m : a->depthMismatches)
        if (m.renderTargetFormat == renderTargetFormat && m.depthFormat == depthFormat)
            return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

Result AdapterSystem::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps)
{
    if (!caps || !Find(adapter))
        return D3DERR_INVALIDCALL;
    const DeviceTypeScript* d = FindDevice(adapter, deviceType);
    if (!d)
        return D3DERR_NOTAVAILABLE;
    *caps = d->caps;
    // The stored caps may carry another type or ordinal, so both are overwritten with what the
    // caller asked for.
    caps->DeviceType = deviceType;
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

Result AdapterSystem::CreateDevice(uint32_t adapter, uint32_t deviceType, void*, uint32_t behaviorFlags, PresentParameters* params, Device** device)
{
    Log("CreateDevice(%u, %u, 0x%X)", adapter, deviceType, behaviorFlags);
    if (!params || !device || !Find(adapter))
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    // Scripted creation failures come before the device lookup, so a scripted error is returned
    // even for a device type the adapter does not have.
    if (const Result r = CheckCreation(behaviorFlags, m_script.createDeviceResults); Failed(r))
        return r;
    const DeviceTypeScript* d = FindDevice(adapter, deviceType);
    if (!d || !d->creatable)
        return D3DERR_NOTAVAILABLE;
    // The device reads what it answers from the shared script.
    const AdapterScript& a = m_adapters[adapter];
    // The fields are filled before the device is constructed, because it receives this system as
    // its source of answers. They belong to the system, so the next successful CreateDevice
    // overwrites them.
    m_script.caps = d->caps;
    m_script.caps.DeviceType = deviceType;
    m_script.caps.AdapterOrdinal = adapter;
    m_script.identifier = a.identifier;
    m_script.textureMemory = a.textureMemory;
    m_script.formatAnswers = a.formatAnswers;
    *device = new RecordingDevice(*params, this, m_log);
    return D3D_OK;
}

// The log and base arguments come in the opposite order to the constructor's, which lets base have
// a default. The caller receives a raw pointer to a new object.
System* CreateAdapterSystem(std::vector<AdapterScript> adapters, CallLog* log, Script base)
{
    return new AdapterSystem(std::move(adapters), std::move(base), log);
}

} // namespace plat::d3d
