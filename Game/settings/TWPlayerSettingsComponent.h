#pragma once
// tTWPlayerSettingsComponent: the four players of a game: controller or
// computer, name, appearance, team and motion-controller options, and the
// four character objects it owns.

#include "CoreGame/Code/CGComponent.h"
#include "Game/settings/TWControllerSlot.h"

class tTWCharacter;

class tTWPlayerSettingsComponent : public tCGComponentFamily<tTWPlayerSettingsComponent> {
public:
    static constexpr int kPlayers = 4;
    static tCGHash GetTypeName() { return tCGHash("tTWPlayerSettingsComponent"); }

    // Default records indexed 0-3, and a character for each player.
    explicit tTWPlayerSettingsComponent(tCGEntity* owner);
    // Frees the four characters.
    ~tTWPlayerSettingsComponent() override;

    // Null for an index outside 0-3.
    tTWControllerSlot* GetPlayerSettings(int index);
    static tTWCharacter* GetPlayerCharacter(int index);

private:
    tTWControllerSlot m_players[kPlayers];
};
