// Display frames: mirrored sampling, masks and cuts, the blend cases, and
// a rest pose that builds the demo golfer's bind matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PXAnimMotion.h"
#include "PXDisplayFrame.h"
#include "PXLib/PXAnim/AnimListFixture.h"
#include "PXSkeleton.h"

namespace {

using namespace anim_test;

// A pelvis with a left and a right arm that mirror each other; one frame.
ListFile Arms(bool rootRecords)
{
    ListFile f;
    // The numbers after a name are the parent and the mirror partner, so bones 1 and 2 point at
    // each other.
    std::vector<Bone> bones = {Bone{"pelvis"}, Bone{"l_arm", 0, 2}, Bone{"r_arm", 0, 1}};
    f.skeletons.push_back(bones);
    Record r;
    r.frames = 1;
    // The pelvis rotation has four different components, so a wrong swap or sign in the mirrored
    // root shows up.
    r.tracks = {KeyedTrack({{1, 2, 3}}, {{0.1f, 0.2f, 0.3f, 0.927f}}),
                KeyedTrack({{10, 20, 30}}, {{0.5f, 0.5f, 0.5f, 0.5f}}),
                KeyedTrack({{-10, 20, 30}}, {{0.0f, 0.6f, 0.0f, 0.8f}})};
    // Channel 4 carries visibility. Just the right arm has it, so the value 77 tells which side a
    // bone's data came from; a bone without the channel reads 255.
    Channel vis;
    vis.channel = 4;
    vis.bytes = {77};
    r.tracks[2].channels.push_back(vis);
    if (rootRecords)
        r.roots = {{5, 6, 7, 0, 0, 0, 1, 2}};
    f.records = {r};
    // Both animations play the same record and differ in bit 0 of the second field, which makes
    // the second one mirrored.
    f.anims = {{1, 0x40000, -1, -1, 0}, {2, 0x40001, -1, -1, 0}};
    return f;
}

// The tests write small animation lists in memory, load them through the fixture and sample them
// into frames. A frame must be allocated before it is sampled, and its allocated size, not the
// skeleton's, limits how many bones it takes.
class DisplayFrame : public tAnimListFixture {};

TEST_F(DisplayFrame, MirroredSamplingTakesTheOtherSidesData)
{
    tPXAnimList* list = LoadList(Arms(false));
    ASSERT_NE(list, nullptr);
    ASSERT_STREQ(list->GetLoadError(), "");
    tPXDisplayFrame plain, mirrored, twice;
    plain.Allocate(8);
    mirrored.Allocate(8);
    twice.Allocate(8);
    // The frame's own mirror flag combines with the animation's, so the two cancel and this frame
    // must match the plain one.
    twice.flags = tPXDisplayFrame::kMirror;
    plain.SampleAnimation(list->GetAnim(0), 0.0f);
    mirrored.SampleAnimation(list->GetAnim(1), 0.0f);
    twice.SampleAnimation(list->GetAnim(1), 0.0f);
    ASSERT_EQ(mirrored.boneCount, 3);
    ASSERT_EQ(mirrored.rootCount, 1);
    EXPECT_EQ(mirrored.parents[2], 0);
    // The left arm gets the right arm's data, x and y of the rotation and z
    // of the position negated; the root turns (x, y, z, w) into (-w, -z, -y, -x).
    const tPXTransform &l = mirrored.transforms[1], &r = plain.transforms[2];
    EXPECT_EQ(l.position[0], r.position[0]);
    EXPECT_EQ(l.position[2], -r.position[2]);
    EXPECT_EQ(l.rotation.x, -r.rotation.x);
    EXPECT_EQ(l.rotation.y, -r.rotation.y);
    EXPECT_EQ(l.rotation.z, r.rotation.z);
    EXPECT_EQ(mirrored.visibility[1], 77);
    EXPECT_EQ(mirrored.visibility[2], 255);
    EXPECT_EQ(mirrored.transforms[1].value, 1) << "the transform names its own bone";
    const tPXTransform &m0 = mirrored.transforms[0], &p0 = plain.transforms[0];
    EXPECT_EQ(m0.rotation.x, -p0.rotation.w);
    EXPECT_EQ(m0.rotation.y, -p0.rotation.z);
    EXPECT_EQ(m0.rotation.z, -p0.rotation.y);
    EXPECT_EQ(m0.rotation.w, -p0.rotation.x);
    EXPECT_EQ(m0.position[1], -p0.position[1]);
    // Without root records the angular speed stays 1 and isn't negated by mirroring. With records,
    // the next test expects 2 to become -2.
    EXPECT_EQ(mirrored.rootVelocity.angularSpeed, 1.0f);
    for (int i = 0; i < 3; ++i) {
        // Mirroring just swaps and negates floats, which loses no bits, so exact comparison holds
        // after two turns.
        EXPECT_EQ(twice.transforms[i].rotation.x, plain.transforms[i].rotation.x) << "mirror of a mirror";
        EXPECT_EQ(twice.transforms[i].position[1], plain.transforms[i].position[1]);
    }
}

TEST_F(DisplayFrame, MirroredRootRecordsTouchOnlyTheBonesOfTheFrame)
{
    ListFile f = Arms(true);
    // A second hierarchy past the bones the small frame holds.
    f.skeletons[0].push_back(Bone{"ball"});
    f.skeletons[0].push_back(Bone{"ball_tip", 3});
    // Tracks go by bone index, so the two added bones need two more tracks to keep the record in
    // step with the skeleton.
    f.records[0].tracks.push_back(KeyedTrack({{1, 1, 1}}, {}));
    f.records[0].tracks.push_back(KeyedTrack({{2, 2, 2}}, {}));
    tPXAnimList* list = LoadList(f);
    ASSERT_NE(list, nullptr);
    ASSERT_STREQ(list->GetLoadError(), "");
    tPXDisplayFrame small, full;
    // Three bones hold the first hierarchy only. The second root is bone 3, one past the end of
    // this frame, and mirroring the roots must not touch it.
    small.Allocate(3);
    full.Allocate(5);
    small.SampleAnimation(list->GetAnim(1), 0.0f);
    full.SampleAnimation(list->GetAnim(1), 0.0f);
    EXPECT_EQ(small.boneCount, 3);
    EXPECT_EQ(small.rootCount, 1) << "the root past the frame is cut";
    EXPECT_EQ(full.rootCount, 2);
    EXPECT_FLOAT_EQ(small.rootVelocity.velocity[1], -6.0f);
    EXPECT_FLOAT_EQ(small.rootVelocity.angularSpeed, -2.0f);
    // The same bones in a frame with room for everything serve as the reference: cutting the
    // second hierarchy must not change the first.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(small.transforms[i].rotation.w, full.transforms[i].rotation.w) << i;
        EXPECT_EQ(small.transforms[i].position[2], full.transforms[i].position[2]) << i;
    }
    // Bone 4 is a child, so its z turns from 2 to -2; bone 3 is a root, so its y turns from 1 to
    // -1.
    EXPECT_EQ(full.transforms[4].position[2], -2.0f);
    EXPECT_EQ(full.transforms[3].position[1], -1.0f);
}

TEST_F(DisplayFrame, MasksCutsAndMorphWeights)
{
    ListFile f;
    f.skeletons.push_back(Chain(200));
    Record r;
    r.frames = 2;
    r.tracks.resize(200);
    // Bone 3 alone has position keys, with x going from 3 to 5. Sampling at 0.5 therefore gives 4.
    r.tracks[3] = KeyedTrack({{3, 3, 3}, {5, 5, 5}}, {});
    Channel morph;
    morph.channel = 3;
    morph.weightsPerFrame = 30;
    // Weights are stored frame by frame, 30 bytes each. The first frame holds the values 0 to 29,
    // the second is full at 255.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 30; ++j)
            morph.bytes.push_back(uint8_t(k == 0 ? j : 255));
    r.tracks[3].channels.push_back(morph);
    tPXAnimList* list = LoadSingle(f, r);
    ASSERT_NE(list, nullptr);

    tPXDisplayFrame frame;
    frame.Allocate(150);
    // The mask runs over the skeleton's 200 bones, not the 150 of the frame. Zero leaves a bone
    // out.
    std::vector<uint8_t> mask(200, 1);
    mask[3] = 0;
    // These marks are set after Allocate and before sampling, so finding them again shows that the
    // masked bone wasn't written.
    frame.transforms[3].position[0] = 42.0f;
    frame.visibility[3] = 9;
    frame.SampleAnimation(list->GetAnim(0), 0.5f, mask.data());
    EXPECT_EQ(frame.boneCount, 150);
    EXPECT_EQ(frame.rootCount, 1);
    EXPECT_EQ(frame.transforms[3].position[0], 42.0f) << "a masked bone keeps its transform";
    EXPECT_EQ(frame.visibility[3], 9);
    EXPECT_EQ(frame.parents[3], 2);
    // The mask holds back transform and visibility, but parents and morph weights are still filled
    // in. Of 30 weights the frame keeps 24; weight 10 is halfway between 10/255 and 1, about 0.52.
    ASSERT_EQ(frame.morph[3].count, 24) << "at most 24 weights";
    EXPECT_NEAR(frame.morph[3].weights[10], (10.0f / 255 + 1.0f) / 2, 1e-6f);
    EXPECT_EQ(frame.morph[4].count, 0);
    frame.SampleAnimation(list->GetAnim(0), 0.5f);
    EXPECT_FLOAT_EQ(frame.transforms[3].position[0], 4.0f);

    // Building matrices: every bone below its parent.
    std::vector<msmatrix> out(150);
    frame.BuildBoneMatrices(out.data());
    // The x of 4 on bone 3 is passed down the chain to bone 149, which works because a parent's
    // matrix is finished before its child's.
    EXPECT_FLOAT_EQ(out[149].m[3][0], 4.0f);
    frame.Allocate(4);  // frees the old arrays (the leak checker of the asan build tells)
    EXPECT_EQ(frame.allocatedBones, 4);
    // Allocating again also drops the sampled bones, so the frame counts as empty until the next
    // sample.
    EXPECT_EQ(frame.boneCount, 0);
}

// A record without frames loads, but nothing reads its (absent) keys.
TEST_F(DisplayFrame, DataWithoutFramesIsNeverSampled)
{
    ListFile f;
    f.skeletons.push_back({Bone{"c_loc"}});
    Record r;
    r.frames = 0;
    Channel position;  // present, with no keys
    position.channel = 0;
    r.tracks = {Track{}};
    r.tracks[0].channels = {position};
    tPXAnimList* list = LoadSingle(f, r);
    ASSERT_NE(list, nullptr);
    const tPXAnim* a = list->GetAnim(0);
    tPXDisplayFrame frame;
    frame.Allocate(4);
    // The mark must survive: sampling data without frames reports zero bones and leaves the
    // transforms as they were.
    frame.transforms[0].position[0] = 42.0f;
    frame.SampleAnimation(a, 0.0f);
    EXPECT_EQ(frame.boneCount, 0);
    EXPECT_EQ(frame.transforms[0].position[0], 42.0f);
    EXPECT_FALSE(a->GetRootTrack(0));
    // Starting from 1 shows that the root motion call writes a zero result instead of leaving its
    // output alone.
    pvector at(1, 1, 1), camera;
    float first, second;
    PXAnim_RootMotionAt(&at, a, 0.0f, 0);
    EXPECT_EQ(at.x, 0.0f);
    // The bone "c_loc" exists in the skeleton, so the refusal comes from the missing frames and
    // not from an unknown name.
    EXPECT_FALSE(a->SampleRootCamera("c_loc", &camera, &first, &second, 0.0f, nullptr));
    tPXTransform t;
    t.Reset();
    t.position[0] = 5.0f;
    // Unlike the whole-frame call above, sampling a single bone does write: the preset 5 gives way
    // to the bind translation.
    a->SampleBone(0, 0, &t);
    EXPECT_EQ(t.position[0], 0.0f) << "the bind translation, no key";
}

void Fill(tPXDisplayFrame& f, int bones, uint8_t vis, std::vector<float> weights)
{
    // Room for eight bones is the upper limit for the bones argument. The root list itself isn't
    // filled, so tests that look at it set it themselves.
    f.Allocate(8);
    f.boneCount = bones;
    f.rootCount = 1;
    for (int i = 0; i < bones; ++i) {
        f.visibility[i] = vis;
        // Bones form a chain, and the subtraction turns the first bone's parent into 0xFFFF, which
        // marks a root.
        f.parents[i] = uint16_t(i - 1);
        f.morph[i].count = uint16_t(weights.size());
        for (size_t j = 0; j < weights.size(); ++j)
            f.morph[i].weights[j] = weights[j];
        // Position x repeats the visibility value, so one number shows how both were mixed.
        f.transforms[i].position[0] = float(vis);
    }
}

TEST(PXDisplayFrameBlend, VisibilityWeightsAndCounts)
{
    // Kind 1 mixes: 50 and 100 at 0.5 give 75. Kind 2 adds the scaled second input, 10 + 0.5 * 100
    // = 60, and stops at 255. Kind 3 subtracts it, 200 - 50 = 150, and stops at 0.
    struct {
        int kind;
        uint8_t a, b;
        float t;
        uint8_t want;
    } cases[] = {{2, 200, 100, 1.0f, 255}, {3, 50, 100, 1.0f, 0}, {1, 50, 100, 0.5f, 75}, {2, 10, 100, 0.5f, 60},
                 {3, 200, 100, 0.5f, 150}};
    for (const auto& c : cases) {
        tPXDisplayFrame a, b, out;
        Fill(a, 3, c.a, {0.5f, 0.5f, 0.5f});
        Fill(b, 3, c.b, {0.75f, 0.75f, 0.75f, 1, 1});
        Fill(out, 2, 0, {});
        // Root and parent get values that neither input has, so the checks after the blend can
        // tell whether the output's own entries were kept.
        out.roots[0] = 1;
        out.parents[1] = 7;
        out.Blend(a, b, c.t, c.kind);
        EXPECT_EQ(out.visibility[0], c.want) << c.kind << " " << int(c.a) << " " << int(c.b);
        EXPECT_EQ(out.boneCount, 2) << "equal inputs leave the counts in use";
        EXPECT_EQ(out.roots[0], 1);
        EXPECT_EQ(out.parents[1], 7);
        // The output is also the first input here, so the blend has to work in place.
        a.Blend(a, b, 1.0f, c.kind);
        EXPECT_EQ(a.morph[0].count, 3) << "the count is kept";
        // Index 3 exists only in b, with weight 1. At full strength, mixing and adding give 1 and
        // subtracting stops at 0, although a's count stays at 3.
        const float w3 = c.kind == 2 ? 1.0f : c.kind == 3 ? 0.0f : 1.0f;
        EXPECT_FLOAT_EQ(a.morph[0].weights[3], w3) << "weights of the longer entry are written";
        // From 0.5 and 0.75, adding gives 1.25, held at 1, and subtracting gives -0.25, held at 0.
        // Mixing at 1 gives b's 0.75.
        EXPECT_FLOAT_EQ(a.morph[0].weights[0], c.kind == 2 ? 1.0f : c.kind == 3 ? 0.0f : 0.75f);
    }
    // A longer input lends its extra bones.
    tPXDisplayFrame a, b;
    Fill(a, 2, 10, {});
    Fill(b, 4, 20, {});
    b.roots[0] = 0;
    // Bones 0 and 1 are in both inputs and mix to 15. Bones 2 and 3 exist only in b and are taken
    // over at their full 20, not scaled by 0.5.
    a.Blend(a, b, 0.5f, 1);
    EXPECT_EQ(a.boneCount, 4);
    EXPECT_EQ(a.visibility[3], 20);
    EXPECT_EQ(a.visibility[1], 15);
    EXPECT_EQ(a.transforms[3].position[0], 20.0f);
    // Adding turns 15 into 35. The first subtraction gives 15 again, the second would give -5 and
    // stops at 0.
    a.Add(b);
    EXPECT_EQ(a.visibility[1], 35);
    a.Subtract(b);
    a.Subtract(b);
    EXPECT_EQ(a.visibility[1], 0);
}

// Every bone of a sampled frame against its two keys sampled whole with
// SampleBone and mixed with tPXTransform::Interpolate, to the bit, at keys
// and between them.
void ExpectKeysMixedOneByOne(const tPXAnim* anim, const std::string& what)
{
    const int32_t n = anim->data->skeleton->boneCount;
    tPXDisplayFrame frame;
    frame.Allocate(n);
    const float last = float(anim->GetFrameCount() - 1);
    int differences = 0;
    // Steps of 0.125 are exact in binary, so whole keys are hit exactly. The two offsets add
    // uneven times and times just before a key, and the range runs on past the last key.
    for (float x = 0.0f; x <= last + 0.5f; x += 0.125f)
        for (float at : {x, x + 0.37f, x + 0.999f}) {
            // The expected transforms start from what the frame held before this sample, so any
            // field that sampling leaves alone carries the same old value on both sides.
            std::vector<tPXTransform> before(frame.transforms, frame.transforms + n);
            frame.SampleAnimation(anim, at);
            uint32_t k0, k1;
            const float f = anim->GetKeyPair(at, &k0, &k1);
            for (int32_t i = 0; i < n; ++i) {
                tPXTransform want = before[size_t(i)], a = want, b = want;
                // On a key the expected value is that key alone, with no interpolation that could
                // alter its last bits.
                if (f == 0.0f) {
                    anim->SampleBone(i, k0, &want);
                } else {
                    anim->SampleBone(i, k0, &a);
                    anim->SampleBone(i, k1, &b);
                    want.Interpolate(a, b, f);
                }
                // Sampling stamps the bone's own index into the transform; without the same stamp
                // here the byte comparison would fail.
                want.value = i;
                // Comparing bytes is stricter than comparing floats: 0 and -0 count as different.
                const bool same = std::memcmp(&want, &frame.transforms[i], sizeof want) == 0 &&
                                  frame.visibility[i] == anim->SampleVisibility(i, at);
                // All differences are counted, but just the first five are printed.
                if (!same && ++differences <= 5)
                    ADD_FAILURE() << what << " bone " << i << " at " << at << ": rotation "
                                  << frame.transforms[i].rotation.x << " want " << want.rotation.x << ", position "
                                  << frame.transforms[i].position[0] << " want " << want.position[0];
            }
        }
    EXPECT_EQ(differences, 0) << what;
}

TEST_F(DisplayFrame, SampledFramesEqualEachBonesKeysMixedOneByOne)
{
    // Every key form, with every transform channel somewhere, rotations in
    // the engine's sense and conjugated.
    const std::vector<Vec> positions = {{10, 0, 0}, {20, 4, 0}, {30, 8, -2}, {40, 12, -4}, {41, 13, -5}};
    const std::vector<Quat> turns = {{0, 0, 0, 1}, {0, 0.247f, 0, 0.969f}, {0.3f, 0.4f, 0.1f, 0.860f},
                                     {-0.6f, 0, 0.2f, 0.775f}, {0, 0, -1, 0}};
    // Form 0 is plain, form 1 sets the conjugated rotation flag, form 2 uses sub-headers with
    // compressed channels, and form 3 uses sub-headers with remapped position keys.
    for (int form = 0; form < 4; ++form) {
        ListFile f;
        f.skeletons.push_back(Chain(4));
        // Bone 1 later gets the track without position keys, so its bind translation must differ
        // from zero to be noticed.
        f.skeletons[0][1].translation = {5, 6, 7};
        Record r;
        r.frames = 5;
        Track t = KeyedTrack(positions, turns, form == 1);
        Channel scale, pivot, pair, byte;
        scale.channel = 8;
        scale.vectors = {{1, 1, 1}, {2, 2, 2}, {2, 3, 4}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}};
        pivot.channel = 10;
        pivot.quats = {turns[2], turns[3], turns[4], turns[0], turns[1]};
        pair.channel = 14;
        pair.pairs = {{{0.7f, 1}}, {{0.8f, 2}}, {{0.9f, 3}}, {{1.0f, 4}}, {{1.1f, 5}}};
        byte.channel = 4;
        byte.bytes = {0, 60, 255, 30, 1};
        // The extra channels have to join the track before the loop below, which sets the
        // compressed flag on every channel present.
        t.channels.insert(t.channels.end(), {scale, pivot, pair});
        if (form >= 2) {
            t.subHeaders = true;
            for (Channel& c : t.channels)
                c.compressed = form == 2;
        }
        if (form == 3) {
            // The positions are stored out of order and the remap restores them: frame 0 reads
            // entry 1, which is position 0, and frame 3 reads entry 0, which is position 3.
            t.channels[0].vectors = {positions[3], positions[0], positions[2], positions[1], positions[4]};
            t.channels[0].remap = {1, 3, 2, 0, 4};
        }
        const Track rotationOnly = KeyedTrack({}, turns, form == 1);
        Track scaled;
        scaled.channels = {byte, scale};
        r.tracks = {t, rotationOnly, Rest(), scaled};
        tPXAnimList* list = LoadSingle(f, r, {{1, 0x40000, -1, -1, 0}, {2, 0, -1, -1, 0}});
        ASSERT_NE(list, nullptr);
        for (int32_t a = 0; a < 2; ++a)
            ExpectKeysMixedOneByOne(list->GetAnim(a), "form " + std::to_string(form) + " anim " + std::to_string(a));
    }

    // The demo golfer's animations.
    ASSERT_TRUE(LoadBuilt(std::string(WF_TEST_BINARY_DIR) + "/data/Anims/Anims.ast", "Anims.ast"));
    tPXAnimList* demo = Find<tPXAnimList>("Anims", kPXAnimList_Code);
    ASSERT_NE(demo, nullptr);
    ASSERT_STREQ(demo->GetLoadError(), "");
    ASSERT_GE(demo->GetAnimCount(), 8);
    for (int32_t a = 0; a < demo->GetAnimCount(); ++a)
        ExpectKeysMixedOneByOne(demo->GetAnim(a), "golfer anim " + std::to_string(a));
}

// The demo golfer's skeleton posed at rest through an animation list built
// from its bind matrices gives those bind matrices back.
TEST_F(DisplayFrame, RestPoseBuildsTheGolfersBindMatrices)
{
    PXSkeleton_Startup();
    ASSERT_TRUE(LoadBuilt(std::string(WF_TEST_BINARY_DIR) + "/data/Models/Golfer_models.ast", "golfer.ast"));
    tPXSkeleton* skeleton = Find<tPXSkeleton>("golfer_skeleton", kPXSkeleton_Code);
    ASSERT_NE(skeleton, nullptr);
    const int32_t n = skeleton->GetBoneCount();
    ASSERT_GE(n, 24);
    // Kept apart: loading the list gives the block (and the skeleton) back.
    std::vector<msmatrix> bind;
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        bind.push_back(skeleton->GetBindMatrix(i));
        names.push_back(skeleton->GetBoneName(i));
    }

    ListFile f;
    std::vector<Bone> bones;
    Record r;
    r.frames = 1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = skeleton->GetParent(i);
        msmatrix local = bind[size_t(i)];
        // Tracks hold a bone relative to its parent, so the parent's bind matrix is taken out
        // first. A root has a negative parent and keeps its matrix as it is.
        if (p >= 0) {
            msmatrix inverse;
            PXMatrix_Inverse(&inverse, &bind[size_t(p)]);
            PXMatrix_Multiply(&local, &inverse, &bind[size_t(i)]);
        }
        pquat q;
        PXQuat_FromMatrix(&local, &q);
        bones.push_back(Bone{names[size_t(i)], p});
        // Row 3 of the matrix holds the translation. Together with the quaternion it makes a
        // single key, so sampling at 0 returns the rest pose.
        r.tracks.push_back(KeyedTrack({{local.m[3][0], local.m[3][1], local.m[3][2]}}, {{q.x, q.y, q.z, q.w}}));
    }
    f.skeletons.push_back(bones);
    f.records = {r};
    f.anims = {{1, 0x40000, -1, -1, 0}};
    tPXAnimList* list = LoadList(f, "rest");
    ASSERT_NE(list, nullptr);
    ASSERT_STREQ(list->GetLoadError(), "");

    tPXDisplayFrame frame;
    frame.Allocate(n);
    frame.SampleAnimation(list->GetAnim(0), 0.0f);
    std::vector<msmatrix> out(static_cast<size_t>(n));
    // This joins each bone with its parent again, undoing the split above. The tolerance of 2e-3
    // leaves room for rounding in the inverse, the quaternion and the products along the chain.
    frame.BuildBoneMatrices(out.data());
    for (int32_t i = 0; i < n; ++i)
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[size_t(i)].m[row][c], bind[size_t(i)].m[row][c], 2e-3f)
                    << names[size_t(i)] << " " << row << " " << c;
}

}  // namespace
