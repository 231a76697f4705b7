// The demo golfer's graphs as the build makes them (Anims/Anims.ast): the
// state graph "//Animation/root" with the real node types, its clones, the
// swing on its sync track and the turning walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>

#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodes.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXStateGraph.h"

#ifdef WF_DATA_DIR
namespace {

constexpr float kStep = 16.0f;
// The demo walk's stride (cm a cycle), as modelgen authors it.
constexpr float kWalkStride = 140.0f;

struct tGolferFrame : tPXDisplayFrame {
    tGolferFrame() { Allocate(100, 100); }
};

class GolferGraphs : public ::testing::Test, protected asset_test::tAssetFiles {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        PXAnim_Init();
        // The golfer's group, as the game loads the file.
        group = "//Animation";
        PXAssetPool_CreateGroup(group.c_str(), true);
        ASSERT_TRUE(LoadBuilt(std::string(WF_DATA_DIR) + "/Anims/Anims.ast", "Anims.ast"));
        root = tPXStateGraph::Find("//Animation/root");
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override
    {
        if (root)
            root->Release();
        block.ReleaseAll();
        Close();
    }
    const char* CurrentName(tPXStateGraph* g)
    {
        return g->GetCurrentState() && g->GetCurrentState()->state ? g->GetCurrentState()->state->GetName() : "";
    }

    tPXStateGraph* root = nullptr;
};

TEST_F(GolferGraphs, RootStartsIdleAndListsEveryStateTheGolferPlays)
{
    EXPECT_STREQ(root->GetLoadError(), "");
    EXPECT_STRCASEEQ(CurrentName(root), "Idle");
    const char* states[] = {"Idle",         "ShotIdle",     "PreShotAnim",  "MidShotAnim", "BackSwing",
                            "ForeSwing",    "VelstraSwing", "PostShotAnim", "PostChipAnim", "PostPuttAnim",
                            "TapIn",        "PostHoleAnim", "PostRoundAnim"};
    ASSERT_GE(root->GetStateCount(), 13);
    for (int i = 0; i < 13; ++i) {
        ASSERT_NE(root->GetState(i), nullptr) << states[i];
        EXPECT_STRCASEEQ(root->GetState(i)->GetName(), states[i]);
        ASSERT_NE(root->GetState(i)->m_graph, nullptr) << states[i];
        EXPECT_NE(root->GetState(i)->m_graph->m_output, nullptr) << states[i];
    }
    for (const char* c : {"Distance", "MaterialType", "TeeShot", "ShotType", "ShotRating", "ClubType", "Power"})
        EXPECT_NE(root->FindControl(c), nullptr) << c;

    // Every state plays and poses the golfer.
    tGolferFrame frame;
    for (const char* s : states) {
        ASSERT_TRUE(root->PlayStateByName(s, 0.0f)) << s;
        root->Update(&frame, kStep);
        root->Update(&frame, kStep);
        EXPECT_NE(root->GetCurrentState()->GetFirstAnimationNode(), nullptr) << s;
        EXPECT_GT(root->GetCurrentState()->GetDuration(), 0.0f) << s;
    }
}

TEST_F(GolferGraphs, TwoGolfersCloneTheRootAndPlayIndependently)
{
    tPXStateGraph* golfers[2] = {};
    char names[2][40];
    for (int i = 0; i < 2; ++i) {
        std::snprintf(names[i], sizeof names[i], "//Animation/rootref_%08x", 0x2a0u + unsigned(i));
        golfers[i] = dynamic_cast<tPXStateGraph*>(PXAssetPool_CloneAsset(names[i], kPXStateGraph_Code, root, 0));
        ASSERT_NE(golfers[i], nullptr);
        EXPECT_STRCASEEQ(CurrentName(golfers[i]), "Idle");
    }
    tPXAnimList* list = root->GetAnimList();
    ASSERT_NE(list, nullptr);

    tGolferFrame f0, f1;
    golfers[0]->FindControl("ClubType")->Set(0.0f);
    ASSERT_TRUE(golfers[0]->PlayStateByName("BackSwing", 0.0f));
    for (int i = 0; i < 20; ++i) {
        golfers[0]->Update(&f0, kStep);
        golfers[1]->Update(&f1, kStep);
    }
    EXPECT_STRCASEEQ(CurrentName(golfers[0]), "BackSwing");
    EXPECT_STRCASEEQ(CurrentName(golfers[1]), "Idle");
    EXPECT_TRUE(golfers[0]->IsPlayingGraph("BackSwingGraph", true));
    EXPECT_FALSE(golfers[1]->IsPlayingGraph("BackSwingGraph", false));
    EXPECT_FLOAT_EQ(golfers[1]->FindControl("ClubType")->value, root->FindControl("ClubType")->value);

    const std::string data0 = std::string(names[0]) + "Data";
    ASSERT_NE(PXAssetPool_FindGroup(data0.c_str()), nullptr);
    golfers[0]->Release();
    EXPECT_EQ(PXAssetPool_FindGroup(data0.c_str()), nullptr);
    EXPECT_EQ(root->GetAnimList(), list);
    EXPECT_GT(list->GetAnimCount(), 0);
    golfers[1]->Update(&f1, kStep);
    EXPECT_STRCASEEQ(CurrentName(golfers[1]), "Idle");
    golfers[1]->Release();
}

TEST_F(GolferGraphs, TheBackSwingMeetsItsSyncMarkersAtTheAuthoredFrames)
{
    root->FindControl("ClubType")->Set(0.0f);
    ASSERT_TRUE(root->PlayStateByName("BackSwing", 0.0f));
    tGolferFrame frame;
    root->Update(&frame, kStep);
    tPXStateGraph::tActiveState* state = root->GetCurrentState();
    auto* node = dynamic_cast<tPXAnimationNode*>(state->GetFirstAnimationNode());
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->m_anim, nullptr);
    const tPXAnimEventTrack* sync = node->m_anim->data->FindTrack("Sync");
    ASSERT_NE(sync, nullptr);
    ASSERT_EQ(state->GetMarkerCount(), 5);
    const float duration = state->GetDuration();
    ASSERT_GT(duration, 0.0f);

    // Time (ms) at which the node first stands at or past each event's frame.
    float reached[5] = {-1, -1, -1, -1, -1};
    float t = kStep;
    for (int i = 0; i < 1000 && state->GetPhase() < 1.0f; ++i) {
        for (int m = 0; m < 5; ++m)
            if (reached[m] < 0.0f && node->m_framePosition >= sync->GetEvent(m)->frame - 1e-3f)
                reached[m] = t;
        root->Update(&frame, kStep);
        t += kStep;
    }
    for (int m = 0; m < 5; ++m) {
        // The pose of an update is sampled at the phase the step before it reached.
        const float authored = state->GetMarker(m) * duration;
        EXPECT_GE(reached[m], 0.0f) << "marker " << m;
        EXPECT_NEAR(reached[m] - kStep, authored, kStep + 0.01f) << "marker " << m;
    }
}

TEST_F(GolferGraphs, TheWalkMovesTheRootByItsStrideAndTurnsWithItsControl)
{
    tGolferFrame frame;
    ASSERT_TRUE(root->PlayStateByName("Walk", 0.0f));
    root->Update(&frame, kStep);
    const float cycle = root->GetCurrentState()->GetDuration();
    ASSERT_GT(cycle, 0.0f);
    const pvector start = frame.rootPosition;
    const int steps = int(std::lround(cycle / kStep));
    for (int i = 0; i < steps; ++i)
        root->Update(&frame, cycle / float(steps));
    const float dx = frame.rootPosition.x - start.x, dy = frame.rootPosition.y - start.y;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), kWalkStride, 0.5f);

    // A quarter turn a cycle with the turn control at 90.
    root->FindControl("Turn")->Set(90.0f);
    const pquat before = frame.rootRotation;
    for (int i = 0; i < steps; ++i)
        root->Update(&frame, cycle / float(steps));
    const pquat after = frame.rootRotation;
    // The turn between the two: angle of conj(before) * after.
    const float dot = before.x * after.x + before.y * after.y + before.z * after.z + before.w * after.w;
    const float angle = 2.0f * std::acos(std::fmin(1.0f, std::fabs(dot)));
    EXPECT_NEAR(angle, 1.5707964f, 0.02f);
}

// Away from the ball the golfer stands with his arms at his sides: through
// the clips played before address and after the shot, each upper arm points
// well below the shoulder line (the bind pose holds them straight out, which
// a clip built on it shows). The idle's random pick may stretch the arms
// up, so it is read at its start only.
TEST_F(GolferGraphs, ClipsAwayFromTheBallKeepTheArmsDown)
{
    const struct {
        const char* state;
        bool throughout;
    } cases[] = {{"Idle", false},         {"PreShotAnim", true},  {"MidShotAnim", true},
                 {"PostShotAnim", true},  {"PostHoleAnim", true}, {"Walk", true}};
    tGolferFrame frame;
    for (const auto& c : cases) {
        ASSERT_TRUE(root->PlayStateByName(c.state, 0.0f)) << c.state;
        root->Update(&frame, kStep);
        const float duration = c.throughout ? root->GetCurrentState()->GetDuration() : kStep;
        // Per arm, the least downward share of its direction seen.
        float lowest[2] = {1.0f, 1.0f};
        int samples = 0;
        for (float t = 0.0f; t < duration && strcasecmp(CurrentName(root), c.state) == 0; t += kStep, ++samples) {
            for (int side = 0; side < 2; ++side) {
                const char* name = side == 0 ? "l_upperarm" : "r_upperarm";
                int bone = -1;
                for (int i = 0; i < frame.boneCount && bone < 0; ++i)
                    if (std::string(frame.GetBoneName(i)) == name)
                        bone = i;
                ASSERT_GE(bone, 0) << c.state << " " << name;
                // The arm's bind direction (out along x, away from the body)
                // turned by the bone's own rotation: its downward (-z) share.
                const pquat q = frame.transforms[bone].rotation;
                const float out = side == 0 ? 1.0f : -1.0f;
                const float down = -out * 2.0f * (q.x * q.z - q.w * q.y);
                lowest[side] = std::min(lowest[side], down);
            }
            root->Update(&frame, kStep);
        }
        EXPECT_GE(samples, c.throughout ? 10 : 1) << c.state;
        EXPECT_GT(lowest[0], 0.5f) << c.state << " (left arm)";
        EXPECT_GT(lowest[1], 0.5f) << c.state << " (right arm)";
    }
}

}  // namespace
#endif
