// Font files, glyph lookup with the substitute character, advances and
// measurement.

#include "PXFont.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXFontInternal.h"
#include "PXText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Parses font files into glyph records, a page table from characters to glyphs and an optional
// kerning matrix, then finds glyphs and measures text with them. A font is accepted whole or freed
// again. Text is read as layout codes: a byte below 0x80 is its own code, another character
// becomes its glyph index plus 32, and advances and records are looked up by code. The substitute
// character and its list are shared state, used once to repair a font while it is parsed and again
// in later lookups, so they should be set before a font is loaded.
constexpr int32_t kMaxSubstitutes = 31;
uint16_t g_substitute = 0;
// The extra element holds the closing zero, which the loops over the list need even when all 31
// places are taken.
uint16_t g_substituteList[kMaxSubstitutes + 1] = {};

// Little-endian reads over a bounded buffer; every read checks what remains.
class tFontBytes {
public:
    tFontBytes(const uint8_t* data, uint32_t size) : m_p(data), m_left(size) {}
    // Like the other reads, this either succeeds whole or leaves the position and the output as
    // they were.
    bool U8(uint8_t* out)
    {
        if (m_left < 1)
            return false;
        *out = *m_p++;
        --m_left;
        return true;
    }
    bool U32(uint32_t* out)
    {
        if (m_left < 4)
            return false;
        *out = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        m_p += 4;
        m_left -= 4;
        return true;
    }
    bool F32(float* out)
    {
        uint32_t v = 0;
        if (!U32(&v))
            return false;
        // Copying the bits turns the integer into a float without breaking the aliasing rules.
        std::memcpy(out, &v, 4);
        return true;
    }
    bool I16(int16_t* out)
    {
        // The two bytes join as an unsigned value first, so 0xFF 0xFF becomes -1, which the page
        // table uses for no glyph.
        if (m_left < 2)
            return false;
        *out = int16_t(uint16_t(m_p[0] | m_p[1] << 8));
        m_p += 2;
        m_left -= 2;
        return true;
    }
    bool Bytes(void* out, uint32_t n)
    {
        if (m_left < n)
            return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        m_left -= n;
        return true;
    }
    uint32_t Left() const { return m_left; }

private:
    const uint8_t* m_p;
    uint32_t m_left;
};

// Returns false so that a failing check can log its reason and leave ReadFont in one statement.
bool Malformed(const char* why)
{
    PXDebug_Printf("PXFont: bad font file (%s)\n", why);
    return false;
}

// Reads the fields strictly in file order and stores each table in the font as soon as it is
// allocated. After a failure the font is half filled, and the caller must pass it to PXFont_Free.
bool ReadFont(tFontBytes& in, tPXFont* f)
{
    uint32_t count = 0, word = 0;
    if (!in.U8(&f->lineHeight) || !in.U8(&f->kerningShift) || !in.U8(&f->baseline) || !in.U8(&f->version) ||
        !in.U32(&count))
        return Malformed("header");
    // These defaults hold for files too old to carry the fields. Version 3 brings the line
    // spacing, 4 the tracking and 5 the padding, so a version 4 file keeps a padding of 0.
    f->lineSpacing = 0;
    f->tracking = 1;
    f->glyphPadding = 0;
    if (f->version >= 3 && !in.U32(&word))
        return Malformed("header");
    if (f->version >= 3)
        f->lineSpacing = int32_t(word);
    if (f->version >= 4 && !in.U32(&word))
        return Malformed("header");
    if (f->version >= 4)
        f->tracking = int32_t(word);
    if (f->version >= 5 && !in.U32(&word))
        return Malformed("header");
    if (f->version >= 5)
        f->glyphPadding = int32_t(word);
    // The reserved words and the material are read only to move past them; the kerning flag
    // decides whether kerning rows are expected at the end.
    uint32_t reserved = 0, kerningFlag = 0, material = 0, passes = 0;
    if (!in.U32(&reserved) || !in.U32(&kerningFlag) || !in.U32(&material) || !in.Bytes(f->charMap, 256) ||
        !in.U32(&passes) || !in.U32(&reserved))
        return Malformed("header");
    // Dividing what is left, rather than multiplying the count, cannot overflow and keeps the
    // allocation below in proportion to the file. An empty font is refused because glyph 0 is the
    // last resort of PXFont_NextCode.
    if (count == 0 || count > in.Left() / kPXFont_GlyphRecordSize)
        return Malformed("glyph count");
    // A pass draws one page bitmap; more than the 16-bit character space can
    // fill is not a font.
    if (passes > 256)
        return Malformed("pass count");
    // The layout adds 32 to a map entry and uses it as a code, so each entry has to name an
    // existing glyph.
    for (uint8_t g : f->charMap)
        if (g >= count)
            return Malformed("character map");
    f->passCount = passes;
    f->glyphCount = count;
    f->glyphs = new (std::nothrow) tPXFontGlyph[count];
    if (!f->glyphs)
        return Malformed("glyph count");
    for (uint32_t i = 0; i < count; ++i) {
        tPXFontGlyph& g = f->glyphs[i];
        if (!in.F32(&g.sheetX) || !in.F32(&g.sheetY) || !in.F32(&g.width) || !in.F32(&g.height) ||
            !in.F32(&g.xOffset) || !in.F32(&g.yOffset))
            return Malformed("glyphs");
        // Positions the plotter turns into page numbers and quads stay finite.
        for (float v : {g.sheetX, g.sheetY, g.width, g.height, g.xOffset, g.yOffset})
            if (!std::isfinite(v) || std::fabs(v) > 65536.0f)
                return Malformed("glyph values");
    }
    uint32_t pages = 0;
    if (!in.U32(&pages) || !in.Bytes(f->pageIndex, 256))
        return Malformed("page table");
    // Each page table entry takes two bytes in the file, hence the factor 2.
    if (pages > 255 || pages > in.Left() / (2 * kPXFont_PageTableEntries))
        return Malformed("page count");
    for (uint8_t p : f->pageIndex)
        if (p != kPXFont_NoPage && p >= pages)
            return Malformed("page index");
    f->pageCount = pages;
    if (pages) {
        f->pageGlyphs = new (std::nothrow) int16_t[size_t(pages) * kPXFont_PageTableEntries];
        if (!f->pageGlyphs)
            return Malformed("page table");
        for (uint32_t i = 0; i < pages * kPXFont_PageTableEntries; ++i) {
            if (!in.I16(&f->pageGlyphs[i]))
                return Malformed("page table");
            // Negative entries pass unchecked, since PageTableGlyph reports them as no glyph.
            if (f->pageGlyphs[i] >= 0 && uint32_t(f->pageGlyphs[i]) >= count)
                return Malformed("page glyph index");
        }
    }
    if (kerningFlag) {
        // Each of R = min(N, 128) rows is read as R bytes into a row of
        // 2^shift bytes; lookups reach byte 126 of row 126, so rows shorter
        // than 128 bytes would be read past.
        const uint32_t rows = std::min<uint32_t>(count, 128);
        if (f->kerningShift < 7 || f->kerningShift > 15)
            return Malformed("kerning shift");
        // A shift of 7 gives rows of 128 bytes, so the 128 rows allocated below take 16384 bytes.
        const uint32_t rowBytes = 1u << f->kerningShift;
        if (uint64_t(rows) * rowBytes > in.Left())
            return Malformed("kerning rows");
        // Rows up to 127 exist for lookups even when the file has fewer.
        f->kerningRows = 128;
        // The trailing parentheses zero the block. With 90 glyphs in the file, rows 90 to 127 then
        // hold advances of 0 instead of stray memory.
        f->kerning = new (std::nothrow) uint8_t[size_t(f->kerningRows) * rowBytes]();
        if (!f->kerning)
            return Malformed("kerning rows");
        // The size check above covers all these rows, so the result of Bytes needs no test.
        for (uint32_t r = 0; r < rows; ++r)
            in.Bytes(f->kerning + size_t(r) * rowBytes, rowBytes);
    } else {
        f->kerningShift = 0;
    }
    return true;
}

// Rows lie 2^shift bytes apart: with a shift of 7, row 3 starts at byte 384. The font must have
// kerning and the row must be below 128.
uint8_t* KerningRow(const tPXFont* f, uint32_t row)
{
    return f->kerning + (size_t(row) << f->kerningShift);
}

// Makes one glyph space like another, both as the left and as the right partner of a pair. Glyphs
// from 127 up have no place in the matrix and are left alone. The two indexes must differ, as
// memcpy does not allow overlap.
void CopyKerning(tPXFont* f, uint32_t to, uint32_t from)
{
    if (!f->kerning || to >= 127 || from >= 127)
        return;
    std::memcpy(KerningRow(f, to), KerningRow(f, from), 127);
    // The column is copied after the row, so the row just written is included and the pair of the
    // target with itself gets the source's own pair value.
    for (uint32_t r = 0; r < 127; ++r)
        KerningRow(f, r)[to] = KerningRow(f, r)[from];
}

// The high byte of the character picks the page and the low byte the entry: 0x2019 looks up page
// index 0x20 and entry 25 of that page. Returns a glyph index, or -1 when the font has none.
int32_t PageTableGlyph(const tPXFont* f, uint32_t character)
{
    if (character > 0xFFFF || !f->pageGlyphs)
        return -1;
    const uint8_t page = f->pageIndex[character >> 8];
    if (page == kPXFont_NoPage || page >= f->pageCount)
        return -1;
    const int16_t g = f->pageGlyphs[size_t(page) * kPXFont_PageTableEntries + (character & 0xFF)];
    return g >= 0 && uint32_t(g) < f->glyphCount ? g : -1;
}

bool InSubstituteList(uint32_t character)
{
    for (const uint16_t* p = g_substituteList; *p; ++p)
        if (*p == character)
            return true;
    return false;
}

// Every glyph without size, and every character of the substitute list,
// takes the substitute's record and kerning.
void FixMissingGlyphs(tPXFont* f)
{
    // A font without a glyph for the substitute is left as it was loaded.
    const int32_t s = PageTableGlyph(f, g_substitute);
    if (s < 0)
        return;
    const tPXFontGlyph source = f->glyphs[s];
    for (uint32_t i = 0; i < f->glyphCount; ++i) {
        // Both sides must be below 1.001 for a glyph to count as empty. A 1 by 1 glyph is
        // replaced, while a space 4 wide and 1 high is kept.
        if (int32_t(i) == s || f->glyphs[i].width >= 1.001f || f->glyphs[i].height >= 1.001f)
            continue;
        f->glyphs[i] = source;
        CopyKerning(f, i, uint32_t(s));
    }
    // Listed characters lose their record even if it has a size. Changing the record also reaches
    // bytes below 0x80, which index the glyphs without going through PXFont_FindGlyph.
    for (const uint16_t* p = g_substituteList; *p; ++p) {
        const int32_t g = PageTableGlyph(f, *p);
        if (g < 0 || g == s)
            continue;
        f->glyphs[g] = source;
        CopyKerning(f, uint32_t(g), uint32_t(s));
    }
}

}  // namespace

// A zero character switches substitution off, and a null list empties the list. The list ends at
// its first zero and is cut after 31 characters. Fonts already parsed keep their records; only
// later lookups follow the change.
void PXFont_SetSubstitute(uint16_t character, const uint16_t* list)
{
    g_substitute = character;
    int32_t n = 0;
    for (; list && list[n] && n < kMaxSubstitutes; ++n)
        g_substituteList[n] = list[n];
    g_substituteList[n] = 0;
}

int32_t PXFont_FindGlyph(const tPXFont* font, uint32_t character)
{
    if (!font)
        return -1;
    // A listed character goes straight to the substitute, even when the font has a glyph for it.
    // Others try their own entry first.
    if (!g_substitute || character == g_substitute || !InSubstituteList(character)) {
        const int32_t g = PageTableGlyph(font, character);
        // Without a substitute, or when the substitute itself was asked for, a second lookup could
        // find nothing else, so -1 is returned here.
        if (g >= 0 || !g_substitute || character == g_substitute)
            return g;
    }
    return PageTableGlyph(font, g_substitute);
}

// The font copies everything it needs, so the data may be released after the call. The caller owns
// the result and frees it with PXFont_Free; the page bitmaps are not loaded here.
tPXFont* PXFont_Parse(const uint8_t* data, uint32_t size)
{
    if (!data)
        return nullptr;
    auto* font = new tPXFont;
    tFontBytes in(data, size);
    if (!ReadFont(in, font)) {
        PXFont_Free(font);
        return nullptr;
    }
    if (g_substitute)
        FixMissingGlyphs(font);
    return font;
}

tPXFont* PXFont_Load(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    char path[256];
    // snprintf returns the length it wanted to write, so a name of more than 251 characters fails
    // instead of opening a cut path.
    if (std::snprintf(path, sizeof path, "%s.fnt", name) >= int(sizeof path))
        return nullptr;
    void* buffer = nullptr;
    const uint64_t length = PXFile_Load(path, 1, &buffer, 0);
    if (!buffer)
        return nullptr;
    // The length has 64 bits and the parser takes 32; a file too large is refused rather than read
    // with a wrapped size.
    tPXFont* font = length < 0xFFFFFFFFu ? PXFont_Parse(static_cast<const uint8_t*>(buffer), uint32_t(length)) : nullptr;
    PXFile_Free(buffer);
    if (!font)
        return nullptr;
    // The bitmaps are loaded under the bare name, without the extension, and a font that has none
    // is given up as a whole.
    font->pageBitmaps = PXBitmap_LoadAssetFile(name);
    if (!font->pageBitmaps) {
        PXFont_Free(font);
        return nullptr;
    }
    return font;
}

void PXFont_Free(tPXFont* font)
{
    if (!font)
        return;
    if (font->pageBitmaps)
        PXBitmap_FreeAssetFile(font->pageBitmaps);
    delete[] font->glyphs;
    delete[] font->pageGlyphs;
    delete[] font->kerning;
    delete font;
}

// Distance from code c to the following code n. With kerning the matrix byte is the whole advance,
// so neither width nor tracking is added: 'A' before 'V' reads row 33, column 54. Otherwise it is
// the width plus the tracking. The font must not be null.
float PXFont_GetAdvance(const tPXFont* font, uint32_t c, uint32_t n)
{
    if (c == 0x80)
        c = 0x20;
    if (n == 0x80)
        n = 0x20;
    if (c < 32)
        return 0.0f;
    // Codes below 32 (the end of the text among them) have no kerning column.
    if (font->kerning && c - 32 < 127 && n >= 32 && n - 32 < 127)
        return float(KerningRow(font, c - 32)[n - 32]);
    const tPXFontGlyph* g = PXFont_GlyphOfCode(font, c);
    return g ? g->width + float(font->tracking) : 0.0f;
}

// ---- Layout codes -----------------------------------------------------------

const tPXFontGlyph* PXFont_GlyphOfCode(const tPXFont* font, uint32_t code)
{
    // Codes lie 32 above glyph indexes, so 'A' (65) is glyph 33 and the codes below 32 stay free
    // for controls.
    if (!font || code < 32 || code - 32 >= font->glyphCount)
        return nullptr;
    return &font->glyphs[code - 32];
}

// At the end of the text it returns 0 and does not move, so callers may look ahead from the last
// character without passing the terminator.
uint32_t PXFont_NextCode(const tPXFont* font, const char** text)
{
    const uint8_t b = uint8_t(**text);
    if (b < 0x80) {
        if (b)
            ++*text;
        return b;
    }
    const uint32_t character = PXChar_Decode(text);
    int32_t g = PXFont_FindGlyph(font, character);
    // The layout takes glyph 0 where nothing else answers.
    if (g < 0)
        g = 0;
    return uint32_t(g) + 32;
}

uint32_t PXFont_PeekCode(const tPXFont* font, const char* text)
{
    // The pointer is a local copy, so the caller's position stays where it is.
    return PXFont_NextCode(font, &text);
}

const tPXFont* PXFont_StyleFont(const tPXTextStyle* style)
{
    if (style && style->font)
        return style->font;
    return PXFontPlot_GetDefaultFont();
}

// ---- Measurement ------------------------------------------------------------

float PXFont_GetLineHeight(const tPXTextStyle* style, bool scaled)
{
    const tPXFont* font = PXFont_StyleFont(style);
    if (!font)
        return 14.0f;
    float h = float(font->lineHeight);
    if (scaled && style)
        h *= style->scaleY * style->heightFactor;
    return h;
}

float PXFont_GetCharWidth(const tPXTextStyle* style, const char* position)
{
    if (!style || !position)
        return 0.0f;
    const tPXFont* font = PXFont_StyleFont(style);
    if (!font)
        return 0.0f;
    const uint8_t b = uint8_t(*position);
    const tPXFontGlyph* g = nullptr;
    if (b < 0x80) {
        g = PXFont_GlyphOfCode(font, b);
    } else {
        // Here a character without a glyph has no width, whereas the layout would put glyph 0 in
        // its place.
        const int32_t i = PXFont_FindGlyph(font, PXChar_Decode(&position));
        g = i >= 0 ? &font->glyphs[i] : nullptr;
    }
    return g ? g->width * style->scaleX * style->advanceFactor : 0.0f;
}

float PXFont_GetTextWidth(const tPXTextStyle* style, const char* text, float* widestWord)
{
    return PXFont_Measure(style, text, -1, nullptr, nullptr, widestWord);
}

// Walks the text as the layout does but without wrapping, and returns the widest line. A count
// below 0 takes the whole text; otherwise it counts codes, with tag text included and a doubled
// opener as one. The link count of the module is replaced as a side effect.
float PXFont_Measure(const tPXTextStyle* style, const char* text, int32_t count, float* verticalOffset,
                     float* height, float* widestWord)
{
    static const tPXTextStyle kPlain;
    const tPXTextStyle& s = style ? *style : kPlain;
    const tPXFont* font = PXFont_StyleFont(style);
    if (!text)
        text = "";
    PXFont_SetLinkCount(0);
    // Without a font each character counts as a cell of 8 by 14, so "abc" is 24 wide.
    if (!font) {
        int32_t n = 0;
        for (const char* p = text; *p && (count < 0 || n < count); PXChar_Decode(&p))
            ++n;
        if (widestWord)
            *widestWord = float(n) * 8.0f;
        if (height)
            *height = 14.0f;
        if (verticalOffset)
            *verticalOffset = 0.0f;
        return float(n) * 8.0f;
    }
    const float hx = s.scaleX * s.advanceFactor;
    const float lineH = float(font->lineHeight) * s.scaleY * s.heightFactor;
    float bitmapH = 0.0f;
    float width = 0.0f, widest = 0.0f, word = 0.0f, widestRun = 0.0f;
    int32_t links = 0;
    bool inLink = false;
    tPXTagReader tags;
    const char* p = text;
    for (int32_t taken = 0; *p && (count < 0 || taken < count); ++taken) {
        const uint32_t c = PXFont_NextCode(font, &p);
        const uint32_t n = PXFont_PeekCode(font, p);
        tPXTagReader::tResult tag;
        const tPXTagReader::eStep step = tags.Step(c, n, p, &tag);
        if (step == tPXTagReader::kDrawSkipNext)
            PXFont_NextCode(font, &p);
        if (step == tPXTagReader::kTag) {
            if (tag.kind == tPXTagReader::kLinkStart) {
                ++links;
                inLink = true;
            } else if (tag.kind == tPXTagReader::kLinkEnd) {
                inLink = false;
            } else if (tag.kind == tPXTagReader::kBitmap && tag.bitmap) {
                const float w = std::trunc(float(tag.bitmap->GetImageWidth()) * s.scaleX);
                width += w;
                word += w;
                bitmapH = std::max(bitmapH, float(tag.bitmap->GetImageHeight()) * s.scaleY);
            }
            continue;
        }
        if (step != tPXTagReader::kDraw && step != tPXTagReader::kDrawSkipNext)
            continue;
        // A newline starts a new width but adds no height; the height returned is that of one
        // line.
        if (c == '\n') {
            widest = std::max(widest, width);
            width = 0.0f;
            word = 0.0f;
            continue;
        }
        // The layout may end a line at this space, which gives the link a further record, so it
        // counts as one more.
        if (inLink && c <= 32)
            ++links;
        float add = 0.0f;
        if (font->kerning) {
            add = (PXFont_GetAdvance(font, c, n) + s.slant * 0.2f) * hx;
        } else {
            // Without kerning each step is cut to whole units: width 7.6, no slant and a factor of
            // 1.5 give 8, then 12.
            const tPXFontGlyph* g = PXFont_GlyphOfCode(font, c == 0x80 ? 32 : c);
            if (g)
                add = std::trunc(hx * std::trunc(s.slant * 0.2f + std::trunc(g->width + 1.0f)));
        }
        width += add;
        if (c > 32) {
            word += add;
            widestRun = std::max(widestRun, word);
        } else {
            word = 0.0f;
        }
    }
    widest = std::max(widest, width);
    PXFont_SetLinkCount(links);
    float offset = 0.0f, h = lineH;
    if (bitmapH > lineH) {
        // A tall bitmap is centred on the line: with a line of 20 and a bitmap of 30 the offset is
        // -5 and the height 25.
        offset = (lineH - bitmapH) / 2.0f;
        h = (lineH + bitmapH) / 2.0f;
    }
    if (verticalOffset)
        *verticalOffset = offset;
    if (height)
        *height = h;
    if (widestWord)
        *widestWord = widestRun + s.slant;
    return widest + s.slant;
}
