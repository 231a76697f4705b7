// Blend-graph node types driven through a bare graph instance: payloads
// written in the test and loaded as assets of a group, then the timing pass,
// one advance and the pose pass, checked against sampling and blending the
// same animations directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PXDisplayFrame.h"
#include "PXGraphNodes.h"
#include "PXLib/PXAnim/AnimListFixture.h"
#include "PXLib/PXAnimBlender/GraphNodeBuilder.h"
#include "PXRandom.h"

namespace {

using namespace anim_test;
namespace gt = graph_test;

// Copies the bytes rather than casting the pointer, because reading a float through an integer
// pointer is undefined behaviour in C++. Event data is an integer field, so a marker phase travels
// as its bit pattern.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A record of `frames` frames of a three-bone chain whose bones turn and
// move a little more each frame (`seed` makes records differ).
Record Moving(uint32_t frames, float rate, float seed)
{
    Record r;
    r.frames = frames;
    r.rate = rate;
    for (int b = 0; b < 3; ++b) {
        std::vector<Vec> p;
        std::vector<Quat> q;
        for (uint32_t f = 0; f < frames; ++f) {
            // The angle used here is half the turn: (0, sin a, 0, cos a) is a unit quaternion for
            // a rotation of 2a about y. With seed 1, frame 2 and bone 1, a is 0.3 + 0.2 + 0.2 =
            // 0.7.
            const float a = seed * 0.3f + 0.1f * float(f) + 0.2f * float(b);
            p.push_back({seed + float(f), float(b) * 2.0f - float(f), 0.5f * seed});
            q.push_back({0.0f, std::sin(a), 0.0f, std::cos(a)});
        }
        r.tracks.push_back(KeyedTrack(p, q));
    }
    return r;
}

// Builds a named track with one event per phase, in the order given. The phase sits in the event's
// data and not in its name, which is the same for all of them.
EventTrack Sync(const std::string& name, const std::vector<float>& phases)
{
    EventTrack t;
    t.name = name;
    for (float p : phases) {
        Event e;
        e.name = "marker";
        e.data = Bits(p);
        t.events.push_back(e);
    }
    return t;
}

// Animations (a cycle lasts the time between the first and the last key):
// 0 "A" 6 keys at 10 fps (500 ms, sync 0.3 / 0.9), 1 "B" 10 keys at 30 fps
// (300 ms, sync 0.1 / 0.6, and a track of 11 events), 2 "Long" 21 keys at
// 10 fps (2000 ms), 3 without frame rate.
ListFile Anims()
{
    ListFile f;
    f.skeletons.push_back(Chain(3));
    // Cycle length is (keys - 1) / rate: 5 / 10 s for a and 9 / 30 s for b. Differing lengths let
    // the tests tell whose timing a node reports. The zero rate of z has no such length.
    Record a = Moving(6, 10, 1), b = Moving(10, 30, 2), l = Moving(21, 10, 3), z = Moving(3, 0, 4);
    a.eventTracks = {Sync("Sync", {0.3f, 0.9f})};
    b.eventTracks = {Sync("Sync", {0.1f, 0.6f}),
                     Sync("Many", {0.f, .05f, .1f, .15f, .2f, .25f, .3f, .35f, .4f, .45f, .5f})};
    f.records = {a, b, l, z};
    f.anims = {{1, 0x40000, -1, -1, 0}, {2, 0x40000, -1, -1, 1}, {3, 0x40000, -1, -1, 2}, {4, 0x40000, -1, -1, 3}};
    return f;
}

// References by name and type code to the four animation nodes that LoadNodes writes ahead of a
// test's own nodes, so they can be resolved while those later nodes load.
const gt::Ref kA{"a", "NDAN"}, kB{"b", "NDAN"}, kLong{"long", "NDAN"}, kNoRate{"norate", "NDAN"};

// Fixture for one graph instance and one output frame. A test calls LoadNodes first, then Control
// if its nodes read a control, then Evaluate, and compares the frame with one built through
// Sample. Instance state carries over between evaluations in the same test.
class GraphNodes : public tAnimListFixture {
protected:
    // The list and the four animation nodes, then `nodes`, in one file.
    void LoadNodes(const std::vector<gt::Node>& nodes)
    {
        // Inputs come before the nodes that use them, since an input that is not there when its
        // user loads stays null.
        std::vector<gt::Node> all;
        all.push_back(gt::Animation("a", 0));
        all.push_back(gt::Animation("b", 1));
        all.push_back(gt::Animation("long", 2));
        all.push_back(gt::Animation("norate", 3));
        Load([&](ast::FileBuilder& f) {
            Anims().WriteEntry(f, "anims");
            for (const gt::Node& n : all)
                n.Write(f);
            for (const gt::Node& n : nodes)
                n.Write(f);
        });
        list = Find<tPXAnimList>("anims", kPXAnimList_Code);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // go on with the list unset.
        ASSERT_NE(list, nullptr);
        ASSERT_STREQ(list->GetLoadError(), "");
        // Loading gives a node only its animation index; Bind turns that into an animation of the
        // list. Animation nodes that a test adds itself are not covered here and need their own
        // Bind call.
        for (const char* name : {"a", "b", "long", "norate"})
            Node<tPXAnimationNode>(name)->Bind(list);
    }
    template <class T>
    T* Node(const std::string& name)
    {
        T* n = Find<T>(name, T::TypeCode());
        // A non-fatal check, so a missing node is reported by name but null is still returned, and
        // a caller that dereferences it will crash.
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    // One control "c" over [0, 1] (or the given range).
    void Control(float value, float minimum = 0.0f, float maximum = 1.0f)
    {
        // The instance holds a raw pointer into this vector, so the pointer is set again after the
        // resize. Calling this repeatedly just replaces the single control.
        controls.resize(1);
        std::strcpy(controls[0].name, "c");
        controls[0].minimum = minimum;
        controls[0].maximum = maximum;
        controls[0].value = value;
        instance.controls = controls.data();
        instance.controlCount = 1;
    }
    // One evaluation at phase p (no step).
    void Evaluate(tPXGraphNode* node, float p, tPXDisplayFrame* into = nullptr)
    {
        // The phase is handed over as the next one; Advance makes it the current phase before the
        // pose is evaluated.
        instance.nextPhase = p;
        // The order matters: the timing pass chooses children and factors and fills in the
        // duration, Advance works from that timing, and the pose pass uses the choices made. The
        // instance's own timing is passed so that it keeps its old value when a node writes
        // nothing.
        node->ComputeTiming(&instance, &instance.timing);
        instance.Advance(instance.loop != 0);
        node->EvaluatePose(into ? into : &frame, &instance);
    }
    // The animation sampled at phase p into a fresh frame.
    void Sample(tPXDisplayFrame* out, int anim, float p, const uint8_t* mask = nullptr)
    {
        out->Allocate(kPXGraphNode_ScratchBones);
        const tPXAnim* a = list->GetAnim(anim);
        // Phase 0 to 1 spans first to last key, so the factor is the key count minus one. Phase
        // 0.4 is frame 2.0 of the 6 keys of "A" but 3.6 of the 10 keys of "B".
        out->SampleAnimation(a, p * float(a->GetFrameCount() - 1), mask);
    }
    void SetUp() override
    {
        tAnimListFixture::SetUp();
        // Same capacity as the frames made by Sample, and allocated before each test because the
        // nodes write straight into it.
        frame.Allocate(kPXGraphNode_ScratchBones);
    }

    // Set by LoadNodes and null until then.
    tPXAnimList* list = nullptr;
    tPXGraphInstance instance;
    // Storage behind instance.controls; it must live as long as the instance is evaluated.
    std::vector<tPXControlValue> controls;
    tPXDisplayFrame frame;
};

// Compares exactly, without a tolerance: the node and the direct calls are expected to run the
// same arithmetic on the same inputs, so even a last-bit difference means they took another path.
void ExpectSameFrame(const tPXDisplayFrame& got, const tPXDisplayFrame& want)
{
    // Fatal, because the loop indexes both frames by the first one's bone count.
    ASSERT_EQ(got.boneCount, want.boneCount);
    for (int32_t i = 0; i < got.boneCount; ++i) {
        const tPXTransform &g = got.transforms[i], &w = want.transforms[i];
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(g.position[k], w.position[k]) << "bone " << i;
        EXPECT_EQ(g.rotation.x, w.rotation.x) << "bone " << i;
        EXPECT_EQ(g.rotation.y, w.rotation.y) << "bone " << i;
        EXPECT_EQ(g.rotation.z, w.rotation.z) << "bone " << i;
        EXPECT_EQ(g.rotation.w, w.rotation.w) << "bone " << i;
    }
}

TEST_F(GraphNodes, AnAnimationNodeGivesTheSampledFrameAtItsPhase)
{
    LoadNodes({gt::Output("out", kA)});
    auto* out = Node<tPXOutputNode>("out");
    // Covers the first key, a phase that falls on key 2, one between keys (0.55 * 5 = 2.75) and
    // the last key, where no following key exists.
    for (float p : {0.0f, 0.4f, 0.55f, 1.0f}) {
        Evaluate(out, p);
        tPXDisplayFrame want;
        Sample(&want, 0, p);
        ExpectSameFrame(frame, want);
        EXPECT_EQ(instance.timing.duration, 500.0f);
        EXPECT_EQ(out->m_weight, 1.0f);
        EXPECT_TRUE(out->m_evaluated && Node<tPXAnimationNode>("a")->m_evaluated);
    }
}

TEST_F(GraphNodes, ABlendNodeEqualsBlendingItsInputs)
{
    // Ranges [0, 1] for both children: the factor is the control value.
    std::vector<gt::Node> nodes;
    for (int mode = 0; mode < 3; ++mode) {
        const std::string n = "blend" + std::to_string(mode);
        // Smoothing is off, so the factor stays 0.3. Smoothed, it would be 3 * 0.09 - 2 * 0.027 =
        // 0.216 and the direct blend below would not match.
        nodes.push_back(gt::Blend(n, {{kA, 0, 1}, {kB, 0, 1}}, 0, 7, false, mode));
        nodes.push_back(gt::Output("out" + std::to_string(mode), {n, "NDBL"}));
    }
    LoadNodes(nodes);
    Control(0.3f);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        Evaluate(Node<tPXOutputNode>("out" + std::to_string(mode)), 0.4f);
        tPXDisplayFrame a, b;
        Sample(&a, 0, 0.4f);
        Sample(&b, 1, 0.4f);
        // Node modes 0 to 2 correspond to blend kinds 1 to 3, hence the + 1. The result goes into
        // the first operand, which is then the expected frame.
        a.Blend(a, b, 0.3f, mode + 1);
        ExpectSameFrame(frame, a);
        // The duration is interpolated like the pose: 500 - 0.3 * 200 = 440 ms. The children's
        // weights are the two shares of the same factor and add up to 1.
        EXPECT_FLOAT_EQ(instance.timing.duration, 500.0f + 0.3f * (300.0f - 500.0f));
        EXPECT_FLOAT_EQ(Node<tPXAnimationNode>("a")->m_weight, 0.7f);
        EXPECT_FLOAT_EQ(Node<tPXAnimationNode>("b")->m_weight, 0.3f);
    }
}

TEST_F(GraphNodes, EvenRangesSelectNeighboursAndSmoothTheirFactor)
{
    LoadNodes({gt::Blend("three", {{kA}, {kB}, {kLong}}, 0, 5), gt::Blend("one", {{kA}}, 0, 6),
               gt::Blend("multi", {{kA}, {kB}, {kLong}}, 0, 6, true, 0, "NDMB")});
    auto* three = Node<tPXBlendNode>("three");
    // Three children over [0, 1] peak at 0, 0.5 and 1, and each range reaches to the peaks of its
    // neighbours. The overlaps [0, 0.5] and [0.5, 1] are where two children blend.
    const float ranges[3][2] = {{0, 0.5f}, {0, 1}, {0.5f, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(three->m_children[i].low, ranges[i][0]);
        EXPECT_EQ(three->m_children[i].high, ranges[i][1]);
    }
    EXPECT_EQ(three->m_smooth, 1);
    // The raw factor is the control's position within the overlap: 0.75 gives (0.75 - 0.5) / 0.5 =
    // 0.5. At 0.5 both pairs qualify; the earlier pair is kept with factor 1, which is entirely
    // the middle child. 0.125 gives t = 0.25 and 3 * 0.0625 - 2 * 0.015625 = 0.15625.
    struct Case {
        const char* node;
        float v;
        int first, second;  // child indexes, -1 for none
        float factor;
    } cases[] = {{"three", 0.25f, 0, 1, 0.5f}, {"three", 0.75f, 1, 2, 0.5f}, {"three", 0.5f, 0, 1, 1.0f},
                 {"multi", 0.25f, 0, 1, 0.5f}, {"one", 0.0f, 0, -1, 1.0f},    {"one", 1.0f, 0, -1, 1.0f},
                 // A quarter and three quarters of the way through a range:
                 // smoothed to 3t^2 - 2t^3.
                 {"three", 0.125f, 0, 1, 0.15625f}, {"three", 0.875f, 1, 2, 0.84375f},
                 {"multi", 0.375f, 0, 1, 0.84375f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " at " + std::to_string(c.v));
        // The lookup goes by type code, so the multi blend has to be asked for as its own type
        // even though it is then used through its base class.
        tPXBlendNode* n = std::string(c.node) == "multi" ? Node<tPXMultiBlendNode>(c.node) : Node<tPXBlendNode>(c.node);
        ASSERT_NE(n, nullptr);
        Control(c.v);
        tPXGraphNode::tTiming t;
        n->ComputeTiming(&instance, &t);
        ASSERT_NE(n->m_first, nullptr);
        // The chosen children are pointers into the node's child array, so subtracting the start
        // of the array gives their index.
        EXPECT_EQ(n->m_first - n->m_children.get(), c.first);
        EXPECT_EQ(n->m_second ? n->m_second - n->m_children.get() : -1, c.second);
        EXPECT_FLOAT_EQ(n->m_factor, c.factor);
        if (!n->m_second) {
            n->EvaluatePose(&frame, &instance);
            EXPECT_EQ(n->m_first->node->m_weight, 1.0f) << "a lone child is the whole pose";
        }
    }
    EXPECT_STREQ(Node<tPXMultiBlendNode>("multi")->GetClassName(), "PXMultiBlendNode");
}

TEST_F(GraphNodes, ABlendNodeWithoutAChildInRangeWritesNothing)
{
    // The ranges end at 0.2 and start again at 0.8, so the control value 0.5 lies in neither.
    LoadNodes({gt::Blend("gap", {{kA, 0, 0.2f}, {kB, 0.8f, 1}}, 0), gt::Output("out", {"gap", "NDBL"})});
    Control(0.5f);
    // Marker values: if either pass wrote anything, the duration or the bone count would change.
    instance.timing.duration = 123.0f;
    frame.boneCount = 0;
    Evaluate(Node<tPXOutputNode>("out"), 0.3f);
    EXPECT_EQ(instance.timing.duration, 123.0f);
    EXPECT_EQ(frame.boneCount, 0);
}

TEST_F(GraphNodes, SyncPhaseMapsSegmentBySegment)
{
    tPXGraphNode::tTiming own, other;
    own.markerCount = other.markerCount = 2;
    own.markers[0] = 0.3f, own.markers[1] = 0.9f;
    other.markers[0] = 0.1f, other.markers[1] = 0.6f;
    // Converts a phase on the second record's markers to the first's. 0.35 is halfway from 0.1 to
    // 0.6, so the result is halfway from 0.3 to 0.9, which is 0.6.
    EXPECT_NEAR(PXGraph_SyncPhase(own, other, 0.35f), 0.6f, 1e-6f);
    // The segment after the last marker wraps round to the first. 0.05 counts as 1.05, which is
    // 0.9 of the way from 0.6 to 1.1; 0.9 of the way from 0.9 to 1.3 is 1.26, so 0.26 after
    // wrapping.
    EXPECT_NEAR(PXGraph_SyncPhase(own, other, 0.05f), 0.26f, 1e-6f);
    // Equal markers and more markers than a record holds stay in range.
    tPXGraphNode::tTiming same = other;
    // Both markers at 0.1 make a segment of zero length, which must not turn into a division by
    // zero.
    same.markers[1] = same.markers[0];
    EXPECT_TRUE(std::isfinite(PXGraph_SyncPhase(own, same, 0.05f)));
    EXPECT_TRUE(std::isfinite(PXGraph_SyncPhase(own, same, 0.5f)));
    tPXGraphNode::tTiming many = other;
    many.markerCount = 11;
    // With a marker count that cannot be used, the phase comes back unchanged.
    EXPECT_EQ(PXGraph_SyncPhase(own, many, 0.35f), 0.35f);

    tPXGraphNode::tTiming lerped;
    PXGraph_LerpTiming(own, other, 0.25f, &lerped);
    // Markers are interpolated one by one: 0.3 - 0.25 * 0.2 = 0.25 for the first.
    EXPECT_FLOAT_EQ(lerped.markers[0], 0.3f + 0.25f * (0.1f - 0.3f));
    EXPECT_EQ(lerped.markerCount, 2);
}

TEST_F(GraphNodes, AnimationNodesReadSyncMarkersAndAreSampledInSync)
{
    // Factor 1: the state runs on b's markers (0.1, 0.6); a (0.3, 0.9) is
    // sampled where its own markers put the phase.
    LoadNodes({gt::Blend("ab", {{kA, 0, 1}, {kB, 0, 1}}, 0, 7, false), gt::Output("out", {"ab", "NDBL"})});
    auto* out = Node<tPXOutputNode>("out");
    auto* a = Node<tPXAnimationNode>("a");
    Control(1.0f);
    // The track was written as "Sync", so finding its markers also shows that the name is matched
    // without regard to case.
    instance.syncTrack = "sync";
    instance.syncMarkerCount = 2;
    struct {
        float phase, synced;
    } cases[] = {{0.35f, 0.6f}, {0.05f, 0.26f}};
    for (const auto& c : cases) {
        Evaluate(out, c.phase);
        ASSERT_EQ(instance.timing.markerCount, 2);
        EXPECT_FLOAT_EQ(instance.timing.markers[0], 0.1f);
        // "A" has 5 intervals, so the synced phases 0.6 and 0.26 land on frames 3.0 and 1.3.
        // Without synchronising, they would be 1.75 and 0.25.
        EXPECT_NEAR(a->m_framePosition, c.synced * 5.0f, 1e-5f);
    }
    // A track of another event count, or of more than ten, gives no markers:
    // the animation is then sampled at the plain phase.
    struct {
        const char* track;
        int32_t count;
    } none[] = {{"sync", 3}, {"Many", 11}, {"nothing", 2}};
    for (const auto& c : none) {
        instance.syncTrack = c.track;
        instance.syncMarkerCount = c.count;
        tPXGraphNode::tTiming t;
        Node<tPXAnimationNode>("b")->ComputeTiming(&instance, &t);
        EXPECT_EQ(t.markerCount, 0) << c.track;
    }
    // The instance still holds the last request of the loop, the missing track, so no markers are
    // in play here.
    Evaluate(out, 0.35f);
    EXPECT_NEAR(a->m_framePosition, 0.35f * 5.0f, 1e-5f);
}

TEST_F(GraphNodes, DirectionChangeAddsTheControlToTheAngularSpeed)
{
    LoadNodes({gt::DirectionChange("cycle", kLong, 0, 1), gt::DirectionChange("rate", kLong, 0, 0),
               gt::DirectionChange("v5", kLong, 0, 1, 5), gt::DirectionChange("still", kNoRate, 0, 1)});
    Control(90.0f, 0.0f, 180.0f);
    // The control is in degrees and the speed in radians per second. 90 degrees is 1.5708; spread
    // over the 2 s cycle of "Long" that is 0.7854. "rate" takes the value as per second, and so
    // does "v5" although its flag is 1. "still" has a cycle of no length, so nothing is added.
    struct {
        const char* node;
        float add;
    } cases[] = {{"cycle", 0.7853982f}, {"rate", 1.5707964f}, {"v5", 1.5707964f}, {"still", 0.0f}};
    for (const auto& c : cases) {
        auto* n = Node<tPXDirectionChangeNode>(c.node);
        // The input alone at the same phase gives the baseline, so the difference is just what the
        // node adds.
        Evaluate(n->m_input, 0.5f);
        const float before = frame.rootVelocity.angularSpeed;
        Evaluate(n, 0.5f);
        EXPECT_NEAR(frame.rootVelocity.angularSpeed - before, c.add, 1e-6f) << c.node;
    }
}

TEST_F(GraphNodes, RandomizePicksInProportionAndAlternatesWithoutRepeats)
{
    LoadNodes({gt::Randomize("free", {{kA, 0, 0, 1, 1}, {kB, 0, 0, 3, 3}}, 0),
               gt::Randomize("norepeat", {{kA, 0, 0, 1, 1}, {kB, 0, 0, 3, 3}}, 0, 0, 250, true)});
    // A fixed seed makes the counts repeatable, so the tolerance cannot fail now and then.
    PXRandom_SetSeed(12345);
    auto* free = Node<tPXRandomizeNode>("free");
    int counts[2] = {};
    for (int i = 0; i < 4000; ++i)
        ++counts[free->Pick(&instance)];
    // 3000 expected, 27 the standard deviation.
    EXPECT_NEAR(counts[1], 3000, 150);
    EXPECT_EQ(counts[0] + counts[1], 4000);

    auto* alt = Node<tPXRandomizeNode>("norepeat");
    // Pick returns a choice without storing it. The test stores it, because the no-repeat rule
    // compares against m_current; with two children this forces strict alternation despite the 1
    // to 3 weights.
    alt->m_current = alt->Pick(&instance);
    for (int i = 0; i < 50; ++i) {
        const int32_t next = alt->Pick(&instance);
        EXPECT_NE(next, alt->m_current);
        alt->m_current = next;
    }
}

TEST_F(GraphNodes, RandomizeWeighsItsChildrenByTheControl)
{
    // A weighs 3 at control 0 and 1 at control 1, B the other way round.
    LoadNodes({gt::Randomize("r", {{kA, 0, 1, 3, 1}, {kB, 0, 1, 1, 3}}, 0)});
    auto* r = Node<tPXRandomizeNode>("r");
    PXRandom_SetSeed(4404);
    // B's weight runs from 1 to 3 while the total stays 4, so the expected counts are 1000, 2000
    // and 3000.
    for (float control : {0.0f, 0.5f, 1.0f}) {
        Control(control);
        int second = 0;
        for (int i = 0; i < 4000; ++i)
            second += r->Pick(&instance) == 1;
        // B's share is (1 + 2 control) / 4; the standard deviation of the
        // count is at most 32.
        EXPECT_NEAR(second, 4000.0f * (1.0f + 2.0f * control) / 4.0f, 160.0f) << "control " << control;
    }
}

TEST_F(GraphNodes, RandomizeCrossFadesToANewChildOnceACycle)
{
    // Two children of the same 500 ms animation; a 100 ms switch.
    LoadNodes({gt::Animation("a2", 0), gt::Randomize("r", {{kA}, {{"a2", "NDAN"}}}, 0, 0, 100.0f, true),
               gt::Output("out", {"r", "NDRD"})});
    // LoadNodes binds only its own four nodes; left unbound, this child would have no animation to
    // time or sample.
    Node<tPXAnimationNode>("a2")->Bind(list);
    auto* r = Node<tPXRandomizeNode>("r");
    auto* out = Node<tPXOutputNode>("out");
    r->Reset(&instance);
    EXPECT_EQ(r->m_current, 0);
    // Looping lets the phase wrap at the end of each cycle, and each wrap is the occasion for a
    // new pick.
    instance.loop = 1;
    instance.step = 16.0f;
    int switches = 0;
    bool blended = false;
    for (int i = 0; i < 125; ++i) {  // 2000 ms: four cycles
        // Read before the passes so that the start of a fade shows as a change from -1. The 100 ms
        // fade is over well within the 500 ms cycle, so m_previous is back at -1 before the next
        // one starts and each switch counts once.
        const int32_t before = r->m_previous;
        out->ComputeTiming(&instance, &instance.timing);
        instance.Advance(true);
        out->EvaluatePose(&frame, &instance);
        if (before == -1 && r->m_previous != -1)
            ++switches;
        // Only a factor strictly between 0 and 1 with a target child proves that both children
        // contributed at the same time.
        blended = blended || (r->m_to && r->m_factor > 0.0f && r->m_factor < 1.0f);
    }
    EXPECT_EQ(switches, 4);
    EXPECT_TRUE(blended);
}

TEST_F(GraphNodes, FeatherBlendWeighsEachBoneAndSamplesOnlyItsMask)
{
    const std::vector<gt::Bone> weights = {{"b0", 0.0f}, {"b1", 1.0f}, {"b2", 0.5f}};
    // "short" has weights for two bones while the skeleton has three. The weights then do not fit,
    // and the base pose is expected unchanged.
    LoadNodes({gt::Feather("f", kA, kB, 0, weights), gt::Feather("short", kA, kB, 0, {{"b0", 1}, {"b1", 1}}),
               gt::Feather("add", kA, kB, 0, weights, 1)});
    Control(1.0f);
    struct {
        const char* node;
        int kind;  // 0: the base alone
    } cases[] = {{"f", 1}, {"short", 0}, {"add", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto* f = Node<tPXFeatherBlendNode>(c.node);
        Evaluate(f, 0.4f);
        tPXDisplayFrame base, overlay;
        Sample(&base, 0, 0.4f);
        // Sampled with the node's own mask, so that bones the node skips are skipped here too and
        // the frames can match exactly.
        Sample(&overlay, 1, 0.4f, f->m_mask);
        if (c.kind)
            base.Blend(base, overlay, 1.0f, c.kind, f->m_weights);
        ExpectSameFrame(frame, base);
        EXPECT_EQ(instance.boneMask, nullptr) << "the mask is restored";
        // In "B" every key puts bone 0 at x = 2 or more, so a zero left in the scratch frame shows
        // that the bone was skipped and not merely weighted out. "short" gives bone 0 a weight and
        // is passed over.
        if (f->m_weights[0] == 0.0f) {
            EXPECT_EQ(f->m_scratch.Get()->transforms[0].position[0], 0.0f) << "bone 0 has no weight: not sampled";
        }
    }
    // A bone is in the mask when its weight is not zero: 0, 1 and 0.5 give 0, 1 and 1.
    const uint8_t mask[3] = {0, 1, 1};
    EXPECT_EQ(std::memcmp(Node<tPXFeatherBlendNode>("f")->m_mask, mask, 3), 0);
}

TEST_F(GraphNodes, OperationNodesAddAndSubtract)
{
    // "half" names a second input that does not exist, so the operation falls back to the first
    // input alone.
    LoadNodes({gt::Operation("add", kA, kB, true), gt::Operation("sub", kA, kB, false),
               gt::Operation("half", kA, {"ghost", "NDAN"}, true)});
    struct {
        const char* node;
        int op;  // 1 add, -1 subtract, 0 first alone
    } cases[] = {{"add", 1}, {"sub", -1}, {"half", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Evaluate(Node<tPXOperationNode>(c.node), 0.4f);
        tPXDisplayFrame a, b;
        Sample(&a, 0, 0.4f);
        Sample(&b, 1, 0.4f);
        if (c.op > 0)
            a.Add(b);
        else if (c.op < 0)
            a.Subtract(b);
        ExpectSameFrame(frame, a);
        EXPECT_EQ(instance.timing.duration, 500.0f) << "the first input's timing stands";
    }
}

TEST_F(GraphNodes, PayloadsWithBadCountsOrVersionsAreRefused)
{
    // A node with no payload data at all, so the first read already goes past the end.
    gt::Node truncated{"NDOU", "truncated"};
    gt::Node base0 = gt::Output("base0", kA);
    base0.baseVersion = 0;
    gt::Node connectors = gt::Output("connectors", kA);
    connectors.connectorCount = 1000;
    struct Case {
        gt::Node node;
        const char* error;
    } cases[] = {
        {gt::Blend("blendcount", {{kA}}, 0, 7, true, 0, "NDBL", 1000), "child count"},
        {gt::Blend("negative", {{kA}}, 0, 7, true, 0, "NDBL", -1), "child count"},
        {gt::Blend("blend4", {{kA}}, 0, 4), "version 5"},
        {gt::Feather("bones", kA, kB, 0, {{"b0", 1}}, 0, 6, 1000), "bone count"},
        {gt::Feather("values", kA, kB, 0, {{"b0", 1}}, 0, 6, gt::kCount, {1.0f}, 5000), "value count"},
        {gt::Feather("feather4", kA, kB, 0, {}, 0, 4), "version 5"},
        {gt::Randomize("randcount", {{kA}}, 0, 0, 250, false, 99), "child count"},
        {gt::DirectionChange("dc4", kA, 0, 1, 4), "version 5"},
        {gt::ControlVars("cv1", 1), "version 2"},
        {gt::Output("self", {"self", "NDOU"}), "itself"},
        {gt::Blend("selfblend", {{kA}, {"selfblend", "NDBL"}}, 0), "itself"},
        {truncated, "runs past"},
        {base0, "base version"},
        {connectors, "connector count"},
        // Loaded again after a node that takes it as input: a loop.
        {gt::Output("loop", {"turn", "NDDC"}), "own inputs"},
    };
    // The first "loop" loads while "turn" does not exist yet, so it has no input. "turn" then
    // takes "loop", and loading "loop" a second time would close the circle.
    std::vector<gt::Node> nodes = {gt::Output("loop", {"turn", "NDDC"}),
                                   gt::DirectionChange("turn", {"loop", "NDOU"}, 0)};
    for (const Case& c : cases)
        nodes.push_back(c.node);
    LoadNodes(nodes);
    for (const Case& c : cases) {
        tPXAsset* a = PXAssetPool_GetAsset((group + "/" + c.node.name).c_str(), gt::CodeOf(c.node.code), false);
        ASSERT_NE(a, nullptr) << c.node.name;
        // The lookup hands out a reference. It is given back at once, as the group keeps the asset
        // alive for the checks below.
        a->DropRef();
        auto* n = dynamic_cast<tPXGraphNode*>(a);
        ASSERT_NE(n, nullptr);
        // A refused node stays in the pool and can be found; it is only marked as not ready and
        // carries the reason.
        EXPECT_FALSE(n->IsReady()) << c.node.name;
        EXPECT_NE(std::strstr(n->GetLoadError(), c.error), nullptr) << c.node.name << ": " << n->GetLoadError();
    }
}

TEST_F(GraphNodes, ARefusedLoadKeepsNoInputAndNoAnimation)
{
    // A blend refused after it took its child: it stays in the group,
    // unready, and must not keep the child (nor, through it, the list's
    // animations) alive.
    gt::Node cut{"NDBL", "cut"};
    cut.data.U32(1);
    cut.RefField(kA);
    cut.data.F32(0.0f);
    cut.data.F32(1.0f);  // no control index follows
    LoadNodes({cut});
    auto* blend = Find<tPXBlendNode>("cut", kPXBlendNode_Code);
    ASSERT_NE(blend, nullptr);
    EXPECT_FALSE(blend->IsReady());
    EXPECT_EQ(blend->m_childCount, 0);
    auto* a = Node<tPXAnimationNode>("a");
    // Nothing refers to "b" in this test, so its count is the baseline; one more on "a" would be a
    // reference left behind by the refused blend.
    EXPECT_EQ(a->GetRefCount(), Node<tPXAnimationNode>("b")->GetRefCount()) << "the refused blend holds 'a'";

    // Reloaded in place and refused, an animation node is bound to nothing.
    ASSERT_EQ(a->m_anim, list->GetAnim(0));
    tPXAssetBlock again;
    gt::Node bad = gt::Animation("a", 0);
    bad.baseVersion = 0;
    Load([&](ast::FileBuilder& f) { bad.Write(f); }, false, "again.ast", &again);
    // The same address means that pointers to the node held elsewhere remain valid through a
    // reload, even a refused one.
    ASSERT_EQ(Node<tPXAnimationNode>("a"), a) << "loaded again in place";
    EXPECT_FALSE(a->IsReady());
    EXPECT_EQ(a->m_anim, nullptr);
    again.ReleaseAll();
}

TEST_F(GraphNodes, MissingInputsAndUnboundAnimationsEvaluateNothing)
{
    LoadNodes({gt::Output("lost", {"ghost", "NDAN"}), gt::Animation("far", 99), gt::Randomize("empty", {}, 0),
               gt::Output("outfar", {"far", "NDAN"}), gt::Output("outempty", {"empty", "NDRD"}),
               gt::Output("still", kNoRate), gt::Randomize("wild", {{kA}}, 0, 7), gt::Output("outwild", {"wild", "NDRD"})});
    Node<tPXAnimationNode>("far")->Bind(list);
    EXPECT_EQ(Node<tPXOutputNode>("lost")->m_input, nullptr);
    EXPECT_EQ(Node<tPXAnimationNode>("far")->m_anim, nullptr);
    for (const char* name : {"lost", "outfar", "outempty"}) {
        SCOPED_TRACE(name);
        frame.boneCount = 0;
        instance.timing.duration = 77.0f;
        Evaluate(Node<tPXOutputNode>(name), 0.5f);
        EXPECT_EQ(frame.boneCount, 0);
        // Nodes may leave the timing alone or clear it; either is accepted, anything else is not.
        EXPECT_TRUE(instance.timing.duration == 77.0f || instance.timing.duration == 0.0f);
    }
    EXPECT_EQ(Node<tPXRandomizeNode>("empty")->m_current, -1);
    // An initial child beyond the children leaves the choice to a pick.
    Node<tPXRandomizeNode>("wild")->Reset(&instance);
    Evaluate(Node<tPXOutputNode>("outwild"), 0.5f);
    EXPECT_EQ(Node<tPXRandomizeNode>("wild")->m_current, 0);

    // Without a frame rate the cycle has no length, so the phase never moves.
    instance.step = 16.0f;
    Evaluate(Node<tPXOutputNode>("still"), 0.25f);
    EXPECT_EQ(instance.timing.duration, 0.0f);
    // The two passes are called by hand because Evaluate would set the next phase again and hide
    // any movement caused by the 16 ms step.
    Node<tPXOutputNode>("still")->ComputeTiming(&instance, &instance.timing);
    instance.Advance(true);
    EXPECT_EQ(instance.phase, 0.25f);
}

TEST_F(GraphNodes, CopiesFindTheirInputsInTheCloneGroupAndShareOnlyLoadedArrays)
{
    LoadNodes({gt::Blend("blend", {{kA, 0, 1}, {kB, 0, 1}}, 0), gt::Feather("feather", kA, kB, 0, {{"b0", 1}}),
               gt::Randomize("rand", {{kA, 0, 0, 1, 2}, {kB, 0, 0, 3, 4}}, 0, 1)});
    auto* rand = Node<tPXRandomizeNode>("rand");
    // Puts the source on child 1, so that a copy starting at -1 is clearly distinct from its
    // source.
    rand->Reset(&instance);
    const std::string clones = group + "/cloneData";
    PXAssetPool_CreateGroup(clones.c_str(), true);
    std::vector<tPXGraphNode*> made;
    const std::pair<const char*, uint32_t> sources[] = {{"a", kPXAnimationNode_Code},
                                                         {"b", kPXAnimationNode_Code},
                                                         {"blend", kPXBlendNode_Code},
                                                         {"feather", kPXFeatherBlendNode_Code},
                                                         {"rand", kPXRandomizeNode_Code}};
    // The order counts: "a" and "b" are cloned first so that the later copies find them in the
    // clone group. The indexes into made below follow this order.
    for (const auto& [name, code] : sources)
        made.push_back(Find<tPXGraphNode>(name, code)->Clone());
    for (tPXGraphNode* n : made)
        ASSERT_NE(n, nullptr);
    auto* blend = dynamic_cast<tPXBlendNode*>(made[2]);
    auto* feather = dynamic_cast<tPXFeatherBlendNode*>(made[3]);
    auto* rcopy = dynamic_cast<tPXRandomizeNode*>(made[4]);
    EXPECT_EQ(blend->m_children[0].node, made[0]);
    EXPECT_EQ(blend->m_children[1].node, made[1]);
    // The child array holds pointers to this copy's own inputs, so it cannot be shared. Weights
    // and mask are the same for every copy and are.
    EXPECT_NE(blend->m_children.get(), Node<tPXBlendNode>("blend")->m_children.get());
    EXPECT_EQ(feather->m_base, made[0]);
    EXPECT_EQ(feather->m_weights, Node<tPXFeatherBlendNode>("feather")->m_weights);
    EXPECT_EQ(feather->m_mask, Node<tPXFeatherBlendNode>("feather")->m_mask);
    EXPECT_EQ(rcopy->m_children[1].node, made[1]);
    // The total of the second weights, 2 + 4.
    EXPECT_EQ(rcopy->m_total1, 6.0f);
    EXPECT_EQ(rcopy->m_current, -1) << "run-time state starts fresh";
    EXPECT_EQ(rand->m_current, 1);
    EXPECT_EQ(dynamic_cast<tPXAnimationNode*>(made[0])->m_anim, list->GetAnim(0));
    // Released in reverse, so a node goes before the inputs it refers to.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        (*it)->Release();
    // The clone group is left before it is deleted.
    PXAssetPool_EnterGroup(group.c_str());
    EXPECT_TRUE(PXAssetPool_DeleteGroup(clones.c_str()));
    // The source's shared arrays are still whole.
    EXPECT_EQ(Node<tPXFeatherBlendNode>("feather")->m_weights[0], 1.0f);
}

}  // namespace
