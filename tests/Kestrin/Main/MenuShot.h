#pragma once
// Reading the menus back from a screenshot of the game: the shot's pixels,
// colours near an expected one, and the pixels of a canvas rectangle (menu
// units, stretched over the whole shot as the menus are drawn).

#include "MenuLib/MLMenu.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace menushot {

inline bool NearColour(uint32_t pixel, uint32_t rgb, int tolerance = 3)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// A 32-bit screenshot as 0xRRGGBB words a row at a time, top row first.
inline bool ReadScreenshot(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 54)
        return false;
    const auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    const uint32_t offset = u32(10);
    const int32_t w = int32_t(u32(18)), h = int32_t(u32(22));
    if (w <= 0 || h == 0 || (bytes[28] | bytes[29] << 8) != 32 ||
        offset + size_t(w) * size_t(h < 0 ? -h : h) * 4 > bytes.size())
        return false;
    *width = w;
    *height = h < 0 ? -h : h;
    pixels->resize(size_t(w) * size_t(*height));
    for (int y = 0; y < *height; ++y) {
        const uint8_t* row = bytes.data() + offset + size_t(h < 0 ? y : *height - 1 - y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x)
            (*pixels)[size_t(y) * size_t(w) + size_t(x)] =
                uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 1]) << 8 | row[x * 4];
    }
    return true;
}

// Pixels of a canvas rectangle (menu units) meeting a test.
template <typename F>
int CountInCanvasBox(const std::vector<uint32_t>& pixels, int width, int height, const int box[4], F test)
{
    int32_t layout[4];
    MenuLib_GetLayout(layout);
    const double sx = double(width) / (layout[2] - layout[0]), sy = double(height) / (layout[3] - layout[1]);
    int n = 0;
    for (int y = int(box[1] * sy); y < int(box[3] * sy) && y < height; ++y)
        for (int x = int(box[0] * sx); x < int(box[2] * sx) && x < width; ++x)
            n += test(pixels[size_t(y) * size_t(width) + size_t(x)]) ? 1 : 0;
    return n;
}

} // namespace menushot
