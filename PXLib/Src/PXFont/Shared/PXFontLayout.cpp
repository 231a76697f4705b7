// The text engine: single-pass layout into the module's glyph entries and
// line records, then drawing of the last layout through the plotters.

#include "PXFont.h"

#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFontInternal.h"
#include "PXScreen.h"
#include "PXText.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Lays text out in one pass into glyph entries and line records borrowed from the plotter module,
// and draws the result from them. PXFont_RenderText copies the style, and that copy, the
// rectangle, the clip and the link ranges stay in module state for the drawing functions, so these
// work on the last layout until the next one replaces it. Positions are kept relative to the text
// position, along and across the lines; rotation is applied only for the results and while
// drawing. PXFont_PrintLines lays texts out undrawn and gathers their boxes and glyphs into shared
// batches.
constexpr int32_t kScratchEntries = 128;  // glyphs past the drawn part go here
constexpr float kUnbounded = 99999.0f;
constexpr int32_t kDots = 3;

// The part of a link on one line, as a half-open range of glyph entries. A link that wraps has
// several ranges with the same text pointer.
struct tLinkRange {
    const char* text = nullptr;
    int32_t first = 0;
    int32_t end = 0;
    int32_t line = 0;
};

// The working copy of the caller's style, with the font resolved, the shadow scaled and the
// position moved by the 2D origin.
tPXTextStyle g_style;
tPXTextRect g_rect;
tPX2DRect g_clip;  // relative to the text position, in layout axes
int32_t g_lineCount = 0;
bool g_visible = false;  // the last layout's rectangle meets the clip
float g_verticalOffset = 0.0f;
int32_t g_linkCount = 0;
// Links beyond this many ranges are still counted, but have no range to report or highlight.
constexpr int32_t kMaxLinkRanges = 64;
tLinkRange g_links[kMaxLinkRanges];
int32_t g_linkRanges = 0;

tPX2DRect ClipRect()
{
    // Under a transform the clip rectangle of the 2D layer is used as it is, or no limit if there
    // is none; otherwise the viewport is converted to canvas units.
    if (PX2D_GetTransform()) {
        const tPX2DRect* r = PX2D_GetClipRect();
        if (r)
            return *r;
        tPX2DRect all;
        all.x0 = all.y0 = -kUnbounded;
        all.x1 = all.y1 = kUnbounded;
        return all;
    }
    return PX2D_VirtualToCanvas(PX2D_GetViewport());
}

// The clip rectangle in layout axes (u along the text, v down the lines)
// relative to the text position.
tPX2DRect LayoutClip(const tPX2DRect& c, float x, float y, uint32_t rotation)
{
    tPX2DRect r;
    // Turned down, the lines advance towards smaller x, so the two x edges change places to keep
    // the rectangle ordered. A clip from x 100 to 400 around a text at x 200 becomes -200 to 100.
    if (rotation == PXFONT_ROTATE_DOWN) {
        r.x0 = c.y0 - y;
        r.x1 = c.y1 - y;
        r.y0 = x - c.x1;
        r.y1 = x - c.x0;
    } else if (rotation == PXFONT_ROTATE_UP) {
        r.x0 = y - c.y1;
        r.x1 = y - c.y0;
        r.y0 = c.x0 - x;
        r.y1 = c.x1 - x;
    } else {
        r.x0 = c.x0 - x;
        r.x1 = c.x1 - x;
        r.y0 = c.y0 - y;
        r.y1 = c.y1 - y;
    }
    return r;
}

// The way back from layout axes to the screen. Turned down at (100, 100), a rectangle 50 long and
// 10 high becomes x 90 to 100 and y 100 to 150.
tPXTextRect ToScreen(const tPXTextRect& r, float x, float y, uint32_t rotation)
{
    tPXTextRect s;
    if (rotation == PXFONT_ROTATE_DOWN) {
        s = {x - r.y1, y + r.x0, x - r.y0, y + r.x1};
    } else if (rotation == PXFONT_ROTATE_UP) {
        s = {x + r.y0, y - r.x1, x + r.y1, y - r.x0};
    } else {
        s = {x + r.x0, y + r.y0, x + r.x1, y + r.y1};
    }
    return s;
}

// Distance from the top of the block down to the text position, to be subtracted from each line's
// top. Centre wins over bottom and bottom over baseline if several flags are set.
float VerticalOffset(const tPXTextStyle& s, const tPXFont* font, float height)
{
    if (s.flags & PXFONT_VALIGN_CENTRE)
        return height / 2.0f;
    if (s.flags & PXFONT_VALIGN_BOTTOM)
        return height;
    if (s.flags & PXFONT_VALIGN_BASELINE)
        return float(font->baseline) * s.scaleY * s.heightFactor;
    return 0.0f;
}

float AlignOffset(uint32_t flags, float width)
{
    if (flags & PXFONT_ALIGN_RIGHT)
        return -width;
    if (flags & PXFONT_ALIGN_CENTRE)
        return -width / 2.0f;
    return 0.0f;
}

// A conservative test: the block the text could at most fill lies wholly
// outside the clip rectangle.
bool IsOutsideClip(const tPXTextStyle& s, const tPXFont* font, float wrapWidth)
{
    const float line = float(font->lineHeight) * s.scaleY * s.heightFactor;
    // The number of lines is unknown before the layout, so text that may wrap is taken to be as
    // tall as all its line records allow.
    const float height = (s.flags & PXFONT_SINGLE_LINE) ? line : line * kPXFont_LineCapacity;
    const float v = (s.flags & PXFONT_VALIGN_BOTTOM) ? line : VerticalOffset(s, font, height);
    const float x0 = AlignOffset(s.flags, wrapWidth);
    return x0 > g_clip.x1 || x0 + wrapWidth < g_clip.x0 || -v > g_clip.y1 || height - v < g_clip.y0;
}

float EntryWidth(const tPXTextGlyph& e, float hx)
{
    // The bitmap is asked first because a drawn bitmap's entry also has a placeholder glyph, whose
    // width is unscaled.
    if (e.bitmap)
        return std::trunc(float(e.bitmap->GetImageWidth()) * g_style.scaleX);
    return e.glyph ? e.glyph->width * hx : 0.0f;
}

}  // namespace

// ---- Tags -------------------------------------------------------------------

tPXTagReader::eStep tPXTagReader::Step(uint32_t c, uint32_t n, const char* after, tResult* result)
{
    *result = tResult();
    // Once a tag is open, everything up to its own closing brace is hidden and collected. Openers
    // inside it are plain tag text, and at the end of the text the tag simply stays open.
    if (m_opener) {
        const uint32_t closer = m_opener == '{' ? '}' : ']';
        if (c == 0)
            return kHidden;
        if (c != closer) {
            // Codes from 0x80 up are stored as a question mark, and characters past the buffer are
            // dropped, so a '/' or '#' beyond the cut no longer affects the kind of tag.
            if (m_length < kTagMax)
                m_tag[m_length++] = c < 0x80 ? char(c) : '?';
            return kHidden;
        }
        const uint32_t opener = m_opener;
        m_opener = 0;
        m_tag[m_length] = '\0';
        if (opener == '[')
            return kHidden;
        // An open link takes any closing brace as its end, whatever the name says. In "{buy/}Buy
        // now{/}" the first tag opens the link and the second, which would otherwise open one,
        // closes it.
        if (m_inLink) {
            m_inLink = false;
            result->kind = kLinkEnd;
        } else if (m_length > 0 && m_tag[m_length - 1] == '/') {
            m_inLink = true;
            result->kind = kLinkStart;
            // This points into the caller's text just past the opening brace, not at a copy, so it
            // lives only as long as that text.
            result->linkText = m_tagStart;
        } else if (m_tag[0] == '#') {
            // Tested after the slash, so "{#x/}" still opens a link.
            result->kind = kIgnored;
        } else {
            // For "{coin#}" the mark is removed and the bitmap "coin" is looked up, with tinting
            // on.
            if (m_length > 0 && m_tag[m_length - 1] == '#') {
                m_tag[--m_length] = '\0';
                result->tint = true;
            }
            // An empty tag ends up here with a null bitmap, which is why callers check the pointer
            // as well as the kind.
            result->kind = kBitmap;
            // The pool adds no reference when it only finds an asset.
            result->bitmap = m_length ? static_cast<tPXBitmap*>(PXAssetPool_GetAsset(m_tag, kPXBitmap_Code, false))
                                      : nullptr;
        }
        return kTag;
    }
    if (c == '{' || c == '[') {
        // No tag is opened. The caller draws this opener and has to step over the second one,
        // which it would otherwise read as the start of a tag.
        if (n == c)
            return kDrawSkipNext;
        m_opener = c;
        m_length = 0;
        m_tagStart = after;
        return kHidden;
    }
    // Carriage returns vanish, so a CR LF pair ends one line, not two.
    if (c == 13)
        return kHidden;
    return kDraw;
}

void PXFont_SetLinkCount(int32_t count) { g_linkCount = count; }
int32_t PXFont_GetLinkCount() { return g_linkCount; }
const tPXTextStyle* PXFont_GetCurrentStyle() { return &g_style; }

// The records belong to the plotter module and are overwritten by the next layout.
const tPXTextLine* PXFont_GetLines(int32_t* count)
{
    if (count)
        *count = g_lineCount;
    return PXFontPlot_GetLineRecords();
}

// ---- Layout -----------------------------------------------------------------

const tPXTextRect* PXFont_RenderText(tPXTextStyle* style, float wrapWidth, float x, float y, const char* text,
                                     bool draw, tPXTextLink* links, int32_t linkCapacity)
{
    static const tPXTextStyle kPlain;
    // All changes below go to the module's copy; the caller's style stays untouched.
    g_style = style ? *style : kPlain;
    if (!text)
        text = "";
    if (!links)
        linkCapacity = 0;
    const tPX2DRect clip = ClipRect();
    const tPXFont* font = PXFont_StyleFont(&g_style);
    int32_t capacity = 0;
    tPXTextGlyph* entries = PXFontPlot_GetGlyphs(&capacity);
    tPXTextLine* lines = PXFontPlot_GetLineRecords();
    // At least four drawable entries must remain beside the scratch part, so 131 entries are still
    // too few. The block text needs no records, and the line count of 0 keeps
    // PXFont_DrawLayoutRange from drawing an older layout.
    if (!font || !entries || !lines || capacity <= kScratchEntries + kDots) {
        g_lineCount = 0;
        g_rect = draw ? PXFontPlot_DrawBlockText(&g_style, wrapWidth, x, y, text) : tPXTextRect{x, y, x, y};
        return &g_rect;
    }
    // Storing the resolved font lets later draws and measurements of this layout use it without
    // asking for the default again.
    g_style.font = const_cast<tPXFont*>(font);
    tPXTextStyle& s = g_style;
    // The shadow is scaled once, here; redrawing the layout must not repeat it.
    s.shadowOffsetX *= s.scaleX;
    s.shadowOffsetY *= s.scaleY;
    s.extraLineSpacing += font->lineSpacing;

    float ox = 0.0f, oy = 0.0f;
    // The origin has to be added before the clip is made relative to the position, or the two
    // would not match.
    PX2D_GetOrigin(&ox, &oy);
    x += ox;
    y += oy;
    s.x = x;
    s.y = y;
    const uint32_t rotation = s.flags & PXFONT_ROTATE_MASK;
    if (s.flags & PXFONT_NO_CLIP) {
        g_clip.x0 = g_clip.y0 = -kUnbounded;
        g_clip.x1 = g_clip.y1 = kUnbounded;
    } else {
        g_clip = LayoutClip(clip, x, y, rotation);
    }
    g_lineCount = 0;
    g_linkRanges = 0;
    g_verticalOffset = 0.0f;
    // The shortcut applies only to plain drawing. Callers that want links or only the rectangle
    // get a full layout even outside the clip.
    if (!links && draw && (!text[0] || IsOutsideClip(s, font, wrapWidth))) {
        g_rect = {x, y, x, y};
        return &g_rect;
    }

    // With a capacity of 1128, entries 0 to 999 are drawn and 1000 to 1002 are later reused for
    // the overflow dots.
    const int32_t drawLimit = capacity - kScratchEntries;
    // Glyphs past the drawn part all end up in one shared entry, 1003 in that example. The pen
    // goes on moving, so the text still wraps and is measured.
    auto entry = [&](int32_t i) -> tPXTextGlyph& { return entries[std::min(i, drawLimit + kDots)]; };
    const float hx = s.scaleX * s.advanceFactor;
    const float vy = s.scaleY * s.heightFactor;
    const float h = float(font->lineHeight) * vy;
    const float extra = float(s.extraLineSpacing) * vy;
    // Only the first glyph of the text uses the indent, which is then cleared.
    int32_t pendingIndent = s.indent;
    // The left edge starts far right so that the first line sets it.
    tPXTextRect rect{9999.0f, 0.0f, 0.0f, 0.0f};
    float penY = 0.0f;
    int32_t gi = 0;
    int32_t linkTotal = 0;
    tPXTagReader tags;
    const char* p = text;
    int32_t openLink = -1;

    enum eEnd { kNewline, kEndOfText, kOverflow };
    // Each round builds one line. Text beyond the last line record is left out.
    while (g_lineCount < kPXFont_LineCapacity) {
        const int32_t first = gi;
        float penX = 0.0f;
        bool hasBreak = false, hasBitmap = false, lastWasHyphen = false;
        float breakWidth = 0.0f, bitmapH = 0.0f;
        int32_t breakGlyph = 0, spaces = 0, breakSpaces = 0;
        const char* breakResume = nullptr;
        // What the text after a break point changed, undone when the line
        // ends there.
        struct tAtBreak {
            tPXTagReader tags;
            int32_t linkRanges;
            int32_t openLink;
            int32_t linkTotal;
            bool hasBitmap;
            float bitmapH;
        } atBreak{tags, g_linkRanges, openLink, linkTotal, false, 0.0f};
        eEnd why = kEndOfText;
        // The line may end before the current glyph entry, the text then
        // resuming at `resume`.
        auto recordBreak = [&](const char* resume) {
            hasBreak = true;
            breakWidth = penX;
            breakGlyph = gi;
            atBreak = {tags, g_linkRanges, openLink, linkTotal, hasBitmap, bitmapH};
            breakResume = resume;
            breakSpaces = spaces;
        };
        if (openLink >= 0 && g_linkRanges < kMaxLinkRanges) {
            // A link running over the line end continues in a record of its own.
            g_links[g_linkRanges] = {g_links[openLink].text, gi, gi, g_lineCount};
            openLink = g_linkRanges++;
        }
        for (;;) {
            const char* at = p;
            const char* next = p;
            const uint32_t c = PXFont_NextCode(font, &next);
            const uint32_t n = PXFont_PeekCode(font, next);
            // The glyph that crossed the width is already stored at this point; ending the line at
            // the break discards it. Without a break the line has to go on.
            if (penX > wrapWidth && hasBreak) {
                why = kOverflow;
                break;
            }
            // A newline is consumed here; at the end of the text the position does not move.
            if (c == '\n' || c == 0) {
                why = c ? kNewline : kEndOfText;
                p = next;
                break;
            }
            p = next;
            // Spaces and hyphens inside a tag are part of its name and must not split it.
            if (!tags.InTag()) {
                if (c <= 32) {
                    // Resuming after the space drops it: "ab cd" broken here gives "ab" and "cd".
                    recordBreak(next);
                    ++spaces;
                } else if (lastWasHyphen) {
                    // The hyphen stays on the old line and the next one starts with the current
                    // character.
                    recordBreak(at);
                }
            }
            lastWasHyphen = false;
            if (c == 9 && !tags.InTag()) {
                // A tab moves to the next multiple of 32 without storing an entry: at a factor of
                // 1, a pen at 40 goes to 64.
                penX += (32.0f - std::fmod(penX, 32.0f)) * hx;
                continue;
            }
            tPXTagReader::tResult tag;
            const tPXTagReader::eStep step = tags.Step(c, n, next, &tag);
            if (step == tPXTagReader::kHidden)
                continue;
            if (step == tPXTagReader::kTag) {
                if (tag.kind == tPXTagReader::kLinkStart) {
                    ++linkTotal;
                    if (g_linkRanges < kMaxLinkRanges) {
                        // The range starts empty; its end is set by the closing tag or by the end
                        // of the line.
                        g_links[g_linkRanges] = {tag.linkText, gi, gi, g_lineCount};
                        openLink = g_linkRanges++;
                    }
                } else if (tag.kind == tPXTagReader::kLinkEnd) {
                    if (openLink >= 0)
                        g_links[openLink].end = gi;
                    openLink = -1;
                } else if (tag.kind == tPXTagReader::kBitmap && tag.bitmap) {
                    const float w = std::trunc(float(tag.bitmap->GetImageWidth()) * s.scaleX);
                    if (w > 0.0f) {
                        entry(gi) = {penX, nullptr, tag.bitmap, tag.tint};
                        gi = std::min(gi + 1, drawLimit + kDots);
                        penX += w;
                        hasBitmap = true;
                        bitmapH = std::max(bitmapH, float(tag.bitmap->GetImageHeight()) * s.scaleY);
                    }
                }
                continue;
            }
            // Both pointers move past the second opener, because the look-ahead below starts from
            // the later one.
            if (step == tPXTagReader::kDrawSkipNext)
                p = next = (PXFont_NextCode(font, &next), next);
            if (c < 32)
                continue;
            // A code without a glyph takes the record of the space, so the entry still has
            // something to measure.
            const tPXFontGlyph* g = PXFont_GlyphOfCode(font, c == 0x80 ? 32 : c);
            if (!g)
                g = PXFont_GlyphOfCode(font, 32);
            const float step2 = (s.slant * 0.2f + PXFont_GetAdvance(font, c, n)) * hx;
            if (pendingIndent && g) {
                // The first glyph is centred in the indent: with an indent of 20 and a glyph 8
                // wide it starts at 6, which leaves room for the bullet around it.
                const float off = std::trunc((float(pendingIndent) - g->width) * 0.5f);
                if (off > 0.0f)
                    penX += off * hx;
                pendingIndent = 0;
            }
            entry(gi) = {penX, g, nullptr, false};
            gi = std::min(gi + 1, drawLimit + kDots);
            penX += step2;
            lastWasHyphen = c == '-';
            // Lets a long word split when the line has no break yet. At a wrap width of 50 and
            // advances of 12, four glyphs reach 48 and a fifth would reach 60, so the break is
            // recorded after the fourth.
            if (!hasBreak && n != '\n' && n != 0 && !tags.InTag()) {
                const uint32_t nn = PXFont_PeekCode(font, PXChar_Next(next));
                if (penX + s.slant + (PXFont_GetAdvance(font, n, nn) + s.slant * 0.2f) * hx > wrapWidth) {
                    recordBreak(next);
                }
            }
        }
        penX += s.slant;
        // Decide where the line ends and where the text resumes.
        bool last = false;
        bool wrapped = false;
        int32_t end = gi;
        float width = penX;
        if (why == kEndOfText) {
            // The slant just added can push the last line over the width although the loop never
            // saw an overflow. It then wraps like any other line, and the rest is laid out in
            // another round.
            if (!hasBreak || penX <= wrapWidth) {
                last = true;
            } else {
                wrapped = true;
            }
        } else if (why == kOverflow) {
            wrapped = true;
        }
        if (wrapped) {
            // Everything after the break will be read again, so the tag reader, the link ranges
            // and the counts go back to their state at the break. Otherwise links there would be
            // counted twice.
            end = breakGlyph;
            width = breakWidth + s.slant;
            spaces = breakSpaces;
            p = breakResume;
            gi = breakGlyph;
            tags = atBreak.tags;
            g_linkRanges = atBreak.linkRanges;
            openLink = atBreak.openLink;
            linkTotal = atBreak.linkTotal;
            hasBitmap = atBreak.hasBitmap;
            bitmapH = atBreak.bitmapH;
        }
        // An empty line moves the pen down but takes no record: "a", two newlines and "b" give two
        // records with a gap between them.
        if (end == first) {
            penY += h + extra;
            if (last)
                break;
            continue;
        }
        tPXTextLine& line = lines[g_lineCount];
        line.first = first;
        line.end = end;
        line.hasBitmap = hasBitmap ? 1 : 0;
        const int32_t drawnEnd = std::min(end, drawLimit);
        // Justify spreads the gap over the spaces, stretch over all glyphs;
        // the last line of a paragraph keeps its width.
        if (wrapped && (s.flags & PXFONT_JUSTIFY) && spaces >= 2) {
            // Space glyphs are the character map's entry for the space.
            const tPXFontGlyph* space = PXFont_GlyphOfCode(font, 32u + font->charMap[32]);
            // Compares record addresses, since the entries keep no character codes.
            auto isSpace = [&](int32_t i) { return space && entries[i].glyph == space; };
            // Spaces at the end of the line get no share of the gap, or the last word would stop
            // short of the edge.
            int32_t lastGlyph = drawnEnd;
            while (lastGlyph > first && isSpace(lastGlyph - 1))
                --lastGlyph;
            int32_t counted = 0;
            for (int32_t i = first; i < lastGlyph; ++i)
                counted += isSpace(i) ? 1 : 0;
            if (counted > 0) {
                // A line of 180 in a width of 200 with four spaces gets 5 more at each. The sum is
                // kept exact and only the shift of a glyph is cut to whole units, so rounding does
                // not build up.
                const float gap = (wrapWidth - width) / float(counted);
                float shift = 0.0f;
                for (int32_t i = first; i < drawnEnd; ++i) {
                    entries[i].penX += std::trunc(shift);
                    if (isSpace(i))
                        shift += gap;
                }
                width = wrapWidth;
            }
        } else if (wrapped && (s.flags & PXFONT_STRETCH) && width < wrapWidth && drawnEnd - first > 1) {
            // Ten glyphs that are 18 short get 2 between neighbours, so the first stays in place
            // and the last moves by the full 18.
            const float gap = (wrapWidth - width) / float(drawnEnd - first - 1);
            for (int32_t i = first; i < drawnEnd; ++i)
                entries[i].penX += std::trunc(float(i - first) * gap);
            width = wrapWidth;
        }
        line.width = width;
        // Taken after justifying or stretching, because the offset depends on the final width.
        line.xOffset = AlignOffset(s.flags, width);
        if (drawnEnd > first) {
            rect.x0 = std::min(rect.x0, entries[first].penX + line.xOffset);
            const tPXTextGlyph& lastEntry = entries[drawnEnd - 1];
            rect.x1 = std::max(rect.x1, lastEntry.penX + EntryWidth(lastEntry, hx) + line.xOffset);
        }
        if (hasBitmap && bitmapH > h) {
            // The top is that of the font line centred within the bitmap. With a line of 20 and a
            // bitmap of 30 it lies 5 below the pen, and DrawInlineBitmap moves the bitmap back up
            // by the same 5.
            line.top = penY + (bitmapH - h) / 2.0f;
            line.height = bitmapH;
        } else {
            line.top = penY;
            line.height = h + extra;
        }
        penY += line.height;
        ++g_lineCount;
        // A link still open here ends with the line for now; the next line continues it in a new
        // range if there is room for one.
        if (openLink >= 0)
            g_links[openLink].end = std::max(g_links[openLink].end, std::min(end, gi));
        if (last)
            break;
    }
    // A link that is never closed runs to the last entry laid out.
    if (openLink >= 0)
        g_links[openLink].end = gi;
    PXFont_SetLinkCount(linkTotal);

    float total = penY;
    if (g_lineCount > 0) {
        // The extra spacing belongs between lines, so it comes off the last one and off the total.
        lines[g_lineCount - 1].height -= extra;
        total -= extra;
    }
    // With nothing drawable the left edge is still at its starting value, so the rectangle is made
    // empty.
    if (rect.x0 > rect.x1)
        rect.x0 = rect.x1 = 0.0f;
    // Centre and bottom alignment need the full height, which is known only now. The line tops
    // stay unshifted, and each use subtracts the offset itself.
    g_verticalOffset = VerticalOffset(s, font, total);
    rect.y0 = -g_verticalOffset;
    rect.y1 = total - g_verticalOffset;

    // Link records, one per line a link touches.
    if (links) {
        int32_t written = 0;
        for (int32_t i = 0; i < g_linkRanges && written < linkCapacity; ++i) {
            const tLinkRange& r = g_links[i];
            // Leaves out links without any entry and ranges on a line that got no record.
            if (r.end <= r.first || r.line >= g_lineCount)
                continue;
            const tPXTextLine& line = lines[r.line];
            // Entries past the drawn part do not keep their own positions, so the record ends at
            // the last drawn glyph.
            const int32_t lastDrawn = std::min(r.end, drawLimit) - 1;
            if (lastDrawn < r.first)
                continue;
            tPXTextRect lr{entries[r.first].penX + line.xOffset, line.top - g_verticalOffset,
                           entries[lastDrawn].penX + EntryWidth(entries[lastDrawn], hx) + line.xOffset,
                           line.top + line.height - g_verticalOffset};
            const tPXTextRect sr = ToScreen(lr, x, y, rotation);
            tPXTextLink& out = links[written++];
            out.text = r.text;
            out.x0 = sr.x0;
            out.y0 = sr.y0;
            out.x1 = sr.x1;
            out.y1 = sr.y1;
            out.first = r.first;
            out.end = r.end;
            out.line = r.line;
        }
        // A null text marks the end of the records. When the array is exactly full there is no
        // such mark, so callers must also stop at their capacity.
        if (written < linkCapacity)
            links[written].text = nullptr;
    }

    const bool visible = rect.x1 >= g_clip.x0 && rect.x0 <= g_clip.x1 && rect.y1 >= g_clip.y0 &&
                         rect.y0 <= g_clip.y1;
    // Kept for PXFont_PrintLines, which lays out first and decides on drawing later.
    g_visible = visible;
    g_rect = ToScreen(rect, x, y, rotation);
    if (draw && visible)
        PXFont_DrawLayout(-1, 0);
    return &g_rect;
}

// ---- Drawing ----------------------------------------------------------------

namespace {

tPXFontPlotFn Plotter(const tPXTextStyle& s)
{
    // A callback in the style counts only together with the flag for no clipping; otherwise the
    // rotation picks the plotter.
    if ((s.flags & PXFONT_NO_CLIP) && s.plotCallback)
        return s.plotCallback;
    switch (s.flags & PXFONT_ROTATE_MASK) {
    case PXFONT_ROTATE_DOWN: return &PXFontPlot_PlotGlyphsDown;
    case PXFONT_ROTATE_UP: return &PXFontPlot_PlotGlyphsUp;
    default: return &PXFontPlot_PlotGlyphs;
    }
}

void PlotRange(tPXFontPlotFn plot, const tPXTextStyle& s, float xOffset, float lineY, int32_t a, int32_t b,
               int32_t highlightA, int32_t highlightB, uint32_t highlight)
{
    const tPXFont* font = s.font;
    const int32_t passes = int32_t(font->passCount);
    // Every page pass covers the whole range, split at the highlight. For entries 10 to 20 with 12
    // to 15 lit, that means 10 to 12, 12 to 15 and 15 to 20.
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (highlightA < highlightB) {
            tPXTextStyle lit = s;
            lit.colour = highlight;
            // Clamping makes a highlight on another line empty, so the range is then drawn in the
            // plain colour as a whole.
            const int32_t la = std::clamp(highlightA, a, b), lb = std::clamp(highlightB, a, b);
            if (la > a)
                plot(&s, xOffset, lineY, a, la, pass);
            if (lb > la)
                plot(&lit, xOffset, lineY, la, lb, pass);
            if (b > lb)
                plot(&s, xOffset, lineY, lb, b, pass);
        } else if (b > a) {
            plot(&s, xOffset, lineY, a, b, pass);
        }
    }
}

// A drawn inline bitmap's entry then points at a placeholder glyph as wide
// as the bitmap and far below every page, so no page pass draws it; a draw
// gives the first nine bitmaps their own and shares the tenth among the rest.
constexpr int32_t kPlaceholders = 10;
constexpr float kPlaceholderSheetY = 65280.0f;
tPXFontGlyph g_placeholders[kPlaceholders] = {
    {0, kPlaceholderSheetY}, {0, kPlaceholderSheetY}, {0, kPlaceholderSheetY}, {0, kPlaceholderSheetY},
    {0, kPlaceholderSheetY}, {0, kPlaceholderSheetY}, {0, kPlaceholderSheetY}, {0, kPlaceholderSheetY},
    {0, kPlaceholderSheetY}, {0, kPlaceholderSheetY}};

void DrawInlineBitmap(const tPXTextStyle& s, const tPXTextGlyph& e, float left, float top, float fontLine)
{
    tPXBitmap* b = e.bitmap;
    // An untinted bitmap keeps its own colours but follows the text's opacity: 0x80FF0000 becomes
    // 0x80FFFFFF.
    const uint32_t colour = e.tint ? s.colour : (0x00FFFFFFu | (s.colour & 0xFF000000u));
    const float w = float(b->GetImageWidth()) * s.scaleX, h = float(b->GetImageHeight()) * s.scaleY;
    // Centres the bitmap on the font line, so a tall one reaches equally far above and below it.
    const float vy = top + (fontLine - h) / 2.0f;
    const uint32_t rotation = s.flags & PXFONT_ROTATE_MASK;
    if (rotation == PXFONT_ROTATE_DOWN) {
        // Lines advance towards smaller x here, so the height is subtracted to reach the bitmap's
        // left edge.
        PX2D_DrawBitmapRotated(b, s.x - vy - h, s.y + left, 3, colour, 1);
    } else if (rotation == PXFONT_ROTATE_UP) {
        // The text runs upwards, so the width is subtracted to reach the bitmap's top edge.
        PX2D_DrawBitmapRotated(b, s.x + vy, s.y - left - w, 3, colour, 3);
    } else if (s.scaleX == 1.0f && s.scaleY == 1.0f) {
        PX2D_DrawBitmap(b, s.x + left, s.y + vy, 3, colour);
    } else {
        PX2D_DrawBitmapRect(b, s.x + left, s.y + vy, s.x + left + w, s.y + vy + h, 3, colour);
    }
}

}  // namespace

void PXFont_DrawLayout(int32_t link, uint32_t highlightColour)
{
    // The number selects a range on one line, so a wrapped link lights up one line at a time. Any
    // number outside the ranges draws the text without highlight.
    if (link >= 0 && link < g_linkRanges)
        PXFont_DrawLayoutRange(g_links[link].first, g_links[link].end, highlightColour);
    else
        PXFont_DrawLayoutRange(0, 0, 0);
}

// Draws the last layout, with the entries from first up to but not including end in the highlight
// colour. Line records and positions are not changed, so it can be called again with another
// highlight.
void PXFont_DrawLayoutRange(int32_t first, int32_t end, uint32_t highlightColour)
{
    const tPXTextStyle& s = g_style;
    const tPXFont* font = s.font;
    int32_t capacity = 0;
    tPXTextGlyph* entries = PXFontPlot_GetGlyphs(&capacity);
    const tPXTextLine* lines = PXFontPlot_GetLineRecords();
    if (!font || !entries || !lines || g_lineCount == 0)
        return;
    const tPXFontPlotFn plot = Plotter(s);
    const uint32_t rotation = s.flags & PXFONT_ROTATE_MASK;
    const int32_t drawLimit = capacity - kScratchEntries;
    const float hx = s.scaleX * s.advanceFactor;
    const float fontLine = float(font->lineHeight) * s.scaleY * s.heightFactor;
    int32_t placeholders = 0;

    // Box, bullet and border are upright rectangles, drawn for unrotated text only, and before the
    // glyphs so that they lie beneath them.
    if (rotation == 0) {
        float inset = (s.flags & PXFONT_BORDER) ? s.borderInset : 0.0f;
        const tPXTextRect& r = g_rect;
        if (s.backgroundColour)
            PXFontPlot_DrawBox(r.x0 - inset, r.y0 - inset, r.x1 + inset, r.y1 + inset, s.backgroundColour);
        if (s.bulletColour && s.indent && lines[0].end > lines[0].first) {
            const tPXTextGlyph& e = entries[lines[0].first];
            // The bullet is as wide as the indent and 10/7 as high, so 14 gives 14 by 20, centred
            // on the first glyph.
            const float w = float(s.indent) * s.scaleX, h = w * 10.0f / 7.0f;
            const float cx = s.x + lines[0].xOffset + e.penX + EntryWidth(e, hx) / 2.0f;
            const float cy = s.y + lines[0].top - g_verticalOffset + lines[0].height / 2.0f;
            PXFontPlot_DrawBox(cx - w / 2.0f, cy - h / 2.0f, cx + w / 2.0f, cy + h / 2.0f, s.bulletColour);
        }
        if (s.flags & PXFONT_BORDER) {
            const float x0 = r.x0 - inset, y0 = r.y0 - inset, x1 = r.x1 + inset, y1 = r.y1 + inset;
            PXFontPlot_DrawBox(x0, y0, x1, y0 + 1.0f, s.borderColour);
            PXFontPlot_DrawBox(x0, y1 - 1.0f, x1, y1, s.borderColour);
            PXFontPlot_DrawBox(x0, y0, x0 + 1.0f, y1, s.borderColour);
            PXFontPlot_DrawBox(x1 - 1.0f, y0, x1, y1, s.borderColour);
        }
    }

    const int32_t highlightA = first, highlightB = end;
    const bool overflow = (s.flags & (PXFONT_OVERFLOW_VERTICAL | PXFONT_OVERFLOW_HORIZONTAL)) != 0;
    const tPXFontGlyph* dot = PXFont_GlyphOfCode(font, '.');
    const float dotAdvance = (PXFont_GetAdvance(font, '.', '.') + s.slant * 0.2f) * hx;
    // The last line that fits above the clip bottom (vertical overflow).
    int32_t lastFitting = g_lineCount - 1;
    if (s.flags & PXFONT_OVERFLOW_VERTICAL)
        for (int32_t i = 0; i < g_lineCount; ++i)
            if (lines[i].top + lines[i].height - g_verticalOffset > g_clip.y1) {
                // This can become -1 when not even the first line fits; then no line is drawn.
                lastFitting = i - 1;
                break;
            }

    for (int32_t li = 0; li < g_lineCount; ++li) {
        const tPXTextLine& line = lines[li];
        const float lineY = line.top - g_verticalOffset;
        if (lineY > g_clip.y1 || lineY + line.height < g_clip.y0)
            continue;
        if ((s.flags & PXFONT_OVERFLOW_VERTICAL) && li > lastFitting)
            continue;
        int32_t a = line.first;
        int32_t b = std::min(line.end, drawLimit);
        if (b <= a)
            continue;
        // Three dots where the line passes the clip's right edge, or after
        // the last visible line when more lines follow.
        bool dots = false;
        if (overflow && dot) {
            // The clip edge in the line's own coordinates, to compare with the pen positions of
            // its entries.
            float right = g_clip.x1 - line.xOffset;
            const bool cut = line.xOffset + line.width > g_clip.x1;
            const bool more = (s.flags & PXFONT_OVERFLOW_VERTICAL) && li == lastFitting && li < g_lineCount - 1;
            if (cut || more) {
                // If the line itself fits, the dots follow its text directly. With the clip at
                // 200, a width of 100 and dots 4 apart, the limit is 112, which keeps all the
                // glyphs up to 100.
                if (!cut)
                    right = std::min(right, line.width - s.slant + kDots * dotAdvance);
                // Keep the glyphs that end before room for the dots.
                while (b > a && entries[b - 1].penX + EntryWidth(entries[b - 1], hx) > right - kDots * dotAdvance)
                    --b;
                const float start = b > a ? entries[b - 1].penX + EntryWidth(entries[b - 1], hx) : 0.0f;
                // The dots are written to the reserved entries for each line anew, so they must be
                // plotted before the next line is handled.
                for (int32_t d = 0; d < kDots; ++d)
                    entries[drawLimit + d] = {start + float(d) * dotAdvance, dot, nullptr, false};
                dots = true;
            }
        }
        // Inline bitmaps.
        if (line.hasBitmap && !(s.flags & PXFONT_NO_BITMAPS))
            for (int32_t i = a; i < b; ++i)
                if (entries[i].bitmap) {
                    DrawInlineBitmap(s, entries[i], line.xOffset + entries[i].penX, lineY, fontLine);
                    tPXFontGlyph& stand = g_placeholders[std::min(placeholders++, kPlaceholders - 1)];
                    stand.width = float(entries[i].bitmap->GetImageWidth());
                    entries[i].glyph = &stand;
                }
        // Glyphs wholly left or right of the clip rectangle are not drawn.
        while (a < b && line.xOffset + entries[a].penX + EntryWidth(entries[a], hx) < g_clip.x0)
            ++a;
        while (b > a && line.xOffset + entries[b - 1].penX > g_clip.x1)
            --b;
        PlotRange(plot, s, line.xOffset, lineY, a, b, highlightA, highlightB, highlightColour);
        if (dots)
            PlotRange(plot, s, line.xOffset, lineY, drawLimit, drawLimit + kDots, 0, 0, 0);
    }
}

// ---- Callers' helpers -------------------------------------------------------

float PXFont_DrawText(tPXFont* font, uint32_t flags, uint32_t colour, const char* text, float x, float y,
                      tPXFontPlotFn plot, float scaleX, float scaleY)
{
    // Wraps 64 units short of the screen width and returns the width of the result on screen. The
    // callback takes effect only if the flags also switch clipping off.
    tPXTextStyle style;
    style.font = font;
    style.flags = flags;
    style.colour = colour;
    style.plotCallback = plot;
    style.scaleX = scaleX;
    style.scaleY = scaleY;
    const tPXTextRect* r =
        PXFont_RenderText(&style, float(PXScreen_GetWidth() - 64), x, y, text, true, nullptr, 0);
    return r->x1 - r->x0;
}

namespace {

// Debug text as PXFont_Printf prints it: white on a dark box, wrapped 32
// units short of the screen's right edge.
tPXTextStyle PrintStyle()
{
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    style.backgroundColour = 0x80000000u;
    return style;
}

// With a screen edge at 640 and x at 20 the text wraps at 588.
float PrintWrap(float x) { return std::trunc(PX2D_GetScreenRect().x1 - 32.0f - x); }

// PXFont_PrintLines compares lengths with this size too, to send texts that would be cut through
// PXFont_Printf.
constexpr size_t kPrintBuffer = 1024;

// The screen bounds of the ink of the last layout's glyph quads (an
// unrotated text plotted by PXFontPlot_PlotGlyphs); false when inline
// bitmaps draw outside them.
bool GlyphBounds(tPXTextRect* out)
{
    const tPXTextStyle& s = g_style;
    int32_t capacity = 0;
    const tPXTextGlyph* entries = PXFontPlot_GetGlyphs(&capacity);
    const tPXTextLine* lines = PXFontPlot_GetLineRecords();
    const int32_t drawLimit = capacity - kScratchEntries;
    const float hx = s.scaleX * s.advanceFactor, vy = s.scaleY * s.heightFactor;
    const float f = hx * s.slant, pad = float(s.font->glyphPadding);
    // Starts inside out so that the first glyph sets all sides. Text without glyphs stays that
    // way, overlaps nothing and leaves a union with other bounds unchanged.
    tPXTextRect r{kUnbounded, kUnbounded, -kUnbounded, -kUnbounded};
    for (int32_t li = 0; li < g_lineCount; ++li) {
        const tPXTextLine& line = lines[li];
        if (line.hasBitmap)
            return false;
        const float lineY = line.top - g_verticalOffset;
        for (int32_t i = line.first; i < std::min(line.end, drawLimit); ++i) {
            const tPXFontGlyph* g = entries[i].glyph;
            if (!g)
                continue;
            const float left = s.x + line.xOffset + (g->xOffset - pad) * hx + entries[i].penX;
            const float top = s.y + lineY + (g->yOffset - pad) * vy;
            // The padding widens the quad on both sides: a glyph 10 wide with a padding of 1
            // covers 12 units at a factor of 1.
            const float w = (g->width + 2.0f * pad) * hx, h = (g->height + 2.0f * pad) * vy;
            // Ink overhangs the glyph's rectangle into the padding at the
            // sides only: the rows above and below it are clear on the page,
            // and a quad on whole units at scale 1 reads each row alone.
            const float trim = vy == 1.0f && top == std::trunc(top) ? pad : 0.0f;
            // Compares the upright and the slanted edge, because a negative slant leans the other
            // way.
            r.x0 = std::min({r.x0, left, left + f});
            r.x1 = std::max({r.x1, left + 2.0f * f + w, left + f + w});
            r.y0 = std::min(r.y0, top + trim);
            r.y1 = std::max(r.y1, top + h - trim);
        }
    }
    *out = r;
    return true;
}

bool Overlap(const tPXTextRect& a, const tPXTextRect& b)
{
    // Rectangles that only share an edge do not overlap.
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

float PXFont_Printf(float x, float y, const char* format, ...)
{
    char buffer[kPrintBuffer] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        // Output longer than 1023 characters is cut and still terminated; a null format prints an
        // empty text.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    tPXTextStyle style = PrintStyle();
    // Returns the bottom edge of the text, where the next one can be placed.
    return PXFont_RenderText(&style, PrintWrap(x), x, y, buffer, true, nullptr, 0)->y1;
}

// Prints texts a fixed step apart with the same look as PXFont_Printf. Null and empty texts draw
// nothing but still take their step, and the result is the y after the last one.
float PXFont_PrintLines(float x, float y, float step, const char* const* texts, int32_t count)
{
    // Neighbouring texts share two batches, their boxes and then their
    // glyphs (held back while the boxes gather). Only the ink of a text under
    // the box of a later one shows the order; such a box waits until the
    // texts above it are drawn.
    constexpr int32_t kGroup = 32;
    tPXTextRect boxes[kGroup];
    int32_t pending = 0;
    tPXTextRect ink{};
    const tPXTextStyle printed = PrintStyle();
    const float wrap = PrintWrap(x);
    auto drawGroup = [&] {
        // The boxes have to go out before the held glyphs, or they would cover them.
        for (int32_t i = 0; i < pending; ++i)
            PXFontPlot_DrawBox(boxes[i].x0, boxes[i].y0, boxes[i].x1, boxes[i].y1, printed.backgroundColour);
        PXFontPlot_DrawHeldGlyphs();
        pending = 0;
        ink = {kUnbounded, kUnbounded, -kUnbounded, -kUnbounded};
    };
    // Nothing is pending yet; this call gives the ink its empty starting bounds.
    drawGroup();
    for (int32_t t = 0; t < count; ++t, y += step) {
        const char* text = texts[t];
        if (!text || !text[0])
            continue;
        tPXTextStyle style = printed;
        // Laid out without drawing, so that the box and the glyph bounds are known before anything
        // is queued.
        const tPXTextRect* r = std::strlen(text) < kPrintBuffer
                                   ? PXFont_RenderText(&style, wrap, x, y, text, false, nullptr, 0)
                                   : nullptr;
        tPXTextRect glyphs{};
        // The font and the line count are tested before GlyphBounds, which reads the font without
        // a check of its own.
        if (!r || !g_style.font || g_lineCount == 0 || !GlyphBounds(&glyphs)) {
            // Cut to the print buffer, in the block font or with inline
            // bitmaps: printed alone.
            drawGroup();
            PXFont_Printf(x, y, "%s", text);
            continue;
        }
        // An undrawn layout skips the clip tests of PXFont_RenderText, so both are made here.
        if (!g_visible || IsOutsideClip(g_style, g_style.font, wrap))
            continue;  // drawn nowhere
        const tPXTextRect box = *r;
        // With texts 10 apart, a second box starting at 10 meets ink that reaches down to 12, so
        // the first text is drawn before that box is queued.
        if (pending == kGroup || (pending > 0 && Overlap(box, ink)))
            drawGroup();
        boxes[pending++] = box;
        ink = {std::min(ink.x0, glyphs.x0), std::min(ink.y0, glyphs.y0), std::max(ink.x1, glyphs.x1),
               std::max(ink.y1, glyphs.y1)};
        // The box is already in the group, so the layout's own background is switched off and
        // PXFont_DrawLayout adds only glyphs. This must follow the layout, which overwrites the
        // style.
        g_style.backgroundColour = 0;
        PXFontPlot_HoldGlyphs(true);
        PXFont_DrawLayout(-1, 0);
        PXFontPlot_HoldGlyphs(false);
    }
    // Draws what is left; without it the last texts would stay held.
    drawGroup();
    return y;
}
