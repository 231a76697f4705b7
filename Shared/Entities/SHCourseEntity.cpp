#include "Shared/Entities/SHCourseEntity.h"

#include "Core/Surface.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"

#include <cmath>

namespace {
tSHCourseEntity* g_course = nullptr;
}  // namespace

tSHCourseEntity::tSHCourseEntity(tCGHash name, const tSHCourseSettingsComponent* settings) : tCGEntity(name)
{
    const char* course = settings ? settings->GetCourseName() : "CourseA";
    m_pinIndex = settings ? settings->m_pinIndex : 0;
    m_teeIndex = settings ? settings->m_teeIndex : 0;
    m_info = new tSHCourseInfoComponent(this, course);
    AddComponent(m_info);
    m_collision = new tSHCourseCollisionComponent(this, course);
    AddComponent(m_collision);
    // The cup plugs of the other pin positions are out of play.
    const int pin = m_pinIndex >= 0 && m_pinIndex <= 2 ? m_pinIndex : 0;
    CollisionData_SetIgnoreFlags(uint8_t(16 << pin));
    if (name == tCGHash("COURSE_ENTITY"))
        g_course = this;
}

tSHCourseEntity::~tSHCourseEntity()
{
    if (g_course == this)
        g_course = nullptr;
}

tSHCourseEntity* tSHCourseEntity::Find()
{
    return g_course && !g_course->IsDead() ? g_course : nullptr;
}

tSHArborComponent* tSHCourseEntity::GetForest()
{
    return GetComponent<tSHArborComponent>();
}

float tSHCourseEntity::GetNearestWaterLevel(const pvector& point) const
{
    return m_waterLevelScript ? m_waterLevelScript(point) : 0.0f;
}

bool tSHCourseEntity::GetTeePosition(pvector* out, int hole, int teeIndex) const
{
    const tCourseInfo::tHole* h = m_info->GetHole(hole);
    if (!h)
        return false;
    *out = h->GetTee(teeIndex);
    return true;
}

bool tSHCourseEntity::GetPinPosition(pvector* out, int hole) const
{
    const tCourseInfo::tHole* h = m_info->GetHole(hole);
    if (!h)
        return false;
    const int pin = m_pinIndex >= 0 && m_pinIndex < h->pinCount ? m_pinIndex : 0;
    *out = h->GetPin(pin);
    return true;
}

int32_t tSHCourseEntity::GetPointZone(const pvector& point, bool skipSurface) const
{
    if (!skipSurface && Surface_HasFlags(m_collision->GetSurfaceAt(point), kSurfaceWater))
        return 3;
    return m_zoneScript ? m_zoneScript(point) : 0;
}

bool tSHCourseEntity::CheckBoundaries(const pvector& point, pvector* out) const
{
    *out = point;
    return m_boundaryScript ? m_boundaryScript(point, out) : true;
}

bool tSHCourseEntity::IsSlopePlayable(const pvector& point) const
{
    tCollisionResult ground;
    if (!m_collision->GetCollisionData().FindGround(point, &ground))
        return true;
    if (Surface_HasFlags(ground.surface, kSurfaceSand) || Surface_HasFlags(ground.surface, kSurfaceGreen) ||
        Surface_HasFlags(ground.surface, kSurfaceFairway))
        return true;
    const float c = std::fmax(-1.0f, std::fmin(1.0f, ground.normal.z));
    return std::acos(c) / 0.017453292f <= kMaxSlopeDegrees;
}

bool tSHCourseEntity::IsOnOwnFairway(const pvector& point, int hole) const
{
    return m_fairwayScript && m_fairwayScript(point) == hole;
}

int32_t tSHCourseEntity::GetSurfaceUnder(pvector* point) const
{
    tCollisionResult ground;
    if (!m_collision->GetCollisionData().FindGround(*point, &ground))
        return -1;
    point->z = ground.point.z;
    return ground.surface;
}
