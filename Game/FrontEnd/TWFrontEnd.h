#pragma once
// The front end as the game main uses it, until it is built: the screen
// controller's frame and its loading screens and the game's top-level flow
// object. The save system and the databases are the real ones.

#include "Game/DB/TWGameDB.h"
#include "Game/SaveGame/SavedGame.h"

#include <cstdint>

bool ScreenController_IsSkipRender();
void ScreenController_Update();
void ScreenController_ClosePause();
void ScreenController_OpenBackground(const char* path, int32_t layer);
void ScreenController_OpenLoadingScreen(const char* path, int32_t layer);
void ScreenController_CloseLoadingScreen(int32_t flag);
void ScreenController_CloseBackground();
void ScreenController_RegisterMenuEvents();

class tGame {
public:
    static tGame* Get();
    static int32_t GetState(tGame* game);
    void StartupFirst();
    void StartupSecond();
    void SetStarted(uint8_t started) { m_started = started; }
    uint8_t IsStarted() const { return m_started; }
    uint8_t IsLoading() const { return m_loading; }
    int32_t StartupCalls() const { return m_startupCalls; }

private:
    uint8_t m_started = 0;
    uint8_t m_loading = 0;
    int32_t m_startupCalls = 0;
};

