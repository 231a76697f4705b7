#pragma once
// A whole-game run driven by keys, for the "display" tests: the game's own
// frame loop runs in a child of the test process (EXPECT_EXIT), keys are
// typed into its window with xdotool, and a callback at the end of every
// frame (the engine's frame list, which the modal developer lists fire too)
// reads the game's state back between frames. The run reports one line,
// "<name> run: <report>", and ends the child with exit code 0.

#include "CoreGame/Code/CGStartup.h"
#include "Kestrin/Code/Main/KSWinMain.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXCallBack.h"
#include "SkipLogos.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>

namespace keyrun {

namespace fs = std::filesystem;

inline int g_wait = 0;    // frames until the next key may go
inline int g_frames = 0;  // frames of the run so far
inline std::string g_report;
inline const char* g_name = "game";
// What the report ends with when the game's loop returns (a run that quits
// the game on purpose says so).
inline const char* g_endedOutcome = " the game ended first";
// Keys typed and not yet through xdotool: the frames wait for them.
inline std::atomic<int> g_keysOut{0};

// This process's window, once the X server shows it (0 before).
inline unsigned long Window()
{
    static unsigned long window = 0;
    if (!window) {
        const std::string cmd = "xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " 2>/dev/null";
        if (FILE* pipe = popen(cmd.c_str(), "r")) {
            char buffer[64] = {};
            if (std::fgets(buffer, sizeof buffer, pipe))
                window = std::strtoul(buffer, nullptr, 10);
            pclose(pipe);
        }
    }
    return window;
}

// An xdotool command ("key Down", "mousemove ...", "click 1") sent to the
// window without holding up the frame; the run then waits for it and
// `frames` frames more.
inline void Xdo(const char* command, int frames = 20)
{
    g_wait = frames;
    const unsigned long window = Window();
    if (!window)
        return;
    const std::string cmd =
        "xdotool windowfocus --sync " + std::to_string(window) + " " + command + " >/dev/null 2>&1";
    ++g_keysOut;
    std::thread([cmd] {
        std::system(cmd.c_str());
        --g_keysOut;
    }).detach();
}

// A key typed into the window (see Xdo).
inline void Key(const char* key, int frames = 20)
{
    Xdo((std::string("key ") + key).c_str(), frames);
}

inline const char* Current()
{
    return MenuLib_GetCurrentScreenName();
}

// The name of menu slot 0's highlighted control on the current screen.
inline std::string Highlighted()
{
    tMLScreen* s = MenuLib_GetCurrentScreen();
    tMLBaseControl* c = s ? s->GetHighlight(0) : nullptr;
    return c && c->GetName() ? c->GetName() : "";
}

// The current screen is `screen` (its name in any case).
inline bool On(const char* screen)
{
    return strcasecmp(Current(), screen) == 0;
}

// Keys pressed by the step under way; a step that presses too often ends
// the run (Tried), the next step starts again from none.
inline int g_tries = 0;

inline void Finish(const char* outcome);

inline void Tried(const char* what)
{
    if (++g_tries > 24)
        Finish((std::string(" gave up ") + what + " on '" + Current() + "' with '" + Highlighted() + "' highlighted")
                   .c_str());
}

// Moves the highlight down until it stands on one of `line`, along the line
// with `along` until it stands on `control`, then presses Return; true once
// pressed. (Up once Down moves it no further.)
inline bool Press(const char* control, std::initializer_list<const char*> line = {}, const char* along = "Right")
{
    static std::string last;
    static bool up = false;
    const std::string now = Highlighted();
    if (now == control) {
        last.clear();
        up = false;
        Key("Return", 60);
        return true;
    }
    Tried(control);
    bool onLine = false;
    for (const char* c : line)
        onLine = onLine || now == c;
    if (onLine) {
        Key(along);
        return false;
    }
    if (now == last)
        up = !up;
    last = now;
    Key(up ? "Up" : "Down");
    return false;
}

// The run's folder (RunFolder): the child of a thread-safe death test runs
// the test again and makes a folder of its own, which it removes as it ends.
inline fs::path g_runFolder;

inline void Finish(const char* outcome)
{
    g_report += outcome;
    std::fprintf(stderr, "%s run: %s\n", g_name, g_report.c_str());
    std::fflush(stderr);
    std::error_code ec;
    if (!g_runFolder.empty())
        fs::remove_all(g_runFolder, ec);
    std::_Exit(0);
}

// The start of every frame of a run: the run's time limit, and false while
// the last key is given time to act.
inline bool FrameReady(int step, int limit)
{
    ++g_frames;
    if (g_frames > limit) {
        const std::string why = " timed out at step " + std::to_string(step) + " on '" + Current() + "' with '" +
                                Highlighted() + "' highlighted";
        Finish(why.c_str());
    }
    if (g_keysOut > 0)
        return false;
    if (g_wait > 0) {
        --g_wait;
        return false;
    }
    return true;
}

// The game in this (child) process with the frame callback; never returns.
inline void RunGame(const char* name, const fs::path& data, int32_t (*frame)(void*, void*))
{
    g_name = name;
    if (chdir(data.c_str()) != 0)
        std::exit(10);
    PXCallBack_Add(PXCallBack_FrameList, frame, nullptr);
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    WinMain(nullptr, nullptr, "", 1);
    Finish(g_endedOutcome);
}

// The game's folders ("run", "data", "config") in `run`.
inline fs::path UseFolders(const fs::path& run)
{
    for (const char* d : {"run", "data", "config"})
        fs::create_directories(run / d);
    setenv("XDG_RUNTIME_DIR", (run / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (run / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run / "config").c_str(), 1);
    wftest::WriteSkipLogos(run / "config");
    return run;
}

// A run's own folders for the game's files.
inline fs::path RunFolder(const char* name)
{
    const fs::path run = fs::temp_directory_path() / ("wf-" + std::string(name) + "-" + std::to_string(getpid()));
    g_runFolder = run;
    return UseFolders(run);
}

// A run's folders that outlive the child, for the test to read what the
// game wrote: the child takes the test's folder through the environment,
// and the test removes it.
inline fs::path KeptRunFolder(const char* name)
{
    const char* kept = std::getenv("WF_KEPT_RUN_FOLDER");
    const fs::path run = kept && kept[0] ? fs::path(kept)
                                         : fs::temp_directory_path() /
                                               ("wf-" + std::string(name) + "-" + std::to_string(getpid()));
    setenv("WF_KEPT_RUN_FOLDER", run.c_str(), 1);
    return UseFolders(run);
}

inline bool CanRun()
{
    return std::getenv("WF_DISPLAY_TEST") && std::getenv("DISPLAY") &&
           std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

} // namespace keyrun
