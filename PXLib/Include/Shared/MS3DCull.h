#pragma once
// Bounds and frustum culling against the planes of the camera made current
// last. Planes are (a, b, c, d) with the normal pointing out of the frustum:
// a point is inside when a*x + b*y + c*z + d < 0.

#include <cstdint>

#include "pmatrix.h"
#include "pvector.h"

class pxcamera;

enum ePXCullState : int32_t {
    PXCULL_UNDEFINED = 0,
    PXCULL_CULLED = 1,
    PXCULL_SCISSORED = 2,
    PXCULL_UNSCISSORED = 4,
    PXCULL_ONSCREEN = 8,
};

struct tPXBox {
    pvector min;
    pvector max;
    float GetMaxExtent() const;
};

struct tPXSphere {
    pvector centre;
    float radius;
};

constexpr int kMS3D_FrustumPlaneCount = 6;  // left, right, top, bottom, near, far

// Rebuilds the planes from the camera's pixel rays for a render of
// width x height pixels.
void MS3D_SetFrustumFromCamera(const pxcamera& camera, float width, float height);
// Rebuilds the planes from a view-projection (row vectors, clip depth 0-1),
// for a camera given by its matrices (a light's, an orthographic one).
void MS3D_SetFrustumFromMatrix(const msmatrix& viewProjection);
const float (*MS3D_GetFrustumPlanes())[4];

// The tests take the object's world matrix; the engine's identity matrix
// (by address) means the bounds are already in world space.
int32_t MS3D_CullBoxFast(const msmatrix* matrix, const tPXBox* box);
int32_t MS3D_CullBox(const msmatrix* matrix, const pvector* corners, bool allowPartial);
int32_t MS3D_CullSphere(const msmatrix* matrix, const tPXSphere* sphere, bool allowPartial);
void MS3D_GetBoxCorners(const tPXBox* box, const msmatrix* matrix, pvector* corners);
// Box and sphere around `count` points of three floats each.
void MS3D_ComputeBounds(const float* points, int count, tPXSphere* sphere, tPXBox* box);
