#pragma once
// The 3D application framework: owns the system object, the device, the
// display settings of the window and of full screen, creation, reset and
// release, the switch between window and full screen, size changes, the
// window's messages, and the error messages shown when the display fails.
// The engine's device object derives from it and fills the hooks.

#include <cstdint>
#include <functional>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Window/PlatWindow.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3denumeration.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dmode.h"

namespace plat {
class Dialog;
}

// Framework result codes (with the device's own failure codes).
enum : plat::d3d::Result {
    D3DAPPERR_NODIRECT3D = plat::d3d::Result(0x82000001u),
    D3DAPPERR_NOCOMPATIBLEDEVICES = plat::d3d::Result(0x82000003u),
    D3DAPPERR_NOWINDOWABLEDEVICES = plat::d3d::Result(0x82000004u),
    D3DAPPERR_NOHARDWAREDEVICE = plat::d3d::Result(0x82000005u),
    D3DAPPERR_HALNOTCOMPATIBLE = plat::d3d::Result(0x82000006u),
    D3DAPPERR_NOWINDOWEDHAL = plat::d3d::Result(0x82000007u),
    D3DAPPERR_NODESKTOPHAL = plat::d3d::Result(0x82000008u),
    D3DAPPERR_NOHALTHISMODE = plat::d3d::Result(0x82000009u),
    D3DAPPERR_NONZEROREFCOUNT = plat::d3d::Result(0x8200000Au),
    D3DAPPERR_MEDIANOTFOUND = plat::d3d::Result(0x8200000Bu),
    D3DAPPERR_RESETFAILED = plat::d3d::Result(0x8200000Cu),
    D3DAPPERR_NULLREFDEVICE = plat::d3d::Result(0x8200000Du),
};
constexpr plat::d3d::Result kD3DAppFileNotFound = plat::d3d::Result(0x80070002u);

// Kinds of ShowError: text alone, exit, switching to the reference device.
enum { MSGWARN_CONTINUE = 0, MSGERR_APPMUSTEXIT = 1, MSGWARN_SWITCHEDTOREF = 2 };

// Developer commands of the window.
enum : uint32_t {
    IDM_CHANGEDEVICE = 41002,
    IDM_TOGGLEFULLSCREEN = 41003,
    IDM_TOGGLESTART = 41004,
    IDM_SINGLESTEP = 41005,
    IDM_EXIT = 41006,
};

// The text of a framework result code (the generic text for unknown ones).
const char* CD3DApp_ErrorText(plat::d3d::Result code);

struct CD3DSettingsHalf {
    CD3DAdapterEntry* adapter = nullptr;
    CD3DDeviceEntry* device = nullptr;
    CD3DFormatCombo* combo = nullptr;
    plat::d3d::DisplayMode mode{};
    plat::d3d::Format depthFormat = plat::d3d::D3DFMT_UNKNOWN;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    uint32_t vertexProcessingType = SOFTWARE_VP;
    uint32_t presentInterval = 0;
    uint32_t clientWidth = 0;  // windowed half only
    uint32_t clientHeight = 0;
};

struct CD3DChosenSettings {
    bool windowed = true;
    CD3DSettingsHalf windowedHalf;
    CD3DSettingsHalf fullscreenHalf;
    CD3DSettingsHalf& InForce() { return windowed ? windowedHalf : fullscreenHalf; }
    const CD3DSettingsHalf& InForce() const { return windowed ? windowedHalf : fullscreenHalf; }
};

class CD3DApplication {
public:
    CD3DApplication();
    virtual ~CD3DApplication();
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // Hooks, in the framework's order.
    virtual void ApplyWindowStyle();
    virtual plat::d3d::Result ConfirmCaps(const plat::d3d::Caps&, uint32_t, plat::d3d::Format) { return plat::d3d::D3D_OK; }
    virtual plat::d3d::Result InitOnce() { return plat::d3d::D3D_OK; }
    virtual plat::d3d::Result OnDeviceCreated() { return plat::d3d::D3D_OK; }
    virtual plat::d3d::Result OnDeviceReset(int32_t) { return plat::d3d::D3D_OK; }
    virtual plat::d3d::Result OnDeviceLost(int32_t) { return plat::d3d::D3D_OK; }
    virtual plat::d3d::Result OnDeviceDestroyed() { return plat::d3d::D3D_OK; }
    virtual void OnShutdown() {}
    virtual plat::d3d::Format ChooseDepthFormat(const CD3DFormatCombo& combo);
    // 0 on success. `window` may be null: the device then has no window.
    virtual plat::d3d::Result Create(plat::Window* window, const CD3DModeRequest& mode);
    // Answer of the handled message (0 when it went on to the shell).
    virtual int32_t HandleMessage(const plat::WindowEvent& event);
    virtual void Pause(bool pause);

    void SetWindowedRequest(int32_t mode);
    // Releases the device and the system object (shutdown).
    void Shutdown();

    plat::d3d::Result ChooseInitialSettings(const CD3DModeRequest& mode);
    bool ChooseWindowedSettings(bool requireHal, bool requireRef);
    bool ChooseFullscreenSettings(bool requireHal, bool requireRef, const CD3DModeRequest& mode);
    void BuildPresentParameters();
    plat::d3d::Result InitEnvironment();
    plat::d3d::Result ResetEnvironment();
    void ReleaseEnvironment();
    // The device made again with the settings in force; a failure falls back
    // to a window and tells the player the game must end.
    plat::d3d::Result RebuildEnvironment();
    plat::d3d::Result SwitchFullscreen();
    // Command 41002: the device settings dialog on a copy of the settings;
    // OK re-creates the device with the copy.
    plat::d3d::Result ChangeDevice();
    void HandleSizeChange(int32_t width, int32_t height);
    // Fires the display-change callbacks with a size kind (0 restored,
    // 2 maximised) or 1 after a size or mode change.
    void FireDisplayChange(int32_t kind);
    enum : int32_t { kSizeRestored = 0, kSizeMaximized = 2 };
    plat::d3d::Result ShowError(plat::d3d::Result code, int kind);

    // Makes the system object the framework creates its device on (the
    // platform's: a windowed GL system, a headless one, a scripted one).
    std::function<plat::d3d::System*()> createSystem;
    // Runs the device settings dialog modally (the screen's loop over the
    // window); without one, command 41002 changes nothing.
    std::function<void(plat::Dialog&)> runDeviceDialog;
    // Where the window's rectangle comes from when there is no window.
    plat::WindowRect screenRect{0, 0, 1280, 720};

    CD3DDeviceCatalog catalog;
    CD3DChosenSettings settings;
    CD3DModeLimits limits;
    plat::d3d::PresentParameters presentParams{};
    plat::d3d::System* d3d = nullptr;
    plat::d3d::Device* device = nullptr;
    plat::d3d::Caps caps;
    plat::d3d::SurfaceDesc backBufferDesc{};
    uint32_t behaviourFlags = 0;
    plat::Window* window = nullptr;
    char deviceStats[91] = {};
    char windowTitle[128] = "D3D9 Application";
    uint32_t requestedMultiSample = 0;
    // Where the multisample type went: the back buffer below pixel shader 2,
    // else the screen's off-screen target.
    uint32_t offscreenMultiSample = 0;
    uint32_t maxAAQuality = 4;
    uint32_t physicalMemoryMB = 0;
    uint32_t videoMemoryMB = 0;

    bool windowed = true;
    bool active = false;
    bool deviceLost = false;
    bool minimised = false;
    bool maximised = false;
    bool ignoreSizeChange = false;
    bool deviceObjectsCreated = false;
    bool deviceObjectsRestored = false;
    bool frameMoving = true;
    bool singleStep = false;
    bool canRunWindowed = false;
    bool runOutOfFocus = false;
    bool showCursorWhenFullscreen = false;
    bool clipCursorWhenFullscreen = true;
    bool startFullscreen = true;
    bool fatalErrorShown = false;
    // A windowless device never goes full screen.
    bool forceWindowed = false;
    // The client size without a window.
    uint32_t clientWidth = 640;
    uint32_t clientHeight = 480;
    int32_t pauseCount = 1;

private:
    void AfterBackBufferChange();
};
