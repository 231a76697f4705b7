#include "PXBmp.h"

#include <cstdio>
#include <cstring>

namespace {
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
}  // namespace

bool PXBitmap_DecodeBmp(const void* data, size_t size, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels)
{
    const uint8_t* b = static_cast<const uint8_t*>(data);
    if (!b || size < 54 || b[0] != 'B' || b[1] != 'M')
        return false;
    const uint32_t offset = Get32(b + 10);
    const uint32_t infoSize = Get32(b + 14);
    const int32_t w = int32_t(Get32(b + 18));
    const int32_t rawH = int32_t(Get32(b + 22));
    const uint16_t planes = Get16(b + 26);
    const uint16_t bits = Get16(b + 28);
    const uint32_t compression = Get32(b + 30);
    if (infoSize < 40 || planes != 1 || (bits != 24 && bits != 32) || (compression != 0 && compression != 3))
        return false;
    if (w <= 0 || w > 8192 || rawH == 0 || rawH < -8192 || rawH > 8192)
        return false;
    const bool topDown = rawH < 0;
    const int32_t h = topDown ? -rawH : rawH;
    const size_t stride = ((size_t(w) * bits / 8) + 3) & ~size_t(3);
    if (offset > size || stride * size_t(h) > size - offset)
        return false;
    pixels->assign(size_t(w) * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = b + offset + stride * size_t(topDown ? y : h - 1 - y);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + size_t(x) * (bits / 8);
            (*pixels)[size_t(y) * size_t(w) + size_t(x)] =
                0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
        }
    }
    *width = w;
    *height = h;
    return true;
}

bool PXBitmap_WriteBmp(const char* path, int32_t w, int32_t h, const uint8_t* bits, int32_t pitch)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const uint32_t row = uint32_t(w) * 3u;
    const uint32_t padded = (row + 3u) & ~3u;
    const uint32_t imageSize = padded * uint32_t(h);
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = uint8_t(v >> (8 * i));
    };
    put32(2, 54 + imageSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    header[26] = 1;
    header[28] = 24;
    put32(34, imageSize);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<uint8_t> line(padded, 0);
    for (int32_t y = h - 1; ok && y >= 0; --y) {
        const uint8_t* src = bits + size_t(y) * size_t(pitch);
        for (int32_t x = 0; x < w; ++x) {
            line[size_t(x) * 3 + 0] = src[x * 4 + 0];
            line[size_t(x) * 3 + 1] = src[x * 4 + 1];
            line[size_t(x) * 3 + 2] = src[x * 4 + 2];
        }
        ok = std::fwrite(line.data(), 1, padded, f) == padded;
    }
    return std::fclose(f) == 0 && ok;
}
