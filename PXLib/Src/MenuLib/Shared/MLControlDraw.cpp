// Controls drawing their subtree each frame.

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXFont.h"

#include <algorithm>

namespace {

// The screen position of the current parent's content origin and the clip
// rectangle its children draw in.
struct tMLControlDrawState {
    float x = 0.0f;
    float y = 0.0f;
    tPX2DRect clip{-10000.0f, -10000.0f, 10000.0f, 10000.0f};
    bool clipActive = false;
};
tMLControlDrawState g_mlControlDraw;

// Link records one text draws (a link that wraps takes one per line).
constexpr int32_t kMLControlDrawLinks = 32;

// The style the selected link is boxed in.
tMLStyle* MLControlDrawHyperlinkStyle()
{
    return static_cast<tMLStyle*>(PXAssetPool_GetAsset("//MenuLib/Main/SHyperlink", kMLStyleCode, false));
}

}  // namespace

void MLControl_GetDrawOrigin(float* x, float* y)
{
    *x = g_mlControlDraw.x;
    *y = g_mlControlDraw.y;
}

namespace {
constexpr int32_t kMLControlDrawFrames = 8;
tMLControlDrawState g_mlControlDrawSaved[kMLControlDrawFrames];
int32_t g_mlControlDrawDepth = 0;
}  // namespace

void MLControl_PushDrawOrigin(float x, float y)
{
    if (g_mlControlDrawDepth < kMLControlDrawFrames)
        g_mlControlDrawSaved[g_mlControlDrawDepth] = g_mlControlDraw;
    ++g_mlControlDrawDepth;
    g_mlControlDraw = tMLControlDrawState{};
    g_mlControlDraw.x = x;
    g_mlControlDraw.y = y;
    PX2D_SetClipRect(nullptr);
}

void MLControl_PopDrawOrigin()
{
    if (g_mlControlDrawDepth == 0)
        return;
    --g_mlControlDrawDepth;
    if (g_mlControlDrawDepth < kMLControlDrawFrames)
        g_mlControlDraw = g_mlControlDrawSaved[g_mlControlDrawDepth];
    PX2D_SetClipRect(g_mlControlDraw.clipActive ? &g_mlControlDraw.clip : nullptr);
}

int32_t tMLBaseControl::GetRenderState() const
{
    const tMLBaseControl* from = this;
    while (from->m_parent && (from->m_flags2 & kInheritRenderState))
        from = from->m_parent;
    return (from->m_state & 3) | (IsChecked() ? 4 : 0);
}

void tMLBaseControl::DrawBackground(const float box[4], int32_t renderState, float alpha, uint32_t colour)
{
    if (m_style)
        m_style->DrawFrame(box[0], box[1], box[2] - box[0], box[3] - box[1], renderState, m_stateSet, alpha, colour);
}

void tMLBaseControl::DrawContent(uint32_t colour)
{
    // A text-less record, or a negative capacity (the shown text is always
    // empty), draws nothing.
    if (!m_style || m_textCapacity <= 0 || m_text.empty())
        return;
    tPXTextStyle ts;
    if (!m_style->GetTextStyle(GetRenderState(), m_stateSet, colour, &ts))
        return;
    const tMLStyle& s = *m_style;
    const int32_t mode = int32_t((m_flags & kHScrollMask) >> kHScrollShift);
    float width = float(m_width - s.m_insetH);
    if (mode != 0 && m_naturalWidth > m_width)
        width = float(m_naturalWidth - s.m_insetH);
    const float height = float(m_height - s.m_insetV);
    // Under a horizontal-scroll mode a single-line text stays on one line.
    const float wrap = mode != 0 && !(s.m_flags & tMLStyle::kMultiLine) ? 10000.0f : width;
    float x = g_mlControlDraw.x, y = g_mlControlDraw.y;
    if (ts.flags & PXFONT_ALIGN_RIGHT)
        x += width;
    else if (ts.flags & PXFONT_ALIGN_CENTRE)
        x += width * 0.5f;
    if (ts.flags & (PXFONT_VALIGN_BOTTOM | PXFONT_VALIGN_BASELINE))
        y += height;
    else if (ts.flags & PXFONT_VALIGN_CENTRE)
        y += height * 0.5f;
    if (MLControl_FindLinks(m_text.c_str(), nullptr, 1) == 0) {
        PXFont_RenderText(&ts, wrap, x, y, m_text.c_str(), true, nullptr, 0);
        return;
    }
    // A text with links: laid out first, then each link's underline (the
    // selected one's box instead), then the text over them.
    tPXTextLink links[kMLControlDrawLinks + 1];
    PXFont_RenderText(&ts, wrap, x, y, m_text.c_str(), false, links, kMLControlDrawLinks + 1);
    size_t starts[kMLControlDrawLinks];
    const int32_t count = MLControl_FindLinks(m_text.c_str(), starts, kMLControlDrawLinks);
    const int32_t renderState = GetRenderState();
    const bool selectedShows = (renderState & 3) != 0 && m_link >= 0 && m_link < count;
    tMLStyle* box = selectedShows ? MLControlDrawHyperlinkStyle() : nullptr;
    const uint32_t underline = s.GetLinkColour(renderState, m_stateSet, colour);
    const uint32_t rotation = ts.flags & PXFONT_ROTATE_MASK;
    int32_t litFirst = 0, litEnd = 0;
    for (int32_t i = 0; i < kMLControlDrawLinks + 1 && links[i].text; ++i) {
        const tPXTextLink& l = links[i];
        const size_t at = size_t(l.text - m_text.c_str());
        const int32_t index = int32_t(std::find(starts, starts + count, at) - starts);
        if (selectedShows && index == m_link) {
            if (litEnd == litFirst)
                litFirst = l.first;
            litEnd = std::max(litEnd, l.end);
            if (box)
                box->DrawFrame(l.x0 - float(box->m_contentX), l.y0 - float(box->m_contentY),
                               l.x1 - l.x0 + float(box->m_insetH), l.y1 - l.y0 + float(box->m_insetV), renderState,
                               0, 0.0f, colour);
            continue;
        }
        // The row of pixels just inside the text's bottom: the left side of
        // a text turned down, the right of one turned up.
        tPX2DVertex a{}, b{};
        if (rotation == PXFONT_ROTATE_DOWN) {
            a.x = b.x = l.x0 + 0.5f;
            a.y = l.y0;
            b.y = l.y1;
        } else if (rotation == PXFONT_ROTATE_UP) {
            a.x = b.x = l.x1 - 0.5f;
            a.y = l.y0;
            b.y = l.y1;
        } else {
            a.x = l.x0;
            b.x = l.x1;
            a.y = b.y = l.y1 - 0.5f;
        }
        PX2D_DrawThickLine(a, b, underline, 1.0f);
    }
    tPXTextStyle lit;
    const bool relit = box && box->GetTextStyle(renderState, 0, colour, &lit);
    PXFont_DrawLayoutRange(litFirst, litEnd, relit ? lit.colour : ts.colour);
}

namespace {

// Whether a rectangle lies wholly outside the clip.
bool MLControlDrawOutside(const tPX2DRect& clip, float x0, float y0, float x1, float y1)
{
    return x1 <= clip.x0 || x0 >= clip.x1 || y1 <= clip.y0 || y0 >= clip.y1;
}

// A box cut by the clip; false when nothing is left.
bool MLControlDrawCut(const float box[4], const tPX2DRect& clip, tPX2DRect* out)
{
    out->x0 = std::max(box[0], clip.x0);
    out->y0 = std::max(box[1], clip.y0);
    out->x1 = std::min(box[2], clip.x1);
    out->y1 = std::min(box[3], clip.y1);
    return out->x1 > out->x0 && out->y1 > out->y0;
}

void MLControlDrawSetClip(const tPX2DRect& clip, bool active)
{
    g_mlControlDraw.clip = clip;
    g_mlControlDraw.clipActive = active;
    PX2D_SetClipRect(active ? &clip : nullptr);
}

// A scroll-bar part's style, found under its path each time (a screen set
// may bring its own).
tMLStyle* MLControlDrawBarStyle(const char* path)
{
    return static_cast<tMLStyle*>(PXAssetPool_GetAsset(path, kMLStyleCode, false));
}

// Whether `c` is `container` or lies inside it.
bool MLControlDrawHolds(const tMLBaseControl* container, const tMLBaseControl* c)
{
    for (; c; c = c->GetParent())
        if (c == container)
            return true;
    return false;
}

bool MLControlDrawHoldsHighlight(const tMLBaseControl* container)
{
    const tMLScreen* screen = MLControl_GetRefreshingScreen();
    if (!screen)
        screen = MenuLib_GetCurrentScreen();
    if (!screen)
        return false;
    for (int32_t slot = 0; slot < tMLScreen::kSlots; ++slot)
        if (MLControlDrawHolds(container, screen->GetHighlight(slot)))
            return true;
    return false;
}

// The vertical scroll bar of a scrolling control whose own box starts at
// (x, y): the body down the content's right edge, the thumb inside it sized
// and placed by the visible share of the content, and, while the control
// holds the highlight, the arrows at the top (more above) and bottom (more
// below). The active scroll container draws its thumb as over.
void MLControlDrawScrollBar(const tMLBaseControl& c, float x, float y, bool active, int32_t renderState)
{
    const tMLStyle* style = c.GetStyle();
    tMLStyle* body = MLControlDrawBarStyle("//menulib/main/S_ScrollVBody");
    if (!style || !body)
        return;
    const float barWidth = float(MLControl_GetScrollBarWidth());
    const float visible = float(c.m_height - style->m_insetV);
    const float contentLeft = x + float(style->m_contentX), top = y + float(style->m_contentY);
    const float contentWidth = float(c.m_width - style->m_insetH);
    const float left = contentLeft + contentWidth - barWidth;
    if (visible <= 0.0f || barWidth <= 0.0f)
        return;
    const int32_t set = c.m_stateSet;
    body->DrawFrame(left, top, barWidth, visible, renderState, set, 0.0f, 0xFFFFFFFFu);
    const float track = visible - float(body->m_insetV);
    if (tMLStyle* thumb = MLControlDrawBarStyle("//menulib/main/S_ScrollVThumb");
        thumb && c.m_contentHeight > 0 && track > 0.0f) {
        const float content = float(c.m_contentHeight);
        const float length = std::min(track, track * visible / content);
        const float scroll = std::clamp(float(c.m_scroll), 0.0f, std::max(0.0f, content - visible));
        const float at = top + float(body->m_contentY) + track * scroll / content;
        thumb->DrawFrame(left + float(thumb->m_marginLeft), at, barWidth - float(thumb->m_marginH), length,
                         active ? 1 : renderState, set, 0.0f, 0xFFFFFFFFu);
    }
    if (!MLControlDrawHoldsHighlight(&c))
        return;
    if (c.m_scroll > 0)
        if (tMLStyle* up = MLControlDrawBarStyle("//menulib/main/S_ScrollVTop"))
            up->DrawFrame(contentLeft, top, contentWidth - barWidth, float(up->m_marginV + up->m_minHeight),
                          renderState, set, 0.0f, 0xFFFFFFFFu);
    if (c.m_scroll < c.GetScrollLimit())
        if (tMLStyle* down = MLControlDrawBarStyle("//menulib/main/S_ScrollVBottom")) {
            const float h = float(down->m_marginV + down->m_minHeight);
            down->DrawFrame(contentLeft, top + visible - h, contentWidth - barWidth, h, renderState, set, 0.0f,
                            0xFFFFFFFFu);
        }
}

// Whether a control's render state is over or clicked.
bool MLControlDrawActive(const tMLBaseControl* c)
{
    const int32_t state = c->GetRenderState() & 3;
    return state == 1 || state == 2;
}

}  // namespace

bool tMLBaseControl::StepHScroll()
{
    const int32_t mode = int32_t((m_flags & kHScrollMask) >> kHScrollShift);
    if (mode == 0)
        return false;
    const int32_t step = int32_t(m_style ? m_style->m_scrollSpeed : 1) * MLMenu_GetTicks();
    const int32_t inset = m_style ? m_style->m_insetH : 0;
    if (mode == 1) {
        // Round and round: once the text has left on the left, it comes in
        // again from the right edge.
        int32_t scroll = m_hScroll + step;
        if (scroll > m_naturalWidth - inset)
            scroll = -(m_width - inset);
        m_hScroll = int16_t(std::clamp(scroll, -32768, 32767));
        return true;
    }
    if (m_naturalWidth <= m_width) {
        if (mode == 4)
            m_hScroll = 0;
        return false;
    }
    bool moves = mode == 4 || (mode == 3 && MLControlDrawActive(this));
    if (!moves && (m_flags2 & kHScrollCheckParent) && m_parent) {
        moves = MLControlDrawActive(m_parent);
        for (const tMLBaseControl* c = m_parent->GetChild(); c && !moves; c = c->GetNext())
            moves = MLControlDrawActive(c);
    }
    if (moves) {
        int32_t scroll = m_hScroll + step;
        if (scroll > m_naturalWidth + 10)
            scroll = 0;
        m_hScroll = int16_t(scroll);
    }
    return true;
}

int32_t tMLBaseControl::Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour)
{
    if (!m_parent) {
        g_mlControlDraw = tMLControlDrawState{};
        PX2D_SetClipRect(nullptr);
    }
    if (!IsShown()) {
        m_highlightAnim = 0;
        return 255;
    }
    const tMLControlDrawState saved = g_mlControlDraw;
    const int32_t renderState = GetRenderState();
    tMLDrawFrame frame;
    BuildDrawFrame(saved.x, saved.y, colour, &frame);
    // A scrolling list clips its children (its bar takes the right edge),
    // and so does one that centres its highlight.
    if (m_flags2 & kVScrollOn) {
        if (ShowsScrollBar())
            frame.box[2][2] = frame.box[3][2] = frame.box[2][2] - float(MLControl_GetScrollBarWidth());
        frame.clipChildren = 1;
    }
    if (m_style && (m_style->m_flags & tMLStyle::kCentreOnHighlight))
        frame.clipChildren = 1;
    // A scrolling text runs along inside its box.
    if (StepHScroll())
        frame.clipChildren = 1;
    AnimateDrawFrame(renderState, &frame);

    // Clipping: an empty clip box hides the control and its subtree, an
    // empty child clip only the children.
    tPX2DRect ownClip = saved.clip, childClip = saved.clip;
    bool drawn = true, childrenDrawn = true;
    if (frame.clipBox)
        drawn = MLControlDrawCut(frame.box[1], saved.clip, &ownClip);
    if (drawn && frame.clipChildren)
        childrenDrawn = MLControlDrawCut(frame.box[3], ownClip, &childClip);
    if (!drawn) {
        if (MLControl_TransitionClockRunning())
            for (tMLBaseControl* c = m_child; c; c = c->m_next)
                c->StepTransition(m_transition, true, true);
        return 255;
    }
    if (frame.clipBox)
        MLControlDrawSetClip(ownClip, true);
    const tMLAnim* highlight = m_style ? m_style->m_anims[1] : nullptr;
    const float alpha =
        highlight && highlight->m_loop ? std::min(0.999f, float(m_highlightAnim) / float(highlight->m_loop)) : 0.0f;
    DrawBackground(frame.box[0], renderState, alpha, frame.modulate);

    int32_t smallest = 255;
    if (childrenDrawn) {
        g_mlControlDraw.x = frame.box[2][0] - float(m_hScroll);
        g_mlControlDraw.y = frame.box[2][1] - float(m_scroll);
        CentreOnDescendant();
        if (frame.clipChildren)
            MLControlDrawSetClip(childClip, true);
        if (!(m_flags & kDelayRender))
            DrawContent(colour);
        const tMLControlDrawState inner = g_mlControlDraw;
        for (tMLBaseControl* c = m_child; c; c = c->m_next) {
            g_mlControlDraw = inner;
            const float cx = inner.x + float(c->m_posX), cy = inner.y + float(c->m_posY);
            if (inner.clipActive &&
                MLControlDrawOutside(inner.clip, cx, cy, cx + float(c->m_width), cy + float(c->m_height))) {
                if (MLControl_TransitionClockRunning())
                    c->StepTransition(m_transition, true, true);
                continue;
            }
            smallest = std::min(smallest, c->Draw(activeScroll, std::min(transition, smallest), frame.childModulate) & 0xFF);
        }
        g_mlControlDraw = inner;
        if (m_flags & kDelayRender)
            DrawContent(colour);
        // A text that runs round is drawn a second time its width plus 10
        // further on, so it follows itself without a gap.
        const int32_t hMode = int32_t((m_flags & kHScrollMask) >> kHScrollShift);
        if (hMode >= 2 && m_naturalWidth > m_width) {
            g_mlControlDraw.x = inner.x + float(m_naturalWidth + 10);
            DrawContent(colour);
            g_mlControlDraw = inner;
        }
    }
    if (ShowsScrollBar()) {
        // The bar lies outside the children's clip: back to the control's own.
        if (frame.clipChildren)
            MLControlDrawSetClip(frame.clipBox ? ownClip : saved.clip, frame.clipBox || saved.clipActive);
        MLControlDrawScrollBar(*this, saved.x + float(m_posX), saved.y + float(m_posY), activeScroll == this,
                               renderState);
    }
    g_mlControlDraw = saved;
    if (frame.clipBox || frame.clipChildren)
        MLControlDrawSetClip(saved.clip, saved.clipActive);
    const bool waits = m_style && (m_style->m_flags & tMLStyle::kTransitionWaitOnContents);
    const int32_t value = waits ? smallest : int32_t(m_transition);
    return int32_t(m_style ? (m_style->m_flags >> 17) << 8 : 0) | value;
}
