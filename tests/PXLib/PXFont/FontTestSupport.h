#pragma once
// Font files written field by field for the font tests: a monospaced font
// whose glyphs are 9 texels wide with a tracking of 1 (advance 10) on a 20
// texel line, with the ASCII glyphs, a few accented letters and the currency
// sign behind the page table.

#include "PXFont.h"
#include "tools/common/ToolWriter.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace font_test {

struct tFontDesc {
    uint8_t lineHeight = 20;
    uint8_t kerningShift = 0;
    uint8_t baseline = 15;
    uint8_t version = 5;
    uint32_t tracking = 1;
    uint32_t padding = 0;
    uint32_t passCount = 1;
    bool kerning = false;
    uint32_t kerningRows = 0;  // rows written (R); 0: min(N, 128)
    // Advances of pairs of characters (first, second), over the kerning
    // rows' pattern of 10 to 12.
    std::map<std::pair<uint8_t, uint8_t>, uint8_t> kernedPairs;
    std::vector<tPXFontGlyph> glyphs;
    // Extra characters after ASCII, in glyph order.
    std::vector<uint16_t> extras;
    uint32_t pageCount = 1;
    std::vector<uint8_t> pageIndex;      // 256 entries
    std::vector<int16_t> pageGlyphs;     // pageCount x 256
};

// The glyphs 0 to 95 are ASCII 32 to 127 (127 without size); then é, è and ¤.
inline tFontDesc Monospace()
{
    tFontDesc s;
    s.extras = {0xE9, 0xE8, 0xA4};
    const uint32_t n = 96 + uint32_t(s.extras.size());
    for (uint32_t i = 0; i < n; ++i) {
        tPXFontGlyph g;
        g.sheetX = float(1 + (i % 16) * 12);
        g.sheetY = float(1 + (i / 16) * 18);
        g.width = i == 95 ? 0.0f : 9.0f;
        g.height = i == 95 ? 0.0f : 14.0f;
        g.yOffset = 3.0f;
        s.glyphs.push_back(g);
    }
    s.pageIndex.assign(256, 255);
    s.pageIndex[0] = 0;
    s.pageGlyphs.assign(256, -1);
    for (uint32_t c = 32; c < 127; ++c)
        s.pageGlyphs[c] = int16_t(c - 32);
    for (size_t i = 0; i < s.extras.size(); ++i)
        s.pageGlyphs[s.extras[i]] = int16_t(96 + i);
    return s;
}

inline std::vector<uint8_t> Bytes(const tFontDesc& s)
{
    tools::ByteWriter w;
    w.U8(s.lineHeight);
    w.U8(s.kerningShift);
    w.U8(s.baseline);
    w.U8(s.version);
    w.U32(uint32_t(s.glyphs.size()));
    if (s.version >= 3)
        w.U32(0);
    if (s.version >= 4)
        w.U32(s.tracking);
    if (s.version >= 5)
        w.U32(s.padding);
    w.U32(0);
    w.U32(s.kerning ? 1 : 0);
    w.U32(0);
    uint8_t map[256] = {};
    for (uint32_t c = 32; c < 128; ++c)
        map[c] = uint8_t(c - 32);
    w.Raw(map, 256);
    w.U32(s.passCount);
    w.U32(0);
    for (const tPXFontGlyph& g : s.glyphs)
        for (float v : {g.sheetX, g.sheetY, g.width, g.height, g.xOffset, g.yOffset})
            w.F32(v);
    w.U32(s.pageCount);
    w.Raw(s.pageIndex.data(), s.pageIndex.size());
    for (int16_t v : s.pageGlyphs)
        w.I16(v);
    if (s.kerning) {
        const uint32_t rows = s.kerningRows ? s.kerningRows : std::min<uint32_t>(uint32_t(s.glyphs.size()), 128);
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < (1u << s.kerningShift); ++c) {
                const auto pair = s.kernedPairs.find({uint8_t(r + 32), uint8_t(c + 32)});
                w.U8(pair != s.kernedPairs.end() && c < 127 ? pair->second : uint8_t(10 + (r + c) % 3));
            }
    }
    return w.Bytes();
}

inline tPXFont* Make(const tFontDesc& s = Monospace())
{
    const std::vector<uint8_t> b = Bytes(s);
    return PXFont_Parse(b.data(), uint32_t(b.size()));
}

}  // namespace font_test
