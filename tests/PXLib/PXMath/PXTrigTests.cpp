/*
 * Checks table-driven trigonometry in which a full turn is 4096 units, so a quarter turn is 1024.
 * Init builds the tables, Free drops them, and a reader that finds none builds them itself. The
 * table pointers are global atomics shared by all the tests, so a test that frees them also has
 * them built again before it ends.
 */
#include "PXTrig.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace {

class PXTrigTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests below can read the table pointers
    // directly without going through a reader function.
    static void SetUpTestSuite() { ASSERT_EQ(PXTrig_Init(), 1); }
};

TEST_F(PXTrigTest, TablesHoldTheListedEntries)
{
    EXPECT_EQ(PXTrig_Sin(1024), 1.0f);
    EXPECT_EQ(PXTrig_Cos(1024), 0.0f);  // snapped from a tiny float residue
    EXPECT_EQ(PXTrig_Sin(0), 0.0f);
    EXPECT_EQ(PXTrig_Sin(2048), 0.0f);
    EXPECT_EQ(PXTrig_Cos(0), 1.0f);
    EXPECT_EQ(PXTrig_Sin(4096 + 10), PXTrig_Sin(10));
    // Cosine is sine a quarter turn ahead, so both share one block of floats and the cosine
    // pointer starts 1024 entries in.
    EXPECT_EQ(PXTrig_CosTable.load(), PXTrig_SinTable.load() + 1024);
    EXPECT_EQ(PXTrig_AtanTable.load()[2047], 512);  // holds only in single precision
    EXPECT_EQ(PXTrig_AtanTable.load()[2048], 512);
    EXPECT_EQ(PXTrig_AtanTable.load()[0], 0);
    EXPECT_EQ(PXTrig_AtanTable.load()[1023], 302);  // atan(0.5) = 302.1 units
}

TEST_F(PXTrigTest, Atan2Quadrants)
{
    struct Case {
        float y, x;
        int want;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1024}, {0, -1, 2048}, {-1, 0, 3072}, {1, 1, 512},
                          {-1, 1, 3584}, {1, -1, 1536}, {-1, -1, 2560}, {0, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PXTrig_Atan2(c.y, c.x), c.want) << c.y << ", " << c.x;
    // Non-finite inputs stay inside the table.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(PXTrig_Atan2(inf, inf), 0);
    EXPECT_GE(PXTrig_Atan2(nan, 1.0f), 0);
    EXPECT_LT(PXTrig_Atan2(1.0f, nan), 4096);
}

TEST_F(PXTrigTest, AngleAndHeadingDifferences)
{
    // The result is second minus first, wrapped to the short way round: 100 - 4000 = -3900, and
    // adding 4096 gives 196. An exact half turn comes out as +2048 in both directions.
    EXPECT_EQ(PXTrig_AngleDiff(4000, 100), 196);
    EXPECT_EQ(PXTrig_AngleDiff(100, 4000), -196);
    EXPECT_EQ(PXTrig_AngleDiff(0, 2048), 2048);
    EXPECT_EQ(PXTrig_AngleDiff(2048, 0), 2048);
    const float east[2] = {1, 0}, south[2] = {0, -1}, north[2] = {0, 1};
    EXPECT_EQ(PXTrig_HeadingDiff(east, north), 1024);
    EXPECT_EQ(PXTrig_HeadingDiff(east, south), 3072);  // -1024 moved into 0..4095
}

TEST_F(PXTrigTest, InitAgainKeepsTablesAndFreeForgetsThem)
{
    float* sine = PXTrig_SinTable.load();
    EXPECT_EQ(PXTrig_Init(), 1);
    EXPECT_EQ(PXTrig_SinTable.load(), sine);
    PXTrig_Free();
    EXPECT_EQ(PXTrig_SinTable.load(), nullptr);
    EXPECT_EQ(PXTrig_AtanTable.load(), nullptr);
    // Builds the tables again, as the rest of the suite relies on them.
    EXPECT_EQ(PXTrig_Init(), 1);
}

// Code that runs before (or without) the engine start-up reads the tables:
// the first reader builds them, once, whichever thread it is on.
TEST(PXTrigFirstUse, ReadersBuildTheTablesOnceOnAnyThread)
{
    PXTrig_Free();
    EXPECT_EQ(PXTrig_Sin(1024), 1.0f);
    PXTrig_Free();
    EXPECT_EQ(PXTrig_Atan2(1.0f, 1.0f), 512);
    // Leaves no tables, so the threads below race to be the first reader.
    PXTrig_Free();

    constexpr int kThreads = 8;
    std::vector<float> sines(kThreads), cosines(kThreads);
    std::vector<int> angles(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element, so the result vectors need no lock.
            sines[i] = PXTrig_Sin(1024);
            cosines[i] = PXTrig_Cos(2048);
            angles[i] = PXTrig_Atan2(-1.0f, 1.0f);
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(sines[i], 1.0f) << i;
        EXPECT_EQ(cosines[i], -1.0f) << i;
        EXPECT_EQ(angles[i], 3584) << i;
    }
    // Init after a reader built them keeps the same tables.
    const float* sine = PXTrig_SinTable.load();
    EXPECT_EQ(PXTrig_Init(), 1);
    EXPECT_EQ(PXTrig_SinTable.load(), sine);
}

}  // namespace
