// Bitmaps drawn through the 2D layer on the headless GL device, read back
// from the 640 x 480 back buffer: placement, framed patches, composites, and
// every stored format equal to its source.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "MS3DDevice.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXConfig.h"
#include "PXPng.h"
#include "VRMem.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace plat::d3d;
using bitmap_test::tEntry;

constexpr uint32_t kBlack = 0xFF000000u;

// Tests load entries into a group of their own, draw them through the 2D layer and compare pixels
// from the back buffer. Drawing adds to what is already there, so a test that reuses an area of
// the screen calls Clear in between.
class BitmapDraw : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        // Without a host there is no screen to draw on, so neither the group nor the first clear
        // is attempted; TearDown makes the same check and undoes nothing.
        if (!host)
            return;
        ASSERT_EQ(PXScreen_GetWidth(), 640);
        static int serial = 0;
        group = "//bmdraw" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        Clear();
    }
    void TearDown() override
    {
        if (!host)
            return;
        // Bitmaps and their group go before the base class takes the screen down, since their
        // textures belong to its device. Preload is set back to 0 because one test turns it on.
        block.ReleaseAll();
        PXAssetPool_SetPreload(0);
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
        tHeadlessScreenTest::TearDown();
    }
    void Clear() { PX2D_Clear(kBlack, 0); }
    void Load(const std::vector<std::pair<std::string, tEntry>>& entries)
    {
        data.Write("draw.ast", bitmap_test::File(entries));
        // A failing ASSERT returns from this helper and not from the test, which carries on to its
        // own checks.
        ASSERT_TRUE(PXAssetPool_LoadFile("draw.ast", &block, 0)) << PXAssetPool_GetLastError();
        PXAsset_FlushReadyQueue();
    }
    tPXBitmap* Get(const std::string& name) { return tPXBitmap::Find((group + "/" + name).c_str()); }

    // The back buffer once the batch is drawn, 0xAARRGGBB.
    std::vector<uint32_t> Pixels()
    {
        PX2D_Flush();
        return bitmap_test::BackBuffer(640, 480);
    }

    asset_test::tTempData data;
    tPXAssetBlock block;
    std::string group;
};

uint32_t At(const std::vector<uint32_t>& p, int x, int y)
{
    // Alpha is forced to opaque, so comparisons look at colour alone. An empty read-back gives 0,
    // which differs from every opaque colour and so fails the comparison. Coordinates are not
    // checked and must lie within 640 x 480.
    return p.empty() ? 0 : p[size_t(y) * 640 + size_t(x)] | 0xFF000000u;
}

using bitmap_test::Argb;

TEST_F(BitmapDraw, CentredImageLandsInTheMiddleOfTheVirtualScreen)
{
    Load({{"band", Argb(100, 50, [](int, int) { return 0xFFFF0000u; })}});
    tPXBitmap* b = Get("band");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Draw2DCentred(1, 0xFFFFFFFFu));
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    // The image starts at (640 - 100) / 2 = 270 and (480 - 50) / 2 = 215, and ends at 369 and 264.
    // Two probes sit on its opposite corners and four lie one pixel beyond an edge.
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {{270, 215, 0xFFFF0000u}, {369, 264, 0xFFFF0000u}, {269, 215, kBlack},
                  {270, 214, kBlack},      {370, 264, kBlack},      {369, 265, kBlack}};
    for (const Probe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), q.colour) << q.x << "," << q.y;
}

// Nine regions of a 16 x 16 image cut at 4 and 12 in each direction.
constexpr auto Region = bitmap_test::NineRegion;

TEST_F(BitmapDraw, FramedDrawsNineThreeOrOnePatches)
{
    tEntry frame = Argb(16, 16, Region);
    frame.partFlags = PXBITMAP_PART_BORDERS;
    frame.borders = {{4, 0}, {12, 0}, {4, 1}, {12, 1}};
    tEntry rows = frame;
    rows.borders = {{4, 1}, {12, 1}};
    tEntry cellsOnly = frame;
    // The flag is set without a composite or any borders, so there is neither a cut to make nor a
    // part to draw.
    cellsOnly.partFlags = PXBITMAP_PART_CELLMAP;
    cellsOnly.borders.clear();
    tEntry empty = frame;
    // The first four sizes are two width and height pairs; with all of them zero the entry has
    // borders but no area.
    empty.sizes[0] = empty.sizes[1] = empty.sizes[2] = empty.sizes[3] = 0;
    empty.texels.clear();
    Load({{"frame", frame}, {"rows", rows}, {"cells", cellsOnly}, {"empty", empty}});
    tPXBitmap* b = Get("frame");
    ASSERT_NE(b, nullptr);

    // The rectangle is left, top, right, bottom, so this one is 100 x 80. With borders scaled by 2
    // the corners are 8 pixels wide: columns 100 to 107 and 192 to 199, rows 100 to 107 and 172 to
    // 179.
    const float big[4] = {100, 100, 200, 180};
    ASSERT_TRUE(b->DrawFramed(big, 1, 0xFFFFFFFFu, 2.0f));
    EXPECT_EQ(PX2D_GetLastStripVertices(), 24);
    const std::vector<uint32_t> p = Pixels();
    // Corners keep 4 texels x 2; edges and centre stretch.
    struct Probe {
        // Regions count row by row, so the column is region % 3 and the row region / 3. Region 5
        // is column 2, row 1, and is compared with the source texel (12, 4).
        int x, y, region;
    } probes[] = {{100, 100, 0}, {107, 107, 0}, {108, 100, 1}, {191, 100, 1}, {192, 100, 2}, {199, 107, 2},
                  {100, 108, 3}, {150, 140, 4}, {199, 171, 5}, {100, 172, 6}, {150, 179, 7}, {199, 179, 8}};
    const int inside[3] = {0, 4, 12};  // a texel of each band
    for (const Probe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), Region(inside[q.region % 3], inside[q.region / 3])) << q.x << "," << q.y;
    EXPECT_EQ(At(p, 99, 99), kBlack);
    EXPECT_EQ(At(p, 200, 180), kBlack);

    // At scale 1 the rectangles are compared with the 16 x 16 image: {10, 10, 20, 100} is 10 x 90
    // and so only taller, while {10, 10, 20, 20} is smaller both ways. Three patches in a row take
    // 8 vertices and one patch takes 4.
    struct Case {
        const char* bitmap;
        float rect[4];
        int vertices;
    } cases[] = {
        {"frame", {10, 10, 20, 100}, 8},  // only taller: cut at the top and bottom borders
        {"frame", {10, 10, 100, 20}, 8},  // only wider
        {"frame", {10, 10, 20, 20}, 4},   // smaller both ways: one quad though borders exist
        {"rows", {10, 10, 20, 100}, 8},   // two horizontal cuts, used when taller
        {"rows", {10, 10, 100, 20}, 4},   // ... and not when only wider
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Get(c.bitmap)->DrawFramed(c.rect, 1, 0xFFFFFFFFu, 1.0f));
        EXPECT_EQ(PX2D_GetLastStripVertices(), c.vertices) << c.bitmap << " " << c.rect[2] << "x" << c.rect[3];
    }
    // A refused draw must also leave the strip count alone, so that the false result does not hide
    // something already queued.
    const uint32_t strips = PX2D_GetStripCount();
    EXPECT_FALSE(Get("cells")->DrawFramed(big, 1, 0xFFFFFFFFu, 1.0f)) << "cell-map bits alone draw nothing";
    EXPECT_FALSE(Get("empty")->DrawFramed(big, 1, 0xFFFFFFFFu, 1.0f)) << "a zero-sized image draws nothing";
    EXPECT_FALSE(Get("empty")->Draw2D(10, 10, 1, 0xFFFFFFFFu));
    EXPECT_EQ(PX2D_GetStripCount(), strips);
}

TEST_F(BitmapDraw, CompositesDrawTheirParts)
{
    tEntry red = Argb(10, 10, [](int, int) { return 0xFFFF0000u; });
    tEntry blue = Argb(10, 10, [](int, int) { return 0xFF0000FFu; });
    blue.sizes[4] = -20;  // origin: drawn 20 to the right of the composite's position
    tEntry comp;
    comp.sizes[0] = comp.sizes[2] = 30;
    comp.sizes[1] = comp.sizes[3] = 10;
    // The composite has no image of its own. Its 30 x 10 size spans the red part at 0 to 9, a gap
    // of ten, and the blue part at 20 to 29.
    comp.image = false;
    comp.partFlags = PXBITMAP_PART_COMPOSITE;
    comp.parts = {"red", "blue"};
    Load({{"red", red}, {"blue", blue}, {"comp", comp}});
    tPXBitmap* c = Get("comp");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Draw2D(100, 100, 1, 0xFFFFFFFFu));
    std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 100, 100), 0xFFFF0000u);
    EXPECT_EQ(At(p, 109, 109), 0xFFFF0000u);
    EXPECT_EQ(At(p, 115, 105), kBlack);
    EXPECT_EQ(At(p, 120, 100), 0xFF0000FFu);
    EXPECT_EQ(At(p, 129, 109), 0xFF0000FFu);

    // Framed, the parts scale with the rectangle: twice the size here.
    Clear();
    // The rectangle is 60 x 20 against the composite's 30 x 10, so offsets double as well as
    // sizes: red covers 200 to 219, the gap runs to 239, and blue covers 240 to 259.
    const float rect[4] = {200, 200, 260, 220};
    ASSERT_TRUE(c->DrawFramed(rect, 1, 0xFFFFFFFFu, 1.0f));
    p = Pixels();
    EXPECT_EQ(At(p, 200, 200), 0xFFFF0000u);
    EXPECT_EQ(At(p, 219, 219), 0xFFFF0000u);
    EXPECT_EQ(At(p, 230, 210), kBlack);
    EXPECT_EQ(At(p, 240, 200), 0xFF0000FFu);
    EXPECT_EQ(At(p, 259, 219), 0xFF0000FFu);
}

// A PNG file of opaque RGB texels, stored uncompressed rows through zlib.
std::vector<uint8_t> Png(int w, int h, uint32_t (*colour)(int, int))
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        // Every PNG row starts with its filter type, and 0 means that the bytes follow unfiltered.
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    }
    // compressBound gives the largest size the result can have; compress then writes the real size
    // into the same variable, and the buffer is cut down to it.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        // The length is big-endian and counts the body alone, whereas the checksum covers the type
        // and the body. That is why start is taken after the length has been written.
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(body.size() >> s));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        const uint32_t crc = uint32_t(crc32(0, &out[start], uInt(out.size() - start)));
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(crc >> s));
    };
    // Width and height are each written as a single low byte, so the picture must be smaller than
    // 256 either way.
    chunk("IHDR", {0, 0, 0, uint8_t(w), 0, 0, 0, uint8_t(h), 8, 2, 0, 0, 0});
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

uint32_t Ramp(int x, int y)
{
    // Red follows x, green follows y and blue both, so shifted, flipped or channel-swapped pixels
    // show up. The factors fit in a byte for x and y up to 8; larger coordinates would spill into
    // the next channel.
    return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 30) << 8 | uint32_t((x + y) * 15);
}

TEST_F(BitmapDraw, EveryStoredFormatReadsBackEqualToItsSource)
{
    constexpr int kSide = 8;
    tEntry raw = Argb(kSide, kSide, Ramp);
    // The paletted entry gives each of the 64 texels its own index and colour, so a wrong palette
    // order or row pitch cannot go unnoticed. Palette bytes are stored as red, green, blue, alpha.
    tEntry p8 = raw;
    p8.bits = 8;
    p8.alpha = 0;
    p8.texels.clear();
    for (int i = 0; i < kSide * kSide; ++i) {
        p8.texels.push_back(uint8_t(i));
        const uint32_t c = Ramp(i % kSide, i / kSide);
        p8.palette.insert(p8.palette.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
    }
    tEntry photo = raw;
    photo.compression = kPXBitmap_CompressionPhoto;
    photo.alpha = 0;
    // The texel data of a photo entry is a complete PNG file, not bare pixels.
    photo.texels = Png(kSide, kSide, Ramp);
    // DXT1: one colour per 4 x 4 block (both end points equal), exact in any decoder.
    tEntry dxt = raw;
    // Each 8-byte block holds the same 565 colour twice, low byte first, and then index bits of
    // zero that pick the first one. Four blocks make 32 bytes, which agrees with 4 bits for each
    // of 64 texels.
    dxt.compression = kPXBitmap_CompressionDXT1;
    dxt.bits = 4;
    dxt.alpha = 0;
    dxt.texels.clear();
    const uint16_t blocks[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (uint16_t c : blocks)
        dxt.texels.insert(dxt.texels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0});
    Load({{"raw", raw}, {"p8", p8}, {"photo", photo}, {"dxt", dxt}});
    const uint32_t dxtColours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

    int row = 0;
    for (const char* name : {"raw", "p8", "photo", "dxt"}) {
        SCOPED_TRACE(name);
        tPXBitmap* b = Get(name);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->IsReady());
        // The images are drawn 20 pixels apart, at 0, 20, 40 and 60, so none overlaps an earlier
        // one and no clear is needed between them.
        ASSERT_TRUE(b->Draw2D(float(20 * row), 0, 1, 0xFFFFFFFFu));
        const std::vector<uint32_t> p = Pixels();
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The DXT1 image is looked up by block: texel (5, 2) lies in block 1 and must be
                // green, texel (2, 6) in block 2 and must be blue.
                const uint32_t want = row == 3 ? dxtColours[(y / 4) * 2 + x / 4] : Ramp(x, y);
                ASSERT_EQ(At(p, 20 * row + x, y), want) << x << "," << y;
            }
        ++row;
    }
}

}  // namespace

// ---- Shaded, clipped and copied bitmaps --------------------------------------

namespace {

int Channel(uint32_t c, int shift)
{
    return int(c >> shift & 0xFF);
}

TEST(PXColour, LerpStepsEachChannelInFixedPoint)
{
    // In the second case the step is -127.5, which floors to -128 and gives 127. In the third, 255
    // * 21845 / 65536 is 84.998, which floors to 84 or 0x54. A factor of 1 is exactly 65536 /
    // 65536 and so must reach the second colour without loss.
    struct Case {
        uint32_t a, b;
        float t;
        uint32_t want;
    } cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 0.5f, 0xFF7F7F7Fu},   // 127.5 floors
        {0x00FFFFFFu, 0x00000000u, 0.5f, 0x007F7F7Fu},   // downward steps floor too: 255 - 127.5
        {0x00000000u, 0xFF0000FFu, 1.0f / 3, 0x54000054u},  // t truncated to 21845 / 65536
        {0x12345678u, 0x87654321u, 0.0f, 0x12345678u},
        {0x12345678u, 0x87654321u, 1.0f, 0x87654321u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PXColour_Lerp(c.a, c.b, c.t), c.want) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST_F(BitmapDraw, SubRectStretchedClipsToTheImageAndBlendsTheClippedCorners)
{
    tEntry white = Argb(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    Load({{"frame", Argb(16, 16, Region)}, {"white", white}});
    // The centre region of the frame, stretched four times.
    tPXBitmapColourRect source{{4, 4, 12, 12}}, dest{{100, 100, 132, 132}};
    ASSERT_TRUE(Get("frame")->DrawSubRectStretched(source, dest, 3));
    std::vector<uint32_t> p = Pixels();
    // The outermost pixels are the critical ones: they must show the centre region unmixed with
    // the texels next to it.
    for (auto [x, y] : {std::pair{100, 100}, {131, 100}, {100, 131}, {131, 131}})
        EXPECT_EQ(At(p, x, y), Region(4, 4)) << x << "," << y;
    EXPECT_EQ(At(p, 132, 132), kBlack);
    EXPECT_EQ(At(p, 99, 99), kBlack);

    // Half of the source lies left of the image: the destination's left edge
    // moves by half (times the scale 2) and the left corners take the colour
    // halfway to the right ones.
    Clear();
    const uint32_t black = 0xFF000000u, full = 0xFFFFFFFFu;
    // The colours are given as the two left corners and then the two right ones. The source is 32
    // wide and the destination 64, so cutting 16 texels moves the left edge from 0 to 32.
    tPXBitmapColourRect half{{-16, 0, 16, 16}, {black, black, full, full}}, wide{{0, 200, 64, 232}};
    ASSERT_TRUE(Get("white")->DrawSubRectStretched(half, wide, 3));
    p = Pixels();
    EXPECT_EQ(At(p, 31, 210), kBlack);
    // The tolerance allows for pixel centres lying half a pixel inside the edge and for the
    // rounding of the blended corner.
    EXPECT_NEAR(Channel(At(p, 32, 210), 16), 128, 3);
    EXPECT_NEAR(Channel(At(p, 63, 210), 16), 255, 3);
    EXPECT_EQ(At(p, 64, 210), kBlack);

    // Entirely outside: nothing drawn.
    const uint32_t strips = PX2D_GetStripCount();
    // This source begins at 16, the exclusive right edge of the image, so the overlap is empty
    // although the two touch.
    tPXBitmapColourRect outside{{16, 0, 32, 16}};
    EXPECT_FALSE(Get("white")->DrawSubRectStretched(outside, wide, 1));
    EXPECT_EQ(PX2D_GetStripCount(), strips);
}

TEST_F(BitmapDraw, FramedShadedKeepsTheBordersAndShadesFromTheCorners)
{
    tEntry frame = Argb(16, 16, Region);
    frame.partFlags = PXBITMAP_PART_BORDERS;
    frame.borders = {{4, 0}, {12, 0}, {4, 1}, {12, 1}};
    Load({{"frame", frame}, {"white", Argb(16, 16, [](int, int) { return 0xFFFFFFFFu; })}});

    tPXBitmapShadedQuad quad;
    // A corner is given as x, y, colour, u and v; this quad is 64 x 64 pixels and covers the whole
    // image.
    quad.topLeft = {300, 100, 0xFFFFFFFFu, 0, 0};
    quad.bottomRight = {364, 164, 0xFFFFFFFFu, 1, 1};
    const uint32_t strips = PX2D_GetStripCount();
    ASSERT_TRUE(Get("frame")->DrawFramedShaded(quad));
    // DrawFramed puts its nine patches into one strip of 24 vertices. Here each band of rows is a
    // strip of its own, with two vertices on each of the four column lines.
    EXPECT_EQ(PX2D_GetStripCount() - strips, 3u) << "one strip per band of rows";
    EXPECT_EQ(PX2D_GetLastStripVertices(), 8);
    std::vector<uint32_t> p = Pixels();
    struct Probe {
        int x, y, region;
    } probes[] = {{300, 100, 0}, {303, 103, 0}, {304, 100, 1}, {359, 100, 1}, {360, 100, 2},
                  {330, 130, 4}, {300, 160, 6}, {363, 163, 8}, {304, 104, 4}};
    // The borders keep their 4 texels as 4 pixels, so the corners end at 303 and begin again at
    // 360, while the 8 texels between them stretch over 56 pixels.
    const int inside[3] = {0, 4, 12};
    for (const Probe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), Region(inside[q.region % 3], inside[q.region / 3])) << q.x << "," << q.y;

    // Corner colours blend over the quad: red, green, blue, white.
    Clear();
    // These colours run row by row: top left, top right, bottom left, bottom right. That differs
    // from the left pair and right pair of a colour rectangle.
    tPXBitmapShadedQuad shaded = quad;
    shaded.colours[0] = 0xFFFF0000u, shaded.colours[1] = 0xFF00FF00u;
    shaded.colours[2] = 0xFF0000FFu, shaded.colours[3] = 0xFFFFFFFFu;
    ASSERT_TRUE(Get("white")->DrawFramedShaded(shaded));
    p = Pixels();
    EXPECT_GT(Channel(At(p, 300, 100), 16), 245);
    EXPECT_LT(Channel(At(p, 300, 100), 8), 10);
    EXPECT_GT(Channel(At(p, 363, 100), 8), 245);
    EXPECT_GT(Channel(At(p, 300, 163), 0), 245);
    // Halfway along the top edge: half red, half green.
    EXPECT_NEAR(Channel(At(p, 332, 100), 16), 128, 6);
    EXPECT_NEAR(Channel(At(p, 332, 100), 8), 128, 6);
    EXPECT_LT(Channel(At(p, 332, 100), 0), 6);

    // Top and bottom are both 100, so the quad has width but no height.
    const tPXBitmapShadedQuad flat{{300, 100, 0, 0, 0}, {364, 100, 0, 1, 1}, {}};
    EXPECT_FALSE(Get("white")->DrawFramedShaded(flat)) << "no area, nothing drawn";
}

// A render target of w x h texels from a colour function (0xAARRGGBB).
template <class F>
tPCBitmap* Target(const char* name, int w, int h, F colour, std::vector<uint32_t>* texels)
{
    // The caller gets the texels back to compare with. The vector is cleared first because one
    // test passes the same one for several targets.
    texels->clear();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            texels->push_back(colour(x, y));
    tPCBitmap* b = MSBitmap_Create(name, w, h, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
    if (!b)
        return nullptr;
    // The texels go up as a render target's read-back data would.
    void* data = VRMem_Alloc(texels->size() * 4, 0, __LINE__, "test");
    std::memcpy(data, texels->data(), texels->size() * 4);
    // SetData has to come first, as it supplies the data and marks it as a render target's; the
    // upload then turns it into the texture that copies and masks read.
    b->SetData(data, uint32_t(texels->size() * 4), tPCBitmap::kSourceRenderTarget);
    b->UploadRenderTargetData();
    return b;
}

TEST_F(BitmapDraw, RenderTargetsCopyIntoOrdinaryBitmaps)
{
    std::vector<uint32_t> texels;
    tPCBitmap* target = Target((group + "/rt").c_str(), 8, 4, Ramp, &texels);
    ASSERT_NE(target, nullptr);
    auto* copy = static_cast<tPCBitmap*>(target->CopyToBitmap((group + "/copy").c_str(), 0, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsReady());
    // The copy must no longer count as a render target, although it came from one.
    EXPECT_EQ(copy->m_source, tPCBitmap::kSourceData);
    EXPECT_EQ(copy->Header().kind, PXBITMAP_NORMAL);
    const std::vector<uint8_t> got = bitmap_test::Level0(copy, 4);
    ASSERT_EQ(got.size(), texels.size() * 4);
    EXPECT_EQ(std::memcmp(got.data(), texels.data(), got.size()), 0);
    // A second copy of the same shape reuses the texture.
    BaseTexture* first = copy->m_texture.texture;
    // Copying again under the same name returns the same object, and the test releases it once for
    // both calls.
    EXPECT_EQ(target->CopyToBitmap((group + "/copy").c_str(), 0, false), copy);
    EXPECT_EQ(copy->m_texture.texture, first);

    // Dynamic: a default-pool texture, drawn to check it.
    auto* dynamic = static_cast<tPCBitmap*>(target->CopyToBitmap((group + "/dyn").c_str(), -1, true));
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->m_levelCount, 4u) << "8 x 4: a full chain of 8, 4, 2, 1";
    ASSERT_TRUE(dynamic->Draw2D(0, 0, 1, 0xFFFFFFFFu));
    const std::vector<uint32_t> p = Pixels();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(At(p, x, y), Ramp(x, y)) << x << "," << y;
    // These bitmaps were created at run time and are not held by the block, so the test has to
    // release them itself.
    dynamic->Release();
    copy->Release();
    target->Release();
}

TEST_F(BitmapDraw, MasksFromARenderTarget)
{
    // 3 x 3 greys: 30, 100 (the threshold), 200, and white in the corners.
    const uint32_t g30 = 0xFF1E1E1Eu, g100 = 0xFF646464u, g200 = 0xFFC8C8C8u, white = 0xFFFFFFFFu;
    // The grid is read row by row, so the texel at x, y is entry y * 3 + x.
    const uint32_t grid[9] = {white, g30, g100, g200, g30, g100, g100, g200, white};
    std::vector<uint32_t> texels;
    tPCBitmap* grey = Target((group + "/grey").c_str(), 3, 3, [&](int x, int y) { return grid[y * 3 + x]; }, &texels);
    ASSERT_NE(grey, nullptr);
    // Nine texels need two bytes. Both start as 0xEE, so a byte the call leaves unwritten is
    // noticed.
    uint8_t bits[2] = {0xEE, 0xEE};
    EXPECT_TRUE(grey->MakeGreyMask(100, bits));
    ASSERT_NE(grey->m_texture.texture, nullptr);
    EXPECT_EQ(grey->m_format, D3DFMT_L8);
    const std::vector<uint8_t> greys = bitmap_test::Level0(grey, 1);
    // Values below the threshold are raised to it, so both 30s become 100, while 200 and white
    // stay as they are.
    EXPECT_EQ(greys, (std::vector<uint8_t>{255, 100, 100, 200, 100, 100, 100, 200, 255}));
    // Texels 1, 2, 4, 5, 6 are at the threshold; the ninth bit's byte is written too.
    EXPECT_EQ(bits[0], 0x76);
    // The first byte, 0x76, has bits 1, 2, 4, 5 and 6 set, counting from the lowest. The 30s count
    // because they were raised to 100. Texel 8 is white, so its bit in this byte is clear.
    EXPECT_EQ(bits[1], 0x00);

    tPCBitmap* whites = Target((group + "/white").c_str(), 3, 3, [&](int x, int y) { return grid[y * 3 + x]; }, &texels);
    ASSERT_TRUE(whites->MakeWhiteMask());
    // Only full white passes: the 200s become 0 just as the darker greys do.
    EXPECT_EQ(bitmap_test::Level0(whites, 1), (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 0, 255}));

    tPCBitmap* none = Target((group + "/none").c_str(), 2, 2, [](int, int) { return 0xFF808080u; }, &texels);
    // With no white texel the mask fails and the texture is gone too. The grey mask that follows
    // depends on this order, as it fails for want of a texture.
    EXPECT_FALSE(none->MakeWhiteMask());
    EXPECT_EQ(none->m_texture.texture, nullptr);
    EXPECT_FALSE(none->MakeGreyMask(200, nullptr)) << "nothing to read back";
    none->Release();
    whites->Release();
    grey->Release();
}

TEST_F(BitmapDraw, ImageFilesLoadAndComeBackAfterADeviceLoss)
{
    data.Write("pic.png", Png(8, 4, Ramp));
    // The file is read from the data folder; the bitmap lands in the current group.
    const int64_t memory = MS3D_GetTextureMemory();
    tPCBitmap* b = MSBitmap_LoadImageFile("pic.png");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MS3D_GetTextureMemory() - memory, 8 * 4 * 4) << "the texture counts in the texture-memory total";
    EXPECT_EQ(tPXBitmap::Find((group + "/pic").c_str()), b) << "named up to the first '.'";
    EXPECT_TRUE(b->IsReady());
    EXPECT_EQ(b->m_source, tPCBitmap::kSourceImageFile);
    EXPECT_EQ(b->GetTextureWidth(), 8);
    EXPECT_EQ(b->GetImageHeight(), 4);
    EXPECT_EQ(b->m_levelCount, 1u);
    ASSERT_TRUE(b->Draw2D(0, 0, 1, 0xFFFFFFFFu));
    std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 7, 3), Ramp(7, 3));

    // Lost with the device, reloaded from the file with a full chain.
    b->InvalidateDeviceObjects(2);
    // The texture and its share of the total must go together, or the reload below would be
    // counted on top of the old one.
    EXPECT_EQ(b->m_texture.texture, nullptr);
    EXPECT_EQ(MS3D_GetTextureMemory(), memory);
    EXPECT_TRUE(b->RestoreDeviceObjects(2));
    ASSERT_NE(b->m_texture.texture, nullptr);
    EXPECT_EQ(b->m_levelCount, 4u);
    // The image is first loaded with one level of 128 bytes and comes back with four. The last
    // figure is a quarter of 8, not the 4 bytes of a real 1 x 1 texel, because the estimate
    // divides by four from level to level.
    EXPECT_EQ(MS3D_GetTextureMemory() - memory, 128 + 32 + 8 + 2) << "the reloaded chain counts";
    Clear();
    ASSERT_TRUE(b->Draw2D(0, 0, 1, 0xFFFFFFFFu));
    // The screen was cleared and is read again, so pixels left from the first draw cannot pass for
    // the reloaded texture.
    p = Pixels();
    EXPECT_EQ(At(p, 7, 3), Ramp(7, 3));
    EXPECT_EQ(At(p, 5, 1), Ramp(5, 1));
    b->Release();
    EXPECT_EQ(MS3D_GetTextureMemory(), memory) << "and is given back with the bitmap";

    EXPECT_EQ(MSBitmap_LoadImageFile("missing.png"), nullptr);
    EXPECT_EQ(tPXBitmap::Find((group + "/missing").c_str()), nullptr) << "no bitmap for a file that cannot be read";
}

// A PNG file through the engine's own reader becomes a run-time bitmap that
// draws the file's pixels; files that cannot be had or read give no bitmap.
TEST_F(BitmapDraw, PngFilesBecomeBitmapsThatDrawTheirPixels)
{
    data.Write("ramp.png", Png(8, 4, Ramp));
    int32_t result = -1;
    tPCBitmap* b = PXBitmap_LoadPng("ramp", "ramp.png", &result);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(result, kPXPng_Ok);
    EXPECT_EQ(tPXBitmap::Find((group + "/ramp").c_str()), b);
    EXPECT_TRUE(b->IsReady());
    EXPECT_EQ(b->GetImageWidth(), 8);
    EXPECT_EQ(b->GetImageHeight(), 4);
    EXPECT_EQ(b->Header().kind, PXBITMAP_NORMAL);
    EXPECT_EQ(b->Header().mipCount, 0);
    EXPECT_EQ(b->m_format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(b->Data(), nullptr) << "the pixels are in the texture and not kept";
    ASSERT_TRUE(b->Draw2D(0, 0, 1, 0xFFFFFFFFu));
    const std::vector<uint32_t> p = Pixels();
    for (const auto& [x, y] : {std::pair{0, 0}, {7, 0}, {3, 2}, {7, 3}})
        EXPECT_EQ(At(p, x, y), Ramp(x, y)) << x << ", " << y;
    b->Release();

    // This file exists but holds plain text, so it fails in the reader, while missing.png fails
    // before there is anything to read. Both must give the same result code.
    data.Write("text.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    for (const char* file : {"missing.png", "text.png"}) {
        SCOPED_TRACE(file);
        // The result is set to success before each call, so the expected failure code must have
        // been written by the call itself.
        result = kPXPng_Ok;
        EXPECT_EQ(PXBitmap_LoadPng("unread", file, &result), nullptr);
        EXPECT_EQ(result, kPXPng_Bad);
        EXPECT_EQ(tPXBitmap::Find((group + "/unread").c_str()), nullptr);
    }
}

}  // namespace

// ---- bitmaptool's output, read on the loading thread -----------------------

#ifdef WF_BITMAPTOOL
namespace {

// A width of 12 is not a power of two while a height of 8 is, so padding changes the width alone,
// to 16. Both are multiples of 4 and fill whole DXT blocks.
constexpr int kToolW = 12, kToolH = 8;

// Opaque, every channel varying over the picture.
uint32_t ToolRamp(int x, int y)
{
    // Within 12 x 8 every channel stays in a byte: red reaches 220, green 210, and blue falls from
    // 255 to 39.
    return 0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | uint32_t(255 - (x + y) * 12);
}

int ChannelError(uint32_t a, uint32_t b)
{
    // The result is the largest difference in red, green or blue; the loop stops before the alpha
    // bits.
    int worst = 0;
    for (int s = 0; s < 24; s += 8)
        worst = std::max(worst, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
    return worst;
}

TEST_F(BitmapDraw, ToolOutputLoadsInTheBackgroundAndDrawsEqualToItsPicture)
{
    const std::filesystem::path dir = data.Dir();
    {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < kToolH; ++y)
            for (int x = 0; x < kToolW; ++x) {
                const uint32_t c = ToolRamp(x, y);
                // PNG_FORMAT_RGBA expects the bytes in this order, so the packed colour is taken
                // apart by hand.
                rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
            }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kToolW;
        image.height = kToolH;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&image, (dir / "ramp.png").c_str(), 0, rgba.data(), 0, nullptr));
    }
    struct Case {
        const char* name;
        const char* lines;
        int tolerance;  // per channel; 0: exact. libsquish itself decodes these
                        // DXT blocks at most 33 and on average 20 off the picture.
    } cases[] = {
        {"raw", "format a8r8g8b8\npad pow2\n", 0},
        {"rgb", "format r8g8b8\n", 0},
        {"p8", "format p8\npad pow2\n", 0},
        {"photo", "format photo\n", 0},
        {"dxt1", "format dxt1\npad pow2\nmips all\n", 40},
        {"dxt5", "format dxt5\n", 40},
    };
    std::string descriptions;
    for (const Case& c : cases) {
        // The stream is a temporary that closes at the end of the statement, so the description is
        // completely on disk before the tool runs.
        std::ofstream(dir / (std::string(c.name) + ".txt")) << "image ramp.png\n" << c.lines;
        // The quotes keep a path with spaces together as one argument in the shell.
        descriptions += " '" + (dir / (std::string(c.name) + ".txt")).string() + "'";
    }
    const std::string cmd = std::string(WF_BITMAPTOOL) + " '" + (dir / "made.ast").string() + "'" + descriptions;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream made(dir / "made.ast", std::ios::binary);
    // The tool's file is stored again under the name by which the asset pool is asked for it.
    data.Write("tool.ast", std::vector<uint8_t>(std::istreambuf_iterator<char>(made), {}));

    // Read through the file layer, and read whole first (the game's preload),
    // where the pixels stay in the file's block until the textures are made.
    for (int preload : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "preload " << preload);
        PXAssetPool_SetPreload(preload);
        tPXAssetGroup* target = PXAssetPool_GetCurrentGroup();
        bool loaded = false;
        std::thread loader([&] {
            // As in any load on another thread, the target group is set there first, so the
            // bitmaps appear where Get searches.
            PXAssetPool_SetCurrentGroup(target);
            loaded = PXAssetPool_LoadFile("tool.ast", &block, 0);
        });
        loader.join();
        ASSERT_TRUE(loaded) << PXAssetPool_GetLastError();
        for (const Case& c : cases) {
            ASSERT_NE(Get(c.name), nullptr) << c.name;
            EXPECT_FALSE(Get(c.name)->IsReady()) << c.name << ": made ready only on the main thread";
        }
        PXAsset_FlushReadyQueue();

        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            tPXBitmap* b = Get(c.name);
            ASSERT_TRUE(b->IsReady());
            Clear();
            ASSERT_TRUE(b->Draw2D(100, 100, 1, 0xFFFFFFFFu));
            const std::vector<uint32_t> p = Pixels();
            ASSERT_FALSE(p.empty());
            int worst = 0, total = 0;
            for (int y = 0; y < kToolH; ++y)
                for (int x = 0; x < kToolW; ++x) {
                    const int e = ChannelError(At(p, 100 + x, 100 + y), ToolRamp(x, y));
                    // For formats without loss the first differing pixel ends the test and is
                    // named; the DXT formats are judged afterwards by their worst and total error.
                    if (c.tolerance == 0) {
                        ASSERT_EQ(At(p, 100 + x, 100 + y), ToolRamp(x, y)) << x << "," << y;
                    }
                    worst = std::max(worst, e);
                    total += e;
                }
            EXPECT_LE(worst, c.tolerance);
            // For a tolerance of 40 the mean limit is 40 * 3 / 5 = 24, so 96 pixels may add up to
            // 2304. The multiplication comes before the integer division, and a tolerance of 0
            // leaves a limit of 0.
            EXPECT_LE(total, c.tolerance * 3 / 5 * kToolW * kToolH) << "mean error";
            // Nothing past the image, padded or not.
            EXPECT_EQ(At(p, 100 + kToolW, 100), kBlack);
            // The probes lie just past the image, at column 112 and row 108. Where the texture is
            // padded to 16 columns, drawing it at full width would colour the first of them.
            EXPECT_EQ(At(p, 100, 100 + kToolH), kBlack);
        }
        // The bitmaps are released here so that the second round loads the same names afresh and
        // they are again not ready before the flush.
        block.ReleaseAll();
    }
}

}  // namespace
#endif
