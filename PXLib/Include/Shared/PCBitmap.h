#pragma once
// The texture side of bitmap assets on this platform: the pixel formats of a
// bitmap header, level sizes, and which stored levels a texture keeps.

#include "Platform/D3D9/D3D9Types.h"

#include <cstdint>

// The header values that decide a bitmap's pixel format.
struct tPXBitmapFormat {
    uint8_t compression = 0;   // 0 raw, 1 DXT1, 5 DXT5, 14 "PHOTO"
    uint8_t bitsPerPixel = 0;
    uint8_t alphaBits = 0;
    uint8_t channelCount = 4;
};

constexpr uint8_t kPXBitmap_CompressionDXT1 = 1;
constexpr uint8_t kPXBitmap_CompressionDXT5 = 5;
constexpr uint8_t kPXBitmap_CompressionPhoto = 14;

// Bytes of one stored level of w x h texels; 0 for a format without a size.
uint32_t PXBitmap_GetLevelSize(const tPXBitmapFormat& format, uint32_t width, uint32_t height);
// The Direct3D format of stored data; D3DFMT_UNKNOWN when there is none.
plat::d3d::Format PXBitmap_GetD3DFormat(const tPXBitmapFormat& format);
// Header values for a bitmap made at run time in a Direct3D format.
uint8_t PXBitmap_FormatColourBits(plat::d3d::Format format);
uint8_t PXBitmap_FormatAlphaBits(plat::d3d::Format format);
// The format of an MSBitmap_Create format index; D3DFMT_UNKNOWN for 4, 6 and
// any index outside the table.
plat::d3d::Format MSBitmap_FormatOfIndex(int32_t index);

// What a texture keeps of stored levels: the top levels dropped by the
// level-drop entry and by the device's maximum texture size.
struct tPCBitmapLevels {
    uint32_t width = 0;      // of the created top level
    uint32_t height = 0;
    int32_t mipCount = 0;    // stored levels kept below the top one
    uint64_t skipped = 0;    // bytes of the dropped levels
    bool oneByOne = false;   // still too large: a 1 x 1 texture without data
};
tPCBitmapLevels PCBitmap_DropLevels(const tPXBitmapFormat& format, uint32_t width, uint32_t height, int32_t mipCount,
                                    int32_t drop, uint32_t maxSize);
