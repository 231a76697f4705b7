/*
 * Asks Direct3D what the machine offers and stores the answer as a tree: adapters with their
 * display modes, devices under them, and under those the format combinations with their depth,
 * multisample, vertex processing and present interval lists. The minimums and flags on the
 * catalogue filter the walk, so they have to be set before Enumerate. A branch that ends up
 * without a usable combination is dropped on the way back up. Each parent owns the entries in its
 * list, and deleting an adapter frees all that hangs below it.
 */
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3denumeration.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "VRMem.h"

using namespace plat::d3d;

namespace {

const char kTag[] = "Src/PXLegacy/PC/D3DAPP/d3denumeration";

// Takes raw memory from VRMem and constructs the entry in it; null when the allocation fails. Such
// an entry has to go through DeleteEntry, as plain delete would not match the allocation.
template <class T>
T* NewEntry()
{
    void* p = VRMem_Alloc(sizeof(T), VRMEM_TYPE_NORMAL, __LINE__, kTag);
    return p ? new (p) T() : nullptr;
}

template <class T>
void DeleteEntry(T* entry)
{
    if (!entry)
        return;
    // The destructor runs first because it frees the child entries, whose list lies inside the
    // memory released next.
    entry->~T();
    VRMem_Free(entry);
}

// For a list of entries this is the entry itself; for a list of values it is the address of the
// stored element, which callers dereference.
template <class T>
T* EntryAt(const CD3DArrayList& list, uint32_t i)
{
    return static_cast<T*>(list.GetAt(i));
}

// Adds the element; a failed add frees `owned` (the entry being listed).
template <class T>
Result AddOwned(CD3DArrayList& list, T* owned)
{
    // After a failure the pointer is dead, so callers return without deleting it again.
    const Result r = list.Add(owned);
    if (Failed(r))
        DeleteEntry(owned);
    return r;
}

} // namespace

// Gives the bits of the narrowest colour channel: R5G6B5 counts as 5 and R3G3B2 as 2. Unlisted
// formats give 0 and so fail any minimum above 0.
uint32_t CD3DColorChannelBits(Format f)
{
    switch (f) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: return 8;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: return 5;
    case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4: return 4;
    case D3DFMT_R3G3B2: case D3DFMT_A8R3G3B2: return 2;
    case D3DFMT_A2B10G10R10: case D3DFMT_A2R10G10B10: return 10;
    case D3DFMT_A16B16G16R16F: return 16;
    default: return 0;
    }
}

// Formats with unused X bits have no alpha and give 0, so a minimum of 1 already rules out an
// X8R8G8B8 back buffer.
uint32_t CD3DAlphaChannelBits(Format f)
{
    switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A8R3G3B2: return 8;
    case D3DFMT_A1R5G5B5: return 1;
    case D3DFMT_A4R4G4B4: return 4;
    case D3DFMT_A2B10G10R10: case D3DFMT_A2R10G10B10: return 2;
    case D3DFMT_A16B16G16R16F: return 16;
    default: return 0;
    }
}

uint32_t CD3DDepthBits(Format f)
{
    switch (f) {
    case D3DFMT_D16: return 16;
    case D3DFMT_D15S1: return 15;
    case D3DFMT_D24X8: case D3DFMT_D24S8: case D3DFMT_D24X4S4: return 24;
    case D3DFMT_D32: return 32;
    default: return 0;
    }
}

// D16, D24X8 and D32 give 0 here and pass only while no stencil bits are demanded.
uint32_t CD3DStencilBits(Format f)
{
    switch (f) {
    case D3DFMT_D15S1: return 1;
    case D3DFMT_D24S8: return 8;
    case D3DFMT_D24X4S4: return 4;
    default: return 0;
    }
}

// The list holds pointers made by NewEntry, so the combinations have to be freed one by one before
// it goes away.
CD3DDeviceEntry::~CD3DDeviceEntry()
{
    for (uint32_t i = 0; i < formatCombos.Count(); ++i)
        DeleteEntry(EntryAt<CD3DFormatCombo>(formatCombos, i));
}

CD3DAdapterEntry::~CD3DAdapterEntry()
{
    for (uint32_t i = 0; i < devices.Count(); ++i)
        DeleteEntry(EntryAt<CD3DDeviceEntry>(devices, i));
}

// Enumerate asks for display modes in these formats only: 16-bit colour, 32-bit colour and 10 bits
// per channel.
CD3DDeviceCatalog::CD3DDeviceCatalog()
{
    for (Format f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10})
        allowedAdapterFormats.Add(&f);
}

CD3DDeviceCatalog::~CD3DDeviceCatalog() { Clear(); }

// Frees the entries and then empties the list, so that no dead pointers stay in it. Pointers into
// the catalogue held elsewhere, such as those in chosen settings, are invalid from here on.
void CD3DDeviceCatalog::Clear()
{
    for (uint32_t i = 0; i < adapters.Count(); ++i)
        DeleteEntry(Adapter(i));
    adapters.Clear();
}

// Rebuilds the whole catalogue. Without a Direct3D object it fails before touching the old
// entries; a later failure leaves the adapters listed up to then.
Result CD3DDeviceCatalog::Enumerate()
{
    if (!d3d)
        return E_FAIL;
    Clear();
    const uint32_t count = d3d->GetAdapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        CD3DAdapterEntry* adapter = NewEntry<CD3DAdapterEntry>();
        if (!adapter)
            return E_OUTOFMEMORY;
        adapter->adapterOrdinal = ordinal;
        d3d->GetAdapterIdentifier(ordinal, 0, &adapter->identifier);

        // Collects the formats that have at least one accepted mode, and combinations are tried
        // for these alone. An adapter whose modes are all filtered out therefore gets no devices
        // and is dropped, even for windowed use.
        CD3DArrayList usedFormats(CD3DARRAYLIST_VALUE, sizeof(Format));
        for (uint32_t f = 0; f < allowedAdapterFormats.Count(); ++f) {
            const Format format = *EntryAt<Format>(allowedAdapterFormats, f);
            const uint32_t modes = d3d->GetAdapterModeCount(ordinal, format);
            for (uint32_t m = 0; m < modes; ++m) {
                DisplayMode mode{};
                if (Failed(d3d->EnumAdapterModes(ordinal, format, m, &mode)))
                    continue;
                // Drops modes that are too small, too shallow or taller than wide: 768 by 1024 is
                // refused whatever the minimums are.
                if (mode.Width < minFullscreenWidth || mode.Height < minFullscreenHeight ||
                    CD3DColorChannelBits(mode.Format) < minColorChannelBits || mode.Width < mode.Height)
                    continue;
                Result r = adapter->displayModes.Add(&mode);
                if (Succeeded(r) && !usedFormats.Contains(&mode.Format))
                    r = usedFormats.Add(&mode.Format);
                if (Failed(r)) {
                    // The adapter is not in the list yet, so Clear would not find it; it has to be
                    // freed here.
                    DeleteEntry(adapter);
                    return r;
                }
            }
        }
        if (adapter->displayModes.Count() > 1) {
            auto* first = EntryAt<DisplayMode>(adapter->displayModes, 0);
            // Sorts the list's storage in place as one array by width, height, format and rate:
            // 800 by 600 at 60, then at 75, then 1024 by 768. The dialog shows modes in this
            // order.
            std::sort(first, first + adapter->displayModes.Count(), [](const DisplayMode& a, const DisplayMode& b) {
                return std::tie(a.Width, a.Height, a.Format, a.RefreshRate) < std::tie(b.Width, b.Height, b.Format, b.RefreshRate);
            });
        }
        const Result r = EnumerateDevices(adapter, usedFormats);
        if (Failed(r)) {
            DeleteEntry(adapter);
            return r;
        }
        // Skipping an adapter makes list positions differ from Direct3D's numbering;
        // adapterOrdinal is the number to use in calls.
        if (adapter->devices.Count() == 0) {
            DeleteEntry(adapter);
            continue;
        }
        if (Failed(AddOwned(adapters, adapter)))
            return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

Result CD3DDeviceCatalog::EnumerateDevices(CD3DAdapterEntry* adapter, const CD3DArrayList& adapterFormats)
{
    // The order is kept in the list, so HAL, when present, is the first entry and the dialog's
    // fallback.
    for (uint32_t type : {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF}) {
        CD3DDeviceEntry* device = NewEntry<CD3DDeviceEntry>();
        if (!device)
            return E_OUTOFMEMORY;
        device->adapterOrdinal = adapter->adapterOrdinal;
        device->deviceType = type;
        // A missing device type is normal and just skipped, whereas a failure in EnumerateCombos
        // ends the enumeration.
        if (Failed(d3d->GetDeviceCaps(adapter->adapterOrdinal, type, &device->caps))) {
            DeleteEntry(device);
            continue;
        }
        const Result r = EnumerateCombos(device, adapterFormats);
        if (Failed(r)) {
            DeleteEntry(device);
            return r;
        }
        if (device->formatCombos.Count() == 0) {
            DeleteEntry(device);
            continue;
        }
        if (Failed(AddOwned(adapter->devices, device)))
            return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// Tries each adapter format with three back buffers, full screen and windowed, so at most 6
// combinations per adapter format.
Result CD3DDeviceCatalog::EnumerateCombos(CD3DDeviceEntry* device, const CD3DArrayList& adapterFormats)
{
    for (uint32_t a = 0; a < adapterFormats.Count(); ++a) {
        const Format adapterFormat = *EntryAt<Format>(adapterFormats, a);
        for (Format backBuffer : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10}) {
            if (CD3DAlphaChannelBits(backBuffer) < minAlphaChannelBits)
                continue;
            for (bool windowed : {false, true}) {
                // With both flags set, no combination passes and the catalogue ends up empty.
                if ((!windowed && requiresWindowed) || (windowed && requiresFullscreen))
                    continue;
                if (Failed(d3d->CheckDeviceType(device->adapterOrdinal, device->deviceType, adapterFormat, backBuffer, windowed)))
                    continue;
                CD3DFormatCombo* combo = NewEntry<CD3DFormatCombo>();
                if (!combo)
                    return E_OUTOFMEMORY;
                combo->adapterOrdinal = device->adapterOrdinal;
                combo->deviceType = device->deviceType;
                combo->adapterFormat = adapterFormat;
                combo->backBufferFormat = backBuffer;
                combo->windowed = windowed ? 1 : 0;
                // Both lists have to exist before BuildConflicts, which pairs them. Without depth
                // buffers the depth list stays empty and does not rule the combination out.
                if ((usesDepthBuffer && !BuildDepthStencilFormats(combo)) || !BuildMultiSampleTypes(combo)) {
                    DeleteEntry(combo);
                    continue;
                }
                BuildConflicts(combo);
                if (!BuildVertexProcessingTypes(device, combo)) {
                    DeleteEntry(combo);
                    continue;
                }
                BuildPresentIntervals(device, combo);
                if (Failed(AddOwned(device->formatCombos, combo)))
                    return E_OUTOFMEMORY;
            }
        }
    }
    return D3D_OK;
}

// Returns false when no format fits or an add fails; in both cases the caller drops the
// combination.
bool CD3DDeviceCatalog::BuildDepthStencilFormats(CD3DFormatCombo* combo)
{
    for (Format f : {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}) {
        // With a minimum depth of 16, D15S1 is refused because it has 15 bits.
        if (CD3DDepthBits(f) < minDepthBits || CD3DStencilBits(f) < minStencilBits)
            continue;
        // Two separate questions: this one asks whether the format works as a depth surface under
        // the adapter format, the next whether it goes with this back buffer.
        if (Failed(d3d->CheckDeviceFormat(combo->adapterOrdinal, combo->deviceType, combo->adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                          D3DRTYPE_SURFACE, f)))
            continue;
        if (Failed(d3d->CheckDepthStencilMatch(combo->adapterOrdinal, combo->deviceType, combo->adapterFormat, combo->backBufferFormat, f)))
            continue;
        if (Failed(combo->depthStencilFormats.Add(&f)))
            return false;
    }
    return combo->depthStencilFormats.Count() > 0;
}

bool CD3DDeviceCatalog::BuildMultiSampleTypes(CD3DFormatCombo* combo)
{
    for (uint32_t type = 0; type <= 16; ++type) {
        uint32_t qualities = 0;
        if (Failed(d3d->CheckDeviceMultiSampleType(combo->adapterOrdinal, combo->deviceType, combo->backBufferFormat, combo->windowed != 0,
                                                   type, &qualities)))
            continue;
        // Types and quality counts are added in step, since the dialog finds a type's count by its
        // index. A half-done pair returns false, and the combination is deleted.
        if (Failed(combo->multiSampleTypes.Add(&type)) || Failed(combo->multiSampleQualities.Add(&qualities)))
            return false;
    }
    return combo->multiSampleTypes.Count() > 0;
}

// The types were checked against the back buffer alone, so each is checked again with each depth
// format: 2 formats and 3 types make 6 checks. The pairs that fail are recorded, and the dialog
// hides them.
void CD3DDeviceCatalog::BuildConflicts(CD3DFormatCombo* combo)
{
    for (uint32_t d = 0; d < combo->depthStencilFormats.Count(); ++d) {
        const Format depth = *EntryAt<Format>(combo->depthStencilFormats, d);
        for (uint32_t m = 0; m < combo->multiSampleTypes.Count(); ++m) {
            const uint32_t type = *EntryAt<uint32_t>(combo->multiSampleTypes, m);
            if (Succeeded(d3d->CheckDeviceMultiSampleType(combo->adapterOrdinal, combo->deviceType, depth, combo->windowed != 0, type, nullptr)))
                continue;
            const CD3DDSMSConflict conflict{depth, type};
            combo->conflicts.Add(&conflict);
        }
    }
}

bool CD3DDeviceCatalog::Accepts(const Caps& caps, uint32_t behaviour, Format backBuffer) const
{
    // Without a test function every device is accepted; otherwise a failing result refuses this
    // behaviour and back buffer.
    return !deviceTest || Succeeded(deviceTest(caps, behaviour, backBuffer));
}

// Adds the fastest kinds first, which makes them the dialog's fallback. Without hardware transform
// and lighting only software processing remains, and if the device test refuses that too, the
// combination is dropped.
bool CD3DDeviceCatalog::BuildVertexProcessingTypes(const CD3DDeviceEntry* device, CD3DFormatCombo* combo)
{
    const Caps& caps = device->caps;
    const Format bb = combo->backBufferFormat;
    auto add = [&](uint32_t type) { combo->vertexProcessingTypes.Add(&type); };
    if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        if ((caps.DevCaps & D3DDEVCAPS_PUREDEVICE) &&
            Accepts(caps, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, bb))
            add(PURE_HARDWARE_VP);
        if (Accepts(caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, bb))
            add(HARDWARE_VP);
        if (usesMixedVP && Accepts(caps, D3DCREATE_MIXED_VERTEXPROCESSING, bb))
            add(MIXED_VP);
    }
    if (Accepts(caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, bb))
        add(SOFTWARE_VP);
    return combo->vertexProcessingTypes.Count() > 0;
}

void CD3DDeviceCatalog::BuildPresentIntervals(const CD3DDeviceEntry* device, CD3DFormatCombo* combo)
{
    for (uint32_t interval : {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_TWO,
                              D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR}) {
        // The default interval is 0, so the mask test below could not succeed for it; it is added
        // without a test.
        if (interval != D3DPRESENT_INTERVAL_DEFAULT) {
            // Intervals of two or more are for full screen: with immediate, one and two in the
            // caps, a window gets immediate, default and one, while full screen also gets two.
            if (combo->windowed && (interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
                                    interval == D3DPRESENT_INTERVAL_FOUR))
                continue;
            if (!(device->caps.PresentationIntervals & interval))
                continue;
        }
        combo->presentIntervals.Add(&interval);
    }
}
