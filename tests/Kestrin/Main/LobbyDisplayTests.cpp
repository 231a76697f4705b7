// The online lobby in the running game under an X server (the "display"
// test game_lobby_display): the game's own frame loop runs in a child of
// this process, keys are typed into its window with xdotool from the online
// menu on, and between frames the lobby's data is read back. Host: the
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

// A key typed into the window, without holding up the frame.
void LobbyKey(const char* key)
{
    g_lobbyWait = 20;
    const unsigned long window = LobbyWindow();
    if (!window)
        return;
    const std::string cmd = "xdotool windowfocus --sync " + std::to_string(window) + " key " + key + " >/dev/null 2>&1";
    std::thread([cmd] { std::system(cmd.c_str()); }).detach();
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

// Moves the highlight down to the named control, then presses it.
bool LobbyPressControl(const char* name)
{
    if (LobbyHighlighted() == name) {
        LobbyKey("Return");
        return true;
    }
    LobbyKey("Down");
    return false;
}

void LobbyFinish(const char* outcome)
{
    g_lobbyReport += outcome;
    std::fprintf(stderr, "lobby run: %s\n", g_lobbyReport.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

int32_t LobbyFrame(void*, void*)
{
    ++g_lobbyFrames;
    if (g_lobbyFrames > 3000) {
        const std::string why = " timed out at step " + std::to_string(g_lobbyStep) + " on '" + LobbyCurrent() +
                                "' with '" + LobbyHighlighted() + "' highlighted";
        LobbyFinish(why.c_str());
    }
    if (g_lobbyWait > 0) {
        --g_lobbyWait;
        return 0;
    }
    tLobbyScreen::tOnlineLobbyDS* ds = tLobbyScreen::GetDS();
    tTWSessionComponent* session = tTWSessionComponent::Get();
    char line[256];
    switch (g_lobbyStep) {
    case kToMain:
        // Start screen and notice give way to Return; the main menu opens
        // the online menu through its action.
        if (std::strcmp(LobbyCurrent(), "main_menu") != 0) {
            LobbyKey("Return");
            break;
        }
        if (tMLActionFunc* f = tMLActionFunc::Find("//Menulib/Main/main_menu/playonline", false)) {
            MLFunc_Call(f, nullptr, nullptr, 0, 0);
            f->DropRef();
        }
        g_lobbyStep = kToOnline;
        g_lobbyWait = 40;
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

} // namespace

TEST(GameLobbyDisplay, HostsAGameFromTheOnlineMenuAndStartsIt)
{
    if (!std::getenv("WF_DISPLAY_TEST") || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (runs under xvfb as the display test)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xdotool";
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path run = fs::temp_directory_path() / ("wf-lobby-" + std::to_string(getpid()));
    for (const char* d : {"run", "data", "config"})
        fs::create_directories(run / d);
    setenv("XDG_RUNTIME_DIR", (run / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (run / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run / "config").c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            PXCallBack_Add(PXCallBack_FrameList, &LobbyFrame, nullptr);
            CGFramework_AddStartupSteps();
            CGStartup_Run();
            WinMain(nullptr, nullptr, "", 1);
            LobbyFinish(" the game ended first");
        },
        ::testing::ExitedWithCode(0),
        "lobby run: setup mode=0 option=Private value=No; host lobby rules=7 slots=4 visible=0 session=4; "
        "started screen=play_exhibition kind=2; done");
    fs::remove_all(run);
}
