// The player slots in the running game under an X server (the "display" test
// game_slots_display, a key-driven run of GameKeyRun.h): the keyboard plays
// from the main menu's exhibition entry; a virtual game pad, plugged in
// before the game starts, moves its cursor on the slot screen to the second
// slot, joins it, steps its golfer and finishes; between frames the slots'
// rows are read back from the screen's data source. Start then offers the
// game types for two players, and stroke play goes on to the course
// selection with both players in the session.

#include "GameKeyRun.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;
using tSlotsScreen = tScreenPlayerControllerMenu;

// The steps of the run, each waiting for what the last input brought.
enum tSlotsStep { kSlotsToMain, kSlotsToPlay, kSlotsOpened, kSlotsPadSeen, kSlotsToRow, kSlotsJoined, kSlotsStepped,
                  kSlotsDone, kSlotsToStart, kSlotsGameTypes, kSlotsStroke };
int g_slotsStep = kSlotsToMain;
int g_slotsTries = 0;
int32_t g_slotsPreset = -1;

// A virtual game controller (the layout of InputDevices.txt's game
// controllers: A the first button, X the third, the direction pad).
SDL_Joystick* g_slotsPad = nullptr;
// The pad's button held down for this many frames more (-1 none).
int g_slotsButton = -1;
int g_slotsHold = 0;

bool SlotsAttachPad()
{
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.vendor_id = 0x1234;
    d.product_id = 1;
    d.name = "Slots Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0)
        return false;
    g_slotsPad = SDL_JoystickOpen(index);
    return g_slotsPad != nullptr;
}

// The pad's button pressed for a few frames, then let go; the run waits for
// the press to act.
void SlotsPadPress(int button, int frames = 6)
{
    SDL_JoystickSetVirtualButton(g_slotsPad, button, 1);
    g_slotsButton = button;
    g_slotsHold = frames;
    keyrun::g_wait = frames + 20;
}

// Lets the held button go once its frames have passed.
void SlotsPadRelease()
{
    if (g_slotsButton < 0 || --g_slotsHold > 0)
        return;
    SDL_JoystickSetVirtualButton(g_slotsPad, g_slotsButton, 0);
    g_slotsButton = -1;
}

// Moves the keyboard's highlight with `key` until it stands on `control`,
// then presses Return; true once pressed.
bool SlotsPressWithKeys(const char* control, const char* key)
{
    if (keyrun::Highlighted() != control) {
        keyrun::Key(key);
        return false;
    }
    keyrun::Key("Return", 60);
    return true;
}

// The control the pad's menu player has highlighted on the slot screen.
tMLBaseControl* SlotsPadHighlight(int32_t pad)
{
    tMLScreen* s = MenuLib_GetCurrentScreen();
    return s ? s->GetHighlight(pad) : nullptr;
}

// Slot i's name and picture as its row shows them.
std::string SlotsRow(int32_t i)
{
    tMLDS* ds = tSlotsScreen::GetDS();
    ds->FillRow(i, nullptr);
    return std::string(ds->Vars().GetString(MPScreen_Id("Plt1"))) + "|" + ds->Vars().GetString(MPScreen_Id("Pbt1"));
}

// The pad of the virtual controller: the port the input layer gave it.
int32_t SlotsPadPort()
{
    for (int32_t pad = 0; pad < 8; ++pad) {
        const tTWControllerSlot& entry = TWInput_FindControllerSlot(pad);
        if (entry.m_inputPort == pad && entry.m_controllerType != 0 && entry.m_controllerType != 3 &&
            entry.m_controllerType != 5)
            return pad;
    }
    return -1;
}

int32_t SlotsFrame(void*, void*)
{
    SlotsPadRelease();
    if (!keyrun::FrameReady(g_slotsStep, 4000))
        return 0;
    char line[512];
    const int32_t pad = SlotsPadPort();
    switch (g_slotsStep) {
    case kSlotsToMain:
        // A wipe between the screens takes its time: a second Return must
        // not reach the main menu's first entry.
        if (std::strcmp(keyrun::Current(), "main_menu") != 0) {
            keyrun::Key("Return", 120);
            break;
        }
        g_slotsStep = kSlotsToPlay;
        break;
    case kSlotsToPlay:
        // Play, the exhibition, is the main menu's first entry.
        if (SlotsPressWithKeys("btn_play", "Up"))
            g_slotsStep = kSlotsOpened;
        break;
    case kSlotsOpened:
        if (std::strcmp(keyrun::Current(), "multiplayerslots_menu") != 0)
            break;
        std::snprintf(line, sizeof line, "slots shown=%d rows=%d;", tSlotsScreen::GetShownSlots(),
                      tSlotsScreen::GetDS()->GetRowCount(0));
        keyrun::g_report += line;
        g_slotsStep = kSlotsPadSeen;
        break;
    case kSlotsPadSeen:
        if (pad < 0)
            break;
        std::snprintf(line, sizeof line, " pad cursor=%d;", tSlotsScreen::GetPadCursor(pad));
        keyrun::g_report += line;
        g_slotsStep = kSlotsToRow;
        break;
    case kSlotsToRow: {
        // The direction pad moves the pad's own highlight until it stands
        // on the second slot: up from below the slots, then across.
        tMLBaseControl* h = SlotsPadHighlight(pad);
        const int32_t row = h ? h->GetRowIndex() : -1;
        // A slot's join button: the template's ("join") or a row's copy ("join[1:1]").
        const bool inTable = h && h->GetName() && std::strncmp(h->GetName(), "join", 4) == 0;
        if (tSlotsScreen::GetPadCursor(pad) == 1 && inTable) {
            SlotsPadPress(SDL_CONTROLLER_BUTTON_X);
            g_slotsStep = kSlotsJoined;
            break;
        }
        // Each try: the highlighted control / its row / the pad's cursor row.
        static std::string trail;
        trail += std::string(h && h->GetName() ? h->GetName() : "-") + "/" + std::to_string(row) + "/" +
                 std::to_string(tSlotsScreen::GetPadCursor(pad)) + " ";
        if (++g_slotsTries > 12)
            keyrun::Finish((" the pad's highlight went " + trail + "and its cursor stayed").c_str());
        SlotsPadPress(!inTable ? SDL_CONTROLLER_BUTTON_DPAD_UP
                               : row < 1 ? SDL_CONTROLLER_BUTTON_DPAD_RIGHT : SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        break;
    }
    case kSlotsJoined: {
        tSlotsScreen::tSlot* s = tSlotsScreen::GetSlot(1);
        // The pad's mark under the slot (pads 2..7 have marks 1..6): editing.
        static const char kMarks[8][5] = {"Chn1", "Chn2", "Chn3", "Chn4", "Chn5", "Chn6", "Chn7", "Chn8"};
        tMLDS* ds = tSlotsScreen::GetDS();
        ds->FillRow(1, nullptr);
        std::snprintf(line, sizeof line, " joined editing=%d pad=%s mark=%d;", s->editingPad == pad ? 1 : 0,
                      s->pad == pad ? "own" : "other", ds->Vars().GetInt(MPScreen_Id(kMarks[pad < 2 ? pad : pad - 1])));
        keyrun::g_report += line;
        g_slotsPreset = tSlotsScreen::GetPresetPosition(1);
        g_slotsTries = 0;
        SlotsPadPress(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        g_slotsStep = kSlotsStepped;
        break;
    }
    case kSlotsStepped:
        std::snprintf(line, sizeof line, " stepped=%d;", tSlotsScreen::GetPresetPosition(1) != g_slotsPreset ? 1 : 0);
        keyrun::g_report += line;
        SlotsPadPress(SDL_CONTROLLER_BUTTON_A);
        g_slotsStep = kSlotsDone;
        break;
    case kSlotsDone:
        // A locked golfer refuses done: the pad steps on and tries again.
        if (tSlotsScreen::GetSlot(1)->editingPad != -1) {
            if (++g_slotsTries > 12)
                keyrun::Finish(" done refused on every golfer");
            SlotsPadPress(g_slotsTries % 2 ? SDL_CONTROLLER_BUTTON_DPAD_RIGHT : SDL_CONTROLLER_BUTTON_A);
            break;
        }
        // Both rows once the pictures are drawn.
        if (!tSlotsScreen::GetSlot(0)->pictureShown || !tSlotsScreen::GetSlot(1)->pictureShown) {
            keyrun::g_wait = 10;
            break;
        }
        std::snprintf(line, sizeof line, " ready=%d,%d names=%s pictures=%s,%s;", tSlotsScreen::GetSlot(0)->ready,
                      tSlotsScreen::GetSlot(1)->ready,
                      std::strlen(tSlotsScreen::GetSlot(0)->name) > 0 && std::strlen(tSlotsScreen::GetSlot(1)->name) > 0 &&
                              std::strcmp(tSlotsScreen::GetSlot(0)->name, tSlotsScreen::GetSlot(1)->name) != 0
                          ? "two"
                          : "missing",
                      SlotsRow(0).substr(SlotsRow(0).find('|') + 1).c_str(),
                      SlotsRow(1).substr(SlotsRow(1).find('|') + 1).c_str());
        keyrun::g_report += line;
        if (SlotsRow(1).rfind(std::string(tSlotsScreen::GetSlot(1)->name) + "|", 0) != 0)
            keyrun::g_report += " row 1 shows another name;";
        g_slotsStep = kSlotsToStart;
        break;
    case kSlotsToStart:
        if (SlotsPressWithKeys("start", "Down"))
            g_slotsStep = kSlotsGameTypes;
        break;
    case kSlotsGameTypes: {
        if (std::strcmp(keyrun::Current(), "multiplayer_menu") != 0)
            break;
        // The game-type entries the menu shows, in its order.
        std::string shown;
        tMLScreen* s = MenuLib_GetCurrentScreen();
        for (tMLBaseControl* c = s && s->GetRoot() ? s->GetRoot()->GetChild() : nullptr; c; c = c->GetNext())
            if (c->GetName() && std::strncmp(c->GetName(), "type_", 5) == 0 && c->IsShown())
                shown += std::string(shown.empty() ? "" : ",") + (c->GetName() + 5);
        std::snprintf(line, sizeof line, " game types=%s highlighted=%s;", shown.c_str(), keyrun::Highlighted().c_str());
        keyrun::g_report += line;
        keyrun::Key("Return", 30);
        g_slotsStep = kSlotsStroke;
        break;
    }
    case kSlotsStroke: {
        if (std::strcmp(keyrun::Current(), "course_selection_menu") != 0)
            break;
        tTWSessionComponent* session = tTWSessionComponent::Get();
        std::string taken;
        for (int32_t i = 0; i < 4; ++i)
            taken += session && session->GetSlot(i) && session->GetSlot(i)->IsTaken() ? '1' : '0';
        std::snprintf(line, sizeof line, " course selection players=%d session slots=%s;",
                      tTWSettingsEntity::GetGameSettings().m_numPlayers, taken.c_str());
        keyrun::g_report += line;
        keyrun::Finish(" done");
        break;
    }
    default:
        break;
    }
    return 0;
}

// The game with the virtual pad plugged in before it starts (the input layer
// lists its devices at start-up); never returns.
void SlotsRunGame()
{
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0 || !SlotsAttachPad()) {
        std::fprintf(stderr, "slots run: no virtual pad (%s)\n", SDL_GetError());
        std::_Exit(1);
    }
    keyrun::RunGame("slots", fs::path(WF_TEST_BINARY_DIR) / "data", &SlotsFrame);
}

} // namespace

TEST(GameSlotsDisplay, AVirtualPadJoinsTheSecondSlotAndTwoPlayersGoOnToTheCourseSelection)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::RunFolder("slots");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SlotsRunGame(), ::testing::ExitedWithCode(0),
                "slots run: slots shown=4 rows=4; pad cursor=0; joined editing=1 pad=own mark=2; stepped=1; ready=1,1 "
                "names=two pictures=\\{//gui/frontend/3D_character_img_0\\},\\{//gui/frontend/3D_character_img_1\\}; "
                "game types=stroke,match highlighted=type_stroke; course selection players=2 session slots=1100; done");
    fs::remove_all(run);
}
