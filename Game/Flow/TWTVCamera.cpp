/*
 * Films a shot first from the pose of the camera before it, then from a post on the hole, through
 * a small state machine. A message starts WatchSwing, and Update then runs one step of the current
 * state per frame. Once WatchBall begins, ChoosePost picks a post from where the flight ends, Aim
 * sets where to look, and CraneAndZoom sets the height and the field of view. The states share
 * m_elapsed, which counts milliseconds while dt is in seconds, and m_post, where -1 means no post
 * is chosen yet.
 */
#include "Game/Flow/TWTVCamera.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kTVCameraTurnRate = 0.0872665f;  // 5 degrees a second
constexpr float kTVCameraMinFov = 0.0872665f;    // 5 degrees
constexpr float kTVCameraMaxFov = 1.3962634f;    // 80 degrees
constexpr float kTVCameraZoomRate = 0.0872665f;
// 20 degrees. It governs how the zoom rate changes, while kTVCameraZoomRate governs the rate
// itself.
constexpr float kTVCameraZoomChange = 0.34906587f;
constexpr float kTVCameraCraneSpeed = 200.0f;
// The 100 in the stopping distance of TWTVCamera_StepCrane is twice this value, so the two must
// change together.
constexpr float kTVCameraCraneAccel = 50.0f;
constexpr float kTVCameraCraneTop = 4000.0f;
constexpr float kTVCameraCraneHoldMs = 1000.0f;
constexpr float kTVCameraLowLook = 0.17453294f;  // 10 degrees
constexpr float kTVCameraClearance = 100.0f;

// Which side of the line of play `p` stands on (sign of the cross product).
float TVCameraSide(const pvector& start, const pvector& final, const pvector& p)
{
    const pvector line = final - start, to = p - start;
    // Two points stand on the same side when the product of their results is positive. A point on
    // the line gives 0.
    return line.x * to.y - line.y * to.x;
}

// Height is left out, to match the distances that TWTVCamera_ChoosePost works out with r.z set to
// 0 and compares with this one.
float TVCameraGroundDistance(const pvector& a, const pvector& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

tTWBallEntity* TVCameraBall()
{
    tTWGolferEntity* golfer = tTWCameraEntity::GetCurrentGolfer();
    return golfer ? golfer->GetBallEntity() : nullptr;
}

const tBallHistory* TVCameraHistory()
{
    tTWBallEntity* ball = TVCameraBall();
    return ball ? ball->GetBall().GetHistory() : nullptr;
}

// The description of the current golfer's hole; null without a golfer or
// a course.
const tCourseInfo::tHole* TVCameraCurrentHole()
{
    tTWGolferEntity* golfer = tTWCameraEntity::GetCurrentGolfer();
    const tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    tSHCourseEntity* course = tSHCourseEntity::Find();
    if (!card || !course || !course->GetInfo())
        return nullptr;
    return course->GetInfo()->GetHole(card->GetCurrentHole());
}

// The current golfer's distance to the pin on the ground; large without one.
float TVCameraGolferToPin()
{
    tTWGolferEntity* golfer = tTWCameraEntity::GetCurrentGolfer();
    pvector pin;
    if (!golfer || !golfer->GetPinPosition(&pin))
        return 1e9f;
    return TVCameraGroundDistance(golfer->GetShotStartPosition(), pin);
}
}  // namespace

int TWTVCamera_ChoosePost(const tCourseInfo::tCamera* posts, int count, int current, const pvector& start,
                          const pvector& final)
{
    if (!posts || count <= 0)
        return -1;
    if (current >= count)
        current = -1;
    // Without a current post the side test below is skipped, and posts on both sides are
    // candidates.
    const float currentSide = current >= 0 ? TVCameraSide(start, final, posts[current].location) : 0.0f;
    int nearest = -1, nearestSame = -1, nearestInView = -1;
    float dNearest = 0.0f, dSame = 0.0f, dInView = 0.0f;
    for (int i = 0; i < count; ++i) {
        const tCourseInfo::tCamera& post = posts[i];
        pvector r = final - post.location;
        r.z = 0.0f;
        const float d = r.Length();
        if (nearest < 0 || d < dNearest)
            nearest = i, dNearest = d;
        // A product below 0 means the post is across the line. The current post passes its own
        // test, since a square is not negative, so nearestSame gets set whenever a post is
        // current.
        if (current >= 0 && TVCameraSide(start, final, post.location) * currentSide < 0.0f)
            continue;
        if (nearestSame < 0 || d < dSame)
            nearestSame = i, dSame = d;
        // A post on the landing point sees it.
        const float cosine = d > 1e-3f ? std::clamp(r.Dot(post.direction) / d, -1.0f, 1.0f) : 1.0f;
        // The sweep is the whole angle, half of it to each side of the direction: a sweep of 1.0
        // radian accepts landing points up to 0.5 off. The clamp above keeps rounding from handing
        // acos a value outside its domain.
        if (std::acos(cosine) <= post.sweep * 0.5f && (nearestInView < 0 || d < dInView))
            nearestInView = i, dInView = d;
    }
    int choice = nearestInView >= 0 ? nearestInView : nearestSame;
    float dChoice = nearestInView >= 0 ? dInView : dSame;
    if (choice < 0 && current < 0)
        choice = nearest, dChoice = dNearest;
    if (current >= 0) {
        const float dCurrent = TVCameraGroundDistance(posts[current].location, final);
        // The margin stops the view from cutting back and forth between posts at like distances.
        // With the current post 1000 from the end, one at 700 is refused because 700 is above 600,
        // and one at 500 is taken.
        if (choice < 0 || dChoice > 0.6f * dCurrent)
            return current;
    }
    return choice;
}

void TWTVCamera_StepCrane(tTWTVCrane* crane, bool hidden, float elevation, float aboveFloor, float dt)
{
    // 0 is also what remains when the crane comes down with too little room. Stopping from a speed
    // v at 50 a second each second takes v * v / 100 units, so at 100 down it starts to brake with
    // 100 units left.
    float desired = 0.0f;
    if (hidden) {
        // Only the drive stops at the top. The height can still run past it while the speed dies
        // away.
        desired = crane->height < kTVCameraCraneTop ? kTVCameraCraneSpeed : 0.0f;
        // Refilled on each hidden frame, so the countdown starts when the ball shows again.
        crane->hold = kTVCameraCraneHoldMs;
    } else if (crane->hold > 0.0f) {
        crane->hold -= dt * 1000.0f;
    } else if (elevation <= kTVCameraLowLook || aboveFloor <= 0.0f) {
        desired = 0.0f;
    } else if (crane->speed > 0.0f || aboveFloor > crane->speed * crane->speed / 100.0f) {
        // Brake a climb; come down while there is room to stop.
        desired = -kTVCameraCraneSpeed;
    }
    // The speed closes in on the wish, by at most 50 * dt. From rest, with a wish of 200 and dt
    // 0.02, the raw step of 4 is cut to 1, and the height then grows by 0.02.
    crane->speed += std::clamp((desired - crane->speed) * dt, -kTVCameraCraneAccel * dt, kTVCameraCraneAccel * dt);
    crane->height += crane->speed * dt;
}

float TWTVCamera_WantedFov(float distance, float screenHeight, float sizePercent, float golferToPin)
{
    // On a screen 720 high, 1 percent gives 7.2 pixels, while 3 percent gives 21.6 and is cut to
    // 10.
    float s = std::clamp(screenHeight * sizePercent / 100.0f, 2.0f, 10.0f);
    if (golferToPin < 300.0f)
        s = 15.0f + (s - 15.0f) * SH_EaseInOut(std::max(0.0f, golferToPin) / 300.0f);
    // At this distance the view is 2 * kRadius * screenHeight / s tall, so the ball's height of 2
    // * kRadius covers s pixels. A distance of 0 gives half a turn, which the clamp cuts to 80
    // degrees.
    const float f = 2.0f * std::atan2(tTWBallEntity::kRadius * screenHeight / s, distance);
    return std::clamp(f, kTVCameraMinFov, kTVCameraMaxFov);
}

tTWTVCamera::tTWTVCamera(tCGHash name) : tTWCameraEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWTVCamera>(tCGHash("CON_TV_CAMERA_STATE_MACHINE"), this, &tTWTVCamera::Update);
        control->SetRunWhilePaused(false);
    }
}

const tCourseInfo::tHole* tTWTVCamera::Hole() const
{
    return TVCameraCurrentHole();
}

bool tTWTVCamera::HasPosts()
{
    const tCourseInfo::tHole* hole = TVCameraCurrentHole();
    return hole && hole->cameraCount > 0;
}

const tCourseInfo::tCamera* tTWTVCamera::GetCurrentPost() const
{
    const tCourseInfo::tHole* hole = Hole();
    if (!hole || m_post < 0 || m_post >= int32_t(hole->cameras.size()))
        return nullptr;
    return &hole->cameras[size_t(m_post)];
}

bool tTWTVCamera::HandleMessage(tCGHash id, void* data)
{
    return TWCamera_PausableMessage(
        id, data, m_state, &m_resume, &m_active, [this](tState next) { ChangeState(next); },
        [this](tCGComponentCamera* previous) {
            // Stored before the state changes, since entering WatchSwing takes the pose of
            // m_previous.
            m_previous = previous;
            m_elapsed = 0.0f;
            m_post = -1;
            ChangeState(tState::WatchSwing);
        });
}

void tTWTVCamera::ChangeState(tState next)
{
    // Pausing and resuming carry the state on where it was.
    if (next == tState::Pause || m_state == tState::Pause) {
        m_state = next;
        return;
    }
    if (m_state == tState::Complete)
        m_finished = false;
    m_state = next;
    m_elapsed = 0.0f;
    switch (next) {
    case tState::Idle:
        m_finished = false;
        break;
    case tState::WatchSwing:
        if (m_camera) {
            TakePoseOf(m_previous);
            m_zoomRate = 0.0f;
            m_camera->UpdateOrbit();
        }
        m_treeHit = false;
        break;
    case tState::WatchBall:
        // With no post set, the first frame of UpdateWatchBall calls ChoosePost without waiting
        // for its 5 seconds.
        m_post = -1;
        break;
    default:
        break;
    }
}

void tTWTVCamera::Update(float dt)
{
    if (!m_active || !m_camera)
        return;
    // No golfer (or no ball): the camera holds.
    const tBallHistory* history = TVCameraHistory();
    // A history implies a golfer and a ball, as TVCameraHistory goes through both.
    // UpdateWatchSwing and UpdateWatchBall use those pointers unchecked and rely on this test.
    if (!history)
        return;
    switch (m_state) {
    case tState::WatchSwing:
        UpdateWatchSwing(dt);
        break;
    case tState::WatchBall:
        UpdateWatchBall(dt);
        break;
    case tState::Complete:
        m_elapsed += dt * 1000.0f;
        if (GetCurrentPost()) {
            Aim();
            CraneAndZoom(dt);
        }
        if (m_elapsed > 3000.0f || tTWGameEntity::IsSkipPressed())
            m_finished = true;
        break;
    default:
        break;
    }
}

void tTWTVCamera::UpdateWatchSwing(float dt)
{
    tTWBallEntity* ball = TVCameraBall();
    const tBallHistory* history = TVCameraHistory();
    const pvector b = ball->GetPosition();
    if (!ball->GetBall().IsInHole()) {
        const float h = float(PXScreen_GetHeight()), w = float(PXScreen_GetWidth());
        m_camera->TurnToward(b, pvector(0.0f, 0.0f, 1.0f), kTVCameraTurnRate);
        m_camera->KeepInScreenWindow(b, 0.2f * h, 0.2f * h, 0.2f * w, 0.2f * w, true);
    }
    m_elapsed += dt * 1000.0f;
    if (history->HasPassedContact()) {
        const int32_t surface = int32_t(history->GetPassedContactSurface());
        // The flag stays set until WatchSwing is next entered, so one such contact rules out the
        // cut for the rest of the shot.
        if (surface >= 100 && surface <= 102)
            m_treeHit = true;
    }
    if (TWCamera_FlightRests(history)) {
        ChangeState(tState::Complete);
        // No post was shown, so the camera finishes at once instead of after the 3 seconds that
        // Complete waits.
        m_finished = true;
        return;
    }
    tTWGolferEntity* golfer = GetCurrentGolfer();
    // With the golfer 900 from the pin, a ball 600 from its start after 2.5 seconds brings the
    // cut. A chip that never gets beyond 500 stays in WatchSwing until it rests.
    const bool underWay = m_elapsed >= 2000.0f || history->GetBounceCount() > 0;
    if (underWay && !m_treeHit && TVCameraGolferToPin() > 150.0f &&
        TVCameraGroundDistance(b, golfer->GetShotStartPosition()) > 500.0f)
        ChangeState(tState::WatchBall);
}

void tTWTVCamera::UpdateWatchBall(float dt)
{
    tTWBallEntity* ball = TVCameraBall();
    const tBallHistory* history = TVCameraHistory();
    // A ball lost below the course outside its area: the view waits.
    tSHCourseEntity* course = tSHCourseEntity::Find();
    const pvector simulated = ball->GetSimulatedPosition();
    const bool lost = course && course->GetPointZone(simulated, true) == 1 && simulated.z < 0.0f;
    if (!lost) {
        m_elapsed += dt * 1000.0f;
        // ChoosePost resets m_elapsed only when it changes the post. After 5 seconds at one post
        // it is therefore asked again on each frame until a better one turns up.
        if (m_elapsed >= 5000.0f || m_post < 0)
            ChoosePost();
        if (GetCurrentPost()) {
            Aim();
            CraneAndZoom(dt);
        }
    }
    if (TWCamera_FlightRests(history))
        ChangeState(tState::Complete);
}

void tTWTVCamera::ChoosePost()
{
    const tCourseInfo::tHole* hole = Hole();
    const tBallHistory* history = TVCameraHistory();
    if (!hole || hole->cameras.empty() || !history)
        return;
    // The end of the recorded flight decides the post, not the ball's present place, so the camera
    // can stand ready before the ball gets there.
    const pvector final = history->GetPositionAtTime(history->GetDuration());
    const int choice = TWTVCamera_ChoosePost(hole->cameras.data(), int(hole->cameras.size()), m_post,
                                             history->GetSamplePosition(0), final);
    if (choice < 0 || choice == m_post)
        return;
    m_post = choice;
    m_elapsed = 0.0f;
    m_crane = tTWTVCrane();
    Aim();
    // A dt of 0 places the camera at the new post without moving the crane or zooming. The field
    // of view carries over from before the cut and eases from there.
    CraneAndZoom(0.0f);
    m_camera->UpdateOrbit();
}

void tTWTVCamera::Aim()
{
    const tCourseInfo::tCamera* post = GetCurrentPost();
    tTWBallEntity* ball = TVCameraBall();
    if (!post || !ball)
        return;
    const pvector b = ball->GetPosition();
    pvector look = b;
    pvector pin;
    tTWGolferEntity* golfer = GetCurrentGolfer();
    if (golfer && golfer->GetPinPosition(&pin) && (pin - b).Length() < 1000.0f) {
        const pvector middle = (b + pin) * 0.5f;
        // Near the pin the view shifts toward the point halfway between ball and pin. At 500 away,
        // where the ease gives 0.5, it looks 125 past the ball. At 1000 the ease reaches 1 and the
        // look point is the ball, so nothing jumps at the limit.
        look = middle + (b - middle) * SH_EaseInOut((pin - b).Length() / 1000.0f);
    }
    const float w = std::clamp(ball->GetHeightAboveGround() / 2000.0f, 0.0f, 1.0f);
    // The post's full offset applies to a ball on the ground and fades to none at a height of
    // 2000. The limit below caps the lift at about 30 percent of the screen's height.
    float lift = post->target_offset * 100.0f * SH_EaseInOut(1.0f - w);
    const float limit =
        m_camera->PixelsToWorld(0.3f * float(PXScreen_GetHeight()), (look - m_camera->GetPosition()).Length());
    lift = std::min(lift, limit);
    m_camera->SetTarget(look + pvector(0.0f, 0.0f, lift));
}

// Works out the position twice: with the crane where it stands, to test the sight line, and again
// after the step, to place the camera. Without a course mesh the crane holds still and no floor
// applies.
void tTWTVCamera::CraneAndZoom(float dt)
{
    const tCourseInfo::tCamera* post = GetCurrentPost();
    tTWBallEntity* ball = TVCameraBall();
    const tBallHistory* history = TVCameraHistory();
    if (!post || !ball || !history)
        return;
    const pvector b = ball->GetPosition();
    pvector position = post->location;
    position.z += post->height + m_crane.height;
    const tCollisionData* mesh = TWGolferCourse_GetMesh();
    if (mesh) {
        // The sight line ends at the ball's top, clear of the ground it lies on.
        const pvector top = b + pvector(0.0f, 0.0f, tTWBallEntity::kRadius);
        tCollisionResult sight;
        const bool blocked = mesh->TestSegment(position, top, &sight);
        tCollisionResult under;
        // The ground around the cup hides a holed ball, which would otherwise send the crane up
        // for nothing.
        const bool inCup = mesh->FindGround(b, &under) && Surface_HasFlags(under.surface, kSurfaceCup);
        const pvector q = position - b;
        const float elevation = std::atan2(q.z, std::hypot(q.x, q.y));
        const float floor = mesh->TraceHeight(position) + kTVCameraClearance;
        TWTVCamera_StepCrane(&m_crane, blocked && !inCup, elevation, position.z - floor, dt);
        position = post->location;
        position.z += post->height + m_crane.height;
        // The floor lifts only the placed camera and leaves m_crane.height as it is.
        position.z = std::max(position.z, mesh->TraceHeight(position) + kTVCameraClearance);
    }
    m_camera->SetPosition(position);

    const bool rests = TWCamera_FlightRests(history);
    const float size = rests ? post->static_size : post->moving_size;
    const float wanted = TWTVCamera_WantedFov((b - position).Length(), float(PXScreen_GetHeight()), size,
                                              TVCameraGolferToPin());
    pxcamera* view = m_camera->GetCamera();
    // The zoom eases through a rate of its own instead of jumping to the wanted view. The last
    // clamp holds the limits even if the rate carries it past them.
    const float change = SH_ApproachRate(m_zoomRate, kTVCameraZoomChange, wanted - view->GetFov());
    m_zoomRate = SH_ApproachClamped(m_zoomRate, kTVCameraZoomRate, change, dt);
    view->SetFov(std::clamp(view->GetFov() + m_zoomRate * dt, kTVCameraMinFov, kTVCameraMaxFov));
}
