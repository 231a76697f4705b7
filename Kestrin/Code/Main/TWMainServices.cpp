// The game main's shared states: menu-input mode, loading flag, screen
// fade, online turn timer, end of game, button prompts, version text.
#include "Kestrin/Code/Main/TWMain.h"

#include "Core/CoreStep.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Flow/TWAdvert.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWInput.h"
#include "Game/Live/TWLive.h"
#include "Game/Network/TWSessionComponent.h"
#include "PXAsset.h"
#include "PXScreen.h"
#include "PXSysServices.h"
#include "Shared/Utilities/SHUtilities.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>

namespace {
// Depth of nested menu-mode entries. Only the step from 0 to 1 saves state and switches bindings,
// and only the step back to 0 restores it, so the saved values below belong to the outermost
// entry.
int32_t g_menuCount = 0;
int32_t g_savedGolferList = 0;
uint8_t g_menuWithController = 0;
int32_t g_rememberedPad = 0;
uint8_t g_loading = 0;
float g_fadeLevel = 1.0f;
// Holds the last value passed to TWMain_SelectButtonTextures. It starts at 1, so a first request
// for 1 returns at once and loads nothing.
uint8_t g_buttonPrompts = 1;
uint32_t g_buttonLoads = 0;
uint8_t g_menuHistory = 0;
}  // namespace

void TWMain_EnterMenuMode(uint8_t withController)
{
    // Inner entries must not save again: the list is already hidden by then, and the 0 read back
    // would overwrite the visibility to restore.
    if (g_menuCount == 0) {
        g_savedGolferList = tTWHUDGeneralComponent::IsGolferListVisible();
        tTWHUDGeneralComponent::SetGolferListVisible(0);
        g_menuWithController = withController;
        if (withController == 1)
            g_rememberedPad = TWInput_GetMenuPad();
        TWInput_ApplyMenuBindings();
    }
    ++g_menuCount;
}

uint8_t TWMain_LeaveMenuMode()
{
    const int32_t before = g_menuCount;
    --g_menuCount;
    // Entering twice and leaving twice gives counts 1, then 0, and only the second leave restores.
    // An unmatched leave takes 0 to -1; the test on the earlier count skips the restore, and the
    // clamp below brings the count back to 0.
    if (g_menuCount <= 0 && before > 0) {
        tTWHUDGeneralComponent::SetGolferListVisible(g_savedGolferList);
        if (g_menuWithController && TWInput_IsPadConnected(g_rememberedPad))
            TWInput_SetMenuPad(g_rememberedPad, 0);
        // Without a game entity the menu bindings stay in force.
        if (tTWGameEntity::Get())
            TWInput_ApplyGameBindings();
    }
    if (g_menuCount < 0)
        g_menuCount = 0;
    return uint8_t(g_menuCount);
}

// Drops every nested entry at once without restoring the golfer list, the pad or the bindings. The
// next enter counts as an outermost one and saves afresh.
void TWMain_ResetMenuMode()
{
    g_menuCount = 0;
}

int32_t TWMain_GetMenuModeCount()
{
    return g_menuCount;
}

bool TWApp_IsMenuInputActive()
{
    return g_menuCount > 0;
}

void TWMain_SetLoading(uint8_t flag)
{
    g_loading = flag;
}

uint8_t TWMain_IsLoading()
{
    return g_loading;
}

float TWMain_StepScreenFade(float target)
{
    const float previous = g_fadeLevel;
    const float limit = 2.0f * CoreStep_GetDuration();
    g_fadeLevel += std::clamp(target - g_fadeLevel, -limit, limit);
    // The wipe draws over the game main's own fade when it is the darker.
    PXScreen_SetFadeLevel(SH_EaseInOut(std::max(g_fadeLevel, TWWorldEntity_GetDrawnWipe())));
    return previous;
}

float TWMain_GetScreenFadeLevel()
{
    return g_fadeLevel;
}

// Only stores the level; the screen gets it with the next TWMain_StepScreenFade, which moves on
// from here.
void TWMain_SetScreenFadeLevel(float level)
{
    g_fadeLevel = level;
}

int32_t TWMain_TurnTimer()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    // With no live game the HUD timer is left untouched, unlike the case below, which clears it.
    if (!game || game->IsDead())
        return 0;
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    if (!game->IsTurnTimerEnabled() || tTWGameEntity::IsTurnTimerExpired(game) || !golfer) {
        TWHUD_SetTurnTimer(0, 0);
        return 0;
    }
    bool running = game->m_otherGolfersWithStrokes > 0 || game->m_receivedShots > 0;
    if (game->m_roundOver)
        running = false;
    if (running)
        game->AdvanceTurnTimer(CoreStep_GetDurationMs());
    const float left = game->GetTurnTimeLeft();
    // Rounds milliseconds to the nearest second and stops at 0: 1400 left shows 1, 1500 shows 2.
    const int32_t seconds = int32_t(std::max(0.0f, left / 1000.0f + 0.5f));
    if (game->IsTurnTimerOut() && !tTWGameEntity::IsTurnTimerExpired(game) && golfer) {
        ScreenController_ClosePause();
        // Marking the timer expired sends later calls into the early return above, so the kick is
        // not repeated.
        game->SetTurnTimerExpired(1);
        tTWGameEntity::SetState(game, tTWGameEntityState_Kicked::GetInstance());
        tTWGolferEntity::SetState(golfer, tTWGolferEntityState_KickedOut::GetInstance());
        running = false;
    }
    return TWHUD_SetTurnTimer(running ? 1 : 0, seconds);
}

void TWMain_FlushGolferAI()
{
    // No plan may run while the golfers it reads die; the worker flushes
    // on its own once off. How long the worker takes is no part of the game:
    // the wait reads the live clock, never a recorded one.
    tTWGolferAIComponent::SetEnabled(false);
    const uint32_t start = PXSys_GetLiveTime();
    while (!tTWGolferAIComponent::IsFlushed() && PXSys_TimeDiff(start, PXSys_GetLiveTime()) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int32_t TWMain_EndGame()
{
    TWMain_FlushGolferAI();
    for (int32_t i = 0; i < 4; ++i)
        if (tTWGamer* gamer = TWLive_GetGamer(i))
            gamer->state = 3;
    if (tTWSessionComponent* session = tTWSessionComponent::Get())
        session->Reset();
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->Kill();
    // The menus' adverts again, the course's slots let go before the course.
    tTWAdvertEntity::LoadZone(0);
    CGEntity_DeleteDeadEntities(uint32_t(-1), 100);
    // The first pass's result is dropped; this second one alone decides the return value.
    return CGEntity_DeleteDeadEntities(uint32_t(-1), 100) ? 1 : 0;
}

void TWMain_SelectButtonTextures(uint8_t keyboard)
{
    if (keyboard == g_buttonPrompts)
        return;
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_EnterGroup("//gui/buttons");
    const char* name = TWMain_ButtonFileName(keyboard);
    if (name && name[0] && PXAssetPool_LoadFile(name, nullptr, 0))
        ++g_buttonLoads;
    if (previous)
        PXAssetPool_SetCurrentGroup(previous);
    // Recorded even when no file was loaded, so repeating the same request does not try again.
    g_buttonPrompts = keyboard;
}

uint32_t TWMain_GetButtonTextureLoads()
{
    return g_buttonLoads;
}

const char* TWMain_GetVersionText()
{
    // The buffer is static, so the returned pointer stays valid after the call.
    static char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d", 1, 0, 32);
    return text;
}

bool TWMain_IsSuspended()
{
    return false;
}

void TWMain_SetMenuHistoryFlag(uint8_t flag)
{
    g_menuHistory = flag;
}

uint8_t TWMain_GetMenuHistoryFlag()
{
    return g_menuHistory;
}
