// Textures of bitmap assets on the recording device: dropped levels, the
// device maximum, short pixel data, palettes, normal maps, run-time bitmaps,
// render targets across a reset and the vendor depth formats.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "MS3DDevice.h"
#include "MSD3DResource.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace plat::d3d;
using bitmap_test::tEntry;

// Sets one limit for both texture dimensions and leaves the other capabilities as the script has
// them. The vendor id stays 0 except where a test is about vendor formats.
plat::d3d::Script MaxSize(uint32_t max, uint32_t vendor = 0)
{
    plat::d3d::Script s;
    s.caps.MaxTextureWidth = s.caps.MaxTextureHeight = max;
    s.identifier.VendorId = vendor;
    return s;
}

// Loads entries into a group of their own on the screen's device.
class Textures {
public:
    explicit Textures(bitmap_test::tRecordingScreen& screen) : m_screen(screen)
    {
        // The counter gives each instance a group name of its own, //bmtex0, then //bmtex1, so two
        // instances in one test run cannot find each other's image. The screen is kept by
        // reference and has to outlive this object.
        static int serial = 0;
        m_group = "//bmtex" + std::to_string(serial++);
        PXAssetPool_CreateGroup(m_group.c_str(), true);
    }
    ~Textures()
    {
        // The block lets go of its assets before their group is deleted, and the pool enters //
        // first so that it does not stand in the group being deleted.
        m_block.ReleaseAll();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(m_group.c_str());
    }
    // Each call overwrites tex.ast, releases what the previous call loaded and clears the log, so
    // the log then holds this load's device calls alone. A pointer from an earlier call must not
    // be used after the next one. The result is whatever Find gives, so callers check it for null;
    // the block keeps the bitmap, and callers do not release it.
    tPCBitmap* Load(const tEntry& e)
    {
        m_data.Write("tex.ast", bitmap_test::File({{"image", e}}));
        m_block.ReleaseAll();
        m_screen.log.Clear();
        EXPECT_TRUE(PXAssetPool_LoadFile("tex.ast", &m_block, 0));
        PXAsset_FlushReadyQueue();
        return static_cast<tPCBitmap*>(tPXBitmap::Find((m_group + "/image").c_str()));
    }

private:
    bitmap_test::tRecordingScreen& m_screen;
    asset_test::tTempData m_data;
    tPXAssetBlock m_block;
    std::string m_group;
};

// Fills each stored level with its own level number, so one byte read back tells which stored
// level it came from. A side of 8 with 2 mips gives 32 bytes of 0, 8 of 1 and 8 of 2, because a
// level smaller than a block still takes a whole one.
std::vector<uint8_t> Dxt1Levels(uint32_t side, int32_t mips)
{
    std::vector<uint8_t> data;
    const tPXBitmapFormat f{kPXBitmap_CompressionDXT1, 4, 0, 4};
    for (int32_t level = 0; level <= mips; ++level, side = std::max(side / 2, 1u))
        data.insert(data.end(), PXBitmap_GetLevelSize(f, side, side), uint8_t(level));
    return data;
}

tEntry Dxt1(int16_t side, int8_t mips)
{
    tEntry e;
    for (int i = 0; i < 4; ++i)
        e.sizes[i] = side;
    e.compression = kPXBitmap_CompressionDXT1;
    e.bits = 4;
    e.alpha = 0;
    e.mipCount = mips;
    // One drop entry of 2 asks for the two largest levels to be left out. Tests that want every
    // stored level clear this list.
    e.levelDrops = {2};
    e.texels = Dxt1Levels(uint32_t(side), mips);
    return e;
}

// The count is capped by the bytes the level gave, so a short or empty level yields a shorter
// vector instead of a read past its end. Comparing the vector or its size therefore also catches
// missing data.
std::vector<uint32_t> TopLevel(tPCBitmap* b, uint32_t texels)
{
    const std::vector<uint8_t> bytes = bitmap_test::Level0(b, 4);
    std::vector<uint32_t> out(std::min<size_t>(texels, bytes.size() / 4));
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

TEST(PCBitmapTexture, LevelDropSkipsTheLargestStoredLevels)
{
    // The side of 1024 with 10 mips makes 11 stored levels. Dropping levels 0 and 1 leaves stored
    // levels 2 to 10, which is 256 x 256 with 9 levels.
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    ASSERT_TRUE(screen.made);
    ASSERT_EQ(PXBitmap_GetTextureLevel(), 6) << "512 MB and no setting";
    Textures t(screen);
    tPCBitmap* b = t.Load(Dxt1(1024, 10));
    ASSERT_NE(b, nullptr);
    const std::vector<std::string> made = screen.log.Only({"CreateTexture"});
    ASSERT_EQ(made.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so whatever the log adds
    // after the closing parenthesis does not matter.
    EXPECT_EQ(made[0].rfind("CreateTexture(256, 256, 9, 0x0, D3DFMT_DXT1, 1)", 0), 0u) << made[0];
    ASSERT_NE(b->m_texture.texture, nullptr);
    EXPECT_EQ(b->m_texture.texture->GetLevelCount(), 9u);
    EXPECT_EQ(b->GetTextureWidth(), 256);
    // The header counts the levels below the top one, so 8 here goes with the 9 levels of the
    // texture.
    EXPECT_EQ(b->Header().mipCount, 8);
    // The top level is the stored level 2: the data advanced past 524,288 + 131,072 bytes.
    int32_t pitch = 0;
    void* bits = nullptr;
    Surface* s = b->LockLevel(0, &pitch, &bits);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(bits)[0], 2);
    b->UnlockLevel(s);
}

TEST(PCBitmapTexture, TooLargeWithoutMipsIsOneByOneWithoutData)
{
    bitmap_test::tRecordingScreen small(MaxSize(512));
    Textures t2(small);
    tEntry e = Dxt1(1024, 0);
    // Without a drop entry the device limit alone decides. The 1024 level is over 512 and no
    // smaller level is stored, so there is nothing to fall back on; the absence of LockRect shows
    // that no texels were written.
    e.levelDrops.clear();
    t2.Load(e);
    const std::vector<std::string> made = small.log.Only({"CreateTexture"});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("CreateTexture(1, 1, 1, 0x0, D3DFMT_DXT1, 1)", 0), 0u) << made[0];
    EXPECT_TRUE(small.log.Only({"LockRect"}).empty());
}

TEST(PCBitmapTexture, ImageDataShorterThanItsLevelsMakesNoTexture)
{
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    Textures t(screen);
    struct Case {
        const char* what;
        // The 8 x 8 image with two mips holds 32 + 8 + 8 bytes, so a cut of 16 leaves exactly the
        // top level. Even then no texture is made, because the data must cover every level and not
        // just the first.
        size_t cut;
    } cases[] = {{"whole", 0}, {"one byte short", 1}, {"top level only", 8 + 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tEntry e = Dxt1(8, 2);
        e.levelDrops.clear();
        e.texels.resize(e.texels.size() - c.cut);
        tPCBitmap* b = t.Load(e);
        ASSERT_NE(b, nullptr);
        // The bitmap counts as ready even when its data was refused, so readiness does not promise
        // that m_texture.texture is set.
        EXPECT_TRUE(b->IsReady());
        EXPECT_EQ(b->m_texture.texture != nullptr, c.cut == 0);
    }
    // The rows a level is read by can reach past its stored size: a 64-bit
    // image (no stored size), a DXT1 level narrower than a block, a channel
    // count the format does not have. Such data must hold every row read.
    struct Rows {
        const char* what;
        int16_t w, h;
        uint8_t compression, bits, alpha, channels;
        // The first number is too short and the second is what the rows take: 4 x 4 texels of 8
        // bytes are 128, two rows of one 8-byte block are 16, and 4 x 4 texels of 4 bytes are 64
        // although three channels would need only 48.
        size_t bytes, read;
    } rows[] = {
        {"64 bits", 4, 4, 0, 64, 16, 4, 64, 128},
        {"DXT1 two texels wide", 2, 8, kPXBitmap_CompressionDXT1, 4, 0, 4, 8, 16},
        {"32 bits of three channels", 4, 4, 0, 32, 8, 3, 48, 64},
    };
    for (const Rows& r : rows) {
        // Each row loads twice, first with the short data and then with the full amount, so the
        // test pins the exact byte count at which a texture appears.
        for (const size_t bytes : {r.bytes, r.read}) {
            SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(bytes) + " bytes");
            tEntry e;
            e.sizes[0] = e.sizes[2] = r.w;
            e.sizes[1] = e.sizes[3] = r.h;
            e.compression = r.compression;
            e.bits = r.bits;
            e.alpha = r.alpha;
            e.channels = r.channels;
            e.texels.assign(bytes, 0x5A);
            tPCBitmap* b = t.Load(e);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->m_texture.texture != nullptr, bytes == r.read);
        }
    }
    // A zero-sized image makes nothing either.
    tEntry e;
    e.sizes[0] = e.sizes[1] = e.sizes[2] = e.sizes[3] = 0;
    tPCBitmap* b = t.Load(e);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_texture.texture, nullptr);
}

TEST(PCBitmapTexture, FormatsConvertThroughTheTextureFunctions)
{
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    Textures t(screen);
    // P8 through its palette.
    tEntry p8;
    p8.sizes[0] = p8.sizes[1] = p8.sizes[2] = p8.sizes[3] = 2;
    p8.bits = 8;
    p8.alpha = 0;
    p8.texels = {0, 1, 2, 3};
    // Palette entries are red, green, blue, alpha bytes, while texels read back as 0xAARRGGBB.
    // Entry 1, {0, 255, 0, 128}, becomes 0x8000FF00. The entry's alpha is kept although the image
    // itself declares no alpha bits.
    p8.palette = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    tPCBitmap* b = t.Load(p8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(TopLevel(b, 4), (std::vector<uint32_t>{0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0x280A141Eu}));
    // 24-bit texels become X8R8G8B8.
    tEntry rgb;
    rgb.sizes[0] = rgb.sizes[1] = rgb.sizes[2] = rgb.sizes[3] = 2;
    rgb.alpha = 0;
    // The bytes of a texel run blue, green, red, so 1, 2, 3 reads back as 0xFF030201, with the
    // absent alpha filled in as FF.
    rgb.texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    b = t.Load(rgb);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(TopLevel(b, 4), (std::vector<uint32_t>{0xFF030201u, 0xFF060504u, 0xFF090807u, 0xFF0C0B0Au}));
}

TEST(PCBitmapTexture, BumpMapBecomesANormalMap)
{
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    Textures t(screen);
    tEntry e;
    e.kind = PXBITMAP_BUMPMAP;
    // Red rises by 64 per column; green, blue and alpha are noise the normals ignore.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            e.texels.insert(e.texels.end(), {uint8_t(x * 7), uint8_t(y * 13), uint8_t(x * 64), 255});
    // Sampled before the load so that only this bitmap's share is measured. The normal map is 4 x
    // 4 texels of 4 bytes, 64 in all, and a height texture still held would push the difference
    // above that.
    const int64_t before = MS3D_GetTextureMemory();
    tPCBitmap* b = t.Load(e);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->m_texture.texture, nullptr);
    EXPECT_EQ(MS3D_GetTextureMemory() - before, 64) << "the height texture is given back";
    ASSERT_NE(MSD3DResource_GetNewest(), nullptr);
    EXPECT_TRUE(MSD3DResource_GetNewest()->IsBitmap()) << "the bitmap's device link says it is a bitmap";
    const std::vector<uint32_t> n = TopLevel(b, 16);
    ASSERT_EQ(n.size(), 16u);
    // The heights across a row are 0, 64, 128 and 192, and the edge columns must lean the same way
    // as the inner ones. A slope taken across the edge to the opposite side would see the drop
    // from 192 to 0 and fail the first check.
    for (uint32_t texel : n) {
        EXPECT_LT((texel >> 16) & 255, 128u) << std::hex << texel;  // leans against the rising slope
        EXPECT_EQ((texel >> 8) & 255, 128u) << std::hex << texel;   // flat along y
        EXPECT_GT(texel & 255, 128u) << std::hex << texel;          // facing out
    }
}

TEST(PCBitmapTexture, RunTimeBitmaps)
{
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    EXPECT_EQ(MSBitmap_Create("rt_four", 64, 64, 0, 4, nullptr, 0, 0), nullptr);
    EXPECT_EQ(MSBitmap_Create("rt_six", 64, 64, 0, 6, nullptr, 0, 0), nullptr);
    // Cleared after the two refused indices, so the CreateTexture count below belongs to the DXT1
    // bitmap alone.
    screen.log.Clear();
    tPCBitmap* dxt = MSBitmap_Create("rt_dxt", 64, 64, 0, 8, nullptr, 0, 0);
    ASSERT_NE(dxt, nullptr);
    EXPECT_EQ(dxt->Header().bitsPerPixel, 4);
    EXPECT_EQ(dxt->Header().compression, kPXBitmap_CompressionDXT1);
    // Ready straight after creation, without the queue flush that a loaded bitmap gets in Load.
    EXPECT_TRUE(dxt->IsReady());
    EXPECT_EQ(screen.log.Only({"CreateTexture"}).size(), 1u);
    EXPECT_NE(screen.log.Only({"CreateTexture"})[0].find("DXT1"), std::string::npos);
    dxt->Release();
}

// A bitmap made again under a name in use is the same bitmap, remade, and
// comes with a reference of the caller's like a new one: the second maker's
// release leaves the first holder's bitmap alive.
TEST(PCBitmapTexture, MadeAgainUnderItsNameComesWithTheCallersReference)
{
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    tPCBitmap* first = MSBitmap_Create("rt_again", 8, 8, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
    ASSERT_NE(first, nullptr);
    // The count is taken before the second creation, so the test depends only on the difference of
    // one and not on the starting number.
    const int32_t held = first->GetRefCount();
    tPCBitmap* again = MSBitmap_Create("rt_again", 16, 16, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
    ASSERT_EQ(again, first);
    EXPECT_EQ(again->GetRefCount(), held + 1);
    EXPECT_EQ(again->Header().imageWidth, 16);
    again->Release();
    ASSERT_EQ(tPXBitmap::Find("rt_again"), first) << "the first holder's bitmap is gone";
    EXPECT_EQ(first->GetRefCount(), held);
    // This gives back the last reference, after which the name no longer finds anything.
    first->Release();
    EXPECT_EQ(tPXBitmap::Find("rt_again"), nullptr);
}

TEST(PCBitmapTexture, ResetBringsRenderTargetContentsBack)
{
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    tPCBitmap* rt = MSBitmap_Create("rt_colour", 8, 8, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
    ASSERT_NE(rt, nullptr);
    ASSERT_NE(rt->m_texture.texture, nullptr);
    // Contents as a draw would leave them (the recording device draws nothing).
    Texture* staging = nullptr;
    // UpdateTexture copies from a system-memory texture to one in the default pool, so the texels
    // are written to this one first. It matches the target's size and format, as that call
    // requires.
    ASSERT_EQ(PXScreen_GetDevice()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
              D3D_OK);
    LockedRect locked{};
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are stepped by the returned pitch, which may be larger than the 32 bytes of eight
    // texels.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF336699u;
    staging->UnlockRect(0);
    ASSERT_EQ(PXScreen_GetDevice()->UpdateTexture(staging, rt->m_texture.texture), D3D_OK);
    staging->Release();
    // Read once before the loss, so that a wrong value after the reset cannot be blamed on the
    // fill.
    EXPECT_EQ(rt->GetPixel(3, 3), 0xFF336699u);

    const uint32_t resets = PXScreen_GetResetCount();
    static_cast<RecordingDevice*>(PXScreen_GetDevice())->LoseDevice();
    // The reset happens inside PXScreen_EndFrame and may take more than one frame. The loop stops
    // at the first reset and gives up after four frames, so a device that never comes back fails
    // the test instead of hanging it.
    for (int i = 0; i < 4 && PXScreen_GetResetCount() == resets; ++i)
        PXScreen_EndFrame();
    ASSERT_EQ(PXScreen_GetResetCount(), resets + 1);
    // The texture is asked for again through the bitmap, because Direct3D 9 wants default-pool
    // resources released before a reset and an older pointer could be stale.
    ASSERT_NE(rt->m_texture.texture, nullptr);
    EXPECT_EQ(rt->GetPixel(3, 3), 0xFF336699u);
    // All texels hold the same colour, so this shows that the read stays inside the texture, not
    // which texel it picks.
    EXPECT_EQ(rt->GetPixel(-5, 100), 0xFF336699u) << "clamped into the texture";
    rt->Release();
}

TEST(PCBitmapTexture, VendorDepthFormats)
{
    struct Case {
        uint32_t vendor;
        Format asked, made;
    } cases[] = {
        {0x1002, D3DFMT_D24S8, FOURCC_DF24}, {0x1002, D3DFMT_D16, FOURCC_DF16},
        {0x10DE, D3DFMT_D24S8, D3DFMT_D24S8}, {0, D3DFMT_D16, D3DFMT_D16},
    };
    for (const Case& c : cases) {
        // The vendor id is part of the device's script, so each case needs a screen of its own.
        // Only 0x1002 has its depth formats replaced, and m_format then reports the format made,
        // not the one asked for.
        bitmap_test::tRecordingScreen screen(MaxSize(4096, c.vendor));
        tPCBitmap* depth = MSBitmap_CreateWithFormat("rt_depth", 32, 32, PXBITMAP_RENDERBUFFER, c.asked, nullptr, 0);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->m_format, c.made) << std::hex << c.vendor;
        depth->Release();
    }
}

// A bitmap that takes another as its source.
class tReferencing final : public tPCBitmap {
public:
    using tPCBitmap::tPCBitmap;
    // Accepts whatever source is offered, so that SetReference in the test below is not turned
    // down.
    bool CanReference(tPXAssetReferenceable*, uint32_t) override { return true; }
};

// A copy of a palette bitmap shares the palette chunk and its entries; the
// entries stay with whichever bitmap still uses them.
TEST(PCBitmapTexture, CopiesShareThePalette)
{
    bitmap_test::tRecordingScreen screen(MaxSize(4096));
    Textures t(screen);
    tEntry e;
    e.bits = 8;
    e.alpha = 0;
    e.texels.assign(16, 1);
    // 256 entries of 4 bytes. All texels use index 1, whose entry begins at byte 4.
    e.palette.assign(1024, 0);
    e.palette[4] = 10, e.palette[5] = 20, e.palette[6] = 30, e.palette[7] = 255;
    tPCBitmap* b = t.Load(e);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->Palette(), nullptr);
    auto* copy = new tReferencing("copy");
    ASSERT_TRUE(copy->SetReference(b, 0));
    EXPECT_EQ(copy->Palette(), b->Palette());
    tPXAsset::tChunk* shared = copy->FindChunk(0, kPCBitmap_PaletteCode, false);
    ASSERT_NE(shared, nullptr);
    // The copy has a chunk of its own, marked as linked to the source, and its reported size still
    // covers all 1024 bytes.
    EXPECT_TRUE(shared->m_flags & tPXAsset::tChunk::kLinkedToSource);
    EXPECT_GE(shared->GetMemorySize(), 1024u);
    // The source drops its palette (its chunk's data freed): the copy keeps the entries.
    b->FreePalette();
    // The pointer is fetched again after the source let go, since the entries must now be reached
    // through the copy alone.
    ASSERT_NE(copy->Palette(), nullptr);
    EXPECT_EQ(copy->Palette()[4], 10);
    EXPECT_EQ(copy->Palette()[6], 30);
    // The copy goes while its source is still held by the block. Its end must not hand the palette
    // back to the source, which gave it up earlier.
    delete copy;
    EXPECT_EQ(b->Palette(), nullptr);
}

}  // namespace
