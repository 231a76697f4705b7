#pragma once
// tTWGameSettingsComponent: the settings entity's door to the rules record.
// The record itself is one per process: every component of this family
// reads and writes the same tTWGameSettings.

#include "CoreGame/Code/CGComponent.h"
#include "Game/settings/TWGameSettings.h"

class tTWGameSettingsComponent : public tCGComponentFamily<tTWGameSettingsComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWGameSettingsComponent"); }

    // Puts the process-wide record back to its defaults.
    explicit tTWGameSettingsComponent(tCGEntity* owner);

    tTWGameSettings& GetSettings() const;
};
