#pragma once
// The engine camera: eye, target, lens and fog, and every matrix derived from
// them. Right-handed with z up; matrices are row-vector (translation in row
// 3); distances in world units, angles in radians. A camera must be reset
// (PXScreen_ResetCamera) before use.

#include <cstdint>

#include "pmatrix.h"
#include "pvector.h"

using tPXMatrix = msmatrix;

class pxcamera {
public:
    // The name is for debugging only; nothing is initialised here.
    explicit pxcamera(const char* name = "tPXCamera") { (void)name; }
    virtual ~pxcamera() = default;

    void SetFov(float angle) { fov = angle; }
    float GetFov() const { return fov; }

    tPXMatrix reflection;
    pvector position;
    pvector target;
    pvector up;
    pvector direction;
    pvector pixelOrigin;
    pvector pixelOriginRay;
    pvector pixelStepX;
    pvector pixelStepY;
    pvector right;
    pvector trueUp;
    pvector back;
    float window[4];  // left, right, bottom, top
    uint8_t windowOn;
    uint8_t reflectionOn;
    uint8_t automatic;
    float fov;
    float aspect;
    float nearPlane;
    float farPlane;
    float centreX, centreY;
    int32_t fogOn;
    float fogStart, fogEnd;
    uint32_t fogColour;
    tPXMatrix view;
    tPXMatrix viewProjection;
    tPXMatrix viewTransposed;
    tPXMatrix viewProjectionTransposed;
    tPXMatrix projection;
    tPXMatrix inverseView;
    tPXMatrix savedView, savedProjection;
    float scaleX, scaleY;
    float zoomX, zoomY;
};

void PXCamera_SetFov(pxcamera* camera, float angle);

// Fills a camera with the defaults, window off; returns the window flag (0).
// The form without a camera, which makes a default camera current, belongs
// to the screen.
int32_t PXScreen_ResetCamera(pxcamera* camera);
// Stores the orthographic window; it is on when any value is non-zero.
int32_t PXScreen_SetCameraWindow(pxcamera* camera, float left, float right, float bottom, float top);
// Mirror about the plane (normal, d) applied before the view while `on`.
void PXScreen_SetCameraReflection(pxcamera* camera, const pvector* planeNormal, float planeD, int32_t on);

// The viewport of a camera build: the render size in pixels, the viewport
// rectangle in 640 x 480 virtual units (x0, y0, x1, y1).
struct tPXCameraViewport {
    float width, height;
    float rect[4];
};

// The view matrix from position, target and up (right-handed look-at); a
// target at the position gives zero axes.
void PXCamera_BuildView(pxcamera* camera);
// The projection for the viewport (orthographic with the window on).
void PXCamera_BuildProjection(pxcamera* camera, const tPXCameraViewport& viewport);
// The world positions of the screen's pixels on the near plane.
void PXCamera_BuildPixelRays(pxcamera* camera, const tPXCameraViewport& viewport);
// View and projection of an automatic camera (the projection only for a
// viewport with an area). A lens that gives no finite matrices (near at far,
// no field of view or aspect, a window without width or height) is refused
// with a debug line: false, and the camera keeps its last good build.
bool PXCamera_BuildLens(pxcamera* camera, const tPXCameraViewport& viewport);
// Everything an automatic camera derives, in order: view, projection,
// view-projection, pixel rays, inverse and transposed matrices. False, with
// the camera and the frustum unchanged, for a refused lens.
bool PXCamera_Build(pxcamera* camera, const tPXCameraViewport& viewport);
// Projects a world point to the virtual screen whose centred screen
// rectangle starts at (screenX0, screenY0); the inverse depth (negative in
// front of the camera) goes to outInvDepth when given.
pvector* PXCamera_WorldToScreen(const pxcamera& camera, const pvector& point, pvector* out, float* outInvDepth,
                                float width, float height, float screenX0, float screenY0);

// The screen's current camera: a copy made by every PXScreen_SetCamera.
extern pxcamera PXScreen_CurrentCamera;
// Makes the camera current: builds its matrices for the render size and the
// 2D viewport (automatic cameras), programs the view and projection, the
// frustum, the fog and the shared shader constants, and copies it into
// PXScreen_CurrentCamera; `outView` (when given) gets the view. Returns 1;
// 0 for a refused lens (see PXCamera_BuildLens), when the current camera,
// the device and the frustum keep what they had.
int32_t PXScreen_SetCamera(tPXMatrix* outView, pxcamera* camera);
// Draws through explicit matrices: the camera is made current once with its
// automatic matrices, which are kept as savedView and savedProjection; then
// `view` and `projection` are installed, automatic becomes 0 and the camera
// is made current again (that result is returned). A camera already on
// explicit matrices keeps the automatic ones saved before.
int32_t PXScreen_SetCameraMatrices(pxcamera* camera, const tPXMatrix* view, const tPXMatrix* projection);
// The addresses of the camera's automatic view and projection: its own while
// automatic, the saved ones while explicit matrices are in force.
void PXScreen_GetCameraMatrices(pxcamera* camera, tPXMatrix** outView, tPXMatrix** outProjection);
// The point (w = 1) through the current camera's view, as a 4-vector.
pvector* PXScreen_TransformPoint(const pvector* point, pvector* out4);
// Applies the current camera again (after a viewport change); nothing
// before the first camera.
void PXScreen_ReapplyCamera();
// The current camera, or null before the first PXScreen_SetCamera.
const pxcamera* PXScreen_GetCurrentCamera();
// Projects a world point to the virtual screen through the current camera.
pvector* PXScreen_WorldToScreen(const pvector* point, pvector* out, float* outInvDepth);
