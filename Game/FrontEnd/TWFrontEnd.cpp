/*
 * Links the front end to the game main through function pointers that start out null, and sends
 * the player back to a menu when a game asks to end. Setters store the pointers, and the matching
 * FrontEnd functions test them before calling, so the menus also run with none installed: the
 * clock falls back to PXSys_GetTime, a text to its key, and the other requests do nothing.
 * ScreenController_Update is the per-frame step; it checks the dialog, ends the game and then
 * picks the next screen.
 */
#include "Game/FrontEnd/TWFrontEnd.h"

#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWScreenPause.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXSysServices.h"

#include <cstdio>

namespace {
void (*g_frontEndEndGame)() = nullptr;
void (*g_frontEndStartRound)() = nullptr;
void (*g_frontEndQuit)() = nullptr;
uint32_t (*g_frontEndClock)() = nullptr;
const char* (*g_frontEndTextLookup)(const char*, bool) = nullptr;
void (*g_frontEndEnterMenuMode)(uint8_t) = nullptr;
uint8_t (*g_frontEndLeaveMenuMode)() = nullptr;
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
    ScreenController_CheckDialog();
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game || game->IsDead() || !game->IsExitRequested())
        return;
    // Cleared before the game is ended, so that the next frame's poll does not end it a second
    // time.
    game->SetExitRequested(false);
    const bool toCourses = game->GetMode() == 1 && !game->IsNetworked();
    tTWGameEntity::SetReturnToCourseSelection(game, toCourses ? 1 : 0);
    if (toCourses)
        game->SetInGame(false);
    // The hook takes the place of Kill: with a hook installed, ending the entity is left to it.
    if (g_frontEndEndGame)
        g_frontEndEndGame();
    else
        game->Kill();
    // A challenge goes back through the history to the course selection it
    // was picked on, for the next one; anything else starts at the main menu.
    if (toCourses) {
        // When this screen is not found the code falls through to the main menu below.
        if (tMLScreen* courses = MenuLib_FindScreen("//MenuLib/Main/course_selection_menu")) {
            if (MenuLib_GetCurrentScreen() != courses)
                MLHistory_BackTo(false, courses, false);
            return;
        }
    }
    if (tMLScreen* menu = MenuLib_FindScreen("//MenuLib/Main/main_menu"))
        MenuLib_QueueGoTo(menu, 0, 0);
}

void ScreenController_ClosePause()
{
    tScreenPause::Close();
}

uint32_t FrontEnd_Now()
{
    return g_frontEndClock ? g_frontEndClock() : PXSys_GetTime();
}

void FrontEnd_SetClock(uint32_t (*now)())
{
    g_frontEndClock = now;
}

void FrontEnd_SetTextLookup(const char* (*lookup)(const char* key, bool trc))
{
    g_frontEndTextLookup = lookup;
}

const char* FrontEnd_Text(const char* key, bool trc)
{
    // A null key gives an empty string and an unknown key gives the key itself, so the result can
    // be the caller's own pointer and lives no longer than that.
    if (!key)
        return "";
    const char* text = g_frontEndTextLookup ? g_frontEndTextLookup(key, trc) : nullptr;
    return text ? text : key;
}

tPXBitmap* FrontEnd_FindOrCreatePicture(const char* name, int32_t width, int32_t height, bool bilinear)
{
    char path[96];
    std::snprintf(path, sizeof path, "//gui/frontend/%s", name);
    if (tPXBitmap* found = tPXBitmap::Find(path))
        return found;
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    // The new bitmap is made while "//gui/frontend" is the current group; the earlier group is put
    // back afterwards so that later assets do not land here.
    PXAssetPool_CreateGroup("//gui/frontend", true);
    tPXBitmap* made = MSBitmap_Create(name, width, height, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
    PXAssetPool_SetCurrentGroup(previous);
    // The filter is set on a new bitmap; one that was found is returned as it is, whatever size
    // and filter were asked for.
    if (made && bilinear)
        made->SetFilterMode(1);
    return made;
}

void FrontEnd_SetStartRoundHook(void (*startRound)())
{
    g_frontEndStartRound = startRound;
}

void FrontEnd_SetQuitHook(void (*quit)())
{
    g_frontEndQuit = quit;
}

void FrontEnd_StartRound()
{
    if (g_frontEndStartRound)
        g_frontEndStartRound();
}

void FrontEnd_RequestQuit()
{
    if (g_frontEndQuit)
        g_frontEndQuit();
}

void FrontEnd_SetMenuModeHooks(void (*enter)(uint8_t withController), uint8_t (*leave)())
{
    g_frontEndEnterMenuMode = enter;
    g_frontEndLeaveMenuMode = leave;
}

void FrontEnd_EnterMenuMode(uint8_t withController)
{
    if (g_frontEndEnterMenuMode)
        g_frontEndEnterMenuMode(withController);
}

void FrontEnd_LeaveMenuMode()
{
    if (g_frontEndLeaveMenuMode)
        g_frontEndLeaveMenuMode();
}
