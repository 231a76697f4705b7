#include <gtest/gtest.h>

#include <cmath>

#include "PXCamera.h"

namespace {

// The whole render area, centred on the 640 x 480 virtual screen.
tPXCameraViewport FullScreen(float width, float height)
{
    const float x0 = (640.0f - width) / 2, y0 = (480.0f - height) / 2;
    return tPXCameraViewport{width, height, {x0, y0, x0 + width, y0 + height}};
}

bool Finite(const msmatrix& m)
{
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

TEST(PXCamera, ResetGivesTheDefaults)
{
    pxcamera camera;
    EXPECT_EQ(PXScreen_ResetCamera(&camera), 0);
    EXPECT_EQ(camera.target.y, 1.0f);
    EXPECT_EQ(camera.up.z, 1.0f);
    EXPECT_EQ(camera.automatic, 1);
    EXPECT_FLOAT_EQ(camera.fov, 0.6457718f);
    EXPECT_EQ(camera.nearPlane, 32.0f);
    EXPECT_EQ(camera.farPlane, 131073.0f);
    EXPECT_EQ(camera.zoomX, 1.0f);
    PXCamera_SetFov(&camera, 1.0f);
    EXPECT_EQ(camera.GetFov(), 1.0f);
}

TEST(PXCamera, ViewIsARightHandedLookAtWithZUp)
{
    struct Case {
        pvector position, target;
        pvector right, trueUp, back;
        pvector point, inView;
    };
    const Case cases[] = {
        // Looking along +y from the origin: x right, z up, y ahead is -z in view.
        {{0, 0, 0}, {0, 10, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {3, 100, 5}, {3, 5, -100}},
        // Looking along -x from (100, 0, 50).
        {{100, 0, 50}, {0, 0, 50}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, -7, 60}, {-7, 10, -100}},
        // Target at the position: every axis zero, no division by zero.
        {{5, 5, 5}, {5, 5, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position = c.position;
        camera.target = c.target;
        PXCamera_Build(&camera, FullScreen(640, 480));
        EXPECT_TRUE(Finite(camera.view));
        const pvector* got[3] = {&camera.right, &camera.trueUp, &camera.back};
        const pvector* want[3] = {&c.right, &c.trueUp, &c.back};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i]->x, want[i]->x, 1e-6f);
            EXPECT_NEAR(got[i]->y, want[i]->y, 1e-6f);
            EXPECT_NEAR(got[i]->z, want[i]->z, 1e-6f);
        }
        pvector v;
        PXMath_Vec3Transform(&v, &c.point, &camera.view);
        EXPECT_NEAR(v.x, c.inView.x, 1e-4f);
        EXPECT_NEAR(v.y, c.inView.y, 1e-4f);
        EXPECT_NEAR(v.z, c.inView.z, 1e-4f);
    }
}

TEST(PXCamera, ProjectionPerspectiveAndWindow)
{
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    PXCamera_Build(&camera, FullScreen(640, 480));
    EXPECT_EQ(camera.projection.m[2][0], 0.0f);  // centred: no off-centre terms
    EXPECT_EQ(camera.projection.m[2][1], 0.0f);
    EXPECT_EQ(camera.projection.m[2][3], -1.0f);
    const float c = std::cos(camera.fov / 2) / std::sin(camera.fov / 2);
    EXPECT_FLOAT_EQ(camera.projection.m[1][1], c);
    EXPECT_FLOAT_EQ(camera.projection.m[0][0], c / camera.aspect);

    EXPECT_EQ(PXScreen_SetCameraWindow(&camera, -100, 100, -50, 50), 1);
    PXCamera_Build(&camera, FullScreen(640, 480));
    EXPECT_FLOAT_EQ(camera.projection.m[0][0], 0.01f);
    EXPECT_FLOAT_EQ(camera.projection.m[1][1], 0.02f);
    EXPECT_EQ(camera.projection.m[2][3], 0.0f);
    EXPECT_EQ(camera.projection.m[3][3], 1.0f);

    EXPECT_EQ(PXScreen_SetCameraWindow(&camera, 0, 0, 0, 0), 0);
    PXCamera_Build(&camera, FullScreen(640, 480));
    EXPECT_EQ(camera.projection.m[2][3], -1.0f);
}

// The pixel rays and the projection agree: the world point of a pixel on the
// near plane projects back onto that pixel, for centred and moved lenses.
TEST(PXCamera, PixelRaysProjectBackOntoTheirPixels)
{
    struct Case {
        float width, height, centreX, centreY;
    };
    const Case cases[] = {{640, 480, 320, 240}, {800, 600, 320, 240}, {320, 240, 300, 260}};
    for (const Case& c : cases) {
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position.Set(10, -400, 120);
        camera.target.Set(60, 0, 20);
        camera.aspect = c.width / c.height;
        camera.centreX = c.centreX;
        camera.centreY = c.centreY;
        const tPXCameraViewport viewport = FullScreen(c.width, c.height);
        PXCamera_Build(&camera, viewport);
        const float pixels[][2] = {{0, 0}, {c.width, c.height}, {c.width / 4, c.height * 0.75f}};
        for (const auto& px : pixels) {
            const pvector world = camera.pixelOrigin + camera.pixelStepX * px[0] + camera.pixelStepY * px[1];
            // Push it out along its ray so it is well inside the frustum.
            const pvector far = camera.position + (world - camera.position) * 50.0f;
            pvector screen;
            float invDepth = 0;
            PXCamera_WorldToScreen(camera, far, &screen, &invDepth, c.width, c.height, viewport.rect[0],
                                   viewport.rect[1]);
            EXPECT_NEAR(screen.x, viewport.rect[0] + px[0], 0.05f) << c.width;
            EXPECT_NEAR(screen.y, viewport.rect[1] + px[1], 0.05f) << c.width;
            EXPECT_LT(invDepth, 0.0f);
        }
    }
}

TEST(PXCamera, PointsBehindTheCameraStillProject)
{
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    PXCamera_Build(&camera, FullScreen(640, 480));
    pvector screen;
    float invDepth = 0;
    PXCamera_WorldToScreen(camera, pvector(0, 500, 0), &screen, &invDepth, 640, 480, 0, 0);
    EXPECT_FLOAT_EQ(screen.x, 320.0f);
    EXPECT_FLOAT_EQ(screen.y, 240.0f);
    EXPECT_LT(invDepth, 0.0f);
    PXCamera_WorldToScreen(camera, pvector(10, -500, 0), &screen, &invDepth, 640, 480, -80, 0);
    EXPECT_GT(invDepth, 0.0f);
    EXPECT_TRUE(std::isfinite(screen.x));
}

TEST(PXCamera, ReflectionMirrorsTheWorldBeforeTheView)
{
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position.Set(0, 0, 100);
    camera.target.Set(0, 100, 100);
    const pvector ground(0, 0, 1);
    PXScreen_SetCameraReflection(&camera, &ground, 0.0f, 1);
    PXCamera_Build(&camera, FullScreen(640, 480));
    // A point at height 30 is seen where height -30 would be without the mirror.
    pvector v;
    const pvector point(0, 200, 30);
    PXMath_Vec3Transform(&v, &point, &camera.view);
    EXPECT_NEAR(v.y, -130.0f, 1e-3f);
    EXPECT_NEAR(v.z, -200.0f, 1e-3f);
}

} // namespace
