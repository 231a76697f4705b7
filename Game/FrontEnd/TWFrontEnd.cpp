#include "Game/FrontEnd/TWFrontEnd.h"

#include "Game/Flow/TWGameFlow.h"

#include <cstdio>

namespace {
tGame g_frontEndGame;
void (*g_frontEndEndGame)() = nullptr;
}  // namespace

void ScreenController_SetEndGameHook(void (*endGame)())
{
    g_frontEndEndGame = endGame;
}

bool ScreenController_IsSkipRender()
{
    return false;
}

// A game that asked to end is left: to the course selection after a
// challenge outside a session, otherwise to the main menu.
void ScreenController_Update()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game || game->IsDead() || !game->IsExitRequested())
        return;
    game->SetExitRequested(false);
    const bool toCourses = game->GetMode() == 1 && !game->IsNetworked();
    tTWGameEntity::SetReturnToCourseSelection(game, toCourses ? 1 : 0);
    if (toCourses)
        game->SetInGame(false);
    if (g_frontEndEndGame)
        g_frontEndEndGame();
    else
        game->Kill();
}
void ScreenController_ClosePause() {}
void ScreenController_OpenBackground(const char*, int32_t) {}
void ScreenController_OpenLoadingScreen(const char*, int32_t) {}
void ScreenController_CloseLoadingScreen(int32_t) {}
void ScreenController_CloseBackground() {}
void ScreenController_RegisterMenuEvents() {}

tGame* tGame::Get()
{
    return &g_frontEndGame;
}

int32_t tGame::GetState(tGame* game)
{
    return game ? game->m_state : 0;
}

int32_t tGame::GetActiveController(tGame* game)
{
    return game ? game->m_activeController : -1;
}

void tGame::StartupFirst()
{
    ++m_startupCalls;
}

void tGame::StartupSecond()
{
    ++m_startupCalls;
}
