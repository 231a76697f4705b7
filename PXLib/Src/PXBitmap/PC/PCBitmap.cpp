#include "PCBitmap.h"

using namespace plat::d3d;

uint32_t PXBitmap_GetLevelSize(const tPXBitmapFormat& f, uint32_t w, uint32_t h)
{
    const uint64_t n = uint64_t(w) * h;
    uint64_t size = 0;
    if (f.compression == kPXBitmap_CompressionPhoto)
        size = 3 * n;
    else if (f.compression == kPXBitmap_CompressionDXT1)
        size = n / 2 < 8 ? 8 : n / 2;
    else if (f.compression == kPXBitmap_CompressionDXT5)
        size = n < 16 ? 16 : n;
    else if (f.bitsPerPixel == 8)
        size = n;
    else if (f.bitsPerPixel == 16)
        size = 2 * n;
    else if (f.bitsPerPixel == 24)
        size = f.alphaBits == 0 ? 3 * n : f.alphaBits == 8 ? 4 * n : 0;
    else if (f.bitsPerPixel == 32)
        size = f.channelCount * n;
    else if (f.bitsPerPixel == 48)
        size = f.alphaBits == 0 ? 6 * n : f.alphaBits == 16 ? 8 * n : 0;
    return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

Format PXBitmap_GetD3DFormat(const tPXBitmapFormat& f)
{
    if (f.compression == kPXBitmap_CompressionPhoto)
        return D3DFMT_R8G8B8;
    if (f.compression == kPXBitmap_CompressionDXT1)
        return D3DFMT_DXT1;
    if (f.compression == kPXBitmap_CompressionDXT5)
        return D3DFMT_DXT5;
    switch (f.bitsPerPixel) {
    case 8: return D3DFMT_P8;
    case 16:
        return f.alphaBits == 0 ? D3DFMT_R5G6B5 : f.alphaBits == 1 ? D3DFMT_A1R5G5B5 : f.alphaBits == 4 ? D3DFMT_A4R4G4B4 : D3DFMT_UNKNOWN;
    case 24: return f.alphaBits == 0 ? D3DFMT_R8G8B8 : f.alphaBits == 8 ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
    case 32: return f.channelCount == 1 ? D3DFMT_L8 : f.channelCount == 2 ? D3DFMT_A8L8 : D3DFMT_A8R8G8B8;
    case 64: return D3DFMT_A16B16G16R16F;
    default: return D3DFMT_UNKNOWN;
    }
}

namespace {
struct tFormatBits {
    Format format;
    uint8_t colour;
    uint8_t alpha;
};
const tFormatBits kFormatBits[] = {
    {D3DFMT_R8G8B8, 24, 0},  {D3DFMT_X8R8G8B8, 24, 0},    {D3DFMT_A8R8G8B8, 24, 8},    {D3DFMT_R5G6B5, 16, 0},
    {D3DFMT_X1R5G5B5, 15, 0}, {D3DFMT_A1R5G5B5, 15, 1},   {D3DFMT_A4R4G4B4, 12, 4},    {D3DFMT_X4R4G4B4, 12, 0},
    {D3DFMT_R3G3B2, 8, 0},   {D3DFMT_L8, 8, 0},           {D3DFMT_A8, 0, 8},           {D3DFMT_A8R3G3B2, 8, 8},
    {D3DFMT_A8L8, 8, 8},     {D3DFMT_A2B10G10R10, 30, 2}, {D3DFMT_A2R10G10B10, 30, 2}, {D3DFMT_D24S8, 32, 0},
    {D3DFMT_D24X8, 32, 0},   {D3DFMT_R32F, 32, 0},        {D3DFMT_D16, 16, 0},         {D3DFMT_R16F, 16, 0},
    {D3DFMT_A16B16G16R16F, 48, 16}, {D3DFMT_DXT1, 4, 0},  {D3DFMT_DXT2, 4, 4},         {D3DFMT_DXT3, 4, 4},
    {D3DFMT_DXT4, 4, 4},     {D3DFMT_DXT5, 4, 4},
};
const tFormatBits* FindBits(Format format)
{
    for (const tFormatBits& b : kFormatBits)
        if (b.format == format)
            return &b;
    return nullptr;
}
}  // namespace

uint8_t PXBitmap_FormatColourBits(Format format)
{
    const tFormatBits* b = FindBits(format);
    return b ? b->colour : 0;
}

uint8_t PXBitmap_FormatAlphaBits(Format format)
{
    const tFormatBits* b = FindBits(format);
    return b ? b->alpha : 0;
}

Format MSBitmap_FormatOfIndex(int32_t index)
{
    static const Format kIndex[10] = {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16F, D3DFMT_UNKNOWN,
                                      D3DFMT_A8,     D3DFMT_UNKNOWN,   D3DFMT_R32F,     D3DFMT_DXT1,          D3DFMT_DXT5};
    return index >= 0 && index < 10 ? kIndex[index] : D3DFMT_UNKNOWN;
}

tPCBitmapLevels PCBitmap_DropLevels(const tPXBitmapFormat& format, uint32_t width, uint32_t height, int32_t mipCount,
                                    int32_t drop, uint32_t maxSize)
{
    tPCBitmapLevels out{width, height, mipCount, 0, false};
    auto tooLarge = [&] { return out.width > maxSize || out.height > maxSize; };
    while (out.mipCount > 0 && (drop > 0 || tooLarge())) {
        out.skipped += PXBitmap_GetLevelSize(format, out.width, out.height);
        out.width = out.width > 1 ? out.width / 2 : 1;
        out.height = out.height > 1 ? out.height / 2 : 1;
        --out.mipCount;
        --drop;
    }
    if (tooLarge()) {
        out.oneByOne = true;
        out.width = out.height = 1;
        out.mipCount = 0;
    }
    return out;
}
