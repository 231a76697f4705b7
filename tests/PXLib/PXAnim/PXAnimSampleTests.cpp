// Sampling loaded animations: key decoders, every key form, keys and
// fractions, play-position advance, camera roots, root records, event
// tracks during play, root motion and the small helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PXAnimList.h"
#include "PXAnimMotion.h"
#include "PXLib/PXAnim/AnimListFixture.h"

namespace {

using namespace anim_test;

Quat AxisAngle(float x, float y, float z, float a)
{
    const float n = std::sqrt(x * x + y * y + z * z), s = std::sin(a / 2) / n;
    return {x * s, y * s, z * s, std::cos(a / 2)};
}

// The rotation distance of two quaternions (q and -q are the same).
float QuatGap(const pquat& a, const Quat& b)
{
    const float d = a.x * b[0] + a.y * b[1] + a.z * b[2] + a.w * b[3];
    return 1.0f - std::fabs(d);
}

TEST(PXAnimDecode, VectorAndQuaternionKeys)
{
    const uint8_t zeros[8] = {};
    float v[4] = {9, 9, 9, 7};
    PXAnim_DecodeVector(zeros, v);
    EXPECT_EQ(v[0], -511.9990234375f);
    EXPECT_EQ(v[2], -511.9990234375f);
    EXPECT_EQ(v[3], 7.0f) << "the fourth component is left alone";
    uint8_t ones[8];
    std::memset(ones, 0xFF, sizeof ones);
    PXAnim_DecodeVector(ones, v);
    EXPECT_EQ(v[0], 1536.0f);
    EXPECT_EQ(v[1], 1536.0f);
    EXPECT_EQ(v[2], 1536.0f);

    // Top bits place the omitted component.
    struct {
        uint16_t w[3];
        int omitted;
    } places[] = {{{0x3FFF, 0x3FFF, 0x3FFF}, 0},
                  {{0xBFFF, 0x3FFF, 0x3FFF}, 1},
                  {{0xBFFF, 0xBFFF, 0x3FFF}, 2},
                  {{0xBFFF, 0xBFFF, 0xBFFF}, 3}};
    for (const auto& p : places) {
        uint8_t key[6];
        for (int i = 0; i < 3; ++i) {
            key[2 * i] = uint8_t(p.w[i]);
            key[2 * i + 1] = uint8_t(p.w[i] >> 8);
        }
        pquat q;
        PXAnim_DecodeQuat(key, &q);
        const float c[4] = {q.x, q.y, q.z, q.w};
        for (int i = 0; i < 4; ++i)
            if (i == p.omitted)
                EXPECT_NEAR(c[i], 1.0f, 1e-3f);
            else
                EXPECT_NEAR(c[i], 0.0f, 1e-4f);
    }
    // Stored components squaring to more than 1 give the negative m.
    const uint8_t big[6] = {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF};
    pquat q;
    PXAnim_DecodeQuat(big, &q);
    EXPECT_NEAR(q.x, 1.0f - 3 * 0.5f, 1e-4f);
    for (const Quat& r : {AxisAngle(1, 2, 3, 0.7f), AxisAngle(0, 0, 1, -2.5f), AxisAngle(-1, 0, 0.2f, 3.1f)}) {
        const auto key = EncodeQuat(r);
        PXAnim_DecodeQuat(key.data(), &q);
        EXPECT_LT(QuatGap(q, r), 1e-7f);
    }
}

// One record of three bones (root, two children), keys over 4 frames, in
// the given key form.
enum tForm { kPlain, kCompressedFlags, kSubCompressed, kSubRemapped };
const std::vector<Vec> kPositions = {{10, 0, 0}, {20, 4, 0}, {30, 8, -2}, {40, 12, -4}};
const std::vector<Quat> kRotations = {AxisAngle(0, 0, 1, 0), AxisAngle(0, 0, 1, 0.5f), AxisAngle(0, 1, 1, 1.0f),
                                      AxisAngle(1, 0, 0, 1.5f)};

ListFile Keyed(tForm form)
{
    ListFile f;
    std::vector<Bone> bones = Chain(3);
    bones[2].translation = {5, 6, 7};
    f.skeletons.push_back(bones);
    Record r;
    r.frames = 4;
    Track t = KeyedTrack(kPositions, kRotations, form == kCompressedFlags);
    if (form == kSubCompressed || form == kSubRemapped) {
        t.subHeaders = true;
        for (Channel& c : t.channels)
            c.compressed = form == kSubCompressed;
    }
    if (form == kSubRemapped) {
        // Keys stored once in another order, picked by the remap bytes.
        t.channels[0].vectors = {kPositions[3], kPositions[0], kPositions[2], kPositions[1]};
        t.channels[0].remap = {1, 3, 2, 0};
        t.channels[1].quats = {kRotations[2], kRotations[1], kRotations[0], kRotations[3]};
        t.channels[1].remap = {2, 1, 0, 3};
    }
    Track scaled;
    Channel s;
    s.channel = 8;
    s.vectors = {{2, 2, 2}, {2, 2, 2}, {4, 4, 4}, {4, 4, 4}};
    scaled.channels = {s};
    r.tracks = {t, scaled, Rest()};
    f.records = {r};
    f.anims = {{1, 0x40000, -1, -1, 0}, {2, 0, -1, -1, 0}};
    return f;
}

class AnimSample : public tAnimListFixture {};

TEST_F(AnimSample, EveryKeyFormSamplesItsKeysAndBetweenThem)
{
    const struct {
        tForm form;
        float tolerance;
    } forms[] = {{kPlain, 1e-6f}, {kCompressedFlags, 1.0f / 1024}, {kSubCompressed, 1.0f / 1024}, {kSubRemapped, 1e-6f}};
    int serial = 0;
    for (const auto& c : forms) {
        SCOPED_TRACE(int(c.form));
        tPXAnimList* list = LoadList(Keyed(c.form), "keyed" + std::to_string(serial++));
        ASSERT_NE(list, nullptr);
        ASSERT_STREQ(list->GetLoadError(), "");
        const tPXAnim* anim = list->GetAnim(0);
        for (float x : {0.0f, 1.0f, 2.5f, 3.0f, 1.25f}) {
            SCOPED_TRACE(x);
            const int k = int(x);
            const float f = x - float(k);
            const int k1 = k < 3 ? k + 1 : 3;
            tPXTransform t;
            t.Reset();
            anim->data->GetBoneTrack(0).SampleTransformAt(x, &t);
            for (int i = 0; i < 3; ++i) {
                const float want = kPositions[size_t(k)][size_t(i)] +
                                   f * (kPositions[size_t(k1)][size_t(i)] - kPositions[size_t(k)][size_t(i)]);
                EXPECT_NEAR(t.position[i], want, c.tolerance);
            }
            pquat a(kRotations[size_t(k)][0], kRotations[size_t(k)][1], kRotations[size_t(k)][2],
                    kRotations[size_t(k)][3]),
                b(kRotations[size_t(k1)][0], kRotations[size_t(k1)][1], kRotations[size_t(k1)][2],
                  kRotations[size_t(k1)][3]),
                want;
            PXQuat_Slerp(&a, &b, f, &want);
            EXPECT_LT(QuatGap(t.rotation, {want.x, want.y, want.z, want.w}), c.tolerance * 1e-3f + 1e-6f);
            EXPECT_EQ(t.scale[0], 1.0f) << "no scale channel: unit scale";
        }
        // Bind translation and scale without those channels.
        tPXTransform bone;
        bone.Reset();
        anim->SampleBone(2, 1, &bone);
        EXPECT_EQ(bone.position[1], 6.0f);
        anim->SampleBone(1, 2, &bone);
        EXPECT_EQ(bone.scale[0], 4.0f);
        // Flag 0x40000 clear conjugates.
        tPXTransform plain, conj;
        plain.Reset();
        conj.Reset();
        list->GetAnim(0)->SampleBone(0, 2, &plain);
        list->GetAnim(1)->SampleBone(0, 2, &conj);
        EXPECT_EQ(conj.rotation.x, -plain.rotation.x);
        EXPECT_EQ(conj.rotation.y, -plain.rotation.y);
        EXPECT_EQ(conj.rotation.z, -plain.rotation.z);
        EXPECT_EQ(conj.rotation.w, plain.rotation.w);
    }
}

TEST_F(AnimSample, PositionsPastTheLastKeyReadTheLastKey)
{
    tPXAnimList* list = LoadList(Keyed(kPlain));
    ASSERT_NE(list, nullptr);
    const tPXAnimTrack track = list->GetAnim(0)->data->GetBoneTrack(0);
    for (float x : {3.5f, 3.99f, 100.0f}) {
        float p[4] = {};
        track.SamplePositionAt(x, p);
        EXPECT_EQ(p[0], 40.0f) << x;
        tPXTransform t;
        t.Reset();
        track.SampleTransformAt(x, &t);
        EXPECT_EQ(t.position[2], -4.0f) << x;
    }
    uint32_t k0, k1;
    const tPXAnim* anim = list->GetAnim(0);
    EXPECT_EQ(anim->GetKeyPair(7.5f, &k0, &k1), 0.0f);
    EXPECT_EQ(k0, 3u);
    EXPECT_EQ(k1, 3u);
    EXPECT_EQ(anim->GetKeyPair(-0.5f, &k0, &k1), -0.5f);
    EXPECT_EQ(k0, 0u);
    EXPECT_EQ(k1, 1u);
    EXPECT_NEAR(anim->GetKeyPair(1.75f, &k0, &k1), 0.75f, 1e-6f);
    EXPECT_EQ(k1, 2u);
}

TEST(PXAnimAdvance, WrapsClampsAndNeverLoopsForever)
{
    tPXAnimData data31, data1, data0;
    data31.frameCount = 31;
    data1.frameCount = 1;
    data0.frameCount = 0;
    struct {
        const tPXAnimData* data;
        uint32_t flags, state;
        float t, dt;
        float want;
        uint32_t wantState;
    } cases[] = {
        {&data31, kPXAnim_Cyclic, kPXAnimState_Wrap, 29.5f, 1.0f, 0.5f, kPXAnimState_Wrap},
        {&data31, 0, kPXAnimState_Wrap, 29.5f, 1.0f, 0.0f, kPXAnimState_Wrap},
        {&data31, kPXAnim_Cyclic, kPXAnimState_Wrap, 0.5f, -1.0f, 29.5f, kPXAnimState_Wrap},
        {&data31, 0, kPXAnimState_Wrap, 0.5f, -1.0f, 30.0f, kPXAnimState_Wrap},
        {&data31, kPXAnim_Cyclic, kPXAnimState_Wrap, 10.0f, 1e9f, std::fmod(1e9f + 10.0f, 30.0f), kPXAnimState_Wrap},
        {&data31, kPXAnim_Cyclic, kPXAnimState_Wrap, 10.0f, 50.0f, 30.0f, kPXAnimState_Wrap},
        {&data31, 0, 0, 29.5f, 1.0f, 30.0f, kPXAnimState_Finished},
        {&data31, 0, 0, 0.5f, -1.0f, 0.0f, 0},
        {&data31, 0, kPXAnimState_Finished, 12.0f, 1.0f, 12.0f, kPXAnimState_Finished},
        {&data31, 0, kPXAnimState_JustStarted, 12.0f, 1.0f, 12.0f, 0},
        {&data1, kPXAnim_Cyclic, kPXAnimState_Wrap, 0.0f, 1.0f, 0.0f, kPXAnimState_Wrap},
        {&data0, kPXAnim_Cyclic, kPXAnimState_Wrap, 0.0f, 1.0f, 0.0f, kPXAnimState_Wrap},
        {&data0, 0, 0, 0.0f, 1.0f, 0.0f, kPXAnimState_Finished},
    };
    for (const auto& c : cases) {
        tPXAnim a;
        a.data = c.data;
        a.flags = c.flags;
        uint32_t state = c.state;
        EXPECT_FLOAT_EQ(a.Advance(c.t, c.dt, &state), c.want) << c.data->frameCount << " " << c.t << " " << c.dt;
        EXPECT_EQ(state, c.wantState);
    }
}

TEST_F(AnimSample, CameraRootsAndRootRecords)
{
    ListFile f;
    f.skeletons.push_back({Bone{"body"}, Bone{"Camera01"}, Bone{"Camera01.Target"}, Bone{"Camera02"}});
    Record r;
    r.frames = 3;
    Track cam = KeyedTrack({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {});
    Channel pair;
    pair.channel = 14;
    pair.pairs = {{1, 2}, {3, 4}, {5, 6}};
    cam.channels.push_back(pair);
    r.tracks = {Rest(), cam, KeyedTrack({{0, 5, 0}, {0, 15, 0}, {0, 25, 0}}, {}), KeyedTrack({{1, 1, 1}}, {})};
    r.tracks[3].channels[0].vectors.resize(3, {1, 1, 1});
    r.roots = {{0, 0, 0, 0, 1, 0, 0, 1}, {10, 0, 0, 0, 0, 1, 0, 2}, {20, 0, 0, 0, 0, 1, 0, 3}};
    tPXAnimList* list = LoadSingle(f, r);
    ASSERT_NE(list, nullptr);
    const tPXAnim* a = list->GetAnim(0);
    EXPECT_EQ(a->FindRoot("camera01"), 1);
    EXPECT_EQ(a->FindRoot("nothing"), -1);
    EXPECT_FALSE(a->GetRootTrack(4));
    EXPECT_FALSE(a->GetRootTrack(-1));

    pvector pos, target;
    float first = 0, second = 0;
    ASSERT_TRUE(a->SampleRootCamera("Camera01", &pos, &first, &second, 1.5f, &target));
    EXPECT_FLOAT_EQ(pos.x, 15.0f);
    EXPECT_FLOAT_EQ(first, 4.0f);
    EXPECT_FLOAT_EQ(second, 5.0f);
    EXPECT_FLOAT_EQ(target.y, 20.0f);
    ASSERT_TRUE(a->SampleRootCamera("Camera02", &pos, &first, &second, 9.0f, nullptr));
    EXPECT_FLOAT_EQ(first, 0.69813174f);
    EXPECT_EQ(second, 0.0f);
    pos = pvector(7, 7, 7);
    EXPECT_FALSE(a->SampleRootCamera("Camera03", &pos, &first, &second, 1.0f, nullptr));
    EXPECT_EQ(pos.x, 7.0f) << "nothing written";

    tPXAnimRootRecord rr;
    ASSERT_TRUE(a->SampleRootRecord(&rr, 0.5f));
    EXPECT_FLOAT_EQ(rr.velocity[0], 5.0f);
    EXPECT_FLOAT_EQ(rr.angularSpeed, 1.5f);
    // The axis turns from x toward y by half the angle.
    EXPECT_NEAR(rr.axis[0], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(rr.axis[1], std::sqrt(0.5f), 1e-5f);
    ASSERT_TRUE(a->SampleRootRecord(&rr, 1.5f));
    EXPECT_FLOAT_EQ(rr.axis[1], 1.0f) << "equal axes give no turn";
    // Opposite axes keep a unit axis.
    tPXAnimRootRecord up{{0, 0, 0, 0}, {0, 0, 1}, 0}, down{{0, 0, 0, 0}, {0, 0, -1}, 0};
    PXAnim_InterpolateRootRecord(up, down, 0.25f, &rr);
    EXPECT_FLOAT_EQ(rr.axis[2], 1.0f);
}

// The swing played at 30 frames a second in 16 ms engine steps: each sync
// event is reported once, by the step whose range (p0, p1] holds it.
TEST_F(AnimSample, EventsAreReportedOnceInTheStepThatReachesThem)
{
    ListFile f;
    f.skeletons.push_back(Chain(1));
    Record r;
    r.frames = 61;
    r.tracks = {Rest()};
    EventTrack sync{"Sync", {}, -2};
    const float frames[] = {0.0f, 12.0f, 30.48f, 40.0f, 60.0f};
    for (int i = 0; i < 5; ++i)
        sync.events.push_back({frames[i], 0.0f, 0.0f, 0, "e" + std::to_string(i)});
    r.eventTracks = {sync, EventTrack{"BackPhase", {{30, 0.5f, 0, 0, "x"}}, -2}};
    tPXAnimList* list = LoadSingle(f, r);
    ASSERT_NE(list, nullptr);
    const tPXAnim* a = list->GetAnim(0);
    const tPXAnimEventTrack* track = a->data->FindTrack("sync");
    ASSERT_NE(track, nullptr);

    std::vector<int> seen(5, 0);
    // The first event at frame 0 belongs to a range that starts before 0.
    float p0 = -1.0f, p1 = 0.0f;
    uint32_t state = kPXAnimState_JustStarted;
    p1 = a->Advance(0.0f, 0.016f * 30.0f, &state);
    while (true) {
        // Every event of the range, one call at a time.
        float from = p0;
        for (int e, calls = 0; calls < 6 && (e = track->FindEventInRange(from, p1)) >= 0; ++calls) {
            ++seen[size_t(e)];
            EXPECT_GT(track->events[size_t(e)].frame, p0);
            EXPECT_LE(track->events[size_t(e)].frame, p1);
            from = track->events[size_t(e)].frame;
        }
        if (state == kPXAnimState_Finished)
            break;
        p0 = p1;
        p1 = a->Advance(p0, 0.016f * 30.0f, &state);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(seen[size_t(i)], 1) << "event " << i;

    struct {
        float from, to;
        int want;
    } ranges[] = {{10, 10, -1}, {9.5f, 12, 1}, {12, 12.5f, -1}, {11.9f, 60, 1}, {60, 61, -1}};
    for (const auto& c : ranges)
        EXPECT_EQ(track->FindEventInRange(c.from, c.to), c.want) << c.from << " " << c.to;
    EXPECT_EQ(a->data->FindTrack("backphase")->events[0].data, 0u);
}

TEST_F(AnimSample, RootMotionFollowsTheLocationRoot)
{
    // A walk cycle: "c_loc" moves 60 units along x over 30 frames and turns
    // a quarter turn; the body is a second hierarchy.
    ListFile f;
    f.skeletons.push_back({Bone{"c_loc"}, Bone{"pelvis"}});
    Record r;
    r.frames = 31;
    std::vector<Vec> at;
    std::vector<Quat> turn;
    for (int i = 0; i < 31; ++i) {
        at.push_back({2.0f * float(i), 1.0f, 3.0f});
        turn.push_back(AxisAngle(0, 0, 1, 1.5707964f * float(i) / 30.0f));
    }
    r.tracks = {KeyedTrack(at, turn), KeyedTrack({{0, 0, 90}}, {})};
    r.tracks[1].channels[0].vectors.resize(31, {0, 0, 90});
    f.records = {r};
    f.anims = {{1, 0x40000 | kPXAnim_Cyclic, -1, -1, 0}, {2, 0x40001, -1, -1, 0}};
    tPXAnimList* list = LoadList(f);
    ASSERT_NE(list, nullptr);
    ASSERT_STREQ(list->GetLoadError(), "");
    const tPXAnim* walk = list->GetAnim(0);

    pvector d;
    PXAnim_RootMotionDelta(walk, 0.0f, 30.0f, &d, 0);
    EXPECT_NEAR(d.x, 60.0f, 0.1f) << "one cycle's stride";
    EXPECT_NEAR(d.y, 0.0f, 0.1f);
    EXPECT_NEAR(d.w, 1.5707964f, 1e-4f);
    PXAnim_RootMotionDelta(walk, 7.0f, 7.0f, &d, 0);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.w, 0.0f);
    PXAnim_RootMotionStep(walk, 0.5f, &d, 0);
    EXPECT_NEAR(d.x, 2.0f, 1e-4f);
    pvector at10, mirrored;
    PXAnim_RootMotionAt(&at10, walk, 10.0f, 0);
    EXPECT_NEAR(at10.z, 3.0f, 1e-5f);
    PXAnim_RootMotionAt(&mirrored, walk, 10.0f, 1);
    EXPECT_FLOAT_EQ(mirrored.y, -at10.y);
    EXPECT_FLOAT_EQ(mirrored.w, -at10.w);
    PXAnim_RootMotionAt(&mirrored, list->GetAnim(1), 10.0f, 1);
    EXPECT_FLOAT_EQ(mirrored.y, at10.y) << "a mirrored animation played mirrored is not mirrored";

    EXPECT_NEAR(PXAnim_TimeToCue1(walk, 30.0f, 0.0f), 99999997952.0f, 1.0f);
    tPXAnim cued = *walk;
    cued.cue2 = 15.0f;
    EXPECT_FLOAT_EQ(PXAnim_TimeToCue2(&cued, 30.0f, 12.0f), 100.0f);
    EXPECT_NEAR(PXAnim_TimeToCue1(nullptr, 30.0f, 0.0f), 99999997952.0f, 1.0f);
}

TEST(PXAnimHelpers, AnglesNamesAndMixing)
{
    EXPECT_NEAR(PXAnim_AngleDiff(3.0f, -3.0f), 0.2832f, 1e-4f);
    EXPECT_NEAR(PXAnim_AngleDiff(-3.0f, 3.0f), -0.2832f, 1e-4f);
    EXPECT_NEAR(PXAnim_AngleDiff(0.5f, 7.0f), 7.0f - 6.2831855f - 0.5f, 1e-5f);
    EXPECT_NEAR(PXAnim_LerpAngle(3.0f, -3.0f, 0.25f), 3.0708f, 1e-4f);
    EXPECT_NEAR(PXAnim_LerpAngle(3.0f, -3.0f, 1.0f), -3.0f, 1e-4f);
    EXPECT_EQ(PXAnim_SmoothStep(0.5f), 0.5f);
    EXPECT_EQ(PXAnim_SmoothStep(0.0f), 0.0f);
    EXPECT_EQ(PXAnim_SmoothStep(1.0f), 1.0f);
    pvector v(1, 0, 5, 2);
    PXAnim_Rotate2D(&v, 1.5707964f);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
    EXPECT_EQ(v.z, 5.0f);
    PXAnim_LerpVector(&v, pvector(4, 4, 4), 0.25f);
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);

    struct {
        const char* name;
        const char* want;
    } names[] = {
        {"arm_LOD1", "arm"}, {"arm_lod0", "arm"}, {"arm_bone1", "arm"}, {"hip_pelvis", "hip"}, {"_pelvis", ""},
        {"arm", "arm"},      {"_lo", "_lo"},      {"a", "a"},           {"", ""},             {"x_bon", "x_bon"},
        {"_lodX", ""},
    };
    for (const auto& c : names) {
        char out[32];
        std::memset(out, '#', sizeof out);
        PXAnim_BoneBaseName(out, sizeof out, c.name);
        EXPECT_STREQ(out, c.want) << c.name;
    }
    char small[4];
    PXAnim_BoneBaseName(small, sizeof small, "shoulder_bone1");
    EXPECT_STREQ(small, "sho");
}

}  // namespace
