// Bitmap and material panels of the developer menu on the headless screen:
// the picture's size and caption, the header lines, a cube map's faces read
// back corner by corner, and a material's lines.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"

#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXBitmapDebug.h"
#include "PXMaterial.h"
#include "PXMaterialDebug.h"
#include "MS3DDevice.h"
#include "PCBitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace debug_page_test;

namespace {

// Opaque green at 0xC0 is 192 away from the black the screen is cleared to, far outside the 12
// that Near allows, so background can't pass for the picture.
constexpr uint32_t kPictureColour = 0xFF00C000u;

// Gives the lines as strings so tests can search them; only the n entries reported as filled are
// copied.
std::vector<std::string> BitmapLines(const tPXBitmap& bitmap)
{
    char lines[kPXBitmapDebug_MaxLines][kPXBitmapDebug_LineBytes];
    const int32_t n = PXBitmapDebug_Lines(bitmap, lines);
    return std::vector<std::string>(lines, lines + n);
}

// Compares blue, green and red in turn and ignores alpha. A channel may differ by up to 12
// inclusive, which leaves room for rounding and filtering in what is read back.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 12)
            return false;
    return true;
}

class BitmapDebugView : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (!screen.Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        static int serial = 0;
        // The counter gives each test a group of its own, so a name such as "square16" can't meet
        // one left by an earlier test.
        group = "//bmdebug" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
    }
    void TearDown() override
    {
        // The assets go first, then the root becomes the current group, so the group being deleted
        // is neither in use nor the current one.
        block.ReleaseAll();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
    }
    // Writes a one-picture asset file in a single colour, loads it into the fixture's block and
    // looks it up by its full path in the test's group. A failed load is only recorded, since
    // ASSERT can't be used in a function that returns a value; callers must check the result for
    // null.
    tPXBitmap* LoadSquare(int16_t size)
    {
        const std::string name = "square" + std::to_string(size);
        data.Write(name + ".ast",
                   bitmap_test::File({{name, bitmap_test::Argb(size, size, [](int, int) { return kPictureColour; })}}));
        EXPECT_TRUE(PXAssetPool_LoadFile((name + ".ast").c_str(), &block, 0)) << PXAssetPool_GetLastError();
        PXAsset_FlushReadyQueue();
        return tPXBitmap::Find((group + "/" + name).c_str());
    }
    tDebugPageScreen screen;
    asset_test::tTempData data;
    tPXAssetBlock block;
    std::string group;
};

TEST_F(BitmapDebugView, APictureOverThreeQuartersOfTheScreenIsShownAtHalfSize)
{
    // 512 is halved to 256 and so covers the same pixels as the 256 picture; only the caption
    // tells those two apart.
    const struct {
        int16_t size;
        int shown;
        const char* caption;
    } cases[] = {{512, 256, "512x512 (zoom x 0.5)"}, {256, 256, "256x256"}, {64, 64, "64x64"}};
    for (const auto& c : cases) {
        tPXBitmap* bitmap = LoadSquare(c.size);
        ASSERT_NE(bitmap, nullptr) << c.size;
        ASSERT_EQ(bitmap->GetTextureWidth(), c.size);
        const tPXBitmapDebugPicture place = PXBitmapDebug_Place(*bitmap, 640.0f, 0.0f, kWidth, kHeight);
        EXPECT_STREQ(place.caption, c.caption);

        PX2D_Clear(0xFF000000u, 1);
        bitmap->DebugDump(0, 20);
        const std::vector<uint32_t> p = tDebugPageScreen::Pixels();
        // Row 30 lies inside even the smallest picture, which covers rows 20 to 83. The first scan
        // stops at its first match, the left edge; the second keeps its last match in the final
        // column, the bottom edge. For size 64 they give 576 and 83. A picture that isn't found
        // leaves -1 and fails the checks.
        int left = -1, bottom = -1;
        for (int x = 0; x < kWidth && left < 0; ++x)
            if (Near(p[size_t(30) * kWidth + size_t(x)], kPictureColour))
                left = x;
        for (int y = 20; y < kHeight; ++y)
            if (Near(p[size_t(y) * kWidth + 639], kPictureColour))
                bottom = y;
        EXPECT_EQ(left, kWidth - c.shown) << c.caption << ": the picture ends on the panel's right edge";
        EXPECT_EQ(bottom, 20 + c.shown - 1) << c.caption;
        // Empties the block before the next round loads into it.
        block.ReleaseAll();
    }
}

TEST_F(BitmapDebugView, TheHeaderLinesNameTheFields)
{
    const struct {
        uint8_t kind, compression;
        int8_t mips;
        std::vector<std::string> wanted;
    } cases[] = {
        {PXBITMAP_NORMAL, 20, 0, {"Width:\t\t128", "Compression:\tUNKNOWN(20)!", "Num Channels:\t4"}},
        {PXBITMAP_SPRITE, 1, 0, {"Width:\t\t100 (Padded to 128)", "Height:\t\t60 (Padded to 64)", "Type:\t\tSprite",
                                 "Compression:\tDXT1"}},
        {PXBITMAP_NORMAL, 17, 3, {"Compression:\tETC1(high)", "Mipmaps:\t3", "Mip mode:\tBilinear", "Mip bias:\t0"}},
    };
    for (const auto& c : cases) {
        // Only the header is filled in and no texture is created, as the lines are made from the
        // fields alone. The image size differs from the texture size so that the sprite case has
        // padding to report.
        tPCBitmap bitmap("lines");
        tPXBitmapHeader& h = bitmap.Header();
        h.textureWidth = 128;
        h.textureHeight = 64;
        h.imageWidth = 100;
        h.imageHeight = 60;
        h.kind = c.kind;
        h.compression = c.compression;
        h.mipCount = c.mips;
        h.mipFilter = 1;
        const std::vector<std::string> lines = BitmapLines(bitmap);
        // Whole lines must match, tabs included, but their order isn't checked.
        for (const std::string& w : c.wanted)
            EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
        const bool mipLines = std::find(lines.begin(), lines.end(), "Mip bias:\t0") != lines.end();
        EXPECT_EQ(mipLines, c.mips > 0) << "mip lines only with mipmaps";
    }
}

// A cube map whose every texel is the complement of the direction colour of
// its own direction (0 where the direction is positive on an axis, 0xFF
// where negative): each face's corner then shows the complement of the
// corner's direction colour, which vertex colours alone cannot give.
uint32_t ComplementOfDirection(int face, float sc, float tc)
{
    // One row per face, in the order +x, -x, +y, -y, +z, -z; sc and tc run from -1 to 1 across and
    // down the face.
    const float d[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc}, {sc, -1, -tc}, {sc, -tc, 1}, {-sc, -tc, -1}};
    // Axes x, y, z go to red, green, blue. On face 0 with sc and tc both positive the direction is
    // (1, -tc, -sc), so green and blue are set and the texel is 0xFF00FFFF.
    uint32_t c = 0xFF000000u;
    for (int axis = 0; axis < 3; ++axis)
        if (d[face][axis] < 0.0f)
            c |= 0xFFu << (16 - 8 * axis);
    return c;
}

bool FillDirectionCube(tPCBitmap& cube, int size)
{
    // The kind has to be set before the texture is created, because the cast to a cube texture
    // below relies on it.
    cube.Header().kind = PXBITMAP_CUBEMAP;
    cube.Header().textureWidth = int16_t(size);
    cube.Header().textureHeight = int16_t(size);
    cube.Header().bitsPerPixel = 32;
    cube.Header().alphaBits = 8;
    if (!cube.CreateEmptyTexture() || !cube.DeviceTexture())
        return false;
    auto* texture = static_cast<plat::d3d::CubeTexture*>(cube.DeviceTexture()->texture);
    for (int face = 0; face < 6; ++face) {
        plat::d3d::LockedRect locked{};
        if (plat::d3d::Failed(texture->LockRect(plat::d3d::CubeFace(face), 0, &locked, nullptr, 0)))
            return false;
        for (int y = 0; y < size; ++y) {
            // Pitch counts bytes and may exceed size * 4, so rows are stepped through a byte
            // pointer.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
            // Texel centres are mapped to -1..1. With size 300, x = 149 gives about -0.003 and x =
            // 150 about +0.003, never 0, so each face is four solid quadrants and a sample near a
            // corner has that corner's colour.
            for (int x = 0; x < size; ++x)
                row[x] = ComplementOfDirection(face, (x + 0.5f) * 2.0f / size - 1.0f, (y + 0.5f) * 2.0f / size - 1.0f);
        }
        texture->UnlockRect(plat::d3d::CubeFace(face), 0);
    }
    return true;
}

TEST_F(BitmapDebugView, ACubeMapShowsSixFacesLookingAlongTheirCornerDirections)
{
    tPCBitmap cube("cube");
    ASSERT_TRUE(FillDirectionCube(cube, 300));
    PX2D_Clear(0xFF000000u, 1);
    cube.DebugDump(0, 40);
    const std::vector<uint32_t> p = tDebugPageScreen::Pixels();
    // Faces of 100 from 640 - 300 - 8, four apart; the second row 120 lower.
    for (int face = 0; face < kPXBitmapDebug_CubeFaces; ++face) {
        // Face 5, for example, is in column 2 of row 1 and starts at 540, 160.
        const int x0 = 332 + (face % 3) * 104, y0 = 40 + (face / 3) * 120;
        // Samples sit one pixel inside the face, which covers offsets 0 to 99, to keep clear of
        // its edges.
        const int xs[4] = {x0 + 1, x0 + 98, x0 + 1, x0 + 98}, ys[4] = {y0 + 1, y0 + 1, y0 + 98, y0 + 98};
        for (int corner = 0; corner < 4; ++corner) {
            const uint32_t got = p[size_t(ys[corner]) * kWidth + size_t(xs[corner])];
            // The XOR flips the three colour channels and keeps alpha, matching what
            // ComplementOfDirection stored.
            const uint32_t wanted = kPXBitmapDebug_CubeCorners[face][corner] ^ 0x00FFFFFFu;
            EXPECT_TRUE(Near(got, wanted)) << "face " << face << " corner " << corner << std::hex << ": 0x" << got
                                           << ", wanted 0x" << wanted;
        }
        EXPECT_FALSE(tDebugPageScreen::Lit(p, x0 + 101, y0 + 50)) << "face " << face << " is 100 wide";
        // Rows are 120 apart, so offset 101 falls in the 20 pixel gap below the face.
        EXPECT_FALSE(tDebugPageScreen::Lit(p, x0 + 50, y0 + 101)) << "face " << face << " is 100 high";
    }
    // The 2D layer draws with its own material again afterwards.
    EXPECT_EQ(PX2D_GetMaterial(), nullptr);
}

std::vector<std::string> MaterialLines(tPXMaterial& material)
{
    char lines[32][kPXMaterialDebug_LineBytes];
    const int32_t n = PXMaterialDebug_Lines(material, lines, 32);
    // The count is capped at the array's 32 lines, so a larger one can't make the copy run past
    // the end.
    return std::vector<std::string>(lines, lines + std::min(n, 32));
}

TEST_F(BitmapDebugView, AMaterialListsItsSettingsThenEachEffectsShaderAndMaps)
{
    tPXBitmap* map = LoadSquare(16);
    ASSERT_NE(map, nullptr);
    // The effect is given the map's full path, while the panel is expected to print the bare name.
    // The string must outlive the names array, which points into it.
    const std::string mapPath = group + "/square16";
    const char* names[] = {mapPath.c_str()};
    static const int32_t kInputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
    tPXMaterial* material = PXMaterial_Get("debugmaterial");
    ASSERT_NE(material, nullptr);
    // The effect count given here matches the single AddCreateEffect that follows; the settings
    // are applied once EndCreate has succeeded.
    tPXMaterial::BeginCreate(material, 1);
    tPXMaterial::AddCreateEffect("//Orvane/Untextured", 1, names, kInputs, nullptr);
    ASSERT_TRUE(tPXMaterial::EndCreate(material));
    material->SetAmbient(0x11223344u);
    material->SetShininess(2.5f);

    const struct {
        uint32_t cull;
        const char* line;
    } culls[] = {{PXMATERIAL_CULL_NONE, "Cull mode:\t\tNone"},
                 {PXMATERIAL_CULL_CW, "Cull mode:\t\tClockwise"},
                 {PXMATERIAL_CULL_CCW, "Cull mode:\t\tCounter-clockwise"}};
    for (const auto& c : culls) {
        material->SetCullMode(c.cull);
        const std::vector<std::string> lines = MaterialLines(*material);
        // Guards the fixed indexes below, which would otherwise read past a shorter list.
        ASSERT_GE(lines.size(), 12u);
        EXPECT_EQ(lines[0], "Num Effects:\t\t\t1");
        EXPECT_EQ(lines[1], "Ambient col:\t\t\t0x11223344");
        EXPECT_EQ(lines[4], "Shininess:\t\t\t\t2.5");
        EXPECT_EQ(lines[8], c.line);
        EXPECT_EQ(lines[9], "Effect 0:");
        EXPECT_EQ(lines[10], "\t\tShader 'msuntextured'");
        // The map is checked as the last line, so lines between it and the shader may change
        // freely.
        EXPECT_EQ(lines.back(), "\t\tMap 0 'square16'");
    }
    // Released before TearDown releases the block that holds its map.
    material->Release();
}

}  // namespace
