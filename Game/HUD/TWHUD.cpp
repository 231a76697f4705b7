#include "Game/HUD/TWHUD.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

namespace {
int32_t g_timerVisible = 0;
int32_t g_timerSeconds = 0;
}  // namespace

int32_t TWHUD_SetTurnTimer(int32_t visible, int32_t seconds)
{
    g_timerVisible = visible;
    g_timerSeconds = seconds;
    tMLScreen* screen = tMLScreen::Find("//menulib/main/hud", false);
    if (!screen)
        return 0;
    screen->Release();
    tTWHUDMPTimer::Update(visible != 0, seconds);
    return 1;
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
    tTWHUDAddonsComponent::InitDatastore();
    TWHUDPractise_InitDatastore();
    tTWHUDIntroComponent::CreateDataStore();
    tTWHUDConfirmDialog::InitDataSource();
    tTWHUDScorecardComponent::CreateDataStore();
    tTWHUDScorecardComponent::BindActions();
    tTWHUDTournamentResultsComponent::CreateDataStores();
    tTWHUDTournamentResultsComponent2::CreateDataStore();
    tTWHUDChallengeScoreComponent::CreateDataStores();
    tTWHUDChallengeEndComponent::CreateDataStore();
    tTWHUDChallengeEndComponent::BindActions();
    TWHUDTutorial_CreateDataSource();
    TWHUDTutorial_BindFunctions();
    tTWHUDEntity::BindFunctions();
    tTWHUDEntity::BindRenderFunctions();
}

void TWHUD_SetChallengeScoreLive(bool live)
{
    if (auto* score = tTWHUDChallengeScoreComponent::Find())
        score->SetLive(live);
}

void TWHUD_ShowChallengeEnd(bool shown)
{
    if (auto* end = tTWHUDChallengeEndComponent::Find())
        end->SetShown(shown);
}

void TWHUD_OnWipe(int32_t state)
{
    tTWHUDGeneralComponent::SetHudScreenVisible(state != 0);
}

void TWHUD_Update()
{
    // The HUD entity polls itself in the framework's control pass.
}

void tTWHUDMPTimer::Init()
{
    TWHUD_InitDataSources();
}

void tTWHUDMPTimer::Update(bool visible, int32_t seconds)
{
    tMLScreen* screen = tMLScreen::Find("//menulib/main/hud", false);
    if (!screen)
        return;
    if (tPXVars* v = TWHUD_GetPanelVars("timer")) {
        v->SetInt(10000, visible ? 1 : 0);
        v->SetInt(10001, seconds);
        v->SetInt(10002, seconds <= 10 ? 1 : 0);
    }
    screen->AddRefreshFlags(10);
    screen->Release();
}
