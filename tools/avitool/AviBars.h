#pragma once
// Test movies: every frame shows eight colour bars over its top half and its
// frame number in binary along the bottom half (16 cells, lowest bit on the
// left, white for 1, black for 0); the sound is an optional sine tone.

#include "Platform/Video/PlatAvi.h"

#include <cstdint>
#include <vector>

namespace avibars {

struct Movie {
    int32_t width = 160;
    int32_t height = 120;
    uint16_t bits = 24;
    uint32_t fps = 30;
    uint32_t frames = 90;
    bool topDown = false;
    double toneHz = 0.0;  // 0: no sound
    uint32_t audioRate = 22050;
    uint16_t audioBits = 16;
    bool index = true;
    bool records = false;
    bool junk = false;
};

// The bar colours, left to right, as 0xRRGGBB.
constexpr uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
constexpr int kNumberCells = 16;

// The colour (0xRRGGBB) at (x, y) of frame n, y counted from the top.
uint32_t ColourAt(const Movie& m, uint32_t n, int32_t x, int32_t y);
// The whole file.
std::vector<uint8_t> Make(const Movie& m);

}  // namespace avibars
