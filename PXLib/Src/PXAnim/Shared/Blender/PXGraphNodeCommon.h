#pragma once
// What the node types share: checked reads of inputs and counts, null-safe
// passes over an input, and the combination of a second pose into a frame.

#include <cstdint>
#include <memory>

#include "PXGraphNodes.h"

class tPXChunkPayload;

// The node type's own version: the high byte of the version word.
inline uint32_t PXGraphNode_TypeVersion(uint32_t version)
{
    return (version >> 8) & 0xFF;
}
// Reads an input reference; false, refused, for a payload too short or a
// node naming itself as its input.
bool PXGraphNode_ReadInput(tPXGraphNode* self, tPXChunkPayload& in, tPXGraphNode** out);
// Reads a count of records of `recordBytes` each; false, refused, for a
// negative count or one whose records the payload cannot hold.
bool PXGraphNode_ReadCount(tPXGraphNode* self, tPXChunkPayload& in, uint32_t recordBytes, int32_t* out,
                           const char* what);
// The input's timing into `out`; nothing for a null input.
void PXGraphNode_Timing(tPXGraphNode* input, tPXGraphInstance* instance, tPXGraphNode::tTiming* out);
// The input's timing into a zeroed record.
tPXGraphNode::tTiming PXGraphNode_FreshTiming(tPXGraphNode* input, tPXGraphInstance* instance);
// The input's pose into the frame after its weight is set; nothing for a
// null input.
void PXGraphNode_Pose(tPXGraphNode* input, float weight, tPXDisplayFrame* frame, tPXGraphInstance* instance);
// Combines `scratch` into `frame` by factor t: blend mode 0 interpolates,
// 1 adds, 2 subtracts, any other combines nothing.
void PXGraphNode_Combine(tPXDisplayFrame* frame, const tPXDisplayFrame& scratch, float t, int32_t mode,
                         const float* weights = nullptr);
// Moves the frame's root velocity record toward the scratch frame's by t.
void PXGraphNode_BlendRoot(tPXDisplayFrame* frame, const tPXDisplayFrame& scratch, float t);

// Child arrays of records with a `node` input: released, and copied with
// every input found again in the clone group.
template <class C>
void PXGraphNode_FreeChildren(std::unique_ptr<C[]>& children, int32_t& count)
{
    for (int32_t i = 0; i < count; ++i)
        PXGraph_ReleaseNode(&children[i].node);
    children.reset();
    count = 0;
}
template <class C>
void PXGraphNode_CopyChildren(std::unique_ptr<C[]>& children, int32_t& count, const C* source, int32_t sourceCount)
{
    children.reset(new C[size_t(sourceCount)]);
    count = sourceCount;
    for (int32_t i = 0; i < count; ++i) {
        children[i] = source[i];
        children[i].node = PXGraph_FindCopy(source[i].node);
    }
}
