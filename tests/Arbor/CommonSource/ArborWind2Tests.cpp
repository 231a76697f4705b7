// The forest's wind driver: followers and their rate limit, strength and
// direction, gusts from the 15-bit sequence, the wind matrices between
// frames, and the wind parameter file with its failures.

#include "ArbForestFixture.h"

#include "Arbor/CommonSource/ArborWind2.h"
#include "Arbor/SourceCode/ArbRandom.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Ten entries with every oscillator still at low wind.
const char* const kArbWindFile =
    "NumWindMatricesAndLeafAngles 4 8\n"
    "WindResponseAndLimit 2 0\n"
    "MaxBendAngle 20\n"
    "BranchExponent 1.5\n"
    "LeafExponent 0.5\n"
    "GustStrengthFreqDuration 0.5 0.25 2\n"
    "BranchOscillationX_LaLsHaHs 0 0 6 3\n"
    "BranchOscillationY_LaLsHaHs 0 0 8 2\n"
    "LeafRocking_LaLsHaHs 0 0 30 4\n"
    "LeafRustling_LaLsHaHs 0 0 12 9\n";

// Passes the length along with the pointer, so a text with a zero byte inside, as in one of the
// cases below, reaches the parser whole.
bool ArbWindLoad(CArborWind2& wind, const std::string& text) { return wind.LoadFromText(text.data(), text.size()); }

bool ArbWindMatricesEqual(const CArborWind2& a, const CArborWind2& b)
{
    // The counts must agree before the loop, since GetWindMatrix returns null past the last matrix
    // and memcmp must not be given a null.
    if (a.GetNumWindMatrices() != b.GetNumWindMatrices())
        return false;
    for (unsigned i = 0; i < a.GetNumWindMatrices(); ++i)
        if (std::memcmp(a.GetWindMatrix(i)->m, b.GetWindMatrix(i)->m, sizeof(float) * 16) != 0)
            return false;
    return true;
}

TEST(ArbWindTransform, DefaultRotationAndProduct)
{
    // A fresh transform is not the identity: its z scale is 1.1 until something writes the matrix.
    const CWindTransform fresh;
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(fresh.m, expected, sizeof(expected)), 0);

    CWindTransform quarter;
    // The angle is in degrees. Row 0 holds where the x axis goes, so a quarter turn about z makes
    // it (0, 1, 0).
    quarter.SetRotation(90.0f, 0.0f, 0.0f, 1.0f);
    const float rows[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(quarter.m[i], rows[i], 1e-6f) << i;
    // Two quarter turns make a half turn; a translation is dropped.
    CWindTransform moved = quarter;
    moved.m[12] = 5.0f;
    const CWindTransform half = CWindTransform::Multiply3x3(quarter, moved);
    EXPECT_NEAR(half.m[0], -1.0f, 1e-6f);
    EXPECT_NEAR(half.m[5], -1.0f, 1e-6f);
    EXPECT_NEAR(half.m[10], 1.0f, 1e-6f);
    EXPECT_EQ(half.m[12], 0.0f);
    EXPECT_EQ(half.m[15], 1.0f);
}

TEST(ArbWindFollower, StepsWithAndWithoutTheRateLimit)
{
    // Limit 0: (target - current) x response x min(dt, 0.03), history untouched.
    struct Case {
        // The last two cases agree because dt is capped: 1 x 2 x 0.03 = 0.06, for 0.03 s as for a
        // whole second.
        float dt, expected;
    } cases[] = {{0.01f, 0.02f}, {0.03f, 0.06f}, {1.0f, 0.06f}};
    for (const Case& c : cases) {
        CArborWind2::SFollower f;
        f.m_fTarget = 1.0f;
        f.Step(c.dt, 2.0f, 0.0f);
        EXPECT_NEAR(f.m_fCurrent, c.expected, 1e-6f) << c.dt;
        EXPECT_EQ(f.m_fLastDelta, 0.0f);
        EXPECT_EQ(f.m_fLastStep, 0.0f);
    }
    // With a limit, a growing step changes its rate by at most the limit.
    CArborWind2::SFollower f;
    f.m_fTarget = 1.0f;
    // The first step goes through whole, (1 - 0) x 1 x 0.01 = 0.01, although its rate of 1.0 is
    // twice the limit. The next step is then held against that rate.
    f.Step(0.01f, 1.0f, 0.5f);
    EXPECT_NEAR(f.m_fCurrent, 0.01f, 1e-6f);
    f.m_fTarget = 10.0f;
    f.Step(0.01f, 1.0f, 0.5f);
    // Unlimited the step would be 0.099; its rate 1.0 may grow by 0.5 only.
    EXPECT_NEAR(f.m_fLastDelta, 0.01f + 0.01f * 0.5f, 1e-6f);
    // The first 0.01 plus 0.015, which is the allowed rate of 1.5 over 0.01 s.
    EXPECT_NEAR(f.m_fCurrent, 0.025f, 1e-6f);
}

TEST(ArbWind, StrengthDirectionAndAccessors)
{
    CArborWind2 wind;
    EXPECT_EQ(wind.GetNumWindMatrices(), 1u);
    EXPECT_EQ(wind.GetNumLeafAngles(), 1);
    // Strength is clamped to 0..1 and the direction scaled to unit length: (3, 4, 0) has length 5,
    // giving targets of 0.6 and 0.8.
    wind.SetWindStrengthAndDirection(1.2f, 3.0f, 4.0f, 0.0f);
    EXPECT_EQ(wind.GetBaseStrength(), 1.0f);
    EXPECT_NEAR(wind.GetDirectionFollower(0).m_fTarget, 0.6f, 1e-6f);
    EXPECT_NEAR(wind.GetDirectionFollower(1).m_fTarget, 0.8f, 1e-6f);
    // A zero direction has no length to divide by; its target must come out as 0 and not as NaN.
    // The negative strength is raised to 0.
    wind.SetWindStrengthAndDirection(-1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(wind.GetBaseStrength(), 0.0f);
    EXPECT_EQ(wind.GetDirectionFollower(0).m_fTarget, 0.0f);
    wind.Advance(0.1f, true);
    EXPECT_EQ(wind.GetBendAngle(), 0.0f);

    wind.SetQuantities(3, 0);
    EXPECT_EQ(wind.GetNumWindMatrices(), 3u);
    EXPECT_EQ(wind.GetNumLeafAngles(), 1);
    EXPECT_NE(wind.GetWindMatrix(2), nullptr);
    EXPECT_EQ(wind.GetWindMatrix(3), nullptr);
    arbor::ArbVector<float> angles(2, -5.0f);
    // The vector's size must match the angle count. Two slots for one angle are refused and keep
    // their -5; after the resize the call succeeds.
    EXPECT_FALSE(wind.GetRockAngles(angles));
    EXPECT_EQ(angles[0], -5.0f);
    angles.resize(1);
    EXPECT_TRUE(wind.GetRustleAngles(angles));
}

TEST(ArbWind, GustsDrawFromTheFifteenBitSequence)
{
    std::string text = kArbWindFile;
    // The high frequency makes a gust start in the first Advance, so the draws can be checked.
    text.replace(text.find("0.5 0.25 2"), 10, "0.5 1000 2");
    CArborWind2 wind;
    // The appended line is the eleventh entry; had it been read, the frequency checked below would
    // be 0.
    ASSERT_TRUE(ArbWindLoad(wind, text + "GustStrengthFreqDuration 0.5 0 2\n"));
    // Anything after the tenth entry is ignored.
    EXPECT_EQ(wind.GetGustValues()[1], 1000.0f);
    wind.SetWindStrengthAndDirection(0.25f, 1.0f, 0.0f, 0.0f);
    arbor::ArbCrtRand::srand(77);
    int draws[4];
    for (int& d : draws)
        d = arbor::ArbCrtRand::rand();
    // Seeding again replays the numbers just taken, so the test knows what Advance will draw.
    arbor::ArbCrtRand::srand(77);
    wind.Advance(0.1f, true);
    // A draw of 0 gives 0.125 and one of 32767 gives 0.625. With the base of 0.25 the target is at
    // most 0.875, so the cap at 1 does not come into play.
    const float gust = (float(draws[1]) / 32767.0f + 0.25f) * 0.5f;
    EXPECT_NEAR(wind.GetCurrentGust(), gust, 1e-6f);
    EXPECT_NEAR(wind.GetStrengthFollower().m_fTarget, std::min(1.0f, 0.25f + gust), 1e-6f);
    // The gust lasts at least 1 s: no draw inside it.
    wind.Advance(0.9f, true);
    EXPECT_NEAR(wind.GetCurrentGust(), gust, 1e-6f);
    // The next number is the fourth: the first Advance took three and the second took none.
    EXPECT_EQ(arbor::ArbCrtRand::rand(), draws[3]);
}

TEST(ArbWind, MatricesSwayAtStrengthAndRestWithout)
{
    // No gusts: strength 0 stays 0.
    std::string text = kArbWindFile;
    text.replace(text.find("0.5 0.25 2"), 10, "0 0 0");
    CArborWind2 still, moving;
    ASSERT_TRUE(ArbWindLoad(still, text));
    ASSERT_TRUE(ArbWindLoad(moving, text));
    still.SetWindStrengthAndDirection(0.0f, 1.0f, 0.0f, 0.0f);
    moving.SetWindStrengthAndDirection(1.0f, 1.0f, 0.0f, 0.0f);
    // Advance is given the clock time, not the step. Steps of 0.02 s stay under the follower's cap
    // of 0.03, and with response 2 the strength comes to about 1 - 0.96^99 = 0.98, above the 0.9
    // checked below.
    for (float t = 0.02f; t < 2.0f; t += 0.02f) {
        still.Advance(t, true);
        moving.Advance(t, true);
    }
    CArborWind2 stillLater = still, movingLater = moving;
    stillLater.Advance(2.5f, true);
    movingLater.Advance(2.5f, true);
    // No wind: every matrix the identity (no sway, no bend), the same later.
    for (unsigned i = 0; i < still.GetNumWindMatrices(); ++i)
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR(still.GetWindMatrix(i)->m[e], (e % 5 == 0) ? 1.0f : 0.0f, 1e-6f);
    EXPECT_TRUE(ArbWindMatricesEqual(still, stillLater));
    EXPECT_FALSE(ArbWindMatricesEqual(moving, movingLater));
    EXPECT_GT(moving.GetFinalStrength(), 0.9f);
    EXPECT_GT(moving.GetBendAngle(), 15.0f);
    // Matrices not wanted: left as they were.
    CArborWind2 skipped = moving;
    skipped.Advance(3.0f, false);
    EXPECT_TRUE(ArbWindMatricesEqual(skipped, moving));
    arbor::ArbVector<float> rock(size_t(moving.GetNumLeafAngles()));
    ASSERT_TRUE(moving.GetRockAngles(rock));
    EXPECT_NE(rock[0], rock[1]);
}

class ArbWindFile : public arbtest::ForestLayerTest {};

TEST_F(ArbWindFile, ParsesTenEntriesAndKeepsWhatFailedLoadsApplied)
{
    // The word Comment takes the place of the counts line: an unknown word counts as an entry, so
    // the text still has ten and loads, while the matrix count stays at 1.
    Write("Env/ArborWind.ini", std::string("Comment ") + std::string(kArbWindFile).substr(std::strlen("NumWindMatricesAndLeafAngles 4 8\n")));
    CArborWind2 wind;
    EXPECT_TRUE(wind.Load("Env\\ArborWind.ini"));
    EXPECT_EQ(wind.GetResponse(), 2.0f);
    EXPECT_EQ(wind.GetOscillator(CArborWind2::kLeafRustling).m_fHighSpeed, 9.0f);
    EXPECT_EQ(wind.GetOscillator(CArborWind2::kBranchOscillationX).m_fHighAngle, 6.0f);
    EXPECT_EQ(wind.GetNumWindMatrices(), 1u);
    EXPECT_FALSE(wind.Load("Env\\Missing.ini"));
    EXPECT_EQ(wind.GetResponse(), 2.0f);

    // A load succeeds once ten entries are read, and unknown words count: a key given twice plus
    // eight letters makes ten, the later value winning. Values read before a failure stay, as 30
    // does when x2 is no number. Counts are brought into 1..16 and 1..64, with nan and inf going
    // to the top.
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        float maxBend;        // after the load
        unsigned matrices;
        int leafAngles;
    } cases[] = {
        {"nine entries", std::string(kArbWindFile).substr(0, std::strlen(kArbWindFile) - std::strlen("LeafRustling_LaLsHaHs 0 0 12 9\n")), false, 20.0f, 4, 8},
        {"not a number", "MaxBendAngle 30\nBranchExponent x2\n", false, 30.0f, 1, 1},
        {"last value at the end", std::string(kArbWindFile).substr(0, std::strlen(kArbWindFile) - 1), true, 20.0f, 4, 8},
        {"repeated key", "MaxBendAngle 1 MaxBendAngle 2 a b c d e f g h", true, 2.0f, 1, 1},
        {"counts capped", "NumWindMatricesAndLeafAngles 100 1e9 a b c d e f g h i", true, 0.0f, 16, 64},
        {"counts not finite", "NumWindMatricesAndLeafAngles nan inf a b c d e f g h i", true, 0.0f, 16, 64},
        {"counts below 1", "NumWindMatricesAndLeafAngles -3 0.9 a b c d e f g h i", true, 0.0f, 1, 1},
        {"value not finite", "MaxBendAngle 1e300 ", false, 0.0f, 1, 1},
        {"stops at a zero byte", std::string("MaxBendAngle 3\n") + '\0' + "a b c d e f g h i", false, 3.0f, 1, 1},
    };
    for (const Case& c : cases) {
        CArborWind2 fresh;
        arbtest::Reports().clear();
        EXPECT_EQ(ArbWindLoad(fresh, c.text), c.loads) << c.what;
        EXPECT_EQ(fresh.GetMaxBendAngle(), c.maxBend) << c.what;
        EXPECT_EQ(fresh.GetNumWindMatrices(), c.matrices) << c.what;
        EXPECT_EQ(fresh.GetNumLeafAngles(), c.leafAngles) << c.what;
        // Each count cut to its maximum is reported, so 100 and 1e9 give two reports; raising -3
        // and 0.9 to 1 gives none.
        EXPECT_EQ(arbtest::Reports().size(), c.matrices == 16 ? 2u : 0u) << c.what;
    }
}

}  // namespace
