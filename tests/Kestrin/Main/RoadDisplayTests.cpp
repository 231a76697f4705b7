// The road through the running game (the "display" test game_road_display, a
// key-driven run of GameKeyRun.h): start screen, autosave notice, main menu,
// a new profile "Ada", exhibition with one player, stroke play, course
// selection on brookmoor (weather one step cloudier, the wind left light,
// continue), the round, the pause, quit with "answer_yes" and back to the
// main menu, and quit: the game ends with exit code 0. Between frames the
// run reads the game's own state: the screen shown and its highlight, the
// profile, the rules of the round, and in the round the HUD's screen, the
// game entity and player 0's ball on the tee of the hole being played. The
// save it leaves holds "Ada" with the round's settings (the save tool's
// dump), and a second run lists "Ada" on the profile screen and takes her
// straight to the main menu.

#include "GameKeyRun.h"

#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/HUD/TWHUDEntity.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;

enum tRoadStep {
    kRoadToMain, kRoadToProfile, kRoadSlot, kRoadTyping, kRoadTyped, kRoadNamed, kRoadToPlay, kRoadToStart,
    kRoadToStroke, kRoadCourse, kRoadWeather, kRoadContinue, kRoadRound, kRoadPause, kRoadToQuit, kRoadQuestion,
    kRoadBack, kRoadQuitGame, kRoadQuitQuestion, kRoadQuitting,
    // The second run.
    kRoadAgainToProfile, kRoadAgainListed, kRoadAgainMain
};
int g_roadStep = kRoadToMain;
// Frames of the round with the HUD open before the ball was seen on the tee.
int g_roadRoundFrames = 0;

void RoadStep(int next)
{
    g_roadStep = next;
    keyrun::g_tries = 0;
}

void RoadNote(const char* format, int a = 0, int b = 0, int c = 0)
{
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c);
    keyrun::g_report += line;
}

const char* RoadProfileName()
{
    const tTWProfile* p = tVelstraSaveSystem::Get()->GetCurrentProfile();
    return p ? p->GetNameText() : "-";
}

// Waits (a few frames at a time) while `waiting`; true once it is not.
bool RoadAfter(bool waiting, const char* what)
{
    if (!waiting)
        return true;
    keyrun::Tried(what);
    keyrun::g_wait = 10;
    return false;
}

// The round as the game holds it: the HUD's screen open, the game entity in
// game, and player 0's ball within a metre of the tee of the hole it plays.
// Reports what it sees; 1 once the HUD is open in game, 2 once the ball is
// on the tee as well.
int RoadRoundUnderWay(std::string* seen)
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    tTWGolferListComponent* list = game ? game->GetGolferList() : nullptr;
    tTWGolferEntity* golfer = list ? list->GetGolfer(0) : nullptr;
    const tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    pvector tee;
    const bool hasTee = card && TWGolferCourse_GetTee(card->GetCurrentHole(), card->GetTeeChoice(), &tee);
    const tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    const float away = hasTee && ball ? (ball->GetPosition() - tee).Length() : -1.0f;
    char line[160];
    std::snprintf(line, sizeof line, " round: hud screen %d, in game %d, hole %d, ball %s the tee;",
                  hud ? int(hud->GetScreenState()) : -1, game && game->IsInGame() ? 1 : 0,
                  card ? int(card->GetCurrentHole()) : -1, away < 0.0f ? "without" : away <= 100.0f ? "on" : "off");
    *seen = line;
    if (!hud || hud->GetScreenState() != 1 || !game || !game->IsInGame())
        return 0;
    return away >= 0.0f && away <= 100.0f ? 2 : 1;
}

int32_t RoadFrame(void*, void*)
{
    if (!keyrun::FrameReady(g_roadStep, 30000))
        return 0;
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    const tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
    switch (g_roadStep) {
    case kRoadToMain:
        // The start-up pictures, the start screen and the autosave notice
        // each give way to Return; a wipe between screens takes its time.
        if (!keyrun::On("main_menu")) {
            keyrun::Key("Return", 120);
            break;
        }
        keyrun::g_report += "main menu;";
        RoadStep(kRoadToProfile);
        break;
    case kRoadToProfile:
        if (keyrun::Press("btn_profile"))
            RoadStep(kRoadSlot);
        break;
    case kRoadSlot:
        if (!RoadAfter(!keyrun::On("profile"), "the profile screen"))
            break;
        if (keyrun::Press("profile_1"))
            RoadStep(kRoadTyping);
        break;
    case kRoadTyping:
        if (!RoadAfter(!tScreenProfileSelect::IsCreatePending(), "the name entry"))
            break;
        keyrun::Xdo("type --delay 120 Ada", 40);
        RoadStep(kRoadTyped);
        break;
    case kRoadTyped:
        keyrun::Key("Return", 60);
        RoadStep(kRoadNamed);
        break;
    case kRoadNamed:
        if (!RoadAfter(!keyrun::On("main_menu"), "the main menu after the name"))
            break;
        keyrun::g_report += std::string(" profile '") + RoadProfileName() + "';";
        RoadStep(kRoadToPlay);
        break;
    case kRoadToPlay:
        // Play, the exhibition: the player slots, the keyboard's in the first.
        if (keyrun::Press("btn_play"))
            RoadStep(kRoadToStart);
        break;
    case kRoadToStart:
        if (!RoadAfter(!keyrun::On("multiplayerslots_menu"), "the player slots"))
            break;
        if (keyrun::Press("start"))
            RoadStep(kRoadToStroke);
        break;
    case kRoadToStroke:
        if (!RoadAfter(!keyrun::On("multiplayer_menu"), "the game types"))
            break;
        if (keyrun::Press("type_stroke"))
            RoadStep(kRoadCourse);
        break;
    case kRoadCourse:
        if (!RoadAfter(!keyrun::On("course_selection_menu"), "the course selection"))
            break;
        RoadNote(" course %d players %d weather %d", rules.m_courseId, rules.m_numPlayers, rules.m_weather);
        RoadStep(kRoadWeather);
        break;
    case kRoadWeather:
        if (keyrun::Press("btn_weather_inc"))
            RoadStep(kRoadContinue);
        break;
    case kRoadContinue:
        if (!keyrun::On("course_selection_menu"))
            break;
        if (keyrun::g_tries == 0)
            RoadNote("->%d wind %d;", rules.m_weather, rules.m_windStrength);
        if (keyrun::Press("btn_continue"))
            RoadStep(kRoadRound);
        break;
    case kRoadRound: {
        // The course loads and the hole's fly-by plays before the shot; the
        // ball may come to the tee a little after the HUD opens.
        std::string seen;
        const int state = RoadRoundUnderWay(&seen);
        if (state > 0)
            ++g_roadRoundFrames;
        if (state < 2 && g_roadRoundFrames < 600)
            break;
        keyrun::g_report += seen;
        keyrun::Key("Escape", 60);
        RoadStep(kRoadPause);
        break;
    }
    case kRoadPause:
        if (!keyrun::On("hud_pause")) {
            keyrun::Tried("the pause");
            keyrun::Key("Escape", 60);
            break;
        }
        keyrun::g_report += " pause highlight " + keyrun::Highlighted() + ";";
        RoadStep(kRoadToQuit);
        break;
    case kRoadToQuit:
        if (keyrun::Press("btn_quit"))
            RoadStep(kRoadQuestion);
        break;
    case kRoadQuestion:
        // The round's own question, "answer_yes" first.
        if (!RoadAfter(!keyrun::On("hud_dialog"), "the quit question"))
            break;
        keyrun::g_report += " asked, highlight " + keyrun::Highlighted() + ";";
        keyrun::Key("Return", 60);
        RoadStep(kRoadBack);
        break;
    case kRoadBack: {
        if (!keyrun::On("main_menu")) {
            // A dialog drops the presses of its first frames: yes again.
            if (keyrun::On("hud_dialog") && keyrun::Highlighted() == "yes")
                keyrun::Key("Return", 60);
            keyrun::Tried("the main menu after the round");
            keyrun::g_wait = 30;
            break;
        }
        tTWGameEntity* game = tTWGameEntity::Get();
        RoadNote(" main menu again, in game %d;", game && game->IsInGame() ? 1 : 0);
        RoadStep(kRoadQuitGame);
        break;
    }
    case kRoadQuitGame:
        // The saves asked for are written before the game goes.
        if (saves->IsSaveRequested() || saves->IsSaving())
            break;
        if (keyrun::Press("btn_quit"))
            RoadStep(kRoadQuitQuestion);
        break;
    case kRoadQuitQuestion:
        // The question offers no first, then yes.
        if (!RoadAfter(!ScreenController_IsDialogOpen(), "the quit question"))
            break;
        keyrun::g_report += " quit";
        keyrun::g_endedOutcome = "; the game ended";
        keyrun::Key("Down", 30);
        RoadStep(kRoadQuitting);
        break;
    case kRoadQuitting:
        keyrun::Tried("quitting");
        keyrun::Key("Return", 60);
        break;
    case kRoadAgainToProfile:
        if (!keyrun::On("main_menu")) {
            keyrun::Key("Return", 120);
            break;
        }
        if (keyrun::Press("btn_profile"))
            RoadStep(kRoadAgainListed);
        break;
    case kRoadAgainListed: {
        if (!RoadAfter(!keyrun::On("profile"), "the profile screen"))
            break;
        const char* first = tScreenProfileSelect::GetDS()->Vars().GetString(0x4E616D31u);  // ProfileName1
        keyrun::g_report += std::string("profile screen lists '") + (first ? first : "") + "' highlighted " +
                            keyrun::Highlighted() + ";";
        keyrun::Key("Return", 60);
        RoadStep(kRoadAgainMain);
        break;
    }
    case kRoadAgainMain:
        if (!RoadAfter(!keyrun::On("main_menu"), "the main menu"))
            break;
        keyrun::Finish((std::string(" main menu with '") + RoadProfileName() + "', no name asked " +
                        (tScreenProfileSelect::IsCreatePending() ? "0" : "1"))
                           .c_str());
        break;
    default:
        break;
    }
    return 0;
}

void RoadRunGame(int firstStep)
{
    g_roadStep = firstStep;
    keyrun::RunGame("road", fs::path(WF_TEST_BINARY_DIR) / "data", &RoadFrame);
}

} // namespace

TEST(GameRoadDisplay, FromTheStartScreenToARoundOnBrookmoorWithANewProfileAndBack)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::KeptRunFolder("road");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RoadRunGame(kRoadToMain), ::testing::ExitedWithCode(0),
                "road run: main menu; profile 'Ada'; course 1 players 1 weather 0->1 wind 1; round: hud screen 1, "
                "in game 1, hole 1, ball on the tee; pause highlight btn_return; asked, highlight yes; main menu "
                "again, in game 0; quit; the game ended");

#ifdef WF_SAVETOOL_EXE
    // The save: profile 0 is "Ada", named, with the round's course, weather
    // and wind.
    const fs::path save = run / "data" / "wrenfield" / "SaveData" / "Velstra2010.SAV";
    std::string dump;
    int status = -1;
    if (FILE* pipe = popen((std::string(WF_SAVETOOL_EXE) + " dump '" + save.string() + "'").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            dump += buffer;
        status = pclose(pipe);
    }
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("profile 0: slot 0, named \"Ada\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("course 1, weather 1, wind 1\nprofile 1"), std::string::npos) << dump;
#endif

    // A second run on the same files: "Ada" heads the profile screen and
    // goes straight to the main menu.
    EXPECT_EXIT(RoadRunGame(kRoadAgainToProfile), ::testing::ExitedWithCode(0),
                "road run: profile screen lists 'Ada' highlighted profile_1; main menu with 'Ada', no name asked 1");
    unsetenv("WF_KEPT_RUN_FOLDER");
    fs::remove_all(run);
}
