// The device settings dialog on scripted adapters, driven by pushed keys
// and clicks through a painter of fixed metrics; the application's command
// 41002 runs it and re-creates the device only on OK (call log).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "PXConfig.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3ddialog.h"
#include "PXLib/Src/PXScreen/PC/msd3d.h"
#include "Platform/D3D9/D3D9Adapters.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/Window/PlatDialog.h"

using namespace plat::d3d;

namespace {

// Stands in for the screen with metrics the helpers can calculate with: 4 units per character, 8
// per line, and nothing drawn. The positions of clicks therefore follow from the dialog's layout
// alone.
class tDevDlgPainter final : public plat::DialogPainter {
public:
    void Area(float* x0, float* y0, float* x1, float* y1) override
    {
        *x0 = *y0 = 0;
        *x1 = *y1 = 2000;
    }
    float TextWidth(const char* text) override { return 4.0f * float(std::string(text).size()); }
    float LineHeight() override { return 8.0f; }
    void Fill(float, float, float, float, uint32_t) override {}
    void Text(float, float, const char*, uint32_t, float) override {}
    // Client and painter coordinates are the same here, which is why a position from ItemBox can
    // be sent unchanged as a mouse position.
    void FromClient(int cx, int cy, float* x, float* y) override
    {
        *x = float(cx);
        *y = float(cy);
    }
};

tDevDlgPainter g_devDlgPainter;

// Sends the press alone, with no release: opening a list and choosing a row both happen on the
// press.
void DevDlgClickAt(plat::Dialog& d, float x, float y)
{
    plat::WindowEvent e;
    e.type = plat::WindowEventType::MouseButton;
    e.pressed = true;
    e.x = int(x);
    e.y = int(y);
    d.HandleEvent(e, g_devDlgPainter);
}

// Keys go through the same HandleEvent as clicks. The modifiers are needed for mnemonics such as
// Alt+F.
void DevDlgKey(plat::Dialog& d, uint32_t key, uint32_t modifiers = 0)
{
    plat::WindowEvent e;
    e.type = plat::WindowEventType::KeyDown;
    e.virtualKey = key;
    e.modifiers = modifiers;
    d.HandleEvent(e, g_devDlgPainter);
}

std::vector<std::string> DevDlgEntries(const plat::Dialog& d, uint32_t id)
{
    std::vector<std::string> out;
    for (int i = 0; i < d.GetCount(id); ++i)
        out.push_back(d.GetItemText(id, i));
    return out;
}

// Text of the selected row, which for a disabled list is the fixed value the user sees.
std::string DevDlgShown(const plat::Dialog& d, uint32_t id)
{
    return d.GetItemText(id, d.GetCurSel(id));
}

// Opens the list with a click and clicks the row showing `text`.
void DevDlgPick(plat::Dialog& d, uint32_t id, const std::string& text)
{
    const std::vector<std::string> entries = DevDlgEntries(d, id);
    const auto at = std::find(entries.begin(), entries.end(), text);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_NE(at, entries.end()) << id << " has no " << text;
    const plat::Dialog::Box box = d.ItemBox(id, g_devDlgPainter);
    DevDlgClickAt(d, box.x0 + 2, box.y0 + 2);
    // The second click makes sense only if the first one opened this very list.
    ASSERT_EQ(d.OpenList(), id);
    // Rows lie below the closed box, each 8 units high as in LineHeight. Row 2 is clicked at y1 +
    // 16 + 3, well inside its 16 to 24.
    DevDlgClickAt(d, box.x0 + 2, box.y1 + 8.0f * float(at - entries.begin()) + 3);
}

AdapterScript DevDlgAdapter(const char* name)
{
    AdapterScript a(name);
    a.desktop = {1280, 720, 60, D3DFMT_X8R8G8B8};
    // 1024 by 768 comes with two refresh rates and 800 by 600 in two formats, and the sizes are
    // not in ascending order, so the lists have to merge, filter and sort them.
    a.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8},
               {1280, 720, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}};
    // The second device type reuses the first one's capabilities, so the two differ in type but
    // not in what they can do.
    a.devices.push_back(DeviceTypeScript{D3DDEVTYPE_REF, a.devices[0].caps, true});
    // Four samples on the back buffers and on D16 only: D24S8 conflicts with them.
    for (Format f : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10, D3DFMT_D16, D3DFMT_D24S8,
                     D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D24X4S4})
        a.multiSample.push_back({f, 0, 1});
    for (Format f : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10, D3DFMT_D16})
        a.multiSample.push_back({f, 4, 3});
    return a;
}

// Keeps a catalogue of two scripted adapters together with the system and the log it was
// enumerated from, so that they live equally long.
struct tDevDlgCatalog {
    CallLog log;
    System* system;
    CD3DDeviceCatalog catalog;
    explicit tDevDlgCatalog(bool depth)
    {
        system = CreateAdapterSystem({DevDlgAdapter("First card"), DevDlgAdapter("Second card")}, &log);
        catalog.d3d = system;
        catalog.usesDepthBuffer = depth;
        // Sixteen bits is low enough to admit D16, the one depth format scripted with four
        // samples.
        catalog.minDepthBits = 16;
        // EXPECT, because the ASSERT macros contain a return and cannot be used in a constructor.
        EXPECT_EQ(catalog.Enumerate(), D3D_OK);
    }
    ~tDevDlgCatalog()
    {
        // The catalogue is emptied while the system it was enumerated from still exists.
        catalog.Clear();
        system->Release();
    }
};

} // namespace

TEST(CD3DDeviceDialog, ListsRefillAsTheChoicesChange)
{
    tDevDlgCatalog c(true);
    // Only the window flag is set. The combo pointers stay null, so the dialog has to find its
    // opening choices in the catalogue.
    CD3DChosenSettings start;
    start.windowed = true;
    // Filled inside the callback and checked after the dialog has closed.
    std::vector<std::string> seen;
    CD3DDeviceDialog dialog(&c.catalog, start);
    // Show hands the open dialog to the callback, which plays the user. The result depends on the
    // key that ends it, here Enter for OK.
    const int result = dialog.Show([&](plat::Dialog& d) {
        // Opening windowed: the adapters, the first one's device types, one
        // resolution (the desktop's), formats and refresh rate fixed.
        EXPECT_EQ(DevDlgEntries(d, IDC_ADAPTER_COMBO), (std::vector<std::string>{"First card", "Second card"}));
        EXPECT_EQ(DevDlgEntries(d, IDC_DEVICE_COMBO), (std::vector<std::string>{"D3DDEVTYPE_HAL", "D3DDEVTYPE_REF"}));
        EXPECT_TRUE(d.IsChecked(IDC_WINDOW));
        EXPECT_EQ(DevDlgEntries(d, IDC_RESOLUTION_COMBO), (std::vector<std::string>{"1280 by 720"}));
        EXPECT_EQ(DevDlgEntries(d, IDC_REFRESHRATE_COMBO), (std::vector<std::string>{"60 Hz"}));
        EXPECT_FALSE(d.IsEnabled(IDC_REFRESHRATE_COMBO));
        EXPECT_FALSE(d.IsEnabled(IDC_ADAPTERFORMAT_COMBO));
        EXPECT_EQ(DevDlgShown(d, IDC_ADAPTERFORMAT_COMBO), "X8R8G8B8");
        EXPECT_TRUE(d.IsEnabled(plat::kDialogOK));

        // Full screen (its mnemonic): adapter formats without the prefix, each once.
        DevDlgKey(d, 'F', plat::kModAlt);
        EXPECT_TRUE(d.IsChecked(IDC_FULLSCREEN));
        EXPECT_TRUE(d.IsEnabled(IDC_REFRESHRATE_COMBO));
        const std::vector<std::string> formats = DevDlgEntries(d, IDC_ADAPTERFORMAT_COMBO);
        EXPECT_FALSE(formats.empty());
        for (const std::string& f : formats) {
            EXPECT_EQ(f.find("D3DFMT_"), std::string::npos) << f;
            EXPECT_EQ(std::count(formats.begin(), formats.end(), f), 1) << f;
        }
        // Fixes the format so that the next lists are known: R5G6B5 would offer 800 by 600 alone.
        // The resolutions then come out in ascending order, with 1024 by 768 once despite its two
        // rates.
        DevDlgPick(d, IDC_ADAPTERFORMAT_COMBO, "X8R8G8B8");
        // Resolutions of that format, each size once; a size's refresh rates.
        EXPECT_EQ(DevDlgEntries(d, IDC_RESOLUTION_COMBO),
                  (std::vector<std::string>{"800 by 600", "1024 by 768", "1280 by 720"}));
        DevDlgPick(d, IDC_RESOLUTION_COMBO, "1024 by 768");
        EXPECT_EQ(DevDlgEntries(d, IDC_REFRESHRATE_COMBO), (std::vector<std::string>{"60 Hz", "75 Hz"}));
        DevDlgPick(d, IDC_REFRESHRATE_COMBO, "75 Hz");

        // Multisample types that do not conflict with the depth format, and their qualities.
        DevDlgPick(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, "D16");
        EXPECT_EQ(DevDlgEntries(d, IDC_MULTISAMPLE_COMBO),
                  (std::vector<std::string>{"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_4_SAMPLES"}));
        DevDlgPick(d, IDC_MULTISAMPLE_COMBO, "D3DMULTISAMPLE_4_SAMPLES");
        // The script gives four samples three quality levels, which are numbered from 0.
        EXPECT_EQ(DevDlgEntries(d, IDC_MULTISAMPLE_QUALITY_COMBO), (std::vector<std::string>{"0", "1", "2"}));
        DevDlgPick(d, IDC_MULTISAMPLE_QUALITY_COMBO, "2");
        // D24S8 is scripted with plain rendering only, so choosing it must remove the four-sample
        // entry, although the back buffer format supports it.
        DevDlgPick(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, "D24S8");
        EXPECT_EQ(DevDlgEntries(d, IDC_MULTISAMPLE_COMBO), (std::vector<std::string>{"D3DMULTISAMPLE_NONE"}));
        DevDlgPick(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, "D16");
        seen = DevDlgEntries(d, IDC_VERTEXPROCESSING_COMBO);
        // Picked again because the change to D24S8 left NONE as the sole choice, and going back to
        // D16 is not relied on to restore the earlier one.
        DevDlgPick(d, IDC_MULTISAMPLE_COMBO, "D3DMULTISAMPLE_4_SAMPLES");

        // Back to a window: one resolution again, refresh fixed.
        DevDlgKey(d, 'W', plat::kModAlt);
        EXPECT_EQ(DevDlgEntries(d, IDC_RESOLUTION_COMBO), (std::vector<std::string>{"1280 by 720"}));
        EXPECT_FALSE(d.IsEnabled(IDC_REFRESHRATE_COMBO));
        DevDlgKey(d, 'F', plat::kModAlt);
        // Enter, which presses OK and ends the dialog.
        DevDlgKey(d, 0x0D);
    });
    EXPECT_EQ(result, plat::kDialogOK);
    EXPECT_FALSE(seen.empty());
    for (const std::string& vp : seen)
        EXPECT_NE(vp.find("_VP"), std::string::npos) << vp;
    // The full-screen half holds the choices.
    const CD3DChosenSettings& s = dialog.Settings();
    EXPECT_FALSE(s.windowed);
    EXPECT_EQ(s.fullscreenHalf.mode.Width, 1024u);
    EXPECT_EQ(s.fullscreenHalf.mode.Height, 768u);
    EXPECT_EQ(s.fullscreenHalf.mode.RefreshRate, 75u);
    EXPECT_EQ(s.fullscreenHalf.depthFormat, D3DFMT_D16);
    EXPECT_EQ(s.fullscreenHalf.multiSampleType, 4u);
    // ASSERT, since the next lines read through the pointer.
    ASSERT_NE(s.fullscreenHalf.combo, nullptr);
    EXPECT_EQ(s.fullscreenHalf.combo->adapterFormat, D3DFMT_X8R8G8B8);
    EXPECT_FALSE(s.fullscreenHalf.combo->windowed);
    // The copy was changed, never the settings given.
    EXPECT_TRUE(start.windowed);
    EXPECT_EQ(start.fullscreenHalf.combo, nullptr);
}

TEST(CD3DDeviceDialog, WithoutADepthBufferOrAnythingToChooseFrom)
{
    {
        // With no depth buffer in use the list is not left empty: it shows one placeholder row and
        // is disabled.
        tDevDlgCatalog c(false);
        CD3DDeviceDialog dialog(&c.catalog, CD3DChosenSettings());
        dialog.Show([&](plat::Dialog& d) {
            EXPECT_EQ(DevDlgEntries(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO), (std::vector<std::string>{"(not used)"}));
            EXPECT_FALSE(d.IsEnabled(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO));
            // Escape ends the dialog; the return value of Show does not matter in this half.
            DevDlgKey(d, 0x1B);
        });
    }
    // An empty catalogue opens with empty lists and OK disabled; Enter does nothing.
    CD3DDeviceCatalog empty;
    CD3DDeviceDialog dialog(&empty, CD3DChosenSettings());
    const int result = dialog.Show([&](plat::Dialog& d) {
        for (uint32_t id : {IDC_ADAPTER_COMBO, IDC_DEVICE_COMBO, IDC_RESOLUTION_COMBO, IDC_BACKBUFFERFORMAT_COMBO,
                            IDC_MULTISAMPLE_COMBO})
            EXPECT_EQ(d.GetCount(id), 0) << id;
        EXPECT_FALSE(d.IsEnabled(plat::kDialogOK));
        DevDlgKey(d, 0x0D);
        // Enter must not close the dialog while OK is disabled. It is still open here, so the
        // Escape that follows is what ends it and gives the Cancel result.
        EXPECT_FALSE(d.Ended());
        DevDlgKey(d, 0x1B);
    });
    EXPECT_EQ(result, plat::kDialogCancel);
    EXPECT_EQ(dialog.Settings().windowedHalf.combo, nullptr);
}

TEST(CD3DDeviceDialog, TheNamesItLists)
{
    EXPECT_STREQ(CD3DDeviceDialog_DeviceTypeName(D3DDEVTYPE_SW), "D3DDEVTYPE_SW");
    EXPECT_STREQ(CD3DDeviceDialog_DeviceTypeName(9), "Unknown devType");
    EXPECT_STREQ(CD3DDeviceDialog_VertexProcessingName(PURE_HARDWARE_VP), "PURE_HARDWARE_VP");
    EXPECT_STREQ(CD3DDeviceDialog_VertexProcessingName(7), "Unknown VertexProcessingType");
    EXPECT_STREQ(CD3DDeviceDialog_PresentIntervalName(D3DPRESENT_INTERVAL_THREE), "D3DPRESENT_INTERVAL_THREE");
    // The intervals are bit flags, so D3DPRESENT_INTERVAL_THREE is 4 and the number 3 names none
    // of them.
    EXPECT_STREQ(CD3DDeviceDialog_PresentIntervalName(3), "Unknown PresentInterval");
    EXPECT_STREQ(CD3DDeviceDialog_MultiSampleName(1), "D3DMULTISAMPLE_NONMASKABLE");
    EXPECT_STREQ(CD3DDeviceDialog_MultiSampleName(16), "D3DMULTISAMPLE_16_SAMPLES");
    // The numbers up to 16 have names; 17 is the first one past the end.
    EXPECT_STREQ(CD3DDeviceDialog_MultiSampleName(17), "Unknown Multisample Type");
    EXPECT_EQ(CD3DDeviceDialog_Template().width, 289);
    EXPECT_EQ(CD3DDeviceDialog_Template().height, 302);
    EXPECT_EQ(CD3DDeviceDialog_Template().caption, "Direct3D Settings");
}

// Command 41002 runs the dialog on the application's settings: OK
// re-creates the device with the choices, Cancel makes no device call.
TEST(CD3DDeviceDialog, TheChangeDeviceCommandAppliesOnlyOK)
{
    struct Row {
        const char* name;
        bool ok;
    };
    for (const Row& r : {Row{"cancel", false}, Row{"ok", true}}) {
        // Each row starts with an empty configuration table, a new log and a new system, so the
        // first run cannot influence the second.
        PXConfig_SetTable(nullptr, 0);
        CallLog log;
        System* system = CreateAdapterSystem({DevDlgAdapter("First card")}, &log);
        {
            d3d_globals app;
            // The application gets a reference of its own; the one the test holds is released at
            // the end of the row.
            app.createSystem = [system] {
                system->AddRef();
                return system;
            };
            app.clientWidth = 800;
            app.clientHeight = 600;
            app.forceWindowed = true;
            ASSERT_EQ(app.Create(nullptr, CD3DParseModeString("W800 H600")), D3D_OK) << r.name;
            ASSERT_TRUE(app.settings.windowed) << r.name;
            // Starting on HAL makes the later choice of REF a real change, which the device type
            // can show in both rows.
            ASSERT_EQ(app.settings.InForce().device->deviceType, D3DDEVTYPE_HAL) << r.name;
            // Without this flag the cancel row would also pass if the command never opened the
            // dialog.
            bool ran = false;
            app.runDeviceDialog = [&](plat::Dialog& d) {
                ran = true;
                DevDlgPick(d, IDC_DEVICE_COMBO, "D3DDEVTYPE_REF");
                DevDlgKey(d, r.ok ? 0x0D : 0x1B);
            };
            // Drops the calls made by Create, so that what is logged from here on comes from the
            // command.
            log.Clear();
            plat::WindowEvent command;
            command.type = plat::WindowEventType::Command;
            command.command = IDM_CHANGEDEVICE;
            // The dialog runs inside HandleMessage: when it returns, the callback has been called
            // and the choices are applied or dropped.
            EXPECT_EQ(app.HandleMessage(command), 1) << r.name;
            EXPECT_TRUE(ran) << r.name;
            const std::vector<std::string> creates = log.Only({"CreateDevice"});
            if (r.ok) {
                ASSERT_EQ(creates.size(), 1u) << r.name;
                // The first two arguments are the adapter and the device type: adapter 0 and
                // D3DDEVTYPE_REF, which is 2.
                EXPECT_NE(creates[0].find("CreateDevice(0, 2,"), std::string::npos) << creates[0];
                EXPECT_EQ(app.settings.InForce().device->deviceType, D3DDEVTYPE_REF);
                // The new device is still windowed, so its back buffer keeps the client width set
                // above.
                EXPECT_EQ(app.presentParams.BackBufferWidth, 800u);
            } else {
                // The whole log must be empty, not just free of CreateDevice: cancelling may not
                // even reset the device.
                EXPECT_TRUE(log.All().empty()) << r.name << ": " << log.All()[0];
                EXPECT_EQ(app.settings.InForce().device->deviceType, D3DDEVTYPE_HAL);
            }
            // The application gives up its device and system before the test releases the last
            // reference below.
            app.Shutdown();
        }
        system->Release();
    }
}
