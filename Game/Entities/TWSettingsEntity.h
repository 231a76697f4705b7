#pragma once
// tTWSettingsEntity: "SETTINGS_ENTITY", made on first use and kept to the
// end of the process: the rules, the players, sound and display settings,
// the chosen course, and challenge and tournament progress.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

struct tTWGameSettings;
struct tTWControllerSlot;
struct tTWSoundSettings;
class tTWCharacter;
class tTWChallengeComponent;
class tTWTournamentComponent;

class tTWSettingsEntity : public tCGEntity {
public:
    // The first call makes the entity with its seven components.
    static tTWSettingsEntity* Get();

    static tTWGameSettings& GetGameSettings();
    // Null for an index outside 0-3.
    static tTWControllerSlot* GetPlayerSettings(int index);
    static tTWCharacter* GetPlayerCharacter(int index);
    static tTWChallengeComponent* GetChallengeComponent();
    static tTWTournamentComponent* GetTournamentComponent();
    // The sound settings component's record (the save's "ProfileShared").
    static tTWSoundSettings& GetSoundSettings();
    // Stores the four levels and hands them to the sound manager.
    static void SetSoundSettings(const uint8_t levels[4]);
    // Hands the stored levels to the sound manager again (after a movie
    // turned channels down).
    static void RestoreChannelVolumes();
    // The course settings' event id, -1 when none.
    static int32_t GetEventId();

private:
    explicit tTWSettingsEntity(tCGHash name);
};
