// The shared layer's stateless helpers: distance texts, easing, angles, motion
// laws and segment geometry by table; the projection helpers against a camera
// on the headless screen.
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "Shared/Utilities/SHUtilities.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(const pvector& got, const pvector& want, float tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(SHUtilitiesUnits, DistanceTextsPickTheirUnitAndRoundTheHalfUpThenTowardZero)
{
    struct Case {
        float cm;
        bool metric;
        int32_t count;
        const char* unit;
    };
    const Case cases[] = {
        {914.3f, false, 30, "ft"},   {914.5f, false, 10, "yd"},  {30.48f, false, 12, "in"},
        {-5.0f, false, -1, "in"},    {-2000.0f, false, -21, "yd"}, {100.0f, false, 3, "ft"},
        {1000.0f, true, 1000, "CM"}, {1001.0f, true, 10, "M"},   {-1500.0f, true, -14, "M"},
        {0.4f, true, 0, "CM"},
    };
    for (const Case& c : cases) {
        const char* unit = nullptr;
        const int32_t n = c.metric ? SH_DistanceToMetricUnits(c.cm, &unit) : SH_DistanceToUnits(c.cm, &unit);
        EXPECT_EQ(n, c.count) << c.cm;
        ASSERT_NE(unit, nullptr);
        EXPECT_STREQ(unit, c.unit) << c.cm;
    }
}

TEST(SHUtilitiesInterpolation, EaseIsOddAndUnclampedAndLerpsTruncate)
{
    const float ease[][2] = {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {2, -4}, {-1, -1}, {0.25f, 0.15625f}};
    for (const auto& e : ease)
        EXPECT_FLOAT_EQ(SH_EaseInOut(e[0]), e[1]) << e[0];

    EXPECT_FLOAT_EQ(SH_Lerp(2, 6, 0.25f), 3);
    EXPECT_EQ(SH_LerpInt(10, 0, 0.25f), 8);  // 10 + trunc(-2.5)
    EXPECT_EQ(SH_LerpColour(0x00000000u, 0xFF804020u, 0.5f), 0x7F402010u);
    EXPECT_EQ(SH_LerpColour(0xFFFF00FFu, 0x00000000u, 0.5f), 0x80800080u);
    pvector v;
    SH_LerpVector(&v, pvector(0, 0, 0, 0), pvector(4, 8, 12, 16), 0.5f);
    EXPECT_EQ(v.w, 8.0f);
    EXPECT_EQ(v.z, 6.0f);
}

TEST(SHUtilitiesAngles, DifferenceWrapsAndDirectionsGiveYawPitchAndSign)
{
    const float diff[][3] = {
        {3, -3, 2 * kPi - 6}, {-3, 3, 6 - 2 * kPi}, {0, 2 * kPi + 0.1f, 0.1f}, {0.5f, 1.5f, 1.0f}, {-7, -7, 0},
    };
    for (const auto& d : diff)
        EXPECT_NEAR(SH_AngleDifference(d[0], d[1]), d[2], 1e-5f) << d[0] << " " << d[1];

    float yaw = 0, pitch = 0;
    EXPECT_NEAR(SH_DirectionToAngles(pvector(1, 1, std::sqrt(2.0f)), &yaw, &pitch), 2.0f, 1e-5f);
    EXPECT_NEAR(yaw, kPi / 4, 1e-5f);
    EXPECT_NEAR(pitch, kPi / 4, 1e-5f);

    const pvector x(1, 0, 0), y(0, 1, 0);
    EXPECT_NEAR(SH_SignedAngleBetween(x, y, pvector(0, 0, 1)), kPi / 2, 1e-5f);
    EXPECT_NEAR(SH_SignedAngleBetween(x, y, pvector(0, 0, -1)), -kPi / 2, 1e-5f);
}

TEST(SHUtilitiesAngles, LookRotationsPointXAtTheTargetAndZAsCloseToUpAsItCan)
{
    const pvector eye(10, 20, 30), target(10, 120, 130);  // up and ahead at 45 degrees
    const pvector d = pvector(0, 1, 1) * (1.0f / std::sqrt(2.0f));
    pquat q;
    SH_LookRotation(&q, target, eye, pvector(0, 0, 1));
    pvector x(1, 0, 0), z(0, 0, 1);
    x.Rotate(q);
    z.Rotate(q);
    ExpectNear(x, d, 1e-5f);
    ExpectNear(z, pvector(0, -1, 1) * (1.0f / std::sqrt(2.0f)), 1e-5f);

    // Rolled by a quarter turn the up vector lies along d x the level up.
    pvector up;
    SH_RolledUpVector(&up, target, eye, 0.0f);
    ExpectNear(up, pvector(0, -1, 1) * (1.0f / std::sqrt(2.0f)), 1e-5f);
    SH_RolledUpVector(&up, target, eye, kPi / 2);
    EXPECT_NEAR(std::fabs(up.x), 1.0f, 1e-5f);
    SH_LookRotationRolled(&q, target, eye, kPi / 2);
    z = pvector(0, 0, 1);
    z.Rotate(q);
    ExpectNear(z, up, 1e-4f);
}

TEST(SHUtilitiesMotion, ApproachBrakeAndAccelerateFollowTheirLaws)
{
    EXPECT_EQ(SH_ApproachClamped(0, 10, 5e-7f, 1), 0.0f);
    EXPECT_EQ(SH_ApproachClamped(0, 10, -5e-7f, 1), 0.0f);
    EXPECT_EQ(SH_ApproachClamped(5, 6, 10, 1), 6.0f);
    EXPECT_EQ(SH_ApproachClamped(5, -6, -20, 1), -6.0f);
    EXPECT_EQ(SH_ApproachClamped(1, 6, 2, 0.5f), 2.0f);

    struct Brake {
        float v, limit, request, want;
    };
    const Brake brakes[] = {
        {10, 20, -1, -10},  // opposite: stop within the limit
        {10, 5, -1, -5},    // opposite: the limit against the motion
        {-10, 5, 1, 5},
        {10, 20, 4, -10},   // at most half of the speed: brake
        {10, 20, 30, 20},   // otherwise the request, clamped
        {10, 20, 6, 6},
        {-10, 20, -30, -20},
    };
    for (const Brake& b : brakes)
        EXPECT_EQ(SH_BrakeOrAccelerate(b.v, b.limit, b.request), b.want) << b.v << " " << b.request;

    EXPECT_EQ(SH_AccelerateTowards(0, 2, 3, 100), 2.0f);
    EXPECT_EQ(SH_AccelerateTowards(0, 2, 3, -100), -2.0f);
    EXPECT_EQ(SH_AccelerateTowards(10, 2, 5, 10), 2.0f);   // stopping distance exactly fits
    EXPECT_EQ(SH_AccelerateTowards(10, 2, 5, 9), -5.0f);   // too close: decelerate
    EXPECT_EQ(SH_AccelerateTowards(-10, 2, 5, 100), 5.0f);  // moving away
}

TEST(SHUtilitiesGeometry, SegmentsMeetInsideButNotAtTheFarEnds)
{
    struct Case {
        float s[8];
        bool strict, hit;
        float x, y;
    };
    const Case cases[] = {
        {{0, 0, 10, 0, 5, -5, 5, 5}, false, true, 5, 0},     // a cross in the middle
        {{0, 0, 10, 0, 10, -5, 10, 5}, false, false, 0, 0},  // C-D passes through B: w = 1
        {{0, 0, 10, 0, 0, -5, 0, 5}, false, true, 0, 0},     // through A: w = 0 counts ...
        {{0, 0, 10, 0, 0, -5, 0, 5}, true, false, 0, 0},     // ... unless strict
        {{0, 0, 10, 0, 5, 5, 5, 0}, false, false, 0, 0},     // touches at D: u = 1
        {{0, 0, 10, 0, 0, 1, 10, 1}, false, false, 0, 0},    // parallel
    };
    for (const Case& c : cases) {
        pvector2 at(-99, -99);
        const float* s = c.s;
        EXPECT_EQ(SH_SegmentIntersect2D(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], c.strict, &at), c.hit)
            << s[4] << "," << s[5] << " strict " << c.strict;
        if (c.hit) {
            EXPECT_NEAR(at.x, c.x, 1e-5f);
            EXPECT_NEAR(at.y, c.y, 1e-5f);
        }
        SH_SegmentIntersect2D(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], c.strict, nullptr);
    }

    const pvector2 a(0, 0), b(10, 0);
    EXPECT_FLOAT_EQ(SH_DistanceToSegment2D(a, b, pvector2(-3, 4)), 25);  // before a
    EXPECT_FLOAT_EQ(SH_DistanceToSegment2D(a, b, pvector2(13, 4)), 25);  // past b
    EXPECT_FLOAT_EQ(SH_DistanceToSegment2D(a, b, pvector2(4, -3)), 9);   // beside it
    EXPECT_FLOAT_EQ(SH_DistanceToSegment2D(a, a, pvector2(3, 4)), 25);   // a point segment
}

TEST(SHUtilitiesGuards, NaNAndInfinitiesAreInvalidAndWIsIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf})
        EXPECT_TRUE(SH_IsFloatInvalid(bad)) << bad;
    for (float good : {0.0f, -1.0f, 3.0e38f, std::numeric_limits<float>::denorm_min()})
        EXPECT_FALSE(SH_IsFloatInvalid(good)) << good;
    EXPECT_TRUE(SH_IsVectorInvalid(pvector(0, 0, nan)));
    EXPECT_TRUE(SH_IsVectorInvalid(pvector(-inf, 0, 0)));
    EXPECT_FALSE(SH_IsVectorInvalid(pvector(1, 2, 3, nan)));

    EXPECT_FALSE(SH_VectorDiffers(pvector(1, 2, 3, 4), pvector(1, 2, 3, 5)));
    EXPECT_TRUE(SH_VectorDiffers(pvector(1, 2, 3), pvector(1, 2, 3.5f)));
}

// A camera at the origin looking along +y, z up, for the screen's render size.
class SHUtilitiesProjection : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        PXScreen_ResetCamera(&camera);
        camera.aspect = float(PXScreen_GetWidth()) / float(PXScreen_GetHeight());
        camera.nearPlane = 0.5f;
    }
    pxcamera camera;
};

TEST_F(SHUtilitiesProjection, ScreenPointsGoOutAndProjectBackAndTheGivenCameraBecomesCurrent)
{
    const tPX2DRect r = PX2D_GetScreenRect();
    const float points[][2] = {{320, 240}, {r.x0 + 10, r.y0 + 20}, {r.x1 - 1, r.y1 - 3}, {100.5f, 400.25f}};
    for (const auto& p : points) {
        pvector world;
        SH_ScreenToWorld(p[0], p[1], 800.0f, &world, &camera);
        EXPECT_NEAR(world.Distance(camera.position), 800.0f, 0.01f);
        float x = 0, y = 0;
        EXPECT_TRUE(SH_WorldToScreen(world, &x, &y, nullptr));
        EXPECT_NEAR(x, p[0], 0.01f);
        EXPECT_NEAR(y, p[1], 0.01f);
    }
    ASSERT_NE(PXScreen_GetCurrentCamera(), nullptr);

    // Another camera given explicitly is made current and stays so.
    pxcamera other;
    PXScreen_ResetCamera(&other);
    other.position = pvector(0, -500, 0);
    float x = 0, y = 0;
    EXPECT_TRUE(SH_WorldToScreen(pvector(0, 0, 0), &x, &y, &other));
    EXPECT_EQ(PXScreen_GetCurrentCamera()->position.y, -500.0f);

    // Sizes: the world size of a screen size at a distance, and back; a
    // vertical segment of that size spans that many screen units.
    const float world = SH_ScreenToWorldSize(50.0f, 1000.0f, &camera);
    EXPECT_NEAR(SH_WorldToScreenSize(world, 1000.0f, nullptr), 50.0f, 1e-3f);
    pvector top, bottom;
    SH_ProjectToScreen(&top, pvector(0, 1000, world * 0.5f), nullptr);
    SH_ProjectToScreen(&bottom, pvector(0, 1000, -world * 0.5f), nullptr);
    EXPECT_NEAR(bottom.y - top.y, 50.0f, 0.01f);
}

TEST_F(SHUtilitiesProjection, APointOnTheScreensBorderIsVisibleAndOneStepOutIsNot)
{
    const tPX2DRect r = PX2D_GetScreenRect();
    // Where the ray through the right edge is 1000 ahead; walk x a float
    // step at a time from just inside until the projection lands on the edge.
    pvector world;
    SH_ScreenToWorld(r.x1, 240.0f, 1000.0f, &world, &camera);
    float wx = world.x * 1000.0f / world.y - 0.01f;
    pvector s;
    bool found = false;
    for (int i = 0; i < 100000 && !found; ++i) {
        SH_ProjectToScreen(&s, pvector(wx, 1000, 0), nullptr);
        if (s.x == r.x1)
            found = true;
        else if (s.x > r.x1)
            break;
        else
            wx = std::nextafter(wx, 1e9f);
    }
    ASSERT_TRUE(found) << "no float lands on the edge";
    EXPECT_TRUE(SH_ProjectToScreen(&s, pvector(wx, 1000, 0), nullptr));
    float beyond = wx;
    do {
        beyond = std::nextafter(beyond, 1e9f);
        SH_ProjectToScreen(&s, pvector(beyond, 1000, 0), nullptr);
    } while (s.x == r.x1);
    EXPECT_FALSE(SH_ProjectToScreen(&s, pvector(beyond, 1000, 0), nullptr));
}

TEST_F(SHUtilitiesProjection, APointBehindOrAtTheEyeIsNotVisibleAndProjectsOneUnitAhead)
{
    pvector s, ahead;
    // Straight behind, in the middle of the screen's direction: still false.
    EXPECT_FALSE(SH_ProjectToScreen(&s, pvector(0, -500, 0), &camera));
    // View-space depth 0.5: in front but within a unit.
    EXPECT_FALSE(SH_ProjectToScreen(&s, pvector(0, 0.5f, 0), &camera));
    // Behind at (100, -500, 50): the view-space point with its depth forced
    // to 1, which is the world point (100, 1, 50).
    EXPECT_FALSE(SH_ProjectToScreen(&s, pvector(100, -500, 50), &camera));
    SH_ProjectToScreen(&ahead, pvector(100, 1, 50), &camera);
    EXPECT_NEAR(s.x, ahead.x, 0.01f);
    EXPECT_NEAR(s.y, ahead.y, 0.01f);
}

}  // namespace
