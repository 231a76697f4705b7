// Course splines: segment counts, inside tests, arc-length evaluation,
// distances and pushing a point clear of an area, on a 20 m square whose
// sides are straight Bezier segments run counter-clockwise.
#include "Shared/Course/SHSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Straight segments through the corners, closed (last point = first).
std::vector<pvector2> SplineTestPolygon(const std::vector<pvector2>& corners)
{
    std::vector<pvector2> p;
    for (size_t i = 0; i < corners.size(); ++i) {
        const pvector2 a = corners[i], b = corners[(i + 1) % corners.size()];
        p.push_back(a);
        p.emplace_back(a.x + (b.x - a.x) / 3.0f, a.y + (b.y - a.y) / 3.0f);
        p.emplace_back(a.x + (b.x - a.x) * 2.0f / 3.0f, a.y + (b.y - a.y) * 2.0f / 3.0f);
    }
    p.push_back(corners[0]);
    return p;
}

// The square (-1000, -1000) .. (1000, 1000), counter-clockwise, with its box.
tSHSpline SplineTestSquare()
{
    tSHSpline s;
    const std::vector<pvector2> p =
        SplineTestPolygon({{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}});
    s.SetPoints(p.data(), int32_t(p.size()));
    s.axis1 = pvector2(1, 0);
    s.axis2 = pvector2(0, 1);
    s.size1 = s.size2 = 2000.0f;
    return s;
}

TEST(SHSplineTest, SegmentsAreWholeGroupsOfThreeAfterTheFirstPoint)
{
    const struct {
        int points;
        int segments;
    } cases[] = {{0, 0}, {1, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {13, 4}};
    for (const auto& c : cases) {
        std::vector<pvector2> p;
        for (int i = 0; i < c.points; ++i)
            p.emplace_back(float(i) * 100.0f, float(i % 2) * 50.0f);
        tSHSpline s;
        s.SetPoints(p.data(), c.points);
        s.size1 = s.size2 = 1e6f;
        s.axis1 = pvector2(1, 0);
        s.axis2 = pvector2(0, 1);
        EXPECT_EQ(s.SegmentCount(), c.segments) << c.points;
        if (c.segments == 0) {
            EXPECT_FALSE(s.Contains(10, 10)) << c.points;
            pvector q(5, 5, 7);
            EXPECT_TRUE(s.PushOut(&q, 150, nullptr));
            EXPECT_FLOAT_EQ(q.z, 7);
            EXPECT_LT(s.NearestPoint(q, nullptr, nullptr), 0.0f);
        }
    }
}

TEST(SHSplineTest, InsideNeedsTheBoxAndAnOddCrossingCount)
{
    tSHSpline s = SplineTestSquare();
    EXPECT_TRUE(s.Contains(0, 0));
    EXPECT_TRUE(s.Contains(990, -990));
    // A height where two chords of a side meet counts once: the middle of
    // a 20 m square whose sides are single segments is inside.
    tSHSpline square;
    const std::vector<pvector2> p = SplineTestPolygon({{8000, 8000}, {10000, 8000}, {10000, 10000}, {8000, 10000}});
    square.SetPoints(p.data(), int32_t(p.size()));
    square.centre = pvector2(9000, 9000);
    square.axis1 = pvector2(1, 0);
    square.axis2 = pvector2(0, 1);
    square.size1 = square.size2 = 2000.0f;
    EXPECT_TRUE(square.Contains(9000, 9000));
    EXPECT_FALSE(s.Contains(1010, 0));
    // A box too small hides the curve's inside.
    s.size1 = 100.0f;
    EXPECT_FALSE(s.Contains(500, 0));
    EXPECT_TRUE(s.Contains(40, 0));
    EXPECT_FLOAT_EQ(s.DistanceTo(500, 0, 0, false), 100000.0f);
    EXPECT_NEAR(s.DistanceTo(500, 0, 1000, false), 500.0f, 0.01f);
    EXPECT_NEAR(s.DistanceTo(500, 0, 1000, true), 500.0f, 0.01f);
}

TEST(SHSplineTest, FractionsWalkTheArcLength)
{
    const tSHSpline s = SplineTestSquare();
    EXPECT_NEAR(s.GetTotalLength(), 8000.0f, 0.5f);
    const struct {
        float u;
        float x, y;
    } cases[] = {{0.0f, -1000, -1000}, {0.125f, 0, -1000}, {0.375f, 1000, 0}, {1.0f, -1000, -1000},
                 {1.5f, -1000, -1000}};
    for (const auto& c : cases) {
        const pvector p = s.EvaluateAtFraction(c.u);
        EXPECT_NEAR(p.x, c.x, 1.0f) << c.u;
        EXPECT_NEAR(p.y, c.y, 1.0f) << c.u;
        EXPECT_EQ(p.z, 0.0f);
    }
    float u = 1.5f;
    ASSERT_NE(s.FindSegmentAtFraction(&u), nullptr);
    EXPECT_FLOAT_EQ(u, 1.0f);
}

// The nearest-point walk's samples are the curve at the fractions i / N:
// each lies at distance 0, on curves of short and long, straight, bent and
// empty segments.
TEST(SHSplineTest, NearestPointSamplesLieOnTheCurveAtTheirFractions)
{
    const std::vector<std::vector<pvector2>> curves = {
        SplineTestPolygon({{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}),
        {{0, 0}, {300, 900}, {700, -400}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 0},
         {1020, 10}, {1040, -5}, {1060, 0}, {5000, 3000}, {-2000, 4000}, {0, 0}},
        {{-50, 20}, {-50, 20}, {-50, 20}, {-50, 20}, {400, 20}, {900, 800}, {-50, 20}},
    };
    for (size_t c = 0; c < curves.size(); ++c) {
        tSHSpline s;
        s.SetPoints(curves[c].data(), int32_t(curves[c].size()));
        ASSERT_GT(s.SegmentCount(), 0) << c;
        for (int32_t i = 0; i < tSHSpline::kNearestSamples; i += 7) {
            const pvector p = s.EvaluateAtFraction(float(i) / float(tSHSpline::kNearestSamples));
            EXPECT_EQ(s.NearestPoint(p, nullptr, nullptr), 0.0f) << "curve " << c << " sample " << i;
        }
    }
}

TEST(SHSplineTest, PushOutMovesAPointInsideToTheMarginOutside)
{
    const tSHSpline s = SplineTestSquare();
    pvector p(900, 0, 55);  // 100 cm inside the east side, which runs north
    pvector nearest;
    EXPECT_FALSE(s.PushOut(&p, 150, &nearest));
    EXPECT_NEAR(p.x, 1150.0f, 0.5f);
    EXPECT_NEAR(p.y, 0.0f, 0.5f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_NEAR(nearest.x, 1000.0f, 0.5f);

    pvector normal;
    EXPECT_NEAR(s.NearestPoint(pvector(900, 0, 0), nullptr, &normal), 100.0f, 0.5f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-4f);  // the curve's left: inside

    pvector far(5000, 5000, 77);
    EXPECT_TRUE(s.PushOut(&far, 150, nullptr));
    EXPECT_EQ(far.x, 5000.0f);
    EXPECT_EQ(far.z, 77.0f);
    // Just outside but within the margin: moved to the margin.
    pvector edge(1050, 0, 9);
    EXPECT_FALSE(s.PushOut(&edge, 150, nullptr));
    EXPECT_NEAR(edge.x, 1150.0f, 0.5f);
}

TEST(SHSplineTest, CurvesOfNoLengthGiveFiniteAnswers)
{
    // Segments of no length at all: every arc step is 0.
    const pvector2 origin[7] = {};
    tSHSpline s;
    s.SetPoints(origin, 7);
    float t = -1.0f;
    for (float d : {0.0f, 10.0f, -5.0f}) {
        ASSERT_NE(s.FindSegment(d, &t), nullptr);
        EXPECT_EQ(t, 0.0f) << d;
    }
    // Nearly so (the Bezier weights round): finite, within the segment.
    const pvector2 same[7] = {{50, 50}, {50, 50}, {50, 50}, {50, 50}, {50, 50}, {50, 50}, {50, 50}};
    s.SetPoints(same, 7);
    ASSERT_NE(s.FindSegment(10.0f, &t), nullptr);
    EXPECT_TRUE(t >= 0.0f && t <= 1.0f) << t;
    const pvector p = s.EvaluateAtFraction(0.5f);
    EXPECT_FLOAT_EQ(p.x, 50.0f);
    pvector nearest;
    EXPECT_NEAR(s.NearestPoint(pvector(53, 54, 0), &nearest, nullptr), 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(nearest.x, 50.0f);
}

}  // namespace
