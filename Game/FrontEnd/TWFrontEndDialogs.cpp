// The screen controller's dialogs and controller screen, as far as the game
// input needs them.
#include "Game/FrontEnd/TWFrontEnd.h"

#include <cstdio>

namespace {
tScreenControllerDialog g_dialog;
int32_t g_dialogController = -1;
int32_t g_cursorMode = 0;
// Its address serves as the dialog menu's handle; the value is not read.
int g_dialogMenu = 0;
}  // namespace

bool ScreenController_IsDialogOpen()
{
    return g_dialog.open;
}

const void* ScreenController_GetDialogOwner()
{
    return g_dialog.open ? g_dialog.owner : nullptr;
}

void ScreenController_ShowDialog(const void*, const void* owner, const char*, const char* text, const char* button1,
                                 const char*, int32_t)
{
    // Showing a dialog while another is open simply replaces its owner and texts.
    g_dialog.open = true;
    g_dialog.owner = owner;
    // The texts are copied, so the caller's strings may go away after the call. Null becomes an
    // empty text, and anything over 255 characters here, or 63 for the button, is cut off.
    std::snprintf(g_dialog.text, sizeof g_dialog.text, "%s", text ? text : "");
    std::snprintf(g_dialog.button1, sizeof g_dialog.button1, "%s", button1 ? button1 : "");
    // Counts the dialogs shown so far; closing does not lower it, so a caller can tell a new
    // dialog from the last one by the change.
    ++g_dialog.shown;
}

void ScreenController_CloseDialog(const void*)
{
    // The texts and the count stay readable after closing; the open flag and the owner are what is
    // reset.
    g_dialog.open = false;
    g_dialog.owner = nullptr;
}

const void* ScreenController_GetDialogMenu()
{
    return &g_dialogMenu;
}

const tScreenControllerDialog& ScreenController_GetDialog()
{
    return g_dialog;
}

int32_t ScreenController_GetDialogController()
{
    return g_dialogController;
}

void ScreenController_SetDialogController(int32_t index)
{
    g_dialogController = index;
}

bool ScreenController_IsBusy()
{
    return false;
}

bool ScreenController_IsControllerScreenOpen()
{
    return false;
}

void ScreenController_CloseControllerScreen() {}

void ScreenController_SetCursorMode(int32_t flag)
{
    g_cursorMode = flag;
}

int32_t ScreenController_GetCursorMode()
{
    return g_cursorMode;
}

namespace {
int32_t g_frontEndDialogsLeftHanded[4] = {};
}  // namespace

void ScreenController_SetLeftHanded(int32_t player, bool flag)
{
    if (player >= 0 && player < 4)
        g_frontEndDialogsLeftHanded[player] = flag ? 1 : 0;
}

int32_t ScreenController_GetLeftHanded(int32_t player)
{
    return player >= 0 && player < 4 ? g_frontEndDialogsLeftHanded[player] : 0;
}

void ScreenController_SetHasPads(int32_t) {}
void ScreenController_SetHasType10(int32_t) {}
