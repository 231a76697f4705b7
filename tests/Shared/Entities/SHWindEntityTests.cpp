// The course wind: the kinds' speed ranges, gusts around the base heading,
// an unknown kind keeping its range, and the wind's direction.
#include "Shared/Entities/SHWindEntity.h"

#include "PXRandom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float WindTestAngleBetween(const pvector& a, const pvector& b)
{
    const float c = a.Dot(b) / (a.Length() * b.Length());
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c))) * 180.0f / 3.14159265f;
}

TEST(SHWindTest, KindsDrawSpeedsWithinTheirRange)
{
    PXRandom_SetSeed(12345);
    const struct {
        int kind;
        float lo, hi;
    } cases[] = {{0, 0, 0}, {1, 223.5205f, 536.44916f}, {2, 581.15326f, 894.082f}, {3, 938.7861f, 1251.7147f}};
    for (const auto& c : cases) {
        SHWind_SetKind(c.kind);
        for (int i = 0; i < 2000; ++i) {
            SHWind_NewGust();
            const pvector& v = SHWind_GetVelocity();
            const float speed = v.Length();
            EXPECT_GE(speed, c.lo - 0.01f) << c.kind;
            EXPECT_LE(speed, c.hi + 0.01f) << c.kind;
            EXPECT_EQ(v.z, 0.0f);
        }
    }
    // An unknown kind keeps the range and draws a new heading and gust.
    const float heading = SHWind_GetBaseHeading();
    SHWind_SetKind(5);
    EXPECT_FLOAT_EQ(SHWind_GetMinSpeed(), 938.7861f);
    EXPECT_FLOAT_EQ(SHWind_GetMaxSpeed(), 1251.7147f);
    EXPECT_NE(SHWind_GetBaseHeading(), heading);
    EXPECT_GE(SHWind_GetVelocity().Length(), 938.7f);
    SHWind_SetKind(0);
    EXPECT_EQ(SHWind_GetVelocity().LengthSq(), 0.0f);
}

TEST(SHWindTest, GustsStayWithinFifteenDegreesOfTheHeading)
{
    PXRandom_SetSeed(777);
    SHWind_SetKind(1);
    const float h = SHWind_GetBaseHeading();
    const pvector base(std::cos(h), std::sin(h), 0.0f);
    float widest = 0.0f;
    pvector first = SHWind_MakeVelocity();
    for (int i = 0; i < 2000; ++i) {
        const pvector v = SHWind_MakeVelocity();
        EXPECT_LE(WindTestAngleBetween(v, base), 15.01f);
        widest = std::fmax(widest, WindTestAngleBetween(v, first));
    }
    EXPECT_LE(widest, 30.01f);
    EXPECT_GT(widest, 10.0f);  // they do spread
}

TEST(SHWindTest, DirectionIsTheUnitVelocityAndCalmStaysZero)
{
    SHWind_SetVelocity(pvector(300, -400, 0));
    pvector d;
    SHWind_GetDirection(&d);
    EXPECT_FLOAT_EQ(d.x, 0.6f);
    EXPECT_FLOAT_EQ(d.y, -0.8f);
    SHWind_SetVelocity(pvector());
    SHWind_GetDirection(&d);
    EXPECT_EQ(d.LengthSq(), 0.0f);
}

}  // namespace
