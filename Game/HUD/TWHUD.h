#pragma once
// The in-game HUD as the game uses it: the HUD entity and its panels
// (Game/HUD/TWHUDEntity.h, TWHUDPanels.h), the turn-timer display, the
// add-on values and the swing's per-frame refresh.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/HUD/TWHUDPanels.h"

#include <cstdint>

class tTWSwingEntity;

// Sets the turn-timer values on "//menulib/main/hud"; 0 while that screen
// does not exist. The last values are kept for the HUD to show.
int32_t TWHUD_SetTurnTimer(int32_t visible, int32_t seconds);
void TWHUD_GetTurnTimer(int32_t* visible, int32_t* seconds);
void TWHUD_CreateEntity();
// The HUD's add-on values by name ("IsDriverTee", "CurrentScale", ...); 0
// for one never set.
void TWHUD_SetAddOnValue(const char* name, float value);
float TWHUD_GetAddOnValue(const char* name);
// Start-up: the panels' data sources and the HUD's functions.
void TWHUD_RegisterMenuFunctions();
void TWHUD_Update();
// The challenge states' panels: the score follows play while live and keeps
// its texts once switched off; the end panel shows over the overall result.
void TWHUD_SetChallengeScoreLive(bool live);
void TWHUD_ShowChallengeEnd(bool shown);

// A swing's HUD refresh, every frame of its aiming and swing states: the
// power bar from the swing's readings, the stance, target, general and
// ball-lie panels for the game's current golfer.
void TWHUD_SwingFrame(tTWSwingEntity* swing);

// The HUD's pointer drags (Game/HUD/TWHUDActions.cpp): which runs, where the
// cursor was when the target or marker drag began, and the stance sliders'
// last knob offsets.
struct tTWHUDDragState {
    uint8_t targetDrag = 0;
    uint8_t markerDrag = 0;
    uint8_t powerPress = 0;
    uint8_t footDrag = 0;
    uint8_t ballDrag = 0;
    // 0 none; 1 shaper head down, 2 up, 3 pole down, 4 up.
    int32_t shaperNudge = 0;
    float anchorX = 0.0f, anchorY = 0.0f;
    float footReference = 0.0f, ballReference = 0.0f;
    // 1 left-handed, 2 right-handed: the golfer of the foot-stance drag.
    int32_t footSide = 0;
    // The practice marker's pending move from the last marker-drag frame.
    float markerMoveX = 0.0f, markerMoveY = 0.0f;
};
const tTWHUDDragState& TWHUD_GetDragState();
void TWHUD_ResetDragState();

// Requests the HUD's buttons leave for the game flow, which clears them.
struct tTWHUDRequests {
    uint8_t fastForward = 0;
    uint8_t skipForward = 0;
    // 1 next hole, 2 previous, 3 confirm.
    int32_t holeChoice = 0;
};
tTWHUDRequests& TWHUD_GetRequests();
