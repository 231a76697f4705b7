// The graph base: a node list by name, the animation list its animation
// nodes play, and copies whose nodes live in a group of their own.

#include <cstdio>
#include <cstring>

#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXGraph.h"

// Loading reads an animation list name and a table of node references, and PostLoad then finds the
// list and binds the animation nodes to it. Copying clones the nodes into a group named after the
// graph with "Data" added, and borrows the source's list pointer. FreeData undoes either kind,
// with IsCopy deciding who releases the list and whether the group is deleted. Both loading and
// refusing go through FreeData, so a graph holds either a complete node table or none.
tPXGraph::tType::tType() : tPXAsset::tType(kPXGraph_Code, "Graph") {}

tPXAsset::tType* PXGraph_GetType()
{
    static tPXGraph::tType* type = new tPXGraph::tType;
    return type;
}

tPXGraph::tPXGraph(const char* name) : tPXAssetReferenceable(name && *name ? name : "UnNamedGraph") {}

tPXGraph::~tPXGraph()
{
    FreeData();
}

tPXAsset::tType* tPXGraph::GetType()
{
    return PXGraph_GetType();
}

// Null comes back for an index out of range and also for a slot whose reference was not resolved.
tPXGraphNode* tPXGraph::GetNode(int32_t index)
{
    return index >= 0 && index < m_nodeCount ? m_nodes[index] : nullptr;
}

void tPXGraph::DrawDebugPanel(int32_t, int32_t) {}

tPXGraph* tPXGraph::Clone()
{
    return dynamic_cast<tPXGraph*>(PXAssetPool_CloneAsset(GetName(), GetTypeCode(), this, 0));
}

uint32_t tPXGraph::GetObjectSize()
{
    return uint32_t(sizeof(tPXGraph));
}

// Keeps only the first reason until the next ReadPayload clears it, and returns false so that
// callers can return its result directly.
bool tPXGraph::Refuse(const char* why)
{
    if (!m_error[0]) {
        std::snprintf(m_error, sizeof m_error, "%s", why);
        PXDebug_Printf("Graph %s refused: %s\n", GetName(), m_error);
    }
    // A refused graph stays in its group, unready: it gives back its nodes.
    FreeData();
    return false;
}

bool tPXGraph::LoadGraph(tPXChunkPayload& p, uint32_t version)
{
    FreeData();
    if (version < 1)
        return Refuse("version 0 is not read");
    uint32_t count = 0;
    if (!p.Raw(m_animListName, 32) || !p.U32(&count))
        return Refuse("the header runs past the payload");
    // A name may fill all 32 bytes, so the last one is forced to end the string.
    m_animListName[31] = 0;
    // Each reference takes 36 bytes, a 32-byte name and a 4-byte type code: with 100 bytes left, 2
    // nodes pass and 3 are refused. Dividing keeps a huge count from overflowing, and the check
    // comes before the allocation.
    if (count > p.Left() / 36)
        return Refuse("the node count runs past the payload");
    // The slots start out null, so FreeData can walk the whole table at any point of the load.
    m_nodes = new tPXGraphNode*[count ? count : 1]();
    m_nodeCount = int32_t(count);
    // The count check has already covered these bytes. A name that finds no node leaves its slot
    // null and does not fail the load.
    for (uint32_t i = 0; i < count; ++i)
        PXGraph_ReadInput(p, &m_nodes[i]);
    return true;
}

bool tPXGraph::ReadPayload(tPXFileReader& reader, uint32_t size, tPXChunkPayload& payload)
{
    m_error[0] = 0;
    return payload.Read(reader, size) || Refuse("the payload runs past the file");
}

bool tPXGraph::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload payload;
    return ReadPayload(reader, size, payload) && LoadGraph(payload, version);
}

bool tPXGraph::PostLoad(bool)
{
    // A list held from an earlier PostLoad is given back before the new lookup replaces it.
    if (m_animList)
        m_animList->Release();
    m_animList = dynamic_cast<tPXAnimList*>(PXAssetPool_GetAsset(m_animListName, kPXAnimList_Code, false));
    // A missing list is no failure: the graph loads with its animation nodes unbound.
    if (!m_animList)
        return true;
    for (int32_t i = 0; i < m_nodeCount; ++i)
        if (m_nodes[i] && m_nodes[i]->GetTypeCode() == kPXAnimationNode_Code)
            PXGraph_BindAnimationNode(m_nodes[i], m_animList);
    return true;
}

void tPXGraph::FreeData()
{
    for (int32_t i = 0; i < m_nodeCount; ++i)
        PXGraph_ReleaseNode(&m_nodes[i]);
    delete[] m_nodes;
    m_nodes = nullptr;
    m_nodeCount = 0;
    // CopyData takes the list pointer without a reference of its own, so a copy must not release
    // it.
    if (!IsCopy()) {
        if (m_animList)
            m_animList->Release();
        m_animList = nullptr;
        return;
    }
    m_animList = nullptr;
    // The copies of the nodes lived in a group of the copy's own; it goes
    // once they are all gone. The caller's current group stays current.
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    if (GetGroup() && PXAssetPool_SetCurrentGroup(GetGroup())) {
        char data[40];
        // This has to build the same name as CopyData does, cut to 39 characters in both places.
        std::snprintf(data, sizeof data, "%sData", GetName());
        PXAssetPool_DeleteGroup(data);
    }
    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
}

bool tPXGraph::CanReference(tPXAssetReferenceable* source, uint32_t)
{
    return source && source->GetType() == GetType();
}

bool tPXGraph::CopyFrom(tPXAssetReferenceable* source, uint32_t, bool failed)
{
    auto* graph = dynamic_cast<tPXGraph*>(source);
    return !failed && graph && CopyData(graph) && PostCopy();
}

bool tPXGraph::CopyData(tPXGraph* source)
{
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    if (GetGroup())
        PXAssetPool_SetCurrentGroup(GetGroup());
    char data[40];
    std::snprintf(data, sizeof data, "%sData", GetName());
    PXAssetPool_CreateGroup(data, false);
    PXAssetPool_EnterGroup(data);

    std::memcpy(m_animListName, source->m_animListName, sizeof m_animListName);
    m_animList = source->m_animList;
    // Unlike the list, the table belongs to the copy, since FreeData deletes it for copies too.
    m_nodes = new tPXGraphNode*[source->m_nodeCount > 0 ? source->m_nodeCount : 1]();
    m_nodeCount = source->m_nodeCount;
    // The clones are made while the data group is current. Nodes look up their inputs by name as
    // they are copied, so an input's copy can be found only if it comes earlier in the table.
    for (int32_t i = 0; i < m_nodeCount; ++i)
        m_nodes[i] = source->m_nodes[i] ? source->m_nodes[i]->Clone() : nullptr;

    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
    return true;
}

void tPXGraph::DebugDump(int32_t x, int32_t y)
{
    for (int32_t i = 0; i < m_nodeCount; ++i)
        if (m_nodes[i])
            m_nodes[i]->DebugDump(x, y);
}
