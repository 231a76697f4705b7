#pragma once
// The device settings dialog: adapter, device type, window or full screen,
// formats, display mode, multisample type and quality, vertex processing
// and present interval, picked from the device catalogue on a copy of the
// chosen settings. Each change refills the lists that depend on it, writes
// the choice into the half of the copy in force and selects in every
// refilled list the copy's value (the first entry when it has none).

#include <functional>

#include "Platform/Window/PlatDialog.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dapp.h"

// Ids of the dialog's controls.
enum : uint32_t {
    IDC_DEVICE_COMBO = 3000,
    IDC_ADAPTER_COMBO = 3002,
    IDC_ADAPTERFORMAT_COMBO = 3003,
    IDC_RESOLUTION_COMBO = 3004,
    IDC_MULTISAMPLE_COMBO = 3005,
    IDC_REFRESHRATE_COMBO = 3006,
    IDC_BACKBUFFERFORMAT_COMBO = 3007,
    IDC_DEPTHSTENCILBUFFERFORMAT_COMBO = 3008,
    IDC_VERTEXPROCESSING_COMBO = 3009,
    IDC_PRESENTINTERVAL_COMBO = 3010,
    IDC_MULTISAMPLE_QUALITY_COMBO = 3011,
    IDC_WINDOW = 3016,
    IDC_FULLSCREEN = 3018,
};

// Dialog 344, "Direct3D Settings".
const plat::DialogTemplate& CD3DDeviceDialog_Template();

class CD3DDeviceDialog {
public:
    // Runs a started dialog until it has ended (the host's modal loop).
    using Runner = std::function<void(plat::Dialog&)>;

    CD3DDeviceDialog(CD3DDeviceCatalog* catalog, const CD3DChosenSettings& settings);

    // plat::kDialogOK or plat::kDialogCancel (cancel without a runner).
    int Show(const Runner& run);
    // The copy, with the choices made; the application's own after OK.
    const CD3DChosenSettings& Settings() const { return m_settings; }

private:
    void OnNotify(plat::Dialog& d, plat::DialogNotify what, uint32_t id);
    void Fill(uint32_t id, const char* text, uintptr_t data);
    // Selects the entry carrying `data`, else the first; false when empty.
    bool SelectData(uint32_t id, uintptr_t data);
    uintptr_t Chosen(uint32_t id) const;
    CD3DSettingsHalf& Half() { return m_settings.InForce(); }

    void AdapterChanged();
    void DeviceChanged();
    void WindowedChanged();
    void AdapterFormatChanged();
    void ResolutionChanged();
    void BackBufferFormatChanged();
    void DepthStencilFormatChanged();
    void MultiSampleTypeChanged();
    void UpdateOK();

    CD3DDeviceCatalog* m_catalog;
    CD3DChosenSettings m_settings;
    plat::Dialog* m_dialog = nullptr;
};

// The names the dialog lists.
const char* CD3DDeviceDialog_DeviceTypeName(uint32_t type);
const char* CD3DDeviceDialog_VertexProcessingName(uint32_t type);
const char* CD3DDeviceDialog_PresentIntervalName(uint32_t interval);
const char* CD3DDeviceDialog_MultiSampleName(uint32_t type);
