/*
 * Moves the camera through a shot as a state machine that the control component steps. Activation
 * stores the previous camera and picks the putt or full-shot path. ChangeState runs the entry work
 * of a state, and Update then moves the view from the current golfer's ball history. States end on
 * the replay clock, the resting ball or their own timer, and m_finished is what the outside sees.
 * The turn to the pin only interpolates the orbit values its entry step worked out.
 */
#include "Game/Flow/TWShotCamera.h"

#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kShotCameraPi = 3.14159265358979f;
constexpr float kShotCameraFov = 0.5934120f;  // 34 degrees
constexpr float kShotCameraTurnRate = 0.0872665f;  // 5 degrees a second
constexpr float kShotCameraClearance = 25.0f;

// Yaw about z, pitch above the ground plane and length of v.
void ShotCameraDecompose(const pvector& v, float* yaw, float* pitch, float* distance)
{
    *yaw = std::atan2(v.y, v.x);
    *pitch = std::atan2(v.z, v.LengthXY());
    *distance = v.Length();
}

bool ShotCameraUsesPutter(tTWGolferEntity* golfer)
{
    const tClub* club = golfer && golfer->GetGolfBagComponent() ? golfer->GetGolfBagComponent()->GetCurrentClub() : nullptr;
    return club && club->IsPutter();
}
}  // namespace

tTWShotCamera::tTWShotCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWShotCamera>(tCGHash("CON_SHOT_CAMERA_STATE_MACHINE"), this, &tTWShotCamera::Update);
        control->SetRunWhilePaused(false);
    }
    if (m_camera) {
        pxcamera* view = m_camera->GetCamera();
        view->target = pvector(0.0f, 0.0f, 0.0f);
        view->SetFov(1.0471976f);
        view->position = pvector(1000.0f, 0.0f, 1000.0f);
    }
    Reset();
}

void tTWShotCamera::Reset()
{
    if (m_camera)
        m_camera->GetCamera()->SetFov(kShotCameraFov);
    // The margins are a fifth of the screen on each side, so 1000 by 500 gives 200 left and right
    // and 100 top and bottom.
    m_top = m_bottom = 0.2f * float(PXScreen_GetHeight());
    m_left = m_right = 0.2f * float(PXScreen_GetWidth());
    m_finished = false;
}

const char* tTWShotCamera::GetStateName(tState state)
{
    // Indexed by the enum value, so the order must match tState and a new state needs its name in
    // the same place.
    static const char* const names[] = {"Idle", "WatchBall", "ForwardCam", "LookToPin", "WatchPutt", "Complete", "Pause"};
    return names[int(state)];
}

bool tTWShotCamera::HandleMessage(tCGHash id, void* data)
{
    return TWCamera_PausableMessage(
        id, data, m_state, &m_resume, &m_active, [this](tState next) { ChangeState(next); },
        [this](tCGComponentCamera* previous) {
            // Stored before the state change because EnterStartPose reads it to take over the
            // pose.
            m_previous = previous;
            ChangeState(ShotCameraUsesPutter(GetCurrentGolfer()) ? tState::WatchPutt : tState::WatchBall);
        });
}

void tTWShotCamera::ChangeState(tState next)
{
    // A resumed state carries on where it was; only a fresh start plans.
    const bool resuming = m_state == tState::Pause;
    m_state = next;
    // Without this return a resumed LookToPin would restart its clock and plan again from a
    // half-turned view.
    if (resuming)
        return;
    switch (next) {
    case tState::WatchBall:
    case tState::WatchPutt:
        EnterStartPose();
        break;
    case tState::LookToPin:
        EnterLookToPin();
        break;
    case tState::Complete:
        m_finished = true;
        break;
    default:
        break;
    }
}

const tBallHistory* tTWShotCamera::History()
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    return ball ? ball->GetBall().GetHistory() : nullptr;
}

// Without a ball this reads m_camera, so callers must have checked the camera first, as Update
// does.
pvector tTWShotCamera::BallPosition()
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    return ball ? ball->GetPosition() : m_camera->GetTarget();
}

void tTWShotCamera::EnterStartPose()
{
    if (!m_camera)
        return;
    TakePoseOf(m_previous);
    pxcamera* view = m_camera->GetCamera();
    m_camera->SetFromPoints(view->position, view->target, 0.0f);
    m_camera->KeepAboveGround(kShotCameraClearance);
    m_finished = false;
}

void tTWShotCamera::Update(float dt)
{
    if (!m_active || !m_camera)
        return;
    // No golfer (or no ball): the camera holds.
    const tBallHistory* history = History();
    if (!history)
        return;
    switch (m_state) {
    case tState::WatchBall:
        UpdateWatchBall();
        break;
    case tState::ForwardCam:
        UpdateForwardCam();
        break;
    case tState::LookToPin:
        UpdateLookToPin(dt);
        break;
    case tState::WatchPutt:
        if (TWCamera_FlightRests(history))
            ChangeState(tState::Complete);
        break;
    default:
        break;
    }
}

void tTWShotCamera::UpdateWatchBall()
{
    const tBallHistory* history = History();
    const pvector ball = BallPosition();
    // The turn is slow enough for a fast ball to outrun it, so the window step follows it with the
    // margins from Reset.
    m_camera->TurnToward(ball, pvector(0.0f, 0.0f, 1.0f), kShotCameraTurnRate);
    m_camera->KeepInScreenWindow(ball, m_top, m_bottom, m_left, m_right, true);
    const bool done = TWCamera_FlightRests(history);
    if (history->GetBounceCount() > 0) {
        // After a bounce the cut waits for two thirds of the apex time, held between 100 and 1500:
        // an apex at 1800 gives 1200, one at 3000 gives 1500. A ball at rest by then goes straight
        // to Complete.
        const float limit = std::clamp(history->GetApexTime() * 2.0f / 3.0f, 100.0f, 1500.0f);
        if (history->GetReplayClock() >= limit)
            ChangeState(done ? tState::Complete : tState::ForwardCam);
    } else if (done) {
        ChangeState(tState::Complete);
    }
}

void tTWShotCamera::UpdateForwardCam()
{
    const tBallHistory* history = History();
    const pvector ball = BallPosition();
    const pvector start = history->GetSamplePosition(0);
    pvector aim = history->GetLastSamplePosition();
    tTWGolferEntity* golfer = GetCurrentGolfer();
    if (tTWShotTargetEntity* target = golfer ? golfer->GetShotTargetEntity() : nullptr)
        aim = target->GetPosition();
    // The line of play runs from the first sample to the shot target, or to the last sample
    // without one, so the heading ignores the ball's sideways curve.
    const float heading = std::atan2(aim.y - start.y, aim.x - start.x);

    pvector look = ball;
    float ground = 0.0f;
    const bool haveGround = TWCamera_GroundHeight(look, &ground);
    // After the first bounce the look point lies on the ground under the ball, so later hops do
    // not lift it.
    if (history->GetBounceCount() > 0 && history->GetBounceTime(0) < history->GetReplayClock() && haveGround)
        look.z = ground;
    const float above = ball.z - (haveGround ? ground : 0.0f);
    const float s = above / 2000.0f;
    // Height sets both distance and elevation: a ball on the ground is seen from 1000 away at 10
    // degrees, one 2000 up from 1250 at 35. Elevation stops there while distance keeps growing.
    const float distance = std::max(750.0f, 1000.0f + 250.0f * s);
    const float elevation = std::min(0.6108653f, 0.17453294f + 0.43633236f * s);
    const float turn = heading + kShotCameraPi;
    const float across = std::cos(elevation) * distance;
    pvector position = look + pvector(std::cos(turn) * across, std::sin(turn) * across, std::sin(elevation) * distance);
    // At 10 degrees and 1000 away the camera is only about 174 above the look point, so this floor
    // lifts it to 200.
    position.z = std::max(position.z, look.z + 200.0f);

    pxcamera* view = m_camera->GetCamera();
    view->position = position;
    view->up = pvector(0.0f, 0.0f, 1.0f);
    view->SetFov(kShotCameraFov);
    view->target = look;
    m_camera->KeepAboveGround(kShotCameraClearance);
    if (TWCamera_FlightRests(history))
        ChangeState(tState::LookToPin);
}

void tTWShotCamera::EnterLookToPin()
{
    pxcamera* view = m_camera->GetCamera();
    const pvector ball = BallPosition();
    pvector v = view->target - view->position;
    if (v.Normalize() > 0.0f) {
        // Slides the target along the sight line to the point nearest the ball, which gives the
        // orbit a centre at the ball's depth. If the course mesh is hit first, the hit point
        // becomes the centre.
        view->target = view->position + v * (ball - view->position).Dot(v);
        tCollisionResult hit;
        if (const tCollisionData* mesh = TWGolferCourse_GetMesh())
            if (mesh->TestSegment(view->position, view->target, &hit))
                view->target = hit.point;
    }
    pvector pin = ball;
    tSHCourseEntity* course = tSHCourseEntity::Find();
    tTWGolferEntity* golfer = GetCurrentGolfer();
    const int32_t hole = golfer && golfer->GetCardComponent() && golfer->GetCardComponent()->GetCurrentHole() > 0
                             ? golfer->GetCardComponent()->GetCurrentHole()
                             : 1;
    if (course)
        course->GetPinPosition(&pin, hole);

    m_ballGround = ball;
    float ground = 0.0f;
    if (TWCamera_GroundHeight(ball, &ground))
        m_ballGround.z = ground + 100.0f;

    m_startTarget = view->target;
    ShotCameraDecompose(view->position - view->target, &m_startYaw, &m_startPitch, &m_startDistance);
    const float toBall = std::atan2(m_ballGround.y - pin.y, m_ballGround.x - pin.x);
    // The turn is timed at 45 degrees a second between 2 and 4 seconds: 135 degrees takes 3000 ms,
    // and 90 or less takes 2000.
    m_duration = std::clamp(std::fabs(SH_AngleDifference(m_startYaw, toBall)) / 0.7853982f * 1000.0f, 2000.0f, 4000.0f);
    m_elapsed = 0.0f;

    pvector away = view->target - pin;
    pvector end = view->target;
    if (away.Normalize() > 0.0f)
        end = view->target + away * 500.0f;
    // The end pose lies 500 from the target on the side away from the pin, at least 100 above any
    // ground found there and no lower than the target.
    end.z = std::max(TWCamera_GroundHeight(end, &ground) ? ground + 100.0f : 0.0f, view->target.z);
    ShotCameraDecompose(end - view->target, &m_endYaw, &m_endPitch, &m_endDistance);
    m_yawChange = SH_AngleDifference(m_startYaw, m_endYaw);
    m_pitchChange = SH_AngleDifference(m_startPitch, m_endPitch);
}

void tTWShotCamera::UpdateLookToPin(float dt)
{
    m_elapsed += dt * 1000.0f;
    float t = m_duration > 0.0f ? SH_EaseInOut(std::min(1.0f, m_elapsed / m_duration)) : 1.0f;
    t = std::min(t, 1.0f);
    // A skip marks the view finished at once but leaves the state alone, so the camera goes on
    // moving while it stays active.
    if (t >= 1.0f || tTWGameEntity::IsSkipPressed())
        m_finished = true;
    pxcamera* view = m_camera->GetCamera();
    // The orbit centre slides to the ball while distance, yaw and pitch change by the same eased
    // t; ApplyOrbit has to follow all four.
    view->target = m_startTarget + (m_ballGround - m_startTarget) * t;
    m_camera->SetOrbitDistance(m_startDistance + (m_endDistance - m_startDistance) * t);
    m_camera->SetOrbitYaw(m_startYaw + t * m_yawChange);
    m_camera->SetOrbitPitch(m_startPitch + t * m_pitchChange);
    m_camera->ApplyOrbit();
    float ground = 0.0f;
    if (TWCamera_GroundHeight(view->position, &ground) && ground + 100.0f > view->position.z)
        view->position.z = ground + 100.0f;
    const float degrees = view->GetFov() * 180.0f / kShotCameraPi;
    // The gap to 34 degrees sets the rate, capped at 20 degrees a second: from 60 the view closes
    // at 20 a second, from 40 at 6.
    const float next = degrees + std::clamp(34.0f - degrees, -20.0f, 20.0f) * dt;
    view->SetFov(next * kShotCameraPi / 180.0f);
}
