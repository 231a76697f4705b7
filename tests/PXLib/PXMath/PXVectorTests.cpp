/*
 * Fixes the behaviour of the vector, quaternion and scalar helpers that callers could trip over.
 * For pvector that is mostly the fourth component, which some operations keep, some clear and
 * assignment copies. The other tests cover zero-length input, angle ranges and the 32-bit
 * quaternion packing. Each test builds its own values and shares nothing with the others.
 */
#include "pvector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(pvector, WHandling)
{
    EXPECT_EQ(pvector(1, 2, 3).w, 0.0f);
    // Both w are 5, so a sum that added them would show 10 and one that kept them 5; the expected
    // 0 rules out both.
    const pvector a(1, 2, 3, 5), b(4, 5, 6, 5);
    EXPECT_EQ((a + b).w, 0.0f);
    pvector c = pvector(0, 0, 0, 0);
    c.SetXYZW(1, 1, 1, 5);
    c += b;  // keeps w
    EXPECT_EQ(c.w, 5.0f);
    EXPECT_EQ(c.x, 5.0f);
    c.AddClearW(b);
    EXPECT_EQ(c.w, 0.0f);
    c.SetXYZW(1, 1, 1, 5);
    c -= b;
    EXPECT_EQ(c.w, 0.0f);
    c.SetXYZW(1, 1, 1, 5);
    c.ScaleKeepW(2);
    EXPECT_EQ(c.w, 5.0f);
    c *= 2;
    EXPECT_EQ(c.w, 0.0f);
    pvector copy(a);  // copy construction clears w, assignment copies it
    EXPECT_EQ(copy.w, 0.0f);
    copy = a;
    EXPECT_EQ(copy.w, 5.0f);
}

TEST(pvector, ZeroCases)
{
    // A zero vector has no direction: Normalize returns 0 and leaves even w alone, while
    // GetNormalized writes zeros over the whole output.
    pvector z(0, 0, 0, 7);
    EXPECT_EQ(z.Normalize(), 0.0f);
    EXPECT_EQ(z.w, 7.0f);
    pvector out(1, 1, 1, 1);
    pvector(0, 0, 0).GetNormalized(out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.w, 0.0f);
    pvector d;
    d.Divide(pvector(1, 2, 3), 0.0f);
    EXPECT_EQ(d.LengthSq(), 0.0f);
    pvector v(3, 4, 0);
    EXPECT_FLOAT_EQ(v.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
}

TEST(pvector, CrossRotateAndAngles)
{
    const pvector x(1, 0, 0), y(0, 1, 0);
    const pvector z = x.Cross(y);
    EXPECT_FLOAT_EQ(z.z, 1.0f);
    pvector r(1, 0, 0);
    r.RotateAboutZ(kPXMath_Pi / 2);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    pvector q(1, 0, 0, 9);
    q.RotateAboutAxis(pvector(0, 0, 1), kPXMath_Pi / 2);
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
    EXPECT_EQ(q.w, 0.0f);
    EXPECT_NEAR(pvector::AngleBetween(x, y), kPXMath_Pi / 2, 1e-6f);
    EXPECT_EQ(pvector::AngleBetween4096(x, y), 1024);
    pvector t(1, 0, 0);
    // The step is in radians, so turning x towards y by 0.1 leaves y at sin(0.1).
    t.RotateTowards(y, 0.1f);
    EXPECT_NEAR(t.y, std::sin(0.1f), 1e-5f);
}

TEST(pvector2, NormaliseLargeAndOps)
{
    pvector2 v(3e11f, 4e11f);
    // For input this large the returned length is divided by 128, though the vector itself still
    // ends up with length 1.
    EXPECT_FLOAT_EQ(v.Normalise(), 5e11f / 128.0f);
    EXPECT_NEAR(std::sqrt(v.Dot(v)), 1.0f, 1e-6f);
    pvector2 p(1, 2);
    EXPECT_EQ(p.Perpendicular().x, -2.0f);
    // The argument is the left operand, with x in bit 0 and y in bit 1. For p = (1, 2) and (0, 3),
    // 0 >= 1 fails and 3 >= 2 holds, giving 2.
    EXPECT_EQ(p.CompareGE(pvector2(1, 3)), 3);
    EXPECT_EQ(p.CompareGE(pvector2(0, 3)), 2);
    EXPECT_EQ(p.CompareLE(pvector2(0, 3)), 1);
    EXPECT_NEAR(pvector2::SignedAngle(pvector2(1, 0), pvector2(0, -1)), -kPXMath_Pi / 2, 1e-6f);
}

TEST(PXMath, Scalars)
{
    // Tiny input gives a fixed 1e-8, not the true root of about 3.2e-4.
    EXPECT_EQ(PXMath_SafeSqrt(1e-7f), 1e-8f);
    EXPECT_EQ(PXMath_SafeInvSqrt(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(PXMath_SafeInvSqrt(4.0f), 0.5f);
    // On a tie the second argument: visible with signed zeros.
    EXPECT_TRUE(std::signbit(PXMath_Max(0.0f, -0.0f)));
    EXPECT_TRUE(std::signbit(PXMath_Min(0.0f, -0.0f)));
    EXPECT_EQ(PXMath_Clamp(5, 0, 3), 3);
    EXPECT_FLOAT_EQ(PXMath_SmoothStep(0.5f), 0.5f);
    // Second minus first is 2 pi - 0.2, which wraps to -0.2.
    EXPECT_NEAR(PXMath_AngleDiff(0.1f, kPXMath_TwoPi - 0.1f), -0.2f, 1e-5f);
    EXPECT_NEAR(PXMath_WrapPi(4.0f), 4.0f - kPXMath_TwoPi, 1e-6f);
}

TEST(pquat, PackRoundTrip)
{
    pquat id(0, 0, 0, 1);
    const uint32_t packed = id.Pack32();
    // The top two bits name the largest component, 3 for w here and 1 for y below.
    EXPECT_EQ(packed >> 30, 3u);
    pquat back;
    back.Unpack32(packed);
    EXPECT_NEAR(back.x, 0.0f, 1.0f / 1023);
    EXPECT_NEAR(back.y, 0.0f, 1.0f / 1023);
    EXPECT_NEAR(back.z, 0.0f, 1.0f / 1023);
    EXPECT_NEAR(back.w, 1.0f, 1.0f / 1023);
    // A negative largest component flips the sign of all four.
    pquat q(0.1f, -0.9f, 0.3f, 0.2f);
    const float n = std::sqrt(0.01f + 0.81f + 0.09f + 0.04f);
    q = pquat(q.x / n, q.y / n, q.z / n, q.w / n);
    back.Unpack32(q.Pack32());
    EXPECT_EQ(q.Pack32() >> 30, 1u);
    EXPECT_NEAR(back.x, -q.x, 2e-3f);
    EXPECT_NEAR(back.y, -q.y, 2e-3f);
    EXPECT_NEAR(back.w, -q.w, 2e-3f);
}

TEST(pquat, AxisAngleAndProduct)
{
    pquat q;
    // The axis has length 2, so this also shows that it is normalised.
    q.SetAxisAngle(pvector(0, 0, 2), kPXMath_Pi / 2);
    pvector axis;
    EXPECT_NEAR(q.GetAxisAngle(axis), kPXMath_Pi / 2, 1e-6f);
    EXPECT_NEAR(axis.z, 1.0f, 1e-6f);
    const pquat qq = q * q;  // half turn
    EXPECT_NEAR(qq.w, 0.0f, 1e-6f);
    EXPECT_NEAR(qq.z, 1.0f, 1e-6f);
    pquat e;
    e.FromEuler4096(0, 0, 1024);
    EXPECT_NEAR(e.z, q.z, 1e-6f);
    EXPECT_NEAR(e.w, q.w, 1e-6f);
    pquat ident;
    ident.SetAxisAngle(pvector(1, 0, 0), 0.0f);
    // axis still holds the z axis from above, so an x of 1 shows it is written even when there is
    // no rotation.
    EXPECT_EQ(ident.GetAxisAngle(axis), 0.0f);
    EXPECT_EQ(axis.x, 1.0f);
}

TEST(tPXVector4, SetWChangesOnlyTheFourthFloat)
{
    tPXVector4 v{1, 2, 3, 4};
    EXPECT_EQ(&v.SetW(-0.5f), &v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, -0.5f);
}

TEST(PXMath, CeilAndFloorOfFloats)
{
    // Near 4194304 a float still has steps of 0.5, so the last case is about the largest size at
    // which a fraction can survive.
    struct Case {
        float x, ceil, floor;
    } cases[] = {
        {1.5f, 2.0f, 1.0f},     {-1.5f, -1.0f, -2.0f}, {2.0f, 2.0f, 2.0f},   {-0.25f, -0.0f, -1.0f},
        {0.0f, 0.0f, 0.0f},     {0.999f, 1.0f, 0.0f},  {3.0e9f, 3.0e9f, 3.0e9f},  // beyond any int
        {-4194304.5f, -4194304.0f, -4194305.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PXMath_CeilF(c.x), c.ceil) << c.x;
        EXPECT_EQ(PXMath_FloorF(c.x), c.floor) << c.x;
    }
}

}  // namespace
