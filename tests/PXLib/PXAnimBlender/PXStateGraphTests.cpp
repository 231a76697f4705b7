// State graphs under 16 ms steps with test nodes of known cycle length and
// pose: starting states, the cross-fade weights, dropping older states,
// default transitions and the fade back, root motion, queries and clones.

#include <cmath>
#include <cstdio>

#include "GraphTestSupport.h"
#include "PXAssetGroup.h"

using namespace graph_test;

namespace {

// The update counts written out in the tests below (16, 7, 108, 111) follow from this step in ms
// and have to be worked out again if it changes.
constexpr float kStep = 16.0f;

// The test nodes put their pose into one velocity component, so a single float tells how the
// active states were blended.
class StateGraph : public tGraphFixture {
protected:
    // Idle (looping, 1000 ms, pose 0) and A, B, C (non-looping, 2000 ms,
    // poses 10, 20, 30); Idle -> A by "toA" over 200 ms, A -> B by "next",
    // C returns to Idle by default over 300 ms.
    tPXStateGraph* LoadBasic()
    {
        return LoadStates([](ast::FileBuilder& f) {
            SimpleState(f, "Idle", 1000.0f, 0.0f, true, {{"toA", 200.0f, "A"}, {"toC", 0.0f, "C"}});
            // The second transition aims at a state the graph does not have. The graph must still
            // load, and the transition is refused only when it is triggered.
            SimpleState(f, "A", 2000.0f, 10.0f, false, {{"next", 100.0f, "B"}, {"nowhere", 100.0f, "X"}});
            SimpleState(f, "B", 2000.0f, 20.0f, false);
            // Target and default transition are spelled in another case than the names they refer
            // to, so this state works only if names are compared without regard to case.
            SimpleState(f, "C", 2000.0f, 30.0f, false, {{"back", 300.0f, "idle"}}, "BACK");
            // The order matters: the first state is the one that starts on load, and
            // PlayStateByIndex counts along this list.
            StateGraphEntry(f, "root", {"Idle", "A", "B", "C"},
                       {{"Distance", 0.0f, 100.0f, 50.0f}, {"ShotRating", 5.0f, 1.0f, 2.0f}});
        });
    }
    float Pose() const { return frame.rootVelocity.velocity[0]; }
    tFrame frame;
};

TEST_F(StateGraph, StartsItsFirstStateAndPlaysStatesByNameIndexAndTransition)
{
    tPXStateGraph* g = LoadBasic();
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->GetLoadError(), "");
    // Loading alone starts the first state; no Play call or Update is needed before the graph has
    // a current state.
    ASSERT_EQ(g->GetActiveCount(), 1);
    EXPECT_EQ(g->GetCurrentState()->state, g->FindState("idle"));
    EXPECT_EQ(g->GetCurrentState()->blendTime, 0.0f);
    EXPECT_EQ(g->GetStateCount(), 4);
    EXPECT_EQ(g->GetState(4), nullptr);
    EXPECT_EQ(g->FindState("nothing"), nullptr);
    EXPECT_EQ(g->FindControl("shotrating"), &g->m_controls[1]);
    EXPECT_EQ(g->FindControl("Power"), nullptr);
    EXPECT_TRUE(g->IsPlayingGraph("IDLEG", true));

    EXPECT_FALSE(g->PlayStateByName("nothing", 0.0f));
    EXPECT_FALSE(g->TriggerTransition("missing"));
    EXPECT_TRUE(g->TriggerTransition("TOA"));
    tPXStateGraph::tActiveState* a = g->GetCurrentState();
    EXPECT_EQ(a->state, g->FindState("A"));
    EXPECT_EQ(a->fromState, g->FindState("Idle"));
    EXPECT_EQ(a->blendTime, 200.0f);
    // The active state points at the graph's own control table and holds no copy, so a change to a
    // control reaches states that are already playing.
    EXPECT_EQ(a->controls, g->m_controls);
    EXPECT_EQ(a->controlCount, 2);
    // With the flag true, a state still fading in over another does not count as playing its
    // graph; with false it does. Idle passed with true above because it was alone in the list.
    EXPECT_FALSE(g->IsPlayingGraph("AG", true));
    EXPECT_TRUE(g->IsPlayingGraph("AG", false));
    EXPECT_FALSE(g->TriggerTransition("nowhere"));  // no such target
    EXPECT_TRUE(g->PlayStateByIndex(2, 50.0f));
    // Only a transition records where it came from. A state played directly has no from state, and
    // this decides later whether it fades back at its end.
    EXPECT_EQ(g->GetCurrentState()->fromState, nullptr);
    EXPECT_EQ(g->GetActiveState(2), g->GetCurrentState());
    EXPECT_EQ(g->GetActiveState(3), nullptr);
    EXPECT_FALSE(g->PlayStateByIndex(7, 0.0f));

    // Ten at most: the 11th is refused and the list is left alone.
    for (int i = 3; i < kPXStateGraph_MaxActive; ++i)
        EXPECT_TRUE(g->PlayStateByName("B", 100.0f)) << i;
    EXPECT_FALSE(g->PlayStateByName("B", 100.0f));
    EXPECT_FALSE(g->TriggerTransition("next"));
    EXPECT_EQ(g->GetActiveCount(), kPXStateGraph_MaxActive);
}

// The weight used in an update is the time elapsed before that update over the blend time. The
// first update thus shows 0 and the sixteenth 15 x 16 / 250 = 0.96, yet the sixteenth already
// drops Idle, because the time after it, 256 ms, has passed 250. Full weight appears one update
// later.
TEST_F(StateGraph, ANewStateFadesInByItsBlendAndThenDropsTheOlder)
{
    tPXStateGraph* g = LoadBasic();
    g->Update(&frame, kStep);
    ASSERT_TRUE(g->PlayStateByName("B", 250.0f));
    tPXStateGraph::tActiveState* b = g->GetCurrentState();
    tTestNode* node = Node("BN");
    for (int k = 0; k < 16; ++k) {
        g->Update(&frame, kStep);
        const float w = float(k) * kStep / 250.0f;
        EXPECT_FLOAT_EQ(b->weight, w) << k;
        EXPECT_NEAR(Pose(), 20.0f * w, 1e-4f) << k;  // Idle's 0 under B's 20
        // The 16th update completes the fade (16 x 16 = 256 >= 250).
        EXPECT_EQ(g->GetActiveCount(), k < 15 ? 2 : 1) << k;
    }
    EXPECT_EQ(node->resets, 1);
    // The nodes hear of the finished fade once, at the update that completes it, not on later
    // updates at full weight.
    EXPECT_EQ(node->blendCompletes, 1);
    g->Update(&frame, kStep);
    // Dropping older states moves B to the front of the list but leaves its record where it is, so
    // pointers to an active state survive the removal of others.
    EXPECT_EQ(g->GetActiveState(0), b);
    EXPECT_FLOAT_EQ(b->weight, 1.0f);
    EXPECT_FLOAT_EQ(Pose(), 20.0f);

    // A 0 ms blend: weight 1 at once, the older states go on the same update.
    ASSERT_TRUE(g->PlayStateByName("A", 0.0f));
    g->Update(&frame, kStep);
    EXPECT_FLOAT_EQ(Pose(), 10.0f);
    EXPECT_EQ(g->GetActiveCount(), 1);
}

// A needs 13 updates for its 200 ms and B only 7 for its 100 ms. Once B has full weight nothing
// beneath it can show, so Idle and the half-faded A go together.
TEST_F(StateGraph, AFasterNewerFadeDropsTwoOlderStatesAtOnce)
{
    tPXStateGraph* g = LoadBasic();
    ASSERT_TRUE(g->PlayStateByName("A", 200.0f));
    ASSERT_TRUE(g->PlayStateByName("B", 100.0f));
    tPXStateGraph::tActiveState* b = g->GetCurrentState();
    int updates = 0;
    // The second condition only stops the test from hanging if the fade never completes.
    while (g->GetActiveCount() == 3 && updates < 100) {
        g->Update(&frame, kStep);
        ++updates;
    }
    EXPECT_EQ(updates, 7);  // 7 x 16 = 112 >= 100
    ASSERT_EQ(g->GetActiveCount(), 1);
    EXPECT_EQ(g->GetActiveState(0), b);
    // The freed records are taken again.
    EXPECT_TRUE(g->PlayStateByName("C", 0.0f));
    EXPECT_TRUE(g->PlayStateByName("Idle", 0.0f));
    // B is still in the list: the two new states are added on top of it, and nothing is dropped
    // until an Update runs.
    EXPECT_EQ(g->GetActiveCount(), 3);
}

TEST_F(StateGraph, DefaultTransitionsAndTheFadeBackToTheFromState)
{
    tPXStateGraph* g = LoadBasic();
    // C's default transition ("BACK", 300 ms) starts once 300 ms are left.
    ASSERT_TRUE(g->PlayStateByName("C", 0.0f));
    int updates = 0;
    while (g->GetCurrentState()->state == g->FindState("C") && updates < 500) {
        g->Update(&frame, kStep);
        ++updates;
    }
    // The phase after update k is 16 (k - 1) / 2000; 300 ms left at 0.85.
    EXPECT_EQ(updates, 108);
    EXPECT_EQ(g->GetCurrentState()->state, g->FindState("Idle"));
    EXPECT_EQ(g->GetCurrentState()->blendTime, 300.0f);
    EXPECT_EQ(g->GetCurrentState()->fromState, g->FindState("C"));

    // A reached by a transition from Idle goes back over its last 250 ms;
    // B played directly holds its last frame; looping Idle stays.
    struct Case {
        const char* how;
        const char* state;
        // For A the limit is 2000 - 250 = 1750 ms: 16 x 110 = 1760 is the first step to reach it,
        // which gives update 111.
        int updates;  // -1: never leaves
    } cases[] = {{"transition", "A", 111}, {"direct", "B", -1}, {"looping", "Idle", -1}};
    for (const Case& c : cases) {
        g->PlayStateByName("Idle", 0.0f);
        // With a blend of 0 this one update drops whatever the case before left active, so each
        // case starts from Idle alone.
        g->Update(&frame, kStep);
        if (std::string(c.how) == "transition")
            ASSERT_TRUE(g->TriggerTransition("toA"));
        else
            ASSERT_TRUE(g->PlayStateByName(c.state, 0.0f));
        tPXStateGraph::tActiveState* s = g->GetCurrentState();
        int n = 0;
        // 400 updates are 6400 ms, more than three times B's length, so a state that meant to
        // leave would have done so. Idle's own record was dropped long before A ends, about 13
        // updates in; the way back is found through fromState and not through the active list.
        while (g->GetCurrentState() == s && n < 400) {
            g->Update(&frame, kStep);
            ++n;
        }
        EXPECT_EQ(n, c.updates < 0 ? 400 : c.updates) << c.how;
        if (c.updates > 0) {
            EXPECT_EQ(g->GetCurrentState()->state, g->FindState("Idle")) << c.how;
            EXPECT_EQ(g->GetCurrentState()->blendTime, kPXStateGraph_ReturnBlend) << c.how;
        }
    }
}

// The fade runs on the time given to Update, not on the phase. If it followed the phase, a paused
// state would never gain weight and one playing backwards would lose it.
TEST_F(StateGraph, PausedAndReversedStatesStillFadeIn)
{
    tPXStateGraph* g = LoadBasic();
    ASSERT_TRUE(g->PlayStateByName("A", 160.0f));
    tPXStateGraph::tActiveState* a = g->GetCurrentState();
    a->SetPaused(true);
    for (int i = 0; i < 5; ++i)
        g->Update(&frame, kStep);
    // Five updates give four elapsed steps: 64 / 160 = 0.4. The phase stays at 0 meanwhile.
    EXPECT_FLOAT_EQ(a->weight, 4.0f * kStep / 160.0f);
    EXPECT_EQ(a->GetPhase(), 0.0f);
    a->SetPaused(false);
    a->SetReverse(true);
    // Sets the phase the next update will show; that update plays 0.5 itself and only the one
    // after it shows the step back, 0.5 - 16 / 2000 = 0.492.
    a->SetNextPhase(0.5f);
    g->Update(&frame, kStep);
    EXPECT_FLOAT_EQ(a->weight, 5.0f * kStep / 160.0f);
    EXPECT_FLOAT_EQ(a->GetPhase(), 0.5f);
    EXPECT_FLOAT_EQ(a->GetDuration(), 2000.0f);
    // Remaining and elapsed time are measured along the cycle, not along the direction of play.
    // Halfway through 2000 ms both are 1000, even in reverse.
    EXPECT_FLOAT_EQ(a->GetRemainingTime(), 1000.0f);
    EXPECT_FLOAT_EQ(a->GetElapsedTime(), 1000.0f);
    g->Update(&frame, kStep);
    EXPECT_FLOAT_EQ(a->GetPhase(), 0.5f - kStep / 2000.0f);
    EXPECT_EQ(a->step, -kStep);
}

// Velocities are per second and the time step is in ms: 100 over 500 ms moves 50. A turn of pi per
// second over the same time is a quarter turn, whose half angle gives sqrt(0.5) for both z and w.
// The axis of length 2 must be normalised first, or the turn would come out wrong.
TEST_F(StateGraph, RootMotionMovesAndTurnsTheRoot)
{
    tPXStateGraph* g = LoadBasic();
    struct Case {
        float velocity[3];
        float axis[3];
        float angularSpeed;
        float dt;
        float position[3];
        float rotation[4];
    } cases[] = {
        {{100, 0, 0}, {0, 0, 1}, 0.0f, 500.0f, {50, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0}, {0, 0, 2}, float(M_PI), 500.0f, {0, 0, 0}, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}},
        // No rotation axis: no turn, and the rotation keeps its length.
        {{0, 0, 0}, {0, 0, 0}, 3.0f, 500.0f, {0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        tFrame f;
        f.rootRotation = pquat(0, 0, 0, 1);
        std::copy(c.velocity, c.velocity + 3, f.rootVelocity.velocity);
        std::copy(c.axis, c.axis + 3, f.rootVelocity.axis);
        f.rootVelocity.angularSpeed = c.angularSpeed;
        g->ApplyRootMotion(&f, c.dt);
        EXPECT_NEAR(f.rootPosition.x, c.position[0], 1e-4f);
        EXPECT_NEAR(f.rootPosition.y, c.position[1], 1e-4f);
        EXPECT_NEAR(f.rootRotation.z, c.rotation[2], 1e-5f) << c.angularSpeed;
        EXPECT_NEAR(f.rootRotation.w, c.rotation[3], 1e-5f) << c.angularSpeed;
        // The base matrix has to follow the root position in the same call, as its translation row
        // is checked right after it.
        EXPECT_NEAR(f.base.m[3][0], c.position[0], 1e-4f);
    }
    // A quarter turn first, then a step forward goes along the turned axis.
    tFrame f;
    f.rootRotation = pquat(0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
    // The velocity is relative to the root, so after a quarter turn about z a step along x ends up
    // on the y axis. The sign depends on the rotation's handedness and is left open by the fabs
    // below.
    f.rootVelocity.velocity[0] = 10.0f;
    f.rootVelocity.axis[2] = 1.0f;
    g->ApplyRootMotion(&f, 1000.0f);
    EXPECT_NEAR(std::fabs(f.rootPosition.y), 10.0f, 1e-4f);
    EXPECT_NEAR(f.rootPosition.x, 0.0f, 1e-4f);
}

TEST_F(StateGraph, AStateWithoutGraphEvaluatesNothing)
{
    tPXStateGraph* g = LoadStates([](ast::FileBuilder& f) {
        SimpleState(f, "Idle", 1000.0f, 5.0f, true);
        // Names a graph that is not in the file, so the state loads with nothing to evaluate.
        StateNode(f, "Empty", "noGraph", false);
        StateGraphEntry(f, "root", {"Idle", "Empty"});
    });
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->PlayStateByName("Empty", 100.0f));
    for (int i = 0; i < 10; ++i)
        g->Update(&frame, kStep);
    // Empty adds nothing while it fades in, and Idle is dropped after 7 updates (112 >= 100). From
    // then on nothing writes the frame, and the 5 is what Idle left there.
    EXPECT_FLOAT_EQ(Pose(), 5.0f);
    EXPECT_EQ(g->GetActiveCount(), 1);
    EXPECT_EQ(g->GetCurrentState()->state, g->FindState("Empty"));
    EXPECT_EQ(g->GetCurrentState()->GetFirstAnimationNode(), nullptr);
    EXPECT_FALSE(g->IsPlayingGraph("noGraph", false));
}

// The output reads a3, which reads a1; a2 is in the graph but nothing leads to it. The search
// returns animation nodes marked by the last evaluation, so it finds none before Evaluate, then a1
// and a3 in the graph's node order, and never more than the array holds.
TEST_F(StateGraph, TheActiveStateFindsItsEvaluatedAnimationNodes)
{
    tPXStateGraph* g = LoadStates([](ast::FileBuilder& f) {
        TestNode(f, "a1", 500.0f, 1.0f, {"", 0}, kAnim);
        TestNode(f, "a2", 500.0f, 2.0f, {"", 0}, kAnim);
        TestNode(f, "a3", 500.0f, 3.0f, {"a1", kAnim}, kAnim);
        TestNode(f, "o", 0.0f, 4.0f, {"a3", kAnim});
        AnimGraph(f, "g", {{"a1", kAnim}, {"a2", kAnim}, {"a3", kAnim}, {"o", kOut}});
        StateNode(f, "S", "g", true);
        StateGraphEntry(f, "root", {"S"});
    });
    tPXStateGraph::tActiveState* s = g->GetCurrentState();
    EXPECT_EQ(s->GetFirstAnimationNode(), nullptr);
    s->Evaluate(&frame);
    EXPECT_FLOAT_EQ(s->GetDuration(), 0.0f);
    tPXGraphNode* found[4] = {};
    EXPECT_EQ(s->GetAnimationNodes(found, 4), 2);
    EXPECT_EQ(found[0], Node("a1", kAnim));
    EXPECT_EQ(found[1], Node("a3", kAnim));
    EXPECT_EQ(s->GetAnimationNodes(found, 1), 1);
    EXPECT_EQ(s->GetFirstAnimationNode(), Node("a1", kAnim));
}

// Two clones named as the golfer names them play on their own; freeing one
// takes its node copies and their group with it and leaves the source whole.
TEST_F(StateGraph, ClonesPlayIndependentlyAndFreeTheirOwnGroup)
{
    tPXStateGraph* source = LoadBasic();
    ASSERT_NE(source, nullptr);
    tPXAnimationGraph* sourceGraph = source->FindState("A")->m_graph;
    // Find looks in the current group, so the group is entered before the lookup and again before
    // each clone is made.
    PXAssetPool_EnterGroup(group.c_str());
    tPXStateGraph* found = tPXStateGraph::Find("root");
    ASSERT_EQ(found, source);
    tPXStateGraph* clones[2] = {};
    char names[2][32];
    for (int i = 0; i < 2; ++i) {
        std::snprintf(names[i], sizeof names[i], "rootref_%08x", 0x100u + unsigned(i));
        PXAssetPool_EnterGroup(group.c_str());
        clones[i] = dynamic_cast<tPXStateGraph*>(
            PXAssetPool_CloneAsset(names[i], kPXStateGraph_Code, found, 0));
        ASSERT_NE(clones[i], nullptr);
        EXPECT_EQ(clones[i]->GetActiveCount(), 1);
        // The clone's active state must refer to the clone's own node. Pointing at the source's
        // would make both play through the same graph.
        EXPECT_EQ(clones[i]->GetCurrentState()->state, clones[i]->FindState("Idle"));
    }
    // Gives back only the reference taken by Find; the source stays loaded and is used to the end
    // of the test.
    found->Release();
    PXAssetPool_EnterGroup(group.c_str());
    // The first clone is rootref_00000100, and its node copies live in a group with that name plus
    // "Data" under the source's group.
    const std::string data0 = group + "/" + names[0] + "Data";
    ASSERT_NE(PXAssetPool_FindGroup(data0.c_str()), nullptr);

    tPXStateNode* a0 = clones[0]->FindState("A");
    ASSERT_NE(a0, nullptr);
    EXPECT_NE(a0, source->FindState("A"));
    EXPECT_NE(a0->m_graph, sourceGraph);
    EXPECT_NE(a0->m_graph, clones[1]->FindState("A")->m_graph);
    EXPECT_EQ(a0->m_graph->m_loop, 0);
    EXPECT_EQ(clones[1]->FindState("Idle")->m_graph->m_loop, 1);
    // Nodes and graphs are copied, but the transition and connector arrays are shared with the
    // source. The source must therefore outlive its clones, and freeing a clone must leave these
    // arrays alone.
    EXPECT_EQ(a0->m_transitions, source->FindState("A")->m_transitions);
    EXPECT_EQ(a0->m_graph->m_output->m_connectors, sourceGraph->m_output->m_connectors);
    EXPECT_NE(a0->m_graph->m_output, sourceGraph->m_output);
    EXPECT_EQ(a0->GetGroup(), PXAssetPool_FindGroup(data0.c_str()));

    tFrame f0, f1;
    clones[0]->FindControl("Distance")->Set(80.0f);
    ASSERT_TRUE(clones[0]->PlayStateByName("A", 0.0f));
    for (int i = 0; i < 10; ++i) {
        clones[0]->Update(&f0, kStep);
        clones[1]->Update(&f1, kStep);
    }
    EXPECT_FLOAT_EQ(f0.rootVelocity.velocity[0], 10.0f);
    EXPECT_FLOAT_EQ(f1.rootVelocity.velocity[0], 0.0f);
    // Each clone has its own control values: the 80 set on the first leaves the second and the
    // source at 50.
    EXPECT_FLOAT_EQ(clones[1]->FindControl("Distance")->value, 50.0f);
    EXPECT_FLOAT_EQ(source->FindControl("Distance")->value, 50.0f);
    EXPECT_EQ(source->GetActiveCount(), 1);

    // The caller's current group stays current.
    PXAssetPool_EnterGroup("//");
    // Freeing a clone also removes its group, and the current group must be the same afterwards,
    // or the caller's next lookup would search in the wrong place.
    tPXAssetGroup* before = PXAssetPool_GetCurrentGroup();
    clones[0]->Release();
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), before);
    EXPECT_EQ(PXAssetPool_FindGroup(data0.c_str()), nullptr);
    EXPECT_NE(PXAssetPool_FindGroup((group + "/" + names[1] + "Data").c_str()), nullptr);
    EXPECT_EQ(source->GetNodeCount(), 4);
    EXPECT_EQ(source->FindState("A")->m_graph, sourceGraph);
    EXPECT_NE(sourceGraph->m_output->m_connectors, nullptr);
    // The second clone must still run after the first is gone, which shows that they share nothing
    // the first one frees.
    clones[1]->Update(&f1, kStep);
    clones[1]->Release();
    EXPECT_EQ(PXAssetPool_FindGroup((group + "/" + names[1] + "Data").c_str()), nullptr);
}

}  // namespace
