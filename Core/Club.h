#pragma once
// A club of the club database: its identity, its nominal shot, the physical
// values used at impact, its behaviour group and its calibrated values. The
// impact turns a swing's clubhead speed, path, attack and face angles into
// the ball's launch velocity and spin.

#include "pvector.h"

#include <tinyxml.h>

#include <cstdint>

class tBall;
class tBehaviourGroup;
class tShotLaunch;

enum tClubType : int32_t {
    kClubPutter = 0,
    kClubHighLoftWedge = 1,
    kClubLoftWedge = 2,
    kClubSandWedge = 3,
    kClubGapWedge = 4,
    kClubPitchWedge = 5,
    kClubIron = 6,
    kClubRescueWood = 7,
    kClubWood = 8,
    kClubDriver = 9,
    kClubTypeCount = 10,
};

constexpr int kClubHeadSpeeds = 121;  // power percent 0 to 120
constexpr float kYardCm = 91.44f;

// Type name of an index; "Iron" for an index outside 0 to 9.
const char* Club_TypeName(int32_t type);
// Index of a type name (any case); 6 (Iron) when not recognised.
int32_t Club_TypeFromName(const char* name);

// One step of the speed searches: halve the step once the search has
// overshot, and move the speed towards the wanted distance (`error` is the
// distance reached minus the distance wanted).
inline void Club_SearchStep(float error, float& step, float& value, bool& passed)
{
    if (error > 0.0f) {
        step *= 0.5f;
        value -= step;
        passed = true;
    } else {
        if (passed)
            step *= 0.5f;
        value += step;
    }
}

class tClub {
public:
    struct tShotPreset {
        float spinaxis = 0;           // degrees
        float velocitydirection = 0;  // degrees
        float distance = 0;           // yards
        void Load(const TiXmlElement* element);
        void Save(TiXmlElement* parent, const char* name) const;
    };

    tClub();

    bool Load(const TiXmlElement* element);
    void Save(TiXmlElement* parent) const;

    // Impact and launch.
    void ComputeLaunchFrame(tShotLaunch* launch) const;
    void ComputeImpact(const tBall* ball, tShotLaunch* launch) const;
    float HeadSpeedForPercent(float percent) const;
    float FindSwingSpeed(float distance, tShotLaunch* launch, bool refine) const;
    float SimulateShot(tBall* ball, tShotLaunch* launch) const;

    int32_t GetType() const { return m_type; }
    const char* GetTypeName() const { return Club_TypeName(m_type); }
    bool IsPutter() const { return m_type == kClubPutter; }
    int32_t GetItemId() const { return m_itemid; }
    int32_t GetLevel() const { return m_level; }
    int32_t GetResource() const { return m_resource; }
    int32_t GetClubNumber() const { return m_clubno; }
    float GetDistance() const { return m_distance; }
    float GetDistanceCm() const { return m_distance * kYardCm; }
    float GetSpin() const { return m_spin; }
    float GetSpinMax() const { return m_spinmax; }
    float GetLoft() const { return m_loft; }
    float GetLoftMin() const { return m_loftmin; }
    float GetLoftMax() const { return m_loftmax; }
    float GetFriction() const { return m_friction; }
    float GetMass() const { return m_mass; }
    float GetLie() const { return m_lie; }
    float GetDefaultOffset() const { return m_defaultoffset; }
    float GetDesiredSlice() const { return m_desiredslice; }
    float GetDesiredHook() const { return m_desiredhook; }
    const tBehaviourGroup* GetBehaviourGroup() const { return m_group; }
    const char* GetName() const { return m_name; }
    const char* GetLabel() const { return m_label; }
    const char* GetAsset() const { return m_asset; }
    const char* GetLocalisation() const { return m_localisation; }
    const float* GetHeadSpeedTable() const { return m_headSpeeds; }

    // Calibrated values (written by the calibration at start-up).
    float GetMaxVelocity() const { return m_maxvelocity; }
    const tShotPreset& GetHookPreset() const { return m_hook; }
    const tShotPreset& GetSlicePreset() const { return m_slice; }

    // Editing and calibration.
    float m_maxvelocity = 0;
    tShotPreset m_hook;
    tShotPreset m_slice;
    float m_headSpeeds[kClubHeadSpeeds] = {};

    // Authoring and tests.
    void SetType(int32_t type) { m_type = type; }
    void SetDistance(float yards) { m_distance = yards; }
    void SetLoft(float loft, float loftmin, float loftmax) { m_loft = loft, m_loftmin = loftmin, m_loftmax = loftmax; }
    void SetSpin(float spin, float spinmax) { m_spin = spin, m_spinmax = spinmax; }
    void SetDesiredShapes(float slice, float hook) { m_desiredslice = slice, m_desiredhook = hook; }
    void SetItemId(int32_t id) { m_itemid = id; }

private:
    // A float attribute stored as it stands; load and save walk the same
    // tables, so a name cannot differ between the two.
    struct tFloatField {
        const char* name;
        float tClub::*member;
    };
    static const tFloatField kBodyFields[9];
    static const tFloatField kAdjustFields[6];

    char m_name[256] = {};
    char m_label[256] = {};
    char m_asset[256] = {};
    char m_localisation[256] = {};
    int32_t m_level = 0;
    int32_t m_itemid = 0;
    int32_t m_resource = 0;
    int32_t m_type = kClubIron;
    int32_t m_clubno = 0;
    float m_distance = 0;
    float m_spin = 0;
    float m_spinmax = 0;
    float m_loft = 0;
    float m_loftmin = 0;
    float m_loftmax = 0;
    float m_friction = 1.0f;
    float m_mass = 200.0f;
    float m_lie = 80.0f;
    float m_defaultoffset = 0;
    const tBehaviourGroup* m_group = nullptr;
    float m_desiredslice = 0;
    float m_desiredhook = 0;
    float m_adjustspeed = 0;
    float m_adjustzones = 0;
    float m_adjustcontrol = 0;
    float m_adjustdistance = 0;
};
