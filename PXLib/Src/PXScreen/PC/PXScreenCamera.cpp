// The screen's camera: defaults, the current camera made on the device
// (view and projection, fog, shader constants, frustum), the projection of
// world points onto the virtual screen and the cursor's pick ray.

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

namespace {

bool g_haveCamera = false;

void CameraRequestState(tMS3DStateMachine* machine, uint32_t code, uint32_t value)
{
    const int row = MS3DState_RenderStateRowOf(code);
    if (machine && row >= 0)
        machine->SetRenderState(uint32_t(row), value);
}

uint32_t CameraFloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

void CameraSetFog(const pxcamera& c, plat::d3d::Device* d)
{
    using namespace plat::d3d;
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    float c48[4] = {0.7f, c.farPlane, 1.0f, 0.0f};
    float start = c.farPlane, end = c.farPlane;
    if (c.fogOn) {
        c48[1] = c.fogEnd;
        c48[2] = c.fogEnd != c.fogStart ? 1.0f / (c.fogEnd - c.fogStart) : 1.0f;
        start = c.fogStart;
        end = c.fogEnd;
        Caps caps;
        if (d && Succeeded(d->GetDeviceCaps(&caps)) && ((caps.PixelShaderVersion >> 8) & 0xFF) >= 3) {
            const float colour[4] = {float((c.fogColour >> 16) & 0xFF) / 255.0f, float((c.fogColour >> 8) & 0xFF) / 255.0f,
                                     float(c.fogColour & 0xFF) / 255.0f, float(c.fogColour >> 24) / 255.0f};
            d->SetPixelShaderConstantF(5, colour, 1);
        }
    }
    if (d)
        MS3D_SetVertexShaderConstantF(d, 48, c48, 1);
    CameraRequestState(machine, D3DRS_FOGCOLOR, c.fogColour);
    CameraRequestState(machine, D3DRS_FOGSTART, CameraFloatBits(start));
    CameraRequestState(machine, D3DRS_FOGEND, CameraFloatBits(end));
    CameraRequestState(machine, D3DRS_FOGDENSITY, CameraFloatBits(0.0f));
    if (machine)
        machine->Flush();
}

tPXCameraViewport CameraViewportNow()
{
    const tPX2DRect vp = PX2D_GetViewport();
    return {float(PXScreen_GetWidth()), float(PXScreen_GetHeight()), {vp.x0, vp.y0, vp.x1, vp.y1}};
}

void CameraSetFrustum(const pxcamera& c, const tPXCameraViewport& viewport)
{
    if (c.automatic) {
        MS3D_SetFrustumFromCamera(c, viewport.width, viewport.height);
    } else {
        // A camera given by its matrices culls against its own frustum, not
        // the last automatic camera's.
        MS3D_SetFrustumFromMatrix(c.viewProjection);
    }
}

// Everything a camera derives for the viewport: lens (automatic cameras),
// view-projection, pixel rays, inverse and transposed matrices. False for a
// refused lens, the camera untouched.
bool CameraBuild(pxcamera& c, const tPXCameraViewport& viewport)
{
    if (c.automatic && !PXCamera_BuildLens(&c, viewport))
        return false;
    PXMatrix_Multiply(&c.viewProjection, &c.projection, &c.view);  // view first
    if (c.automatic)
        PXCamera_BuildPixelRays(&c, viewport);
    PXMatrix_Inverse(&c.inverseView, &c.view);
    PXMatrix_Transpose(&c.viewTransposed, &c.view);
    PXMatrix_Transpose(&c.viewProjectionTransposed, &c.viewProjection);
    return true;
}

// What the device holds of a built camera: the viewport (automatic cameras
// cover the 2D viewport), view and projection, fog, and the shared shader
// constants (eye, view direction, pixel size, view and view-projection).
void CameraSend(const pxcamera& c, plat::d3d::Device* d, const tPXCameraViewport& viewport)
{
    using namespace plat::d3d;
    if (c.automatic && d) {
        tMSScreenRect px;
        MSScreen_VirtualRectToPixels(&px, {viewport.rect[0], viewport.rect[1], viewport.rect[2], viewport.rect[3]});
        Viewport dv{uint32_t(std::max(0, int32_t(px.x0))), uint32_t(std::max(0, int32_t(px.y0))),
                    uint32_t(std::max(1, int32_t(px.x1) - int32_t(px.x0))),
                    uint32_t(std::max(1, int32_t(px.y1) - int32_t(px.y0))), 0.0f, 1.0f};
        d->SetViewport(&dv);
    }
    if (d) {
        d->SetTransform(D3DTS_VIEW, reinterpret_cast<const Matrix*>(&c.view));
        d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const Matrix*>(&c.projection));
    }
    CameraSetFog(c, d);
    if (!d)
        return;
    pvector eye = c.position, dir = c.direction;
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
        const float c52[4] = {-1.0f / float(current.Width), 1.0f / float(current.Height), 0.0f, 0.0f};
        MS3D_SetVertexShaderConstantF(d, 52, c52, 1);
    }
    MS3D_SetVertexShaderConstantF(d, 53, &c.viewTransposed.m[0][0], 4);
    MS3D_SetVertexShaderConstantF(d, 57, &c.viewProjectionTransposed.m[0][0], 4);
}

// The cameras lately made current, each as it was given and as it was built
// for its viewport. Render-target switches, the sorted flushes' ends and the
// shadow maps make the same few cameras current many times a frame: a
// camera and viewport met again take the kept build instead of deriving it
// all again. The frustum and the device are always given the camera anew,
// since passes in between may have changed any of them.
constexpr int kKeptCameras = 16;
struct tKeptCamera {
    tPXCameraViewport viewport{};
    pxcamera given{"tPXCamera"};
    pxcamera built{"tPXCamera"};
    uint32_t used = 0;  // 0 while empty
};
tKeptCamera g_keptCameras[kKeptCameras];
uint32_t g_keptClock = 0;

// The camera's own fields (the object's first bytes are its type's).
bool SameCamera(const pxcamera& a, const pxcamera& b)
{
    const auto* pa = reinterpret_cast<const unsigned char*>(&a.reflection);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b.reflection);
    const size_t size = sizeof(pxcamera) - size_t(pa - reinterpret_cast<const unsigned char*>(&a));
    return std::memcmp(pa, pb, size) == 0;
}

// Builds the camera for the current viewport, or takes the kept build.
bool CameraBuildOrKeep(pxcamera& c, const tPXCameraViewport& viewport)
{
    for (tKeptCamera& k : g_keptCameras)
        if (k.used && std::memcmp(&k.viewport, &viewport, sizeof viewport) == 0 && SameCamera(k.given, c)) {
            if (!SameCamera(k.built, c))
                c = k.built;
            k.used = ++g_keptClock;
            return true;
        }
    const pxcamera given = c;
    if (!CameraBuild(c, viewport))
        return false;
    tKeptCamera* slot = &g_keptCameras[0];
    for (tKeptCamera& k : g_keptCameras)
        if (k.used < slot->used)
            slot = &k;
    slot->viewport = viewport;
    slot->given = given;
    slot->built = c;
    slot->used = ++g_keptClock;
    return true;
}

} // namespace

int32_t PXScreen_SetCamera(tPXMatrix* outView, pxcamera* camera)
{
    if (!camera)
        return 0;
    pxcamera& c = *camera;
    const tPXCameraViewport viewport = CameraViewportNow();
    if (!CameraBuildOrKeep(c, viewport))
        return 0;  // the current camera and the device keep the last good matrices
    CameraSetFrustum(c, viewport);
    CameraSend(c, PXScreen_GetDevice(), viewport);
    if (&c != &PXScreen_CurrentCamera)
        PXScreen_CurrentCamera = c;
    g_haveCamera = true;
    if (outView)
        *outView = PXScreen_CurrentCamera.view;
    return 1;
}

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
