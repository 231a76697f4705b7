/*
 * Builds one process-wide entity out of settings components and gives static access to each. A
 * getter goes through Get(), so the first use of nearly any of them builds the entity, then finds
 * its component by type and returns that component's own data, not a copy held here. Sound changes
 * pass through to the sound component.
 */
#include "Game/Entities/TWSettingsEntity.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/settings/TWGameSettingsComponent.h"
#include "Game/settings/TWPlayerSettingsComponent.h"
#include "Game/settings/TWSoundSettingsComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"

tTWSettingsEntity::tTWSettingsEntity(tCGHash name) : tCGEntity(name)
{
    // Several getters use their component without a null test, so the components they name must be
    // added here. These constructors run while the static in Get() is still being initialised and
    // must not call Get() themselves: re-entering that initialisation is undefined behaviour.
    AddComponent(new tSHCourseSettingsComponent(this));
    AddComponent(new tTWSoundSettingsComponent(this));
    AddComponent(new tTWGameSettingsComponent(this));
    AddComponent(new tTWPlayerSettingsComponent(this));
    AddComponent(new tTWVisualSettingsComponent(this));
    GetOrCreateComponent<tTWChallengeComponent>();
    GetOrCreateComponent<tTWTournamentComponent>();
}

tTWSettingsEntity* tTWSettingsEntity::Get()
{
    // The local static is initialised once, and the entity is never deleted, so no destructor runs
    // at exit.
    static tTWSettingsEntity* settings = new tTWSettingsEntity(tCGHash("SETTINGS_ENTITY"));
    return settings;
}

tTWGameSettings& tTWSettingsEntity::GetGameSettings()
{
    return Get()->GetComponent<tTWGameSettingsComponent>()->GetSettings();
}

tTWControllerSlot* tTWSettingsEntity::GetPlayerSettings(int index)
{
    return Get()->GetComponent<tTWPlayerSettingsComponent>()->GetPlayerSettings(index);
}

tTWCharacter* tTWSettingsEntity::GetPlayerCharacter(int index)
{
    // Calls the component's static function directly, without going through Get().
    return tTWPlayerSettingsComponent::GetPlayerCharacter(index);
}

tTWChallengeComponent* tTWSettingsEntity::GetChallengeComponent()
{
    return Get()->GetComponent<tTWChallengeComponent>();
}

tTWTournamentComponent* tTWSettingsEntity::GetTournamentComponent()
{
    return Get()->GetComponent<tTWTournamentComponent>();
}

int32_t tTWSettingsEntity::GetEventId()
{
    const tSHCourseSettingsComponent* course = Get()->GetComponent<tSHCourseSettingsComponent>();
    // A missing component gives the same -1 as no event.
    return course ? course->m_eventId : -1;
}

tTWSoundSettings& tTWSettingsEntity::GetSoundSettings()
{
    return Get()->GetComponent<tTWSoundSettingsComponent>()->GetSettings();
}

void tTWSettingsEntity::SetSoundSettings(const uint8_t levels[4])
{
    Get()->GetComponent<tTWSoundSettingsComponent>()->SetLevels(levels);
}

void tTWSettingsEntity::RestoreChannelVolumes()
{
    Get()->GetComponent<tTWSoundSettingsComponent>()->Push();
}
