// The screen side of the 2D layer: the screen rectangle, the viewport, the
// resolution ratios with the scaling switch, and clears.

#include "PX2D.h"

#include <algorithm>

#include "MSScreen.h"
#include "PXCamera.h"
#include "PXScreen.h"
#include "PXFile.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "Platform/D3D9/D3D9Interfaces.h"

using namespace plat::d3d;

namespace {

// Capacity of the ratio table, with the initial 1:1 entry counted in.
constexpr int32_t kMaxRatios = 32;

struct tRatio {
    uint32_t numerator, denominator;
};

// The ratios are kept in ascending order of value, and the first count entries are valid. The
// table starts with 1:1, so it is not empty at the start or after a reset.
struct tScreenState {
    tRatio ratios[kMaxRatios] = {{1, 1}};
    int32_t count = 1;
    bool scaling = false;
    tPX2DRect viewport{0.0f, 0.0f, 640.0f, 480.0f};
};
tScreenState g_state;

// A rectangle wholly outside collapses onto the nearest edge with no area. The bounds must be in
// order, since std::clamp needs low <= high.
tPX2DRect Clamp(const tPX2DRect& r, const tPX2DRect& to)
{
    tPX2DRect c;
    c.x0 = std::clamp(r.x0, to.x0, to.x1);
    c.x1 = std::clamp(r.x1, to.x0, to.x1);
    c.y0 = std::clamp(r.y0, to.y0, to.y1);
    c.y1 = std::clamp(r.y1, to.y0, to.y1);
    return c;
}

// The back buffer again at its size, with the ratios when scaling is on.
void ReapplyScreenMode()
{
    int32_t w = 0, h = 0;
    if (PXScreen_GetBackBufferSize(&w, &h) && PXScreen_IsBackBufferCurrent())
        MSScreen_SetRenderSize(w, h, g_state.scaling);
}

} // namespace

// Centres the screen on the 640 by 480 space, so a wider screen has a negative left edge: 800 wide
// runs from -80 to 720.
tPX2DRect PX2D_GetScreenRect()
{
    const int32_t w = PXScreen_GetWidth(), h = PXScreen_GetHeight();
    tPX2DRect r;
    r.x0 = float((640 - w) / 2);
    r.y0 = float((480 - h) / 2);
    r.x1 = r.x0 + float(w);
    r.y1 = r.y0 + float(h);
    return r;
}

// Insets the screen on all sides: 5 percent of the height at top and bottom, and 3 or 5 percent of
// the width at each side by aspect mode. At 640 by 480 with the larger margin that is 32 and 24.
void PX2D_GetSafeArea(tPX2DRect* out)
{
    if (!out)
        return;
    tPX2DRect r = PX2D_GetScreenRect();
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    const float side = w * (PXSys_SetAspectMode(-1) == 1 ? 0.06f : 0.10f) * 0.5f;
    r.x0 += side;
    r.x1 -= side;
    r.y0 += h * 0.05f;
    r.y1 -= h * 0.05f;
    int32_t fixedW = 0, fixedH = 0;
    PXMultiRes_GetResolution(&fixedW, &fixedH, nullptr, nullptr);
    // A fixed resolution replaces the insets altogether, keeping only the centre.
    if (fixedW > 0 && fixedH > 0) {
        const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
        r = {cx - float(fixedW) * 0.5f, cy - float(fixedH) * 0.5f, cx + float(fixedW) * 0.5f,
             cy + float(fixedH) * 0.5f};
    }
    *out = r;
}

// A null rectangle selects the whole screen. The flush comes first so that queued draws are not
// left to go out under the new viewport, and the camera is reapplied once the new one is stored.
void PX2D_SetViewport(const tPX2DRect* rect)
{
    PX2D_Flush();
    const tPX2DRect screen = PX2D_GetScreenRect();
    g_state.viewport = Clamp(rect ? *rect : screen, screen);
    PXScreen_ReapplyCamera();
}

tPX2DRect PX2D_GetViewport()
{
    return g_state.viewport;
}

// Stores the rectangle as given, without the clamp, flush or camera call of PX2D_SetViewport.
void PX2D_OnRenderSize(float x0, float y0, float x1, float y1)
{
    g_state.viewport = {x0, y0, x1, y1};
}

// Returns the ratio's index, or -1 for a zero term or a full table. An insertion shifts later
// entries, so indices returned earlier can go stale: adding 1:2 to the initial table returns 0 and
// moves 1:1 to 1.
int32_t PX2D_AddScaleRatio(uint32_t numerator, uint32_t denominator)
{
    if (numerator == 0 || denominator == 0)
        return -1;
    tScreenState& s = g_state;
    const double value = double(numerator) / double(denominator);
    int32_t at = s.count;
    for (int32_t i = 0; i < s.count; ++i) {
        // Terms are compared exactly, so 2:4 is a separate entry from 1:2 and goes after it. A
        // known ratio is found even when the table is full, and scaling is left as it was.
        if (s.ratios[i].numerator == numerator && s.ratios[i].denominator == denominator)
            return i;
        const double v = double(s.ratios[i].numerator) / double(s.ratios[i].denominator);
        if (v > value && at == s.count)
            at = i;
    }
    if (s.count >= kMaxRatios) {
        PXSys_Print("PX2D_AddScaleRatio : no room for %u:%u\n", numerator, denominator);
        return -1;
    }
    // Shifts from the end down so that no entry is overwritten before it is copied.
    for (int32_t i = s.count; i > at; --i)
        s.ratios[i] = s.ratios[i - 1];
    s.ratios[at] = {numerator, denominator};
    ++s.count;
    s.scaling = true;
    ReapplyScreenMode();
    return at;
}

int32_t PX2D_GetScaleRatioCount()
{
    return g_state.count;
}

bool PX2D_GetScaleRatio(int32_t index, uint32_t* numerator, uint32_t* denominator)
{
    if (index < 0 || index >= g_state.count)
        return false;
    *numerator = g_state.ratios[index].numerator;
    *denominator = g_state.ratios[index].denominator;
    return true;
}

void PX2D_SetScaling(bool on)
{
    g_state.scaling = on;
    ReapplyScreenMode();
}

bool PX2D_IsScaling()
{
    return g_state.scaling;
}

// Drops added ratios, turns scaling off and restores the 640 by 480 viewport, without reapplying
// the screen mode.
void PX2D_ResetScreenState()
{
    g_state = tScreenState();
}

namespace {

// Bits 1 and 2 both ask for colour, 4 for depth and 8 for stencil. A null rect passes a count of
// 0, which in Direct3D 9 clears the whole viewport.
void ClearRects(const Rect* rect, uint32_t colour, uint32_t flags)
{
    Device* d = PXScreen_GetDevice();
    if (!d || PXScreen_IsDeviceLost())
        return;
    bool depth = false, stencil = false;
    PXScreen_TargetDepthStencil(&depth, &stencil);
    uint32_t clear = (flags & 3u) ? D3DCLEAR_TARGET : 0u;
    // Direct3D 9 fails the whole Clear call if it names a buffer the target lacks, so depth and
    // stencil are asked for only when present.
    if ((flags & 4u) && depth)
        clear |= D3DCLEAR_ZBUFFER;
    if ((flags & 8u) && stencil)
        clear |= D3DCLEAR_STENCIL;
    if ((clear & D3DCLEAR_ZBUFFER) && !(clear & D3DCLEAR_STENCIL) && stencil)
        PXSys_Print("PX2D_Clear : Performance warning - Z-buffer cleared without stencil-buffer clear\n");
    if ((clear & D3DCLEAR_STENCIL) && !(clear & D3DCLEAR_ZBUFFER) && depth)
        PXSys_Print("PX2D_Clear : Performance warning - stencil-buffer cleared without Z-buffer clear\n");
    if (clear)
        d->Clear(rect ? 1 : 0, rect, clear, colour, 1.0f, 0);
}

} // namespace

void PX2D_Clear(uint32_t colour, uint32_t flags)
{
    ClearRects(nullptr, colour, flags);
}

void PX2D_ClearRect(const tPX2DRect& rect, uint32_t colour, uint32_t flags)
{
    // Draws queued earlier must reach the target before the clear, or they would land on top of
    // it.
    PX2D_Flush();
    const int32_t w = PXScreen_GetWidth(), h = PXScreen_GetHeight();
    const tPX2DRect screen = PX2D_GetScreenRect();
    const float s = MSScreen_GetScale();
    // Turns 2D coordinates into target pixels. With an 800-wide screen starting at -80 and a scale
    // of 1.5, x = 0 becomes 120, and results are held within 0 to 1200.
    const auto px = [&](float v, float origin, int32_t limit) {
        return std::clamp(int32_t((v - origin) * s), 0, int32_t(float(limit) * s));
    };
    const Rect r{px(rect.x0, screen.x0, w), px(rect.y0, screen.y0, h), px(rect.x1, screen.x0, w),
                 px(rect.y1, screen.y0, h)};
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    ClearRects(&r, colour, flags);
}

// Unlike PX2D_SetScaling, leaves the current screen mode alone; the flag takes effect the next
// time the mode is applied.
void PX2D_SetScalingQuiet(bool on)
{
    g_state.scaling = on;
}
