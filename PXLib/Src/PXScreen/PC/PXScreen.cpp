#include "PXScreen.h"

#include "MS3DDevice.h"
#include "MSSys.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBmp.h"
#include "PXCallBack.h"
#include "PXConfig.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace plat::d3d;

namespace {

// The window's GL context hosts the device; present swaps the window.
class WindowHost final : public GLHost {
public:
    explicit WindowHost(plat::Window* window) : m_window(window) {}
    bool MakeCurrent() override { return m_window->MakeCurrent(); }
    bool HasWindow() const override { return true; }
    void Present() override { m_window->Present(); }

private:
    plat::Window* m_window;
};

struct tScreen {
    ePXScreenBackEnd backEnd = PXSCREEN_AUTO;
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<WindowHost> host;
    System* system = nullptr;
    Device* device = nullptr;
    PresentParameters params;
    int32_t width = 640;
    int32_t height = 480;
    uint32_t clearColour = 0xFF000000u;
    uint32_t clearFlags = 0;
    uint8_t fade = 0;
    uint32_t frames = 0;
    uint32_t resets = 0;
    bool quit = false;
    bool lost = false;
    std::string screenshotPath;
    bool screenshotDone = false;
    System* headlessSystem = nullptr;  // replaces the null system when set
};

// Never destroyed: tearing a window and its GL context down from exit handlers
// (after a lost display, say) can hang in the driver. The orderly shutdown
// releases everything explicitly.
tScreen& g_screen = *new tScreen;

// Lays `colour` (its alpha ignored) over the whole back buffer at `alpha`
// 0..255 with one blended, untextured, pre-transformed quad whose colour and
// alpha come from the texture factor. Everything the quad needs is set here
// and put back after, so callers' state survives.
void DrawOverlay(uint32_t colour, int32_t alpha)
{
    Device* d = g_screen.device;
    if (!d || g_screen.lost || alpha <= 0)
        return;
    struct OverlayVertex {
        float x, y, z, rhw;
    };
    const uint32_t factor = (uint32_t(std::min(alpha, 255)) << 24) | (colour & 0x00FFFFFFu);
    const struct {
        RenderState state;
        uint32_t value;
    } states[] = {
        {D3DRS_TEXTUREFACTOR, factor},
        {D3DRS_ZENABLE, 0},
        {D3DRS_ZWRITEENABLE, 0},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_ALPHABLENDENABLE, 1},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_SEPARATEALPHABLENDENABLE, 0},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_LIGHTING, 0},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_STENCILENABLE, 0},
        {D3DRS_SCISSORTESTENABLE, 0},
        {D3DRS_COLORWRITEENABLE, 0xF},
    };
    static constexpr struct {
        uint32_t stage;
        TextureStageState type;
        uint32_t value;
    } kStages[] = {
        {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    uint32_t savedStates[std::size(states)] = {};
    uint32_t savedStages[std::size(kStages)] = {};
    for (size_t i = 0; i < std::size(states); ++i)
        d->GetRenderState(states[i].state, &savedStates[i]);
    for (size_t i = 0; i < std::size(kStages); ++i)
        d->GetTextureStageState(kStages[i].stage, kStages[i].type, &savedStages[i]);
    BaseTexture* texture = nullptr;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    VertexDeclaration* decl = nullptr;
    Viewport viewport{};
    d->GetTexture(0, &texture);
    d->GetVertexShader(&vs);
    d->GetPixelShader(&ps);
    d->GetVertexDeclaration(&decl);
    const bool hadViewport = Succeeded(d->GetViewport(&viewport));

    for (const auto& s : states)
        d->SetRenderState(s.state, s.value);
    for (const auto& s : kStages)
        d->SetTextureStageState(s.stage, s.type, s.value);
    d->SetTexture(0, nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    const Viewport full{0, 0, uint32_t(g_screen.width), uint32_t(g_screen.height), 0.0f, 1.0f};
    d->SetViewport(&full);
    d->SetFVF(D3DFVF_XYZRHW);
    // Pixel centres sit half a pixel in: the edges go half a pixel out so
    // the quad covers every pixel exactly once.
    const float x1 = float(g_screen.width) - 0.5f, y1 = float(g_screen.height) - 0.5f;
    const OverlayVertex quad[4] = {
        {-0.5f, -0.5f, 0.0f, 1.0f}, {x1, -0.5f, 0.0f, 1.0f}, {-0.5f, y1, 0.0f, 1.0f}, {x1, y1, 0.0f, 1.0f}};
    // Inside a scene the caller opened, draw into it; otherwise open one.
    const bool began = Succeeded(d->BeginScene());
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(OverlayVertex));
    if (began)
        d->EndScene();

    d->SetVertexDeclaration(decl);
    d->SetPixelShader(ps);
    d->SetVertexShader(vs);
    d->SetTexture(0, texture);
    if (hadViewport)
        d->SetViewport(&viewport);
    for (size_t i = 0; i < std::size(kStages); ++i)
        d->SetTextureStageState(kStages[i].stage, kStages[i].type, savedStages[i]);
    for (size_t i = 0; i < std::size(states); ++i)
        d->SetRenderState(states[i].state, savedStates[i]);
    for (Unknown* held : {static_cast<Unknown*>(decl), static_cast<Unknown*>(ps), static_cast<Unknown*>(vs),
                          static_cast<Unknown*>(texture)})
        if (held)
            held->Release();
}

void TakeScreenshot()
{
    Device* d = g_screen.device;
    Surface* back = nullptr;
    Surface* copy = nullptr;
    bool ok = false;
    if (Succeeded(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        Succeeded(d->CreateOffscreenPlainSurface(uint32_t(g_screen.width), uint32_t(g_screen.height),
                                                 g_screen.params.BackBufferFormat, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        Succeeded(d->GetRenderTargetData(back, copy))) {
        LockedRect locked{};
        if (Succeeded(copy->LockRect(&locked, nullptr, 0))) {
            ok = PXBitmap_WriteBmp(g_screen.screenshotPath.c_str(), g_screen.width, g_screen.height,
                                   static_cast<const uint8_t*>(locked.pBits), locked.Pitch);
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    if (back)
        back->Release();
    if (!ok)
        std::fprintf(stderr, "screenshot: could not write %s\n", g_screen.screenshotPath.c_str());
    g_screen.screenshotPath.clear();
    g_screen.screenshotDone = ok;
}

// Lost device: wait until the device may be reset, drop the default-pool
// resources, reset, rebuild them and tell the device list.
void RecoverLostDevice()
{
    Device* d = g_screen.device;
    const Result state = d->TestCooperativeLevel();
    if (state == D3D_OK) {
        g_screen.lost = false;
        return;
    }
    g_screen.lost = true;
    if (state != D3DERR_DEVICENOTRESET)
        return;
    MSD3DResource_InvalidateAll(3);
    PresentParameters params = g_screen.params;
    if (Succeeded(d->Reset(&params))) {
        g_screen.lost = false;
        ++g_screen.resets;
        MSD3DResource_RestoreAll(3);
        PXCallBack_Fire(PXCallBack_DeviceList, nullptr);
    }
}

int32_t g_windowHandlerId = 0;

bool CreateWindowDevice()
{
    auto window = std::make_unique<plat::Window>();
    plat::WindowDesc desc;
    desc.title = PXConfig_GetString("ProductName", "Default");
    desc.width = g_screen.width;
    desc.height = g_screen.height;
    desc.fullScreen = PXConfig_GetInt("FullScreen", 0) != 0;
    std::string error;
    if (!window->Create(desc, &error) || !window->HasGL())
        return false;
    auto host = std::make_unique<WindowHost>(window.get());
    System* system = CreateGLSystem(host.get());
    if (!system)
        return false;
    g_screen.params.hDeviceWindow = window.get();
    Device* device = nullptr;
    if (Failed(system->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &g_screen.params, &device))) {
        system->Release();
        return false;
    }
    g_screen.window = std::move(window);
    g_screen.host = std::move(host);
    g_screen.system = system;
    g_screen.device = device;
    return true;
}

bool CreateNullDevice()
{
    System* system = g_screen.headlessSystem;
    if (system)
        system->AddRef();
    else
        system = CreateNullSystem();
    Device* device = nullptr;
    g_screen.params.hDeviceWindow = nullptr;
    if (!system)
        return false;
    if (Failed(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &g_screen.params,
                                    &device))) {
        system->Release();
        return false;
    }
    g_screen.system = system;
    g_screen.device = device;
    return true;
}

}  // namespace

void PXScreen_SetBackEnd(ePXScreenBackEnd backEnd)
{
    g_screen.backEnd = backEnd;
}

void PXScreen_SetHeadlessSystem(System* system)
{
    if (system)
        system->AddRef();
    if (g_screen.headlessSystem)
        g_screen.headlessSystem->Release();
    g_screen.headlessSystem = system;
}

bool PXScreen_Create(int32_t /*mode*/)
{
    if (g_screen.device)
        return true;
    g_screen.width = std::clamp(PXConfig_GetInt("Width", 1024), 64, 8192);
    g_screen.height = std::clamp(PXConfig_GetInt("Height", 768), 48, 8192);
    g_screen.params = PresentParameters{};
    g_screen.params.BackBufferWidth = uint32_t(g_screen.width);
    g_screen.params.BackBufferHeight = uint32_t(g_screen.height);
    g_screen.params.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_screen.params.EnableAutoDepthStencil = true;
    g_screen.params.AutoDepthStencilFormat = D3DFMT_D24S8;
    g_screen.quit = false;
    g_screen.frames = 0;
    // Each frame starts from the clear colour ("ClearColour", ARGB).
    g_screen.clearColour = 0xFF000000u | uint32_t(PXConfig_GetInt("ClearColour", 0));
    g_screen.clearFlags = 1u | 4u | 8u;
    g_screen.fade = 0;

    // Off-screen video drivers would give a window nobody sees or closes:
    // without a display the screen runs headless.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = (x11 && x11[0]) || (wayland && wayland[0]);
    bool made = false;
    if (g_screen.backEnd == PXSCREEN_WINDOW || (g_screen.backEnd == PXSCREEN_AUTO && display))
        made = CreateWindowDevice();
    if (!made && g_screen.backEnd != PXSCREEN_WINDOW)
        made = CreateNullDevice();
    if (!made)
        return false;
    if (g_screen.window)
        g_windowHandlerId = g_screen.window->AddHandler([](const plat::WindowEvent& e) { PXSys_WindowProcedure(e); });
    MS3DDevice_Create(g_screen.device);
    MSD3DResource_RestoreAll(2);
    return true;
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

void PXScreen_Destroy()
{
    if (!g_screen.device)
        return;
    MSD3DResource_InvalidateAll(2);
    MSD3DResource_CheckAll();
    MS3DDevice_Destroy();
    g_screen.device->Release();
    g_screen.device = nullptr;
    g_screen.system->Release();
    g_screen.system = nullptr;
    if (g_screen.window) {
        g_screen.window->RemoveHandler(g_windowHandlerId);
        g_screen.window->Destroy();
    }
    g_screen.window.reset();
    g_screen.host.reset();
}

bool PXScreen_Exists()
{
    return g_screen.device != nullptr;
}

bool PXScreen_HasWindow()
{
    return g_screen.window != nullptr;
}

bool PXScreen_IsHeadless()
{
    return g_screen.device && !g_screen.window;
}

Device* PXScreen_GetDevice()
{
    return g_screen.device;
}

plat::Window* PXScreen_GetWindow()
{
    return g_screen.window.get();
}

void PXScreen_EndFrame()
{
    PX2D_Flush();
    if (Device* d = g_screen.device) {
        // The screen fade is laid over the finished frame, so it covers
        // everything drawn this frame, start-up pictures included.
        DrawOverlay(0xFF000000u, g_screen.fade);
        if (!g_screen.screenshotPath.empty() && !g_screen.lost)
            TakeScreenshot();
        const Result presented = d->Present(nullptr, nullptr, nullptr, nullptr);
        if (g_screen.window)
            g_screen.window->PumpEvents();
        if (presented == D3DERR_DEVICELOST || g_screen.lost)
            RecoverLostDevice();
        if (!g_screen.lost && g_screen.clearFlags)
            PX2D_Clear(g_screen.clearColour, g_screen.clearFlags);
    }
    ++g_screen.frames;
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    PXAsset_FlushReadyQueue();
}

System* PXScreen_GetSystem()
{
    return g_screen.system;
}

uint32_t PXScreen_GetFrameCount()
{
    return g_screen.frames;
}

bool PXScreen_QuitReceived()
{
    return g_screen.quit;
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

int32_t PXScreen_GetWidth()
{
    return g_screen.width;
}

int32_t PXScreen_GetHeight()
{
    return g_screen.height;
}

void PXScreen_SetClearColour(uint32_t colour)
{
    g_screen.clearColour = colour;
}

uint32_t PXScreen_GetClearColour()
{
    return g_screen.clearColour;
}

void PXScreen_SetClear(uint32_t colour, uint32_t flags, uint32_t mask)
{
    g_screen.clearFlags = (flags & mask) | (g_screen.clearFlags & ~mask);
    if (flags & mask & 1u)
        g_screen.clearColour = colour;
}

void PXScreen_SetFadeLevel(float level)
{
    g_screen.fade = uint8_t(std::clamp(level, 0.0f, 1.0f) * 255.0f + 0.5f);
}

uint8_t PXScreen_GetFadeLevel()
{
    return g_screen.fade;
}

void PXScreen_ReleaseRenderTargetCopy()
{
    // The screen always draws into the back buffer: there is no off-screen
    // target to copy back.
}

void PXScreen_RequestScreenshot(const char* path)
{
    g_screen.screenshotPath = path ? path : "";
    g_screen.screenshotDone = false;
}

bool PXScreen_ScreenshotDone()
{
    return g_screen.screenshotDone;
}

uint32_t PXScreen_GetResetCount()
{
    return g_screen.resets;
}

void PX2D_Clear(uint32_t colour, uint32_t flags)
{
    if (!g_screen.device || g_screen.lost)
        return;
    uint32_t d3dFlags = D3DCLEAR_TARGET;
    if (g_screen.params.EnableAutoDepthStencil) {
        if (flags & 4u)
            d3dFlags |= D3DCLEAR_ZBUFFER;
        if (flags & 8u)
            d3dFlags |= D3DCLEAR_STENCIL;
    }
    g_screen.device->Clear(0, nullptr, d3dFlags, colour, 1.0f, 0);
}

int32_t PXWindow_MessageProc(const plat::WindowEvent& event)
{
    using plat::WindowEventType;
    switch (event.type) {
    case WindowEventType::Activate:
        if (!event.minimized) {
            int32_t active = event.active ? 1 : 0;
            PXCallBack_Fire(PXCallBack_ActivateList, &active);
        }
        break;
    case WindowEventType::KeyDown: {
        uint32_t key = event.virtualKey;
        PXCallBack_Fire(PXCallBack_KeyDownList, &key);
        break;
    }
    case WindowEventType::Close:
    case WindowEventType::Quit:
        // Closing the window ends the game: the quit list hears of it once,
        // and the game main ends its loop and shuts down in order.
        if (!g_screen.quit) {
            g_screen.quit = true;
            PXCallBack_Fire(PXCallBack_QuitList, nullptr);
        }
        return 1;
    default:
        break;
    }
    return PXSys_CallNextWindowHandler(event);
}

// ---- Images ---------------------------------------------------------------

struct tPXScreenImage final : MSD3DResource {
    tPXScreenImage() : MSD3DResource("tPXScreenImage") {}
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    Surface* surface = nullptr;  // a render target of the image's size

    bool OnDeviceReset(int32_t) override
    {
        if (surface || !g_screen.device)
            return true;
        if (Failed(g_screen.device->CreateRenderTarget(uint32_t(width), uint32_t(height), D3DFMT_X8R8G8B8, 0, 0,
                                                       true, &surface, nullptr))) {
            surface = nullptr;
            return false;
        }
        LockedRect locked{};
        if (Failed(surface->LockRect(&locked, nullptr, 0)))
            return false;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                        &pixels[size_t(y) * size_t(width)], size_t(width) * 4);
        surface->UnlockRect();
        return true;
    }
    bool OnDeviceLost(int32_t) override
    {
        if (surface)
            surface->Release();
        surface = nullptr;
        return true;
    }
    ~tPXScreenImage() override { OnDeviceLost(1); }
};

tPXScreenImage* PXScreen_CreateImage(int32_t width, int32_t height, const uint32_t* pixels)
{
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || !pixels)
        return nullptr;
    auto* image = new tPXScreenImage;
    image->width = width;
    image->height = height;
    image->pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    image->OnDeviceReset(2);
    return image;
}

void PXScreen_ReleaseImage(tPXScreenImage* image)
{
    delete image;
}

int32_t PXScreen_ImageWidth(const tPXScreenImage* image)
{
    return image ? image->width : 0;
}

int32_t PXScreen_ImageHeight(const tPXScreenImage* image)
{
    return image ? image->height : 0;
}

void PXScreen_LetterboxRect(int32_t imageWidth, int32_t imageHeight, bool widescreen, float out[4])
{
    // The display's aspect maps onto the 640 x 480 virtual screen; an image
    // wider than the display fills the width, a narrower one the height.
    const float display = widescreen ? 1.7777778f : 1.3333334f;
    const float aspect = imageHeight > 0 ? float(imageWidth) / float(imageHeight) : display;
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

void PXScreen_DrawImageLetterboxed(const tPXScreenImage* cimage, bool widescreen, uint32_t overlay, int32_t alpha)
{
    if (!g_screen.device || g_screen.lost)
        return;
    PX2D_Clear(0xFF000000u, 0);
    tPXScreenImage* image = const_cast<tPXScreenImage*>(cimage);
    if (image && image->surface) {
        float r[4];
        PXScreen_LetterboxRect(image->width, image->height, widescreen, r);
        const float sx = float(g_screen.width) / 640.0f, sy = float(g_screen.height) / 480.0f;
        const Rect dest{int32_t(r[0] * sx), int32_t(r[1] * sy), int32_t(r[2] * sx), int32_t(r[3] * sy)};
        Surface* back = nullptr;
        if (Succeeded(g_screen.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            g_screen.device->StretchRect(image->surface, nullptr, back, &dest, D3DTEXF_LINEAR);
            back->Release();
        }
    }
    // The fade colour covers the borders as well as the picture.
    DrawOverlay(overlay, std::clamp(alpha, 0, 255));
}
