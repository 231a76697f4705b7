// The feather blend node: an overlay pose blended over a base pose with a
// weight per bone; only the bones with a weight are sampled for the overlay.

#include <algorithm>

#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodeCommon.h"

tPXFeatherBlendNode::~tPXFeatherBlendNode()
{
    FreeData();
}

void tPXFeatherBlendNode::FreeData()
{
    PXGraph_ReleaseNode(&m_base);
    PXGraph_ReleaseNode(&m_overlay);
    if (!IsCopy()) {
        delete[] m_weights;
        delete[] m_values;
        delete[] m_mask;
    }
    m_weights = m_values = nullptr;
    m_mask = nullptr;
    m_boneCount = m_valueCount = 0;
    tPXGraphNode::FreeData();
}

namespace {

// n records of a 32-byte name (ignored) and a float.
float* ReadNamedFloats(tPXChunkPayload& in, int32_t n)
{
    float* out = new float[size_t(n) + 1];
    for (int32_t i = 0; i < n; ++i) {
        in.Skip(32);
        in.F32(&out[i]);
    }
    return out;
}

}  // namespace

bool tPXFeatherBlendNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    const uint32_t v = PXGraphNode_TypeVersion(version);
    if (v < 5)
        return Refuse("feather blend data below version 5 is not read");
    if (!PXGraphNode_ReadInput(this, in, &m_base) || !PXGraphNode_ReadInput(this, in, &m_overlay))
        return false;
    uint32_t control = 0;
    if (!in.U32(&control))
        return Refuse("the control index runs past the payload");
    m_control = int32_t(control);
    int32_t bones = 0, values = 0;
    if (!PXGraphNode_ReadCount(this, in, 36, &bones, "the bone count runs past the payload"))
        return false;
    m_weights = ReadNamedFloats(in, bones);
    m_boneCount = bones;
    // The overlay's nodes sample through the mask into frames of at most
    // the scratch frame's bones: bones past the weights are left out.
    m_mask = new uint8_t[size_t(std::max(bones, kPXGraphNode_ScratchBones))]();
    for (int32_t i = 0; i < bones; ++i)
        m_mask[i] = m_weights[i] > 0.0f ? 1 : 0;
    if (!PXGraphNode_ReadCount(this, in, 36, &values, "the value count runs past the payload"))
        return false;
    m_values = ReadNamedFloats(in, values);
    m_valueCount = values;
    uint32_t mode = 0;
    m_blendMode = 0;
    if (v >= 6 && (!in.U32(&mode) || !in.U32(&m_unused)))
        return Refuse("the blend mode runs past the payload");
    m_blendMode = int32_t(mode);
    return true;
}

bool tPXFeatherBlendNode::CopyData(tPXGraphNode* source)
{
    auto* s = dynamic_cast<tPXFeatherBlendNode*>(source);
    if (!s || !tPXGraphNode::CopyData(source))
        return false;
    m_base = PXGraph_FindCopy(s->m_base);
    m_overlay = PXGraph_FindCopy(s->m_overlay);
    m_control = s->m_control;
    m_boneCount = s->m_boneCount;
    m_weights = s->m_weights;
    m_valueCount = s->m_valueCount;
    m_values = s->m_values;
    m_mask = s->m_mask;
    m_blendMode = s->m_blendMode;
    m_unused = s->m_unused;
    return true;
}

void tPXFeatherBlendNode::ComputeTiming(tPXGraphInstance* instance, tTiming* out)
{
    m_factor = PXGraph_Smoothstep(instance->GetControl(m_control));
    PXGraphNode_Timing(m_base, instance, out);
    // The overlay's nodes update themselves; its timing is dropped.
    if (m_overlay && m_factor > 0.0f)
        PXGraphNode_FreshTiming(m_overlay, instance);
}

void tPXFeatherBlendNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    const uint8_t* mask = instance->boneMask;
    m_evaluated = 1;
    PXGraphNode_Pose(m_base, 1.0f - m_factor, frame, instance);
    if (m_overlay && m_factor > 0.0f) {
        tPXDisplayFrame* scratch = m_scratch.Get();
        instance->boneMask = m_mask;
        PXGraphNode_Pose(m_overlay, m_factor, scratch, instance);
        if (scratch->boneCount == m_boneCount)
            PXGraphNode_Combine(frame, *scratch, m_factor, m_blendMode, m_weights);
    }
    instance->boneMask = mask;
}
