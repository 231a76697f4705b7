// The operation node: the first input's pose plus or minus the second's.

#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodeCommon.h"

// Poses the first input into the frame and the second into a scratch frame, then adds or subtracts
// the scratch in place. The first input leads: its timing is computed last and its pose is the
// base. Both inputs are counted references, released before a reload and on freeing.
tPXOperationNode::~tPXOperationNode()
{
    FreeData();
}

void tPXOperationNode::FreeData()
{
    PXGraph_ReleaseNode(&m_first);
    PXGraph_ReleaseNode(&m_second);
    tPXGraphNode::FreeData();
}

bool tPXOperationNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    PXGraph_ReleaseNode(&m_first);
    PXGraph_ReleaseNode(&m_second);
    m_add = 0;
    // Payloads below type version 2 carry no kind word, so they keep the zero set above and
    // subtract.
    if (PXGraphNode_TypeVersion(version) >= 2 && !in.U32(&m_add))
        return Refuse("the operation kind runs past the payload");
    return PXGraphNode_ReadInput(this, in, &m_first) && PXGraphNode_ReadInput(this, in, &m_second);
}

bool tPXOperationNode::CopyData(tPXGraphNode* source)
{
    auto* s = dynamic_cast<tPXOperationNode*>(source);
    if (!s || !tPXGraphNode::CopyData(source))
        return false;
    m_add = s->m_add;
    m_first = PXGraph_FindCopy(s->m_first);
    m_second = PXGraph_FindCopy(s->m_second);
    return true;
}

void tPXOperationNode::ComputeTiming(tPXGraphInstance* instance, tTiming* out)
{
    // The first input's timing stands.
    PXGraphNode_Timing(m_second, instance, out);
    PXGraphNode_Timing(m_first, instance, out);
}

void tPXOperationNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    m_evaluated = 1;
    if (m_first)
        m_first->EvaluatePose(frame, instance);
    if (m_second)
        m_second->EvaluatePose(m_scratch.Get(), instance);
    // With only a second input, its pose stays in the scratch frame and the caller's frame is left
    // untouched.
    if (!m_first || !m_second)
        return;
    if (m_add)
        frame->Add(*m_scratch.Get());
    else
        frame->Subtract(*m_scratch.Get());
}
