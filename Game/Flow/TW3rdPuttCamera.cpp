/*
 * Films a putt in two views: it follows the ball from the previous camera's pose, then may cut to
 * a view from beyond the putt's closest point to the pin, looking back. Activation enters
 * GolferView, and Update drives the changes from there to ReverseView or straight to Complete,
 * which holds for two seconds or until a skip. GolferView scans the ball history for the closest
 * sample, and ReverseView is built on that sample, so the scan has to come first.
 */
#include "Game/Flow/TW3rdPuttCamera.h"

#include "Core/BallHistory.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kThirdPuttTurnRate = 0.0872665f;  // 5 degrees a second

bool ThirdPuttPin(tTWGolferEntity* golfer, pvector* pin)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    const tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    // Without a card, or with a hole number of 0 or less, the pin of hole 1 is used.
    const int32_t hole = card && card->GetCurrentHole() > 0 ? card->GetCurrentHole() : 1;
    return course && course->GetPinPosition(pin, hole);
}
}  // namespace

tTW3rdPuttCamera::tTW3rdPuttCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTW3rdPuttCamera>(tCGHash("CON_3RDPUTT_CAMERA_STATEMACHINE"), this,
                                                &tTW3rdPuttCamera::Update);
        control->SetRunWhilePaused(false);
    }
}

bool tTW3rdPuttCamera::HandleMessage(tCGHash id, void* data)
{
    if (id == tCGHash("MSG_CAMERA_ACTIVATED")) {
        m_previous = static_cast<tCGComponentCamera*>(data);
        // ChangeState ignores a change to the current state, so without this a camera reactivated
        // while still in GolferView would keep its old scan results.
        m_state = tState::Idle;
        ChangeState(tState::GolferView);
        m_active = true;
        return true;
    }
    // The state is kept; m_active alone stops Update until the next activation.
    if (id == tCGHash("MSG_CAMERA_DEACTIVATED"))
        m_active = false;
    return false;
}

void tTW3rdPuttCamera::ChangeState(tState next)
{
    if (next == m_state)
        return;
    // Leaving Complete is what marks the camera finished; EnterGolferView clears the mark.
    if (m_state == tState::Complete)
        m_finished = true;
    m_state = next;
    switch (next) {
    case tState::GolferView:
        EnterGolferView();
        break;
    case tState::ReverseView:
        EnterReverseView();
        break;
    case tState::Complete:
        m_elapsed = 0.0f;
        break;
    default:
        break;
    }
}

void tTW3rdPuttCamera::EnterGolferView()
{
    if (!m_camera)
        return;
    TakePoseOf(m_previous);
    m_camera->UpdateOrbit();
    m_elapsed = 0.0f;
    m_finished = false;
    m_scanned = 0;
    m_closestSample = -1;
    // Holds a squared distance. The first sample is taken whatever its distance, because
    // m_closestSample is -1, so this value is no limit.
    m_closestDistance = 10000.0f;
    m_passed = false;
}

void tTW3rdPuttCamera::Follow(const pvector& point)
{
    // A fifth of the screen each way: at 1280 by 720, h is 144 and w is 256.
    const float h = 0.2f * float(PXScreen_GetHeight()), w = 0.2f * float(PXScreen_GetWidth());
    m_camera->TurnToward(point, pvector(0.0f, 0.0f, 1.0f), kThirdPuttTurnRate);
    m_camera->KeepInScreenWindow(point, h, h, w, w, true);
}

void tTW3rdPuttCamera::Update(float dt)
{
    if (!m_active || !m_camera)
        return;
    // Handled before the golfer and ball tests, so the hold runs out even when either is gone.
    if (m_state == tState::Complete) {
        m_elapsed += dt * 1000.0f;
        if (m_elapsed > 2000.0f || tTWGameEntity::IsSkipPressed())
            ChangeState(tState::Idle);
        return;
    }
    tTWGolferEntity* golfer = GetCurrentGolfer();
    // No golfer or no ball: the camera holds.
    if (!golfer || !golfer->GetBallEntity())
        return;
    if (m_state == tState::GolferView)
        UpdateGolferView(dt);
    else if (m_state == tState::ReverseView)
        UpdateReverseView();
}

void tTW3rdPuttCamera::UpdateGolferView(float dt)
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    tTWBallEntity* ballEntity = golfer->GetBallEntity();
    const tBallHistory* history = ballEntity->GetBall().GetHistory();
    const pvector ball = ballEntity->GetPosition();
    // Once the ball is in the hole the camera stops following it.
    if (!ballEntity->GetBall().IsInHole())
        Follow(ball);
    m_elapsed += dt * 1000.0f;
    pvector pin;
    const bool havePin = ThirdPuttPin(golfer, &pin);
    const int32_t count = history->GetSampleCount();
    // Starts where the last update stopped, so no sample is examined twice.
    for (int32_t i = m_scanned; havePin && i < count; ++i) {
        const pvector p = history->GetSamplePosition(i);
        const float d = (p - pin).LengthSqXY();
        // With squared distances 900, 400 and 625, the second sample becomes the closest and the
        // third sets m_passed. The cup test is reached when a sample is exactly as far as the
        // closest, as for a ball lying still.
        if (m_closestSample < 0 || d < m_closestDistance) {
            m_closestSample = i;
            m_closestDistance = d;
        } else if (d > m_closestDistance) {
            m_passed = true;
        } else if (Surface_IsCup(history->GetSampleSurface(i))) {
            m_passed = true;
        }
    }
    m_scanned = count;
    // A putt that stops short never moves away from the pin, so coming to rest counts as passing.
    if (history->IsAtRest() && m_closestSample >= 0)
        m_passed = true;
    // Tested before the cut, so a flight already over goes straight to Complete.
    if (TWCamera_FlightRests(history)) {
        ChangeState(tState::Complete);
        return;
    }
    // The first distance is plain, the second squared: more than 200 from the start and less than
    // 400 from the pin. The time tests keep the cut half a second from either end, so a 3000 ms
    // putt can cut between 500 and 2500 ms.
    if (m_passed && havePin && ball.DistanceXY(golfer->GetShotStartPosition()) > 200.0f &&
        (ball - pin).LengthSqXY() < 160000.0f && history->GetDuration() - history->GetReplayTime() >= 500.0f &&
        history->GetReplayTime() >= 500.0f)
        ChangeState(tState::ReverseView);
}

void tTW3rdPuttCamera::EnterReverseView()
{
    tTWGolferEntity* golfer = GetCurrentGolfer();
    tTWBallEntity* ballEntity = golfer ? golfer->GetBallEntity() : nullptr;
    pvector pin;
    // The state has already changed; returning here leaves the view where it was.
    if (!ballEntity || m_closestSample < 0 || !ThirdPuttPin(golfer, &pin))
        return;
    const pvector closest = ballEntity->GetBall().GetHistory()->GetSamplePosition(m_closestSample);
    const pvector start = golfer->GetShotStartPosition();
    pvector out = closest - start;
    out.z = 0.0f;
    // A closest point on the start: the putt's line is unknown, the pin's
    // stands in.
    if (!(out.Normalize() > 0.0f)) {
        out = pin - start;
        out.z = 0.0f;
        if (!(out.Normalize() > 0.0f))
            out = pvector(1.0f, 0.0f, 0.0f);
    }
    pvector toPin = pin - start, toClosest = closest - start;
    toPin.z = toClosest.z = 0.0f;
    const float curl = SH_SignedAngleBetween(toPin, toClosest, pvector(0.0f, 0.0f, 1.0f));
    // Swings the direction 45 degrees, with the sign opposite to the curl: an angle of 0.1 turns
    // it by -45 degrees, and zero or less by +45.
    out.RotateAboutZ(curl > 0.0f ? -0.7853982f : 0.7853982f);
    pxcamera* view = m_camera->GetCamera();
    view->target = closest + pvector(0.0f, 0.0f, 25.0f);
    pvector position = closest + out * 500.0f + pvector(0.0f, 0.0f, 175.0f);
    // Keeps the camera at least 50 above the ground: with the closest point at height 10 it stands
    // at 185, but ground at 150 lifts it to 200.
    if (const tCollisionData* mesh = TWGolferCourse_GetMesh())
        position.z = std::max(position.z, mesh->TraceHeight(position) + 50.0f);
    view->position = position;
    view->up = pvector(0.0f, 0.0f, 1.0f);
    m_camera->UpdateOrbit();
}

void tTW3rdPuttCamera::UpdateReverseView()
{
    tTWBallEntity* ballEntity = GetCurrentGolfer()->GetBallEntity();
    const tBallHistory* history = ballEntity->GetBall().GetHistory();
    // History samples are 60 a second, so sample 90 is at 1500 ms. The index is not negative here,
    // because m_passed is set only after a closest sample exists.
    const float closestMs = float(m_closestSample) * 1000.0f / 60.0f;
    // Looks at the closest point until the replay gets there, then at the ball itself.
    const pvector look = history->GetReplayTime() < closestMs ? history->GetSamplePosition(m_closestSample)
                                                              : ballEntity->GetPosition();
    if (!ballEntity->GetBall().IsInHole()) {
        Follow(look);
        // Set again after Follow has turned the camera, so up stays the z axis.
        m_camera->GetCamera()->up = pvector(0.0f, 0.0f, 1.0f);
    }
    if (TWCamera_FlightRests(history))
        ChangeState(tState::Complete);
}
