/*
 * Keeps player records inside the component but characters in a process-wide array, so building or
 * destroying a component ends the life of character pointers handed out earlier.
 */
#include "Game/settings/TWPlayerSettingsComponent.h"

#include "Game/DB/TWCharacter.h"

namespace {
tTWCharacter* g_characters[tTWPlayerSettingsComponent::kPlayers] = {};
}  // namespace

tTWPlayerSettingsComponent::tTWPlayerSettingsComponent(tCGEntity* owner)
    : tCGComponentFamily<tTWPlayerSettingsComponent>(owner)
{
    for (int i = 0; i < kPlayers; ++i) {
        // Deleting null does nothing, so the first construction needs no special case.
        delete g_characters[i];
        g_characters[i] = new tTWCharacter;
        m_players[i].m_playerIndex = i;
    }
}

tTWPlayerSettingsComponent::~tTWPlayerSettingsComponent()
{
    for (tTWCharacter*& c : g_characters) {
        delete c;
        // Keeps GetPlayerCharacter and a later constructor from touching a freed object.
        c = nullptr;
    }
}

tTWControllerSlot* tTWPlayerSettingsComponent::GetPlayerSettings(int index)
{
    // The whole index is checked: 256 is not player 0.
    return index >= 0 && index < kPlayers ? &m_players[index] : nullptr;
}

tTWCharacter* tTWPlayerSettingsComponent::GetPlayerCharacter(int index)
{
    return index >= 0 && index < kPlayers ? g_characters[index] : nullptr;
}
