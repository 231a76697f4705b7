/*
 * Turns a mode string into a numeric request and searches an adapter's list of display modes for
 * the best match. The parser starts from the defaults and overwrites the fields whose letters it
 * meets. The search walks the list once, keeping the best mode so far with its width and aspect
 * gaps, and stops early at a size match running at the desktop's refresh rate. Nothing is kept
 * between calls.
 */
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dmode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace plat::d3d;

namespace {

int32_t TokenNumber(const char* digits)
{
    // strtoll saturates rather than overflowing; clamp into 32 bits.
    long long v = std::strtoll(digits, nullptr, 10);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return int32_t(v);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

CD3DModeRequest CD3DParseModeString(const char* text)
{
    CD3DModeRequest m;
    if (!text)
        return m;
    const char* p = text;
    for (int tokens = 0; tokens < 8; ++tokens) {
        while (*p && IsBlank(*p))
            ++p;
        if (!*p)
            break;
        // Seven characters and the terminator. Characters past the seventh are skipped but still
        // consumed, so the tail of a long token is not read as a new one: "W1234567" sets the
        // width to 123456.
        char token[8];
        size_t n = 0;
        while (*p && !IsBlank(*p)) {
            if (n < sizeof token - 1)
                token[n++] = *p;
            ++p;
        }
        token[n] = '\0';
        const int32_t v = TokenNumber(token + 1);
        // Depths other than 16, 24 or 32 leave the field as it was. The sizes, refresh and
        // anti-alias numbers have no such check, and a bare "W" sets the width to 0.
        const bool bits = v == 16 || v == 24 || v == 32;
        switch (token[0]) {
        case 'W': m.width = v; break;
        case 'H': m.height = v; break;
        case 'F': m.refresh = v; break;
        case 'A': m.antiAlias = v; break;
        case 'Z': if (bits) m.depthBits = v; break;
        case 'D': if (bits) m.displayBits = v; break;
        case 'R': if (bits) m.targetBits = v; break;
        default: break;
        }
    }
    return m;
}

bool CD3DChooseFullscreenMode(const CD3DAdapterEntry& adapter, Format adapterFormat, const DisplayMode& desktop, const CD3DModeRequest& requested,
                              const CD3DModeLimits& limits, DisplayMode* best, int32_t* requestedHeightOut)
{
    const int64_t reqWidth = requested.width;
    int64_t reqHeight = requested.height;
    const double desktopAspect = desktop.Height ? double(desktop.Width) / double(desktop.Height) : 1.0;
    double aspect;
    if (limits.autoAspectDetection) {
        // A request 640 wide on a 1280x1024 desktop has aspect 1.25 and becomes 640x512; the
        // fraction is cut off.
        reqHeight = int64_t(double(reqWidth) / desktopAspect);
        aspect = desktopAspect;
    } else {
        aspect = reqHeight ? double(reqWidth) / double(reqHeight) : 0.0;
    }
    if (requestedHeightOut)
        *requestedHeightOut = int32_t(reqHeight);

    bool found = false;
    DisplayMode chosen{};
    int64_t bestWidthGap = 10000;
    double bestAspectGap = 1000.0;
    auto take = [&](const DisplayMode& m, double gap) {
        chosen = m;
        found = true;
        bestWidthGap = std::llabs(int64_t(m.Width) - reqWidth);
        bestAspectGap = gap;
    };
    for (uint32_t i = 0; i < adapter.displayModes.Count(); ++i) {
        const DisplayMode& m = *static_cast<const DisplayMode*>(adapter.displayModes.GetAt(i));
        if (m.Format != adapterFormat || m.Height > limits.maxHeight || m.Width > limits.maxWidth)
            continue;
        const double gap = std::fabs(double(m.Width) / double(m.Height) - aspect);
        const int64_t widthGap = std::llabs(int64_t(m.Width) - reqWidth);
        // The aspect tolerance lets a height a few lines off still count as the requested size.
        const bool sizeMatches = int64_t(m.Width) == reqWidth && (int64_t(m.Height) == reqHeight || gap < 0.05);
        if (sizeMatches && m.RefreshRate == desktop.RefreshRate) {
            take(m, gap);
            break;
        }
        const auto refreshGap = [&](uint32_t r) { return std::llabs(int64_t(r) - int64_t(desktop.RefreshRate)); };
        // The order of these cases matters: a repeat of the chosen size is first judged by how
        // near its refresh is to the desktop's. The last case accepts the first mode within the
        // limits, however far off, so that there is something to improve on.
        if (found && m.Width == chosen.Width && m.Height == chosen.Height && refreshGap(m.RefreshRate) < refreshGap(chosen.RefreshRate))
            take(m, gap);
        else if (sizeMatches && (!found || m.RefreshRate > chosen.RefreshRate))
            take(m, gap);
        else if (widthGap < bestWidthGap && (gap < bestAspectGap || gap < 0.15))
            take(m, gap);
        else if (widthGap <= bestWidthGap && gap < bestAspectGap)
            take(m, gap);
        else if (!found)
            take(m, gap);
    }
    // Without a match the caller's mode stays untouched, though the requested height has already
    // been written.
    if (found && best)
        *best = chosen;
    return found;
}
