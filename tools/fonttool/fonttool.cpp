// fonttool: rasterises a TrueType font at one pixel size into the engine's
// font files: "<name>.fnt" (metrics, page table, kerning) and "<name>.ast"
// (the page bitmaps, written by bitmaptool). See kUsage and docs/FORMATS.md.

#include "tools/common/ToolWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is passed on so that bitmaptool runs in the
// same environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: fonttool --bitmaptool <path> [--page W H] [--no-kerning] <font.ttf> <pixel size> <out base>\n"
    "\n"
    "Writes <out base>.fnt and <out base>.ast. Glyphs 0 to 95 are the ASCII characters 32\n"
    "to 127 in order; the characters 0xA0 to 0x17F and a few common punctuation marks\n"
    "follow and are reached through the page table. Page bitmaps are W x H texels\n"
    "(default 256 x 256), white with the glyph coverage in alpha. Kerning rows hold each\n"
    "pair's advance in texels for the first 128 glyphs unless --no-kerning.\n";

constexpr uint8_t kVersion = 5;
constexpr uint32_t kTracking = 1;
// The file stores the shift, and the row length follows from it: 1 << 7 = 128. The same number
// limits how many rows there are.
constexpr uint32_t kKerningShift = 7;
constexpr uint32_t kKerningRows = 1u << kKerningShift;
constexpr uint32_t kMaxPadding = 4;

// Characters beyond ASCII, in glyph order (glyph 96 is the no-break space,
// whose layout code 0x80 takes the space's advances).
std::vector<uint32_t> ExtraCharacters()
{
    std::vector<uint32_t> out;
    // 224 characters here and 10 below, so a font can reach 96 + 234 = 330 glyphs, more than a
    // byte can index.
    for (uint32_t c = 0xA0; c <= 0x17F; ++c)
        out.push_back(c);
    for (uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2022u, 0x2026u, 0x20ACu, 0x2122u})
        out.push_back(c);
    return out;
}

// Filled in stages by main: the character first, then present and the rendered ink, then width and
// offsets, and last the place on a page. A glyph that could not be rendered keeps its slot with
// present false, because removing it would shift the indices of those after it.
struct Glyph {
    uint32_t character = 0;
    bool present = false;
    int32_t advance = 0;  // whole texels
    // FreeType's bearings: from the pen to the left edge of the ink, and from the baseline up to
    // its top row.
    int32_t left = 0, top = 0;
    uint32_t inkW = 0, inkH = 0;
    std::vector<uint8_t> coverage;  // inkW x inkH
    // Placement.
    int32_t width = 0, xOffset = 0, yOffset = 0;
    uint32_t page = 0, x = 0, y = 0;
};

// The result is false; main writes "Fail(...), 1" to turn the same call into its exit code.
bool Fail(const std::string& text)
{
    std::fprintf(stderr, "fonttool: %s\n", text.c_str());
    return false;
}

// A 32-bit bottom-up .bmp: white texels with the coverage as alpha.
std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& alpha, uint32_t w, uint32_t h)
{
    tools::ByteWriter b;
    // Can't overflow with the page limits main sets: 4096 x 4096 x 4 is 64 MiB.
    const uint32_t data = w * h * 4;
    b.U8('B');
    b.U8('M');
    // 54 is the 14-byte file header plus the 40-byte info header, and also the offset of the
    // pixels.
    b.U32(54 + data);
    b.U32(0);
    b.U32(54);
    b.U32(40);
    b.I32(int32_t(w));
    // A positive height tells readers that the bottom row comes first, which the order of the loop
    // below must match.
    b.I32(int32_t(h));
    b.U16(1);
    b.U16(32);
    b.U32(0);
    b.U32(data);
    b.U32(2835);
    b.U32(2835);
    b.U32(0);
    b.U32(0);
    // Testing before the decrement takes the unsigned row from h - 1 down to 0 without wrapping.
    for (uint32_t row = h; row-- > 0;)
        for (uint32_t x = 0; x < w; ++x) {
            // Blue, green and red stay full even where coverage is 0, so filtering at a glyph's
            // edge blends in no dark colour.
            b.U8(255);
            b.U8(255);
            b.U8(255);
            b.U8(alpha[row * w + x]);
        }
    return b.Bytes();
}

// Starts the tool directly and waits for it. There is no shell, so spaces in paths need no
// quoting, and no search of PATH, so tool must be a path to the program.
bool RunBitmapTool(const std::string& tool, const std::string& folder, const std::string& out,
                   const std::vector<std::string>& descriptions)
{
    std::vector<std::string> args = {tool, "-I", folder, out};
    args.insert(args.end(), descriptions.begin(), descriptions.end());
    // These pointers lead into the strings of args, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return Fail("cannot run " + tool);
    int status = 0;
    // The exit code is meaningful only after a normal exit; a tool ended by a signal counts as
    // failed.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail("bitmaptool failed");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string tool;
    uint32_t pageW = 256, pageH = 256;
    bool kerning = true;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option that lacks its values falls through to the positional words below.
        if (args[i] == "--bitmaptool" && i + 1 < args.size()) {
            tool = args[++i];
        } else if (args[i] == "--page" && i + 2 < args.size()) {
            pageW = uint32_t(std::strtoul(args[i + 1].c_str(), nullptr, 10));
            pageH = uint32_t(std::strtoul(args[i + 2].c_str(), nullptr, 10));
            i += 2;
        } else if (args[i] == "--no-kerning") {
            kerning = false;
        } else if (args[i] == "-h" || args[i] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            rest.push_back(args[i]);
        }
    }
    // Stays 0 without exactly three positional words, so rest[1] is not touched then.
    const long size = rest.size() == 3 ? std::strtol(rest[1].c_str(), nullptr, 10) : 0;
    if (tool.empty() || rest.size() != 3 || size < 4 || size > 200 || pageW < 16 || pageH < 16 || pageW > 4096 ||
        pageH > 4096) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string outBase = rest[2];

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return Fail("FreeType did not start"), 1;
    if (FT_New_Face(library, rest[0].c_str(), 0, &face) != 0)
        return Fail("cannot open font " + rest[0]), 1;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0)
        return Fail("the font has no size " + rest[1]), 1;

    std::vector<Glyph> glyphs;
    auto add = [&](uint32_t c) {
        Glyph g;
        g.character = c;
        glyphs.push_back(g);
    };
    // Each ASCII character gets a slot even if the font lacks it, which keeps the index at
    // character - 32: 'A' (65) is glyph 33. The extra characters are added only when the font has
    // them, so their indices differ from font to font.
    for (uint32_t c = 32; c < 128; ++c)
        add(c);
    for (uint32_t c : ExtraCharacters())
        if (FT_Get_Char_Index(face, c) != 0)
            add(c);

    // FreeType measures in 1/64 pixel; adding 63 before the shift rounds up, so 18.25 pixels
    // (1168) become 19.
    const int32_t ascender = int32_t((face->size->metrics.ascender + 63) >> 6);
    const int32_t lineHeight = int32_t((face->size->metrics.height + 63) >> 6);
    // Both are stored in one byte each.
    if (lineHeight > 255 || ascender > 255)
        return Fail("the pixel size is too large for the font file"), 1;

    for (Glyph& g : glyphs) {
        const FT_UInt index = FT_Get_Char_Index(face, g.character);
        // Index 0 means that the font lacks the character. The space goes on regardless, since
        // text needs its advance.
        if (index == 0 && g.character != 32)
            continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        g.present = true;
        // Rounded to the nearest texel: 9.5 pixels (608) give 640 >> 6 = 10.
        g.advance = int32_t((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.inkW = slot->bitmap.width;
        g.inkH = slot->bitmap.rows;
        g.coverage.resize(size_t(g.inkW) * g.inkH);
        // FreeType's rows may be longer than the ink is wide, so they are copied one by one to get
        // a tight array.
        for (uint32_t y = 0; y < g.inkH; ++y)
            std::memcpy(&g.coverage[size_t(y) * g.inkW], slot->bitmap.buffer + ptrdiff_t(y) * slot->bitmap.pitch,
                        g.inkW);
    }

    // The glyph rectangle is the advance less the tracking; padding around it
    // takes the ink that overhangs it (kMaxPadding at most, the rest is cut).
    uint32_t padding = 1;
    for (Glyph& g : glyphs) {
        if (!g.present)
            continue;
        g.width = std::max(0, g.advance - int32_t(kTracking));
        if (g.inkW == 0)
            continue;
        // Ink wider than the rectangle is shared between both sides, rounded up: 13 texels of ink
        // over a width of 10 give (3 + 1) / 2 = 2. One padding serves the whole font, so the
        // largest need wins.
        const int32_t over = int32_t(g.inkW) - g.width;
        padding = std::max(padding, uint32_t(std::clamp((over + 1) / 2, 0, int32_t(kMaxPadding))));
    }
    const int32_t pad = int32_t(padding);
    for (Glyph& g : glyphs) {
        if (!g.present)
            continue;
        // Keep the rectangle on the pen unless the ink does not fit its padding.
        g.xOffset = 0;
        // Shifts the rectangle just far enough for the ink to start or end at the padding's edge.
        // With padding 1, ink at left -3 gives -2. Ink from 2 to 13 over a width of 10 gives 13 -
        // 10 - 1 = 2.
        if (g.left < -pad)
            g.xOffset = g.left + pad;
        else if (g.left + int32_t(g.inkW) > g.width + pad)
            g.xOffset = g.left + int32_t(g.inkW) - g.width - pad;
        // Distance from the top of the line down to the ink; negative for ink that rises above the
        // ascender.
        g.yOffset = ascender - g.top;
    }

    // Shelf packing: cells of the rectangle plus padding, one texel apart.
    std::vector<std::vector<uint8_t>> pages(1, std::vector<uint8_t>(size_t(pageW) * pageH, 0));
    // cx and cy are the corner of the next cell, starting one texel in from the page edge; shelf
    // is the tallest cell of the current row.
    uint32_t cx = 1, cy = 1, shelf = 0;
    for (Glyph& g : glyphs) {
        if (!g.present)
            continue;
        const uint32_t cellW = uint32_t(g.width) + 2 * padding, cellH = g.inkH + 2 * padding;
        // The 2 is the free texel on either side. A cell that passes is certain to fit an empty
        // page, so one new page is enough below.
        if (cellW + 2 > pageW || cellH + 2 > pageH)
            return Fail("a glyph does not fit a page; use a larger --page"), 1;
        // The row is wrapped before the page is tested, because wrapping moves cy down.
        if (cx + cellW + 1 > pageW) {
            cx = 1;
            cy += shelf + 1;
            shelf = 0;
        }
        if (cy + cellH + 1 > pageH) {
            pages.emplace_back(size_t(pageW) * pageH, 0);
            cx = cy = 1;
            shelf = 0;
        }
        g.page = uint32_t(pages.size() - 1);
        // The stored position is that of the rectangle; the padding lies outside it.
        g.x = cx + padding;
        g.y = cy + padding;
        std::vector<uint8_t>& page = pages.back();
        for (uint32_t y = 0; y < g.inkH; ++y)
            for (uint32_t x = 0; x < g.inkW; ++x) {
                // Subtracting xOffset undoes the shift of the rectangle, so the ink keeps its
                // place against the pen. With left -3, xOffset -2 and padding 1, the first column
                // lands on cx. The top needs no test because the ink starts at g.y, inside the
                // cell.
                const int32_t px = int32_t(g.x) + g.left - g.xOffset + int32_t(x);
                const int32_t py = int32_t(g.y) + int32_t(y);
                // Ink beyond the cell is cut.
                if (px < int32_t(cx) || px >= int32_t(cx + cellW) || py >= int32_t(cy + cellH))
                    continue;
                page[size_t(py) * pageW + size_t(px)] = g.coverage[size_t(y) * g.inkW + x];
            }
        cx += cellW + 1;
        shelf = std::max(shelf, cellH);
    }

    const uint32_t count = uint32_t(glyphs.size());
    tools::ByteWriter f;
    f.U8(uint8_t(lineHeight));
    // 0 stands for a file without kerning rows.
    f.U8(kerning ? uint8_t(kKerningShift) : 0);
    f.U8(uint8_t(ascender));
    f.U8(kVersion);
    f.U32(count);
    f.U32(0);  // line spacing
    f.U32(kTracking);
    f.U32(padding);
    f.U32(0);  // reserved
    f.U32(kerning ? 1 : 0);
    f.U32(0);  // material
    // Direct map for characters below 256. Entries are bytes, so only the first 255 glyphs can
    // appear; unmapped characters give 0, the space.
    uint8_t charMap[256];
    std::memset(charMap, 0, sizeof charMap);
    for (uint32_t i = 0; i < count && i < 255; ++i)
        if (glyphs[i].character < 256)
            charMap[glyphs[i].character] = uint8_t(i);
    f.Raw(charMap, sizeof charMap);
    f.U32(uint32_t(pages.size()));
    f.U32(0);  // reserved
    for (const Glyph& g : glyphs) {
        f.F32(float(g.x));
        // y counts as if the pages were stacked in one column: y 10 on page 2 of height 256 is
        // stored as 522.
        f.F32(float(g.page * pageH + g.y));
        f.F32(float(g.present ? g.width : 0));
        f.F32(float(g.present ? g.inkH : 0));
        f.F32(float(g.xOffset));
        f.F32(float(g.yOffset));
    }
    // Page table: one page of 256 glyph indices per high byte in use.
    std::vector<uint8_t> pageIndex(256, 255);
    std::vector<std::vector<int16_t>> tablePages;
    for (uint32_t i = 0; i < count; ++i) {
        if (!glyphs[i].present)
            continue;
        // 0x2019 is found on the page for 0x20, at entry 0x19. Absent glyphs are skipped above, so
        // their entries stay -1.
        const uint32_t high = glyphs[i].character >> 8;
        if (pageIndex[high] == 255) {
            pageIndex[high] = uint8_t(tablePages.size());
            tablePages.emplace_back(256, int16_t(-1));
        }
        tablePages[pageIndex[high]][glyphs[i].character & 0xFF] = int16_t(i);
    }
    f.U32(uint32_t(tablePages.size()));
    f.Raw(pageIndex.data(), pageIndex.size());
    for (const std::vector<int16_t>& p : tablePages)
        for (int16_t v : p)
            f.I16(v);
    if (kerning) {
        // A font with 100 glyphs gets 100 rows, but each row still has 128 entries, the last 28 of
        // them 0.
        const uint32_t rows = std::min(count, kKerningRows);
        const bool hasKerning = FT_HAS_KERNING(face);
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < kKerningRows; ++c) {
                int32_t v = 0;
                if (c < rows && glyphs[r].present) {
                    // An entry holds the whole advance with the kerning already added: 12 texels
                    // with a kerning of -1.5 pixels (-96) give 12 + (-64 >> 6) = 11. Pairs without
                    // kerning hold the plain advance.
                    v = glyphs[r].advance;
                    FT_Vector k{0, 0};
                    if (hasKerning && glyphs[c].present &&
                        FT_Get_Kerning(face, FT_Get_Char_Index(face, glyphs[r].character),
                                       FT_Get_Char_Index(face, glyphs[c].character), FT_KERNING_DEFAULT, &k) == 0)
                        v += int32_t((k.x + 32) >> 6);
                }
                f.U8(uint8_t(std::clamp(v, 0, 255)));
            }
    }
    // The kerning loop was the last user of the face. Up to here the results exist only in memory,
    // so an earlier failure leaves no files behind.
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Page pictures and their descriptions go to a work folder beside the output.
    const fs::path work = fs::path(outBase + ".pages");
    std::error_code ec;
    fs::create_directories(work, ec);
    const std::string name = fs::path(outBase).filename().string();
    std::vector<std::string> descriptions;
    // Descriptions are passed in page order, and the number in each bitmap's name is the page
    // number used for the glyphs' y.
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string stem = "page" + std::to_string(p);
        if (!tools::WriteFile((work / (stem + ".bmp")).string(), BmpFile(pages[p], pageW, pageH)))
            return 1;
        const std::string text = "name " + name + "_" + std::to_string(p) + "\nimage " + stem +
                                 ".bmp\nformat a8r8g8b8\nfilter Bilinear\n";
        const std::string description = (work / (stem + ".bmap")).string();
        if (!tools::WriteFile(description, std::vector<uint8_t>(text.begin(), text.end())))
            return 1;
        descriptions.push_back(description);
    }
    if (!RunBitmapTool(tool, work.string(), outBase + ".ast", descriptions))
        return 1;
    // Written last, so a failure of bitmaptool leaves no new metrics file without its bitmaps.
    return tools::WriteFile(outBase + ".fnt", f.Bytes()) ? 0 : 1;
}
