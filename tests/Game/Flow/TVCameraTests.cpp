// The TV camera's rules on their own: which post shows a landing point, the
// crane that lifts the view over ground hiding the ball, and the field of
// view that keeps the ball its size on screen.

#include "Game/Flow/TWTVCamera.h"
#include "Shared/Utilities/SHUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

tCourseInfo::tCamera TVPost(float x, float y, float dx, float dy, float sweepDegrees)
{
    tCourseInfo::tCamera post;
    post.location = pvector(x, y, 0.0f);
    post.direction = pvector(dx, dy, 0.0f);
    post.direction.Normalize();
    post.sweep = sweepDegrees * 3.14159265f / 180.0f;
    return post;
}

// Ball pixels on a screen `height` tall for a vertical field of view `fov`.
float TVBallPixels(float fov, float distance, float height)
{
    return height * 2.0f * 2.055f / (2.0f * distance * std::tan(fov * 0.5f));
}

}  // namespace

// The line of play runs from (0, 0) to the landing point (10000, 0): posts
// with y > 0 stand on one side, y < 0 on the other.
TEST(TVCameraPosts, TheNearestPostInViewWinsAndTheOtherSideIsNeverTaken)
{
    const pvector start(0.0f, 0.0f, 0.0f), final(10000.0f, 0.0f, 0.0f);
    const tCourseInfo::tCamera a = TVPost(9000, 3000, 1000, -3000, 90);    // in view, 3162 away
    const tCourseInfo::tCamera b = TVPost(10000, -2000, 0, 1, 90);         // in view, 2000, across
    const tCourseInfo::tCamera c = TVPost(11000, 1500, 1, 0, 60);          // looks away, 1803
    const float da = std::hypot(1000.0f, 3000.0f);
    const tCourseInfo::tCamera near70 = TVPost(10000, 0.7f * da, 0, -1, 90);
    const tCourseInfo::tCamera near60 = TVPost(10000, 0.6f * da - 1.0f, 0, -1, 90);
    const tCourseInfo::tCamera farAcross = TVPost(10000, -9000, 0, 1, 90);
    const struct {
        const char* what;
        std::vector<tCourseInfo::tCamera> posts;
        int current, expected;
    } kCases[] = {
        {"no posts", {}, -1, -1},
        {"the nearest in view before a nearer one looking away", {a, b, c}, -1, 1},
        {"in view before nearer", {a, c}, -1, 0},
        {"none in view: the nearest", {c}, -1, 0},
        {"none in view, only across, no current: the nearest", {farAcross}, -1, 0},
        {"the current one beats posts across however near", {a, b}, 0, 0},
        {"the current one counts as on its own side", {a, b, c}, 0, 0},
        {"a post at 70 % of the current one's distance is ignored", {a, near70}, 0, 0},
        {"at 60 % it is taken", {a, near60}, 0, 1},
        {"a new post only from its own side", {b, near60}, 0, 0},
    };
    for (const auto& k : kCases)
        EXPECT_EQ(TWTVCamera_ChoosePost(k.posts.data(), int(k.posts.size()), k.current, start, final), k.expected)
            << k.what;
}

// Hidden: up at most 200 a second, speeding up at most 50 a second each
// second; seen again: still for a second, then down while the view looks
// down over 10 degrees and there is room above the floor.
TEST(TVCameraCrane, ClimbsGentlyHoldsASecondThenComesDown)
{
    constexpr float dt = 1.0f / 60.0f;
    tTWTVCrane crane;
    float speed = 0.0f;
    for (int i = 0; i < 60 * 30; ++i) {
        TWTVCamera_StepCrane(&crane, true, 0.0f, 0.0f, dt);
        EXPECT_LE(crane.speed - speed, 50.0f * dt + 1e-4f) << i;
        EXPECT_LE(crane.speed, 200.0f) << i;
        speed = crane.speed;
        if (i == 60 * 3 - 1) {
            EXPECT_NEAR(crane.speed, 150.0f, 0.5f) << "50 a second each second";
        }
    }
    EXPECT_GE(crane.height, 4000.0f) << "climbs to 4000";
    EXPECT_LE(crane.height, 4000.0f + 200.0f * 200.0f / (2.0f * 50.0f) + 30.0f) << "and stops there";

    // Seen from halfway up: a second without going down.
    crane = tTWTVCrane{1000.0f, 150.0f, 1000.0f};
    int frames = 0;
    for (; crane.hold > 0.0f; ++frames) {
        TWTVCamera_StepCrane(&crane, false, 0.5f, 2000.0f, dt);
        EXPECT_GE(crane.speed, 0.0f) << frames;
    }
    EXPECT_NEAR(frames, 60, 1);
    int down = -1;
    for (int i = 0; i < 60 * 10 && down < 0; ++i) {
        TWTVCamera_StepCrane(&crane, false, 0.5f, 2000.0f, dt);
        down = crane.speed < 0.0f ? i : -1;
    }
    EXPECT_GE(down, 0) << "comes down once the hold is over";
    EXPECT_GE(crane.speed, -200.0f);

    // Looking down at most 10 degrees, or at the floor: no further descent.
    for (const float elevation : {0.17453294f, 0.1f}) {
        tTWTVCrane low{1000.0f, -100.0f, 0.0f};
        for (int i = 0; i < 60 * 5; ++i)
            TWTVCamera_StepCrane(&low, false, elevation, 500.0f, dt);
        EXPECT_NEAR(low.speed, 0.0f, 1.0f) << elevation;
    }
    tTWTVCrane floor{1000.0f, 0.0f, 0.0f};
    TWTVCamera_StepCrane(&floor, false, 0.5f, 0.0f, dt);
    EXPECT_EQ(floor.speed, 0.0f);
}

// A ball at rest on the pin is framed 15 pixels tall; from 300 away the
// post's size (clamped to 2-10 pixels) applies; the view stays within 5 and
// 80 degrees.
TEST(TVCameraZoom, TheBallKeepsTheSizeThePostAsksFor)
{
    constexpr float kH = 480.0f;
    const struct {
        float distance, percent, golferToPin, pixels;
    } kCases[] = {
        {1000.0f, 3.0f, 0.0f, 15.0f},   {1000.0f, 3.0f, 300.0f, 10.0f}, {1000.0f, 1.0f, 5000.0f, 4.8f},
        {2000.0f, 0.1f, 5000.0f, 2.0f}, {1000.0f, 2.0f, 150.0f, 12.3f},
    };
    for (const auto& c : kCases) {
        const float fov = TWTVCamera_WantedFov(c.distance, kH, c.percent, c.golferToPin);
        EXPECT_NEAR(TVBallPixels(fov, c.distance, kH), c.pixels, 0.01f) << c.distance << " " << c.percent;
    }
    EXPECT_FLOAT_EQ(TWTVCamera_WantedFov(1e7f, kH, 2.0f, 5000.0f), 0.0872665f);
    EXPECT_FLOAT_EQ(TWTVCamera_WantedFov(10.0f, kH, 2.0f, 5000.0f), 1.3962634f);
}

// The zoom's rate change: toward the difference (at most the limit) while
// not moving away and the difference is over half the rate, else a brake.
TEST(TVCameraZoom, RateChangesChaseTheDifferenceOrBrake)
{
    const struct {
        float rate, difference, change;
    } kCases[] = {{0.0f, 1.0f, 0.34906587f}, {0.0f, 0.1f, 0.1f},   {0.2f, -1.0f, -0.2f},
                  {1.0f, -1.0f, -0.34906587f}, {0.3f, 0.1f, -0.3f}, {-1.0f, 0.2f, 0.34906587f}};
    for (const auto& c : kCases)
        EXPECT_FLOAT_EQ(SH_ApproachRate(c.rate, 0.34906587f, c.difference), c.change) << c.rate << " " << c.difference;
}
