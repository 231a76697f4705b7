#pragma once
// The course's background sound on the game entity: wind and the outdoor bed
// as loops, and birds, gusts, insects, an aircraft and crickets started at
// random intervals around the listener. The wind setting scales the wind up
// and the insects and crickets down.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tTWSoundCue;

struct tTWAmbienceGenerator {
    char cueName[64] = {};
    uint32_t minInterval = 0;
    uint32_t maxInterval = 0;
    uint32_t wait = 0;
    uint32_t startTime = 0;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    uint8_t waitForEnd = 0;
    uint8_t loop = 0;
    uint8_t windPlaced = 0;
    tTWSoundCue* cue = nullptr;

    // One step: level 4 is a fixed level, else the wind setting (inverted
    // for the sounds the wind drowns).
    void Step(bool enabled, int32_t level, bool inverted, int32_t wind, uint32_t now);
    void StopCue();
};

class tTWAmbienceGeneratorComponent : public tCGComponentFamily<tTWAmbienceGeneratorComponent> {
public:
    static constexpr int kGenerators = 11;

    explicit tTWAmbienceGeneratorComponent(tCGEntity* owner);
    ~tTWAmbienceGeneratorComponent() override;
    static tCGHash GetTypeName()
    {
        static const tCGHash id("tTWAmbienceGeneratorComponent");
        return id;
    }

    void SetAmbience(bool enabled, int32_t weather, int32_t wind);
    void Update();
    bool IsEnabled() const { return m_enabled != 0; }
    tTWAmbienceGenerator& GetGenerator(int i) { return m_generators[i]; }

    // The volume factor of a level (4 fixed; else the wind setting, inverted
    // or not).
    static float VolumeFactor(int32_t level, bool inverted);
    // A random offset between the two distances (on the circle of the larger).
    static void RandomOffset(float minDistance, float maxDistance, float* x, float* y);

private:
    tTWAmbienceGenerator m_generators[kGenerators];
    int32_t m_weather = 0;
    int32_t m_wind = 0;
    uint8_t m_enabled = 0;
};
