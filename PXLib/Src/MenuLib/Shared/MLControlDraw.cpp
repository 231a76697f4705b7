// Controls drawing their subtree each frame.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLStyle.h"
#include "PXFont.h"

#include <algorithm>

namespace {

// The screen position of the current parent's content origin.
struct tMLControlDrawState {
    float x = 0.0f;
    float y = 0.0f;
};
tMLControlDrawState g_mlControlDraw;

}  // namespace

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
    PXFont_RenderText(&ts, wrap, x, y, m_text.c_str(), true, nullptr, 0);
}

int32_t tMLBaseControl::Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour)
{
    if (!m_parent)
        g_mlControlDraw = tMLControlDrawState{};
    if (!IsShown())
        return 255;
    const tMLControlDrawState saved = g_mlControlDraw;
    const float ox = saved.x + float(m_posX), oy = saved.y + float(m_posY);
    if (m_style) {
        const tMLStyle& s = *m_style;
        const float box[4] = {ox + float(s.m_marginLeft), oy + float(s.m_marginTop),
                              ox + float(s.m_marginLeft) + float(m_width - s.m_marginH),
                              oy + float(s.m_marginTop) + float(m_height - s.m_marginV)};
        DrawBackground(box, GetRenderState(), 0.0f, colour);
        g_mlControlDraw.x = ox + float(s.m_contentX) - float(m_hScroll);
        g_mlControlDraw.y = oy + float(s.m_contentY) - float(m_scroll);
    } else {
        g_mlControlDraw.x = ox - float(m_hScroll);
        g_mlControlDraw.y = oy - float(m_scroll);
    }
    if (!(m_flags & kDelayRender))
        DrawContent(colour);
    int32_t smallest = 255;
    const tMLControlDrawState inner = g_mlControlDraw;
    for (tMLBaseControl* c = m_child; c; c = c->m_next) {
        g_mlControlDraw = inner;
        smallest = std::min(smallest, c->Draw(activeScroll, std::min(transition, smallest), colour) & 0xFF);
    }
    g_mlControlDraw = inner;
    if (m_flags & kDelayRender)
        DrawContent(colour);
    g_mlControlDraw = saved;
    return 255;
}
