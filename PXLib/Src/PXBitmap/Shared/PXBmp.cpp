/*
 * Writes a buffer of four-byte pixels, top row first, as an uncompressed 24-bit BMP, dropping each
 * pixel's fourth byte.
 */
#include "PXBmp.h"

#include <cstdio>
#include <cstring>

bool PXBitmap_WriteBmp(const char* path, int32_t w, int32_t h, const uint8_t* bits, int32_t pitch)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    // BMP rows fill a multiple of four bytes: w = 5 needs 15 bytes, so padded becomes 16.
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
    // A positive height in the header means the bottom row comes first, so rows are written last
    // to first.
    for (int32_t y = h - 1; ok && y >= 0; --y) {
        const uint8_t* src = bits + size_t(y) * size_t(pitch);
        for (int32_t x = 0; x < w; ++x) {
            line[size_t(x) * 3 + 0] = src[x * 4 + 0];
            line[size_t(x) * 3 + 1] = src[x * 4 + 1];
            line[size_t(x) * 3 + 2] = src[x * 4 + 2];
        }
        ok = std::fwrite(line.data(), 1, padded, f) == padded;
    }
    // fclose comes first so the file is closed even after a failed write; an error while flushing
    // also gives false.
    return std::fclose(f) == 0 && ok;
}
