// Controls drawing their subtree each frame, and the layout that keeps the
// positions the documents give.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLStyle.h"

#include <algorithm>

namespace {

// The screen position of the current parent's content origin.
struct tMLControlDrawState {
    float x = 0.0f;
    float y = 0.0f;
};
tMLControlDrawState g_mlControlDraw;

int32_t MLControlDrawPercent(int32_t request, int32_t available, int32_t own)
{
    if (request >= -1)
        return own;
    return std::max(own, available * -request / 100);
}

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
    int32_t smallest = 255;
    const tMLControlDrawState inner = g_mlControlDraw;
    for (tMLBaseControl* c = m_child; c; c = c->m_next) {
        g_mlControlDraw = inner;
        smallest = std::min(smallest, c->Draw(activeScroll, std::min(transition, smallest), colour) & 0xFF);
    }
    g_mlControlDraw = saved;
    return 255;
}

int32_t tMLBaseControl::MeasureWidth()
{
    if (!IsShown()) {
        m_width = 0;
        return 0;
    }
    const int32_t pad = m_style ? m_style->m_insetH : 0;
    int32_t extent = pad;
    for (tMLBaseControl* c = m_child; c; c = c->m_next) {
        c->MeasureWidth();
        if (c->IsShown())
            extent = std::max(extent, c->m_posX + c->m_width + pad);
    }
    int32_t width = std::max<int32_t>(m_initialWidth, extent);
    if (m_style)
        width = std::max(width, m_style->m_minWidth + m_style->m_marginH);
    m_width = m_naturalWidth = int16_t(std::clamp(width, 0, 32767));
    return m_width;
}

bool tMLBaseControl::LayoutHeight()
{
    const int32_t insetH = m_style ? m_style->m_insetH : 0, insetV = m_style ? m_style->m_insetV : 0;
    const int32_t contentW = m_width - insetH;
    int32_t height = insetV;
    for (tMLBaseControl* c = m_child; c; c = c->m_next) {
        if (!c->IsShown())
            continue;
        c->m_width = int16_t(std::clamp(MLControlDrawPercent(c->m_initialWidth, contentW - c->m_posX, c->m_width), 0, 32767));
        c->LayoutHeight();
        height = std::max(height, c->m_posY + c->m_height + insetV);
    }
    for (tMLBaseControl* c = m_child; c; c = c->m_next)
        if (c->IsShown() && c->m_initialHeight < -1) {
            const int32_t free = (m_initialHeight > 0 ? m_initialHeight : m_height) - insetV - c->m_posY;
            c->m_height = int16_t(std::clamp(MLControlDrawPercent(c->m_initialHeight, free, c->m_height), 0, 32767));
        }
    if (m_initialHeight < 0) {
        if (m_style)
            height = std::max(height, m_style->m_minHeight + m_style->m_marginV);
    } else {
        height = std::max<int32_t>(height, m_initialHeight);
    }
    m_height = int16_t(std::clamp(height, 0, 32767));
    return true;
}

void tMLBaseControl::Layout()
{
    const int16_t width = m_width, height = m_height;
    MeasureWidth();
    if (m_initialWidth == -100)
        m_width = width;
    LayoutHeight();
    if (m_initialHeight == -100)
        m_height = height;
}
