// State nodes: the animation graph a state plays and its transitions.

#include <strings.h>

#include <cstring>

#include "PXChunkPayload.h"
#include "PXStateGraph.h"

namespace {

// One stored transition is 4 skipped bytes, a 32-byte name, a 4-byte blend time, two 4-byte words
// and a 32-byte target: 80 in all. The reads in Load must keep adding up to this.
constexpr uint32_t kTransitionBytes = 80;

}  // namespace

tPXStateNode::tType::tType() : tPXAsset::tType(kPXStateNode_Code, "StateNode") {}

tPXAsset* tPXStateNode::tType::Create(const char* name)
{
    return new tPXStateNode(name);
}

tPXAsset::tType* PXStateNode_GetType()
{
    static tPXStateNode::tType* type = new tPXStateNode::tType;
    return type;
}

tPXStateNode::tPXStateNode(const char* name) : tPXGraphNode(name) {}

tPXStateNode::~tPXStateNode()
{
    FreeData();
}

tPXAsset::tType* tPXStateNode::GetType()
{
    return PXStateNode_GetType();
}

uint32_t tPXStateNode::GetObjectSize()
{
    return uint32_t(sizeof(tPXStateNode));
}

void tPXStateNode::EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    if (m_graph)
        m_graph->Evaluate(frame, instance);
}

// Case is ignored and the first match wins. The result points into m_transitions, so it dies with
// that array.
const tPXStateNode::tTransition* tPXStateNode::FindTransition(const char* name) const
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < m_transitionCount; ++i)
        if (strcasecmp(m_transitions[i].name, name) == 0)
            return &m_transitions[i];
    return nullptr;
}

void tPXStateNode::FreeData()
{
    if (m_graph)
        m_graph->Release();
    m_graph = nullptr;
    // CopyData hands out the source's array pointer instead of a new array, so a copy must not
    // delete it, or it would be freed twice.
    if (!IsCopy())
        delete[] m_transitions;
    m_transitions = nullptr;
    m_transitionCount = 0;
    m_default = nullptr;
    m_defaultName[0] = 0;
    tPXGraphNode::FreeData();
}

bool tPXStateNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload p;
    if (!ReadPayload(reader, size, p) || !LoadBase(p, version))
        return false;
    // The low byte of the version plays no part here: 0x0300 and 0x0301 both give 3.
    const uint32_t v = version >> 8;
    char graphName[33] = {};
    if (!p.Raw(graphName, 32))
        return Refuse("the graph name runs past the payload");
    if (graphName[0])
        m_graph = dynamic_cast<tPXAnimationGraph*>(PXAssetPool_GetAsset(graphName, kPXAnimationGraph_Code, false));
    if (v < 2)
        return true;
    uint32_t count = 0;
    if (!p.U32(&count))
        return Refuse("the transition count runs past the payload");
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: 250 bytes left
    // allow 3 transitions. Passing this lets the reads in the loop go unchecked.
    if (count > p.Left() / kTransitionBytes)
        return Refuse("the transition count runs past the payload");
    m_transitions = new tTransition[count ? count : 1];
    m_transitionCount = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        tTransition& t = m_transitions[i];
        p.Skip(4);
        p.Raw(t.name, 32);
        p.F32(&t.blendTime);
        p.U32(&t.unused[0]);
        p.U32(&t.unused[1]);
        p.Raw(t.target, 32);
        t.name[31] = t.target[31] = 0;
    }
    if (v < 3)
        return true;
    uint32_t loop = 0;
    if (!p.U32(&loop) || !p.Raw(m_defaultName, 32))
        return Refuse("the loop flag and default transition run past the payload");
    m_defaultName[31] = 0;
    // The loop flag is kept on the graph, not on this node, so it is dropped when no graph was
    // found.
    if (m_graph)
        m_graph->m_loop = loop != 0;
    if (m_defaultName[0])
        m_default = FindTransition(m_defaultName);
    return true;
}

bool tPXStateNode::CopyData(tPXGraphNode* source)
{
    if (!tPXGraphNode::CopyData(source))
        return false;
    auto* s = dynamic_cast<tPXStateNode*>(source);
    if (!s)
        return false;
    if (s->m_graph) {
        m_graph = dynamic_cast<tPXAnimationGraph*>(s->m_graph->Clone());
        if (m_graph)
            m_graph->m_loop = s->m_graph->m_loop;
    }
    m_transitionCount = s->m_transitionCount;
    // The array is shared with the source, which is why m_default can be copied as a plain pointer
    // below. The source's array must outlive this node's use of it.
    m_transitions = s->m_transitions;
    std::memcpy(m_defaultName, s->m_defaultName, sizeof m_defaultName);
    m_default = s->m_default;
    return true;
}
