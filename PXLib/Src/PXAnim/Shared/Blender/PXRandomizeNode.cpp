// The randomize node: one weighted random child at a time; a looping state
// picks a new child once a cycle and cross-fades to it over the switch blend
// time, ending with the cycle.

#include <algorithm>

#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodeCommon.h"
#include "PXRandom.h"

// Plays one child at a time, drawn by weights that a control value shifts between two columns. The
// timing pass must run before the pose pass: it chooses a child if there is none and sets the from
// and to children and the fade factor, which the pose pass then uses. The pose pass ends by
// advancing or starting a switch, so that change shows only from the next timing pass on. Indices
// of -1 mean no current child or no switch in progress.
tPXRandomizeNode::~tPXRandomizeNode()
{
    FreeData();
}

void tPXRandomizeNode::FreeData()
{
    PXGraphNode_FreeChildren(m_children, m_childCount);
    m_current = m_previous = -1;
    m_from = m_to = nullptr;
    tPXGraphNode::FreeData();
}

bool tPXRandomizeNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    if (PXGraphNode_TypeVersion(version) < 5)
        return Refuse("randomize data below version 5 is not read");
    uint32_t initial = 0, noRepeat = 0, control = 0;
    if (!in.U32(&initial) || !in.F32(&m_blendTime) || !in.U32(&noRepeat))
        return Refuse("the randomize settings run past the payload");
    m_initial = int32_t(initial);
    m_noRepeat = noRepeat ? 1 : 0;
    int32_t count = 0;
    // The count is held to the bytes left divided by 44 before anything is allocated, so 100 bytes
    // left allow at most 2 children.
    if (!PXGraphNode_ReadCount(this, in, 44, &count, "the child count runs past the payload"))
        return false;
    m_children.reset(new tChild[size_t(count)]);
    m_childCount = count;
    // Both weight columns are summed here so that Pick can get the total for any control value by
    // blending the two sums instead of walking the children.
    m_total0 = m_total1 = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        tChild& c = m_children[i];
        if (!PXGraphNode_ReadInput(this, in, &c.node))
            return false;
        in.F32(&c.weight0);
        in.F32(&c.weight1);
        m_total0 += c.weight0;
        m_total1 += c.weight1;
    }
    if (!in.U32(&control))
        return Refuse("the control index runs past the payload");
    m_control = int32_t(control);
    return true;
}

bool tPXRandomizeNode::CopyData(tPXGraphNode* source)
{
    auto* s = dynamic_cast<tPXRandomizeNode*>(source);
    if (!s || !tPXGraphNode::CopyData(source))
        return false;
    m_initial = s->m_initial;
    m_blendTime = s->m_blendTime;
    m_noRepeat = s->m_noRepeat;
    PXGraphNode_CopyChildren(m_children, m_childCount, s->m_children.get(), s->m_childCount);
    m_total0 = s->m_total0;
    m_total1 = s->m_total1;
    m_control = s->m_control;
    return true;
}

int32_t tPXRandomizeNode::Pick(tPXGraphInstance* instance)
{
    const float v = instance->GetControl(m_control);
    auto weight = [&](int32_t i) { return m_children[i].weight0 + v * (m_children[i].weight1 - m_children[i].weight0); };
    float total = m_total0 + v * (m_total1 - m_total0);
    int32_t excluded = -1;
    // The current child's weight leaves the total and the loop skips its span, so the others close
    // up over the gap. A lone child is never excluded, or nothing would be left to draw.
    if (m_noRepeat && m_childCount > 1 && m_current >= 0) {
        excluded = m_current;
        total -= weight(excluded);
    }
    const float r = PXRandom_Float(total);
    float e = 0.0f;
    for (int32_t i = 0; i < m_childCount; ++i) {
        if (i == excluded)
            continue;
        const float w = weight(i);
        if (e <= r && r <= e + w)
            return i;
        e += w;
    }
    // Reached when no span holds the draw, as when there are no children; the current index,
    // possibly -1, stands.
    return m_current;
}

// A choice already made survives a reset; only a node without one takes the initial index and
// clears its switch.
void tPXRandomizeNode::Reset(tPXGraphInstance*)
{
    if (m_current != -1)
        return;
    // An initial index outside the children leaves the choice to the first
    // timing pass.
    m_current = m_initial >= 0 && m_initial < m_childCount ? m_initial : -1;
    m_switchTime = 0.0f;
    m_previous = -1;
}

// Eased share of the incoming child. A switch time of 50 in a blend time of 200 gives t = 0.25 and
// a factor of 0.15625. A blend time that is not above 0 gives 1, which also avoids the division.
float tPXRandomizeNode::SwitchFactor() const
{
    if (!(m_blendTime > 0.0f))
        return 1.0f;
    const float t = m_switchTime / m_blendTime;
    return t > 1.0f ? 1.0f : PXGraph_Smoothstep(t);
}

void tPXRandomizeNode::ComputeTiming(tPXGraphInstance* instance, tTiming* out)
{
    if (m_current == -1 || instance->firstUpdate) {
        m_current = Pick(instance);
        if (m_current >= 0 && m_children[m_current].node)
            m_children[m_current].node->Reset(instance);
    }
    m_from = m_to = nullptr;
    // Without children nothing is ever chosen, and nothing is evaluated.
    if (m_current < 0)
        return;
    m_factor = SwitchFactor();
    if (m_previous == -1) {
        m_from = m_children[m_current].node;
        PXGraphNode_Timing(m_from, instance, out);
        return;
    }
    m_from = m_children[m_previous].node;
    m_to = m_children[m_current].node;
    const tTiming a = PXGraphNode_FreshTiming(m_from, instance);
    const tTiming b = PXGraphNode_FreshTiming(m_to, instance);
    // Kept for the pose pass, which converts the instance's step into the previous child's own
    // time.
    m_previousDuration = a.duration;
    PXGraph_LerpTiming(a, b, m_factor, out);
}

void tPXRandomizeNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    m_evaluated = 1;
    if (m_current < 0)
        return;
    // Without a switch the from child is the whole pose.
    PXGraphNode_Pose(m_from, m_to ? 1.0f - m_factor : 1.0f, frame, instance);
    if (m_to && m_factor > 0.0f) {
        tPXDisplayFrame* scratch = m_scratch.Get();
        PXGraphNode_Pose(m_to, m_factor, scratch, instance);
        frame->BlendInterpolate(*frame, *scratch, m_factor, nullptr);
        PXGraphNode_BlendRoot(frame, *scratch, m_factor);
    }
    const float duration = instance->timing.duration;
    if (m_previous != -1) {
        // The switch runs at the pace of the previous child.
        if (duration > 0.0f)
            m_switchTime += m_previousDuration * instance->step / duration;
        if (m_switchTime >= m_blendTime) {
            m_switchTime = m_blendTime;
            m_previous = -1;
        }
        return;
    }
    // The switch starts one blend time before the end: a blend time of 200 in a duration of 1000
    // gives phase 0.8. A wrap also starts it, which catches a step that jumps over that window.
    const bool cycleEnds = duration > 0.0f && instance->phase >= 1.0f - m_blendTime / duration;
    if (instance->finished || !instance->loop || !(cycleEnds || instance->wrapped))
        return;
    // Pick reads the current index to exclude it, so it has to run before the indices move on.
    const int32_t next = Pick(instance);
    m_switchTime = 0.0f;
    m_previous = m_current;
    m_current = next;
    if (m_children[next].node)
        m_children[next].node->Reset(instance);
}
