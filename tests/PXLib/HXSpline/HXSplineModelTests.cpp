// Spline models: the file form written and read back, evaluation along the
// splines, nearest-point queries against dense sampling, and the box helpers.

#include "../PXAsset/AssetTestSupport.h"
#include "HXSplineModel.h"
#include "PXAssetGroup.h"
#include "PXGeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using tKnot = tHXSplineModel::tKnot;

// The arguments give the position and the offset to the outgoing handle; the incoming one takes
// the same offset the other way. Knot(40, 20, 0, 10, 5, 0) has its handles at (30, 15, 0) and (50,
// 25, 0).
tKnot Knot(float x, float y, float z, float hx, float hy, float hz, uint32_t value = 0)
{
    // Handles mirrored about the position.
    return tKnot{{x, y, z}, {x - hx, y - hy, z - hz}, {x + hx, y + hy, z + hz}, value};
}

// Save yields a bare entry, while the pool reads files, so the entry is wrapped as the single
// content of one block before Read gets it.
std::vector<uint8_t> InBlock(const std::vector<uint8_t>& entry)
{
    ast::FileBuilder file;
    file.BeginBlock();
    file.Data().Raw(entry.data(), entry.size());
    file.EndBlock(1);
    return file.Bytes();
}

// Models are built in the group //splinetest and read back in //splineread, so a loaded model is a
// different object from the one saved under the same name. The fixture holds the references to
// both kinds.
class SplineModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        HXSplineModel_Startup();
        PXAssetPool_CreateGroup("//splinetest", true);
    }
    void TearDown() override
    {
        // Read assets go with their block; the made ones are released one by one. The pool is then
        // put back to its root, so the next test does not start inside this one's group.
        m_block.ReleaseAll();
        for (tPXAsset* a : m_made)
            a->Release();
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
    }
    // Builds a model straight from knot lists, one chunk a spline. The reference stays in m_made
    // until TearDown, so tests do not release what they get.
    tHXSplineModel* Make(const char* name, const std::vector<std::vector<tKnot>>& splines)
    {
        auto* m = static_cast<tHXSplineModel*>(PXAssetPool_GetAsset(name, kHXSplineModel_Code, true));
        m_made.push_back(m);
        m->SetSplineCount(int32_t(splines.size()));
        // Chunk ids count from 1 while GetSpline counts from 0: the list at index 0 becomes chunk
        // 1 and is fetched with GetSpline(0).
        for (size_t i = 0; i < splines.size(); ++i)
            static_cast<tHXSplineModel::tSpline*>(m->CreateChunk(kHXSplineChunk_Code, uint32_t(i) + 1))->m_knots =
                splines[i];
        // The knots were assigned directly to the chunks, so the boxes have to be worked out
        // afterwards.
        m->RecomputeBox();
        return m;
    }
    // Returns null if the file is refused or does not hold exactly one asset. The model belongs to
    // m_block: the next Read or TearDown lets it go.
    tHXSplineModel* Read(const std::vector<uint8_t>& file)
    {
        m_data.Write("splines.ast", file);
        m_block.ReleaseAll();
        // Into a group of its own: a new asset, not the one saved.
        PXAssetPool_CreateGroup("//splineread", true);
        const bool read = PXAssetPool_ReadFile("splines", &m_block) && m_block.Used() == 1;
        // The group is switched back before the result is looked at, so a refused file also leaves
        // later Make calls in the right group.
        PXAssetPool_EnterGroup("//splinetest");
        return read ? static_cast<tHXSplineModel*>(m_block.GetAsset(0)) : nullptr;
    }
    // The smallest distance over 1,000 samples a segment.
    static float Dense(tHXSplineModel* m, const pvector& p)
    {
        // A model without segments would leave this start value as the answer. Otherwise the
        // result can lie slightly above the true distance, since the nearest point may fall
        // between two samples; callers allow 0.01 for that.
        float best = 1e30f;
        for (int32_t s = 0; s < m->GetSplineCount(); ++s)
            for (int32_t g = 0; g < m->GetSpline(s)->SegmentCount(); ++g)
                for (int i = 0; i <= 1000; ++i) {
                    pvector q;
                    m->EvaluateSegment(s, g, float(i) / 1000.0f, &q);
                    best = std::fmin(best, (q - p).Length());
                }
        return best;
    }

    asset_test::tTempData m_data;
    tPXAssetBlock m_block;
    std::vector<tPXAsset*> m_made;
};

// Three knots make two segments and the four below make three, so a model of both has five
// segments and seven knots. The tests' parameters and counts rest on these numbers.
const std::vector<tKnot> kThree = {Knot(0, 0, 0, 10, 0, 0, 7), Knot(40, 20, 0, 10, 5, 0), Knot(80, 0, 10, 10, 0, 0)};
const std::vector<tKnot> kFour = {Knot(0, 100, 0, 0, 20, 0), Knot(30, 150, 5, 15, 0, 0),
                                  Knot(60, 100, 0, 0, -20, 3), Knot(100, 120, 20, 10, 10, 0, 0xDEADBEEF)};

TEST_F(SplineModel, SaveThenLoadGivesTheSameBytes)
{
    tHXSplineModel* m = Make("track", {kThree, kFour});
    m->m_value = 0x12345678;
    m->m_vectorA.Set(1, 2, 3);
    m->m_vectorB.Set(-4, 5, -6);
    const std::vector<uint8_t> saved = m->Save();
    // The sum below is 80 + 164 + 204 = 448 bytes. A knot takes 40 bytes, nine floats and its
    // value; each chunk adds a 16-byte header and 28 bytes of fields ahead of its knots.
    ASSERT_EQ(saved.size(), m->GetSaveSize());
    // Name "track" padded to 8, 72 bytes of header and payload, two chunks.
    EXPECT_EQ(saved.size(), 8u + 72u + (3 * 40 + 28 + 16) + (4 * 40 + 28 + 16));
    // Bytes 4 to 7 belong to the entry's header, which stands before the name. The payload size at
    // 8 and the chunk count at 12 follow, the two words patched in the refusal test further down.
    uint32_t word;
    std::memcpy(&word, saved.data() + 4, 4);
    EXPECT_EQ(word, 0xFF000001u);
    // One byte too few must give 0, not a cut-off entry.
    std::vector<uint8_t> small(saved.size() - 1);
    EXPECT_EQ(m->Save(small.data(), uint32_t(small.size())), 0u);

    tHXSplineModel* back = Read(InBlock(saved));
    ASSERT_NE(back, nullptr) << PXAssetPool_GetLastError();
    // If the pool handed back the saved model itself, the comparisons below would compare it with
    // itself and prove nothing.
    EXPECT_NE(back, m);
    ASSERT_EQ(back->GetSplineCount(), 2);
    EXPECT_EQ(back->GetSpline(1)->m_knots[3].value, 0xDEADBEEFu);
    // Equal bytes also cover m_value and the two vectors, which are not compared one by one.
    EXPECT_EQ(back->Save(), saved);
}

TEST_F(SplineModel, EvaluateWalksEverySegmentOfEverySpline)
{
    tHXSplineModel* m = Make("walk", {kThree, kFour});
    pvector a, b;
    // Two segments in the first spline: 2.25 is segment 0 of the second.
    ASSERT_TRUE(m->Evaluate(2.25f, &a));
    ASSERT_TRUE(m->EvaluateSegment(1, 0, 0.25f, &b));
    EXPECT_EQ(std::memcmp(&a, &b, 12), 0);
    // 4.5 is halfway along the last of the five segments. The range ends before 5.0, so the very
    // last knot is reached through EvaluateSegment with t = 1, not through Evaluate.
    ASSERT_TRUE(m->Evaluate(4.5f, &a));
    EXPECT_FALSE(m->Evaluate(5.0f, &a));
    EXPECT_FALSE(m->Evaluate(-0.5f, &a));
    EXPECT_FALSE(m->EvaluateSegment(2, 0, 0.0f, &a));
    EXPECT_FALSE(m->EvaluateSegment(0, 2, 0.0f, &a));
    // The ends of a segment are its end points exactly.
    const tHXSplineModel::tSpline* s = m->GetSpline(1);
    for (int32_t g = 0; g < 3; ++g) {
        ASSERT_TRUE(s->EvaluateSegment(g, 0.0f, &a));
        ASSERT_TRUE(s->EvaluateSegment(g, 1.0f, &b));
        EXPECT_EQ(std::memcmp(&a.x, kFour[size_t(g)].position, 12), 0);
        EXPECT_EQ(std::memcmp(&b.x, kFour[size_t(g) + 1].position, 12), 0);
    }
}

TEST_F(SplineModel, SegmentsFollowTheBernsteinFormAndEndOnTheirKnots)
{
    // Handles that are not mirrored, and coordinates that are no round
    // numbers, so neither the handles' roles nor rounding can hide.
    std::vector<tKnot> knots;
    uint32_t seed = 4404u;
    // A fixed seed repeats the same knots every run. The top 24 bits fit a float exactly and give
    // a fraction below 1: a seed of 0x80000000 gives 0.5, which between -5000 and 5000 is 0.
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 40; ++i) {
        tKnot k{};
        for (int a = 0; a < 3; ++a) {
            k.position[a] = next(-5000, 5000);
            k.in[a] = k.position[a] + next(-8000, 8000);
            k.out[a] = k.position[a] + next(-8000, 8000);
        }
        knots.push_back(k);
    }
    tHXSplineModel* m = Make("bernstein", {knots});
    EXPECT_EQ(m->GetKnotCount(), 40);
    const tHXSplineModel::tSpline* s = m->GetSpline(0);
    // Forty knots give 39 segments, hence the bound on g + 1: each segment needs the knot after
    // it.
    for (int32_t g = 0; g + 1 < int32_t(knots.size()); ++g) {
        const tKnot& a = knots[size_t(g)];
        const tKnot& b = knots[size_t(g) + 1];
        pvector at;
        // The ends are compared bit for bit, so neighbouring segments meet without a gap even at
        // coordinates where the polynomial would round.
        ASSERT_TRUE(s->EvaluateSegment(g, 0.0f, &at));
        EXPECT_EQ(std::memcmp(&at.x, a.position, 12), 0) << "segment " << g;
        ASSERT_TRUE(s->EvaluateSegment(g, 1.0f, &at));
        EXPECT_EQ(std::memcmp(&at.x, b.position, 12), 0) << "segment " << g;
        for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            ASSERT_TRUE(s->EvaluateSegment(g, t, &at));
            const double u = 1.0 - t;
            const float got[3] = {at.x, at.y, at.z};
            for (int k = 0; k < 3; ++k) {
                // The segment leaves a by its out handle and reaches b by its in handle. At t =
                // 0.5 the four weights are 0.125, 0.375, 0.375 and 0.125. Working in double keeps
                // the reference's own rounding far below the tolerance.
                const double want = u * u * u * a.position[k] + 3 * u * u * t * a.out[k] + 3 * u * t * t * b.in[k] +
                                    double(t) * t * t * b.position[k];
                // Handles reach 13000 from the origin, where neighbouring floats are about 0.001
                // apart, so 0.02 leaves room for some twenty such steps.
                EXPECT_NEAR(got[k], want, 2e-2) << "segment " << g << " at " << t;
            }
        }
    }
}

TEST_F(SplineModel, TheKnotCountAddsUpEverySpline)
{
    // 3 + 4 + 1: a lone knot counts here although it forms no segment, and a model without splines
    // gives 0.
    EXPECT_EQ(Make("counted", {kThree, kFour, {Knot(5, 5, 5, 1, 0, 0)}})->GetKnotCount(), 8);
    EXPECT_EQ(Make("none", {})->GetKnotCount(), 0);
}

TEST_F(SplineModel, OneKnotHasNoSegment)
{
    tHXSplineModel* m = Make("dot", {{Knot(5, 5, 5, 1, 0, 0)}});
    pvector out;
    int32_t spline = -1, segment = -1;
    // With so wide a bound, the refusal below can come only from the lack of a segment.
    float t = -1.0f, d = 1e30f;
    EXPECT_FALSE(m->GetSpline(0)->EvaluateSegment(0, 0.0f, &out));
    EXPECT_FALSE(m->FindNearest(pvector(5, 5, 5), &out, &spline, &segment, &t, &d));
    EXPECT_EQ(segment, -1);
}

TEST_F(SplineModel, NearestAgreesWithDenseSampling)
{
    tHXSplineModel* m = Make("near", {kThree, kFour});
    pvector out;
    int32_t spline = -1, segment = -1;
    // d works both ways: it goes in as the bound of the search and comes back as the squared
    // distance, which is why the checks take its root.
    float t = -1.0f, d = 1e30f;
    // The last knot itself: parameter 1 of the last segment.
    const pvector end(100, 120, 20);
    ASSERT_TRUE(m->FindNearest(end, &out, &spline, &segment, &t, &d));
    EXPECT_EQ(spline, 1);
    EXPECT_EQ(segment, 2);
    EXPECT_NEAR(t, 1.0f, 1e-3f);
    EXPECT_LT((out - end).Length(), 0.01f);

    const pvector points[] = {{10, 5, 0}, {40, 30, 2}, {70, -5, 5}, {20, 120, 0}, {50, 140, -10},
                              {90, 100, 15}, {-10, 0, 0}, {45, 60, 3}, {85, 130, 30}};
    for (const pvector& p : points) {
        // Without this reset the last point's result would be the bound for this one, and a
        // farther point would find nothing.
        d = 1e30f;
        ASSERT_TRUE(m->FindNearest(p, &out, &spline, &segment, &t, &d));
        EXPECT_NEAR(std::sqrt(d), Dense(m, p), 0.01f) << p.x << " " << p.y << " " << p.z;
        pvector on;
        // Evaluating the returned spline, segment and t again shows that they describe the same
        // point as the returned distance.
        ASSERT_TRUE(m->EvaluateSegment(spline, segment, t, &on));
        EXPECT_NEAR((on - p).Length(), std::sqrt(d), 0.01f);
    }
    // Points all around the curves, where the chord search alone can settle
    // in the wrong bend.
    uint32_t seed = 12345u;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    // Misses are counted and checked once after the loop, so a bad search gives one failure
    // instead of up to 400.
    int wrong = 0;
    for (int i = 0; i < 400; ++i) {
        const pvector p(next(-40, 140), next(-40, 190), next(-30, 50));
        d = 1e30f;
        ASSERT_TRUE(m->FindNearest(p, &out, &spline, &segment, &t, &d));
        wrong += std::fabs(std::sqrt(d) - Dense(m, p)) > 0.01f;
    }
    EXPECT_EQ(wrong, 0);

    // A bound below the nearest distance finds nothing and changes nothing.
    d = 1.0f;
    // Values no search would return, so any write by the failing call shows up.
    spline = segment = -7;
    EXPECT_FALSE(m->FindNearest(pvector(40, 60, 0), &out, &spline, &segment, &t, &d));
    EXPECT_EQ(spline, -7);
    EXPECT_EQ(d, 1.0f);

    // A placed model answers in world space.
    PXMatrix_Translation(&m->m_node, 1000, 0, 0);
    d = 1e30f;
    // The last knot, (100, 120, 20), moved by the 1000 of the node's translation.
    ASSERT_TRUE(m->FindNearest(pvector(1100, 120, 20), &out, &spline, &segment, &t, &d));
    EXPECT_LT((out - pvector(1100, 120, 20)).Length(), 0.01f);
    float segT = 0.0f, segD = 0.0f;
    ASSERT_TRUE(m->FindNearestOnSegment(pvector(1000, 0, 0), &out, 0, 0, &segT, &segD));
    EXPECT_NEAR(segT, 0.0f, 1e-3f);
    EXPECT_LT((out - pvector(1000, 0, 0)).Length(), 0.01f);
    // The first spline has segments 0 and 1, so 2 is refused.
    EXPECT_FALSE(m->FindNearestOnSegment(pvector(0, 0, 0), &out, 0, 2, &segT, &segD));
}

TEST_F(SplineModel, BoxesStartFromTheFirstPoint)
{
    // Entirely beyond +10000 on x and below -10000 on y.
    tHXSplineModel* m = Make("far", {{Knot(20000, -30000, 0, 1, 0, 0), Knot(20010, -30000, 5, 1, 0, 0)}});
    // The x limits are a handle's, not a knot's: 20000 - 1 and 20010 + 1. A box started at fixed
    // limits of 10000 and -10000 would have kept 10000 as its least x and -10000 as its greatest
    // y.
    EXPECT_EQ(m->m_boxMin.x, 19999.0f);
    EXPECT_EQ(m->m_boxMax.x, 20011.0f);
    EXPECT_EQ(m->m_boxMax.y, -30000.0f);
    EXPECT_EQ(m->GetSpline(0)->m_boxMin.z, 0.0f);
}

TEST_F(SplineModel, ACountPastTheLastChunkIsKeptButWalksStopAtTheChunks)
{
    // The stored count names two billion splines; two chunks are present.
    tHXSplineModel* m = Make("vast", {kThree, kFour});
    const std::vector<uint8_t> normal = m->Save();
    pvector expected;
    ASSERT_TRUE(m->Evaluate(2.25f, &expected));
    m->SetSplineCount(INT32_MAX);
    const std::vector<uint8_t> saved = m->Save();
    tHXSplineModel* back = Read(InBlock(saved));
    ASSERT_NE(back, nullptr) << PXAssetPool_GetLastError();
    EXPECT_EQ(back->GetSplineCount(), INT32_MAX);
    pvector a;
    ASSERT_TRUE(back->Evaluate(2.25f, &a));
    EXPECT_EQ(std::memcmp(&a, &expected, 12), 0);
    EXPECT_FALSE(back->Evaluate(5.0f, &a));
    // 1e9 is below the stored count but far past the five segments present, so the walk has to end
    // at the missing chunk rather than at the count.
    EXPECT_FALSE(back->Evaluate(1e9f, &a));
    EXPECT_EQ(back->GetKnotCount(), 7);
    // Has to come to an end despite the count, and the save below shows that it leaves the stored
    // bytes as they were.
    back->RecomputeBox();
    int32_t spline = -1, segment = -1;
    float t = 0, d = 1e30f;
    ASSERT_TRUE(back->FindNearest(pvector(100, 120, 20), &a, &spline, &segment, &t, &d));
    EXPECT_EQ(spline, 1);
    EXPECT_EQ(back->Save(), saved);
    // The count is one field of the payload; raising it adds no chunks and no bytes.
    EXPECT_EQ(normal.size(), saved.size());
}

TEST_F(SplineModel, ChunksOfTheWrongSizeOrVersionAreRefused)
{
    tHXSplineModel* m = Make("broken", {kThree});
    const std::vector<uint8_t> good = m->Save();
    // The first chunk follows the entry's 80 bytes. Its version is the second word of its 16-byte
    // header, and the knot count sits 24 bytes into the fields after that.
    const size_t chunkAt = 8 + 72;  // the name "broken" takes 8 bytes
    struct tCase {
        const char* what;
        size_t at;
        uint32_t word;
    } cases[] = {
        {"version 2", chunkAt + 4, 2},
        {"knot count over the size", chunkAt + 16 + 24, 4},
        {"knot count under the size", chunkAt + 16 + 24, 2},
        {"knot count far over the size", chunkAt + 16 + 24, 0x10000000},
    };
    // Each case spoils a single word of a fresh copy. The real count is 3, so 4 and 2 miss by one,
    // while 0x10000000 knots of 40 bytes exceed what 32 bits can hold.
    for (const tCase& c : cases) {
        std::vector<uint8_t> entry = good;
        std::memcpy(entry.data() + c.at, &c.word, 4);
        // A refused chunk fails its entry.
        EXPECT_EQ(Read(InBlock(entry)), nullptr) << c.what;
    }
    // So does a model payload shorter than 56 bytes.
    std::vector<uint8_t> shortEntry(good.begin(), good.begin() + 8 + 16 + 40);
    // The 64 bytes kept are header, name and 40 bytes of payload. Size and chunk count are patched
    // to match, so the short payload is the one thing left to refuse.
    const uint32_t size40 = 40, noChunks = 0;
    std::memcpy(shortEntry.data() + 8, &size40, 4);
    std::memcpy(shortEntry.data() + 12, &noChunks, 4);
    EXPECT_EQ(Read(InBlock(shortEntry)), nullptr);
}

TEST(PXGeom, SegmentsAndBoxes)
{
    const pvector a(1, 2, 3);
    pvector out(9, 9, 9);
    // Both ends are the same point, so there is no length to divide by: the parameter is 0 and the
    // point is that end.
    EXPECT_EQ(PXGeom_ClosestPointOnSegment(pvector(5, 5, 5), a, a, &out), 0.0f);
    EXPECT_EQ(std::memcmp(&out, &a, 12), 0);
    struct {
        pvector p;
        float t, d;
    } cases[] = {{{-5, 1, 0}, 0.0f, 5.0990195f}, {{5, 3, 0}, 0.5f, 3.0f}, {{20, 0, 0}, 1.0f, 10.0f}};
    // The first and last points project beyond the ends and are clamped to t = 0 and t = 1. The
    // first is then 5 and 1 away, the root of 26, or 5.099.
    for (const auto& c : cases) {
        float t = -1.0f;
        EXPECT_NEAR(PXGeom_PointSegmentDistance(c.p, pvector(0, 0, 0), pvector(10, 0, 0), &out, &t, false), c.d, 1e-5f);
        EXPECT_EQ(t, c.t);
    }
    EXPECT_TRUE(PXGeom_PointInBox(pvector(1, 1, 1), pvector(0, 0, 0), pvector(2, 2, 2)));
    // A point on a face, here x = 0, counts as outside.
    EXPECT_FALSE(PXGeom_PointInBox(pvector(0, 1, 1), pvector(0, 0, 0), pvector(2, 2, 2)));
    EXPECT_EQ(PXGeom_PointBoxDistance(pvector(1, 1, 1), pvector(0, 0, 0), pvector(2, 2, 2), false), 0.0f);
    // The last argument asks for the squared distance: 3 over on x and 4 on y give 9 + 16 = 25.
    EXPECT_EQ(PXGeom_PointBoxDistance(pvector(5, 6, 1), pvector(0, 0, 0), pvector(2, 2, 2), true), 25.0f);

    // A cube stretched three times along x, then turned a quarter about z:
    // its x extent becomes the y extent.
    msmatrix turn;
    // Angles are in units of 4096 to a full turn, so 1024 is the quarter.
    PXMatrix_RotationXYZ(&turn, 0, 0, 1024);
    for (float& v : turn.m[0])
        v *= 3.0f;
    turn.m[3][0] = 100.0f;
    pvector min(-1, -1, -1), max(1, 1, 1);
    PXGeom_TransformBox(&min, &max, turn);
    // Row 0 is where the x axis goes, so tripling it stretches the box before the turn: 2 becomes
    // 6 and lands on y. The box is rewritten in place with min and max in order.
    EXPECT_NEAR(max.x - min.x, 2.0f, 1e-4f);
    EXPECT_NEAR(max.y - min.y, 6.0f, 1e-4f);
    EXPECT_NEAR(max.z - min.z, 2.0f, 1e-4f);
    // The two limits add up to twice the centre, which the translation moved to x = 100.
    EXPECT_NEAR(min.x + max.x, 200.0f, 1e-3f);
}

}  // namespace
