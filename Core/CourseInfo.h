/*
 * Holds one golf course in memory as fixed-capacity tables of holes and light set-ups, filled from
 * an XML file or from text. Load and LoadText are the ways in, and Read takes the parsed document.
 * Callers then reach holes by number or by array position, and take the lighting through a single
 * current-light pointer.
 */
#pragma once
// The course description "Courses/%s/%s_info.xml": name, version, lighting
// set-ups and per hole its par, tees, pins, shots, named positions and
// camera positions.

#include "pvector.h"

#include <cstdint>
#include <vector>

class TiXmlDocument;

class tCourseInfo {
public:
    static constexpr int kMaxHoles = 18;
    static constexpr int kMaxLights = 50;
    // Sizes pins, tees and shots alike, so the counts kept beside them must stay within 0 to 3.
    static constexpr int kMaxPoints = 3;

    struct tPosition {
        char name[16] = {};
        pvector position;
    };
    struct tCamera {
        pvector location;
        pvector direction;
        float height = 0, static_size = 0, moving_size = 0, target_offset = 0, range = 0, sweep = 0;
        bool fixed = false;
    };
    struct tHole {
        int32_t number = 0;
        int32_t par = 0;
        int32_t teeCount = 0, pinCount = 0, shotCount = 0, positionCount = 0, cameraCount = 0;
        pvector pins[kMaxPoints];
        pvector tees[kMaxPoints];
        pvector shots[kMaxPoints];
        std::vector<tPosition> positions;
        std::vector<tCamera> cameras;

        // Out-of-range indices answer the zero vector / null.
        pvector GetTee(int i) const;
        pvector GetPin(int i) const;
        pvector GetShot(int i) const;
        // Answers the stored count and not positions.size(), so whoever fills the hole has to keep
        // the two equal.
        int GetPositionCount() const { return positionCount; }
        const tPosition* GetPosition(int i) const;
        pvector GetPositionVector(int i) const;
        float AngleToPin(const pvector& point, int i) const;
        float AngleToShot(const pvector& point, int i) const;
    };
    struct tLight {
        char name[64] = {};
        char group[64] = {};
        char clouds[64] = {};
        int32_t index = 0;
        // Close to a unit vector but not exactly one: 0.16 + 0.16 + 0.64 = 0.96, a length of about
        // 0.98.
        pvector sunDirection{-0.4f, -0.4f, -0.8f};
        float ambient[4] = {0.4f, 0.3f, 0.3f, 1.0f};
        float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        pvector hoffmanDirection{0.0f, 0.0f, -1.0f};
        float mie = 0.0f, rayleigh = 1.0f, scatter = 1.0f, haziness = 0.27f, falloff = 2.0f;
    };

    tCourseInfo();
    bool Load(const char* path);
    // The description from zero-terminated text; false when it is no XML.
    bool LoadText(const char* text);
    const tHole* FindHole(int number) const;
    bool SelectLight(const char* group);

    int32_t GetVersion() const { return m_version; }
    const char* GetName() const { return m_name; }
    int GetHoleCount() const { return m_holeCount; }
    // Takes an array position, not a hole number, and checks nothing: keep i from 0 to
    // GetHoleCount() - 1.
    const tHole& GetHoleAt(int i) const { return m_holes[i]; }
    int GetLightCount() const { return m_lightCount; }
    const tLight* GetCurrentLight() const { return m_current; }

private:
    bool Read(const TiXmlDocument& doc);

    int32_t m_version = 0;
    char m_name[256] = {};
    int32_t m_holeCount = 0;
    tHole m_holes[kMaxHoles];
    int32_t m_lightCount = 0;
    tLight m_lights[kMaxLights];
    // Has no initialiser, so the constructor must set it before GetCurrentLight is called.
    const tLight* m_current;
};
