/*
 * Checks how the Direct3D 9 device catalogue turns an adapter's answers into lists, and how the
 * mode picker and the mode-string parser reach their results. A catalogue test fills an
 * AdapterScript, builds a system from it, sets any requirements and only then calls Enumerate; the
 * results are read from adapter to device to format combination. The picker test enumerates first
 * too, because the picker works on the adapter's finished mode list. The parser test needs neither
 * system nor catalogue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9Adapters.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3denumeration.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dmode.h"

using namespace plat::d3d;

namespace {

// The list returns untyped pointers, so T must be the type the catalogue stored there: a wrong T
// still compiles and misreads the elements. The values are copied out, so the result outlives a
// Clear of the catalogue.
template <class T>
std::vector<T> Values(const CD3DArrayList& list)
{
    std::vector<T> out;
    for (uint32_t i = 0; i < list.Count(); ++i)
        out.push_back(*static_cast<T*>(list.GetAt(i)));
    return out;
}

CD3DDeviceEntry* DeviceAt(const CD3DAdapterEntry* a, uint32_t i) { return static_cast<CD3DDeviceEntry*>(a->devices.GetAt(i)); }
CD3DFormatCombo* Combo(const CD3DDeviceEntry* d, uint32_t i) { return static_cast<CD3DFormatCombo*>(d->formatCombos.GetAt(i)); }

// The engine's requirements: depth buffer, alpha 8, depth 16, stencil 8.
void EngineRequirements(CD3DDeviceCatalog& c)
{
    c.usesDepthBuffer = true;
    c.minAlphaChannelBits = 8;
    c.minDepthBits = 16;
    c.minStencilBits = 8;
}

// Owns one reference to the scripted system and lends the pointer to the catalogue, which must
// have it before Enumerate.
struct Catalog {
    System* system;
    CD3DDeviceCatalog catalog;
    explicit Catalog(std::vector<AdapterScript> adapters) : system(CreateAdapterSystem(std::move(adapters), nullptr)) { catalog.d3d = system; }
    ~Catalog()
    {
        // The catalogue is emptied while the system it points to still exists; the reference goes
        // afterwards.
        catalog.Clear();
        system->Release();
    }
};

} // namespace

TEST(CD3DDeviceCatalog, ListsOnlyLandscapeModesOfTheMinimumSizeSorted)
{
    AdapterScript a;
    // Deliberately out of order. 600x480 is too narrow, 640x400 too low and 768x1024 is portrait,
    // which leaves four modes once the X1R5G5B5 one is gone too.
    a.modes = {{1024, 768, 75, D3DFMT_X8R8G8B8}, {600, 480, 60, D3DFMT_X8R8G8B8}, {640, 400, 60, D3DFMT_X8R8G8B8},
               {768, 1024, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5},
               {640, 480, 60, D3DFMT_X1R5G5B5}, {640, 480, 60, D3DFMT_X8R8G8B8}};
    Catalog c({a});
    ASSERT_EQ(c.catalog.Enumerate(), D3D_OK);
    ASSERT_EQ(c.catalog.AdapterCount(), 1u);
    std::vector<std::string> got;
    for (const DisplayMode& m : Values<DisplayMode>(c.catalog.Adapter(0)->displayModes))
        got.push_back(std::to_string(m.Width) + "x" + std::to_string(m.Height) + "@" + std::to_string(m.RefreshRate) + "/" +
                      std::to_string(uint32_t(m.Format)));
    // X1R5G5B5 is no allowed adapter format; portrait and small modes go.
    EXPECT_EQ(got, (std::vector<std::string>{"640x480@60/22", "800x600@60/23", "1024x768@60/22", "1024x768@75/22"}));

    // A catalogue whose d3d was not set has nothing to ask, and reports that as a failure instead
    // of an empty success.
    CD3DDeviceCatalog none;
    EXPECT_EQ(none.Enumerate(), E_FAIL);
}

TEST(CD3DDeviceCatalog, EngineRequirementsKeepOnlyAlphaBackBuffersAndStencilEightDepth)
{
    AdapterScript a;
    Catalog c({a});
    EngineRequirements(c.catalog);
    ASSERT_EQ(c.catalog.Enumerate(), D3D_OK);
    const CD3DDeviceEntry* hal = DeviceAt(c.catalog.Adapter(0), 0);
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_GT(hal->formatCombos.Count(), 0u);
    for (uint32_t i = 0; i < hal->formatCombos.Count(); ++i) {
        const CD3DFormatCombo* combo = Combo(hal, i);
        EXPECT_EQ(combo->backBufferFormat, D3DFMT_A8R8G8B8);
        EXPECT_EQ(Values<Format>(combo->depthStencilFormats), std::vector<Format>{D3DFMT_D24S8});
    }
    // The catalogue's own defaults keep D16 and D24S8 (and the others).
    Catalog d({a});
    // Only the depth buffer is switched on here; the minimum bit counts stay as the catalogue sets
    // them, so D16 survives although it has no stencil bits.
    d.catalog.usesDepthBuffer = true;
    ASSERT_EQ(d.catalog.Enumerate(), D3D_OK);
    const auto formats = Values<Format>(Combo(DeviceAt(d.catalog.Adapter(0), 0), 0)->depthStencilFormats);
    EXPECT_NE(std::find(formats.begin(), formats.end(), D3DFMT_D16), formats.end());
    EXPECT_NE(std::find(formats.begin(), formats.end(), D3DFMT_D24S8), formats.end());
}

TEST(CD3DDeviceCatalog, CombinationsFollowTheScriptedAnswersAndTheDeviceTest)
{
    AdapterScript a("Adapter", kVendorNeutral);
    a.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}};
    // The last value tells a window from full screen. HAL answers for both and so gets two
    // combinations; REF answers for full screen only and gets one.
    a.deviceTypes = {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true}, {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false},
                     {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false}};
    // Each row is a format, a sample type and its number of quality levels. The back buffer takes
    // types 0, 2 and 4, but D24S8 takes only 0 and 4, so type 2 with D24S8 must come out as the
    // single conflict.
    a.multiSample = {{D3DFMT_A8R8G8B8, 0, 1}, {D3DFMT_A8R8G8B8, 2, 1}, {D3DFMT_A8R8G8B8, 4, 2}, {D3DFMT_D24S8, 0, 1}, {D3DFMT_D24S8, 4, 1}};
    Caps ref = ShaderModel3Caps();
    ref.DevCaps = 0;  // no hardware transform: software only
    ref.PresentationIntervals = D3DPRESENT_INTERVAL_ONE;
    a.devices.push_back({D3DDEVTYPE_REF, ref, true});
    Caps sw = ShaderModel3Caps();
    a.devices.push_back({D3DDEVTYPE_SW, sw, false});  // no device-type answers: dropped
    AdapterScript empty("No devices", kVendorNeutral);
    empty.devices.clear();

    Catalog c({empty, a});
    EngineRequirements(c.catalog);
    std::vector<uint32_t> tested;
    // The test is asked per behaviour and can veto one. Refusing mixed processing removes just
    // that entry, so HAL keeps pure hardware, hardware and software below.
    c.catalog.deviceTest = [&](const Caps&, uint32_t behaviour, Format) {
        tested.push_back(behaviour);
        return behaviour == D3DCREATE_MIXED_VERTEXPROCESSING ? E_FAIL : D3D_OK;
    };
    ASSERT_EQ(c.catalog.Enumerate(), D3D_OK);
    ASSERT_EQ(c.catalog.AdapterCount(), 1u);  // the adapter without devices is dropped
    const CD3DAdapterEntry* adapter = c.catalog.Adapter(0);
    // The ordinal is the adapter's position in the system, not in the catalogue: the dropped
    // adapter was 0, so the first one listed still has ordinal 1. Device creation needs the
    // system's number.
    EXPECT_EQ(adapter->adapterOrdinal, 1u);
    ASSERT_EQ(adapter->devices.Count(), 2u);
    const CD3DDeviceEntry* hal = DeviceAt(adapter, 0);
    const CD3DDeviceEntry* refDev = DeviceAt(adapter, 1);
    EXPECT_EQ(hal->deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(refDev->deviceType, D3DDEVTYPE_REF);

    ASSERT_EQ(hal->formatCombos.Count(), 2u);
    const CD3DFormatCombo* full = Combo(hal, 0);
    const CD3DFormatCombo* windowed = Combo(hal, 1);
    EXPECT_EQ(full->windowed, 0);  // full screen first
    EXPECT_EQ(windowed->windowed, 1);
    EXPECT_EQ(Values<uint32_t>(full->multiSampleTypes), (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(Values<uint32_t>(full->multiSampleQualities), (std::vector<uint32_t>{1, 1, 2}));
    const auto conflicts = Values<CD3DDSMSConflict>(full->conflicts);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].depthFormat, D3DFMT_D24S8);
    EXPECT_EQ(conflicts[0].multiSampleType, 2u);
    EXPECT_EQ(Values<uint32_t>(full->vertexProcessingTypes), (std::vector<uint32_t>{PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}));
    EXPECT_EQ(Values<uint32_t>(full->presentIntervals),
              (std::vector<uint32_t>{D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
                                     D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR}));
    // The same caps give a shorter list in a window: intervals of two, three and four blanks are
    // offered in full screen only.
    EXPECT_EQ(Values<uint32_t>(windowed->presentIntervals),
              (std::vector<uint32_t>{D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE}));

    ASSERT_EQ(refDev->formatCombos.Count(), 1u);
    EXPECT_EQ(Values<uint32_t>(Combo(refDev, 0)->vertexProcessingTypes), std::vector<uint32_t>{SOFTWARE_VP});
    // REF reports interval ONE alone, so IMMEDIATE is missing; DEFAULT is listed without a caps
    // bit of its own.
    EXPECT_EQ(Values<uint32_t>(Combo(refDev, 0)->presentIntervals),
              (std::vector<uint32_t>{D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE}));
}

TEST(CD3DChooseFullscreenMode, PicksTheDesktopRefreshTheLimitsAndTheDesktopAspect)
{
    AdapterScript a;
    a.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8},
               {1280, 800, 60, D3DFMT_X8R8G8B8},  {1280, 720, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8}};
    Catalog c({a});
    ASSERT_EQ(c.catalog.Enumerate(), D3D_OK);
    const CD3DAdapterEntry& adapter = *c.catalog.Adapter(0);

    struct Row {
        const char* name;
        int32_t width, height;
        uint32_t desktopW, desktopH, desktopRefresh;
        // Holds the aspect switch, the largest width and the largest height, in that order; 100000
        // is far above the scripted modes and so limits nothing.
        CD3DModeLimits limits;
        uint32_t wantW, wantH, wantRefresh;
    };
    // At 70 Hz the 75 Hz mode is 5 away and the 60 Hz mode 10, so 75 wins. The 1680x1050 desktop
    // has the ratio 1.6, and 1280 / 1.6 gives the asked height 800. With MaxHeight 720 only
    // 1280x720 (1.78) and 800x600 (1.33) are left; the request's 1.25 is nearer to 1.33, so the
    // narrower mode wins.
    const Row rows[] = {
        {"desktop 60 beats 75", 1024, 768, 1280, 1024, 60, {}, 1024, 768, 60},
        {"desktop 75 beats 60", 1024, 768, 1280, 1024, 75, {}, 1024, 768, 75},
        {"closest refresh to 70", 1024, 768, 1280, 1024, 70, {}, 1024, 768, 75},
        {"exact size", 1280, 1024, 1280, 1024, 60, {}, 1280, 1024, 60},
        {"16:10 desktop asks 1280x800", 1280, 1024, 1680, 1050, 60, {true, 100000, 100000}, 1280, 800, 60},
        {"MaxWidth 1024 drops 1280 wide", 1280, 1024, 1280, 1024, 60, {false, 1024, 100000}, 1024, 768, 60},
        {"MaxHeight 720 keeps the aspect before the width", 1280, 1024, 1280, 1024, 60, {false, 100000, 720}, 800, 600, 60},
    };
    for (const Row& r : rows) {
        CD3DModeRequest req;
        req.width = r.width;
        req.height = r.height;
        const DisplayMode desktop{r.desktopW, r.desktopH, r.desktopRefresh, D3DFMT_X8R8G8B8};
        DisplayMode best{};
        int32_t askedHeight = 0;
        ASSERT_TRUE(CD3DChooseFullscreenMode(adapter, D3DFMT_X8R8G8B8, desktop, req, r.limits, &best, &askedHeight)) << r.name;
        EXPECT_EQ(best.Width, r.wantW) << r.name;
        EXPECT_EQ(best.Height, r.wantH) << r.name;
        EXPECT_EQ(best.RefreshRate, r.wantRefresh) << r.name;
        // The fixed 800 fits the one row that turns the aspect switch on; another such row would
        // need its own expected height.
        if (r.limits.autoAspectDetection) {
            EXPECT_EQ(askedHeight, 800) << r.name;
        }
    }
    // The narrowest scripted mode is 800 wide, so a limit of 700 leaves no candidate and the
    // picker returns false. The asked height is an optional output and is left out here.
    DisplayMode best{};
    EXPECT_FALSE(CD3DChooseFullscreenMode(adapter, D3DFMT_X8R8G8B8, {1280, 1024, 60, D3DFMT_X8R8G8B8}, CD3DModeRequest{},
                                          CD3DModeLimits{false, 700, 100000}, &best));
}

TEST(CD3DParseModeString, ReadsTheLettersOverTheDefaults)
{
    struct Row {
        const char* text;
        CD3DModeRequest want;
    };
    // Z15, D8 and R33 are not accepted and leave 32 in place. Repeated letters overwrite each
    // other, so W8, the eighth token, stands. The cut to seven characters counts the letter:
    // W12345678 becomes W123456. Numbers are not range-checked, so W-5 gives -5, and a bare F
    // gives 0 instead of the default 50.
    const Row rows[] = {
        {nullptr, {640, 480, 50, 0, 32, 32, 32}},
        {"", {640, 480, 50, 0, 32, 32, 32}},
        {"W800 H600", {800, 600, 50, 0, 32, 32, 32}},
        {"W1280 H720 F60 A4 Z24 D16 R24", {1280, 720, 60, 4, 24, 16, 24}},
        {"Z15 D8 R33", {640, 480, 50, 0, 32, 32, 32}},
        {"  X5  W1024\tH768 ", {1024, 768, 50, 0, 32, 32, 32}},
        {"W1 W2 W3 W4 W5 W6 W7 W8 W9", {8, 480, 50, 0, 32, 32, 32}},  // tokens after the eighth ignored
        {"W12345678 H600", {123456, 600, 50, 0, 32, 32, 32}},        // cut to seven characters
        {"W99999999999999999999", {999999, 480, 50, 0, 32, 32, 32}},
        {"W-5 F", {-5, 480, 0, 0, 32, 32, 32}},
    };
    for (const Row& r : rows) {
        const CD3DModeRequest m = CD3DParseModeString(r.text);
        const char* t = r.text ? r.text : "(null)";
        EXPECT_EQ(m.width, r.want.width) << t;
        EXPECT_EQ(m.height, r.want.height) << t;
        EXPECT_EQ(m.refresh, r.want.refresh) << t;
        EXPECT_EQ(m.antiAlias, r.want.antiAlias) << t;
        EXPECT_EQ(m.depthBits, r.want.depthBits) << t;
        EXPECT_EQ(m.displayBits, r.want.displayBits) << t;
        EXPECT_EQ(m.targetBits, r.want.targetBits) << t;
    }
}
