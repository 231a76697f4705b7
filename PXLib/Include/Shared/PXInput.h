#pragma once
// The input manager: up to 16 ports (one per attached device), eight users
// (one per possible player) that build one input state record per frame
// from a binding table of 38 logical inputs, and the per-frame update.
//
// Logical inputs 0..25 are buttons (a value 0..1 and a bit in the button
// word); 26..37 are the twelve half-axes of three sticks. A binding names a
// control by id: 32 unbound, 33..69 virtual controls (the device's control
// map decides), 70 and above device ids (keyboard: scan code + 96).
// Main thread only.

#include <cstdint>

#include "PXCallBack.h"

namespace plat {
class Window;
struct WindowEvent;
}

constexpr int32_t kPXInputCount = 38;
constexpr int32_t kPXInputButtons = 26;
constexpr int32_t kPXInputPorts = 16;
constexpr int32_t kPXInputUsers = 8;
constexpr int32_t kPXInputUnbound = 32;

struct tPXInputState {
    uint8_t paramA = 0;
    uint8_t paramB = 0;
    uint8_t paramC = 0;
    uint8_t flags = 0;  // bit 0 pointer data present, bit 1 input 22 raised by the mouse
    uint32_t buttons = 0;
    int32_t stick1Angle = 0;  // 1/4096 of a turn
    float stick1Magnitude = 0.0f;
    int32_t stick2Angle = 0;
    float stick2Magnitude = 0.0f;
    float x1 = 0.0f, y1 = 0.0f, z1 = 0.0f;
    float x2 = 0.0f, y2 = 0.0f, z2 = 0.0f;
    float values[kPXInputCount] = {};
    uint8_t pointerActive = 0;
    float pointerX = 0.0f, pointerY = 0.0f;
    float pointerDX = 0.0f, pointerDY = 0.0f;
    float pointerScaleX = 0.0f, pointerScaleY = 0.0f;
    int32_t pointerRow = 0;
    int32_t reserved = 0;
};

struct tPXInputBindings {
    struct tEntry {
        int32_t control = kPXInputUnbound;
        int32_t port = 0;
    };
    tEntry entries[kPXInputCount];
};

// Passed to the connection callbacks.
struct tPXInputDeviceChange {
    uint32_t lostUsers = 0;
    uint32_t lostPorts = 0;
    uint32_t regainedUsers = 0;
    uint32_t regainedPorts = 0;
};

// A buffered key event of the keyboard.
struct tPXInputKeyEvent {
    uint32_t scanCode = 0;
    uint32_t down = 0;
    uint32_t timeStamp = 0;
    uint32_t reserved = 0;
};

extern tPXInputBindings tPXInput_DefaultBindings;

class tPXInput {
public:
    class tPort {
    public:
        virtual void SetRumble(float strength) = 0;
        virtual void Read(const tPXInputBindings& bindings, const int32_t* resolved, tPXInputState* out) = 0;
        virtual void SetIndex(int32_t index) = 0;
        virtual ~tPort() = default;
        virtual int32_t GetIndex() = 0;
        virtual tPXInputBindings GetDefaultBindings() = 0;
        virtual int32_t GetButtonCount() = 0;
        // 5 mouse, 3 keyboard, 2 joystick, 1 game pad, 0 none.
        virtual int32_t GetControllerType() = 0;
        virtual int32_t Query8() { return 0; }
        virtual void GetName(char* buffer, int32_t size) = 0;
        virtual void GetPortName(char* buffer, int32_t size) = 0;
        virtual bool IsConnected() = 0;
        virtual bool Query12() { return false; }
        virtual bool IsAcquired() = 0;
        virtual int32_t GetFirstPressed(float* value) = 0;
        virtual void SetBuffered(bool on, int32_t capacity) = 0;
        virtual int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent* events) = 0;
        // 0 up, 1 pressed, 2 repeat step, 4 held, 5 not bound.
        virtual int32_t GetKeyState(int32_t control) { (void)control; return 0; }
        virtual int32_t GetFirstRawPressed() = 0;
        virtual uint16_t GetChar() { return 0; }
        virtual const char* GetControlName(int32_t control) = 0;
        virtual bool Query21() { return false; }
        virtual void ClearState() {}
    };

    class tUser {
    public:
        virtual void SetIndex(int32_t index) = 0;
        virtual int32_t GetIndex() = 0;
        virtual ~tUser() = default;
        // Built at most once per frame; later calls return the same record.
        virtual const tPXInputState& GetState() = 0;
        virtual const tPXInputBindings& GetBindings() = 0;
        virtual void SetBindings(const tPXInputBindings& bindings) = 0;
        virtual void SetBuffered(bool on, int32_t capacity) = 0;
        virtual int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent* events) = 0;
        virtual void Rumble(float strength, int32_t durationMs) = 0;
        virtual void EnableRumble(bool on) = 0;
        virtual bool IsRumbleEnabled() = 0;
        // The user's mode flag, kept for whoever takes the user over (a
        // menu over the game saves and restores it); 0 at start.
        virtual uint8_t GetModeFlag() = 0;
        virtual void SetModeFlag(uint8_t flag) = 0;
        virtual void UpdateRumble() = 0;
        virtual bool IsConnected() = 0;
        virtual bool AnyPortQuery12() = 0;
        virtual bool SetAnalogMerge(bool on) = 0;
        virtual bool GetAnalogMerge() = 0;
        virtual const char* GetBindingName(uint64_t mask) = 0;
        virtual void SetParamA(float v) = 0;
        virtual void SetParamB(float v) = 0;
        virtual void SetParamC(int32_t v) = 0;
        virtual void SetPointerScales(float x, float y) = 0;
        virtual float GetParamA() = 0;
        virtual float GetParamB() = 0;
        virtual int32_t GetParamC() = 0;
        virtual float GetPointerScaleX() = 0;
        virtual float GetPointerScaleY() = 0;
    };

    virtual ~tPXInput() = default;
    // Null outside 0..7.
    virtual tUser* GetUser(int32_t index) = 0;
    // Null outside 0..15; a port without a device still answers.
    virtual tPort* GetPort(int32_t index) = 0;
    virtual tPXCallBackList* GetCallbackList() = 0;
    // Enumerates the devices again unless the previous call was the frame before.
    virtual void Refresh() = 0;

    static tPXInput* GetInstance();
    static bool Exists();
    // Deletes the manager (shutdown and tests); the next GetInstance makes a new one.
    static void Delete();
};

// Once per frame (end-of-frame callback): polls devices, reports connection
// changes, updates rumble and starts a new input frame.
void PXInput_Update();
// The engine's shut-down: clears the manager instance first, then destroys
// the given manager (null only clears the instance).
void PXInput_Shutdown(tPXInput* manager);
uint32_t PXInput_GetFrameCount();

// Keyboard-and-mouse merging (off at start).
void PXInput_SetMerge(bool on);
bool PXInput_GetMerge();
// While set, the window reports typed keys for text entry.
void PXInput_SetTextEntry(bool on);
bool PXInput_GetTextEntry();

// Ids 32..69 to the engine key id of the keyboard map; others unchanged.
int32_t PXKeyboard_MapKeyId(int32_t id);
// Appends a typed character (the oldest goes when 32 are waiting).
void PXKeyboard_PushChar(uint16_t character);

// The window procedure's input duties: typed characters and keys, mouse
// moves, buttons and wheel for the engine cursor, activation. Installed as a
// window handler while the manager exists.
int32_t PXInput_WindowProc(const plat::WindowEvent& event);
// Hands a mouse move, button, wheel or leave event to the engine cursor;
// false for other events.
bool PXInput_HandMouseToCursor(const plat::WindowEvent& event);
// Whether an input device drives the cursor (the window's mouse then does not).
bool PXInput_OwnsMouse();

// What input reads of the screen: the size of the virtual screen the cursor
// moves on and the window that shows the pointer. The screen installs its own
// when it opens or sizes itself; until then the screen is 640 x 480 without a
// window. Every member is set; a null one given to PXInput_SetScreen keeps
// that default.
struct tPXInputScreen {
    int32_t (*width)();
    int32_t (*height)();
    plat::Window* (*window)();
};
void PXInput_SetScreen(const tPXInputScreen& screen);
const tPXInputScreen& PXInput_GetScreen();
