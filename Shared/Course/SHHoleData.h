#pragma once
// tSHHoleData: the course's hole data at run time, built from the hole data
// file (SHHoleFile.h): per hole its fly-by path and the splines that belong
// to it; for the whole course the splines (tees, fairways, greens, water,
// the boundary and the type-2 areas), the placed objects and the foliage.
// The zone, spline and ceiling questions of the course entity start here.

#include "Shared/Course/SHFlyByData.h"
#include "Shared/Course/SHSpline.h"

#include "pvector.h"

#include <array>
#include <cstdint>
#include <vector>

struct tSHHoleFile;

class tSHHoleData {
public:
    static constexpr int kHoleCount = 18;
    static constexpr int kMaxAreas = 100;
    static constexpr size_t kNameBytes = 32;

    struct tHole {
        tSHFlyByData flyBy;
        std::vector<const tSHSpline*> splines;  // in file order; owned by the course list
        std::vector<pvector> crowdPoints;       // every member of the hole's crowd groups
        std::vector<std::vector<pvector>> crowdGroups;  // the same, group by group
        int32_t GetSplineCount() const { return int32_t(splines.size()); }
    };
    struct tFoliage {
        pvector position;
        float rotation = 0.0f;
        float size = 1.0f;
        float distance = 0.0f;
        int32_t lightMask = 0;
        int32_t treeType = 0;
    };
    struct tObject {
        pvector position;
        float heading = 0.0f;
        float extra[2] = {0.0f, 0.0f};
        char name[kNameBytes + 1] = {};  // the file's 32 bytes, always ended
    };

    tSHHoleData() = default;
    tSHHoleData(const tSHHoleData&) = delete;
    tSHHoleData& operator=(const tSHHoleData&) = delete;

    // Reads the file; a missing, empty or broken file leaves no hole data
    // (false). Holes lacking tees, fairway or green are reported on the
    // debug output and load all the same.
    bool Load(const char* path);
    // Builds everything from a file's values (replacing what was there).
    void Set(const tSHHoleFile& file);
    void Clear();

    // Hole 1 to 18; null for any other number.
    tHole* GetHole(int number);
    const tHole* GetHole(int number) const;

    int32_t GetSplineCount() const { return int32_t(m_splines.size()); }
    const tSHSpline& GetSpline(int32_t i) const { return m_splines[size_t(i)]; }
    // The first spline, in file order, whose surface carries sand (0x2),
    // whose kind is non-zero and which contains (x, y); null for none.
    const tSHSpline* FindSplineAt(const pvector& point) const;
    // 1 outside the boundary (when there is one), else 2 inside a type-2
    // area, else 0.
    int32_t GetZone(float x, float y) const;
    // The boundary's ceiling; 0 without a boundary.
    float GetBoundaryCeiling() const;
    const tSHSpline* GetBoundary() const { return m_boundary; }
    int32_t GetAreaCount() const { return int32_t(m_areas.size()); }
    const tSHSpline* GetArea(int32_t i) const { return m_areas[size_t(i)]; }

    const std::vector<tObject>& GetObjects() const { return m_objects; }
    const std::vector<tFoliage>& GetFoliage() const { return m_foliage; }

private:
    std::array<tHole, kHoleCount> m_holes;
    std::vector<tSHSpline> m_splines;
    std::vector<tObject> m_objects;
    std::vector<tFoliage> m_foliage;
    const tSHSpline* m_boundary = nullptr;
    std::vector<const tSHSpline*> m_areas;
};
