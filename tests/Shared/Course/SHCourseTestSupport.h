#pragma once
// Hole data for course tests: area splines made of straight sides, run
// counter-clockwise, with their boxes, put into a hole file record.

#include "Shared/Course/SHHoleFile.h"

#include <vector>

// The rectangle (x0, y0) .. (x1, y1) as a closed area of four straight
// Bezier segments, counter-clockwise.
inline tSHSplineRecord CourseTestRectangle(float x0, float y0, float x1, float y1, int32_t surface, int32_t holes = 0,
                                           int32_t type = 0, float level = 0.0f)
{
    tSHSplineRecord r;
    r.surface = surface;
    r.holes = holes;
    r.type = type;
    r.kind = 1;
    r.level = level;
    r.centre[0] = (x0 + x1) * 0.5f;
    r.centre[1] = (y0 + y1) * 0.5f;
    r.axis1[0] = 1.0f;
    r.axis2[1] = 1.0f;
    r.sizeAlongFirst = x1 - x0;
    r.sizeAlongSecond = y1 - y0;
    const pvector2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        const pvector2 a = corners[i], b = corners[(i + 1) % 4];
        r.points.push_back(a);
        r.points.emplace_back(a.x + (b.x - a.x) / 3.0f, a.y + (b.y - a.y) / 3.0f);
        r.points.emplace_back(a.x + (b.x - a.x) * 2.0f / 3.0f, a.y + (b.y - a.y) * 2.0f / 3.0f);
    }
    r.points.push_back(corners[0]);
    return r;
}

#include "Core/Surface.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXFileSystems.h"

#include <string>

// Water over the whole course at `level`. Without a loaded "water" surface
// the surface table is read from the data folder first.
inline void CourseTestSetWaterLevel(tSHCourseEntity* course, float level, const std::string& dataFolder)
{
    if (!Surface_FindLoadedByName("water")) {
        tPCNativeFileSystem fs(dataFolder.c_str());
        Surface_Load("Data/Surfaces_dry.xml");
    }
    const tSurface* water = Surface_FindLoadedByName("water");
    if (!water)
        return;
    tSHHoleFile file;
    file.splines.push_back(CourseTestRectangle(-100000, -100000, 100000, 100000, water->id, 0, 0, level));
    course->GetHoleData().Set(file);
    course->BuildWaterBoxes();
}
