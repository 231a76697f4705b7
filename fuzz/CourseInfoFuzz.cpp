// Fuzz target: the course description ("_info.xml"). Whatever reads is then
// asked what the game asks of it: holes, their points and camera posts, and
// the light records.

#include "Core/CourseInfo.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto owner = std::make_unique<tCourseInfo>();
    tCourseInfo& info = *owner;
    if (!info.LoadText(text.c_str()))
        return 0;
    if (info.GetHoleCount() < 0 || info.GetHoleCount() > tCourseInfo::kMaxHoles)
        std::abort();
    for (int i = 0; i < info.GetHoleCount(); ++i) {
        const tCourseInfo::tHole& hole = info.GetHoleAt(i);
        if (size_t(hole.cameraCount) != hole.cameras.size())
            std::abort();
        for (const tCourseInfo::tCamera& c : hole.cameras)
            if (!std::isfinite(c.location.x + c.location.y + c.location.z + c.sweep + c.height) ||
                (c.direction.x == 0.0f && c.direction.y == 0.0f && c.direction.z == 0.0f))
                std::abort();
        (void)hole.AngleToPin(hole.GetTee(0), 0);
        (void)hole.GetPositionVector(hole.GetPositionCount() - 1);
        (void)info.FindHole(hole.number);
    }
    info.SelectLight("Clear");
    return 0;
}
