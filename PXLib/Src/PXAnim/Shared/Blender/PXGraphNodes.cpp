// The pieces every node type uses: timing records, the scratch frame, input
// and count reads, and the registration of the node types.

#include <algorithm>
#include <climits>
#include <unordered_set>
#include <vector>

#include "PXAnimList.h"
#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodeCommon.h"

void PXGraph_LerpTiming(const tPXGraphNode::tTiming& a, const tPXGraphNode::tTiming& b, float t,
                        tPXGraphNode::tTiming* out)
{
    const int32_t count = std::clamp(b.markerCount, 0, kPXGraph_MaxMarkers);
    out->duration = a.duration + t * (b.duration - a.duration);
    for (int32_t i = 0; i < count; ++i)
        out->markers[i] = a.markers[i] + t * (b.markers[i] - a.markers[i]);
    out->markerCount = count;
}

float PXGraph_SyncPhase(const tPXGraphNode::tTiming& own, const tPXGraphNode::tTiming& other, float x)
{
    // More markers than a record holds count as none.
    const int32_t k = other.markerCount;
    if (k <= 0 || k > kPXGraph_MaxMarkers)
        return x;
    const float* M = other.markers;
    const float* m = own.markers;
    bool raised = false;
    if (M[k - 1] > M[0] && x < M[0]) {
        x += 1.0f;
        raised = true;
    }
    for (int32_t i = 0; i < k; ++i) {
        const int32_t j = (i + 1) % k;
        const float a = M[i];
        float b = M[j];
        if (b <= a)
            b += 1.0f;
        // a <= x < b keeps b - a above 0.
        if (!(a <= x && x < b))
            continue;
        float d = m[j] - m[i];
        if (d <= 0.0f)
            d += 1.0f;
        const float result = m[i] + (x - a) / (b - a) * d;
        return result > 1.0f || (result == 1.0f && raised) ? result - 1.0f : result;
    }
    return x;
}

float PXGraph_Smoothstep(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

tPXNodeScratch::tPXNodeScratch() : m_frame(new tPXDisplayFrame)
{
    m_frame->Allocate(kPXGraphNode_ScratchBones, kPXGraphNode_ScratchBones);
}

tPXNodeScratch::~tPXNodeScratch() = default;

namespace {

// The inputs of a node of any type here (none for other types).
std::vector<tPXGraphNode*> InputsOf(tPXGraphNode* n)
{
    if (auto* o = dynamic_cast<tPXOutputNode*>(n))
        return {o->m_input};
    if (auto* d = dynamic_cast<tPXDirectionChangeNode*>(n))
        return {d->m_input};
    if (auto* o = dynamic_cast<tPXOperationNode*>(n))
        return {o->m_first, o->m_second};
    if (auto* f = dynamic_cast<tPXFeatherBlendNode*>(n))
        return {f->m_base, f->m_overlay};
    std::vector<tPXGraphNode*> out;
    if (auto* b = dynamic_cast<tPXBlendNode*>(n))
        for (int32_t i = 0; i < b->m_childCount; ++i)
            out.push_back(b->m_children[i].node);
    if (auto* r = dynamic_cast<tPXRandomizeNode*>(n))
        for (int32_t i = 0; i < r->m_childCount; ++i)
            out.push_back(r->m_children[i].node);
    return out;
}

// Whether `target` is `from` or one of the nodes its passes reach, each node
// visited once. A node reloaded in place can otherwise close a loop through
// nodes loaded after it, and the passes would recurse without end.
bool Reaches(tPXGraphNode* from, const tPXGraphNode* target)
{
    std::vector<tPXGraphNode*> open{from};
    std::unordered_set<const tPXGraphNode*> seen;
    while (!open.empty()) {
        tPXGraphNode* n = open.back();
        open.pop_back();
        if (!n || !seen.insert(n).second)
            continue;
        if (n == target)
            return true;
        for (tPXGraphNode* i : InputsOf(n))
            open.push_back(i);
    }
    return false;
}

}  // namespace

bool PXGraphNode_ReadInput(tPXGraphNode* self, tPXChunkPayload& in, tPXGraphNode** out)
{
    if (!PXGraph_ReadInput(in, out))
        return self->Refuse("an input reference runs past the payload");
    if (!*out)
        return true;
    // Every input holds a reference to its node: a node that only its load
    // holds is nobody's input, and no input of its can lead back to it. A
    // chain of nodes loads without walking the chain below each one.
    const bool held = self->GetRefCount() > 1;
    if (*out != self && (!held || !Reaches(*out, self)))
        return true;
    // Only the lookup's reference goes: a release would mark the node
    // itself as given up.
    const bool itself = *out == self;
    (*out)->DropRef();
    *out = nullptr;
    return self->Refuse(itself ? "the node names itself as its input" : "the node is among its input's own inputs");
    return true;
}

bool PXGraphNode_ReadCount(tPXGraphNode* self, tPXChunkPayload& in, uint32_t recordBytes, int32_t* out,
                           const char* what)
{
    uint32_t count = 0;
    *out = 0;
    if (!in.U32(&count))
        return self->Refuse(what);
    if (count > uint32_t(INT32_MAX) || count > in.Left() / recordBytes)
        return self->Refuse(what);
    *out = int32_t(count);
    return true;
}

void PXGraphNode_Timing(tPXGraphNode* input, tPXGraphInstance* instance, tPXGraphNode::tTiming* out)
{
    if (input)
        input->ComputeTiming(instance, out);
}

tPXGraphNode::tTiming PXGraphNode_FreshTiming(tPXGraphNode* input, tPXGraphInstance* instance)
{
    tPXGraphNode::tTiming t;
    PXGraphNode_Timing(input, instance, &t);
    return t;
}

void PXGraphNode_Pose(tPXGraphNode* input, float weight, tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    if (!input)
        return;
    input->m_weight = weight;
    input->EvaluatePose(frame, instance);
}

void PXGraphNode_Combine(tPXDisplayFrame* frame, const tPXDisplayFrame& scratch, float t, int32_t mode,
                         const float* weights)
{
    // Blend modes 0, 1, 2 are the frame's kinds 1, 2, 3.
    if (mode >= 0 && mode <= 2)
        frame->Blend(*frame, scratch, t, mode + 1, weights);
}

void PXGraphNode_BlendRoot(tPXDisplayFrame* frame, const tPXDisplayFrame& scratch, float t)
{
    PXAnim_InterpolateRootRecord(frame->rootVelocity, scratch.rootVelocity, t, &frame->rootVelocity);
}

namespace {

template <class T>
tPXAsset::tType* TypeOf()
{
    static auto* type = new typename T::tType;
    return type;
}

}  // namespace

#define PX_NODE_TYPE(T)                                                                                              \
    tPXAsset::tType* T::GetType()                                                                                    \
    {                                                                                                                \
        return TypeOf<T>();                                                                                          \
    }
PX_NODE_TYPE(tPXOutputNode)
PX_NODE_TYPE(tPXAnimationNode)
PX_NODE_TYPE(tPXBlendNode)
PX_NODE_TYPE(tPXMultiBlendNode)
PX_NODE_TYPE(tPXFeatherBlendNode)
PX_NODE_TYPE(tPXRandomizeNode)
PX_NODE_TYPE(tPXOperationNode)
PX_NODE_TYPE(tPXDirectionChangeNode)
PX_NODE_TYPE(tPXControlVarsNode)
#undef PX_NODE_TYPE

void PXGraphNodes_RegisterTypes()
{
    for (tPXAsset::tType* type :
         {TypeOf<tPXOutputNode>(), TypeOf<tPXAnimationNode>(), TypeOf<tPXBlendNode>(), TypeOf<tPXMultiBlendNode>(),
          TypeOf<tPXFeatherBlendNode>(), TypeOf<tPXRandomizeNode>(), TypeOf<tPXOperationNode>(),
          TypeOf<tPXDirectionChangeNode>(), TypeOf<tPXControlVarsNode>()})
        PXAssetPool_RegisterType(type);
}
