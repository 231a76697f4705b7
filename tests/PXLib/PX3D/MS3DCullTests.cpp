/*
 * Checks view culling and bounding volumes against cases worked out by hand. The fixture rebuilds
 * the camera before each test, and since the cull calls take no camera, they depend on the planes
 * left by the latest build. Boxes and spheres are then placed around those planes, directly or
 * through a matrix, and the returned verdict is compared. The bounds test needs no camera and
 * works on bare point lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MS3DCull.h"
#include "PXCamera.h"

namespace {

// The default camera at the origin looking along +y, 640 x 480: the near
// plane is exactly y = 32 (normal (0, -1, 0)), the far plane y = 131073.
class CullFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXScreen_ResetCamera(&camera);
        PXCamera_Build(&camera, tPXCameraViewport{640, 480, {0, 0, 640, 480}});
    }
    pxcamera camera;
};

TEST_F(CullFixture, PlanesPointOutOfTheFrustum)
{
    const float (*planes)[4] = MS3D_GetFrustumPlanes();
    EXPECT_EQ(planes[4][1], -1.0f);
    // A point's distance is normal * point + d, positive outside: y = 0 gives 32 (outside the near
    // plane), y = 1000 gives -968 (inside).
    EXPECT_EQ(planes[4][3], 32.0f);
    EXPECT_EQ(planes[5][1], 1.0f);
    EXPECT_EQ(planes[5][3], -131073.0f);
    // left, right, top, bottom: outward along -x, +x, +z, -z.
    EXPECT_LT(planes[0][0], 0.0f);
    EXPECT_GT(planes[1][0], 0.0f);
    EXPECT_GT(planes[2][2], 0.0f);
    EXPECT_LT(planes[3][2], 0.0f);
    // Unit normals make the plane value a true distance, which the sphere cases compare with a
    // radius.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::sqrt(planes[i][0] * planes[i][0] + planes[i][1] * planes[i][1] + planes[i][2] * planes[i][2]),
                    1.0f, 1e-6f);
}

TEST_F(CullFixture, BoxTests)
{
    struct Case {
        const char* what;
        tPXBox box;
        int32_t fast, full;
    };
    // A box that merely touches a plane counts as outside: a top of y = 32 gives -32 + 32 = 0 and
    // is culled. In the straddling case the fast test answers onscreen where the full one answers
    // scissored.
    const Case cases[] = {
        {"inside", {{-10, 900, -10}, {10, 1100, 10}}, PXCULL_ONSCREEN, PXCULL_ONSCREEN},
        {"straddles the left plane", {{-5000, 900, -10}, {0, 1100, 10}}, PXCULL_ONSCREEN, PXCULL_SCISSORED},
        {"touches the near plane from outside", {{-1, 0, -1}, {1, 32, 1}}, PXCULL_CULLED, PXCULL_CULLED},
        {"behind", {{-10, -1100, -10}, {10, -900, 10}}, PXCULL_CULLED, PXCULL_CULLED},
        {"beyond the far plane", {{-10, 131073, -10}, {10, 140000, 10}}, PXCULL_CULLED, PXCULL_CULLED},
    };
    const msmatrix* identity = PXMatrix_GetIdentity();
    for (const Case& c : cases) {
        EXPECT_EQ(MS3D_CullBoxFast(identity, &c.box), c.fast) << c.what;
        pvector corners[8];
        MS3D_GetBoxCorners(&c.box, identity, corners);
        EXPECT_EQ(MS3D_CullBox(identity, corners, true), c.full) << c.what;
    }

    // The same box given in object space under a translation.
    msmatrix moved;
    PXMatrix_Translation(&moved, 0, 1000, 0);
    const tPXBox local{{-10, -100, -10}, {10, 100, 10}};
    EXPECT_EQ(MS3D_CullBoxFast(&moved, &local), PXCULL_ONSCREEN);
    pvector corners[8];
    // Identity keeps these corners in object space, so the matrix given to the cull call does the
    // moving: y -100..100 becomes 900..1100, and later -1100..-900 with the same corners.
    MS3D_GetBoxCorners(&local, identity, corners);
    EXPECT_EQ(MS3D_CullBox(&moved, corners, false), PXCULL_ONSCREEN);
    PXMatrix_Translation(&moved, 0, -1000, 0);
    EXPECT_EQ(MS3D_CullBox(&moved, corners, false), PXCULL_CULLED);
}

TEST_F(CullFixture, SphereTests)
{
    msmatrix scale2;
    PXMatrix_Scaling(&scale2, 2, 2, 2);
    const msmatrix* identity = PXMatrix_GetIdentity();
    struct Case {
        const char* what;
        const msmatrix* matrix;
        tPXSphere sphere;
        int32_t result;
    };
    // At y = 22 the distance is 10, equal to the radius, and the sphere is kept; 21.5 gives 10.5
    // and is culled. Under scale 2, y = -60 lands at -120, distance 152, which a radius of 200
    // reaches and 100 would not. For the last case the distance is 30032: 20000 falls short, while
    // a doubled 40000 would have reached.
    const Case cases[] = {
        {"inside", identity, {{0, 1000, 0}, 10}, PXCULL_ONSCREEN},
        {"d = r outside the near plane is kept", identity, {{0, 22, 0}, 10}, PXCULL_SCISSORED},
        {"d just above r is culled", identity, {{0, 21.5f, 0}, 10}, PXCULL_CULLED},
        {"radius 100 becomes 200 under scale 2", &scale2, {{0, -60, 0}, 100}, PXCULL_SCISSORED},
        {"radius 20000 stays 20000 under scale 2", &scale2, {{0, -15000, 0}, 20000}, PXCULL_CULLED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MS3D_CullSphere(c.matrix, &c.sphere, true), c.result) << c.what;
}

TEST(MS3DBounds, ComputeBounds)
{
    struct Case {
        const char* what;
        std::vector<float> points;
        pvector centre;
        float radius;
        pvector min, max;
    };
    // The smaller of two candidate spheres is expected. For the triangle the box's half diagonal
    // is sqrt(1 + 0.01), about 1.005, so radius 1 wins. A single point gets a tiny radius instead
    // of zero.
    const Case cases[] = {
        {"one point", {3, 4, 5}, {3, 4, 5}, 1e-8f, {3, 4, 5}, {3, 4, 5}},
        {"unit square: the box's sphere is smaller", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0.5f, 0.5f, 0},
         std::sqrt(2.0f) / 2, {0, 0, 0}, {1, 1, 0}},
        {"flat triangle: the grown sphere is smaller", {0, 0, 0, 2, 0, 0, 1, 0.2f, 0}, {1, 0, 0}, 1.0f, {0, 0, 0},
         {2, 0.2f, 0}},
    };
    for (const Case& c : cases) {
        tPXSphere sphere;
        tPXBox box;
        MS3D_ComputeBounds(c.points.data(), int(c.points.size() / 3), &sphere, &box);
        EXPECT_NEAR(sphere.centre.x, c.centre.x, 1e-6f) << c.what;
        EXPECT_NEAR(sphere.centre.y, c.centre.y, 1e-6f) << c.what;
        EXPECT_NEAR(sphere.centre.z, c.centre.z, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(sphere.radius, c.radius) << c.what;
        EXPECT_EQ(box.min.x, c.min.x);
        EXPECT_EQ(box.max.y, c.max.y);
        EXPECT_EQ(box.max.z, c.max.z);
    }
    const tPXBox box{{0, 0, 0}, {1, 3, 2}};
    EXPECT_EQ(box.GetMaxExtent(), 3.0f);
}

} // namespace
