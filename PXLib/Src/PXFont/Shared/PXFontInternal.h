#pragma once
// Pieces the layout, the measurement and the plotters share.

#include "PXFont.h"

#include <cstdint>

class tPXBitmap;

// The glyph record of a layout code, or null when the font has none.
const tPXFontGlyph* PXFont_GlyphOfCode(const tPXFont* font, uint32_t code);
// The layout code at *text (multi-byte characters through the page table
// with the substitute rules); advances past it.
uint32_t PXFont_NextCode(const tPXFont* font, const char** text);
uint32_t PXFont_PeekCode(const tPXFont* font, const char* text);
// The style's font, else the default font, else null.
const tPXFont* PXFont_StyleFont(const tPXTextStyle* style);
void PXFont_SetLinkCount(int32_t count);
// Dark box, border lines and other flat rectangles of the 2D layer.
void PXFontPlot_DrawBox(float x0, float y0, float x1, float y1, uint32_t colour);
// While held, the plotters keep each glyph run (its style, page and quads)
// instead of drawing it; PXFontPlot_DrawHeldGlyphs then draws the kept runs
// in their order, as they would have been drawn.
void PXFontPlot_HoldGlyphs(bool hold);
void PXFontPlot_DrawHeldGlyphs();

// Tags inside a text: "{name}" an inline bitmap ("{name#}" tinted with the
// text colour), "{...#...}" starting with '#' ignored, "{name/}" opens a link
// that the next closing brace ends, "[...]" removed; a doubled opener draws
// one opener. Tag text longer than the buffer is cut.
class tPXTagReader {
public:
    enum eStep { kDraw, kDrawSkipNext, kTag, kHidden };
    enum eKind { kNone, kLinkStart, kLinkEnd, kBitmap, kIgnored };
    struct tResult {
        eKind kind = kNone;
        tPXBitmap* bitmap = nullptr;
        bool tint = false;
        const char* linkText = nullptr;
    };
    static constexpr int32_t kTagMax = 64;

    // c is the layout code just read, n the next one, `after` the text just
    // past c.
    eStep Step(uint32_t c, uint32_t n, const char* after, tResult* result);
    bool InTag() const { return m_opener != 0; }
    bool InLink() const { return m_inLink; }

private:
    uint32_t m_opener = 0;
    int32_t m_length = 0;
    char m_tag[kTagMax + 1] = {};
    const char* m_tagStart = nullptr;
    bool m_inLink = false;
};
