// The swing picture's strip: the predicted flight's trail and the start
// direction's arrow, built into the fixed strip buffer.

#include "Game/HUD/TWHUDRenderTargets.h"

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
