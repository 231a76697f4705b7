/*
 * Aims the cameras used around the swing and the putt: one orbits the shot target, one stands at
 * the golfer's eye, and one turns and zooms after a putted ball. Messages switch each of them on
 * and off, and an update run by the control component does the work. The target camera blends out
 * of the camera before it, so the golfer camera goes on updating after handing over to it. Blend
 * weights move one frame's step per call, so callers repeat a look or zoom until it reports
 * arrival.
 */
#include "Game/Flow/TWSwingCameras.h"

#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/Input/TWInput.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"
#include "pmatrix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSwingCameraPi = 3.14159265f;

// value moved toward goal by at most step.
float SwingCameraApproach(float value, float goal, float step)
{
    // The step must not be negative, because std::clamp needs its lower bound at or below its
    // upper one.
    return value + std::clamp(goal - value, -step, step);
}

tTWCameraComponent* SwingCameraComponentOf(void* data)
{
    auto* camera = static_cast<tCGComponentCamera*>(data);
    return camera && camera->IsFamily(tTWCameraComponent::GetTypeName()) ? static_cast<tTWCameraComponent*>(camera)
                                                                         : nullptr;
}

// A local vector of the aim frame (x along the aim, y to its left, z up).
pvector SwingCameraAimFrame(const pvector& v, float heading)
{
    const float c = std::cos(heading), s = std::sin(heading);
    return pvector(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

// The rotation looking from eye at target, or false when they coincide.
bool SwingCameraLook(pquat* out, const pvector& target, const pvector& eye, const pvector* up)
{
    // The negated test also rejects NaN, which a plain less-or-equal test would let through.
    if (!((target - eye).LengthSq() > 1e-6f))
        return false;
    if (up)
        SH_LookRotation(out, target, eye, *up);
    else
        SH_LookRotationRolled(out, target, eye, 0.0f);
    return true;
}

}  // namespace

void TWCamera_ClearViewOfGolfer(const pvector& camera)
{
    tTWGolferEntity* golfer = tTWCameraEntity::GetCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    tSHCourseEntity* course = tSHCourseEntity::Find();
    tSHArborComponent* trees = course ? course->GetForest() : nullptr;
    if (!ball || !trees)
        return;
    const pvector at = ball->GetPosition();
    const pvector toward = camera - at;
    // A camera straight over the golfer looks down past every tree.
    const float heading = toward.LengthSqXY() > 1e-6f ? std::atan2(toward.y, toward.x) : 0.0f;
    trees->HideTreesNear(at, 200.0f, 600.0f, heading);
}

// ---- Target camera ----

tTWTargetCamera::tTWTargetCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWTargetCamera>(tCGHash("CON_TARGET_CAMERA_UPDATE"), this, &tTWTargetCamera::Update);
        control->SetRunWhilePaused(false);
    }
    if (m_camera)
        m_camera->GetCamera()->SetFov(kFov);
}

float tTWTargetCamera::OrbitDistance(float m)
{
    // Near targets are seen from their own distance, at least 250, and far ones from a quarter of
    // it plus 1000, up to 5000: 1000 gives 1000, 4000 gives 2000 and 20000 gives 5000.
    return std::min(m / 4.0f + 1000.0f, std::clamp(m, 250.0f, 5000.0f));
}

float tTWTargetCamera::ZoomedDistance(float distance, float zoom)
{
    // Zooming in closes toward 200, and zooming out adds 5000 at a zoom of -1: from 2000, 0.5
    // gives 1100 and -0.5 gives 4500.
    return zoom > 0.0f ? distance - (distance - 200.0f) * zoom : distance - zoom * 5000.0f;
}

float tTWTargetCamera::BlendSeconds(float targetDistance)
{
    // A target 68580 away takes 2 seconds; up to 17145 the half-second floor holds.
    return std::max(targetDistance / 34290.0f, 0.5f);
}

bool tTWTargetCamera::HandleMessage(tCGHash id, void* data)
{
    if (id == tCGHash("MSG_CAMERA_ACTIVATED")) {
        m_blend = m_yawOffset = m_pitchOffset = m_zoom = 0.0f;
        m_previous = SwingCameraComponentOf(data);
        if (m_previous)
            m_previous->UpdateOrbit();
        // Set before the call because Update returns at once while inactive. The zero step places
        // the camera without moving the stick offsets.
        m_active = true;
        Update(0.0f);
        ZoomToTarget();
        return true;
    }
    if (id == tCGHash("MSG_CAMERA_DEACTIVATED"))
        m_active = false;
    return false;
}

bool tTWTargetCamera::Zoom(float goal)
{
    // Read before the step, so arrival is reported on the call after the weight gets there. A goal
    // under 1 is judged as if it were 0.
    const bool arrived = goal >= 1.0f ? m_blend >= 1.0f : m_blend <= 0.0f;
    tTWGolferEntity* golfer = GetCurrentGolfer();
    const float h = BlendSeconds(golfer ? golfer->GetTargetDistance() : 0.0f);
    m_blend = std::clamp(SwingCameraApproach(m_blend, goal, TWCamera_FrameSeconds() / h), 0.0f, 1.0f);
    return arrived;
}

void tTWTargetCamera::Update(float dt)
{
    if (!m_active || !m_camera)
        return;
    Place(dt);
    if (m_previous) {
        m_previous->UpdateOrbit();
        m_camera->BlendFrom(m_previous, SH_EaseInOut(m_blend));
    }
    if (tTWGolferEntity* golfer = GetCurrentGolfer())
        if (tTWShotTargetEntity* target = golfer->GetShotTargetEntity())
            target->Refresh();
}

void tTWTargetCamera::Place(float dt)
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    tTWShotTargetEntity* target = golfer ? golfer->GetShotTargetEntity() : nullptr;
    if (!target)
        return;
    const pvector t = target->GetPosition();
    const pvector g = target->GetBallPosition();
    const float m = (g - t).LengthXY();
    // The yaw points from the target back to the ball, which puts the camera on the ball's side.
    // When the two coincide there is no direction, so the current yaw is kept.
    float yaw = m > 1e-3f ? std::atan2(g.y - t.y, g.x - t.x) : m_camera->GetOrbitYaw();
    float pitch = kBasePitch;
    float distance = OrbitDistance(m);

    if (tTWInput* input = golfer->GetInput()) {
        if (input->GetControlType() != 0 || TWInput_IsShiftHeld()) {
            float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
            input->GetStick(0, &x0, &y0);
            input->GetStick(1, &x1, &y1);
            // Offsets chase the sticks rather than add up, so a released stick lets the view drift
            // back. Yaw reaches its full 90 degrees in one second; pitch needs two for its 45.
            m_pitchOffset = SwingCameraApproach(m_pitchOffset, y0, 0.5f * dt);
            m_yawOffset = SwingCameraApproach(m_yawOffset, std::clamp(x0 + x1, -1.0f, 1.0f), 1.0f * dt);
            m_zoom = SwingCameraApproach(m_zoom, y1, 1.0f * dt);
        }
    }
    pitch += m_pitchOffset * 0.7853982f;
    yaw += m_yawOffset * 1.5707964f;
    distance = ZoomedDistance(distance, m_zoom);

    pvector orbitTarget = t;
    float ground = 0.0f;
    if (TWCamera_GroundHeight(orbitTarget, &ground) && ground > orbitTarget.z)
        orbitTarget.z = ground;
    // Kept for the case where no ground lies under the new spot: the camera then goes back to this
    // position.
    const pvector before = m_camera->GetPosition();
    m_camera->SetOrbit(orbitTarget, yaw, pitch, distance, kFov);
    pvector position = m_camera->GetPosition();
    if (TWCamera_GroundHeight(position, &ground)) {
        if (position.z < ground + 50.0f) {
            position.z = ground + 50.0f;
            m_camera->SetPosition(position);
            m_camera->UpdateOrbit();
        }
    } else {
        m_camera->SetPosition(before);
        m_camera->UpdateOrbit();
    }
}

// ---- Golfer camera ----

tTWGolferCamera::tClubPlace tTWGolferCamera::ClubPlace(int32_t clubType, bool leftHanded)
{
    tClubPlace p{10.0f, 5.0f, 170.0f};
    if (clubType == 0)
        p = {20.0f, 0.0f, 150.0f};
    else if (clubType == 8 || clubType == 9)
        p = {40.0f, 35.0f, 200.0f};
    else if (clubType == 6)
        p = {25.0f, 20.0f, 170.0f};
    if (leftHanded) {
        // Mirrors the eye and the point it looks at across the aim line; the height is the same
        // for both hands.
        p.side = -p.side;
        p.along = -p.along;
    }
    return p;
}

tTWGolferCamera::tTWGolferCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWGolferCamera>(tCGHash("CON_GOLFER_CAMERA_UPDATE"), this, &tTWGolferCamera::Update);
        control->SetRunWhilePaused(false);
    }
}

void tTWGolferCamera::Reset()
{
    m_stance = pvector(0.0f, 0.0f, 0.0f);
    m_w1 = 0.0f;
    m_w2 = 0.0f;
}

bool tTWGolferCamera::HandleMessage(tCGHash id, void* data)
{
    tTWCameraEntity* targetCamera = TWCamera_FindByName("TargetCamera");
    const bool fromTarget = data && targetCamera && data == targetCamera->GetCameraComponent();
    if (id == tCGHash("MSG_CAMERA_ACTIVATED")) {
        // Coming back from the target camera keeps the blends and views, so the picture does not
        // jump; any other camera leads to a fresh look down.
        if (!fromTarget) {
            Reset();
            ComputeViews();
            LookDown(false);
            if (m_camera)
                m_camera->SetOrientation(m_ballView);
            TWCamera_ClearViewOfGolfer(m_eye);
        }
        m_handedTo = nullptr;
        m_active = true;
        return true;
    }
    if (id == tCGHash("MSG_CAMERA_DEACTIVATED")) {
        m_active = false;
        m_handedTo = fromTarget ? static_cast<tCGComponentCamera*>(data) : nullptr;
    }
    return false;
}

bool tTWGolferCamera::LookDown(bool smooth)
{
    const float dt = TWCamera_FrameSeconds();
    // Tested before the step, so a smooth look down returns true on the call after m_w1 reaches 0.
    // A full move takes half a second, and the overhead weight drains in a third.
    const bool result = !smooth || m_w1 <= 0.0f;
    m_w1 = smooth ? SwingCameraApproach(m_w1, 0.0f, 2.0f * dt) : 0.0f;
    m_w2 = SwingCameraApproach(m_w2, 0.0f, 3.0f * dt);
    return result;
}

bool tTWGolferCamera::LookUp()
{
    const float dt = TWCamera_FrameSeconds();
    const bool result = m_w1 >= 1.0f;
    m_w1 = SwingCameraApproach(m_w1, 1.0f, 2.0f * dt);
    m_w2 = SwingCameraApproach(m_w2, 0.0f, 3.0f * dt);
    return result;
}

bool tTWGolferCamera::SetOverheadBlend(float x)
{
    m_w2 = SwingCameraApproach(m_w2, x, 3.0f * TWCamera_FrameSeconds());
    return true;
}

void tTWGolferCamera::Update(float)
{
    // The target camera blends from this one and needs a live pose while it is active. m_handedTo
    // only holds that camera's component or null, which is what allows the cast.
    const bool handed = m_handedTo && m_handedTo->GetEntity() &&
                        static_cast<tTWCameraEntity*>(m_handedTo->GetEntity())->IsActive();
    if (!m_camera || !(m_active || handed) || !ComputeViews())
        return;
    pquat lookUp, blended;
    // The weights nest: m_w1 turns from the ball to the target, then m_w2 turns that result to the
    // overhead view. At an m_w2 of 1 the overhead view wins whatever m_w1 is.
    PXQuat_Slerp(&m_ballView, &m_targetView, SH_EaseInOut(m_w1), &lookUp);
    PXQuat_Slerp(&lookUp, &m_overheadView, SH_EaseInOut(m_w2), &blended);
    m_camera->SetOrientation(blended);
}

// Places the eye and works out the three views that Update blends. They are built in locals and
// stored together at the end, so a failure leaves the last ones whole. False means no ball or
// camera, or an eye that coincides with its look point.
bool tTWGolferCamera::ComputeViews()
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    if (!ball || !m_camera)
        return false;
    const tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    const bool left = golfer->IsLeftHanded();
    const tClubPlace place = ClubPlace(club ? club->GetType() : -1, left);
    const float heading = golfer->GetAimAngle();
    const pvector d(std::cos(heading), std::sin(heading), 0.0f);
    const pvector b = ball->GetPosition();

    m_stance = pvector(0.0f, place.side, 0.0f);
    pvector eye = b + SwingCameraAimFrame(m_stance + pvector(0.0f, 0.0f, place.height), heading);
    const pvector stance = b + SwingCameraAimFrame(pvector(place.side - m_stance.y, place.along, 0.0f), heading);
    pquat ballView = m_ballView;
    if (!SwingCameraLook(&ballView, stance, eye, nullptr))
        return false;

    // The loft tilts the view about the line across the aim.
    const tTWShotComponent* shot = golfer->GetShotComponent();
    const float tilt = shot ? shot->GetLoftAdjustment() * 0.5f : 0.0f;
    // Axis and angle change sign together for a left-hander; flipping just one would reverse the
    // tilt.
    pvector axis = left ? pvector(-d.y, d.x, 0.0f) : pvector(d.y, -d.x, 0.0f);
    axis.Normalize();
    pquat loft;
    loft.SetAxisAngle(axis, left ? -tilt : tilt);
    ballView = loft * ballView;
    pvector arm = eye - stance;
    // Turning the arm by the same rotation as the view swings the eye round the stance point and
    // keeps that point centred.
    arm.Rotate(loft);
    eye = stance + arm;

    // The ball's place in the stance moves the eye along the aim.
    const float k = 70.0f * std::sin(shot ? shot->GetBallPositionAngle() : 0.0f);
    // A positive angle slides the eye back along the aim, by 70 at most, without turning the view.
    eye = eye - d * k;

    tTWShotTargetEntity* target = golfer->GetShotTargetEntity();
    const pvector t = target ? target->GetPosition() : b + d * 1000.0f;
    // The overhead look point starts at the stance and moves by the ball-to-target vector as m_w2
    // rises to 1.
    const pvector overheadPoint = stance + (t - b) * SH_EaseInOut(m_w2);
    pvector up = d.Cross(pvector(0.0f, 0.0f, 1.0f));
    up.Normalize();
    if (left) {
        up.x = -up.x;
        up.y = -up.y;
    }
    pquat overhead = m_overheadView, targetView = m_targetView;
    if (!SwingCameraLook(&overhead, overheadPoint, eye, &up))
        overhead = m_overheadView;
    if (!SwingCameraLook(&targetView, t, eye, nullptr))
        targetView = m_targetView;
    m_ballView = ballView;
    m_overheadView = overhead;
    m_targetView = targetView;
    m_eye = eye;
    m_camera->SetPosition(eye);
    return true;
}

// ---- Putt camera ----

tTWPuttCamera::tTWPuttCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWPuttCamera>(tCGHash("CON_PUTT_CAMERA_UPDATE"), this, &tTWPuttCamera::Update);
        control->SetRunWhilePaused(false);
    }
}

float tTWPuttCamera::GoalFov(float distanceToPin)
{
    // The view is 30 degrees wide at 200 or nearer and 10 at 700 or farther; 450 gives 20.
    const float k = std::clamp((distanceToPin - 200.0f) / 500.0f, 0.0f, 1.0f);
    return 0.5235988f - k * 0.34906587f;
}

bool tTWPuttCamera::HandleMessage(tCGHash id, void* data)
{
    if (id == tCGHash("MSG_CAMERA_ACTIVATED")) {
        m_previous = SwingCameraComponentOf(data);
        Activate();
        m_active = true;
        return true;
    }
    if (id == tCGHash("MSG_CAMERA_DEACTIVATED"))
        m_active = false;
    return false;
}

void tTWPuttCamera::Activate()
{
    if (!m_camera)
        return;
    // Takes over the previous pose before m_startFov is read, so the zoom begins at that camera's
    // field of view.
    if (m_previous && m_previous != m_camera) {
        m_camera->SetPosition(m_previous->GetPosition());
        m_camera->SetTarget(m_previous->GetTarget());
        m_camera->GetCamera()->SetFov(m_previous->GetFov());
        m_camera->UpdateOrbit();
    }
    tTWGolferEntity* golfer = GetCurrentGolfer();
    m_startFov = m_camera->GetFov();
    m_goalFov = GoalFov(golfer ? golfer->GetDistanceToPin() : 0.0f);
    m_zoomBlend = 0.0f;
    m_finished = false;
    m_linger = 2000.0f;
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    m_heldHeight = ball ? ball->GetPosition().z : 0.0f;
}

void tTWPuttCamera::Update(float dt)
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    if (!m_active || !m_camera || !ball)
        return;
    pvector b = ball->GetPosition();
    const pvector p = m_camera->GetPosition();
    pvector pin = b;
    golfer->GetPinPosition(&pin);
    // The zoom starts once the ball is within half the camera's flat distance to the pin, or
    // within 200 if that is more. With the camera 1000 away, a is 500, and a pd of 250 gives a t
    // of 0.5.
    const float a = std::max((pin - p).LengthXY() * 0.5f, 200.0f);
    float pd = golfer->GetDistanceToPin() - 10.0f;
    if (pd >= 0.0f) {
        m_heldHeight = b.z;
    } else {
        // Within 10 of the pin the last height is held, so a ball dropping into the hole does not
        // pull the view down.
        pd = 0.0f;
        b.z = m_heldHeight;
    }
    const float t = 1.0f - std::min(pd / a, 1.0f);
    // The blend rises by up to 1 a second but falls at a quarter of that, so a putt rolling past
    // the pin widens the view slowly.
    m_zoomBlend += std::clamp(t - m_zoomBlend, -0.25f * dt, 1.0f * dt);
    m_camera->GetCamera()->SetFov(m_startFov + (m_goalFov - m_startFov) * SH_EaseInOut(m_zoomBlend));
    m_camera->TurnToward(b, pvector(0.0f, 0.0f, 1.0f), -1.0f, dt);
    if (ball->HasStopped()) {
        // Two seconds of rest end the view. Only time with the ball stopped counts, and moving
        // again does not restart the count.
        m_linger -= dt * 1000.0f;
        if (m_linger <= 0.0f)
            m_finished = true;
    }
}
