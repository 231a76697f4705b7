#include "Game/FrontEnd/TWFrontEnd.h"

#include <cstdio>

namespace {
tGame g_frontEndGame;
}  // namespace

bool ScreenController_IsSkipRender()
{
    return false;
}

void ScreenController_Update() {}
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
