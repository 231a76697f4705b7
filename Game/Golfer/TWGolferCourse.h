#pragma once
// The golfer, ball, shot and target's questions to the loaded course, in one
// place: tee, pin and first landing position of a hole, the ground and
// surface under a point, zones and the collision mesh. Without a course
// every answer is false, -1 or null.

#include "pvector.h"

#include <cstdint>

class tCollisionData;

bool TWGolferCourse_IsLoaded();
bool TWGolferCourse_GetTee(int32_t hole, int32_t teeChoice, pvector* out);
bool TWGolferCourse_GetPin(int32_t hole, pvector* out);
// The hole's first "Shot" position, where drives land; false when the
// course names none.
bool TWGolferCourse_GetFirstShot(int32_t hole, pvector* out);
// Moves the point onto the ground; the surface id there, -1 (point
// unchanged) when there is none.
int32_t TWGolferCourse_SnapToGround(pvector* point);
// The surface id under the point, -1 when none.
int32_t TWGolferCourse_SurfaceAt(const pvector& point);
// The course zone with the surface test off: 1 outside the course.
int32_t TWGolferCourse_Zone(const pvector& point);
const tCollisionData* TWGolferCourse_GetMesh();
int32_t TWGolferCourse_GetHoleCount();
// The hole's named positions, at most max of them: their names (valid while
// the course stays loaded) and points. Returns the count.
int32_t TWGolferCourse_GetNamedPositions(int32_t hole, const char** names, pvector* points, int32_t max);
