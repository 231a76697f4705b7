// The online lobby in the running game under an X server (the "display"
// test game_lobby_display, a key-driven run of GameKeyRun.h): keys are typed
// from the online menu on, and between frames the lobby's data is read back. Join: see
// JoinFrame. Host: the
// set-up shows "private" "no"; the created game reaches the host lobby with
// its seven rules rows and the slot rows as first written; the start entry
// ends the session and "play_exhibition" opens for a network game.

#include "GameKeyRun.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLFunc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;
using tLobbyScreen = tScreenOnlineLobbyMenu;

// The steps of the run, each waiting for what the last key brought.
enum tLobbyStep { kToMain, kToOnline, kHostPressed, kToCreate, kCreated, kToStart, kStarted, kDone };
int g_lobbyStep = kToMain;

// Moves the highlight to the named control, then presses it: down, and up
// again once a key leaves the highlight where it was.
bool LobbyPressControl(const char* name)
{
    static std::string last;
    static bool down = true;
    const std::string now = keyrun::Highlighted();
    if (now == name) {
        last.clear();
        keyrun::Key("Return");
        return true;
    }
    if (now == last)
        down = !down;
    last = now;
    keyrun::Key(down ? "Down" : "Up");
    return false;
}

// Start screen and notice give way to Return; the main menu then opens the
// online menu through its action. True once it did.
bool LobbyOpenOnlineMenu()
{
    // A wipe between the screens takes its time: a second Return must not
    // reach the main menu's first entry.
    if (std::strcmp(keyrun::Current(), "main_menu") != 0) {
        keyrun::Key("Return", 120);
        return false;
    }
    if (tMLActionFunc* f = tMLActionFunc::Find("//Menulib/Main/main_menu/playonline", false)) {
        MLFunc_Call(f, nullptr, nullptr, 0, 0);
        f->DropRef();
    }
    keyrun::g_wait = 40;
    return true;
}

int32_t LobbyFrame(void*, void*)
{
    if (!keyrun::FrameReady(g_lobbyStep, 3000))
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
        if (std::strcmp(keyrun::Current(), "online_menu") != 0)
            break;
        // Typing from here on: host is the first entry.
        if (LobbyPressControl("host"))
            g_lobbyStep = kHostPressed;
        break;
    case kHostPressed:
        if (std::strcmp(keyrun::Current(), "onlinelobby_menu") != 0)
            break;
        tLobbyScreen::GetOptionDS()->WriteFirst();
        std::snprintf(line, sizeof line, "setup mode=%d option=%s value=%s;", tLobbyScreen::GetMode(),
                      tLobbyScreen::GetOptionDS()->Vars().GetString(MPScreen_Id("OptS")),
                      tLobbyScreen::GetOptionDS()->Vars().GetString(MPScreen_Id("OptV")));
        keyrun::g_report += line;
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
        keyrun::g_report += line;
        g_lobbyStep = kToStart;
        break;
    case kToStart:
        if (LobbyPressControl("start"))
            g_lobbyStep = kStarted;
        break;
    case kStarted:
        if (std::strcmp(keyrun::Current(), "play_exhibition") != 0)
            break;
        std::snprintf(line, sizeof line, " started screen=%s kind=%d;", keyrun::Current(),
                      tTWSettingsEntity::GetGameSettings().m_sessionKind);
        keyrun::g_report += line;
        keyrun::Finish(" done");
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
    if (!keyrun::FrameReady(g_joinStep, 4000))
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
        if (std::strcmp(keyrun::Current(), "online_menu") == 0 && LobbyPressControl("join"))
            g_joinStep = kJoinPressed;
        break;
    case kJoinPressed:
        if (std::strcmp(keyrun::Current(), "onlinelobby_menu") != 0)
            break;
        tLobbyScreen::GetFilterDS()->FillRow(0, nullptr);
        std::snprintf(line, sizeof line, "filter mode=%d rows=%d value=%s;", tLobbyScreen::GetMode(),
                      tLobbyScreen::GetFilterDS()->GetRowCount(0),
                      tLobbyScreen::GetFilterDS()->Vars().GetString(MPScreen_Id("FVal")));
        keyrun::g_report += line;
        g_joinStep = kJoinToFind;
        break;
    case kJoinToFind:
        if (LobbyPressControl("find")) {
            g_joinStep = kJoinSearching;
            g_joinSince = keyrun::g_frames;
        }
        break;
    case kJoinSearching:
        // Still searching 300 frames on.
        if (keyrun::g_frames - g_joinSince < 300)
            break;
        games->FillRow(7, nullptr);
        std::snprintf(line, sizeof line, " searching mode=%d rows=%d last=%s sign=%d;", tLobbyScreen::GetMode(),
                      games->GetRowCount(0), games->Vars().GetString(MPScreen_Id("GTag")),
                      ds->Vars().GetInt(MPScreen_Id("Flg1")));
        keyrun::g_report += line;
        g_joinStep = kJoinToGame;
        break;
    case kJoinToGame:
        if (LobbyPressControl("game_host"))
            g_joinStep = kJoinChosen;
        break;
    case kJoinChosen:
        if (tLobbyScreen::GetMode() != tLobbyScreen::kModeSearching)
            break;
        keyrun::g_report += " chosen: searching again;";
        g_joinStep = kJoinToBack;
        break;
    case kJoinToBack:
        if (LobbyPressControl("btn_back"))
            g_joinStep = kJoinBack;
        break;
    case kJoinBack:
        if (std::strcmp(keyrun::Current(), "online_menu") != 0)
            break;
        std::snprintf(line, sizeof line, " back on %s session=%d;", keyrun::Current(), session ? session->GetState() : -1);
        keyrun::g_report += line;
        g_joinStep = kJoinToQuick;
        break;
    case kJoinToQuick:
        if (LobbyPressControl("quick")) {
            g_joinStep = kJoinQuick;
            g_joinSince = keyrun::g_frames;
        }
        break;
    case kJoinQuick:
        if (keyrun::g_frames - g_joinSince < 300)
            break;
        std::snprintf(line, sizeof line, " quick mode=%d on %s;", tLobbyScreen::GetMode(), keyrun::Current());
        keyrun::g_report += line;
        keyrun::Finish(" done");
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

TEST(GameLobbyDisplay, JoinSearchesForEverAndBackResetsTheSession)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::RunFolder("lobby");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(keyrun::RunGame("lobby", fs::path(WF_TEST_BINARY_DIR) / "data", &JoinFrame), ::testing::ExitedWithCode(0),
                "lobby run: filter mode=3 rows=7 value=Any; searching mode=4 rows=8 last=Hamish sign=1; chosen: "
                "searching again; back on online_menu session=0; quick mode=8 on onlinelobby_menu; done");
    fs::remove_all(run);
}

TEST(GameLobbyDisplay, HostsAGameFromTheOnlineMenuAndStartsIt)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::RunFolder("lobby");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(keyrun::RunGame("lobby", fs::path(WF_TEST_BINARY_DIR) / "data", &LobbyFrame),
        ::testing::ExitedWithCode(0),
        "lobby run: setup mode=0 option=Private value=No; host lobby rules=7 slots=4 visible=0 session=4; "
        "started screen=play_exhibition kind=2; done");
    fs::remove_all(run);
}
