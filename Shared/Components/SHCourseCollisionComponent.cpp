#include "Shared/Components/SHCourseCollisionComponent.h"

#include "PXDebug.h"

#include <cstdio>
#include <cstring>

tSHCourseCollisionComponent::tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName)
    : tCGComponentFamily<tSHCourseCollisionComponent>(owner), m_data(std::make_unique<tCollisionData>())
{
    if (!MakeCourseFileName(m_fileName, sizeof m_fileName, courseName, "_collision.col")) {
        PXDebug_Printf("course collision: the course name \"%.40s...\" is longer than %zu characters\n",
                       courseName ? courseName : "", kMaxCourseName);
        return;
    }
    m_data->Load(m_fileName);
}

bool tSHCourseCollisionComponent::MakeCourseFileName(char* out, size_t size, const char* course, const char* suffix)
{
    const char* name = course ? course : "";
    out[0] = '\0';
    if (std::strlen(name) > kMaxCourseName)
        return false;
    const int n = std::snprintf(out, size, "Courses/%s/%s%s", name, name, suffix);
    if (n < 0 || size_t(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

tSHCourseCollisionComponent::~tSHCourseCollisionComponent() { m_data->Release(); }

int32_t tSHCourseCollisionComponent::GetSurfaceAt(const pvector& position) const
{
    tCollisionResult result;
    if (!m_data->FindGround(position, &result))
        return -1;
    return result.surface;
}
