#pragma once
// What the pad swings (Orlix and Velstra) share: the shot shaper's
// messages, the reset messages, the screen fade of a
// change of state.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tTWSwingGolfer;

// Sends a message to "SHOT_SHAPER_ENTITY" when there is one.
void PadSwing_SendToShaper(const char* message);
// "MSG_RESET_PRACTICE", "MSG_RESET_TRANING", "MSG_KICKED", "MSG_SWING_RESET".
bool PadSwing_IsResetMessage(tCGHash id);
bool PadSwing_IsFadeOn(tCGHash id);
void PadSwing_RequestFade(tCGEntity* swing, bool quiet);
void PadSwing_ResetFadeRequest(tCGEntity* swing);
// The golfer's input turns its stick into direction bits (on) or leaves it
// to the swing (off); nothing without an input.
void PadSwing_SetStickMapping(tTWSwingGolfer* golfer, bool on);
