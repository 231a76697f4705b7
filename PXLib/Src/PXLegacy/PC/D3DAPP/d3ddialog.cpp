/*
 * Runs the settings dialog as a chain of dependent lists: adapter, device, window or full screen,
 * adapter format, and from there resolution with refresh rate, and back buffer with the lists
 * below it. A handler clears the lists it feeds, refills them from the catalogue, preselects the
 * stored value and calls the next handler itself, so one change high in the chain runs down to the
 * end. List entries carry their value or catalogue pointer as item data, and that data, not the
 * text, is read back. The choices go into the half of the settings copy that the window mode puts
 * in force, so code that changes the mode has to fetch that half again.
 */
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3ddialog.h"

#include <cstdio>

using namespace plat::d3d;
using plat::DialogItemKind;

namespace {

// Builds the layout as data. The row helper pairs a label with its drop list at the same height,
// the label 2 units lower to line up with the list's text. Labels and group frames share the id
// 0xFFFF, which no handler looks up.
plat::DialogTemplate MakeDeviceDialogTemplate()
{
    using K = DialogItemKind;
    plat::DialogTemplate t;
    t.caption = "Direct3D Settings";
    t.width = 289;
    t.height = 302;
    auto row = [&](const char* label, uint32_t id, int y) {
        t.items.push_back({0xFFFFu, K::Label, 22, y + 2, 124, 8, label});
        t.items.push_back({id, K::DropList, 148, y, 128, 12, ""});
    };
    t.items.push_back({0xFFFFu, K::Group, 7, 7, 275, 52, "Adapter and device"});
    row("Display &Adapter:", IDC_ADAPTER_COMBO, 19);
    row("Render &Device:", IDC_DEVICE_COMBO, 36);
    t.items.push_back({0xFFFFu, K::Group, 7, 65, 275, 92, "Display mode settings"});
    t.items.push_back({IDC_WINDOW, K::Radio, 22, 78, 100, 10, "&Windowed"});
    t.items.push_back({IDC_FULLSCREEN, K::Radio, 22, 92, 100, 10, "&Fullscreen"});
    row("&Resolution:", IDC_RESOLUTION_COMBO, 107);
    row("Adapter F&ormat:", IDC_ADAPTERFORMAT_COMBO, 123);
    row("R&efresh Rate:", IDC_REFRESHRATE_COMBO, 139);
    t.items.push_back({0xFFFFu, K::Group, 7, 163, 275, 110, "Device settings"});
    row("&Back Buffer Format:", IDC_BACKBUFFERFORMAT_COMBO, 175);
    row("De&pth/Stencil Buffer Format:", IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, 191);
    row("&Multisample Type:", IDC_MULTISAMPLE_COMBO, 207);
    row("Multisample &Quality:", IDC_MULTISAMPLE_QUALITY_COMBO, 223);
    row("&Vertex Processing:", IDC_VERTEXPROCESSING_COMBO, 239);
    row("Present &Interval:", IDC_PRESENTINTERVAL_COMBO, 255);
    t.items.push_back({plat::kDialogOK, K::Button, 171, 281, 50, 14, "OK", true});
    t.items.push_back({plat::kDialogCancel, K::Button, 229, 281, 50, 14, "Cancel"});
    return t;
}

// Copies an element out of a list that stores values. The cast from void* is unchecked, so T has
// to be the type the list was filled with, and i has to be below Count(). Lists of entries hold
// pointers instead and are read with GetAt directly.
template <typename T>
T ListValue(const CD3DArrayList& list, uint32_t i)
{
    return *static_cast<const T*>(list.GetAt(i));
}

// Packs a size into one item value so that a resolution can be compared and stored as a single
// number: 1024 by 768 becomes 0x04000300. The height keeps 16 bits, and ResolutionChanged takes
// the two parts apart again.
uintptr_t PackSize(uint32_t width, uint32_t height)
{
    return uintptr_t(width) << 16 | uintptr_t(height & 0xFFFFu);
}

} // namespace

const plat::DialogTemplate& CD3DDeviceDialog_Template()
{
    // Built on the first call and kept, so the returned reference stays valid after the dialog has
    // closed.
    static const plat::DialogTemplate t = MakeDeviceDialogTemplate();
    return t;
}

// Returns string literals, which the caller must not free. An unlisted value still gets a text, so
// its entry in the list stays visible.
const char* CD3DDeviceDialog_DeviceTypeName(uint32_t type)
{
    switch (type) {
    case D3DDEVTYPE_HAL: return "D3DDEVTYPE_HAL";
    case D3DDEVTYPE_REF: return "D3DDEVTYPE_REF";
    case D3DDEVTYPE_SW: return "D3DDEVTYPE_SW";
    default: return "Unknown devType";
    }
}

const char* CD3DDeviceDialog_VertexProcessingName(uint32_t type)
{
    switch (type) {
    case SOFTWARE_VP: return "SOFTWARE_VP";
    case MIXED_VP: return "MIXED_VP";
    case HARDWARE_VP: return "HARDWARE_VP";
    case PURE_HARDWARE_VP: return "PURE_HARDWARE_VP";
    default: return "Unknown VertexProcessingType";
    }
}

const char* CD3DDeviceDialog_PresentIntervalName(uint32_t interval)
{
    switch (interval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE: return "D3DPRESENT_INTERVAL_IMMEDIATE";
    case D3DPRESENT_INTERVAL_DEFAULT: return "D3DPRESENT_INTERVAL_DEFAULT";
    case D3DPRESENT_INTERVAL_ONE: return "D3DPRESENT_INTERVAL_ONE";
    case D3DPRESENT_INTERVAL_TWO: return "D3DPRESENT_INTERVAL_TWO";
    case D3DPRESENT_INTERVAL_THREE: return "D3DPRESENT_INTERVAL_THREE";
    case D3DPRESENT_INTERVAL_FOUR: return "D3DPRESENT_INTERVAL_FOUR";
    default: return "Unknown PresentInterval";
    }
}

// The type is the index into the table: 0 is none, 1 is nonmaskable, and from 2 on it equals the
// sample count, so 4 gives D3DMULTISAMPLE_4_SAMPLES.
const char* CD3DDeviceDialog_MultiSampleName(uint32_t type)
{
    static const char* const kNames[17] = {
        "D3DMULTISAMPLE_NONE",       "D3DMULTISAMPLE_NONMASKABLE", "D3DMULTISAMPLE_2_SAMPLES",  "D3DMULTISAMPLE_3_SAMPLES",
        "D3DMULTISAMPLE_4_SAMPLES",  "D3DMULTISAMPLE_5_SAMPLES",   "D3DMULTISAMPLE_6_SAMPLES",  "D3DMULTISAMPLE_7_SAMPLES",
        "D3DMULTISAMPLE_8_SAMPLES",  "D3DMULTISAMPLE_9_SAMPLES",   "D3DMULTISAMPLE_10_SAMPLES", "D3DMULTISAMPLE_11_SAMPLES",
        "D3DMULTISAMPLE_12_SAMPLES", "D3DMULTISAMPLE_13_SAMPLES",  "D3DMULTISAMPLE_14_SAMPLES", "D3DMULTISAMPLE_15_SAMPLES",
        "D3DMULTISAMPLE_16_SAMPLES"};
    // The bound has to match the table's 17 names, 0 to 16; larger values get the fallback text.
    return type < 17 ? kNames[type] : "Unknown Multisample Type";
}

// The catalogue is kept by pointer and has to outlive the dialog. The settings refer to adapter,
// device and combination entries inside it, so it must not be cleared or enumerated again while
// they are in use.
CD3DDeviceDialog::CD3DDeviceDialog(CD3DDeviceCatalog* catalog, const CD3DChosenSettings& settings)
    : m_catalog(catalog), m_settings(settings)
{
}

int CD3DDeviceDialog::Show(const Runner& run)
{
    plat::Dialog dialog(CD3DDeviceDialog_Template(),
                        [this](plat::Dialog& d, plat::DialogNotify what, uint32_t id) { OnNotify(d, what, id); });
    // Set before Start, because the handlers reach the controls through m_dialog and a
    // notification may arrive while the dialog is starting.
    m_dialog = &dialog;
    dialog.Start();
    // The dialog may have ended during Start, in which case there is nothing left to run.
    if (run && !dialog.Ended())
        run(dialog);
    // The dialog is a local object, so the pointer must not outlive this call.
    m_dialog = nullptr;
    // A dialog that was not ended counts as cancelled, whatever was chosen in it so far.
    return dialog.Ended() ? dialog.Result() : plat::kDialogCancel;
}

void CD3DDeviceDialog::Fill(uint32_t id, const char* text, uintptr_t data)
{
    // AddString gives the index of the new entry, and the data is attached to that index. Chosen
    // and SelectData later work on the data alone.
    m_dialog->SetItemData(id, m_dialog->AddString(id, text), data);
}

bool CD3DDeviceDialog::SelectData(uint32_t id, uintptr_t data)
{
    const int count = m_dialog->GetCount(id);
    if (count == 0)
        return false;
    // Index 0 is the fallback when no entry matches: with 60 and 75 listed and 85 wanted, 60 gets
    // selected. The stored setting then differs from the list until the caller reads the selection
    // back.
    int at = 0;
    for (int i = 0; i < count; ++i)
        if (m_dialog->GetItemData(id, i) == data) {
            at = i;
            break;
        }
    m_dialog->SetCurSel(id, at);
    return true;
}

// Returns the data that Fill attached to the selected entry. The caller casts it back to what was
// stored there: a pointer for adapters and devices, a number for the other lists.
uintptr_t CD3DDeviceDialog::Chosen(uint32_t id) const
{
    return m_dialog->GetItemData(id, m_dialog->GetCurSel(id));
}

// Handles three cases: the initial fill, the two closing buttons, and a change in one of the
// controls.
void CD3DDeviceDialog::OnNotify(plat::Dialog& d, plat::DialogNotify what, uint32_t id)
{
    if (what == plat::DialogNotify::Init) {
        // 1. Adapters.
        for (uint32_t i = 0; m_catalog && i < m_catalog->AdapterCount(); ++i) {
            CD3DAdapterEntry* adapter = m_catalog->Adapter(i);
            Fill(IDC_ADAPTER_COMBO, adapter->identifier.Description, reinterpret_cast<uintptr_t>(adapter));
        }
        // With at least one adapter listed, this single call fills all the dependent lists in
        // turn. An empty catalogue skips it, and UpdateOK then decides from the settings as they
        // stand.
        if (SelectData(IDC_ADAPTER_COMBO, reinterpret_cast<uintptr_t>(Half().adapter)))
            AdapterChanged();
        UpdateOK();
        return;
    }
    if (what == plat::DialogNotify::Clicked && (id == plat::kDialogOK || id == plat::kDialogCancel)) {
        // The button's id becomes the dialog's result, which is what Show returns.
        d.End(int(id));
        return;
    }
    // The controls that store their value right here have no list depending on them; the others go
    // through a handler that refills what follows.
    switch (id) {
    case IDC_ADAPTER_COMBO: AdapterChanged(); break;
    case IDC_DEVICE_COMBO: DeviceChanged(); break;
    // Both radio buttons share a handler because it reads the checked state instead of the id.
    case IDC_WINDOW:
    case IDC_FULLSCREEN: WindowedChanged(); break;
    case IDC_ADAPTERFORMAT_COMBO: AdapterFormatChanged(); break;
    case IDC_RESOLUTION_COMBO: ResolutionChanged(); break;
    case IDC_REFRESHRATE_COMBO: Half().mode.RefreshRate = uint32_t(Chosen(id)); break;
    case IDC_BACKBUFFERFORMAT_COMBO: BackBufferFormatChanged(); break;
    case IDC_DEPTHSTENCILBUFFERFORMAT_COMBO: DepthStencilFormatChanged(); break;
    case IDC_MULTISAMPLE_COMBO: MultiSampleTypeChanged(); break;
    case IDC_MULTISAMPLE_QUALITY_COMBO: Half().multiSampleQuality = uint32_t(Chosen(id)); break;
    case IDC_VERTEXPROCESSING_COMBO: Half().vertexProcessingType = uint32_t(Chosen(id)); break;
    case IDC_PRESENTINTERVAL_COMBO: Half().presentInterval = uint32_t(Chosen(id)); break;
    default: break;
    }
    // A refill can lose the combination, so the OK button is judged again after the handlers are
    // done.
    UpdateOK();
}

// OK only with a whole choice: a catalogue without adapters or
// combinations leaves nothing a device could be made from.
void CD3DDeviceDialog::UpdateOK()
{
    const CD3DSettingsHalf& h = Half();
    m_dialog->Enable(plat::kDialogOK, h.adapter && h.device && h.combo);
}

// Stores the adapter and lists its devices, keeping the device type rather than the device: going
// from a HAL device on one adapter to another adapter selects that one's HAL entry.
void CD3DDeviceDialog::AdapterChanged()
{
    CD3DAdapterEntry* adapter = reinterpret_cast<CD3DAdapterEntry*>(Chosen(IDC_ADAPTER_COMBO));
    Half().adapter = adapter;
    m_dialog->ResetContent(IDC_DEVICE_COMBO);
    // Read before DeviceChanged replaces the stored device. The old pointer belongs to the former
    // adapter's list and would match nothing in the new one, so the type is compared.
    const uint32_t wanted = Half().device ? Half().device->deviceType : 0;
    // Stays 0 when the wanted type is not offered; no entry carries 0, so SelectData takes the
    // first device.
    uintptr_t select = 0;
    for (uint32_t i = 0; adapter && i < adapter->devices.Count(); ++i) {
        CD3DDeviceEntry* device = static_cast<CD3DDeviceEntry*>(adapter->devices.GetAt(i));
        Fill(IDC_DEVICE_COMBO, CD3DDeviceDialog_DeviceTypeName(device->deviceType), reinterpret_cast<uintptr_t>(device));
        if (device->deviceType == wanted)
            select = reinterpret_cast<uintptr_t>(device);
    }
    if (SelectData(IDC_DEVICE_COMBO, select)) {
        DeviceChanged();
    } else {
        // An adapter without devices leaves no valid choice; clearing both pointers makes UpdateOK
        // disable the OK button.
        Half().device = nullptr;
        Half().combo = nullptr;
    }
}

void CD3DDeviceDialog::DeviceChanged()
{
    CD3DDeviceEntry* device = reinterpret_cast<CD3DDeviceEntry*>(Chosen(IDC_DEVICE_COMBO));
    Half().device = device;
    // A window mode can be picked only if the device has at least one combination for it.
    bool canWindow = false, canFull = false;
    for (uint32_t i = 0; device && i < device->formatCombos.Count(); ++i) {
        const auto* combo = static_cast<const CD3DFormatCombo*>(device->formatCombos.GetAt(i));
        (combo->windowed ? canWindow : canFull) = true;
    }
    m_dialog->Enable(IDC_WINDOW, canWindow);
    m_dialog->Enable(IDC_FULLSCREEN, canFull);
    // Windowed stays checked only if it was in force and the device supports it; otherwise full
    // screen is checked. WindowedChanged reads the outcome back from the radio button.
    m_dialog->CheckRadioButton(IDC_WINDOW, IDC_FULLSCREEN,
                               m_settings.windowed && canWindow ? IDC_WINDOW : IDC_FULLSCREEN);
    WindowedChanged();
}

void CD3DDeviceDialog::WindowedChanged()
{
    // The adapter and device chosen so far go with the switch to the other half.
    CD3DAdapterEntry* adapter = Half().adapter;
    CD3DDeviceEntry* device = Half().device;
    // This assignment decides which half Half() returns. The adapter and device therefore have to
    // be read before it, and the reference h taken after it.
    m_settings.windowed = m_dialog->IsChecked(IDC_WINDOW);
    CD3DSettingsHalf& h = Half();
    // A combination belongs to one device, so the one remembered in this half is worthless once
    // the device differs. If both match it is kept, and its back buffer format is preselected
    // again.
    if (h.adapter != adapter || h.device != device)
        h.combo = nullptr;
    h.adapter = adapter;
    h.device = device;
    m_dialog->ResetContent(IDC_ADAPTERFORMAT_COMBO);
    if (m_settings.windowed) {
        // In a window the desktop dictates the mode, so it overwrites the stored one and becomes
        // the single entry of a disabled list. Without an adapter or a Direct3D object the mode is
        // all zeros.
        DisplayMode desktop{};
        if (adapter && m_catalog && m_catalog->d3d)
            m_catalog->d3d->GetAdapterDisplayMode(adapter->adapterOrdinal, &desktop);
        h.mode = desktop;
        Fill(IDC_ADAPTERFORMAT_COMBO, CD3DUtil_FormatName(desktop.Format, false), desktop.Format);
        m_dialog->Enable(IDC_ADAPTERFORMAT_COMBO, false);
    } else {
        m_dialog->Enable(IDC_ADAPTERFORMAT_COMBO, true);
        // The same adapter format occurs in several combinations, one for each back buffer it
        // works with: three back buffers would list it three times without this check.
        CD3DArrayList seen(CD3DARRAYLIST_VALUE, sizeof(Format));
        for (uint32_t i = 0; device && i < device->formatCombos.Count(); ++i) {
            const auto* combo = static_cast<const CD3DFormatCombo*>(device->formatCombos.GetAt(i));
            if (combo->windowed || seen.Contains(&combo->adapterFormat))
                continue;
            seen.Add(&combo->adapterFormat);
            Fill(IDC_ADAPTERFORMAT_COMBO, CD3DUtil_FormatName(combo->adapterFormat, false), combo->adapterFormat);
        }
    }
    SelectData(IDC_ADAPTERFORMAT_COMBO, h.mode.Format);
    AdapterFormatChanged();
}

// Refills two separate branches, the resolutions with their refresh rates and then the back buffer
// formats. An empty format list leaves both empty, and the combination becomes null.
void CD3DDeviceDialog::AdapterFormatChanged()
{
    CD3DSettingsHalf& h = Half();
    const int formatAt = m_dialog->GetCurSel(IDC_ADAPTERFORMAT_COMBO);
    const Format format = formatAt >= 0 ? Format(Chosen(IDC_ADAPTERFORMAT_COMBO)) : D3DFMT_UNKNOWN;
    char text[64];
    m_dialog->ResetContent(IDC_RESOLUTION_COMBO);
    if (formatAt >= 0) {
        // Stored before the lists are filled, since ResolutionChanged and BackBufferFormatChanged
        // compare against the mode's format.
        h.mode.Format = format;
        if (m_settings.windowed) {
            std::snprintf(text, sizeof text, "%d by %d", int(h.mode.Width), int(h.mode.Height));
            Fill(IDC_RESOLUTION_COMBO, text, PackSize(h.mode.Width, h.mode.Height));
        } else {
            // Modes of one size differ in refresh rate: 1024 by 768 at 60 and at 75 Hz is one
            // resolution here and two entries in the refresh rate list.
            CD3DArrayList seen(CD3DARRAYLIST_VALUE, sizeof(uintptr_t));
            for (uint32_t i = 0; h.adapter && i < h.adapter->displayModes.Count(); ++i) {
                const DisplayMode m = ListValue<DisplayMode>(h.adapter->displayModes, i);
                const uintptr_t size = PackSize(m.Width, m.Height);
                if (m.Format != format || seen.Contains(&size))
                    continue;
                seen.Add(&size);
                std::snprintf(text, sizeof text, "%d by %d", int(m.Width), int(m.Height));
                Fill(IDC_RESOLUTION_COMBO, text, size);
            }
        }
    }
    SelectData(IDC_RESOLUTION_COMBO, PackSize(h.mode.Width, h.mode.Height));
    ResolutionChanged();

    // Back-buffer formats of the combinations with that adapter format.
    m_dialog->ResetContent(IDC_BACKBUFFERFORMAT_COMBO);
    CD3DArrayList seen(CD3DARRAYLIST_VALUE, sizeof(Format));
    for (uint32_t i = 0; formatAt >= 0 && h.device && i < h.device->formatCombos.Count(); ++i) {
        const auto* combo = static_cast<const CD3DFormatCombo*>(h.device->formatCombos.GetAt(i));
        if (combo->adapterFormat != format || bool(combo->windowed) != m_settings.windowed ||
            seen.Contains(&combo->backBufferFormat))
            continue;
        seen.Add(&combo->backBufferFormat);
        Fill(IDC_BACKBUFFERFORMAT_COMBO, CD3DUtil_FormatName(combo->backBufferFormat, false), combo->backBufferFormat);
    }
    // h.combo is still the former combination at this point, so its back buffer format is kept if
    // the new list has it. BackBufferFormatChanged then replaces h.combo, which is why the
    // selection has to come first.
    SelectData(IDC_BACKBUFFERFORMAT_COMBO, h.combo ? h.combo->backBufferFormat : D3DFMT_UNKNOWN);
    BackBufferFormatChanged();
}

// Stores the chosen size and lists the refresh rates for it. In a window the stored desktop size
// stays and its rate is the one entry.
void CD3DDeviceDialog::ResolutionChanged()
{
    CD3DSettingsHalf& h = Half();
    m_dialog->ResetContent(IDC_REFRESHRATE_COMBO);
    // With no resolution selected, the rate list stays empty and the stored mode is left alone.
    if (m_dialog->GetCurSel(IDC_RESOLUTION_COMBO) < 0)
        return;
    const uintptr_t size = Chosen(IDC_RESOLUTION_COMBO);
    char text[32];
    auto fillRate = [&](uint32_t rate) {
        // Direct3D uses a rate of 0 for the adapter's default, so it gets a text instead of "0
        // Hz".
        if (rate == 0)
            std::snprintf(text, sizeof text, "Default Rate");
        else
            std::snprintf(text, sizeof text, "%d Hz", int(rate));
        Fill(IDC_REFRESHRATE_COMBO, text, rate);
    };
    if (m_settings.windowed) {
        fillRate(h.mode.RefreshRate);
        m_dialog->Enable(IDC_REFRESHRATE_COMBO, false);
    } else {
        m_dialog->Enable(IDC_REFRESHRATE_COMBO, true);
        // Undoes PackSize: 0x04000300 gives a width of 1024 and a height of 768. Both have to be
        // stored before the loop, which matches modes against them.
        h.mode.Width = uint32_t(size >> 16);
        h.mode.Height = uint32_t(size & 0xFFFFu);
        CD3DArrayList seen(CD3DARRAYLIST_VALUE, sizeof(uint32_t));
        for (uint32_t i = 0; h.adapter && i < h.adapter->displayModes.Count(); ++i) {
            const DisplayMode m = ListValue<DisplayMode>(h.adapter->displayModes, i);
            if (m.Width != h.mode.Width || m.Height != h.mode.Height || m.Format != h.mode.Format ||
                seen.Contains(&m.RefreshRate))
                continue;
            seen.Add(&m.RefreshRate);
            fillRate(m.RefreshRate);
        }
    }
    SelectData(IDC_REFRESHRATE_COMBO, h.mode.RefreshRate);
    // Read back because SelectData may have fallen back to the first rate.
    h.mode.RefreshRate = uint32_t(Chosen(IDC_REFRESHRATE_COMBO));
}

// Finds the combination that the choices so far amount to and fills the lists that come from it.
void CD3DDeviceDialog::BackBufferFormatChanged()
{
    CD3DSettingsHalf& h = Half();
    const bool chosen = m_dialog->GetCurSel(IDC_BACKBUFFERFORMAT_COMBO) >= 0;
    const Format backBuffer = Format(Chosen(IDC_BACKBUFFERFORMAT_COMBO));
    // Cleared first, so that a failed search leaves null and OK gets disabled.
    h.combo = nullptr;
    for (uint32_t i = 0; chosen && h.device && i < h.device->formatCombos.Count(); ++i) {
        auto* combo = static_cast<CD3DFormatCombo*>(h.device->formatCombos.GetAt(i));
        // Adapter format, back buffer format and window mode together identify one combination of
        // a device.
        if (combo->adapterFormat == h.mode.Format && combo->backBufferFormat == backBuffer &&
            bool(combo->windowed) == m_settings.windowed) {
            h.combo = combo;
            break;
        }
    }
    for (uint32_t id : {IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, IDC_VERTEXPROCESSING_COMBO, IDC_PRESENTINTERVAL_COMBO})
        m_dialog->ResetContent(id);
    CD3DFormatCombo* combo = h.combo;
    if (combo && m_catalog->usesDepthBuffer) {
        m_dialog->Enable(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, true);
        for (uint32_t i = 0; i < combo->depthStencilFormats.Count(); ++i) {
            const Format f = ListValue<Format>(combo->depthStencilFormats, i);
            Fill(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, CD3DUtil_FormatName(f, false), f);
        }
    } else if (combo) {
        // The placeholder is needed as a selection: DepthStencilFormatChanged fills the
        // multisample list only when this list has one, so an empty list here would leave no
        // multisample types either.
        Fill(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, "(not used)", D3DFMT_UNKNOWN);
        m_dialog->Enable(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, false);
    }
    SelectData(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, h.depthFormat);
    DepthStencilFormatChanged();
    for (uint32_t i = 0; combo && i < combo->vertexProcessingTypes.Count(); ++i) {
        const uint32_t vp = ListValue<uint32_t>(combo->vertexProcessingTypes, i);
        Fill(IDC_VERTEXPROCESSING_COMBO, CD3DDeviceDialog_VertexProcessingName(vp), vp);
    }
    // Read back in case the stored type is not offered and the first was taken. An empty list
    // leaves the stored value unchanged.
    if (SelectData(IDC_VERTEXPROCESSING_COMBO, h.vertexProcessingType))
        h.vertexProcessingType = uint32_t(Chosen(IDC_VERTEXPROCESSING_COMBO));
    for (uint32_t i = 0; combo && i < combo->presentIntervals.Count(); ++i) {
        const uint32_t interval = ListValue<uint32_t>(combo->presentIntervals, i);
        Fill(IDC_PRESENTINTERVAL_COMBO, CD3DDeviceDialog_PresentIntervalName(interval), interval);
    }
    if (SelectData(IDC_PRESENTINTERVAL_COMBO, h.presentInterval))
        h.presentInterval = uint32_t(Chosen(IDC_PRESENTINTERVAL_COMBO));
}

// Stores the depth format and lists the multisample types that work with it.
void CD3DDeviceDialog::DepthStencilFormatChanged()
{
    CD3DSettingsHalf& h = Half();
    m_dialog->ResetContent(IDC_MULTISAMPLE_COMBO);
    CD3DFormatCombo* combo = h.combo;
    if (combo && m_dialog->GetCurSel(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO) >= 0) {
        h.depthFormat = Format(Chosen(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO));
        for (uint32_t i = 0; i < combo->multiSampleTypes.Count(); ++i) {
            const uint32_t type = ListValue<uint32_t>(combo->multiSampleTypes, i);
            bool conflict = false;
            // Leaves out types recorded as clashing with the chosen depth format: a conflict of
            // D24S8 with type 4 hides type 4 under D24S8 but not under D16. If the catalogue was
            // enumerated without depth buffers there are no conflicts, and all types are listed.
            for (uint32_t c = 0; c < combo->conflicts.Count() && !conflict; ++c) {
                const CD3DDSMSConflict k = ListValue<CD3DDSMSConflict>(combo->conflicts, c);
                conflict = k.depthFormat == h.depthFormat && k.multiSampleType == type;
            }
            if (!conflict)
                Fill(IDC_MULTISAMPLE_COMBO, CD3DDeviceDialog_MultiSampleName(type), type);
        }
    }
    SelectData(IDC_MULTISAMPLE_COMBO, h.multiSampleType);
    MultiSampleTypeChanged();
}

void CD3DDeviceDialog::MultiSampleTypeChanged()
{
    CD3DSettingsHalf& h = Half();
    m_dialog->ResetContent(IDC_MULTISAMPLE_QUALITY_COMBO);
    CD3DFormatCombo* combo = h.combo;
    // Without a combination or a type the quality list stays empty and the stored values are kept.
    if (!combo || m_dialog->GetCurSel(IDC_MULTISAMPLE_COMBO) < 0)
        return;
    h.multiSampleType = uint32_t(Chosen(IDC_MULTISAMPLE_COMBO));
    uint32_t qualities = 0;
    // The two lists run in parallel: the quality count at index i belongs to the type at index i.
    // The loop stops at the shorter one.
    for (uint32_t i = 0; i < combo->multiSampleTypes.Count() && i < combo->multiSampleQualities.Count(); ++i)
        if (ListValue<uint32_t>(combo->multiSampleTypes, i) == h.multiSampleType)
            qualities = ListValue<uint32_t>(combo->multiSampleQualities, i);
    char text[16];
    // The catalogue holds a number of levels, while the setting is a level counted from 0: 4
    // levels are listed as 0, 1, 2 and 3.
    for (uint32_t q = 0; q < qualities; ++q) {
        std::snprintf(text, sizeof text, "%d", int(q));
        Fill(IDC_MULTISAMPLE_QUALITY_COMBO, text, q);
    }
    if (SelectData(IDC_MULTISAMPLE_QUALITY_COMBO, h.multiSampleQuality))
        h.multiSampleQuality = uint32_t(Chosen(IDC_MULTISAMPLE_QUALITY_COMBO));
}
