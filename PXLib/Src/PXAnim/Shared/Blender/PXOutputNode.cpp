// The output node: the root of an animation graph's passes.

#include "PXChunkPayload.h"
#include "PXGraphNodeCommon.h"

// Passes timing and pose requests straight through to its single input, fixing its own weight at
// 1, and does nothing when no input is set.
tPXOutputNode::~tPXOutputNode()
{
    FreeData();
}

void tPXOutputNode::FreeData()
{
    PXGraph_ReleaseNode(&m_input);
    tPXGraphNode::FreeData();
}

bool tPXOutputNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    PXGraph_ReleaseNode(&m_input);
    return PXGraphNode_ReadInput(this, in, &m_input);
}

// The input is looked up among the copied nodes rather than shared, so the clone's passes stay
// inside the clone. A source of another node type is refused before its fields are touched.
bool tPXOutputNode::CopyData(tPXGraphNode* source)
{
    auto* s = dynamic_cast<tPXOutputNode*>(source);
    if (!s || !tPXGraphNode::CopyData(source))
        return false;
    m_input = PXGraph_FindCopy(s->m_input);
    return true;
}

void tPXOutputNode::ComputeTiming(tPXGraphInstance* instance, tTiming* out)
{
    PXGraphNode_Timing(m_input, instance, out);
}

void tPXOutputNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    m_evaluated = 1;
    m_weight = 1.0f;
    if (m_input)
        m_input->EvaluatePose(frame, instance);
}
