// The limb solver and the golfer's posture passes on a hand-made golfer
// standing at the origin facing +x: bones along their x axes, legs bending
// about their z axes (the skeleton's side axis), knees forward.

#include "Game/Golfer/TWGolferPosture.h"

#include "PXThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kPostureTestPi = 3.14159265f;
constexpr float kPostureTestSlope = 0.17632698f;  // tan 10 degrees

float PostureLen(const pvector& v)
{
    return std::sqrt(v.Dot(v));
}

float PostureAngle(const pvector& a, const pvector& b)
{
    return TWLimb::SafeACos(a.Dot(b) / (PostureLen(a) * PostureLen(b)));
}

// The ground the tests stand on: flat at 0, or tilted 10 degrees across the
// golfer (rising toward +y).
bool PostureFlatGround(const pvector&, float* height, bool* cup)
{
    *height = 0.0f;
    *cup = false;
    return true;
}

bool PostureSideSlope(const pvector& p, float* height, bool* cup)
{
    *height = p.y * kPostureTestSlope;
    *cup = false;
    return true;
}

class PostureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_p = tTWPosture();
        if (tPXThreadData* data = PXThread_GetData()) {
            m_savedSeconds = data->frameSeconds;
            data->frameSeconds = 1.0f / 60.0f;
        }
        const pvector side(0.0f, -1.0f, 0.0f);  // legs bend about it, knees forward
        auto bone = [&](int i, const pvector& from, const pvector& to) {
            // Bones across the body take their side axis from +x.
            const pvector d = to - from;
            const bool across = std::fabs(d.y) > std::fabs(d.x) + std::fabs(d.z);
            TWLimb::OrientBone(&m_bones[i], from, to, across ? pvector(1.0f, 0.0f, 0.0f) : side);
        };
        for (msmatrix& m : m_bones)
            m = *PXMatrix_GetIdentity();
        bone(0, pvector(0, 0, 0), pvector(10, 0, 0));
        bone(1, pvector(0, 0, 95), pvector(0, 0, 115));
        bone(2, pvector(0, 0, 115), pvector(0, 0, 130));
        bone(3, pvector(0, 0, 130), pvector(5, 0, 140));
        bone(4, pvector(5, 0, 140), pvector(10, 0, 160));
        bone(5, pvector(10, 0, 160), pvector(12, 0, 175));
        for (int s = 0; s < 2; ++s) {
            const float y = s == 0 ? 18.0f : -18.0f;
            const int arm = s == 0 ? 6 : 11;
            bone(arm, pvector(5, y * 0.3f, 138), pvector(5, y, 138));
            bone(arm + 1, pvector(5, y, 138), pvector(25, y * 0.5f, 110));
            bone(arm + 2, pvector(25, y * 0.5f, 110), pvector(40, y * 0.1f, 85));
            bone(arm + 3, pvector(40, y * 0.1f, 85), pvector(45, 0, 78));
            bone(arm + 4, pvector(45, 0, 78), pvector(48, 0, 74));
            const float ly = s == 0 ? 12.0f : -12.0f;
            const int leg = s == 0 ? 16 : 20;
            bone(leg, pvector(0, ly, 92), pvector(6, ly, 52));
            bone(leg + 1, pvector(6, ly, 52), pvector(0, ly, 10));
            bone(leg + 2, pvector(0, ly, 10), pvector(14, ly, 3));
            bone(leg + 3, pvector(14, ly, 3), pvector(20, ly, 3));
        }
        std::memcpy(m_reference, m_bones, sizeof m_bones);
        m_p.bones = m_bones;
        m_p.boneCount = 24;
        m_p.firstSkeletonCount = 24;
        m_p.reference = m_reference;
        m_p.refRoot = TWLimb::Translation(m_reference[0]);
        m_p.refBones[0] = m_reference[1];
        m_p.refBones[1] = m_reference[4];
        m_p.refBones[2] = m_reference[4];
        TWLimb::SetTranslation(&m_p.refBones[2], Ball());
        m_p.footRest[0] = m_bones[18].m[3][2];
        m_p.footRest[1] = m_bones[22].m[3][2];
        m_p.footWeight = 1.0f;
        m_p.leanWeight = 1.0f;
        m_p.ground = &PostureFlatGround;
    }
    void TearDown() override
    {
        if (tPXThreadData* data = PXThread_GetData())
            data->frameSeconds = m_savedSeconds;
    }
    // Where the animation holds the ball: below the hands.
    static pvector Ball() { return pvector(50.0f, 0.0f, 2.0f); }
    // The passes of a frame at the ball, in their order.
    void AtBall(const pvector& ball)
    {
        TWPosture::FootPlant(&m_p, true);
        TWPosture::AddressLean(&m_p, ball);
        TWPosture::FootPlant(&m_p, false);
        TWPosture::FootPitch(&m_p, 0);
        TWPosture::FootPitch(&m_p, 1);
    }
    float MaxDifference(const msmatrix* a, const msmatrix* b, int n) const
    {
        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::fabs(a[i].m[r][c] - b[i].m[r][c]));
        return worst;
    }

    msmatrix m_bones[tTWPosture::kBones];
    msmatrix m_reference[tTWPosture::kBones];
    tTWPosture m_p;
    float m_savedSeconds = 0.0f;
};

// A straight two-bone chain from the origin along x (40 and 42 long).
struct PostureChain {
    msmatrix m[3];
    PostureChain()
    {
        for (int i = 0; i < 3; ++i) {
            m[i] = *PXMatrix_GetIdentity();
            TWLimb::SetTranslation(&m[i], pvector(i == 0 ? 0.0f : (i == 1 ? 40.0f : 82.0f), 0.0f, 0.0f));
        }
    }
    float Bend() const
    {
        const pvector root = TWLimb::Translation(m[0]), mid = TWLimb::Translation(m[1]), end = TWLimb::Translation(m[2]);
        return PostureAngle(mid - root, end - mid);
    }
};

}  // namespace

TEST(LimbSolve, ReachesWhatItCanAndBendsBetweenOneAnd150Degrees)
{
    struct tCase {
        const char* what;
        pvector target;
        bool reaches;
        float bend;  // radians, or < 0 when only the reach is checked
    };
    const tCase cases[] = {
        {"out of reach", pvector(200.0f, 50.0f, 0.0f), false, 0.017453292f},
        {"in reach", pvector(30.0f, 40.0f, 20.0f), true, -1.0f},
        {"closer than the bones allow", pvector(1.0f, 0.5f, 0.0f), false, 2.617994f},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        PostureChain chain;
        tTWLimb limb;
        std::strcpy(limb.name, "Limb");
        limb.count = 3;
        limb.chain = chain.m;
        limb.bend = pvector(0.0f, 0.0f, 1.0f);
        limb.target = c.target;
        TWLimb::SolveLimb(&limb);
        const pvector root = TWLimb::Translation(chain.m[0]), mid = TWLimb::Translation(chain.m[1]);
        const pvector end = TWLimb::Translation(chain.m[2]);
        EXPECT_NEAR(PostureLen(mid - root), 40.0f, 1e-3f);
        EXPECT_NEAR(PostureLen(end - mid), 42.0f, 1e-3f);
        if (c.reaches) {
            EXPECT_NEAR(PostureLen(end - c.target), 0.0f, 1e-3f);
        } else if (c.bend < 1.0f) {
            EXPECT_NEAR(PostureAngle(mid - root, c.target - root), 0.0f, 1e-3f) << "the limb points at the target";
        }
        if (c.bend >= 0.0f) {
            EXPECT_NEAR(chain.Bend(), c.bend, 1e-3f);
        }
        EXPECT_GE(chain.Bend(), 0.017453292f - 1e-4f);
        EXPECT_LE(chain.Bend(), 2.617994f + 1e-4f);
    }
}

TEST(LimbSolve, ABoneWithoutLengthLeavesTheChainAsItIs)
{
    for (int bone : {1, 2}) {
        SCOPED_TRACE(bone == 1 ? "upper bone" : "lower bone");
        PostureChain chain;
        // The joint at its parent's place: that bone has no length.
        TWLimb::SetTranslation(&chain.m[bone], TWLimb::Translation(chain.m[bone - 1]));
        const PostureChain before = chain;
        tTWLimb limb;
        limb.count = 3;
        limb.chain = chain.m;
        limb.bend = pvector(0.0f, 0.0f, 1.0f);
        limb.target = pvector(10.0f, 10.0f, 0.0f);
        TWLimb::SolveLimb(&limb);
        for (int i = 0; i < 3; ++i)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    ASSERT_TRUE(std::isfinite(chain.m[i].m[r][c]));
                    EXPECT_NEAR(chain.m[i].m[r][c], before.m[i].m[r][c], 1e-4f);
                }
    }
}

TEST_F(PostureTest, FlatGroundWithTheBallWhereTheAnimationHoldsItChangesNothing)
{
    msmatrix before[24];
    std::memcpy(before, m_bones, sizeof before);
    AtBall(Ball());
    EXPECT_LT(MaxDifference(before, m_bones, 24), 1e-3f);
}

TEST_F(PostureTest, OnATenDegreeSlopeBothFeetKeepTheirRestHeight)
{
    m_p.ground = &PostureSideSlope;
    AtBall(Ball());
    for (int foot : {18, 22}) {
        const pvector p = TWLimb::Translation(m_bones[foot]);
        const float rest = foot == 18 ? m_p.footRest[0] : m_p.footRest[1];
        EXPECT_NEAR(p.z - p.y * kPostureTestSlope, rest, 0.5f) << "foot " << foot;
    }
    // The lower foot pulled the body down with it.
    EXPECT_LT(m_bones[1].m[3][2], 95.0f);
}

TEST_F(PostureTest, TheChestBendsAtMost45DegreesAndNotAtAllWithoutLean)
{
    // A ball far below and ahead of where the animation holds it.
    const pvector ball(140.0f, 0.0f, -120.0f);
    const pvector pelvisBefore = TWLimb::Row(m_bones[1], 0), chestBefore = TWLimb::Row(m_bones[4], 0);
    msmatrix saved[24];
    std::memcpy(saved, m_bones, sizeof saved);
    const tTWPosture start = m_p;
    TWPosture::AddressLean(&m_p, ball);
    // Both turn about the side axis of the plane of pelvis, chest and ball.
    const pvector n(0.0f, 1.0f, 0.0f);
    auto turned = [&](const pvector& a, const pvector& b) {
        const pvector c(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        return std::atan2(c.Dot(n), a.Dot(b));
    };
    const float pelvis = turned(pelvisBefore, TWLimb::Row(m_bones[1], 0));
    const float chest = turned(chestBefore, TWLimb::Row(m_bones[4], 0));
    EXPECT_GT(std::fabs(pelvis), 0.01f) << "the body leans toward the ball";
    EXPECT_NEAR(std::fabs(chest - pelvis), 0.7853982f, 1e-3f) << "the chest's own bend is held at 45 degrees";

    std::memcpy(m_bones, saved, sizeof saved);
    m_p = start;
    m_p.bones = m_bones;
    m_p.leanWeight = 0.0f;
    TWPosture::AddressLean(&m_p, ball);
    EXPECT_LT(MaxDifference(saved, m_bones, 24), 1e-3f);
}

TEST_F(PostureTest, AFootPitchesBackToFlatAtPiRadiansASecond)
{
    m_p.footPitch[0] = 0.5f;
    TWPosture::FootPitch(&m_p, 0);
    EXPECT_NEAR(m_p.footPitch[0], 0.5f - kPostureTestPi / 60.0f, 1e-5f);
    for (int i = 0; i < 60; ++i)
        TWPosture::FootPitch(&m_p, 0);
    EXPECT_EQ(m_p.footPitch[0], 0.0f);
}

TEST(PostureLean, FallsFromOneToZeroOver1500MsAfterCueThree)
{
    struct tCase {
        int32_t cues;
        float time;
        float weight;
    };
    const float cue3 = 400.0f;
    const tCase cases[] = {
        {5, 100.0f, 1.0f},  {5, 400.0f, 1.0f},    {5, 775.0f, 0.84375f},
        {5, 1150.0f, 0.5f}, {5, 1900.0f, 0.0f},   {5, 5000.0f, 0.0f},
        {2, 1150.0f, 1.0f},  // no cue three: no fall
    };
    for (const tCase& c : cases)
        EXPECT_NEAR(TWPosture::LeanWeight(c.cues, c.time, cue3, 1.0f), c.weight, 1e-5f) << c.cues << " " << c.time;
}

TEST_F(PostureTest, StancePlacementStepsBackOnlyWhenAFootIsBelowTheBall)
{
    // Level with the ball: only the ball offset moves the stance, sideways.
    m_p.ballOffset = 10.0f;
    TWPosture::StancePlacement(&m_p, pvector(50.0f, 0.0f, 0.0f));
    EXPECT_NEAR(m_p.stanceOffset.x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(m_p.stanceOffset.y), 10.0f, 1e-4f);
    // A ball above the feet' ground: the golfer steps back (facing +x).
    SetUp();
    TWPosture::StancePlacement(&m_p, pvector(50.0f, 0.0f, 30.0f));
    EXPECT_LT(m_p.stanceOffset.x, -1.0f);
    EXPECT_EQ(m_p.stanceOffset.z, 0.0f);
    EXPECT_NEAR(m_p.anchor.x, 50.0f + m_p.stanceOffset.x, 1e-4f);
}

namespace {

bool PostureNoGround(const pvector&, float*, bool*)
{
    return false;
}

bool PostureAllFinite(const msmatrix* m, int n)
{
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(m[i].m[r][c]))
                    return false;
    return true;
}

}  // namespace

TEST_F(PostureTest, BadInputLeavesThePoseWhole)
{
    msmatrix before[24];
    std::memcpy(before, m_bones, sizeof before);
    // No ground anywhere: nothing to plant on, nothing moves.
    m_p.ground = &PostureNoGround;
    AtBall(Ball());
    EXPECT_LT(MaxDifference(before, m_bones, 24), 1e-3f);
    // A ball offset beyond the pelvis height: the side tilt is a quarter turn at most.
    SetUp();
    m_p.ballOffset = 200.0f;
    TWPosture::AddressLean(&m_p, Ball());
    EXPECT_TRUE(PostureAllFinite(m_bones, 24));
    // A ball so high above the feet that no step back keeps the chest's
    // distance: the golfer stays where it is.
    SetUp();
    TWPosture::StancePlacement(&m_p, pvector(50.0f, 0.0f, 500.0f));
    EXPECT_EQ(m_p.stanceOffset.x, 0.0f);
    EXPECT_EQ(m_p.stanceOffset.y, 0.0f);
    EXPECT_TRUE(std::isfinite(m_p.anchor.x));
    EXPECT_TRUE(PostureAllFinite(m_reference, 24));
}

// A bone matrix times its inverse is the identity, whether it turns, scales
// (the club), reflects (a mirrored pose) or is not affine at all.
TEST(LimbSolve, InverseUndoesTurnedScaledMirroredAndProjectiveMatrices)
{
    auto make = [](float s, float mirror, float w) {
        const float c = std::cos(0.7f), n = std::sin(0.7f);
        msmatrix m = {};
        const float rows[4][4] = {{c * s * mirror, n * s, 0, 0}, {-n * s, c * s, 0, 0}, {0, 0, s, w}, {12, -40, 95, 1}};
        std::memcpy(m.m, rows, sizeof rows);
        return m;
    };
    const msmatrix cases[] = {make(1, 1, 0), make(1.3f, 1, 0), make(1, -1, 0), make(1, 1, 0.01f)};
    for (const msmatrix& m : cases) {
        const msmatrix p = TWLimb::Mul(m, TWLimb::Inverse(m));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(p.m[i][j], i == j ? 1.0f : 0.0f, 1e-3f) << i << j;
    }
}
