// The direction change node: its input's pose, turned by a control value
// added to the frame's angular speed.

#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodeCommon.h"

// Passes its input's timing through unchanged and lets the input fill the frame, then adds a turn
// to the frame's angular speed. Loading reads the per-cycle flag, the input reference and the
// control index in that order; copying takes the two settings and looks up the input's own copy.
// Without an input the pose pass leaves the frame untouched.
tPXDirectionChangeNode::~tPXDirectionChangeNode()
{
    FreeData();
}

void tPXDirectionChangeNode::FreeData()
{
    PXGraph_ReleaseNode(&m_input);
    tPXGraphNode::FreeData();
}

bool tPXDirectionChangeNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    const uint32_t v = PXGraphNode_TypeVersion(version);
    if (v < 5)
        return Refuse("direction change data below version 5 is not read");
    PXGraph_ReleaseNode(&m_input);
    uint32_t word = 0, control = 0;
    if (!in.U32(&word))
        return Refuse("the per-cycle word runs past the payload");
    // Version 5 data holds this word too, so it is read to keep the position, but it counts only
    // from version 6.
    m_perCycle = v >= 6 && word == 1 ? 1 : 0;
    if (!PXGraphNode_ReadInput(this, in, &m_input))
        return false;
    if (!in.U32(&control))
        return Refuse("the control index runs past the payload");
    m_control = int32_t(control);
    return true;
}

bool tPXDirectionChangeNode::CopyData(tPXGraphNode* source)
{
    auto* s = dynamic_cast<tPXDirectionChangeNode*>(source);
    if (!s || !tPXGraphNode::CopyData(source))
        return false;
    m_perCycle = s->m_perCycle;
    m_control = s->m_control;
    m_input = PXGraph_FindCopy(s->m_input);
    return true;
}

void tPXDirectionChangeNode::ComputeTiming(tPXGraphInstance* instance, tTiming* out)
{
    PXGraphNode_Timing(m_input, instance, out);
}

void tPXDirectionChangeNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    if (!m_input)
        return;
    m_input->EvaluatePose(frame, instance);
    m_evaluated = 1;
    // The raw control value is in degrees; an index out of range reads as 0 and adds no turn.
    float a = instance->GetControlRaw(m_control) * 0.017453292f;
    if (m_perCycle) {
        // An angle per cycle needs a cycle of some length.
        const float duration = instance->timing.duration;
        // For a control of 90, a is about 1.571; a duration of 500 makes it 3.142.
        a = duration > 0.0f ? a * 1000.0f / duration : 0.0f;
    }
    frame->rootVelocity.angularSpeed += a;
}
