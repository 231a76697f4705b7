// Real X input under xvfb-run: xdotool types keys and moves and clicks the
// pointer in a 640 x 480 window; key ids, characters, the pointer's position
// on the virtual screen and the buttons reach the input manager and the
// engine cursor through the window's pump.
#include "PXLib/PXInput/InputTestSupport.h"

#include "MSSys.h"
#include "Platform/Window/PlatWindow.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class InputDisplay : public input_test::InputFixture {
protected:
    void SetUp() override
    {
        // Skipping here leaves SetUp before the window exists; TearDown still runs and has to cope
        // with that.
        if (!std::getenv("WF_DISPLAY_TEST") || std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs an X server and xdotool (ctest -L display)";
        // Must come before the base SetUp starts SDL, so that a driver forced through the
        // environment does not replace the real display.
        unsetenv("SDL_VIDEODRIVER");
        InputFixture::SetUp();
        plat::WindowDesc d;
        d.title = "WrenfieldInputDisplay";
        d.width = 640;
        d.height = 480;
        d.openGL = false;
        std::string error;
        ASSERT_TRUE(m_window.Create(d, &error)) << error;
        m_window.AddHandler([](const plat::WindowEvent& e) { PXSys_WindowProcedure(e); });
        Manager();
        Pump(300);
        // xdotool finds the window by its title, so the name here must match the one given to
        // Create. Typed keys go to whichever window has the focus.
        ASSERT_EQ(Run("xdotool search --sync --name WrenfieldInputDisplay windowfocus --sync"), 0);
        Pump(200);
    }
    void TearDown() override
    {
        // After a skip the base SetUp never ran, so its TearDown is left out as well.
        if (!m_window.IsOpen())
            return;
        InputFixture::TearDown();
        m_window.Destroy();
    }
    static int Run(const std::string& command) { return std::system(command.c_str()); }
    // Pumps the window's events for a while, ending input frames.
    void Pump(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Each pass ends an input frame, so a 200 ms pump runs many frames and not one long one.
        while (std::chrono::steady_clock::now() < end) {
            m_window.PumpEvents();
            PXInput_Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    plat::Window m_window;
};

TEST_F(InputDisplay, RealKeysPointerAndButtonsArrive)
{
    tPXInput::tPort* keyboard = Manager()->GetPort(0);
    ASSERT_EQ(keyboard->GetControllerType(), 3);
    keyboard->SetBuffered(true, 32);
    ASSERT_EQ(Run("xdotool keydown Return"), 0);
    Pump(200);
    // Raw key ids are the scan code plus 96: Return is 28, so 28 + 96 = 124.
    EXPECT_EQ(keyboard->GetFirstRawPressed(), 124);
    ASSERT_EQ(Run("xdotool keyup Return key a"), 0);
    Pump(200);
    tPXInputKeyEvent events[32];
    int32_t count = 0;
    keyboard->ReadBuffered(&count, events);
    // Return down, Return up, A down and A up make at least four events, oldest first.
    ASSERT_GE(count, 4);
    EXPECT_EQ(events[0].scanCode, 28u);
    EXPECT_EQ(events[0].down, 1u);
    EXPECT_EQ(events[1].scanCode, 28u);
    EXPECT_EQ(events[1].down, 0u);
    EXPECT_EQ(events[2].scanCode, 30u);  // A
    bool typed = false;
    // GetChar gives 0 once the queue is empty. The loop drains it because Return may have left a
    // character ahead of the 'a'.
    for (uint16_t c = keyboard->GetChar(); c; c = keyboard->GetChar())
        typed = typed || c == 'a';
    EXPECT_TRUE(typed);

    ASSERT_EQ(Run("xdotool mousemove --window $(xdotool search --name WrenfieldInputDisplay | head -1) 100 200"), 0);
    Pump(200);
    tPXCursor* cursor = PXCursor_GetInstance();
    cursor->Update();
    float x = 0, y = 0;
    cursor->GetPosition(&x, &y);
    // The window is as large as the 640 x 480 virtual screen, so pixels carry over unscaled.
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, 200.0f);
    EXPECT_EQ(cursor->IsOverridden(), 1);

    ASSERT_EQ(Run("xdotool mousedown 1"), 0);
    Pump(200);
    EXPECT_FLOAT_EQ(Manager()->GetUser(1)->GetState().values[22], 1.0f);  // the mouse port's left button
    ASSERT_EQ(Run("xdotool mouseup 1 click 3"), 0);
    Pump(200);
    cursor->Update();
    // The cursor was not updated between press and release, so this Update is the first to report
    // the click; the next one finds the bits gone.
    EXPECT_EQ(cursor->GetButtons() & 0x400010u, 0x400010u);  // left, seen once
    EXPECT_EQ(cursor->GetButtons() & 0x20u, 0x20u);          // right
    cursor->Update();
    EXPECT_EQ(cursor->GetButtons() & 0x400030u, 0u);
}

}  // namespace
