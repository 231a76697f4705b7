/*
 * Keeps a camera behind the ball on the line to the shot target and tilts it so that the ball sits
 * below the middle of the view. While the camera is active and in WatchGolfer, Update first places
 * the position and then the target, which is worked out from that position. PlaceTarget also
 * adjusts m_height, which PlacePosition uses in the next frame. In the other states the pose is
 * left as it was.
 */
#include "Game/Flow/TWCaddyCamera.h"

#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Flow/TWSwingCameras.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kCaddyCameraFov = 0.6981317f;  // 40 degrees

// 375 behind the ball with a driver or a wood (or no golfer), else 400.
float CaddyCameraGoalDistance(tTWGolferEntity* golfer)
{
    // A golfer without a bag or a current club has no club here and gets 400.
    const tClub* club = golfer && golfer->GetGolfBagComponent() ? golfer->GetGolfBagComponent()->GetCurrentClub() : nullptr;
    if (!golfer)
        return 375.0f;
    return club && (club->GetType() == 9 || club->GetType() == 8) ? 375.0f : 400.0f;
}
}  // namespace

tTWCaddyCamera::tTWCaddyCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        control->AddFunction<tTWCaddyCamera>(tCGHash("CON_CADDY_CAMERA_UPDATE"), this, &tTWCaddyCamera::Update);
    if (m_camera) {
        pxcamera* view = m_camera->GetCamera();
        view->target = pvector(0.0f, 0.0f, 0.0f);
        view->position = pvector(1000.0f, 0.0f, 1000.0f);
        view->SetFov(kCaddyCameraFov);
    }
    Reset();
}

bool tTWCaddyCamera::HandleMessage(tCGHash id, void* data)
{
    if (id == tCGHash("MSG_CAMERA_ACTIVATED")) {
        // Called directly because SetState does nothing, and so does not reset, when the state is
        // already WatchGolfer.
        Reset();
        SetState(tState::WatchGolfer);
        m_active = true;
        m_clearView = true;
        auto* previous = static_cast<tCGComponentCamera*>(data);
        // The height otherwise carries over from the last activation, since Reset leaves it alone.
        if (previous && previous->GetEntity()->GetName() == tCGHash("TargetCamera"))
            m_height = kBaseHeight;
        return true;
    }
    if (id == tCGHash("MSG_CAMERA_DEACTIVATED"))
        m_active = false;
    return false;
}

void tTWCaddyCamera::SetState(tState state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state == tState::WatchGolfer)
        Reset();
}

void tTWCaddyCamera::Reset()
{
    m_lastHeading = -1000.0f;
    // Jumps straight to the goal; the easing in PlacePosition applies only to later changes of
    // club.
    m_distance = CaddyCameraGoalDistance(GetCurrentGolfer());
    m_framing = 0.4f;
    if (m_camera)
        m_camera->GetCamera()->SetFov(kCaddyCameraFov);
}

void tTWCaddyCamera::Update(float dt)
{
    if (!m_active || !m_camera)
        return;
    if (m_state == tState::WatchGolfer && GetCurrentGolfer() && GetCurrentGolfer()->GetBallEntity()) {
        PlacePosition(dt);
        PlaceTarget(dt);
        // Waits for the first placement, because the view can only be cleared from the camera's
        // new position.
        if (m_clearView) {
            TWCamera_ClearViewOfGolfer(m_camera->GetPosition());
            m_clearView = false;
        }
    }
    m_lastHeading = m_camera->GetHeadingFromTarget();
}

void tTWCaddyCamera::PlacePosition(float dt)
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    const float goal = CaddyCameraGoalDistance(golfer);
    // Moves at most 100 units a second and stops exactly at the goal: going from 400 to 375 takes
    // a quarter of a second.
    m_distance += std::clamp(goal - m_distance, -100.0f * dt, 100.0f * dt);
    const pvector ball = golfer->GetBallEntity()->GetPosition();
    tTWShotTargetEntity* target = golfer->GetShotTargetEntity();
    // Without a target entity the view looks along +x.
    const pvector aim = target ? target->GetPosition() : ball + pvector(1.0f, 0.0f, 0.0f);
    // A target on the ball gives no line: the last one stands.
    const float heading = (aim - ball).LengthSqXY() > 1e-6f ? std::atan2(aim.y - ball.y, aim.x - ball.x)
                                                            : std::atan2(ball.y - m_camera->GetPosition().y,
                                                                         ball.x - m_camera->GetPosition().x);
    // With the ball at the origin, heading 0, distance 400 and height 160, the camera stands at
    // (-400, 0, 160).
    pvector position(ball.x - std::cos(heading) * m_distance, ball.y - std::sin(heading) * m_distance, ball.z + m_height);
    // Rising ground behind the ball lifts the camera to at least 50 above it; without a mesh or a
    // ground hit the height stands.
    if (const tCollisionData* mesh = TWGolferCourse_GetMesh()) {
        tCollisionResult ground;
        if (mesh->FindGround(position, &ground))
            position.z = std::max(position.z, ground.point.z + 50.0f);
    }
    m_camera->SetPosition(position);
}

void tTWCaddyCamera::PlaceTarget(float dt)
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    pxcamera* view = m_camera->GetCamera();
    const pvector ball = golfer->GetBallEntity()->GetPosition();
    pvector n = ball - view->position;
    const float g = n.Length();
    if (!(g > 1e-3f))
        return;
    n = n * (1.0f / g);
    const float half = view->GetFov() * 0.5f;
    // This is the distance times the tangent of half the field of view, so half the view's extent
    // at the ball. At 430.8 from the ball and 40 degrees it is about 157, and with a framing of
    // 0.4 the camera aims about 63 above the ball.
    const float k = g / std::cos(half) * std::sin(half);
    pvector side = n.Cross(pvector(0.0f, 0.0f, 1.0f));
    // Looking straight up or down leaves no sideways direction, so the previous target stays.
    if (!(side.Normalize() > 0.0f))
        return;
    const pvector up = side.Cross(n);
    view->target = ball + up * (k * m_framing);
    view->up = pvector(0.0f, 0.0f, 1.0f);

    tTWShotTargetEntity* target = golfer->GetShotTargetEntity();
    if (!target || !target->IsVisible() || (target->GetPosition() - ball).LengthXY() <= 500.0f ||
        PXScreen_GetHeight() <= 0)
        return;
    pvector screen;
    if (!SH_ProjectToScreen(&screen, target->GetPosition(), view))
        return;
    // For a screen 480 high the margin is 192, so a target between 48 and 432 leaves the height
    // alone. Beyond that it changes by 25 units a second.
    const float margin = float(PXScreen_GetHeight()) * 0.5f * 0.8f;
    if (screen.y < 240.0f - margin)
        m_height -= 25.0f * dt;
    else if (screen.y > 240.0f + margin)
        m_height += 25.0f * dt;
}
