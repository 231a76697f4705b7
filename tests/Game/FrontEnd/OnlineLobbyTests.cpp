// The online lobby and its data sources: the setting items' limits, the
// filter's "any", the course rule's range, the games list's pages, and the
// lobby's start test, team rotation, rules commit, option and page steps,
// the seat's golfer steps and the motion panel.

#include "../DB/DBTestFolder.h"

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tLobby = tScreenOnlineLobbyMenu;

// Each test gets three courses, a reset menu manager, the lobby's data sources and a session
// component on an entity of its own. The settings and player 0's record are shared with the rest
// of the program, so they are copied first and written back at the end.
class OnlineLobbyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Open());
        m_settings = tTWSettingsEntity::GetGameSettings();
        m_player = *tTWSettingsEntity::GetPlayerSettings(0);
        LoadCourses({1, 2, 3});
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(tLobby::CreateDataSources());
        tLobby::RegisterScreen();
        tLobby::ResetForTests();
        m_entity = new tTWSessionEntity(tCGHash("TWSessionEntity"));
        m_session = m_entity->GetComponent<tTWSessionComponent>();
    }
    void TearDown() override
    {
        // The component came from m_entity, so it is reset while that entity is still alive. The
        // entity is made with new and has no delete here: Kill and the sweep after it take care of
        // that.
        m_session->Reset();
        m_entity->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        tLobby::ResetForTests();
        tTWCourseDB::Get()->Clear();
        tTWAppearanceDB::Get()->Clear();
        tTWSettingsEntity::GetGameSettings() = m_settings;
        *tTWSettingsEntity::GetPlayerSettings(0) = m_player;
        tMLMenuManager::Get()->Reset();
        m_folder.Close();
    }
    void LoadCourses(std::initializer_list<int> ids)
    {
        std::string xml = "<CourseDB>";
        for (int id : ids)
            xml += "<Course id=\"" + std::to_string(id) + "\" name=\"course_" + std::to_string(id) +
                   "\" path=\"brookmoor\" locked=\"false\"/>";
        xml += "</CourseDB>";
        // The old courses must go first, because a test may load a second list: after 1, 2, 3 the
        // list 1, 2, 5 has to lack course 3.
        tTWCourseDB::Get()->Clear();
        // ASSERT_TRUE leaves by a plain return, so this helper must return void, and a failure
        // ends the helper but not its caller.
        ASSERT_TRUE(tTWCourseDB::Get()->Load(m_folder.File("lobby_courses.xml", xml).c_str()));
    }
    // Runs a menu action by its path with no control or arguments. The reference from Find is
    // given back by DropRef, so f must not be used after that.
    static void Call(const char* path)
    {
        tMLActionFunc* f = tMLActionFunc::Find(path, false);
        ASSERT_NE(f, nullptr) << path;
        MLFunc_Call(f, nullptr, nullptr, 0, 0);
        f->DropRef();
    }
    // Hosts through the set-up and reaches the host lobby.
    void Host()
    {
        tLobby::SetLobbyMode(tLobby::kModeHostSetup);
        tLobby::CreateGame();
        ASSERT_EQ(tLobby::GetMode(), tLobby::kModeHosting);
        // CreateGame stops at kModeHosting; it is the next frame that moves on to the host lobby,
        // and a frame of no length is enough.
        tLobby::OnFrame(0.0f);
        ASSERT_EQ(tLobby::GetMode(), tLobby::kModeHostLobby);
    }
    // Fills seat i with a player of the given team and marks it ready, which a start needs as well
    // as the right teams.
    void Seat(int i, int team)
    {
        tTWControllerSlot record;
        record.m_team = team;
        ASSERT_TRUE(m_session->JoinSlot(i, nullptr, &record, true));
        m_session->SetSlotReady(i, 1);
    }
    // The parameter takes a literal of exactly four characters and its terminator, so an id of
    // another length does not compile.
    static int32_t LobbyInt(const char (&id)[5]) { return tLobby::GetDS()->Vars().GetInt(MPScreen_Id(id)); }
    // RLmt tells where a row stands: -1 on its first choice, 1 on its last, 0 between. It holds
    // the row written last, so FillRow, a step or Write must come before the read.
    static int32_t Limit(tMLDS* ds) { return ds->Vars().GetInt(MPScreen_Id("RLmt")); }

    tDBTestFolder m_folder;
    tTWGameSettings m_settings;
    tTWControllerSlot m_player;
    tTWSessionEntity* m_entity = nullptr;
    tTWSessionComponent* m_session = nullptr;
};

TEST_F(OnlineLobbyTest, RulesItemsWriteTheirLimits)
{
    tLobby::tGameRulesDS* rules = tLobby::GetRulesDS();
    for (auto [value, limit] : {std::pair{0, -1}, {1, 0}, {2, 0}, {3, 1}}) {
        rules->Item(0).Set(value);
        rules->FillRow(0, nullptr);
        EXPECT_EQ(Limit(rules), limit) << "pairing " << value;
    }
    // Item returns a reference, but this is a copy, so cutting it to one choice leaves the rule
    // itself alone. Its value 0 is then both first and last, and the first wins: the limit is -1.
    tLobby::tSettingItem single = rules->Item(2);
    single.count = 1;
    single.value = 0;
    single.Write();
    EXPECT_EQ(Limit(rules), -1);
    rules->Item(0).Set(0);
    rules->Highlight(0);
    rules->StepCurrent(-1);
    EXPECT_EQ(rules->Item(0).value, 0) << "the rules never reach any";
}

TEST_F(OnlineLobbyTest, TheFilterShowsAnyAndStepsOnToTheFirstChoice)
{
    tLobby::tGameFilterDS* filter = tLobby::GetFilterDS();
    filter->Reset();
    filter->FillRow(3, nullptr);
    EXPECT_STREQ(filter->Vars().GetString(MPScreen_Id("FVal")), FrontEnd_Text("option_any", false));
    EXPECT_EQ(Limit(filter), -1);
    // StepCurrent works on the highlighted row, so row 3 is highlighted before the step.
    filter->Highlight(3);
    filter->StepCurrent(+1);
    EXPECT_EQ(filter->Item(3).value, 0);
    // Bit 3 is set although row 3 now holds choice 0, so the mask does not say which rows stand on
    // "any" at the moment.
    EXPECT_EQ(filter->AnyMask(), 1 << 3);
}

TEST_F(OnlineLobbyTest, TheCourseRuleStopsAtTheLastCourseAndNeverPassesTwelve)
{
    struct tCase {
        std::initializer_list<int> ids;
        int32_t start, last;
    };
    // The value is the course id less one. With 1, 2, 5 the steps stop at value 1, course 2,
    // because course 3 is missing; with 10 to 14 they start at 9 and stop at 11, course 12, though
    // 13 and 14 are loaded.
    for (const tCase& c : {tCase{{1, 2, 3}, 0, 2}, tCase{{1, 2, 5}, 0, 1}, tCase{{10, 11, 12, 13, 14}, 9, 11}}) {
        LoadCourses(c.ids);
        tLobby::tSettingItem& course = tLobby::GetRulesDS()->Item(1);
        course.Set(c.start);
        ASSERT_EQ(course.value, c.start);
        // Twenty steps are more than any case needs, so the steps left over press against the end.
        for (int i = 0; i < 20; ++i)
            course.Step(+1);
        EXPECT_EQ(course.value, c.last);
        EXPECT_EQ(course.Limit(), 1);
    }
}

TEST_F(OnlineLobbyTest, TheGamesListShowsEightRowsAPageAndOneOnTheLast)
{
    tLobby::tGamesListDS* games = tLobby::GetGamesListDS();
    // The four pages hold 8 + 8 + 8 + 1 = 25 games, hosts 0 to 24.
    const int32_t expected[] = {8, 8, 8, 1};
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(tLobby::GetPageOffset(), page * 8);
        EXPECT_EQ(games->GetRowCount(0), expected[page]);
        // FillRow counts within the page, GetHostName over the whole list. On page 3 the last row
        // is 0 and its host is 3 * 8 + 1 - 1 = 24.
        games->FillRow(expected[page] - 1, nullptr);
        EXPECT_STREQ(games->Vars().GetString(MPScreen_Id("GTag")), tLobby::GetHostName(page * 8 + expected[page] - 1));
        Call("//Menulib/Main/online_Lobby_menu/incgamepage");
    }
    EXPECT_EQ(tLobby::GetPageOffset(), 24) << "the page offset stays within 0..24";
    // Three presses lead from 24 to 0; the other two show that the offset does not go below 0.
    for (int i = 0; i < 5; ++i)
        Call("//Menulib/Main/online_Lobby_menu/decgamepage");
    EXPECT_EQ(tLobby::GetPageOffset(), 0);
}

TEST_F(OnlineLobbyTest, StartNeedsEnoughReadyPlayersInEqualTeams)
{
    struct tCase {
        const char* name;
        int32_t pairing;
        int teams[4];  // -1 empty
        bool canStart;
    };
    const tCase cases[] = {
        {"stroke play, two", 0, {0, 0, -1, -1}, true},
        {"stroke play, alone", 0, {0, -1, -1, -1}, false},
        {"four-ball with three", 2, {0, 1, 0, -1}, false},
        {"four-ball, teams of 3 and 1", 2, {0, 0, 0, 1}, false},
        {"four-ball, two and two", 2, {0, 1, 0, 1}, true},
        {"match play, one against one", 1, {0, 1, -1, -1}, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_session->Reset();
        tTWGameSettings rules;
        rules.m_matchFormat = c.pairing;
        ASSERT_TRUE(m_session->HostSession(nullptr, tTWSettingsEntity::GetPlayerSettings(0), 4, 0, 0, rules, true));
        // Hosting seats player 0, so seat 0 is emptied and the case's own teams decide who sits
        // where.
        m_session->ClearSlot(0);
        for (int i = 0; i < 4; ++i)
            if (c.teams[i] >= 0)
                Seat(i, c.teams[i]);
        EXPECT_EQ(tLobby::CanStart(), c.canStart);
    }
}

TEST_F(OnlineLobbyTest, TheHostRotatesTeamsAndCommitsRulesAfterAQuietSecond)
{
    Host();
    tLobby::OnFrame(0.0f);
    EXPECT_EQ(tLobby::GetTeamMask(), 10) << "two or fewer players play 10";
    Seat(1, 0);
    Seat(2, 0);
    // With the host and seats 1 and 2 there are three players. Entering the lobby mode again
    // clears the mask, and the frame after it does not bring 10 back as it would for two.
    tLobby::SetLobbyMode(tLobby::kModeHostLobby);
    EXPECT_EQ(tLobby::GetTeamMask(), 0);
    tLobby::OnFrame(0.0f);
    EXPECT_EQ(tLobby::GetTeamMask(), 0) << "only the mask's own values rotate";
    tLobby::ChangeTeams();
    EXPECT_EQ(tLobby::GetTeamMask(), 0);

    // Two players again, so the next frame sets the mask to 10. The presses then go round 10, 6,
    // 12, 10, 6; from 0 they would change nothing.
    m_session->ClearSlot(2);
    tLobby::OnFrame(0.0f);
    for (int32_t expected : {6, 12, 10, 6}) {
        Call("//Menulib/Main/online_Lobby_menu/changeteams");
        EXPECT_EQ(tLobby::GetTeamMask(), expected);
    }

    m_session->SetSlotReady(0, 1);
    tLobby::GetRulesDS()->Highlight(0);
    // The rule, option and player actions are under onlineLobby_menu, the team and page actions
    // under online_Lobby_menu; the paths differ by one underscore.
    Call("//Menulib/Main/onlineLobby_menu/incrule");
    tLobby::OnFrame(0.6f);
    Call("//Menulib/Main/onlineLobby_menu/incrule");
    // 1.2 seconds have passed since the first press but 0.6 since the second, which began the wait
    // anew. The next 0.5 makes it 1.1, past the second, and both presses are committed at once:
    // pairing 0 becomes 2.
    tLobby::OnFrame(0.6f);
    EXPECT_EQ(m_session->GetGameSettings()->m_matchFormat, 0) << "changes keep coming";
    tLobby::OnFrame(0.5f);
    EXPECT_EQ(m_session->GetGameSettings()->m_matchFormat, 2);
    // The commit carries the team mask in m_unused60. The presses above left it at 6, but the
    // frames since then put it back to 10 for two players.
    EXPECT_EQ(m_session->GetGameSettings()->m_unused60, 10) << "two players: teams of 10";
}

TEST_F(OnlineLobbyTest, TheOptionStepsBackAndOn)
{
    tLobby::tGameOptionDS* options = tLobby::GetOptionDS();
    Call("//Menulib/Main/onlineLobby_menu/incoption");
    EXPECT_TRUE(options->IsPrivate());
    Call("//Menulib/Main/onlineLobby_menu/decoption");
    EXPECT_FALSE(options->IsPrivate());
    // Already on the first option, so this step must stay at 0 and not wrap round to the private
    // one.
    Call("//Menulib/Main/onlineLobby_menu/decoption");
    EXPECT_FALSE(options->IsPrivate());
    EXPECT_EQ(options->Item().value, 0);
}

TEST_F(OnlineLobbyTest, TheSeatsGolferStepsThroughThePresetsAndToTheOwnLookOnceAllowed)
{
    const std::string presets = R"(<AppearanceDB><PresetCharacters>
  <Character id="1" name="preset_1" model="Skins/preset_1" texture="Skins/preset_1_tex" unlocked="true"/>
  <Character id="2" name="preset_2" model="Skins/preset_2" texture="Skins/preset_2_tex" unlocked="true"/>
  <Character id="3" name="preset_3" model="Skins/preset_3" texture="Skins/preset_3_tex" unlocked="true"/>
</PresetCharacters></AppearanceDB>)";
    tTWAppearanceDB::Get()->Clear();
    ASSERT_TRUE(tTWAppearanceDB::Get()->Load(m_folder.File("lobby_presets.xml", presets).c_str()));
    Host();
    // Menu player 0 gets the pad of the host's seat, menu player 1 a pad that has no seat.
    tMLMenuManager::Get()->SetSlotPad(0, 0);
    tMLMenuManager::Get()->SetSlotPad(1, 3);
    tTWCharacter* golfer = tTWSettingsEntity::GetPlayerCharacter(0);
    ASSERT_NE(golfer, nullptr);
    ASSERT_TRUE(golfer->SelectPresetByIndex(0));
    const auto index = [&] { return golfer->GetAppearance().GetPresetIndex(); };

    Call("//Menulib/Main/onlineLobby_menu/decplayer");
    EXPECT_EQ(index(), 0) << "the own look is not offered before the lobby has the focus";
    tLobby::OnGainFocus(nullptr);
    // Starts the steps below from preset 0 whatever gaining the focus did to the golfer. Index -1
    // is the own look, so they run 0, -1, -1, 0, 1, 2, 2, with a stop at each end.
    ASSERT_TRUE(golfer->SelectPresetByIndex(0));

    struct tStep {
        const char* action;
        int32_t index;
    };
    const tStep steps[] = {
        {"//Menulib/Main/onlineLobby_menu/decplayer", -1}, {"//Menulib/Main/onlineLobby_menu/decplayer", -1},
        {"//Menulib/Main/onlineLobby_menu/incplayer", 0},  {"//Menulib/Main/onlineLobby_menu/incplayer", 1},
        {"//Menulib/Main/onlineLobby_menu/incplayer", 2},  {"//Menulib/Main/onlineLobby_menu/incplayer", 2},
    };
    for (const tStep& step : steps) {
        Call(step.action);
        EXPECT_EQ(index(), step.index) << step.action;
        EXPECT_EQ(tTWSettingsEntity::GetPlayerSettings(0)->m_appearance.GetPresetId(),
                  golfer->GetAppearance().GetPresetId())
            << "player 1's record takes the look";
    }
    // A step that did reach this golfer would take it from 2 to 1.
    tLobby::StepLobbyGolfer(1, -1);
    EXPECT_EQ(index(), 2) << "a menu player on a pad with no seat steps nothing";
    tLobby::OnLoseFocus(nullptr);
    // The fixture puts back player 0's record but not the character, so the test resets that
    // itself.
    golfer->SelectPresetById(0);
}

TEST_F(OnlineLobbyTest, TheMotionPanelOpensOnHoldAndStepsLevelAndSettingWithinRange)
{
    Host();
    tMLMenuManager* menus = tMLMenuManager::Get();
    menus->SetSlotPad(0, 0);
    tPXVars& vars = tLobby::GetDS()->Vars();
    vars.SetInt(MPScreen_Id("MvSy"), 4);
    Call("//Menulib/Main/onlineLobby_menu/editrules");
    ASSERT_EQ(tLobby::GetEditState(), tLobby::kEditRules);
    // The button is held from here on: the frame under kEditRules ignores it, and the first frame
    // after joinpress opens the panel without a new press.
    menus->SetSlotHeld(0, 0x20);
    tLobby::OnFrame(0.0f);
    EXPECT_EQ(tLobby::GetEditState(), tLobby::kEditRules) << "only while a golfer is chosen";
    Call("//Menulib/Main/onlineLobby_menu/joinpress");
    ASSERT_EQ(tLobby::GetEditState(), tLobby::kEditGolfer);
    tLobby::OnFrame(0.0f);
    ASSERT_EQ(tLobby::GetEditState(), tLobby::kEditMotion);

    // MvSy = level * 3 + setting; 1 and 2 step the level, 4 and 8 the setting.
    struct tCase {
        uint32_t button;
        int32_t from, to;
    };
    const tCase cases[] = {
        {1u, 4, 1}, {1u, 1, 1}, {2u, 4, 7}, {2u, 7, 7}, {4u, 4, 5}, {4u, 5, 5}, {8u, 4, 3}, {8u, 3, 3}, {0u, 8, 8},
    };
    // From 4, level 1 and setting 1, button 1 gives 0 * 3 + 1 = 1 and button 8 gives 1 * 3 + 0 =
    // 3. Button 4 at 5 stays, since 6 would already be setting 0 of the next level.
    for (const tCase& c : cases) {
        vars.SetInt(MPScreen_Id("MvSy"), c.from);
        // The hold that opened the panel is let go, so the frame sees just the case's own press.
        menus->SetSlotHeld(0, 0);
        menus->SetSlotPressed(0, c.button);
        tLobby::OnFrame(0.0f);
        EXPECT_EQ(LobbyInt("MvSy"), c.to) << c.button << " from " << c.from;
        EXPECT_EQ(tLobby::GetEditState(), tLobby::kEditMotion);
    }
    // Set to 1 beforehand so that the 0 written on closing can be seen.
    vars.SetInt(MPScreen_Id("MvSV"), 1);
    menus->SetSlotPressed(0, 0x20);
    tLobby::OnFrame(0.0f);
    EXPECT_EQ(tLobby::GetEditState(), tLobby::kEditGolfer) << "a new press closes the panel";
    EXPECT_EQ(LobbyInt("MvSV"), 0);
    menus->SetSlotPressed(0, 0);
}

TEST_F(OnlineLobbyTest, AChangedMenuInputSendsTheOwnSeatBackToChoosingItsGolfer)
{
    Host();
    tMLMenuManager* menus = tMLMenuManager::Get();
    menus->SetSlotPad(0, 0);
    tLobby::OnGainFocus(nullptr);
    tLobby::OnGainFocus(nullptr);  // listed once however often
    struct tCase {
        const char* name;
        int32_t pad;
        bool lobbyActive;
        bool ready;
    };
    const tCase cases[] = {
        {"the same pad again", 0, true, true},
        {"another pad", 2, true, false},
        {"another pad, the lobby left", 3, false, true},
    };
    // The cases depend on their order: each one starts from the pad the last one left, 0, then 2,
    // then 3, and the last stays out of focus.
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.lobbyActive)
            tLobby::OnLoseFocus(nullptr);
        // The edit state, the ready mark and Hilt are all set away from what a pad change would
        // write, so both a reaction and the lack of one show.
        Call("//Menulib/Main/onlineLobby_menu/editrules");
        m_session->SetSlotReady(0, 1);
        tLobby::GetDS()->Vars().SetInt(MPScreen_Id("Hilt"), -1);
        int32_t fired = 0;
        const auto count = [](void*, void* user) -> int32_t {
            ++*static_cast<int32_t*>(user);
            return 0;
        };
        PXCallBack_Add(menus->GetInputChangeList(), count, &fired);
        menus->SetSlotPad(0, c.pad);
        // Removed with the same function and pointer it was added with, before fired goes out of
        // scope.
        PXCallBack_Remove(menus->GetInputChangeList(), count, &fired);
        EXPECT_EQ(m_session->GetSlot(0)->IsReady(), c.ready);
        EXPECT_EQ(LobbyInt("Hilt"), c.ready ? -1 : 0);
        EXPECT_EQ(tLobby::GetEditState(), c.ready ? tLobby::kEditRules : tLobby::kEditGolfer);
        // The lobby's own reaction depends on its focus, but the list still fires for others: in
        // the last case the seat stays ready and fired is 1.
        EXPECT_EQ(fired, c.pad == 0 ? 0 : 1) << "fired once a change";
    }
}

} // namespace
