// The window's own queue: posted commands, accelerators and the kinds SDL
// never sends, all without a display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Kernel/PlatMessageBox.h"
#include "Platform/Window/PlatWindow.h"

#include <SDL.h>

using namespace plat;

namespace {

// Keeps a copy of each event the window dispatches, in order. The handler captures this, so a
// Recorder must stay where it was built, neither copied nor moved, and nothing may be dispatched
// after it is gone.
struct Recorder {
    std::vector<WindowEvent> events;
    explicit Recorder(Window& w)
    {
        w.AddHandler([this](const WindowEvent& e) { events.push_back(e); });
    }
};

WindowEvent Key(uint32_t vk, uint32_t modifiers)
{
    WindowEvent e;
    e.type = WindowEventType::KeyDown;
    e.virtualKey = vk;
    e.modifiers = modifiers;
    return e;
}

} // namespace

TEST(WindowQueue, PostedCommandsArriveAtTheNextPumpWithTheirParameter)
{
    Window w;
    Recorder r(w);
    int mode = 7;
    // The address of a local goes through as an integer and is compared as a pointer below, so the
    // parameter has to keep full pointer width.
    w.PostCommand(41100, reinterpret_cast<uintptr_t>(&mode));
    w.PostCommand(41003);
    // Posting only queues: the handler must not run from inside PostCommand.
    EXPECT_TRUE(r.events.empty());
    EXPECT_TRUE(w.PumpEvents());
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].type, WindowEventType::Command);
    EXPECT_EQ(r.events[0].command, 41100u);
    EXPECT_EQ(reinterpret_cast<int*>(r.events[0].parameter), &mode);
    EXPECT_EQ(r.events[1].command, 41003u);
    EXPECT_TRUE(w.PumpEvents());
    EXPECT_EQ(r.events.size(), 2u);  // delivered once
}

TEST(WindowQueue, AcceleratorKeysBecomeCommandsAndNeverReachKeyDown)
{
    Window w;
    Recorder r(w);
    constexpr uint32_t kF2 = 0x71, kReturn = 0x0D;
    // A row is key, modifiers, command, and the modifiers must match exactly: Return with Alt
    // gives 41003, while Return with 0 stays a key.
    w.SetAccelerators({{kF2, 0, 41002}, {kReturn, kModAlt, 41003}});
    w.PostEvent(Key(kF2, 0));
    w.PostEvent(Key(kReturn, kModAlt));
    w.PostEvent(Key(kReturn, 0));      // plain Return is no accelerator
    w.PostEvent(Key(kF2, kModShift));  // nor is Shift+F2
    w.PumpEvents();
    // Four posts give four events, so a command replaces its key press instead of being added to
    // it.
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].type, WindowEventType::Command);
    EXPECT_EQ(r.events[0].command, 41002u);
    EXPECT_EQ(r.events[1].type, WindowEventType::Command);
    EXPECT_EQ(r.events[1].command, 41003u);
    EXPECT_EQ(r.events[2].type, WindowEventType::KeyDown);
    EXPECT_EQ(r.events[3].type, WindowEventType::KeyDown);
    for (const WindowEvent& e : r.events)
        EXPECT_FALSE(e.type == WindowEventType::KeyDown && e.virtualKey == kF2 && e.modifiers == 0);
}

TEST(WindowQueue, KindsSdlNeverSendsAreDispatchedAndAQuitEndsThePump)
{
    Window w;
    Recorder r(w);
    // One event is refilled between posts, which works only because the queue stores its own copy.
    WindowEvent e;
    e.type = WindowEventType::SystemCommand;
    e.command = kSysCommandScreenSave;
    w.PostEvent(e);
    e.type = WindowEventType::PowerBroadcast;
    e.command = kPowerQuerySuspend;
    w.PostEvent(e);
    // Cleared so that the power event's command does not ride along into the next kinds.
    e = WindowEvent{};
    e.type = WindowEventType::EnterMenuLoop;
    w.PostEvent(e);
    e.type = WindowEventType::Size;
    e.sizeKind = SizeKind::EndResize;
    w.PostEvent(e);
    EXPECT_TRUE(w.PumpEvents());
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].command, kSysCommandScreenSave);
    EXPECT_EQ(r.events[1].type, WindowEventType::PowerBroadcast);
    EXPECT_EQ(r.events[2].type, WindowEventType::EnterMenuLoop);
    EXPECT_EQ(r.events[3].sizeKind, SizeKind::EndResize);

    e = WindowEvent{};
    e.type = WindowEventType::Quit;
    w.PostEvent(e);
    // A false return is how the pump reports the quit. The quit is used up by it, so the wait that
    // follows returns true again.
    EXPECT_FALSE(w.PumpEvents());
    EXPECT_TRUE(w.WaitEvents(0));  // nothing left, and no display to block on
}

TEST(WindowQueue, ClassCursorIsAnArrowWithItsTipAtTheHotSpot)
{
    const CursorImage& c = ClassCursor();
    // The mask holds one bit per pixel, rows packed without gaps, highest bit first, and a clear
    // bit means opaque. Pixel (1, 0) has i = 1: byte 0, shifted right by 6.
    auto opaque = [&](int x, int y) {
        const int i = y * CursorImage::kSize + x;
        return ((c.andMask[i / 8] >> (7 - i % 8)) & 1) == 0;
    };
    EXPECT_EQ(c.hotX, 0);
    EXPECT_EQ(c.hotY, 0);
    EXPECT_FALSE(c.monochrome);
    EXPECT_TRUE(opaque(0, 0));
    EXPECT_FALSE(opaque(1, 0));
    // Row 5 crosses the arrow's body: column 0 is outline and column 1 is fill, as the colour
    // checks below confirm.
    EXPECT_TRUE(opaque(1, 5));
    EXPECT_EQ(c.colour[5 * CursorImage::kSize + 1], 0x00FFFFFFu);  // white inside
    EXPECT_EQ(c.colour[5 * CursorImage::kSize + 0], 0u);           // black outline
    EXPECT_FALSE(opaque(31, 31));
    EXPECT_FALSE(opaque(20, 3));
}

namespace {
// The asker is a plain function and can capture nothing, so what it was asked is left in globals.
// Only the caption's pointer is kept, which is enough for the string literals passed here.
const char* g_askedCaption = nullptr;
MessageBoxIcon g_askedIcon = MessageBoxIcon::None;
bool AnswerYes(const char*, const char* caption, MessageBoxIcon icon)
{
    g_askedCaption = caption;
    g_askedIcon = icon;
    return true;
}
} // namespace

TEST(MessageBoxYesNo, AsksThroughTheAskerOrAnswersTheDefaultWithoutOne)
{
    // Setting an asker returns the one before it, which is put back at the end so that other tests
    // find it unchanged.
    const MessageBoxAsker previous = SetMessageBoxAsker(nullptr);
    EXPECT_FALSE(MessageBoxYesNo("Are You Sure You Wish To Quit", "Quit", MessageBoxIcon::Question, false));
    EXPECT_TRUE(MessageBoxYesNo("Are You Sure You Wish To Quit", "Quit", MessageBoxIcon::Question, true));
    SetMessageBoxAsker(&AnswerYes);
    // The default is false here, so a true answer can only have come from AnswerYes.
    EXPECT_TRUE(MessageBoxYesNo("Are You Sure You Wish To Quit", "Quit", MessageBoxIcon::Warning, false));
    EXPECT_STREQ(g_askedCaption, "Quit");
    EXPECT_EQ(g_askedIcon, MessageBoxIcon::Warning);
    SetMessageBoxAsker(previous);
}

// Needs an X server (the "display" test runs WindowDisplay.* under xvfb-run).
TEST(WindowDisplay, KeepsTheMinimumSizeAndReportsItsRectangles)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (ctest -L display)";
    // The variable belongs to the whole process, and a headless test may have left it at "dummy".
    // It has to go before Create starts SDL's video.
    unsetenv("SDL_VIDEODRIVER");
    Window window;
    WindowDesc d;
    d.width = 200;
    d.height = 150;
    d.resizable = true;
    std::string error;
    ASSERT_TRUE(window.Create(d, &error)) << error;
    // Xvfb's GL has no swap control; where there is one, it takes the count.
    if (window.SetPresentInterval(0x80000000u)) {
        EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
        ASSERT_TRUE(window.SetPresentInterval(1));
        EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
    }
    // Both sides are below the minimum and each is raised by itself, so the result is square and
    // not 4:3.
    window.SetClientSize(40, 30);
    window.PumpEvents();
    int w = 0, h = 0;
    window.ClientSize(&w, &h);
    EXPECT_EQ(w, kMinimumWindowSize);
    EXPECT_EQ(h, kMinimumWindowSize);
    int minW = 0, minH = 0;
    // SDL is asked directly because it is SDL that holds the user's drag to the limit.
    SDL_GetWindowMinimumSize(SDL_GetWindowFromID(window.SdlWindowId()), &minW, &minH);
    EXPECT_EQ(minW, kMinimumWindowSize);  // the limit of a drag
    EXPECT_EQ(minH, kMinimumWindowSize);
    const WindowRect client = window.GetClientScreenRect();
    const WindowRect outer = window.GetWindowRect();
    EXPECT_EQ(client.right - client.left, w);
    // Equality is allowed, since without a frame the two rectangles coincide.
    EXPECT_LE(outer.left, client.left);
    EXPECT_GE(outer.bottom, client.bottom);
    const WindowRect screen = window.GetScreenRect();
    EXPECT_EQ(screen.right - screen.left, 640);
    EXPECT_EQ(screen.bottom - screen.top, 480);
}

TEST(WindowPresent, PresentIntervalsMapToVerticalBlanksPerSwap)
{
    // The intervals are flags and not counts: 4 means three blanks and 8 means four. Values
    // outside the set, such as 3 and 16, fall back to one blank.
    const std::pair<uint32_t, int> rows[] = {{0x80000000u, 0}, {0, 1}, {1, 1}, {2, 2}, {4, 3}, {8, 4}, {3, 1}, {16, 1}};
    for (const auto& [interval, blanks] : rows)
        EXPECT_EQ(SwapIntervalFor(interval), blanks) << interval;
    Window w;
    EXPECT_FALSE(w.SetPresentInterval(1));  // no GL context
}
