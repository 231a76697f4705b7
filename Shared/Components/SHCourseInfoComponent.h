#pragma once
// tSHCourseInfoComponent: the course description of the loaded course
// ("Courses/<course>/<course>_info.xml"), on the course entity.

#include "CoreGame/Code/CGComponent.h"
#include "Core/CourseInfo.h"

#include <memory>

class tSHCourseInfoComponent : public tCGComponentFamily<tSHCourseInfoComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHCourseInfoComponent"); }

    // A missing or broken file leaves the description empty.
    tSHCourseInfoComponent(tCGEntity* owner, const char* courseName);

    const tCourseInfo& GetCourseInfo() const { return *m_info; }
    tCourseInfo& GetCourseInfo() { return *m_info; }
    // Null when the description has no hole of that number.
    const tCourseInfo::tHole* GetHole(int number) const { return m_info->FindHole(number); }
    bool HasHole(int number) const { return GetHole(number) != nullptr; }
    // The par of a hole the description has; 0 for any other number.
    int32_t GetHolePar(int number) const;

private:
    std::unique_ptr<tCourseInfo> m_info;
};
