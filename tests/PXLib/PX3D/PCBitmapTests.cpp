// Level sizes, format tables and the levels a texture keeps.
#include "PCBitmap.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::d3d;

TEST(PCBitmapFormats, LevelSizesAndFormats)
{
    struct Case {
        tPXBitmapFormat f;
        uint32_t w, h, size;
        Format format;
    } cases[] = {
        {{kPXBitmap_CompressionPhoto, 24, 0, 4}, 4, 2, 24, D3DFMT_R8G8B8},
        {{kPXBitmap_CompressionDXT1, 4, 0, 4}, 4, 4, 8, D3DFMT_DXT1},
        {{kPXBitmap_CompressionDXT1, 4, 0, 4}, 1, 1, 8, D3DFMT_DXT1},
        {{kPXBitmap_CompressionDXT5, 8, 8, 4}, 2, 2, 16, D3DFMT_DXT5},
        {{0, 8, 0, 4}, 5, 3, 15, D3DFMT_P8},
        {{0, 16, 1, 4}, 5, 3, 30, D3DFMT_A1R5G5B5},
        {{0, 16, 2, 4}, 5, 3, 30, D3DFMT_UNKNOWN},
        {{0, 24, 8, 4}, 5, 3, 60, D3DFMT_A8R8G8B8},
        {{0, 24, 4, 4}, 5, 3, 0, D3DFMT_UNKNOWN},
        {{0, 32, 0, 1}, 5, 3, 15, D3DFMT_L8},
        {{0, 32, 0, 2}, 5, 3, 30, D3DFMT_A8L8},
        {{0, 48, 16, 4}, 5, 3, 120, D3DFMT_UNKNOWN},
        {{0, 64, 16, 4}, 5, 3, 0, D3DFMT_A16B16G16R16F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PXBitmap_GetLevelSize(c.f, c.w, c.h), c.size) << int(c.f.compression) << "/" << int(c.f.bitsPerPixel);
        EXPECT_EQ(PXBitmap_GetD3DFormat(c.f), c.format) << int(c.f.compression) << "/" << int(c.f.bitsPerPixel);
    }
    // Run-time bitmaps: index 4 makes nothing; 8 is a 4-bit DXT1.
    EXPECT_EQ(MSBitmap_FormatOfIndex(4), D3DFMT_UNKNOWN);
    EXPECT_EQ(MSBitmap_FormatOfIndex(-1), D3DFMT_UNKNOWN);
    EXPECT_EQ(MSBitmap_FormatOfIndex(10), D3DFMT_UNKNOWN);
    EXPECT_EQ(MSBitmap_FormatOfIndex(8), D3DFMT_DXT1);
    EXPECT_EQ(PXBitmap_FormatColourBits(MSBitmap_FormatOfIndex(8)), 4);
    EXPECT_EQ(PXBitmap_FormatAlphaBits(D3DFMT_DXT5), 4);
    EXPECT_EQ(PXBitmap_FormatColourBits(D3DFMT_A8R8G8B8), 24);
    EXPECT_EQ(PXBitmap_FormatAlphaBits(D3DFMT_A8R8G8B8), 8);
    EXPECT_EQ(PXBitmap_FormatColourBits(D3DFMT_A2R10G10B10), 30);
    EXPECT_EQ(PXBitmap_FormatColourBits(D3DFMT_P8), 0);
}

TEST(PCBitmapFormats, DroppedLevels)
{
    const tPXBitmapFormat dxt1{kPXBitmap_CompressionDXT1, 4, 0, 4};
    // Level-drop 2 on a device that takes 4096: 256 x 256 with 9 levels.
    tPCBitmapLevels l = PCBitmap_DropLevels(dxt1, 1024, 1024, 10, 2, 4096);
    EXPECT_EQ(l.width, 256u);
    EXPECT_EQ(l.height, 256u);
    EXPECT_EQ(l.mipCount + 1, 9);
    EXPECT_EQ(l.skipped, 524288u + 131072u);
    EXPECT_FALSE(l.oneByOne);
    // No stored mips and a 512 maximum: a 1 x 1 texture without data.
    l = PCBitmap_DropLevels(dxt1, 1024, 1024, 0, 0, 512);
    EXPECT_TRUE(l.oneByOne);
    EXPECT_EQ(l.width, 1u);
    EXPECT_EQ(l.mipCount, 0);
    // Too large for the device: levels go until it fits, past the drop entry.
    l = PCBitmap_DropLevels(dxt1, 2048, 1024, 3, 0, 1024);
    EXPECT_EQ(l.width, 1024u);
    EXPECT_EQ(l.height, 512u);
    EXPECT_EQ(l.mipCount, 2);
    // A drop larger than the stored mips stops at the last one.
    l = PCBitmap_DropLevels(dxt1, 8, 2, 2, 5, 4096);
    EXPECT_EQ(l.width, 2u);
    EXPECT_EQ(l.height, 1u);
    EXPECT_EQ(l.mipCount, 0);
    EXPECT_EQ(l.skipped, 8u + 8u);
}

}  // namespace
