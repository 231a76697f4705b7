// The online lobby in the running game under an X server (the "display"
// test game_lobby_display): the game's own frame loop runs in a child of
// this process, keys are typed into its window with xdotool from the online
// menu on, and between frames the lobby's data is read back. Join: see
// JoinFrame. Host: the
// set-up shows "private" "no"; the created game reaches the host lobby with
// its seven rules rows and the slot rows as first written; the start entry
// ends the session and "play_exhibition" opens for a network game.

#include "CoreGame/Code/CGStartup.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "Kestrin/Code/Main/KSWinMain.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXCallBack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tLobbyScreen = tScreenOnlineLobbyMenu;

// The steps of the run, each waiting for what the last key brought.
enum tLobbyStep { kToMain, kToOnline, kHostPressed, kToCreate, kCreated, kToStart, kStarted, kDone };
int g_lobbyStep = kToMain;
int g_lobbyWait = 0;   // frames until the next key may go
int g_lobbyFrames = 0;
std::string g_lobbyReport;

// This process's window, once the X server shows it (0 before).
unsigned long LobbyWindow()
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

// Keys typed and not yet through xdotool: the frames wait for them.
std::atomic<int> g_lobbyKeysOut{0};

// A key typed into the window, without holding up the frame; the run then
// waits for it and `frames` frames more.
void LobbyKey(const char* key, int frames = 20)
{
    g_lobbyWait = frames;
    const unsigned long window = LobbyWindow();
    if (!window)
        return;
    const std::string cmd = "xdotool windowfocus --sync " + std::to_string(window) + " key " + key + " >/dev/null 2>&1";
    ++g_lobbyKeysOut;
    std::thread([cmd] {
        std::system(cmd.c_str());
        --g_lobbyKeysOut;
    }).detach();
}

const char* LobbyCurrent()
{
    return MenuLib_GetCurrentScreenName();
}

// The name of menu slot 0's highlighted control on the current screen.
std::string LobbyHighlighted()
{
    tMLScreen* s = MenuLib_GetCurrentScreen();
    tMLBaseControl* c = s ? s->GetHighlight(0) : nullptr;
    return c && c->GetName() ? c->GetName() : "";
}

// Moves the highlight to the named control, then presses it: down, and up
// again once a key leaves the highlight where it was.
bool LobbyPressControl(const char* name)
{
    static std::string last;
    static bool down = true;
    const std::string now = LobbyHighlighted();
    if (now == name) {
        last.clear();
        LobbyKey("Return");
        return true;
    }
    if (now == last)
        down = !down;
    last = now;
    LobbyKey(down ? "Down" : "Up");
    return false;
}

void LobbyFinish(const char* outcome)
{
    g_lobbyReport += outcome;
    std::fprintf(stderr, "lobby run: %s\n", g_lobbyReport.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

// The start of every frame of a run: the run's time limit, and false while
// the last key is given time to act.
bool LobbyFrameReady(int step, int limit)
{
    ++g_lobbyFrames;
    if (g_lobbyFrames > limit) {
        const std::string why = " timed out at step " + std::to_string(step) + " on '" + LobbyCurrent() +
                                "' with '" + LobbyHighlighted() + "' highlighted";
        LobbyFinish(why.c_str());
    }
    if (g_lobbyKeysOut > 0)
        return false;
    if (g_lobbyWait > 0) {
        --g_lobbyWait;
        return false;
    }
    return true;
}

// Start screen and notice give way to Return; the main menu then opens the
// online menu through its action. True once it did.
bool LobbyOpenOnlineMenu()
{
    // A wipe between the screens takes its time: a second Return must not
    // reach the main menu's first entry.
    if (std::strcmp(LobbyCurrent(), "main_menu") != 0) {
        LobbyKey("Return", 120);
        return false;
    }
    if (tMLActionFunc* f = tMLActionFunc::Find("//Menulib/Main/main_menu/playonline", false)) {
        MLFunc_Call(f, nullptr, nullptr, 0, 0);
        f->DropRef();
    }
    g_lobbyWait = 40;
    return true;
}

int32_t LobbyFrame(void*, void*)
{
    if (!LobbyFrameReady(g_lobbyStep, 3000))
        return 0;
    tLobbyScreen::tOnlineLobbyDS* ds = tLobbyScreen::GetDS();
    tTWSessionComponent* session = tTWSessionComponent::Get();
    char line[256];
    switch (g_lobbyStep) {
    case kToMain:
        if (LobbyOpenOnlineMenu())
            g_lobbyStep = kToOnline;
        break;
    case kToOnline:
        if (std::strcmp(LobbyCurrent(), "online_menu") != 0)
            break;
        // Typing from here on: host is the first entry.
        if (LobbyPressControl("host"))
            g_lobbyStep = kHostPressed;
        break;
    case kHostPressed:
        if (std::strcmp(LobbyCurrent(), "onlinelobby_menu") != 0)
            break;
        tLobbyScreen::GetOptionDS()->WriteFirst();
        std::snprintf(line, sizeof line, "setup mode=%d option=%s value=%s;", tLobbyScreen::GetMode(),
                      tLobbyScreen::GetOptionDS()->Vars().GetString(MPScreen_Id("OptS")),
                      tLobbyScreen::GetOptionDS()->Vars().GetString(MPScreen_Id("OptV")));
        g_lobbyReport += line;
        g_lobbyStep = kToCreate;
        break;
    case kToCreate:
        if (LobbyPressControl("create"))
            g_lobbyStep = kCreated;
        break;
    case kCreated:
        if (tLobbyScreen::GetMode() != tLobbyScreen::kModeHostLobby)
            break;
        std::snprintf(line, sizeof line, " host lobby rules=%d slots=%d visible=%d session=%d;",
                      tLobbyScreen::GetRulesDS()->GetRowCount(0), ds->GetRowCount(0),
                      ds->Vars().GetInt(MPScreen_Id("Svn1")), session ? session->GetState() : -1);
        g_lobbyReport += line;
        g_lobbyStep = kToStart;
        break;
    case kToStart:
        if (LobbyPressControl("start"))
            g_lobbyStep = kStarted;
        break;
    case kStarted:
        if (std::strcmp(LobbyCurrent(), "play_exhibition") != 0)
            break;
        std::snprintf(line, sizeof line, " started screen=%s kind=%d;", LobbyCurrent(),
                      tTWSettingsEntity::GetGameSettings().m_sessionKind);
        g_lobbyReport += line;
        LobbyFinish(" done");
        break;
    default:
        break;
    }
    return 0;
}

// Joining: the filter, the search that finds the placeholder games and
// never ends, a chosen game that falls back to searching, back to the
// online menu with the session reset, and quick match searching on.
enum tJoinStep { kJoinToMain, kJoinToOnline, kJoinPressed, kJoinToFind, kJoinSearching, kJoinToGame, kJoinChosen,
                 kJoinToBack, kJoinBack, kJoinToQuick, kJoinQuick };
int g_joinStep = kJoinToMain;
int g_joinSince = 0;

int32_t JoinFrame(void*, void*)
{
    if (!LobbyFrameReady(g_joinStep, 4000))
        return 0;
    tLobbyScreen::tOnlineLobbyDS* ds = tLobbyScreen::GetDS();
    tTWSessionComponent* session = tTWSessionComponent::Get();
    tLobbyScreen::tGamesListDS* games = tLobbyScreen::GetGamesListDS();
    char line[256];
    switch (g_joinStep) {
    case kJoinToMain:
        if (LobbyOpenOnlineMenu())
            g_joinStep = kJoinToOnline;
        break;
    case kJoinToOnline:
        if (std::strcmp(LobbyCurrent(), "online_menu") == 0 && LobbyPressControl("join"))
            g_joinStep = kJoinPressed;
        break;
    case kJoinPressed:
        if (std::strcmp(LobbyCurrent(), "onlinelobby_menu") != 0)
            break;
        tLobbyScreen::GetFilterDS()->FillRow(0, nullptr);
        std::snprintf(line, sizeof line, "filter mode=%d rows=%d value=%s;", tLobbyScreen::GetMode(),
                      tLobbyScreen::GetFilterDS()->GetRowCount(0),
                      tLobbyScreen::GetFilterDS()->Vars().GetString(MPScreen_Id("FVal")));
        g_lobbyReport += line;
        g_joinStep = kJoinToFind;
        break;
    case kJoinToFind:
        if (LobbyPressControl("find")) {
            g_joinStep = kJoinSearching;
            g_joinSince = g_lobbyFrames;
        }
        break;
    case kJoinSearching:
        // Still searching 300 frames on.
        if (g_lobbyFrames - g_joinSince < 300)
            break;
        games->FillRow(7, nullptr);
        std::snprintf(line, sizeof line, " searching mode=%d rows=%d last=%s sign=%d;", tLobbyScreen::GetMode(),
                      games->GetRowCount(0), games->Vars().GetString(MPScreen_Id("GTag")),
                      ds->Vars().GetInt(MPScreen_Id("Flg1")));
        g_lobbyReport += line;
        g_joinStep = kJoinToGame;
        break;
    case kJoinToGame:
        if (LobbyPressControl("game_host"))
            g_joinStep = kJoinChosen;
        break;
    case kJoinChosen:
        if (tLobbyScreen::GetMode() != tLobbyScreen::kModeSearching)
            break;
        g_lobbyReport += " chosen: searching again;";
        g_joinStep = kJoinToBack;
        break;
    case kJoinToBack:
        if (LobbyPressControl("btn_back"))
            g_joinStep = kJoinBack;
        break;
    case kJoinBack:
        if (std::strcmp(LobbyCurrent(), "online_menu") != 0)
            break;
        std::snprintf(line, sizeof line, " back on %s session=%d;", LobbyCurrent(), session ? session->GetState() : -1);
        g_lobbyReport += line;
        g_joinStep = kJoinToQuick;
        break;
    case kJoinToQuick:
        if (LobbyPressControl("quick")) {
            g_joinStep = kJoinQuick;
            g_joinSince = g_lobbyFrames;
        }
        break;
    case kJoinQuick:
        if (g_lobbyFrames - g_joinSince < 300)
            break;
        std::snprintf(line, sizeof line, " quick mode=%d on %s;", tLobbyScreen::GetMode(), LobbyCurrent());
        g_lobbyReport += line;
        LobbyFinish(" done");
        break;
    default:
        break;
    }
    return 0;
}

// The game in this (child) process with the frame callback; never returns.
void RunLobbyGame(const fs::path& data, int32_t (*frame)(void*, void*))
{
    if (chdir(data.c_str()) != 0)
        std::exit(10);
    PXCallBack_Add(PXCallBack_FrameList, frame, nullptr);
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    WinMain(nullptr, nullptr, "", 1);
    LobbyFinish(" the game ended first");
}

// A run's own folders for the game's files.
fs::path LobbyRunFolder()
{
    const fs::path run = fs::temp_directory_path() / ("wf-lobby-" + std::to_string(getpid()));
    for (const char* d : {"run", "data", "config"})
        fs::create_directories(run / d);
    setenv("XDG_RUNTIME_DIR", (run / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (run / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run / "config").c_str(), 1);
    return run;
}

bool LobbyCanRun()
{
    return std::getenv("WF_DISPLAY_TEST") && std::getenv("DISPLAY") &&
           std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

} // namespace

TEST(GameLobbyDisplay, JoinSearchesForEverAndBackResetsTheSession)
{
    if (!LobbyCanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = LobbyRunFolder();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunLobbyGame(fs::path(WF_TEST_BINARY_DIR) / "data", &JoinFrame), ::testing::ExitedWithCode(0),
                "lobby run: filter mode=3 rows=7 value=Any; searching mode=4 rows=8 last=Hamish sign=1; chosen: "
                "searching again; back on online_menu session=0; quick mode=8 on onlinelobby_menu; done");
    fs::remove_all(run);
}

TEST(GameLobbyDisplay, HostsAGameFromTheOnlineMenuAndStartsIt)
{
    if (!LobbyCanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = LobbyRunFolder();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunLobbyGame(fs::path(WF_TEST_BINARY_DIR) / "data", &LobbyFrame),
        ::testing::ExitedWithCode(0),
        "lobby run: setup mode=0 option=Private value=No; host lobby rules=7 slots=4 visible=0 session=4; "
        "started screen=play_exhibition kind=2; done");
    fs::remove_all(run);
}
