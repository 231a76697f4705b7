// The graph base and animation graphs: the instance's advance and controls,
// graph and node payloads (and their refusals), node binding by name, the
// output pick, one evaluation, the sync track hand-off and the debug zoom.

#include <cmath>
#include <cstring>

#include "GraphTestSupport.h"
#include "PXAssetGroup.h"
#include "PXScreen.h"

using namespace graph_test;

namespace {

// Each row loads a start phase, a step in ms and a cycle length, then calls Advance once. Advance
// first takes nextPhase as the current phase and only then moves nextPhase by step / duration. Row
// one: phase becomes 0.75, and 0.75 + 500 / 1000 = 1.25 wraps to 0.25 because the row loops.
TEST(GraphInstance, AdvanceWrapsClampsAndHoldsWithoutDuration)
{
    struct Case {
        bool loop;
        float next, step, duration;
        // The expected phase equals the row's starting nextPhase throughout, since the step just
        // taken shows only in nextPhase and reaches phase at the following call.
        float phase, nextAfter;
        // Only a non-looping run past the end counts as finished. The fifth row runs backwards,
        // 0.25 - 0.5 = -0.25, and is clamped to 0 with finished still 0.
        uint8_t wrapped, finished;
    } cases[] = {
        {true, 0.75f, 500.0f, 1000.0f, 0.75f, 0.25f, 1, 0},
        {true, 0.25f, -500.0f, 1000.0f, 0.25f, 0.75f, 1, 0},
        {true, 0.25f, 250.0f, 1000.0f, 0.25f, 0.5f, 0, 0},
        {false, 0.75f, 500.0f, 1000.0f, 0.75f, 1.0f, 0, 1},
        {false, 0.25f, -500.0f, 1000.0f, 0.25f, 0.0f, 0, 0},
        // A cycle of no length never moves the phase (no division by 0).
        {true, 0.5f, 16.0f, 0.0f, 0.5f, 0.5f, 0, 0},
        {false, 0.5f, 16.0f, -10.0f, 0.5f, 0.5f, 0, 0},
        {true, 0.5f, 16.0f, NAN, 0.5f, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        tPXGraphInstance g;
        g.nextPhase = c.next;
        g.step = c.step;
        g.timing.duration = c.duration;
        // Set beforehand so that the rows expecting 0 prove Advance clears a stale flag, also when
        // the duration is zero, negative or NaN.
        g.wrapped = 1;
        g.Advance(c.loop);
        EXPECT_FLOAT_EQ(g.phase, c.phase) << c.next << " " << c.step << " " << c.duration;
        EXPECT_FLOAT_EQ(g.nextPhase, c.nextAfter) << c.next << " " << c.step << " " << c.duration;
        EXPECT_EQ(g.wrapped, c.wrapped);
        EXPECT_EQ(g.finished, c.finished);
    }
}

// GetControl gives the value's place in its range, GetControlRaw the value itself. Both answer 0
// for an index outside the table, so a node bound to no control reads a harmless number instead of
// stray memory.
TEST(GraphInstance, ControlsNormaliseByRangeAndSetClamps)
{
    // After the name come the range's start, its end and the current value. The start may be the
    // larger number: the first control runs from 5 down to 1, so its value 2 normalises to (2 - 5)
    // / (1 - 5) = 0.75. The third has no width, and GetControl then returns the value unscaled,
    // which avoids dividing by zero.
    tPXControlValue controls[3] = {{"a", 5.0f, 1.0f, 2.0f}, {"b", 0.0f, 10.0f, 2.5f}, {"c", 3.0f, 3.0f, 3.0f}};
    tPXGraphInstance g;
    EXPECT_EQ(g.GetControl(0), 0.0f);  // no table
    g.controls = controls;
    g.controlCount = 3;
    struct Case {
        int32_t index;
        float normal, raw;
    } cases[] = {{0, 0.75f, 2.0f}, {1, 0.25f, 2.5f}, {2, 3.0f, 3.0f}, {3, 0.0f, 0.0f}, {-1, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(g.GetControl(c.index), c.normal) << c.index;
        EXPECT_FLOAT_EQ(g.GetControlRaw(c.index), c.raw) << c.index;
    }
    struct SetCase {
        int32_t index;
        // Clamping has to order the two ends first. On the range 5 to 1, an input of 7 stops at 5
        // and -3 stops at 1; taking the start as the minimum would get both wrong.
        float in, out;
    } sets[] = {{0, 7.0f, 5.0f}, {0, -3.0f, 1.0f}, {0, 4.0f, 4.0f}, {1, 11.0f, 10.0f}, {1, -1.0f, 0.0f}};
    for (const SetCase& s : sets) {
        controls[s.index].Set(s.in);
        EXPECT_FLOAT_EQ(controls[s.index].value, s.out) << s.index << " " << s.in;
    }
}

class Graph : public tGraphFixture {};

TEST_F(Graph, LoadsNodesByNameAndPicksTheLastOutput)
{
    // The connectors are written as offsets from the middle of an 80 x 40 box, so loading adds
    // half the size: -40 + 40 = 0, 40 + 40 = 80 and 0 + 20 = 20.
    Load([](ast::FileBuilder& f) {
        NodeBox box{10, 20, 80, 40, {{-40, 0}, {40, 0}}};
        TestNode(f, "leaf", 400.0f, 1.0f, {"", 0}, kAnim, box);
        TestNode(f, "out1", 0.0f, 2.0f, {"leaf", kAnim});
        TestNode(f, "out2", 0.0f, 3.0f, {"leaf", kAnim});
        // The unresolvable name keeps its slot, so the count stays 4 and GetNode(1) is null; code
        // that walks the nodes has to allow for that. The output is the last entry with the output
        // code, even with another kind of node between the two candidates.
        AnimGraph(f, "g", {{"out1", kOut}, {"missing", kOut}, {"leaf", kAnim}, {"out2", kOut}});
    });
    auto* g = Find<tPXAnimationGraph>("g", kPXAnimationGraph_Code);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->GetLoadError(), "");
    ASSERT_EQ(g->GetNodeCount(), 4);
    EXPECT_EQ(g->GetNode(1), nullptr);
    EXPECT_EQ(g->GetNode(4), nullptr);
    EXPECT_EQ(g->GetNode(-1), nullptr);
    EXPECT_EQ(g->m_output, Node("out2"));
    tTestNode* leaf = Node("leaf", kAnim);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(Node("out1")->input, leaf);
    // Connectors are kept relative to the box's corner.
    ASSERT_EQ(leaf->m_connectorCount, 2);
    EXPECT_FLOAT_EQ(leaf->m_connectors[0].x, 0.0f);
    EXPECT_FLOAT_EQ(leaf->m_connectors[1].x, 80.0f);
    EXPECT_FLOAT_EQ(leaf->m_connectors[1].y, 20.0f);

    // One evaluation: timing, advance, pose at the phase the last step reached.
    tFrame frame;
    tPXGraphInstance inst;
    // While the output node reports a duration of 0 the phase cannot move, so the first three
    // evaluations all pass phase 0 down to the leaf.
    inst.step = 100.0f;
    for (int i = 0; i < 3; ++i)
        g->Evaluate(&frame, &inst);
    EXPECT_FLOAT_EQ(inst.timing.duration, 0.0f);  // out2's own, over its input's
    EXPECT_FLOAT_EQ(inst.phase, 0.0f);
    EXPECT_EQ(frame.rootVelocity.velocity[0], 3.0f);
    // Evaluation starts at the chosen output and follows its inputs. The other output node shares
    // the same leaf but is not reached, so its mark stays clear.
    EXPECT_TRUE(Node("out2")->m_evaluated);
    EXPECT_FALSE(Node("out1")->m_evaluated);
    // Timing is read again on every evaluation, so the new length counts at once. 100 / 400 moves
    // the phase by 0.25 a call: the leaf sees 0, 0.25 and 0.5, and nextPhase is left at 0.75.
    Node("out2")->duration = 400.0f;
    for (int i = 0; i < 3; ++i)
        g->Evaluate(&frame, &inst);
    EXPECT_EQ(leaf->phases, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.5f}));
    EXPECT_FLOAT_EQ(inst.nextPhase, 0.75f);

    // Reset hands the loop flag over and reaches every node.
    g->m_loop = 1;
    g->Reset(&inst);
    g->OnBlendComplete();
    EXPECT_EQ(inst.loop, 1);
    EXPECT_EQ(leaf->resets, 1);
    // This node was skipped by evaluation but still gets the notice, because OnBlendComplete goes
    // through the node list and not along the output's inputs.
    EXPECT_EQ(Node("out1")->blendCompletes, 1);
}

// The three graphs share one output node and are run with one instance, so whatever an earlier
// graph left behind is visible to the next.
TEST_F(Graph, SyncTrackGoesToTheInstanceOnlyWithMarkers)
{
    Load([](ast::FileBuilder& f) {
        TestNode(f, "o", 100.0f, 1.0f);
        AnimGraph(f, "with", {{"o", kOut}}, "sync", 5);
        AnimGraph(f, "without", {{"o", kOut}}, "sync", 0);
        // A version 2 graph ends after its node list here, with no sync data behind it, and must
        // still load and evaluate.
        GraphHead(f, kPXAnimationGraph_Code, "v2", 2, "", {{"o", kOut}});
        f.EndEntry();
    });
    tFrame frame;
    tPXGraphInstance inst;
    Find<tPXAnimationGraph>("with", kPXAnimationGraph_Code)->Evaluate(&frame, &inst);
    EXPECT_EQ(Node("o")->syncTrack, "sync");
    EXPECT_EQ(inst.syncMarkerCount, 5);
    for (const char* name : {"without", "v2"}) {
        auto* g = Find<tPXAnimationGraph>(name, kPXAnimationGraph_Code);
        ASSERT_NE(g, nullptr) << name;
        // The node's track is rewritten by each evaluation, while the instance's marker count is
        // written only when the graph has markers. The 5 seen below therefore still comes from the
        // first graph.
        g->Evaluate(&frame, &inst);
        EXPECT_EQ(Node("o")->syncTrack, "") << name;
        EXPECT_EQ(inst.syncMarkerCount, 5) << name;  // left as it was
    }
}

TEST_F(Graph, AGraphWithoutOutputEvaluatesNothing)
{
    Load([](ast::FileBuilder& f) {
        TestNode(f, "a", 100.0f, 1.0f, {"", 0}, kAnim);
        AnimGraph(f, "g", {{"a", kAnim}});
    });
    auto* g = Find<tPXAnimationGraph>("g", kPXAnimationGraph_Code);
    tFrame frame;
    frame.rootVelocity.velocity[0] = 9.0f;
    tPXGraphInstance inst;
    // A start phase other than 0 makes a stray Advance visible: it would copy 0.5 into phase and
    // move nextPhase on. The 9 in the frame does the same for a stray pose write.
    inst.nextPhase = 0.5f;
    inst.step = 16.0f;
    g->Evaluate(&frame, &inst);
    EXPECT_EQ(frame.rootVelocity.velocity[0], 9.0f);
    EXPECT_EQ(inst.phase, 0.0f);
    EXPECT_EQ(inst.nextPhase, 0.5f);
}

// Payloads whose counts run past their bytes are refused with the reason;
// a byte-swapped file swaps numbers but keeps the codes' byte order.
TEST_F(Graph, PayloadsAreCheckedAgainstTheirSize)
{
    struct Case {
        const char* what;
        std::function<void(ast::FileBuilder&)> write;
        const char* name;
        uint32_t code;
        const char* error;
    } cases[] = {
        {"node count",
         [](ast::FileBuilder& f) {
             f.BeginEntry(kPXAnimationGraph_Code, "g", 3);
             Name32(f.Data(), "");
             // Claims far more nodes than the single reference written after it.
             f.Data().U32(0x10000000u);
             Ref(f.Data(), "x", kOut);
             f.EndEntry();
         },
         "g", kPXAnimationGraph_Code, "the node count runs past the payload"},
        {"graph version 0",
         [](ast::FileBuilder& f) {
             GraphHead(f, kPXAnimationGraph_Code, "g", 0, "", {});
             f.EndEntry();
         },
         "g", kPXAnimationGraph_Code, "version 0 is not read"},
        {"sync markers",
         [](ast::FileBuilder& f) { AnimGraph(f, "g", {}, "sync", 11); },
         "g", kPXAnimationGraph_Code, "the sync marker count is above 10"},
        {"connector count",
         [](ast::FileBuilder& f) {
             f.BeginEntry(kOut, "n", 0x0101);
             Base(f.Data(), {0, 0, 1, 1, {{0, 0}}});
             // The last 12 bytes are the count and one 8-byte connector, so this overwrites the
             // count. 0x20000000 x 8 is exactly 2^32, which is 0 in 32 bits; a size check done in
             // 32-bit arithmetic would let it pass.
             f.Data().Patch32(f.Data().Pos() - 12, 0x20000000u);
             f.EndEntry();
         },
         "n", kOut, "the connector count runs past the payload"},
        {"node base version 0",
         [](ast::FileBuilder& f) {
             // The low byte of a node's version word is the base version: 0x0101 above gets past
             // this check, 0x0100 does not.
             f.BeginEntry(kOut, "n", 0x0100);
             Base(f.Data(), {});
             f.EndEntry();
         },
         "n", kOut, "base version 0 is not read"},
        {"transition count",
         [](ast::FileBuilder& f) {
             f.BeginEntry(kPXStateNode_Code, "s", 0x0301);
             Base(f.Data(), {});
             Name32(f.Data(), "");
             f.Data().U32(3);
             // 80 bytes are too few for three transition records, just as the 48 bytes in the next
             // case are too few for two controls.
             f.Data().Zeros(80);
             f.EndEntry();
         },
         "s", kPXStateNode_Code, "the transition count runs past the payload"},
        {"control count",
         [](ast::FileBuilder& f) {
             GraphHead(f, kPXStateGraph_Code, "sg", 2, "", {});
             f.Data().U32(2);
             f.Data().Zeros(48);
             f.EndEntry();
         },
         "sg", kPXStateGraph_Code, "the control count runs past the payload"},
        {"state graph version 1",
         [](ast::FileBuilder& f) {
             GraphHead(f, kPXStateGraph_Code, "sg", 1, "", {});
             f.Data().U32(0);
             f.EndEntry();
         },
         "sg", kPXStateGraph_Code, "versions below 2 are not read"},
    };
    for (const Case& c : cases) {
        Load(c.write, false, std::string("bad") + c.name + ".ast");
        // A refused asset can still be found in the pool. Callers learn of the failure from
        // IsReady, not from a null pointer.
        tPXAsset* a = Find<tPXAsset>(c.name, c.code);
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_FALSE(a->IsReady()) << c.what;
        // Nodes and graphs each have their own GetLoadError, and the static_cast must match the
        // real type. A new case with another node code needs its own branch here, or it would be
        // cast to a graph.
        const char* error = c.code == kOut ? static_cast<tPXGraphNode*>(a)->GetLoadError()
                            : c.code == kPXStateNode_Code ? static_cast<tPXGraphNode*>(a)->GetLoadError()
                                                          : static_cast<tPXGraph*>(a)->GetLoadError();
        EXPECT_STREQ(error, c.error) << c.what;
    }

    // Big-endian: counts and floats swapped, codes as written.
    Load(
        [](ast::FileBuilder& f) {
            TestNode(f, "be", 250.0f, 4.0f);
            AnimGraph(f, "bg", {{"be", kOut}}, "t", 2);
        },
        true, "big.ast");
    auto* g = Find<tPXAnimationGraph>("bg", kPXAnimationGraph_Code);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->GetLoadError(), "");
    EXPECT_EQ(g->m_output, Node("be"));
    EXPECT_EQ(g->m_syncMarkerCount, 2);
    EXPECT_FLOAT_EQ(Node("be")->duration, 250.0f);
}

TEST_F(Graph, FitToScreenViewZoomsTheNodesIntoTheScreen)
{
    Load([](ast::FileBuilder& f) {
        TestNode(f, "a", 1.0f, 0.0f, {"", 0}, kOut, {100, 50, 100, 50, {}});
        TestNode(f, "b", 1.0f, 0.0f, {"", 0}, kAnim, {300, 250, 100, 50, {}});
        AnimGraph(f, "g", {{"a", kOut}, {"b", kAnim}});
        AnimGraph(f, "empty", {});
    });
    auto* g = Find<tPXAnimationGraph>("g", kPXAnimationGraph_Code);
    // Box 100,50 .. 400,300: 300 x 250.
    int32_t x = 20, y = 40;
    // The origin goes in as the place to draw at and comes back shifted. On a 640 x 480 screen the
    // room is 620 x 440, so the zoom is the smaller of 620 / 300 and 440 / 250, which is 1.76.
    g->DebugDumpFit(&x, &y);
    const float w = float(PXScreen_GetWidth()), h = float(PXScreen_GetHeight());
    const float zoom = std::min((w / 2 + 320 - 20) / 300.0f, (h / 2 + 240 - 40) / 250.0f);
    EXPECT_FLOAT_EQ(PXGraph_GetZoom(), zoom);
    // Subtracting the zoomed corner puts the top left of the nodes' box, 100,50, exactly at the
    // origin that was asked for.
    EXPECT_EQ(x, int32_t(20 - zoom * 100));
    EXPECT_EQ(y, int32_t(40 - zoom * 50));
    // The zoom is shared by all graphs, so the ordinary panel sets its own 0.75 again and does not
    // inherit the fitted one.
    g->DrawDebugPanel(0, 0);
    EXPECT_FLOAT_EQ(PXGraph_GetZoom(), 0.75f);
    // Nothing to show leaves the zoom and the origin alone.
    x = 5;
    Find<tPXAnimationGraph>("empty", kPXAnimationGraph_Code)->DebugDumpFit(&x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_FLOAT_EQ(PXGraph_GetZoom(), 0.75f);
}

}  // namespace
