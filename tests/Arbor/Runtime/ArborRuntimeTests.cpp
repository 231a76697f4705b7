/*
 * Checks the tree runtime from its smallest parts up: random generators, float helpers, curves and
 * the byte reader first, then whole trees read from .atr files. Random draws come from shared
 * static state, so the tests seed it before they compare values, and the order of draws is part of
 * what they check. The tree tests go through load, compute and geometry in that order, because
 * settings and geometry depend on which step the tree has reached. Failures show up as a false
 * return plus a static error text, which is read right after the call that set it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Arbor/Include/ArborRT.h"
#include "Arbor/SourceCode/ArbMath.h"
#include "Arbor/SourceCode/ArbRandom.h"
#include "Arbor/SourceCode/BezierSpline.h"
#include "Arbor/SourceCode/TreeFileAccess.h"

using namespace arbor;

namespace {
std::vector<char> ReadTree(const std::string& name)
{
    // A file that cannot be opened yields an empty vector rather than an error, so callers assert
    // that the data is not empty before loading it.
    std::string path = std::string(WF_TEST_BINARY_DIR) + "/data/Arbor/Trees/" + name + ".atr";
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), {});
}
}  // namespace

TEST(ArborRandom, ParkMillerWithShuffleMatchesReferenceValues)
{
    Random::Set(1200);
    EXPECT_EQ(Random::State(), 1917629311.0);
    EXPECT_FLOAT_EQ(Random::TableEntry(0), 0.00939164311f);
    EXPECT_FLOAT_EQ(Random::TableEntry(1), 0.845345795f);
    EXPECT_FLOAT_EQ(Random::TableEntry(3), 0.380158305f);
    const float next[5] = {0.631475151f, 0.693686783f, 0.278118014f, 0.78351146f, 0.34945479f};
    // Set() seeds the same generator that SharedUniform() draws from. The loop checks consecutive
    // draws, so one extra draw anywhere would shift every value after it.
    for (float v : next) EXPECT_FLOAT_EQ(SharedUniform().Next(), v);
    Random::Set(1);
    const float one[3] = {0.930436492f, 0.890737474f, 0.0668422356f};
    for (float v : one) EXPECT_FLOAT_EQ(SharedUniform().Next(), v);
    // Seeded with 0.5: state 2^30, then the 128-value fill.
    Random::Set(0.5);
    EXPECT_NE(Random::State(), 1073741824.0);
    // The floating-point form refuses both ends of its range, while the integer 1 above is an
    // ordinary seed. The type of the literal picks the behaviour.
    EXPECT_THROW(Random::Set(1.0), std::logic_error);
    EXPECT_THROW(Random::Set(0.0), std::logic_error);
    // The generator's fixed point is never used as a seed.
    Random::Set(2147483647);
    // 2147483647 is 2^31 - 1, the Park-Miller modulus. A state equal to it is zero modulo itself
    // and multiplication can never move it, so the seed has to be replaced before drawing.
    float v = SharedUniform().Next();
    EXPECT_LT(v, 1.0f);
}

TEST(ArborRandom, FifteenBitGeneratorMatchesReferenceSequences)
{
    ArbCrtRand::srand(444);
    for (int v : {1488, 28651, 23074, 4180, 1006}) EXPECT_EQ(ArbCrtRand::rand(), v);
    ArbCrtRand::srand(1);
    // With seed 1 the linear congruential step gives 1 * 214013 + 2531011 = 2745024, and shifting
    // that right by 16 bits leaves 41, the first value here.
    for (int v : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(ArbCrtRand::rand(), v);
}

TEST(ArborRandom, DrawnSizeAndTrunkRotationForSeed1200)
{
    CArbRandom r;
    r.reseed(1200);
    // A thousand draws move the generator far from its seed, so the next check passes only if
    // reseed() discards all of that history.
    for (int i = 0; i < 1000; ++i) r.uniform(0, 1);
    r.reseed(1200);
    // The first draw for seed 1200 is 0.631475151, as in the first test, and 40 + 20 * 0.631475151
    // is about 52.6295.
    EXPECT_FLOAT_EQ(r.uniform(40, 60), 52.6295013f);
    r.reseed(1200);
    r.uniform(0, 1);  // the trunk's length draw
    // This is the second draw, 0.693686783, scaled to -180 + 360 * 0.693686783, about 69.727.
    // Without the discarded length draw it would use the first one.
    EXPECT_FLOAT_EQ(r.uniform(-180, 180), 69.7272491f);
}

TEST(ArborMath, QuickSqrtAndTextFloats)
{
    // These are coarse roots compared exactly, so a more accurate square root would fail. They
    // match halving the exponent and mantissa bits together: 9 is 2^3 * 1.125, which becomes 2 *
    // (1 + 0.5 + 0.0625) = 3.125.
    const float in[5] = {1, 4, 2, 9, 100}, out[5] = {1, 2, 1.5f, 3.125f, 10.25f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QuickSqrt(in[i]), out[i]);
    EXPECT_FLOAT_EQ(ParseTextFloat("  -12.5"), -12.5f);
    EXPECT_FLOAT_EQ(ParseTextFloat("3e2"), 300.0f);
    EXPECT_FLOAT_EQ(ParseTextFloat("+.5"), 0.5f);
    // Text without a leading number gives 0 instead of an error, and text after a number is
    // ignored, so a caller cannot tell "abc" from "0".
    EXPECT_EQ(ParseTextFloat("abc"), 0.0f);
    EXPECT_EQ(ParseTextFloat(""), 0.0f);
    EXPECT_EQ(ParseTextFloat("7x"), 7.0f);
}

TEST(ArborCurves, DefaultIsConstantAndRampIsStraight)
{
    stBezierSpline c(kDefaultCurveText);
    for (float x : {0.0f, 0.3f, 1.0f}) EXPECT_NEAR(c.Evaluate(x), 1.0f, 1e-5f);
    stBezierSpline r("BezierSpline 0 1 0 { 2 0 0 1 0 0 1 1 1 0 0 }");
    EXPECT_NEAR(r.Evaluate(0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(r.Evaluate(0.5f), 0.5f, 1e-2f);
    EXPECT_NEAR(r.Evaluate(1.0f), 1.0f, 1e-5f);
    // Out-of-range arguments stay on the table.
    EXPECT_NEAR(r.Evaluate(7.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(r.Evaluate(-3.0f), 0.0f, 1e-5f);
    // Variance draws once even when zero.
    Random::Set(1200);
    // This call uses up the first draw, 0.631475151, so the next one must be the second. Skipping
    // the draw for a zero variance would shift all later random values.
    c.EvaluateWithVariance(0.5f, false);
    EXPECT_FLOAT_EQ(SharedUniform().Next(), 0.693686783f);
}

TEST(ArborTokens, EncodingsAndBounds)
{
    // Values are little-endian: 00 00 80 3F is 0x3F800000, or 1.0f. Any non-zero byte such as 0x02
    // reads as true, and a string is a four-byte length followed by its characters.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x02, 3, 0, 0, 0, 'a', 'b', 'c',
                             7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    CTreeFileAccess in(bytes, sizeof bytes);
    EXPECT_EQ(in.ParseInt(), -1);
    EXPECT_EQ(in.ParseFloat(), 1.0f);
    EXPECT_TRUE(in.ParseBool());
    EXPECT_EQ(in.ParseString(), "abc");
    EXPECT_EQ(in.PeekInt(), 7);
    // PeekInt() left the position alone, so this starts at the same 7. It consumes eight bytes but
    // returns the low four, which is why the trailing 0xFF bytes do not change the value and the
    // reader ends exactly at the end.
    EXPECT_EQ(in.ParseLongInt(), 7);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_THROW(in.ParseByte(), ArbFileError);
    // The length claims 100 characters where one byte is left, so the length has to be checked
    // against the remaining data before anything is copied.
    const uint8_t longString[] = {100, 0, 0, 0, 'x'};
    CTreeFileAccess s(longString, sizeof longString);
    EXPECT_THROW(s.ParseString(), ArbFileError);
}

TEST(ArborTree, DemoTreesComputeAtEveryLevelOfDetail)
{
    for (const char* name : {"broadleaf", "conifer", "palm", "shrub", "sapling"}) {
        SCOPED_TRACE(name);
        std::vector<char> data = ReadTree(name);
        ASSERT_FALSE(data.empty());
        CArborRT tree;
        tree.SetLeafWindMethod(0);
        tree.SetBranchWindMethod(0);
        tree.SetFrondWindMethod(0);
        ASSERT_TRUE(tree.LoadTree(data.data(), data.size())) << CArborRT::GetCurrentError();
        ASSERT_TRUE(tree.Compute(nullptr, 1, true)) << CArborRT::GetCurrentError();
        CArborRT::SGeometry g;
        tree.GetGeometry(g, CArborRT::kBranches | CArborRT::kFronds | CArborRT::kLeaves | CArborRT::kBillboard);
        EXPECT_GT(g.branches.vertexCount, 0);
        ASSERT_EQ(g.branches.lodCount, 4);
        for (int l = 0; l < g.branches.lodCount; ++l) {
            // Each level is a single strip, and the loop below keeps every index inside the vertex
            // array that all levels share.
            ASSERT_EQ(g.branches.stripCounts[l], 1);
            for (int k = 0; k < g.branches.stripLengths[l][0]; ++k)
                ASSERT_LT(g.branches.strips[l][0][k], g.branches.vertexCount);
        }
        ASSERT_NE(g.branches.windWeights1, nullptr);
        for (int v = 0; v < g.branches.vertexCount; ++v) ASSERT_LT(g.branches.windMatrices1[v], 4);
        ASSERT_EQ(g.leafLodCount, 4);
        for (int l = 0; l < g.leafLodCount; ++l) {
            const auto& L = g.leaves[l];
            ASSERT_EQ(L.lodLevel, l);
            for (int j = 0; j < L.leafCount; ++j) {
                ASSERT_LT(L.mapIndices[j] / 2, 2);
                ASSERT_LT(L.cardIndices[j], 12);
                // Card corners are turned by the wind engine's leaf angles.
                const float* c = L.cards[L.cardIndices[j]].corners;
                ASSERT_NE(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], 0.0f);
            }
        }
        // Levels of detail answer for the whole range.
        for (float lod : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
            // Both ends of the range matter: 1.0 must not give level 4, one past the last, and 0.0
            // must not give a negative level.
            CArborRT::SLodInfo info;
            tree.GetLodInfo(info, lod);
            EXPECT_GE(info.branchLevel, 0);
            EXPECT_LT(info.branchLevel, 4);
        }
    }
}

TEST(ArborTree, DemoTreeCountsArePinnedAndRepeatable)
{
    // Branch vertices, branch strip length per LOD, frond vertices, frond
    // strip length per LOD, leaves per LOD.
    struct Pin {
        const char* name;
        // Fourteen numbers in the order above: 1 + 4 + 1 + 4 + 4. The whole vector is compared, so
        // a changed number of levels fails as well as a changed count.
        std::vector<int> counts;
    };
    const Pin pins[] = {
        {"broadleaf", {3058, 5370, 3420, 1782, 714, 0, 0, 0, 0, 0, 1435, 649, 294, 141}},
        {"conifer", {1497, 2756, 1832, 1260, 776, 0, 0, 0, 0, 0, 1608, 604, 262, 106}},
        {"palm", {81, 160, 160, 160, 160, 980, 1818, 673, 278, 88, 0, 0, 0, 0}},
        {"shrub", {1371, 2642, 2086, 1622, 1158, 0, 0, 0, 0, 0, 686, 274, 120, 47}},
        {"sapling", {325, 612, 422, 270, 80, 0, 0, 0, 0, 0, 139, 58, 31, 18}},
    };
    for (const Pin& pin : pins) {
        SCOPED_TRACE(pin.name);
        std::vector<char> data = ReadTree(pin.name);
        auto counts = [&] {
            CArborRT tree;
            tree.LoadTree(data.data(), data.size());
            tree.Compute(nullptr, 1, true);
            CArborRT::SGeometry g;
            tree.GetGeometry(g, CArborRT::kBranches | CArborRT::kFronds | CArborRT::kLeaves);
            std::vector<int> c{g.branches.vertexCount};
            for (int l = 0; l < g.branches.lodCount; ++l) c.push_back(g.branches.stripLengths[l][0]);
            c.push_back(g.fronds.vertexCount);
            // A level without frond strips has no first length to read, so it records 0 and keeps
            // the later counts in their places.
            for (int l = 0; l < g.fronds.lodCount; ++l) c.push_back(g.fronds.stripCounts[l] ? g.fronds.stripLengths[l][0] : 0);
            for (int l = 0; l < g.leafLodCount; ++l) c.push_back(g.leaves[l].leafCount);
            return c;
        };
        std::vector<int> first = counts();
        EXPECT_EQ(first, counts());  // a tree is a pure function of its file and seed
        EXPECT_EQ(first, pin.counts);
    }
}

TEST(ArborTree, MalformedFilesAreRefused)
{
    std::vector<char> good = ReadTree("palm");
    ASSERT_FALSE(good.empty());
    // Every truncation fails cleanly or loads a prefix; none reads past the data.
    for (size_t n = 0; n < good.size(); n += 7) {
        // The copy is exactly as long as the cut, so nothing valid follows it. A step of 7 bytes
        // puts cuts at all four offsets within a 32-bit word.
        std::vector<char> cut(good.begin(), good.begin() + long(n));
        CArborRT tree;
        if (tree.LoadTree(cut.data(), cut.size())) tree.Compute(nullptr, 1, true);
    }
    CArborRT tree;
    EXPECT_FALSE(tree.LoadTree(good.data(), 30));
    EXPECT_STREQ(CArborRT::GetCurrentError(), "CArborRT::LoadTree(Memory block) - threw an unknown system exception");
    struct Case {
        std::vector<int32_t> words;
        const char* message;
    };
    // The stamp is a length of 12 and then twelve characters as little-endian words: 0x72415f5f is
    // stored as 5f 5f 41 72, which reads "__Ar".
    const int32_t stamp[4] = {12, 0x72415f5f, 0x72744162, 0x5f32305f};  // "__ArbAtr_02_"
    auto body = [&](std::vector<int32_t> after) {
        std::vector<int32_t> w{1000, stamp[0], stamp[1], stamp[2], stamp[3]};
        w.insert(w.end(), after.begin(), after.end());
        return w;
    };
    // The value after 1014 is tried as a negative number and as the largest int, so both must be
    // refused before they can size or index anything.
    const Case cases[] = {
        {{999}, "missing begin_file token []"},
        {body({1001}), "malformed Arbor ATR file []"},
        {body({1002, 1014, -5}), "malformed branch data []"},
        {body({1002, 1014, 0x7FFFFFFF}), "malformed branch data []"},
        {body({1004, 1005}), "malformed general leaf information []"},
        {body({1002, 2006, 0x42480000, 1003, 1001, 7000, -1}), "malformed leaf lod data []"},
    };
    for (const Case& c : cases) {
        CArborRT t;
        EXPECT_FALSE(t.LoadTree(c.words.data(), c.words.size() * 4));
        EXPECT_EQ(LastReaderMessage(), c.message);
    }
    // A loadable tree without branch levels, or with a non-positive size, is refused by Compute.
    std::vector<int32_t> minimal = body({1002, 2006, 0x42480000, 1003, 1001});
    CArborRT empty;
    ASSERT_TRUE(empty.LoadTree(minimal.data(), minimal.size() * 4));
    EXPECT_FALSE(empty.Compute(nullptr, 1, true));
    EXPECT_STREQ(CArborRT::GetCurrentError(), "CArborRT::Compute - failed [the tree has no branch levels]");
}

TEST(ArborTree, SettingsAfterComputeAreRefused)
{
    std::vector<char> data = ReadTree("shrub");
    CArborRT tree;
    ASSERT_TRUE(tree.LoadTree(data.data(), data.size()));
    tree.SetTreeSize(0, 0);
    EXPECT_STREQ(CArborRT::GetCurrentError(), "SetTreeSize() is only valid for size values greater than 0.0");
    ASSERT_TRUE(tree.Compute(nullptr, 1, false));
    tree.SetBranchLightingMethod(1);
    EXPECT_STREQ(CArborRT::GetCurrentError(), "SetBranchLightingMethod() has no effect after Compute() has been called");
    // A repeated Compute() still returns true and only leaves a message, so error text alone does
    // not mean that the call failed.
    EXPECT_TRUE(tree.Compute(nullptr, 1, false));
    EXPECT_STREQ(CArborRT::GetCurrentError(), "Compute() called more than once for single tree model (ignored)");
    tree.DeleteTransientData();
    tree.DeleteTransientData();
    EXPECT_STREQ(CArborRT::GetCurrentError(), "DeleteTransientData() called with no intact transient data");
    EXPECT_STREQ(CArborRT::GetTextureLayerName(8), "Unknown");
    EXPECT_STREQ(CArborRT::GetTextureLayerName(-1), "Unknown");
}
