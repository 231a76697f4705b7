// The texture functions on the recording device: requirements, conversions
// between formats (palettes and DXT included), surface to surface copies,
// colour keys and textures from image files through the handed-down decoder.
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"
#include "Platform/D3DX/D3DXTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace plat::d3d;

class D3DXTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        Script script;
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
        D3DXSetPngDecoder(nullptr);
        if (device)
            device->Release();
        if (system)
            system->Release();
    }
    Texture* Make(uint32_t w, uint32_t h, Format f, uint32_t levels = 1)
    {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        return t;
    }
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
    EXPECT_EQ(Texels(t, 4), (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    // P8 through a palette, the colour key making its match transparent black.
    const uint8_t indices[4] = {1, 0, 1, 0};
    const D3DXPaletteEntry palette[2] = {{0, 0, 0, 255}, {10, 20, 30, 255}};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, indices, D3DFMT_P8, 2, palette, &whole, D3DX_FILTER_NONE,
                                        0xFF000000u),
              D3D_OK);
    EXPECT_EQ(Texels(t, 4), (std::vector<uint32_t>{0xFF0A141Eu, 0, 0xFF0A141Eu, 0}));
    // One DXT1 block of a single colour, decoded.
    const uint8_t block[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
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
    const uint8_t png[16] = {137, 80, 78, 71, 13, 10, 26, 10};
    Texture* t = nullptr;
    D3DXImageInfo info;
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
    EXPECT_EQ(Texels(t, 4), (std::vector<uint32_t>{0, 0xFF123456u, 0, 0}));
    t->Release();
    // A full chain: every level filled.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png, sizeof png, D3DX_DEFAULT, D3DX_DEFAULT, 0, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  &info, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 3u);
    EXPECT_EQ(Texels(t, 1, 2)[0], 0xFF000000u);
    t->Release();
}

TEST(D3DXImageFiles, UncompressedTgaDecodesInEitherRowOrder)
{
    // A 2 x 2 image: blue-green-red(-alpha) texels, top row 1 2, bottom 3 4.
    auto tga = [](uint8_t bits, bool topFirst, uint8_t idLength) {
        std::vector<uint8_t> f = {idLength, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, bits,
                                  uint8_t(topFirst ? 0x28 : 0x08)};
        f.insert(f.end(), idLength, 'x');
        const uint8_t texels[4][4] = {{1, 2, 3, 0x80}, {4, 5, 6, 0x81}, {7, 8, 9, 0x82}, {10, 11, 12, 0x83}};
        const int order[4] = {0, 1, 2, 3}, flipped[4] = {2, 3, 0, 1};
        for (int i = 0; i < 4; ++i) {
            const uint8_t* t = texels[topFirst ? order[i] : flipped[i]];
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
    const std::vector<uint32_t> withAlpha = {0x80030201u, 0x81060504u, 0x82090807u, 0x830C0B0Au};
    const std::vector<uint32_t> opaque = {0xFF030201u, 0xFF060504u, 0xFF090807u, 0xFF0C0B0Au};
    std::vector<uint8_t> cut = tga(32, true, 0);
    cut.pop_back();
    std::vector<uint8_t> rle = tga(32, true, 0);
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
        EXPECT_EQ(D3DXDecodeImageInMemory(r.file.data(), r.file.size(), &w, &h, &texels), r.ok) << r.name;
        EXPECT_EQ(texels, r.want) << r.name;
        EXPECT_EQ(w, r.ok ? 2 : 0) << r.name;
        EXPECT_EQ(h, r.ok ? 2 : 0) << r.name;
    }
}

}  // namespace
