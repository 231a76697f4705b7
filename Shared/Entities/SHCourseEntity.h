#pragma once
// tSHCourseEntity: "COURSE_ENTITY", the loaded course. It loads the course's
// description, collision, hole data (splines, fly-bys, objects, foliage),
// models and trees, places the objects and foliage, and answers the course
// questions of the golfers, the ball, the cameras and the HUD: where tees,
// pins and aim points are, which zone a point is in, whether a slope is
// playable, whether a point lies on a hole's own green (or fairway), how far
// a point must move to clear water, and which objects block the view.
//
// Built once per course load, on the loading thread; everything else runs on
// the main thread.

#include "CoreGame/Code/CGEntity.h"
#include "Shared/Course/SHHoleData.h"
#include "pvector.h"

#include <array>
#include <cstdint>
#include <vector>

class tCGRenderItem;
class tSHArborComponent;
class tSHComponentRender;
class tSHCourseSettingsComponent;
class tSHCourseInfoComponent;
class tSHCourseLofts;
class tSHCourseMaterials;
class tSHGrassComponent;
class tSHParticleComponent;
class tSHCourseCollisionComponent;
class tSHFlagComponent;
class tSHGroundDetailHoleComponent;

// The course questions every course answers.
class tISHCourseEntity : public tCGEntity {
public:
    explicit tISHCourseEntity(tCGHash name) : tCGEntity(name) {}
    // Lights the course from its current light record.
    virtual void ApplyCourseLight() {}
    // Moves the point onto the ground under it; the surface id there, -1
    // when there is none (the point is then unchanged).
    virtual int32_t SnapToGround(pvector* point) const = 0;
    // The course's tree component, or null.
    virtual tSHArborComponent* GetForest() = 0;
    // The level of the water area whose edge lies nearest in the ground
    // plane; 0 without water.
    virtual float GetNearestWaterLevel(const pvector& point) const = 0;
};

class tSHCourseEntity : public tISHCourseEntity {
public:
    static constexpr float kBoundaryMargin = 150.0f;
    static constexpr float kMaxSlopeDegrees = 30.0f;
    static constexpr int kMaxHidden = 1000;
    static constexpr int kMaxSquareItems = 256;
    static constexpr int kMaxFoliage = 5000;
    static constexpr float kFarDistance = 30000.0f;
    // Weather values 0-2; any other is "Clear".
    static const char* WeatherName(int32_t weather);

    struct tWaterBox {
        pvector corners[8];  // the area's box at its level: four corners twice
        float level = 0.0f;
    };

    // Reads environment, course, pin, tee and weather from the settings
    // (defaults without them) and loads the course.
    tSHCourseEntity(tCGHash name, const tSHCourseSettingsComponent* settings);
    ~tSHCourseEntity() override;

    // The live entity "COURSE_ENTITY", or null.
    static tSHCourseEntity* Find();

    tSHCourseInfoComponent* GetInfo() const { return m_info; }
    // The event the course was loaded for (-1 none).
    int32_t GetEventId() const { return m_eventId; }
    // The grass blades near the eye; null when grass is off or unavailable.
    tSHGrassComponent* GetGrass() const { return m_grass; }
    tSHParticleComponent* GetParticles() const { return m_particles; }
    tSHCourseCollisionComponent* GetCollision() const { return m_collision; }
    tSHHoleData& GetHoleData() { return m_holes; }
    const tSHHoleData& GetHoleData() const { return m_holes; }
    // Hole 1-18 of the hole data; null for any other number.
    tSHHoleData::tHole* GetHole(int number) { return m_holes.GetHole(number); }

    // Positions of the course description. False, with the origin in out and
    // a debug line, for a hole it lacks.
    bool GetTeePosition(pvector* out, int hole, int teeIndex) const;
    // The hole's pin at the chosen pin position (position 0 when the hole
    // has fewer).
    bool GetPinPosition(pvector* out, int hole) const;
    // Aim point i ("Shot") of the hole.
    bool GetShotPosition(pvector* out, int hole, int index) const;
    // The heading from the point to aim point `index`; 0 for a hole outside
    // 1-18 or one the description lacks.
    float GetAngleToShotPoint(const pvector& point, int hole, int index) const;
    // 3 on water unless skipSurface; else 1 outside the boundary, 2 in a
    // type-2 area, 0 in play.
    int32_t GetPointZone(const pvector& point, bool skipSurface) const;
    // The point pushed clear of every water area (margin 150) in file
    // order: false with the moved point (z 0) in out at the first area that
    // moved it; true, out = point, when none did.
    bool CheckBoundaries(const pvector& point, pvector* out) const;
    bool IsSlopePlayable(const pvector& point) const;
    // On ground carrying `areaFlag` (green by default; the fairway flag asks
    // the same of fairways): false only when another hole's spline of that
    // kind holds the point and none of this hole's does.
    bool IsOnOwnGreen(const pvector& point, int hole, uint32_t areaFlag = 0x8000) const;
    // A ball outside the boundary is out of bounds only below this height.
    float GetBoundaryCeiling() const { return m_holes.GetBoundaryCeiling(); }
    int32_t SnapToGround(pvector* point) const override;
    // Until the sky lights the course: the engine's standard key light,
    // turned to the light record's sun direction, with its ambient and
    // diffuse colours.
    void ApplyCourseLight() override;
    tSHArborComponent* GetForest() override;
    float GetNearestWaterLevel(const pvector& point) const override;

    // Makes the objects standing between the eye and a point 10 m ahead
    // (or around the eye) see-through, after restoring the ones hidden
    // before; at most kMaxHidden. True.
    bool HideObjectsInView(const pvector& eye, float radius, float heading);
    int32_t GetHiddenCount() const { return int32_t(m_hidden.size()); }

    // Rebuilds the water boxes from the hole data's water areas.
    void BuildWaterBoxes();
    const std::vector<tWaterBox>& GetWaterBoxes() const { return m_waterBoxes; }

    int32_t GetPinIndex() const { return m_pinIndex; }
    int32_t GetTeeIndex() const { return m_teeIndex; }
    int32_t GetHolePin(int hole) const { return hole >= 1 && hole <= 18 ? m_holePin[size_t(hole)] : 0; }
    int32_t GetHoleTee(int hole) const { return hole >= 1 && hole <= 18 ? m_holeTee[size_t(hole)] : 0; }
    float GetFarDistance() const { return m_farDistance; }
    float GetCurrentFarDistance() const { return m_currentFarDistance; }
    // The render items of the drawn ground and cup plugs, and of the placed
    // objects.
    const std::vector<tCGRenderItem*>& GetSquareItems() const { return m_squareItems; }
    const std::vector<tCGRenderItem*>& GetGroundItems() const { return m_groundItems; }
    const std::vector<tCGRenderItem*>& GetObjectItems() const { return m_objectItems; }
    // The render items of the course's lofts (templates are not drawn).
    const std::vector<tCGRenderItem*>& GetLoftItems() const { return m_loftItems; }

    // The per-frame step ("CON_COURSE_UPDATE"): level of detail, water
    // visibility, the flags, the grass and, while the crowd switch is on, the
    // crowd's animation.
    void Update(float dt);
    // What the course makes on the main thread once it is loaded: its light,
    // the crowd's groups, the divots and the flags. Runs once; later calls
    // only light it again.
    void CreateDeferredComponents();
    // Null until the deferred step has run.
    tSHFlagComponent* GetFlags() const { return m_flags; }
    tSHGroundDetailHoleComponent* GetGroundDetail() const { return m_groundDetail; }

private:
    void AddEnvironmentModels();
    void AddLoftModels();
    void AddCrowdGroups();
    void PlaceFoliage();
    void PlaceObjects();

    tSHHoleData m_holes;
    std::array<int32_t, 19> m_holePin{};
    std::array<int32_t, 19> m_holeTee{};
    std::vector<tWaterBox> m_waterBoxes;
    std::vector<const void*> m_hidden;  // object grid instances made see-through
    std::vector<tCGRenderItem*> m_squareItems;
    std::vector<tCGRenderItem*> m_groundItems;
    std::vector<tCGRenderItem*> m_objectItems;
    std::vector<tCGRenderItem*> m_loftItems;
    float m_farDistance = kFarDistance;
    float m_currentFarDistance = kFarDistance;

    char m_environment[256] = {};
    char m_course[256] = {};
    tSHCourseInfoComponent* m_info = nullptr;
    tSHCourseCollisionComponent* m_collision = nullptr;
    tSHComponentRender* m_render = nullptr;
    tSHCourseMaterials* m_materials = nullptr;
    tSHCourseLofts* m_lofts = nullptr;
    tSHGrassComponent* m_grass = nullptr;
    tSHFlagComponent* m_flags = nullptr;
    tSHGroundDetailHoleComponent* m_groundDetail = nullptr;
    tSHParticleComponent* m_particles = nullptr;
    int32_t m_pinIndex = 0;
    int32_t m_teeIndex = 0;
    int32_t m_weather = 0;
    int32_t m_eventId = -1;
    bool m_objectsFilled = false;
    bool m_crowdWanted = false;  // the course's settings let the crowd stand
    bool m_crowd = false;  // the crowd's groups are this course's
};

// Called as a course entity goes, before its ground and collision are freed:
// work on other threads that reads the course finishes or lets go of it.
void SHCourseEntity_SetReleaseHook(void (*hook)());
