#include "Game/HUD/TWHUD.h"

#include "Game/Components/TWNamedValues.h"
#include "MenuLib/MLMenu.h"

namespace {
int32_t g_timerVisible = 0;
int32_t g_timerSeconds = 0;
tTWNamedValues g_addOnValues;
}  // namespace

void TWHUD_SetAddOnValue(const char* name, float value)
{
    g_addOnValues.Set(name, value);
}

float TWHUD_GetAddOnValue(const char* name)
{
    return g_addOnValues.Get(name);
}

int32_t TWHUD_SetTurnTimer(int32_t visible, int32_t seconds)
{
    g_timerVisible = visible;
    g_timerSeconds = seconds;
    return tMLScreen::Find("//menulib/main/hud", false) ? 1 : 0;
}

void TWHUD_GetTurnTimer(int32_t* visible, int32_t* seconds)
{
    *visible = g_timerVisible;
    *seconds = g_timerSeconds;
}

void TWHUD_CreateEntity()
{
    TWHUD_Create();
}

void TWHUD_RegisterMenuFunctions()
{
    TWHUD_InitDataSources();
}

void TWHUD_Update()
{
    // The HUD entity polls itself in the framework's control pass.
}
