/*
 * Gives the storage layout of pixel formats and unpacks block-compressed images into 32-bit
 * pixels. RowPitch and RowCount both build on GetFormatInfo, so for a known format their product
 * is the byte size of an image, compressed or not. DecodeBlocks walks the 4x4 blocks, works out 16
 * alphas by the format's own scheme, gets four colours from ColourTable and joins the two for each
 * pixel. Nothing here keeps state between calls.
 */
#include "Platform/D3D9/D3D9Formats.h"

namespace plat::d3d {

FormatInfo GetFormatInfo(Format format)
{
    FormatInfo f;
    f.known = true;
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A2B10G10R10: case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: case D3DFMT_G16R16: case D3DFMT_A2R10G10B10: case D3DFMT_R32F: case D3DFMT_G16R16F:
    case D3DFMT_INDEX32:
        f.blockBytes = 4;
        break;
    case D3DFMT_R8G8B8: f.blockBytes = 3; break;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8L8: case D3DFMT_A8P8: case D3DFMT_R16F: case D3DFMT_INDEX16:
        f.blockBytes = 2;
        break;
    case D3DFMT_R3G3B2: case D3DFMT_A8: case D3DFMT_P8: case D3DFMT_L8: case D3DFMT_A4L4: f.blockBytes = 1; break;
    case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F: f.blockBytes = 8; break;
    case D3DFMT_A32B32G32R32F: f.blockBytes = 16; break;
    case D3DFMT_DXT1: f.blockBytes = 8; f.compressed = true; break;
    case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: f.blockBytes = 16; f.compressed = true; break;
    case D3DFMT_D16_LOCKABLE: case D3DFMT_D16: f.blockBytes = 2; f.depth = true; break;
    case D3DFMT_D15S1: f.blockBytes = 2; f.depth = f.stencil = true; break;
    case D3DFMT_D32: case D3DFMT_D24X8: case D3DFMT_D32F_LOCKABLE: f.blockBytes = 4; f.depth = true; break;
    case D3DFMT_D24S8: case D3DFMT_D24X4S4: case D3DFMT_D24FS8: f.blockBytes = 4; f.depth = f.stencil = true; break;
    default: f.known = false; break;
    }
    return f;
}

uint32_t RowPitch(Format format, uint32_t width)
{
    const FormatInfo f = GetFormatInfo(format);
    if (!f.known)
        return 0;
    // A partly covered block is stored whole: DXT1 at width 5 needs (5 + 3) / 4 = 2 blocks, 16
    // bytes a row.
    return f.compressed ? ((width + 3) / 4) * f.blockBytes : width * f.blockBytes;
}

uint32_t RowCount(Format format, uint32_t height)
{
    return GetFormatInfo(format).compressed ? (height + 3) / 4 : height;
}

namespace {

uint32_t Expand565(uint16_t c)
{
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Copies each channel's high bits into its low ones so that full scale stays full scale: a
    // 5-bit 31 becomes 248 | 7 = 255, where a plain shift would stop at 248.
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // The weights must add up to div, which keeps each channel within its 8 bits; the division
        // rounds down. Weights 2 and 1 over 3 turn channels 255 and 0 into 170.
        out |= ((ca * wa + cb * wb) / div) << shift;
    }
    return out;
}

// Colour part of a block: four RGB entries (alpha set by the caller).
void ColourTable(const uint8_t* p, bool allowTransparent, uint32_t table[4], bool* transparent3)
{
    const uint16_t c0 = uint16_t(p[0] | p[1] << 8), c1 = uint16_t(p[2] | p[3] << 8);
    table[0] = Expand565(c0);
    table[1] = Expand565(c1);
    *transparent3 = false;
    // In DXT1 the order of the two end colours picks the mode: the first one larger gives two
    // blends at thirds, otherwise there is one midpoint and a transparent entry. The other formats
    // carry their own alpha and take four colours whatever the order.
    if (c0 > c1 || !allowTransparent) {
        table[2] = Mix(table[0], table[1], 2, 1, 3);
        table[3] = Mix(table[0], table[1], 1, 2, 3);
    } else {
        table[2] = Mix(table[0], table[1], 1, 1, 2);
        table[3] = 0;
        *transparent3 = true;
    }
}

} // namespace

bool DecodeBlocks(Format format, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb)
{
    if (format != D3DFMT_DXT1 && format != D3DFMT_DXT2 && format != D3DFMT_DXT3 && format != D3DFMT_DXT4 && format != D3DFMT_DXT5)
        return false;
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint8_t* b = blocks + (size_t(by) * bw + bx) * blockBytes;
            uint32_t alpha[16];
            const uint8_t* colour = b;
            if (format == D3DFMT_DXT1) {
                for (uint32_t& a : alpha)
                    a = 255;
            } else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
                for (int i = 0; i < 16; ++i) {
                    // Two pixels share a byte, low nibble first. Times 17 spreads 0 to 15 over 0
                    // to 255, as 15 * 17 = 255.
                    const uint32_t nibble = (b[i / 2] >> ((i & 1) * 4)) & 15;
                    alpha[i] = nibble * 17;
                }
                colour = b + 8;
            } else {
                uint32_t a[8];
                a[0] = b[0];
                a[1] = b[1];
                // A larger first end selects six blends between the ends; otherwise there are four
                // blends plus exact 0 and 255. With ends 210 and 0, a[2] is 6 * 210 / 7 = 180.
                if (a[0] > a[1]) {
                    for (int i = 1; i < 7; ++i)
                        a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
                } else {
                    for (int i = 1; i < 5; ++i)
                        a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
                    a[6] = 0;
                    a[7] = 255;
                }
                // Sixteen 3-bit indices fill 48 bits, gathered low byte first; the index of pixel
                // i starts at bit 3 * i.
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i)
                    bits |= uint64_t(b[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = a[(bits >> (3 * i)) & 7];
                colour = b + 8;
            }
            uint32_t table[4];
            bool transparent3 = false;
            ColourTable(colour, format == D3DFMT_DXT1, table, &transparent3);
            const uint32_t indices = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 | uint32_t(colour[7]) << 24;
            for (int i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Blocks on the right and bottom edges may reach past the image; their surplus
                // pixels are dropped, as argb holds just width * height.
                if (x >= width || y >= height)
                    continue;
                const uint32_t index = (indices >> (2 * i)) & 3;
                uint32_t a = alpha[i];
                if (transparent3 && index == 3)
                    a = 0;
                argb[size_t(y) * width + x] = (a << 24) | table[index];
            }
        }
    }
    return true;
}

} // namespace plat::d3d
