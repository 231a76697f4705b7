#pragma once
// The device catalogue: every adapter, its display modes, its device types
// and the format combinations each accepts, with their depth-stencil
// formats, multisample types, vertex processing types and present intervals.

#include <functional>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/dxutil.h"

// Vertex processing types of a combination.
enum { SOFTWARE_VP = 0, MIXED_VP = 1, HARDWARE_VP = 2, PURE_HARDWARE_VP = 3 };

struct CD3DDSMSConflict {
    plat::d3d::Format depthFormat;
    uint32_t multiSampleType;
};

struct CD3DFormatCombo {
    uint32_t adapterOrdinal = 0;
    uint32_t deviceType = 0;
    plat::d3d::Format adapterFormat = plat::d3d::D3DFMT_UNKNOWN;
    plat::d3d::Format backBufferFormat = plat::d3d::D3DFMT_UNKNOWN;
    uint8_t windowed = 0;
    CD3DArrayList depthStencilFormats{CD3DARRAYLIST_VALUE, sizeof(plat::d3d::Format)};
    CD3DArrayList multiSampleTypes{CD3DARRAYLIST_VALUE, sizeof(uint32_t)};
    CD3DArrayList multiSampleQualities{CD3DARRAYLIST_VALUE, sizeof(uint32_t)};
    CD3DArrayList conflicts{CD3DARRAYLIST_VALUE, sizeof(CD3DDSMSConflict)};
    CD3DArrayList vertexProcessingTypes{CD3DARRAYLIST_VALUE, sizeof(uint32_t)};
    CD3DArrayList presentIntervals{CD3DARRAYLIST_VALUE, sizeof(uint32_t)};
};

struct CD3DDeviceEntry {
    uint32_t adapterOrdinal = 0;
    uint32_t deviceType = 0;
    plat::d3d::Caps caps;
    CD3DArrayList formatCombos{CD3DARRAYLIST_POINTER, 0};
    ~CD3DDeviceEntry();
};

struct CD3DAdapterEntry {
    uint32_t adapterOrdinal = 0;
    plat::d3d::AdapterIdentifier identifier{};
    CD3DArrayList displayModes{CD3DARRAYLIST_VALUE, sizeof(plat::d3d::DisplayMode)};
    CD3DArrayList devices{CD3DARRAYLIST_POINTER, 0};
    ~CD3DAdapterEntry();
};

class CD3DDeviceCatalog {
public:
    // The device test: caps, behaviour flags of the vertex processing type,
    // back-buffer format; a failure code refuses the type.
    using DeviceTest = std::function<plat::d3d::Result(const plat::d3d::Caps&, uint32_t, plat::d3d::Format)>;

    CD3DDeviceCatalog();
    ~CD3DDeviceCatalog();
    CD3DDeviceCatalog(const CD3DDeviceCatalog&) = delete;
    CD3DDeviceCatalog& operator=(const CD3DDeviceCatalog&) = delete;

    // E_FAIL without a system object; E_OUTOFMEMORY when an entry cannot be
    // allocated (the catalogue stays partly filled).
    plat::d3d::Result Enumerate();
    void Clear();

    uint32_t AdapterCount() const { return adapters.Count(); }
    CD3DAdapterEntry* Adapter(uint32_t i) const { return static_cast<CD3DAdapterEntry*>(adapters.GetAt(i)); }

    plat::d3d::System* d3d = nullptr;
    DeviceTest deviceTest;

    uint32_t minFullscreenWidth = 640;
    uint32_t minFullscreenHeight = 480;
    uint32_t minColorChannelBits = 5;
    uint32_t minAlphaChannelBits = 0;
    uint32_t minDepthBits = 15;
    uint32_t minStencilBits = 0;
    bool usesDepthBuffer = false;
    bool usesMixedVP = true;
    bool requiresWindowed = false;
    bool requiresFullscreen = false;

    CD3DArrayList allowedAdapterFormats{CD3DARRAYLIST_VALUE, sizeof(plat::d3d::Format)};
    CD3DArrayList adapters{CD3DARRAYLIST_POINTER, 0};

private:
    plat::d3d::Result EnumerateDevices(CD3DAdapterEntry* adapter, const CD3DArrayList& adapterFormats);
    plat::d3d::Result EnumerateCombos(CD3DDeviceEntry* device, const CD3DArrayList& adapterFormats);
    bool BuildDepthStencilFormats(CD3DFormatCombo* combo);
    bool BuildMultiSampleTypes(CD3DFormatCombo* combo);
    void BuildConflicts(CD3DFormatCombo* combo);
    bool BuildVertexProcessingTypes(const CD3DDeviceEntry* device, CD3DFormatCombo* combo);
    void BuildPresentIntervals(const CD3DDeviceEntry* device, CD3DFormatCombo* combo);
    bool Accepts(const plat::d3d::Caps& caps, uint32_t behaviour, plat::d3d::Format backBuffer) const;
};

uint32_t CD3DColorChannelBits(plat::d3d::Format format);
uint32_t CD3DAlphaChannelBits(plat::d3d::Format format);
uint32_t CD3DDepthBits(plat::d3d::Format format);
uint32_t CD3DStencilBits(plat::d3d::Format format);
