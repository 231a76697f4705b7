/*
 * Checks the camera's arithmetic without creating a screen. PXCamera_Build turns position, target
 * and lens into matrices, axes and pixel-ray vectors, which the tests compare with values worked
 * out by hand. Each test starts from PXScreen_ResetCamera, whose defaults look along +y with z up,
 * changes some fields and, past the first test, builds against a viewport from FullScreen. Points
 * are then carried through the result with PXCamera_WorldToScreen or PXMath_Vec3Transform. The
 * frustum planes are state outside the camera that a build also sets, so a refused build has to
 * leave both as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MS3DCull.h"
#include "PXCamera.h"

namespace {

// The whole render area, centred on the 640 x 480 virtual screen.
tPXCameraViewport FullScreen(float width, float height)
{
    // An area larger than the virtual screen gets a negative origin: 800 x 600 gives (640 - 800) /
    // 2 = -80 and (480 - 600) / 2 = -60, so the rectangle runs from (-80, -60) to (720, 540).
    const float x0 = (640.0f - width) / 2, y0 = (480.0f - height) / 2;
    return tPXCameraViewport{width, height, {x0, y0, x0 + width, y0 + height}};
}

// False as soon as one element is infinite or not a number, as a division by zero in the build
// would leave it.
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
    // In radians and for the full vertical angle: 37 degrees.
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
        // Each view coordinate is the point's offset from the camera measured along one axis. In
        // the second case the offset is (-100, -7, 10), which gives -7 along right, 10 along
        // trueUp and -100 along back.
        PXMath_Vec3Transform(&v, &c.point, &camera.view);
        EXPECT_NEAR(v.x, c.inView.x, 1e-4f);
        EXPECT_NEAR(v.y, c.inView.y, 1e-4f);
        EXPECT_NEAR(v.z, c.inView.z, 1e-4f);
    }
}

// The depth terms map the near plane to 0 and the far plane to 1, exactly:
// m22 = -f / (f - n), m32 = -n f / (f - n); the virtual-screen depth is the
// negated device depth.
TEST(PXCamera, DepthMappingIsPinned)
{
    struct Case {
        float nearZ, farZ;
        float m22, m32;
        float distance, depth;  // a point at this distance ahead, its device depth
    };
    // Worked for near 100, far 1100 and a point 400 ahead: view z is -400, so clip z is 400 * 1.1
    // - 110 = 330, clip w is 400, and 330 / 400 = 0.825.
    const Case cases[] = {
        {32.0f, 131073.0f, -131073.0f / 131041.0f, -32.0f * 131073.0f / 131041.0f, 64.0f, 0.5001221f},
        {100.0f, 1100.0f, -1.1f, -110.0f, 400.0f, 0.825f},
        {100.0f, 1100.0f, -1.1f, -110.0f, 1100.0f, 1.0f},
        {10.0f, 20.0f, -2.0f, -20.0f, 10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.farZ);
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.nearPlane = c.nearZ;
        camera.farPlane = c.farZ;
        ASSERT_TRUE(PXCamera_Build(&camera, FullScreen(640, 480)));
        EXPECT_FLOAT_EQ(camera.projection.m[2][2], c.m22);
        EXPECT_FLOAT_EQ(camera.projection.m[3][2], c.m32);
        // This -1 copies the negated view z into w, so w is the distance ahead and the divide by
        // it gives the perspective.
        EXPECT_EQ(camera.projection.m[2][3], -1.0f);
        EXPECT_EQ(camera.projection.m[3][3], 0.0f);
        // The reset camera stands at the origin and looks along +y, so y is the distance ahead.
        const pvector ahead(0, c.distance, 0);
        pvector screen;
        PXCamera_WorldToScreen(camera, ahead, &screen, nullptr, 640, 480, 0, 0);
        EXPECT_NEAR(screen.z, -c.depth, 1e-6f);
        // Clip z over w through the view-projection agrees.
        pvector clip;
        PXMath_Vec3Transform(&clip, &ahead, &camera.viewProjection);
        EXPECT_NEAR(clip.z / clip.w, c.depth, 1e-6f);
    }
}

// A lens that gives no finite matrices is refused: the camera keeps its last
// good build and the frustum its planes, so culling still works.
TEST(PXCamera, DegenerateLensesAreRefusedAndTheLastGoodBuildStays)
{
    struct Case {
        const char* what;
        void (*spoil)(pxcamera*);
    };
    // Each case makes a divisor zero: far less near, the sine of half the field of view, the
    // aspect, or the width or height of the window.
    const Case cases[] = {
        {"near at far", [](pxcamera* c) { c->nearPlane = c->farPlane = 500.0f; }},
        {"no field of view", [](pxcamera* c) { c->fov = 0.0f; }},
        {"no aspect", [](pxcamera* c) { c->aspect = 0.0f; }},
        {"window without width", [](pxcamera* c) { PXScreen_SetCameraWindow(c, 50, 50, -10, 10); }},
        {"window without height", [](pxcamera* c) { PXScreen_SetCameraWindow(c, -50, 50, 10, 10); }},
        {"orthographic near at far", [](pxcamera* c) {
             // A window makes the projection orthographic, which needs a depth range with some
             // extent just as the perspective does.
             PXScreen_SetCameraWindow(c, -50, 50, -10, 10);
             c->nearPlane = c->farPlane = 500.0f;
         }},
    };
    const msmatrix* identity = PXMatrix_GetIdentity();
    // Lies 900 to 1100 units behind the good camera, so it is culled only if the planes still
    // describe a usable frustum.
    const tPXBox behind{{-10, -1100, -10}, {10, -900, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        ASSERT_TRUE(PXCamera_Build(&camera, FullScreen(640, 480)));
        const pxcamera good = camera;
        float planes[kMS3D_FrustumPlaneCount][4];
        std::memcpy(planes, MS3D_GetFrustumPlanes(), sizeof planes);

        c.spoil(&camera);
        camera.position.Set(0, 0, 100);  // a move that must not be half taken
        EXPECT_FALSE(PXCamera_Build(&camera, FullScreen(640, 480)));
        for (const msmatrix* m : {&camera.view, &camera.projection, &camera.viewProjection, &camera.inverseView})
            EXPECT_TRUE(Finite(*m));
        // Compared byte for byte: matrices built anew from the moved position would be finite too,
        // but would differ from the kept ones.
        EXPECT_EQ(std::memcmp(&camera.view, &good.view, sizeof good.view), 0);
        EXPECT_EQ(std::memcmp(&camera.projection, &good.projection, sizeof good.projection), 0);
        EXPECT_EQ(std::memcmp(&camera.viewProjection, &good.viewProjection, sizeof good.viewProjection), 0);
        EXPECT_EQ(std::memcmp(&camera.pixelOrigin, &good.pixelOrigin, sizeof good.pixelOrigin), 0);
        // The planes are shared and not part of the camera, so they need a check of their own.
        EXPECT_EQ(std::memcmp(planes, MS3D_GetFrustumPlanes(), sizeof planes), 0);
        EXPECT_EQ(MS3D_CullBoxFast(identity, &behind), PXCULL_CULLED);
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
    // The cotangent of half the field of view scales y; x is divided by the aspect as well, so
    // that pixels stay square.
    const float c = std::cos(camera.fov / 2) / std::sin(camera.fov / 2);
    EXPECT_FLOAT_EQ(camera.projection.m[1][1], c);
    EXPECT_FLOAT_EQ(camera.projection.m[0][0], c / camera.aspect);

    EXPECT_EQ(PXScreen_SetCameraWindow(&camera, -100, 100, -50, 50), 1);
    PXCamera_Build(&camera, FullScreen(640, 480));
    // The window is 200 wide and 100 high and maps to a clip range of 2: 2 / 200 = 0.01 and 2 /
    // 100 = 0.02. The orthographic w stays 1, hence the 0 and 1 in the last column below.
    EXPECT_FLOAT_EQ(camera.projection.m[0][0], 0.01f);
    EXPECT_FLOAT_EQ(camera.projection.m[1][1], 0.02f);
    EXPECT_EQ(camera.projection.m[2][3], 0.0f);
    EXPECT_EQ(camera.projection.m[3][3], 1.0f);

    // An all-zero window takes the window away: the call answers 0 and the next build is a
    // perspective again.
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
    // The centre is in virtual-screen units. The 320 x 240 area spans (160, 120) to (480, 360)
    // with its middle at (320, 240), so (300, 260) moves the lens 20 left and 20 down.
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
            // pixelOrigin is the world point of pixel (0, 0), and the two steps move it by one
            // pixel across and one down.
            const pvector world = camera.pixelOrigin + camera.pixelStepX * px[0] + camera.pixelStepY * px[1];
            // Push it out along its ray so it is well inside the frustum.
            const pvector far = camera.position + (world - camera.position) * 50.0f;
            pvector screen;
            float invDepth = 0;
            PXCamera_WorldToScreen(camera, far, &screen, &invDepth, c.width, c.height, viewport.rect[0],
                                   viewport.rect[1]);
            // The projected point is in virtual units, so the viewport's corner is added to the
            // pixel: pixel 0 of the 800-wide area lies at x = -80.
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
    // A point behind the camera still gets finite coordinates, so only the sign of invDepth tells
    // it apart: negative ahead, positive behind.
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
    // The mirror in the plane z = 0 takes height 30 to -30, which is 130 below the camera at
    // height 100. The distance ahead stays 200.
    EXPECT_NEAR(v.y, -130.0f, 1e-3f);
    EXPECT_NEAR(v.z, -200.0f, 1e-3f);
}

} // namespace
