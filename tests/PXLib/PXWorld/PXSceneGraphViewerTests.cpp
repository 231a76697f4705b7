// The scene-graph viewer on the headless GL device with pushed input: what
// it draws (no leaves, nothing below level 4), a culled node's edge colour,
// the "Display Tree" entry's loop and its result, and a container's debug
// text.

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "MS3DCull.h"
#include "PX2D.h"
#include "PXAssetDebugList.h"
#include "PXInput.h"
#include "PXSceneGraphViewer.h"
#include "PXWorldNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class tFixedCull : public tPXWorldProcessAPI {
public:
    explicit tFixedCull(int32_t state) : m_state(state) {}
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return &m_matrix; }
    bool GetFlag() override { return false; }
    int32_t Cull(int32_t, const pxcamera*) override { return m_state; }
    int32_t Render(const pxcamera*, int32_t) override { return 0; }
    int32_t m_state;
    msmatrix m_matrix = {};
};

class SceneGraphViewer : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void TearDown() override
    {
        // Leaves first: a node going removes itself from its parent.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            delete *it;
        nodes.clear();
        PXAssetDebugList_SetViewInput(nullptr, nullptr);
        PXSceneGraph_GetSettings() = tPXSceneGraphSettings{};
        tHeadlessScreenTest::TearDown();
    }
    tPXWorldNode_List* Node(const char* name, tPXWorldNode_List* parent, tPXWorldProcessAPI* object = nullptr)
    {
        auto* n = new tPXWorldNode_List(name);
        if (object)
            PXWorldNode_SetProcessAPI(n, object, false);
        if (parent)
            PXWorldNode_AddChild(parent, n, true);
        nodes.push_back(n);
        return n;
    }
    // root: A (culled; A1 leaf, A2 with A2a), B leaf, C -> C1 -> ... -> C6 -> leaf.
    tPXWorldNode_List* Tree()
    {
        tPXWorldNode_List* root = Node("root", nullptr);
        tPXWorldNode_List* a = Node("A", root, &culled);
        Node("A1", a);
        Node("A2a", Node("A2", a));
        Node("B", root, &onScreen);
        tPXWorldNode_List* c = Node("C", root);
        for (const char* name : {"C1", "C2", "C3", "C4", "C5", "C6", "Cleaf"})
            c = Node(name, c);
        return root;
    }
    // Asset names are kept in lower case.
    static std::set<std::string> Names(const std::vector<const tPXSceneGraphViewer::tNode*>& drawn)
    {
        std::set<std::string> out;
        for (const auto* n : drawn)
            out.insert(n->name);
        return out;
    }
    tFixedCull culled{PXCULL_CULLED};
    tFixedCull onScreen{PXCULL_ONSCREEN};
    std::vector<tPXWorldNode_List*> nodes;
};

TEST_F(SceneGraphViewer, DrawsContainersDownToLevelFourWithCulledEdgesInRed)
{
    std::srand(3);
    tPXSceneGraphViewer viewer(Tree());
    tPXInputState state;
    state.buttons = 0x800000u;  // still held from choosing: the view waits
    EXPECT_TRUE(viewer.Step(state, 1.0f));
    state.buttons = 0;
    EXPECT_TRUE(viewer.Step(state, 1.0f));
    for (int frame = 0; frame < 30; ++frame)
        viewer.Draw();
    EXPECT_EQ(Names(viewer.Drawn()), (std::set<std::string>{"root", "a", "a2", "c", "c1", "c2", "c3"}));

    const tPXSceneGraphViewer::tNode* a = nullptr;
    for (const auto* n : viewer.Drawn())
        if (n->name == "a")
            a = n;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->colour, 0xFFFF0000u);
    PX2D_Flush();
    const std::vector<uint32_t> p = bitmap_test::BackBuffer(640, 480);
    ASSERT_FALSE(p.empty());
    // Along the edge from the root to A, away from both labels.
    const pvector from = viewer.Root().screen, to = a->screen;
    int red = 0, probes = 0;
    for (float t : {0.35f, 0.45f, 0.55f, 0.65f}) {
        const int x = int(from.x + (to.x - from.x) * t), y = int(from.y + (to.y - from.y) * t);
        if (x < 0 || y < 0 || x >= 640 || y >= 480)
            continue;
        ++probes;
        red += (p[size_t(y) * 640 + size_t(x)] | 0xFF000000u) == 0xFFFF0000u;
    }
    ASSERT_GT(probes, 0);
    EXPECT_GE(red * 2, probes) << "edge from (" << from.x << "," << from.y << ") to (" << to.x << "," << to.y << ")";

    // With leaves shown, the leaves within reach are drawn too.
    PXSceneGraph_GetSettings().showLeaves = true;
    viewer.Draw();
    const std::set<std::string> withLeaves = Names(viewer.Drawn());
    EXPECT_TRUE(withLeaves.count("a1") && withLeaves.count("b") && withLeaves.count("a2a"));
    EXPECT_FALSE(withLeaves.count("c4"));
}

struct tPushed {
    std::vector<tPXInputState> states;
    size_t next = 0;
    static const tPXInputState* Read(void* user)
    {
        auto* self = static_cast<tPushed*>(user);
        if (self->next >= self->states.size())
            return &self->states.back();
        return &self->states[self->next++];
    }
};

TEST_F(SceneGraphViewer, DisplayTreeRunsTheViewUntilExitAndReturnsTwo)
{
    tPXWorldNode_List* root = Tree();
    tPXAssetDebugList menu;
    root->DebugMenu(&menu);
    ASSERT_EQ(menu.Count(), 1);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(menu.First(), 0), "Display Tree");
    tPushed pushed;
    tPXInputState s;
    s.buttons = 0x10;  // the choosing press, still down
    pushed.states.push_back(s);
    s.buttons = 0;
    s.pointerActive = 1;
    s.pointerX = 320;
    s.pointerY = 240;
    pushed.states.push_back(s);
    s.buttons = 0x40;  // reset view
    pushed.states.push_back(s);
    s.buttons = 0x800000u;
    pushed.states.push_back(s);
    PXAssetDebugList_SetViewInput(&tPushed::Read, &pushed);
    const tPXAssetDebugList::tItem* item = menu.First();
    EXPECT_EQ(item->action(item->userData), 2);
    EXPECT_EQ(pushed.next, 4u);
    // The flag pass marked the culled-by-state nodes' bit 6 only where due.
    EXPECT_EQ(root->GetFlags() & PXWORLDNODE_HIDDEN_OTHER, 0);
}

TEST_F(SceneGraphViewer, DebugTextListsTheContainersFacts)
{
    tPXWorldNode_List* root = Node("root", nullptr);
    tPXWorldNode_List* a = Node("A", root, &culled);
    a->m_flags |= PXWORLDNODE_LOCAL;
    Node("A1", a);
    PXWorldNode_AddChild(a, Node("A2", nullptr), true);
    tPXWorldNode_List* hidden = Node("A3", a);
    hidden->SetHidden(true);
    a->m_cullState = PXCULL_SCISSORED;
    const std::vector<std::string> expected = {
        "Interface", "\tAsset:\tNULL", "\tParent:\troot", "\tVis Relationship: Independent Visibility",
        "\tSpace Relationship: Local Space", "\tProcessing Enabled: Yes", "State", "\tVisibility:\tPXCULL_SCISSORED",
        "\t2\tChildren (No Inherit Visibility)", "\t0\tChildren (Inherit Visibility)", "\t1\tChildren (Hidden)"};
    EXPECT_EQ(PXWorldNode_DebugLines(a), expected);
    root->m_cullState = PXCULL_UNDEFINED;
    const std::vector<std::string> top = PXWorldNode_DebugLines(root);
    EXPECT_EQ(top[2], "\tParent:\tNONE");
    EXPECT_EQ(top[7], "\tVisibility:\tPXCULL_UNDEFINED(See Parent)");
}

}  // namespace
