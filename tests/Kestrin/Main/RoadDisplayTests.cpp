// The road through the running game (the "display" test game_road_display):
// the built game under an X server of its own, driven by real key presses
// (xdotool) and looked at through the X server's copy of its window. Start
// screen, autosave notice, main menu, a new profile "Ada", exhibition with
// one player, the game types, course selection on brookmoor (weather one
// step cloudier, the wind left light, continue), the round with its HUD, the
// pause, quit and back to the main menu, and quit: the game ends with exit
// code 0. The save it leaves holds "Ada" with the round's settings, and a
// second run takes "Ada" from the profile screen straight to the main menu.
// Each screen's frame is checked by its pixels: the front end's panel, its
// title text and its buttons (and which one is highlighted); the round by sky
// above and grass below, without the panel.

#include <gtest/gtest.h>

#if __has_include(<X11/Xlib.h>)

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After the test framework: the X headers' macros (Bool, None, Status) would
// rename its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Bool
#undef None
#undef Status

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The front end's colours (Screens/fe_styles.xml) as 0xRRGGBB.
constexpr uint32_t kPanel = 0x144628u, kButton = 0x285A96u, kButtonOver = 0xE6AA28u, kDialog = 0x1E1E3Cu;

bool Near(uint32_t p, uint32_t rgb, int tolerance = 4)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command and returns its standard output.
std::string Capture(const std::string& command, int* status = nullptr)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        const int code = pclose(pipe);
        if (status)
            *status = code;
    }
    return out;
}

// One frame of the game's window as the X server holds it.
struct tShot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The share of a box (fractions of the window) whose pixels pass a test.
    template <typename F>
    double Share(double x0, double y0, double x1, double y1, F test) const
    {
        int n = 0, all = 0;
        for (int y = int(y0 * height); y < int(y1 * height); ++y)
            for (int x = int(x0 * width); x < int(x1 * width); ++x) {
                ++all;
                n += test(At(x, y)) ? 1 : 0;
            }
        return all ? double(n) / all : 0.0;
    }
    bool Write(const fs::path& path) const
    {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (uint32_t p : pixels) {
            const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(rgb, 3);
        }
        return bool(out);
    }
};

// A menu screen as it reads: the panel around it, and the buttons down the
// button column, each plain or highlighted.
struct tMenuLook {
    bool panel = false;      // the front end's panel fills the margins
    bool dialog = false;     // a dialog box over the middle
    std::string buttons;     // top to bottom: 'o' highlighted, '-' plain
    double bright = 0.0;     // share of text-bright pixels in the title's band
};

bool Bright(uint32_t p)
{
    return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) > 120;
}

tMenuLook Look(const tShot& s)
{
    tMenuLook m;
    const auto panel = [](uint32_t p) { return Near(p, kPanel); };
    m.panel = s.Share(0.0, 0.0, 0.05, 0.05, panel) > 0.95 && s.Share(0.95, 0.95, 1.0, 1.0, panel) > 0.95;
    m.dialog = s.Share(0.4, 0.45, 0.6, 0.55, [](uint32_t p) { return Near(p, kDialog); }) > 0.3;
    m.bright = s.Share(0.06, 0.06, 0.8, 0.13, Bright);
    // Buttons are 48 canvas units high with 6 of margin: runs of at least a
    // few rows of one button colour down a column through them, near the
    // ends of the buttons in the middle (the front end's and a dialog's, a
    // dialog's box possibly over another's), clear of their centred texts;
    // on the slot screen the second (third) slot's button stands above start
    // and back.
    for (double cx : {0.35, 0.65}) {
        std::string found;
        const int x = int(cx * s.width);
        int run = 0;
        char kind = 0;
        for (int y = 0; y <= s.height; ++y) {
            const uint32_t p = y < s.height ? s.At(x, y) : 0;
            const char k = Near(p, kButton, 6) ? '-' : Near(p, kButtonOver, 6) ? 'o' : 0;
            if (k && k == kind) {
                ++run;
                continue;
            }
            if (kind && run >= s.height / 60)
                found += kind;
            kind = k;
            run = k ? 1 : 0;
        }
        // The column through the highlighted button, else the longest: a
        // dialog's box in the middle covers part of the one under it.
        const bool lit = found.find('o') != std::string::npos, wasLit = m.buttons.find('o') != std::string::npos;
        if ((lit && !wasLit) || (lit == wasLit && found.size() > m.buttons.size()))
            m.buttons = found;
    }
    return m;
}

std::string Describe(const tMenuLook& m)
{
    std::ostringstream out;
    out << (m.panel ? "panel" : "no panel") << (m.dialog ? ", dialog" : "") << ", buttons '" << m.buttons
        << "', title band " << m.bright;
    return out.str();
}

// The start screen: its title and prompt on the panel, no buttons.
bool StartShown(const tShot&, const tMenuLook& m)
{
    return m.panel && !m.dialog && m.buttons.empty();
}

// The autosave notice: the panel and its one button, highlighted.
bool NoticeShown(const tShot&, const tMenuLook& m)
{
    return m.panel && m.buttons == "o";
}

// A menu screen: the panel, the title's text, and this many buttons.
auto MenuWith(size_t buttons)
{
    return [buttons](const tShot&, const tMenuLook& m) {
        return m.panel && !m.dialog && m.bright > 0.002 && m.buttons.size() == buttons;
    };
}

class GameRoadDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("WF_DISPLAY_TEST") || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (runs under xvfb as the display test)";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs xdotool";
        m_dir = fs::temp_directory_path() / ("wf-road-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        for (const char* d : {"run", "data", "config", "shots"})
            fs::create_directories(m_dir / d);
        setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        m_x = XOpenDisplay(nullptr);
        ASSERT_NE(m_x, nullptr);
        // A window that is gone by the time it is read is an error the
        // reads report (their zero results), not one that ends the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_x)
            XCloseDisplay(m_x);
        if (!HasFailure() && !m_dir.empty())
            fs::remove_all(m_dir);
        else if (!m_dir.empty())
            std::fprintf(stderr, "the run's files (log, screenshots) stay in %s\n", m_dir.c_str());
    }

    void StartGame(const std::string& log)
    {
        m_log = m_dir / log;
        const std::string cmd = "cd '" + std::string(WF_TEST_BINARY_DIR) + "/data' && exec " + WF_GAME_EXE + " > '" +
                                m_log.string() + "' 2>&1";
        const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // The game's window, once it is shown.
        const auto until = Clock::now() + std::chrono::seconds(120);
        m_window = 0;
        while (!FindWindow() && Clock::now() < until && Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_NE(m_window, 0u) << "the game's window never showed: " << ReadText(m_log);
        Xdo("windowfocus --sync " + std::to_string(m_window));
    }
    // The game's shown window (its first one may give way to another while
    // the video starts).
    bool FindWindow()
    {
        const std::string ids = Capture("xdotool search --onlyvisible --pid " + std::to_string(m_pid) + " 2>/dev/null");
        m_window = std::strtoul(ids.c_str(), nullptr, 10);
        return m_window != 0;
    }
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            m_pid = -1;
            return false;
        }
        return true;
    }
    // The game's exit code, or -1 when it did not end in time.
    int WaitForExit(int seconds)
    {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (Running() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (m_pid > 0)
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    void Xdo(const std::string& args)
    {
        std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
    }
    // A key pressed and let go, and a little time for the game to see it.
    void Key(const char* key)
    {
        Xdo(std::string("key ") + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // Moves the highlight of the menu shown to its button at `index` (the
    // look of the screen says where it is), within a dozen presses. Each
    // press is seen to move the highlight before the next is chosen: on a
    // slow machine the window may still show the frame from before it.
    bool HighlightButton(size_t index)
    {
        for (int i = 0; i < 12; ++i) {
            const tMenuLook m = Look(Grab());
            m_last = Describe(m);
            const size_t at = m.buttons.find('o');
            if (at == index)
                return true;
            Key(at == std::string::npos || at < index ? "Down" : "Up");
            WaitFor(nullptr, 10, [at](const tShot&, const tMenuLook& now) { return now.buttons.find('o') != at; });
        }
        return false;
    }
    tShot Grab()
    {
        tShot s;
        XWindowAttributes a;
        if (!m_window || !XGetWindowAttributes(m_x, m_window, &a) || a.map_state != IsViewable) {
            // A window that went away: the game's window as it is now.
            if (Running() && FindWindow())
                Xdo("windowfocus --sync " + std::to_string(m_window));
            return s;
        }
        XImage* image = XGetImage(m_x, m_window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!image)
            return s;
        s.width = a.width;
        s.height = a.height;
        s.pixels.resize(size_t(s.width) * size_t(s.height));
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.pixels[size_t(y) * size_t(s.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
        XDestroyImage(image);
        return s;
    }
    // What a wait does between its looks at the screen.
    using tMeanwhile = std::function<void(const tShot&, const tMenuLook&)>;

    // Grabs frames until one passes the test (kept as NAME.ppm unless NAME is
    // null); false after the time is up or when the game ended.
    bool WaitFor(const char* name, int seconds, const std::function<bool(const tShot&, const tMenuLook&)>& test,
                 const tMeanwhile& meanwhile = {})
    {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        tShot last;
        while (Clock::now() < until && Running()) {
            tShot s = Grab();
            if (s.width > 0) {
                const tMenuLook m = Look(s);
                m_last = Describe(m);
                if (test(s, m)) {
                    if (name)
                        s.Write(m_dir / "shots" / (std::string(name) + ".ppm"));
                    return true;
                }
                if (meanwhile)
                    meanwhile(s, m);
                last = std::move(s);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        if (last.width > 0 && name)
            last.Write(m_dir / "shots" / (std::string(name) + "-last.ppm"));
        return false;
    }
    // A wait's step that presses `key` while the screen asks for it
    // (`wanted`): again only once the screen has looked the same (panel,
    // dialog, buttons) for `quiet` seconds since the last press or change,
    // so that a press the window does not show yet (a slow frame) is not
    // doubled into the next screen, and one the game let pass is made again.
    // `now`: the first press at once (no press of the key is under way).
    tMeanwhile Press(const char* key, std::function<bool(const tShot&, const tMenuLook&)> wanted, int quiet = 3,
                     bool now = false)
    {
        struct tState {
            std::string look;
            Clock::time_point since = Clock::now();
            bool first = true;
        };
        auto state = std::make_shared<tState>();
        return [this, key, wanted, quiet, now, state](const tShot& s, const tMenuLook& m) {
            const std::string look = std::string(m.panel ? "p" : "") + (m.dialog ? "d" : "") + m.buttons;
            if (look != state->look) {
                state->look = look;
                state->since = Clock::now();
            }
            const bool due = (now && state->first) || Clock::now() - state->since >= std::chrono::seconds(quiet);
            if (!wanted(s, m) || !due)
                return;
            state->first = false;
            Key(key);
            state->since = Clock::now();
        };
    }
    // The start screen after the start-up pictures, which Return skips.
    bool WaitForStartScreen(const char* name)
    {
        return WaitFor(name, 120, [](const tShot&, const tMenuLook& m) {
            return m.panel && !m.dialog && m.bright > 0.002 && m.buttons.size() <= 1;
        }, Press("Return", [](const tShot&, const tMenuLook& m) { return !m.panel; }, 3, true));
    }
    // From the start screen, Return: the autosave notice over the main menu
    // (which may show for a frame or two before the notice does), Return
    // again: the main menu. (On a busy machine the last Return for the
    // start-up pictures may already have pressed start.) The shots are
    // PREFIX2-notice and PREFIX3-main.
    void PastTheNotice(const std::string& prefix)
    {
        ASSERT_TRUE(WaitFor((prefix + "2-notice").c_str(), 60, NoticeShown, Press("Return", StartShown, 3, true)))
            << Why();
        ASSERT_TRUE(WaitFor((prefix + "3-main").c_str(), 60, MenuWith(8), Press("Return", NoticeShown))) << Why();
    }
    std::string Why() { return "last seen: " + m_last + "\ngame log:\n" + ReadText(m_log); }

    fs::path m_dir, m_log;
    Display* m_x = nullptr;
    Window m_window = 0;
    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_last;
};

// The pause over the round (or its question): its box (the dialogs' colour)
// in the middle of the screen, clear of the corners, with its buttons; no
// front-end panel.
bool PauseShown(const tShot& s, const tMenuLook& m)
{
    const auto dialog = [](uint32_t p) { return Near(p, kDialog); };
    return !m.panel && m.buttons.size() >= 2 && s.Share(0.45, 0.25, 0.55, 0.75, dialog) > 0.3 &&
           s.Share(0.0, 0.0, 0.05, 0.05, dialog) < 0.05 && s.Share(0.95, 0.95, 1.0, 1.0, dialog) < 0.05;
}

// The quit question over the round: its two answers, the first highlighted.
bool QuitQuestionShown(const tShot& s, const tMenuLook& m)
{
    return PauseShown(s, m) && m.buttons == "o-";
}

bool AnyScreen(const tShot&, const tMenuLook&)
{
    return true;
}

// The round: the course under the sky, no front-end panel, and the HUD's
// panels (dark blue-grey, translucent) over it.
bool RoundShown(const tShot& s, const tMenuLook& m)
{
    if (m.panel || m.dialog)
        return false;
    const double sky = s.Share(0.0, 0.0, 1.0, 0.15, [](uint32_t p) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return b >= g && b >= r && b > 64;
    });
    const double ground = s.Share(0.0, 0.6, 1.0, 0.9, [](uint32_t p) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return g > r && g > b;
    });
    return sky > 0.5 && ground > 0.2;
}

TEST_F(GameRoadDisplay, FromTheStartScreenToARoundOnBrookmoorWithANewProfile)
{
    ASSERT_NO_FATAL_FAILURE(StartGame("game1.log"));

    // The start-up pictures give way to Return; the start screen shows its
    // title and prompt on the panel, with no buttons. (On a busy machine the
    // last Return for the pictures may already press start: then the
    // autosave notice is what shows.)
    ASSERT_TRUE(WaitForStartScreen("1-start")) << Why();

    ASSERT_NO_FATAL_FAILURE(PastTheNotice(""));
    ASSERT_EQ(Look(Grab()).buttons, "o-------");

    // The profile entry (third), its first slot, the name typed.
    ASSERT_TRUE(HighlightButton(2)) << Why();
    ASSERT_TRUE(WaitFor("4-main-profile", 10, [](const tShot&, const tMenuLook& m) { return m.buttons == "--o-----"; }))
        << Why();
    Key("Return");
    ASSERT_TRUE(WaitFor("5-profile", 30, MenuWith(4))) << Why();
    Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Xdo("type --delay 120 Ada");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Key("Return");
    ASSERT_TRUE(WaitFor("6-main-again", 30, MenuWith(8))) << Why();

    // Play: the player slots (down the column the second slot's join
    // button, start and back), opened on start; then the game types (stroke play, practice, back),
    // opened on stroke play.
    Key("Return");
    ASSERT_TRUE(WaitFor("7-slots", 30, [](const tShot&, const tMenuLook& m) {
        return m.panel && m.buttons.size() == 3;
    })) << Why();
    ASSERT_EQ(Look(Grab()).buttons, "-o-") << Why();
    Key("Return");
    // The slot screen shows three buttons too: the game types are there once
    // the highlight stands on the first (the slot screen's is on the second).
    ASSERT_TRUE(WaitFor("8-game-type", 30, [](const tShot&, const tMenuLook& m) {
        return m.panel && m.buttons == "o--";
    })) << Why();
    Key("Return");

    // The course selection: brookmoor, weather one step cloudier, wind one
    // step stronger, continue.
    ASSERT_TRUE(WaitFor("9-course-selection", 30, MenuWith(8))) << Why();
    ASSERT_TRUE(HighlightButton(3)) << Why();
    Key("Return");
    ASSERT_TRUE(WaitFor("10-course-options", 10, MenuWith(8))) << "the options' buttons left the screen: " << Why();
    ASSERT_TRUE(HighlightButton(6)) << Why();
    Key("Return");

    // The round: the course and the HUD.
    ASSERT_TRUE(WaitFor("11-round", 300, RoundShown)) << Why();

    // Escape pauses (once the hole's fly-by has given way to the shot, which
    // takes a while on a busy machine): the pause box with return
    // highlighted over quit; quit
    // asks, and yes (highlighted first) leaves the round for the main menu.
    // (A dialog drops the presses of its first input frames: the answers
    // are pressed again while the question stays.)
    Key("Escape");
    ASSERT_TRUE(WaitFor("12-pause", 120, PauseShown, Press("Escape", AnyScreen, 4))) << Why();
    // Return, restart, sound, display, controls, quit.
    ASSERT_EQ(Look(Grab()).buttons, "o-----");
    ASSERT_TRUE(HighlightButton(5)) << Why();
    Key("Return");
    ASSERT_TRUE(WaitFor("13-quit-question", 10, QuitQuestionShown)) << Why();
    Key("Return");
    ASSERT_TRUE(WaitFor("14-main-after-round", 60, MenuWith(8), Press("Return", QuitQuestionShown))) << Why();

    // Quit from the main menu: the question offers no first, then yes.
    ASSERT_TRUE(HighlightButton(7)) << Why();
    Key("Return");
    ASSERT_TRUE(WaitFor("15-quit-game", 10, [](const tShot&, const tMenuLook& m) { return m.buttons == "o-"; }))
        << Why();
    Key("Down");
    Key("Return");
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Running() && Clock::now() < until) {
        const std::string b = Look(Grab()).buttons;
        if (b == "-o" || b == "-")
            Key("Return");
        else if (b == "o-")
            Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    ASSERT_EQ(WaitForExit(1), 0) << Why();

    // The save: profile 0 is "Ada", named, with the round's course, weather
    // and wind.
    const fs::path save = m_dir / "data" / "wrenfield" / "SaveData" / "Velstra2010.SAV";
    int status = -1;
    const std::string dump = Capture(std::string(WF_SAVETOOL_EXE) + " dump '" + save.string() + "'", &status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("profile 0: slot 0, named \"Ada\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("course 1, weather 1, wind 1\nprofile 1"), std::string::npos) << dump;

    // A second run: the profile screen's first slot is "Ada", taken straight
    // to the main menu without a name to type.
    ASSERT_NO_FATAL_FAILURE(StartGame("game2.log"));
    ASSERT_TRUE(WaitForStartScreen("21-start")) << Why();
    ASSERT_NO_FATAL_FAILURE(PastTheNotice("2"));
    ASSERT_TRUE(HighlightButton(2)) << Why();
    Key("Return");
    ASSERT_TRUE(WaitFor("24-profile", 30, MenuWith(4))) << Why();
    ASSERT_EQ(Look(Grab()).buttons, "o---");
    Key("Return");
    ASSERT_TRUE(WaitFor("25-main-with-ada", 30, MenuWith(8))) << Why();
}

}  // namespace

#endif  // X11
