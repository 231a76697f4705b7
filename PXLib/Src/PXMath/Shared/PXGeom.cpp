/*
 * Tests points against axis-aligned boxes and segments, and fits a box around a transformed box.
 * The distance functions build on the other point queries and give either the true or the squared
 * distance, the latter without a square root.
 */
#include "PXGeom.h"

#include <cmath>

// The comparisons are strict, so a point on a face counts as outside.
bool PXGeom_PointInBox(const pvector& p, const pvector& min, const pvector& max)
{
    return p.x > min.x && p.x < max.x && p.y > min.y && p.y < max.y && p.z > min.z && p.z < max.z;
}

float PXGeom_PointBoxDistance(const pvector& p, const pvector& min, const pvector& max, bool squared)
{
    if (PXGeom_PointInBox(p, min, max))
        return 0.0f;
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // For a box from 0 to 1 on each axis, point (4, 5, 0.5) clamps to (1, 1, 0.5), giving 25
    // squared or 5.
    const pvector c(clamp(p.x, min.x, max.x), clamp(p.y, min.y, max.y), clamp(p.z, min.z, max.z));
    const float d = (p - c).LengthSq();
    return squared ? d : std::sqrt(d);
}

float PXGeom_ClosestPointOnSegment(const pvector& p, const pvector& a, const pvector& b, pvector* out)
{
    const pvector ab = b - a;
    const float len = ab.LengthSq();
    // This is the squared length: segments shorter than 0.01 count as the point a, which also
    // avoids dividing by zero.
    if (len < 0.0001f) {
        out->SetXYZ(a);
        return 0.0f;
    }
    const float t = (p - a).Dot(ab) / len;
    if (t < 0.0f) {
        out->SetXYZ(a);
        return 0.0f;
    }
    if (t > 1.0f) {
        out->SetXYZ(b);
        return 1.0f;
    }
    out->SetXYZ(a + ab * t);
    return t;
}

float PXGeom_PointSegmentDistance(const pvector& p, const pvector& a, const pvector& b, pvector* closest, float* outT,
                                  bool squared)
{
    pvector c;
    const float t = PXGeom_ClosestPointOnSegment(p, a, b, &c);
    if (closest)
        closest->SetXYZ(c);
    if (outT)
        *outT = t;
    const float d = (p - c).LengthSq();
    return squared ? d : std::sqrt(d);
}

void PXGeom_TransformBox(pvector* min, pvector* max, const msmatrix& m)
{
    const pvector centre = (*min + *max) * 0.5f;
    const float half[3] = {(max->x - min->x) * 0.5f, (max->y - min->y) * 0.5f, (max->z - min->z) * 0.5f};
    pvector c;
    PXMath_Vec3Transform(&c, &centre, &m);
    // Row j is the image of axis j, so output axis k gathers column k.
    float extent[3];
    // Absolute values give the largest reach over the eight corners, so the new box encloses them
    // all.
    for (int k = 0; k < 3; ++k)
        extent[k] = std::fabs(m.m[0][k]) * half[0] + std::fabs(m.m[1][k]) * half[1] + std::fabs(m.m[2][k]) * half[2];
    min->Set(c.x - extent[0], c.y - extent[1], c.z - extent[2]);
    max->Set(c.x + extent[0], c.y + extent[1], c.z + extent[2]);
}
