/*
 * Runs the game's cameras, each an entity with a camera component, and switches between them by
 * name. TWCamera_SetCurrentByName looks up an entity and makes its camera component current, while
 * the activation and deactivation messages set m_active and call the derived camera's hook.
 * Derived cameras register an Update with a control component in their constructors, and each
 * Update leaves the view alone while m_active is false. An active camera works out its view from
 * the hole, ball, golfer or mouse.
 */
#include "Game/Flow/TWCameraEntity.h"

#include "Core/CollisionData.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Game/Flow/TWCameraComponent.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWSwingCameras.h"
#include "Game/Golfer/TWAnimComponent.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Shared/Components/SHMouseComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Utilities/SHUtilities.h"
#include "Game/Input/TWInput.h"

#include "PXCamera.h"
#include "PXRandom.h"
#include "PXSys.h"
#include "PXSysServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
char g_cameraCurrentName[32] = "";

tTWGolferEntity* CameraCurrentGolfer()
{
    return tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
}

bool CameraCurrentBallRests()
{
    tTWGolferEntity* golfer = CameraCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    return ball && ball->HasStopped();
}

// The hole the game is on: the current golfer's card hole, else the
// round's, else 1.
int32_t CameraHole(bool fromCard)
{
    // The two sources do not stand in for each other: with fromCard, a missing golfer or card or a
    // hole number below 1 gives 1, not the round's hole.
    if (fromCard) {
        tTWGolferEntity* golfer = CameraCurrentGolfer();
        if (golfer && golfer->GetCardComponent() && golfer->GetCardComponent()->GetCurrentHole() > 0)
            return golfer->GetCardComponent()->GetCurrentHole();
        return 1;
    }
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWRoundComponent* round = game ? game->GetRound() : nullptr;
    return round && round->GetCurrentHole() > 0 ? round->GetCurrentHole() : 1;
}
}  // namespace

void TWCamera_SetViewRange(tCGComponentCamera* camera)
{
    camera->SetFollowEntity(false);
    camera->SetNearPlane(10.0f);
    camera->SetFarPlane(500000.0f);
    pxcamera* view = camera->GetCamera();
    view->up = pvector(0.0f, 0.0f, 1.0f);
}

tTWCameraEntity::tTWCameraEntity(tCGHash name) : tCGEntity(name)
{
    m_camera = GetOrCreateComponent<tTWCameraComponent>();
    if (m_camera) {
        TWCamera_SetViewRange(m_camera);
        // A new camera starts where the current one looks from.
        if (tCGComponentCamera* current = tCGComponentCamera::GetCurrent()) {
            // Only the engine camera's values are copied; the component's orientation and orbit
            // keep their defaults until something such as UpdateOrbit derives them.
            m_camera->GetCamera()->position = current->GetCamera()->position;
            m_camera->GetCamera()->target = current->GetCamera()->target;
            m_camera->GetCamera()->SetFov(current->GetCamera()->GetFov());
        }
    }
}

tTWGolferEntity* tTWCameraEntity::GetCurrentGolfer()
{
    return CameraCurrentGolfer();
}

void tTWCameraEntity::TakePoseOf(tCGComponentCamera* previous)
{
    if (!m_camera)
        return;
    pxcamera* view = m_camera->GetCamera();
    const pxcamera* from = previous ? previous->GetCamera() : PXScreen_GetCurrentCamera();
    if (!from || from == view)
        return;
    view->position = from->position;
    view->target = from->target;
    view->SetFov(from->GetFov());
}

pxcamera* tTWCameraEntity::GetEngineCamera() const
{
    return m_camera ? m_camera->GetCamera() : nullptr;
}

bool tTWCameraEntity::HandleMessage(tCGHash id, void*)
{
    // The flag changes before the hook runs, so OnActivated and OnDeactivated already see the new
    // state.
    if (id == tCGHash("MSG_CAMERA_ACTIVATED")) {
        m_active = true;
        OnActivated();
    } else if (id == tCGHash("MSG_CAMERA_DEACTIVATED")) {
        m_active = false;
        OnDeactivated();
    }
    return false;
}

bool tTWCameraEntity::IsFinished() const
{
    return CameraCurrentBallRests();
}

// ---- Fly-by ----

tTWFlyByCamera::tTWFlyByCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWFlyByCamera>(tCGHash("CON_FLYBY_CAMERA_UPDATE"), this, &tTWFlyByCamera::Update);
        control->SetRunWhilePaused(false);
    }
}

void tTWFlyByCamera::OnActivated()
{
    m_done = false;
    tSHCourseEntity* course = tSHCourseEntity::Find();
    // The play time is kept in the hole's own path, not in this camera, so without the rewind a
    // second showing would go on where the last one stopped.
    if (tSHHoleData::tHole* hole = course ? course->GetHole(CameraHole(true)) : nullptr)
        hole->flyBy.SetCurrentTime(0.0f);
}

void tTWFlyByCamera::Update(float dt)
{
    if (!m_active)
        return;
    tSHCourseEntity* course = tSHCourseEntity::Find();
    tSHHoleData::tHole* hole = course ? course->GetHole(CameraHole(true)) : nullptr;
    // A hole without a path finishes at once, so code that waits for IsDone is not held up.
    if (!hole || hole->flyBy.GetKeyCount() == 0) {
        m_done = true;
        return;
    }
    tSHFlyByData& path = hole->flyBy;
    path.Update(dt * 1000.0f, GetEngineCamera(), false);
    // Path times are in thousandths of dt's unit. A path of 5000 counts as done once its time
    // passes 4800, yet updates go on while the camera is active.
    if (float(path.GetDuration()) - path.GetCurrentTime() < 200.0f)
        m_done = true;
}

// ---- Practice ----

tTWPracticeCamera::tTWPracticeCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWPracticeCamera>(tCGHash("CON_Practice_CAMERA_UPDATE"), this, &tTWPracticeCamera::Update);
        control->SetRunWhilePaused(false);
    }
}

void tTWPracticeCamera::OnActivated()
{
    m_pan = m_tilt = 0.0f;
    // Forgetting the direction makes the first update take the aim as it is, even close to the
    // pin, where the line is otherwise held.
    m_directionKnown = false;
}

void tTWPracticeCamera::Update(float dt)
{
    tTWGolferEntity* golfer = CameraCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    if (!m_active || !ball || !m_camera)
        return;
    const pvector look = ball->GetPosition() + pvector(0.0f, 0.0f, 100.0f);
    const float d = golfer->GetDistanceToPin();
    pvector aim = golfer->ComputeDefaultTarget(ball->GetPosition()) - look;
    aim.z = 0.0f;
    // An aim point straight under the look point gives no line: the last
    // direction stands.
    const bool hasAim = aim.Normalize() > 0.0f;
    if (hasAim && (d > 5000.0f || !m_directionKnown)) {
        m_direction = aim;
        // Turns by a share of the angle between the old line and the new: none at 2000, all at
        // 5000. At 3500 a gap of 0.4 closes to 0.2 in one update and to 0.1 in the next if the aim
        // stays put. Below 2000 neither branch runs.
        m_directionKnown = true;
    } else if (hasAim && d >= 2000.0f) {
        const float dot = m_direction.Dot(aim);
        if (dot < 0.99999f) {
            const float angle = std::acos(std::clamp(dot, -1.0f, 1.0f)) * (d - 2000.0f) / 3000.0f;
            // On the ground plane the turn is about the vertical, its sense
            // that of stored x new.
            const float sense = m_direction.x * aim.y - m_direction.y * aim.x < 0.0f ? -1.0f : 1.0f;
            const float c = std::cos(angle * sense), s = std::sin(angle * sense);
            m_direction = pvector(m_direction.x * c - m_direction.y * s, m_direction.x * s + m_direction.y * c, 0.0f);
        }
    }
    if (!m_directionKnown)
        return;
    // The offset points against the aim, so the camera looks along the line over the ball:
    // direction (0, 1) gives heading -pi / 2, and the camera stands on the -y side.
    const float heading = std::atan2(-m_direction.y, -m_direction.x);
    if (tTWInput* input = golfer->GetInput()) {
        float x = 0.0f, y = 0.0f;
        if (input->GetStick(1, &x, &y)) {
            // Pan and tilt follow the stick's position by at most 0.5 a second, so going from 0 to
            // 1 takes 2 seconds. When the stick gives no reading they hold.
            const float step = dt * 0.5f;
            m_pan += std::clamp(x - m_pan, -step, step);
            m_tilt += std::clamp(y - m_tilt, -step, step);
        }
    }
    // 1000 out along x, lifted 200 in 1000, tilted up about -y, then turned
    // about the vertical.
    const float length = std::sqrt(1000.0f * 1000.0f + 200.0f * 200.0f);
    // The scaled offset is (980.6, 0, 196.1), 11.3 degrees up. A tilt of 0.7853982 swings it to
    // 56.3 degrees at the same distance.
    pvector offset(1000.0f * 1000.0f / length, 0.0f, 200.0f * 1000.0f / length);
    const float tilt = SH_EaseInOut(m_tilt) * 0.7853982f;
    offset = pvector(offset.x * std::cos(tilt) - offset.z * std::sin(tilt), 0.0f,
                     offset.x * std::sin(tilt) + offset.z * std::cos(tilt));
    const float turn = SH_EaseInOut(m_pan) * 3.1415927f + heading;
    offset = pvector(offset.x * std::cos(turn) - offset.y * std::sin(turn), offset.x * std::sin(turn) + offset.y * std::cos(turn),
                     offset.z);
    pxcamera* view = m_camera->GetCamera();
    view->target = look;
    view->up = pvector(0.0f, 0.0f, 1.0f);
    pvector position = look + offset;
    if (const tCollisionData* mesh = TWGolferCourse_GetMesh())
        position.z = std::max(position.z, mesh->GetGroundHeight(position) + 50.0f);
    view->position = position;
}

// ---- Cut-scene ----

tTWCutSceneCamera::tTWCutSceneCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWCutSceneCamera>(tCGHash("CON_CUT_SCENE_CAMERA_UPDATE"), this,
                                                &tTWCutSceneCamera::Update);
        control->SetRunWhilePaused(false);
    }
}

void tTWCutSceneCamera::OnActivated()
{
    // Forces a fresh draw at the next Update. The golfer is remembered so that playing stops when
    // the turn passes to another.
    m_animation = -1;
    m_golfer = CameraCurrentGolfer();
}

void tTWCutSceneCamera::Update(float)
{
    if (!m_active)
        return;
    tTWGolferEntity* golfer = CameraCurrentGolfer();
    tTWAnimComponent* anim = golfer ? golfer->GetAnimComponent() : nullptr;
    const int32_t n = anim ? anim->GetCameraTrackCount() : 0;
    // Draws again only when the index no longer fits: a change to a set with enough tracks keeps
    // the number already drawn.
    if (m_animation < 0 || m_animation >= n)
        m_animation = n < 1 ? -1 : int32_t(PXRandom_Int(uint32_t(n)));
    // An index of 0 or more means n was at least 1, so anim is not null here.
    if (m_animation >= 0 && golfer == m_golfer && anim->GetCameraTrack(GetEngineCamera(), m_animation))
        TWCamera_ClearViewOfGolfer(GetEngineCamera()->position);
}

// ---- Free and character-viewer cameras ----

tTWMouseCamera::tTWMouseCamera(tCGHash name) : tTWCameraEntity(name)
{
    m_mouse = new tSHMouseComponent(this);
    AddComponent(m_mouse);
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        control->AddFunction<tTWMouseCamera>(tCGHash("CON_MOUSE_CAMERA_UPDATE"), this, &tTWMouseCamera::Update);
}

void tTWMouseCamera::Update(float)
{
    if (!m_active)
        return;
    // The flag is handed over before it is cleared, so just the first update after an activation
    // resets the mouse.
    m_mouse->Update(m_resetMouse);
    m_resetMouse = false;
}

// ---- Idle ----

tTWIdleCamera::tTWIdleCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        control->AddFunction<tTWIdleCamera>(tCGHash("CON_IDLE_CAMERA_UPDATE"), this, &tTWIdleCamera::Update);
}

// Copies the whole engine camera, not just the three values TakePoseOf takes. Update sets no field
// of view, so the copied one stays in use.
void tTWIdleCamera::OnActivated()
{
    // The switch shows no jump: the screen's view first.
    if (tCGComponentCamera* current = tCGComponentCamera::GetCurrent())
        if (current != m_camera && m_camera)
            *m_camera->GetCamera() = *current->GetCamera();
}

void tTWIdleCamera::Update(float)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    if (!m_active || !tTWGameEntity::Get() || !course || !m_camera)
        return;
    const int32_t hole = CameraHole(false);
    pvector pin, tee;
    if (!course->GetPinPosition(&pin, hole) || !course->GetTeePosition(&tee, hole, course->GetHoleTee(hole)))
        return;
    pxcamera* view = m_camera->GetCamera();
    // Set ahead of the length test: with tee and pin together the camera still turns to the pin,
    // and just its position is held.
    view->target = pin + pvector(0.0f, 0.0f, 150.0f);
    view->up = pvector(0.0f, 0.0f, 1.0f);
    pvector n = pin - tee;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Tee and pin in one place: the camera keeps its last pose.
    if (!(length > 1e-3f))
        return;
    n = n * (1.0f / length);
    // n keeps its slope: tee (0, 0, 1000) and pin (10000, 0, 0) give n.z = -0.0995 and c.z = -99.5
    // + 175 = 75.5. The ground test below lifts c where the terrain is too near.
    pvector c = pin + n * 1000.0f + pvector(0.0f, 0.0f, 175.0f);
    if (const tCollisionData* mesh = TWGolferCourse_GetMesh()) {
        tCollisionResult ground;
        if (mesh->FindGround(c, &ground) && ground.point.z + 175.0f > c.z)
            c.z = ground.point.z + 175.0f;
    }
    view->position = c;
}

// ---- By name ----

tTWCameraEntity* TWCamera_FindByName(const char* name)
{
    return name ? dynamic_cast<tTWCameraEntity*>(CGEntity_Find(tCGHash(name))) : nullptr;
}

void TWCamera_SetCurrentByName(const char* name)
{
    tCGEntity* entity = name ? CGEntity_Find(tCGHash(name)) : nullptr;
    // Any living entity with a camera component will do, not just a tTWCameraEntity. On failure
    // the current camera and the stored name stay as they were.
    tCGComponentCamera* camera = entity && !entity->IsDead() ? entity->GetComponent<tCGComponentCamera>() : nullptr;
    if (!camera) {
        PXSys_Print("Camera: no camera %s\n", name ? name : "(null)");
        return;
    }
    // Stored before the switch, so anything that call runs already reads the new name. Names over
    // 31 characters are cut here, but the lookup used the full string.
    std::snprintf(g_cameraCurrentName, sizeof g_cameraCurrentName, "%s", name);
    tCGComponentCamera::SetCurrentCamera(camera);
}

void TWCamera_Activate(const char* name)
{
    TWCamera_SetCurrentByName(name);
}

const char* TWCamera_GetCurrentName()
{
    // Points into the shared buffer, whose text changes at the next switch, so a caller that needs
    // to keep the name must copy it.
    return g_cameraCurrentName;
}

bool TWCamera_IsCurrentFinished()
{
    if (auto* camera = dynamic_cast<tTWCameraEntity*>(tCGComponentCamera::GetCurrentEntity()))
        return camera->IsFinished();
    return CameraCurrentBallRests();
}
