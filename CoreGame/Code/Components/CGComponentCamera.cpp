/*
 * Keeps one camera per entity and at most one current camera for the framework, held in a
 * file-level pointer. SetCurrentCamera moves that pointer together with one reference on the
 * owning entity, and sends messages when the view changes. ApplyCurrentCamera then pulls the
 * entity's pose into the camera, sets or clears the mirror plane and hands the result to the
 * screen.
 */
#include "CoreGame/Code/Components/CGComponentCamera.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"

#include "PXScreen.h"
#include "pmatrix.h"

namespace {

tCGComponentCamera* g_current = nullptr;

}  // namespace

tCGComponentCamera::tCGComponentCamera(tCGEntity* owner)
    : tCGComponentFamily<tCGComponentCamera>(owner), m_position(owner->GetComponent<tCGComponentPosition>())
{
    PXScreen_ResetCamera(&m_camera);
    const int32_t width = PXScreen_GetWidth();
    const int32_t height = PXScreen_GetHeight();
    // A zero height keeps the aspect left by PXScreen_ResetCamera instead of dividing by zero. For
    // example, 1920 by 1080 gives about 1.78.
    if (height > 0)
        m_camera.aspect = float(width) / float(height);
    // The angle is in radians: 40 * pi / 180 = 0.6981317.
    PXCamera_SetFov(&m_camera, 0.6981317f);
    m_camera.nearPlane = 1.0f;
    m_camera.farPlane = 1000.0f;
}

tCGComponentCamera::~tCGComponentCamera()
{
    // Only the current camera has the shared pointer and an entity reference to give up.
    if (g_current != this)
        return;
    g_current = nullptr;
    // A camera replaced on a living entity gives back the reference it held;
    // an entity being deleted holds none.
    tCGEntity* owner = GetEntity();
    if (owner->GetRefCount() > 0)
        owner->DropRef();
}

void tCGComponentCamera::UpdateFromEntity()
{
    if (!m_followEntity || !m_position)
        return;
    msmatrix world;
    m_position->GetWorldMatrix(world);
    const pvector position(world.m[3][0], world.m[3][1], world.m[3][2]);
    const pvector ahead(0.0f, 0.0f, -1.0f);
    const pvector up(0.0f, 1.0f, 0.0f);
    pvector direction;
    PXMath_Vec3TransformNormal(&direction, &ahead, &world);
    m_camera.position = position;
    // The target is a point, not a direction: an unturned entity at (5, 2, 0) gives the direction
    // (0, 0, -1) and the target (5, 2, -1).
    m_camera.target = position + direction;
    PXMath_Vec3TransformNormal(&m_camera.up, &up, &world);
}

void tCGComponentCamera::SetCurrentCamera(tCGComponentCamera* camera)
{
    if (!camera || camera == g_current)
        return;
    tCGComponentCamera* const old = g_current;
    if (!old) {
        g_current = camera;
        camera->GetEntity()->AddRef();
        camera->GetEntity()->SendEvent(MSG_CAMERA_ACTIVATED, nullptr);
        return;
    }
    old->GetEntity()->DropRef();
    // The new camera decides whether this message is sent and the old one decides the activation
    // below, so an override of IsSameView must answer alike both ways round.
    if (!camera->IsSameView(old))
        old->GetEntity()->SendEvent(MSG_CAMERA_DEACTIVATED, camera);
    // Set before the activation message, so a handler that calls GetCurrent gets the new camera.
    g_current = camera;
    camera->GetEntity()->AddRef();
    if (!old->IsSameView(camera))
        camera->GetEntity()->SendEvent(MSG_CAMERA_ACTIVATED, old);
}

tCGComponentCamera* tCGComponentCamera::GetCurrent()
{
    return g_current;
}

tCGEntity* tCGComponentCamera::GetCurrentEntity()
{
    return g_current ? g_current->GetEntity() : nullptr;
}

pxcamera* tCGComponentCamera::ApplyCurrentCamera(const pvector* reflectionPlane)
{
    if (!g_current)
        return nullptr;
    g_current->UpdateFromEntity();
    pxcamera* camera = &g_current->m_camera;
    if (reflectionPlane) {
        const pvector normal(reflectionPlane->x, reflectionPlane->y, reflectionPlane->z);
        PXScreen_SetCameraReflection(camera, &normal, reflectionPlane->w, 1);
    } else {
        PXScreen_SetCameraReflection(camera, nullptr, 0.0f, 0);
    }
    PXScreen_SetCamera(nullptr, camera);
    return camera;
}
