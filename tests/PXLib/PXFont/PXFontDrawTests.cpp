// Text drawn with the data's DejaVu default font on the headless GL device,
// read back from the 640 x 480 back buffer: ink inside each glyph's quad and
// nowhere else, slant, both quarter turns, the dots of a clipped line,
// accented text from a text table, and the block font. Widths are checked
// against FreeType's own advances for the same font and size.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXFont.h"
#include "PXMaterial.h"
#include "PXScreen.h"
#include "PXText.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3DX/D3DXMath.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plat::d3d;

constexpr uint32_t kBlack = 0xFF000000u;
const std::string kFontDrawData = std::string(WF_TEST_BINARY_DIR) + "/data";
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kDefaultFontSize = 14;

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct tBox {
    int x0, y0, x1, y1;  // inclusive-exclusive pixel bounds
    bool ink;            // the glyph has coverage
};

class FontDraw : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        dataFs = std::make_unique<tPCNativeFileSystem>(kFontDrawData.c_str());
        PXFontPlot_Init(2048);
        PXFont_SetSubstitute('_', kList);
        font = PXFont_Load("Orvane/def_font");
        ASSERT_NE(font, nullptr) << "the data font is built with the data";
        previous = PXFontPlot_SetDefaultFont(font);
        PX2D_SetTransform(nullptr);
        PX2D_SetViewport(nullptr);
        PX2D_Clear(kBlack, 0);
    }
    void TearDown() override
    {
        if (!host)
            return;
        PXFontPlot_SetDefaultFont(previous);
        PXFont_Free(font);
        PXFont_SetSubstitute(0, nullptr);
        dataFs.reset();
        tHeadlessScreenTest::TearDown();
    }
    std::vector<uint32_t> Pixels()
    {
        PX2D_Flush();
        return bitmap_test::BackBuffer(640, 480);
    }
    static bool Lit(const std::vector<uint32_t>& p, int x, int y)
    {
        return x >= 0 && y >= 0 && x < 640 && y < 480 && (p[size_t(y) * 640 + size_t(x)] & 0x00FFFFFFu) != 0;
    }
    // The unrotated quads of the last layout, as the plotter places them.
    std::vector<tBox> Boxes()
    {
        std::vector<tBox> out;
        int32_t count = 0;
        const tPXTextLine* lines = PXFont_GetLines(&count);
        const tPXTextStyle* s = PXFont_GetCurrentStyle();
        const tPXTextGlyph* e = PXFontPlot_GetGlyphs(nullptr);
        const float pad = float(font->glyphPadding);
        for (int32_t l = 0; l < count; ++l)
            for (int32_t i = lines[l].first; i < lines[l].end; ++i) {
                const tPXFontGlyph* g = e[i].glyph;
                const float left = s->x + lines[l].xOffset + (g->xOffset - pad) + e[i].penX;
                const float top = s->y + lines[l].top + (g->yOffset - pad);
                out.push_back({int(std::floor(left)), int(std::floor(top)),
                               int(std::ceil(left + g->width + 2 * pad)), int(std::ceil(top + g->height + 2 * pad)),
                               g->height > 0.0f});
            }
        return out;
    }
    // Every lit pixel lies in some glyph box; every glyph with coverage has
    // lit pixels in its box.
    void ExpectInkInBoxesOnly(const std::vector<uint32_t>& p, const std::vector<tBox>& boxes)
    {
        int outside = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (Lit(p, x, y) && std::none_of(boxes.begin(), boxes.end(), [&](const tBox& b) {
                        return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
                    }))
                    ++outside;
        EXPECT_EQ(outside, 0) << "lit pixels outside every glyph box";
        for (size_t i = 0; i < boxes.size(); ++i) {
            const tBox& b = boxes[i];
            if (!b.ink)
                continue;
            int lit = 0;
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    lit += Lit(p, x, y);
            EXPECT_GT(lit, 0) << "glyph " << i << " left no ink";
        }
    }
    // The bounds of all lit pixels: x0, y0, x1, y1 (inclusive), or -1s.
    static std::vector<int> InkBounds(const std::vector<uint32_t>& p)
    {
        std::vector<int> b{9999, 9999, -1, -1};
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (Lit(p, x, y)) {
                    b[0] = std::min(b[0], x);
                    b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x);
                    b[3] = std::max(b[3], y);
                }
        return b;
    }

    static constexpr uint16_t kList[2] = {0xA4, 0};
    std::unique_ptr<tPCNativeFileSystem> dataFs;
    tPXFont* font = nullptr;
    tPXFont* previous = nullptr;
};

TEST_F(FontDraw, InkStaysInsideEachGlyphBoxAndSpansTheTextWidth)
{
    const char* text = "Hamburg Fjord WAVE 1234 xyz";
    tPXTextStyle style;
    const float width = PXFont_GetTextWidth(&style, text, nullptr);
    const float drawn = PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, text, 40, 100, nullptr, 1.0f, 1.0f);
    EXPECT_NEAR(drawn, width, 1.0f);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    ExpectInkInBoxesOnly(p, Boxes());
    const std::vector<int> ink = InkBounds(p);
    EXPECT_GE(ink[0], 40 - 1);
    EXPECT_LE(ink[0], 40 + 2) << "ink starts at the pen";
    EXPECT_LE(ink[2], 40 + int(width) + 1);
    EXPECT_GE(ink[2], 40 + int(width) - 3) << "ink reaches the measured width";
    EXPECT_GE(ink[1], 100);
    EXPECT_LE(ink[3], 100 + int(font->lineHeight));
}

// A menu font that is also the default font: the same font file loaded a
// second time and freed leaves the default font's pages drawing; the default
// font is freed after it (at the end of the test) without fault.
TEST_F(FontDraw, AFontLoadedTwiceIsFreedTwice)
{
    tPXFont* menu = PXFont_Load("Orvane/def_font");
    ASSERT_NE(menu, nullptr);
    PXFont_Free(menu);
    PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, "WAVE", 40, 100, nullptr, 1.0f, 1.0f);
    const std::vector<int> ink = InkBounds(Pixels());
    ASSERT_EQ(ink.size(), 4u);
    EXPECT_GE(ink[2], ink[0] + 20) << "the default font still draws";
}

TEST_F(FontDraw, SlantShearsEachQuadByItsSlant)
{
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    style.slant = 6.0f;
    PXFont_RenderText(&style, 600, 100, 100, "|", true, nullptr, 0);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    const std::vector<int> ink = InkBounds(p);
    ASSERT_GE(ink[2], 0);
    auto rowCentre = [&](int y) {
        int sum = 0, n = 0;
        for (int x = 0; x < 640; ++x)
            if (Lit(p, x, y)) {
                sum += x;
                ++n;
            }
        return n ? float(sum) / float(n) : -1.0f;
    };
    const float top = rowCentre(ink[1]), bottom = rowCentre(ink[3]);
    const float rows = float(ink[3] - ink[1]);
    const float h = font->glyphs['|' - 32].height + 2.0f * float(font->glyphPadding);
    EXPECT_NEAR(top - bottom, 6.0f * rows / h, 1.5f) << "the top edge lies the slant to the right of the bottom";
}

TEST_F(FontDraw, QuarterTurnsRunDownAndUpFromThePoint)
{
    struct tTurn {
        uint32_t flags;
        int x0, y0, x1, y1;  // where the ink must lie, relative to (300, 200)
    };
    const float w = PXFont_GetTextWidth(nullptr, "HHHH", nullptr);
    const int lh = font->lineHeight;
    const tTurn turns[] = {
        {PXFONT_ROTATE_DOWN, -lh, 0, 0, int(w)},
        {PXFONT_ROTATE_UP, 0, -int(w), lh, 0},
    };
    for (const tTurn& t : turns) {
        PX2D_Clear(kBlack, 1);
        tPXTextStyle style;
        style.colour = 0xFFFFFFFFu;
        style.flags = t.flags;
        const tPXTextRect r = *PXFont_RenderText(&style, 600, 300, 200, "HHHH", true, nullptr, 0);
        const std::vector<uint32_t> p = Pixels();
        ASSERT_FALSE(p.empty());
        const std::vector<int> ink = InkBounds(p);
        SCOPED_TRACE(t.flags);
        EXPECT_GE(ink[0], 300 + t.x0 - 1);
        EXPECT_LE(ink[2], 300 + t.x1 + 1);
        EXPECT_GE(ink[1], 200 + t.y0 - 1);
        EXPECT_LE(ink[3], 200 + t.y1 + 1);
        EXPECT_GT(ink[3] - ink[1], int(w) - 4) << "the text runs along y";
        EXPECT_LT(ink[2] - ink[0], lh) << "one line across x";
        EXPECT_GE(float(ink[0]), r.x0 - 1.0f);
        EXPECT_LE(float(ink[2]), r.x1 + 1.0f);
        EXPECT_GE(float(ink[1]), r.y0 - 1.0f);
        EXPECT_LE(float(ink[3]), r.y1 + 1.0f);
    }
}

TEST_F(FontDraw, AClippedLineEndsWithThreeDotsInsideTheClip)
{
    tPX2DRect clip{0, 0, 200, 480};
    PX2D_SetViewport(&clip);
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    style.flags = PXFONT_OVERFLOW_HORIZONTAL;
    PXFont_RenderText(&style, 600, 40, 100, "WWWWWWWWWWWWWWWWWWWWWWWW", true, nullptr, 0);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    const std::vector<int> ink = InkBounds(p);
    EXPECT_LE(ink[2], 200) << "nothing past the clip's right edge";
    // The last ink is the dots: on the baseline, below the capitals' middle.
    const float dot = PXFont_GetAdvance(font, '.', '.');
    int dotInk = 0, highInk = 0;
    const int baseline = 100 + font->baseline;
    for (int y = 0; y < 480; ++y)
        for (int x = ink[2] - int(dot) + 1; x <= ink[2]; ++x)
            if (Lit(p, x, y))
                (y >= baseline - 4 ? dotInk : highInk)++;
    EXPECT_GT(dotInk, 0);
    EXPECT_EQ(highInk, 0) << "the line ends with dots, not a cut W";
}

TEST_F(FontDraw, AccentedTextFromATextTableDrawsItsOwnGlyphs)
{
    asset_test::tTempData data;
    // A plain table holds 8-bit text; loading turns it into the engine's
    // multi-byte encoding.
    const std::string line = "QUIT:Quitter l\xE9g\xE8rement\n";
    data.Write("fonttext.txt", std::vector<uint8_t>(line.begin(), line.end()));
    tPXText table(4096, 16);
    ASSERT_TRUE(table.Load("fonttext.txt"));
    const char* text = table.Lookup("QUIT");
    ASSERT_STRNE(text, "QUIT");
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    PXFont_RenderText(&style, 600, 40, 100, text, true, nullptr, 0);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    int32_t count = 0;
    const tPXTextLine* lines = PXFont_GetLines(&count);
    ASSERT_EQ(count, 1);
    const tPXTextGlyph* e = PXFontPlot_GetGlyphs(nullptr);
    ASSERT_EQ(lines[0].end - lines[0].first, 18);
    const tPXFontGlyph* eAcute = &font->glyphs[PXFont_FindGlyph(font, 0xE9)];
    const tPXFontGlyph* eGrave = &font->glyphs[PXFont_FindGlyph(font, 0xE8)];
    const tPXFontGlyph* plainE = &font->glyphs['e' - 32];
    EXPECT_EQ(e[lines[0].first + 9].glyph, eAcute);
    EXPECT_EQ(e[lines[0].first + 11].glyph, eGrave);
    EXPECT_NE(eAcute, eGrave);
    EXPECT_NE(eAcute, &font->glyphs['_' - 32]) << "found through the page table, not the substitute";
    const std::vector<tBox> boxes = Boxes();
    ExpectInkInBoxesOnly(p, boxes);
    // The accents put ink above the plain e's top.
    auto topInk = [&](const tBox& b) {
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                if (Lit(p, x, y))
                    return y;
        return 9999;
    };
    EXPECT_EQ(e[lines[0].first + 5].glyph, plainE);
    EXPECT_LT(topInk(boxes[9]), topInk(boxes[5]) - 1);
    EXPECT_LT(topInk(boxes[11]), topInk(boxes[5]) - 1);
}

TEST_F(FontDraw, WithoutAnyFontAb1IsDrawnInBlockCells)
{
    PXFontPlot_SetDefaultFont(nullptr);
    const uint32_t red = 0xFFFF0000u;
    PXFont_DrawText(nullptr, 0, red, "Ab1", 30, 40, nullptr, 1.0f, 1.0f);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    PXFontPlot_SetDefaultFont(font);
    const char* patterns[3] = {"121202222202202", "221202220202221", "020220020020222"};  // A, B, 1
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                const int x = 30 + c * 8 + col * 2 + 1, y = 40 + 3 + row * 2 + 1;
                const uint32_t px = p[size_t(y) * 640 + size_t(x)] & 0x00FFFFFFu;
                const char v = patterns[c][row * 3 + col];
                SCOPED_TRACE(testing::Message() << "char " << c << " row " << row << " col " << col);
                if (v == '0')
                    EXPECT_EQ(px, 0u);
                else if (v == '2')
                    EXPECT_EQ(px, red & 0x00FFFFFFu);
                else
                    EXPECT_TRUE(px != 0 && px != (red & 0x00FFFFFFu)) << std::hex << px;
            }
}

TEST_F(FontDraw, EqualConstantsShareABatchAndAShadowColourChangeFlushesOnce)
{
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    PXFont_RenderText(&style, 600, 40, 100, "one", true, nullptr, 0);
    const uint32_t flushes = PXFontPlot_GetConstantFlushes();
    PXFont_RenderText(&style, 600, 40, 130, "two", true, nullptr, 0);
    EXPECT_EQ(PXFontPlot_GetConstantFlushes(), flushes);
    style.shadowColour = 0x80000000u;
    PXFont_RenderText(&style, 600, 40, 160, "three", true, nullptr, 0);
    EXPECT_EQ(PXFontPlot_GetConstantFlushes(), flushes + 1);
}

// A drop shadow is the text's own coverage moved by the shadow offset (screen
// pixels, whichever way the text runs) in the shadow colour, wherever the text
// leaves the pixel empty.
TEST_F(FontDraw, DropShadowLiesAtTheOffsetInTheShadowColour)
{
    constexpr int kDx = 2, kDy = 1;
    for (const uint32_t turn : {0u, uint32_t(PXFONT_ROTATE_DOWN), uint32_t(PXFONT_ROTATE_UP)}) {
        SCOPED_TRACE(turn);
        auto draw = [&](uint32_t shadow) {
            PX2D_Clear(kBlack, 1);
            tPXTextStyle style;
            style.colour = 0xFFFFFFFFu;
            style.flags = turn;
            style.shadowColour = shadow;
            style.shadowOffsetX = float(kDx);
            style.shadowOffsetY = float(kDy);
            PXFont_RenderText(&style, 600, 300, 200, "HIH", true, nullptr, 0);
            return Pixels();
        };
        const std::vector<uint32_t> plain = draw(0), shadowed = draw(0xFFFF0000u);
        ASSERT_FALSE(plain.empty());
        ASSERT_FALSE(shadowed.empty());
        int expected = 0, matched = 0, stray = 0;
        for (int y = kDy; y < 480; ++y)
            for (int x = kDx; x < 640; ++x) {
                if (Lit(plain, x, y))
                    continue;  // the text over its shadow
                const uint32_t got = shadowed[size_t(y) * 640 + size_t(x)];
                const int behind = int(plain[size_t(y - kDy) * 640 + size_t(x - kDx)] & 0xFF);
                const int red = int((got >> 16) & 0xFF);
                stray += (got & 0xFFFF) != 0 || red > behind + 2;
                expected += behind > 0;
                matched += behind > 0 && std::abs(red - behind) <= 2;
            }
        EXPECT_EQ(stray, 0) << "shadow ink only where the moved text has ink, and only red";
        EXPECT_GT(expected, 20);
        EXPECT_GE(matched * 10, expected * 9) << matched << " of " << expected;
    }
}

// The font shader's edge: a magnified glyph's edge ramp is steepened by the
// smoothing value, and the edge parameter moves the half-coverage contour.
TEST_F(FontDraw, SmoothingAndEdgeShapeTheCoverageReadBack)
{
    struct tShape {
        float scale, edge;
        int partialPercentBelow;  // of the lit pixels, those neither empty nor full
        bool dimPixels;           // lit pixels below half brightness remain
    };
    const tShape shapes[] = {
        {1.0f, 0.0f, 101, true},   // coverage as drawn
        {4.0f, 0.0f, 60, true},    // four pixels a texel: a four times steeper ramp
                                   // (without it every pixel of the ramp is partial)
        {1.0f, 0.5f, 101, false},  // bolder: every covered texel at least half
    };
    for (const tShape& t : shapes) {
        SCOPED_TRACE(testing::Message() << t.scale << " " << t.edge);
        PX2D_Clear(kBlack, 1);
        tPXTextStyle style;
        style.colour = 0xFFFFFFFFu;
        style.scaleX = style.scaleY = t.scale;
        style.edge[0] = t.edge;
        PXFont_RenderText(&style, 600, 100, 100, "O", true, nullptr, 0);
        const std::vector<uint32_t> p = Pixels();
        ASSERT_FALSE(p.empty());
        int lit = 0, partial = 0, dim = 0;
        for (uint32_t v : p) {
            const int grey = int(v & 0xFF);
            lit += grey > 0;
            partial += grey > 0 && grey < 250;
            dim += grey > 0 && grey < 126;
        }
        ASSERT_GT(lit, 0);
        EXPECT_LT(partial * 100, lit * t.partialPercentBelow) << partial << " of " << lit;
        EXPECT_EQ(dim > 0, t.dimPixels) << dim;
    }
}

// Under a 2D transform the smoothing value is worked out for the current
// camera's field of view.
TEST_F(FontDraw, SmoothingUnderATransformUsesTheCurrentCamerasFieldOfView)
{
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    PXCamera_SetFov(&camera, 1.2f);
    PXScreen_SetCamera(nullptr, &camera);
    D3DXMATRIX t{};
    t.m[0][0] = 1.0f, t.m[1][1] = 2.0f, t.m[2][2] = 1.0f, t.m[3][3] = 1.0f;
    PX2D_SetTransform(&t);
    tPXTextStyle style;
    style.font = font;
    tPXMaterial* previous = PXFontPlot_SetupMaterial(&style);
    tPXMaterial* material = PX2D_GetMaterial();
    PX2D_SetMaterial(previous);
    PX2D_SetTransform(nullptr);
    ASSERT_NE(material, nullptr);
    float sent = -1.0f;
    for (const tPXMaterialParameter& slot : material->m_parameters)
        if (slot.inUse && slot.id == 0 && slot.data)
            std::memcpy(&sent, slot.data, 4);
    // |second row| x screen height / L x (L / 2) / tan(fov / 2), L the line height.
    EXPECT_NEAR(sent, 2.0f * 480.0f * 0.5f / std::tan(0.6f), 0.01f);
}

// FreeType is asked for the advance of every printable ASCII character of the
// default font's source at its size; the font's widths match within a texel.
TEST(FontWidths, EachPrintableCharacterMatchesFreeTypesAdvance)
{
    const std::vector<uint8_t> bytes = ReadAll(kFontDrawData + "/Orvane/def_font.fnt");
    ASSERT_FALSE(bytes.empty());
    tPXFont* font = PXFont_Parse(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(font, nullptr);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kDejaVu, 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kDefaultFontSize), 0);
    tPXTextStyle style;
    style.font = font;
    for (char c = 32; c < 127; ++c) {
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT), 0);
        const float expected = float(face->glyph->advance.x) / 64.0f;
        // An opening brace or bracket is written twice to be drawn once.
        const char text[3] = {c, (c == '{' || c == '[') ? c : '\0', 0};
        EXPECT_NEAR(PXFont_GetTextWidth(&style, text, nullptr), expected, 1.0f) << "'" << c << "'";
    }
    // A kerned pair takes FreeType's kerning too.
    float expected = 0.0f;
    const char* pair = "AV";
    for (const char* q = pair; *q; ++q) {
        FT_Load_Char(face, FT_ULong(*q), FT_LOAD_DEFAULT);
        expected += float(face->glyph->advance.x) / 64.0f;
    }
    FT_Vector k{};
    FT_Get_Kerning(face, FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 'V'), FT_KERNING_DEFAULT, &k);
    expected += float(k.x) / 64.0f;
    EXPECT_NEAR(PXFont_GetTextWidth(&style, pair, nullptr), expected, 1.0f);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    PXFont_Free(font);
}

}  // namespace

namespace {

TEST_F(FontDraw, GlyphQuadsDrawWholeQuadsOneStripEach)
{
    tPXBitmap* page = PXFontPlot_GetPage(font, 0);
    ASSERT_NE(page, nullptr);
    struct {
        int32_t vertices;
        uint32_t strips;
    } cases[] = {{8, 2}, {0, 0}, {-4, 0}, {6, 1}, {4, 1}};
    for (const auto& c : cases) {
        const uint32_t before = PX2D_GetStripCount();
        PXFont_DrawGlyphQuads(nullptr, page, c.vertices);
        PX2D_Flush();
        EXPECT_EQ(PX2D_GetStripCount() - before, c.strips) << c.vertices;
        if (c.strips) {
            EXPECT_EQ(PX2D_GetLastStripVertices(), 4) << c.vertices;
        }
    }
    const uint32_t before = PX2D_GetStripCount();
    PXFont_DrawGlyphQuads(nullptr, nullptr, 8);
    EXPECT_EQ(PX2D_GetStripCount(), before);
}

}  // namespace

// Every printable ASCII character, drawn alone in the data font and in the
// block font (no font at all), leaves ink; "50%" and "+4" were the ones that
// went missing from the labels.
TEST_F(FontDraw, EveryPrintableAsciiCharacterLeavesInkInTheDataAndBlockFonts)
{
    struct tCase {
        const char* name;
        bool block;
    };
    for (const tCase& c : {tCase{"data font", false}, tCase{"block font", true}}) {
        PXFontPlot_SetDefaultFont(c.block ? nullptr : font);
        std::string missing;
        for (char ch = 33; ch < 127; ++ch) {
            PX2D_Clear(kBlack, 1);
            const char text[2] = {ch, 0};
            // Braces and brackets open tags unless doubled.
            const char doubled[3] = {ch, ch, 0};
            const bool tag = ch == '{' || ch == '[';
            PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, tag && !c.block ? doubled : text, 40, 40, nullptr, 1.0f, 1.0f);
            if (InkBounds(Pixels())[2] < 0)
                missing += ch;
        }
        EXPECT_EQ(missing, "") << c.name;
    }
    PXFontPlot_SetDefaultFont(font);
}

// Printed lines draw their boxes and glyphs in two batches where they can,
// and always the pixels of one print a line: on a coloured screen (so the
// boxes show), lines a line apart as the debug views print them, lines
// closer than that (each box over the ink of the line above), a line that
// wraps onto a second row under the next line's box, lines off whole units
// and more lines than the screen holds.
TEST_F(FontDraw, PrintedLinesDrawThePixelsOfOnePrintALine)
{
    const float line = PXFont_GetLineHeight(nullptr, true);
    const std::string wide(120, 'g');
    const std::vector<const char*> viewer = {"LOD:\t\t0 / 1", "Meshes:\t\t3", "", "Model Size:\t(64.0, 40.2, 180.3)",
                                             "gjpqy under, ^'\" over", nullptr, "Q_|,;"};
    const std::vector<const char*> wrapping = {"short", wide.c_str(), "gjpqy", "under the wrapped row"};
    std::vector<std::string> many;
    for (int i = 0; i < 45; ++i)
        many.push_back("line " + std::to_string(i) + " gjpqy");
    std::vector<const char*> manyTexts;
    for (const std::string& m : many)
        manyTexts.push_back(m.c_str());
    struct tCase {
        const char* name;
        float x, y, step;
        const std::vector<const char*>* texts;
        bool batched;  // every box in one batch and every glyph in the next
    } cases[] = {
        {"a line apart", 32, 40, line, &viewer, true},
        {"half a line apart", 32, 40, line / 2, &viewer, false},
        {"a third of a line apart", 60, 100, std::floor(line / 3), &viewer, false},
        {"wrapped", 400, 40, line, &wrapping, false},
        {"off whole units", 32.5f, 40.25f, line + 0.5f, &viewer, false},
        {"past the screen", 32, 10, line, &manyTexts, false},
    };
    for (const tCase& c : cases) {
        const auto& texts = *c.texts;
        PX2D_Clear(0xFF3070C0u, 1);
        uint32_t draws = PX2D_GetDrawCount();
        float y = c.y;
        for (const char* t : texts) {
            if (t && *t)
                PXFont_Printf(c.x, y, "%s", t);
            y += c.step;
        }
        const std::vector<uint32_t> alone = Pixels();
        const uint32_t aloneDraws = PX2D_GetDrawCount() - draws;

        PX2D_Clear(0xFF3070C0u, 1);
        draws = PX2D_GetDrawCount();
        EXPECT_EQ(PXFont_PrintLines(c.x, c.y, c.step, texts.data(), int32_t(texts.size())),
                  c.y + c.step * float(texts.size()))
            << c.name;
        const std::vector<uint32_t> together = Pixels();
        const uint32_t togetherDraws = PX2D_GetDrawCount() - draws;
        ASSERT_EQ(alone.size(), together.size());
        int differ = 0, boxed = 0;
        for (size_t i = 0; i < alone.size(); ++i) {
            differ += alone[i] != together[i];
            boxed += alone[i] != 0xFF3070C0u;
        }
        EXPECT_EQ(differ, 0) << c.name;
        EXPECT_GT(boxed, 2000) << c.name << ": the lines show";
        if (c.batched) {
            EXPECT_EQ(togetherDraws, 2u) << c.name << " (one print a line: " << aloneDraws << ")";
        }
        EXPECT_LE(togetherDraws, aloneDraws) << c.name;
    }
}
