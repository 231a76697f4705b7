#include "Game/HUD/TWHUD.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/Components/TWNamedValues.h"
#include "MenuLib/MLMenu.h"

namespace {
int32_t g_timerVisible = 0;
int32_t g_timerSeconds = 0;
int32_t g_golferListVisible = 1;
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
    if (!CGEntity_Find(tCGHash("HUD_ENTITY")))
        new tCGEntity(tCGHash("HUD_ENTITY"));
}

void TWHUD_RegisterMenuFunctions() {}

void TWHUD_Update() {}

void tTWHUDGeneralComponent::SetGolferListVisible(int32_t flag)
{
    g_golferListVisible = flag;
}

int32_t tTWHUDGeneralComponent::IsGolferListVisible()
{
    return g_golferListVisible;
}
