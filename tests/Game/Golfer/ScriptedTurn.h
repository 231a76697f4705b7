#pragma once
// The scripted player's shot, shared by the golfer tests and the benchmarks:
// aim at the pin, take the club and shot type for it, the power the target
// asks for, a straight strike, then watch the shot.

#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"

// False, with nothing struck, when the golfer has no pin to aim at.
inline bool StrikeScriptedShotAtPin(tTWGolferEntity* golfer)
{
    pvector pin;
    if (!golfer->GetPinPosition(&pin))
        return false;
    golfer->GetShotTargetEntity()->SetTargetPosition(pin);
    golfer->SelectClubForTarget();
    tTWShotComponent* shot = golfer->GetShotComponent();
    shot->ChooseShotType(true);
    // The shot type may move the target; the pin is the aim again.
    golfer->GetShotTargetEntity()->SetTargetPosition(pin);
    shot->SetPower(shot->GetPowerForTarget());
    shot->SetAimAngle(golfer->GetAimAngle());
    shot->SetPathInput(0.0f);
    shot->SetShapeInput(0.0f);
    shot->Strike();
    golfer->SetState(tTWGolferEntityState_WatchShot::GetInstance());
    return true;
}
