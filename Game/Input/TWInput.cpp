#include "Game/Input/TWInput.h"

namespace {
int32_t g_menuPad = -1;
tTWCursor* g_cursors[8] = {};
}  // namespace

void TWInput_Init() {}
void TWInput_CreateAll() {}
void TWInput_UpdateAll() {}
void TWInput_RefreshControllerSlots(int32_t) {}
void TWInput_ApplyMenuBindings() {}
void TWInput_ApplyGameBindings() {}

int32_t TWInput_GetMenuPad()
{
    return g_menuPad;
}

void TWInput_SetMenuPad(int32_t pad, int32_t)
{
    g_menuPad = pad;
}

bool TWInput_IsPadConnected(int32_t)
{
    return false;
}

uint32_t TWInput_GetHeld(int32_t)
{
    return 0;
}

tTWCursor* TWCursor_GetInstance(int32_t index)
{
    if (index < 0 || index >= 8)
        return nullptr;
    if (!g_cursors[index])
        g_cursors[index] = new tTWCursor;
    return g_cursors[index];
}

void TWCursor_DrawAll() {}
