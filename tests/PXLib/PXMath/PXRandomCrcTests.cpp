#include "PXCrc.h"
#include "PXRandom.h"

#include <gtest/gtest.h>

namespace {

TEST(PXRandom, SequenceFromSeedZero)
{
    PXRandom_SetSeed(0);
    EXPECT_EQ(PXRandom_Int(100), 7u);
    EXPECT_EQ(PXRandom_GetSeed(), 1079528463u);
    // Second draw by hand: seed = 1079528463 * 1103515245 + 1079528463 mod 2^32.
    const uint32_t next = 1079528463u * 1103515245u + 1079528463u;
    EXPECT_EQ(PXRandom_Int(1000), (next % 131071u) % 1000u);
}

TEST(PXRandom, ZeroRangeStillAdvances)
{
    PXRandom_SetSeed(5);
    EXPECT_EQ(PXRandom_Int(0), 0u);
    EXPECT_NE(PXRandom_GetSeed(), 5u);
}

TEST(PXRandom, FloatStaysBelowItsBound)
{
    PXRandom_SetSeed(0);
    EXPECT_FLOAT_EQ(PXRandom_Float(1.0f), 27707.0f / 131071.0f);
    for (int i = 0; i < 1000; ++i) {
        const float f = PXRandom_Float(10.0f);
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 10.0f);
    }
}

TEST(PXCrc32, CheckValues)
{
    EXPECT_EQ(PXCrc32_Compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(PXCrc32_Compute("", 0), 0u);
    EXPECT_EQ(PXCrc32_Compute("a", 1), 0xE8B7BE43u);
}

}  // namespace
