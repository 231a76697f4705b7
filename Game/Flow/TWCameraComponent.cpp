/*
 * Places and turns a game camera that is held in two forms: the engine camera's position, target
 * and up, and the component's own orientation, distance, yaw, pitch and roll. ApplyOrientation and
 * ApplyOrbit write the vectors from the stored values; SetFromPoints and UpdateOrbit derive the
 * stored values from points. Moving the vectors directly, as KeepInScreenWindow and
 * EaseTargetToward do, leaves the stored values behind, so UpdateOrbit has to run before
 * TurnToward or BlendFrom relies on them. The free functions supply ground height, frame time,
 * flight state and segment clipping.
 */
#include "Game/Flow/TWCameraComponent.h"

#include "Core/BallHistory.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"
#include "PXScreen.h"
#include "PXThread.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kCameraComponentPi = 3.14159265358979f;
constexpr float kCameraComponentMaxPitch = 1.553343f;
constexpr float kCameraComponentMinTarget = 500.0f;

pvector CameraComponentRotate(const pquat& q, const pvector& v)
{
    pvector out = v;
    out.Rotate(q);
    return out;
}

// The angle (in [0, 2 pi]) and axis of a unit quaternion. Read through
// atan2, so rounding never gives NaN; an angle below float noise reads 0.
float CameraComponentAxisAngle(const pquat& q, pvector* axis)
{
    pvector a(q.x, q.y, q.z);
    const float length = a.Length();
    *axis = length > 1e-12f ? a * (1.0f / length) : pvector(0.0f, 0.0f, 1.0f);
    const float angle = 2.0f * std::atan2(length, q.w);
    return angle < 1e-5f ? 0.0f : angle;
}

// One bit for each side of the window: 1 and 2 for x, 8 and 4 for y. A point exactly on an edge
// counts as inside.
int32_t CameraComponentOutCode(const pvector& p, const pvector& min, const pvector& max)
{
    int32_t code = 0;
    if (p.x < min.x)
        code |= 1;
    else if (p.x > max.x)
        code |= 2;
    if (p.y < min.y)
        code |= 8;
    else if (p.y > max.y)
        code |= 4;
    return code;
}
}  // namespace

bool TWCamera_FlightRests(const tBallHistory* history)
{
    return history && history->HasSamples() && history->IsReplayFinished() && history->IsAtRest();
}

bool TWCamera_GroundHeight(const pvector& p, float* height)
{
    const tCollisionData* mesh = TWGolferCourse_GetMesh();
    tCollisionResult ground;
    if (!mesh || !mesh->FindGround(p, &ground))
        return false;
    *height = ground.point.z;
    return true;
}

float TWCamera_FrameSeconds()
{
    const tPXThreadData* frame = PXThread_GetData();
    return frame && frame->frameSeconds > 0.0f ? frame->frameSeconds : 1.0f / 60.0f;
}

bool TWCamera_ClipToWindow(pvector* a, pvector* b, const pvector& min, const pvector& max)
{
    int32_t codeA = CameraComponentOutCode(*a, min, max);
    int32_t codeB = CameraComponentOutCode(*b, min, max);
    // Each move clears one bit for good, so four moves an end suffice.
    for (int32_t guard = 0; guard < 16; ++guard) {
        // A shared bit puts both ends beyond the same side. Past this test the ends differ along
        // the axis being cut, so dx or dy below is not 0. An end may already have moved when false
        // is returned.
        if (codeA & codeB)
            return false;
        if (!codeA && !codeB)
            return true;
        pvector* p = codeA ? a : b;
        const pvector& q = codeA ? *b : *a;
        int32_t& code = codeA ? codeA : codeB;
        const float dx = p->x - q.x, dy = p->y - q.y;
        // Cuts at the x edge: from (320, 240) to (960, 480) with max.x 640, y becomes 240 + 240 *
        // 320 / 640 = 360. The y bits are then taken afresh from the new place.
        if (code & 3) {
            const float x = (code & 1) ? min.x : max.x;
            p->y = q.y + dy * (x - q.x) / dx;
            p->x = x;
            code = CameraComponentOutCode(*p, min, max) & 12;
        } else {
            const float y = (code & 8) ? min.y : max.y;
            p->x = q.x + dx * (y - q.y) / dy;
            p->y = y;
            code = CameraComponentOutCode(*p, min, max) & 3;
        }
    }
    return false;
}

tTWCameraComponent::tTWCameraComponent(tCGEntity* owner) : tCGComponentCamera(owner) {}

float tTWCameraComponent::GetViewHeading()
{
    const pvector d = GetCamera()->target - GetCamera()->position;
    return std::atan2(d.y, d.x);
}

float tTWCameraComponent::GetHeadingFromTarget()
{
    const pvector d = GetCamera()->position - GetCamera()->target;
    return std::atan2(d.y, d.x);
}

void tTWCameraComponent::MoveTargetTo(const pvector& point)
{
    pxcamera* view = GetCamera();
    const pvector offset = view->position - view->target;
    view->target = point;
    view->position = point + offset;
}

void tTWCameraComponent::SetOrientation(const pquat& q)
{
    m_orientation = q;
    ApplyOrientation();
}

// Turns about the eye: the position stays, and the target lands 1000 away whatever m_orbitDistance
// holds.
void tTWCameraComponent::ApplyOrientation()
{
    pxcamera* view = GetCamera();
    view->target = view->position + CameraComponentRotate(m_orientation, pvector(1.0f, 0.0f, 0.0f)) * 1000.0f;
    view->up = CameraComponentRotate(m_orientation, pvector(0.0f, 0.0f, 1.0f));
}

bool tTWCameraComponent::TurnToward(const pvector& point, const pvector& up, float rate)
{
    return TurnToward(point, up, rate, TWCamera_FrameSeconds());
}

bool tTWCameraComponent::TurnToward(const pvector& point, const pvector& up, float rate, float dt)
{
    const pvector& position = GetCamera()->position;
    // Looking at the eye itself has no direction: keep the pose.
    if (!((point - position).LengthSq() > 1e-6f))
        return false;
    const float limit = rate > 0.0f ? rate * dt : kCameraComponentPi * dt;
    pquat look;
    SH_LookRotation(&look, point, position, up);
    // The turn still to go, in the camera's own frame, which is why the step below multiplies
    // m_orientation from the right.
    const pquat relative = m_orientation.Conjugate() * look;
    pvector axis;
    float angle = CameraComponentAxisAngle(relative, &axis);
    if (std::fabs(angle) > limit) {
        // Above pi the other way round is shorter: 4.712 about the axis becomes 1.571 about its
        // reverse, and the clamp then limits that.
        if (angle > kCameraComponentPi) {
            angle = 2.0f * kCameraComponentPi - angle;
            axis = axis * -1.0f;
        } else if (angle < -kCameraComponentPi) {
            angle += 2.0f * kCameraComponentPi;
            axis = axis * -1.0f;
        }
        angle = std::clamp(angle, -limit, limit);
        pquat step;
        step.SetAxisAngle(axis, angle);
        pquat turned = m_orientation * step;
        // Repeated products drift from unit length, which the conjugate needs to serve as an
        // inverse.
        const float n = std::sqrt(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z + turned.w * turned.w);
        if (n > 0.0f)
            m_orientation = pquat(turned.x / n, turned.y / n, turned.z / n, turned.w / n);
    } else {
        m_orientation = look;
    }
    ApplyOrientation();
    // Tests the angle found before this call's turn. The call that snaps onto the point returns
    // false; true comes with a call that starts out aligned.
    return angle == 0.0f;
}

bool tTWCameraComponent::KeepInScreenWindow(const pvector& point, float top, float bottom, float left, float right,
                                            bool pan)
{
    // Without a screen there is no window to keep.
    if (PXScreen_GetWidth() <= 0 || PXScreen_GetHeight() <= 0)
        return false;
    pxcamera* view = GetCamera();
    PXScreen_SetCamera(nullptr, view);
    const float halfW = float(PXScreen_GetWidth() / 2);
    const float halfH = float(PXScreen_GetHeight() / 2);
    // The virtual screen's centre is (320, 240), and the real screen reaches half its size to each
    // side. A width of 854 with a left margin of 50 gives min.x = 320 - 427 + 50 = -57.
    const pvector min(320.0f - halfW + left, 240.0f - halfH + top, 0.0f);
    const pvector max(320.0f + halfW - right, 240.0f + halfH - bottom, 0.0f);
    float px = 0.0f, py = 0.0f;
    SH_WorldToScreen(point, &px, &py, view);
    const bool inside = px >= min.x && px <= max.x && py >= min.y && py <= max.y;
    if (!inside) {
        if (!pan)
            return false;
        const float distance = (view->target - view->position).Length();
        pvector a, b(px, py, 0.0f);
        SH_WorldToScreen(view->target, &a.x, &a.y, view);
        a.z = 0.0f;
        // Clipping the line from aim to point leaves b where it crosses the window's edge, and the
        // aim is then shifted by the overshoot. Aim at x 320, point at 897 and edge at 697 give
        // 200, so the new aim is at 520.
        TWCamera_ClipToWindow(&a, &b, min, max);
        const float ex = px - b.x, ey = py - b.y;
        pvector target;
        SH_ScreenToWorld(a.x + ex, a.y + ey, distance, &target, view);
        if (std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z) && distance > 0.0f)
            view->target = target;
    }
    pvector ray = view->target - view->position;
    const float length = ray.Length();
    // Also runs when the point was inside already. The target slides along the same ray, so the
    // view direction does not change.
    if (length < kCameraComponentMinTarget && length > 1e-6f)
        view->target = view->position + ray * (kCameraComponentMinTarget / length);
    return true;
}

void tTWCameraComponent::KeepAboveGround(float clearance)
{
    const tCollisionData* mesh = TWGolferCourse_GetMesh();
    if (!mesh)
        return;
    pxcamera* view = GetCamera();
    tCollisionResult ground;
    if (!mesh->FindGround(view->position, &ground))
        return;
    float height = ground.point.z;
    if (Surface_IsCup(ground.surface))
        height += 15.24f;
    // Only lifts the eye and leaves the target, so the view direction changes when it does.
    if (height + clearance > view->position.z)
        view->position.z = height + clearance;
}

void tTWCameraComponent::EaseTargetToward(const pvector& point)
{
    pxcamera* view = GetCamera();
    // Half the gap per call, with no frame time in it: 800 away moves 400, while 3000 away would
    // move 1500 and is cut to 1000.
    pvector step = (point - view->target) * 0.5f;
    const float length = step.Length();
    if (length > 1000.0f)
        step = step * (1000.0f / length);
    view->target = view->target + step;
}

void tTWCameraComponent::SetFromPoints(const pvector& position, const pvector& target, float roll)
{
    m_roll = roll;
    const pvector r = position - target;
    const float distance = r.Length();
    m_orbitDistance = distance;
    // Written so that a NaN distance stops here too. Roll and distance are stored by now; yaw and
    // orientation keep their last values.
    if (!(distance > 1e-6f)) {
        m_orbitPitch = 0.0f;
        return;
    }
    SH_LookRotationRolled(&m_orientation, target, position, roll);
    m_orbitYaw = std::atan2(r.y, r.x);
    m_orbitPitch = std::asin(std::clamp(r.z / distance, -1.0f, 1.0f));
}

void tTWCameraComponent::UpdateOrbit()
{
    SetFromPoints(GetCamera()->position, GetCamera()->target, m_roll);
}

void tTWCameraComponent::SetOrbit(const pvector& target, float yaw, float pitch, float distance, float fov)
{
    m_orbitYaw = yaw;
    m_orbitPitch = pitch;
    m_orbitDistance = distance;
    GetCamera()->target = target;
    GetCamera()->SetFov(fov);
    ApplyOrbit();
}

// Distance 1000, yaw 0 and pitch 0.5236 (30 degrees) place the eye at the target plus (866, 0,
// 500). UpdateOrbit then renews the orientation and reads the orbit back, so a yaw of 4 returns as
// 4 - 2 pi = -2.283.
void tTWCameraComponent::ApplyOrbit()
{
    m_orbitPitch = std::min(m_orbitPitch, kCameraComponentMaxPitch);
    const float c = std::cos(m_orbitPitch) * m_orbitDistance;
    pxcamera* view = GetCamera();
    view->position = view->target + pvector(std::cos(m_orbitYaw) * c, std::sin(m_orbitYaw) * c,
                                            std::sin(m_orbitPitch) * m_orbitDistance);
    UpdateOrbit();
}

// Overwrites this camera's own pose with the mix, so that pose must be set anew before each call
// or the blends pile up.
void tTWCameraComponent::BlendFrom(tTWCameraComponent* other, float t)
{
    if (!other || t >= 1.0f)
        return;
    pquat orientation;
    PXQuat_Slerp(&other->m_orientation, &m_orientation, t, &orientation);
    m_orientation = orientation;
    pxcamera* view = GetCamera();
    const pxcamera* from = other->GetCamera();
    view->position = from->position + (view->position - from->position) * t;
    view->SetFov(SH_Lerp(from->GetFov(), view->GetFov(), t));
    m_orbitDistance = SH_Lerp(other->m_orbitDistance, m_orbitDistance, t);
    m_roll = SH_Lerp(other->m_roll, m_roll, t);
    // Comes last because it needs the blended position, orientation and distance.
    view->target = view->position + CameraComponentRotate(m_orientation, pvector(m_orbitDistance, 0.0f, 0.0f));
}

// The field of view spans the screen's height. At height 480, 90 degrees and distance 1000, 240
// pixels cover 1000 units, so size 100 gives 24 pixels. distance must not be 0.
float tTWCameraComponent::WorldToPixels(float size, float distance)
{
    const float half = GetCamera()->GetFov() * 0.5f;
    return size * (float(PXScreen_GetHeight()) * 0.5f) / (distance * (std::sin(half) / std::cos(half)));
}

float tTWCameraComponent::PixelsToWorld(float pixels, float distance)
{
    const float half = GetCamera()->GetFov() * 0.5f;
    return pixels / ((float(PXScreen_GetHeight()) * 0.5f) / (distance * (std::sin(half) / std::cos(half))));
}
