#pragma once
// The menu manager: the stack of open screens (at most 32), the go-to queue
// of deferred screen changes (at most 8), the menu player slots and the
// per-frame update; and the navigation history's go-to path, which makes a
// screen current.

#include "MenuLib/MLScreen.h"

#include <cstdint>

class tPXAsset;
class pxcamera;
class tPXCursor;

class tMLMenuManager {
public:
    static constexpr int32_t kMaxScreens = 32;
    static constexpr int32_t kMaxQueued = 8;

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
    uint32_t GetSlotPressed(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotPressed[slot] : 0; }
    // The 3D menu camera (the game cursor's ray starts at its position).
    pxcamera* GetCamera();
    float GetScale() const { return m_scale; }
    uint32_t UpdateCount() const { return m_updates; }

    // The stack. Index -1 opens just above the current screen.
    void OpenScreen(tMLScreen* screen, int32_t index, int32_t openValue, void* openData, bool reopen);
    void CloseIndex(int32_t index);
    int32_t CloseScreen(tMLScreen* screen);
    int32_t FindScreen(const tMLScreen* screen) const;
    int32_t GetCurrentIndex() const;
    int32_t GetScreenCount() const { return m_count; }
    tMLScreen* GetScreen(int32_t index) const { return index >= 0 && index < m_count ? m_stack[index] : nullptr; }
    // The go-to queue; false when the entry was dropped or refused.
    bool QueueGoTo(tMLScreen* screen, int32_t argument, uint8_t flag);
    int32_t GetQueuedCount() const { return m_queued; }
    tMLScreen* GetQueued(int32_t i) const { return i >= 0 && i < m_queued ? m_queue[i].screen : nullptr; }
    void RunQueue();
    uint8_t GetGoToFlag() const { return m_goToFlag; }
    // Forgets every open screen, queued go-to and history record (tests).
    void Reset();

private:
    struct tQueued {
        tMLScreen* screen;
        int32_t argument;
        uint8_t flag;
    };
    float m_scale = 1.0f;
    uint32_t m_updates = 0;
    tPXCursor* m_cursors[8] = {};
    int32_t m_slotPad[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t m_slotPadMask[8] = {};
    uint32_t m_slotHeld[8] = {};
    uint32_t m_slotPressed[8] = {};
    tMLScreen* m_stack[kMaxScreens] = {};
    int32_t m_openValue[kMaxScreens] = {};
    void* m_openData[kMaxScreens] = {};
    int32_t m_count = 0;
    tQueued m_queue[kMaxQueued] = {};
    int32_t m_queued = 0;
    uint8_t m_goToFlag = 0;
};

// The navigation history's go-to path: leave the current screen, close it
// (unless the go-to opens a sub-screen) and enter the new one.
void MLHistory_GoTo(tMLScreen* screen, int32_t openValue, void* openData, bool silent);
void MLHistory_Enter(int32_t reason, tMLScreen* screen, int32_t openValue, void* openData);
void MLHistory_Leave(int32_t reason, tMLScreen* next);
tMLScreen* MenuLib_GetCurrentScreen();

// The current menu screen's name ("startmenu"...); empty while none is shown.
const char* MenuLib_GetCurrentScreenName();
// Names a current screen for code that runs without a loaded menu set
// (tests); a screen entered through the history takes precedence.
void MenuLib_SetCurrentScreenName(const char* name);

void MenuLib_SetLayout(int32_t width, int32_t height, float horizontal, float vertical);
void MenuLib_QueueGoTo(tPXAsset* screen, int32_t argument, int32_t flag);
int32_t MenuLib_GetQueuedCount();
void MenuLib_GetLayout(int32_t out[4]);
// The loading task "main": in the current group, builds the screen "main"
// (reading "Screens/main.xml"). 1 on success, -1 on failure.
int32_t MenuLib_ScreenTask();
