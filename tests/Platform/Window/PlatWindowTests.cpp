/*
 * Checks the window through SDL itself: events pushed into SDL's queue must leave PumpEvents as
 * engine events, and a drawn frame must be found again in a saved bitmap. The headless cases share
 * a fixture that opens a 64x48 window and records what its handler receives, while key mapping and
 * size fitting are called as free functions without a window. The display cases skip themselves
 * unless WF_DISPLAY_TEST is set. The video driver is chosen through the process environment, which
 * the fixture sets and the display cases clear, in both cases before Create.
 */
#include "Platform/Kernel/PlatMessageBox.h"
#include "Platform/Window/PlatWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Headless: SDL's dummy video driver gives a window with a software
// surface, so events, cursor state and surface screenshots run in CI.
class WindowHeadless : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before Create, because SDL reads the variable when its video starts. The last
        // argument overwrites a value already there.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        plat::WindowDesc d;
        d.title = "Wrenfield";
        d.width = 64;
        d.height = 48;
        d.openGL = false;
        std::string error;
        ASSERT_TRUE(window.Create(d, &error)) << error;
        // The handler captures the fixture and is added after Create, so it sees only what is
        // dispatched from here on.
        window.AddHandler([this](const plat::WindowEvent& e) { events.push_back(e); });
    }
    // SDL_PushEvent copies the event, so callers may change and reuse theirs. It returns 1 when
    // the event was queued and 0 when a filter dropped it. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void Push(SDL_Event ev)
    {
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }
    plat::Window window;
    std::vector<plat::WindowEvent> events;
};

TEST_F(WindowHeadless, SystemEventsReachTheHandlersAsEngineMessages)
{
    const uint32_t id = window.SdlWindowId();
    // Opening a window can leave events of its own in the queue. They are drained and forgotten so
    // that the exact list below starts empty.
    window.PumpEvents();
    events.clear();
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = id;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Push(ev);
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    Push(ev);
    ev.window.event = SDL_WINDOWEVENT_LEAVE;
    Push(ev);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.keysym.sym = SDLK_F3;
    key.key.keysym.scancode = SDL_SCANCODE_F3;
    key.key.keysym.mod = KMOD_LSHIFT;
    Push(key);
    key.key.keysym.sym = SDLK_RETURN;  // also a WM_CHAR 13
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    key.key.keysym.mod = 0;
    Push(key);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    // The last two bytes are one UTF-8 character: 0xC3 gives 3, 0xA9 gives 0x29, and 3 * 64 + 0x29
    // = 0xE9. One text event thus becomes two Char events, one per character and not per byte.
    std::snprintf(text.text.text, sizeof(text.text.text), "a\xC3\xA9");  // "aé"
    Push(text);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 10;
    button.button.y = 20;
    Push(button);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = -2;
    Push(wheel);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 5;
    motion.motion.y = 6;
    Push(motion);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);

    // A single pump handles all ten pushed events and still delivers those queued before the quit.
    EXPECT_FALSE(window.PumpEvents());  // quit seen
    using T = plat::WindowEventType;
    std::vector<T> types;
    for (const auto& e : events)
        types.push_back(e.type);
    // Ten events in, twelve out: Return adds a Char after its KeyDown, and the text event yields
    // two.
    const std::vector<T> expected = {T::Activate, T::Close, T::MouseLeave, T::KeyDown, T::KeyDown, T::Char, T::Char,
                                     T::Char, T::MouseButton, T::MouseWheel, T::MouseMove, T::Quit};
    // Fatal on a mismatch, because the checks below index into the list.
    ASSERT_EQ(types, expected);
    EXPECT_FALSE(events[0].active);
    EXPECT_EQ(events[3].virtualKey, 0x72u);
    // Left Shift arrives as the plain Shift modifier, without its side.
    EXPECT_EQ(events[3].modifiers, plat::kModShift);
    EXPECT_EQ(events[4].virtualKey, 0x0Du);
    EXPECT_EQ(events[5].character, 13u);
    EXPECT_EQ(events[6].character, uint32_t('a'));
    EXPECT_EQ(events[7].character, 0xE9u);
    // The engine numbers buttons differently from SDL, whose right button is 3.
    EXPECT_EQ(events[8].button, 1);  // right
    EXPECT_TRUE(events[8].pressed);
    EXPECT_EQ(events[8].x, 10);
    // A wheel notch counts 120, so -2 notches give -240.
    EXPECT_EQ(events[9].wheelDelta, -240);
    EXPECT_EQ(events[10].x, 5);
    EXPECT_EQ(events[10].y, 6);
}

TEST_F(WindowHeadless, EventsOfOtherWindowsAreIgnored)
{
    window.PumpEvents();
    events.clear();
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    // An id that is not this window's. A close is pushed because it would show up in the list if
    // the id were not compared.
    ev.window.windowID = window.SdlWindowId() + 100;
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    Push(ev);
    EXPECT_TRUE(window.PumpEvents());
    EXPECT_TRUE(events.empty());
}

TEST_F(WindowHeadless, TitleCursorAndScreenshot)
{
    EXPECT_EQ(window.Title(), "Wrenfield");
    window.SetTitle("Wrenfield Golf");
    EXPECT_EQ(window.Title(), "Wrenfield Golf");
    window.ShowCursor(false);
    EXPECT_FALSE(window.CursorShown());
    window.ShowCursor(true);
    EXPECT_TRUE(window.CursorShown());

    window.SetClearColour(200, 100, 50);
    // The clear colour reaches the surface only when a frame is presented, so this comes before
    // the screenshot.
    ASSERT_TRUE(window.Present());
    const std::string path = std::string(WF_TEST_BINARY_DIR) + "/window_headless.bmp";
    // A file left by an earlier run must not pass for the new screenshot.
    std::remove(path.c_str());
    std::string error;
    ASSERT_TRUE(window.SaveScreenshot(path, &error)) << error;
    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, 64);
    EXPECT_EQ(s->h, 48);
    // Converted so that the bytes lie in the order red, green, blue, whatever format the bitmap
    // was loaded in.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    ASSERT_NE(rgb, nullptr);
    // Pixel (7, 10): ten rows of pitch bytes, then 7 * 3 bytes. The pitch is used because rows may
    // be padded beyond 64 * 3.
    const auto* p = static_cast<const uint8_t*>(rgb->pixels) + 10 * rgb->pitch + 7 * 3;
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 50);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(s);
}

TEST_F(WindowHeadless, MessageBoxPresenterOnlyWhileTheWindowIsUp)
{
    static int calls = 0;
    // The fixture's window is already up with its own presenter. It is closed first so that the
    // recorder is in place when the next Create looks for a presenter to replace.
    window.Destroy();
    // The plus turns the lambda into a plain function pointer, which can be compared with what the
    // setter returns. It cannot capture, hence the static counter.
    auto recorder = +[](const char*, const char*) { ++calls; };
    plat::SetMessageBoxPresenter(recorder);
    plat::WindowDesc d;
    d.openGL = false;
    std::string error;
    ASSERT_TRUE(window.Create(d, &error)) << error;
    // The window's presenter replaces the recorder and gives it back.
    EXPECT_NE(plat::SetMessageBoxPresenter(nullptr), recorder);
    // The check above took the window's presenter out, so the recorder is set again before the
    // window closes and goes through a second round.
    plat::SetMessageBoxPresenter(recorder);
    window.Destroy();
    window.Create(d, &error);
    window.Destroy();
    // Reads the current presenter by removing it, which also leaves none behind for later tests.
    EXPECT_EQ(plat::SetMessageBoxPresenter(nullptr), recorder);
}

TEST(WindowKeys, VirtualKeyTable)
{
    struct Row {
        int32_t sdl;
        uint32_t vk;
        bool extended;
    };
    const Row rows[] = {{SDLK_a, 'A', false},       {SDLK_z, 'Z', false},      {SDLK_7, '7', false},
                        {SDLK_F12, 0x7B, false},    {SDLK_LEFT, 0x25, true},   {SDLK_RCTRL, 0x11, true},
                        {SDLK_LSHIFT, 0x10, false}, {SDLK_PERIOD, 0xBE, false}, {SDLK_CAPSLOCK, 0x14, false},
                        {SDLK_LGUI, 0x5B, true},    {SDLK_KP_5, 0x65, false},  {SDLK_UNDO, 0, false}};
    for (const Row& r : rows) {
        // Starts as the opposite of the expected value, so the function has to write the flag in
        // every row, even for SDLK_UNDO, which has no virtual key and gives 0.
        bool ext = !r.extended;
        EXPECT_EQ(plat::VirtualKeyFromSdl(r.sdl, &ext), r.vk) << r.sdl;
        EXPECT_EQ(ext, r.extended) << r.sdl;
    }
}

// Needs an X server: run by the "display" test under xvfb-run, which sets
// WF_DISPLAY_TEST; skipped elsewhere.
plat::WindowDesc DisplayDesc(int width, int height)
{
    // Undoes the fixture's dummy driver, which would otherwise stay set for the process. Call this
    // before Create.
    unsetenv("SDL_VIDEODRIVER");
    plat::WindowDesc d;
    d.title = "Wrenfield Golf";
    d.width = width;
    d.height = height;
    return d;
}

TEST(WindowDisplay, GLWindowOpensPresentsAndTakesAScreenshot)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (ctest -L display)";
    plat::Window window;
    const plat::WindowDesc d = DisplayDesc(160, 120);
    std::string error;
    ASSERT_TRUE(window.Create(d, &error)) << error;
    ASSERT_TRUE(window.HasGL());
    EXPECT_EQ(window.Title(), "Wrenfield Golf");
    int w = 0, h = 0;
    window.ClientSize(&w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);

    using GetStringFn = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetStringFn>(window.GetGLProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    const char* version = reinterpret_cast<const char*>(getString(0x1F02));
    ASSERT_NE(version, nullptr);
    // atof reads the leading number and stops at any vendor text after it.
    EXPECT_GE(std::atof(version), 4.5) << version;

    using ClearColorFn = void (*)(float, float, float, float);
    using ClearFn = void (*)(unsigned);
    auto clearColor = reinterpret_cast<ClearColorFn>(window.GetGLProcAddress("glClearColor"));
    auto clear = reinterpret_cast<ClearFn>(window.GetGLProcAddress("glClear"));
    ASSERT_TRUE(clearColor && clear);
    for (int frame = 0; frame < 3; ++frame) {
        window.PumpEvents();
        clearColor(0.0f, 1.0f, 0.0f, 1.0f);
        clear(0x4000);
        // The third frame is cleared but not presented: after a swap the back buffer's contents
        // are undefined, and the screenshot needs a known picture.
        if (frame < 2) {
            EXPECT_TRUE(window.Present());
        }
    }
    const std::string path = std::string(WF_TEST_BINARY_DIR) + "/window_display.bmp";
    std::remove(path.c_str());
    ASSERT_TRUE(window.SaveScreenshot(path, &error)) << error;
    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    ASSERT_NE(s, nullptr);
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->w, 160);
    // Pixel (80, 60), the middle of the 160x120 picture.
    const auto* p = static_cast<const uint8_t*>(rgb->pixels) + 60 * rgb->pitch + 80 * 3;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(s);
}

TEST(WindowFit, LargeSizesShrinkToTheAreaKeepingTheirShape)
{
    // 1024x768 in 1280x720 scales by 720 / 768 = 0.9375, so the width becomes 960. 1600x600 in a
    // width of 1280 scales by 0.8, so the height becomes 480. In 50x40 the minimum of 100 wins on
    // both sides and the shape is given up.
    const struct {
        int width, height, areaWidth, areaHeight, fitWidth, fitHeight;
    } cases[] = {
        {1024, 768, 1280, 800, 1024, 768},  // fits: kept
        {1024, 768, 1280, 720, 960, 720},   // too tall
        {1600, 600, 1280, 1024, 1280, 480}, // too wide
        {1280, 720, 1280, 720, 1280, 720},  // exactly
        {1024, 768, 50, 40, 100, 100},      // never below the minimum
    };
    for (const auto& c : cases) {
        int w = c.width, h = c.height;
        plat::FitToArea(&w, &h, c.areaWidth, c.areaHeight);
        EXPECT_EQ(w, c.fitWidth) << c.width << "x" << c.height << " in " << c.areaWidth << "x" << c.areaHeight;
        EXPECT_EQ(h, c.fitHeight) << c.width << "x" << c.height << " in " << c.areaWidth << "x" << c.areaHeight;
    }
}

// The display test's X server has a 640x480 screen: a window asked for at
// 1024x768 would hang off its bottom and right.
TEST(WindowDisplay, WindowLargerThanTheDesktopFitsItsWorkArea)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (ctest -L display)";
    plat::Window window;
    plat::WindowDesc d = DisplayDesc(1024, 768);
    d.fitWorkArea = true;
    std::string error;
    ASSERT_TRUE(window.Create(d, &error)) << error;
    window.PumpEvents();
    const plat::WindowRect screen = window.GetScreenRect();
    const plat::WindowRect outer = window.GetWindowRect();
    int w = 0, h = 0;
    window.ClientSize(&w, &h);
    EXPECT_EQ(screen.right - screen.left, 640);
    EXPECT_EQ(screen.bottom - screen.top, 480);
    EXPECT_GE(outer.left, screen.left);
    EXPECT_GE(outer.top, screen.top);
    EXPECT_LE(outer.right, screen.right);
    EXPECT_LE(outer.bottom, screen.bottom);
    // Exactly 4:3, as asked for: 640x480 would give 1920 on both sides.
    EXPECT_EQ(w * 3, h * 4) << w << "x" << h;
    // Leaves up to 40 pixels of the screen's width for a frame, yet catches a window shrunk
    // further than it needs.
    EXPECT_GE(w, 600);
}

}  // namespace
