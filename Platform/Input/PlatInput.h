#pragma once
// Input devices (the DirectInput 8 role) over SDL2: the system keyboard and
// mouse and every SDL joystick, enumerated by class, opened, acquired while
// the application has the focus, and read as key events (DIK set-1 scan
// codes with time stamps), relative mouse counts or joystick states.
//
// Device state follows the SDL events as they enter SDL's queue (the window's
// pump, or SDL_PushEvent), so pushed events act exactly as real ones. Call
// Open, Poll and the readers from the main thread; events may arrive from any.

#include <cstdint>
#include <vector>

namespace plat::input {

// Device types (the low byte of a DirectInput device type).
enum : uint32_t { kTypeMouse = 18, kTypeKeyboard = 19, kTypeJoystick = 20, kTypeGamepad = 21 };

enum class DeviceClass { Keyboard, Pointer, GameController };

// Results of the device calls.
enum Result : int32_t {
    kOk = 0,
    kNoEffect = 1,         // polling a device that needs none
    kNotAcquired = -1,     // not acquired, or the application lacks the focus
    kInputLost = -2,       // the device went away (unplugged)
    kBufferOverflow = 2,   // key events were dropped: the buffer was full
};

struct DeviceInstance {
    int64_t id = -1;        // keyboard -1, mouse -2, joysticks their SDL instance id
    uint32_t type = 0;      // kType*
    char name[260] = {};
};

// The capabilities record (44 bytes as DIDEVCAPS).
struct Caps {
    uint32_t size = 44;
    uint32_t flags = 0;
    uint32_t devType = 0;
    uint32_t axes = 0;
    uint32_t buttons = 0;
    uint32_t povs = 0;
    uint32_t ffSamplePeriod = 0;
    uint32_t ffMinTimeResolution = 0;
    uint32_t firmwareRevision = 0;
    uint32_t hardwareRevision = 0;
    uint32_t ffDriverVersion = 0;
};
static_assert(sizeof(Caps) == 44);

// One buffered key event: scan code, 0x80 when pressed, time (ms), sequence.
struct KeyData {
    uint32_t offset = 0;
    uint32_t data = 0;
    uint32_t timeStamp = 0;
    uint32_t sequence = 0;
};

// The mouse since the previous read: movement counts (x right, y down,
// z wheel: 120 per notch away from the user) and eight buttons (0x80 down).
struct MouseState {
    int32_t x = 0, y = 0, z = 0;
    uint8_t buttons[8] = {};
};
static_assert(sizeof(MouseState) == 20);

// A joystick's state (272 bytes as DIJOYSTATE2): axes -1000..1000, hats in
// hundredths of a degree clockwise from up or 0xFFFFFFFF centred, buttons
// 0x80 down; the velocity and force words stay 0.
struct JoyState {
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    int32_t slider[2] = {};
    uint32_t pov[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t buttons[128] = {};
    int32_t extra[24] = {};
};
static_assert(sizeof(JoyState) == 272);

// Axis objects of a joystick, in the order the device lists them.
enum class AxisKind : uint32_t { X, Y, Z, Rx, Ry, Rz, Slider };
struct AxisObject {
    AxisKind kind = AxisKind::X;
    uint32_t usage = 0;   // HID usage (0x30 x .. 0x36 slider)
    uint32_t offset = 0;  // byte offset in JoyState
    char name[32] = {};
};

// Game controllers (type 21) share one layout: x, y the left stick, rx, ry
// the right stick, z and rz the left and right triggers (0..1000); buttons
// 0 A, 1 B, 2 X, 3 Y, 4 left shoulder, 5 right shoulder, 6 back, 7 start,
// 8 left stick, 9 right stick, 10 guide; hat 0 the direction pad.
constexpr uint32_t kGamepadButtons = 11;

// Starts SDL's joystick, controller and event parts and the event intake;
// false without SDL. Each successful Initialize is matched by one Shutdown;
// the last one closes every device still open and hands SDL's parts back.
bool Initialize();
void Shutdown();
bool IsInitialized();

// The attached devices of a class, with their names.
std::vector<DeviceInstance> Enumerate(DeviceClass deviceClass);

class Device {
public:
    virtual ~Device() = default;
    virtual uint32_t Type() const = 0;
    virtual const DeviceInstance& Instance() const = 0;
    virtual Caps GetCaps() const = 0;
    // Acquire fails while the application lacks the focus.
    virtual Result Acquire() = 0;
    virtual void Unacquire() = 0;
    virtual bool IsAcquired() const = 0;
    // Joysticks: kOk while attached, kInputLost once unplugged, until the same
    // device (by name and identity) is attached again. Others: kNoEffect.
    virtual Result Poll() { return kNoEffect; }
    // Keyboard: room for n buffered events (default 32).
    virtual void SetBufferSize(uint32_t) {}
    // Keyboard: takes up to max buffered events; the count, or a negative Result.
    virtual int32_t GetKeyData(KeyData*, int32_t) { return kNotAcquired; }
    virtual Result GetMouseState(MouseState*) { return kNotAcquired; }
    virtual Result GetJoyState(JoyState*) { return kNotAcquired; }
    virtual std::vector<AxisObject> Axes() const { return {}; }
    // Pads: both motors at strength 0..1 (0 stops them) until the next call.
    // Others, and pads without motors: kNoEffect.
    virtual Result SetRumble(float) { return kNoEffect; }
};

// Opens an enumerated device; null when it is gone or of no known type.
Device* Open(const DeviceInstance& instance);

// The application's focus: devices can be acquired only with it, and losing
// it unacquires them all. The window's focus events set it; tests may too.
void SetFocus(bool focused);
bool HasFocus();

// DIK set-1 scan code of an SDL scancode, 0 for keys without one.
uint32_t ScanCodeFromSdl(int32_t sdlScancode);
// A key's name as the system shows it ("Esc", "Left Shift", "["), or null.
const char* KeyName(uint32_t scanCode);
// The constant name of a scan code without its "DIK_" ("ESCAPE"), or null.
const char* ScanCodeConstantName(uint32_t scanCode);

}  // namespace plat::input
