// The engine cursor without a user (window mouse events turned into an input
// state) and with one (following the user's pointer or stick).
#include "PXLib/PXInput/InputTestSupport.h"

#include "Platform/Window/PlatWindow.h"

namespace {

using input_test::InputFixture;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class PXCursor : public InputFixture {};

TEST_F(PXCursor, MotionWithoutUserBecomesInputValues)
{
    tPXCursorI c;
    // The first Update sets the point that later moves are measured from.
    c.SetOverride(320.0f, 240.0f);
    c.Update();
    c.SetOverride(317.0f, 240.0f);
    c.Update();
    // Moving 3 to the left fills the left value and caps it at 1; the right value, index 1, stays
    // 0.
    EXPECT_FLOAT_EQ(c.GetStateCopy().values[0], 1.0f);
    EXPECT_FLOAT_EQ(c.GetStateCopy().values[1], 0.0f);
    EXPECT_EQ(c.GetButtons() & 1u, 1u);
    c.SetOverride(316.999f, 240.0f);
    c.Update();
    // A move of only 0.001 is raised to 1/255, so that it still counts as motion.
    EXPECT_FLOAT_EQ(c.GetStateCopy().values[0], 1.0f / 255.0f);
    c.SetOverride(316.999f, 250.0f);
    c.Update();
    EXPECT_FLOAT_EQ(c.GetStateCopy().values[0], 0.0f);
    EXPECT_FLOAT_EQ(c.GetStateCopy().values[3], 1.0f);  // downward
    EXPECT_TRUE(c.HasMoved());
    // Without a new position the next Update sees no difference from the last.
    c.Update();
    EXPECT_FALSE(c.HasMoved());
}

TEST_F(PXCursor, AClickBetweenUpdatesIsSeenOnce)
{
    tPXCursorI c;
    // Both calls come before Update, so the button is already up when it runs; the press has to be
    // remembered until then.
    c.SetButtons(true, false, false, false, false);
    c.SetButtons(false, false, false, false, false);
    c.Update();
    EXPECT_EQ(c.GetButtons() & 0x400010u, 0x400010u);
    c.Update();
    EXPECT_EQ(c.GetButtons() & 0x400010u, 0u);
    c.SetButtons(false, true, true, true, true);
    c.Update();
    // Every button but the left is down, and neither of the left button's bits, 0x10 and 0x400000,
    // may appear.
    EXPECT_EQ(c.GetButtons(), 0x20u | 0x40u | 0x800080u | 0x100u);
}

TEST_F(PXCursor, WheelAndBounds)
{
    tPXCursorI c;
    c.AddWheel(-120.0f);
    c.Update();
    EXPECT_EQ(c.GetButtons() & (1u << 10), 1u << 10);
    // The sign of the turn picks the input and the value holds its size: -120 arrives as 120 at
    // index 10, with bit 10 set for one update.
    EXPECT_FLOAT_EQ(c.GetStateCopy().values[10], 120.0f);
    EXPECT_EQ(c.GetWheel(), 120);
    c.Update();
    EXPECT_EQ(c.GetButtons() & (1u << 10), 0u);
    float x, y;
    // SetPosition clamps at once, without an Update: 1000 becomes 640 and -50 becomes 0.
    c.SetPosition(1000.0f, -50.0f);
    c.GetPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 640.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    // The order is left, right, top, bottom. An override at (20, 400) is therefore pulled to x 100
    // and y 60.
    c.SetBounds(100.0f, 200.0f, 50.0f, 60.0f);
    c.SetOverride(20.0f, 400.0f);
    c.Update();
    c.GetPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, 60.0f);
    pvector o, e;
    c.GetPickRay(&o, &e, nullptr);
    EXPECT_FLOAT_EQ(o.z, -1000.0f);
    EXPECT_FLOAT_EQ(e.x, 100.0f);
}

// The cursor moves on the screen input is given: its size bounds and centres
// the cursor; with no screen given (or null members) it is 640 x 480.
TEST_F(PXCursor, MovesOnTheScreenInputIsGiven)
{
    struct Row {
        tPXInputScreen screen;
        float right, bottom, left, top;  // where (5000, 5000) and an override at (0, 0) land
    };
    // The area stays centred on (320, 240). A width of 1024 reaches 512 to each side, from -192 to
    // 832, and a height of 768 reaches 384, from -144 to 624. In the second row the missing height
    // falls back to 480.
    const Row rows[] = {
        {{[] { return 1024; }, [] { return 768; }, nullptr}, 832.0f, 624.0f, -192.0f, -144.0f},
        {{[] { return 320; }, nullptr, nullptr}, 480.0f, 480.0f, 160.0f, 0.0f},
        {{}, 640.0f, 480.0f, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        PXInput_SetScreen(r.screen);
        // The window function was null in every row, yet the stored one can be called and returns
        // null.
        EXPECT_EQ(PXInput_GetScreen().window(), nullptr);
        tPXCursorI c;
        float x = 0.0f, y = 0.0f;
        c.SetPosition(5000.0f, 5000.0f);
        c.GetPosition(&x, &y);
        EXPECT_FLOAT_EQ(x, r.right) << r.right;
        EXPECT_FLOAT_EQ(y, r.bottom) << r.right;
        c.SetOverride(0.0f, 0.0f);
        c.Update();
        c.GetPosition(&x, &y);
        EXPECT_FLOAT_EQ(x, r.left) << r.right;
        EXPECT_FLOAT_EQ(y, r.top) << r.right;
    }
}

TEST_F(PXCursor, WithAUserFollowsItsPointerOrStick)
{
    Manager();
    PXInput_SetMerge(true);
    tPXCursorI c;
    c.SetUser(0);
    // The override is set on the engine's cursor, not on c; c gets it through user 0's state, so
    // Frame must run before c updates.
    PXCursor_GetInstance()->SetOverride(111.0f, 222.0f);
    Frame();
    c.Update();
    float x, y;
    c.GetPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 111.0f);
    EXPECT_FLOAT_EQ(y, 222.0f);
    // Without pointer data it follows stick 1.
    PXInput_SetMerge(false);
    PXCursor_GetInstance()->ClearOverride();
    c.SetSpeed(10.0f, 10.0f);
    Key(SDL_SCANCODE_RIGHT, true);
    Key(SDL_SCANCODE_UP, true);
    Frame();
    c.Update();
    c.GetPosition(&x, &y);
    // A stick fully over moves the cursor by the speed at each update: 111 + 10 = 121 across and
    // 222 - 10 = 212, as up lowers y.
    EXPECT_FLOAT_EQ(x, 121.0f);
    EXPECT_FLOAT_EQ(y, 212.0f);
}

TEST_F(PXCursor, WindowEventsDriveTheEngineCursor)
{
    Manager();
    auto event = [](plat::WindowEventType type) {
        plat::WindowEvent e;
        e.type = type;
        return e;
    };
    plat::WindowEvent move = event(plat::WindowEventType::MouseMove);
    move.x = 300;
    move.y = 100;
    PXInput_WindowProc(move);
    plat::WindowEvent press = event(plat::WindowEventType::MouseButton);
    press.button = 0;
    press.pressed = true;
    PXInput_WindowProc(press);
    tPXCursor* c = PXCursor_GetInstance();
    c->Update();
    EXPECT_EQ(c->IsOverridden(), 1);
    EXPECT_FLOAT_EQ(c->GetScreenX(), 300.0f);
    EXPECT_EQ(c->GetButtons() & 0x400010u, 0x400010u);
    // Leaving the window drops the override immediately, with no Update in between.
    PXInput_WindowProc(event(plat::WindowEventType::MouseLeave));
    EXPECT_EQ(c->IsOverridden(), 0);
    plat::WindowEvent ch = event(plat::WindowEventType::Char);
    ch.character = 'z';
    PXInput_WindowProc(ch);
    EXPECT_EQ(Manager()->GetPort(0)->GetChar(), 'z');
    PXInput_SetTextEntry(true);
    plat::WindowEvent key = event(plat::WindowEventType::KeyDown);
    key.virtualKey = 'K';
    PXInput_WindowProc(key);
    // The posted key is picked up by the frame, then read from a port that has no device. 'K'
    // comes back in lower case.
    Frame();
    EXPECT_EQ(Manager()->GetPort(12)->GetChar(), 'k');
}

}  // namespace
