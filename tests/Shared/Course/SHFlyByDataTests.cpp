// Fly-by paths: key weights and eased time, the end of a run with and
// without looping, the level camera, and the degenerate paths (no track, no
// keys, no duration, keys at one time).
#include "Shared/Course/SHFlyByData.h"

#include "PXCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

tSHSpline FlyByTestTrack()
{
    const pvector2 p[4] = {{0, 0}, {1000, 0}, {2000, 0}, {3000, 0}};
    tSHSpline s;
    s.SetPoints(p, 4);
    return s;
}

std::vector<tSHFlyByData::tKey> FlyByTestKeys()
{
    std::vector<tSHFlyByData::tKey> keys(2);
    keys[0].time = 0;
    keys[0].heightOffset = 0.0f;
    keys[0].fov = 0.0f;
    keys[1].time = 4000;
    keys[1].heightOffset = 1000.0f;
    keys[1].fov = 100.0f;
    return keys;
}

bool FlyByTestFinite(const pvector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(SHFlyByDataTest, KeysBlendByTheEasedTime)
{
    tSHFlyByData f;
    f.Set(FlyByTestKeys(), 4000, pvector(3000, 0, 0), 500.0f, FlyByTestTrack());
    // The smallest u whose eased time truncates to 1000 ms.
    float u = 0.3f;
    while (int32_t(4000.0f * (3.0f * u * u - 2.0f * u * u * u)) < 1000)
        u += 1e-6f;
    f.EvaluateAt(u, nullptr);
    EXPECT_NEAR(f.GetCurrentFov(), 15.625f, 1e-3f);  // s(0.25) = 0.15625
    EXPECT_NEAR(f.GetCameraPosition().z, 500.0f + 156.25f, 0.01f);
    EXPECT_NEAR(f.GetCameraPosition().x, 750.0f, 1.0f);  // a quarter of the track

    // u = 0.5 is half the duration; at and past the last key only it counts.
    f.EvaluateAt(0.5f, nullptr);
    EXPECT_NEAR(f.GetCurrentFov(), 50.0f, 1e-3f);
    f.EvaluateAt(1.0f, nullptr);
    EXPECT_FLOAT_EQ(f.GetCurrentFov(), 100.0f);
    EXPECT_NEAR(f.GetCameraPosition().x, 3000.0f, 0.5f);
    EXPECT_EQ(f.FindKey(4000), f.GetKeys() + 1);
    EXPECT_EQ(f.FindKey(3999), f.GetKeys());
}

TEST(SHFlyByDataTest, UpdateEndsAtTheDurationOrWraps)
{
    tSHFlyByData f;
    f.Set(FlyByTestKeys(), 4000, pvector(3000, 0, 0), 500.0f, FlyByTestTrack());
    f.SetCurrentTime(3900.0f);
    EXPECT_FALSE(f.Update(50.0f, nullptr, false));
    EXPECT_TRUE(f.Update(100.0f, nullptr, false));
    EXPECT_FLOAT_EQ(f.GetCurrentTime(), 4000.0f);

    f.SetCurrentTime(3900.0f);
    EXPECT_FALSE(f.Update(50.0f, nullptr, true));
    EXPECT_TRUE(f.Update(100.0f, nullptr, true));
    EXPECT_FLOAT_EQ(f.GetCurrentTime(), 0.0f);
}

TEST(SHFlyByDataTest, TheCameraLooksAtTheTargetWithoutRoll)
{
    tSHFlyByData f;
    std::vector<tSHFlyByData::tKey> keys = FlyByTestKeys();
    keys[1].fov = 60.0f;
    f.Set(keys, 4000, pvector(1500, 2000, 0), 800.0f, FlyByTestTrack());
    pxcamera camera;
    f.SetCurrentTime(1000.0f);
    f.Update(0.0f, &camera, false);
    const pvector forward = camera.target - camera.position;
    const pvector toTarget = f.GetTarget() - camera.position;
    EXPECT_NEAR(forward.Length(), 2500.0f, 0.5f);
    EXPECT_NEAR(forward.Cross(toTarget).Length() / (forward.Length() * toTarget.Length()), 0.0f, 1e-3f);
    // Up lies in the vertical plane through the view direction, upward.
    const pvector side = forward.Cross(pvector(0, 0, 1));
    EXPECT_NEAR(camera.up.Dot(side) / side.Length(), 0.0f, 1e-3f);
    EXPECT_GT(camera.up.z, 0.0f);
    EXPECT_NEAR(camera.up.Length(), 1.0f, 1e-3f);
    EXPECT_NEAR(camera.fov, f.GetCurrentFov() * 3.14159265f / 180.0f, 1e-5f);
}

TEST(SHFlyByDataTest, DegeneratePathsStayFinite)
{
    tSHFlyByData f;
    pxcamera camera;
    f.EvaluateAt(0.5f, &camera);  // no keys, no track: zero vectors
    EXPECT_EQ(camera.position.LengthSq(), 0.0f);
    EXPECT_EQ(camera.up.LengthSq(), 0.0f);
    EXPECT_EQ(f.FindKey(0), nullptr);

    // Keys but no track: a level view at key 0's height.
    f.Set(FlyByTestKeys(), 4000, pvector(), 0.0f, tSHSpline());
    f.EvaluateAt(0.5f, &camera);
    EXPECT_FLOAT_EQ(camera.target.x, 1.0f);
    EXPECT_FLOAT_EQ(camera.up.z, 1.0f);

    // No duration, two keys at one time, the camera on its target, a key
    // with no values at all.
    std::vector<tSHFlyByData::tKey> keys = FlyByTestKeys();
    keys[1].time = 0;
    keys.push_back(tSHFlyByData::tKey{});
    f.Set(keys, 0, pvector(0, 0, 500), 500.0f, FlyByTestTrack());
    for (float u : {0.0f, 0.5f, 1.0f}) {
        f.EvaluateAt(u, &camera);
        EXPECT_TRUE(FlyByTestFinite(f.GetCameraPosition())) << u;
        EXPECT_TRUE(FlyByTestFinite(f.GetCameraTarget())) << u;
        EXPECT_TRUE(FlyByTestFinite(f.GetCameraUp())) << u;
        EXPECT_TRUE(std::isfinite(f.GetCurrentFov())) << u;
    }
    f.Update(16.0f, &camera, false);
    EXPECT_TRUE(FlyByTestFinite(f.GetCameraPosition()));
}

}  // namespace
