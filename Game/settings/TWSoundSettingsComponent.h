#pragma once
// tTWSoundSettingsComponent and tTWVisualSettingsComponent: the settings
// entity's volume levels and display settings. The sound record is the one
// the save keeps as "ProfileShared"; the display operations live in
// Game/settings/TWVisualSettings.h.

#include "CoreGame/Code/CGComponent.h"

#include <cstdint>

// The four volume levels 0..10 in tenths: effects, music, commentary,
// ambience. Saved as these four bytes.
struct tTWSoundSettings {
    uint8_t levels[4] = {7, 7, 7, 1};
    // The levels of a new or reset save.
    void ResetDefaults();
    // The front end's audio screen resets to the same levels.
    void SetMenuDefaults() { ResetDefaults(); }
    // The four levels as the sound manager takes them, byte 0 lowest.
    uint32_t Packed() const;
};
static_assert(sizeof(tTWSoundSettings) == 4);

class tTWSoundSettingsComponent : public tCGComponentFamily<tTWSoundSettingsComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWSoundSettingsComponent"); }
    explicit tTWSoundSettingsComponent(tCGEntity* owner) : tCGComponentFamily<tTWSoundSettingsComponent>(owner) {}

    tTWSoundSettings& GetSettings() { return m_settings; }
    // Stores the four levels and hands them to "SoundManager" (levels over
    // 10 are stored as 10).
    void SetLevels(const uint8_t levels[4]);
    void Set(const uint8_t levels[4]) { SetLevels(levels); }
    // Hands the stored levels to the sound manager again.
    void Push() const;

private:
    tTWSoundSettings m_settings;
};

class tTWVisualSettingsComponent : public tCGComponentFamily<tTWVisualSettingsComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWVisualSettingsComponent"); }
    explicit tTWVisualSettingsComponent(tCGEntity* owner) : tCGComponentFamily<tTWVisualSettingsComponent>(owner) {}
};
