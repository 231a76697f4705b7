#include "Shared/Components/SHCourseCollisionComponent.h"

#include <cstdio>

tSHCourseCollisionComponent::tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName)
    : tCGComponentFamily<tSHCourseCollisionComponent>(owner), m_data(std::make_unique<tCollisionData>())
{
    char path[600];
    std::snprintf(path, sizeof path, "Courses/%s/%s_collision.col", courseName, courseName);
    m_data->Load(path);
}

int32_t tSHCourseCollisionComponent::GetSurfaceAt(const pvector& position) const
{
    tCollisionResult result;
    if (!m_data->FindGround(position, &result))
        return -1;
    return result.surface;
}
