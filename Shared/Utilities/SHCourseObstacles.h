#pragma once
// tSHCourseObstacles: fills the golf core's object and tree grids from a
// course's placement list the way the course's object layer and its forest
// do when a course is set up, and empties them when the course goes. It
// stands in for those two until they exist.
//
// Objects: ObjectCollision_Get().Init(204800, 204800, 32, 32, 1000, 512),
// AllocInstances(1000), then AddModelInstance per placed object. Trees:
// TreeCollision_Get().AllocTreeTypes(types), InitGrid(204800, 204800, 32, 32,
// 1024), per type AllocShapes and SetShape per collision object, then
// AllocInstances(trees) with Set and AddInstance per tree. Release (and the
// destructor) run FreeAll on both.

#include "Shared/Utilities/SHPlacements.h"

#include <functional>
#include <string>
#include <vector>

class tPXModel;

class tSHCourseObstacles {
public:
    static constexpr float kGridSize = 204800.0f;
    static constexpr int32_t kGridCells = 32;
    static constexpr int32_t kObjectEntries = 1000;
    static constexpr int32_t kObjectBuckets = 512;
    static constexpr int32_t kObjectCapacity = 1000;
    static constexpr int32_t kTreeBuckets = 1024;

    // A model placed as the object record says (its first node matrix turned
    // by the heading and moved to the position), owned by the caller; null
    // when there is none.
    using tPlaceModel = std::function<tPXModel*(const tSHPlacements::tObject&)>;

    tSHCourseObstacles() = default;
    ~tSHCourseObstacles() { Release(); }
    tSHCourseObstacles(const tSHCourseObstacles&) = delete;
    tSHCourseObstacles& operator=(const tSHCourseObstacles&) = delete;

    // Fills both grids. Objects without a model, shapes the tree grid refuses
    // and insertions the grids drop are left out with a line in GetErrors();
    // false when anything was left out.
    bool Fill(const tSHPlacements& list, const tPlaceModel& placeModel);
    // Reads "Courses/<course>/<course>_placements.dat" (refusing a course name
    // whose path would not fit), then Fill. The list's own refusals join the
    // errors.
    bool Load(const char* course, const tPlaceModel& placeModel);
    // Empties both grids.
    void Release();

    const tSHPlacements& GetPlacements() const { return m_list; }
    const std::vector<std::string>& GetErrors() const { return m_errors; }

private:
    tSHPlacements m_list;  // the trees' owners point at its foliage records
    std::vector<std::string> m_errors;
    bool m_filled = false;
};
