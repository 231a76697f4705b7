// The swing picture's strip: the predicted flight's trail and the start
// direction's arrow, built into the fixed strip buffer; the power bar's
// swept marker.

#include "Game/HUD/TWHUDPanels.h"
#include "Game/HUD/TWHUDRenderTargets.h"
#include "PX2D.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

float MaxOffCentre(int32_t count, const tTWHUDStripVertex* v)
{
    float most = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        most = std::max(most, std::fabs(v[i].y - 240.0f));
    return most;
}

}  // namespace

TEST(HUDPictures, TrailFollowsTheFlightAndIsSqueezedTowardsTheCentreLine)
{
    struct {
        const char* what;
        pvector end;
        float duration;
        bool left;
        int32_t count;
        float maxOff;  // the farthest vertex from the centre line, at most
    } const cases[] = {
        {"straight ahead", {10000, 0, 0}, 5000, false, 43, 16.5f},
        {"straight ahead, left-handed", {10000, 0, 0}, 5000, true, 43, 16.5f},
        {"far to the side", {1000, 5000, 0}, 5000, false, 43, 0.4f * 128 + 3 + 16.5f},
        {"no flight", {10000, 0, 0}, 0, false, 0, 0},
        {"back behind the start", {-1000, 0, 0}, 5000, false, 0, 0},
        {"level with the start", {0, 3000, 0}, 5000, false, 0, 0},
    };
    for (const auto& c : cases) {
        const pvector end = c.end;
        const float duration = c.duration;
        const tTWHUDFlightSampler line = [end, duration](float ms) { return end * (ms / duration); };
        EXPECT_EQ(TWHUD_BuildSwingTrail(line, duration, 0.0f, 128.0f, 128.0f, c.left), c.count) << c.what;
        int32_t count = 0;
        const tTWHUDStripVertex* v = TWHUD_GetStrip(&count);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_LE(count, 45) << c.what;
        if (count == 0)
            continue;
        EXPECT_LE(MaxOffCentre(count, v), c.maxOff) << c.what;
        // The trail starts at the picture's edge on the golfer's side and
        // runs across it.
        const float startX = (v[0].x + v[1].x) * 0.5f;
        EXPECT_NEAR(startX, c.left ? 256.0f : 384.0f, 0.5f) << c.what;
        EXPECT_EQ(v[0].colour, 0xC0FFFF00u) << c.what;
    }
    // A turned heading gives the same picture for the same flight turned.
    const float heading = 0.6f;
    const pvector turned(10000.0f * std::cos(heading), 10000.0f * std::sin(heading), 0.0f);
    const tTWHUDFlightSampler along = [turned](float ms) { return turned * (ms / 5000.0f); };
    EXPECT_EQ(TWHUD_BuildSwingTrail(along, 5000.0f, heading, 128.0f, 128.0f, false), 43);
    int32_t count = 0;
    const tTWHUDStripVertex* v = TWHUD_GetStrip(&count);
    EXPECT_LE(MaxOffCentre(count, v), 16.5f);
}

TEST(HUDPictures, DirectionArrowAndHeadsNeedAPairOfTheirOwn)
{
    // Straight ahead: from (384, 240) leftwards by 112, mirrored for a
    // left-hander.
    EXPECT_EQ(TWHUD_BuildDirectionArrow(0.0f, false), 7);
    int32_t count = 0;
    const tTWHUDStripVertex* v = TWHUD_GetStrip(&count);
    EXPECT_NEAR((v[2].x + v[3].x) * 0.5f, 272.0f, 0.01f);
    EXPECT_NEAR(v[4].x, 272.0f - 12.0f, 0.01f);
    EXPECT_EQ(v[4].colour, 0x8040C040u);
    EXPECT_EQ(TWHUD_BuildDirectionArrow(0.0f, true), 7);
    v = TWHUD_GetStrip(&count);
    EXPECT_NEAR((v[2].x + v[3].x) * 0.5f, 368.0f, 0.01f);
    // No head without a pair; none on a pair of no width.
    TWHUD_ResetStrip(false);
    TWHUD_AddArrowHead(8.0f, 12.0f);
    TWHUD_GetStrip(&count);
    EXPECT_EQ(count, 0);
    TWHUD_AddRibbonPoint(10.0f, 10.0f, 0.0f, 0xFFFFFFFFu);
    TWHUD_AddArrowHead(8.0f, 12.0f);
    v = TWHUD_GetStrip(&count);
    EXPECT_EQ(count, 2);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_FALSE(std::isnan(v[i].x) || std::isnan(v[i].y));
    // The buffer never overflows.
    TWHUD_ResetStrip(false);
    for (int i = 0; i < 100; ++i)
        TWHUD_AddRibbonPoint(float(i), 0.0f, 1.0f, 0u);
    TWHUD_GetStrip(&count);
    EXPECT_EQ(count, kTWHUDStripCapacity);
}

// The power bar's swept marker: the fill walks the box's top edge (0-25),
// its far edge (25-75) and its bottom edge back (75-100), a triangle from
// the middle of the near edge per stretch.
TEST(HUDPictures, MarkerSweepsTheTopThenTheFarEdgeThenTheBottom)
{
    struct tSweepCase {
        float fill;
        bool mirrored;
        int32_t count;
        float endX, endY;  // the last vertex
    } const kCases[] = {
        {0.0f, false, 0, 0.0f, 0.0f},      {10.0f, false, 3, 140.0f, 200.0f},
        {25.0f, false, 3, 200.0f, 200.0f}, {50.0f, false, 6, 200.0f, 240.0f},
        {100.0f, false, 9, 100.0f, 280.0f}, {150.0f, false, 9, 100.0f, 280.0f},
        {50.0f, true, 6, 100.0f, 240.0f},  {10.0f, true, 3, 160.0f, 200.0f},
    };
    for (const tSweepCase& c : kCases) {
        tPX2DVertex v[9];
        const int32_t n = PowerBar_SweepTriangles(c.fill, c.mirrored, 100.0f, 200.0f, 100.0f, 80.0f, 0xFFFFFFFFu, v);
        SCOPED_TRACE(testing::Message() << "fill " << c.fill << (c.mirrored ? " mirrored" : ""));
        ASSERT_EQ(n, c.count);
        if (n == 0)
            continue;
        EXPECT_FLOAT_EQ(v[0].x, c.mirrored ? 200.0f : 100.0f);  // the pivot
        EXPECT_FLOAT_EQ(v[0].y, 240.0f);
        EXPECT_NEAR(v[n - 1].x, c.endX, 1e-3f);
        EXPECT_NEAR(v[n - 1].y, c.endY, 1e-3f);
    }
}

class HUDMarkerDrawTest : public bitmap_test::tHeadlessScreenTest<> {};

// A fill of 50 on the headless device: inside the two triangles (by the top
// edge, by the upper half of the right edge) the marker's colour, past them
// the background.
TEST_F(HUDMarkerDrawTest, HalfAFillColoursTheTopAndTheUpperRightOnly)
{
    if (!host)
        return;
    PX2D_Clear(0xFF000000u, 15);
    tPX2DVertex v[9];
    const int32_t n = PowerBar_SweepTriangles(50.0f, false, 200.0f, 160.0f, 200.0f, 160.0f,
                                              PowerBar_MarkerColour(0xFF102030u), v);
    for (int32_t i = 0; i < n; i += 3)
        PX2D_DrawPolygon(&v[i], 3, 2);
    PX2D_Flush();
    const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(640, 480);
    ASSERT_EQ(pixels.size(), size_t(640 * 480));
    auto at = [&](int x, int y) { return pixels[size_t(y) * 640 + size_t(x)] & 0xFFFFFFu; };
    struct tPoint {
        int x, y;
        uint32_t rgb;
    } const kPoints[] = {
        {300, 170, 0xFFFFFF}, {390, 170, 0xFFFFFF}, {390, 200, 0xFFFFFF},  // under the top edge, upper right
        {390, 300, 0x000000}, {300, 310, 0x000000}, {220, 300, 0x000000},  // the lower half stays
        {150, 200, 0x000000},                                               // outside the box
    };
    for (const tPoint& p : kPoints)
        EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << "," << p.y;
}
