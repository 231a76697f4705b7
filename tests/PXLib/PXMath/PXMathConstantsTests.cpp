// The engine's angle constants are the single-precision values of pi times
// 0.5, 0.25 and 2.

#include "PXMath.h"

#include <gtest/gtest.h>

namespace {

TEST(PXMathConstants, AnglesAreTheFloatValues)
{
    EXPECT_EQ(kPXMath_HalfPi, 1.5707964f);
    EXPECT_EQ(kPXMath_QuarterPi, 0.7853982f);
    EXPECT_EQ(kPXMath_TwoPi, 6.2831855f);
    EXPECT_EQ(kPXMath_HalfPi, kPXMath_Pi * 0.5f);
    EXPECT_EQ(kPXMath_QuarterPi, kPXMath_Pi * 0.25f);
    EXPECT_EQ(kPXMath_TwoPi, kPXMath_Pi * 2.0f);
}

}  // namespace
