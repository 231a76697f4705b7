#include "Game/Golfer/TWShotTarget.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "PXThread.h"

#include <algorithm>
#include <cmath>

namespace {

bool ShotTargetFinite(const pvector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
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

void tTWShotTargetEntity::Reset()
{
    if (m_golfer && m_golfer->GetShotComponent())
        m_distance = m_golfer->GetShotComponent()->GetShotTypeDistance();
    Refresh();
}

void tTWShotTargetEntity::AimWithInput(float value)
{
    const tPXThreadData* frame = PXThread_GetData();
    const float dt = frame ? frame->frameSeconds : 1.0f / 60.0f;
    m_aim.RotateAboutZ(value * dt);
    Refresh();
}

void tTWShotTargetEntity::Refresh()
{
    if (!ShotTargetFinite(m_aim))
        m_aim = pvector(0.0f, 0.0f, 0.0f);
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
}
