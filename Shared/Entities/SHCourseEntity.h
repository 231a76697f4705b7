#pragma once
// tSHCourseEntity: "COURSE_ENTITY", the loaded course and its questions.
// Until the hole data, splines and course render exist it holds the course
// information and the collision mesh and answers from them: no zone splines
// (every dry point is in play), no boundary splines (every point passes), no
// fairway splines. Tests may script those three answers.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

#include <cstdint>
#include <functional>

class tSHArborComponent;
class tSHCourseSettingsComponent;
class tSHCourseInfoComponent;
class tSHCourseCollisionComponent;

class tSHCourseEntity : public tCGEntity {
public:
    static constexpr float kBoundaryMargin = 150.0f;
    static constexpr float kMaxSlopeDegrees = 30.0f;

    // Reads course name, pin and tee index from the settings; loads the
    // course information and collision mesh.
    tSHCourseEntity(tCGHash name, const tSHCourseSettingsComponent* settings);
    ~tSHCourseEntity() override;

    // The live entity "COURSE_ENTITY", or null.
    static tSHCourseEntity* Find();

    tSHCourseInfoComponent* GetInfo() const { return m_info; }
    tSHCourseCollisionComponent* GetCollision() const { return m_collision; }

    // False (out unchanged) when the description has no such hole.
    bool GetTeePosition(pvector* out, int hole, int teeIndex) const;
    // The pin of the chosen hole position; position 0 when that one is out
    // of range.
    bool GetPinPosition(pvector* out, int hole) const;
    // 3 on water unless skipSurface; else 1 outside the course, 2 in a zone,
    // 0 in play.
    int32_t GetPointZone(const pvector& point, bool skipSurface) const;
    // True when the point passes every boundary; else false with a point
    // moved inside in out.
    bool CheckBoundaries(const pvector& point, pvector* out) const;
    bool IsSlopePlayable(const pvector& point) const;
    bool IsOnOwnFairway(const pvector& point, int hole) const;
    // Moves the point onto the ground under it; the surface id there, -1
    // when there is none (the point is then unchanged).
    int32_t GetSurfaceUnder(pvector* point) const;
    // The course's tree component, or null.
    tSHArborComponent* GetForest();
    // The level of the water nearest to the point in the ground plane; 0
    // until the course's water is known.
    float GetNearestWaterLevel(const pvector& point) const;

    // Scripted answers (tests); an empty function keeps the default.
    std::function<int32_t(const pvector&)> m_zoneScript;
    std::function<bool(const pvector&, pvector*)> m_boundaryScript;
    // The hole whose fairway holds the point, 0 for none.
    std::function<int32_t(const pvector&)> m_fairwayScript;
    std::function<float(const pvector&)> m_waterLevelScript;

private:
    tSHCourseInfoComponent* m_info = nullptr;
    tSHCourseCollisionComponent* m_collision = nullptr;
    int32_t m_pinIndex = 0;
    int32_t m_teeIndex = 0;
};
