#pragma once
// The display-mode request ("W640 H480 F50 A0 Z32 D32 R32") and the choice
// of a full-screen display mode for it among an adapter's modes.

#include <cstdint>

#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3denumeration.h"

// Seven 32-bit values in the order of the mode string's letters W H F A Z D R.
struct CD3DModeRequest {
    int32_t width = 640;
    int32_t height = 480;
    int32_t refresh = 50;
    int32_t antiAlias = 0;
    int32_t depthBits = 32;
    int32_t displayBits = 32;
    int32_t targetBits = 32;
};
static_assert(sizeof(CD3DModeRequest) == 28, "seven 32-bit values");

constexpr const char* kD3DDefaultModeString = "W640 H480 F50 A0 Z32 D32 R32";

// Parses up to eight blank-separated tokens over the defaults. A token
// longer than seven characters is cut to its first seven; numbers saturate
// at the 32-bit range; null text gives the defaults.
CD3DModeRequest CD3DParseModeString(const char* text);

struct CD3DModeLimits {
    bool autoAspectDetection = false;
    uint32_t maxWidth = 100000;
    uint32_t maxHeight = 100000;
};

// Picks the display mode of `adapterFormat` on `adapter` closest to the
// request: exact size at the desktop refresh first, then the width and
// aspect nearest to it. With automatic aspect detection the requested
// height follows the desktop's aspect. False when no mode is in the limits.
bool CD3DChooseFullscreenMode(const CD3DAdapterEntry& adapter, plat::d3d::Format adapterFormat, const plat::d3d::DisplayMode& desktop,
                              const CD3DModeRequest& requested, const CD3DModeLimits& limits, plat::d3d::DisplayMode* best,
                              int32_t* requestedHeight = nullptr);
