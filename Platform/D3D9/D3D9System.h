#pragma once
// The system object (adapters, modes, format checks, device creation) with
// answers taken from a script, so tests can play any adapter and vendor. The
// recording and null back ends use it as is; the GL back end fills the
// script with what its device supports.

#include <deque>
#include <vector>

#include "Platform/D3D9/D3D9BaseDevice.h"

namespace plat::d3d {

struct FormatAnswer {
    Format format;
    uint32_t usage;      // 0 matches any usage
    ResourceType type;   // 0 matches any resource type
    Result result;
};

struct Script {
    Caps caps;
    AdapterIdentifier identifier{};
    std::vector<DisplayMode> modes;
    DisplayMode desktop{1280, 720, 60, D3DFMT_X8R8G8B8};
    // Checked first, in order; otherwise DefaultFormatSupport answers.
    std::vector<FormatAnswer> formatAnswers;
    std::vector<uint32_t> multiSampleTypes{0, 4};
    uint32_t multiSampleQualities = 1;
    // Results of successive CreateDevice calls; empty means success.
    std::deque<Result> createDeviceResults;
    // Results of successive Reset calls once the device may be reset.
    std::deque<Result> resetResults;
    // The next N resource creations fail with resourceFailure.
    uint32_t failResourceCreations = 0;
    Result resourceFailure = D3DERR_OUTOFVIDEOMEMORY;
    // Occlusion queries: S_FALSE this many polls, then this many samples.
    uint32_t occlusionPendingPolls = 1;
    uint32_t occlusionSamples = 64;
    // What GetAvailableTextureMem answers.
    uint32_t textureMemory = 512u * 1024u * 1024u;

    Script();
};

// The modes of `format` in a mode list: how many, and the index-th one.
uint32_t CountModes(const std::vector<DisplayMode>& modes, Format format);
Result FindMode(const std::vector<DisplayMode>& modes, Format format, uint32_t index, DisplayMode* out);
// The checks every CreateDevice makes first: exactly one vertex processing
// kind, then the next scripted creation result (a failure ends creation).
Result CheckCreation(uint32_t behaviorFlags, std::deque<Result>& createResults);

// Capabilities of a shader model 3 device with every blend, compare and stage op.
Caps ShaderModel3Caps();
Result DefaultFormatSupport(uint32_t usage, ResourceType type, Format format);

class ScriptedSystem : public RefCounted<System> {
public:
    ScriptedSystem(Script script, CallLog* log) : m_script(std::move(script)), m_log(log) {}

    uint32_t GetAdapterCount() override { return 1; }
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

    Script& script() { return m_script; }

protected:
    // Makes the device once the scripted checks passed.
    virtual Result MakeDevice(const PresentParameters& params, uint32_t behaviorFlags, Device** device);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Script m_script;
    CallLog* m_log;
};

} // namespace plat::d3d
