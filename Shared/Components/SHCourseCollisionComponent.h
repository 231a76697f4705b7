#pragma once
// tSHCourseCollisionComponent: the course's collision mesh
// ("Courses/<course>/<course>_collision.col"), on the course entity.

#include "CoreGame/Code/CGComponent.h"
#include "Core/CollisionData.h"

#include <memory>

class tSHCourseCollisionComponent : public tCGComponentFamily<tSHCourseCollisionComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHCourseCollisionComponent"); }

    // A missing or broken file leaves the mesh empty: nothing has ground.
    tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName);

    tCollisionData& GetCollisionData() { return *m_data; }
    const tCollisionData& GetCollisionData() const { return *m_data; }
    // Surface id of the ground under the position, -1 when nothing is hit.
    int32_t GetSurfaceAt(const pvector& position) const;

private:
    std::unique_ptr<tCollisionData> m_data;
};
