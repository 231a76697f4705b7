#pragma once
// The in-game HUD as the game uses it: the HUD entity and its panels
// (Game/HUD/TWHUDEntity.h, TWHUDPanels.h), the turn-timer display, the
// add-on values and the swing's per-frame refresh.

#include "Game/HUD/TWHUDEntity.h"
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

// A swing's HUD refresh, every frame of its aiming and swing states: the
// power bar from the swing's readings, the stance, target, general and
// ball-lie panels for the game's current golfer.
void TWHUD_SwingFrame(tTWSwingEntity* swing);
