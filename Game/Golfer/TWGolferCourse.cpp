/*
 * Answers questions about the loaded course by finding the course entity again on each call, so
 * nothing is cached and a course that goes away only changes the next answer. Every function tests
 * the chain from entity to info to hole, or to the collision component, before using it. Without a
 * course the zone answer is 1 and the counts are 0.
 */
#include "Game/Golfer/TWGolferCourse.h"

#include "Core/CollisionData.h"
#include "Core/CourseInfo.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

bool TWGolferCourse_IsLoaded()
{
    return tSHCourseEntity::Find() != nullptr;
}

bool TWGolferCourse_GetTee(int32_t hole, int32_t teeChoice, pvector* out)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    const tCourseInfo::tHole* h = course && course->GetInfo() ? course->GetInfo()->GetHole(hole) : nullptr;
    // A hole without tees stops here, so the fallback index 0 below names a real tee. With three
    // tees, choice 2 is kept while 3 or -1 becomes 0.
    if (!h || h->teeCount <= 0)
        return false;
    // A hole with fewer tees than the rules' choice plays from its first.
    return course->GetTeePosition(out, hole, teeChoice >= 0 && teeChoice < h->teeCount ? teeChoice : 0);
}

bool TWGolferCourse_GetPin(int32_t hole, pvector* out)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    return course && course->GetPinPosition(out, hole);
}

int32_t TWGolferCourse_GetNamedPositions(int32_t hole, const char** names, pvector* points, int32_t max)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    const tCourseInfo::tHole* h = course && course->GetInfo() ? course->GetInfo()->GetHole(hole) : nullptr;
    if (!h)
        return 0;
    int32_t n = 0;
    for (int i = 0; i < h->GetPositionCount() && n < max; ++i, ++n) {
        names[n] = h->GetPosition(i)->name;
        points[n] = h->GetPosition(i)->position;
    }
    return n;
}

bool TWGolferCourse_GetFirstShot(int32_t hole, pvector* out)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    const tCourseInfo::tHole* h = course && course->GetInfo() ? course->GetInfo()->GetHole(hole) : nullptr;
    return h && h->shotCount > 0 && course->GetShotPosition(out, hole, 0);
}

int32_t TWGolferCourse_SnapToGround(pvector* point)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    return course ? course->SnapToGround(point) : -1;
}

int32_t TWGolferCourse_SurfaceAt(const pvector& point)
{
    // Snapping moves the point it is given, so a copy is snapped and the caller's point stays
    // where it was.
    pvector p = point;
    return TWGolferCourse_SnapToGround(&p);
}

int32_t TWGolferCourse_Zone(const pvector& point)
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    return course ? course->GetPointZone(point, true) : 1;
}

const tCollisionData* TWGolferCourse_GetMesh()
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    // The pointer leads into the course's own collision component; the caller does not own it.
    return course && course->GetCollision() ? &course->GetCollision()->GetCollisionData() : nullptr;
}

int32_t TWGolferCourse_GetHoleCount()
{
    tSHCourseEntity* course = tSHCourseEntity::Find();
    return course && course->GetInfo() ? course->GetInfo()->GetCourseInfo().GetHoleCount() : 0;
}
