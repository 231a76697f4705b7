// Fitting the shadow-map cameras: every point of the body a map must cover
// lands inside it, for random views and suns (and views along the sun); the
// geometry pieces of the fit; the spot cone and the perspective fit.

#include "PXShadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

pxcamera MakeCamera(const pvector& position, const pvector& target, float nearPlane, float farPlane)
{
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position = position;
    camera.target = target;
    camera.up = pvector(0.0f, 0.0f, 1.0f);
    // Straight up or down needs another up.
    const pvector d = target - position;
    if (std::fabs(d.z) > 0.99f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z))
        camera.up = pvector(0.0f, 1.0f, 0.0f);
    camera.nearPlane = nearPlane;
    camera.farPlane = farPlane;
    camera.aspect = 4.0f / 3.0f;
    PXCamera_SetFov(&camera, 0.8f);
    PXCamera_Build(&camera, tPXCameraViewport{640, 480, {0, 0, 640, 480}});
    return camera;
}

void ExpectInMap(const tPXShadowFit& fit, const char* what)
{
    pvector projected[kPXShadow_MaxPoints];
    PXShadow_ProjectPoints(fit.viewProjection, fit.bodyPoints, fit.bodyCount, projected);
    for (int i = 0; i < fit.bodyCount; ++i) {
        const pvector& p = projected[i];
        EXPECT_TRUE(p.x >= -1.0f - 1e-4f && p.x <= 1.0f + 1e-4f && p.y >= -1.0f - 1e-4f && p.y <= 1.0f + 1e-4f &&
                    p.z >= -1e-4f && p.z <= 1.0f + 1e-4f)
            << what << ": body point " << i << " lands at " << p.x << ", " << p.y << ", " << p.z;
    }
}

TEST(PXShadowGeometry, ClippingKeepsWhatLiesInsideEveryPlane)
{
    // The unit box's planes; segments across, along and outside it.
    pvector box[8];
    tPXShadowPlane planes[6];
    PXShadow_BoxCorners(pvector(-1.0f, -1.0f, -1.0f), pvector(1.0f, 1.0f, 1.0f), box);
    PXShadow_FrustumPlanes(box, planes);
    for (const tPXShadowPlane& p : planes)
        EXPECT_LT(p.Distance(pvector()), 0.0f);
    const tPXShadowSegment segments[] = {
        {pvector(-3.0f, 0.0f, 0.0f), pvector(3.0f, 0.0f, 0.0f)},  // crosses: cut to [-1, 1]
        {pvector(0.5f, 0.5f, 0.5f), pvector(-0.5f, 0.0f, 0.0f)},  // inside: as it is
        {pvector(2.0f, 2.0f, 0.0f), pvector(3.0f, 2.0f, 0.0f)},   // outside: dropped
    };
    pvector out[8];
    ASSERT_EQ(PXShadow_ClipSegments(segments, 3, planes, 6, out, 8), 4);
    EXPECT_NEAR(out[0].x, -1.0f, 1e-6f);
    EXPECT_NEAR(out[1].x, 1.0f, 1e-6f);
    EXPECT_EQ(out[2].x, 0.5f);
    EXPECT_EQ(out[3].x, -0.5f);
    // A full output keeps what fits.
    EXPECT_EQ(PXShadow_ClipSegments(segments, 3, planes, 6, out, 3), 2);

    tPXShadowSegment edges[24];
    PXShadow_BoxEdges(box, edges);
    for (const tPXShadowSegment& e : edges) {
        const pvector d = e.b - e.a;
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.0f, 1e-6f);
    }
}

TEST(PXShadowGeometry, FrustumCornersLieOnTheNearAndFarPlanes)
{
    const pxcamera camera = MakeCamera(pvector(10.0f, 20.0f, 5.0f), pvector(10.0f, 120.0f, 5.0f), 2.0f, 500.0f);
    pvector corners[8];
    PXShadow_FrustumCorners(camera, corners);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(corners[i].y - 20.0f, i < 4 ? 2.0f : 500.0f, i < 4 ? 1e-3f : 0.05f) << i;
    // Top-left is left (-x seen along +y with z up) and up.
    EXPECT_LT(corners[0].x, 10.0f);
    EXPECT_GT(corners[0].z, 5.0f);
    EXPECT_GT(corners[2].x, 10.0f);
    EXPECT_LT(corners[2].z, 5.0f);
    tPXShadowPlane planes[6];
    PXShadow_FrustumPlanes(corners, planes);
    for (const tPXShadowPlane& p : planes)
        EXPECT_LT(p.Distance(pvector(10.0f, 100.0f, 5.0f)), 0.0f);
}

TEST(PXShadowFit, RandomViewsAndSunsCoverTheBody)
{
    std::mt19937 random(48);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const pvector boxMin(-400.0f, -400.0f, -20.0f), boxMax(400.0f, 400.0f, 60.0f);
    int warped = 0;
    for (int round = 0; round < 300; ++round) {
        const pvector eye(unit(random) * 300.0f, unit(random) * 300.0f, 2.0f + 40.0f * (unit(random) + 1.0f));
        pvector look(unit(random), unit(random), unit(random) * 0.6f);
        pvector sun(unit(random), unit(random), -0.2f - std::fabs(unit(random)));
        // Every tenth view looks along the sunlight, every tenth against it.
        if (round % 10 == 3)
            look = sun;
        if (round % 10 == 7)
            look = sun * -1.0f;
        const pxcamera view = MakeCamera(eye, eye + look * 10.0f, 1.0f, 100.0f + 400.0f * (unit(random) + 1.0f));
        tPXShadowFit fit;
        PXShadow_FitDirectional(view, boxMin, boxMax, sun, 0.0f, &fit);
        ASSERT_GT(fit.bodyCount, 0);
        warped += fit.orthographic ? 0 : 1;
        if (round % 10 == 3 || round % 10 == 7) {
            EXPECT_TRUE(fit.orthographic) << round;
        }
        ExpectInMap(fit, fit.orthographic ? "orthographic" : "warped");
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_TRUE(std::isfinite(fit.texture.m[r][c]));
    }
    EXPECT_GT(warped, 200);
}

// The receivers themselves: points of the box the view sees all land in the
// map, for the near and far boxes of one view fitted from its frustum made
// once, as the sun's maps are.
TEST(PXShadowFit, EveryReceiverTheViewSeesInTheBoxLandsInTheMap)
{
    std::mt19937 random(1048);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int seen = 0;
    for (int round = 0; round < 60; ++round) {
        const pvector eye(unit(random) * 50.0f, unit(random) * 50.0f, 2.0f + 20.0f * (unit(random) + 1.0f));
        const pvector look(unit(random), unit(random), unit(random) * 0.4f);
        const pvector sun(unit(random), unit(random), -0.3f - std::fabs(unit(random)));
        const pxcamera view = MakeCamera(eye, eye + look * 10.0f, 1.0f, 600.0f);
        tPXShadowViewFrustum frustum;
        PXShadow_ViewFrustum(view, &frustum);
        for (const float reach : {30.0f, 300.0f}) {
            const pvector boxMin(eye.x - reach, eye.y - reach, -20.0f), boxMax(eye.x + reach, eye.y + reach, 60.0f);
            tPXShadowFit fit;
            PXShadow_FitDirectional(view, frustum, boxMin, boxMax, sun, 0.0f, &fit);
            for (int k = 0; k < 400; ++k) {
                const pvector p(boxMin.x + (boxMax.x - boxMin.x) * 0.5f * (unit(random) + 1.0f),
                                boxMin.y + (boxMax.y - boxMin.y) * 0.5f * (unit(random) + 1.0f),
                                boxMin.z + (boxMax.z - boxMin.z) * 0.5f * (unit(random) + 1.0f));
                bool inView = true;
                for (const tPXShadowPlane& plane : frustum.planes)
                    inView = inView && plane.Distance(p) <= 0.0f;
                if (!inView)
                    continue;
                ++seen;
                pvector q;
                PXShadow_ProjectPoints(fit.viewProjection, &p, 1, &q);
                ASSERT_TRUE(std::fabs(q.x) <= 1.001f && std::fabs(q.y) <= 1.001f && q.z >= -1e-3f && q.z <= 1.001f)
                    << "round " << round << ", reach " << reach << ": (" << p.x << ", " << p.y << ", " << p.z
                    << ") lands at " << q.x << ", " << q.y << ", " << q.z;
            }
        }
    }
    EXPECT_GT(seen, 2000);
}

TEST(PXShadowFit, TextureMatrixMapsClipToTheMap)
{
    const pxcamera view = MakeCamera(pvector(0.0f, 0.0f, 10.0f), pvector(0.0f, 100.0f, 0.0f), 1.0f, 300.0f);
    tPXShadowFit fit;
    PXShadow_FitDirectional(view, pvector(-200.0f, -200.0f, -5.0f), pvector(200.0f, 200.0f, 30.0f),
                            pvector(-0.4f, -0.3f, -0.87f), 0.0f, &fit);
    ASSERT_FALSE(fit.orthographic);
    pvector clip[kPXShadow_MaxPoints], texel[kPXShadow_MaxPoints];
    PXShadow_ProjectPoints(fit.viewProjection, fit.bodyPoints, fit.bodyCount, clip);
    PXShadow_ProjectPoints(fit.texture, fit.bodyPoints, fit.bodyCount, texel);
    for (int i = 0; i < fit.bodyCount; ++i) {
        EXPECT_NEAR(texel[i].x, 0.5f * clip[i].x + 0.5f, 1e-4f);
        EXPECT_NEAR(texel[i].y, 0.5f - 0.5f * clip[i].y, 1e-4f);
        EXPECT_NEAR(texel[i].z, clip[i].z, 1e-4f);
    }
}

TEST(PXShadowFit, SpotConeAndPerspective)
{
    // Cut-off 0 is a quarter turn of field of view; the view's points in
    // front of the light fall inside the fitted window.
    const pxcamera view = MakeCamera(pvector(0.0f, -50.0f, 5.0f), pvector(0.0f, 50.0f, 0.0f), 1.0f, 100.0f);
    tPXShadowFit zero, quarter;
    PXShadow_FitSpot(view, pvector(0.0f, 0.0f, 60.0f), pvector(0.0f, 0.0f, -1.0f), 0, 1.0f, 200.0f, &zero);
    PXShadow_FitSpot(view, pvector(0.0f, 0.0f, 60.0f), pvector(0.0f, 0.0f, -1.0f), 512, 1.0f, 200.0f, &quarter);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(zero.viewProjection.m[r][c], quarter.viewProjection.m[r][c]);
    pvector projected[kPXShadow_MaxPoints];
    PXShadow_ProjectPoints(zero.viewProjection, zero.bodyPoints, zero.bodyCount, projected);
    ASSERT_GT(zero.bodyCount, 0);
    // Points within the cone's square window (45 degrees each side of the
    // axis, straight down here) land in the fitted map.
    int inCone = 0;
    for (int i = 0; i < zero.bodyCount; ++i) {
        const pvector d = zero.bodyPoints[i] - pvector(0.0f, 0.0f, 60.0f);
        if (-d.z <= 0.0f || std::fabs(d.x) > -d.z * 0.999f || std::fabs(d.y) > -d.z * 0.999f)
            continue;
        ++inCone;
        EXPECT_LE(std::fabs(projected[i].x), 1.0f + 1e-4f) << i;
        EXPECT_LE(std::fabs(projected[i].y), 1.0f + 1e-4f) << i;
    }
    EXPECT_GT(inCone, 0);

    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    PXCamera_SetFovUnits(&camera, 1024);
    EXPECT_NEAR(camera.fov, 1.5707963f, 1e-5f);
    camera.fov = 1.0f;
    EXPECT_EQ(PXCamera_GetFovUnits(&camera), 651);  // truncated toward zero
    camera.fov = -1.0f;
    EXPECT_EQ(PXCamera_GetFovUnits(&camera), -651);

    // Points from depth 0.25 on: the eye moves back 0.75.
    const pvector eye(0.0f, 0.0f, 0.0f);
    const pvector near[] = {pvector(0.0f, 0.25f, 0.0f), pvector(1.0f, 5.0f, 0.5f), pvector(-1.0f, 9.0f, -0.5f)};
    tPXShadowPerspective fit;
    PXShadow_FitPerspective(eye, near, 3, &fit);
    ASSERT_FALSE(fit.orthographic);
    const pvector moved = eye - fit.eye;
    EXPECT_NEAR(std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z), 0.75f, 1e-5f);
    EXPECT_NEAR(fit.nearPlane, 1.0f, 1e-5f);
    // All beyond depth 1: the eye stays.
    const pvector far[] = {pvector(0.0f, 2.0f, 0.0f), pvector(0.5f, 6.0f, 0.0f)};
    PXShadow_FitPerspective(eye, far, 2, &fit);
    EXPECT_EQ(fit.eye.x, 0.0f);
    EXPECT_EQ(fit.eye.y, 0.0f);
    // Points all around the eye sum to nothing: no axis, orthographic.
    const pvector around[] = {pvector(1.0f, 0.0f, 0.0f), pvector(-1.0f, 0.0f, 0.0f)};
    PXShadow_FitPerspective(eye, around, 2, &fit);
    EXPECT_TRUE(fit.orthographic);
}

}  // namespace
