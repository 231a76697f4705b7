#pragma once
// The scene-graph viewer: a developer view of a world-node tree laid out in
// a plane by springs and repulsion, edges coloured by each node's cull
// state, names at the nodes. It runs in the developer views' own loop from
// a container's "Display Tree" entry until the exit button (0x800000).
// Controls of the first input user: zoom by z1 - z2, pan by x1 - x2 and
// y1 - y2, 0x80 scatters the nodes, 0x40 resets zoom and pan, the pointer
// selects the nearest node. Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pvector.h"

struct tPXInputState;
class tPXWorldNode_Base;
class tPXWorldNode_List;

// Process-wide settings of the view.
struct tPXSceneGraphSettings {
    float zoom = 1.0f;
    float zoomSpeed = 0.4f;
    float panSpeed = 16.0f;
    float selectionRadius = 40.0f;
    int32_t deepestLevel = 4;
    bool showLeaves = false;
    uint32_t shadowColour = 0xFF000000u;
    uint32_t onScreenColour = 0xFF8080FFu;
    uint32_t unscissoredColour = 0xFF00FF00u;
    uint32_t scissoredColour = 0xFFAFAF00u;
    uint32_t culledColour = 0xFFFF0000u;
    uint32_t unusedColour = 0xFF5F5F5Fu;
    uint32_t selectedColour = 0xFFFFFFFFu;
};
tPXSceneGraphSettings& PXSceneGraph_GetSettings();

class tPXSceneGraphViewer {
public:
    struct tNode {
        pvector position{0, 0, 0};
        pvector force{0, 0, 0};
        pvector screen{0, 0, 0};
        float springLength = 0.0f;
        int32_t cullState = 0;
        uint32_t colour = 0;
        std::string name;
        std::vector<std::unique_ptr<tNode>> children;
        tPXWorldNode_Base* node = nullptr;
        tNode* parent = nullptr;
        int32_t depth = 0;
    };

    // Flags the tree under root and builds the display tree.
    explicit tPXSceneGraphViewer(tPXWorldNode_List* root);
    // One frame of input: false when the exit button is down. The first
    // frames wait until every button is let go.
    bool Step(const tPXInputState& state, float tenths);
    // Lays out and draws one frame.
    void Draw();

    const tNode& Root() const { return *m_root; }
    // The nodes drawn by the last Draw, and the selected one (null for none).
    const std::vector<const tNode*>& Drawn() const { return m_drawn; }
    const tNode* Selected() const { return m_selected; }
    float PanX() const { return m_panX; }
    float PanY() const { return m_panY; }

private:
    void Layout(tNode* node, int32_t depth);
    void DrawNode(tNode* node, int32_t depth);
    bool Shown(const tNode* node) const;

    std::unique_ptr<tNode> m_root;
    bool m_waiting = true;
    bool m_scatter = false;
    float m_panX = 0.0f, m_panY = 0.0f;
    float m_pointerX = 320.0f, m_pointerY = 240.0f;
    std::vector<const tNode*> m_drawn;
    const tNode* m_selected = nullptr;
};

// Opens the view on the container and runs it; 2 when it is left.
int PXSceneGraph_Run(tPXWorldNode_List* root);
// The container's debug text, one line an entry.
std::vector<std::string> PXWorldNode_DebugLines(tPXWorldNode_List* node);
