/*
 * Fills in the default course and environment and lets the configuration override the visual
 * switches.
 */
#include "Shared/Components/SHCourseSettingsComponent.h"

#include "PXConfig.h"

#include <cstdio>

tSHCourseSettingsComponent::tSHCourseSettingsComponent(tCGEntity* owner)
    : tCGComponentFamily<tSHCourseSettingsComponent>(owner)
{
    SetEnvironmentName("SouthAmerica02");
    SetCourseName("CourseA");
}

void tSHCourseSettingsComponent::SetCourseName(const char* name)
{
    // A null name is stored as an empty string, and a longer one is cut to 255 characters plus the
    // terminator.
    std::snprintf(m_courseName, sizeof m_courseName, "%s", name ? name : "");
}

void tSHCourseSettingsComponent::SetEnvironmentName(const char* name)
{
    std::snprintf(m_environmentName, sizeof m_environmentName, "%s", name ? name : "");
}

void tSHCourseSettingsComponent::ReadConfigSwitches()
{
    const auto flag = [](const char* key, uint8_t current) {
        // Zero and negative numbers both give 0: -1 turns a switch off.
        return uint8_t(PXConfig_GetInt(key, current) > 0 ? 1 : 0);
    };
    m_crowd = flag("Crowd", m_crowd);
    m_grass = flag("Grass", m_grass);
    m_reflections = flag("Reflections", m_reflections);
    m_bloom = flag("Bloom", m_bloom);
    m_treeDetail = PXConfig_GetInt("Tree Detail", m_treeDetail);
}
