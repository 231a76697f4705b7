/*
 * Picks and applies display modes, then fits the menus and cursors to the resulting screen. A
 * table index becomes a size, the size is matched against the adapter's modes within the
 * anti-alias limit, and the chosen mode goes to the screen layer. The layout size is shared state
 * that changes only after a fit with a valid screen size. Hooks can replace the mode listing and
 * the whole apply step.
 */
#include "Game/settings/TWVisualSettings.h"

#include "Game/Input/TWCursor.h"

#include "MenuLib/MLMenu.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXScreenModes.h"
#include "PXSys.h"

#include <cmath>
#include <vector>

namespace {

// A mode's index is its position here, and StepMode walks this order, so reordering rows changes
// what an index means.
constexpr int32_t kVisualModeSizes[kTWVisualModeCount][2] = {
    {640, 480},   {800, 600},  {1024, 768},  {1152, 864},  {1280, 1024},
    {1280, 720},  {1600, 900}, {1600, 1200}, {1920, 1200},
};
constexpr float kVisualWideFov = 0.6457718f;

int32_t g_layoutWidth = 1280;
int32_t g_layoutHeight = 960;
int32_t (*g_visualEnumHook)(tPXDisplayMode*, int32_t) = nullptr;
bool (*g_visualApplyHook)(int32_t, int32_t, bool) = nullptr;

std::vector<tPXDisplayMode> VisualAdapterModes()
{
    std::vector<tPXDisplayMode> modes(kTWVisualMaxAdapterModes);
    const int32_t n = g_visualEnumHook ? g_visualEnumHook(modes.data(), kTWVisualMaxAdapterModes)
                                       : PXScreen_EnumDisplayModes(modes.data(), kTWVisualMaxAdapterModes, 0);
    // Clamping turns a negative count into an empty list and keeps a large one within the buffer.
    modes.resize(size_t(std::max(0, std::min(n, kTWVisualMaxAdapterModes))));
    return modes;
}

}  // namespace

bool TWVisual_GetModeSize(int32_t index, int32_t* width, int32_t* height)
{
    if (index < 0 || index >= kTWVisualModeCount)
        return false;
    *width = kVisualModeSizes[index][0];
    *height = kVisualModeSizes[index][1];
    return true;
}

int32_t TWVisual_GetModeIndex(int32_t width, int32_t height)
{
    for (int32_t i = 0; i < kTWVisualModeCount; ++i)
        if (kVisualModeSizes[i][0] == width && kVisualModeSizes[i][1] == height)
            return i;
    // One past the last index means no match; GetModeSize rejects it and StepMode restarts from
    // the table's beginning.
    return kTWVisualModeCount;
}

bool TWVisual_IsModeAvailable(int32_t index)
{
    int32_t w = 0, h = 0;
    if (!TWVisual_GetModeSize(index, &w, &h))
        return false;
    const int32_t limit = PXScreen_GetAntiAliasLimit();
    // An adapter may list one size at several anti-alias levels; one within the limit is enough.
    for (const tPXDisplayMode& m : VisualAdapterModes())
        if (m.width == w && m.height == h && m.antiAlias <= limit)
            return true;
    return false;
}

// Leaves the index untouched when it returns false, as when stepping down from 0.
bool TWVisual_StepMode(int32_t* index, bool up)
{
    int32_t i = *index;
    int32_t step = up ? 1 : -1;
    // An index outside the table ignores the direction and scans upward, with entry 0 itself as a
    // candidate.
    if (i < 0 || i >= kTWVisualModeCount) {
        i = 0;
        step = 1;
    } else {
        i += step;
    }
    for (; i >= 0 && i < kTWVisualModeCount; i += step) {
        if (TWVisual_IsModeAvailable(i)) {
            *index = i;
            return true;
        }
    }
    return false;
}

bool TWVisual_SetModeByIndex(int32_t index, bool fullScreen)
{
    int32_t w = 0, h = 0;
    if (!TWVisual_GetModeSize(index, &w, &h)) {
        // An unknown index keeps the current size, so the full-screen choice can still be applied.
        w = PXScreen_GetWidth();
        h = PXScreen_GetHeight();
    }
    return TWVisual_ApplyMode(w, h, fullScreen);
}

bool TWVisual_ChooseMode(const tPXDisplayMode* modes, int32_t count, int32_t antiAliasLimit, int32_t width,
                         int32_t height, bool windowed, const tPXDisplayMode& fallback, tPXDisplayMode* out)
{
    const tPXDisplayMode* best = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const tPXDisplayMode& m = modes[i];
        // Takes the highest anti-alias level within the limit: with a limit of 4 and levels 0, 2
        // and 8, level 2 wins. On a tie the earlier entry stays.
        if (m.width == width && m.height == height && m.antiAlias <= antiAliasLimit &&
            (!best || m.antiAlias > best->antiAlias))
            best = &m;
    }
    if (best) {
        *out = *best;
        return true;
    }
    if (!windowed)
        return false;
    *out = fallback;
    // A window need not match an adapter mode, so the fallback supplies the other fields and the
    // request supplies the size.
    out->width = width;
    out->height = height;
    return true;
}

void TWVisual_SetAdapterHooks(int32_t (*enumModes)(tPXDisplayMode* out, int32_t count),
                              bool (*apply)(int32_t width, int32_t height, bool fullScreen))
{
    g_visualEnumHook = enumModes;
    g_visualApplyHook = apply;
}

bool TWVisual_ApplyMode(int32_t width, int32_t height, bool fullScreen)
{
    // The hook's result is final: no mode is chosen and no layout is fitted here.
    if (g_visualApplyHook)
        return g_visualApplyHook(width, height, fullScreen);
    const std::vector<tPXDisplayMode> modes = VisualAdapterModes();
    tPXDisplayMode fallback{};
    // A "defaultmode" that does not parse reads as the default mode.
    PXScreen_GetDisplayMode(&fallback, "defaultmode");
    tPXDisplayMode mode{};
    if (!TWVisual_ChooseMode(modes.data(), int32_t(modes.size()), PXScreen_GetAntiAliasLimit(), width, height,
                             PXConfig_GetInt("WINDOWED", 1) == 1, fallback, &mode)) {
        PXSys_Print("Visual settings: no display mode %dx%d\n", int(width), int(height));
        return false;
    }
    PXScreen_SetWindowed(!fullScreen);
    PXScreen_SetDisplayMode(mode);
    // Must follow the mode change, since it reads the size back from the screen.
    TWVisual_FitToScreen(PXScreen_GetWidth(), PXScreen_GetHeight());
    return true;
}

float TWVisual_MenuFov(float aspect)
{
    if (aspect > 1.6f)
        return kVisualWideFov;
    // Scales the half-angle's tangent by 12/9, the same ratio as layout heights 960 to 720, so
    // about 0.646 radians becomes 0.839.
    return 2.0f * std::atan2(12.0f * std::tan(kVisualWideFov / 2.0f), 9.0f);
}

void TWVisual_GetLayoutSize(int32_t* width, int32_t* height)
{
    *width = g_layoutWidth;
    *height = g_layoutHeight;
}

void TWVisual_FitToScreen(int32_t screenWidth, int32_t screenHeight)
{
    // Keeps the previous layout and avoids dividing by a zero height.
    if (screenWidth <= 0 || screenHeight <= 0)
        return;
    const float aspect = float(screenWidth) / float(screenHeight);
    g_layoutWidth = 1280;
    // 1920x1080 (about 1.78) gets 720, while 1920x1200 is exactly 1.6 and gets 960.
    g_layoutHeight = aspect > 1.6f ? 720 : 960;
    // The menus lay their screens out on this canvas, stretched over the
    // whole screen.
    MenuLib_SetLayout(g_layoutWidth, g_layoutHeight, 1.0f, 1.0f);
    if (tMLMenuManager* menus = tMLMenuManager::Get()) {
        if (pxcamera* camera = menus->GetCamera()) {
            camera->aspect = aspect;
            camera->SetFov(TWVisual_MenuFov(aspect) * 1.1f);
        }
    }
    const float w = float(screenWidth), h = float(screenHeight);
    // Bounds are centred on (320, 240) with one unit per pixel: a 1280x960 screen gives x from
    // -320 to 960 and y from -240 to 720.
    for (int32_t i = 0; i < 8; ++i)
        if (tTWCursor* cursor = TWCursor_GetInstance(i))
            cursor->SetBounds(320.0f - w / 2.0f, 320.0f + w / 2.0f, 240.0f - h / 2.0f, 240.0f + h / 2.0f);
}
