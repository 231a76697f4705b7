// Frustum planes from the current camera, box and sphere cull tests, and the
// bounds of point sets.

#include "MS3DCull.h"

#include "PXCamera.h"
#include "PXMath.h"

#include <cmath>

namespace {

// Each plane is a normal and a distance term, in the order left, right, top, bottom, near, far,
// with normals pointing out of the view. Both SetFrustum functions overwrite this one set and the
// cull tests read it, so a frustum has to be set first: with the initial zeros each distance is 0,
// and the box tests cull whatever they are given.
float g_planes[kMS3D_FrustumPlaneCount][4];

void SetPlane(float* plane, const pvector& normal, const pvector& point)
{
    plane[0] = normal.x;
    plane[1] = normal.y;
    plane[2] = normal.z;
    plane[3] = -normal.Dot(point);
}

// Negative inside, positive outside. The value is a true distance only while the normal has unit
// length, which the sphere test needs when it compares with a radius.
float Distance(const float* plane, const pvector& p)
{
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

pvector Point(const float* p)
{
    return pvector(p[0], p[1], p[2]);
}

} // namespace

float tPXBox::GetMaxExtent() const
{
    return PXMath_Max(PXMath_Max(max.x - min.x, max.y - min.y), max.z - min.z);
}

// Needs the pixel rays already built for this camera. The rays run from the eye to the near plane
// corners: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
void MS3D_SetFrustumFromCamera(const pxcamera& camera, float width, float height)
{
    pvector rays[4];
    rays[0] = camera.pixelOriginRay;
    rays[1] = camera.pixelOriginRay + camera.pixelStepX * width;
    rays[2] = camera.pixelOriginRay + camera.pixelStepY * height;
    rays[3] = rays[1] + camera.pixelStepY * height;
    pvector eye = camera.position;
    pvector forward = camera.direction;
    if (camera.reflectionOn) {
        pvector p;
        PXMath_Vec3Transform(&p, &eye, &camera.reflection);
        eye = pvector(p.x, p.y, p.z);
        PXMath_Vec3TransformNormal(&forward, &camera.direction, &camera.reflection);
        for (pvector& r : rays) {
            const pvector in = r;
            PXMath_Vec3TransformNormal(&r, &in, &camera.reflection);
        }
    }

    // The order of each product makes the normal point outward. Looking down -z, top left
    // (-1,1,-1) cross bottom left (-1,-1,-1) gives (-2,0,2), which is negative for the point
    // (0,0,-1) in view.
    pvector sides[4] = {rays[0].Cross(rays[2]), rays[3].Cross(rays[1]), rays[1].Cross(rays[0]), rays[2].Cross(rays[3])};
    for (int i = 0; i < 4; ++i) {
        sides[i].Normalize();
        // A mirror reverses handedness, so products of mirrored rays point inward until negated.
        if (camera.reflectionOn)
            sides[i].Negate();
        SetPlane(g_planes[i], sides[i], eye);
    }
    pvector backward = forward;
    backward.Negate();
    // The corner rays end on the near plane, so any one of them gives a point on it; the far plane
    // is measured from the eye along the view direction.
    SetPlane(g_planes[4], backward, eye + rays[1]);
    SetPlane(g_planes[5], forward, eye + forward * camera.farPlane);
}

void MS3D_SetFrustumFromMatrix(const msmatrix& viewProjection)
{
    // Clip x = p . column 0 and so on. A point is inside where w + x, w - x,
    // w - y, w + y, z and w - z are all at least 0 (left, right, top,
    // bottom, near, far); the planes here point out, so each is the negated
    // sum of w's column (or none, for near) and the signed axis column.
    struct tRow {
        float w;
        int axis;
        float sign;
    };
    static constexpr tRow kRows[kMS3D_FrustumPlaneCount] = {{1, 0, 1}, {1, 0, -1}, {1, 1, -1},
                                                            {1, 1, 1},  {0, 2, 1}, {1, 2, -1}};
    const auto& m = viewProjection.m;
    for (int i = 0; i < kMS3D_FrustumPlaneCount; ++i) {
        float* plane = g_planes[i];
        for (int k = 0; k < 4; ++k)
            plane[k] = -(kRows[i].w * m[k][3] + kRows[i].sign * m[k][kRows[i].axis]);
        // Scales the distance term with the normal, so that distances come out in world units. A
        // zero normal is left as it is to avoid dividing by zero.
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (length > 0.0f)
            for (int k = 0; k < 4; ++k)
                plane[k] /= length;
    }
}

const float (*MS3D_GetFrustumPlanes())[4]
{
    return g_planes;
}

// Transforms one corner and reaches the others by adding scaled matrix rows, which holds for a
// matrix without perspective. Bit 0 of the corner index picks max x, bit 1 max y, bit 2 max z:
// corner 5 is max x, min y, max z.
void MS3D_GetBoxCorners(const tPXBox* box, const msmatrix* matrix, pvector* corners)
{
    pvector p;
    PXMath_Vec3Transform(&p, &box->min, matrix);
    const pvector ex = Point(matrix->m[0]) * (box->max.x - box->min.x);
    const pvector ey = Point(matrix->m[1]) * (box->max.y - box->min.y);
    const pvector ez = Point(matrix->m[2]) * (box->max.z - box->min.z);
    corners[0] = p;  // keeps the w of the transform
    corners[1] = p + ex;
    corners[2] = p + ey;
    corners[3] = p + ex + ey;
    corners[4] = p + ez;
    corners[5] = p + ex + ez;
    corners[6] = p + ey + ez;
    corners[7] = p + ex + ey + ez;
}

// Culls only when one plane has all eight corners on or outside it. A box partly in view is
// reported as on screen too, which lets the corner loop stop at the first inside corner.
int32_t MS3D_CullBoxFast(const msmatrix* matrix, const tPXBox* box)
{
    pvector corners[8];
    MS3D_GetBoxCorners(box, matrix, corners);
    for (const float* plane : g_planes) {
        bool anyInside = false;
        for (const pvector& c : corners) {
            if (Distance(plane, c) < 0.0f) {
                anyInside = true;
                break;
            }
        }
        if (!anyInside)
            return PXCULL_CULLED;
    }
    return PXCULL_ONSCREEN;
}

int32_t MS3D_CullBox(const msmatrix* matrix, const pvector* corners, bool /*allowPartial*/)
{
    pvector moved[8];
    const pvector* points = corners;
    // Compares addresses, not contents: an identity matrix stored elsewhere gives the same points,
    // only after eight transforms.
    if (matrix != PXMatrix_GetIdentity()) {
        for (int i = 0; i < 8; ++i)
            PXMath_Vec3Transform(&moved[i], &corners[i], matrix);
        points = moved;
    }
    bool allInside = true;
    for (const float* plane : g_planes) {
        int inside = 0;
        for (int i = 0; i < 8; ++i)
            inside += Distance(plane, points[i]) < 0.0f;
        if (inside == 0)
            return PXCULL_CULLED;
        // Full visibility needs all eight corners inside each plane. A single corner outside one
        // plane makes the answer scissored.
        allInside = allInside && inside == 8;
    }
    return allInside ? PXCULL_ONSCREEN : PXCULL_SCISSORED;
}

int32_t MS3D_CullSphere(const msmatrix* matrix, const tPXSphere* sphere, bool /*allowPartial*/)
{
    pvector centre = sphere->centre;
    float radius = sphere->radius;
    if (matrix != PXMatrix_GetIdentity()) {
        PXMath_Vec3Transform(&centre, &sphere->centre, matrix);
        if (radius < 10000.0f) {
            // Measure the radius again through a point on the sphere's diagonal.
            const float s = PXMath_SafeSqrt(radius * radius * 0.33333334f);
            // The offset (s, s, s) has the length of the radius: radius 3 gives s of about 1.732.
            // Under a uniform scale of 2 the moved point lies 6 from the moved centre, and that
            // becomes the radius.
            const pvector edge = sphere->centre + pvector(s, s, s);
            pvector moved;
            PXMath_Vec3Transform(&moved, &edge, matrix);
            radius = moved.Distance(centre);
        }
    }
    bool allInside = true;
    for (const float* plane : g_planes) {
        const float d = Distance(plane, centre);
        if (d > radius)
            return PXCULL_CULLED;
        allInside = allInside && d < -radius;
    }
    return allInside ? PXCULL_ONSCREEN : PXCULL_SCISSORED;
}

void MS3D_ComputeBounds(const float* points, int count, tPXSphere* sphere, tPXBox* box)
{
    // No points give an empty result instead of reading the first point, which the code below does
    // unconditionally.
    if (count <= 0 || !points) {
        *box = tPXBox();
        *sphere = tPXSphere{pvector(), 0.0f};
        return;
    }
    // Box, and the first point reaching each extreme.
    pvector lo = Point(points), hi = lo;
    int loAt[3] = {0, 0, 0}, hiAt[3] = {0, 0, 0};
    for (int i = 1; i < count; ++i) {
        const float* p = points + 3 * i;
        // Indexing from x reaches y and z, so the three members must stay adjacent floats in this
        // order.
        float* l = &lo.x;
        float* h = &hi.x;
        for (int a = 0; a < 3; ++a) {
            if (p[a] < l[a]) {
                l[a] = p[a];
                loAt[a] = i;
            }
            if (p[a] > h[a]) {
                h[a] = p[a];
                hiAt[a] = i;
            }
        }
    }
    box->min = lo;
    box->max = hi;

    // The extreme pair farthest apart starts the sphere.
    int pick = 0;
    float pickSq = (Point(points + 3 * hiAt[0]) - Point(points + 3 * loAt[0])).LengthSq();
    for (int a = 1; a < 3; ++a) {
        const float sq = (Point(points + 3 * hiAt[a]) - Point(points + 3 * loAt[a])).LengthSq();
        if (sq > pickSq) {
            pick = a;
            pickSq = sq;
        }
    }
    const pvector a = Point(points + 3 * loAt[pick]);
    const pvector b = Point(points + 3 * hiAt[pick]);
    pvector centre = (a + b) * 0.5f;
    float radius = PXMath_SafeSqrt(pickSq * 0.25f);

    for (int i = 0; i < count; ++i) {
        const pvector p = Point(points + 3 * i);
        const float sq = (p - centre).LengthSq();
        if (sq > radius * radius) {
            const float dist = PXMath_SafeSqrt(sq);
            // Grows the sphere just enough to hold its old extent and the new point. With centre
            // 0, radius 1 and a point at 3, the radius becomes 2 and the centre moves to 1,
            // covering -1 to 3. The distance exceeds the radius here, so the division is never by
            // zero.
            const float grown = (dist + radius) * 0.5f;
            centre = (centre * grown + p * (dist - grown)) * (1.0f / dist);
            radius = grown;
        }
    }

    // The sphere around the box holds the points as well, so the smaller of the two can be taken.
    const pvector boxCentre = (lo + hi) * 0.5f;
    const float boxRadius = PXMath_SafeSqrt((hi - lo).LengthSq() * 0.25f);
    if (boxRadius < radius) {
        sphere->centre = boxCentre;
        sphere->radius = boxRadius;
    } else {
        sphere->centre = centre;
        sphere->radius = radius;
    }
}
