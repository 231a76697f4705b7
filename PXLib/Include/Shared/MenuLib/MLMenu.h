#pragma once
// The menu manager: the stack of open screens (at most 32), the go-to queue
// of deferred screen changes (at most 8), the menu player slots and the
// per-frame update; and the navigation history's go-to path, which makes a
// screen current.

#include "MenuLib/MLScreen.h"
#include "PX2D.h"
#include "PXCallBack.h"
#include "pmatrix.h"

#include <cstdint>

class tPXAsset;
class pxcamera;
class tPXCursor;
class tPXMaterial;

class tMLMenuManager {
public:
    static constexpr int32_t kMaxScreens = 32;
    static constexpr int32_t kMaxQueued = 8;

    static tMLMenuManager* Get();
    void Update(float frameTime);
    void Draw();
    // Menu player slots and the pads that drive them (slots 0..7). A slot's
    // listener (its cursor) is told the slot's pad whenever it changes.
    void SetSlotListener(int32_t slot, tPXCursor* listener);
    tPXCursor* GetSlotListener(int32_t slot) const { return slot >= 0 && slot < 8 ? m_cursors[slot] : nullptr; }
    // Set while the slot's pointer moved since its pad was last used.
    uint8_t GetSlotActivityByte(int32_t slot) const { return slot >= 0 && slot < 8 ? m_activity[slot] : 0; }
    void SetSlotHeld(int32_t slot, uint32_t bits);
    void SetSlotPressed(int32_t slot, uint32_t bits);
    void SetSlotPad(int32_t slot, int32_t pad);
    // Bit j set: pad j may drive the slot.
    void SetSlotInputMask(int32_t slot, uint32_t mask);
    void StampSlotActivity(int32_t slot);
    // Locked, no slot sees held or pressed bits; unlocked with a release
    // mask, the lock ends in the first pass with none of its buttons held.
    void SetInputLock(bool lock, uint32_t releaseMask);
    bool IsInputLocked() const { return m_inputLock != 0; }
    // Buttons held now stay unseen until released.
    void ResetSuppressMasks();
    // The per-frame input pass (run by the current screen's update): pads to
    // slots, lost and returning pads, held bits with auto-repeat, pressed bits.
    void ReadInput();
    int32_t GetSlotPad(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotPad[slot] : -1; }
    uint32_t GetSlotInputMask(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotPadMask[slot] : 0; }
    uint32_t GetSlotHeld(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotHeld[slot] : 0; }
    uint32_t GetSlotPressed(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotPressed[slot] : 0; }
    uint32_t GetSlotActivityTime(int32_t slot) const { return slot >= 0 && slot < 8 ? m_lastActivity[slot] : 0; }
    int32_t GetActiveSlotCount() const { return m_activeSlots; }
    void SetReportMask(uint32_t mask) { m_reportMask = mask; }
    void SetIgnoreDisconnection(bool on) { m_ignoreDisconnection = on ? 1 : 0; }
    // Buttons the screen's handlers want seen as pressed in the next pass.
    void InjectSlotBits(int32_t slot, uint32_t bits);
    // Fired by the input pass with a uint32_t* of slot bits.
    tPXCallBackList& GetPadLostList() { return m_padLostList; }
    tPXCallBackList& GetPadBackList() { return m_padBackList; }
    // Fired with an int32_t* of the slot whenever a slot's pad changes.
    tPXCallBackList& GetInputChangeList() { return m_inputChangeList; }
    // The 3D menu camera (the game cursor's ray starts at its position).
    pxcamera* GetCamera();
    // The world matrix that stands the menu canvas (its own units, top-left
    // origin, y down) at `depth` world units in front of the current camera:
    // a canvas point on the plane z = 0 shows where the menus' 2D draws it;
    // canvas z moves away from the camera. One matrix, overwritten by the
    // next call; the camera must have been made current.
    const msmatrix* GetScreenMatrix(float depth);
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
    int32_t GetOpenValue(int32_t index) const { return index >= 0 && index < m_count ? m_openValue[index] : 0; }
    // The go-to queue; false when the entry was dropped or refused.
    bool QueueGoTo(tMLScreen* screen, int32_t argument, uint8_t flag);
    int32_t GetQueuedCount() const { return m_queued; }
    tMLScreen* GetQueued(int32_t i) const { return i >= 0 && i < m_queued ? m_queue[i].screen : nullptr; }
    void RunQueue();
    uint8_t GetGoToFlag() const { return m_goToFlag; }
    // Forgets every open screen, queued go-to and history record, and the
    // slots' input state (tests).
    void Reset();
    // Closes every open screen and forgets the queued go-tos, the pop-ups and
    // the history; the slots keep their pads (a round leaving the menus).
    void CloseAllScreens();

private:
    struct tQueued {
        tMLScreen* screen;
        int32_t argument;
        uint8_t flag;
    };
    // Auto-repeat of one slot, in ticks of more than 25 ms.
    struct tRepeat {
        void* anchor = nullptr;
        void* control = nullptr;
        int32_t nextDelay = 18, countdown = 18, savedDelay = 18;
        uint32_t lastTick = 0;
    };
    void ReadPads();
    void TellListener(int32_t slot);
    void DismissToolTip();
    bool TakePad(int32_t slot);

    float m_scale = 1.0f;
    uint32_t m_updates = 0;
    tPXCursor* m_cursors[8] = {};
    int32_t m_slotPad[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t m_slotPadMask[8] = {};
    uint32_t m_slotHeld[8] = {};
    uint32_t m_slotPressed[8] = {};
    int32_t m_activeSlots = 1;
    uint32_t m_reportMask = 1;
    uint32_t m_lastActivity[8] = {};
    uint8_t m_activity[8] = {};
    uint8_t m_inputLock = 0;
    uint32_t m_releaseMask = 0;
    uint32_t m_suppress[8] = {};
    uint32_t m_filtered[8] = {};
    uint32_t m_injected[8] = {};
    uint32_t m_noRepeat = 0;
    uint8_t m_ignoreDisconnection = 0;
    uint32_t m_lost = 0;
    uint32_t m_lostCarry = 0;
    bool m_lostLatch = false;
    tRepeat m_repeat[8];
    tPXCallBackList m_padLostList, m_padBackList, m_inputChangeList;
    // The pad each slot's input last changed to.
    int32_t m_toldPad[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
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
// Steps back through the history (sub-screens to their parents, top-level
// records to the previous one's deepest screen); returns the steps taken.
// Without keepForward the records after the one reached are deleted; with
// keepOpen the screens left stay on the stack.
int32_t MLHistory_Back(bool keepForward, int32_t count, bool keepOpen);
// Back to the latest earlier record of the screen (the first record when
// the screen is not in the history).
int32_t MLHistory_BackTo(bool keepForward, tMLScreen* screen, bool keepOpen);
// Steps back over every record, from the current one down, whose screen
// the predicate holds for; returns the steps taken.
int32_t MLHistory_BackWhile(bool keepForward, bool (*holds)(tMLScreen* screen, void* user), void* user,
                            bool keepOpen);
// All: every stacked screen refreshes in the next update; otherwise the
// current screen refreshes once.
void MenuLib_RequestRefresh(bool all);
// The records (tests and debug views): their count, the current one's index
// and each one's screen.
int32_t MLHistory_GetRecordCount();
int32_t MLHistory_GetCurrentRecord();
tMLScreen* MLHistory_GetRecordScreen(int32_t record);
tMLScreen* MenuLib_GetCurrentScreen();
// The menus' masked 2D material "//MenuLib/2DMaterials/2DTexturedAlpha": a
// picture on texture stage 0 cut by a mask on stage 1 (videos with an alpha
// bitmap). Built on first use; null without the material system.
tPXMaterial* MenuLib_Get2DAlphaMaterial();
// The loaded screen at a path, or null. The asset pool keeps it; the caller
// holds no reference.
tMLScreen* MenuLib_FindScreen(const char* path);
// The loaded screen at a path reads its data again and lays itself out once
// in its next update; false when no screen is loaded there.
bool MenuLib_RefreshScreen(const char* path);
// How the current screen was entered: 0 a go-to, 2 a step back through the
// history.
int32_t MenuLib_GetEntryMode();

// The current menu screen's name ("startmenu"...); empty while none is shown.
const char* MenuLib_GetCurrentScreenName();
// Names a current screen for code that runs without a loaded menu set
// (tests); a screen entered through the history takes precedence.
void MenuLib_SetCurrentScreenName(const char* name);

// One pad as the menu slots read it: pad j is the input manager's user j.
struct tMLPadRead {
    bool connected = false;
    bool analogue = false;  // values give how far each button is pushed
    uint8_t flags = 0;      // the input state's flag byte
    uint32_t buttons = 0;
    float values[32] = {};
};
class tMLPadSource {
public:
    virtual ~tMLPadSource() = default;
    // False when the pad has no state at all.
    virtual bool Read(int32_t pad, tMLPadRead* out) = 0;
    virtual void StopRumble(int32_t pad) = 0;
};
// The pads the slots read (null: the input manager's users).
void MenuLib_SetPadSource(tMLPadSource* source);

void MenuLib_SetLayout(int32_t width, int32_t height, float horizontal, float vertical);
void MenuLib_QueueGoTo(tPXAsset* screen, int32_t argument, int32_t flag);
int32_t MenuLib_GetQueuedCount();
void MenuLib_GetLayout(int32_t out[4]);
// The screens draw flat: the canvas (roots at its top-left corner, the
// layout's size) stretched over the screen rectangle of the 2D layer.
tPX2DCanvas MenuLib_GetDrawCanvas();
// The developer key (F9) of the menus: the next menu update opens the
// developer menu through `open` (the developer pages install it; null: the
// key does nothing). The menus do not advance while it is open.
constexpr uint32_t kMLDebugMenuKey = 0x78;
void MenuLib_SetDebugMenu(void (*open)());
// What the key does, for whoever has no keyboard (tests).
void MenuLib_RequestDebugMenu();
// The loading task "main": in the current group, builds the screen "main"
// (reading "Screens/main.xml"). 1 on success, -1 on failure.
int32_t MenuLib_ScreenTask();

class tPXWorldNode_Base;
class tPXWorldNode_List;
// The menu world: every open screen's world node is a member while the
// screen is on the stack; the manager's draw submits it under the 2D. It
// stands in the asset tree as "//menulib/World".
tPXWorldNode_List* MenuLib_GetWorld();
// Submits one world node to the sort bins for a camera.
void MenuLib_SubmitNode(tPXWorldNode_Base* node, pxcamera* camera, uint8_t drawByte);
// The milliseconds of the running menu frame.
float MLMenu_GetFrameMilliseconds();
