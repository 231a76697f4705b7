/*
 * Runs the Direct3D application object against scripted adapters and recording devices, and checks
 * what it decides, logs and releases. The usual order is a settings scope first, then the
 * application, then Create, since Create acts on the key table and the configuration. After that
 * the tests read the present parameters and settings, or feed window events and look at the call
 * log. Key table, configuration, message-box presenter and asset pool are shared by the whole
 * process, so the fixtures undo their changes on leaving. The last tests open the engine's whole
 * screen on a recording system instead.
 */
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
#include "PXCamera.h"
#include "PXBitmap.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "PXVars.h"
#include "PXLib/Src/PXScreen/PC/msd3d.h"
#include "Platform/D3D9/D3D9Adapters.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"
#include "Platform/Kernel/PlatMessageBox.h"
#include "Platform/Window/PlatWindow.h"
#include "PXLib/PXScreen/ScreenTestSupport.h"

using namespace plat::d3d;

namespace {

// Message boxes end up here as "caption: text" instead of on the screen. The settings scope
// empties the list when it starts; a test with several cases in one scope must empty it between
// them.
std::vector<std::string> g_boxes;
void RecordBox(const char* text, const char* caption)
{
    g_boxes.push_back(std::string(caption) + ": " + text);
}

// Keys of the key table and "Config.ini" [Config] for one case; both are
// emptied when the case ends.
struct tSettingsScope {
    // Must be constructed before the application that is to see these settings. With no keys the
    // table is a null pointer with count 0.
    tSettingsScope(const std::vector<tPXConfigEntry>& keys, std::vector<std::pair<const char*, const char*>> ini)
    {
        PXConfig_SetTable(keys.empty() ? nullptr : OwnedTable(keys), int32_t(keys.size()));
        // Loading a name that does not exist yields an empty configuration, so nothing from an
        // earlier case or from a real file shows through. The [Config] section is added only when
        // the case has values for it.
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
    // Declared first and therefore destroyed last: the devices hold its address and may still log
    // while the application shuts down.
    CallLog log;
    System* system = nullptr;
    d3d_globals app;
    explicit tScriptedApp(std::vector<AdapterScript> adapters, Script base = Script())
    {
        system = CreateAdapterSystem(std::move(adapters), &log, std::move(base));
        // The application gets a reference of its own for each system it asks for, while the
        // fixture keeps the one from CreateAdapterSystem. The lambda captures this, so the fixture
        // must stay where it was constructed.
        app.createSystem = [this] {
            system->AddRef();
            return system;
        };
    }
    ~tScriptedApp()
    {
        // The application lets go of its device and system before the fixture gives up the last
        // reference it holds.
        app.Shutdown();
        system->Release();
    }
};

// Only the desktop mode varies; the mode list stays the same. The desktop need not be in the list:
// 1680x1050 is not, and serves only for its aspect and refresh rate.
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
    // A window has no refresh rate of its own, and Direct3D 9 wants 0 in that field, hence the 0
    // in the windowed rows. In full screen the "fullscreen" value overrides the WINDOWED key in
    // both directions. F60 loses to a 75 Hz desktop because 1024x768 also exists at 75.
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
        // Declared before the application, so the settings are in place for Create and are taken
        // away only after the shutdown.
        tSettingsScope scope(keys, r.ini);
        tScriptedApp s({Desktop(r.desktopW, r.desktopH, r.desktopRefresh)});
        const CD3DModeRequest mode = CD3DParseModeString(r.mode);
        // In the windowed rows the back buffer takes its size from the client area. No real window
        // is passed to Create, so the size is set by hand.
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
        // The message reads the first box only if there is one; indexing an empty list would
        // itself fail.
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
    // Serves as a marker: the real interval is known only after Create, so the check below
    // replaces this number with the one from the settings in force.
    constexpr uint32_t kSettingsInterval = 0x12345;  // the windowed settings' own interval
    // The same A4 request ends in one of two places: with pixel shader 3.0 the off-screen target
    // gets 4 samples and the back buffer 0, with 1.4 it is the other way round. A3 is not offered,
    // and the search downwards ends at 0, meaning no multisampling.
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
        // Each row runs in a window, so the interval that is kept comes from the windowed
        // settings.
        keys.push_back({"WINDOWED", nullptr, 1});
        tSettingsScope scope(keys, {});
        AdapterScript a = Desktop(1280, 1024, 60);
        // The caps must change before the script is handed over, since the system is built from
        // it.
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

// Three failing starts share one settings scope: no system, no device and no suitable device. The
// code goes back to the caller, and for the first and last case exactly one box must have
// appeared.
TEST(CD3DApplication, FailuresShowTheirTextAndReturnTheirCode)
{
    tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
    {
        // No system object.
        d3d_globals app;
        // Nothing set createSystem on this object, so Create ends before any adapter is looked at.
        EXPECT_EQ(app.Create(nullptr, CD3DModeRequest()), D3DAPPERR_NODIRECT3D);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_NE(g_boxes[0].find("Could not initialize Direct3D."), std::string::npos);
        EXPECT_NE(g_boxes[0].find("\n\nThis application will now exit."), std::string::npos);
        // A search backwards that may start only at position 0 finds the caption just when the
        // text begins with it.
        EXPECT_EQ(g_boxes[0].rfind("D3D9 Application: ", 0), 0u);
    }
    g_boxes.clear();
    {
        // The device cannot be made: the failure goes back to the caller,
        // which ends the process with a failure status.
        Script base;
        // Makes a device creation fail after enumeration has succeeded. Only failure and the null
        // device are checked, not the exact code.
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
        // Clears a single capability bit, 1 << 13 or 0x2000, and leaves the rest alone, so the
        // refusal can come only from that operation. The device is dropped during enumeration and
        // the catalogue ends up without devices, which gives another code than a failed creation.
        a.devices[0].caps.TextureOpCaps &= ~(1u << 13);
        tScriptedApp s({a});
        EXPECT_EQ(s.app.Create(nullptr, CD3DModeRequest()), D3DAPPERR_NOCOMPATIBLEDEVICES);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_NE(g_boxes[0].find("Could not find any compatible Direct3D\ndevices."), std::string::npos);
    }
    EXPECT_STREQ(CD3DApp_ErrorText(Result(0x80070002u)), "Could not load required media.");
    EXPECT_STREQ(CD3DApp_ErrorText(D3DERR_OUTOFVIDEOMEMORY), "Not enough video memory.");
    // A code without a text of its own falls back to the generic message.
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
    // Shadow maps need a shader level above 1.x as well as a usable format. R32F is enough and
    // leaves the depth bits at 0; a depth texture gives 16 with D16 or 24 with DF24. Memory then
    // sets the quality: 3 with 512 MB, 2 with 200 MB. Without shadow maps the quality is 1, or 0
    // when there are no pixel shaders at all. Alpha to coverage is off only for vendor 10DE
    // without the ATOC format.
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
        // Only the row without pixel shaders gets here; its device loses vertex shaders as well.
        if (r.ps < D3DPS_VERSION(1, 1))
            a.devices[0].caps.VertexShaderVersion = 0;
        a.textureMemory = r.textureMemory;
        a.formatAnswers = r.answers;
        Script base;
        // Memory is given twice, to the adapter script and to the base script for the devices, so
        // both must carry the same number.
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
            // Quality 3 needs 2048 and quality 2 needs 1024. The check is a lower bound, because
            // the surface is shared and may be larger for another user.
            EXPECT_GE(s.app.sharedDepthWidth, r.wantQuality >= 3 ? 2048u : 1024u) << r.name;
        }
    }
}

// Needs no Create: the ramps and the depth format choice work on a freshly constructed object.
TEST(d3d_globals, GammaRampsAndTheDepthFormatOrder)
{
    d3d_globals app;
    EXPECT_EQ(app.gammaSelected, 2);
    // Steps of 51 touch both ends, 0 and 255, with four points between. Ramp 2 is linear: entry 51
    // is 0.2 * 65535 = 13107. The expected value uses the same float arithmetic and cuts off the
    // fraction, since the comparison is exact.
    for (int i = 0; i < 256; i += 51)
        EXPECT_EQ(app.GammaRampAt(2).red[i], uint16_t(float(i) / 255.0f * 65535.0f)) << i;
    EXPECT_EQ(app.GammaRampAt(0).green[128], uint16_t(std::pow(128.0f / 255.0f, 0.4545f) * 65535.0f));
    // Rewrites ramp 3, the one with a free exponent; ramp 0 keeps its fixed 0.4545.
    app.SetGammaExponent(0.9f);
    EXPECT_EQ(app.GammaRampAt(3).blue[100], uint16_t(std::pow(100.0f / 255.0f, 0.9f) * 65535.0f));

    CD3DFormatCombo combo;
    // A combination without depth formats still yields an answer, D16.
    EXPECT_EQ(app.ChooseDepthFormat(combo), D3DFMT_D16);
    for (Format f : {D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D16})
        combo.depthStencilFormats.Add(&f);
    EXPECT_EQ(app.ChooseDepthFormat(combo), D3DFMT_D24S8);
}

TEST(d3d_globals, TheSettingsAreTheOrvaneSettingsAssetOfThePool)
{
    tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
    {
        // Lives in an inner block, so the application is already gone when the pool is asked again
        // at the end.
        tScriptedApp s({Desktop(1280, 1024, 60)});
        ASSERT_EQ(s.app.Create(nullptr, CD3DModeRequest()), D3D_OK);
        tPXAsset* asset = PXAssetPool_GetAsset("//Orvane/Settings", tPXAssetEx::TypeCode, false);
        ASSERT_NE(asset, nullptr);
        // The cast relies on the type code in the lookup: the pool was asked for a tPXAssetEx.
        tPXVars& vars = static_cast<tPXAssetEx*>(asset)->Vars();
        // What the state machine and the course read by name is what the device decided.
        ASSERT_NE(vars.FindByName("AlphaToCoverage"), nullptr);
        ASSERT_NE(vars.FindByName("CPUSpeed"), nullptr);
        EXPECT_EQ(vars.GetInt(kSettingAlphaToCoverage), 1);
        EXPECT_EQ(vars.GetInt(kSettingShadowQuality), s.app.Setting(kSettingShadowQuality));
        // Written through the asset and read through the application: both must work on one set of
        // values, not on two copies.
        vars.SetInt(kSettingAnisotropy, 7);
        EXPECT_EQ(s.app.Setting(kSettingAnisotropy), 7);
        // GetAsset added a reference. If it were kept, the asset would outlive the application and
        // the lookup below would still find it.
        asset->DropRef();
    }
    EXPECT_EQ(PXAssetPool_GetAsset("//Orvane/Settings", tPXAssetEx::TypeCode, false), nullptr)
        << "the application's reference goes with it";
}

// The application's shutdown takes back what its start set up process-wide:
// the settings asset and the screen-saver hook (another application started
// afterwards hears each screen saver once).
TEST(d3d_globals, ShutdownTakesBackTheSettingsAndTheScreenSaverHook)
{
    tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
    tScriptedApp s({Desktop(1280, 1024, 60)});
    ASSERT_EQ(s.app.Create(nullptr, CD3DModeRequest()), D3D_OK);
    ASSERT_NE(s.app.screenSaverHook, 0);
    // The fixture's destructor calls Shutdown again, so a second call must find nothing left to
    // undo.
    s.app.Shutdown();
    EXPECT_EQ(s.app.screenSaverHook, 0);
    tPXAsset* settings = PXAssetPool_GetAsset("//Orvane/Settings", tPXAssetEx::TypeCode, false);
    EXPECT_EQ(settings, nullptr);
    // Reached only when the check above has failed; gives the reference back so that later tests
    // do not inherit the asset.
    if (settings)
        settings->DropRef();
}

TEST(d3d_globals, TheSharedDepthSurfaceFitsTheLargestRenderTextureTheDeviceTakes)
{
    tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
    AdapterScript a = Desktop(1280, 1024, 60);
    a.devices[0].caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    // Quality 3 asks for a 2048 shadow map, but no texture on this device may exceed 1024, so the
    // shared surface has to be cut to 1024x1024.
    a.devices[0].caps.MaxTextureWidth = a.devices[0].caps.MaxTextureHeight = 1024;
    a.textureMemory = 512u * 1024u * 1024u;
    Script base;
    base.textureMemory = a.textureMemory;
    tScriptedApp s({a}, base);
    ASSERT_EQ(s.app.Create(nullptr, CD3DParseModeString("W640 H480")), D3D_OK);
    ASSERT_EQ(s.app.Setting(kSettingShadowQuality), 3) << "asks for 2048";
    EXPECT_EQ(s.app.sharedDepthWidth, 1024u);
    EXPECT_EQ(s.app.sharedDepthHeight, 1024u);
    // One creation call in the log shows that the size was limited beforehand, not found by trying
    // 2048 first.
    EXPECT_EQ(s.log.Only({"CreateDepthStencilSurface"}).size(), 1u);
}

namespace {

// Records lost and restore notices in order, each with its reason. It is not passed to the
// application anywhere: constructing the base class is enough for the notices to reach it.
// Returning true reports success.
struct tCountingResource final : MSD3DResource {
    std::vector<std::string> calls;
    bool OnDeviceReset(int32_t reason) override
    {
        calls.push_back("restore " + std::to_string(reason));
        return true;
    }
    bool OnDeviceLost(int32_t reason) override
    {
        calls.push_back("lost " + std::to_string(reason));
        return true;
    }
};

// The user pointer is the test's own vector, so the callback must be removed before that vector
// goes out of scope.
int32_t RecordDisplayChange(void* argument, void* user)
{
    static_cast<std::vector<int32_t>*>(user)->push_back(*static_cast<int32_t*>(argument));
    return 0;
}

}  // namespace

TEST(d3d_globals, AScreenSaverStartingTakesTheResourcesAndTheNextCheckRestoresThem)
{
    tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
    tScriptedApp s({Desktop(1280, 1024, 60)});
    ASSERT_EQ(s.app.Create(nullptr, CD3DModeRequest()), D3D_OK);
    plat::Window window;  // never shown: its queue and handlers are enough
    // Passes the window's events on, as the real window procedure would; the answer is not needed
    // here.
    window.AddHandler([&](const plat::WindowEvent& e) { s.app.HandleMessage(e); });
    tCountingResource resource;
    plat::WindowEvent saver;
    saver.type = plat::WindowEventType::SystemCommand;
    saver.command = plat::kSysCommandScreenSave;
    // The notice takes two rounds. The first pump delivers the system command, and the hook posts
    // the registered message; the second pump delivers that message, and only then are the
    // resources told.
    window.PostEvent(saver);
    window.PumpEvents();  // the hook sees the command and broadcasts
    EXPECT_TRUE(resource.calls.empty());
    window.PumpEvents();  // the registered message arrives
    EXPECT_EQ(resource.calls, (std::vector<std::string>{"lost 2"}));
    // The device itself was never lost, yet the check must give the resources back once, with the
    // same reason 2 they were taken with. The second call must do nothing.
    EXPECT_EQ(s.app.RecoverLostDevice(), D3D_OK);
    EXPECT_EQ(resource.calls, (std::vector<std::string>{"lost 2", "restore 2"}));
    EXPECT_EQ(s.app.RecoverLostDevice(), D3D_OK);
    EXPECT_EQ(resource.calls.size(), 2u) << "restored once";
    // Registering a name again returns the id it already has, so this shows under which name the
    // application listens.
    EXPECT_EQ(plat::RegisterWindowMessage("screen_saver_starting"), s.app.screenSaverMessage);
}

TEST(CD3DApplication, CursorHitTestMouseAndDisplayChangeMessages)
{
    tSettingsScope scope({{"WINDOWED", nullptr, 1}}, {});
    tScriptedApp s({Desktop(1280, 1024, 60)});
    ASSERT_EQ(s.app.Create(nullptr, CD3DParseModeString("W640 H480")), D3D_OK);
    std::vector<int32_t> changes;
    // Added after Create, so only changes caused by the messages below are recorded.
    PXCallBack_Add(PXCallBack_DisplayChangeList, &RecordDisplayChange, &changes);
    using T = plat::WindowEventType;
    auto event = [](T type) {
        plat::WindowEvent e;
        e.type = type;
        return e;
    };
    struct Row {
        const char* name;
        plat::WindowEvent event;
        bool active, windowed;
        int32_t answer;
        std::vector<std::string> calls;
    };
    plat::WindowEvent outside = event(T::SetCursor);
    outside.inClient = false;
    plat::WindowEvent move = event(T::MouseMove);
    move.x = 40;
    move.y = 30;
    // An answer of 1 means the message is dealt with, 0 leaves it to default handling. Full screen
    // answers the cursor and hit-test messages even outside the client area, while an inactive
    // application leaves the cursor and mouse messages alone.
    const Row rows[] = {
        {"set cursor over the client hides the system cursor", event(T::SetCursor), true, true, 1, {}},
        {"set cursor outside a window's client goes on", outside, true, true, 0, {}},
        {"set cursor outside in full screen is answered", outside, true, false, 1, {}},
        {"set cursor while inactive goes on", event(T::SetCursor), false, true, 0, {}},
        {"hit test in a window goes on", event(T::NcHitTest), true, true, 0, {}},
        {"hit test in full screen is the client", event(T::NcHitTest), true, false, 1, {}},
        {"a move while active moves the device cursor", move, true, true, 1, {"SetCursorPosition(40, 30, 0)"}},
        {"a move while inactive is left to the shell", move, false, true, 0, {}},
        {"a wheel while active goes to the engine cursor", event(T::MouseWheel), true, true, 1, {}},
    };
    for (const Row& r : rows) {
        // The flags are set directly, so one windowed device serves the full-screen rows as well
        // without a mode change.
        s.app.active = r.active;
        s.app.windowed = r.windowed;
        // Emptied per row, so that a cursor move from an earlier row cannot count for this one.
        s.log.Clear();
        EXPECT_EQ(s.app.HandleMessage(r.event), r.answer) << r.name;
        EXPECT_EQ(s.log.Only({"SetCursorPosition"}), r.calls) << r.name;
    }
    // The size messages below must meet an active window, whatever the last row left behind.
    s.app.active = s.app.windowed = true;

    // Maximizing, restoring and the end of a resize reach the callback as 2, 0 and 1, in the order
    // sent. Only the last message carries a size, and the back buffer follows it to 800.
    plat::WindowEvent size = event(T::Size);
    size.sizeKind = plat::SizeKind::Maximized;
    s.app.HandleMessage(size);
    size.sizeKind = plat::SizeKind::Restored;
    s.app.HandleMessage(size);
    size.sizeKind = plat::SizeKind::EndResize;
    size.width = 800;
    size.height = 600;
    s.app.HandleMessage(size);
    EXPECT_EQ(changes, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(s.app.presentParams.BackBufferWidth, 800u);
    // Takes the same list, function and user pointer as the Add call, and has to run before the
    // vector is destroyed.
    PXCallBack_Remove(PXCallBack_DisplayChangeList, &RecordDisplayChange, &changes);
}

namespace {

// The engine's screen on a recording device, with the demo data mounted.
struct tHeadlessScreen {
    explicit tHeadlessScreen(Script script)
    {
        // File systems and bitmap support are started once per process; a second screen in the
        // same run reuses them.
        static const bool mounted = [] {
            PXFile_SetupFileSystems();
            PXBitmap_Startup();
            return true;
        }();
        (void)mounted;
        // The length 10 covers the nine characters of the text and its terminating zero.
        const tPXConfigEntry mode{"defaultmode", reinterpret_cast<const uint8_t*>("W320 H240"), 10};
        // The count must match the entries: the mode and the WINDOWED key.
        PXConfig_SetTable(OwnedTable({mode, {"WINDOWED", nullptr, 1}}), 2);
        PXThread_RecordMainThread();
        System* system = CreateRecordingSystem(std::move(script), &log);
        // System and back end have to be chosen before PXScreen_Create, which picks up both. The
        // local reference is given up right after the system is handed over.
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        opened = PXScreen_Create(0);
    }
    ~tHeadlessScreen() { Close(); }
    // A test may call this early to look at the state after closing; the flag then makes the
    // destructor's call do nothing. The screen goes first, while its system, back end and keys are
    // still in place.
    void Close()
    {
        if (!opened)
            return;
        opened = false;
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
        PXConfig_SetTable(nullptr, 0);
    }
    // Members are built before the constructor body and destroyed after the destructor body, so
    // the data directory and the log exist for as long as the screen is open.
    tPCNativeFileSystem built{(std::string(WF_TEST_BINARY_DIR) + "/data").c_str()};
    CallLog log;
    bool opened = false;
};

}  // namespace

TEST(d3d_globals, DeviceCreationLoadsTheDefaultBitmapAndThePlainTextures)
{
    tHeadlessScreen screen{Script()};
    ASSERT_TRUE(screen.opened);
    // Refers to the engine's global object, which outlives the screen and can therefore still be
    // asked after Close.
    d3d_globals& app = PXD3D_Globals();
    tPXBitmap* fallback = tPXBitmap::Find("//Orvane/Default");
    ASSERT_NE(fallback, nullptr) << "the asset file was loaded";
    EXPECT_TRUE(fallback->IsReady());
    ASSERT_NE(app.WhiteTexture(), nullptr);
    ASSERT_NE(app.BlackTexture(), nullptr);
    EXPECT_EQ(tPXBitmap::Find("//Orvane/White"), app.WhiteTexture());
    EXPECT_EQ(tPXBitmap::Find("//Orvane/Black"), app.BlackTexture());
    EXPECT_GT(app.WhiteTexture()->GetTextureWidth(), 0);

    screen.Close();
    // The plain textures must leave both the application and the bitmap pool; a pointer kept in
    // either would refer to a released bitmap.
    EXPECT_EQ(app.WhiteTexture(), nullptr);
    EXPECT_EQ(tPXBitmap::Find("//Orvane/White"), nullptr) << "released with the device";
    EXPECT_EQ(tPXBitmap::Find("//Orvane/Default"), nullptr);
}

// The screen answers the depth-texture bits its device was given: none on a
// plain device, 24 where the DF24 depth texture is offered.
TEST(d3d_globals, TheScreenGivesTheDepthTextureBitsOfItsDevice)
{
    for (const bool df24 : {false, true}) {
        Script script;
        // The vendor is the same in both rounds, so the DF24 answer alone accounts for the
        // difference between 0 and 24.
        script.identifier.VendorId = kVendor1002;
        if (df24)
            script.formatAnswers = {{Format(FOURCC_DF24), D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3D_OK}};
        tHeadlessScreen screen{script};
        ASSERT_TRUE(screen.opened);
        EXPECT_EQ(PXScreen_GetDepthTextureBits(), df24 ? 24 : 0) << df24;
    }
}

TEST(d3d_globals, CameraConstantsReachBothPathsOfAMixedDevice)
{
    struct Row {
        const char* name;
        uint32_t vertexShader;  // 0 refuses hardware processing: mixed is chosen
        bool mixed;
    };
    const Row rows[] = {{"mixed", 0, true}, {"hardware", D3DVS_VERSION(3, 0), false}};
    for (const Row& r : rows) {
        Script script;
        script.caps.VertexShaderVersion = r.vertexShader;
        tHeadlessScreen screen(script);
        ASSERT_TRUE(screen.opened) << r.name;
        // Confirms that the caps led to the intended kind of device; otherwise the checks below
        // would test the wrong path.
        ASSERT_EQ((PXD3D_Globals().behaviourFlags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0, r.mixed) << r.name;
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        // Drops the calls made while the screen was opened, so only those of PXScreen_SetCamera
        // are counted.
        screen.log.Clear();
        ASSERT_EQ(PXScreen_SetCamera(nullptr, &camera), 1) << r.name;
        const std::vector<std::string> calls =
            screen.log.Only({"SetSoftwareVertexProcessing", "SetVertexShaderConstantF"});
        // Replays the log in order and remembers the last processing switch. On the mixed device
        // each constant upload must fall while software processing is on, on the hardware device
        // while it is off. Both must make 6 uploads and end with software processing off, or later
        // draws would run on the wrong path.
        int constants = 0;
        bool software = false;
        for (const std::string& c : calls) {
            if (c == "SetSoftwareVertexProcessing(1)")
                software = true;
            else if (c == "SetSoftwareVertexProcessing(0)")
                software = false;
            else {
                ++constants;
                EXPECT_EQ(software, r.mixed) << r.name << ": " << c;
            }
        }
        EXPECT_EQ(constants, 6) << r.name;
        EXPECT_FALSE(software) << r.name << ": switched back";
    }
}
