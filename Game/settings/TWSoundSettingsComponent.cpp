/*
 * Caps and stores the volume levels, then passes them to the sound manager as one packed word.
 */
#include "Game/settings/TWSoundSettingsComponent.h"

#include "Game/Sound/TWSoundManager.h"

#include <algorithm>

void tTWSoundSettings::ResetDefaults()
{
    static constexpr uint8_t kReset[4] = {8, 7, 10, 7};
    std::copy(kReset, kReset + 4, levels);
}

uint32_t tTWSoundSettings::Packed() const
{
    // Levels 8, 7, 10, 7 pack to 0x070A0708.
    return uint32_t(levels[0]) | uint32_t(levels[1]) << 8 | uint32_t(levels[2]) << 16 | uint32_t(levels[3]) << 24;
}

void tTWSoundSettingsComponent::SetLevels(const uint8_t levels[4])
{
    for (int i = 0; i < 4; ++i)
        m_settings.levels[i] = std::min<uint8_t>(levels[i], 10);
    Push();
}

void tTWSoundSettingsComponent::Push() const
{
    // With no sound manager the levels stay stored for a later Push.
    if (tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find())
        sound->SetChannelVolumes(m_settings.Packed());
}
