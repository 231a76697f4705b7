#pragma once
// The screen controller: the front end's hub. It makes the global menu data
// source and every screen's data source, binds the screens' handlers, flies
// the menu camera between the screens of the 3D menu tree, opens the
// background and loading screens and shows the confirmation dialog for
// every other part of the game.

#include "Game/DB/TWGameDB.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/SaveGame/SavedGame.h"

#include <cstdint>

#include "MenuLib/MLFunc.h"
class tMLBaseControl;
class tMLScreen;
class tMLDS;

// Start-up, in this order: data sources, configuration, bindings.
bool ScreenController_CreateDataSources();
void ScreenController_LoadConfig();
void ScreenController_BindScreens();
// Called by the menu update before the screens' events.
void ScreenController_UpdateTransition();
bool ScreenController_FinishTransition();
bool ScreenController_IsTransitionRunning();

bool ScreenController_IsSkipRender();
// Polls the game's exit request and ends the game through the hook (the
// game main's end-game step; without one the game entity is killed).
void ScreenController_Update();
void ScreenController_SetEndGameHook(void (*endGame)());
void ScreenController_ClosePause();
// Opens the pause menu when start or back is pressed on menu slot 0 during
// a round (run once a frame after the screens' input).
void ScreenController_CheckPause();
void ScreenController_OpenBackground(const char* path, int32_t layer);
void ScreenController_OpenLoadingScreen(const char* path, int32_t layer);
void ScreenController_CloseLoadingScreen(int32_t returnToCurrent);
void ScreenController_CloseBackground();
void ScreenController_RegisterMenuEvents();

// The 3D menu tree.
void ScreenController_EnterMenuTree(tMLScreen* screen);
void ScreenController_LeaveMenuTree(tMLScreen* screen);
bool ScreenController_MoveToScreen(tMLScreen* screen, bool instant);
bool ScreenController_BackOneScreen(bool keepOpen);
void ScreenController_SetCurrentScreen(int32_t n);
int32_t ScreenController_GetCurrentScreen();
bool ScreenController_IsScreenOpen(tMLScreen* screen);
bool ScreenController_IsMainMenuShown();
bool ScreenController_Is3DMenuTreeDisabled();
bool ScreenController_IsPauseAllowed();
void ScreenController_SetPauseAllowed(bool allowed);
bool ScreenController_WalkMenuTree(tMLScreen* screen, bool recurse, int32_t depth, bool close, int32_t maxDepth);
tMLBaseControl* ScreenController_FindControl(tMLScreen* screen, const char* name);
tMLBaseControl* ScreenController_FindControlIn(tMLBaseControl* control, const char* name);
// The tree's screen the camera stands at (tests).
tMLScreen* ScreenController_GetTreeScreen();
// The configuration as read (tests set it without a file).
void ScreenController_SetTreeConfig(bool disabled, int32_t transitionMs);

// The global data source "//MenuLib/Main/ds".
tMLDS* ScreenController_GetGlobalDS();
void ScreenController_SetMenuControlMouse(bool mouse);
// The global data source's Player<n>LeftHanded (player 0..3; others are
// ignored and read as 0).
void ScreenController_SetLeftHanded(int32_t player, bool flag);
int32_t ScreenController_GetLeftHanded(int32_t player);

// Texts of the front-end (trc false) and system-message (trc true) tables;
// the key itself when it is missing. The game main installs the lookup
// (null when the key is unknown).
void FrontEnd_SetTextLookup(const char* (*lookup)(const char* key, bool trc));
const char* FrontEnd_Text(const char* key, bool trc);

// A golfer picture's drawing target "//gui/frontend/<name>": the bitmap of
// that name when it exists, else a new render buffer of that size; null when
// none can be made.
class tPXBitmap;
tPXBitmap* FrontEnd_FindOrCreatePicture(const char* name, int32_t width, int32_t height, bool bilinear);

// The front end's clock: PXSys_GetTime, unless tests set their own.
uint32_t FrontEnd_Now();
void FrontEnd_SetClock(uint32_t (*now)());

// What the front end asks of the game main: a round on the chosen course,
// and the end of the program.
void FrontEnd_SetStartRoundHook(void (*startRound)());
void FrontEnd_SetQuitHook(void (*quit)());
void FrontEnd_StartRound();
void FrontEnd_RequestQuit();
// The game main's menu-input mode (counted): entered by menus over a round.
void FrontEnd_SetMenuModeHooks(void (*enter)(uint8_t withController), uint8_t (*leave)());
void FrontEnd_EnterMenuMode(uint8_t withController);
void FrontEnd_LeaveMenuMode();

// Dialogs. A shown dialog is remembered (tests and the input layer read it).
struct tScreenControllerDialog {
    bool open = false;
    const void* owner = nullptr;
    char text[256] = {};
    char button1[64] = {};
    int32_t shown = 0;
};
bool ScreenController_IsDialogOpen();
const void* ScreenController_GetDialogOwner();
// The owner is the action the dialog calls with the chosen button; an
// owner of the other form is only remembered (the caller watches it).
void ScreenController_ShowDialog(tMLScreen* menu, tMLActionFunc* owner, const char* title, const char* text,
                                 const char* button1, const char* button2, int32_t timeout);
void ScreenController_ShowDialog(const void* menu, const void* owner, const char* title, const char* text,
                                 const char* button1, const char* button2, int32_t timeout);
void ScreenController_CloseDialog(const void* menu);
tMLScreen* ScreenController_GetDialogMenu();
// The watchdog: a dialog screen closed elsewhere is forgotten after five
// frames (run once a frame).
void ScreenController_CheckDialog();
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

// Sign-in. This platform has no sign-in, so a request is recorded and
// completes at once: on-success(argument 1, argument 2) runs before the call
// returns and its result is returned (0 without one).
// ScreenController_OnEnsureSignIn is the answer a sign-in dialog would give
// ("//func/EnsureSignInCB"): it closes the dialog unless the request keeps
// it and calls on-failure.
using tScreenControllerSignInFn = int32_t (*)(int32_t arg1, int32_t arg2);
int32_t ScreenController_EnsureSignIn(int32_t gamer, tScreenControllerSignInFn onSuccess,
                                      tScreenControllerSignInFn onFailure, int32_t arg1, int32_t arg2,
                                      const char* messageKey, bool keepDialog);
void ScreenController_OnEnsureSignIn();
