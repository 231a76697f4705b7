// Text layout on a monospaced test font (advance 10, line height 20): tags,
// inline bitmaps, tabs, wrapping, hyphens, justification, vertical centring,
// stacked debug text, links, the block font without any font, and font files
// that must be refused.
#include "PXLib/PXFont/FontTestSupport.h"

#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFont.h"
#include "PXText.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Each test starts with a fresh monospaced font as the default font and ends with the earlier
// default back in place. Layout results are not returned whole: the tests read lines and glyph
// entries from shared state that holds the last layout, so Lines() and PenX() must run before the
// next text is laid out or measured.
class FontLayout : public ::testing::Test {
public:
    void SetUp() override
    {
        PXFontPlot_Init(2048);
        // Cleared before Make(), because a font built while a substitute is set copies that
        // substitute's glyph into its sizeless entries.
        PXFont_SetSubstitute(0, nullptr);
        font = font_test::Make();
        ASSERT_NE(font, nullptr);
        previous = PXFontPlot_SetDefaultFont(font);
        PX2D_OnRenderSize(0, 0, 640, 480);
        PX2D_SetTransform(nullptr);
    }
    void TearDown() override
    {
        // The default is switched back before the font is freed, so it never points at released
        // memory.
        PXFontPlot_SetDefaultFont(previous);
        PXFont_Free(font);
    }
    // The drawn characters of each line: glyphs by their code, inline bitmaps
    // as '#' (tinted) or '*'.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        int32_t count = 0;
        const tPXTextLine* lines = PXFont_GetLines(&count);
        tPXTextGlyph* entries = PXFontPlot_GetGlyphs(nullptr);
        for (int32_t i = 0; i < count; ++i) {
            std::string s;
            // The entries of all lines share one array, and first and end mark a half-open range
            // in it. The character comes from the glyph's index in the fixture's font, as 65 + 32
            // = 97 for 'a', so this works only for text laid out with that font. Bitmaps are
            // tested first because their entries have no place in that table.
            for (int32_t g = lines[i].first; g < lines[i].end; ++g)
                s += entries[g].bitmap ? (entries[g].tint ? '#' : '*') : char(entries[g].glyph - font->glyphs + 32);
            out.push_back(s);
        }
        return out;
    }
    // The bitmap asset "icon" of the image size, in a new group of that name
    // (deleted by the test).
    static tPXBitmap* Icon(const char* group, int16_t width, int16_t height)
    {
        PXBitmap_Startup();
        PXAssetPool_CreateGroup(group, true);
        auto* icon = static_cast<tPXBitmap*>(PXAssetPool_GetAsset("icon", kPXBitmap_Code, true));
        if (icon) {
            // Only the header's size is set and no pixels are filled in; the layout tests need
            // just the width and height.
            icon->Header().imageWidth = width;
            icon->Header().imageHeight = height;
        }
        return icon;
    }
    // The glyph index counts entries from the start of the line, spaces and bitmaps included, and
    // is not range checked. The pen is relative to the text's origin: text drawn at x = 100 still
    // has its first pen at 0.
    float PenX(int32_t line, int32_t glyph)
    {
        const tPXTextLine* lines = PXFont_GetLines(nullptr);
        return PXFontPlot_GetGlyphs(nullptr)[lines[line].first + glyph].penX;
    }
    tPXFont* font = nullptr;
    tPXFont* previous = nullptr;
};

struct tLayoutCase {
    const char* name;
    const char* text;
    uint32_t flags;
    float wrap;
    std::vector<std::string> lines;
    // Optional; it runs after the lines have been compared, while the glyph entries of that same
    // layout are still in place.
    std::function<void(const tPXTextRect&, FontLayout&)> check;
};

TEST_F(FontLayout, LaysOutTheCasesOfTheTable)
{
    tPXBitmap* icon = Icon("//fontlayout", 12, 30);
    ASSERT_NE(icon, nullptr);
    const float x = 100.0f, y = 200.0f;
    const tLayoutCase cases[] = {
        {"two opening braces draw one", "a{{b", 0, 600, {"a{b"}, nullptr},
        {"square tags are removed", "a[red]b", 0, 600, {"ab"}, nullptr},
        {"tinted and plain inline bitmaps", "x{icon#}y{icon}z{nothing}", 0, 600, {"x#y*z"},
         [](const tPXTextRect& r, FontLayout& t) {
             // The 'x' advances by 10 and the icon by 12, which puts 'y' at 22. The {nothing} tag
             // names no bitmap and leaves no entry.
             EXPECT_EQ(t.PenX(0, 2), 22.0f) << "the bitmap advances by its width";
             EXPECT_EQ(r.y1 - r.y0, 30.0f) << "the line grows to the bitmap";
         }},
        {"a tab at 40 moves the pen to 64", "aaaa\tb", 0, 600, {"aaaab"},
         [](const tPXTextRect&, FontLayout& t) { EXPECT_EQ(t.PenX(0, 4), 64.0f); }},
        {"a word longer than the line breaks between characters", "abcdefghij", 0, 35, {"abc", "def", "ghi", "j"},
         nullptr},
        {"a hyphenated word breaks after its hyphen", "well-known fact", 0, 75, {"well-", "known", "fact"}, nullptr},
        {"justify widens all but the last line", "aa bb cc dd ee", PXFONT_JUSTIFY, 85, {"aa bb cc", "dd ee"},
         [](const tPXTextRect&, FontLayout& t) {
             // Eight advances take 80 of the 85 units, and the 5 left over go to the two spaces as
             // 2 and then 3. The second word moves from 30 to 32 and the third from 60 to 65, so
             // pens stay whole.
             EXPECT_EQ(t.PenX(0, 3), 32.0f);
             EXPECT_EQ(t.PenX(0, 6), 65.0f);
             EXPECT_EQ(t.PenX(1, 3), 30.0f) << "the paragraph's last line keeps its spacing";
         }},
        {"stretch spreads the gap over every glyph", "aa bb cc dd ee", PXFONT_STRETCH, 87, {"aa bb cc", "dd ee"},
         [](const tPXTextRect&, FontLayout& t) {
             // Here 87 - 80 = 7 units are shared by the seven gaps between eight glyphs, one each,
             // so glyph n stands at 11 * n.
             EXPECT_EQ(t.PenX(0, 1), 11.0f);
             EXPECT_EQ(t.PenX(0, 7), 77.0f);
             EXPECT_EQ(t.PenX(1, 4), 40.0f);
         }},
        {"0x40 centres two lines on y", "a\nb", PXFONT_VALIGN_CENTRE, 600, {"a", "b"},
         [y](const tPXTextRect& r, FontLayout&) {
             // Two lines of 20 make a block of 40, half of it above y: 200 - 20 = 180 to 220.
             EXPECT_EQ(r.y0, y - 20.0f);
             EXPECT_EQ(r.y1, y + 20.0f);
         }},
        {"right alignment ends each line at x", "ab\nabcd", PXFONT_ALIGN_RIGHT, 600, {"ab", "abcd"},
         [x](const tPXTextRect& r, FontLayout&) {
             // The longer line sets the left edge: four advances of 10 before x = 100 give 60.
             EXPECT_EQ(r.x0, x - 40.0f);
             EXPECT_EQ(r.x1, x);
         }},
    };
    for (const tLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        tPXTextStyle style;
        style.flags = c.flags;
        style.colour = 0xFFFFFFFFu;
        // The rectangle is copied out of the returned pointer, so the checks do not depend on what
        // that pointer refers to later. Passing false lays the text out without drawing it.
        const tPXTextRect r = *PXFont_RenderText(&style, c.wrap, x, y, c.text, false, nullptr, 0);
        EXPECT_EQ(Lines(), c.lines);
        if (c.check)
            c.check(r, *this);
    }
    // The root group is entered first, so that the group being deleted is not the current one.
    PXAssetPool_EnterGroup("//");
    PXAssetPool_DeleteGroup("//fontlayout");
}

// Once drawn, each inline bitmap's entry stands as a placeholder glyph as
// wide as the bitmap that no page pass draws; the tenth is shared by the rest.
TEST_F(FontLayout, DrawnInlineBitmapsBecomePlaceholderGlyphs)
{
    tPXBitmap* icon = Icon("//fontplaceholders", 12, 10);
    ASSERT_NE(icon, nullptr);
    std::string text;
    // Twelve is more than the ten placeholders, so the last entries have to share. At 12 units
    // each they take 144 units and stay on one line.
    for (int i = 0; i < 12; ++i)
        text += "{icon}";
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    PXFont_RenderText(&style, 600, 10, 10, text.c_str(), true, nullptr, 0);
    const tPXTextLine* lines = PXFont_GetLines(nullptr);
    const tPXTextGlyph* e = PXFontPlot_GetGlyphs(nullptr) + lines[0].first;
    ASSERT_EQ(lines[0].end - lines[0].first, 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(e[i].glyph, nullptr);
        EXPECT_EQ(e[i].glyph->width, 12.0f);
        EXPECT_EQ(e[i].glyph->sheetY, 65280.0f);
        EXPECT_EQ(e[i].bitmap, icon) << "a redraw still draws the bitmap";
        // Entries 0 to 8 each have a glyph of their own, while 9, 10 and 11 share one. So 10 and 9
        // must match, but 9 and 8 must differ.
        for (int j = 0; j < i; ++j)
            EXPECT_EQ(e[i].glyph == e[j].glyph, i >= 9 && j >= 9) << j;
    }
    PXAssetPool_EnterGroup("//");
    PXAssetPool_DeleteGroup("//fontplaceholders");
}

TEST_F(FontLayout, LinksAreFoundWithTheirRectanglesWithinTheCapacity)
{
    const char* text = "see {go/}the page{} now";
    tPXTextLink links[2];
    // Filled with a non-null pointer beforehand, so that finding null below proves the layout
    // wrote the end marker.
    links[1].text = text;
    tPXTextStyle style;
    PXFont_RenderText(&style, 600, 100, 50, text, false, links, 2);
    EXPECT_EQ(PXFont_GetLinkCount(), 1);
    // The record points into the caller's string, just past the opening brace, and holds no copy;
    // the string has to outlive the links.
    EXPECT_EQ(links[0].text, text + 5);
    // Four advances for "see " lead to 100 + 40 = 140. The right edge stops at the last glyph's
    // width of 9, not its full advance: 140 + 7 * 10 + 9 = 219.
    EXPECT_EQ(links[0].x0, 140.0f);
    EXPECT_EQ(links[0].x1, 219.0f);
    EXPECT_EQ(links[0].y0, 50.0f);
    EXPECT_EQ(links[0].y1, 70.0f);
    EXPECT_EQ(links[1].text, nullptr) << "the record after the last is ended";
    // A capacity of one never writes the end marker past the array.
    tPXTextLink one[1];
    PXFont_RenderText(&style, 600, 100, 50, "{a/}x{} {b/}y{}", false, one, 1);
    // The count covers every link found, even those beyond the capacity, so it must not be used
    // unchecked as a bound for the array.
    EXPECT_EQ(PXFont_GetLinkCount(), 2);
    EXPECT_NE(one[0].text, nullptr);
    // The tags take no room, which leaves "x y z" at five advances. Measuring sets the link count
    // too, even with no array: two links plus the one space inside the first.
    EXPECT_EQ(PXFont_Measure(&style, "{a/}x y{} {b/}z{}", -1, nullptr, nullptr, nullptr), 50.0f);
    EXPECT_EQ(PXFont_GetLinkCount(), 3) << "each space inside a link counts once more";
}

TEST_F(FontLayout, StackedPrintfLinesFollowEachOther)
{
    const float first = PXFont_Printf(10, 20, "%s", "one");
    // The return value is the y for the next line: 20 plus one line height of 20.
    EXPECT_EQ(first, 40.0f);
    const float second = PXFont_Printf(10, first, "two %d", 2);
    EXPECT_EQ(second, 60.0f);
    // A line's top is relative to its own text and starts at 0 again; the position on screen is in
    // the current style, which keeps the y passed in, not the one returned.
    EXPECT_EQ(PXFont_GetLines(nullptr)[0].top, 0.0f);
    EXPECT_EQ(PXFont_GetCurrentStyle()->y, first);
    // Text from data is drawn as it stands, never taken as a format.
    EXPECT_EQ(PXFont_Printf(10, 0, "%s", "%s%n%d"), 20.0f);
    EXPECT_EQ(Lines(), std::vector<std::string>{"%s%n%d"});
}

TEST_F(FontLayout, WithoutAnyFontTextIsBlockCellsWithLowerCaseAsCapitals)
{
    PXFontPlot_SetDefaultFont(nullptr);
    tPXTextStyle style;
    const tPXTextRect r = *PXFont_RenderText(&style, 600, 30, 40, "Ab1", true, nullptr, 0);
    EXPECT_EQ(r.x0, 30.0f);
    EXPECT_EQ(r.x1, 54.0f) << "three 8-unit cells";
    EXPECT_EQ(r.y0, 40.0f);
    EXPECT_EQ(r.y1, 54.0f) << "one 14-unit line";
    EXPECT_EQ(PXFont_GetLineHeight(nullptr, false), 14.0f);
    EXPECT_EQ(PXFont_GetTextWidth(nullptr, "Ab1", nullptr), 24.0f);
}

TEST_F(FontLayout, MissingCharactersAndTheSubstituteListTakeTheSubstitute)
{
    const uint16_t list[] = {0xA4, 0};
    // The list ends at its zero and must be set before the font is made, since the sizes checked
    // below are copied into the font's glyph table.
    PXFont_SetSubstitute('_', list);
    const int32_t underscore = '_' - 32;
    font_test::tFontDesc desc = font_test::Monospace();
    // A width unlike the usual 9 shows which glyphs were copied from the substitute.
    desc.glyphs[underscore].width = 7.0f;
    tPXFont* f = font_test::Make(desc);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PXFont_FindGlyph(f, 0xE9), 96);
    EXPECT_EQ(PXFont_FindGlyph(f, 0xA4), underscore) << "listed characters always draw as the substitute";
    EXPECT_EQ(PXFont_FindGlyph(f, 0x4E2D), underscore) << "a character without glyph";
    EXPECT_EQ(f->glyphs[95].width, 7.0f) << "a glyph without size copies the substitute";
    EXPECT_EQ(f->glyphs[98].width, 7.0f) << "so does each character of the list";
    EXPECT_EQ(f->glyphs[96].width, 9.0f);
    PXFont_Free(f);
    PXFont_SetSubstitute(0, nullptr);
    // Without a substitute a missing character yields -1, which must be tested before it is used
    // as an index.
    EXPECT_EQ(PXFont_FindGlyph(font, 0x4E2D), -1);
    tPXTextStyle style;
    EXPECT_EQ(PXFont_GetCharWidth(&style, "\xAC\x81\x81"), 0.0f) << "no glyph, no width";
}

// A kerned pair advances by its kerning byte, found in the first character's
// row at the second character's column, both in the layout and when measured;
// the last character, with no pair, advances by its width and tracking.
TEST_F(FontLayout, KernedPairsAdvanceByTheirKerningByte)
{
    font_test::tFontDesc desc = font_test::Monospace();
    desc.kerning = true;
    desc.kerningShift = 7;
    // The byte is the whole advance from the first character to the second, not an adjustment
    // added to the width. Order matters: "AV" moves by 4 but "VA" by 15.
    desc.kernedPairs = {{{'A', 'V'}, 4}, {{'V', 'A'}, 15}, {{'A', 'A'}, 7}};
    tPXFont* kerned = font_test::Make(desc);
    ASSERT_NE(kerned, nullptr);
    tPXTextStyle style;
    style.font = kerned;
    style.colour = 0xFFFFFFFFu;
    const tPXTextRect r = *PXFont_RenderText(&style, 600, 0, 0, "AVAA", false, nullptr, 0);
    // Running sums of the pair bytes: 4, then 4 + 15 = 19, then 19 + 7 = 26.
    const float pens[] = {0.0f, 4.0f, 19.0f, 26.0f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(PenX(0, i), pens[i]) << "glyph " << i;
    EXPECT_EQ(r.x1 - r.x0, 26.0f + 9.0f) << "to the end of the last glyph";
    // The measured width ends with the last glyph's full advance of 10, giving 36, while the
    // rectangle above stops at its width of 9, giving 35.
    EXPECT_EQ(PXFont_GetTextWidth(&style, "AVAA", nullptr), 4.0f + 15.0f + 7.0f + 10.0f);
    style.scaleX = 2.0f;
    EXPECT_EQ(PXFont_GetTextWidth(&style, "VA", nullptr), 2.0f * (15.0f + 10.0f));
    PXFont_Free(kerned);
}

// Font files that would send lookups outside their tables are refused.
TEST(FontFile, RefusesTablesThatPointOutsideTheFont)
{
    struct tBad {
        const char* name;
        std::function<void(font_test::tFontDesc&)> change;
    };
    // Each entry spoils one aspect of an otherwise valid description, so a refusal can be put down
    // to that change.
    const tBad bad[] = {
        {"page glyph index past the glyph count", [](font_test::tFontDesc& s) { s.pageGlyphs['A'] = 500; }},
        {"page index past the page count", [](font_test::tFontDesc& s) { s.pageIndex[1] = 3; }},
        {"kerning rows longer than 2^shift",
         [](font_test::tFontDesc& s) {
             s.kerning = true;
             // A shift of 5 leaves room for 32 columns in a row, fewer than the font needs; the
             // valid fonts here use 7, for 128.
             s.kerningShift = 5;
         }},
        {"no glyphs", [](font_test::tFontDesc& s) { s.glyphs.clear(); }},
        {"character map entry past the glyph count",
         [](font_test::tFontDesc& s) {
             s.glyphs.resize(40);
             // With every page entry at -1, only the character map still refers to glyphs past the
             // 40 that are left, so it alone must cause the refusal.
             s.pageGlyphs.assign(256, -1);
         }},
        {"glyph values past any page",
         [](font_test::tFontDesc& s) { s.glyphs[3].sheetY = std::numeric_limits<float>::infinity(); }},
    };
    for (const tBad& b : bad) {
        font_test::tFontDesc s = font_test::Monospace();
        b.change(s);
        const std::vector<uint8_t> bytes = font_test::Bytes(s);
        tPXFont* f = PXFont_Parse(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(f, nullptr) << b.name;
        // The pointer is null when the refusal works; the call releases the font if one was
        // wrongly accepted.
        PXFont_Free(f);
    }
    font_test::tFontDesc kerned = font_test::Monospace();
    kerned.kerning = true;
    kerned.kerningShift = 7;
    const std::vector<uint8_t> good = font_test::Bytes(kerned);
    // Every seventh length from 0 up is tried, so the parser must check each table against the
    // size it is given. The full length is parsed afterwards to show that the data itself is
    // valid.
    for (uint32_t cut = 0; cut < good.size(); cut += 7)
        EXPECT_EQ(PXFont_Parse(good.data(), cut), nullptr) << "cut at " << cut;
    tPXFont* f = PXFont_Parse(good.data(), uint32_t(good.size()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PXFont_GetAdvance(f, 'A', 0), 10.0f) << "the end of the text has no kerning column";
    // Pairs not set by hand get a byte computed from both glyph indexes: 'A' is 33 and 'B' is 34,
    // so 67 % 3 = 1 and the advance is 11.
    EXPECT_EQ(PXFont_GetAdvance(f, 'A', 'B'), float(10 + (33 + 34) % 3));
    EXPECT_EQ(PXFont_GetAdvance(f, 0x80, 0x80), float(10 + 0 % 3)) << "0x80 counts as a space";
    PXFont_Free(f);
}

}  // namespace
