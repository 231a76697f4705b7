// Animation graphs: the output node, the sync track and one evaluation
// (timing pass, advance, pose pass) for a playing instance.

#include "PXAnimationGraph.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "PXChunkPayload.h"
#include "PXScreen.h"

tPXAnimationGraph::tType::tType() : tPXAsset::tType(kPXAnimationGraph_Code, "AnimationGraph") {}

tPXAsset* tPXAnimationGraph::tType::Create(const char* name)
{
    return new tPXAnimationGraph(name);
}

tPXAsset::tType* PXAnimationGraph_GetType()
{
    // Created on the first call and not deleted, so the pointer stays valid for the rest of the
    // run.
    static tPXAnimationGraph::tType* type = new tPXAnimationGraph::tType;
    return type;
}

tPXAnimationGraph::tPXAnimationGraph(const char* name) : tPXGraph(name) {}

tPXAnimationGraph::~tPXAnimationGraph()
{
    // Called here because, once the base destructor runs, a virtual call no longer reaches this
    // class's FreeData.
    FreeData();
}

tPXAsset::tType* tPXAnimationGraph::GetType()
{
    return PXAnimationGraph_GetType();
}

uint32_t tPXAnimationGraph::GetObjectSize()
{
    return uint32_t(sizeof(tPXAnimationGraph));
}

bool tPXAnimationGraph::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload p;
    if (!ReadPayload(reader, size, p) || !LoadGraph(p, version))
        return false;
    // Cleared before the version test, so loading data below version 3 does not leave the markers
    // of an earlier load.
    m_syncTrack[0] = 0;
    m_syncMarkerCount = 0;
    if (version < 3)
        return true;
    uint32_t count = 0;
    if (!p.Raw(m_syncTrack, sizeof m_syncTrack) || !p.U32(&count))
        return Refuse("the sync track runs past the payload");
    // The name comes as raw bytes that may fill the array, so the last one is forced to 0 to end
    // the string.
    m_syncTrack[sizeof m_syncTrack - 1] = 0;
    // Markers are kept in a ten-entry table.
    if (count > uint32_t(kPXGraph_MaxMarkers))
        return Refuse("the sync marker count is above 10");
    // Narrowed only after the unsigned test; 0xFFFFFFFF has been refused by then and cannot arrive
    // as -1.
    m_syncMarkerCount = int32_t(count);
    return true;
}

// Both pointers point into m_nodes and own nothing, so the search must run again after the nodes
// change, as PostLoad and PostCopy do. If several nodes share a type, the last one is taken.
void tPXAnimationGraph::FindOutputs()
{
    m_output = m_controlVars = nullptr;
    for (int32_t i = 0; i < m_nodeCount; ++i) {
        tPXGraphNode* n = m_nodes[i];
        if (!n)
            continue;
        if (n->GetTypeCode() == kPXOutputNode_Code)
            m_output = n;
        else if (n->GetTypeCode() == kPXControlVarsNode_Code)
            m_controlVars = n;
    }
}

bool tPXAnimationGraph::PostLoad(bool failed)
{
    tPXGraph::PostLoad(failed);
    FindOutputs();
    return true;
}

bool tPXAnimationGraph::CopyData(tPXGraph* source)
{
    if (!tPXGraph::CopyData(source))
        return false;
    // A source that is a graph of another type leaves the sync track as it was, and the copy still
    // succeeds.
    if (auto* s = dynamic_cast<tPXAnimationGraph*>(source)) {
        std::memcpy(m_syncTrack, s->m_syncTrack, sizeof m_syncTrack);
        m_syncMarkerCount = s->m_syncMarkerCount;
    }
    return true;
}

bool tPXAnimationGraph::PostCopy()
{
    FindOutputs();
    return true;
}

void tPXAnimationGraph::FreeData()
{
    tPXGraph::FreeData();
    // The nodes these pointed to went with the base's data; a null m_output makes Evaluate stop
    // early.
    m_output = m_controlVars = nullptr;
}

void tPXAnimationGraph::Reset(tPXGraphInstance* instance)
{
    instance->loop = m_loop;
    for (int32_t i = 0; i < m_nodeCount; ++i)
        if (m_nodes[i])
            m_nodes[i]->Reset(instance);
}

void tPXAnimationGraph::OnBlendComplete()
{
    for (int32_t i = 0; i < m_nodeCount; ++i)
        if (m_nodes[i])
            m_nodes[i]->OnBlendComplete();
}

void tPXAnimationGraph::Evaluate(tPXDisplayFrame* frame, tPXGraphInstance* instance)
{
    // Cleared even when there is no output, so that afterwards the flag marks just the nodes whose
    // pose this evaluation asked for. The debug drawing of the animation node picks its colours by
    // it.
    for (int32_t i = 0; i < m_nodeCount; ++i)
        if (m_nodes[i])
            m_nodes[i]->m_evaluated = 0;
    if (!m_output)
        return;
    if (m_syncMarkerCount > 0) {
        // The instance borrows the graph's own name buffer, and the pointer is set afresh on each
        // evaluation.
        instance->syncTrack = m_syncTrack;
        instance->syncMarkerCount = m_syncMarkerCount;
    } else {
        // The count may stay as it was: the animation node looks at it only after finding a track
        // by this name.
        instance->syncTrack = nullptr;
    }
    // The order matters. ComputeTiming makes blend nodes choose their children and fills the
    // instance's timing, Advance then moves the play, and EvaluatePose reads those choices
    // together with the new phase.
    m_output->ComputeTiming(instance, &instance->timing);
    instance->Advance(m_loop != 0);
    m_output->EvaluatePose(frame, instance);
}

void tPXAnimationGraph::DebugDumpFit(int32_t* x, int32_t* y)
{
    // The limits start crossed over, so a minX still above maxX afterwards means that no node was
    // met.
    float minX = 10000000.0f, minY = 10000000.0f, maxX = -10000000.0f, maxY = -10000000.0f;
    for (int32_t i = 0; i < m_nodeCount; ++i) {
        const tPXGraphNode* n = m_nodes[i];
        if (!n)
            continue;
        minX = std::min(minX, n->m_x);
        minY = std::min(minY, n->m_y);
        maxX = std::max(maxX, n->m_x + n->m_width);
        maxY = std::max(maxY, n->m_y + n->m_height);
    }
    if (minX > maxX)
        return;  // no node to show
    // A box of no width or height does not limit the zoom that way.
    const float inf = std::numeric_limits<float>::infinity();
    const float w = maxX - minX, h = maxY - minY;
    // On a screen 1280 wide with x = 20, nodes spanning 1880 units get (640 + 320 - 20) / 1880 =
    // 0.5.
    const float zx = w > 0.0f ? (float(PXScreen_GetWidth()) / 2.0f + 320.0f - float(*x)) / w : inf;
    const float zy = h > 0.0f ? (float(PXScreen_GetHeight()) / 2.0f + 240.0f - float(*y)) / h : inf;
    const float zoom = std::min(zx, zy);
    // Both are infinite when the box has neither width nor height; the current zoom is then kept.
    if (zoom != inf)
        PXGraph_SetZoom(zoom);
    *x = int32_t(float(*x) - PXGraph_GetZoom() * minX);
    *y = int32_t(float(*y) - PXGraph_GetZoom() * minY);
    // The origin has been shifted to bring the leftmost node to the caller's x: with minX 100 and
    // zoom 0.5, x = 20 became -30, and -30 + 0.5 * 100 is 20 again. The call names the base class
    // because this class's DebugDump would come straight back here.
    tPXGraph::DebugDump(*x, *y);
}

void tPXAnimationGraph::DebugDump(int32_t x, int32_t y)
{
    DebugDumpFit(&x, &y);
}

void tPXAnimationGraph::DrawDebugPanel(int32_t x, int32_t y)
{
    DebugDump(x + 20, y);
    // The zoom is shared by all graph drawing and the fit above may have changed it, so a fixed
    // value is put back.
    PXGraph_SetZoom(0.75f);
}
