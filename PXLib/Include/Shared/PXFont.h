#pragma once
// Bitmap fonts and the text engine: the font record loaded from a ".fnt" file
// and its page-bitmap asset file, the text style every caller fills, the
// single-pass layout (wrap, tabs, hyphen breaks, inline bitmaps, links,
// justification, alignment, rotation), measurement and drawing. The glyph
// plotters, the font materials and the built-in block font are the
// PXFontPlot_* functions at the end.
//
// All of it runs on the main thread: the layout state is module-wide.

#include <cstdint>

class tPXAssetBlock;
class tPXBitmap;
class tPXMaterial;

// One glyph: its rectangle on the stacked page sheet, its size (the width is
// also the base of its advance) and its placement relative to the pen.
struct tPXFontGlyph {
    float sheetX = 0.0f;
    float sheetY = 0.0f;  // page = floor(sheetY / page height)
    float width = 0.0f;
    float height = 0.0f;
    float xOffset = 0.0f;
    float yOffset = 0.0f;
};
static_assert(sizeof(tPXFontGlyph) == 24);

constexpr int32_t kPXFont_HeaderSize = 296;        // before the glyph records, version 5 on
constexpr int32_t kPXFont_GlyphRecordSize = 24;
constexpr int32_t kPXFont_PageTableEntries = 256;  // glyph indices per page (by the low byte)
constexpr uint8_t kPXFont_NoPage = 255;

struct tPXFont {
    uint8_t lineHeight = 0;
    uint8_t kerningShift = 0;  // each kerning row holds 2^shift bytes
    uint8_t baseline = 0;
    uint8_t version = 0;
    uint32_t glyphCount = 0;
    int32_t lineSpacing = 0;
    int32_t tracking = 1;
    int32_t glyphPadding = 0;
    tPXAssetBlock* pageBitmaps = nullptr;  // page 0 first
    uint8_t* kerning = nullptr;            // kerningRows rows of 2^shift bytes, or null
    uint32_t kerningRows = 0;
    tPXMaterial* material = nullptr;  // draws this font instead of the shared font materials
    uint8_t charMap[256] = {};
    uint32_t passCount = 0;
    // Page table: page index by the high byte of a 16-bit character, then
    // pageCount x 256 glyph indices by the low byte (-1: none).
    uint32_t pageCount = 0;
    uint8_t pageIndex[256] = {};
    int16_t* pageGlyphs = nullptr;
    tPXFontGlyph* glyphs = nullptr;  // glyph i has layout code 32 + i
};

struct tPXTextStyle;
// A glyph plotter: (style, line x offset, line y, first entry, end entry, page).
using tPXFontPlotFn = void (*)(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end,
                               int32_t page);

// Style flags.
enum : uint32_t {
    PXFONT_ALIGN_RIGHT = 0x0001,
    PXFONT_ALIGN_CENTRE = 0x0002,
    PXFONT_STRETCH = 0x0004,
    PXFONT_JUSTIFY = 0x0008,
    PXFONT_VALIGN_BOTTOM = 0x0020,
    PXFONT_VALIGN_CENTRE = 0x0040,
    PXFONT_VALIGN_BASELINE = 0x0080,
    PXFONT_SINGLE_LINE = 0x0100,
    PXFONT_NO_CLIP = 0x0200,
    PXFONT_BORDER = 0x0400,
    PXFONT_ROTATE_MASK = 0x3000,
    PXFONT_ROTATE_DOWN = 0x1000,
    PXFONT_ROTATE_UP = 0x3000,
    PXFONT_OVERFLOW_VERTICAL = 0x4000,
    PXFONT_OVERFLOW_HORIZONTAL = 0x8000,
    PXFONT_NO_BITMAPS = 0x10000,
};

struct tPXTextStyle {
    tPXTextStyle() = default;

    tPXFont* font = nullptr;  // null: the default font
    uint32_t colour = 0;      // 0xAARRGGBB
    uint32_t backgroundColour = 0;
    uint32_t shadowColour = 0;  // a non-zero alpha selects the drop-shadow material
    uint32_t flags = 0;
    int32_t extraLineSpacing = 0;
    tPXFontPlotFn plotCallback = nullptr;  // with PXFONT_NO_CLIP
    float borderInset = 0.0f;
    uint32_t borderColour = 0;
    float x = 0.0f, y = 0.0f;  // set by the layout
    float scaleX = 1.0f, scaleY = 1.0f;
    float advanceFactor = 1.0f;
    float heightFactor = 1.0f;
    uint32_t bulletColour = 0;
    int16_t indent = 0;  // cell width that centres the first character; 0: none
    float shadowOffsetX = 0.0f, shadowOffsetY = 0.0f;
    float edge[2] = {0.0f, 0.0f};
    float slant = 0.0f;
};

// A laid-out glyph: the pen x and either a glyph record or an inline bitmap
// (tinted with the text colour or drawn in its own colours).
struct tPXTextGlyph {
    float penX = 0.0f;
    const tPXFontGlyph* glyph = nullptr;
    tPXBitmap* bitmap = nullptr;
    bool tint = false;
};

struct tPXTextLine {
    int32_t first = 0;
    float xOffset = 0.0f;
    float height = 0.0f;
    float top = 0.0f;
    int32_t end = 0;
    float width = 0.0f;
    uint8_t hasBitmap = 0;
};

struct tPXTextRect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// A link of a laid-out text: the text just after its opening brace (null
// marks the end of the records of the last layout), its screen rectangle,
// its glyph range and line.
struct tPXTextLink {
    const char* text = nullptr;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    int32_t first = 0;
    int32_t end = 0;
    int32_t line = 0;
};

// ---- Fonts ------------------------------------------------------------------
// Reads "<name>.fnt" and the page bitmaps of the asset file <name>; null when
// either is missing or the font file is malformed.
tPXFont* PXFont_Load(const char* name);
// Reads a font file already in memory (no page bitmaps); null when malformed.
tPXFont* PXFont_Parse(const uint8_t* data, uint32_t size);
void PXFont_Free(tPXFont* font);
// The fallback character and the zero-terminated list of characters always
// drawn as it (copied; at most 31 are kept).
void PXFont_SetSubstitute(uint16_t character, const uint16_t* list);
// The glyph index of a 16-bit character with the substitute rules, or -1.
int32_t PXFont_FindGlyph(const tPXFont* font, uint32_t character);
// The advance in texels of layout code c when n follows it.
float PXFont_GetAdvance(const tPXFont* font, uint32_t c, uint32_t n);

// ---- Text -------------------------------------------------------------------
// Lays out (and with `draw` draws) the text; returns the screen rectangle of
// the result. `links` receives up to `linkCapacity` link records.
const tPXTextRect* PXFont_RenderText(tPXTextStyle* style, float wrapWidth, float x, float y, const char* text,
                                     bool draw, tPXTextLink* links, int32_t linkCapacity);
// Draws one text with a fresh style; returns the drawn width.
float PXFont_DrawText(tPXFont* font, uint32_t flags, uint32_t colour, const char* text, float x, float y,
                      tPXFontPlotFn plot, float scaleX, float scaleY);
// printf-formatted debug text with the default font on a dark box; returns
// the bottom of the printed text.
float PXFont_Printf(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// `count` texts printed as PXFont_Printf prints each, one below another
// `step` apart (a null or empty text prints nothing and keeps its step);
// returns y past the last. The same pixels as one print a text, in fewer
// batches.
float PXFont_PrintLines(float x, float y, float step, const char* const* texts, int32_t count);
float PXFont_GetTextWidth(const tPXTextStyle* style, const char* text, float* widestWord);
float PXFont_GetLineHeight(const tPXTextStyle* style, bool scaled);
float PXFont_GetCharWidth(const tPXTextStyle* style, const char* position);
int32_t PXFont_GetLinkCount();
// Draws the last layout again; link -1 draws it without highlight.
void PXFont_DrawLayout(int32_t link, uint32_t highlightColour);
// Draws the last layout again with the glyphs first..end-1 (a link record's
// `first` and `end`) in the highlight colour.
void PXFont_DrawLayoutRange(int32_t first, int32_t end, uint32_t highlightColour);
// Width of `count` characters (-1: all) without wrapping; the vertical offset
// and height of the tallest inline bitmap and the widest word when asked.
float PXFont_Measure(const tPXTextStyle* style, const char* text, int32_t count, float* verticalOffset,
                     float* height, float* widestWord);

// The last layout (tests, plotters and debug views).
const tPXTextStyle* PXFont_GetCurrentStyle();
const tPXTextLine* PXFont_GetLines(int32_t* count);

// ---- Glyph plotting ---------------------------------------------------------
constexpr int32_t kPXFont_LineCapacity = 100;

void PXFontPlot_Init(int32_t glyphCapacity);
void PXFontPlot_Shutdown();
tPXFont* PXFontPlot_GetDefaultFont();
// Replaces the default font (tests); returns the previous one, which the
// caller then owns.
tPXFont* PXFontPlot_SetDefaultFont(tPXFont* font);
tPXTextGlyph* PXFontPlot_GetGlyphs(int32_t* capacity);
tPXTextLine* PXFontPlot_GetLineRecords();
void PXFontPlot_PlotGlyphs(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end, int32_t page);
void PXFontPlot_PlotGlyphsDown(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end,
                               int32_t page);
void PXFontPlot_PlotGlyphsUp(const tPXTextStyle* style, float xOffset, float y, int32_t first, int32_t end,
                             int32_t page);
tPXMaterial* PXFontPlot_SetupMaterial(const tPXTextStyle* style);
// Draws the first vertexCount / 4 glyph quads of the glyph vertex array on
// the page, one four-vertex strip each; a partial quad is not drawn.
void PXFont_DrawGlyphQuads(const tPXTextStyle* style, tPXBitmap* page, int32_t vertexCount);
tPXTextRect PXFontPlot_DrawBlockText(const tPXTextStyle* style, float wrapWidth, float x, float y,
                                     const char* text);
// Batch flushes caused by changed font shader constants (tests).
uint32_t PXFontPlot_GetConstantFlushes();
// The page bitmap of a font's pass, or null when the font has no such page.
tPXBitmap* PXFontPlot_GetPage(const tPXFont* font, int32_t page);
