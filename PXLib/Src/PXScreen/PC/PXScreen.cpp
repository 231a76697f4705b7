// The screen: the window and the device behind it (through the engine's
// application object), the render-target stack, clears, the fade, the
// multisampled frame target, screenshots, occlusion queries and the end of
// every frame.

#include "PXScreen.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MS3DDevice.h"
#include "MSScreen.h"
#include "MSSys.h"
#include "PCBitmap.h"
#include "PXBitmap.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXCallBack.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXFile.h"
#include "PXIni.h"
#include "PXFont.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3ddialog.h"
#include "PXLib/Src/PXScreen/PC/msd3d.h"
#include "Platform/Window/PlatDialog.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/Kernel/PlatClock.h"

using namespace plat::d3d;

namespace {

void MultiResScreenSize(int32_t* width, int32_t* height)
{
    *width = PXScreen_GetWidth();
    *height = PXScreen_GetHeight();
}
// Multi-resolution data chooses its order for this screen's size, from the
// start (the size before the screen opens included).
[[maybe_unused]] const bool g_multiResSized = (PXMultiRes_SetScreenSize(&MultiResScreenSize), true);

// The window's GL context hosts the device; present swaps the window.
class WindowHost final : public GLHost {
public:
    // The window is not owned: MakeWindow creates the host beside g_screen.window, and DropWindow
    // discards both.
    explicit WindowHost(plat::Window* window) : m_window(window) {}
    bool MakeCurrent() override { return m_window->MakeCurrent(); }
    bool HasWindow() const override { return true; }
    void Present() override { m_window->Present(); }

private:
    plat::Window* m_window;
};

// The multisampled frame: its colour and depth surfaces and the target
// "//Orvane/PPDefault" they resolve into.
class tPostProcess final : public MSD3DResource {
public:
    tPostProcess() : MSD3DResource("Undefined") {}
    // The surfaces go with the object, but target does not: PXScreen_Destroy releases it before
    // the delete.
    ~tPostProcess() override { OnDeviceLost(2); }
    bool OnDeviceReset(int32_t reason) override;
    bool OnDeviceLost(int32_t reason) override;

    uint32_t multiSample = 0;
    tPCBitmap* target = nullptr;
    Surface* colour = nullptr;
    Surface* depth = nullptr;
};

// An empty current descriptor stands for the back buffer. stack holds the targets to return to,
// with depth as the number in use. created makes a second OpenScreen or PXScreen_Destroy return at
// once.
struct tScreen {
    ePXScreenBackEnd backEnd = PXSCREEN_AUTO;
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<WindowHost> host;
    System* headlessSystem = nullptr;
    bool created = false;

    tPXRenderTargetDesc current;
    tPXRenderTargetDesc stack[kPXScreen_TargetStackSize];
    int32_t depth = 0;
    bool depthAttached = true;
    bool targetIsMultisampled = false;
    int32_t targetPixelWidth = 0;
    int32_t targetPixelHeight = 0;

    uint32_t clearColour = 0;
    uint32_t clearFlags = 13;
    float refreshRate = 50.0f;
    bool limiter = true;
    uint64_t frames = 0;
    bool deviceReady = true;
    // Kept beside the quit flag in MSScreen; PXScreen_QuitReceived looks at both.
    bool quit = false;

    std::string screenshotPath;
    bool screenshotDone = false;
    std::string lastScreenshot;
    tPostProcess* postProcess = nullptr;
    tPCBitmap* scratch = nullptr;
    int32_t scratchCounter = 0;
    bool blockWhenInactive = true;
};

// Never destroyed: tearing a window and its GL context down from exit handlers
// (after a lost display, say) can hang in the driver. The orderly shutdown
// releases everything explicitly.
tScreen& g_screen = *new tScreen;

d3d_globals& App()
{
    return PXD3D_Globals();
}

Device* Dev()
{
    return App().device;
}

// No device counts as lost, so false also promises that Dev() is not null.
bool Lost()
{
    return App().deviceLost || !Dev();
}

System* ScreenSystem()
{
    return App().d3d;
}

tPXBitmap* ScreenWhiteTexture()
{
    return App().WhiteTexture();
}

void ScreenVirtualRectToPixels(float out[4], const float rect[4])
{
    tMSScreenRect px;
    MSScreen_VirtualRectToPixels(&px, {rect[0], rect[1], rect[2], rect[3]});
    out[0] = px.x0;
    out[1] = px.y0;
    out[2] = px.x1;
    out[3] = px.y1;
}

// The device layer and the modules drawing on the device ask through these.
[[maybe_unused]] const bool g_deviceQueriesInstalled =
    (PXScreen_SetDeviceQueries({&Dev, &ScreenSystem, &Lost, &ScreenWhiteTexture, &PX2D_Flush, &PXScreen_ReapplyCamera,
                                &ScreenVirtualRectToPixels}),
     true);

// Returns a surface with a reference the caller must release, or null when the bitmap has no
// texture or the surface cannot be had. cubeFacePlus1 is 0 for no face and 1 to 6 for faces 0 to
// 5; a cube texture asked for without a face yields null.
Surface* BitmapSurface(tPXBitmap* bitmap, int32_t cubeFacePlus1)
{
    auto* b = static_cast<tPCBitmap*>(bitmap);
    if (!b || !b->m_texture.texture)
        return nullptr;
    Surface* surface = nullptr;
    if (cubeFacePlus1 > 0 && (b->Header().kind == PXBITMAP_CUBEMAP ||
                              b->Header().kind == PXBITMAP_CUBEMAPRENDERBUFFER)) {
        auto* cube = static_cast<CubeTexture*>(b->m_texture.texture);
        if (Failed(cube->GetCubeMapSurface(CubeFace(cubeFacePlus1 - 1), 0, &surface)))
            return nullptr;
    } else if (b->m_texture.texture->GetType() == D3DRTYPE_TEXTURE) {
        if (Failed(static_cast<Texture*>(b->m_texture.texture)->GetSurfaceLevel(0, &surface)))
            return nullptr;
    }
    return surface;
}

// The surfaces get the back buffer's size, the target the virtual size. Surfaces still held are
// kept, while the target is made anew each time multisampling is on. Failure to create them still
// returns true, because the screen can work without them.
bool tPostProcess::OnDeviceReset(int32_t)
{
    multiSample = App().offscreenMultiSample;
    if (!multiSample || !Dev())
        return true;
    const SurfaceDesc& bb = App().backBufferDesc;
    if (!colour && Failed(Dev()->CreateRenderTarget(bb.Width, bb.Height, D3DFMT_A8R8G8B8, multiSample, 0, false,
                                                    &colour, nullptr)))
        colour = nullptr;
    if (!depth && Failed(Dev()->CreateDepthStencilSurface(bb.Width, bb.Height, D3DFMT_D24S8, multiSample, 0, true,
                                                          &depth, nullptr)))
        depth = nullptr;
    if (target)
        target->Release();
    target = MSBitmap_Create("//Orvane/PPDefault", PXScreen_GetWidth(), PXScreen_GetHeight(), PXBITMAP_RENDERBUFFER,
                             2, nullptr, 0, 0);
    if (target) {
        target->InvalidateDeviceObjects(1);
        target->RestoreDeviceObjects(2);
        target->SetFilterMode(1);
        target->Header().clampX = target->Header().clampY = 1;
    }
    if (!colour || !depth || !target) {
        // Without its surfaces the frame draws straight into the back buffer.
        PXSys_Print("PXScreen : no multisampled frame target, drawing without it\n");
        multiSample = 0;
    }
    return true;
}

// Only the surfaces go; target stays until the next reset replaces it. With the pointers nulled, a
// second call, such as the destructor's, does nothing, and a reset knows to create new surfaces.
bool tPostProcess::OnDeviceLost(int32_t)
{
    if (colour)
        colour->Release();
    if (depth)
        depth->Release();
    colour = depth = nullptr;
    return true;
}

// Nonzero only when the whole multisampled path is there, so after it callers use postProcess and
// its surfaces without further tests.
uint32_t MultiSample()
{
    tPostProcess* pp = g_screen.postProcess;
    return pp && pp->colour && pp->depth && pp->target ? pp->multiSample : 0;
}

bool IsDefaultTarget(const tPXBitmap* bitmap)
{
    return bitmap && g_screen.postProcess && bitmap == g_screen.postProcess->target;
}

// Render targets 1 .. n-1 off, for a new target 0.
void ClearExtraTargets()
{
    // A device that reports 0 simultaneous targets is treated as having 1, and no slot above 3 is
    // touched. Slot 0 is left out because D3D9 does not accept a null target there.
    const uint32_t n = std::min<uint32_t>(App().caps.NumSimultaneousRTs ? App().caps.NumSimultaneousRTs : 1, 4);
    for (uint32_t i = 1; i < n; ++i)
        Dev()->SetRenderTarget(i, nullptr);
}

// Without a device the bookkeeping and the virtual size are still brought in line; only the device
// calls are left out. The scale table applies here if 2D scaling is on, while bitmap targets are
// sized without it. The stack is left to the caller.
void SelectBackBuffer()
{
    tScreen& s = g_screen;
    s.current = tPXRenderTargetDesc();
    s.depthAttached = true;
    s.targetIsMultisampled = false;
    d3d_globals& g = App();
    if (Dev() && g.backBuffer) {
        Dev()->SetRenderTarget(0, g.backBuffer);
        ClearExtraTargets();
        Dev()->SetDepthStencilSurface(g.defaultDepth);
    }
    s.targetPixelWidth = int32_t(g.backBufferDesc.Width);
    s.targetPixelHeight = int32_t(g.backBufferDesc.Height);
    MSScreen_SetRenderSize(s.targetPixelWidth, s.targetPixelHeight, PX2D_IsScaling());
    PX2D_SetViewport(nullptr);
}

// Binds desc without touching the stack, which PXScreen_SetRenderTarget manages. The surface is
// obtained before any state is written, so after a false the old target is still selected.
bool SelectTarget(const tPXRenderTargetDesc& desc)
{
    tScreen& s = g_screen;
    if (!desc.bitmap) {
        if (!desc.depthBitmap) {
            SelectBackBuffer();
            return true;
        }
    }
    if (!Dev())
        return false;
    d3d_globals& g = App();
    tPostProcess* pp = s.postProcess;
    auto* bitmap = static_cast<tPCBitmap*>(desc.bitmap);
    Surface* surface = nullptr;
    Surface* depth = nullptr;
    bool multisampled = false;
    // Drawing to the default target goes to the multisampled surfaces; its own texture is filled
    // later by ResolveDefaultTarget. The references taken here balance the Release calls at the
    // end, which the other branch needs for its surface from BitmapSurface.
    if (IsDefaultTarget(bitmap) && MultiSample()) {
        surface = pp->colour;
        surface->AddRef();
        depth = pp->depth;
        depth->AddRef();
        multisampled = true;
    } else {
        surface = bitmap ? BitmapSurface(bitmap, desc.cubeFacePlus1) : nullptr;
        if (!surface)
            return false;
    }
    s.current = desc;
    s.targetIsMultisampled = multisampled;
    Dev()->SetRenderTarget(0, surface);
    ClearExtraTargets();
    SurfaceDesc sd{};
    surface->GetDesc(&sd);
    if (multisampled) {
        s.depthAttached = true;
    } else {
        // Mode 0 draws without depth. Otherwise the descriptor's own depth bitmap is used, with
        // the shared depth as fallback. Without such a bitmap, mode 1 takes the shared depth only
        // if it covers the target, and other modes take it without that test. A 1024 by 1024
        // target in mode 1 gets none from a 1280 by 720 shared depth, as 720 is below 1024.
        s.depthAttached = desc.depthMode != 0;
        if (desc.depthMode == 0) {
            depth = nullptr;
        } else if (desc.depthBitmap) {
            depth = BitmapSurface(desc.depthBitmap, 0);
            if (!depth && g.sharedDepth) {
                depth = g.sharedDepth;
                depth->AddRef();
            }
        } else if (desc.depthMode != 1 || (g.sharedDepthWidth >= sd.Width && g.sharedDepthHeight >= sd.Height)) {
            depth = g.sharedDepth;
            if (depth)
                depth->AddRef();
        }
    }
    Dev()->SetDepthStencilSurface(depth);
    if (depth)
        depth->Release();
    s.targetPixelWidth = int32_t(sd.Width);
    s.targetPixelHeight = int32_t(sd.Height);
    const int32_t w = bitmap ? bitmap->GetImageWidth() : int32_t(sd.Width);
    const int32_t h = bitmap ? bitmap->GetImageHeight() : int32_t(sd.Height);
    MSScreen_SetRenderSize(w, h, false);
    PX2D_SetViewport(nullptr);
    surface->Release();
    return true;
}

// Resolves the multisampled frame into its target.
void ResolveDefaultTarget()
{
    tPostProcess* pp = g_screen.postProcess;
    if (!MultiSample() || !Dev())
        return;
    if (Surface* dest = BitmapSurface(pp->target, 0)) {
        // Resolves the samples and scales in one step, since colour has the back buffer's size and
        // target the virtual size.
        Dev()->StretchRect(pp->colour, nullptr, dest, nullptr, D3DTEXF_LINEAR);
        dest->Release();
    }
}

// Lays `colour` (its alpha ignored) over the whole screen at `alpha` 0..255:
// one alpha-blended 2D quad over the screen rectangle.
void DrawOverlay(uint32_t colour, int32_t alpha)
{
    if (alpha <= 0)
        return;
    const tPX2DRect r = PX2D_GetScreenRect();
    // Black at alpha 128 gives 0x80000000. Without the limit of 255, an alpha of 256 would be
    // shifted out of the top byte and become 0.
    const uint32_t c = uint32_t(std::min(alpha, 255)) << 24 | (colour & 0x00FFFFFFu);
    const tPX2DVertex quad[4] = {{r.x0, r.y0, c}, {r.x1, r.y0, c}, {r.x0, r.y1, c}, {r.x1, r.y1, c}};
    PX2D_DrawPolygon(quad, 4, 3);
}


void WriteLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void WriteLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// One 32-bit pixel (B, G, R, A in memory) from a pixel of `format`.
bool ConvertRow(Format format, const uint8_t* in, uint8_t* out, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        uint32_t v = 0;
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: std::memcpy(&out[x * 4], &in[x * 4], 4); continue;
        case D3DFMT_R5G6B5: {
            const uint32_t p = uint32_t(in[x * 2]) | uint32_t(in[x * 2 + 1]) << 8;
            // Each field is moved to the top of its byte and the low bits stay 0. Pure red 0xF800
            // becomes 0x00F80000, that is 248 rather than 255, and alpha is 0.
            v = ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
            break;
        }
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X1R5G5B5: {
            const uint32_t p = uint32_t(in[x * 2]) | uint32_t(in[x * 2 + 1]) << 8;
            v = ((p >> 10) & 0x1F) << 19 | ((p >> 5) & 0x1F) << 11 | (p & 0x1F) << 3;
            break;
        }
        // Fails at the first pixel, so a call with width 1 tells whether a format can be
        // converted, as PXScreen_WriteBmp32 uses it.
        default: return false;
        }
        WriteLE32(&out[x * 4], v);
    }
    return true;
}

uint32_t BytesPerPixel(Format format)
{
    switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5: return 2;
    default: return 4;
    }
}

// Copies the back buffer into a system memory surface of the same size and format, a match
// GetRenderTargetData needs, and writes the file from there. The chained tests stop at the first
// failure, and a surface that was not made stays null and is skipped at the end. The finished
// frame must be in the back buffer, so callers do this before presenting.
bool TakeScreenshot(const char* path)
{
    Device* d = Dev();
    d3d_globals& g = App();
    Surface* back = nullptr;
    Surface* copy = nullptr;
    bool ok = false;
    SurfaceDesc desc{};
    if (d && Succeeded(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && Succeeded(back->GetDesc(&desc)) &&
        Succeeded(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr)) &&
        Succeeded(d->GetRenderTargetData(back, copy))) {
        LockedRect locked{};
        if (Succeeded(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            const int32_t pitch = locked.Pitch ? locked.Pitch : int32_t(desc.Width * BytesPerPixel(desc.Format));
            ok = PXScreen_WriteBmp32(path, int32_t(desc.Width), int32_t(desc.Height), desc.Format,
                                     static_cast<const uint8_t*>(locked.pBits), pitch);
            copy->UnlockRect();
        }
    }
    (void)g;
    if (copy)
        copy->Release();
    if (back)
        back->Release();
    if (!ok)
        PXSys_Print("PXScreen : could not write the screenshot %s\n", path);
    return ok;
}

// The next free "screenshots/shotNNNN.bmp" in the user data folder.
std::string NextUserScreenshotPath()
{
    const char* folder = PXSys_GetUserDataFolder();
    if (!folder || !folder[0])
        return std::string();
    std::string dir = std::string(folder) + "/screenshots";
    // The result is ignored: the folder may exist already, and a real failure shows when the file
    // is opened.
    mkdir(dir.c_str(), 0755);
    // Takes the lowest number without a file, so gaps left by deleted shots are filled. With all
    // 10000 taken the path is empty, and PXScreen_EndFrame then takes no shot.
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/shot%04d.bmp", n);
        const std::string path = dir + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return path;
    }
    return std::string();
}

// Dialogs drawn on the 2D layer over the whole screen with the engine font.
class tScreenDialogPainter final : public plat::DialogPainter {
public:
    void Area(float* x0, float* y0, float* x1, float* y1) override
    {
        PX2D_SetViewport(nullptr);
        const tPX2DRect r = PX2D_GetViewport();
        *x0 = r.x0;
        *y0 = r.y0;
        *x1 = r.x1;
        *y1 = r.y1;
    }
    float TextWidth(const char* text) override
    {
        tPXTextStyle style;
        return PXFont_GetTextWidth(&style, text, nullptr);
    }
    float LineHeight() override
    {
        tPXTextStyle style;
        return PXFont_GetLineHeight(&style, true);
    }
    void Fill(float x0, float y0, float x1, float y1, uint32_t argb) override
    {
        const tPX2DVertex v[4] = {{x0, y0, argb}, {x1, y0, argb}, {x0, y1, argb}, {x1, y1, argb}};
        PX2D_DrawPolygon(v, 4, 3);
    }
    void Text(float x, float y, const char* text, uint32_t argb, float scale) override
    {
        PXFont_DrawText(nullptr, 0, argb, text, x, y, nullptr, scale, scale);
    }
    // Maps window pixels to the area the dialog is drawn in: with 1280 client pixels over an area
    // from 0 to 640, clientX 320 becomes 160. The sizes are held to at least 1, so a client area
    // of no size does not divide by zero.
    void FromClient(int clientX, int clientY, float* x, float* y) override
    {
        float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
        Area(&x0, &y0, &x1, &y1);
        int w = 1, h = 1;
        if (g_screen.window)
            g_screen.window->ClientSize(&w, &h);
        *x = x0 + float(clientX) * (x1 - x0) / float(std::max(w, 1));
        *y = y0 + float(clientY) * (y1 - y0) / float(std::max(h, 1));
    }
};

const plat::Dialog* g_runningDialog = nullptr;

// The modal loop of a dialog over the game window: the window's events go
// to the dialog alone; each pass draws it over what the screen shows,
// presents, and tells the frame list (as the developer pages' loops do).
// A quit ends it as Cancel and is passed on to the game.
void RunScreenDialog(plat::Dialog& dialog)
{
    tScreen& s = g_screen;
    d3d_globals& g = App();
    plat::Window* window = s.window.get();
    if (!window)
        return;
    tScreenDialogPainter painter;
    bool quit = false;
    // The handler captures painter and quit by reference, so it has to be taken off before this
    // function returns.
    window->SetModalHandler([&](const plat::WindowEvent& e) {
        if (e.type == plat::WindowEventType::Quit) {
            quit = true;
            dialog.End(plat::kDialogCancel);
            return;
        }
        dialog.HandleEvent(e, painter);
    });
    g_runningDialog = &dialog;
    while (!dialog.Ended()) {
        if (Dev() && !g.deviceLost) {
            if (!g.sceneOpen && Succeeded(Dev()->BeginScene()))
                g.sceneOpen = true;
            SelectBackBuffer();
            dialog.Paint(painter);
            PX2D_Flush();
            // This loop stands in for PXScreen_EndFrame, so it serves a requested screenshot too,
            // before the present and with the dialog in the picture.
            if (!s.screenshotPath.empty()) {
                s.screenshotDone = TakeScreenshot(s.screenshotPath.c_str());
                s.screenshotPath.clear();
            }
            g.Present(nullptr, nullptr, nullptr);
        }
        PXCallBack_Fire(PXCallBack_FrameList, nullptr);
        if (!window->WaitEvents(16) || quit)
            dialog.End(plat::kDialogCancel);
    }
    g_runningDialog = nullptr;
    window->SetModalHandler(nullptr);
    if (quit) {
        // Posted only once the modal handler is gone; earlier it would go to the dialog again
        // instead of the game.
        plat::WindowEvent e;
        e.type = plat::WindowEventType::Quit;
        window->PostEvent(e);
    }
}

tMSScreenPumpState PumpState()
{
    d3d_globals& g = App();
    tMSScreenPumpState s;
    // Without a window there is nothing to lose focus to.
    s.active = g.active || !g_screen.window;
    s.deviceReady = g_screen.deviceReady;
    s.frameMoving = g.frameMoving;
    return s;
}

void ForwardEvent(const plat::WindowEvent& e)
{
    PXSys_WindowProcedure(e);
}

int32_t g_windowHandlerId = 0;

// g_screen changes only on success. The host takes the raw pointer before the move, after which
// window.get() would be null; the window object itself does not move, so the pointer stays good.
bool MakeWindow(const tPXDisplayMode& mode)
{
    auto window = std::make_unique<plat::Window>();
    plat::WindowDesc desc;
    desc.title = PXConfig_GetString("ProductName", "Default");
    desc.width = std::clamp(mode.width, 100, 8192);
    desc.height = std::clamp(mode.height, 100, 8192);
    // A mode larger than the desktop would put the window's edges off screen.
    desc.fitWorkArea = true;
    std::string error;
    if (!window->Create(desc, &error) || !window->HasGL()) {
        PXSys_Print("PXScreen : no window: %s\n", error.c_str());
        return false;
    }
    g_screen.host = std::make_unique<WindowHost>(window.get());
    g_screen.window = std::move(window);
    return true;
}

void DropWindow()
{
    if (g_screen.window) {
        g_screen.window->RemoveHandler(g_windowHandlerId);
        g_screen.window->Destroy();
    }
    g_screen.window.reset();
    g_screen.host.reset();
}

// Opens window and device once; a later call returns true and changes nothing. It reads mode and
// limits, chooses between a window and no window, gives the application object its callbacks,
// creates the device and then sets the frame defaults. If the device fails, the frame target and
// window are taken down again and created stays false, so the call can be repeated.
bool OpenScreen()
{
    tScreen& s = g_screen;
    if (s.created)
        return true;
    MSScreen_InstallHooks();
    tPXDisplayMode mode{};
    PXScreen_GetDisplayMode(&mode, "defaultmode");
    d3d_globals& g = App();
    g.limits = CD3DModeLimits();
    if (tPXIni::tVariable* v = PXIni_FindVariable("Config", "defaultmode")) {
        const CD3DModeRequest r = CD3DParseModeString(v->Value());
        mode = {r.width, r.height, r.refresh, r.antiAlias, r.depthBits, r.displayBits, r.targetBits};
    }
    if (tPXIni::tVariable* v = PXIni_FindVariable("Config", "AutoAspectDetection"))
        g.limits.autoAspectDetection = v->GetInt() != 0;
    if (tPXIni::tVariable* v = PXIni_FindVariable("Config", "MaxHeight"))
        g.limits.maxHeight = uint32_t(std::max(v->GetInt(), 0));
    if (tPXIni::tVariable* v = PXIni_FindVariable("Config", "MaxWidth"))
        g.limits.maxWidth = uint32_t(std::max(v->GetInt(), 0));
    if (PXConfig_GetInt("screenshots", 0) == 1)
        mode.antiAlias = 0;

    // Off-screen video drivers would give a window nobody sees or closes:
    // without a display the screen runs windowless on the null device.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = (x11 && x11[0]) || (wayland && wayland[0]);
    if (s.backEnd == PXSCREEN_WINDOW || (s.backEnd == PXSCREEN_AUTO && display)) {
        // A failed window ends the attempt only when a window was demanded; in automatic mode the
        // screen goes on without one.
        if (!MakeWindow(mode) && s.backEnd == PXSCREEN_WINDOW)
            return false;
    }
    g.runDeviceDialog = nullptr;
    if (s.window) {
        if (PXConfig_GetInt("MENUSON", 0) != 0) {
            s.window->SetAccelerators({{0x71 /* F2 */, 0, IDM_CHANGEDEVICE}, {0x0D, plat::kModAlt, IDM_TOGGLEFULLSCREEN}});
            g.runDeviceDialog = &RunScreenDialog;
        }
        g_windowHandlerId = s.window->AddHandler(&ForwardEvent);
        g.createSystem = [] { return CreateGLSystem(g_screen.host.get()); };
    } else {
        g.createSystem = [] {
            System* system = g_screen.headlessSystem;
            // This reference is for the receiver, so its Release leaves the one
            // PXScreen_SetHeadlessSystem holds.
            if (system)
                system->AddRef();
            return system ? system : CreateNullSystem();
        };
    }
    g.forceWindowed = !s.window;
    g.clientWidth = uint32_t(std::max(mode.width, 1));
    g.clientHeight = uint32_t(std::max(mode.height, 1));
    g.fatalErrorShown = false;
    MSScreen_SetPumpSource(&PumpState);
    // Both quit flags are cleared, or a screen opened again after a quit would still report it.
    MSScreen_ClearQuit();
    s.quit = false;
    // The frame's own targets are bitmaps: their type before the device.
    PXBitmap_Startup();
    s.postProcess = new tPostProcess;
    s.depth = 0;
    s.current = tPXRenderTargetDesc();
    const CD3DModeRequest request{mode.width, mode.height, mode.refresh, mode.antiAlias,
                                  mode.depthBits, mode.displayBits, mode.targetBits};
    if (Failed(g.Create(s.window.get(), request))) {
        delete s.postProcess;
        s.postProcess = nullptr;
        DropWindow();
        return false;
    }
    s.created = true;
    g.ApplyAnisotropySetting();
    // 1.5 separates the common shapes: 640 by 480 is 1.33 and gives mode 0, 854 by 480 is 1.78 and
    // gives mode 1.
    PXSys_SetAspectMode(float(PXScreen_GetWidth()) / float(std::max(PXScreen_GetHeight(), 1)) > 1.5f ? 1 : 0);
    MSScreen_SetFade(0.0f, false);
    s.refreshRate = float(mode.refresh);
    s.clearColour = 0;
    s.clearFlags = 13;
    s.limiter = PXConfig_GetInt("locvsync", 1) != 0;
    s.frames = 0;
    SelectBackBuffer();
    PX2D_CreateDeviceObjects();
    PX2D_Clear(s.clearColour, s.clearFlags);
    return true;
}

} // namespace

void PXScreen_SetBackEnd(ePXScreenBackEnd backEnd)
{
    g_screen.backEnd = backEnd;
}

// The new reference is taken before the old one is dropped, so passing the same system again
// cannot destroy it in between. The system is read when the device is created, so set it before
// the screen opens.
void PXScreen_SetHeadlessSystem(System* system)
{
    if (system)
        system->AddRef();
    if (g_screen.headlessSystem)
        g_screen.headlessSystem->Release();
    g_screen.headlessSystem = system;
}

// For callers that cannot go on without a display: failure ends the process, while PXScreen_Create
// reports it.
void PXScreen_Init()
{
    if (!OpenScreen()) {
        PXSys_Print("PXScreen : the display could not be opened\n");
        std::exit(EXIT_FAILURE);
    }
}

bool PXScreen_Create(int32_t /*mode*/)
{
    return OpenScreen();
}

// Bitmaps and the frame target go first, then the device, and last the window whose GL context
// hosts the device. Clearing created at the start makes a second or nested call return at once.
// The screen can be opened again afterwards.
void PXScreen_Destroy()
{
    tScreen& s = g_screen;
    if (!s.created)
        return;
    s.created = false;
    if (s.scratch)
        s.scratch->Release();
    s.scratch = nullptr;
    if (s.postProcess && s.postProcess->target)
        s.postProcess->target->Release();
    delete s.postProcess;
    s.postProcess = nullptr;
    s.depth = 0;
    s.current = tPXRenderTargetDesc();
    App().Shutdown();
    MSD3DResource_CheckAll();
    MSScreen_SetPumpSource(nullptr);
    DropWindow();
}

bool PXScreen_Exists()
{
    return Dev() != nullptr;
}

bool PXScreen_HasWindow()
{
    return g_screen.window != nullptr;
}

bool PXScreen_IsHeadless()
{
    return Dev() && !g_screen.window;
}

plat::Window* PXScreen_GetWindow()
{
    return g_screen.window.get();
}

// Without a device the outputs are left untouched; MSScreen_SetRenderSize relies on that and fills
// in its own size beforehand.
bool PXScreen_GetBackBufferSize(int32_t* width, int32_t* height)
{
    if (!Dev())
        return false;
    *width = int32_t(App().backBufferDesc.Width);
    *height = int32_t(App().backBufferDesc.Height);
    return true;
}

// False in a multisampled frame even before the game has set a target, because PXScreen_EndFrame
// selects the default target for it.
bool PXScreen_IsBackBufferCurrent()
{
    return !g_screen.current.bitmap && !g_screen.current.depthBitmap;
}

int32_t PXScreen_GetDepthTextureBits()
{
    return App().depthTextureBits;
}

void PXScreen_TargetDepthStencil(bool* depth, bool* stencil)
{
    d3d_globals& g = App();
    const bool attached = g_screen.depthAttached && g.presentParams.EnableAutoDepthStencil;
    *depth = attached && g.depthBits > 0;
    *stencil = attached && g.stencilBits > 0;
}

void PXScreen_SetDeviceReady(bool ready)
{
    g_screen.deviceReady = ready;
}

bool PXScreen_BlockWhenInactive()
{
    return g_screen.blockWhenInactive;
}

// The virtual size follows the selected target and so can change within a frame. Other threads get
// the back buffer's width instead, which is in pixels, not virtual units.
int32_t PXScreen_GetWidth()
{
    if (!PXThread_IsMainThread() && Dev())
        return int32_t(App().backBufferDesc.Width);
    return MSScreen_GetRenderWidth();
}

int32_t PXScreen_GetHeight()
{
    if (!PXThread_IsMainThread() && Dev())
        return int32_t(App().backBufferDesc.Height);
    return MSScreen_GetRenderHeight();
}

int32_t PXScreen_GetDisplayMode(tPXDisplayMode* out, const char* key)
{
    if (key) {
        const CD3DModeRequest r = CD3DParseModeString(PXConfig_GetString(key, kD3DDefaultModeString));
        *out = {r.width, r.height, r.refresh, r.antiAlias, r.depthBits, r.displayBits, r.targetBits};
        return 1;
    }
    const CD3DModeRequest r = App().GetCurrentMode();
    *out = {r.width, r.height, int32_t(g_screen.refreshRate), r.antiAlias, 32, 32, 32};
    return 1;
}

// The change itself is made by whoever handles the command. With a window it is only posted, and
// the message pump in the PXScreen_EndFrame below can deliver it, so each call also ends a frame.
// The result is true whether or not the mode was accepted.
bool PXScreen_SetDisplayMode(const tPXDisplayMode& mode)
{
    g_screen.refreshRate = float(mode.refresh);
    // Static because the command carries only a pointer, which may be read after this function has
    // returned. A second call before delivery overwrites the first mode.
    static CD3DModeRequest posted;
    posted = {mode.width, mode.height, mode.refresh, mode.antiAlias, mode.depthBits, mode.displayBits, mode.targetBits};
    if (g_screen.window) {
        g_screen.window->PostCommand(IDM_DISPLAYMODE, reinterpret_cast<uintptr_t>(&posted));
    } else {
        plat::WindowEvent e;
        e.type = plat::WindowEventType::Command;
        e.command = IDM_DISPLAYMODE;
        e.parameter = reinterpret_cast<uintptr_t>(&posted);
        PXSys_WindowProcedure(e);
    }
    PXScreen_EndFrame();
    return true;
}

int32_t PXScreen_EnumDisplayModes(tPXDisplayMode* out, int32_t count, int32_t first)
{
    if (!out || count <= 0)
        return 0;
    std::vector<CD3DModeRequest> modes(static_cast<size_t>(count));
    const int32_t n = App().ListDisplayModes(modes.data(), count, first);
    for (int32_t i = 0; i < n; ++i)
        out[i] = {modes[i].width, modes[i].height, modes[i].refresh, modes[i].antiAlias, 32, 32, 32};
    return n;
}

float PXScreen_GetRefreshRate()
{
    return g_screen.refreshRate;
}

void PXScreen_SetFrameLimiter(bool on)
{
    g_screen.limiter = on;
}

void PXScreen_SetClearColour(uint32_t colour)
{
    g_screen.clearColour = colour;
}

uint32_t PXScreen_GetClearColour()
{
    return g_screen.clearColour;
}

int32_t PXScreen_SetClear(uint32_t colour, uint32_t flags, uint32_t mask)
{
    // Only the bits in mask change: from 13, flags 2 with mask 6 give 2 | 9 = 11. The colour is
    // taken over only if bit 0 is set in both flags and mask.
    g_screen.clearFlags = (flags & mask) | (g_screen.clearFlags & ~mask);
    if (flags & mask & 1u)
        g_screen.clearColour = colour;
    return 1;
}

uint32_t PXScreen_GetClearFlags()
{
    return g_screen.clearFlags;
}

void PXScreen_SetFadeLevel(float level)
{
    // 0..1 outside, 0..255 inside: 0.5 is stored as 127.5, and PXScreen_GetFadeLevel cuts it to
    // 127. A level of 0 still leaves the fade in force, so a fade step can start from it.
    MSScreen_SetFade(std::clamp(level, 0.0f, 1.0f) * 255.0f, true);
}

uint8_t PXScreen_GetFadeLevel()
{
    return uint8_t(MSScreen_GetFade());
}

void PXScreen_ReleaseRenderTargetCopy()
{
    // The scratch target is the one copy the screen keeps for others.
    if (g_screen.scratch)
        g_screen.scratch->Release();
    g_screen.scratch = nullptr;
}

// Only notes the path; the picture is taken by a later PXScreen_EndFrame or dialog pass that has a
// working device. Null withdraws the request. PXScreen_ScreenshotDone turns true only on success.
void PXScreen_RequestScreenshot(const char* path)
{
    g_screen.screenshotPath = path ? path : "";
    g_screen.screenshotDone = false;
}

bool PXScreen_ScreenshotDone()
{
    return g_screen.screenshotDone;
}

void PXScreen_RequestUserScreenshot()
{
    App().screenshotPending = true;
}

const char* PXScreen_LastScreenshotPath()
{
    return g_screen.lastScreenshot.c_str();
}

bool PXScreen_WriteBmp32(const char* path, int32_t width, int32_t height, Format format, const uint8_t* bits,
                         int32_t pitch)
{
    // The limit of 16384 keeps the byte count within 32 bits: 16384 * 16384 * 4 is 1,073,741,824.
    if (!path || !bits || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    std::vector<uint8_t> row(size_t(width) * 4);
    if (!ConvertRow(format, bits, row.data(), 1))
        return false;  // a format without a conversion: nothing written
    const uint32_t image = uint32_t(width) * uint32_t(height) * 4u;
    // The 14-byte file header and 40-byte info header of a BMP; fields not written below stay 0.
    // For 2 by 2 pixels the size field holds 54 + 16 = 70.
    uint8_t header[54] = {'B', 'M'};
    WriteLE32(header + 2, 54 + image);
    WriteLE32(header + 10, 54);
    WriteLE32(header + 14, 40);
    WriteLE32(header + 18, uint32_t(width));
    WriteLE32(header + 22, uint32_t(height));
    WriteLE16(header + 26, 1);
    WriteLE16(header + 28, 32);
    WriteLE32(header + 38, 4000);
    WriteLE32(header + 42, 4000);
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(header, sizeof header, 1, f) == 1;
    // A positive height in the header means rows run from the bottom up, so the last row goes
    // first. Rows of 4-byte pixels need no padding.
    for (int32_t y = height - 1; ok && y >= 0; --y) {
        ok = ConvertRow(format, bits + size_t(y) * size_t(pitch), row.data(), width) &&
             std::fwrite(row.data(), row.size(), 1, f) == 1;
    }
    // fclose stands first so that it runs even after a failed write, and it can itself report a
    // buffered write that failed. A partial file is then deleted.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::remove(path);
    return ok;
}

// Pushes a target, or pops with an empty descriptor. Pushing A and then B from the back buffer
// leaves the stack as back buffer, A; the next empty descriptor selects A again. With an empty
// stack it selects the back buffer.
bool PXScreen_SetRenderTarget(const tPXRenderTargetDesc& desc)
{
    tScreen& s = g_screen;
    // Queued 2D drawing belongs to the old target and has to reach it before the change.
    PX2D_Flush();
    if (!desc.bitmap && !desc.depthBitmap) {
        // The multisampled frame is resolved when the default target is popped, so its texture is
        // up to date afterwards.
        if (IsDefaultTarget(s.current.bitmap))
            ResolveDefaultTarget();
        if (s.depth == 0) {
            SelectBackBuffer();
            return true;
        }
        const tPXRenderTargetDesc top = s.stack[--s.depth];
        return SelectTarget(top);
    }
    if (IsDefaultTarget(desc.bitmap) && IsDefaultTarget(s.current.bitmap))
        return true;
    if (s.depth >= kPXScreen_TargetStackSize) {
        PXSys_Print("PXScreen_SetRenderTarget : target stack full (%d), push refused\n", kPXScreen_TargetStackSize);
        return false;
    }
    const tPXRenderTargetDesc previous = s.current;
    s.stack[s.depth++] = previous;
    if (!SelectTarget(desc)) {
        --s.depth;
        return false;
    }
    return true;
}

// Replaces the current target without a push, so one pop still leads back to the same place. If
// the default target is involved, it goes through a pop and a push instead, because the pop is
// what resolves it.
bool PXScreen_SwitchRenderTarget(const tPXRenderTargetDesc& desc)
{
    tScreen& s = g_screen;
    if (s.depth == 0 || (!desc.bitmap && !desc.depthBitmap))
        return PXScreen_SetRenderTarget(desc);
    if (IsDefaultTarget(desc.bitmap) || IsDefaultTarget(s.current.bitmap)) {
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
        return PXScreen_SetRenderTarget(desc);
    }
    PX2D_Flush();
    // SelectTarget changes nothing until it has the surface.
    return SelectTarget(desc);
}

int32_t PXScreen_GetTargetDepth()
{
    return g_screen.depth;
}

tPXBitmap* PXScreen_GetCurrentTarget()
{
    return g_screen.current.bitmap;
}

void PXScreen_Resolve()
{
}

tPXBitmap* PXScreen_GetDefaultTarget()
{
    return g_screen.postProcess ? g_screen.postProcess->target : nullptr;
}

uint32_t PXScreen_GetOffscreenMultiSample()
{
    return MultiSample();
}

// Made on first use, at the size of that moment, and then shared. The screen keeps the reference,
// so callers must not release it, and it is given up by PXScreen_ReleaseRenderTargetCopy or
// PXScreen_Destroy. The counter gives each new one its own name.
tPXBitmap* PXScreen_GetScratchTarget()
{
    tScreen& s = g_screen;
    if (!s.scratch) {
        char name[32];
        std::snprintf(name, sizeof name, "GenRenTar%d", s.scratchCounter++);
        s.scratch = MSBitmap_Create(name, PXScreen_GetWidth(), PXScreen_GetHeight(), PXBITMAP_RENDERBUFFER, 2, nullptr,
                                    0, 0);
    }
    return s.scratch;
}

struct tPXScreenQuery {
    Query* query = nullptr;
};

// An event query is made and released first as a test that queries work at all; null means
// occlusion queries cannot be had. A holder returned from here contains a query, which is why the
// other functions test only q.
tPXScreenQuery* PXScreen_CreateQuery()
{
    Device* d = Dev();
    Query* probe = nullptr;
    if (!d || Failed(d->CreateQuery(D3DQUERYTYPE_EVENT, &probe)))
        return nullptr;
    probe->Release();
    Query* q = nullptr;
    if (Failed(d->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q)))
        return nullptr;
    auto* holder = new tPXScreenQuery;
    holder->query = q;
    return holder;
}

void PXScreen_QueryBegin(tPXScreenQuery* q)
{
    if (q)
        q->query->Issue(D3DISSUE_BEGIN);
}

void PXScreen_QueryEnd(tPXScreenQuery* q)
{
    if (q)
        q->query->Issue(D3DISSUE_END);
}

// Call it after PXScreen_QueryEnd. The first 1000 tries follow each other without a pause; the
// other 99,000 sleep at least 10 microseconds each, about 0.99 s in all. After a false, count
// holds no valid result.
bool PXScreen_QueryWait(tPXScreenQuery* q, uint32_t* count)
{
    if (!q || !count)
        return false;
    // Bounded: an error, a lost device or no answer within about a second
    // ends the wait.
    for (int tries = 0; tries < 100000; ++tries) {
        const Result r = q->query->GetData(count, sizeof *count, D3DGETDATA_FLUSH);
        if (r == D3D_OK)
            return true;
        if (r != S_FALSE || Lost())
            return false;
        if (tries >= 1000)
            std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    return false;
}

void PXScreen_ReleaseQuery(tPXScreenQuery* q)
{
    if (!q)
        return;
    q->query->Release();
    delete q;
}

void PXScreen_EndCapture()
{
    PX2D_Flush();
}

// With a working device the next frame's scene is open and its target cleared on return, so
// drawing can start at once. Without a device the frame is still counted, the frame list called
// and the asset queue flushed; that flush gives the return value.
bool PXScreen_EndFrame()
{
    tScreen& s = g_screen;
    d3d_globals& g = App();
    if (Dev()) {
        // 1. The fade over the whole frame, the multisampled frame into the
        // back buffer, and the stack emptied.
        DrawOverlay(0xFF000000u, int32_t(MSScreen_GetFade()));
        // The overlay has to be drawn before the copy below, or the back buffer would miss it.
        PX2D_Flush();
        if (MultiSample() && s.targetIsMultisampled && !Lost() && g.backBuffer)
            Dev()->StretchRect(s.postProcess->colour, nullptr, g.backBuffer, nullptr, D3DTEXF_LINEAR);
        // Targets the frame left pushed are forgotten here, so an unmatched push does not carry
        // over.
        s.depth = 0;
        SelectBackBuffer();
        if (PumpState().active) {
            if (s.limiter)
                MSScreen_LimitFrame(s.refreshRate);
            MSScreen_CountFrame(plat::TimeGetTime());
        }
        // 2. Screenshots.
        if (!Lost()) {
            if (!s.screenshotPath.empty()) {
                s.screenshotDone = TakeScreenshot(s.screenshotPath.c_str());
                s.screenshotPath.clear();
            }
            if (g.screenshotPending) {
                // Cleared before the attempt, so a failed shot is not tried again every frame.
                g.screenshotPending = false;
                const std::string path = NextUserScreenshotPath();
                if (!path.empty() && TakeScreenshot(path.c_str()))
                    s.lastScreenshot = path;
            }
        }
        // 3. Present; a lost device presents nothing until it is back.
        if (!g.deviceLost)
            g.Present(nullptr, nullptr, nullptr);
        // 4. Messages and recovery.
        for (;;) {
            // Stays here while the pump refuses a frame or the device has not recovered, and
            // leaves on a quit. Dev() is asked again in each pass because a handled message may
            // have taken the device away.
            const bool run = MSScreen_PumpMessages();
            const Result recovered = Dev() ? g.RecoverLostDevice() : D3D_OK;
            if ((run && recovered == D3D_OK) || MSScreen_QuitSeen() || s.quit || !Dev())
                break;
        }
        // 5. The next frame's scene.
        if (Dev() && !g.sceneOpen && !g.deviceLost && Succeeded(Dev()->BeginScene()))
            g.sceneOpen = true;
        // 6. Its target and clear.
        if (Dev() && !g.deviceLost) {
            // With multisampling the frame starts on the default target, pushed over the back
            // buffer, so the stack depth is 1 before the game draws.
            if (MultiSample()) {
                tPXRenderTargetDesc desc;
                desc.bitmap = s.postProcess->target;
                desc.depthMode = 2;
                PXScreen_SetRenderTarget(desc);
            }
            PX2D_Clear(s.clearColour, s.clearFlags);
            PX2D_SetViewport(nullptr);
        }
    }
    ++s.frames;
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    return PXAsset_FlushReadyQueue();
}

const plat::Dialog* PXScreen_GetRunningDialog()
{
    return g_runningDialog;
}

uint32_t PXScreen_GetFrameCount()
{
    return uint32_t(g_screen.frames);
}

bool PXScreen_QuitReceived()
{
    return g_screen.quit || MSScreen_QuitSeen();
}

void PXScreen_SendClose()
{
    // The window's own end: the pump no longer runs, so nobody hears a quit.
    g_screen.quit = true;
    if (g_screen.window) {
        plat::WindowEvent e;
        e.type = plat::WindowEventType::Close;
        g_screen.window->Dispatch(e);
    }
}

uint32_t PXScreen_GetResetCount()
{
    return App().resetCount;
}

namespace {
int32_t g_defaultAmbient[3] = {128, 128, 128};
}  // namespace

void PXLight_SetDefaultAmbient(int32_t red, int32_t green, int32_t blue)
{
    g_defaultAmbient[0] = red;
    g_defaultAmbient[1] = green;
    g_defaultAmbient[2] = blue;
}

void PXLight_GetDefaultAmbient(int32_t out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = g_defaultAmbient[i];
}

// Nonzero means the event is dealt with. The application object sees it first, then the key and
// close handling here, and what is left goes to the next handler.
int32_t PXWindow_MessageProc(const plat::WindowEvent& event)
{
    using plat::WindowEventType;
    if (App().HandleMessage(event))
        return 1;
    switch (event.type) {
    case WindowEventType::KeyDown: {
        // The callbacks get the address of this local copy, valid only during the call; a nonzero
        // result keeps the key from the next handler.
        uint32_t key = event.virtualKey;
        if (PXCallBack_Fire(PXCallBack_KeyDownList, &key))
            return 1;
        break;
    }
    case WindowEventType::Close:
    case WindowEventType::Quit:
        // Closing the window ends the game: the quit list hears of it once,
        // and the game main ends its loop and shuts down in order.
        if (!g_screen.quit && !MSScreen_QuitSeen()) {
            g_screen.quit = true;
            MSScreen_OnQuitMessage();
        }
        return 1;
    default:
        break;
    }
    return PXSys_CallNextWindowHandler(event);
}

// ---- Images ---------------------------------------------------------------

void PXScreen_LetterboxRect(int32_t imageWidth, int32_t imageHeight, bool widescreen, float out[4])
{
    // The display's aspect maps onto the 640 x 480 virtual screen; an image
    // wider than the display fills the width, a narrower one the height.
    const float display = widescreen ? 1.7777778f : 1.3333334f;
    const float aspect = imageHeight > 0 ? float(imageWidth) / float(imageHeight) : display;
    // A 4:3 image on a widescreen display gets w = 640 * 1.3333 / 1.7778 = 480 and spans x 80 to
    // 560. A 16:9 image on a 4:3 display gets h = 360 and spans y 60 to 420.
    float w = 640.0f, h = 480.0f;
    if (aspect > display)
        h = 480.0f * display / aspect;
    else
        w = 640.0f * aspect / display;
    out[0] = 320.0f - w * 0.5f;
    out[1] = 240.0f - h * 0.5f;
    out[2] = 320.0f + w * 0.5f;
    out[3] = 240.0f + h * 0.5f;
}

