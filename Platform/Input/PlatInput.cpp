/*
 * Turns SDL2 events into device state that callers read on demand. Initialize installs Watch as an
 * event watch; it files input into the one Shared block under its lock, and the Keyboard, Mouse
 * and Pad objects made by Open read that block under the same lock. Keyboard and mouse input is
 * recorded only while that device is acquired, whereas an open pad's state follows its events once
 * Attach has registered it. The order of use is Initialize, Enumerate, Open, Acquire, then reads.
 * SDL joystick calls stay outside the lock, because Watch takes it from inside SDL.
 */
#include "Platform/Input/PlatInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace plat::input {
namespace {

constexpr int64_t kKeyboardId = -1;
constexpr int64_t kMouseId = -2;

// What the event intake keeps for one open joystick.
struct PadShared {
    // Chooses which SDL event family may write the state: controller events when true, raw
    // joystick events when false.
    bool controller = false;
    // Cleared by Watch on removal; the entry itself stays in the map until the owning Pad
    // detaches.
    bool attached = true;
    JoyState state;
};

// The fields are read and written with the lock held. The mutex is not recursive, so helpers that
// take a Shared& rely on the caller's lock and must not lock again.
struct Shared {
    std::mutex lock;
    // Starts true, so devices can be acquired before any focus event has arrived.
    bool focused = true;
    // Keyboard
    bool keyboardAcquired = false;
    uint8_t keys[256] = {};
    std::deque<KeyData> keyBuffer;
    uint32_t keyCapacity = 32;
    bool keyOverflow = false;
    // Advances only when an event is stored, and is not reset when the buffer is cleared, so
    // numbers keep rising across acquisitions.
    uint32_t keySequence = 0;
    // Mouse
    bool mouseAcquired = false;
    MouseState mouse;
    // Buttons that went down since the state was last read: a click whose
    // press and release both fall between two reads still shows as down once.
    uint8_t mousePressed[8] = {};
    // Joysticks by SDL instance id
    std::map<int32_t, PadShared> pads;
};

Shared& S()
{
    // A function-local static is constructed once even when the first callers are on different
    // threads.
    static Shared* shared = new Shared;  // lives to the end: the watch may run late
    return *shared;
}

bool g_initialized = false;
// Neither this count nor g_initialized is covered by Shared's lock, so Initialize and Shutdown
// must not run at the same time.
int g_users = 0;  // Initialize calls not yet matched by Shutdown

int32_t ScaleAxis(int32_t v)
{
    // Maps SDL's 16-bit range to -1000..1000, truncating toward zero: 16384 gives 500. The
    // negative end reaches one step further than the positive, and -32768 still gives -1000. The
    // 64-bit product keeps larger inputs from overflowing.
    return std::clamp(int32_t(int64_t(v) * 1000 / 32767), -1000, 1000);
}

int32_t ScaleTrigger(int32_t v)
{
    // Triggers rest at 0 and have no negative half, so values below zero count as released.
    return std::clamp(int32_t(int64_t(std::max(v, 0)) * 1000 / 32767), 0, 1000);
}

uint32_t HatFromSdl(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    // Centred lands here, and so do impossible pairs such as up with down.
    default: return 0xFFFFFFFFu;
    }
}

int32_t* JoyAxis(JoyState& s, int index)
{
    // The order matches AxisKind, with the two sliders at 6 and 7. An index outside 0..7 yields
    // null, which Watch uses to drop surplus axes.
    int32_t* axes[8] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.slider[0], &s.slider[1]};
    return index >= 0 && index < 8 ? axes[index] : nullptr;
}

// The fixed controller layout: SDL controller axis -> state field.
void SetControllerAxis(JoyState& s, int axis, int32_t value)
{
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: s.x = ScaleAxis(value); break;
    case SDL_CONTROLLER_AXIS_LEFTY: s.y = ScaleAxis(value); break;
    case SDL_CONTROLLER_AXIS_RIGHTX: s.rx = ScaleAxis(value); break;
    case SDL_CONTROLLER_AXIS_RIGHTY: s.ry = ScaleAxis(value); break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: s.z = ScaleTrigger(value); break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: s.rz = ScaleTrigger(value); break;
    default: break;
    }
}

// Controller buttons 0..10 keep their places; the direction pad drives hat 0.
void SetControllerButton(JoyState& s, int button, bool down)
{
    // This bound relies on SDL numbering its non-direction buttons 0..10; the direction pad
    // follows from 11 and is handled below.
    if (button >= 0 && button < int(kGamepadButtons)) {
        static constexpr int kOrder[kGamepadButtons] = {
            SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
            SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
            SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
            SDL_CONTROLLER_BUTTON_GUIDE};
        // The position in kOrder is the index in the state. SDL's left shoulder is button 9, for
        // example, but is stored as button 4.
        for (uint32_t i = 0; i < kGamepadButtons; ++i)
            if (kOrder[i] == button)
                s.buttons[i] = down ? 0x80 : 0;
    }
    // The pad's direction bits live in buttons 124..127 so the hat can be rebuilt.
    int bit = -1;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: bit = 0; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: bit = 1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: bit = 2; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: bit = 3; break;
    // Buttons other than the direction pad leave the hat untouched.
    default: return;
    }
    s.buttons[124 + bit] = down ? 0x80 : 0;
    // SDL reports each direction as a separate button, so the hat is rebuilt from all four stored
    // bits after every change. Up and right held together give 4500; letting go of up then leaves
    // 9000.
    uint8_t hat = 0;
    if (s.buttons[124])
        hat |= SDL_HAT_UP;
    if (s.buttons[125])
        hat |= SDL_HAT_RIGHT;
    if (s.buttons[126])
        hat |= SDL_HAT_DOWN;
    if (s.buttons[127])
        hat |= SDL_HAT_LEFT;
    s.pov[0] = HatFromSdl(hat);
}

// Used on focus loss with the lock already held. It leaves mousePressed alone: both acquisition
// flags are dropped as well, and the next Acquire clears it through Mouse::Clear before a read can
// see it.
void ReleaseKeys(Shared& s)
{
    std::memset(s.keys, 0, sizeof s.keys);
    s.keyBuffer.clear();
    s.mouse = MouseState{};
}

// SDL calls this on whichever thread adds the event, before the application takes it from the
// queue. The lock is held for the whole call, so nothing in here may call back into a function
// that locks Shared.
int SDLCALL Watch(void*, SDL_Event* e)
{
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    switch (e->type) {
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            s.focused = true;
        else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            s.focused = false;
            // Releases may go to another window while the focus is away, so held keys are dropped
            // here. Regaining the focus does not restore acquisition; the caller has to Acquire
            // again.
            s.keyboardAcquired = s.mouseAcquired = false;
            ReleaseKeys(s);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The code indexes keys directly, so it must stay below 256; 0 marks a key without a scan
        // code.
        const uint32_t code = ScanCodeFromSdl(e->key.keysym.scancode);
        // Auto-repeat is dropped, so holding a key down yields one press event.
        if (!s.keyboardAcquired || !code || e->key.repeat)
            break;
        const uint8_t data = e->type == SDL_KEYDOWN ? 0x80 : 0;
        s.keys[code] = data;
        // When the buffer is full the newest event is dropped and the older ones stay, but the key
        // table above has already been updated.
        if (s.keyBuffer.size() < s.keyCapacity)
            s.keyBuffer.push_back(KeyData{code, data, e->key.timestamp, s.keySequence++});
        else
            s.keyOverflow = true;
        break;
    }
    case SDL_MOUSEMOTION:
        // Motion that SDL synthesises from touch input is left out of the counts.
        if (s.mouseAcquired && e->motion.which != SDL_TOUCH_MOUSEID) {
            // Movement adds up until GetMouseState takes it: two events of 3 and 4 read as 7.
            s.mouse.x += e->motion.xrel;
            s.mouse.y += e->motion.yrel;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!s.mouseAcquired)
            break;
        static constexpr int kButtons[9] = {-1, 0, 2, 1, 3, 4, 5, 6, 7};  // SDL 1 left, 2 middle, 3 right
        // The table swaps middle and right, so SDL button 3 is stored at index 1. Button 0 and
        // anything above 8 become -1 and are ignored.
        const int b = e->button.button < 9 ? kButtons[e->button.button] : -1;
        if (b >= 0) {
            s.mouse.buttons[b] = e->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
            // A release ORs in 0, so the press stays latched until the next read.
            s.mousePressed[b] |= s.mouse.buttons[b];
        }
        break;
    }
    case SDL_MOUSEWHEEL:
        // A flipped wheel reports the opposite sign, so it is negated first: one notch away from
        // the user gives 120 either way.
        if (s.mouseAcquired)
            s.mouse.z += (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y) * 120;
        break;
    case SDL_CONTROLLERAXISMOTION: {
        auto it = s.pads.find(e->caxis.which);
        // SDL also sends raw joystick events for a device opened as a controller. Testing the flag
        // here and in the joystick cases keeps raw axis and button numbers from overwriting the
        // fixed layout.
        if (it != s.pads.end() && it->second.controller)
            SetControllerAxis(it->second.state, e->caxis.axis, e->caxis.value);
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        auto it = s.pads.find(e->cbutton.which);
        if (it != s.pads.end() && it->second.controller)
            SetControllerButton(it->second.state, e->cbutton.button, e->type == SDL_CONTROLLERBUTTONDOWN);
        break;
    }
    case SDL_JOYAXISMOTION: {
        auto it = s.pads.find(e->jaxis.which);
        if (it != s.pads.end() && !it->second.controller)
            if (int32_t* a = JoyAxis(it->second.state, e->jaxis.axis))
                *a = ScaleAxis(e->jaxis.value);
        break;
    }
    case SDL_JOYHATMOTION: {
        auto it = s.pads.find(e->jhat.which);
        // JoyState has room for four hats; later ones are ignored.
        if (it != s.pads.end() && !it->second.controller && e->jhat.hat < 4)
            it->second.state.pov[e->jhat.hat] = HatFromSdl(e->jhat.value);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        auto it = s.pads.find(e->jbutton.which);
        if (it != s.pads.end() && !it->second.controller && e->jbutton.button < 128)
            it->second.state.buttons[e->jbutton.button] = e->type == SDL_JOYBUTTONDOWN ? 0x80 : 0;
        break;
    }
    case SDL_JOYDEVICEREMOVED: {
        // For a removal, which is the instance id, the same key the map uses. The SDL handle stays
        // open until Pad::Detach.
        auto it = s.pads.find(e->jdevice.which);
        if (it != s.pads.end())
            it->second.attached = false;
        break;
    }
    default:
        break;
    }
    // SDL ignores what an event watch returns; the event goes on to the queue regardless.
    return 1;
}

// The system keyboard and mouse: one acquisition flag each in the shared
// state, cleared with the device's state when let go.
class SystemDevice : public Device {
public:
    // The member pointer selects the flag in Shared. Acquisition therefore belongs to the kind of
    // device: two Keyboard objects share one flag, and destroying either unacquires both.
    SystemDevice(const DeviceInstance& i, bool Shared::*acquired) : instance_(i), acquired_(acquired) {}
    const DeviceInstance& Instance() const override { return instance_; }
    Result Acquire() override
    {
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.focused)
            return kNotAcquired;
        // Clears only on the change from unacquired to acquired, so calling Acquire again does not
        // throw away input still waiting to be read.
        if (!(s.*acquired_))
            Clear(s);
        s.*acquired_ = true;
        return kOk;
    }
    void Unacquire() override
    {
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        s.*acquired_ = false;
        Clear(s);
    }
    bool IsAcquired() const override
    {
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        return s.*acquired_;
    }

protected:
    // Called with the lock held; an override must not lock again.
    virtual void Clear(Shared& s) = 0;

private:
    DeviceInstance instance_;
    bool Shared::*acquired_;
};

class Keyboard final : public SystemDevice {
public:
    explicit Keyboard(const DeviceInstance& i) : SystemDevice(i, &Shared::keyboardAcquired) {}
    // Done here and not in the base destructor, because Unacquire calls the virtual Clear, which
    // by then would no longer reach the override.
    ~Keyboard() override { Unacquire(); }
    uint32_t Type() const override { return kTypeKeyboard; }
    Caps GetCaps() const override
    {
        Caps c;
        c.devType = kTypeKeyboard;
        c.buttons = 128;
        return c;
    }
    void SetBufferSize(uint32_t n) override
    {
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        // Shrinking does not discard events already stored; new ones are refused until reads bring
        // the count below n. With 0 nothing is buffered.
        s.keyCapacity = n;
    }
    int32_t GetKeyData(KeyData* out, int32_t max) override
    {
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.keyboardAcquired)
            return kNotAcquired;
        int32_t n = 0;
        // Hands out the oldest events first and removes them; whatever exceeds max waits for the
        // next call.
        while (n < max && !s.keyBuffer.empty()) {
            out[n++] = s.keyBuffer.front();
            s.keyBuffer.pop_front();
        }
        s.keyOverflow = false;
        return n;
    }

private:
    void Clear(Shared& s) override
    {
        std::memset(s.keys, 0, sizeof s.keys);
        s.keyBuffer.clear();
    }
};

class Mouse final : public SystemDevice {
public:
    explicit Mouse(const DeviceInstance& i) : SystemDevice(i, &Shared::mouseAcquired) {}
    ~Mouse() override { Unacquire(); }
    uint32_t Type() const override { return kTypeMouse; }
    Caps GetCaps() const override
    {
        Caps c;
        c.devType = kTypeMouse;
        c.axes = 3;
        c.buttons = 8;
        return c;
    }
    Result GetMouseState(MouseState* out) override
    {
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.mouseAcquired)
            return kNotAcquired;
        *out = s.mouse;
        // A click that began and ended since the last read has buttons 0 but mousePressed 0x80, so
        // this read reports it down and the next one reports it up.
        for (int b = 0; b < 8; ++b)
            out->buttons[b] |= s.mousePressed[b];
        std::memset(s.mousePressed, 0, sizeof s.mousePressed);
        // Only the movement is reset; the button states persist, so a held button keeps reading as
        // down.
        s.mouse.x = s.mouse.y = s.mouse.z = 0;
        return kOk;
    }

private:
    void Clear(Shared& s) override
    {
        s.mouse = MouseState{};
        std::memset(s.mousePressed, 0, sizeof s.mousePressed);
    }
};

class Pad final : public Device {
public:
    Pad(const DeviceInstance& i, int deviceIndex) : instance_(i)
    {
        // Kept for Reattach, which needs the identity after the device has gone and its index
        // means nothing.
        guid_ = SDL_JoystickGetDeviceGUID(deviceIndex);
        Attach(deviceIndex);
    }
    ~Pad() override { Detach(); }
    uint32_t Type() const override { return instance_.type; }
    const DeviceInstance& Instance() const override { return instance_; }
    // The constructor cannot report failure, so Open tests this and deletes the pad when it is
    // false.
    bool Opened() const { return joystick_ != nullptr; }
    Caps GetCaps() const override
    {
        Caps c;
        c.devType = instance_.type;
        c.axes = uint32_t(axes_.size());
        c.buttons = buttons_;
        c.povs = povs_;
        return c;
    }
    Result Acquire() override
    {
        // Runs before the lock is taken, since both calls take it themselves.
        if (!Attached() && !Reattach())
            return kInputLost;
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.focused)
            return kNotAcquired;
        acquired_ = true;
        return kOk;
    }
    void Unacquire() override { acquired_ = false; }
    bool IsAcquired() const override { return acquired_; }
    Result Poll() override
    {
        if (!Attached()) {
            // Dropped even when Reattach succeeds. After a replug Poll returns kNotAcquired, which
            // tells the caller to Acquire again before reading.
            acquired_ = false;
            if (!Reattach())
                return kInputLost;
        }
        return acquired_ ? kOk : kNotAcquired;
    }
    Result GetJoyState(JoyState* out) override
    {
        // Attached has found the map entry, and only this pad's own Detach erases it, so the
        // lookup below does not create an empty one.
        if (!acquired_ || !Attached())
            return kNotAcquired;
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        *out = s.pads[sdlId_].state;
        return kOk;
    }
    std::vector<AxisObject> Axes() const override { return axes_; }
    Result SetRumble(float strength) override
    {
        if (!Attached())
            return kInputLost;
        // Rounds to nearest: 0.5 gives 32768, and 1.0 gives 65535.5, which truncates to 65535.
        // Out-of-range strengths are clamped first so the cast cannot wrap.
        const Uint16 level = Uint16(std::clamp(strength, 0.0f, 1.0f) * 65535.0f + 0.5f);
        // The engine stops the motors itself; SDL's own limit is the longest
        // it allows.
        const Uint32 duration = level ? 0xFFFFu : 0u;
        const int done = controller_ ? SDL_GameControllerRumble(controller_, level, level, duration)
                                     : SDL_JoystickRumble(joystick_, level, level, duration);
        return done == 0 ? kOk : kNoEffect;
    }

private:
    bool Attached() const
    {
        // SDL is asked before our lock is taken, the same order Reattach needs. A null handle ends
        // the test early, as after Detach.
        if (!joystick_ || !SDL_JoystickGetAttached(joystick_))
            return false;
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.pads.find(sdlId_);
        return it != s.pads.end() && it->second.attached;
    }

    // Opens the device and fills a local PadShared, publishing it under the lock only when
    // complete. On failure joystick_ stays null, which is how Opened and Reattach notice.
    void Attach(int deviceIndex)
    {
        const bool controller = instance_.type == kTypeGamepad;
        PadShared shared;
        shared.controller = controller;
        // Reattach comes through here again, so the old list must go or the axes would be listed
        // twice.
        axes_.clear();
        if (controller) {
            controller_ = SDL_GameControllerOpen(deviceIndex);
            if (!controller_)
                return;
            // Borrowed from the controller, which owns it; Detach closes only the controller in
            // this case.
            joystick_ = SDL_GameControllerGetJoystick(controller_);
            // SDL reports changes only, so the current positions are read now; otherwise a stick
            // already held over would read as centred until it moved.
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
                SetControllerAxis(shared.state, a, SDL_GameControllerGetAxis(controller_, SDL_GameControllerAxis(a)));
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
                SetControllerButton(shared.state, b, SDL_GameControllerGetButton(controller_, SDL_GameControllerButton(b)));
            static constexpr AxisKind kKinds[6] = {AxisKind::X, AxisKind::Y, AxisKind::Z,
                                                   AxisKind::Rx, AxisKind::Ry, AxisKind::Rz};
            static constexpr const char* kNames[6] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation",
                                                      "Z Rotation"};
            for (int k = 0; k < 6; ++k)
                axes_.push_back(MakeAxis(kKinds[k], kNames[k], 0));
            buttons_ = kGamepadButtons;
            povs_ = 1;
        } else {
            joystick_ = SDL_JoystickOpen(deviceIndex);
            if (!joystick_)
                return;
            // Capped at the eight fields JoyAxis knows, so its result is not null in the loop. An
            // error count of -1 skips the loop.
            const int count = std::min(SDL_JoystickNumAxes(joystick_), 8);
            for (int a = 0; a < count; ++a) {
                *JoyAxis(shared.state, a) = ScaleAxis(SDL_JoystickGetAxis(joystick_, a));
                char name[32];
                // Axes 0..5 are named by their index and the last two restart as sliders: axis 6
                // becomes "Slider 0".
                std::snprintf(name, sizeof name, a < 6 ? "Axis %d" : "Slider %d", a < 6 ? a : a - 6);
                axes_.push_back(MakeAxis(a < 6 ? AxisKind(a) : AxisKind::Slider, name, uint32_t(a < 6 ? 0 : a - 6)));
            }
            buttons_ = uint32_t(std::clamp(SDL_JoystickNumButtons(joystick_), 0, 128));
            for (uint32_t b = 0; b < buttons_; ++b)
                shared.state.buttons[b] = SDL_JoystickGetButton(joystick_, int(b)) ? 0x80 : 0;
            povs_ = uint32_t(std::clamp(SDL_JoystickNumHats(joystick_), 0, 4));
            for (uint32_t h = 0; h < povs_; ++h)
                shared.state.pov[h] = HatFromSdl(SDL_JoystickGetHat(joystick_, int(h)));
        }
        sdlId_ = SDL_JoystickInstanceID(joystick_);
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        // From here on Watch finds the pad and applies its events.
        s.pads[sdlId_] = shared;
    }

    static AxisObject MakeAxis(AxisKind kind, const char* name, uint32_t slider)
    {
        AxisObject a;
        a.kind = kind;
        a.usage = 0x30 + uint32_t(kind == AxisKind::Slider ? 6 : uint32_t(kind));
        // Must match the field order of JoyState: six 4-byte axes, then the sliders from byte 24.
        // Rz, kind 5, gets offset 20 and slider 1 gets 28.
        a.offset = kind == AxisKind::Slider ? 24 + 4 * slider : 4 * uint32_t(kind);
        std::snprintf(a.name, sizeof a.name, "%s", name);
        return a;
    }

    void Detach()
    {
        if (joystick_) {
            Shared& s = S();
            {
                // The lock is released before closing, because closing takes SDL's joystick lock
                // and Watch takes ours while SDL holds that one.
                std::lock_guard<std::mutex> hold(s.lock);
                s.pads.erase(sdlId_);
            }
            if (controller_)
                SDL_GameControllerClose(controller_);
            else
                SDL_JoystickClose(joystick_);
        }
        // Nulling both handles makes a second Detach harmless, as when the destructor follows a
        // failed Reattach.
        controller_ = nullptr;
        joystick_ = nullptr;
    }

    // The same device plugged in again comes back under a new SDL id.
    bool Reattach()
    {
        // Removes this pad's own map entry first, so an id found in the map below must belong to
        // another Pad.
        Detach();
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
            const char* name = SDL_JoystickNameForIndex(i);
            const bool controller = SDL_IsGameController(i) == SDL_TRUE;
            // Two units of the same model can share a GUID, so the name and the map check below
            // narrow the match further.
            if (std::memcmp(&g, &guid_, sizeof g) != 0 || controller != (instance_.type == kTypeGamepad))
                continue;
            // Enumerate stored the controller name for controllers, so the comparison has to use
            // the same source.
            if (controller)
                name = SDL_GameControllerNameForIndex(i);
            if (!name || std::strcmp(name, instance_.name) != 0)
                continue;
            // Ask SDL before taking our lock: SDL calls the event watch
            // (which takes it) while holding its own joystick lock.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            {
                Shared& s = S();
                std::lock_guard<std::mutex> hold(s.lock);
                if (s.pads.count(id))
                    continue;  // another device of ours has it
            }
            Attach(i);
            // If opening failed, the search goes on with the next matching device.
            if (joystick_)
                return true;
        }
        return false;
    }

    DeviceInstance instance_;
    SDL_JoystickGUID guid_{};
    SDL_GameController* controller_ = nullptr;
    SDL_Joystick* joystick_ = nullptr;
    int32_t sdlId_ = -1;
    bool acquired_ = false;
    std::vector<AxisObject> axes_;
    uint32_t buttons_ = 0;
    uint32_t povs_ = 0;
};

}  // namespace

bool Initialize()
{
    // Later calls only add a user; SDL is started and the watch installed once.
    if (g_initialized) {
        ++g_users;
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    SDL_AddEventWatch(&Watch, nullptr);
    g_initialized = true;
    g_users = 1;
    return true;
}

void Shutdown()
{
    // With two users the first call lowers the count to 1 and returns, and the second reaches 0
    // and shuts down. Without a prior Initialize the count is not touched.
    if (!g_initialized || --g_users > 0)
        return;
    // Removed before SDL's parts close, so events raised during closing no longer reach Watch.
    SDL_DelEventWatch(&Watch, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    g_initialized = false;
    // The last part handed back: SDL frees what it keeps for them.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

bool IsInitialized()
{
    return g_initialized;
}

std::vector<DeviceInstance> Enumerate(DeviceClass deviceClass)
{
    std::vector<DeviceInstance> out;
    if (!g_initialized)
        return out;
    DeviceInstance d;
    switch (deviceClass) {
    case DeviceClass::Keyboard:
        // Keyboard and mouse are fixed entries with negative ids of their own; SDL is not asked
        // whether one is connected.
        d.id = kKeyboardId;
        d.type = kTypeKeyboard;
        std::snprintf(d.name, sizeof d.name, "Keyboard");
        out.push_back(d);
        break;
    case DeviceClass::Pointer:
        d.id = kMouseId;
        d.type = kTypeMouse;
        std::snprintf(d.name, sizeof d.name, "Mouse");
        out.push_back(d);
        break;
    case DeviceClass::GameController:
        // Brings SDL's device list up to date, so a joystick plugged in since the last event pump
        // is counted.
        SDL_JoystickUpdate();
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            const bool controller = SDL_IsGameController(i) == SDL_TRUE;
            const char* name = controller ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i);
            d.id = SDL_JoystickGetDeviceInstanceID(i);
            d.type = controller ? kTypeGamepad : kTypeJoystick;
            std::snprintf(d.name, sizeof d.name, "%s", name ? name : "Joystick");
            out.push_back(d);
        }
        break;
    }
    return out;
}

// The caller owns the result and deletes it, which unacquires a keyboard or mouse and closes a
// pad.
Device* Open(const DeviceInstance& instance)
{
    if (!g_initialized)
        return nullptr;
    if (instance.type == kTypeKeyboard)
        return new Keyboard(instance);
    if (instance.type == kTypeMouse)
        return new Mouse(instance);
    if (instance.type != kTypeGamepad && instance.type != kTypeJoystick)
        return nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // Device indexes shift as joysticks come and go, so the current index is looked up from
        // the instance id. An id from before a replug no longer matches and gives null.
        if (SDL_JoystickGetDeviceInstanceID(i) != instance.id)
            continue;
        Pad* pad = new Pad(instance, i);
        if (pad->Opened())
            return pad;
        delete pad;
        return nullptr;
    }
    return nullptr;
}

void SetFocus(bool focused)
{
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // Gaining the focus only permits Acquire; losing it has the same effect as the window's
    // focus-lost event in Watch.
    s.focused = focused;
    if (!focused) {
        s.keyboardAcquired = s.mouseAcquired = false;
        ReleaseKeys(s);
    }
}

bool HasFocus()
{
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.focused;
}

}  // namespace plat::input
