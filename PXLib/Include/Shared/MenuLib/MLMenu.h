#pragma once
// The menu library as the game main drives it, until the library itself is
// built: the manager's per-frame update and draw, the screen layout, the
// deferred go-to queue and screen lookup. No screen exists yet, so lookups
// answer null and the queue only remembers what was asked.

#include "MenuLib/MLScreen.h"

#include <cstdint>

class tPXAsset;
class pxcamera;
class tPXCursor;

class tMLMenuManager {
public:
    static tMLMenuManager* Get();
    void Update(float frameTime);
    void Draw();
    void SetSlotCursor(int32_t slot, tPXCursor* cursor);
    // Menu player slots and the pads that drive them (slots 0..7).
    void SetSlotHeld(int32_t slot, uint32_t bits);
    void SetSlotPressed(int32_t slot, uint32_t bits);
    void SetSlotPad(int32_t slot, int32_t pad);
    void SetSlotPadMask(int32_t slot, uint32_t mask);
    int32_t GetSlotPad(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotPad[slot] : -1; }
    uint32_t GetSlotPadMask(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotPadMask[slot] : 0; }
    uint32_t GetSlotHeld(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotHeld[slot] : 0; }
    // The 3D menu camera (the game cursor's ray starts at its position).
    pxcamera* GetCamera();
    float GetScale() const { return m_scale; }
    uint32_t UpdateCount() const { return m_updates; }

private:
    float m_scale = 1.0f;
    uint32_t m_updates = 0;
    tPXCursor* m_cursors[8] = {};
    int32_t m_slotPad[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t m_slotPadMask[8] = {};
    uint32_t m_slotHeld[8] = {};
    uint32_t m_slotPressed[8] = {};
};

// The current menu screen's name ("startmenu"...); empty while none is shown.
// Tests and the front end set it.
const char* MenuLib_GetCurrentScreenName();
void MenuLib_SetCurrentScreenName(const char* name);


void MenuLib_SetLayout(int32_t width, int32_t height, float horizontal, float vertical);
void MenuLib_QueueGoTo(tPXAsset* screen, int32_t argument, int32_t flag);
int32_t MenuLib_GetQueuedCount();
void MenuLib_GetLayout(int32_t out[4]);
