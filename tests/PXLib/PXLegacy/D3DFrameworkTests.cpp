#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "MS3DState.h"
#include "MSD3DResource.h"
#include "PXCallBack.h"
#include "PXConfig.h"
#include "PXIni.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/msd3d.h"
#include "Platform/D3D9/D3D9Adapters.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/Kernel/PlatMessageBox.h"
#include "PXLib/PXScreen/ScreenTestSupport.h"

using namespace plat::d3d;

namespace {

std::vector<std::string> g_boxes;
void RecordBox(const char* text, const char* caption)
{
    g_boxes.push_back(std::string(caption) + ": " + text);
}

// Keys of the key table and "Config.ini" [Config] for one case; both are
// emptied when the case ends.
struct tSettingsScope {
    tSettingsScope(const std::vector<tPXConfigEntry>& keys, std::vector<std::pair<const char*, const char*>> ini)
    {
        PXConfig_SetTable(keys.empty() ? nullptr : OwnedTable(keys), int32_t(keys.size()));
        tPXIni* config = PXIni_LoadConfig("no such Config.ini");
        if (!ini.empty()) {
            tPXIni::tSection* s = config->AddSection("Config");
            for (auto& [name, value] : ini)
                s->AddVariable(name, value, nullptr);
        }
        g_boxes.clear();
        plat::SetMessageBoxPresenter(&RecordBox);
    }
    ~tSettingsScope()
    {
        PXConfig_SetTable(nullptr, 0);
        PXIni_LoadConfig("no such Config.ini");
        plat::SetMessageBoxPresenter(nullptr);
    }
};

// An application over scripted adapters whose devices log into `log`.
struct tScriptedApp {
    CallLog log;
    System* system = nullptr;
    d3d_globals app;
    explicit tScriptedApp(std::vector<AdapterScript> adapters, Script base = Script())
    {
        system = CreateAdapterSystem(std::move(adapters), &log, std::move(base));
        app.createSystem = [this] {
            system->AddRef();
            return system;
        };
    }
    ~tScriptedApp()
    {
        app.Shutdown();
        system->Release();
    }
};

AdapterScript Desktop(uint32_t w, uint32_t h, uint32_t refresh)
{
    AdapterScript a;
    a.desktop = {w, h, refresh, D3DFMT_X8R8G8B8};
    a.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8},
               {1280, 800, 60, D3DFMT_X8R8G8B8},  {1280, 720, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8}};
    return a;
}

} // namespace

TEST(CD3DApplication, DeviceChoiceFollowsTheModeTheKeysAndConfigIni)
{
    struct Row {
        const char* name;
        const char* mode;
        uint32_t desktopW, desktopH, desktopRefresh;
        int32_t windowedKey;  // -1: absent
        std::vector<std::pair<const char*, const char*>> ini;
        bool wantWindowed;
        uint32_t wantW, wantH, wantRefresh;
    };
    const Row rows[] = {
        {"WINDOWED 1 opens a window of the mode's size", "W800 H600", 1280, 1024, 60, 1, {}, true, 800, 600, 0},
        {"no WINDOWED key starts full screen", "W1024 H768", 1280, 1024, 60, -1, {}, false, 1024, 768, 60},
        {"WINDOWED 1 with fullscreen 1 starts full screen", "W1024 H768", 1280, 1024, 60, 1, {{"fullscreen", "1"}}, false,
         1024, 768, 60},
        {"fullscreen 0 wins over WINDOWED 0", "W1024 H768", 1280, 1024, 60, 0, {{"fullscreen", "0"}}, true, 1024, 768, 0},
        {"desktop refresh 75 beats 60", "W1024 H768 F60", 1280, 1024, 75, 0, {}, false, 1024, 768, 75},
        {"1280x1024 on a 16:10 desktop asks 1280x800", "W1280 H1024", 1680, 1050, 60, 0, {{"AutoAspectDetection", "1"}},
         false, 1280, 800, 60},
        {"MaxWidth 1024 drops 1280-wide modes", "W1280 H1024", 1280, 1024, 60, 0, {{"MaxWidth", "1024"}}, false, 1024,
         768, 60},
    };
    for (const Row& r : rows) {
        std::vector<tPXConfigEntry> keys;
        if (r.windowedKey >= 0)
            keys.push_back({"WINDOWED", nullptr, r.windowedKey});
        tSettingsScope scope(keys, r.ini);
        tScriptedApp s({Desktop(r.desktopW, r.desktopH, r.desktopRefresh)});
        const CD3DModeRequest mode = CD3DParseModeString(r.mode);
        s.app.clientWidth = uint32_t(mode.width);
        s.app.clientHeight = uint32_t(mode.height);
        // What the screen reads from "Config.ini" before it creates the device.
        for (auto& [name, value] : r.ini) {
            if (std::string(name) == "AutoAspectDetection")
                s.app.limits.autoAspectDetection = std::atoi(value) != 0;
            if (std::string(name) == "MaxWidth")
                s.app.limits.maxWidth = uint32_t(std::atoi(value));
        }
        ASSERT_EQ(s.app.Create(nullptr, mode), D3D_OK) << r.name;
        EXPECT_EQ(s.app.presentParams.Windowed, r.wantWindowed) << r.name;
        EXPECT_EQ(s.app.presentParams.BackBufferWidth, r.wantW) << r.name;
        EXPECT_EQ(s.app.presentParams.BackBufferHeight, r.wantH) << r.name;
        EXPECT_EQ(s.app.presentParams.FullScreen_RefreshRateInHz, r.wantRefresh) << r.name;
        // Stencil 8 with depth: only D24S8 is left to choose.
        EXPECT_EQ(s.app.presentParams.AutoDepthStencilFormat, D3DFMT_D24S8) << r.name;
        EXPECT_TRUE(g_boxes.empty()) << r.name << ": " << (g_boxes.empty() ? "" : g_boxes[0]);
    }
}

TEST(CD3DApplication, PresentIntervalAndAntiAliasingFollowTheKeysAndTheShaderLevel)
{
    struct Row {
        const char* name;
        std::vector<tPXConfigEntry> keys;
        const char* mode;
        uint32_t ps;
        uint32_t wantInterval, wantBackBufferMS, wantOffscreenMS;
    };
    constexpr uint32_t kSettingsInterval = 0x12345;  // the windowed settings' own interval
    const Row rows[] = {
        {"LOCVSYNC 0 presents immediately", {{"LOCVSYNC", nullptr, 0}}, "W640 H480", D3DPS_VERSION(3, 0),
         D3DPRESENT_INTERVAL_IMMEDIATE, 0, 0},
        {"LOCVSYNC 1 waits for one blank", {{"LOCVSYNC", nullptr, 1}}, "W640 H480", D3DPS_VERSION(3, 0),
         D3DPRESENT_INTERVAL_ONE, 0, 0},
        {"no LOCVSYNC keeps the settings' interval", {}, "W640 H480", D3DPS_VERSION(3, 0), kSettingsInterval, 0, 0},
        {"A4 on shader model 3 goes to the off-screen target", {}, "W640 H480 A4", D3DPS_VERSION(3, 0),
         kSettingsInterval, 0, 4},
        {"A4 below pixel shader 2 multisamples the back buffer", {}, "W640 H480 A4", D3DPS_VERSION(1, 4),
         kSettingsInterval, 4, 0},
        {"A3 takes the largest type below it", {}, "W640 H480 A3", D3DPS_VERSION(3, 0), kSettingsInterval, 0, 0},
    };
    for (const Row& r : rows) {
        std::vector<tPXConfigEntry> keys = r.keys;
        keys.push_back({"WINDOWED", nullptr, 1});
        tSettingsScope scope(keys, {});
        AdapterScript a = Desktop(1280, 1024, 60);
        a.devices[0].caps.PixelShaderVersion = r.ps;
        tScriptedApp s({a});
        ASSERT_EQ(s.app.Create(nullptr, CD3DParseModeString(r.mode)), D3D_OK) << r.name;
        EXPECT_EQ(s.app.presentParams.PresentationInterval,
                  r.wantInterval == kSettingsInterval ? s.app.settings.InForce().presentInterval : r.wantInterval)
            << r.name;
        EXPECT_EQ(s.app.presentParams.MultiSampleType, r.wantBackBufferMS) << r.name;
        EXPECT_EQ(s.app.offscreenMultiSample, r.wantOffscreenMS) << r.name;
    }
}

TEST(CD3DApplication, FailuresShowTheirTextAndReturnTheirCode)
{
    tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
    {
        // No system object.
        d3d_globals app;
        EXPECT_EQ(app.Create(nullptr, CD3DModeRequest()), D3DAPPERR_NODIRECT3D);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_NE(g_boxes[0].find("Could not initialize Direct3D."), std::string::npos);
        EXPECT_NE(g_boxes[0].find("\n\nThis application will now exit."), std::string::npos);
        EXPECT_EQ(g_boxes[0].rfind("D3D9 Application: ", 0), 0u);
    }
    g_boxes.clear();
    {
        // The device cannot be made: the failure goes back to the caller,
        // which ends the process with a failure status.
        Script base;
        base.createDeviceResults = {D3DERR_NOTAVAILABLE};
        AdapterScript a = Desktop(1280, 1024, 60);
        tScriptedApp s({a}, base);
        const Result hr = s.app.Create(nullptr, CD3DModeRequest());
        EXPECT_TRUE(Failed(hr));
        EXPECT_EQ(s.app.device, nullptr);
    }
    g_boxes.clear();
    {
        // No device passes the engine's test (no blend-factor-alpha op).
        AdapterScript a = Desktop(1280, 1024, 60);
        a.devices[0].caps.TextureOpCaps &= ~(1u << 13);
        tScriptedApp s({a});
        EXPECT_EQ(s.app.Create(nullptr, CD3DModeRequest()), D3DAPPERR_NOCOMPATIBLEDEVICES);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_NE(g_boxes[0].find("Could not find any compatible Direct3D\ndevices."), std::string::npos);
    }
    EXPECT_STREQ(CD3DApp_ErrorText(Result(0x80070002u)), "Could not load required media.");
    EXPECT_STREQ(CD3DApp_ErrorText(D3DERR_OUTOFVIDEOMEMORY), "Not enough video memory.");
    EXPECT_STREQ(CD3DApp_ErrorText(Result(0x80001234u)),
                 "Generic application error. Enable\ndebug output for detailed information.");
}

TEST(d3d_globals, ShadowDepthTextureAndAlphaToCoverageFollowCapsMemoryAndVendor)
{
    struct Row {
        const char* name;
        uint32_t vendor;
        uint32_t ps;
        uint32_t textureMemory;
        std::vector<FormatAnswer> answers;
        bool wantShadowMaps;
        int32_t wantDepthBits, wantMaxQuality, wantQuality, wantAlphaToCoverage;
    };
    const Result no = D3DERR_NOTAVAILABLE;
    const uint32_t mb = 1024u * 1024u;
    const FormatAnswer noR32F{D3DFMT_R32F, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, no};
    const Row rows[] = {
        {"PS 3, R32F, 512 MB", kVendorNeutral, D3DPS_VERSION(3, 0), 512 * mb, {}, true, 0, 3, 3, 1},
        {"PS 3, R32F, 200 MB", kVendorNeutral, D3DPS_VERSION(3, 0), 200 * mb, {}, true, 0, 2, 2, 1},
        {"PS 3 without R32F or depth textures", kVendorNeutral, D3DPS_VERSION(3, 0), 512 * mb, {noR32F}, false, 0, 1, 1, 1},
        {"PS 1.4 keeps shadow shaders only", kVendorNeutral, D3DPS_VERSION(1, 4), 512 * mb, {}, false, 0, 1, 1, 1},
        {"no pixel shaders", kVendorNeutral, 0, 512 * mb, {}, false, 0, 0, 0, 1},
        {"10DE with D16 depth textures", kVendor10DE, D3DPS_VERSION(3, 0), 512 * mb,
         {{D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3D_OK}}, true, 16, 3, 3, 0},
        {"10DE with ATOC", kVendor10DE, D3DPS_VERSION(3, 0), 512 * mb,
         {{Format(FOURCC_ATOC), 0, D3DRTYPE_SURFACE, D3D_OK}}, true, 0, 3, 3, 1},
        {"other vendor with DF24", kVendor1002, D3DPS_VERSION(3, 0), 512 * mb,
         {{Format(FOURCC_DF24), D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3D_OK}}, true, 24, 3, 3, 1},
        {"depth textures alone do not make shadow maps below PS 2", kVendor10DE, D3DPS_VERSION(1, 1), 512 * mb,
         {{D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3D_OK}}, false, 0, 1, 1, 0},
    };
    for (const Row& r : rows) {
        tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
        AdapterScript a("Scripted", r.vendor);
        a.desktop = {1280, 1024, 60, D3DFMT_X8R8G8B8};
        a.devices[0].caps.PixelShaderVersion = r.ps;
        if (r.ps < D3DPS_VERSION(1, 1))
            a.devices[0].caps.VertexShaderVersion = 0;
        a.textureMemory = r.textureMemory;
        a.formatAnswers = r.answers;
        Script base;
        base.textureMemory = r.textureMemory;
        tScriptedApp s({a}, base);
        ASSERT_EQ(s.app.Create(nullptr, CD3DModeRequest()), D3D_OK) << r.name;
        EXPECT_EQ(s.app.shadowMapsOn, r.wantShadowMaps) << r.name;
        EXPECT_EQ(s.app.depthTextureBits, r.wantDepthBits) << r.name;
        EXPECT_EQ(s.app.Setting(kSettingMaxShadowQuality), r.wantMaxQuality) << r.name;
        EXPECT_EQ(s.app.Setting(kSettingShadowQuality), r.wantQuality) << r.name;
        EXPECT_EQ(s.app.Setting(kSettingAlphaToCoverage), r.wantAlphaToCoverage) << r.name;
        // The shared depth surface covers the largest shadow map.
        if (r.wantShadowMaps) {
            EXPECT_GE(s.app.sharedDepthWidth, r.wantQuality >= 3 ? 2048u : 1024u) << r.name;
        }
    }
}

TEST(d3d_globals, GammaRampsAndTheDepthFormatOrder)
{
    d3d_globals app;
    EXPECT_EQ(app.gammaSelected, 2);
    for (int i = 0; i < 256; i += 51)
        EXPECT_EQ(app.GammaRampAt(2).red[i], uint16_t(float(i) / 255.0f * 65535.0f)) << i;
    EXPECT_EQ(app.GammaRampAt(0).green[128], uint16_t(std::pow(128.0f / 255.0f, 0.4545f) * 65535.0f));
    app.SetGammaExponent(0.9f);
    EXPECT_EQ(app.GammaRampAt(3).blue[100], uint16_t(std::pow(100.0f / 255.0f, 0.9f) * 65535.0f));

    CD3DFormatCombo combo;
    EXPECT_EQ(app.ChooseDepthFormat(combo), D3DFMT_D16);
    for (Format f : {D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D16})
        combo.depthStencilFormats.Add(&f);
    EXPECT_EQ(app.ChooseDepthFormat(combo), D3DFMT_D24S8);
}
