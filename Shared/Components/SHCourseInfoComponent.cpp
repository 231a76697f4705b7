/*
 * Loads the course's XML description at construction and looks up hole pars in it.
 */
#include "Shared/Components/SHCourseInfoComponent.h"

#include <cstdio>

tSHCourseInfoComponent::tSHCourseInfoComponent(tCGEntity* owner, const char* courseName)
    : tCGComponentFamily<tSHCourseInfoComponent>(owner), m_info(std::make_unique<tCourseInfo>())
{
    char path[600];
    std::snprintf(path, sizeof path, "Courses/%s/%s_info.xml", courseName, courseName);
    // Starts again from a new object, so nothing a failed load had already filled in remains.
    if (!m_info->Load(path))
        m_info = std::make_unique<tCourseInfo>();
}

int32_t tSHCourseInfoComponent::GetHolePar(int number) const
{
    const tCourseInfo::tHole* hole = GetHole(number);
    return hole ? hole->par : 0;
}
