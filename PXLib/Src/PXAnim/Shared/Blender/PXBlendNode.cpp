// The blend node and the multi-blend node: children with ranges of a control
// value; the one or two children whose ranges hold the value are blended by
// where it lies in their overlap.

#include <algorithm>

#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodeCommon.h"

tPXBlendNode::~tPXBlendNode()
{
    FreeData();
}

void tPXBlendNode::FreeData()
{
    PXGraphNode_FreeChildren(m_children, m_childCount);
    // Both point into the child array, so they must not outlive it.
    m_first = m_second = nullptr;
    tPXGraphNode::FreeData();
}

bool tPXBlendNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    const uint32_t v = PXGraphNode_TypeVersion(version);
    if (v < 5)
        return Refuse("blend data below version 5 is not read");
    const bool ranges = v >= 7;
    int32_t count = 0;
    // From version 7 each child carries 8 bytes more, the low and high floats read in the loop
    // below.
    if (!PXGraphNode_ReadCount(this, in, ranges ? 44 : 36, &count, "the child count runs past the payload"))
        return false;
    m_children.reset(new tChild[size_t(count)]);
    m_childCount = count;
    for (int32_t i = 0; i < count; ++i) {
        tChild& c = m_children[i];
        if (!PXGraphNode_ReadInput(this, in, &c.node))
            return false;
        if (ranges && (!in.F32(&c.low) || !in.F32(&c.high)))
            return Refuse("a child's range runs past the payload");
    }
    uint32_t control = 0, mode = 0;
    if (!in.U32(&control))
        return Refuse("the control index runs past the payload");
    m_control = int32_t(control);
    // Data without ranges has no smooth flag either and is always smoothed.
    m_smooth = 1;
    uint32_t smooth = 1;
    if (ranges && !in.U32(&smooth))
        return Refuse("the smooth flag runs past the payload");
    m_smooth = smooth ? 1 : 0;
    m_blendMode = 0;
    if (v >= 6 && (!in.U32(&mode) || !in.U32(&m_unused)))
        return Refuse("the blend mode runs past the payload");
    m_blendMode = int32_t(mode);
    // Older data stores no ranges, so they are made up from the child count, which has to be known
    // by now.
    if (!ranges)
        SetEvenRanges();
    return true;
}

bool tPXBlendNode::CopyData(tPXGraphNode* source)
{
    auto* s = dynamic_cast<tPXBlendNode*>(source);
    if (!s || !tPXGraphNode::CopyData(source))
        return false;
    PXGraphNode_CopyChildren(m_children, m_childCount, s->m_children.get(), s->m_childCount);
    m_control = s->m_control;
    m_smooth = s->m_smooth;
    m_blendMode = s->m_blendMode;
    m_unused = s->m_unused;
    return true;
}

// Gives each child a peak at i / (n - 1) and a range reaching to the peaks of its neighbours.
// Three children get 0 to 0.5, 0 to 1 and 0.5 to 1, so that between two peaks just two ranges
// overlap.
void tPXBlendNode::SetEvenRanges()
{
    // A single child would make the step below a division by zero.
    if (m_childCount == 1) {
        m_children[0].low = 0.0f;
        m_children[0].high = 1.0f;
        return;
    }
    const float e = 1.0f / float(m_childCount - 1);
    for (int32_t i = 0; i < m_childCount; ++i) {
        m_children[i].low = std::clamp(float(i - 1) * e, 0.0f, 1.0f);
        m_children[i].high = std::clamp(float(i + 1) * e, 0.0f, 1.0f);
    }
}

void tPXBlendNode::ComputeTiming(tPXGraphInstance* instance, tTiming* out)
{
    const float v = instance->GetControl(m_control);
    m_first = m_second = nullptr;
    // Stops at the second match, so a third overlapping child is ignored, and array order decides
    // which of the two is faded from.
    for (int32_t i = 0; i < m_childCount && !m_second; ++i) {
        tChild& c = m_children[i];
        if (c.low <= v && v <= c.high)
            (m_first ? m_second : m_first) = &c;
    }
    // No range holds the value: the caller's timing stays untouched and EvaluatePose, seeing no
    // first child, adds no pose.
    if (!m_first)
        return;
    m_factor = 1.0f;
    // Ranges that only touch, such as 0 to 0.5 and 0.5 to 1 at a value of 0.5, have no overlap to
    // divide by, so the first child plays alone.
    if (m_second && m_first->high - m_second->low <= 0.0f)
        m_second = nullptr;
    if (!m_second) {
        PXGraphNode_Timing(m_first->node, instance, out);
        return;
    }
    const tTiming a = PXGraphNode_FreshTiming(m_first->node, instance);
    const tTiming b = PXGraphNode_FreshTiming(m_second->node, instance);
    // The overlap runs from the second's low to the first's high. With ranges 0 to 0.6 and 0.4 to
    // 1, a value of 0.45 gives 0.05 / 0.2 = 0.25. Both ranges hold the value, so the result stays
    // within 0 and 1.
    m_factor = (v - m_second->low) / (m_first->high - m_second->low);
    if (m_smooth)
        m_factor = PXGraph_Smoothstep(m_factor);
    PXGraph_LerpTiming(a, b, m_factor, out);
}

void tPXBlendNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    m_evaluated = 1;
    // The choice was made by the last ComputeTiming, which therefore has to run before the pose
    // pass.
    if (!m_first)
        return;
    // A lone child is the whole pose.
    PXGraphNode_Pose(m_first->node, m_second ? 1.0f - m_factor : 1.0f, frame, instance);
    // At a factor of 0 the first child is already the whole result, and the second need not be
    // posed.
    if (!m_second || !(m_factor > 0.0f))
        return;
    // The frame already holds the first child's pose, so the second needs a frame of its own
    // before the two can be combined.
    tPXDisplayFrame* scratch = m_scratch.Get();
    PXGraphNode_Pose(m_second->node, m_factor, scratch, instance);
    PXGraphNode_Combine(frame, *scratch, m_factor, m_blendMode);
    PXGraphNode_BlendRoot(frame, *scratch, m_factor);
}
