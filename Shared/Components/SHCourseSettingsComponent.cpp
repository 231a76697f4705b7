#include "Shared/Components/SHCourseSettingsComponent.h"

#include <cstdio>

tSHCourseSettingsComponent::tSHCourseSettingsComponent(tCGEntity* owner)
    : tCGComponentFamily<tSHCourseSettingsComponent>(owner)
{
    SetEnvironmentName("SouthAmerica02");
    SetCourseName("CourseA");
}

void tSHCourseSettingsComponent::SetCourseName(const char* name)
{
    std::snprintf(m_courseName, sizeof m_courseName, "%s", name ? name : "");
}

void tSHCourseSettingsComponent::SetEnvironmentName(const char* name)
{
    std::snprintf(m_environmentName, sizeof m_environmentName, "%s", name ? name : "");
}
