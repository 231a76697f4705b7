// The texture functions on the recording device: requirements, conversions
// between formats (palettes and DXT included), surface to surface copies,
// colour keys and textures from image files through the handed-down decoder.
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"
#include "Platform/D3DX/D3DXTexture.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace plat::d3d;

// log is passed on by address, so it has to outlive system and device. They are raw pointers
// released in TearDown, while the fixture and its log still exist.
class D3DXTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        Script script;
        // The limit of 512 is what the first case of RequirementsFitTheDevice is clamped to.
        script.caps.MaxTextureWidth = script.caps.MaxTextureHeight = 512;
        system = CreateRecordingSystem(std::move(script), &log);
        PresentParameters params;
        params.BackBufferWidth = params.BackBufferHeight = 16;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK);
    }
    void TearDown() override
    {
        // The decoder is set for the whole process and not per device. Clearing it keeps
        // FakeDecoder out of later tests, one of which first checks that loading fails without a
        // decoder.
        D3DXSetPngDecoder(nullptr);
        if (device)
            device->Release();
        if (system)
            system->Release();
    }
    // The caller owns the texture and has to release it.
    Texture* Make(uint32_t w, uint32_t h, Format f, uint32_t levels = 1)
    {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        return t;
    }
    // Reads count 32-bit texels in one run from the start of the level, without stepping by Pitch.
    // A count that goes past the first row relies on rows that follow each other without padding,
    // and the format has to be a 32-bit one.
    std::vector<uint32_t> Texels(Texture* t, uint32_t count, uint32_t level = 0)
    {
        LockedRect locked{};
        EXPECT_EQ(t->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> out(static_cast<const uint32_t*>(locked.pBits), static_cast<const uint32_t*>(locked.pBits) + count);
        t->UnlockRect(level);
        return out;
    }
    CallLog log;
    System* system = nullptr;
    Device* device = nullptr;
};

TEST_F(D3DXTextures, RequirementsFitTheDevice)
{
    // In the first case 1024 is cut to 512 and level count 0 asks for the full chain: 512 down to
    // 1 is 10 levels. In the third, 8 x 4 has the levels 8, 4, 2 and 1 by its longer side, so the
    // 9 asked for become 4. P8 and R8G8B8 are swapped for 32-bit formats, while DXT1 and R5G6B5
    // are kept.
    struct Case {
        uint32_t w, h, levels;
        Format format;
        uint32_t wantW, wantH, wantLevels;
        Format want;
    } cases[] = {
        {1024, 64, 0, D3DFMT_P8, 512, 64, 10, D3DFMT_A8R8G8B8},
        {64, 64, 1, D3DFMT_R8G8B8, 64, 64, 1, D3DFMT_X8R8G8B8},
        {8, 4, 9, D3DFMT_DXT1, 8, 4, 4, D3DFMT_DXT1},
        {16, 16, 2, D3DFMT_R5G6B5, 16, 16, 2, D3DFMT_R5G6B5},
    };
    // Taken by value because the function writes the fitted numbers back through the pointers.
    for (Case c : cases) {
        ASSERT_EQ(D3DXCheckTextureRequirements(device, &c.w, &c.h, &c.levels, 0, &c.format, D3DPOOL_MANAGED), D3D_OK);
        EXPECT_EQ(c.w, c.wantW);
        EXPECT_EQ(c.h, c.wantH);
        EXPECT_EQ(c.levels, c.wantLevels);
        EXPECT_EQ(c.format, c.want);
    }
}

TEST_F(D3DXTextures, SurfacesLoadWithConversionPaletteAndColourKey)
{
    Texture* t = Make(2, 2, D3DFMT_A8R8G8B8);
    Surface* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    const Rect whole{0, 0, 2, 2};
    // R5G6B5 words: red, green, blue, white.
    const uint16_t rgb565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, rgb565, D3DFMT_R5G6B5, 4, nullptr, &whole, D3DX_FILTER_NONE, 0),
              D3D_OK);
    // Full 5-bit and 6-bit channels widen to FF, and the alpha R5G6B5 does not have is filled in
    // as FF.
    EXPECT_EQ(Texels(t, 4), (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    // P8 through a palette, the colour key making its match transparent black.
    const uint8_t indices[4] = {1, 0, 1, 0};
    // Entry 1 becomes 0xFF0A141E, as 10, 20, 30 are 0A, 14, 1E in hex. Entry 0 is opaque black,
    // equal to the colour key passed below, so index 0 ends as 0 with its alpha cleared too.
    const D3DXPaletteEntry palette[2] = {{0, 0, 0, 255}, {10, 20, 30, 255}};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, indices, D3DFMT_P8, 2, palette, &whole, D3DX_FILTER_NONE,
                                        0xFF000000u),
              D3D_OK);
    EXPECT_EQ(Texels(t, 4), (std::vector<uint32_t>{0xFF0A141Eu, 0, 0xFF0A141Eu, 0}));
    // One DXT1 block of a single colour, decoded.
    const uint8_t block[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    // The rectangle takes 2 x 2 texels out of the 4 x 4 block, and the pitch of 8 passed below is
    // the size of a row of blocks, not of texels.
    const Rect two{0, 0, 2, 2};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, block, D3DFMT_DXT1, 8, nullptr, &two, D3DX_FILTER_NONE, 0),
              D3D_OK);
    EXPECT_EQ(Texels(t, 4), (std::vector<uint32_t>(4, 0xFF0000FFu)));
    // Surface to surface, into R5G6B5.
    Texture* small = Make(2, 2, D3DFMT_R5G6B5);
    Surface* d = nullptr;
    ASSERT_EQ(small->GetSurfaceLevel(0, &d), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    LockedRect locked{};
    ASSERT_EQ(small->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The DXT1 step left s blue throughout, so the first word is the 565 blue. Moving the steps
    // above would change this value.
    EXPECT_EQ(static_cast<const uint16_t*>(locked.pBits)[0], 0x001F);
    small->UnlockRect(0);
    // A source rectangle outside the source is refused.
    const Rect outside{0, 0, 3, 2};
    EXPECT_NE(D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, &outside, D3DX_FILTER_NONE, 0), D3D_OK);
    d->Release();
    small->Release();
    s->Release();
    t->Release();
}

// Ignores its input and returns a 4 x 2 image of opaque black with one coloured texel, the second
// of the top row. The black equals the colour key the test passes, so keyed and kept texels are
// both present.
bool FakeDecoder(const void*, size_t, int32_t* w, int32_t* h, std::vector<uint32_t>* texels)
{
    *w = 4;
    *h = 2;
    texels->assign(8, 0xFF000000u);
    (*texels)[1] = 0xFF123456u;
    return true;
}

TEST_F(D3DXTextures, TextureFromAnImageFileWithColourKey)
{
    // The PNG signature followed by zeros is enough, as FakeDecoder does not read the bytes.
    const uint8_t png[16] = {137, 80, 78, 71, 13, 10, 26, 10};
    Texture* t = nullptr;
    D3DXImageInfo info;
    // Has to run before D3DXSetPngDecoder below, since it checks the failure without a decoder and
    // that t stays null.
    EXPECT_NE(D3DXCreateTextureFromFileInMemoryEx(device, png, sizeof png, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0xFF000000u, &info, nullptr, &t),
              D3D_OK)
        << "no decoder handed down";
    EXPECT_EQ(t, nullptr);
    D3DXSetPngDecoder(&FakeDecoder);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png, sizeof png, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0xFF000000u, &info, nullptr, &t),
              D3D_OK);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    // With the colour key, the black texels of the top row turn into 0 and the coloured one keeps
    // its value.
    EXPECT_EQ(Texels(t, 4), (std::vector<uint32_t>{0, 0xFF123456u, 0, 0}));
    t->Release();
    // A full chain: every level filled.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png, sizeof png, D3DX_DEFAULT, D3DX_DEFAULT, 0, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  &info, nullptr, &t),
              D3D_OK);
    // 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(t->GetLevelCount(), 3u);
    // The default mip filter filters each level from the one above: the
    // lone coloured texel weighs in a little.
    EXPECT_EQ(Texels(t, 1, 2)[0], 0xFF02070Bu);
    t->Release();
}

TEST(D3DXImageFiles, UncompressedTgaDecodesInEitherRowOrder)
{
    // A 2 x 2 image: blue-green-red(-alpha) texels, top row 1 2, bottom 3 4.
    auto tga = [](uint8_t bits, bool topFirst, uint8_t idLength) {
        // An 18-byte TGA header. The last byte carries the row order: bit 0x20 is set when the
        // first row stored is the top one.
        std::vector<uint8_t> f = {idLength, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, bits,
                                  uint8_t(topFirst ? 0x28 : 0x08)};
        // The image id lies between header and texels, so a decoder that does not skip idLength
        // bytes would read the colours shifted.
        f.insert(f.end(), idLength, 'x');
        const uint8_t texels[4][4] = {{1, 2, 3, 0x80}, {4, 5, 6, 0x81}, {7, 8, 9, 0x82}, {10, 11, 12, 0x83}};
        const int order[4] = {0, 1, 2, 3}, flipped[4] = {2, 3, 0, 1};
        for (int i = 0; i < 4; ++i) {
            // For the bottom-first form the rows are stored swapped, so both files describe the
            // same picture and can share one expected result.
            const uint8_t* t = texels[topFirst ? order[i] : flipped[i]];
            // At 24 bits just the first 3 bytes of a texel are stored. The alpha is left out, and
            // the decoder is expected to fill in FF.
            f.insert(f.end(), t, t + bits / 8);
        }
        return f;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        bool ok;
        std::vector<uint32_t> want;
    };
    // The bytes 1, 2, 3, 0x80 are blue, green, red and alpha, which reads as 0x80030201 in
    // 0xAARRGGBB order.
    const std::vector<uint32_t> withAlpha = {0x80030201u, 0x81060504u, 0x82090807u, 0x830C0B0Au};
    const std::vector<uint32_t> opaque = {0xFF030201u, 0xFF060504u, 0xFF090807u, 0xFF0C0B0Au};
    std::vector<uint8_t> cut = tga(32, true, 0);
    cut.pop_back();
    std::vector<uint8_t> rle = tga(32, true, 0);
    // Byte 2 is the image type, and 10 stands for run-length packed true colour. The texel data is
    // unchanged, so the type alone has to cause the refusal.
    rle[2] = 10;
    const Row rows[] = {
        {"32 bits, top row first", tga(32, true, 0), true, withAlpha},
        {"32 bits, bottom row first", tga(32, false, 0), true, withAlpha},
        {"24 bits after an image id", tga(24, false, 3), true, opaque},
        {"one byte short", cut, false, {}},
        {"run-length packed", rle, false, {}},
        {"shorter than a header", std::vector<uint8_t>(10, 0), false, {}},
    };
    for (const Row& r : rows) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> texels;
        // A refused file has to leave the size at 0 and texels empty, with no partly decoded
        // picture behind.
        EXPECT_EQ(D3DXDecodeImageInMemory(r.file.data(), r.file.size(), &w, &h, &texels), r.ok) << r.name;
        EXPECT_EQ(texels, r.want) << r.name;
        EXPECT_EQ(w, r.ok ? 2 : 0) << r.name;
        EXPECT_EQ(h, r.ok ? 2 : 0) << r.name;
    }
}

}  // namespace

// ---- DDS files, filtered mips, textures filled by a function ----------------

namespace {

// A DDS header for w x h with `mips` levels (0: no mip count) and either a
// FourCC or 32-bit RGB masks (A8R8G8B8).
std::vector<uint8_t> DdsHeader(uint32_t w, uint32_t h, uint32_t mips, const char* fourCc)
{
    // 32 words make 128 bytes: the 4-byte magic and the header of 124 bytes, whose size is the
    // second word.
    uint32_t words[32] = {};
    std::memcpy(&words[0], "DDS ", 4);
    words[1] = 124;
    // 0x20000 marks the mip count as present. With mips at 0 both the flag and the count are
    // absent, and the file holds a single level.
    words[2] = 0x1007 | (mips ? 0x20000 : 0);
    words[3] = h;
    words[4] = w;
    words[7] = mips;
    words[19] = 32;
    // 0x4 says the format is given by the FourCC. 0x41 says RGB with alpha, in which case the bit
    // count and the four masks describe the texel.
    if (fourCc) {
        words[20] = 0x4;
        std::memcpy(&words[21], fourCc, 4);
    } else {
        words[20] = 0x41;
        words[22] = 32;
        words[23] = 0x00FF0000;
        words[24] = 0x0000FF00;
        words[25] = 0x000000FF;
        words[26] = 0xFF000000;
    }
    std::vector<uint8_t> d(128);
    std::memcpy(d.data(), words, 128);  // little-endian host
    return d;
}

void AppendTexels(std::vector<uint8_t>* d, const std::vector<uint32_t>& texels)
{
    // The lowest byte goes first, so 0xAARRGGBB is stored as blue, green, red, alpha, in line with
    // the masks DdsHeader writes.
    for (uint32_t t : texels)
        for (int i = 0; i < 4; ++i)
            d->push_back(uint8_t(t >> (8 * i)));
}

}  // namespace

TEST(D3DXImageFiles, DdsRgbAndDxtDecodeWithTheirStoredMips)
{
    // 32-bit, 2 x 2 with its 1 x 1 level.
    std::vector<uint8_t> rgb = DdsHeader(2, 2, 2, nullptr);
    // Levels follow the header from the largest down with nothing between them: four texels for 2
    // x 2, then one for 1 x 1.
    AppendTexels(&rgb, {0xFFFF0000, 0x8000FF00, 0x400000FF, 0xFFFFFFFF});
    AppendTexels(&rgb, {0xFF123456});
    std::vector<D3DXImageLevel> levels;
    ASSERT_TRUE(D3DXDecodeImageLevelsInMemory(rgb.data(), rgb.size(), &levels));
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].texels, (std::vector<uint32_t>{0xFFFF0000, 0x8000FF00, 0x400000FF, 0xFFFFFFFF}));
    EXPECT_EQ(levels[1].texels, std::vector<uint32_t>{0xFF123456});

    // DXT1, DXT3 and DXT5 of one 4 x 4 picture, as libsquish packs them.
    std::vector<uint8_t> rgba(64);
    // The two upper rows are red and the two lower ones blue, in the red, green, blue, alpha byte
    // order libsquish takes. Two colours fit the two end points of a block, so the first and last
    // texel can be compared exactly.
    for (size_t i = 0; i < 16; ++i) {
        rgba[i * 4] = i < 8 ? 255 : 0;
        rgba[i * 4 + 1] = 0;
        rgba[i * 4 + 2] = i < 8 ? 0 : 255;
        rgba[i * 4 + 3] = 255;
    }
    for (const auto& [name, flag] : {std::pair{"DXT1", squish::kDxt1}, {"DXT3", squish::kDxt3}, {"DXT5", squish::kDxt5}}) {
        std::vector<uint8_t> file = DdsHeader(4, 4, 0, name);
        std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(4, 4, flag)));
        squish::CompressImage(rgba.data(), 4, 4, blocks.data(), flag);
        file.insert(file.end(), blocks.begin(), blocks.end());
        int32_t w = 0, h = 0;
        std::vector<uint32_t> texels;
        ASSERT_TRUE(D3DXDecodeImageInMemory(file.data(), file.size(), &w, &h, &texels)) << name;
        ASSERT_EQ(w, 4);
        EXPECT_EQ(texels[0], 0xFFFF0000u) << name;
        EXPECT_EQ(texels[15], 0xFF0000FFu) << name;
    }

    // 6 x 5: four blocks, the right and lower ones partly outside the
    // picture, each of one colour, land in their own corners.
    const uint32_t corners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint8_t> picture(6 * 5 * 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The lower half adds 2 and the right half adds 1: texel (5, 1) takes corner 1 and
            // texel (5, 4) takes corner 3. The borders at 4 are those of the blocks, so no block
            // mixes colours.
            const uint32_t c = corners[(y >= 4) * 2 + (x >= 4)];
            uint8_t* t = &picture[size_t(y * 6 + x) * 4];
            t[0] = uint8_t(c >> 16), t[1] = uint8_t(c >> 8), t[2] = uint8_t(c), t[3] = uint8_t(c >> 24);
        }
    std::vector<uint8_t> file = DdsHeader(6, 5, 0, "DXT5");
    std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(6, 5, squish::kDxt5)));
    squish::CompressImage(picture.data(), 6, 5, blocks.data(), squish::kDxt5);
    file.insert(file.end(), blocks.begin(), blocks.end());
    int32_t w = 0, h = 0;
    std::vector<uint32_t> texels;
    ASSERT_TRUE(D3DXDecodeImageInMemory(file.data(), file.size(), &w, &h, &texels));
    // 6 * 5 texels. The four blocks hold 64, and those outside the picture must not reach the
    // result.
    ASSERT_EQ(texels.size(), 30u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(texels[size_t(y * 6 + x)], corners[(y >= 4) * 2 + (x >= 4)]) << x << ", " << y;
}

TEST(D3DXImageFiles, DdsBeyondItsDataIsRefused)
{
    // The 2 x 2 level and its 1 x 1 level need exactly these five texels, 20 bytes. The cases
    // below start from this size, so that the one thing each changes is the reason for its
    // refusal.
    std::vector<uint8_t> good = DdsHeader(2, 2, 2, nullptr);
    AppendTexels(&good, {1, 2, 3, 4, 5});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    // Dropping the last byte leaves 19 of the 20 needed, which makes the smallest level
    // incomplete.
    cases.push_back({"one texel short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    auto withData = [](std::vector<uint8_t> header) {
        AppendTexels(&header, {1, 2, 3, 4, 5});
        return header;
    };
    cases.push_back({"mip count beyond the chain", withData(DdsHeader(2, 2, 3, nullptr))});  // 2 x 2 has a chain of 2
    // At 4 bytes a texel, a row of 0x40000000 texels takes 2^32 bytes, which is 0 in 32-bit
    // arithmetic. The size check has to be done in a wider type or it would pass.
    cases.push_back({"width beyond the data", withData(DdsHeader(0x40000000, 2, 2, nullptr))});
    cases.push_back({"height 0", withData(DdsHeader(2, 0, 2, nullptr))});
    std::vector<uint8_t> kind = DdsHeader(4, 4, 0, "ATI2");
    // The 16 bytes give the file some data, so it is not refused merely for ending at the header.
    kind.resize(kind.size() + 16);
    cases.push_back({"unknown FourCC", kind});
    std::vector<uint8_t> dxt = DdsHeader(8, 8, 0, "DXT1");
    dxt.resize(dxt.size() + 24);  // 4 blocks need 32 bytes
    cases.push_back({"DXT blocks short", dxt});
    // 100 bytes end inside the 128 of the header, before any texel.
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)});
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> texels;
        EXPECT_FALSE(D3DXDecodeImageInMemory(c.file.data(), c.file.size(), &w, &h, &texels)) << c.what;
    }
}

TEST_F(D3DXTextures, MipsAreTriangleFilteredWithMirroredEdgesWhenAsked)
{
    // 4 x 4, every row 0, 255, 255, 255 in red (alpha 255, green and blue 0).
    std::vector<uint8_t> file = DdsHeader(4, 4, 0, nullptr);
    std::vector<uint32_t> texels;
    // Equal rows make vertical filtering leave the values alone, so the results below depend on
    // the horizontal taps only.
    for (int y = 0; y < 4; ++y)
        for (uint32_t r : {0u, 255u, 255u, 255u})
            texels.push_back(0xFF000000u | r << 16);
    AppendTexels(&file, texels);
    // Builds the texture with the given mip filter and returns the top row of its 2 x 2 level. The
    // file stores just the 4 x 4 level, so the other two are made by the filter.
    auto level1 = [&](uint32_t mipFilter) {
        Texture* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), uint32_t(file.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, mipFilter, 0, nullptr,
                                                      nullptr, &t),
                  D3D_OK);
        EXPECT_EQ(t->GetLevelCount(), 3u);
        std::vector<uint32_t> out = Texels(t, 2, 1);
        t->Release();
        return out;
    };
    // Taps 1/8, 3/8, 3/8, 1/8 around each destination texel.
    // Mirrored: (0 + 0 + 3 * 255 + 255) / 8 = 127.5; wrapped: (255 + 0 + 3 * 255 + 255) / 8 = 159.4.
    EXPECT_EQ(level1(D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR)[0] >> 16 & 0xFF, 128u);
    // Without the mirror flag the tap left of column 0 wraps to column 3, which is 255 and raises
    // the result.
    EXPECT_EQ(level1(D3DX_FILTER_TRIANGLE)[0] >> 16 & 0xFF, 159u);
    // Point filtering takes one source texel without blending, here the 0 of column 0.
    EXPECT_EQ(level1(D3DX_FILTER_POINT)[0] >> 16 & 0xFF, 0u);
    // The taps are columns 1, 2, 3 and the one past the edge. Mirrored, that is column 3 again, so
    // the sum stays 255; wrapped to column 0 it would drop to 7/8 of that, about 223.
    EXPECT_EQ(level1(D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR)[1] >> 16 & 0xFF, 255u);
}

TEST_F(D3DXTextures, StoredMipsAreKept)
{
    std::vector<uint8_t> file = DdsHeader(2, 2, 2, nullptr);
    // The large level is white and the stored small one green. Filtering white could give nothing
    // but white, so green at level 1 shows that the stored level was used.
    AppendTexels(&file, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    AppendTexels(&file, {0xFF00FF00});
    Texture* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), uint32_t(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0x70004, 0x70004, 0,
                                                  nullptr, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(Texels(t, 1, 1)[0], 0xFF00FF00u);
    t->Release();
}

TEST_F(D3DXTextures, CreateAndFillEveryLevel)
{
    Texture* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    struct Seen {
        int calls = 0;
        float firstU = 0, firstSize = 0;
    } seen;
    // The lambda captures nothing, so it can be passed as a plain function pointer; its counters
    // reach it through data. Only the first call notes its position and size.
    auto fill = [](D3DXVECTOR4* out, const D3DXVECTOR2* at, const D3DXVECTOR2* size, void* data) {
        auto* s = static_cast<Seen*>(data);
        if (s->calls++ == 0) {
            s->firstU = at->x;
            s->firstSize = size->x;
        }
        *out = D3DXVECTOR4{1.0f, 1.0f, 1.0f, 0.0f};
    };
    ASSERT_EQ(D3DXFillTexture(t, fill, &seen), D3D_OK);
    // One call per texel over the levels 4 x 4, 2 x 2 and 1 x 1.
    EXPECT_EQ(seen.calls, 16 + 4 + 1);
    // The position is the centre of the texel: 0.5 / 4 = 0.125, with a texel size of 1 / 4. Both
    // values also show that the largest level is filled first.
    EXPECT_FLOAT_EQ(seen.firstU, 0.125f);
    EXPECT_FLOAT_EQ(seen.firstSize, 0.25f);
    // The function returns 1, 1, 1, 0, so the colours become FF and the fourth component, alpha,
    // becomes 0.
    for (uint32_t level = 0; level < 3; ++level)
        EXPECT_EQ(Texels(t, 1, level)[0], 0x00FFFFFFu) << level;
    t->Release();
    // The refusal has to come before fill is called, since fill would write through the null data
    // pointer.
    EXPECT_NE(D3DXFillTexture(nullptr, fill, nullptr), D3D_OK);
}
