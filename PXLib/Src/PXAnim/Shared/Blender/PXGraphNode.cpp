// The graph node base: layout box and connectors, the node payload's base
// data, copies, the debug box, the playing instance's phase and controls.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PX2D.h"
#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXFont.h"
#include "PXGraph.h"

namespace {

// Holds what the node types share: reading the box, connectors and input references, copying them,
// and drawing the node for debugging. A node's load starts with ReadPayload, which clears the old
// error, then LoadBase, which frees old data before reading; any refusal frees the node again.
// Copies share the source's connector array, and IsCopy keeps them from deleting it. The playing
// instance's phase and control lookups are here as well, and the zoom below scales everything
// DebugDump draws.
float g_zoom = 0.75f;

}  // namespace

float PXGraph_GetZoom()
{
    return g_zoom;
}

void PXGraph_SetZoom(float zoom)
{
    g_zoom = zoom;
}

void PXGraph_DrawRect(float x, float y, float w, float h, uint32_t colour, bool filled)
{
    // The corners go row by row, so the outline below has to visit them as 0, 1, 3, 2 to go round
    // the box without crossing it.
    const tPX2DVertex v[4] = {{x, y, colour}, {x + w, y, colour}, {x, y + h, colour}, {x + w, y + h, colour}};
    if (filled) {
        PX2D_DrawPolygon(v, 4, 3);
        return;
    }
    PX2D_DrawLine(v[0], v[1], 3);
    PX2D_DrawLine(v[1], v[3], 3);
    PX2D_DrawLine(v[3], v[2], 3);
    PX2D_DrawLine(v[2], v[0], 3);
}

// ---------------------------------------------------------------------------
// Control values and instances.

void tPXControlValue::Set(float v)
{
    // The bounds may be stored in reverse, and std::clamp needs the lower one first.
    const float lo = std::min(minimum, maximum), hi = std::max(minimum, maximum);
    value = std::clamp(v, lo, hi);
}

void tPXGraphInstance::Advance(bool loopFlag)
{
    // The phase reached last time becomes the current one, so phase and nextPhase span the step
    // being played.
    phase = nextPhase;
    wrapped = 0;
    // A cycle of no length (a missing input, an animation without frame
    // rate) holds the phase where it is.
    if (!(timing.duration > 0.0f))
        return;
    // A step of 20 in a duration of 500 moves the phase by 0.04; a negative step plays backwards.
    nextPhase += step / timing.duration;
    if (loopFlag) {
        if (nextPhase > 1.0f) {
            // 1.25 wraps to 0.25. A phase of exactly 1 is not wrapped until a later step goes past
            // it.
            nextPhase -= std::floor(nextPhase);
            wrapped = 1;
        } else if (nextPhase < 0.0f) {
            // Truncation drops whole cycles towards zero, so -0.25 and -1.25 both become 0.75.
            nextPhase = nextPhase - std::trunc(nextPhase) + 1.0f;
            wrapped = 1;
        }
    } else if (nextPhase > 1.0f) {
        // Without looping the phase stops at the end, and finished stays set, as nothing here
        // clears it.
        nextPhase = 1.0f;
        finished = 1;
    } else if (nextPhase < 0.0f) {
        nextPhase = 0.0f;
    }
}

// Gives the value's place within its range: 15 between 10 and 30 is 0.25. A reversed range works
// too, as both differences change sign.
float tPXGraphInstance::GetControl(int32_t index) const
{
    if (!controls || index < 0 || index >= controlCount)
        return 0.0f;
    const tPXControlValue& c = controls[index];
    // An empty range would divide by zero, so its single bound is returned as it is.
    if (c.maximum == c.minimum)
        return c.minimum;
    return (c.value - c.minimum) / (c.maximum - c.minimum);
}

// Skips the scaling to the range, for callers that need the value in its own units, such as an
// angle.
float tPXGraphInstance::GetControlRaw(int32_t index) const
{
    if (!controls || index < 0 || index >= controlCount)
        return 0.0f;
    return controls[index].value;
}

// ---------------------------------------------------------------------------
// Input references.

bool PXGraph_ReadInput(tPXChunkPayload& payload, tPXGraphNode** out)
{
    *out = nullptr;
    // The extra zeroed byte ends a name that fills all 32 bytes.
    char name[33] = {};
    uint8_t code[4];
    if (!payload.Raw(name, 32) || !payload.Raw(code, 4))
        return false;
    // The type code is stored with its highest byte first.
    const uint32_t type = (uint32_t(code[0]) << 24) | (uint32_t(code[1]) << 16) | (uint32_t(code[2]) << 8) | code[3];
    // An empty name means that no input is connected: the read succeeds and the result stays null.
    if (!name[0])
        return true;
    tPXAsset* found = PXAssetPool_GetAsset(name, type, false);
    *out = dynamic_cast<tPXGraphNode*>(found);
    // The lookup's reference has no owner when the asset is not a graph node, so it is dropped
    // here.
    if (found && !*out)
        found->DropRef();
    return true;
}

tPXGraphNode* PXGraph_FindCopy(tPXGraphNode* sourceInput)
{
    if (!sourceInput)
        return nullptr;
    // The lookup goes by the source's name and type, so which node it finds depends on the group
    // that is current; tPXGraph::CopyData makes the copy's data group current first.
    tPXAsset* found = PXAssetPool_GetAsset(sourceInput->GetName(), sourceInput->GetTypeCode(), false);
    auto* node = dynamic_cast<tPXGraphNode*>(found);
    if (found && !node)
        found->DropRef();
    return node;
}

// Clearing the caller's pointer makes a second release do nothing, which matters because FreeData
// can run several times on one node.
void PXGraph_ReleaseNode(tPXGraphNode** node)
{
    if (*node)
        (*node)->Release();
    *node = nullptr;
}

// ---------------------------------------------------------------------------
// The node base.

tPXGraphNode::tType::tType() : tPXAsset::tType(kPXGraphNode_Code, "GraphNode") {}

tPXAsset::tType* PXGraphNode_GetType()
{
    static tPXGraphNode::tType* type = new tPXGraphNode::tType;
    return type;
}

tPXGraphNode::tPXGraphNode(const char* name) : tPXAssetReferenceable(name && *name ? name : "UnNamedNode") {}

tPXGraphNode::~tPXGraphNode()
{
    // A derived destructor has run its own FreeData by now; this call reaches only the base
    // version, which finds the connectors already cleared.
    FreeData();
}

tPXAsset::tType* tPXGraphNode::GetType()
{
    return PXGraphNode_GetType();
}

void tPXGraphNode::Reset(tPXGraphInstance*) {}

void tPXGraphNode::OnBlendComplete() {}

tPXGraphNode* tPXGraphNode::Clone()
{
    return dynamic_cast<tPXGraphNode*>(PXAssetPool_CloneAsset(GetName(), GetTypeCode(), this, 0));
}

uint32_t tPXGraphNode::GetObjectSize()
{
    return uint32_t(sizeof(tPXGraphNode));
}

void tPXGraphNode::FreeData()
{
    // A copy only borrows the array, so the source has to outlive its use by the copy.
    if (!IsCopy())
        delete[] m_connectors;
    m_connectors = nullptr;
    m_connectorCount = 0;
}

bool tPXGraphNode::Refuse(const char* why)
{
    if (!m_error[0]) {
        std::snprintf(m_error, sizeof m_error, "%s", why);
        PXDebug_Printf("Graph node %s refused: %s\n", GetName(), m_error);
    }
    // A refused node stays in its group, unready, for as long as the group
    // lives: it gives back the inputs it took, which would otherwise outlive
    // their own file (and the animations their nodes were bound to).
    FreeData();
    return false;
}

bool tPXGraphNode::ReadPayload(tPXFileReader& reader, uint32_t size, tPXChunkPayload& payload)
{
    m_error[0] = 0;
    return payload.Read(reader, size) || Refuse("the payload runs past the file");
}

bool tPXGraphNode::LoadBase(tPXChunkPayload& p, uint32_t version)
{
    FreeData();
    // The base version is the low byte alone; node types get their own version from the same word
    // through PXGraphNode_TypeVersion.
    if ((version & 0xFF) < 1)
        return Refuse("base version 0 is not read");
    uint32_t count = 0;
    if (!p.F32(&m_x) || !p.F32(&m_y) || !p.F32(&m_width) || !p.F32(&m_height) || !p.U32(&count))
        return Refuse("the box runs past the payload");
    // A connector is two floats, 8 bytes, so 20 bytes left allow at most 2. The reads in the loop
    // then need no checks.
    if (count > p.Left() / 8)
        return Refuse("the connector count runs past the payload");
    m_connectors = new tPoint[count ? count : 1];
    m_connectorCount = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        p.F32(&m_connectors[i].x);
        p.F32(&m_connectors[i].y);
        // Connectors are stored relative to the box's centre and kept relative to its corner: in a
        // box 100 wide, -50 becomes 0.
        m_connectors[i].x += m_width * 0.5f;
        m_connectors[i].y += m_height * 0.5f;
    }
    return true;
}

bool tPXGraphNode::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload payload;
    return ReadPayload(reader, size, payload) && LoadBase(payload, version);
}

bool tPXGraphNode::PostLoad(bool)
{
    return true;
}

bool tPXGraphNode::CanReference(tPXAssetReferenceable* source, uint32_t)
{
    // Each type has a single type object, so comparing pointers is enough to demand the same node
    // type.
    return source && source->GetType() == GetType();
}

bool tPXGraphNode::CopyFrom(tPXAssetReferenceable* source, uint32_t, bool failed)
{
    auto* node = dynamic_cast<tPXGraphNode*>(source);
    // The order matters: PostCopy runs only once CopyData has succeeded.
    return !failed && node && CopyData(node) && PostCopy();
}

bool tPXGraphNode::CopyData(tPXGraphNode* source)
{
    m_x = source->m_x;
    m_y = source->m_y;
    m_width = source->m_width;
    m_height = source->m_height;
    m_connectorCount = source->m_connectorCount;
    // The array is shared, not duplicated; FreeData relies on IsCopy to leave it to the source.
    m_connectors = source->m_connectors;
    return true;
}

void tPXGraphNode::DebugDump(int32_t x, int32_t y)
{
    const float zoom = g_zoom;
    // Zoom scales the layout position but not the x and y offset, so a graph's nodes keep their
    // places relative to each other.
    const float bx = float(x) + zoom * m_x, by = float(y) + zoom * m_y;
    PXGraph_DrawRect(bx, by, zoom * m_width, zoom * m_height, m_evaluated ? 0xC0808080u : 0x80404040u, true);
    PXGraph_DrawRect(bx, by, zoom * m_width, zoom * m_height, m_evaluated ? 0xFFFFFF00u : 0xFF000000u, false);
    for (int32_t i = 0; i < m_connectorCount; ++i)
        PXGraph_DrawRect(float(x) + zoom * (m_x + m_connectors[i].x - 3.0f),
                         float(y) + zoom * (m_y + m_connectors[i].y - 3.0f), 6.0f * zoom, 6.0f * zoom, 0xFFFFFF00u,
                         true);
    PXFont_DrawText(nullptr, 130, 0xFFFFFFFFu, GetName(), bx + zoom * m_width * 0.5f, by - 2.0f, nullptr, 1.0f, 1.0f);
}
