// The swings' per-frame HUD refresh.

#include "Game/HUD/TWHUD.h"

#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWSwingEntity.h"

// Copies the swing's HUD view into the power bar and the stance panel, then has the target,
// general and ball lie panels update themselves. Each panel is looked up on the spot and skipped
// when there is none. Without a current golfer the function stops after the stance panel, so the
// last three keep what they showed.
void TWHUD_SwingFrame(tTWSwingEntity* swing)
{
    if (!swing)
        return;
    const tTWSwingHudView& view = swing->GetHudView();
    if (tTWHUDPowerBarComponent* bar = tTWHUDPowerBarComponent::Find()) {
        // The three-click swing has no weight shift.
        if (swing->GetMethodId() != tTWSwingEntity::kMethodThreeClick) {
            bar->SetWeightLeft(view.faceLeft);
            bar->SetWeightRight(view.faceRight);
        }
        bar->SetMeterValue(view.powerLevel);
        bar->SetPowerValue(view.powerIndicator);
        // The counterpart of the weight test above: the impact value is sent for the three-click
        // swing alone.
        if (swing->GetMethodId() == tTWSwingEntity::kMethodThreeClick)
            bar->SetImpactValue(view.accuracyIndicator);
        bar->SetImpactZoneSize(view.innerZone);
        // One outer zone feeds both sides, so the left and right error sizes stay equal.
        bar->SetLeftErrorSize(view.outerZone);
        bar->SetRightErrorSize(view.outerZone);
        bar->SetScaleLabels(0.0f);
    }
    if (tTWHUDStanceComponent* stance = tTWHUDStanceComponent::Find()) {
        stance->SetBallOffset(view.stanceBallOffset);
        stance->SetStanceOffset(view.stancePath);
    }
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* golfer = game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    if (!golfer)
        return;
    if (tTWHUDTargetComponent* target = tTWHUDTargetComponent::Find())
        target->UpdateForGolfer(golfer);
    if (tTWHUDGeneralComponent* general = tTWHUDGeneralComponent::Find())
        general->UpdateForGolfer(golfer);
    if (tTWHUDBallLieComponent* lie = tTWHUDBallLieComponent::Find())
        lie->UpdateLie();
}
