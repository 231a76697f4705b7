#pragma once
// tSHCourseSettingsComponent: the choices a course load reads, kept on
// "SETTINGS_ENTITY": course and environment, pin and tee positions, weather
// and five visual switches.

#include "CoreGame/Code/CGComponent.h"

#include <cstdint>

class tSHCourseSettingsComponent : public tCGComponentFamily<tSHCourseSettingsComponent> {
public:
    static constexpr int kNameSize = 256;
    static tCGHash GetTypeName() { return tCGHash("tSHCourseSettingsComponent"); }

    explicit tSHCourseSettingsComponent(tCGEntity* owner);

    void SetCourseName(const char* name);
    void SetEnvironmentName(const char* name);
    const char* GetCourseName() const { return m_courseName; }
    const char* GetEnvironmentName() const { return m_environmentName; }
    // The five visual switches from the configuration's "Config" section:
    // "Crowd", "Grass", "Reflections" and "Bloom" are 1 when above 0, "Tree
    // Detail" as it stands; a missing key keeps its switch.
    void ReadConfigSwitches();
    // The frame's detail switches.
    uint8_t GetBloom() const { return m_bloom; }
    uint8_t GetReflections() const { return m_reflections; }

    char m_environmentName[kNameSize];
    char m_courseName[kNameSize];
    int32_t m_eventId = -1;
    int32_t m_pinIndex = 0;
    int32_t m_teeIndex = 0;
    int32_t m_weather = 0;
    uint8_t m_crowd = 1;
    uint8_t m_grass = 1;
    uint8_t m_reflections = 1;
    uint8_t m_bloom = 1;
    int32_t m_treeDetail = 1;
};
