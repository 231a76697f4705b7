// The course settings: their defaults, and the five visual switches read
// from the configuration.

#include "Shared/Components/SHCourseSettingsComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "PXConfig.h"
#include "PXLib/PXDebug/KeyTable.h"

#include <gtest/gtest.h>

namespace {

TEST(SHCourseSettingsComponentTest, DefaultsAndTheConfigurationsSwitches)
{
    auto* owner = new tCGEntity(tCGHash("SETTINGS_TEST"));
    auto* settings = new tSHCourseSettingsComponent(owner);
    owner->AddComponent(settings);
    EXPECT_STREQ(settings->GetCourseName(), "CourseA");
    EXPECT_STREQ(settings->GetEnvironmentName(), "SouthAmerica02");
    EXPECT_EQ(settings->m_pinIndex, 0);
    EXPECT_EQ(settings->m_teeIndex, 0);
    EXPECT_EQ(settings->m_eventId, -1);
    EXPECT_EQ(settings->m_crowd + settings->m_grass + settings->m_reflections + settings->m_bloom, 4);
    EXPECT_EQ(settings->m_treeDetail, 1);

    // Above 0 is on; "Tree Detail" as it stands; "Bloom" missing keeps its switch.
    SetKeys("\"Crowd\"=dword:00000000\r\n\"Grass\"=dword:00000007\r\n\"Reflections\"=dword:fffffffe\r\n"
            "\"Tree Detail\"=dword:00000003\r\n");
    settings->ReadConfigSwitches();
    PXConfig_SetTable(nullptr, 0);
    EXPECT_EQ(settings->m_crowd, 0);
    EXPECT_EQ(settings->m_grass, 1);
    EXPECT_EQ(settings->m_reflections, 0);
    EXPECT_EQ(settings->m_bloom, 1);
    EXPECT_EQ(settings->m_treeDetail, 3);
    owner->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
}

}  // namespace
