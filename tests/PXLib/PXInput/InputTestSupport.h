#pragma once
// The input manager over SDL with pushed events and virtual joysticks: a
// fixture that makes a fresh manager per test, drives the engine clock and
// ends frames the way the game's end of frame does.
#include "PXConfig.h"
#include "PXCursor.h"
#include "PXInput.h"
#include "PXSysServices.h"
#include "Platform/Input/PlatInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input_test {

// A key going down or up, pushed the way SDL hands it to the game.
inline void PushKey(SDL_Scancode code, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

inline uint32_t g_now = 1000;
inline uint32_t Now()
{
    return g_now;
}


// A virtual joystick: a game controller (six axes, fifteen buttons) or a
// plain joystick with a hat.
struct tVirtualPad {
    bool controller = true;
    std::string name;
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
    // The motors as the pad was last told to run them, and how often.
    int rumbles = 0;
    uint16_t low = 0, high = 0;

    tVirtualPad(bool isController, const char* padName) : controller(isController), name(padName) { Attach(); }
    ~tVirtualPad() { Detach(); }
    void Attach()
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        d.naxes = 6;
        d.nbuttons = controller ? 15 : 8;
        d.nhats = controller ? 0 : 1;
        d.vendor_id = 0x1234;
        d.product_id = controller ? 1 : 2;
        d.name = name.c_str();
        d.userdata = this;
        d.Rumble = [](void* self, Uint16 lowMotor, Uint16 highMotor) {
            auto* pad = static_cast<tVirtualPad*>(self);
            ++pad->rumbles;
            pad->low = lowMotor;
            pad->high = highMotor;
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&d);
        ASSERT_GE(index, 0) << SDL_GetError();
        id = SDL_JoystickGetDeviceInstanceID(index);
        joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
    }
    void Detach()
    {
        if (!joystick)
            return;
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
    }
    void Axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0); }
    void Hat(uint8_t value) { SDL_JoystickSetVirtualHat(joystick, 0, value); }
};

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::input::Initialize());
        plat::input::SetFocus(true);
        g_now = 1000;
        PXSys_SetClockSource(&Now, nullptr);
        SetConfig({});
    }
    void TearDown() override
    {
        tPXInput::Delete();
        plat::input::Shutdown();  // the fixture's own start, which kept the test's pads
        PXCursor_SetInstance(nullptr, true);
        PXInput_SetMerge(false);
        PXInput_SetTextEntry(false);
        PXSys_SetClockSource(nullptr, nullptr);
        PXConfig_SetTable(nullptr, 0);
        Flush();
    }
    void SetConfig(std::vector<std::pair<const char*, int32_t>> keys)
    {
        m_config.clear();
        for (auto& k : keys)
            m_config.push_back(tPXConfigEntry{k.first, nullptr, k.second});
        PXConfig_SetTable(m_config.empty() ? nullptr : m_config.data(), int32_t(m_config.size()));
    }
    tPXInput* Manager() { return tPXInput::GetInstance(); }
    // One frame: SDL's pump (joysticks), then the manager's update.
    void Frame()
    {
        SDL_PumpEvents();
        Flush();
        PXInput_Update();
    }
    static void Flush() { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
    static void Key(SDL_Scancode code, bool down) { PushKey(code, down); }
    static void MouseMove(int dx, int dy)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    static void MouseButton(int sdlButton, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = uint8_t(sdlButton);
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    // The port holding a device of the controller type (5 mouse, 3 keyboard, 1 pad, 2 joystick).
    int32_t PortOf(int32_t type)
    {
        for (int32_t p = 0; p < kPXInputPorts; ++p)
            if (Manager()->GetPort(p)->GetControllerType() == type)
                return p;
        return -1;
    }
    // Every input of the table on one port, default controls.
    static tPXInputBindings OnPort(int32_t port)
    {
        tPXInputBindings b = tPXInput_DefaultBindings;
        for (tPXInputBindings::tEntry& e : b.entries)
            e.port = port;
        return b;
    }

    std::vector<tPXConfigEntry> m_config;
};

}  // namespace input_test
