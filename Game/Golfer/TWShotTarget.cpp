#include "Game/Golfer/TWShotTarget.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Input/TWInput.h"
#include "Game/settings/TWGameSettings.h"
#include "Core/Club.h"
#include "PXCamera.h"
#include "PXThread.h"
#include "Shared/Entities/SHGridEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include <algorithm>
#include <cmath>

namespace {

bool ShotTargetFinite(const pvector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float ShotTargetFrameSeconds()
{
    const tPXThreadData* frame = PXThread_GetData();
    return frame ? frame->frameSeconds : 1.0f / 60.0f;
}

// Brakes a speed beyond its limit towards the limit by at most `brake`,
// never crossing it; a speed within its limit is kept.
float ShotTargetBrake(float speed, float limit, float brake)
{
    if (speed > limit)
        return std::max(limit, speed - brake);
    if (speed < -limit)
        return std::min(-limit, speed + brake);
    return speed;
}

// The distance of the next club after the current one in the bag (the next
// shorter); 0 when there is none.
float ShotTargetNextShorterDistance(const tTWGolfBagComponent* bag)
{
    for (int s = bag->GetCurrentSlot() + 1; s < tTWGolfBagComponent::kSlots; ++s)
        if (const tClub* club = bag->GetClub(s))
            return club->GetDistanceCm();
    return 0.0f;
}

}  // namespace

tTWShotTargetEntity::tTWShotTargetEntity(tCGHash name, tTWGolferEntity* golfer) : tCGEntity(name), m_golfer(golfer)
{
    AddComponent(new tCGComponentPosition(this));
}

pvector tTWShotTargetEntity::GetPosition() const
{
    pvector p;
    if (const tCGComponentPosition* position = GetComponent<tCGComponentPosition>())
        position->GetWorldPosition(p);
    return p;
}

pvector tTWShotTargetEntity::GetBallPosition() const
{
    tTWBallEntity* ball = m_golfer ? m_golfer->GetBallEntity() : nullptr;
    return ball ? ball->GetPosition() : pvector();
}

pvector tTWShotTargetEntity::GetAimDirection() const
{
    pvector a(m_aim.x, m_aim.y, 0.0f);
    const float l = a.Length();
    return l > 0.0f ? a * (1.0f / l) : a;
}

void tTWShotTargetEntity::SetTargetPosition(const pvector& point)
{
    pvector d = point - GetBallPosition();
    d.z = 0.0f;
    float l = d.Length();
    if (!std::isfinite(l))
        l = 0.0f;
    m_aim = l > 0.0f ? d * (1.0f / l) : pvector(1.0f, 0.0f, 0.0f);
    if (!ShotTargetFinite(m_aim))
        m_aim = pvector(0.0f, 0.0f, 0.0f);
    m_distance = l;
    Refresh();
}

void tTWShotTargetEntity::SetDistance(float distance)
{
    m_distance = distance;
    Refresh();
}

void tTWShotTargetEntity::FitDistanceToClub()
{
    if (!m_golfer || !m_golfer->GetGolfBagComponent())
        return;
    const float reach = m_golfer->GetShotComponent()->GetShotTypeDistance();
    m_distance = std::min(std::max(m_distance, m_golfer->GetDistanceToPin()), reach);
    Refresh();
}

void tTWShotTargetEntity::EndPointerDrag()
{
    m_velocity = pvector(0.0f, 0.0f, 0.0f);
    Refresh();
}

void tTWShotTargetEntity::Reset()
{
    if (m_golfer && m_golfer->GetShotComponent())
        m_distance = m_golfer->GetShotComponent()->GetShotTypeDistance();
    Refresh();
}

void tTWShotTargetEntity::AimWithInput(float value)
{
    m_aim.RotateAboutZ(value * ShotTargetFrameSeconds());
    Refresh();
}

float tTWShotTargetEntity::GetMoveScale() const
{
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (!camera)
        return 0.0f;
    const float d = (camera->position - GetPosition()).Length();
    const float v = SH_ScreenToWorldSize(250.0f, d, nullptr);
    return std::isfinite(v) ? v : 0.0f;
}

bool tTWShotTargetEntity::MoveTarget(float inputAngle, float inputAmount, float distance, bool keepDistance)
{
    const float dt = ShotTargetFrameSeconds();
    const float v = GetMoveScale();
    const float c = distance < 0.0f ? m_distance : distance;
    // A zero distance turns at no speed rather than dividing by it.
    const float perDistance = c > 0.0f ? v / c : 0.0f;
    const float m = inputAmount;
    m_velocity.x += perDistance * dt * m * -std::cos(inputAngle);
    m_velocity.y += v * dt * m * std::sin(inputAngle);
    bool moved = m >= 0.1f;
    float turnLimit = moved ? m * std::fabs(std::cos(inputAngle)) * perDistance : 0.0f;
    float distanceLimit = moved && !keepDistance ? m * std::fabs(std::sin(inputAngle)) * v : 0.0f;
    if (!std::isfinite(turnLimit))
        turnLimit = 0.0f;
    if (!std::isfinite(distanceLimit))
        distanceLimit = 0.0f;
    m_velocity.x = ShotTargetBrake(m_velocity.x, turnLimit, 4.0f * perDistance * dt);
    m_velocity.y = ShotTargetBrake(m_velocity.y, distanceLimit, 4.0f * v * dt);
    if (!ShotTargetFinite(m_velocity))
        m_velocity = pvector(0.0f, 0.0f, 0.0f);
    m_aim.RotateAboutZ(m_velocity.x * dt);
    if (moved && !keepDistance) {
        const float n = c + m_velocity.y * dt;
        tTWGolfBagComponent* bag = m_golfer ? m_golfer->GetGolfBagComponent() : nullptr;
        if (bag && bag->GetCurrentClub()) {
            const float current = bag->GetClubDistance();
            if (n > current) {
                m_golfer->SelectClubForDistance(n, false);
            } else {
                const float shorter = ShotTargetNextShorterDistance(bag);
                if (!(shorter > n && shorter != current))
                    moved = false;
            }
        }
        SetDistance(n);
    }
    Refresh();
    return moved;
}

void tTWShotTargetEntity::AimWithStick()
{
    tTWInput* input = m_golfer ? m_golfer->GetInput() : nullptr;
    if (!input)
        return;
    const float x = input->GetValue(0x2) - input->GetValue(0x1);
    const float y = input->GetValue(0x4) - input->GetValue(0x8);
    float amount = std::sqrt(x * x + y * y);
    float angle = amount > 0.0f ? std::atan2(y, x) : 0.0f;
    if (!std::isfinite(amount) || !std::isfinite(angle))
        amount = angle = 0.0f;
    if (MoveTarget(angle, amount, m_distance, false))
        m_golfer->SelectClubForDistance(m_distance, false);
}

void tTWShotTargetEntity::TurnAndMove(float angle, float change)
{
    m_aim.RotateAboutZ(angle);
    tTWGolfBagComponent* bag = m_golfer ? m_golfer->GetGolfBagComponent() : nullptr;
    if (change != 0.0f && bag) {
        pvector d = GetPosition() - GetBallPosition();
        d.z = 0.0f;
        float n = d.Length() + change;
        const float current = bag->GetClubDistance();
        const float shorter = ShotTargetNextShorterDistance(bag);
        if (n > current)
            m_golfer->SelectClubForDistance(n, false);
        else if (n < shorter && shorter != current)
            m_golfer->SelectClubForDistance(n, false);
        n = std::clamp(n, 15.19996f, std::max(15.19996f, bag->GetClubDistance()));
        SetDistance(n);
    }
    Refresh();
}

pvector tTWShotTargetEntity::ClampChallengeAim(const pvector& toShot, const pvector& aim)
{
    const pvector r(toShot.x, toShot.y, 0.0f);
    const pvector a(aim.x, aim.y, 0.0f);
    const float rl = r.Length();
    const float al = a.Length();
    if (!(rl > 0.0f) || !(al > 0.0f))
        return a;
    constexpr float kLimit = 0.7853982f;
    const float cross = r.x * a.y - r.y * a.x;
    const float angle = std::atan2(std::fabs(cross), r.Dot(a));
    if (!(angle > kLimit))
        return a;
    pvector out = r;
    out.RotateAboutZ(cross >= 0.0f ? kLimit : -kLimit);
    return out;
}

void tTWShotTargetEntity::Refresh()
{
    if (!ShotTargetFinite(m_aim))
        m_aim = pvector(0.0f, 0.0f, 0.0f);
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const tTWGolferCardComponent* card = m_golfer ? m_golfer->GetCardComponent() : nullptr;
    pvector shot;
    if (settings.m_gameMode == 1 && settings.m_challengeKind == 0 && card &&
        TWGolferCourse_GetFirstShot(card->GetCurrentHole(), &shot)) {
        m_aim = ClampChallengeAim(shot - GetBallPosition(), m_aim);
    }
    pvector w(m_aim.x, m_aim.y, 0.0f);
    const float wl = w.Length();
    if (wl > 0.0f)
        w = w * (1.0f / wl);
    if (!std::isfinite(m_distance))
        m_distance = 0.0f;
    m_distance = std::clamp(m_distance, kMinDistance, kMaxDistance);
    const pvector ball = GetBallPosition();
    pvector p = ball + w * m_distance;
    const tCollisionData* mesh = TWGolferCourse_GetMesh();
    tCollisionResult ground;
    const bool found = mesh && mesh->FindGround(p, &ground);
    if (!found || TWGolferCourse_Zone(p) == 1) {
        p = GetPosition();
        pvector d = p - ball;
        d.z = 0.0f;
        m_aim = d;
        m_distance = d.Length();
    } else {
        p.z = ground.point.z + (Surface_HasFlags(ground.surface, kSurfaceCup) ? 15.24f : 0.0f);
    }
    if (!ShotTargetFinite(p))
        p = pvector(0.0f, 0.0f, 0.0f);
    if (tCGComponentPosition* position = GetComponent<tCGComponentPosition>())
        position->SetWorldPosition(p);
    if (m_visible)
        FeedAimLines();
}

void tTWShotTargetEntity::SetVisible(bool on)
{
    m_visible = on ? 1 : 0;
    // The swings show the target every frame they aim: the grid then sees a
    // change of line mode even while the target stands still.
    if (on)
        FeedAimLines();
}

void tTWShotTargetEntity::FeedAimLines()
{
    tSHRenderItemOrlixLines* lines = tSHRenderItemOrlixLines::GetInstance();
    pvector pin;
    if (!lines || !m_golfer || !m_golfer->GetPinPosition(&pin))
        return;
    const tTWGolfBagComponent* bag = m_golfer->GetGolfBagComponent();
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    lines->Update(GetBallPosition(), GetPosition(), pin, club && club->IsPutter());
}
