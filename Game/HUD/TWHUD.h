#pragma once
// The in-game HUD as the game main uses it, until the HUD is built: the
// turn-timer display, the add-on values, the golfer list's visibility, the
// HUD entity and its frame.

#include <cstdint>

// Sets the turn-timer values on "//menulib/main/hud"; 0 while that screen
// does not exist. The last values are kept for the HUD to show.
int32_t TWHUD_SetTurnTimer(int32_t visible, int32_t seconds);
void TWHUD_GetTurnTimer(int32_t* visible, int32_t* seconds);
void TWHUD_CreateEntity();
// The HUD's add-on values by name ("IsDriverTee", "CurrentScale", ...); 0
// for one never set.
void TWHUD_SetAddOnValue(const char* name, float value);
float TWHUD_GetAddOnValue(const char* name);
void TWHUD_RegisterMenuFunctions();
void TWHUD_Update();

class tTWHUDGeneralComponent {
public:
    static void SetGolferListVisible(int32_t flag);
    static int32_t IsGolferListVisible();
};
