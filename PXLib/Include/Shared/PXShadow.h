#pragma once
// Fitting a light's shadow-map camera to the part of the view that can
// receive shadows: the geometry of the fit (frustum corners, planes and
// edges, segment clipping, projection and bounds) and the fits themselves.
// A directional light is fitted with light-space perspective shadow maps:
// a perspective warp along the view direction, seen from the side, so near
// receivers get more of the map than far ones; a view along the light gets
// a plain orthographic fit. Spot lights look down their cone, cut to the
// part of the view in front of them. Every fit works on fixed arrays and
// allocates nothing.
//
// Matrices are row-vector (p · M); clip space is x, y in [-1, 1] and depth
// in [0, 1], as the device's.

#include "PXCamera.h"
#include "pmatrix.h"
#include "pvector.h"

#include <cstdint>

class tPXLight;

// A plane n · p + d = 0; points with n · p + d <= 0 are inside.
struct tPXShadowPlane {
    pvector n;
    float d = 0.0f;
    float Distance(const pvector& p) const { return n.x * p.x + n.y * p.y + n.z * p.z + d; }
};

struct tPXShadowSegment {
    pvector a, b;
};

// At most this many points come out of a clip.
constexpr int kPXShadow_MaxPoints = 192;

// The field of view in the engine's angle units (4096 a turn).
void PXCamera_SetFovUnits(pxcamera* camera, int32_t angle);
int32_t PXCamera_GetFovUnits(const pxcamera* camera);

// Corners 0-3 on the near plane (top-left, top-right, bottom-right,
// bottom-left), 4-7 the same on the far plane, from the camera's built
// view-projection.
void PXShadow_FrustumCorners(const pxcamera& camera, pvector out[8]);
// The eight corners of a box in the frustum's corner order (z is depth).
void PXShadow_BoxCorners(const pvector& minimum, const pvector& maximum, pvector out[8]);
// Near, far, left, right, top, bottom, each facing out of the hull of the
// corners.
void PXShadow_FrustumPlanes(const pvector corners[8], tPXShadowPlane out[6]);
// The four edges of each face in turn: 24 segments.
void PXShadow_BoxEdges(const pvector corners[8], tPXShadowSegment out[24]);
// The parts of the segments inside every plane; both end points of each
// survivor go to `out` (at most `capacity`). Returns the point count.
int PXShadow_ClipSegments(const tPXShadowSegment* segments, int count, const tPXShadowPlane* planes, int planeCount,
                          pvector* out, int capacity);
// Each point through the matrix, divided by w.
void PXShadow_ProjectPoints(const msmatrix& m, const pvector* points, int count, pvector* out);
// False for no points.
bool PXShadow_Bounds(const pvector* points, int count, pvector* minimum, pvector* maximum);
// The right-handed off-centre perspective projection (depth 0 at n, 1 at f).
void PXShadow_PerspectiveOffCenter(msmatrix* out, float l, float r, float b, float t, float n, float f);

// What a fit gives: the light's view and projection, their product, the
// texture matrix (view-projection then the map's bias) and the body points
// the map covers.
struct tPXShadowFit {
    msmatrix view;
    msmatrix projection;
    msmatrix viewProjection;
    msmatrix texture;
    pvector centre;  // the directional warp's centre, in the world
    pvector bodyPoints[kPXShadow_MaxPoints];
    int bodyCount = 0;
    bool orthographic = false;
};

// The directional fit for the view camera (built), the fitting box and the
// direction the light travels. Depth bias 0 leaves the texture matrix's
// depth as the projection's.
void PXShadow_FitDirectional(const pxcamera& view, const pvector& boxMin, const pvector& boxMax,
                             const pvector& lightDirection, float depthBias, tPXShadowFit* out);
// The view camera's frustum as the directional fit reads it: corners,
// face planes and its twelve edges, each once. The fits of one view's maps
// share it.
struct tPXShadowViewFrustum {
    pvector corners[8];
    tPXShadowPlane planes[6];
    tPXShadowSegment edges[12];
};
void PXShadow_ViewFrustum(const pxcamera& view, tPXShadowViewFrustum* out);
// The same fit from the view's frustum made once.
void PXShadow_FitDirectional(const pxcamera& view, const tPXShadowViewFrustum& frustum, const pvector& boxMin,
                             const pvector& boxMax, const pvector& lightDirection, float depthBias, tPXShadowFit* out);
// A spot or positional light at `position` looking along `direction`, its
// half-angle `cutoff` in angle units (0 means 512), cut to the part of the
// view camera's frustum in front of it. nearPlane and farPlane are the
// light camera's.
void PXShadow_FitSpot(const pxcamera& view, const pvector& position, const pvector& direction, int32_t cutoff,
                      float nearPlane, float farPlane, tPXShadowFit* out);

// A perspective camera at the eye seeing every point.
struct tPXShadowPerspective {
    pvector eye;
    pvector axis;
    float fov = 0.0f;
    float aspect = 1.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    bool orthographic = false;  // the points give the camera no axis
};
// The eye moves back along the axis until every point lies at depth 1 or
// more.
void PXShadow_FitPerspective(const pvector& eye, const pvector* points, int count, tPXShadowPerspective* out);
