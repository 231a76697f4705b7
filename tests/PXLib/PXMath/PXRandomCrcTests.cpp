/*
 * Pins the random generator and the CRC-32 to exact figures. A draw steps a 32-bit seed that is
 * kept between calls and takes its result from the new seed, so each random test sets the seed
 * first. The CRC tests compare whole calls with known check values and with a slow reference loop.
 */
#include "PXCrc.h"
#include "PXRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PXRandom, SequenceFromSeedZero)
{
    PXRandom_SetSeed(0);
    // From seed 0 the step gives 0 * 1103515245 + 1079528463; that modulo 131071 is 27707, and
    // 27707 modulo 100 is 7.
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
    EXPECT_EQ(PXCrc32_Compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

// The engine's figures, bit by bit, over every length and start up to a few
// hundred bytes (the fast paths work on words and blocks).
TEST(PXCrc32, MatchesTheBitwiseDefinition)
{
    std::vector<uint8_t> data(600);
    uint32_t x = 12345;
    for (uint8_t& b : data)
        b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // A step of 7 is odd, so the lengths leave every remainder modulo 4, 8 and 16, and the eight
    // starts cover every alignment within 8 bytes.
    for (size_t start = 0; start < 8; ++start)
        for (size_t length = 0; length + start <= data.size(); length += 7) {
            uint32_t crc = 0xFFFFFFFFu;
            for (size_t i = 0; i < length; ++i) {
                crc ^= data[start + i];
                for (int k = 0; k < 8; ++k)
                    crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            }
            ASSERT_EQ(PXCrc32_Compute(data.data() + start, length), crc ^ 0xFFFFFFFFu) << start << " " << length;
        }
}

}  // namespace
