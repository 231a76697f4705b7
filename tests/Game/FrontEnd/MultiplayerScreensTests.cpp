// The road from the main menu to a round for several players: the
// player-slot screen over the game's own input (keyboard, mouse and SDL
// virtual pads), the game-type menu's offers and choices, and the two game
// hosts under a round.
#include "PXLib/PXInput/InputTestSupport.h"

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXFileSystems.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using input_test::InputFixture;
using input_test::tVirtualPad;
using tMenu = tScreenPlayerControllerMenu;

// Milliseconds, set by hand, so that repeat timing doesn't depend on how fast the test runs. SetUp
// puts it back to 1000.
uint32_t g_slotsTestNow = 1000;
uint32_t SlotsTestClock()
{
    return g_slotsTestNow;
}

// Five presets; the fourth (id 5) is locked.
const char* const kSlotsTestPresets = R"(<AppearanceDB><PresetCharacters>
  <Character id="1" name="preset_1" model="Skins/preset_1" texture="Skins/preset_1_tex" unlocked="true"/>
  <Character id="2" name="preset_2" model="Skins/preset_2" texture="Skins/preset_2_tex" unlocked="true"/>
  <Character id="3" name="preset_3" model="Skins/preset_3" texture="Skins/preset_3_tex" unlocked="true"/>
  <Character id="5" name="preset_5" model="Skins/preset_5" texture="Skins/preset_5_tex" unlocked="false"/>
  <Character id="14" name="preset_opponent" model="Skins/preset_14" texture="Skins/preset_14_tex" unlocked="true"/>
</PresetCharacters></AppearanceDB>)";

// Runs the slot screen's static functions against real input slots, a preset list of its own and a
// hand-set clock. The settings, player records and golfers it touches are shared by the whole
// process, so SetUp saves or sets them and TearDown puts the settings and records back. A test
// calls Open first, after MakeSession if it needs a session, and Refresh after a pad comes or
// goes.
class PlayerSlotsTest : public InputFixture {
protected:
    void SetUp() override
    {
        // An input manager made by an earlier test saw none of this test's pads.
        tPXInput::Delete();
        TWInput_ResetForTests();
        InputFixture::SetUp();
        FrontEnd_SetClock(&SlotsTestClock);
        g_slotsTestNow = 1000;
        // Copies, not pointers: the tests write to the live settings and records, and TearDown
        // assigns these back.
        m_settings = tTWSettingsEntity::GetGameSettings();
        for (int i = 0; i < 4; ++i)
            m_players[i] = *tTWSettingsEntity::GetPlayerSettings(i);
        // The process id keeps test processes that run side by side out of each other's folder.
        m_folder = std::filesystem::temp_directory_path() / ("wf_slots_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "presets.xml") << kSlotsTestPresets;
        // The file system over the folder has to exist before the appearance database loads
        // presets.xml by its bare name.
        m_files = std::make_unique<tPCNativeFileSystem>(m_folder.string().c_str());
        tTWAppearanceDB::Get()->Clear();
        ASSERT_TRUE(tTWAppearanceDB::Get()->Load("presets.xml"));
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(ScreenController_CreateDataSources());
        // The menu library stays up from one test to the next, so it is started only when no
        // global data source exists yet.
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        // An empty slot screen, so that the rows are written.
        tMLScreen* screen = tMLScreen::Find("//MenuLib/Main/multiplayerslots_menu", true);
        ASSERT_NE(screen, nullptr);
        screen->DropRef();
        MultiplayerScreens_Bind();
        ASSERT_TRUE(tMenu::IsRegistered());
        tMenu::ResetForTests();
        // Golfers keep their preset between tests. Slot 0 starts on preset 0, the profile's own
        // golfer, and the others on id 2, which is position 1 in the list.
        for (int i = 0; i < 4; ++i)
            if (tTWCharacter* golfer = tTWSettingsEntity::GetPlayerCharacter(i))
                golfer->SelectPresetById(i == 0 ? 0 : 2);
    }
    void TearDown() override
    {
        m_pads.clear();
        // Only tests that called MakeSession have one. Kill marks the entity dead, and the call
        // after it deletes it, so the next test doesn't find an old session.
        if (m_session) {
            m_session->Kill();
            CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        }
        tMenu::ResetForTests();
        TWInput_ResetForTests();
        TWCursor_DeleteAll();
        tMLMenuManager::Get()->Reset();
        tTWSettingsEntity::GetGameSettings() = m_settings;
        for (int i = 0; i < 4; ++i)
            *tTWSettingsEntity::GetPlayerSettings(i) = m_players[i];
        tTWAppearanceDB::Get()->Clear();
        // The file system goes before the folder it reads from is removed.
        m_files.reset();
        std::filesystem::remove_all(m_folder);
        FrontEnd_SetClock(nullptr);
        InputFixture::TearDown();
    }
    // Input as the game reads it: the engine's frame, the controller list.
    void Refresh()
    {
        // Both steps are needed: the engine's frame takes in pads that came or went, and the
        // refresh carries that into the game's controller slots. Until then the menu still sees
        // the old list.
        Frame();
        TWInput_RefreshControllerSlots(1);
    }
    // The keyboard (port 0) and mouse (port 1), and `pads` virtual pads from port 2.
    void Open(int pads, int32_t sessionKind)
    {
        // The pads are made before TWInput_Init and the first refresh, so that the screen finds
        // them connected when it opens.
        for (int i = 0; i < pads; ++i)
            m_pads.push_back(std::make_unique<tVirtualPad>(true, "Test Pad"));
        TWInput_Init();
        Refresh();
        TWInput_SetMenuPad(0, 1);
        // Set before OnOpen, since the screen shows its slots by it: kind 0 gives a single slot.
        tTWSettingsEntity::GetGameSettings().m_sessionKind = sessionKind;
        tMenu::OnOpen(nullptr);
        tMenu::OnGainFocus(nullptr);
        // Slot 0 plays the profile's own golfer: every preset is free.
        tMenu::GetGolfer(0)->SelectPresetById(0);
    }
    static void Press(int32_t player, uint32_t pressed, uint32_t held = 0)
    {
        // Writes the menu manager's masks directly instead of pushing buttons on a pad. Leaving
        // out `held` clears what an earlier call held.
        tMLMenuManager::Get()->SetSlotPressed(player, pressed);
        tMLMenuManager::Get()->SetSlotHeld(player, held);
    }
    static void CallAction(const char* path, int32_t player)
    {
        tMLActionFunc* f = tMLActionFunc::Find(path, false);
        // An ASSERT in a helper leaves only the helper. With an unknown path the test is marked
        // failed but its body runs on.
        ASSERT_NE(f, nullptr) << path;
        MLFunc_Call(f, nullptr, nullptr, 0, player);
        f->DropRef();
    }
    void MakeSession()
    {
        // Reached afterwards through tTWSessionComponent::Get(). The screen's first OnFrame then
        // hosts it and takes slot 0.
        m_session = new tTWSessionEntity(tCGHash("TWSessionEntity"));
    }

    std::filesystem::path m_folder;
    std::unique_ptr<tPCNativeFileSystem> m_files;
    // Pad i sits on port i + 2. Detach keeps the element, so the indices still hold; clear()
    // destroys the pads.
    std::vector<std::unique_ptr<tVirtualPad>> m_pads;
    // Null unless the test made a session; TearDown kills it.
    tCGEntity* m_session = nullptr;
    tTWGameSettings m_settings;
    tTWControllerSlot m_players[4];
};

TEST_F(PlayerSlotsTest, ALostPadIsReplacedPerSlotAndSlotZeroKeepsItsOwn)
{
    Open(3, 1);  // the keyboard on port 0, pads on ports 2, 3 and 4
    tMLMenuManager::Get()->SetSlotPad(2, 2);
    // The first toggle joins the slot with that pad and opens it for editing, the second finishes
    // it. Slot 1 is therefore done on pad 2, while slot 2, toggled once, is still being edited by
    // pad 3.
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(2, 3);
    ASSERT_EQ(tMenu::GetSlot(1)->pad, 2);
    ASSERT_EQ(tMenu::GetSlot(2)->pad, 3);
    ASSERT_EQ(tMenu::GetSlot(2)->editingPad, 3);
    // Ports 2 and 3 go, which leaves the keyboard on port 0, held by slot 0, and the pad on port 4
    // for two slots to compete for.
    m_pads[0]->Detach();
    m_pads[1]->Detach();
    Refresh();
    tMenu::CheckControllers();
    EXPECT_EQ(tMenu::GetSlot(0)->pad, 0);
    // Slot 1 takes the only free entry (the third pad). Slot 2 finds none
    // free and falls back to the first entry's pad: it never inherits the
    // pad slot 1 was just given.
    EXPECT_EQ(tMenu::GetSlot(1)->pad, 4);
    EXPECT_EQ(tMenu::GetSlot(2)->pad, 0);
    // An edited slot whose pad went is finished.
    EXPECT_EQ(tMenu::GetSlot(2)->editingPad, -1);
    // Losing the pad in the middle of an edit leaves the slot ready, not dropped from the game.
    EXPECT_EQ(tMenu::GetSlot(2)->ready, 1);
}

TEST_F(PlayerSlotsTest, WithOneControllerTheOtherSlotsLoseTheirPadsAtTheNextCheck)
{
    Open(1, 1);
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(1, 2);
    m_pads.clear();  // the only pad goes: the keyboard is left
    Refresh();
    tMenu::CheckControllers();
    EXPECT_EQ(tMenu::GetSlot(0)->pad, 0);
    // Only the lost pad's number is ruled out. Which pad the slots hold instead is left open here.
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_NE(tMenu::GetSlot(i)->pad, 2) << i;
}

TEST_F(PlayerSlotsTest, WhileASlotIsEditedStartDoesNothingAndBackIsSwallowed)
{
    // Made before Open so that OnFrame below can host it. The host is then the one taken slot, and
    // a second one would show that start had gone through.
    MakeSession();
    Open(1, 1);
    tMLMenuManager::Get()->SetSlotPad(2, 2);
    tMenu::ToggleSlotEdit(1, 2);
    ASSERT_TRUE(tMenu::IsAnySlotEdited());
    Press(0, 0x10u);
    // Bit 0x10 finishes an edit when it comes from the editing pad's player. Here player 0 presses
    // it while pad 2 edits, so slot 1 stays open and the start action is refused.
    tMenu::OnFrame();
    CallAction("//Menulib/Main/multiplayerslots_menu/start", 0);
    EXPECT_EQ(tMLMenuManager::Get()->GetQueuedCount(), 0);
    EXPECT_EQ(tTWSessionComponent::Get()->CountTakenSlots(), 1);  // only the host
    // Back is set in both masks because swallowing has to clear both; a held bit left behind could
    // still be read by the menu.
    Press(0, 0x800000u, 0x800000u);
    CallAction("//Menulib/Main/multiplayerslots_menu/back", 0);
    EXPECT_EQ(tMLMenuManager::Get()->GetSlotPressed(0), 0u);
    EXPECT_EQ(tMLMenuManager::Get()->GetSlotHeld(0), 0u);
    // With nothing edited, back is left to the menu.
    tMenu::ToggleSlotEdit(1, 2);
    Press(0, 0x800000u);
    CallAction("//Menulib/Main/multiplayerslots_menu/back", 0);
    EXPECT_EQ(tMLMenuManager::Get()->GetSlotPressed(0), 0x800000u);
}

TEST_F(PlayerSlotsTest, DoneIsRefusedOnALockedPresetUnlessTheSlotIsAComputers)
{
    struct {
        int32_t presetId;
        bool computer;
        bool finished;
    } cases[] = {{5, false, false}, {5, true, true}, {3, false, true}, {3, true, true}};
    Open(1, 1);
    tMLMenuManager::Get()->SetSlotPad(2, 2);
    for (const auto& c : cases) {
        // Each row starts from an unjoined slot; otherwise the toggle after it would end the last
        // row's edit instead of opening a new one.
        tMenu::ResetSlot(1);
        tMenu::ToggleSlotEdit(1, 2);
        // With a single virtual pad the slot's pad 2 is the last entry, so one step up reaches the
        // computer, stored as pad -1.
        if (c.computer)
            tMenu::StepController(1, 1);  // past the last entry: the computer
        ASSERT_EQ(tMenu::GetSlot(1)->pad == -1, c.computer);
        // Selected on the golfer itself, so the row gets exactly this preset whatever stepping
        // would skip.
        tMenu::GetGolfer(1)->SelectPresetById(c.presetId);
        // Player 2 was given pad 2 above, so this press counts as coming from the pad that edits
        // the slot.
        Press(2, 0x10u);
        tMenu::OnFrame();
        // After a refusal editingPad is still 2, so the player can step on to another preset;
        // after a finish it is -1.
        EXPECT_EQ(tMenu::GetSlot(1)->editingPad == -1, c.finished) << c.presetId << " " << c.computer;
        EXPECT_EQ(tMLMenuManager::Get()->GetSlotPressed(2), 0u);  // swallowed either way
    }
}

TEST_F(PlayerSlotsTest, TwoSlotsNeverShareAPresetAndSteppingPastAnEndStopsOrFallsBackToTheOwnGolfer)
{
    Open(2, 1);
    // Slots 1..3 start on preset id 2 (position 1); joining moves the
    // joiner off a preset in use.
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(2, 3);
    EXPECT_NE(tMenu::GetPresetPosition(1), tMenu::GetPresetPosition(2));
    // Positions count from 0 in file order: ids 1, 2, 3, 5 and 14 are positions 0 to 4. Twice the
    // count is 10 steps, more than enough to reach either end and push against it.
    const int32_t count = tTWAppearanceDB::Get()->GetNumPresets();
    // Slot 1 walks up to the top, skipping slot 2's preset; a further step stops.
    for (int i = 0; i < 2 * count; ++i) {
        tMenu::StepGolfer(1, 1);
        EXPECT_NE(tMenu::GetPresetPosition(1), tMenu::GetPresetPosition(2)) << i;
    }
    // The top is position 4, or 3 when slot 2 holds 4, since a slot can't step onto a preset in
    // use. The bottom below works the same way: 0, or 1 when slot 2 holds 0.
    const int32_t top = tMenu::GetPresetPosition(2) == count - 1 ? count - 2 : count - 1;
    EXPECT_EQ(tMenu::GetPresetPosition(1), top);
    // And down to the bottom: slots 1..3 have no own golfer, so it stops.
    for (int i = 0; i < 2 * count; ++i)
        tMenu::StepGolfer(1, -1);
    const int32_t bottom = tMenu::GetPresetPosition(2) == 0 ? 1 : 0;
    EXPECT_EQ(tMenu::GetPresetPosition(1), bottom);
    // Slot 0 may go below the first preset to the profile's own golfer.
    tMenu::GetGolfer(0)->SelectPresetById(0);
    // Starts from the profile's golfer at position -1, so one step up has to land in the list
    // before the walk back down.
    tMenu::StepGolfer(0, 1);
    EXPECT_GE(tMenu::GetPresetPosition(0), 0);
    for (int i = 0; i < 2 * count; ++i)
        tMenu::StepGolfer(0, -1);
    // Position -1 and preset id 0 both mean the own golfer: the first is where it stands in the
    // list, the second what the golfer's appearance stores.
    EXPECT_EQ(tMenu::GetPresetPosition(0), -1);
    EXPECT_EQ(tMenu::GetGolfer(0)->GetAppearance().GetPresetId(), 0);
}

TEST_F(PlayerSlotsTest, SlotZerosPartnerGoesOneTwoThreeOne)
{
    Open(0, 1);
    // Gives the first of slots 1 to 3 on team 0, or -1 when slot 0 plays alone.
    auto partner = [] {
        for (int32_t k = 1; k < 4; ++k)
            if (tMenu::GetSlot(k)->team == 0)
                return k;
        return -1;
    };
    EXPECT_EQ(partner(), 1);
    // Three changes go round once, and the fourth shows that the order repeats instead of stopping
    // at 1.
    const int32_t expected[] = {2, 3, 1, 2};
    for (int32_t e : expected) {
        CallAction("//Menulib/Main/multiplayerslots_menu/changeteams", 0);
        EXPECT_EQ(partner(), e);
        EXPECT_EQ(tMenu::GetSlot(0)->team, 0);
        int32_t inTeam1 = 0;
        // Teams are 0 or 1, so the sum counts the members of team 1. Two of them leave slot 0 with
        // exactly one partner, so the teams stay two against two.
        for (int32_t k = 1; k < 4; ++k)
            inTeam1 += tMenu::GetSlot(k)->team;
        EXPECT_EQ(inTeam1, 2);
    }
}

TEST_F(PlayerSlotsTest, AHeldDirectionStepsOncePer300MsPerSlot)
{
    Open(2, 1);
    tMLMenuManager::Get()->SetSlotPad(2, 2);
    tMLMenuManager::Get()->SetSlotPad(3, 3);
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(2, 3);
    // Id 1 is position 0 and id 14 position 4, so the two slots start at opposite ends and walk
    // towards each other.
    tMenu::GetGolfer(1)->SelectPresetById(1);
    tMenu::GetGolfer(2)->SelectPresetById(14);
    // Slot 1 steps up from position 0, slot 2 down from position 4 on a
    // clock of its own (skipping the preset slot 1 holds).
    struct {
        uint32_t at;
        int32_t slot1, slot2;
    } frames[] = {{1000, 1, 3}, {1100, 1, 3}, {1299, 1, 3}, {1300, 2, 1}, {1500, 2, 1}, {1600, 3, 0}};
    for (const auto& f : frames) {
        g_slotsTestNow = f.at;
        // Bit 0x2 steps up and 0x1 down. OnFrame clears the held mask, so each frame has to set it
        // again or the direction would look released.
        Press(2, 0, 0x2u);
        Press(3, 0, 0x1u);
        tMenu::OnFrame();
        EXPECT_EQ(tMLMenuManager::Get()->GetSlotHeld(2), 0u);
        EXPECT_EQ(tMenu::GetPresetPosition(1), f.slot1) << f.at;
        EXPECT_EQ(tMenu::GetPresetPosition(2), f.slot2) << f.at;
    }
}

TEST_F(PlayerSlotsTest, OnePlayerShowsOneSlotAndStartGoesOnAtOnce)
{
    Open(1, 0);
    // One slot, although a pad is connected as well: the session kind decides, not the number of
    // controllers.
    EXPECT_EQ(tMenu::GetShownSlots(), 1);
    EXPECT_EQ(tMenu::GetDS()->GetRowCount(0), 1);
    tMenu::StartGame(0);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_numPlayers, 1);
}

TEST_F(PlayerSlotsTest, StartWithSeveralPlayersJoinsTheReadySlotsAndFillsThePlayerRecords)
{
    MakeSession();
    Open(1, 1);
    // The session isn't hosted by opening the screen but by its frame, so a frame has to run
    // before slots can be joined to it.
    tMenu::OnFrame();  // hosts the session: slot 0
    tTWSessionComponent* session = tTWSessionComponent::Get();
    ASSERT_EQ(session->CountTakenSlots(), 1);
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(1, 2);
    // Pad 2 is free to edit again because slot 1 is finished. Here it only sets up slot 2: the pad
    // that edits a slot and the pad that plays it are kept apart.
    tMenu::ToggleSlotEdit(2, 2);
    tMenu::StepController(2, 1);  // past the last entry: the computer
    ASSERT_EQ(tMenu::GetSlot(2)->pad, -1);
    // Still toggled with pad 2, the editing pad, although the slot's own pad is now -1.
    tMenu::ToggleSlotEdit(2, 2);
    // One change moves slot 0's partner from slot 1 to slot 2, so the teams of slots 0 to 2 become
    // 0, 1, 0, as the records below expect.
    tMenu::ChangeTeams();  // slot 2 joins slot 0's team
    tMenu::CommitSlots(false);
    tMenu::StartGame(0);
    // Slots 0, 1 and 2 are ready and slot 3 was never joined, which gives three.
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_numPlayers, 3);
    EXPECT_EQ(session->CountTakenSlots(), 3);
    EXPECT_TRUE(session->GetSlot(1)->IsTaken());
    EXPECT_TRUE(session->GetSlot(2)->IsTaken());
    // A computer takes a session slot like a player but has no gamer behind it.
    EXPECT_EQ(session->GetSlot(2)->GetGamer(), nullptr);
    EXPECT_FALSE(session->GetSlot(3)->IsTaken());
    EXPECT_EQ(tMLMenuManager::Get()->GetQueuedCount(), 0);  // no game-type screen in this test
    struct {
        int32_t player, port, type, team, computer;
    } records[] = {{0, 0, 3, 0, 0}, {1, 2, 1, 1, 0}, {2, -1, 0, 0, 1}};
    for (const auto& r : records) {
        const tTWControllerSlot* p = tTWSettingsEntity::GetPlayerSettings(r.player);
        EXPECT_EQ(p->m_inputPort, r.port) << r.player;
        EXPECT_EQ(p->m_controllerType, r.type) << r.player;
        EXPECT_EQ(p->m_team, r.team) << r.player;
        EXPECT_EQ(p->m_isComputer, r.computer) << r.player;
        EXPECT_STREQ(p->m_name, tMenu::GetSlot(r.player)->name) << r.player;
    }
}

TEST_F(PlayerSlotsTest, SlotsAndPadsOutsideTheirRangesChangeNothing)
{
    Open(1, 1);
    // A copy, since GetSlot points at the live slot and would show any change on both sides of the
    // comparison.
    const tMenu::tSlot before = *tMenu::GetSlot(1);
    // One below the range, the first number past it and one far out. The pad must be refused
    // before it is used as an index, in the cursor and edited-slot lookups too.
    for (int32_t pad : {-1, 8, 100}) {
        tMenu::ToggleSlotEdit(1, pad);
        EXPECT_EQ(tMenu::GetSlot(1)->hasPlayer, before.hasPlayer);
        EXPECT_EQ(tMenu::GetSlot(1)->editingPad, -1);
        EXPECT_EQ(tMenu::GetPadCursor(pad), -1);
        EXPECT_EQ(tMenu::FindEditedSlot(pad), -1);
    }
    // The first three calls and StepController return nothing to check, so the proof is that
    // GetSlot gives null and that no slot ends up in editing.
    for (int32_t slot : {-1, 4, 1000}) {
        tMenu::ToggleSlotEdit(slot, 2);
        tMenu::ResetSlot(slot);
        tMenu::StepGolfer(slot, 1);
        tMenu::StepController(slot, 1);
        EXPECT_EQ(tMenu::GetSlot(slot), nullptr);
    }
    EXPECT_FALSE(tMenu::IsAnySlotEdited());
}

// The online lobby's controller steps pass over ports with nothing connected
// and stop at the last connected one.
TEST_F(PlayerSlotsTest, TheLobbyControllerStepsOverDisconnectedPortsAndStopsAtTheEnds)
{
    Open(3, 1);  // pads on ports 2, 3 and 4; the one on 3 goes
    m_pads[1]->Detach();
    Refresh();
    ASSERT_TRUE(tScreenOnlineLobbyMenu::CreateDataSources());
    tPXVars& vars = tScreenOnlineLobbyMenu::GetDS()->Vars();
    // Player 0 acts from pad 2, so hosting gives the seat that pad. CtId holds the port plus one,
    // hence 3.
    tMLMenuManager::Get()->SetSlotPad(0, 2);
    CallAction("//Menulib/Main/online_Lobby_menu/hostonlinegame", 0);
    ASSERT_EQ(vars.GetInt(MPScreen_Id("CtId")), 3);
    // From port 2 a step up passes over the detached 3 to 4, a second one stays on 4, and a step
    // down passes over 3 again to 2.
    for (const auto& [d, pad] : std::vector<std::pair<int32_t, int32_t>>{{1, 4}, {1, 4}, {-1, 2}}) {
        CallAction(d > 0 ? "//Menulib/Main/online_Lobby_menu/inccontroller"
                         : "//Menulib/Main/online_Lobby_menu/deccontroller",
                   0);
        EXPECT_EQ(vars.GetInt(MPScreen_Id("CtId")), pad + 1) << d;
    }
    // The fixture's TearDown resets only the slot screen, so the lobby is reset here.
    tScreenOnlineLobbyMenu::ResetForTests();
}

// ---- The game-type menu ----------------------------------------------------------------

class MultiplayerMenuTest : public ::testing::Test {
protected:
    // The menu works from the settings and player records alone, so no pads, clock or presets are
    // set up. The records are saved because the tests overwrite teams and computers.
    void SetUp() override
    {
        m_settings = tTWSettingsEntity::GetGameSettings();
        for (int i = 0; i < 4; ++i)
            m_players[i] = *tTWSettingsEntity::GetPlayerSettings(i);
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(ScreenController_CreateDataSources());
    }
    void TearDown() override
    {
        if (m_session) {
            m_session->Kill();
            CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        }
        tTWSettingsEntity::GetGameSettings() = m_settings;
        for (int i = 0; i < 4; ++i)
            *tTWSettingsEntity::GetPlayerSettings(i) = m_players[i];
        // The hook would otherwise stay set and count rounds started by later tests.
        FrontEnd_SetStartRoundHook(nullptr);
        tMLMenuManager::Get()->Reset();
    }
    static int32_t Var(uint32_t id) { return tScreenMultiplayerMenu::GetDS()->Vars().GetInt(id); }
    tCGEntity* m_session = nullptr;
    tTWGameSettings m_settings;
    tTWControllerSlot m_players[4];
};

TEST_F(MultiplayerMenuTest, TheOffersFollowThePlayersAndTheirTeams)
{
    // Teams and computers per player; -1 team: not playing.
    struct {
        int32_t players;
        int32_t team[4];
        int32_t computer[4];
        // `pairs` stands for both four-ball and foursome, which are offered together.
        int32_t match, pairs, practice;
    } cases[] = {
        {1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1},
        {2, {0, 1, 0, 0}, {0, 0, 0, 0}, 1, 0, 0},
        {3, {0, 0, 1, 1}, {0, 0, 0, 0}, 0, 0, 0},
        {4, {0, 0, 1, 1}, {0, 0, 0, 0}, 1, 1, 0},
        {4, {0, 0, 1, 1}, {0, 0, 1, 1}, 1, 1, 0},
        {4, {0, 0, 1, 1}, {0, 1, 0, 0}, 1, 0, 0},
        {4, {0, 0, 1, 1}, {0, 0, 0, 1}, 1, 0, 0},
        {4, {0, 1, 1, 0}, {0, 1, 0, 0}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        tTWSettingsEntity::GetGameSettings().m_numPlayers = uint8_t(c.players);
        for (int i = 0; i < 4; ++i) {
            tTWSettingsEntity::GetPlayerSettings(i)->m_team = c.team[i];
            tTWSettingsEntity::GetPlayerSettings(i)->m_isComputer = c.computer[i];
        }
        // The offers are worked out on focus. The rows share one data source, so each focus has to
        // write the zeros too, or an offer from the row before would stay.
        tScreenMultiplayerMenu::OnGainFocus(nullptr);
        const std::string what = std::to_string(c.players) + " players, computers " +
                                 std::to_string(c.computer[0]) + std::to_string(c.computer[1]) +
                                 std::to_string(c.computer[2]) + std::to_string(c.computer[3]);
        EXPECT_EQ(Var(kMPStrokePlayVis), 1) << what;
        EXPECT_EQ(Var(kMPOnlineTestVis), 0) << what;
        EXPECT_EQ(Var(kMPMatchPlayVis), c.match) << what;
        EXPECT_EQ(Var(kMPFourBallVis), c.pairs) << what;
        EXPECT_EQ(Var(kMPFoursomeVis), c.pairs) << what;
        EXPECT_EQ(Var(kMPPracticeVis), c.practice) << what;
        EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_sessionKind, 1) << what;
    }
}

// Counts rounds through a lambda that captures nothing, so it has to be global. It is never reset;
// each case compares with the count it started from.
int g_mpMenuRounds = 0;

TEST_F(MultiplayerMenuTest, AChoiceSetsModeAndPairingAndReachesTheSessionWithTheTakenSlots)
{
    m_session = new tTWSessionEntity(tCGHash("TWSessionEntity"));
    tTWSessionComponent* session = tTWSessionComponent::Get();
    tTWControllerSlot record;
    ASSERT_TRUE(session->HostSession(nullptr, &record, 4, 0, 0, tTWSettingsEntity::GetGameSettings(), true));
    // With the host this makes two taken slots, the number each choice has to arrive at.
    ASSERT_TRUE(session->JoinSlot(1, nullptr, &record, true));
    FrontEnd_SetStartRoundHook([] { ++g_mpMenuRounds; });
    struct {
        int32_t option;
        int32_t pairingBefore;
        // Options 1, 2, 4 and 5 start from a pairing other than the one they set, so a missing
        // write shows. Options 0 and 3 start from 2 and have to leave it at 2.
        int32_t mode, pairing, sessionKind;
    } cases[] = {
        {0, 2, 3, 2, 0},  // practice: one player's session
        {1, 3, 0, 0, 1}, {2, 0, 0, 1, 1}, {4, 0, 0, 2, 1}, {5, 0, 0, 3, 1},
        {3, 2, 1, 2, 1},  // game mode 1 keeps the pairing chosen before
    };
    for (const auto& c : cases) {
        tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
        settings.m_matchFormat = c.pairingBefore;
        // These start with values the choice must replace: the match-up flag goes to 0, and the 4
        // players become 2, the number of taken slots.
        settings.m_matchUp = 1;
        settings.m_numPlayers = 4;
        const int rounds = g_mpMenuRounds;
        tScreenMultiplayerMenu::SelectGameType(c.option);
        EXPECT_EQ(settings.m_gameMode, c.mode) << c.option;
        EXPECT_EQ(settings.m_matchFormat, c.pairing) << c.option;
        EXPECT_EQ(settings.m_sessionKind, c.sessionKind) << c.option;
        EXPECT_EQ(settings.m_matchUp, 0) << c.option;
        EXPECT_EQ(settings.m_numPlayers, 2) << c.option;
        ASSERT_NE(session->GetGameSettings(), nullptr);
        // The session keeps settings of its own, so they are checked as well as the global ones.
        EXPECT_EQ(session->GetGameSettings()->m_numPlayers, 2) << c.option;
        EXPECT_EQ(session->GetGameSettings()->m_matchFormat, c.pairing) << c.option;
        // Without the course selection the round starts at once.
        EXPECT_EQ(g_mpMenuRounds, rounds + 1) << c.option;
    }
}

// Opened as the road opens it, the game-type menu's highlight starts on the
// first entry it shows for the players (its entries are shown by what its
// focus handler writes), not on "Back", which is shown from the start.
TEST_F(MultiplayerMenuTest, OpenedItHighlightsTheFirstEntryItOffersThePlayers)
{
    // The screen is read from the test data by its path, so the file system stays in place until
    // the test ends.
    const tPCNativeFileSystem data((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    if (!MenuLib_GetGlobalDS())
        MenuLib_Init();
    tMLScreen* screen = tMLScreen::Find("//MenuLib/Main/multiplayer_menu", true);
    ASSERT_NE(screen, nullptr);
    screen->Load(0);
    ASSERT_NE(screen->GetRoot(), nullptr);
    // Registered before the screen is opened, since the focus handler writes which entries are
    // visible and the highlight is chosen from those.
    tScreenMultiplayerMenu::Register();
    tMLMenuManager::Get()->Reset();
    // A single player is offered stroke play and practice, and the highlight belongs on the first
    // of them.
    tTWSettingsEntity::GetGameSettings().m_numPlayers = 1;
    MLHistory_GoTo(screen, 0, nullptr, true);
    ASSERT_EQ(MenuLib_GetCurrentScreen(), screen);
    const tMLBaseControl* highlight = screen->GetHighlight(0);
    ASSERT_NE(highlight, nullptr);
    const std::string name = highlight->GetName();
    // The name is a path, so only the part after the last slash is compared. Without a slash rfind
    // gives npos, npos + 1 wraps to 0, and the whole name is compared.
    EXPECT_EQ(name.substr(name.rfind('/') + 1), "type_stroke") << name;
    tMLMenuManager::Get()->Reset();
    screen->DropRef();
}

// ---- The game hosts -----------------------------------------------------------------------

struct tHostRecord {
    // The arguments of the course load requests in call order, so a test sees how often and with
    // what value the host asked.
    std::vector<int32_t> loads;
    int32_t endGames = 0;
    std::vector<int32_t> loading;
    int32_t menuResets = 0;
};
// Global because the hooks are lambdas without captures. SetUp starts it afresh for each test.
tHostRecord g_host;

// Puts recording hooks under the host, so that opening or closing it loads no course and ends no
// real game, and a test reads from g_host what was asked.
class GameHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_host = tHostRecord{};
        tScreenGameHost::tHooks hooks;
        hooks.resetMenuDepth = [] { ++g_host.menuResets; };
        hooks.requestCourseLoad = [](int32_t change) { g_host.loads.push_back(change); };
        hooks.endGame = [] { ++g_host.endGames; };
        hooks.setLoading = [](int32_t on) { g_host.loading.push_back(on); };
        tScreenGameHost::SetHooks(hooks);
        m_settings = tTWSettingsEntity::GetGameSettings();
        // Default settings, so that a mode or challenge left by an earlier test can't steer the
        // host.
        tTWSettingsEntity::GetGameSettings() = tTWGameSettings();
        tMLMenuManager::Get()->Reset();
    }
    void TearDown() override
    {
        // Killing and then deleting clears the entities out before the next test looks up a game
        // or course. The pointers in the list must still be valid here.
        for (tCGEntity* e : m_entities)
            e->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        tScreenGameHost::SetHooks(tScreenGameHost::tHooks());
        tTWSettingsEntity::GetGameSettings() = m_settings;
        // The settings entity outlives the test, so the event id a test set on its course
        // component is taken back.
        tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()->m_eventId = -1;
        tTWGolferAIComponent::SetEnabled(false);
        tMLMenuManager::Get()->Reset();
    }
    // Notes the entity for TearDown and hands it back with its own type, so it can be wrapped
    // around a `new`.
    template <class T>
    T* Track(T* e)
    {
        m_entities.push_back(e);
        return e;
    }
    tTWCommentatorComponent* MakeCommentator()
    {
        // The commentator is part of the sound manager entity, so tracking that entity is enough
        // to clean up both.
        auto* sound = Track(new tTWSoundManagerEntity(tCGHash("SoundManager")));
        return sound->GetCommentator();
    }
    std::vector<tCGEntity*> m_entities;
    tTWGameSettings m_settings;
};

TEST_F(GameHostTest, OpeningWithoutALiveGameAsksForTheCourse)
{
    tScreenGameHost::OnPlayExhibitionOpen();
    EXPECT_EQ(g_host.loads, std::vector<int32_t>{1});
    // The loading switch belongs to the path where a live game plays on; here the course request
    // alone goes out.
    EXPECT_TRUE(g_host.loading.empty());
    EXPECT_EQ(g_host.menuResets, 1);
}

TEST_F(GameHostTest, ALiveGameOfTheSameEventPlaysAtOnceAndANewEventReloads)
{
    tTWGameEntity* game = Track(new tTWGameEntity(tCGHash("TWGame")));
    tSHCourseSettingsComponent* course = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
    // Set before the course entity is made from this component, so the live course is one for
    // event 7. Changing the id to 8 later makes the two differ.
    course->m_eventId = 7;
    Track(new tSHCourseEntity(tCGHash("COURSE_ENTITY"), course));
    // Switched off first, so that finding it on afterwards shows the host did it.
    tTWGolferAIComponent::SetEnabled(false);
    tScreenGameHost::OnPlayExhibitionOpen();
    EXPECT_TRUE(g_host.loads.empty());
    EXPECT_EQ(g_host.loading, std::vector<int32_t>{0});
    EXPECT_TRUE(tTWGolferAIComponent::IsEnabled());
    EXPECT_TRUE(game->IsInGame());
    course->m_eventId = 8;
    tScreenGameHost::OnPlayExhibitionOpen();
    // Exactly one request in all: the first opening added none, the second one did.
    EXPECT_EQ(g_host.loads, std::vector<int32_t>{1});
}

// Opening the host asks the commentator for the welcome (no lines here, so
// the course's own and then the generic one), except in training and in
// challenges other than match-ups.
TEST_F(GameHostTest, TheWelcomeIsAskedInOrderExceptInTrainingAndPlainChallenges)
{
    tTWCommentatorComponent* commentator = MakeCommentator();
    ASSERT_NE(commentator, nullptr);
    const std::vector<int32_t> welcome = {23, 24, 27, 26, 28};
    // Mode 1 is greeted with challenge kind 3 but not with kind 0, and mode 5 not at all.
    struct {
        int32_t mode, challenge;
        std::vector<int32_t> asked;
    } cases[] = {{0, 0, welcome}, {1, 3, welcome}, {1, 0, {}}, {5, 0, {}}};
    // The challenge a match-up or not, as the game main answers it.
    TWCommentator_SetChallengeTypeQuery([] { return tTWSettingsEntity::GetGameSettings().m_challengeKind; });
    for (const auto& c : cases) {
        tTWSettingsEntity::GetGameSettings().m_gameMode = c.mode;
        tTWSettingsEntity::GetGameSettings().m_challengeKind = c.challenge;
        // The request list grows over all the cases, so only the requests made after this point
        // belong to the current one.
        const uint32_t before = commentator->GetRequestCount();
        tScreenGameHost::OnPlayExhibitionOpen();
        std::vector<int32_t> asked;
        for (uint32_t i = before; i < commentator->GetRequestCount(); ++i)
            asked.push_back(commentator->GetRequest(i));
        EXPECT_EQ(asked, c.asked) << c.mode << " " << c.challenge;
    }
    // The query is global and would go on answering for later tests.
    TWCommentator_SetChallengeTypeQuery(nullptr);
}

TEST_F(GameHostTest, ClosingToTheMainMenuEndsTheGameAndToTheCourseSelectionKeepsIt)
{
    tTWGameEntity* game = Track(new tTWGameEntity(tCGHash("TWGame")));
    game->SetInGame(true);
    // With 1 the player goes back to the course selection: closing takes the game out of play but
    // doesn't end it. With 0 the second close ends it, and the count of 1 covers both closes.
    tTWGameEntity::SetReturnToCourseSelection(game, 1);
    tScreenGameHost::OnPlayExhibitionClose();
    EXPECT_EQ(g_host.endGames, 0);
    EXPECT_FALSE(game->IsInGame());
    tTWGameEntity::SetReturnToCourseSelection(game, 0);
    tScreenGameHost::OnPlayExhibitionClose();
    EXPECT_EQ(g_host.endGames, 1);
}

TEST_F(GameHostTest, BackNeverReachesTheScreenInPlay)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    // Back is bit 0x800000 and is taken out of both masks, while the other bits pass: 0x800010
    // becomes 0x10, and 0x800001 becomes 0x1.
    menus->SetSlotPressed(0, 0x800010u);
    menus->SetSlotHeld(0, 0x800001u);
    tScreenGameHost::OnPlayExhibitionFrame();
    EXPECT_EQ(menus->GetSlotPressed(0), 0x10u);
    EXPECT_EQ(menus->GetSlotHeld(0), 0x1u);
}

TEST_F(GameHostTest, PlayMultiplayerMakesTheGameAndKillsItOnClosing)
{
    tScreenGameHost::OnPlayMultiplayerOpen(nullptr);
    // Looked up by name as well as through Get(), to show that both lead to the same entity.
    tCGEntity* game = CGEntity_Find(tCGHash("TWGame"));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game, tTWGameEntity::Get());
    tScreenGameHost::OnPlayMultiplayerClose();
    // Closing only marks the game dead, so the pointer can still be read here. It is gone after
    // the delete, and a later look-up finds nothing.
    EXPECT_TRUE(game->IsDead());
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    EXPECT_EQ(CGEntity_Find(tCGHash("TWGame")), nullptr);
}

// A finished challenge outside a session goes back through the history to
// the course selection it was picked on; any other game starts again at the
// main menu.
TEST_F(GameHostTest, AFinishedChallengeGoesBackToTheCourseSelectionAndOtherGamesToTheMainMenu)
{
    const tPCNativeFileSystem data((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    if (!MenuLib_GetGlobalDS())
        MenuLib_Init();
    // In the order a player passes them. The loading screen comes last and is where each case
    // starts; the two possible ways back are index 2, the course selection, and index 0, the main
    // menu.
    const char* const road[] = {"//MenuLib/Main/main_menu", "//MenuLib/Main/single_player_menu",
                                "//MenuLib/Main/course_selection_menu", "//MenuLib/Main/loading_screen"};
    std::vector<tMLScreen*> screens;
    for (const char* path : road) {
        tMLScreen* screen = tMLScreen::Find(path, true);
        ASSERT_NE(screen, nullptr) << path;
        screen->Load(0);
        ASSERT_NE(screen->GetRoot(), nullptr) << path;
        screens.push_back(screen);
    }
    struct Case {
        int32_t mode;
        tMLScreen* back;
    } cases[] = {{1, screens[2]}, {0, screens[0]}, {2, screens[0]}, {5, screens[0]}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // The reset and the walk over all four screens give each case the same history, since the
        // case before has moved back through it.
        tMLMenuManager::Get()->Reset();
        for (tMLScreen* screen : screens)
            MLHistory_GoTo(screen, 0, nullptr, true);
        ASSERT_EQ(MenuLib_GetCurrentScreen(), screens[3]);
        tTWSettingsEntity::GetGameSettings().m_gameMode = c.mode;
        tTWGameEntity* game = Track(new tTWGameEntity(tCGHash("TWGame")));
        // The exit request is picked up by ScreenController_Update, which leaves the screen change
        // in the menu queue. Without RunQueue the loading screen would still be current.
        game->SetExitRequested(true);
        ScreenController_Update();
        tMLMenuManager::Get()->RunQueue();
        EXPECT_EQ(MenuLib_GetCurrentScreen(), c.back) << MenuLib_GetCurrentScreenName();
        EXPECT_TRUE(game->IsDead());
        // Deleted within the loop because the next case makes a game under the same name.
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        // The game has just been deleted, so its pointer must leave the list before TearDown calls
        // Kill on what is in it.
        m_entities.clear();
    }
    tMLMenuManager::Get()->Reset();
    for (tMLScreen* screen : screens)
        screen->DropRef();
}

}  // namespace
