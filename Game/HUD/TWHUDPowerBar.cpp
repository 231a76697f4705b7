// The power bar panel: the swing meter, its marks and zones, and when the
// bar shows.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWGameSettings.h"

#include <cstdio>

namespace {

using namespace twhud_power;

bool g_powerBarPreShot = false;
int32_t g_powerBarLinger = 0;

tPXVars* PowerBarVars()
{
    return TWHUD_GetPanelVars("power");
}

void PowerBarSetFloat(tTWHUDPowerBarComponent* bar, uint32_t id, float value)
{
    if (tPXVars* v = PowerBarVars())
        v->SetFloat(id, value);
    bar->Refresh();
}

}  // namespace

uint32_t PowerBar_MarkerColour(uint32_t colour)
{
    return (colour & 0xFF000000u) | 0x00FFFFFFu;
}

void tTWHUDPowerBarComponent::SetWeightLeft(float value)
{
    PowerBarSetFloat(this, kWeightLeft, value);
}

void tTWHUDPowerBarComponent::SetWeightRight(float value)
{
    PowerBarSetFloat(this, kWeightRight, value);
}

void tTWHUDPowerBarComponent::SetMeterValue(float value)
{
    PowerBarSetFloat(this, kMeter, value);
}

void tTWHUDPowerBarComponent::SetPowerValue(float value)
{
    if (tPXVars* v = PowerBarVars())
        v->SetInt(kColour, int32_t(PowerBar_MarkerColour(0xFFFFFFFFu)));
    PowerBarSetFloat(this, kPower, value);
}

void tTWHUDPowerBarComponent::SetImpactValue(float value)
{
    PowerBarSetFloat(this, kImpact, value);
}

void tTWHUDPowerBarComponent::SetImpactZoneSize(float value)
{
    PowerBarSetFloat(this, kImpactZone, value);
}

void tTWHUDPowerBarComponent::SetLeftErrorSize(float value)
{
    PowerBarSetFloat(this, kLeftError, value * 48.0f / 10.0f);
}

void tTWHUDPowerBarComponent::SetRightErrorSize(float value)
{
    PowerBarSetFloat(this, kRightError, value * 48.0f / 10.0f);
}

void tTWHUDPowerBarComponent::SetScaleLabels(float)
{
    tPXVars* v = PowerBarVars();
    for (int k = 0; k < 5; ++k) {
        std::snprintf(m_labels[k], sizeof m_labels[k], "%d", k * 25 * 100 / 100);
        if (v)
            v->SetString(kLabel0 + uint32_t(k), m_labels[k]);
    }
    Refresh();
}

void tTWHUDPowerBarComponent::SetVisible(bool shown)
{
    g_powerBarPreShot = shown;
    if (tPXVars* v = PowerBarVars())
        v->SetInt(kBeforeShot, shown ? 1 : 0);
    Refresh();
    UpdateVisibility();
}

void tTWHUDPowerBarComponent::UpdateVisibility()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* golfer = game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    tPXVars* v = PowerBarVars();
    if (!golfer || !v)
        return;
    tTWShotComponent* shot = golfer->GetShotComponent();
    const bool replaying = shot && shot->GetShotInstance().HasFlag(tTWShotInstance::kFlagReplaying);
    const bool paused = TWHUD_IsPauseMenuOpen();
    const bool computer = golfer->IsAI();
    const bool local = golfer->IsLocal();
    v->SetInt(kNonLocal, !paused && (computer || !local || replaying) ? 1 : 0);
    tTWHUDBallFlyComponent* fly = tTWHUDBallFlyComponent::Find();
    const bool flying = fly && fly->IsFlying();
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // Training shows the bar only during a training shot, and no training
    // shot is played yet.
    const bool training = settings.m_gameMode != tTWGameSettings::kModeTraining;
    if ((g_powerBarPreShot || flying) && !paused && training && !computer && local && !replaying) {
        if (g_powerBarPreShot)
            g_powerBarLinger = 10;
        if (flying)
            g_powerBarLinger = 0;
        v->SetInt(kVisible, 1);
        tTWHUDGeneralComponent::SetLeftHanded(golfer->IsLeftHanded());
    } else {
        --g_powerBarLinger;
        auto* swing = dynamic_cast<tTWSwingEntity*>(golfer->GetSwingEntity());
        const bool keep = !computer && local && g_powerBarLinger >= 0 && !paused && swing && swing->IsAtGolferView() &&
                          !replaying;
        if (!keep)
            v->SetInt(kVisible, 0);
    }
    Refresh();
}
