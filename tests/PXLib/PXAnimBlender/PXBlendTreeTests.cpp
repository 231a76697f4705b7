// The blend tree: queue cross-fades and sequences, function nodes, leaf
// play (cues, follow-ons, angles), evaluation against direct sampling and
// blending with root motion, and saved state records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PXAnimMotion.h"
#include "PXBlendTree.h"
#include "PXDisplayFrame.h"
#include "PXLib/PXAnim/AnimListFixture.h"
#include "PXRandom.h"

namespace {

using namespace anim_test;

constexpr float kStride = 2.0f;  // "c_loc" units per frame of the walk

// A rotation about z in x, y, z, w order, built from the half angle: a quarter turn gives about
// {0, 0, 0.707, 0.707}.
Quat ZTurn(float a)
{
    return {0, 0, std::sin(a / 2), std::cos(a / 2)};
}

// A "c_loc" root and a pelvis with a spine. Animations: 0 a looping walk
// (31 frames: the root strides along x and turns a quarter turn), 1 a
// reach (31 frames, no root motion), 2 a bow with a cue at frame 5
// (11 frames), 3 a walk played mirrored.
ListFile Moves()
{
    ListFile f;
    f.skeletons.push_back({Bone{"c_loc"}, Bone{"pelvis"}, Bone{"spine", 1}});
    // The stride also switches the root's turn on: a record with stride 0 keeps its root facing
    // one way, so it yields neither travel nor heading.
    auto record = [](uint32_t frames, float stride, float lean) {
        Record r;
        r.frames = frames;
        std::vector<Vec> loc, pelvis, spine;
        std::vector<Quat> turn, bend, twist;
        for (uint32_t i = 0; i < frames; ++i) {
            // Runs from 0 on the first frame to 1 on the last, so a record needs at least two
            // frames. With 31 frames the walk's root ends at x = 60, having turned 3 degrees a
            // frame.
            const float t = float(i) / float(frames - 1);
            loc.push_back({stride * float(i), 0.5f, 0.0f});
            turn.push_back(ZTurn(stride > 0 ? 1.5707964f * t : 0.0f));
            pelvis.push_back({0, lean * t, 90});
            bend.push_back(ZTurn(lean * t));
            spine.push_back({0, 0, 20});
            twist.push_back({std::sin(lean * t / 2), 0, 0, std::cos(lean * t / 2)});
        }
        r.tracks = {KeyedTrack(loc, turn), KeyedTrack(pelvis, bend), KeyedTrack(spine, twist)};
        return r;
    };
    f.records = {record(31, kStride, 0.4f), record(31, 0.0f, -1.2f), record(11, 0.0f, 2.0f)};
    // Each row holds the id, the flags, the two cue frames (-1 for none) and the record index. The
    // last row reuses record 0, so the mirrored walk differs from the plain one by its id and flag
    // alone.
    f.anims = {{7, 0x40000 | kPXAnim_Cyclic, -1, -1, 0},
               {8, 0x40000, -1, -1, 1},
               {9, 0x40000, 5, -1, 2},
               {10, 0x40000 | kPXAnim_Cyclic | kPXAnim_Mirrored, -1, -1, 0}};
    return f;
}

class BlendTree : public tAnimListFixture {
protected:
    void SetUp() override
    {
        tAnimListFixture::SetUp();
        list = LoadList(Moves());
        ASSERT_NE(list, nullptr);
        ASSERT_STREQ(list->GetLoadError(), "");
    }
    const tPXAnim* Anim(int i) const { return list->GetAnim(i); }

    tPXAnimList* list = nullptr;
};

void Step(tBlendNode& node, int times, float dt = 16.0f)
{
    for (int i = 0; i < times; ++i)
        node.Update(dt);
}

struct tCalls {
    int count = 0;
    tBlendFunc* node = nullptr;
    float blendTime = 0;
    uint32_t flags = 0;
};

void RecordCall(void* context, tBlendFunc* node, float blendTime, uint32_t flags)
{
    auto* c = static_cast<tCalls*>(context);
    // The count grows with each call while the other fields keep just the latest one, so a test
    // has to check the arguments before the next push.
    ++c->count;
    c->node = node;
    c->blendTime = blendTime;
    c->flags = flags;
}

TEST_F(BlendTree, QueueCrossFadesAndDropsOlderChildren)
{
    tBlendFIFO queue("BlendQueue", tBlendFIFO::kCrossFade);
    tCalls calls;
    queue.SetCallback(RecordCall, &calls);
    tBlendAnim a(Anim(0)), b(Anim(1)), c(Anim(0)), d(Anim(1));
    ASSERT_TRUE(queue.Push(&a, 500, 33));
    // A child pushed into an empty queue has nothing to fade from, so it is complete after one
    // update despite its 500 ms, and its entry flags are cleared.
    queue.Update(16);
    EXPECT_EQ(queue.GetEntry(0).fraction, 1.0f);
    EXPECT_EQ(queue.GetEntry(0).flags, 0u);
    EXPECT_EQ(a.weight, 1.0f);

    ASSERT_TRUE(queue.Push(&b, 500, 33));
    EXPECT_EQ(calls.count, 2);
    EXPECT_EQ(calls.node, &queue);
    EXPECT_EQ(calls.blendTime, 500.0f);
    EXPECT_EQ(calls.flags, 33u);
    // The first update adds 8 ms and the other fifteen 16 ms each, so 248 ms have elapsed and the
    // fraction is 248 / 500 = 0.496.
    Step(queue, 16);
    ASSERT_EQ(queue.GetChildCount(), 2);
    EXPECT_FLOAT_EQ(queue.GetEntry(1).fraction, 0.496f) << "the first step of a fade counts half";
    EXPECT_FLOAT_EQ(b.weight, PXAnim_SmoothStep(0.496f));
    EXPECT_FLOAT_EQ(a.weight, 1.0f - PXAnim_SmoothStep(0.496f)) << "the older entry is not eased";
    EXPECT_FALSE(a.IsFrozen());
    EXPECT_FALSE(b.IsFrozen());
    tBlendList collected;
    // The leaves are collected oldest first, the order in which evaluation later blends them.
    queue.Collect(1.0f, &collected);
    ASSERT_EQ(collected.GetCount(), 2);
    EXPECT_EQ(collected.Get(0), &a);
    EXPECT_FLOAT_EQ(a.weight + b.weight, 1.0f);

    // Sixteen more updates bring the elapsed time to 248 + 256 = 504 ms, past the blend time,
    // which completes B and lets the queue drop A.
    Step(queue, 16);
    ASSERT_EQ(queue.GetChildCount(), 1) << "A leaves once B has faded in";
    EXPECT_EQ(queue.GetChild(0), &b);
    EXPECT_EQ(b.weight, 1.0f);

    // Three children where the newest completes first: both older ones go.
    queue.Push(&c, 500, 33);
    queue.Push(&d, 50, 33);
    queue.Update(16);
    EXPECT_EQ(queue.GetChildCount(), 3);
    // D has 8 + 3 * 16 = 56 ms behind it and its blend time is 50, so it completes while C is
    // still at the start of its 500 ms fade. A complete child hides everything older, whatever
    // state those fades are in.
    Step(queue, 3);
    ASSERT_EQ(queue.GetChildCount(), 1);
    EXPECT_EQ(queue.GetChild(0), &d);
    EXPECT_EQ(d.weight, 1.0f);

    // How the entry flags freeze a fading child and its older neighbour.
    struct {
        // Bit 1 lets both children play, bit 2 just the older and bit 4 just the newer; with none
        // of them set both stand still. Bit 0x20 affects the easing of the weight and not the
        // freezing, so 33 means both play with an eased fade.
        uint32_t flags;
        bool olderFrozen, newerFrozen;
    } freezes[] = {{33, false, false}, {2, false, true}, {4, true, false}, {0x20, true, true}, {0, true, true}};
    for (const auto& f : freezes) {
        tBlendFIFO q("q", tBlendFIFO::kCrossFade);
        tBlendAnim older(Anim(0)), newer(Anim(0));
        q.Push(&older, 100, 0);
        // Completes the first child, so that the next push starts a real cross-fade from a child
        // at full weight.
        q.Update(16);
        q.Push(&newer, 100, f.flags);
        q.Update(16);
        EXPECT_EQ(older.IsFrozen(), f.olderFrozen) << f.flags;
        EXPECT_EQ(newer.IsFrozen(), f.newerFrozen) << f.flags;
        EXPECT_EQ(newer.GetPosition() == 0.0f, f.newerFrozen) << "a frozen leaf does not advance";
        // Half of the first 16 ms step over a blend time of 100 ms gives 0.08. The fade moves on
        // even where the flags hold the leaf itself frozen.
        EXPECT_FLOAT_EQ(newer.weight, (f.flags & 0x20) ? PXAnim_SmoothStep(0.08f) : 0.08f) << f.flags;
    }

    // A ninth child removes the oldest; a frozen queue stands still.
    tBlendFIFO full("full", tBlendFIFO::kCrossFade);
    std::vector<std::unique_ptr<tBlendAnim>> leaves;
    for (int i = 0; i < 9; ++i) {
        leaves.push_back(std::make_unique<tBlendAnim>(Anim(0)));
        // The ninth push succeeds as well: the queue makes room by dropping leaves[0], which
        // shifts the others down one slot.
        ASSERT_TRUE(full.Push(leaves.back().get(), 1000, 33));
    }
    EXPECT_EQ(full.GetChildCount(), 8);
    EXPECT_EQ(full.GetChild(0), leaves[1].get());
    EXPECT_EQ(full.GetChild(7), leaves[8].get());
    EXPECT_FALSE(full.Push(nullptr, 100, 33));
    full.SetFrozen(true);
    // Freezing the queue stops both its fades and the updates of its children, so the newest entry
    // has not even begun its fade.
    Step(full, 3);
    EXPECT_EQ(full.GetEntry(7).elapsed, 0.0f);
    EXPECT_EQ(leaves[8]->GetPosition(), 0.0f);

    // A blend time of 0 or less completes at once, never with a negative weight.
    for (float blend : {0.0f, -100.0f}) {
        tBlendFIFO q("q", tBlendFIFO::kCrossFade);
        tBlendAnim older(Anim(0)), newer(Anim(0));
        q.Push(&older, 100, 33);
        q.Update(16);
        q.Push(&newer, blend, 33);
        q.Update(16);
        // One update is enough to complete the fade and remove the older child, where dividing the
        // elapsed time by such a blend time would give no usable fraction.
        ASSERT_EQ(q.GetChildCount(), 1) << blend;
        EXPECT_EQ(newer.weight, 1.0f);
    }
}

TEST_F(BlendTree, SequenceHoldsTheNextChildUntilOneBlendTimeFromTheEnd)
{
    tBlendFIFO queue("seq", tBlendFIFO::kSequence);
    tBlendAnim first(Anim(1)), second(Anim(1));  // 1000 ms each, clamped
    queue.Push(&first, 200, 33);
    queue.Update(16);
    // The second child is frozen from the moment it is pushed, because the first still has 984 ms
    // to play and the fade takes just the last 200.
    queue.Push(&second, 200, 33);
    EXPECT_TRUE(second.IsFrozen());

    int started = -1;
    for (int step = 0; step < 80 && started < 0; ++step) {
        // Has to be read before the update, since the expected start is worked out from the time
        // left at the beginning of the step.
        const float remaining = first.GetRemainingTime();
        queue.Update(16);
        // The time still to wait after this step. It starts at 984 - 16 - 200 = 768 and falls by
        // 16 a step, so it reaches 0 at about step 48.
        const float left = remaining - 16 - 200;
        if (left > 0) {
            ASSERT_EQ(second.GetPosition(), 0.0f) << step;
            ASSERT_TRUE(second.IsFrozen()) << step;
            ASSERT_EQ(second.weight, 0.0f);
            ASSERT_EQ(first.weight, 1.0f);
        } else {
            // The overshoot is passed on to the second child: if the fade was due 10 ms before the
            // end of this step, left is -10 and the child advances 6 ms. The fade's own clock
            // still starts at half a step, 8 ms.
            started = step;
            EXPECT_FALSE(second.IsFrozen());
            EXPECT_EQ(queue.GetEntry(1).elapsed, 8.0f);
            EXPECT_NEAR(second.GetPosition(), (16 + left) * 30.0f / 1000.0f, 1e-4f)
                << "the second starts when its fade should have begun";
        }
    }
    ASSERT_GT(started, 40);

    // The first leaves only once it has ended.
    int steps = 0;
    while (queue.GetChildCount() == 2 && steps++ < 40) {
        // Sampled before the update, so the check demands that the first had already ended when
        // the queue came to remove it, and not that it ended in the same step.
        const bool ended = first.IsEnded();
        queue.Update(16);
        if (queue.GetChildCount() == 1) {
            EXPECT_TRUE(ended) << "removed before it had ended";
        }
    }
    EXPECT_TRUE(first.IsEnded());
    ASSERT_EQ(queue.GetChildCount(), 1);
    EXPECT_EQ(queue.GetChild(0), &second);

    // A looping first child never ends: the second fades in completely and
    // the first stays, without weight.
    tBlendFIFO loop("seq", tBlendFIFO::kSequence);
    tBlendAnim walk(Anim(0)), next(Anim(1));
    loop.Push(&walk, 200, 33);
    loop.Update(16);
    loop.Push(&next, 200, 33);
    // 200 steps are 3200 ms, over three cycles of the walk. That is far beyond the fade, so a
    // child that is still there is kept because it cannot end.
    Step(loop, 200);
    ASSERT_EQ(loop.GetChildCount(), 2);
    EXPECT_EQ(loop.GetEntry(1).fraction, 1.0f);
    EXPECT_EQ(next.weight, 1.0f);
    EXPECT_EQ(walk.weight, 0.0f);
}

TEST_F(BlendTree, FunctionNodesSpreadTheirWeightAndHoldEightChildren)
{
    tBlendFunc func("func");
    std::vector<std::unique_ptr<tBlendAnim>> leaves;
    for (int i = 0; i < 9; ++i)
        leaves.push_back(std::make_unique<tBlendAnim>(Anim(0)));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(func.AddChild(leaves[size_t(i)].get(), 100, 33));
    EXPECT_FALSE(func.AddChild(leaves[8].get(), 100, 33)) << "a ninth child is refused";
    EXPECT_EQ(func.GetChildCount(), 8);

    // The weights add up to 0 + 1 + ... + 7 = 28. Collect scales each one to its part of the 0.5
    // handed in, so leaf 7 gets 0.5 * 7 / 28 = 0.125, and leaf 0 is listed although its weight is
    // 0.
    for (int i = 0; i < 8; ++i)
        leaves[size_t(i)]->weight = float(i);
    tBlendList out;
    func.Collect(0.5f, &out);
    ASSERT_EQ(out.GetCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(leaves[size_t(i)]->weight, 0.5f * float(i) / 28.0f);

    EXPECT_EQ(func.FindChild(leaves[3].get()), 3);
    // Removal closes the gap and keeps the order, so index 3 now holds the former fifth leaf;
    // removing the same leaf again reports failure.
    EXPECT_TRUE(func.RemoveChild(leaves[3].get()));
    EXPECT_EQ(func.FindChild(leaves[3].get()), -1);
    EXPECT_EQ(func.GetChild(3), leaves[4].get());
    EXPECT_FALSE(func.RemoveChild(leaves[3].get()));

    // No weight at all: every child gets 0. A list keeps 20 leaves.
    for (auto& l : leaves)
        l->weight = 0.0f;
    // Collect appends to the list without emptying it: 8 leaves plus the 7 remaining children make
    // 15. The next call would make 22, and the list stops at 20.
    func.Collect(1.0f, &out);
    EXPECT_EQ(leaves[0]->weight, 0.0f);
    EXPECT_EQ(out.GetCount(), 15);
    func.Collect(1.0f, &out);
    EXPECT_EQ(out.GetCount(), 20);
    EXPECT_EQ(out.Get(20), nullptr);

    // The angle is passed down to the children and wrapped into one turn: 4 - 6.2831855 =
    // -2.2831855.
    func.SetAngle(4.0f);
    EXPECT_FLOAT_EQ(leaves[0]->GetAngle(), -2.2831855f);
    tBlendFunc single("single");
    single.AddChild(leaves[0].get(), 0, 0);
    single.Update(100);
    // A lone child gets full weight from the update itself, replacing the 0 set above, and 100 ms
    // at 30 frames a second moves it 3 frames.
    EXPECT_EQ(leaves[0]->weight, 1.0f);
    EXPECT_FLOAT_EQ(leaves[0]->GetPosition(), 3.0f);
}

struct tThree : tBlendAnimSource {
    const tPXAnim* anims[3];
    // An index out of range gives null, so a wrong pick shows up as a leaf without an animation
    // and not as a read past the array.
    const tPXAnim* GetAnim(int32_t i) override { return i >= 0 && i < 3 ? anims[i] : nullptr; }
};

TEST_F(BlendTree, LeavesPlayCuesFollowOnsAndAngles)
{
    struct {
        float in, want;
    } angles[] = {{4.0f, -2.2831855f}, {-4.0f, 2.2831855f}, {1.0f, 1.0f}, {3.1415927f, 3.1415927f}, {7.0f, 0.7168145f}};
    tBlendAnim leaf;
    EXPECT_STREQ(leaf.GetName(), "undefined");
    EXPECT_EQ(leaf.GetPlayState(), 4u);
    EXPECT_EQ(leaf.GetSpeed(), 0.0f);
    for (const auto& c : angles) {
        leaf.SetAngle(c.in);
        EXPECT_FLOAT_EQ(leaf.GetAngle(), c.want) << c.in;
    }
    // Near 1e30 neighbouring floats lie far more than a turn apart, so subtracting one turn at a
    // time would leave the value unchanged.
    leaf.SetAngle(1e30f);
    EXPECT_LE(std::fabs(leaf.GetAngle()), 3.1415927f) << "a huge angle is wrapped, never looped on for ever";
    leaf.SetName("a name of more than thirty-one characters");
    EXPECT_STREQ(leaf.GetName(), "a name of more than thirty-one ");

    // Defaults of SetAnimation; durations; speeds not above 0 never end.
    tBlendAnim walk(Anim(0)), bow(Anim(2));
    // The default name is made from the animation's id in the list, 7, and not from its index, 0.
    EXPECT_STREQ(walk.GetName(), "Anim 7");
    EXPECT_EQ(walk.GetPlayState(), 4u);
    EXPECT_EQ(bow.GetPlayState(), 2u);
    EXPECT_EQ(walk.GetSpeed(), 30.0f);
    // The time runs over the gaps between frames: 30 gaps at 30 a second are 1000 ms for the walk,
    // and the bow's 10 gaps a third of that.
    EXPECT_FLOAT_EQ(walk.GetDuration(), 1000.0f);
    EXPECT_FLOAT_EQ(bow.GetRemainingTime(), 1000.0f / 3.0f);
    tBlendAnim none(nullptr);
    EXPECT_STREQ(none.GetName(), "Anim -1");
    EXPECT_EQ(none.GetDuration(), kBlendAnim_Never);
    bow.SetSpeed(0.0f);
    EXPECT_EQ(bow.GetRemainingTime(), kBlendAnim_Never);
    bow.SetSpeed(-3.0f);
    EXPECT_EQ(bow.GetDuration(), kBlendAnim_Never);
    // Puts the normal speed back, because the cue times and positions below are worked out at 30
    // frames a second.
    bow.SetSpeed(30.0f);

    // The bow stops on its cue at frame 5 instead of stepping over it.
    EXPECT_EQ(bow.GetCue1State(), tBlendAnim::kBeforeCue);
    EXPECT_FLOAT_EQ(bow.GetTimeToCue1(), 5.0f / 30.0f * 1000.0f);
    EXPECT_EQ(bow.GetTimeToCue2(), kBlendAnim_Never);
    bow.Update(100);
    EXPECT_FLOAT_EQ(bow.GetPosition(), 3.0f);
    // From frame 3 this step would reach frame 6. It is cut short at 5, and the lost frame is not
    // made up: the next 100 ms lead from 5 to 8.
    bow.Update(100);
    EXPECT_EQ(bow.GetPosition(), 5.0f);
    EXPECT_EQ(bow.GetCue1State(), tBlendAnim::kOnCue);
    bow.Update(100);
    EXPECT_FLOAT_EQ(bow.GetPosition(), 8.0f);
    EXPECT_EQ(bow.GetCue1State(), tBlendAnim::kPastCue);
    bow.Update(1000);
    EXPECT_TRUE(bow.IsEnded());
    EXPECT_EQ(bow.GetPosition(), 10.0f);
    EXPECT_EQ(none.GetCue1State(), tBlendAnim::kNoCue);
    bow.SetFrozen(true);
    // Setting a position works on a frozen leaf and records the old one, 10, as the previous
    // position; the update after it changes neither.
    bow.SetPosition(2.0f);
    bow.Update(100);
    EXPECT_EQ(bow.GetPosition(), 2.0f);
    EXPECT_EQ(bow.GetPreviousPosition(), 10.0f);

    // A looping leaf with three follow-ons switches one second of frames
    // before its end to the one the engine's generator picks.
    tThree three;
    three.anims[0] = Anim(1);
    three.anims[1] = Anim(2);
    three.anims[2] = Anim(0);
    for (uint32_t seed : {1u, 2u, 5u, 11u}) {
        tBlendAnim loop;
        // At 10 frames a second, one second is 10 frames, so on this 31-frame walk the switch is
        // due from frame 20: position 5 is too early and 20.5 is past it.
        loop.SetAnimation(Anim(0), 10, 0, 3, &three);
        loop.SetPosition(5.0f);
        loop.weight = 0.25f;
        // The first draw finds out which follow-on this seed gives, and the second seeding lets
        // the leaf make the same draw. That works as long as the update at frame 5 draws nothing
        // from the generator.
        PXRandom_SetSeed(seed);
        const uint32_t pick = PXRandom_Int(3);
        PXRandom_SetSeed(seed);
        loop.Update(16);
        EXPECT_EQ(loop.GetAnimation(), Anim(0)) << "not yet within a second of the end";
        loop.SetPosition(20.5f);
        loop.Update(16);
        EXPECT_EQ(loop.GetAnimation(), three.anims[pick]) << seed;
        EXPECT_FLOAT_EQ(loop.GetPosition(), 16 * 10.0f / 1000.0f) << "play restarts at frame 0";
        EXPECT_EQ(loop.GetSpeed(), 10.0f);
        EXPECT_EQ(loop.weight, 0.25f) << "the queue's weight holds through the switch";
    }
}

// Every transform of two frames equal.
void ExpectSamePose(const tPXDisplayFrame& got, const tPXDisplayFrame& want, const char* what)
{
    // The transforms below are compared byte for byte, so the evaluation has to carry out the same
    // float operations in the same order; a result that is merely close fails.
    ASSERT_EQ(got.boneCount, want.boneCount) << what;
    for (int32_t i = 0; i < want.boneCount; ++i)
        EXPECT_EQ(std::memcmp(&got.transforms[i], &want.transforms[i], sizeof(tPXTransform)), 0)
            << what << ": bone " << i;
}

TEST_F(BlendTree, EvaluationEqualsSamplingAndBlendingTheAnimationsDirectly)
{
    tBlendAnim a(Anim(1)), b(Anim(2)), c(Anim(0));
    a.SetPosition(10.0f);
    b.SetPosition(3.5f);
    c.SetPosition(4.0f);
    a.weight = 0.25f;
    b.weight = 0.25f;
    c.weight = 0.5f;
    tBlendList l;
    l.Add(&a);
    l.Add(&b);
    l.Add(&c);
    tPXDisplayFrame frame, want, other;
    frame.Allocate(3);
    want.Allocate(3);
    other.Allocate(3);
    tBlendList::Evaluate(l, &frame, nullptr, false);
    // Shares 0.25, 0.25 and 0.5 as a running average.
    want.SampleAnimation(Anim(1), 10.0f);
    other.SampleAnimation(Anim(2), 3.5f);
    // The second leaf's part of the weight so far is 0.25 / (0.25 + 0.25) = 0.5, and the third's
    // is 0.5 / 1.0 = 0.5, so both blends use the same factor.
    want.BlendInterpolate(want, other, 0.5f, nullptr);
    other.SampleAnimation(Anim(0), 4.0f);
    want.BlendInterpolate(want, other, 0.5f, nullptr);
    ExpectSamePose(frame, want, "list");

    // The queue's path: Update, Collect, Evaluate.
    tBlendFIFO queue("BlendQueue", tBlendFIFO::kCrossFade);
    tBlendAnim x(Anim(1)), y(Anim(0));
    queue.Push(&x, 500, 33);
    queue.Update(16);
    queue.Push(&y, 500, 33);
    Step(queue, 10);
    tBlendList collected;
    queue.Collect(1.0f, &collected);
    tBlendList::Evaluate(collected, &frame, nullptr, false);
    want.SampleAnimation(Anim(1), x.GetPosition());
    other.SampleAnimation(Anim(0), y.GetPosition());
    // The two weights add up to 1, so the newer leaf's weight is directly its blend factor over
    // the older one.
    want.BlendInterpolate(want, other, y.weight, nullptr);
    ExpectSamePose(frame, want, "queue");

    // A leaf of weight 0 or without an animation gives nothing.
    tBlendAnim empty, zero(Anim(2));
    empty.weight = 1.0f;
    zero.weight = 0.0f;
    tBlendList sparse;
    // The two leaves without effect come first on purpose: the running average has to start at the
    // first leaf that contributes, and not at the first in the list.
    sparse.Add(&zero);
    sparse.Add(&empty);
    sparse.Add(&a);
    a.weight = 1.0f;
    tBlendList::Evaluate(sparse, &frame, nullptr, false);
    want.SampleAnimation(Anim(1), 10.0f);
    ExpectSamePose(frame, want, "sparse");
}

TEST_F(BlendTree, RootMotionAndHeadingFollowTheLocationRoot)
{
    tPXDisplayFrame frame;
    frame.Allocate(3);
    struct {
        int anim;
        float previous, position, angle;
        float dx, dy;  // the motion expected
    } cases[] = {
        {0, 5, 10, 0, 5 * kStride, 0},
        {0, 5, 10, 1.5707964f, 0, 5 * kStride},   // turned by the leaf's angle
        {0, 28, 2, 0, 4 * kStride, 0},            // wrapped: 28..30 then 0..2
        {1, 5, 10, 0, 0, 0},                      // no stride
        {3, 5, 10, 0, 5 * kStride, 0},            // mirrored: y would flip
    };
    for (const auto& c : cases) {
        tBlendAnim leaf(Anim(c.anim));
        leaf.SetAngle(c.angle);
        // Root motion is measured from the previous position to the current one, so both are set
        // through two calls. For 28 and then 2 the path wraps: 2 frames to the end and 2 from the
        // start, 4 strides in all.
        leaf.SetPosition(c.previous);
        leaf.SetPosition(c.position);
        tBlendList l;
        l.Add(&leaf);
        // Starts with values that no case expects, so an evaluation that leaves the motion
        // unwritten is noticed, above all where the expected motion is 0.
        pvector motion(9, 9, 9, 9);
        const pquat q = tBlendList::Evaluate(l, &frame, &motion, false);
        EXPECT_NEAR(motion.x, c.dx, 1e-3f) << c.anim << " " << c.previous;
        EXPECT_NEAR(motion.y, c.dy, 1e-3f) << c.anim << " " << c.previous;
        EXPECT_NEAR(motion.z, 0.0f, 1e-4f);
        // The heading: the leaf's angle plus the root's own turn at its position.
        pvector at;
        PXAnim_RootMotionAt(&at, Anim(c.anim), c.position, 0);
        float heading = c.angle + at.w;
        if (heading > 3.1415927f)
            heading -= 6.2831855f;
        pquat want;
        // The angle is turned into whole angle units and truncated, so the tight tolerance below
        // holds only if the evaluation rounds its heading in the same way.
        PXQuat_FromEuler(&want, 0, 0, int(heading * 651.8986f));
        EXPECT_NEAR(q.z, want.z, 1e-6f) << c.anim << " " << c.previous;
        EXPECT_NEAR(q.w, want.w, 1e-6f);
        // The root is placed so that the root bone lands on the motion.
        pvector root = at;
        // In the first case the root bone stands at x = 20 on frame 10 and the motion is 10, so
        // the offset is -10: bone and offset together land on the motion.
        PXAnim_Rotate2D(&root, c.angle);
        EXPECT_NEAR(leaf.GetRootOffset().x, motion.x - root.x, 1e-3f);
        EXPECT_NEAR(frame.base.m[3][0], leaf.GetRootOffset().x, 1e-3f);
        EXPECT_NEAR(frame.base.m[3][1], leaf.GetRootOffset().y, 1e-3f);
    }

    // With the turn flag the base is a quarter turn back, and so is the motion.
    tBlendAnim walk(Anim(0));
    walk.SetPosition(5);
    walk.SetPosition(10);
    tBlendList l;
    l.Add(&walk);
    pvector motion;
    // The plain motion (10, 0) turned back by a quarter becomes (0, -10), and the base's x axis
    // likewise points along -y.
    tBlendList::Evaluate(l, &frame, &motion, true);
    EXPECT_NEAR(motion.x, 0.0f, 1e-3f);
    EXPECT_NEAR(motion.y, -5 * kStride, 1e-3f);
    EXPECT_NEAR(frame.base.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(frame.base.m[0][1], -1.0f, 1e-3f);

    // Two walks half and half: the motion is the average of their motions.
    tBlendAnim slow(Anim(0)), fast(Anim(0));
    slow.SetPosition(2);
    slow.SetPosition(4);
    fast.SetPosition(2);
    fast.SetPosition(8);
    slow.weight = fast.weight = 0.5f;
    tBlendList pair;
    pair.Add(&slow);
    pair.Add(&fast);
    tBlendList::Evaluate(pair, &frame, &motion, false);
    // The leaves cover 2 and 6 frames, 4 and 12 units, and equal weights average them to 8.
    EXPECT_NEAR(motion.x, (2 + 6) * kStride / 2, 1e-3f);
}

// Writes a 32-bit value into a saved record.
void Poke(std::vector<uint8_t>& r, size_t at, uint32_t v)
{
    // Low byte first, the order in which the record's fields lie in memory on a little-endian
    // machine.
    for (int i = 0; i < 4; ++i)
        r[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> Saved(const tBlendFunc& f)
{
    std::vector<uint8_t> r(f.GetStateSize());
    EXPECT_EQ(f.SaveState(r.data(), uint32_t(r.size())), r.size());
    return r;
}

TEST_F(BlendTree, StateIsAPlainRecordAndBadRecordsAreRefused)
{
    tBlendFIFO queue("BlendQueue", tBlendFIFO::kCrossFade);
    tBlendAnim a(Anim(0)), b(Anim(1)), c(Anim(2));
    queue.Push(&a, 500, 33);
    queue.Update(16);
    queue.Push(&b, 500, 33);
    Step(queue, 5);
    const std::vector<uint8_t> saved = Saved(queue);
    EXPECT_EQ(saved.size(), sizeof(tBlendFuncRecord));
    // The queue's record refers to its children by handle and does not contain them, so each leaf
    // has to be saved and restored by itself.
    std::vector<uint8_t> leaf(b.GetStateSize());
    ASSERT_EQ(b.SaveState(leaf.data(), uint32_t(leaf.size())), sizeof(tBlendAnimRecord));
    EXPECT_EQ(b.SaveState(leaf.data(), uint32_t(leaf.size() - 1)), 0u) << "a short buffer is never overrun";
    const float position = b.GetPosition(), fraction = queue.GetEntry(1).fraction, weight = b.weight;

    // Play on and change the leaf, then restore both.
    queue.Push(&c, 100, 2);
    // C completes after 100 ms and pushes both A and B out of the queue. The restore brings them
    // back through their handles, which works because the leaves themselves are still alive.
    Step(queue, 10);
    b.SetAnimation(Anim(2), 5, 0, 1, nullptr);
    b.SetAngle(1.0f);
    ASSERT_TRUE(queue.LoadState(saved.data(), uint32_t(saved.size())));
    ASSERT_TRUE(b.LoadState(leaf.data(), uint32_t(leaf.size())));
    ASSERT_EQ(queue.GetChildCount(), 2);
    EXPECT_EQ(queue.GetChild(0), &a);
    EXPECT_EQ(queue.GetChild(1), &b);
    EXPECT_EQ(queue.GetEntry(1).fraction, fraction);
    EXPECT_EQ(queue.GetEntry(1).flags, 33u);
    EXPECT_EQ(b.GetAnimation(), Anim(1));
    EXPECT_EQ(b.GetPosition(), position);
    EXPECT_EQ(b.weight, weight);
    EXPECT_EQ(b.GetAngle(), 0.0f);
    EXPECT_EQ(Saved(queue), saved);

    // Bad records leave the node as it was.
    tBlendFunc parent("parent");
    // Makes parent the queue's parent, so that naming it as the queue's child in a record below
    // would close a loop in the tree.
    parent.AddChild(&queue, 0, 0);
    std::vector<uint8_t> parentRecord = Saved(parent);
    uint32_t deadHandle;
    {
        // The node is destroyed at the end of this block, which leaves a handle that was once
        // valid and now belongs to nothing.
        tBlendAnim gone;
        deadHandle = gone.GetHandle();
    }
    // Byte offsets into the queue's record. Child handles take 4 bytes each from 52 on, so
    // kChildren is A's handle and kChildren + 4 is B's.
    constexpr size_t kKind = 0, kMode = 44, kCount = 48, kChildren = 52;
    struct {
        const char* what;
        size_t at;
        uint32_t value;
    } bad[] = {
        {"count above 8", kCount, 9},
        {"huge count", kCount, 0xFFFFFFFFu},
        {"unknown handle", kChildren + 4, 0x7FFFFFF0u},
        {"no handle", kChildren, 0},
        {"handle of a freed node", kChildren + 4, deadHandle},
        {"itself as a child", kChildren + 4, queue.GetHandle()},
        {"its parent as a child", kChildren, parent.GetHandle()},
        {"an animation's handle as a node", kChildren, 0},  // set below
        {"mode 2", kMode, 2},
        {"another kind", kKind, 0x4D4E4142},
    };
    // An animation handle (made when b's record was saved).
    bad[7].value = [&] {
        // Reads the animation handle at byte 44 of the leaf's record, low byte first. The index 7
        // is tied to the row's place in the table, so rows added above it have to move it along.
        uint32_t h = 0;
        for (int i = 0; i < 4; ++i)
            h |= uint32_t(leaf[44 + size_t(i)]) << (8 * i);
        return h;
    }();
    for (const auto& c : bad) {
        // Each case spoils one field of a fresh copy. Saving again afterwards shows that a refused
        // load changed nothing, not even the fields it read before the bad one.
        std::vector<uint8_t> r = saved;
        Poke(r, c.at, c.value);
        EXPECT_FALSE(queue.LoadState(r.data(), uint32_t(r.size()))) << c.what;
        EXPECT_EQ(Saved(queue), saved) << c.what;
    }
    EXPECT_FALSE(queue.LoadState(saved.data(), uint32_t(saved.size() - 1)));
    EXPECT_FALSE(queue.LoadState(leaf.data(), uint32_t(leaf.size())));
    EXPECT_FALSE(parent.LoadState(saved.data(), uint32_t(saved.size()))) << "a queue's record is not a plain node's";
    EXPECT_TRUE(parent.LoadState(parentRecord.data(), uint32_t(parentRecord.size())));

    struct {
        const char* what;
        size_t at;
        uint32_t value;
    } badLeaf[] = {
        {"unknown animation", 44, 0x7FFFFFF1u},
        {"a node as the animation", 44, queue.GetHandle()},
        {"unknown source", 88, 0x7FFFFFF2u},
        {"another kind", 0, 0x4F464942},
    };
    std::vector<uint8_t> now(b.GetStateSize());
    b.SaveState(now.data(), uint32_t(now.size()));
    for (const auto& c : badLeaf) {
        // Offset 44 holds the animation's handle and 88 the handle of the follow-on source; both
        // have to resolve to an object of the right kind before the leaf takes anything over.
        std::vector<uint8_t> r = leaf;
        Poke(r, c.at, c.value);
        EXPECT_FALSE(b.LoadState(r.data(), uint32_t(r.size()))) << c.what;
        std::vector<uint8_t> after(b.GetStateSize());
        b.SaveState(after.data(), uint32_t(after.size()));
        EXPECT_EQ(after, now) << c.what;
    }

    // A name field without its end is cut to 31 characters on load.
    std::vector<uint8_t> r = leaf;
    // Fills the name's 32 bytes, 12 to 43, leaving no terminator before the animation handle at
    // 44; without the cut, reading the name would run on into that handle.
    std::memset(r.data() + 12, 'n', 32);
    ASSERT_TRUE(b.LoadState(r.data(), uint32_t(r.size())));
    EXPECT_EQ(std::strlen(b.GetName()), 31u);
}

}  // namespace
