/*
 * Keeps one rules record for the process; constructing another component resets it under
 * references already handed out.
 */
#include "Game/settings/TWGameSettingsComponent.h"

namespace {
tTWGameSettings g_rules;
}  // namespace

tTWGameSettingsComponent::tTWGameSettingsComponent(tCGEntity* owner)
    : tCGComponentFamily<tTWGameSettingsComponent>(owner)
{
    g_rules = tTWGameSettings();
}

tTWGameSettings& tTWGameSettingsComponent::GetSettings() const
{
    return g_rules;
}
