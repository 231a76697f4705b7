// Controls' animations while they draw: the draw frame, the highlight,
// checked and transition times stepped by the menu ticks and applied to it,
// show/hide transitions of a subtree, and scrolling a container so that its
// highlighted or checked child sits in the middle.

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"

#include <algorithm>
#include <cmath>

namespace {

struct tMLControlAnimClock {
    bool running = false;
    // A drawn control's transition was still below 255 this frame (or the
    // clock was started since the last step).
    bool busy = false;
    // Ticks since the clock started (the transitions' delay tick).
    int32_t ticks = 0;
};
tMLControlAnimClock g_mlControlAnimClock;

bool MLControlAnimIsOver(int32_t renderState)
{
    const int32_t h = renderState & 3;
    return h == 1 || h == 2;
}

// The first shown descendant (depth first) that is over or clicked, or
// checked.
tMLBaseControl* MLControlAnimFindCentred(tMLBaseControl* parent, bool highlight)
{
    for (tMLBaseControl* c = parent->GetChild(); c; c = c->GetNext()) {
        if (!c->IsShown())
            continue;
        if (highlight ? MLControlAnimIsOver(c->m_state) : c->IsChecked())
            return c;
        if (tMLBaseControl* d = MLControlAnimFindCentred(c, highlight))
            return d;
    }
    return nullptr;
}

void MLControlAnimDropTransitions(tMLBaseControl* control)
{
    control->m_transition = 0;
    for (tMLBaseControl* c = control->GetChild(); c; c = c->GetNext())
        MLControlAnimDropTransitions(c);
}

}  // namespace

void MLControl_StartTransitionClock()
{
    if (!g_mlControlAnimClock.running)
        g_mlControlAnimClock.ticks = 0;
    g_mlControlAnimClock.running = true;
    g_mlControlAnimClock.busy = true;
}

bool MLControl_TransitionClockRunning()
{
    return g_mlControlAnimClock.running;
}

void MLControl_StepTransitionClock(int32_t ticks)
{
    tMLControlAnimClock& c = g_mlControlAnimClock;
    if (!c.running)
        return;
    // Nothing drawn last frame was still moving: the clock stops.
    if (!c.busy) {
        c.running = false;
        return;
    }
    c.busy = false;
    c.ticks = std::min(255, c.ticks + std::max(0, ticks));
}

void MLControl_ResetTransitionClock()
{
    g_mlControlAnimClock = tMLControlAnimClock{};
}

// ---------------------------------------------------------------------------

void tMLStyle::StepTransition(int32_t delayTick, int32_t step, tMLBaseControl* control)
{
    step *= m_transitionSpeed;
    MLFunc_Call(m_transitionDelayFn, control, step, uint32_t(delayTick));
    const int32_t level = control->m_transition;
    if (level == 0 && (delayTick & 0xFF) < m_transitionDelay)
        return;
    const int32_t next = level + step;
    if (next >= 255) {
        control->m_transition = 255;
        if (level < 255)
            control->RunAction(14, -2);
    } else if (next <= 0) {
        control->m_transition = 0;
        if (level > 0) {
            if (control->m_flags & tMLBaseControl::kTransitionHidden)
                MLControl_AddScreenRefresh(tMLScreen::kLayoutOnce);
            control->RunAction(14, -1);
        }
    } else {
        control->m_transition = uint8_t(next);
    }
}

void tMLStyle::ApplyTransition(tMLBaseControl* control, tMLDrawFrame* frame)
{
    MLFunc_Call(m_transitionFn, control, frame);
    if (m_anims[0])
        m_anims[0]->Evaluate(control, *frame, control->m_transition, 0);
}

// ---------------------------------------------------------------------------

void tMLBaseControl::BuildDrawFrame(float offsetX, float offsetY, uint32_t colour, tMLDrawFrame* frame) const
{
    const float x = offsetX + float(m_posX), y = offsetY + float(m_posY);
    const int32_t marginLeft = m_style ? m_style->m_marginLeft : 0, marginTop = m_style ? m_style->m_marginTop : 0;
    const int32_t marginH = m_style ? m_style->m_marginH : 0, marginV = m_style ? m_style->m_marginV : 0;
    const int32_t contentX = m_style ? m_style->m_contentX : 0, contentY = m_style ? m_style->m_contentY : 0;
    const int32_t insetH = m_style ? m_style->m_insetH : 0, insetV = m_style ? m_style->m_insetV : 0;
    float* box = frame->box[0];
    box[0] = x + float(marginLeft);
    box[1] = y + float(marginTop);
    box[2] = box[0] + float(m_width - marginH);
    box[3] = box[1] + float(m_height - marginV);
    float* child = frame->box[2];
    child[0] = x + float(contentX);
    child[1] = y + float(contentY);
    child[2] = child[0] + float(m_width - insetH);
    child[3] = child[1] + float(m_height - insetV);
    for (int c = 0; c < 4; ++c) {
        frame->box[1][c] = box[c];
        frame->box[3][c] = child[c];
    }
    frame->modulate = frame->childModulate = colour;
    frame->clipBox = frame->clipChildren = 0;
}

void tMLBaseControl::AnimateDrawFrame(int32_t renderState, tMLDrawFrame* frame)
{
    const int32_t ticks = MLMenu_GetTicks();
    tMLAnim* highlight = m_style ? m_style->m_anims[1] : nullptr;
    if (highlight) {
        m_highlightAnim = MLAnim_StepHighlight(m_highlightAnim, m_style->m_highlightAnimSpeed * ticks,
                                               MLControlAnimIsOver(renderState), highlight->m_loop);
        highlight->Evaluate(this, *frame, m_highlightAnim, 0);
    } else {
        m_highlightAnim = 0;
    }
    if (tMLAnim* checked = m_style ? m_style->m_anims[2] : nullptr) {
        const int32_t event =
            MLAnim_StepChecked(&m_checkedAnim, m_style->m_checkedAnimSpeed * ticks, IsChecked(), checked->m_loop);
        if (event != 0)
            RunAction(14, event);
        if (m_checkedAnim != 0 || checked->m_alwaysPlay)
            checked->Evaluate(this, *frame, m_checkedAnim, 0);
    }
    if (MLControl_TransitionClockRunning()) {
        StepTransition(m_parent ? m_parent->m_transition : 255, false, true);
        if (m_transition != 255 && m_parent && m_style)
            m_style->ApplyTransition(this, frame);
    }
    if (frame->clipBox || frame->clipChildren)
        for (auto& box : frame->box)
            for (float& v : box)
                v = std::trunc(v);
}

int32_t tMLBaseControl::StepTransition(int32_t parentValue, bool withChildren, bool advance)
{
    (void)parentValue;
    if (!IsShown()) {
        m_highlightAnim = 0;
        return 255;
    }
    if (advance) {
        if (m_style) {
            // Backwards while hidden, or while wholly above the visible part
            // of a vertically scrolling parent.
            bool back = !IsVisible();
            if (!back && m_parent && (m_parent->m_flags2 & kVScrollOn))
                back = m_posY + m_height <= m_parent->m_scroll;
            const int32_t ticks = MLMenu_GetTicks();
            m_style->StepTransition(g_mlControlAnimClock.ticks, back ? -ticks : ticks, this);
        } else {
            m_transition = IsVisible() ? 255 : 0;
        }
        if (m_transition < 255)
            g_mlControlAnimClock.busy = true;
    }
    int32_t smallest = 255;
    if (withChildren)
        for (tMLBaseControl* c = m_child; c; c = c->m_next)
            smallest = std::min(smallest, c->StepTransition(m_transition, true, advance) & 0xFF);
    const bool waits = m_style && (m_style->m_flags & tMLStyle::kTransitionWaitOnContents);
    const int32_t value = waits ? std::min(smallest, int32_t(m_transition)) : int32_t(m_transition);
    return int32_t(m_style ? (m_style->m_flags >> 17) << 8 : 0) | value;
}

void tMLBaseControl::OnShownChanged(bool shown, bool reset)
{
    if (m_style) {
        if (!reset)
            reset = (m_style->m_flags & tMLStyle::kResetNonVisibleTransitions) != 0;
        if (m_style->m_transitionSpeed == 255)
            m_transition = shown ? 255 : 0;
        else if (!shown && reset)
            m_transition = 0;
        else
            MLControl_StartTransitionClock();
    } else {
        m_transition = shown ? 255 : 0;
    }
    for (tMLBaseControl* c = m_child; c; c = c->m_next)
        c->OnShownChanged(shown && c->IsShown(), reset);
}

void tMLBaseControl::InitTransitions(bool keep)
{
    if (!keep) {
        // Without a style, or with speed 255, nothing moves: shown at once.
        const bool moves = m_style && m_style->m_transitionSpeed != 255;
        m_transition = IsShown() && !moves ? 255 : 0;
    } else if (!IsShown()) {
        MLControlAnimDropTransitions(this);
        return;
    }
    for (tMLBaseControl* c = m_child; c; c = c->m_next)
        c->InitTransitions(keep);
}

void tMLBaseControl::SetCheckedAnimation(int32_t value)
{
    int32_t v = value;
    if (value < 0) {
        Refresh(true);
        v = IsChecked() ? 255 : 0;
    }
    m_checkedAnim = uint8_t(std::clamp(v, 0, 255));
    for (tMLBaseControl* c = m_child; c; c = c->m_next)
        c->SetCheckedAnimation(value);
}

void tMLBaseControl::CentreOnDescendant()
{
    if (!m_style)
        return;
    const bool byHighlight = (m_style->m_flags & tMLStyle::kCentreOnHighlight) != 0;
    if (!byHighlight && !(m_style->m_flags & tMLStyle::kCentreOnChecked))
        return;
    tMLBaseControl* target = MLControlAnimFindCentred(this, byHighlight);
    if (!target)
        return;
    const float contentW = float(m_width - m_style->m_insetH), contentH = float(m_height - m_style->m_insetV);
    const float to[2] = {
        std::floor(float(target->GetLeftIn(this)) + float(target->m_width) * 0.5f - contentW * 0.5f),
        std::floor(float(target->GetTopIn(this)) + float(target->m_height) * 0.5f - contentH * 0.5f)};
    tMLAnim2DVec* motion = MLAnim2DVec_Get(0, this, false);
    if (motion ? motion->m_target[0] == to[0] && motion->m_target[1] == to[1]
               : float(m_hScroll) == to[0] && float(m_scroll) == to[1])
        return;
    motion = MLAnim2DVec_Get(0, this, true);
    if (!motion)
        return;
    motion->m_target[0] = to[0];
    motion->m_target[1] = to[1];
    motion->m_acceleration = 0.01f;
    MLControl_AddScreenRefresh(tMLScreen::kLayoutOnce);
}
