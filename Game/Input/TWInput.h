#pragma once
// The game's input: eight player input objects over the input users, the
// menu and game keyboard tables and the mouse table, the controller slots
// the front end lists, the menu pad and the reaction to a lost controller.
// Main thread only.

#include "Game/Input/TWCursor.h"
#include "Game/settings/TWControllerSlot.h"
#include "PXInput.h"
#include "pvector.h"

#include <cstdint>

// A player's input as the golfer, swing, cameras and HUD read it.
class tCGIPlayer {
public:
    virtual ~tCGIPlayer() = default;
    virtual bool IsConnected() = 0;
    virtual uint8_t GetCursor(float* x, float* y) = 0;
    virtual uint32_t GetPressed() = 0;
    virtual uint32_t GetHeld() = 0;
    virtual int32_t Query5() { return 0; }
    virtual bool GetStick(int32_t index, float* x, float* y) = 0;
};

class tTWInput : public tCGIPlayer {
public:
    explicit tTWInput(uint32_t device);
    bool IsConnected() override { return m_connected != 0; }
    uint8_t GetCursor(float* x, float* y) override;
    uint32_t GetPressed() override { return m_buttons & ~m_previousButtons; }
    uint32_t GetHeld() override { return m_buttons; }
    bool GetStick(int32_t index, float* x, float* y) override;
    virtual void RefreshConnected();
    virtual float GetStickMagnitude(int32_t index);
    virtual float GetStickAngle(int32_t index);

    void Update();
    // The controller's engine input user vibrates at strength 0..1 for the
    // duration when its vibration is on; otherwise nothing.
    virtual void Rumble(float strength, int32_t durationMs);
    uint32_t GetDevice() const { return m_device; }
    int32_t GetControlType() const { return m_controlType; }
    void SetControlType(int32_t type) { m_controlType = type; }
    void SetAnalogMerge(bool on);
    float GetValue(uint32_t mask) const;
    float GetInputValue(int32_t input) const { return input >= 0 && input < kPXInputCount ? m_values[input] : 0.0f; }
    bool IsAcceptPressed();
    bool IsAcceptHeld();
    bool IsBackPressed();

    // Null outside 0..7 or before TWInput_CreateAll.
    static tTWInput* Get(int32_t index);

private:
    uint32_t m_device = 0;
    uint32_t m_buttons = 0;
    uint32_t m_previousButtons = 0;
    float m_values[kPXInputCount] = {};
    float m_x1 = 0.0f, m_x2 = 0.0f, m_y1 = 0.0f, m_y2 = 0.0f;
    pvector m_vector;
    uint8_t m_connected = 0;
    uint8_t m_portFlag = 0;
    float m_cursorX = 0.0f, m_cursorY = 0.0f;
    uint8_t m_byte1 = 0;
    int32_t m_controlType = 1;
};

void TWInput_Init();
void TWInput_CreateAll();
void TWInput_UpdateAll();
void TWInput_ApplyMenuBindings();
void TWInput_ApplyGameBindings();
void TWInput_SetKeyboardGameBindings(const tPXInputBindings& table);
const tPXInputBindings& TWInput_GetGameKeyboardTable();
const tPXInputBindings& TWInput_GetMenuKeyboardTable();
const tPXInputBindings& TWInput_GetMouseTable();
void TWInput_SaveUserBindings();

void TWInput_RefreshControllerSlots(int32_t force);
const tTWControllerSlot& TWInput_FindControllerSlot(int32_t pad);
// Null outside the list.
const tTWControllerSlot* TWInput_GetControllerSlot(int32_t index);
int32_t TWInput_GetControllerSlotCount();
const char* TWInput_GetControllerSlotName(int32_t index);
int32_t TWInput_FindPadByType(int32_t type);
bool TWInput_IsPadConnected(int32_t pad);

void TWInput_SetMenuPad(int32_t pad, int32_t force);
int32_t TWInput_GetMenuPad();
void TWInput_SelectActiveController();
bool TWInput_IsPlayerPad(int32_t pad);
bool TWInput_IsPadActive(int32_t pad);
bool TWInput_IsShiftHeld();
// The pad is a game pad or joystick (not the keyboard or mouse).
bool TWInput_IsGamePad(int32_t pad);
// The port of the keyboard the game's key table reads.
tPXInput::tPort* TWInput_GetKeyboardPort();
void TWInput_SetAllLost(int32_t flag);
void TWInput_OnControllerLost(uint32_t lostMask);

bool TWInput_AnyAcceptPressed();
bool TWInput_AnyAcceptHeld();
bool TWInput_AnyBackPressed();
int32_t TWInput_FindDeviceWithPressed(uint32_t mask);
void TWInput_EnableRumbleAll(int32_t flag);
bool TWInput_CallScript(const char* path, int32_t value);
bool TWInput_CallScriptText(const char* path, int32_t value, const char* text);
void TWInput_OnMenuScreen(int32_t flag);
void TWInput_OnResultState(int32_t flag);

// Front-end bytes: the controller-assignment mode and the controller the
// controller screen is for.
void TWInput_SetAssignmentMode(int32_t on);
// While on, every controller the refresh finds acts on the menus as its own
// menu player, the one numbered by its port (the player-slot screen).
void TWInput_SetSlotAutoAssign(bool on);
bool TWInput_IsSlotAutoAssign();
// The menu pad goes back to the active controller.
void TWInput_RestoreMenuPad();
// The game's input hook: nothing on this platform.
void TWInput_SetGameInputHook(bool on);

// Input bits held by user `port` (the start-up screens poll the skip buttons).
uint32_t TWInput_GetHeld(int32_t port);

// Forgets everything (tests): input objects, tables, slots, menu pad.
void TWInput_ResetForTests();
