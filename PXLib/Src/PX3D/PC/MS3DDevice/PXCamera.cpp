// The engine camera: defaults, view and projection, pixel rays and the
// projection of world points onto the virtual screen.

#include "PXCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MS3DCull.h"
#include "PXDebugPrint.h"
#include "PXMath.h"
#include "Platform/D3DX/D3DXMath.h"

namespace {

// Size of the virtual screen, whose middle (320, 240) is the projection centre that gives pixel
// rays without a sideways shift.
constexpr float kCameraVirtualWidth = 640.0f;
constexpr float kCameraVirtualHeight = 480.0f;

void CameraZero(msmatrix* m)
{
    for (auto& row : m->m)
        for (float& v : row)
            v = 0.0f;
}

} // namespace

void PXCamera_SetFov(pxcamera* camera, float angle)
{
    camera->SetFov(angle);
}

// Four zeros switch the window off and return the camera to perspective. A nonzero edge selects
// the parallel projection at the next build.
int32_t PXScreen_SetCameraWindow(pxcamera* camera, float left, float right, float bottom, float top)
{
    camera->window[0] = left;
    camera->window[1] = right;
    camera->window[2] = bottom;
    camera->window[3] = top;
    camera->windowOn = (left != 0.0f || right != 0.0f || bottom != 0.0f || top != 0.0f) ? 1 : 0;
    return camera->windowOn;
}

void PXScreen_SetCameraReflection(pxcamera* camera, const pvector* planeNormal, float planeD, int32_t on)
{
    // Switching off leaves the old matrix in place but unread, and the normal may then be null.
    // The view picks up a change when it is next built.
    camera->reflectionOn = on ? 1 : 0;
    if (!on)
        return;
    const D3DXPLANE plane{planeNormal->x, planeNormal->y, planeNormal->z, planeD};
    D3DXMatrixReflect(reinterpret_cast<D3DXMATRIX*>(&camera->reflection), &plane);
}

// The camera looks down its own -z, so the third axis is the reversed direction. The axes fill the
// columns and the last row moves the eye to the origin: from (0,0,5) looking at the origin, the
// origin lands at z -5.
void PXCamera_BuildView(pxcamera* camera)
{
    pxcamera& c = *camera;
    c.direction = c.target - c.position;
    c.direction.Normalize();  // a zero difference stays zero
    c.back = c.direction;
    c.back.Negate();
    c.right = c.up.Cross(c.back);
    c.right.Normalize();
    c.trueUp = c.back.Cross(c.right);

    msmatrix& v = c.view;
    const pvector* axes[3] = {&c.right, &c.trueUp, &c.back};
    for (int col = 0; col < 3; ++col) {
        v.m[0][col] = axes[col]->x;
        v.m[1][col] = axes[col]->y;
        v.m[2][col] = axes[col]->z;
        v.m[3][col] = -axes[col]->Dot(c.position);
    }
    v.m[0][3] = v.m[1][3] = v.m[2][3] = 0.0f;
    v.m[3][3] = 1.0f;
    if (c.reflectionOn) {
        const msmatrix view = v;
        PXMatrix_Multiply(&v, &view, &c.reflection);  // mirror first, then view
    }
}

void PXCamera_BuildProjection(pxcamera* camera, const tPXCameraViewport& viewport)
{
    pxcamera& c = *camera;
    msmatrix& p = c.projection;
    CameraZero(&p);
    const float nearZ = c.nearPlane, farZ = c.farPlane;
    // Parallel projection: left and right map to -1 and 1, depth to 0 at near and 1 at far. It
    // returns early, so scaleX and scaleY keep their earlier values.
    if (c.windowOn) {
        const float l = c.window[0], r = c.window[1], b = c.window[2], t = c.window[3];
        p.m[0][0] = 2.0f / (r - l);
        p.m[1][1] = 2.0f / (t - b);
        p.m[2][2] = 1.0f / (nearZ - farZ);
        p.m[3][0] = (l + r) / (l - r);
        p.m[3][1] = (t + b) / (b - t);
        p.m[3][2] = nearZ / (nearZ - farZ);
        p.m[3][3] = 1.0f;
        return;
    }
    const float w = viewport.width, h = viewport.height;
    const float vw = viewport.rect[2] - viewport.rect[0];
    const float vh = viewport.rect[3] - viewport.rect[1];
    const float vcx = (viewport.rect[0] + viewport.rect[2]) * 0.5f;
    const float vcy = (viewport.rect[1] + viewport.rect[3]) * 0.5f;
    const float cotangent = std::cos(c.fov * 0.5f) / std::sin(c.fov * 0.5f);
    c.scaleX = cotangent / c.aspect * c.zoomX;
    c.scaleY = cotangent * c.zoomY;
    // Cancels the narrowing by a viewport smaller than the screen: 320 of 640 wide doubles the
    // scale, so objects keep their size in pixels.
    p.m[0][0] = c.scaleX * (w / vw);
    p.m[1][1] = c.scaleY * (h / vh);
    // Gives depth 0 at z = -near and 1 at z = -far after the division by -z, which the -1 below
    // places in w.
    const float q = farZ / (farZ - nearZ);
    p.m[2][2] = -q;
    p.m[2][3] = -1.0f;
    p.m[3][2] = -q * nearZ;
    // Shifts the picture to the projection centre. With a full 640 wide viewport, a centre 32
    // pixels right gives -0.1, which the division by -z turns into +0.1, or 32 pixels. The y term
    // has the other sign because screen y runs down.
    p.m[2][0] = -(w / vw) * (c.centreX - vcx) / (w * 0.5f);
    p.m[2][1] = (h / vh) * (c.centreY - vcy) / (h * 0.5f);
}

// Uses the axes left by PXCamera_BuildView, so the view must be built first.
void PXCamera_BuildPixelRays(pxcamera* camera, const tPXCameraViewport& viewport)
{
    pxcamera& c = *camera;
    const float w = viewport.width, h = viewport.height;
    float halfW, halfH, offX, offY;
    if (c.windowOn) {
        halfW = (c.window[1] - c.window[0]) * 0.5f;
        halfH = (c.window[3] - c.window[2]) * 0.5f;
        offX = (c.window[1] + c.window[0]) * 0.5f;
        offY = (c.window[3] + c.window[2]) * 0.5f;
    } else {
        const float t = std::tan(c.fov * 0.5f);
        halfW = c.nearPlane * c.aspect * t;
        halfH = c.nearPlane * t;
        // Opposite in sign to the projection's shift: when the centre moves right on the screen,
        // the near plane rectangle moves left of the view axis.
        offX = -(c.centreX - kCameraVirtualWidth * 0.5f) * halfW / (w * 0.5f);
        offY = (c.centreY - kCameraVirtualHeight * 0.5f) * halfH / (h * 0.5f);
    }
    const pvector centre = c.position + c.direction * c.nearPlane + c.right * offX + c.trueUp * offY;
    // The top left corner of the pixel grid, not the middle of a pixel. Adding stepX times the
    // width reaches the top right corner, which the frustum code relies on.
    c.pixelOrigin = centre - c.right * halfW + c.trueUp * halfH;
    c.pixelStepX = c.right * (2.0f * halfW / w);
    c.pixelStepY = c.trueUp * (-2.0f * halfH / h);
    c.pixelOriginRay = c.pixelOrigin - c.position;
}

namespace {

bool CameraFinite(const msmatrix& m)
{
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

} // namespace

bool PXCamera_BuildLens(pxcamera* camera, const tPXCameraViewport& viewport)
{
    // Built on a copy: a lens that cannot be built (near at far, no field of
    // view or aspect, a window without width or height) leaves the camera
    // with the matrices of its last good build.
    pxcamera trial = *camera;
    PXCamera_BuildView(&trial);
    // Without a viewport area there is nothing to project onto: the
    // projection stays.
    if (viewport.rect[2] - viewport.rect[0] > 0.0f && viewport.rect[3] - viewport.rect[1] > 0.0f)
        PXCamera_BuildProjection(&trial, viewport);
    msmatrix viewProjection;
    PXMatrix_Multiply(&viewProjection, &trial.projection, &trial.view);
    // The product is tested too, since two finite matrices can still overflow when multiplied.
    if (!CameraFinite(trial.view) || !CameraFinite(trial.projection) || !CameraFinite(viewProjection)) {
        PXDebug_Printf("PXCamera: degenerate camera refused (fov %g, aspect %g, near %g, far %g, window %g %g %g %g)\n",
                       double(camera->fov), double(camera->aspect), double(camera->nearPlane),
                       double(camera->farPlane), double(camera->window[0]), double(camera->window[1]),
                       double(camera->window[2]), double(camera->window[3]));
        return false;
    }
    *camera = trial;
    return true;
}

// A camera that is not automatic supplies its own view and projection; only the matrices derived
// from them are renewed, and its rays and the cull planes stay. A refused lens returns before
// anything is changed.
bool PXCamera_Build(pxcamera* camera, const tPXCameraViewport& viewport)
{
    pxcamera& c = *camera;
    if (c.automatic && !PXCamera_BuildLens(camera, viewport))
        return false;
    PXMatrix_Multiply(&c.viewProjection, &c.projection, &c.view);  // view first
    if (c.automatic) {
        // Rays come before the frustum, which is made from them. The planes are shared, so culling
        // follows the automatic camera built last.
        PXCamera_BuildPixelRays(camera, viewport);
        MS3D_SetFrustumFromCamera(c, viewport.width, viewport.height);
    }
    PXMatrix_Inverse(&c.inverseView, &c.view);
    PXMatrix_Transpose(&c.viewTransposed, &c.view);
    PXMatrix_Transpose(&c.viewProjectionTransposed, &c.viewProjection);
    return true;
}

pvector* PXCamera_WorldToScreen(const pxcamera& camera, const pvector& point, pvector* out, float* outInvDepth,
                                float width, float height, float screenX0, float screenY0)
{
    pvector p;
    PXMath_Vec3Transform(&p, &point, &camera.view);
    const msmatrix& m = camera.projection;
    // Negative for points in front of the camera. The caller must check the sign, since points
    // behind it also get screen coordinates and nothing is clipped.
    const float r = 1.0f / p.z;
    if (outInvDepth)
        *outInvDepth = r;
    // Dividing by z instead of -z flips all three signs. The mapping below makes up for it with 1
    // - x and y + 1, so y grows downward, while the returned z stays negated: 0 at the near plane,
    // -1 at the far plane in perspective.
    const float x = r * (p.x * m.m[0][0] + p.z * m.m[2][0]);
    const float y = r * (p.y * m.m[1][1] + p.z * m.m[2][1]);
    const float z = r * (p.z * m.m[2][2] + m.m[3][2]);
    out->Set((1.0f - x) * width * 0.5f + screenX0, (y + 1.0f) * height * 0.5f + screenY0, z);
    return out;
}

// The screen's current camera, copied by every PXScreen_SetCamera.
pxcamera PXScreen_CurrentCamera;
