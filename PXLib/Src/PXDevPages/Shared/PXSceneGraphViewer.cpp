// The scene-graph viewer and a container's debug page: its "Display Tree"
// entry and its debug text.

#include "PXSceneGraphViewer.h"

#include "MS3DCull.h"
#include "PX2D.h"
#include "PXAssetDebugList.h"
#include "PXCamera.h"
#include "PXFont.h"
#include "PXInput.h"
#include "PXScreen.h"
#include "PXSysServices.h"
#include "PXWorldNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kHiddenBits = PXWORLDNODE_HIDDEN | PXWORLDNODE_HIDDEN_OTHER;
constexpr uint32_t kExitButton = 0x800000u;
constexpr uint32_t kScatterButton = 0x80u;
constexpr uint32_t kResetButton = 0x40u;

using tNode = tPXSceneGraphViewer::tNode;

// The search covers only the ancestors of the node being visited, not every node seen so far. A
// node reachable through two parents is therefore visited under both, while a link back to an
// ancestor is stopped.
bool OnPath(const std::vector<const tPXWorldNode_Base*>& path, const tPXWorldNode_Base* node)
{
    return std::find(path.begin(), path.end(), node) != path.end();
}

// Takes the lists in the order given and skips entries that hold no node. The next entry is read
// after f returns, so f must not unlink or free the entry it was reached through.
template <class F>
void ForEachChild(tPXWorldNode_List* node, std::initializer_list<int> lists, F f)
{
    for (int list : lists)
        for (auto* e = node->Head(list); e; e = static_cast<tPXWorldNode_Base::tEntry*>(e->GetNext()))
            if (tPXWorldNode_Base* child = e->Value())
                f(child);
}

// Bit 6 marks nodes that are hidden or culled; a node without a state takes
// its parent's. A node met again on its own path is not descended into.
void FlagTree(tPXWorldNode_Base* node, int32_t parentState, std::vector<const tPXWorldNode_Base*>& path)
{
    // The resolved state, not the raw one, is handed down. If a parent is culled and its child and
    // grandchild both hold zero, all three count as culled.
    const int32_t state = node->m_cullState ? node->m_cullState : parentState;
    if ((node->m_flags & kHiddenBits) || state == PXCULL_CULLED)
        node->m_flags |= PXWORLDNODE_HIDDEN_OTHER;
    else
        node->m_flags &= ~PXWORLDNODE_HIDDEN_OTHER;
    auto* list = dynamic_cast<tPXWorldNode_List*>(node);
    if (!list)
        return;
    path.push_back(node);
    // The hidden list is walked here although Build leaves it out, so nodes that get no place in
    // the drawn tree still have their flag updated.
    ForEachChild(list, {tPXWorldNode_List::kIndependent, tPXWorldNode_List::kInherit, tPXWorldNode_List::kHidden},
                 [&](tPXWorldNode_Base* child) {
                     if (!OnPath(path, child))
                         FlagTree(child, state, path);
                 });
    path.pop_back();
}

// The remainder is 0 to 9999, so the result runs from 0 to 9.999. Build passes it through Unit, so
// only the ratio of two results matters: 3 and 4 become 0.6 and 0.8.
float Random01()
{
    return float(std::rand() % 10000) / 1000.0f;
}

// Scales v to length one. A zero vector has no direction and becomes (1, 0, 0), which avoids a
// division by zero and gives Layout something to work with when two siblings sit on the same
// point.
pvector Unit(const pvector& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? pvector(v.x / length, v.y / length, v.z / length) : pvector(1.0f, 0.0f, 0.0f);
}

// Mirrors the world node and its children, recursively, as a tree of tNode. Each tNode owns its
// children, while parent and node are plain pointers. The parent pointer stays good because the
// tNode is on the heap and does not move when its unique_ptr does; the world nodes must outlive
// the mirror, since DrawNode calls into them.
std::unique_ptr<tNode> Build(tPXWorldNode_Base* node, tNode* parent, int32_t depth,
                             std::vector<const tPXWorldNode_Base*>& path)
{
    auto out = std::make_unique<tNode>();
    out->node = node;
    out->parent = parent;
    out->depth = depth;
    out->name = node->GetName();
    out->cullState = node->m_cullState;
    out->colour = PXSceneGraph_GetSettings().unusedColour;
    // Neither component is negative, so new nodes start within one quarter of the circle around
    // their parent, and Layout spreads them over the following frames.
    out->position = Unit(pvector(Random01(), Random01(), 0.0f));
    auto* list = dynamic_cast<tPXWorldNode_List*>(node);
    if (!list)
        return out;
    path.push_back(node);
    ForEachChild(list, {tPXWorldNode_List::kIndependent, tPXWorldNode_List::kInherit}, [&](tPXWorldNode_Base* child) {
        if (!OnPath(path, child))
            out->children.push_back(Build(child, out.get(), depth + 1, path));
    });
    path.pop_back();
    return out;
}

void Label(const char* text, float x, float y, uint32_t colour, uint32_t flags)
{
    PXFont_DrawText(nullptr, flags, colour, text, x, y, nullptr, 1.0f, 1.0f);
}

}  // namespace

// The settings are a function-local static, created on the first call and shared by reference. The
// zoom changed in Step therefore carries over to the next viewer, whereas the pan belongs to one
// viewer.
tPXSceneGraphSettings& PXSceneGraph_GetSettings()
{
    static tPXSceneGraphSettings settings;
    return settings;
}

tPXSceneGraphViewer::tPXSceneGraphViewer(tPXWorldNode_List* root)
{
    // Each walk pops what it pushes, so path is empty again when Build starts.
    std::vector<const tPXWorldNode_Base*> path;
    FlagTree(root, root->m_cullState, path);
    m_root = Build(root, nullptr, 0, path);
    // The root is placed from the pan alone, so its random direction is replaced with zero.
    m_root->position = pvector(0, 0, 0);
}

// Applies one frame of input to the view and returns false when the viewer should close. During
// the opening wait it returns true early, so zoom, pan and pointer stay as they are.
bool tPXSceneGraphViewer::Step(const tPXInputState& state, float tenths)
{
    if (m_waiting) {
        // Opening waits until the choosing press is let go.
        if (state.buttons != 0)
            return true;
        m_waiting = false;
    }
    if (state.buttons & kExitButton)
        return false;
    tPXSceneGraphSettings& s = PXSceneGraph_GetSettings();
    // Zoom is settled before pan because pan is divided by it, and the lower limit of 0.1 keeps
    // that division away from zero. At zoom 2 the same input pans half as far as at zoom 1.
    s.zoom = std::clamp(s.zoom + (state.z1 - state.z2) * s.zoomSpeed * tenths, 0.1f, 32.0f);
    m_panX += tenths * s.panSpeed * (state.x1 - state.x2) / s.zoom;
    m_panY += tenths * s.panSpeed * (state.y1 - state.y2) / s.zoom;
    m_scatter = (state.buttons & kScatterButton) != 0;
    if (state.buttons & kResetButton) {
        s.zoom = 1.0f;
        m_panX = m_panY = 0.0f;
    }
    // Without an active pointer the last position is kept, so the cross does not jump.
    if (state.pointerActive) {
        m_pointerX = state.pointerX;
        m_pointerY = state.pointerY;
    }
    return true;
}

bool tPXSceneGraphViewer::Shown(const tNode* node) const
{
    return PXSceneGraph_GetSettings().showLeaves || !node->children.empty();
}

// Runs one relaxation step per frame over the whole tree. A node's position is only a direction
// from its parent; the drawn distance comes from the parent's springLength. Forces for all
// siblings are summed first and applied in a later loop, so each sibling is measured against
// positions from the same moment.
void tPXSceneGraphViewer::Layout(tNode* node, int32_t depth)
{
    // Links shorten with depth, and a node with fewer than two children gets a short link. A root
    // with three children gets 120 / 1 = 120, and a node at depth 1 with one child gets 20 / 2 =
    // 10.
    const float scale = node->children.size() < 2 ? 20.0f : 120.0f;
    node->springLength = scale / float(depth + 1);
    for (auto& child : node->children) {
        if (m_scatter)
            child->position = pvector(float(std::rand() % 1000) / 100.0f - 5.0f,
                                      float(std::rand() % 1000) / 100.0f - 5.0f, 0.0f);
        child->force = pvector(0, 0, 0);
    }
    for (auto& child : node->children) {
        for (auto& other : node->children) {
            if (other == child || !Shown(other.get()))
                continue;
            const pvector d = other->position - child->position;
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // The force points towards the other sibling and is subtracted later, so a positive
            // strength pushes the two apart. Unit directions are at most 2 apart, so outside a
            // scatter the strength stays positive. A sibling with children pushes harder: at
            // distance 1 it gives 7, a leaf 3.
            const float strength = (other->children.empty() ? 4.0f : 8.0f) - distance;
            const pvector u = Unit(d);
            child->force = child->force + pvector(u.x * strength, u.y * strength, u.z * strength);
        }
        // Pushes the children along the direction this node itself takes from its parent, so
        // branches grow outwards instead of folding back. With a unit position the strength is 16
        // - 1 = 15, a shift of 0.15 after the 0.01 factor. The root has no such direction and is
        // skipped.
        if (node->parent) {
            const pvector& q = node->position;
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
            const pvector u = Unit(pvector(-q.x, -q.y, -q.z));
            child->force = child->force + pvector(u.x * (16.0f - length), u.y * (16.0f - length), u.z * (16.0f - length));
        }
    }
    for (auto& child : node->children) {
        child->position = Unit(child->position - pvector(child->force.x * 0.01f, child->force.y * 0.01f,
                                                         child->force.z * 0.01f));
        // The child's new position must be in place first, because the call uses it to push the
        // grandchildren.
        Layout(child.get(), depth + 1);
    }
}

// Draws the link to the parent and recurses, parents first, because a child's screen point is
// computed from its parent's. Returning early drops the whole subtree. The root is exempt from the
// leaf test, so a root without children is still drawn.
void tPXSceneGraphViewer::DrawNode(tNode* node, int32_t depth)
{
    const tPXSceneGraphSettings& s = PXSceneGraph_GetSettings();
    if (depth > s.deepestLevel || (node->parent && !Shown(node)))
        return;
    // The cull state is asked for again each frame against the current camera. A node without a
    // process object keeps the unused colour set by Build, and an unlisted state leaves the
    // previous colour.
    if (tPXWorldProcessAPI* object = node->node->GetProcessAPI()) {
        node->cullState = object->Cull(0, PXScreen_GetCurrentCamera());
        switch (node->cullState) {
        case PXCULL_CULLED: node->colour = s.culledColour; break;
        case PXCULL_SCISSORED: node->colour = s.scissoredColour; break;
        case PXCULL_UNSCISSORED: node->colour = s.unscissoredColour; break;
        case PXCULL_ONSCREEN: node->colour = s.onScreenColour; break;
        default: break;
        }
    }
    if (!node->parent) {
        node->screen = pvector(320.0f + m_panX, 240.0f + m_panY, 0.0f);
    } else {
        const float k = node->parent->springLength * s.zoom;
        node->screen = node->parent->screen - pvector(node->position.x * k, node->position.y * k, 0.0f);
        PX2D_DrawThickLine({node->parent->screen.x, node->parent->screen.y, node->colour},
                           {node->screen.x, node->screen.y, node->colour}, node->colour, 2.0f);
    }
    m_drawn.push_back(node);
    for (auto& child : node->children)
        DrawNode(child.get(), depth + 1);
}

void tPXSceneGraphViewer::Draw()
{
    const tPXSceneGraphSettings& s = PXSceneGraph_GetSettings();
    Label("Scene Graph Viewer", 320.0f, 20.0f, 0xFFFFFFFFu, PXFONT_ALIGN_CENTRE);
    const uint32_t cross = 0xFF4040FFu;
    PX2D_DrawThickLine({m_pointerX - 40.0f, m_pointerY, cross}, {m_pointerX + 40.0f, m_pointerY, cross}, cross, 2.0f);
    PX2D_DrawThickLine({m_pointerX, m_pointerY - 40.0f, cross}, {m_pointerX, m_pointerY + 40.0f, cross}, cross, 2.0f);
    // Layout consumes the scatter request, so it is cleared straight afterwards, and it must run
    // before DrawNode, which needs this frame's springLength and positions.
    Layout(m_root.get(), 0);
    m_scatter = false;
    // The list holds plain pointers into the tree and is rebuilt each frame, so only nodes drawn
    // this frame can be selected.
    m_drawn.clear();
    DrawNode(m_root.get(), 0);
    m_selected = nullptr;
    // Starting from the selection radius means a node further away than that is not picked. Each
    // hit shrinks the limit, leaving the nearest node; on a tie the one drawn later wins.
    float best = s.selectionRadius;
    for (const tNode* n : m_drawn) {
        const float dx = n->screen.x - m_pointerX, dy = n->screen.y - m_pointerY;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d <= best) {
            best = d;
            m_selected = n;
        }
    }
    // Labels need a second pass because the selected colour is known only after all nodes are
    // compared. It also puts the text after the link lines in drawing order.
    for (const tNode* n : m_drawn) {
        Label(n->name.c_str(), n->screen.x - 1.0f, n->screen.y - 1.0f, s.shadowColour, PXFONT_ALIGN_CENTRE);
        Label(n->name.c_str(), n->screen.x, n->screen.y, n == m_selected ? s.selectedColour : n->colour,
              PXFONT_ALIGN_CENTRE);
    }
    const struct {
        const char* name;
        uint32_t colour;
    } legend[] = {{"OnScreen", s.onScreenColour},      {"UnscisoredColor", s.unscissoredColour},
                  {"ScisoredColor", s.scissoredColour}, {"CulledColor", s.culledColour},
                  {"UnusedColor", s.unusedColour},      {"SelectedColor", s.selectedColour}};
    float y = 256.0f;
    for (const auto& l : legend) {
        Label(l.name, 20.0f, y, l.colour, 0);
        y += 16.0f;
    }
}

int PXSceneGraph_Run(tPXWorldNode_List* root)
{
    if (!root)
        return tPXAssetDebugList::kActionStay;
    tPXSceneGraphViewer viewer(root);
    uint32_t last = PXSys_GetTime();
    PXAssetDebugList_RunStateView(
        [&](const tPXInputState& state) {
            const uint32_t now = PXSys_GetTime();
            // The time between two steps, divided by 100, scales zoom and pan, so their speed does
            // not depend on the frame rate.
            const float tenths = float(PXSys_TimeDiff(last, now)) / 100.0f;
            last = now;
            return viewer.Step(state, tenths);
        },
        [&] { viewer.Draw(); });
    return tPXAssetDebugList::kActionStay;
}

// Builds the text for DebugDump, one string per line. The node must not be null. Names that
// overrun the line buffer are cut by snprintf, not written past its end.
std::vector<std::string> PXWorldNode_DebugLines(tPXWorldNode_List* node)
{
    static const char* const kCullNames[] = {"PXCULL_UNDEFINED", "PXCULL_CULLED", "PXCULL_SCISSORED",
                                             "PXCULL_UNSCISSORED", "PXCULL_ONSCREEN"};
    std::vector<std::string> lines;
    char line[640];
    lines.push_back("Interface");
    tPXWorldProcessAPI* object = node->GetProcessAPI();
    tPXAsset* asset = object ? object->GetAsset() : nullptr;
    std::snprintf(line, sizeof line, "\tAsset:\t%s", asset ? asset->GetName() : "NULL");
    lines.push_back(line);
    if (node->GetParent())
        std::snprintf(line, sizeof line, "\tParent:\t%s", node->GetParent()->GetName());
    else
        std::snprintf(line, sizeof line, "\tParent:\tNONE");
    lines.push_back(line);
    const int32_t flags = node->GetFlags();
    std::snprintf(line, sizeof line, "\tVis Relationship: %s",
                  (flags & 1) ? "Inherits Visibility" : "Independent Visibility");
    lines.push_back(line);
    std::snprintf(line, sizeof line, "\tSpace Relationship: %s", (flags & PXWORLDNODE_LOCAL) ? "Local Space" : "World Space");
    lines.push_back(line);
    lines.push_back("\tProcessing Enabled: Yes");
    lines.push_back("State");
    const int32_t state = node->GetCullState();
    int index = 0;
    switch (state) {
    case PXCULL_CULLED: index = 1; break;
    case PXCULL_SCISSORED: index = 2; break;
    case PXCULL_UNSCISSORED: index = 3; break;
    case PXCULL_ONSCREEN: index = 4; break;
    default: break;
    }
    // State zero gets the hint because such a node takes its parent's state, as in FlagTree. Any
    // other unlisted value also prints as undefined, but without the hint.
    std::snprintf(line, sizeof line, "\tVisibility:\t%s%s", kCullNames[index], state == 0 ? "(See Parent)" : "");
    lines.push_back(line);
    // Counts direct entries only, and includes entries without a node, which ForEachChild would
    // skip.
    int counts[tPXWorldNode_List::kListCount] = {};
    for (int list = 0; list < tPXWorldNode_List::kListCount; ++list)
        for (auto* e = node->Head(list); e; e = static_cast<tPXWorldNode_Base::tEntry*>(e->GetNext()))
            ++counts[list];
    std::snprintf(line, sizeof line, "\t%d\tChildren (No Inherit Visibility)", counts[tPXWorldNode_List::kIndependent]);
    lines.push_back(line);
    std::snprintf(line, sizeof line, "\t%d\tChildren (Inherit Visibility)", counts[tPXWorldNode_List::kInherit]);
    lines.push_back(line);
    std::snprintf(line, sizeof line, "\t%d\tChildren (Hidden)", counts[tPXWorldNode_List::kHidden]);
    lines.push_back(line);
    return lines;
}

namespace {
int RunViewerItem(void* node)
{
    return PXSceneGraph_Run(static_cast<tPXWorldNode_List*>(node));
}
}  // namespace

// The menu must be a tPXAssetDebugList behind the void pointer. The item's user pointer is made
// from a tPXWorldNode_List pointer, and RunViewerItem casts back to that same type; the two must
// stay matched.
void tPXWorldNode_List::DebugMenu(void* menu)
{
    if (menu)
        static_cast<tPXAssetDebugList*>(menu)->AddItem(nullptr, RunViewerItem, static_cast<void*>(this), nullptr,
                                                       "Display Tree");
}

void tPXWorldNode_List::DebugDump(int32_t x, int32_t y)
{
    float line = float(y);
    for (const std::string& text : PXWorldNode_DebugLines(this)) {
        PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, text.c_str(), float(x), line, nullptr, 1.0f, 1.0f);
        line += 14.0f;
    }
}
