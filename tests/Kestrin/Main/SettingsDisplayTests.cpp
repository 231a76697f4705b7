// The options in the running game under an X server (the "display" test
// game_settings_display, a key-driven run of GameKeyRun.h): from the main
// menu's options the audio screen raises the music one step with the arrow
// key on its row and keeps it with Return; the visuals screen turns the grass
// off the same way; the customise screen shows its golfer's picture, takes a
// typed name with "answer_yes" and a changed look with confirm; then the
// game quits from the main menu. The save file, read with the save tool,
// holds the new name and music level, and the "config.ini" the game wrote
// holds the keys of the shipped one with only the grass changed.

#include "GameKeyRun.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenCustomise.h"
#include "Game/FrontEnd/TWScreenSettings.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWSoundSettingsComponent.h"
#include "MenuLib/MLDataSource.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The steps stand in the order the run takes them, and SettingsFrame has one case for each. A key
// and the reading of its effect are separate steps (AudioRaise, then AudioRaised), because the
// game must run frames in between before its state shows the key.
enum tSettingsStep {
    kSettingsToMain, kSettingsToOptions, kSettingsAudioOpen, kSettingsAudioRow, kSettingsAudioRaise, kSettingsAudioRaised, kSettingsAudioConfirmed, kSettingsAudioBack,
    kSettingsToVisuals, kSettingsVisualsRow, kSettingsVisualsLower, kSettingsVisualsLowered, kSettingsVisualsConfirmed, kSettingsVisualsBack,
    kSettingsToCustomise, kSettingsPicture, kSettingsToRename, kSettingsTyping, kSettingsTyped, kSettingsAnswer, kSettingsRenamed, kSettingsToLook, kSettingsLookChanged, kSettingsConfirmed,
    kSettingsToMainAgain, kSettingsSaved, kSettingsQuitQuestion, kSettingsQuitting
};
int g_settingsStep = kSettingsToMain;
// The music level before the Right key, held from one step to the next so that the report can show
// both ends of the change; -1 until the music row is reached.
int g_settingsMusic = -1;

// Appends formatted text to the run's report, which must match the expected text of the test
// exactly. A format may use fewer values than the two passed, since surplus printf arguments are
// ignored; text beyond 255 characters is cut off.
void SettingsNote(const char* format, int a = 0, int b = 0)
{
    char line[256];
    std::snprintf(line, sizeof line, format, a, b);
    keyrun::g_report += line;
}

// Every change of step goes through here, so the count of tries starts from zero for each step and
// does not carry over from the one before.
void SettingsStep(int next)
{
    g_settingsStep = next;
    keyrun::g_tries = 0;
}

// The table row slot 0's highlight stands on (-1 off the table).
int SettingsRow()
{
    tMLScreen* s = MenuLib_GetCurrentScreen();
    tMLBaseControl* c = s ? s->GetHighlight(0) : nullptr;
    // No screen, no highlight, a control without a name and a name not starting with "row" all
    // give -1. That differs from the row 1 the callers wait for, so they go on pressing Down.
    return c && c->GetName() && std::strncmp(c->GetName(), "row", 3) == 0 ? c->GetRowIndex() : -1;
}

// The state machine of the run, handed to keyrun::RunGame. Each call does at most one step's work
// and returns 0. A case that breaks without calling SettingsStep is tried again on a later call,
// which is how the run waits for a screen, a dialog or a highlight.
int32_t SettingsFrame(void*, void*)
{
    if (!keyrun::FrameReady(g_settingsStep, 6000))
        return 0;
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    switch (g_settingsStep) {
    case kSettingsToMain:
        if (!keyrun::On("main_menu")) {
            keyrun::Key("Return", 120);
            break;
        }
        SettingsStep(kSettingsToOptions);
        break;
    case kSettingsToOptions:
        if (keyrun::Press("btn_options"))
            SettingsStep(kSettingsAudioOpen);
        break;
    case kSettingsAudioOpen:
        // Between two screens neither name may be current, and then the step just waits. If the
        // audio screen is already on, the step moves along without pressing anything.
        if (!keyrun::On("options_menu") && !keyrun::On("audio_menu"))
            break;
        if (keyrun::On("options_menu")) {
            if (keyrun::Press("btn_audio"))
                SettingsStep(kSettingsAudioRow);
            break;
        }
        SettingsStep(kSettingsAudioRow);
        break;
    case kSettingsAudioRow:
        if (!keyrun::On("audio_menu"))
            break;
        // The music row, by the highlight: it selects the row.
        if (SettingsRow() != 1) {
            keyrun::Tried("the music row");
            // One Down at a time, with the row read again before the next, so the starting place
            // of the highlight does not matter.
            keyrun::Key("Down");
            break;
        }
        // Row 1 of the table and entry 1 of the levels are both the music. The level has to be
        // read before the Right key of the next step changes it.
        g_settingsMusic = tScreenAudioMenu::GetWorking().levels[1];
        SettingsStep(kSettingsAudioRaise);
        break;
    case kSettingsAudioRaise:
        keyrun::Key("Right", 30);
        SettingsStep(kSettingsAudioRaised);
        break;
    case kSettingsAudioRaised:
        // This reads the screen's working copy, which the arrow key has moved from 7 to 8 while
        // the change is still unconfirmed, hence changed=1.
        SettingsNote("audio music %d->%d", g_settingsMusic, tScreenAudioMenu::GetWorking().levels[1]);
        SettingsNote(" changed=%d;", tScreenAudioMenu::IsChanged() ? 1 : 0);
        keyrun::Key("Return", 30);
        SettingsStep(kSettingsAudioConfirmed);
        break;
    case kSettingsAudioConfirmed:
        // Now the level comes from the settings entity instead of the screen's working copy: 8
        // here, with changed back to 0, shows that Return carried the change over.
        SettingsNote(" kept=%d changed=%d;", tTWSettingsEntity::GetSoundSettings().levels[1],
             tScreenAudioMenu::IsChanged() ? 1 : 0);
        SettingsStep(kSettingsAudioBack);
        break;
    case kSettingsAudioBack:
        // Return on the keyboard confirms on this screen wherever the
        // highlight stands: the menu's back key leaves.
        keyrun::Key("BackSpace", 60);
        SettingsStep(kSettingsToVisuals);
        break;
    case kSettingsToVisuals:
        if (!keyrun::On("options_menu"))
            break;
        if (keyrun::Press("btn_visuals"))
            SettingsStep(kSettingsVisualsRow);
        break;
    case kSettingsVisualsRow:
        if (!keyrun::On("visuals_menu"))
            break;
        if (SettingsRow() != 1) {
            keyrun::Tried("the grass row");
            keyrun::Key("Down");
            break;
        }
        SettingsStep(kSettingsVisualsLower);
        break;
    case kSettingsVisualsLower:
        // Only the first half of the entry; the next step appends the rest, so the report reads
        // "visuals grass 1->0 changed=1;".
        SettingsNote(" visuals grass %d", tScreenVisualsMenu::GetValue(1));
        keyrun::Key("Left", 30);
        SettingsStep(kSettingsVisualsLowered);
        break;
    case kSettingsVisualsLowered:
        SettingsNote("->%d changed=%d;", tScreenVisualsMenu::GetValue(1), tScreenVisualsMenu::IsChanged() ? 1 : 0);
        keyrun::Key("Return", 30);
        SettingsStep(kSettingsVisualsConfirmed);
        break;
    case kSettingsVisualsConfirmed:
        SettingsNote(" confirmed changed=%d;", tScreenVisualsMenu::IsChanged() ? 1 : 0);
        SettingsStep(kSettingsVisualsBack);
        break;
    case kSettingsVisualsBack:
        if (keyrun::Press("btn_back", {"btn_confirm"}))
            SettingsStep(kSettingsToCustomise);
        break;
    case kSettingsToCustomise:
        if (!keyrun::On("options_menu"))
            break;
        if (keyrun::Press("btn_customise"))
            SettingsStep(kSettingsPicture);
        break;
    case kSettingsPicture: {
        if (!keyrun::On("customize_menu"))
            break;
        const char* bmp = tScreenCustomiseMenu::GetDS()->Vars().GetString(0x4D697431u);  // 'Mit1'
        // The picture may be bound some frames after the screen opens, so a null or different
        // string means waiting, not failure.
        if (!bmp || std::strcmp(bmp, "{//gui/frontend/3D_character_img}") != 0) {
            keyrun::g_wait = 10;
            break;
        }
        keyrun::g_report += " customise picture shown;";
        SettingsStep(kSettingsToRename);
        break;
    }
    case kSettingsToRename:
        if (keyrun::Press("btn_rename", {"btn_dec", "btn_inc", "btn_colours", "btn_hand"}))
            SettingsStep(kSettingsTyping);
        break;
    case kSettingsTyping:
        // Letters typed before the name entry is open would reach the menu as ordinary keys, so
        // typing waits for the edit to begin.
        if (!tScreenCustomiseMenu::IsEditingName()) {
            keyrun::Tried("the name entry");
            keyrun::g_wait = 10;
            break;
        }
        // xdotool pauses 120 milliseconds between keystrokes, so the game can take the letters as
        // separate presses.
        keyrun::Xdo("type --delay 120 Zed", 40);
        SettingsStep(kSettingsTyped);
        break;
    case kSettingsTyped:
        keyrun::Key("Return", 40);
        SettingsStep(kSettingsAnswer);
        break;
    case kSettingsAnswer:
        // The question's second button is "answer_yes".
        if (!ScreenController_IsDialogOpen()) {
            keyrun::Tried("the rename question");
            keyrun::g_wait = 10;
            break;
        }
        if (keyrun::Press("button2"))
            SettingsStep(kSettingsRenamed);
        break;
    case kSettingsRenamed:
        // The names are read only after the question has closed. Both the screen's own text and
        // the current profile's name are reported, so a rename that reached just one of them would
        // show.
        if (ScreenController_IsDialogOpen())
            break;
        keyrun::g_report += std::string(" renamed '") + tScreenCustomiseMenu::GetPlainName() + "' profile '" +
                            (saves->GetCurrentProfile() ? saves->GetCurrentProfile()->GetNameText() : "-") + "';";
        SettingsStep(kSettingsToLook);
        break;
    case kSettingsToLook:
        if (keyrun::Press("btn_inc", {"btn_colours", "btn_hand", "btn_rename"}, "Left"))
            SettingsStep(kSettingsLookChanged);
        break;
    case kSettingsLookChanged:
        SettingsNote(" look changed=%d;", tScreenCustomiseMenu::IsChanged() ? 1 : 0);
        SettingsStep(kSettingsConfirmed);
        break;
    case kSettingsConfirmed:
        if (keyrun::Press("btn_confirm"))
            SettingsStep(kSettingsToMainAgain);
        break;
    case kSettingsToMainAgain:
        if (!keyrun::On("options_menu"))
            break;
        if (keyrun::Press("btn_back"))
            SettingsStep(kSettingsSaved);
        break;
    case kSettingsSaved:
        // The saves asked for are written before the game goes.
        if (!keyrun::On("main_menu") || saves->IsSaveRequested() || saves->IsSaving())
            break;
        if (keyrun::Press("btn_quit"))
            SettingsStep(kSettingsQuitQuestion);
        break;
    case kSettingsQuitQuestion:
        // The question offers no first, then yes.
        if (!ScreenController_IsDialogOpen()) {
            keyrun::Tried("the quit question");
            keyrun::g_wait = 10;
            break;
        }
        keyrun::g_report += " quit";
        // Set before the confirming key, because once the game ends no further frame can add to
        // the report.
        keyrun::g_endedOutcome = "; the game ended";
        // Down is sent once, in its own step, to move from no to yes; repeating it together with
        // Return could move the highlight off yes.
        keyrun::Key("Down", 30);
        SettingsStep(kSettingsQuitting);
        break;
    case kSettingsQuitting:
        // No step follows this one: Return is repeated until the game ends, which also covers a
        // press the dialog drops in its first frames.
        keyrun::Tried("quitting");
        keyrun::Key("Return", 60);
        break;
    default:
        break;
    }
    return 0;
}

#ifdef WF_SAVETOOL_EXE
// Runs a shell command and returns its standard output. `status` receives what pclose reports, 0
// for a clean exit; if the pipe cannot be opened it is left alone, so the caller must set a
// failing value first.
std::string SettingsCapture(const std::string& command, int* status)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        *status = pclose(pipe);
    }
    return out;
}
#endif

// The key = value pairs of an ini file's "[Config]" section.
std::map<std::string, std::string> SettingsConfigKeys(const fs::path& file)
{
    // A file that cannot be opened gives an empty map, and a key that appears twice keeps its last
    // value.
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inConfig = false;
    auto trim = [](std::string s) {
        // Both searches fail together on a blank string, so testing `a` is enough. For "  Grass "
        // a is 2 and b is 6, and the five characters from 2 are kept. The "\r" handles files with
        // Windows line ends.
        const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    while (std::getline(in, line)) {
        // The comment goes first, then the spaces: "Grass = 1 ; note" becomes "Grass = 1". Without
        // a semicolon find gives npos and substr keeps the whole line.
        line = trim(line.substr(0, line.find(';')));
        if (!line.empty() && line[0] == '[')
            inConfig = line == "[Config]";
        else if (inConfig && line.find('=') != std::string::npos)
            keys[trim(line.substr(0, line.find('=')))] = trim(line.substr(line.find('=') + 1));
    }
    return keys;
}

} // namespace

// The game runs in a child process, so this process sees only its exit code and its error output,
// then reads the files it left. The "threadsafe" style starts the test program again for the child
// and repeats this body up to EXPECT_EXIT, so the lines before it run there too.
TEST(GameSettingsDisplay, AudioVisualsAndCustomiseKeepTheirChangesInTheSaveAndTheConfig)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::KeptRunFolder("settings");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(keyrun::RunGame("settings", fs::path(WF_TEST_BINARY_DIR) / "data", &SettingsFrame),
                ::testing::ExitedWithCode(0),
                "settings run: audio music 7->8 changed=1; kept=8 changed=0; visuals grass 1->0 changed=1; "
                "confirmed changed=0; customise picture shown; renamed 'Zed' profile 'Zed'; look changed=1; "
                "quit; the game ended");

#ifdef WF_SAVETOOL_EXE
    const fs::path save = run / "data" / "wrenfield" / "SaveData" / "Velstra2010.SAV";
    int status = -1;
    const std::string dump = SettingsCapture(std::string(WF_SAVETOOL_EXE) + " dump '" + save.string() + "'", &status);
    EXPECT_EQ(status, 0) << dump;
    // The text on both sides of the number makes the match exact; a bare "music 8" would also
    // match 80.
    EXPECT_NE(dump.find(", music 8, commentary"), std::string::npos) << dump;
    // The profile is still "unnamed" although its text is "Zed": the rename on the customise
    // screen changes the text without marking the profile as named.
    EXPECT_NE(dump.find("profile 0: slot 0, unnamed \"Zed\""), std::string::npos) << dump;
#endif

    // The written configuration: the shipped keys, none added, only the
    // grass changed.
    const fs::path written = run / "config" / "wrenfield" / "config.ini";
    // Checked by itself because a missing file would otherwise show up only as an empty map in the
    // comparison below.
    EXPECT_TRUE(fs::exists(written)) << written;
    std::map<std::string, std::string> expected = SettingsConfigKeys(fs::path(WF_TEST_BINARY_DIR) / "data" / "Config.ini");
    // Makes sure the shipped file starts with the grass on, so that the 0 expected next is a real
    // change. A missing key would read as an empty string and fail here.
    EXPECT_EQ(expected["Grass"], "1");
    expected["Grass"] = "0";
    // Comparing whole maps catches a key added, lost or altered, while order, spacing and comments
    // may differ.
    EXPECT_EQ(SettingsConfigKeys(written), expected);
    unsetenv("WF_KEPT_RUN_FOLDER");
    // Comes last, since the save and the configuration read above both lie in this folder; failed
    // EXPECT checks do not stop the test before it.
    fs::remove_all(run);
}
