#include "Game/FrontEnd/TWFrontEnd.h"

#include "PXCallBack.h"

#include <cstdio>

namespace {
tGame g_game;
tVelstraSaveSystem g_saves;
bool g_saveCallback = false;
bool g_databasesLoaded = false;

int32_t SaveFrameCallback(void*, void*)
{
    return 0;
}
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
    return &g_game;
}

int32_t tGame::GetState(tGame* /*game*/)
{
    return 0;
}

void tGame::StartupFirst()
{
    ++m_startupCalls;
}

void tGame::StartupSecond()
{
    ++m_startupCalls;
}

void tSaveUtil::SetFrameCallback(bool on)
{
    if (on == g_saveCallback)
        return;
    if (on)
        PXCallBack_Add(PXCallBack_FrameList, &SaveFrameCallback, nullptr);
    else
        PXCallBack_Remove(PXCallBack_FrameList, &SaveFrameCallback, nullptr);
    g_saveCallback = on;
}

bool tSaveUtil::HasFrameCallback()
{
    return g_saveCallback;
}

tVelstraSaveSystem* tVelstraSaveSystem::Get()
{
    return &g_saves;
}

void tVelstraSaveSystem::Step(tVelstraSaveSystem* saves)
{
    if (saves)
        ++saves->m_steps;
}

void tVelstraSaveSystem::SetTitle(const char* title)
{
    std::snprintf(m_title, sizeof m_title, "%s", title ? title : "");
}

void tVelstraSaveSystem::RegisterChunk(const char* /*name*/)
{
    ++m_chunks;
}

bool TWDB_LoadAll()
{
    g_databasesLoaded = true;
    return true;
}
