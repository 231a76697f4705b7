/*
 * Gives the swing entities small helpers that keep no state between calls: they forward messages
 * and fade requests, recognise message ids and switch the input's analogue merge. A missing
 * shaper, golfer or input makes the call do nothing.
 */
#include "Game/Golfer/TWPadSwing.h"

#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Input/TWInput.h"

void PadSwing_SendToShaper(const char* message)
{
    if (tCGEntity* shaper = CGEntity_Find(tCGHash("SHOT_SHAPER_ENTITY")))
        shaper->SendEvent(tCGHash(message), nullptr);
}

bool PadSwing_IsResetMessage(tCGHash id)
{
    // Built once, on the first call. The motion swing tests this list too, so a new entry also
    // sends it to Idle.
    static const tCGHash kResets[] = {tCGHash("MSG_RESET_PRACTICE"), tCGHash("MSG_RESET_TRANING"),
                                      tCGHash("MSG_KICKED"), tCGHash("MSG_SWING_RESET")};
    for (const tCGHash& reset : kResets)
        if (id == reset)
            return true;
    return false;
}

bool PadSwing_IsFadeOn(tCGHash id)
{
    static const tCGHash kFadeOn("MSG_FADE_ON");
    return id == kFadeOn;
}

void PadSwing_RequestFade(tCGEntity* swing, bool quiet)
{
    TWWorldEntity_RequestFade(swing, quiet);
}

void PadSwing_ResetFadeRequest(tCGEntity* swing)
{
    TWWorldEntity_ResetFadeRequest(swing);
}

void PadSwing_SetStickMapping(tTWSwingGolfer* golfer, bool on)
{
    if (tTWInput* input = golfer ? golfer->GetInput() : nullptr)
        input->SetAnalogMerge(on);
}
