// Shadow-map camera fitting. Work is in double precision on fixed arrays.
#include "PXShadow.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Turns angles in 1/4096 turns into radians in PXShadow_FitSpot.
constexpr double kShadowTwoPi = 6.283185307179586;
// The sine of the view-to-light angle below which the fit is orthographic.
constexpr double kShadowSideEpsilon = 1e-3;
// How far silhouette edges are swept toward the light. The volume's planes have no end, but its
// edges need finite end points to be clipped.
constexpr double kShadowExtrude = 1e6;
// Corner quads of the six faces: near, far, left, right, top, bottom.
constexpr int kShadowFaces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7},
                                    {1, 5, 6, 2}, {4, 5, 1, 0}, {3, 2, 6, 7}};

// The twelve edges of the same corners, each once: the faces' edge lists
// give each twice, and a clip of both halves adds nothing to a fit's bounds.
constexpr int kShadowEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The zero defaults matter: the sums in ShadowCentroid, ShadowFacePlane and
// PXShadow_FitPerspective start from them.
struct tShadowVec {
    double x = 0, y = 0, z = 0;
};

tShadowVec ShadowVec(const pvector& p)
{
    return {double(p.x), double(p.y), double(p.z)};
}
pvector ShadowPoint(const tShadowVec& v)
{
    return pvector(float(v.x), float(v.y), float(v.z));
}
tShadowVec operator+(tShadowVec a, tShadowVec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
tShadowVec operator-(tShadowVec a, tShadowVec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
tShadowVec operator*(tShadowVec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double ShadowDot(tShadowVec a, tShadowVec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Swapping the arguments flips the result, so the order in each call decides which way a frame's
// axis points.
tShadowVec ShadowCross(tShadowVec a, tShadowVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double ShadowLength(tShadowVec a)
{
    return std::sqrt(ShadowDot(a, a));
}
tShadowVec ShadowNormalise(tShadowVec a)
{
    const double l = ShadowLength(a);
    // A zero or NaN length gives the zero vector, and callers test for that to detect a direction
    // that does not exist.
    return l > 0 ? a * (1.0 / l) : tShadowVec{};
}

struct tShadowMatrix {
    // Points are row vectors here, so translation sits in row 3. The zero defaults let ShadowMul
    // accumulate and let the projections set just the elements they use.
    double m[4][4] = {};
    static tShadowMatrix Identity()
    {
        tShadowMatrix r;
        for (int i = 0; i < 4; ++i)
            r.m[i][i] = 1;
        return r;
    }
};

tShadowMatrix ShadowFrom(const msmatrix& a)
{
    tShadowMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][j];
    return r;
}

void ShadowTo(const tShadowMatrix& a, msmatrix* out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = float(a.m[i][j]);
}

// a · b: a applies first.
tShadowMatrix ShadowMul(const tShadowMatrix& a, const tShadowMatrix& b)
{
    tShadowMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// The point (w = 1) through the matrix, not divided.
void ShadowTransform(const tShadowMatrix& m, tShadowVec p, double out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
}

// The general inverse by Gauss-Jordan with partial pivoting; false when
// singular.
bool ShadowInverse(const tShadowMatrix& in, tShadowMatrix* out)
{
    // The left half holds the input and the right half the identity; the steps that turn the left
    // into the identity turn the right into the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = in.m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        // Taking the largest remaining element of the column as pivot keeps rounding errors small
        // and avoids a zero on the diagonal.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // Returns before out is written, so a caller must not read it after false.
        if (std::fabs(a[pivot][c]) < 1e-300)
            return false;
        for (int j = 0; j < 8; ++j)
            std::swap(a[c][j], a[pivot][j]);
        const double inv = 1.0 / a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] *= inv;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                // Copied first, because the loop below overwrites a[r][c] itself when j reaches c.
                const double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = a[i][j + 4];
    return true;
}

// The texture bias: clip x, y to [0, 1] (y down); depth less b.
tShadowMatrix ShadowBias(double b)
{
    // Clip (-1, 1) lands on (0, 0) and (1, -1) on (1, 1). The offsets are multiplied by w here, so
    // they are constant after the divide. b is added to the depth, which is why callers pass the
    // bias negated.
    tShadowMatrix r;
    r.m[0][0] = 0.5;
    r.m[1][1] = -0.5;
    r.m[2][2] = 1.0;
    r.m[3][0] = 0.5;
    r.m[3][1] = 0.5;
    r.m[3][2] = b;
    r.m[3][3] = 1.0;
    return r;
}

// A point is outside when n · p + d is above zero. Normal (1, 0, 0) through x = 5 gives d = -5, so
// x = 7 scores 2 and is outside.
tPXShadowPlane ShadowPlaneThrough(tShadowVec normal, tShadowVec point)
{
    tPXShadowPlane p;
    p.n = ShadowPoint(normal);
    p.d = float(-ShadowDot(normal, point));
    return p;
}

// A plane through the quad, facing away from `inside`.
tPXShadowPlane ShadowFacePlane(const pvector corners[8], const int face[4], tShadowVec inside)
{
    const tShadowVec a = ShadowVec(corners[face[0]]), b = ShadowVec(corners[face[1]]), c = ShadowVec(corners[face[2]]),
                     d = ShadowVec(corners[face[3]]);
    // Newell's normal copes with a degenerate corner.
    tShadowVec n;
    const tShadowVec q[4] = {a, b, c, d};
    // Sums over the four edges; two corners that coincide add nothing, and the other edges still
    // give the normal.
    for (int i = 0; i < 4; ++i) {
        const tShadowVec& u = q[i];
        const tShadowVec& v = q[(i + 1) % 4];
        n.x += (u.y - v.y) * (u.z + v.z);
        n.y += (u.z - v.z) * (u.x + v.x);
        n.z += (u.x - v.x) * (u.y + v.y);
    }
    n = ShadowNormalise(n);
    const tShadowVec centre = (a + b + c + d) * 0.25;
    // The inside point settles the sign, so the winding of the face tables does not matter.
    if (ShadowDot(n, inside - centre) > 0)
        n = n * -1.0;
    return ShadowPlaneThrough(n, centre);
}

void ShadowUniqueEdges(const pvector corners[8], tPXShadowSegment out[12])
{
    for (int e = 0; e < 12; ++e)
        out[e] = {corners[kShadowEdges[e][0]], corners[kShadowEdges[e][1]]};
}

// The mean of the corners lies within a convex body, which makes it a fit inside point for
// orienting planes.
tShadowVec ShadowCentroid(const pvector corners[8])
{
    tShadowVec c;
    for (int i = 0; i < 8; ++i)
        c = c + ShadowVec(corners[i]);
    return c * 0.125;
}

}  // namespace

void PXCamera_SetFovUnits(pxcamera* camera, int32_t angle)
{
    // The factor is 2 pi / 4096, so 1024 units become about 1.5708 radians.
    if (camera)
        PXCamera_SetFov(camera, float(angle) * 0.0015339808f);
}

int32_t PXCamera_GetFovUnits(const pxcamera* camera)
{
    if (!camera)
        return 0;
    const float units = camera->fov * 651.8986f;
    // The fraction is dropped. A field of view that is not finite or would not fit the integer
    // gives 0.
    return std::isfinite(units) && std::fabs(units) < 2.0e9f ? int32_t(units) : 0;
}

void PXShadow_FrustumCorners(const pxcamera& camera, pvector out[8])
{
    // Top left, top right, bottom right, bottom left. Corners 0 to 3 are at depth 0 (near) and 4
    // to 7 at depth 1 (far), each straight behind its partner; the face and edge tables rely on
    // this order.
    static const double kNdc[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    tShadowMatrix inverse;
    // With no inverse the frustum shrinks to the camera's position, so callers still get eight
    // defined points.
    if (!ShadowInverse(ShadowFrom(camera.viewProjection), &inverse)) {
        for (int i = 0; i < 8; ++i)
            out[i] = camera.position;
        return;
    }
    for (int i = 0; i < 8; ++i) {
        double r[4];
        const double z = i < 4 ? 0.0 : 1.0;
        for (int j = 0; j < 4; ++j)
            r[j] = kNdc[i % 4][0] * inverse.m[0][j] + kNdc[i % 4][1] * inverse.m[1][j] + z * inverse.m[2][j] +
                   inverse.m[3][j];
        // The divide undoes the perspective; a w of exactly zero is replaced to keep the division
        // defined.
        const double w = r[3] != 0 ? r[3] : 1.0;
        out[i] = pvector(float(r[0] / w), float(r[1] / w), float(r[2] / w));
    }
}

void PXShadow_BoxCorners(const pvector& minimum, const pvector& maximum, pvector out[8])
{
    // The same corner order as PXShadow_FrustumCorners, with minimum z as the near face, so the
    // same tables serve boxes and frusta.
    for (int i = 0; i < 8; ++i) {
        const int k = i % 4;
        const float x = (k == 1 || k == 2) ? maximum.x : minimum.x;
        const float y = (k == 0 || k == 1) ? maximum.y : minimum.y;
        const float z = i < 4 ? minimum.z : maximum.z;
        out[i] = pvector(x, y, z);
    }
}

// Planes come out in the order of the face table, all facing outward. PXShadow_FitDirectional
// depends on index 1 being the far plane.
void PXShadow_FrustumPlanes(const pvector corners[8], tPXShadowPlane out[6])
{
    const tShadowVec inside = ShadowCentroid(corners);
    for (int f = 0; f < 6; ++f)
        out[f] = ShadowFacePlane(corners, kShadowFaces[f], inside);
}

void PXShadow_BoxEdges(const pvector corners[8], tPXShadowSegment out[24])
{
    int n = 0;
    // Walks each face's outline, so an edge shared by two faces appears twice; ShadowUniqueEdges
    // gives the shorter list.
    for (const auto& face : kShadowFaces)
        for (int e = 0; e < 4; ++e)
            out[n++] = {corners[face[e]], corners[face[(e + 1) % 4]]};
}

int PXShadow_ClipSegments(const tPXShadowSegment* segments, int count, const tPXShadowPlane* planes, int planeCount,
                          pvector* out, int capacity)
{
    // The fits' planes (at most 12) in double precision once, not once a
    // segment; planes past those are read as they come.
    constexpr int kCached = 16;
    tShadowVec normals[kCached];
    double offsets[kCached];
    for (int p = 0; p < std::min(planeCount, kCached); ++p) {
        normals[p] = ShadowVec(planes[p].n);
        offsets[p] = planes[p].d;
    }
    // Counts points, not segments: each kept segment adds its two end points, so the result is
    // even.
    int n = 0;
    for (int s = 0; s < count; ++s) {
        tShadowVec a = ShadowVec(segments[s].a), b = ShadowVec(segments[s].b);
        bool kept = true;
        for (int p = 0; p < planeCount && kept; ++p) {
            const tShadowVec normal = p < kCached ? normals[p] : ShadowVec(planes[p].n);
            const double offset = p < kCached ? offsets[p] : double(planes[p].d);
            const double d0 = ShadowDot(normal, a) + offset;
            const double d1 = ShadowDot(normal, b) + offset;
            // Wholly outside one plane means outside the convex volume, and the remaining planes
            // need no test.
            if (d0 > 0 && d1 > 0) {
                kept = false;
            } else if (d0 > 0 || d1 > 0) {
                // The signs differ here, so the divisor is not zero. With d0 = 3 and d1 = -1, t is
                // 0.75, and the outside end moves three quarters of the way to the other.
                const double t = d0 / (d0 - d1);
                const tShadowVec cross = a + (b - a) * t;
                (d0 > 0 ? a : b) = cross;
            }
        }
        // A segment that no longer fits is dropped whole, so out never holds half a pair.
        if (kept && n + 2 <= capacity) {
            out[n++] = ShadowPoint(a);
            out[n++] = ShadowPoint(b);
        }
    }
    return n;
}

void PXShadow_ProjectPoints(const msmatrix& m, const pvector* points, int count, pvector* out)
{
    const tShadowMatrix d = ShadowFrom(m);
    // Each point is read before its result is written, so out may be the same array as points.
    for (int i = 0; i < count; ++i) {
        double r[4];
        ShadowTransform(d, ShadowVec(points[i]), r);
        const double w = r[3] != 0 ? r[3] : 1.0;
        out[i] = pvector(float(r[0] / w), float(r[1] / w), float(r[2] / w));
    }
}

bool PXShadow_Bounds(const pvector* points, int count, pvector* minimum, pvector* maximum)
{
    // With no points the outputs are left untouched, so check the result before using them.
    if (count <= 0)
        return false;
    pvector lo = points[0], hi = points[0];
    for (int i = 1; i < count; ++i) {
        lo.Set(std::min(lo.x, points[i].x), std::min(lo.y, points[i].y), std::min(lo.z, points[i].z));
        hi.Set(std::max(hi.x, points[i].x), std::max(hi.y, points[i].y), std::max(hi.z, points[i].z));
    }
    *minimum = lo;
    *maximum = hi;
    return true;
}

// Looks down -z with w = -z: z = -n gives depth 0 and z = -f gives f / f = 1. The caller must keep
// r apart from l, t from b and n from f, since their differences are divisors.
void PXShadow_PerspectiveOffCenter(msmatrix* out, float l, float r, float b, float t, float n, float f)
{
    *out = msmatrix{};
    out->m[0][0] = 2.0f * n / (r - l);
    out->m[1][1] = 2.0f * n / (t - b);
    out->m[2][0] = (l + r) / (r - l);
    out->m[2][1] = (t + b) / (t - b);
    out->m[2][2] = f / (n - f);
    out->m[2][3] = -1.0f;
    out->m[3][2] = n * f / (n - f);
}

namespace {

// The orthographic fit: the light looks along its direction at the body's
// bounds.
void ShadowFitOrthographic(tShadowVec l, double depthBias, tPXShadowFit* out)
{
    // l points toward the light; the map looks the other way.
    const tShadowVec z = l;
    const tShadowVec up = std::fabs(z.z) < 0.9 ? tShadowVec{0, 0, 1} : tShadowVec{1, 0, 0};
    // The up vector switches to the x axis when the light runs nearly along z; otherwise this
    // cross product could vanish.
    const tShadowVec x = ShadowNormalise(ShadowCross(up, z));
    const tShadowVec y = ShadowCross(z, x);
    tShadowMatrix view = tShadowMatrix::Identity();
    const tShadowVec axes[3] = {x, y, z};
    // The axes fill columns, so multiplying a row vector gives its dot product with each axis.
    // There is no translation; the projection does the centring.
    for (int j = 0; j < 3; ++j) {
        view.m[0][j] = axes[j].x;
        view.m[1][j] = axes[j].y;
        view.m[2][j] = axes[j].z;
    }
    // Starts inside out so that the first point sets both ends. The caller guarantees at least one
    // body point.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int i = 0; i < out->bodyCount; ++i) {
        const tShadowVec q = ShadowVec(out->bodyPoints[i]);
        const double c[3] = {ShadowDot(q, x), ShadowDot(q, y), ShadowDot(q, z)};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    // A flat extent is widened by one unit to keep the divisions below finite: 5 to 5 becomes 4.5
    // to 5.5.
    for (int k = 0; k < 3; ++k)
        if (hi[k] - lo[k] < 1e-3) {
            lo[k] -= 0.5;
            hi[k] += 0.5;
        }
    tShadowMatrix projection;
    projection.m[0][0] = 2 / (hi[0] - lo[0]);
    projection.m[1][1] = 2 / (hi[1] - lo[1]);
    // z grows toward the light, so the scale is negative: hi[2], closest to the light, gets depth
    // 0 and lo[2] gets depth 1.
    projection.m[2][2] = -1 / (hi[2] - lo[2]);
    projection.m[3][0] = -(hi[0] + lo[0]) / (hi[0] - lo[0]);
    projection.m[3][1] = -(hi[1] + lo[1]) / (hi[1] - lo[1]);
    projection.m[3][2] = hi[2] / (hi[2] - lo[2]);
    projection.m[3][3] = 1;
    const tShadowMatrix viewProjection = ShadowMul(view, projection);
    ShadowTo(view, &out->view);
    ShadowTo(projection, &out->projection);
    ShadowTo(viewProjection, &out->viewProjection);
    // The bias is a distance along the light; dividing by the depth range turns it into map depth.
    ShadowTo(ShadowMul(viewProjection, ShadowBias(-depthBias / (hi[2] - lo[2]))), &out->texture);
    // Parallel rays have no projection centre, so the field gets a default value.
    out->centre = pvector();
    out->orthographic = true;
}

}  // namespace

void PXShadow_ViewFrustum(const pxcamera& view, tPXShadowViewFrustum* out)
{
    PXShadow_FrustumCorners(view, out->corners);
    PXShadow_FrustumPlanes(out->corners, out->planes);
    ShadowUniqueEdges(out->corners, out->edges);
}

void PXShadow_FitDirectional(const pxcamera& view, const pvector& boxMin, const pvector& boxMax,
                             const pvector& lightDirection, float depthBias, tPXShadowFit* out)
{
    // Builds the frustum for one fit. A caller fitting several lights to the same view can build
    // it once and use the other overload.
    tPXShadowViewFrustum frustum;
    PXShadow_ViewFrustum(view, &frustum);
    PXShadow_FitDirectional(view, frustum, boxMin, boxMax, lightDirection, depthBias, out);
}

void PXShadow_FitDirectional(const pxcamera& view, const tPXShadowViewFrustum& frustum, const pvector& boxMin,
                             const pvector& boxMax, const pvector& lightDirection, float depthBias, tPXShadowFit* out)
{
    const tShadowVec e = ShadowVec(view.position);
    const tShadowVec v = ShadowNormalise(ShadowVec(view.direction));
    // Negated, so l points toward the light; the face tests and the sweep below count on that.
    const tShadowVec l = ShadowNormalise(ShadowVec(lightDirection) * -1.0);
    // Kept above zero because the far corners are scaled by deepest / nearPlane.
    const double nearPlane = std::max(double(view.nearPlane), 1e-6);

    // 1. The view frustum, its far end pulled in to the deepest point it
    // shares with the box.
    pvector corners[8], box[8];
    tPXShadowPlane planes[6], boxPlanes[6];
    tPXShadowSegment boxEdges[12];
    // Copied because the far end is about to move, and the caller's frustum may serve other fits.
    std::copy(std::begin(frustum.corners), std::end(frustum.corners), corners);
    std::copy(std::begin(frustum.planes), std::end(frustum.planes), planes);
    PXShadow_BoxCorners(boxMin, boxMax, box);
    PXShadow_FrustumPlanes(box, boxPlanes);
    ShadowUniqueEdges(box, boxEdges);
    pvector shared[kPXShadow_MaxPoints];
    // Box edges inside the frustum and frustum edges inside the box together hold all the corners
    // of the shared region, so its deepest point is among them.
    int count = PXShadow_ClipSegments(boxEdges, 12, planes, 6, shared, kPXShadow_MaxPoints);
    count += PXShadow_ClipSegments(frustum.edges, 12, boxPlanes, 6, shared + count, kPXShadow_MaxPoints - count);
    // When the two share nothing, the frustum keeps its full depth.
    if (count > 0) {
        double deepest = nearPlane;
        for (int i = 0; i < count; ++i)
            deepest = std::max(deepest, ShadowDot(ShadowVec(shared[i]) - e, v));
        // Slides each far corner along the ray from the eye through its near corner. With the near
        // plane at 1 and the deepest point at 50, the near offset is scaled by 50.
        for (int i = 0; i < 4; ++i)
            corners[4 + i] = ShadowPoint(e + (ShadowVec(corners[i]) - e) * (deepest / nearPlane));
        // The side planes still hold, since the corners moved along them; just the far plane needs
        // a new offset.
        planes[1] = ShadowPlaneThrough(ShadowVec(planes[1].n), ShadowVec(corners[4]));
    }

    // 2. The caster volume: the faces turned from the light, and the
    // silhouette swept toward it.
    tPXShadowPlane volume[12];
    tShadowVec polygons[12][4];
    int volumeCount = 0;
    bool retained[6];
    const tShadowVec inside = ShadowCentroid(corners);
    for (int f = 0; f < 6; ++f) {
        // An outward normal that points away from the light marks a face on the shadow side, which
        // still bounds the volume. Faces toward the light are dropped, leaving it open to casters
        // outside the view.
        retained[f] = ShadowDot(ShadowVec(planes[f].n), l) < 0;
        if (retained[f]) {
            volume[volumeCount] = planes[f];
            for (int k = 0; k < 4; ++k)
                polygons[volumeCount][k] = ShadowVec(corners[kShadowFaces[f][k]]);
            ++volumeCount;
        }
    }
    for (int f = 0; f < 6; ++f) {
        if (retained[f])
            continue;
        for (int k = 0; k < 4; ++k) {
            const int a = kShadowFaces[f][k], b = kShadowFaces[f][(k + 1) % 4];
            // An edge of a dropped face that a kept face also has lies on the silhouette. Both
            // directions are compared because neighbouring faces may run along it in opposite
            // ways.
            bool shared = false;
            for (int g = 0; g < 6 && !shared; ++g) {
                if (!retained[g])
                    continue;
                for (int m = 0; m < 4 && !shared; ++m) {
                    const int c = kShadowFaces[g][m], d = kShadowFaces[g][(m + 1) % 4];
                    shared = (a == c && b == d) || (a == d && b == c);
                }
            }
            if (!shared || volumeCount >= 12)
                continue;
            const tShadowVec pa = ShadowVec(corners[a]), pb = ShadowVec(corners[b]);
            // This plane holds the edge and the light's direction. An edge parallel to the light
            // sweeps out no area, gives a zero normal and is skipped.
            tShadowVec n = ShadowNormalise(ShadowCross(pb - pa, l));
            if (ShadowLength(n) == 0)
                continue;
            // Turned outward like the face planes, or the clip would keep the wrong side.
            if (ShadowDot(n, inside - pa) > 0)
                n = n * -1.0;
            volume[volumeCount] = ShadowPlaneThrough(n, pa);
            polygons[volumeCount][0] = pa;
            polygons[volumeCount][1] = pb;
            // The quad runs from the edge toward the light; its outline supplies the swept edges
            // clipped against the box in step 3.
            polygons[volumeCount][2] = pb + l * kShadowExtrude;
            polygons[volumeCount][3] = pa + l * kShadowExtrude;
            ++volumeCount;
        }
    }

    // 3. The body: the box inside the caster volume.
    tPXShadowSegment polygonEdges[48];
    // At most 12 polygons of 4 edges each, which is what the array of 48 holds.
    int polygonEdgeCount = 0;
    for (int p = 0; p < volumeCount; ++p)
        for (int k = 0; k < 4; ++k)
            polygonEdges[polygonEdgeCount++] = {ShadowPoint(polygons[p][k]), ShadowPoint(polygons[p][(k + 1) % 4])};
    // As in step 1, both sets of edges are clipped, each against the other body, to find all the
    // corners. The second call gets just the room that is left.
    out->bodyCount = PXShadow_ClipSegments(boxEdges, 12, volume, volumeCount, out->bodyPoints, kPXShadow_MaxPoints);
    out->bodyCount += PXShadow_ClipSegments(polygonEdges, polygonEdgeCount, boxPlanes, 6, out->bodyPoints + out->bodyCount,
                                            kPXShadow_MaxPoints - out->bodyCount);
    // An empty body gets one near and one far corner, so the extents computed below stay finite.
    if (out->bodyCount == 0) {
        out->bodyPoints[0] = corners[0];
        out->bodyPoints[1] = corners[4];
        out->bodyCount = 2;
    }

    // 4. The light frame; a view along the light has no side to warp from.
    const double cosGamma = ShadowDot(l, v);
    // The max guards the root: rounding can push the squared cosine slightly past 1.
    const double sinGamma = std::sqrt(std::max(0.0, 1.0 - cosGamma * cosGamma));
    const tShadowVec x = ShadowNormalise(ShadowCross(v, l));
    // Written negated so that a NaN also takes the orthographic path.
    if (!(sinGamma > kShadowSideEpsilon) || ShadowLength(x) == 0 || !std::isfinite(sinGamma)) {
        ShadowFitOrthographic(l, depthBias, out);
        return;
    }
    // This is the view direction with its part along the light removed, so y grows with distance
    // from the viewer and the warp can favour what is near.
    const tShadowVec y = ShadowNormalise(ShadowCross(l, x));
    const tShadowVec z = l;
    double y0 = 1e300, y1 = -1e300, zn = 1e300, zf = -1e300;
    for (int i = 0; i < out->bodyCount; ++i) {
        const tShadowVec q = ShadowVec(out->bodyPoints[i]);
        const double qy = ShadowDot(q, y);
        y0 = std::min(y0, qy);
        y1 = std::max(y1, qy);
        const double depth = ShadowDot(q - e, v);
        zn = std::min(zn, depth);
        zf = std::max(zf, depth);
    }
    // Body points swept toward the light may lie behind the eye; clamping keeps the root real and
    // the distance positive.
    zn = std::max(zn, nearPlane);
    zf = std::max(zf, zn);
    // The distance from the projection centre to the body. Depths 1 to 100 seen side-on give 1 +
    // 10 = 11. As the view turns toward the light the sine falls, n grows and the warp weakens.
    const double n = (zn + std::sqrt(zn * zf)) / sinGamma;
    // The minimum length keeps f - n, a divisor in the warp, above zero.
    const double f = n + std::max(y1 - y0, 1e-6);

    // 5. The projection centre, behind the body along the light frame's y.
    const tShadowVec eLight{ShadowDot(e, x), ShadowDot(e, y), ShadowDot(e, z)};
    // Placed n behind the body's lowest y, so each body point is at least n in front of the centre
    // and the division by its distance is positive.
    const tShadowVec c{eLight.x, y0 - n, eLight.z};
    double x0 = 1e300, x1 = -1e300, z0 = 1e300, z1 = -1e300;
    for (int i = 0; i < out->bodyCount; ++i) {
        const tShadowVec q = ShadowVec(out->bodyPoints[i]);
        const tShadowVec ql{ShadowDot(q, x), ShadowDot(q, y), ShadowDot(q, z)};
        // Scales the point onto the plane at distance n, where the bounds of the map are measured.
        const double k = n / (ql.y - c.y);
        x0 = std::min(x0, k * (ql.x - c.x));
        x1 = std::max(x1, k * (ql.x - c.x));
        z0 = std::min(z0, k * (ql.z - c.z));
        z1 = std::max(z1, k * (ql.z - c.z));
    }
    // A body with no width here would divide by zero in the warp, so the bounds are opened
    // slightly.
    if (x1 - x0 < 1e-9) {
        x0 -= 1e-6;
        x1 += 1e-6;
    }
    if (z1 - z0 < 1e-9) {
        z0 -= 1e-6;
        z1 += 1e-6;
    }

    // 6. Light view (rotation, then less the centre) and the warp.
    tShadowMatrix lightView = tShadowMatrix::Identity();
    const tShadowVec axes[3] = {x, y, z};
    for (int j = 0; j < 3; ++j) {
        lightView.m[0][j] = axes[j].x;
        lightView.m[1][j] = axes[j].y;
        lightView.m[2][j] = axes[j].z;
    }
    // The rotation comes first, so the centre is subtracted in light-frame coordinates, the form c
    // already has.
    lightView.m[3][0] = -c.x;
    lightView.m[3][1] = -c.y;
    lightView.m[3][2] = -c.z;
    tShadowMatrix warp;
    // w becomes the distance along y. After the divide x0 and x1 map to -1 and 1, y runs from 0 at
    // n to 1 at f, and z runs from -1 to 1.
    warp.m[0][0] = 2 * n / (x1 - x0);
    warp.m[1][0] = (x1 + x0) / (x0 - x1);
    warp.m[1][1] = f / (f - n);
    warp.m[1][2] = (z0 + z1) / (z0 - z1);
    warp.m[1][3] = 1;
    warp.m[2][2] = 2 * n / (z1 - z0);
    warp.m[3][1] = n * f / (n - f);
    // Brings the warp into clip ranges: y from 0..1 to -1..1, and z from -1..1 to 1..0, so the
    // side toward the light gets depth 0.
    tShadowMatrix axisChange;
    axisChange.m[0][0] = 1;
    axisChange.m[1][1] = 2;
    axisChange.m[2][2] = -0.5;
    axisChange.m[3][1] = -1;
    axisChange.m[3][2] = 0.5;
    axisChange.m[3][3] = 1;

    // 7. Results.
    const tShadowMatrix projection = ShadowMul(warp, axisChange);
    const tShadowMatrix viewProjection = ShadowMul(lightView, projection);
    ShadowTo(lightView, &out->view);
    ShadowTo(projection, &out->projection);
    ShadowTo(viewProjection, &out->viewProjection);
    ShadowTo(ShadowMul(viewProjection, ShadowBias(-double(depthBias) / (z1 - z0))), &out->texture);
    // Takes the centre from light-frame coordinates back to the world by summing the axes.
    out->centre = ShadowPoint(x * c.x + y * c.y + z * c.z);
    out->orthographic = false;
}

void PXShadow_FitSpot(const pxcamera& view, const pvector& position, const pvector& direction, int32_t cutoff,
                      float nearPlane, float farPlane, tPXShadowFit* out)
{
    // A zero cut-off falls back to 512 units, a half angle of 512 * 2 pi / 4096 = 0.785 radians or
    // 45 degrees.
    const int32_t units = cutoff != 0 ? cutoff : 512;
    const double half = double(units) * kShadowTwoPi / 4096.0;
    const tShadowVec p = ShadowVec(position);
    tShadowVec forward = ShadowNormalise(ShadowVec(direction));
    // A light without a direction looks down -z, so the frame below is still defined.
    if (ShadowLength(forward) == 0)
        forward = {0, 0, -1};
    // Right-handed look-at: the camera looks down its -z.
    const tShadowVec up0 = std::fabs(forward.y) < 0.999 ? tShadowVec{0, 1, 0} : tShadowVec{1, 0, 0};
    const tShadowVec zAxis = forward * -1.0;
    // up0 changes to the x axis when the light points almost straight up or down, so this product
    // does not vanish.
    const tShadowVec xAxis = ShadowNormalise(ShadowCross(up0, zAxis));
    const tShadowVec yAxis = ShadowCross(zAxis, xAxis);
    tShadowMatrix lightView = tShadowMatrix::Identity();
    const tShadowVec axes[3] = {xAxis, yAxis, zAxis};
    for (int j = 0; j < 3; ++j) {
        lightView.m[0][j] = axes[j].x;
        lightView.m[1][j] = axes[j].y;
        lightView.m[2][j] = axes[j].z;
        // Moves the light to the origin: the offset is its position measured along each axis,
        // negated.
        lightView.m[3][j] = -ShadowDot(axes[j], p);
    }
    // The near plane stays above zero and the far plane at least twice as far, so n - f cannot be
    // zero in the projection.
    const double n = std::max(double(nearPlane), 1e-4), f = std::max(double(farPlane), n * 2);
    // Half the cone's width at the near plane: n = 1 and 45 degrees give 1. The angle stops just
    // short of a quarter turn, past which the tangent changes sign.
    const double k = n * std::tan(std::min(half, 1.5707));
    msmatrix cone;
    PXShadow_PerspectiveOffCenter(&cone, float(-k), float(k), float(-k), float(k), float(n), float(f));
    const tShadowMatrix coneViewProjection = ShadowMul(lightView, ShadowFrom(cone));

    // The view's edges in front of the light, projected into the cone.
    pvector corners[8];
    tPXShadowSegment edges[24];
    PXShadow_FrustumCorners(view, corners);
    PXShadow_BoxEdges(corners, edges);
    tPXShadowPlane front;
    // Points behind the light score above zero and are clipped away. They must go before
    // projecting, because a negative w would mirror them into the map.
    front.n = ShadowPoint(forward * -1.0);
    front.d = float(ShadowDot(forward, p));
    out->bodyCount = PXShadow_ClipSegments(edges, 24, &front, 1, out->bodyPoints, kPXShadow_MaxPoints);
    // If no part of the view lies in front of the light, the window stays the full cone.
    double x0 = -1, x1 = 1, y0 = -1, y1 = 1;
    if (out->bodyCount > 0) {
        x0 = y0 = 1e300;
        x1 = y1 = -1e300;
        for (int i = 0; i < out->bodyCount; ++i) {
            double r[4];
            ShadowTransform(coneViewProjection, ShadowVec(out->bodyPoints[i]), r);
            // Clipped points can lie on the light's own plane, where w is about zero. The small
            // substitute gives a very large coordinate, which the clamp below brings back to the
            // edge.
            const double w = std::fabs(r[3]) > 1e-12 ? r[3] : 1e-12;
            x0 = std::min(x0, r[0] / w);
            x1 = std::max(x1, r[0] / w);
            y0 = std::min(y0, r[1] / w);
            y1 = std::max(y1, r[1] / w);
        }
        // Limits the window to the cone, so the map covers just what the view and the cone can
        // share.
        x0 = std::clamp(x0, -1.0, 1.0);
        x1 = std::clamp(x1, -1.0, 1.0);
        y0 = std::clamp(y0, -1.0, 1.0);
        y1 = std::clamp(y1, -1.0, 1.0);
        // A view wholly to one side clamps both ends to the same edge, such as 1 and 1. A window
        // that thin cannot be projected, so the whole cone is used.
        if (x1 - x0 < 1e-6 || y1 - y0 < 1e-6) {
            x0 = y0 = -1;
            x1 = y1 = 1;
        }
    }
    msmatrix projection;
    // Cuts the window out of the near plane: k = 2 with x from -0.5 to 1 gives left -1 and right
    // 2.
    PXShadow_PerspectiveOffCenter(&projection, float(k * x0), float(k * x1), float(k * y0), float(k * y1), float(n),
                                  float(f));
    const tShadowMatrix viewProjection = ShadowMul(lightView, ShadowFrom(projection));
    ShadowTo(lightView, &out->view);
    out->projection = projection;
    ShadowTo(viewProjection, &out->viewProjection);
    // The spot fit takes no depth bias, so the texture matrix just remaps the clip ranges.
    ShadowTo(ShadowMul(viewProjection, ShadowBias(0.0)), &out->texture);
    out->centre = position;
    out->orthographic = false;
}

void PXShadow_FitPerspective(const pvector& eye, const pvector* points, int count, tPXShadowPerspective* out)
{
    tShadowVec e = ShadowVec(eye);
    tShadowVec sum;
    // Adding the offsets from the eye gives a mean direction toward the points, which becomes the
    // axis.
    for (int i = 0; i < count; ++i)
        sum = sum + (ShadowVec(points[i]) - e);
    const tShadowVec d = ShadowNormalise(sum);
    // No points, offsets that cancel out or values that are not finite leave no usable axis. Then
    // just the flag, eye and axis are written, so test the flag before reading the other fields.
    out->orthographic = count <= 0 || ShadowLength(d) == 0 || !std::isfinite(d.x + d.y + d.z);
    if (out->orthographic) {
        out->eye = eye;
        out->axis = pvector(0.0f, 0.0f, -1.0f);
        return;
    }
    tShadowVec side = ShadowNormalise(ShadowCross(d, tShadowVec{0, 0, 1}));
    // An axis along z has no cross product with z, so y is used instead.
    if (ShadowLength(side) == 0)
        side = ShadowNormalise(ShadowCross(d, tShadowVec{0, 1, 0}));
    const tShadowVec up = ShadowNormalise(ShadowCross(side, d));
    double m = 1e300, big = -1e300;
    for (int i = 0; i < count; ++i) {
        const double depth = ShadowDot(ShadowVec(points[i]) - e, d);
        m = std::min(m, depth);
        big = std::max(big, depth);
    }
    // Backs the eye off along the axis until the nearest point is 1 away. A nearest depth of -3
    // moves it by 4 and adds 4 to both depths, so the divisions below use depths of about 1 or
    // more.
    if (m < 1) {
        const double back = 1 - m;
        e = e - d * back;
        m += back;
        big += back;
    }
    double maxX = 0, maxZ = 0;
    for (int i = 0; i < count; ++i) {
        const tShadowVec q = ShadowVec(points[i]) - e;
        const double depth = ShadowDot(q, d);
        // Extents are taken on the plane at depth m, and the larger side counts because the
        // frustum is symmetric about the axis.
        maxX = std::max(maxX, std::fabs(ShadowDot(q, side) * m / depth));
        maxZ = std::max(maxZ, std::fabs(ShadowDot(q, up) * m / depth));
    }
    out->eye = ShadowPoint(e);
    out->axis = ShadowPoint(d);
    // The full angle across the up direction: maxZ equal to m gives 2 * atan(1), or 90 degrees.
    out->fov = float(2 * std::atan(maxZ / m));
    // Width over height; points with no height would divide by zero and get 1.
    out->aspect = maxZ > 0 ? float(maxX / maxZ) : 1.0f;
    out->nearPlane = float(m);
    out->farPlane = float(big);
}
