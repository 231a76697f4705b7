/*
 * Eleven generators, set up from one constant table, make the course's background sound through
 * cues of the sound manager. Update reads the clock once and steps each generator with its row's
 * level kind and the shared wind setting. A step drops a finished cue, stops a playing one when
 * ambience is off, and otherwise starts a new cue once the generator's wait has run out. A
 * generator owns the cue it points to until it releases it, so clearing the pointer goes together
 * with a release.
 */
#include "Game/Sound/TWAmbience.h"

#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWGameSettings.h"
#include "Shared/Entities/SHWindEntity.h"

#include "PXCamera.h"
#include "PXRandom.h"
#include "PXSnd.h"
#include "PXSys.h"
#include "PXSysServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Intervals count in the units of PXSys_GetTime. A maxInterval of 0 marks a sound that is kept
// going: it restarts as soon as its cue is gone.
struct tAmbienceRow {
    const char* name;
    uint32_t minInterval, maxInterval;
    float minDistance, maxDistance;
    uint8_t waitForEnd, loop, windPlaced;
    int32_t level;  // 4 fixed, -1 the wind setting
    bool inverted;
};

// Row i belongs to generator i. The constructor copies most fields, but Update reads level and
// inverted from here by index, so the order must hold. The five equal bird rows run on separate
// random waits and can overlap.
constexpr tAmbienceRow kAmbienceRows[tTWAmbienceGeneratorComponent::kGenerators] = {
    {"AMBIENCE_BIRDS#", 10000, 30000, 50, 100, 0, 0, 0, 4, false},
    {"AMBIENCE_BIRDS#", 10000, 30000, 50, 100, 0, 0, 0, 4, false},
    {"AMBIENCE_BIRDS#", 10000, 30000, 50, 100, 0, 0, 0, 4, false},
    {"AMBIENCE_BIRDS#", 10000, 30000, 50, 100, 0, 0, 0, 4, false},
    {"AMBIENCE_BIRDS#", 10000, 30000, 50, 100, 0, 0, 0, 4, false},
    {"AMBIENCE_WEATHER_WIND_LOOP#", 0, 0, 50, 100, 0, 1, 1, -1, false},
    {"AMBIENCE_GENERAL_OUTSIDE_1#", 0, 0, 50, 60, 0, 1, 0, 4, false},
    {"AMBIENCE_WEATHER_WIND_ONESHOT#", 0, 200, 50, 100, 1, 0, 1, -1, false},
    {"AMBIENCE_GENERAL_INSECTS#", 20000, 30000, 5, 10, 1, 0, 0, -1, true},
    {"AMBIENCE_GENERAL_AIRCRAFT#", 30000, 90000, 50, 100, 1, 0, 0, 4, false},
    {"AMBIENCE_GENERAL_CRICKETS#", 100000, 200000, 50, 300, 1, 1, 0, -1, true},
};

// The listener: the current camera, else the screen's camera.
pvector AmbienceListener()
{
    // A current component without a camera also falls through to the screen's camera.
    if (tCGComponentCamera* component = tCGComponentCamera::GetCurrent())
        if (pxcamera* camera = component->GetCamera())
            return camera->position;
    if (const pxcamera* camera = PXScreen_GetCurrentCamera())
        return camera->position;
    return pvector();
}

}  // namespace

float tTWAmbienceGeneratorComponent::VolumeFactor(int32_t level, bool inverted)
{
    // 4 is tested first, so it gives full volume even with inverted set. Otherwise a plain level 1
    // gives 0.75 and level 2 is capped from 1.5 to 1, while an inverted level 3 gives (5 - 3) *
    // 0.25 = 0.5.
    if (level == 4)
        return 1.0f;
    const float f = inverted ? float(5 - level) * 0.25f : float(level) * 0.75f;
    return std::min(f, 1.0f);
}

void tTWAmbienceGeneratorComponent::RandomOffset(float minDistance, float maxDistance, float* x, float* y)
{
    float ox = minDistance + PXRandom_Float(maxDistance - minDistance);
    // y completes the circle of radius maxDistance: with 50 and 100, an x of 60 leaves 10000 -
    // 3600 = 6400, so y is 80. The clamp to 0 keeps rounding from handing sqrt a negative number.
    const double whole = std::floor(double(maxDistance) * maxDistance - double(ox) * ox);
    float oy = float(uint32_t(std::sqrt(std::max(whole, 0.0))));
    if (PXRandom_Float(1.0f) > 0.5f)
        ox = -ox;
    if (PXRandom_Float(1.0f) > 0.5f)
        oy = -oy;
    *x = ox;
    *y = oy;
}

void tTWAmbienceGenerator::StopCue()
{
    if (!cue)
        return;
    cue->Stop();
    cue->Release();
    cue = nullptr;
}

void tTWAmbienceGenerator::Step(bool enabled, int32_t level, bool inverted, int32_t wind, uint32_t now)
{
    if (cue) {
        // Letting a finished cue go here is what allows a waitForEnd generator to become due
        // again.
        if (!cue->IsValid() || cue->IsFinished(false)) {
            cue->Release();
            cue = nullptr;
        } else if (!enabled) {
            StopCue();
        }
    }
    if (!enabled) {
        // With no wait left, the first step after enabling is due at once.
        startTime = now;
        wait = 0;
        return;
    }
    // Unsigned subtraction stays right when the clock wraps past zero.
    const uint32_t elapsed = now - startTime;
    const bool due = elapsed >= wait || (maxInterval == 0 && !cue);
    if (!due || (waitForEnd && cue) || (maxInterval == 0 && cue))
        return;
    // A sound still playing is let go before the record forgets it.
    if (cue) {
        cue->Release();
        cue = nullptr;
    }
    tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find();
    if (!sound || sound->GetCuesInUse() >= tTWSoundManagerEntity::kCues) {
        // No cue to be had: the generator waits its interval as after a sound.
        startTime = now;
        wait = uint32_t(float(minInterval) + PXRandom_Float(float(maxInterval - minInterval)));
        return;
    }
    const int32_t value = level == 4 ? 4 : wind;
    const float f = tTWAmbienceGeneratorComponent::VolumeFactor(value, inverted);
    pvector position = AmbienceListener();
    if (windPlaced) {
        const pvector& w = SHWind_GetVelocity();
        position.x -= w.x;
        position.y -= w.y;
    } else {
        float x = 0.0f, y = 0.0f;
        tTWAmbienceGeneratorComponent::RandomOffset(minDistance, maxDistance, &x, &y);
        position.x += x;
        position.y += y;
    }
    tTWSoundCue* made = sound->CreateCue(cueName, loop != 0);
    if (made && made->IsValid()) {
        tPXSnd_Handle* h = made->GetHandle();
        float volume = 1.0f;
        if (!h->GetVariable("VOL", &volume))
            volume = 1.0f;
        h->SetVariable("VOL", volume * f);
        // Fixed-level sounds carry value 4 and get no position, nor does plain wind at 3 or more.
        if (inverted || value < 3)
            made->SetPosition(position);
        made->AddStateBits(tTWSoundCue::kStartWhenReady | tTWSoundCue::kHold);
    } else if (made) {
        // Not held, the pool would take it back under the record's hands.
        made->Release();
        made = nullptr;
    }
    cue = made;
    startTime = now;
    wait = uint32_t(float(minInterval) + PXRandom_Float(float(maxInterval - minInterval)));
}

tTWAmbienceGeneratorComponent::tTWAmbienceGeneratorComponent(tCGEntity* owner) : tCGComponentFamily(owner)
{
    const uint32_t now = PXSys_GetTime();
    for (int i = 0; i < kGenerators; ++i) {
        const tAmbienceRow& row = kAmbienceRows[i];
        tTWAmbienceGenerator& g = m_generators[i];
        std::snprintf(g.cueName, sizeof g.cueName, "%s", row.name);
        g.minInterval = row.minInterval;
        g.maxInterval = row.maxInterval;
        g.minDistance = row.minDistance;
        g.maxDistance = row.maxDistance;
        g.waitForEnd = row.waitForEnd;
        g.loop = row.loop;
        g.windPlaced = row.windPlaced;
        g.startTime = now;
        g.wait = 0;
    }
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    m_weather = settings.m_weather;
    m_wind = settings.m_windStrength;
    m_enabled = 1;
}

tTWAmbienceGeneratorComponent::~tTWAmbienceGeneratorComponent()
{
    // The manager may have gone first at shutdown; its cues went with it.
    if (!tTWSoundManagerEntity::Find())
        return;
    for (tTWAmbienceGenerator& g : m_generators)
        g.StopCue();
}

void tTWAmbienceGeneratorComponent::SetAmbience(bool enabled, int32_t weather, int32_t wind)
{
    m_enabled = enabled ? 1 : 0;
    m_weather = weather;
    m_wind = wind;
    // Stepping at once stops the cues without waiting for the next frame when ambience goes off. A
    // new wind setting reaches the volume only when a cue is next made.
    Update();
}

void tTWAmbienceGeneratorComponent::Update()
{
    // One clock reading serves the frame's generators.
    const uint32_t now = PXSys_GetTime();
    for (int i = 0; i < kGenerators; ++i)
        m_generators[i].Step(m_enabled != 0, kAmbienceRows[i].level, kAmbienceRows[i].inverted, m_wind, now);
}
