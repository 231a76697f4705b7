// Bitmaps drawn through the 2D layer on the headless GL device, read back
// from the 640 x 480 back buffer: placement, framed patches, composites, and
// every stored format equal to its source.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXConfig.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace plat::d3d;
using bitmap_test::tEntry;

constexpr uint32_t kBlack = 0xFF000000u;

class BitmapDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        host = EglHeadlessHost::Create(&error);
        if (!host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        PXThread_RecordMainThread();
        System* system = CreateGLSystem(host.get());
        ASSERT_NE(system, nullptr);
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        static tPXConfigEntry size[2] = {{"Width", nullptr, 640}, {"Height", nullptr, 480}};
        PXConfig_SetTable(size, 2);
        ASSERT_TRUE(PXScreen_Create(0));
        ASSERT_EQ(PXScreen_GetWidth(), 640);
        PXBitmap_Startup();
        static int serial = 0;
        group = "//bmdraw" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        Clear();
    }
    void TearDown() override
    {
        if (!host)
            return;
        block.ReleaseAll();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
        PXConfig_SetTable(nullptr, 0);
    }
    void Clear() { PX2D_Clear(kBlack, 0); }
    void Load(const std::vector<std::pair<std::string, tEntry>>& entries)
    {
        data.Write("draw.ast", bitmap_test::File(entries));
        ASSERT_TRUE(PXAssetPool_LoadFile("draw.ast", &block, 0)) << PXAssetPool_GetLastError();
        PXAsset_FlushReadyQueue();
    }
    tPXBitmap* Get(const std::string& name) { return tPXBitmap::Find((group + "/" + name).c_str()); }

    // The back buffer once the batch is drawn, 0xAARRGGBB.
    std::vector<uint32_t> Pixels()
    {
        PX2D_Flush();
        Device* d = PXScreen_GetDevice();
        Surface* back = nullptr;
        Surface* copy = nullptr;
        std::vector<uint32_t> out;
        SurfaceDesc desc{};
        EXPECT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        if (back)
            back->GetDesc(&desc);
        EXPECT_EQ(d->CreateOffscreenPlainSurface(640, 480, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        if (back && copy && Succeeded(d->GetRenderTargetData(back, copy))) {
            LockedRect locked{};
            if (Succeeded(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                out.resize(640 * 480);
                for (int y = 0; y < 480; ++y)
                    std::memcpy(&out[size_t(y) * 640], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch, 640 * 4);
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        if (back)
            back->Release();
        return out;
    }

    std::unique_ptr<EglHeadlessHost> host;
    asset_test::tTempData data;
    tPXAssetBlock block;
    std::string group;
};

uint32_t At(const std::vector<uint32_t>& p, int x, int y)
{
    return p.empty() ? 0 : p[size_t(y) * 640 + size_t(x)] | 0xFF000000u;
}

// An A8R8G8B8 entry of w x h texels from a colour function.
template <class F>
tEntry Argb(int16_t w, int16_t h, F colour)
{
    tEntry e;
    e.sizes[0] = e.sizes[2] = w;
    e.sizes[1] = e.sizes[3] = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            e.texels.insert(e.texels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    return e;
}

TEST_F(BitmapDraw, CentredImageLandsInTheMiddleOfTheVirtualScreen)
{
    Load({{"band", Argb(100, 50, [](int, int) { return 0xFFFF0000u; })}});
    tPXBitmap* b = Get("band");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Draw2DCentred(0, 0xFFFFFFFFu));
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {{270, 215, 0xFFFF0000u}, {369, 264, 0xFFFF0000u}, {269, 215, kBlack},
                  {270, 214, kBlack},      {370, 264, kBlack},      {369, 265, kBlack}};
    for (const Probe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), q.colour) << q.x << "," << q.y;
}

// Nine regions of a 16 x 16 image cut at 4 and 12 in each direction.
uint32_t Region(int x, int y)
{
    static const uint32_t colours[9] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu,
                                        0xFFFF00FFu, 0xFF808080u, 0xFFFFFFFFu, 0xFF804000u};
    const int cx = x < 4 ? 0 : x < 12 ? 1 : 2, cy = y < 4 ? 0 : y < 12 ? 1 : 2;
    return colours[cy * 3 + cx];
}

TEST_F(BitmapDraw, FramedDrawsNineThreeOrOnePatches)
{
    tEntry frame = Argb(16, 16, Region);
    frame.partFlags = PXBITMAP_PART_BORDERS;
    frame.borders = {{4, 0}, {12, 0}, {4, 1}, {12, 1}};
    tEntry rows = frame;
    rows.borders = {{4, 1}, {12, 1}};
    tEntry cellsOnly = frame;
    cellsOnly.partFlags = PXBITMAP_PART_CELLMAP;
    cellsOnly.borders.clear();
    tEntry empty = frame;
    empty.sizes[0] = empty.sizes[1] = empty.sizes[2] = empty.sizes[3] = 0;
    empty.texels.clear();
    Load({{"frame", frame}, {"rows", rows}, {"cells", cellsOnly}, {"empty", empty}});
    tPXBitmap* b = Get("frame");
    ASSERT_NE(b, nullptr);

    const float big[4] = {100, 100, 200, 180};
    ASSERT_TRUE(b->DrawFramed(big, 0, 0xFFFFFFFFu, 2.0f));
    EXPECT_EQ(PX2D_GetLastStripVertices(), 24);
    const std::vector<uint32_t> p = Pixels();
    // Corners keep 4 texels x 2; edges and centre stretch.
    struct Probe {
        int x, y, region;
    } probes[] = {{100, 100, 0}, {107, 107, 0}, {108, 100, 1}, {191, 100, 1}, {192, 100, 2}, {199, 107, 2},
                  {100, 108, 3}, {150, 140, 4}, {199, 171, 5}, {100, 172, 6}, {150, 179, 7}, {199, 179, 8}};
    const int inside[3] = {0, 4, 12};  // a texel of each band
    for (const Probe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), Region(inside[q.region % 3], inside[q.region / 3])) << q.x << "," << q.y;
    EXPECT_EQ(At(p, 99, 99), kBlack);
    EXPECT_EQ(At(p, 200, 180), kBlack);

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
        ASSERT_TRUE(Get(c.bitmap)->DrawFramed(c.rect, 0, 0xFFFFFFFFu, 1.0f));
        EXPECT_EQ(PX2D_GetLastStripVertices(), c.vertices) << c.bitmap << " " << c.rect[2] << "x" << c.rect[3];
    }
    const uint32_t strips = PX2D_GetStripCount();
    EXPECT_FALSE(Get("cells")->DrawFramed(big, 0, 0xFFFFFFFFu, 1.0f)) << "cell-map bits alone draw nothing";
    EXPECT_FALSE(Get("empty")->DrawFramed(big, 0, 0xFFFFFFFFu, 1.0f)) << "a zero-sized image draws nothing";
    EXPECT_FALSE(Get("empty")->Draw2D(10, 10, 0, 0xFFFFFFFFu));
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
    comp.image = false;
    comp.partFlags = PXBITMAP_PART_COMPOSITE;
    comp.parts = {"red", "blue"};
    Load({{"red", red}, {"blue", blue}, {"comp", comp}});
    tPXBitmap* c = Get("comp");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Draw2D(100, 100, 0, 0xFFFFFFFFu));
    std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 100, 100), 0xFFFF0000u);
    EXPECT_EQ(At(p, 109, 109), 0xFFFF0000u);
    EXPECT_EQ(At(p, 115, 105), kBlack);
    EXPECT_EQ(At(p, 120, 100), 0xFF0000FFu);
    EXPECT_EQ(At(p, 129, 109), 0xFF0000FFu);

    // Framed, the parts scale with the rectangle: twice the size here.
    Clear();
    const float rect[4] = {200, 200, 260, 220};
    ASSERT_TRUE(c->DrawFramed(rect, 0, 0xFFFFFFFFu, 1.0f));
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
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(body.size() >> s));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        const uint32_t crc = uint32_t(crc32(0, &out[start], uInt(out.size() - start)));
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(crc >> s));
    };
    chunk("IHDR", {0, 0, 0, uint8_t(w), 0, 0, 0, uint8_t(h), 8, 2, 0, 0, 0});
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

uint32_t Ramp(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 30) << 8 | uint32_t((x + y) * 15);
}

TEST_F(BitmapDraw, EveryStoredFormatReadsBackEqualToItsSource)
{
    constexpr int kSide = 8;
    tEntry raw = Argb(kSide, kSide, Ramp);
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
    photo.texels = Png(kSide, kSide, Ramp);
    // DXT1: one colour per 4 x 4 block (both end points equal), exact in any decoder.
    tEntry dxt = raw;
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
        ASSERT_TRUE(b->Draw2D(float(20 * row), 0, 0, 0xFFFFFFFFu));
        const std::vector<uint32_t> p = Pixels();
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const uint32_t want = row == 3 ? dxtColours[(y / 4) * 2 + x / 4] : Ramp(x, y);
                ASSERT_EQ(At(p, 20 * row + x, y), want) << x << "," << y;
            }
        ++row;
    }
}

}  // namespace
