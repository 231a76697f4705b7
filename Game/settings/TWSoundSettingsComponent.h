#pragma once
// tTWSoundSettingsComponent and tTWVisualSettingsComponent: the settings
// entity's sound volumes and display settings. They hold nothing yet.

#include "CoreGame/Code/CGComponent.h"

class tTWSoundSettingsComponent : public tCGComponentFamily<tTWSoundSettingsComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWSoundSettingsComponent"); }
    explicit tTWSoundSettingsComponent(tCGEntity* owner) : tCGComponentFamily<tTWSoundSettingsComponent>(owner) {}
};

class tTWVisualSettingsComponent : public tCGComponentFamily<tTWVisualSettingsComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWVisualSettingsComponent"); }
    explicit tTWVisualSettingsComponent(tCGEntity* owner) : tCGComponentFamily<tTWVisualSettingsComponent>(owner) {}
};
