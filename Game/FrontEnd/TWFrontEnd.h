#pragma once
// The front end as the game main uses it, until it is built: the screen
// controller's frame and its loading screens and the game's top-level flow
// object. The save system and the databases are the real ones.

#include "Game/DB/TWGameDB.h"
#include "Game/SaveGame/SavedGame.h"

#include <cstdint>

bool ScreenController_IsSkipRender();
// Polls the game's exit request and ends the game through the hook (the
// game main's end-game step; without one the game entity is killed).
void ScreenController_Update();
void ScreenController_SetEndGameHook(void (*endGame)());
void ScreenController_ClosePause();
void ScreenController_OpenBackground(const char* path, int32_t layer);
void ScreenController_OpenLoadingScreen(const char* path, int32_t layer);
void ScreenController_CloseLoadingScreen(int32_t flag);
void ScreenController_CloseBackground();
void ScreenController_RegisterMenuEvents();

// Dialogs, the controller screen and the front end's notifications, as the
// game input uses them. A shown dialog is remembered (tests read it).
struct tScreenControllerDialog {
    bool open = false;
    const void* owner = nullptr;
    char text[256] = {};
    char button1[64] = {};
    int32_t shown = 0;
};
bool ScreenController_IsDialogOpen();
const void* ScreenController_GetDialogOwner();
void ScreenController_ShowDialog(const void* menu, const void* owner, const char* title, const char* text,
                                 const char* button1, const char* button2, int32_t timeout);
void ScreenController_CloseDialog(const void* menu);
const void* ScreenController_GetDialogMenu();
const tScreenControllerDialog& ScreenController_GetDialog();
int32_t ScreenController_GetDialogController();
void ScreenController_SetDialogController(int32_t index);
bool ScreenController_IsBusy();
bool ScreenController_IsControllerScreenOpen();
void ScreenController_CloseControllerScreen();
void ScreenController_SetCursorMode(int32_t flag);
void ScreenController_SetHasPads(int32_t flag);
void ScreenController_SetHasType10(int32_t flag);
int32_t ScreenController_GetCursorMode();
// The global data source's Player<n>LeftHanded (player 0..3; others are
// ignored and read as 0).
void ScreenController_SetLeftHanded(int32_t player, bool flag);
int32_t ScreenController_GetLeftHanded(int32_t player);

class tGame {
public:
    static tGame* Get();
    static int32_t GetState(tGame* game);
    // The active player's controller, -1 for none.
    static int32_t GetActiveController(tGame* game);
    // The state and active controller the stand-in reports (tests set them).
    void SetStateForTests(int32_t state) { m_state = state; }
    void SetActiveController(int32_t controller) { m_activeController = controller; }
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
    int32_t m_state = 0;
    int32_t m_activeController = -1;
};

