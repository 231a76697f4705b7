#pragma once
// The engine's application object: the framework's hooks filled with the
// engine's device-wide work (device test, state machines, the settings
// variables of "//Orvane/Settings", shadow and shader capability decisions,
// the shared depth surface, gamma ramps, presenting, display modes, the
// developer commands and the activation and keyboard handling).

#include <mutex>

#include "MS3DDevice.h"
#include "PXAssetGroup.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dapp.h"
#include "PXBitmap.h"
#include "PXVars.h"

// Developer commands the engine adds.
enum : uint32_t {
    IDM_DEBUGDISPLAY = 41014,
    IDM_WIREFRAME = 41015,
    IDM_SCREENSHOT = 41023,
    IDM_DISPLAYMODE = 41100,
    IDM_GAMMA22 = 41111,
    IDM_GAMMA18 = 41112,
    IDM_GAMMALINEAR = 41113,
    IDM_GAMMAADJUST = 41115,
    IDM_RUNOUTOFFOCUS = 41125,
    IDM_3DOFF = 41131,
};

// The ids of the eleven settings variables, in their order.
enum : uint32_t {
    kSettingMaxShadowQuality = 1,
    kSettingShadowQuality,
    kSettingAnisotropy,
    kSettingMaxAnisotropy,
    kSettingRefreshRate,
    kSettingAAQuality,
    kSettingMaxAAQuality,
    kSettingAlphaToCoverage,
    kSettingVertexShader,
    kSettingPixelShader,
    kSettingCPUSpeed,
};

class d3d_globals : public CD3DApplication {
public:
    d3d_globals();
    ~d3d_globals() override;

    plat::d3d::Result ConfirmCaps(const plat::d3d::Caps& caps, uint32_t behaviour, plat::d3d::Format backBuffer) override;
    plat::d3d::Result InitOnce() override;
    plat::d3d::Result OnDeviceCreated() override;
    plat::d3d::Result OnDeviceReset(int32_t reason) override;
    plat::d3d::Result OnDeviceLost(int32_t reason) override;
    plat::d3d::Result OnDeviceDestroyed() override;
    void OnShutdown() override;
    plat::d3d::Format ChooseDepthFormat(const CD3DFormatCombo& combo) override;
    int32_t HandleMessage(const plat::WindowEvent& event) override;

    plat::d3d::Result Present(const plat::d3d::Rect* source, const plat::d3d::Rect* dest, void* window);
    plat::d3d::Result RecoverLostDevice();
    void ChangeDisplayMode(const CD3DModeRequest& mode);
    int32_t ListDisplayModes(CD3DModeRequest* out, int32_t count, int32_t first);
    CD3DModeRequest GetCurrentMode() const;
    void ApplyAnisotropySetting();
    void ShowCursor(bool show, bool force);
    // Selects and applies a gamma ramp (0 "Gamma 2.2", 1 "Gamma 1.8",
    // 2 "Gamma Linear", 3 "Gamma Adjust").
    void SelectGamma(int32_t ramp);
    void SetGammaExponent(float exponent);
    const plat::d3d::GammaRamp& GammaRampAt(int32_t ramp) const { return gammaRamps[ramp & 3]; }

    // The variables of "//Orvane/Settings" (an empty block before InitOnce).
    tPXVars& Settings();
    int32_t Setting(uint32_t id) { return Settings().GetInt(id); }
    // The engine's white and black textures (null without a device).
    tPXBitmap* WhiteTexture() const { return whiteTexture; }
    tPXBitmap* BlackTexture() const { return blackTexture; }

    std::recursive_mutex lock;
    plat::d3d::GammaRamp gammaRamps[4];
    int32_t gammaSelected = 2;
    // The settings asset; its reference is held while the variables are in
    // use, from InitOnce to the object's end.
    tPXAssetEx* settingsAsset = nullptr;
    tPXAssetBlock* defaultAssets = nullptr;  // "//Orvane/Default"
    tPXBitmap* whiteTexture = nullptr;
    tPXBitmap* blackTexture = nullptr;
    uint32_t screenSaverMessage = 0;  // "Screen_Saver_Starting"
    int screenSaverHook = 0;
    // Set when the screen saver took the device resources while the device
    // itself stayed usable: the next lost-device check brings them back.
    bool resourcesTaken = false;
    bool shadowMapsOn = false;
    bool shadowShadersOn = false;
    int32_t depthTextureBits = 0;
    plat::d3d::SwapChain* swapChain = nullptr;
    tMS3DVertexBuffer quad;
    uint32_t maxRenderTargets = 4;
    uint32_t depthBits = 0, stencilBits = 0, backBufferAlphaBits = 0;
    uint32_t availableTextureMemory = 0;

    plat::d3d::Surface* backBuffer = nullptr;
    plat::d3d::Surface* defaultDepth = nullptr;
    plat::d3d::Surface* sharedDepth = nullptr;
    uint32_t sharedDepthWidth = 0, sharedDepthHeight = 0;
    char adapterDescription[128] = {};
    uint32_t vendorId = 0;
    uint32_t vsMajor = 0, vsMinor = 0, psMajor = 0, psMinor = 0;
    bool hardwareTransformAndLight = false;
    bool vertexShadersUsable = false;
    bool pixelShadersUsable = false;
    bool sceneOpen = false;
    bool screenshotPending = false;
    bool wireframe = false;
    bool threeDOff = false;
    int32_t debugDisplay = 0;
    bool shiftState = false;
    uint32_t resetCount = 0;
    // Set while a reset holds the background loader paused.
    bool loaderHeld = false;

private:
    void BuildGammaRamp(int32_t ramp, float exponent);
    void ReleaseSettings();
};

// The one application object.
d3d_globals& PXD3D_Globals();
