// The animation node: one animation of the graph's list, its cycle timed by
// the animation's frames and its sync markers read from the sync track.

#include <cstring>

#include "PXAnimList.h"
#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodeCommon.h"

// The graph's PostLoad binds its animation nodes through this.
void PXGraph_BindAnimationNode(tPXGraphNode* node, tPXAnimList* list)
{
    if (auto* a = dynamic_cast<tPXAnimationNode*>(node))
        a->Bind(list);
}

tPXAnimationNode::~tPXAnimationNode()
{
    FreeData();
}

void tPXAnimationNode::FreeData()
{
    // The animation belongs to the list the node was bound to, which the
    // node does not hold: unloaded, the node plays nothing until bound again.
    m_anim = nullptr;
    tPXGraphNode::FreeData();
}

bool tPXAnimationNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!ReadPayload(reader, size, in) || !LoadBase(in, version))
        return false;
    m_anim = nullptr;
    uint32_t index = 0;
    if (PXGraphNode_TypeVersion(version) >= 1 && !in.U32(&index))
        return Refuse("the animation index runs past the payload");
    m_animIndex = int32_t(index);
    return true;
}

bool tPXAnimationNode::CopyData(tPXGraphNode* source)
{
    auto* s = dynamic_cast<tPXAnimationNode*>(source);
    if (!s || !tPXGraphNode::CopyData(source))
        return false;
    m_animIndex = s->m_animIndex;
    m_anim = s->m_anim;
    return true;
}

void tPXAnimationNode::Bind(const tPXAnimList* list)
{
    m_anim = list ? list->GetAnim(m_animIndex) : nullptr;
}

void tPXAnimationNode::ComputeTiming(tPXGraphInstance* instance, tTiming* out)
{
    const tPXAnimData* data = m_anim ? m_anim->data : nullptr;
    if (data && data->frameCount == 0) {
        m_timing.duration = 1000.0f;
    } else if (data) {
        // A cycle runs from the first key to the last (a cyclic animation's
        // last key repeats its first), so the keys play at their own rate
        // and root motion covers the authored distance in one cycle; a
        // single key still lasts one frame. Without a frame rate the cycle
        // has no length (and never moves).
        const uint32_t spans = data->frameCount > 1 ? data->frameCount - 1 : data->frameCount;
        m_timing.duration = data->frameRate > 0.0f ? float(spans) / data->frameRate * 1000.0f : 0.0f;
        m_timing.markerCount = 0;
        const tPXAnimEventTrack* track = instance->syncTrack ? data->FindTrack(instance->syncTrack) : nullptr;
        const int32_t count = instance->syncMarkerCount;
        if (track && count > 0 && count <= kPXGraph_MaxMarkers && track->GetEventCount() == count) {
            for (int32_t i = 0; i < count; ++i)
                std::memcpy(&m_timing.markers[i], &track->GetEvent(i)->data, sizeof(float));
            m_timing.markerCount = count;
        }
    }
    *out = m_timing;
}

void tPXAnimationNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    m_evaluated = 1;
    const uint32_t frames = m_anim ? m_anim->GetFrameCount() : 0;
    if (!frames)
        return;
    float p = instance->phase;
    if (instance->timing.markerCount > 0 && instance->timing.markerCount == m_timing.markerCount)
        p = PXGraph_SyncPhase(m_timing, instance->timing, p);
    m_framePosition = p * float(frames - 1);
    frame->SampleAnimation(m_anim, m_framePosition, instance->boneMask);
}

void tPXAnimationNode::DebugDump(int32_t x, int32_t y)
{
    tPXGraphNode::DebugDump(x, y);
    const uint32_t frames = m_anim ? m_anim->GetFrameCount() : 0;
    if (!frames)
        return;
    const float zoom = PXGraph_GetZoom();
    const float bx = float(x) + zoom * m_x, by = float(y) + zoom * m_y;
    const float w = zoom * m_framePosition * m_width / float(frames);
    PXGraph_DrawRect(bx, by, w, zoom * 10.0f, m_evaluated ? 0xC0000000u : 0x80808000u, true);
    PXGraph_DrawRect(bx, by, w, zoom * 10.0f, m_evaluated ? 0xC0000000u : 0x80404040u, false);
}
