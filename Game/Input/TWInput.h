#pragma once
// Game input and cursors as the game main uses them, until the input layer
// is built: the eight game input slots, the menu and game bindings, the
// controller-slot refresh and the game cursors.

#include <cstdint>

void TWInput_Init();
void TWInput_CreateAll();
void TWInput_UpdateAll();
void TWInput_RefreshControllerSlots(int32_t force);
void TWInput_ApplyMenuBindings();
void TWInput_ApplyGameBindings();
int32_t TWInput_GetMenuPad();
void TWInput_SetMenuPad(int32_t pad, int32_t force);
bool TWInput_IsPadConnected(int32_t pad);
// Input bits held on a port (the start-up screens poll the skip buttons).
uint32_t TWInput_GetHeld(int32_t port);

struct tTWCursor {
    bool visible = false;
};
tTWCursor* TWCursor_GetInstance(int32_t index);
void TWCursor_DrawAll();
