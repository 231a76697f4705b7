#pragma once
// A system with several scripted adapters, each with its own identifier,
// desktop mode, mode list and device types (HAL, SW, REF) with their own
// caps. Device-type, depth-stencil and multisample answers come from the
// adapter's script, so device choice and enumeration can be played through
// any machine. Devices it creates are recording devices (the null device
// when no log is given).

#include <vector>

#include "Platform/D3D9/D3D9System.h"

namespace plat::d3d {

struct DeviceTypeScript {
    uint32_t type = D3DDEVTYPE_HAL;
    Caps caps;
    bool creatable = true;  // CreateDevice answers NOTAVAILABLE when false
};

// (adapter format, back-buffer format, windowed) that CheckDeviceType accepts.
struct DeviceTypeAnswer {
    uint32_t deviceType;
    Format adapterFormat;
    Format backBufferFormat;
    bool windowed;
};

// Multisample answer for one surface format (back buffer or depth format).
struct MultiSampleAnswer {
    Format format;
    uint32_t type;
    uint32_t qualities;
};

// A depth format that does not match a render-target format.
struct DepthMismatch {
    Format renderTargetFormat;
    Format depthFormat;
};

struct AdapterScript {
    AdapterIdentifier identifier{};
    DisplayMode desktop{1280, 720, 60, D3DFMT_X8R8G8B8};
    std::vector<DisplayMode> modes;
    std::vector<DeviceTypeScript> devices;
    // Empty: every device type accepts X8R8G8B8, R5G6B5 and A2R10G10B10
    // adapter formats with A8R8G8B8, X8R8G8B8 or the adapter format as back
    // buffer, windowed and full screen. Otherwise only the listed answers.
    std::vector<DeviceTypeAnswer> deviceTypes;
    // Checked first, in order; otherwise DefaultFormatSupport answers.
    std::vector<FormatAnswer> formatAnswers;
    // Empty: types 0 and 4 with one quality level for every format.
    // Otherwise a (format, type) pair absent from the list is refused.
    std::vector<MultiSampleAnswer> multiSample;
    std::vector<DepthMismatch> depthMismatches;
    uint32_t textureMemory = 512u * 1024u * 1024u;

    // An adapter named `description` with one HAL device of shader-model-3
    // caps and the modes of Script().
    explicit AdapterScript(const char* description = "Recording device", uint32_t vendorId = kVendorNeutral);
};

class AdapterSystem final : public ScriptedSystem {
public:
    // `base` supplies what the devices share: creation and reset results,
    // resource failures and query answers.
    AdapterSystem(std::vector<AdapterScript> adapters, Script base, CallLog* log);

    uint32_t GetAdapterCount() override { return uint32_t(m_adapters.size()); }
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override;
    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
    Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, Format adapterFormat, Format backBufferFormat, bool windowed) override;
    Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, Format adapterFormat, uint32_t usage, ResourceType type, Format format) override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, Format format, bool windowed, uint32_t multiSample, uint32_t* qualityLevels) override;
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, Format adapterFormat, Format renderTargetFormat, Format depthFormat) override;
    Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) override;
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, void* focusWindow, uint32_t behaviorFlags, PresentParameters* params, Device** device) override;

    AdapterScript& adapter(uint32_t i) { return m_adapters.at(i); }

private:
    const AdapterScript* Find(uint32_t adapter) const { return adapter < m_adapters.size() ? &m_adapters[adapter] : nullptr; }
    const DeviceTypeScript* FindDevice(uint32_t adapter, uint32_t deviceType) const;

    std::vector<AdapterScript> m_adapters;
};

System* CreateAdapterSystem(std::vector<AdapterScript> adapters, CallLog* log, Script base = Script());

} // namespace plat::d3d
