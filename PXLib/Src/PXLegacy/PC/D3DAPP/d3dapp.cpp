/*
 * Runs the life of a Direct3D application: it picks device settings, creates the device, keeps it
 * in step with the window and tears it down again. Create enumerates the devices, chooses a
 * windowed and a full-screen half of the settings and builds the environment from the half in
 * force. Size changes, mode switches and the device dialog then lead to a reset of the device or
 * to a release and new creation. Two flags record which device callbacks have succeeded, so that
 * release undoes just those. Pauses are counted and must be paired, and failures end in ShowError,
 * which can ask the window to close.
 */
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dapp.h"

#include <cstdio>
#include <cstring>

#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3ddialog.h"
#include "PXCallBack.h"
#include "PXConfig.h"
#include "PXInput.h"
#include "PXIni.h"
#include "PXSys.h"
#include "Platform/Kernel/PlatMessageBox.h"
#include "Platform/Kernel/PlatSystem.h"

using namespace plat::d3d;

namespace {

struct tErrorText {
    Result code;
    const char* text;
};

const tErrorText kErrors[] = {
    {D3DAPPERR_NODIRECT3D,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly installed on "
     "your\nsystem.  Also make sure that this program\nwas compiled with header files that match\nthe installed DirectX "
     "DLLs."},
    {D3DAPPERR_NOCOMPATIBLEDEVICES, "Could not find any compatible Direct3D\ndevices."},
    {D3DAPPERR_NOWINDOWABLEDEVICES,
     "This application cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
     "settings to a\n16- or 32-bit display mode and re-run this\napplication."},
    {D3DAPPERR_NOHARDWAREDEVICE, "No hardware-accelerated Direct3D devices\nwere found."},
    {D3DAPPERR_HALNOTCOMPATIBLE,
     "This application requires functionality that is\nnot available on your Direct3D hardware\naccelerator."},
    {D3DAPPERR_NOWINDOWEDHAL,
     "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running to see "
     "a\nlist of available devices and modes."},
    {D3DAPPERR_NODESKTOPHAL,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display settings.\nPress "
     "F2 while the app is running to see a\nlist of available devices and modes."},
    {D3DAPPERR_NOHALTHISMODE,
     "This application requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
     "current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of available devices and "
     "modes."},
    {D3DAPPERR_NONZEROREFCOUNT,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
    {D3DAPPERR_MEDIANOTFOUND, "Could not load required media."},
    {kD3DAppFileNotFound, "Could not load required media."},
    {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device."},
    {D3DAPPERR_NULLREFDEVICE,
     "Warning: Nothing will be rendered.\nThe reference rendering device was selected, but your\ncomputer only has a "
     "reduced-functionality reference device\ninstalled.  Install the DirectX SDK to get the full\nreference device.\n"},
    {E_OUTOFMEMORY, "Not enough memory."},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory."},
};

// The list stores untyped pointers, so T must be the type that was put in.
template <class T>
T* At(const CD3DArrayList& list, uint32_t i)
{
    return static_cast<T*>(list.GetAt(i));
}

// The first entry serves as the default choice; an empty list gives 0.
uint32_t FirstValue(const CD3DArrayList& list)
{
    return list.Count() ? *At<uint32_t>(list, 0) : 0;
}

// The "Config" section of "Config.ini", or null.
tPXIni::tVariable* ConfigIni(const char* name)
{
    return PXIni_FindVariable("Config", name);
}

// Offers every format combination of the devices that pass the filters,
// with its adapter's desktop mode, until `visit` answers true.
template <class Visit>
void WalkCombos(const CD3DDeviceCatalog& catalog, System* d3d, bool requireHal, bool requireRef, Visit&& visit)
{
    for (uint32_t a = 0; a < catalog.AdapterCount(); ++a) {
        CD3DAdapterEntry* adapter = catalog.Adapter(a);
        // Zeroed first, so a failed query leaves an empty mode and not leftover data.
        DisplayMode desktop{};
        d3d->GetAdapterDisplayMode(adapter->adapterOrdinal, &desktop);
        for (uint32_t d = 0; d < adapter->devices.Count(); ++d) {
            CD3DDeviceEntry* dev = At<CD3DDeviceEntry>(adapter->devices, d);
            // With both filters set no device can pass, as a device has only one type.
            if ((requireHal && dev->deviceType != D3DDEVTYPE_HAL) || (requireRef && dev->deviceType != D3DDEVTYPE_REF))
                continue;
            for (uint32_t c = 0; c < dev->formatCombos.Count(); ++c)
                if (visit(adapter, dev, At<CD3DFormatCombo>(dev->formatCombos, c), desktop))
                    return;
        }
    }
}

} // namespace

const char* CD3DApp_ErrorText(Result code)
{
    for (const tErrorText& e : kErrors)
        if (e.code == code)
            return e.text;
    return "Generic application error. Enable\ndebug output for detailed information.";
}

CD3DApplication::CD3DApplication()
{
    // The test captures this object, so the catalog must not use it after the application is gone.
    catalog.deviceTest = [this](const Caps& c, uint32_t behaviour, Format backBuffer) {
        return ConfirmCaps(c, behaviour, backBuffer);
    };
}

CD3DApplication::~CD3DApplication()
{
    Shutdown();
}

// Takes things down in the reverse order of their creation: device objects, catalog, then the
// Direct3D object. A second call finds both pointers null and skips those steps.
void CD3DApplication::Shutdown()
{
    if (device) {
        ReleaseEnvironment();
        OnShutdown();
    }
    catalog.Clear();
    if (d3d) {
        d3d->Release();
        d3d = nullptr;
    }
    // The catalog only borrowed this pointer, which has just been released.
    catalog.d3d = nullptr;
    // Paused once again, as constructed: the next Create's unpause makes it
    // active, where the count would otherwise run below zero.
    pauseCount = 1;
    active = false;
}

void CD3DApplication::ApplyWindowStyle()
{
    if (window)
        window->SetFullScreen(!windowed);
}

Format CD3DApplication::ChooseDepthFormat(const CD3DFormatCombo& combo)
{
    // D3DFMT_UNKNOWN stands for a combination that offers no depth format.
    return combo.depthStencilFormats.Count() ? *At<Format>(combo.depthStencilFormats, 0) : D3DFMT_UNKNOWN;
}

// Pauses nest, and the application is active only at a count of 0. If a menu pause raises it to 1
// and a device change to 2, the first unpause changes nothing visible and the second restarts the
// timer. Each Pause(true) therefore needs its own Pause(false).
void CD3DApplication::Pause(bool pause)
{
    pauseCount += pause ? 1 : -1;
    active = pauseCount == 0;
    PXSys_Print("Paused %d\n", pauseCount);
    // The timer stops only on the step from 0 to 1, and only if frames were moving; a timer the
    // user stopped is not started again by the unpause below.
    if (pause && pauseCount == 1 && frameMoving)
        CD3DFrameworkTimer(TIMER_STOP);
    if (!pause && pauseCount == 0 && frameMoving)
        CD3DFrameworkTimer(TIMER_START);
}

// Only records the wish: 1 means full screen, any other value windowed. It does not touch the
// window or the device.
void CD3DApplication::SetWindowedRequest(int32_t mode)
{
    windowed = mode != 1;
    settings.windowed = windowed;
}

// Runs the whole start-up in order: read the options, create the Direct3D object, enumerate,
// choose settings, run the one-time setup, create the device. Any failure after the Direct3D
// object exists goes through Shutdown before the error is shown.
Result CD3DApplication::Create(plat::Window* w, const CD3DModeRequest& mode)
{
    window = w;
    startFullscreen = PXConfig_GetInt("WINDOWED", 0) != 1;
    runOutOfFocus = PXConfig_GetInt("RunOutOfFocus", 0) != 0;
    // The ini variable, when present, overrides the WINDOWED option read above.
    if (tPXIni::tVariable* v = ConfigIni("fullscreen"))
        startFullscreen = v->GetInt() > 0;
    // Negative requests count as no anti-aliasing.
    requestedMultiSample = mode.antiAlias > 0 ? uint32_t(mode.antiAlias) : 0;

    d3d = createSystem ? createSystem() : nullptr;
    if (!d3d)
        return ShowError(D3DAPPERR_NODIRECT3D, MSGERR_APPMUSTEXIT);
    catalog.d3d = d3d;
    Result hr = catalog.Enumerate();
    if (Failed(hr)) {
        Shutdown();
        return ShowError(hr, MSGERR_APPMUSTEXIT);
    }
    if (window)
        screenRect = window->GetScreenRect();

    hr = ChooseInitialSettings(mode);
    if (Succeeded(hr)) {
        CD3DFrameworkTimer(TIMER_START);
        hr = InitOnce();
    }
    if (Succeeded(hr))
        hr = InitEnvironment();
    if (Failed(hr)) {
        Shutdown();
        return ShowError(hr, MSGERR_APPMUSTEXIT);
    }
    // Drops the initial pause count of 1 to 0, which makes the application active.
    Pause(false);
    return D3D_OK;
}

Result CD3DApplication::ChooseInitialSettings(const CD3DModeRequest& mode)
{
    // Both halves are worked out even though one is used at first, because SwitchFullscreen later
    // relies on the other.
    const bool full = ChooseFullscreenSettings(false, false, mode);
    const bool win = ChooseWindowedSettings(false, false);
    canRunWindowed = win;
    if (!full && !win)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;
    // Full screen is used when it was asked for, is possible and is not overruled by
    // forceWindowed, or when no windowed setting exists. With both possible and startFullscreen
    // false, the result is windowed.
    settings.windowed = !((startFullscreen && full && !(forceWindowed && win)) || !win);
    windowed = settings.windowed;
    return D3D_OK;
}

// Fills the windowed half with the best combination found, or returns false and leaves it
// unchanged. The filters limit the search to hardware or reference devices.
bool CD3DApplication::ChooseWindowedSettings(bool requireHal, bool requireRef)
{
    CD3DAdapterEntry* bestAdapter = nullptr;
    CD3DDeviceEntry* bestDevice = nullptr;
    CD3DFormatCombo* best = nullptr;
    DisplayMode bestDesktop{};
    WalkCombos(catalog, d3d, requireHal, requireRef,
               [&](CD3DAdapterEntry* adapter, CD3DDeviceEntry* dev, CD3DFormatCombo* combo, const DisplayMode& desktop) {
                   // A window shares the desktop, so only combinations in the desktop's own format
                   // qualify.
                   if (!combo->windowed || combo->adapterFormat != desktop.Format)
                       return false;
                   const bool hal = dev->deviceType == D3DDEVTYPE_HAL;
                   // The first match is taken. After that a combination replaces it only if it is
                   // the first hardware one, or is hardware with a back buffer in the adapter's
                   // format.
                   if (best && (bestDevice->deviceType == D3DDEVTYPE_HAL || !hal) &&
                       !(hal && combo->backBufferFormat == combo->adapterFormat))
                       return false;
                   bestAdapter = adapter;
                   bestDevice = dev;
                   best = combo;
                   bestDesktop = desktop;
                   // Nothing later can be preferred to hardware with this back buffer format, so
                   // the search ends here.
                   return hal && combo->backBufferFormat == D3DFMT_A8R8G8B8;
               });
    if (!best)
        return false;
    CD3DSettingsHalf& h = settings.windowedHalf;
    h = CD3DSettingsHalf();
    h.adapter = bestAdapter;
    h.device = bestDevice;
    h.combo = best;
    h.mode = bestDesktop;
    int cw = 0, ch = 0;
    // Without a window, or when its client area is empty, the default size kept in the application
    // is used.
    if (window)
        window->ClientSize(&cw, &ch);
    h.clientWidth = cw > 0 ? uint32_t(cw) : clientWidth;
    h.clientHeight = ch > 0 ? uint32_t(ch) : clientHeight;
    if (catalog.usesDepthBuffer)
        h.depthFormat = ChooseDepthFormat(*best);
    h.multiSampleType = FirstValue(best->multiSampleTypes);
    h.vertexProcessingType = FirstValue(best->vertexProcessingTypes);
    h.presentInterval = FirstValue(best->presentIntervals);
    h.multiSampleQuality = 0;
    return true;
}

// The full-screen counterpart of ChooseWindowedSettings. It also has to settle on a display mode,
// and it returns false if none can be found.
bool CD3DApplication::ChooseFullscreenSettings(bool requireHal, bool requireRef, const CD3DModeRequest& mode)
{
    CD3DAdapterEntry* bestAdapter = nullptr;
    CD3DDeviceEntry* bestDevice = nullptr;
    CD3DFormatCombo* best = nullptr;
    DisplayMode bestDesktop{};
    WalkCombos(catalog, d3d, requireHal, requireRef,
               [&](CD3DAdapterEntry* adapter, CD3DDeviceEntry* dev, CD3DFormatCombo* combo, const DisplayMode& desktop) {
                   if (combo->windowed)
                       return false;
                   const bool hal = dev->deviceType == D3DDEVTYPE_HAL;
                   const bool onDesktop = combo->adapterFormat == desktop.Format;
                   // In addition to the windowed rules, a hardware combination in the desktop's
                   // format replaces one that would need a different format.
                   if (best && (bestDevice->deviceType == D3DDEVTYPE_HAL || !hal) &&
                       !(hal && best->adapterFormat != bestDesktop.Format && onDesktop) &&
                       !(hal && onDesktop && combo->backBufferFormat == combo->adapterFormat))
                       return false;
                   bestAdapter = adapter;
                   bestDevice = dev;
                   best = combo;
                   bestDesktop = desktop;
                   return hal && onDesktop && combo->backBufferFormat == D3DFMT_A8R8G8B8;
               });
    if (!best)
        return false;
    DisplayMode chosen{};
    // The settings are written only after a mode was found, so a failure here leaves the old
    // full-screen half as it was.
    if (!CD3DChooseFullscreenMode(*bestAdapter, best->adapterFormat, bestDesktop, mode, limits, &chosen))
        return false;
    CD3DSettingsHalf& h = settings.fullscreenHalf;
    h = CD3DSettingsHalf();
    h.adapter = bestAdapter;
    h.device = bestDevice;
    h.combo = best;
    h.mode = chosen;
    if (catalog.usesDepthBuffer && best->depthStencilFormats.Count())
        h.depthFormat = *At<Format>(best->depthStencilFormats, 0);
    h.multiSampleType = FirstValue(best->multiSampleTypes);
    h.vertexProcessingType = FirstValue(best->vertexProcessingTypes);
    h.multiSampleQuality = 0;
    h.presentInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return true;
}

void CD3DApplication::BuildPresentParameters()
{
    // Follows settings.windowed, so that flag must be right before this is called.
    const CD3DSettingsHalf& h = settings.InForce();
    PresentParameters& p = presentParams;
    p = PresentParameters();
    p.Windowed = settings.windowed;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Flags = 0;
    p.MultiSampleType = h.multiSampleType;
    p.MultiSampleQuality = h.multiSampleQuality;
    if (catalog.usesDepthBuffer) {
        p.EnableAutoDepthStencil = true;
        p.AutoDepthStencilFormat = h.depthFormat;
        // Direct3D does not let the back buffer be locked unless this was asked for at creation.
        if (PXConfig_GetInt("screenshots", 0) == 1)
            p.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        // Replaces the chosen depth format with one whose contents can be locked and read.
        if (PXConfig_GetInt("screenshotsz", 0) == 1)
            p.AutoDepthStencilFormat = D3DFMT_D32F_LOCKABLE;
    }
    if (settings.windowed) {
        p.BackBufferWidth = h.clientWidth;
        p.BackBufferHeight = h.clientHeight;
        p.BackBufferFormat = h.combo ? h.combo->backBufferFormat : D3DFMT_X8R8G8B8;
        // Direct3D requires a refresh rate of 0 for a windowed device.
        p.FullScreen_RefreshRateInHz = 0;
    } else {
        p.BackBufferWidth = h.mode.Width;
        p.BackBufferHeight = h.mode.Height;
        p.BackBufferFormat = h.mode.Format;
        p.FullScreen_RefreshRateInHz = h.mode.RefreshRate;
    }
    // LOCVSYNC overrides the chosen interval: 0 presents at once, 1 waits for the vertical blank,
    // any other value keeps the setting.
    switch (PXConfig_GetInt("LOCVSYNC", -1)) {
    case 0: p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE; break;
    case 1: p.PresentationInterval = D3DPRESENT_INTERVAL_ONE; break;
    default: p.PresentationInterval = h.presentInterval; break;
    }
}

// Recreates the device after the settings have changed. On failure the error is narrowed to out of
// video memory or a failed reset, and the window leaves full screen first, so the message can be
// seen on the desktop.
Result CD3DApplication::RebuildEnvironment()
{
    ReleaseEnvironment();
    Result hr = InitEnvironment();
    if (Failed(hr)) {
        if (hr != D3DERR_OUTOFVIDEOMEMORY)
            hr = D3DAPPERR_RESETFAILED;
        if (!windowed) {
            windowed = settings.windowed = true;
            ApplyWindowStyle();
        }
        ShowError(hr, MSGERR_APPMUSTEXIT);
    }
    return hr;
}

// Creates the device from the settings in force and runs the created and reset callbacks. If a
// hardware device fails on the callbacks, it can try once more on the reference device. A return
// of D3D_OK means both callbacks succeeded.
Result CD3DApplication::InitEnvironment()
{
    plat::MemoryStatus ms{};
    // Whole megabytes, rounded up to a multiple of 16, so 1010 becomes 1024.
    if (plat::GetMemoryStatus(&ms))
        physicalMemoryMB = uint32_t(((ms.totalPhysical >> 20) + 15) / 16 * 16);
    videoMemoryMB = 0;

    CD3DSettingsHalf& h = settings.InForce();
    if (!h.device)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;
    windowed = settings.windowed;
    ApplyWindowStyle();
    BuildPresentParameters();

    if (h.device->caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE)
        ShowError(D3DAPPERR_NULLREFDEVICE, MSGWARN_CONTINUE);

    // The requested anti-aliasing, or the largest type below it the
    // combination offers.
    uint32_t type = 0;
    // With types 0, 2 and 4 on offer, a request for 3 ends up as 2.
    for (uint32_t i = 0; i < h.combo->multiSampleTypes.Count(); ++i) {
        const uint32_t t = *At<uint32_t>(h.combo->multiSampleTypes, i);
        if (t <= requestedMultiSample && t > type)
            type = t;
    }
    offscreenMultiSample = 0;
    // The second byte of the version is the major number, so 0xFFFF0200 gives 2. From 2 on the
    // back buffer is created without multisampling and the type is kept in offscreenMultiSample;
    // below that the back buffer itself gets it.
    if ((h.device->caps.PixelShaderVersion >> 8 & 0xFF) < 2) {
        presentParams.MultiSampleType = type;
    } else {
        presentParams.MultiSampleType = 0;
        offscreenMultiSample = type;
    }
    // Stays at 4 unless the chosen type has an entry in the quality list, which runs parallel to
    // the list of types and may be shorter.
    maxAAQuality = 4;
    for (uint32_t i = 0; i < h.combo->multiSampleTypes.Count(); ++i)
        if (*At<uint32_t>(h.combo->multiSampleTypes, i) == h.multiSampleType && i < h.combo->multiSampleQualities.Count())
            maxAAQuality = *At<uint32_t>(h.combo->multiSampleQualities, i);

    static const uint32_t kBehaviour[] = {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE};
    // An unknown type falls back to software processing. The preserve flag stops Direct3D from
    // lowering the floating-point precision of the calling thread.
    uint32_t behaviour = kBehaviour[h.vertexProcessingType < 4 ? h.vertexProcessingType : 0] | D3DCREATE_FPU_PRESERVE;

    Result hr = d3d->CreateDevice(h.adapter->adapterOrdinal, h.device->deviceType, window, behaviour, &presentParams,
                                  &device);
    if (Failed(hr)) {
        // The caller ends the process with a failure status.
        std::fputs("D3D Error: Failed to CreateDevice\n", stdout);
        device = nullptr;
        return hr;
    }
    device->GetDeviceCaps(&caps);
    // Whole megabytes, a power of two from 16 to 4096.
    videoMemoryMB = 16;
    // Doubles until the available memory fits: 500 MB gives 512, and exactly 512 MB also gives
    // 512.
    while (videoMemoryMB < 4096 && uint64_t(videoMemoryMB) << 20 < device->GetAvailableTextureMem())
        videoMemoryMB <<= 1;
    behaviourFlags = behaviour;
    const bool hal = h.device->deviceType == D3DDEVTYPE_HAL;
    const char* type0 = hal ? "HAL" : h.device->deviceType == D3DDEVTYPE_REF ? "REF" : "SW";
    const char* vp = h.vertexProcessingType == PURE_HARDWARE_VP ? (hal ? " (pure hw vp)" : " (simulated pure hw vp)")
                     : h.vertexProcessingType == HARDWARE_VP   ? (hal ? " (hw vp)" : " (simulated hw vp)")
                     : h.vertexProcessingType == MIXED_VP      ? (hal ? " (mixed vp)" : " (simulated mixed vp)")
                                                               : " (sw vp)";
    char stats[640];
    std::snprintf(stats, sizeof stats, "%s%s%s%s", type0, vp, hal ? ": " : "",
                  hal ? h.adapter->identifier.Description : "");
    CD3DUtil_CopyString(deviceStats, stats, sizeof deviceStats);

    // The back buffer description is refreshed before the callbacks, so they can size their
    // resources by it.
    AfterBackBufferChange();
    hr = OnDeviceCreated();
    if (Succeeded(hr)) {
        // Each flag is set only after its callback has succeeded, and ReleaseEnvironment goes by
        // these flags.
        deviceObjectsCreated = true;
        hr = OnDeviceReset(2);
        if (Succeeded(hr)) {
            deviceObjectsRestored = true;
            return D3D_OK;
        }
        plat::MessageBox("Failed to Restore", "Start");
        // The restored flag is still false, so ReleaseEnvironment would not make this call; it is
        // made here to free whatever the failed callback did create. The same goes for
        // OnDeviceDestroyed below.
        OnDeviceLost(2);
    } else {
        OnDeviceDestroyed();
    }
    ReleaseEnvironment();
    // A missing file would be missing on any device, so there is no second try for it. The
    // settings search comes last because it overwrites the windowed half. Since it picks a
    // reference device, the retry cannot come back here for another.
    if (hr == D3DAPPERR_MEDIANOTFOUND || hr == kD3DAppFileNotFound || !hal || !ChooseWindowedSettings(false, true))
        return hr;
    // Try again on the reference device, in a window.
    settings.windowed = windowed = true;
    ApplyWindowStyle();
    ShowError(hr, MSGWARN_SWITCHEDTOREF);
    return InitEnvironment();
}

void CD3DApplication::AfterBackBufferChange()
{
    Surface* back = nullptr;
    if (Succeeded(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        back->GetDesc(&backBufferDesc);
        // GetBackBuffer adds a reference. Kept, it would make a later Reset fail and leave the
        // device with a nonzero count on release.
        back->Release();
    }
    if (!window)
        return;
    // The cursor is held inside the client area only in full screen; in every other case an
    // earlier clip is lifted.
    if (!windowed && clipCursorWhenFullscreen) {
        int w = 0, h = 0;
        window->ClientSize(&w, &h);
        const int rect[4] = {0, 0, w, h};
        window->ClipCursor(rect);
    } else {
        window->ClipCursor(nullptr);
    }
}

// Resets the existing device with presentParams, which the caller must have brought up to date.
// Resources have to be given up before the Reset and restored after it, as Direct3D refuses to
// reset while default-pool resources are alive.
Result CD3DApplication::ResetEnvironment()
{
    if (deviceObjectsRestored) {
        // Cleared before anything can fail, so a later call or release does not report the loss a
        // second time.
        deviceObjectsRestored = false;
        OnDeviceLost(3);
    }
    Result hr = device->Reset(&presentParams);
    // After a driver error the device cannot be trusted to reset, so it is built anew.
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        ReleaseEnvironment();
        return InitEnvironment();
    }
    if (Failed(hr))
        return hr;
    AfterBackBufferChange();
    hr = OnDeviceReset(3);
    if (Failed(hr)) {
        plat::MessageBox("Failed to Restore 1", "Start");
        OnDeviceLost(3);
        return hr;
    }
    deviceObjectsRestored = true;
    // While frames are stopped, one single step is requested so that the new back buffer gets
    // drawn. Starting and stopping the timer moves its stop time to now.
    if (!frameMoving) {
        singleStep = true;
        CD3DFrameworkTimer(TIMER_START);
        CD3DFrameworkTimer(TIMER_STOP);
    }
    return D3D_OK;
}

// Undoes InitEnvironment in reverse, skipping whatever did not succeed. It can be called at any
// stage, including with no device.
void CD3DApplication::ReleaseEnvironment()
{
    if (deviceObjectsRestored) {
        deviceObjectsRestored = false;
        OnDeviceLost(2);
    }
    if (deviceObjectsCreated) {
        deviceObjectsCreated = false;
        OnDeviceDestroyed();
    }
    if (device) {
        // A count above 0 means some object created from the device still holds it, which is
        // reported as an error.
        const uint32_t left = device->Release();
        device = nullptr;
        if (left > 0)
            ShowError(D3DAPPERR_NONZEROREFCOUNT, MSGERR_APPMUSTEXIT);
    }
}

// Flips between window and full screen, using the other half of the settings. If that fails, it
// falls back to windowed style and reports a fatal error. The pause taken at the start is released
// on both ways out.
Result CD3DApplication::SwitchFullscreen()
{
    Pause(true);
    const CD3DSettingsHalf before = settings.InForce();
    windowed = !windowed;
    settings.windowed = windowed;
    // Changing the window style can cause size messages. Without this flag HandleSizeChange could
    // reset the device in the middle of the switch.
    ignoreSizeChange = true;
    ApplyWindowStyle();
    const CD3DSettingsHalf& now = settings.InForce();
    Result hr;
    if (!now.device) {
        // A device cannot move to another adapter or change its type, so either difference needs a
        // new one; otherwise a reset is enough.
        hr = E_FAIL;
    } else if (before.adapter != now.adapter || before.device->deviceType != now.device->deviceType) {
        ReleaseEnvironment();
        hr = InitEnvironment();
    } else {
        BuildPresentParameters();
        hr = ResetEnvironment();
    }
    ignoreSizeChange = false;
    if (Succeeded(hr)) {
        Pause(false);
        return D3D_OK;
    }
    if (hr != D3DERR_OUTOFVIDEOMEMORY)
        hr = D3DAPPERR_RESETFAILED;
    if (!windowed) {
        windowed = settings.windowed = true;
        ApplyWindowStyle();
    }
    Pause(false);
    return ShowError(hr, MSGERR_APPMUSTEXIT);
}

// Lets the user choose a device in a dialog and rebuilds the environment with the result.
// Cancelling leaves the settings alone and returns D3D_OK.
Result CD3DApplication::ChangeDevice()
{
    // The dialog is shown over a windowed application, so full screen is left first; if that fails
    // there is no dialog.
    if (!windowed && canRunWindowed && !forceWindowed) {
        if (Failed(SwitchFullscreen()))
            return E_FAIL;
    }
    Result hr = D3D_OK;
    if (canRunWindowed) {
        CD3DDeviceDialog dialog(&catalog, settings);
        if (dialog.Show(runDeviceDialog) == plat::kDialogOK) {
            // The dialog hands back a complete set of settings, so the current client size is
            // saved and put back into it.
            const uint32_t clientW = settings.windowedHalf.clientWidth, clientH = settings.windowedHalf.clientHeight;
            settings = dialog.Settings();
            settings.windowedHalf.clientWidth = clientW;
            settings.windowedHalf.clientHeight = clientH;
            windowed = settings.windowed;
            // InitEnvironment derives the multisample type from this request, so without the
            // update the dialog's choice would be lost.
            requestedMultiSample = settings.InForce().multiSampleType;
            if (window && windowed && clientW > 0 && clientH > 0)
                window->SetClientSize(int(clientW), int(clientH));
            hr = RebuildEnvironment();
        }
    } else {
        PXSys_Print("Application Cant run in windowed mode possibly due to desktop settings.\nForced into FullScreen!");
    }
    if (!frameMoving) {
        singleStep = true;
        CD3DFrameworkTimer(TIMER_START);
        CD3DFrameworkTimer(TIMER_STOP);
    }
    return hr;
}

// Called when a resize ends. The device is reset only for a windowed application whose size really
// changed; otherwise the listeners are merely told.
void CD3DApplication::HandleSizeChange(int32_t width, int32_t height)
{
    if (ignoreSizeChange)
        return;
    CD3DSettingsHalf& h = settings.windowedHalf;
    if (!windowed || width <= 0 || height <= 0 ||
        (uint32_t(width) == h.clientWidth && uint32_t(height) == h.clientHeight)) {
        FireDisplayChange(1);
        return;
    }
    Pause(true);
    h.clientWidth = uint32_t(width);
    h.clientHeight = uint32_t(height);
    // Only the two size fields are changed, so the multisample type that InitEnvironment put into
    // presentParams stays in force.
    presentParams.BackBufferWidth = h.clientWidth;
    presentParams.BackBufferHeight = h.clientHeight;
    // Without a device the new size is just stored.
    if (device) {
        const Result hr = ResetEnvironment();
        if (Failed(hr))
            ShowError(hr == D3DERR_OUTOFVIDEOMEMORY ? hr : D3DAPPERR_RESETFAILED, MSGERR_APPMUSTEXIT);
    }
    Pause(false);
    FireDisplayChange(1);
}

void CD3DApplication::FireDisplayChange(int32_t kind)
{
    // Listeners get the address of a parameter, so they must read it during the call and not keep
    // the pointer.
    PXCallBack_Fire(PXCallBack_DisplayChangeList, &kind);
}

// Shows the text for the code and returns the same code, so callers can report and return in one
// statement. After one fatal error all further messages are suppressed, which hides the follow-up
// failures of the shutdown.
Result CD3DApplication::ShowError(Result code, int kind)
{
    if (fatalErrorShown)
        return code;
    char text[1024];
    const char* tail = kind == MSGERR_APPMUSTEXIT  ? "\n\nThis application will now exit."
                       : kind == MSGWARN_SWITCHEDTOREF ? "\n\nSwitching to the reference rasterizer,\na software device "
                                                        "that implements the entire\nDirect3D feature set, but runs "
                                                        "very slowly."
                                                      : "";
    std::snprintf(text, sizeof text, "%s%s", CD3DApp_ErrorText(code), tail);
    plat::MessageBox(text, windowTitle);
    if (kind == MSGERR_APPMUSTEXIT) {
        fatalErrorShown = true;
        if (window) {
            // The close is posted and not carried out here, so the caller finishes its own cleanup
            // first.
            plat::WindowEvent close;
            close.type = plat::WindowEventType::Close;
            window->PostEvent(close);
        }
    }
    return code;
}

// Handles one window event; 1 means it was dealt with here, 0 leaves it to the window's other
// handling.
int32_t CD3DApplication::HandleMessage(const plat::WindowEvent& e)
{
    using plat::WindowEventType;
    switch (e.type) {
    case WindowEventType::Size:
        switch (e.sizeKind) {
        case plat::SizeKind::Minimized:
            if (!windowed && clipCursorWhenFullscreen && window)
                window->ClipCursor(nullptr);
            // Repeated minimise events must pause only once, because restoring unpauses only once.
            if (!minimised)
                Pause(true);
            minimised = true;
            maximised = false;
            break;
        case plat::SizeKind::Maximized:
            if (minimised)
                Pause(false);
            minimised = false;
            maximised = true;
            FireDisplayChange(kSizeMaximized);
            break;
        case plat::SizeKind::Restored:
            // Coming back from maximised involves no pause, so only the flag changes. Coming back
            // from minimised releases the pause taken above.
            if (maximised) {
                maximised = false;
            } else if (minimised) {
                minimised = false;
                Pause(false);
                plat::WindowEvent activate;
                activate.type = WindowEventType::Activate;
                activate.active = true;
                if (window)
                    window->Dispatch(activate);  // the whole window procedure hears it
                else
                    HandleMessage(activate);
            }
            FireDisplayChange(kSizeRestored);
            break;
        case plat::SizeKind::EndResize:
            HandleSizeChange(e.width, e.height);
            break;
        }
        return 0;
    case WindowEventType::Command:
        switch (e.command) {
        case IDM_CHANGEDEVICE:
            // ChangeDevice may pause and unpause on its own while switching modes; this outer
            // pause keeps the application inactive until it is all done.
            Pause(true);
            ChangeDevice();
            Pause(false);
            FireDisplayChange(1);
            return 1;
        case IDM_TOGGLEFULLSCREEN: SwitchFullscreen(); return 1;
        case IDM_TOGGLESTART:
            frameMoving = !frameMoving;
            CD3DFrameworkTimer(frameMoving ? TIMER_START : TIMER_STOP);
            return 1;
        case IDM_SINGLESTEP:
            singleStep = true;
            return 1;
        default: return 0;
        }
    case WindowEventType::SystemCommand:
        // Moving the window by system command is refused in both modes. In full screen, sizing,
        // maximising, the key menu, the screen saver and monitor power-down are refused as well.
        if (e.command == plat::kSysCommandMove)
            return 1;
        if (!windowed &&
            (e.command == plat::kSysCommandSize || e.command == plat::kSysCommandMaximize ||
             e.command == plat::kSysCommandKeyMenu || e.command == plat::kSysCommandScreenSave ||
             e.command == plat::kSysCommandMonitorPower))
            return 1;
        return 0;
    case WindowEventType::SetCursor:
        // When inactive, or outside the client area of a window, the cursor is left to the system.
        if (!active || (windowed && !e.inClient))
            return 0;
        if (window)
            window->ShowCursor(false);
        if (device && showCursorWhenFullscreen)
            device->ShowCursor(true);
        return 1;
    case WindowEventType::NcHitTest: return windowed ? 0 : 1;  // full screen: all client
    case WindowEventType::MouseMove:
    case WindowEventType::MouseButton:
    case WindowEventType::MouseWheel:
    case WindowEventType::MouseLeave:
        // Mouse events are passed on to the cursor only while the application is active, has a
        // device and PXInput does not own the mouse.
        if (!active || !device || PXInput_OwnsMouse())
            return 0;
        if (e.type == WindowEventType::MouseMove)
            device->SetCursorPosition(e.x, e.y, 0);
        return PXInput_HandMouseToCursor(e) ? 1 : 0;
    // Entering and leaving a menu form a pair, so the pause count returns to its earlier value.
    case WindowEventType::EnterMenuLoop: Pause(true); return 0;
    case WindowEventType::ExitMenuLoop: Pause(false); return 0;
    case WindowEventType::PowerBroadcast: return 1;  // a suspend query is refused; resume answered
    default: return 0;
    }
}
