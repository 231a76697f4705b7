// The engine camera: defaults, view and projection, pixel rays and the
// projection of world points onto the virtual screen.

#include "PXCamera.h"

#include "PXCursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MS3DCull.h"
#include "MS3DDevice.h"
#include "MS3DState.h"
#include "MSScreen.h"
#include "PX2D.h"
#include "PXScreen.h"
#include "PXDebug.h"
#include "PXMath.h"
#include "Platform/D3DX/D3DXMath.h"

namespace {

constexpr float kVirtualWidth = 640.0f;
constexpr float kVirtualHeight = 480.0f;

void Zero(msmatrix* m)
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

// With a null camera a temporary one is reset and made current, and the result is that of
// PXScreen_SetCamera. Otherwise only the struct is filled and the result is windowOn, which is 0
// here. The defaults look along +y with +z up.
int32_t PXScreen_ResetCamera(pxcamera* camera)
{
    if (!camera) {
        pxcamera temporary;
        PXScreen_ResetCamera(&temporary);
        return PXScreen_SetCamera(nullptr, &temporary);
    }
    pxcamera& c = *camera;
    const msmatrix* identity = PXMatrix_GetIdentity();
    c.reflection = *identity;
    c.position.Set(0, 0, 0);
    c.target.Set(0, 1, 0);
    c.up.Set(0, 0, 1);
    c.direction = c.pixelOrigin = c.pixelOriginRay = c.pixelStepX = c.pixelStepY = pvector();
    c.right = c.trueUp = c.back = pvector();
    for (float& w : c.window)
        w = 0.0f;
    c.windowOn = 0;
    c.reflectionOn = 0;
    c.automatic = 1;
    // In radians, about 37 degrees: the full vertical angle, of which the projection and the pixel
    // rays both use half.
    c.fov = 0.6457718f;
    c.aspect = 1.3333334f;
    c.nearPlane = 32.0f;
    c.farPlane = 131073.0f;
    c.centreX = 320.0f;
    c.centreY = 240.0f;
    c.fogOn = 0;
    c.fogStart = 500000.0f;
    c.fogEnd = 600000.0f;
    c.fogColour = 0;
    c.view = c.viewProjection = c.viewTransposed = c.viewProjectionTransposed = *identity;
    c.projection = c.inverseView = c.savedView = c.savedProjection = *identity;
    c.scaleX = c.scaleY = 0.0f;
    c.zoomX = c.zoomY = 1.0f;
    return c.windowOn;
}

// A window, in world units across the view axes, switches the projection to an orthographic one;
// four zeros switch it back.
int32_t PXScreen_SetCameraWindow(pxcamera* camera, float left, float right, float bottom, float top)
{
    camera->window[0] = left;
    camera->window[1] = right;
    camera->window[2] = bottom;
    camera->window[3] = top;
    camera->windowOn = (left != 0.0f || right != 0.0f || bottom != 0.0f || top != 0.0f) ? 1 : 0;
    return camera->windowOn;
}

// With on at 0 the normal is not read, so it may be null, and the old mirror matrix stays stored
// without being applied.
void PXScreen_SetCameraReflection(pxcamera* camera, const pvector* planeNormal, float planeD, int32_t on)
{
    camera->reflectionOn = on ? 1 : 0;
    if (!on)
        return;
    const D3DXPLANE plane{planeNormal->x, planeNormal->y, planeNormal->z, planeD};
    D3DXMatrixReflect(reinterpret_cast<D3DXMATRIX*>(&camera->reflection), &plane);
}

// Writes right, trueUp and back as the columns of the rotation, so a world point, taken as a row
// vector, lands in a space where the camera looks down -z. For the reset camera, direction (0,1,0)
// gives back (0,-1,0), right (1,0,0) and trueUp (0,0,1). The axes stay in the camera because the
// pixel rays need them.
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
        // A copy, because v is also the destination of the product.
        const msmatrix view = v;
        PXMatrix_Multiply(&v, &view, &c.reflection);  // mirror first, then view
    }
}

// Divides by the size of the viewport rect, so PXCamera_BuildLens calls it only for a rect with an
// area. In both forms depth runs from 0 at nearPlane to 1 at farPlane, with z negative ahead of
// the camera.
void PXCamera_BuildProjection(pxcamera* camera, const tPXCameraViewport& viewport)
{
    pxcamera& c = *camera;
    msmatrix& p = c.projection;
    Zero(&p);
    const float nearZ = c.nearPlane, farZ = c.farPlane;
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
    // The factor makes up for a viewport smaller than the screen: a rect 320 wide on a 640 screen
    // doubles the scale, so the picture is cropped rather than shrunk.
    p.m[0][0] = c.scaleX * (w / vw);
    p.m[1][1] = c.scaleY * (h / vh);
    const float q = farZ / (farZ - nearZ);
    p.m[2][2] = -q;
    p.m[2][3] = -1.0f;
    p.m[3][2] = -q * nearZ;
    // Shifts the vanishing point to centreX, centreY. With a full 640 wide viewport, centreX 480
    // gives -0.5 here, which after the divide by -z moves the picture half a clip unit right, to
    // pixel 480.
    p.m[2][0] = -(w / vw) * (c.centreX - vcx) / (w * 0.5f);
    p.m[2][1] = (h / vh) * (c.centreY - vcy) / (h * 0.5f);
}

// Lays the pixel grid on the near plane: pixelOrigin is its top left corner, pixelStepX goes right
// and pixelStepY down, and GetPickRay adds them up for a pixel. It reads direction, right and
// trueUp, so the view must be built first. For the reset camera at 640 by 480, halfH is 32 *
// 0.3346 = 10.7, halfW is 14.3, and both steps are about 0.045 long.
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
        // At 640 by 480 this slides the grid so that the ray through pixel centreX, centreY runs
        // along direction.
        offX = -(c.centreX - kVirtualWidth * 0.5f) * halfW / (w * 0.5f);
        offY = (c.centreY - kVirtualHeight * 0.5f) * halfH / (h * 0.5f);
    }
    const pvector centre = c.position + c.direction * c.nearPlane + c.right * offX + c.trueUp * offY;
    c.pixelOrigin = centre - c.right * halfW + c.trueUp * halfH;
    c.pixelStepX = c.right * (2.0f * halfW / w);
    c.pixelStepY = c.trueUp * (-2.0f * halfH / h);
    c.pixelOriginRay = c.pixelOrigin - c.position;
}

namespace {

// Divisions by zero in the builders show up as infinities or NaN, so testing the results stands in
// for checks on each input.
bool Finite(const msmatrix& m)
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
    // Tested too, because the product of two finite matrices can still overflow.
    PXMatrix_Multiply(&viewProjection, &trial.projection, &trial.view);
    if (!Finite(trial.view) || !Finite(trial.projection) || !Finite(viewProjection)) {
        PXDebug_Printf("PXCamera: degenerate camera refused (fov %g, aspect %g, near %g, far %g, window %g %g %g %g)\n",
                       double(camera->fov), double(camera->aspect), double(camera->nearPlane),
                       double(camera->farPlane), double(camera->window[0]), double(camera->window[1]),
                       double(camera->window[2]), double(camera->window[3]));
        return false;
    }
    *camera = trial;
    return true;
}

// Computes the matrices of PXScreen_SetCamera without its device calls and without changing the
// current camera. When automatic is 0, the view and projection already in the camera are used as
// they are, and neither the pixel rays nor the frustum is rebuilt.
bool PXCamera_Build(pxcamera* camera, const tPXCameraViewport& viewport)
{
    pxcamera& c = *camera;
    if (c.automatic && !PXCamera_BuildLens(camera, viewport))
        return false;
    PXMatrix_Multiply(&c.viewProjection, &c.projection, &c.view);  // view first
    if (c.automatic) {
        PXCamera_BuildPixelRays(camera, viewport);
        MS3D_SetFrustumFromCamera(c, viewport.width, viewport.height);
    }
    PXMatrix_Inverse(&c.inverseView, &c.view);
    PXMatrix_Transpose(&c.viewTransposed, &c.view);
    PXMatrix_Transpose(&c.viewProjectionTransposed, &c.viewProjection);
    return true;
}

// The camera looks down -z, so p.z, and with it the value in outInvDepth, is negative for a point
// ahead.
pvector* PXCamera_WorldToScreen(const pxcamera& camera, const pvector& point, pvector* out, float* outInvDepth,
                                float width, float height, float screenX0, float screenY0)
{
    pvector p;
    PXMath_Vec3Transform(&p, &point, &camera.view);
    const msmatrix& m = camera.projection;
    const float r = 1.0f / p.z;
    if (outInvDepth)
        *outInvDepth = r;
    // Dividing by p.z instead of w, which is -p.z, flips the signs; 1 - x and y + 1 below allow
    // for that. A point half a clip unit right of centre gives x = -0.5 and, at width 640, lands
    // at 1.5 * 320 = 480. The stored z is the clip depth negated: 0 at the near plane, -1 at the
    // far one.
    const float x = r * (p.x * m.m[0][0] + p.z * m.m[2][0]);
    const float y = r * (p.y * m.m[1][1] + p.z * m.m[2][1]);
    const float z = r * (p.z * m.m[2][2] + m.m[3][2]);
    out->Set((1.0f - x) * width * 0.5f + screenX0, (y + 1.0f) * height * 0.5f + screenY0, z);
    return out;
}

// ---- The screen's current camera --------------------------------------------

pxcamera PXScreen_CurrentCamera;

namespace {

bool g_haveCamera = false;

void RequestState(tMS3DStateMachine* machine, uint32_t code, uint32_t value)
{
    const int row = MS3DState_RenderStateRowOf(code);
    if (machine && row >= 0)
        machine->SetRenderState(uint32_t(row), value);
}

// Render states carry 32-bit integers, so a float goes in as its bit pattern, 1.0f as 0x3F800000.
// memcpy does this within the aliasing rules.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Fog goes out both as vertex shader constant 48 and as render states. With fog off, start and end
// both sit at farPlane.
void SetFog(const pxcamera& c, plat::d3d::Device* d)
{
    using namespace plat::d3d;
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    float c48[4] = {0.7f, c.farPlane, 1.0f, 0.0f};
    float start = c.farPlane, end = c.farPlane;
    if (c.fogOn) {
        c48[1] = c.fogEnd;
        // The reciprocal of the fog range, 1 / 100000 for the reset camera's values; an empty
        // range takes 1 instead of dividing by zero.
        c48[2] = c.fogEnd != c.fogStart ? 1.0f / (c.fogEnd - c.fogStart) : 1.0f;
        start = c.fogStart;
        end = c.fogEnd;
        Caps caps;
        // The major shader version sits in bits 8 to 15, so 0xFFFF0300 reads as 3.
        if (d && Succeeded(d->GetDeviceCaps(&caps)) && ((caps.PixelShaderVersion >> 8) & 0xFF) >= 3) {
            const float colour[4] = {float((c.fogColour >> 16) & 0xFF) / 255.0f, float((c.fogColour >> 8) & 0xFF) / 255.0f,
                                     float(c.fogColour & 0xFF) / 255.0f, float(c.fogColour >> 24) / 255.0f};
            d->SetPixelShaderConstantF(5, colour, 1);
        }
    }
    if (d)
        MS3D_SetVertexShaderConstantF(d, 48, c48, 1);
    RequestState(machine, D3DRS_FOGCOLOR, c.fogColour);
    RequestState(machine, D3DRS_FOGSTART, FloatBits(start));
    RequestState(machine, D3DRS_FOGEND, FloatBits(end));
    RequestState(machine, D3DRS_FOGDENSITY, FloatBits(0.0f));
    if (machine)
        machine->Flush();
}

} // namespace

// Makes the camera current and sends it to the device. The lens is built first, so a refused
// camera returns 0 before anything is sent; products, inverse and transposes then follow from the
// final view and projection. Without a device the camera is still computed and made current.
int32_t PXScreen_SetCamera(tPXMatrix* outView, pxcamera* camera)
{
    using namespace plat::d3d;
    if (!camera)
        return 0;
    pxcamera& c = *camera;
    Device* d = PXScreen_GetDevice();
    const tPX2DRect vp = PX2D_GetViewport();
    tPXCameraViewport viewport{float(PXScreen_GetWidth()), float(PXScreen_GetHeight()), {vp.x0, vp.y0, vp.x1, vp.y1}};
    if (c.automatic) {
        if (!PXCamera_BuildLens(&c, viewport))
            return 0;  // the current camera and the device keep the last good matrices
        tMSScreenRect px;
        MSScreen_VirtualRectToPixels(&px, {vp.x0, vp.y0, vp.x1, vp.y1});
        Viewport dv{uint32_t(std::max(0, int32_t(px.x0))), uint32_t(std::max(0, int32_t(px.y0))),
                    uint32_t(std::max(1, int32_t(px.x1) - int32_t(px.x0))),
                    uint32_t(std::max(1, int32_t(px.y1) - int32_t(px.y0))), 0.0f, 1.0f};
        if (d)
            d->SetViewport(&dv);
    }
    if (d) {
        d->SetTransform(D3DTS_VIEW, reinterpret_cast<const Matrix*>(&c.view));
        d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const Matrix*>(&c.projection));
    }
    PXMatrix_Multiply(&c.viewProjection, &c.projection, &c.view);  // view first
    if (c.automatic) {
        PXCamera_BuildPixelRays(&c, viewport);
        MS3D_SetFrustumFromCamera(c, viewport.width, viewport.height);
    }
    SetFog(c, d);
    if (d) {
        pvector eye = c.position, dir = c.direction;
        // A mirrored view sees the scene from the other side of the plane, so the eye and
        // direction given to the shaders are mirrored as well.
        if (c.reflectionOn) {
            PXMath_Vec3Transform(&eye, &c.position, &c.reflection);
            PXMath_Vec3TransformNormal(&dir, &c.direction, &c.reflection);
        }
        const float e[4] = {eye.x, eye.y, eye.z, 1.0f}, v[4] = {dir.x, dir.y, dir.z, 0.0f};
        MS3D_SetVertexShaderConstantF(d, 50, e, 1);
        MS3D_SetVertexShaderConstantF(d, 51, v, 1);
        d->SetPixelShaderConstantF(9, e, 1);
        Viewport current{};
        if (Succeeded(d->GetViewport(&current)) && current.Width && current.Height) {
            // Half a pixel in clip units, as clip space spans 2 over the full width: -1/640 and
            // 1/480 for a 640 by 480 viewport. The size is read back from the device because with
            // automatic off this function has not set it.
            const float c52[4] = {-1.0f / float(current.Width), 1.0f / float(current.Height), 0.0f, 0.0f};
            MS3D_SetVertexShaderConstantF(d, 52, c52, 1);
        }
    }
    PXMatrix_Inverse(&c.inverseView, &c.view);
    PXMatrix_Transpose(&c.viewTransposed, &c.view);
    PXMatrix_Transpose(&c.viewProjectionTransposed, &c.viewProjection);
    if (d) {
        // Four registers each, 53 to 56 and 57 to 60. Through the transpose each register holds
        // one column of the row-vector matrix.
        MS3D_SetVertexShaderConstantF(d, 53, &c.viewTransposed.m[0][0], 4);
        MS3D_SetVertexShaderConstantF(d, 57, &c.viewProjectionTransposed.m[0][0], 4);
    }
    if (&c != &PXScreen_CurrentCamera)
        PXScreen_CurrentCamera = c;
    g_haveCamera = true;
    if (outView)
        *outView = PXScreen_CurrentCamera.view;
    return 1;
}

// Puts the caller's matrices in place of the automatic ones. Those are first brought up to date
// and saved for PXScreen_GetCameraMatrices; a second call finds automatic at 0 and keeps that
// first save.
int32_t PXScreen_SetCameraMatrices(pxcamera* camera, const tPXMatrix* view, const tPXMatrix* projection)
{
    if (!camera || !view || !projection)
        return 0;
    pxcamera& c = *camera;
    if (c.automatic) {
        PXScreen_SetCamera(nullptr, &c);
        c.savedView = c.view;
        c.savedProjection = c.projection;
    }
    c.view = *view;
    c.projection = *projection;
    c.automatic = 0;
    return PXScreen_SetCamera(nullptr, &c);
}

// Gives pointers into the camera, not copies, so they live only as long as it does. After
// PXScreen_SetCameraMatrices they lead to the saved automatic pair, not to the matrices in force.
void PXScreen_GetCameraMatrices(pxcamera* camera, tPXMatrix** outView, tPXMatrix** outProjection)
{
    const bool automatic = camera->automatic != 0;
    if (outView)
        *outView = automatic ? &camera->view : &camera->savedView;
    if (outProjection)
        *outProjection = automatic ? &camera->projection : &camera->savedProjection;
}

pvector* PXScreen_TransformPoint(const pvector* point, pvector* out4)
{
    PXMath_Vec3Transform(out4, point, &PXScreen_CurrentCamera.view);
    return out4;
}

// Sends the current camera out again. It does nothing without a device or before a first
// PXScreen_SetCamera has succeeded.
void PXScreen_ReapplyCamera()
{
    if (g_haveCamera && PXScreen_GetDevice())
        PXScreen_SetCamera(nullptr, &PXScreen_CurrentCamera);
}

const pxcamera* PXScreen_GetCurrentCamera()
{
    return g_haveCamera ? &PXScreen_CurrentCamera : nullptr;
}

pvector* PXScreen_WorldToScreen(const pvector* point, pvector* out, float* outInvDepth)
{
    const tPX2DRect screen = PX2D_GetScreenRect();
    return PXCamera_WorldToScreen(PXScreen_CurrentCamera, *point, out, outInvDepth, float(PXScreen_GetWidth()),
                                  float(PXScreen_GetHeight()), screen.x0, screen.y0);
}

// ---- The cursor's pick ray ---------------------------------------------------

// From the camera through the pixel under the cursor (its virtual-screen
// position less the centring offset); without a camera, straight through the
// virtual screen.
void tPXCursorI::GetPickRay(pvector* origin, pvector* end, const pxcamera* camera)
{
    if (!camera) {
        *origin = pvector(m_x, m_y, -1000.0f);
        *end = pvector(m_x, m_y, 1000.0f);
        return;
    }
    // For a virtual width of 800 the offset is (640 - 800) / 2 = -80, so a cursor at -80 is on
    // pixel column 0.
    const float px = m_x - float((640 - PXScreen_GetWidth()) / 2);
    const float py = m_y - float((480 - PXScreen_GetHeight()) / 2);
    pvector point = camera->pixelOrigin;
    point.x += px * camera->pixelStepX.x + py * camera->pixelStepY.x;
    point.y += px * camera->pixelStepX.y + py * camera->pixelStepY.y;
    point.z += px * camera->pixelStepX.z + py * camera->pixelStepY.z;
    pvector d(point.x - camera->position.x, point.y - camera->position.y, point.z - camera->position.z);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0f)
        d = pvector(d.x / length, d.y / length, d.z / length);
    else
        d = pvector(0.0f, 0.0f, 0.0f);
    *origin = camera->position;
    *end = pvector(camera->position.x + d.x * 100000.0f, camera->position.y + d.y * 100000.0f,
                   camera->position.z + d.z * 100000.0f);
}
