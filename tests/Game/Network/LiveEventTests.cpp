// The live event component on a session entity that carries it, the
// service's event lists fired: the players' online state as a session
// starts, leaving the online screens, the session dialogs, a kicked player,
// the menu mode, and the online-screen name checks.

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/FrontEnd/TWDialogEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Live/TWLive.h"
#include "Game/Network/TWLiveEventComponent.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "SessionFixture.h"

namespace {
// Puts a live event component on a session entity, fires the service's event lists or sends the
// entity messages, and checks what changed in the state around it. The results show up in shared
// places: the players' state values, the dialog queue, the menu history, the game entity's pending
// state and the menu-mode hooks. Because those outlive a test, the fixture resets the dialogs,
// game and menus before and after each one and puts the saved game settings back. These two
// counters record the calls to the menu-mode hooks.
int g_liveMenuEntered = 0;
int g_liveMenuLeft = 0;
// Nothing sets the counters back to zero, so the absolute counts expected further down hold for a
// single test installing these hooks; another one would have to compare differences.
void LiveEnterMenu(uint8_t)
{
    ++g_liveMenuEntered;
}
uint8_t LiveLeaveMenu()
{
    ++g_liveMenuLeft;
    return 0;
}
} // namespace

class LiveEventTest : public SessionTest {
protected:
    void SetUp() override
    {
        // Copied before a test can edit the global settings, so that TearDown can restore them.
        m_settings = tTWSettingsEntity::GetGameSettings();
        m_entity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        // The session entity does not bring this component itself: its own components are the
        // session, comms and leaderboard ones.
        m_entity->AddComponent<tTWLiveEventComponent>(new tTWLiveEventComponent(m_entity));
        m_session = m_entity->GetComponent<tTWSessionComponent>();
        m_dialogs = tTWDialogEntity::Get();
        m_dialogs->ResetDialogs();
        tGame::Get()->ResetForTests();
        tMLMenuManager::Get()->Reset();
        for (tTWGamer& g : m_players) {
            g.onlineSignIn = 1;  // the state handed over is then kept
            g.state = 0;
        }
    }
    void TearDown() override
    {
        // The base TearDown deletes the entity and with it this component, so the reset has to
        // come first, while m_session still points at something.
        m_session->Reset();
        m_dialogs->ResetDialogs();
        tGame::Get()->ResetForTests();
        tMLMenuManager::Get()->Reset();
        tTWSettingsEntity::GetGameSettings() = m_settings;
        SessionTest::TearDown();
    }
    void Fire(int32_t list, void* data) { PXCallBack_Fire(*TWLive_GetEventList(list), data); }
    tMLScreen* Screen(const char* path)
    {
        tMLScreen* s = tMLScreen::Find(path, true);
        return s;
    }
    // The history main menu -> online menu -> lobby, the lobby current.
    void OpenLobby()
    {
        // Entered in this order, the main menu lies beneath both online screens, which makes it
        // the screen left standing when those close.
        for (const char* path : {"//MenuLib/Main/main_menu", "//MenuLib/Main/online_menu",
                                 "//MenuLib/Main/onlineLobby_menu"})
            MLHistory_Enter(0, Screen(path), 0, nullptr);
    }

    tTWGameSettings m_settings;
    tTWSessionEntity* m_entity = nullptr;
    tTWSessionComponent* m_session = nullptr;
    tTWDialogEntity* m_dialogs = nullptr;
    tTWControllerSlot m_record;
    tTWGamer m_players[4];
};

TEST_F(LiveEventTest, ASessionStartGivesEveryLocalSlotItsStateValue)
{
    struct tCase {
        int32_t sessionKind, mode, value;
    };
    for (const tCase& c : {tCase{1, 3, 9}, tCase{2, 3, 4}, tCase{2, 0, 4}, tCase{1, 0, 1}, tCase{0, 2, 6}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.sessionKind << " mode " << c.mode);
        // Empties the seats of the previous case; otherwise slots 0 to 2 would still be taken and
        // the host would not land in slot 0.
        m_session->Reset();
        tTWSettingsEntity::GetGameSettings().m_sessionKind = c.sessionKind;
        tTWSettingsEntity::GetGameSettings().m_gameMode = c.mode;
        // The settings passed here are the untouched copy, the same in every case. The values
        // differ between cases all the same, so they follow the kind and mode written to the
        // global settings: mode 3 gives 9 under kind 1 but 4 under kind 2.
        m_session->HostSession(&m_players[0], &m_record, 4, 0, 0, m_settings, true);
        m_session->JoinSlot(1, &m_players[1], &m_record, true);
        m_session->JoinSlot(2, &m_players[2], nullptr, false);
        // -1 is none of the expected values, so a local slot must really be written to pass, and a
        // remote slot still at -1 was really skipped. It is set after seating, so only the event
        // counts.
        for (tTWGamer& g : m_players)
            g.state = -1;
        Fire(kTWLiveEvent_SessionStarted, nullptr);
        EXPECT_EQ(m_players[0].state, c.value);
        EXPECT_EQ(m_players[2].state, -1) << "a remote slot keeps its state";
    }
}

TEST_F(LiveEventTest, APlayerQuittingActsOnlyWithItsFlag)
{
    tTWMessagePlayerQuitting quitting;
    quitting.m_player = 5;
    // The flag still has its default here. Only the flag changes before the second send, so the
    // dialog that then appears is due to it and not to the player number.
    m_entity->SendEvent(tCGHash("MSG_PLAYER_QUITTING"), &quitting);
    EXPECT_EQ(m_dialogs->GetQueueCount(), 0);
    quitting.m_flag = 1;
    m_entity->SendEvent(tCGHash("MSG_PLAYER_QUITTING"), &quitting);
    EXPECT_EQ(m_dialogs->GetFront(), tTWDialogEntityState_LostNetworkConnection::GetInstance());
}

TEST_F(LiveEventTest, ALostConnectionLeavesTheOnlineScreensOnlyInTheMenus)
{
    tGame::Get()->SetStateForTests(27);
    OpenLobby();
    // The current name is the last part of the path in lower case, hence the small "l" although
    // the path says "onlineLobby_menu".
    ASSERT_STREQ(MenuLib_GetCurrentScreenName(), "onlinelobby_menu");
    Fire(kTWLiveEvent_Disconnected, nullptr);
    EXPECT_STREQ(MenuLib_GetCurrentScreenName(), "main_menu");
    EXPECT_EQ(m_dialogs->GetFront(), tTWDialogEntityState_LostConnection::GetInstance());

    // Without this the dialog from the first half would still be in front, and the last check
    // would pass even if the second event queued nothing.
    m_dialogs->ResetDialogs();
    OpenLobby();
    auto* game = Track(new tTWGameEntity(tCGHash("TWGame")));
    // Same event and same screens on top as before, but with a game running: the dialog still
    // comes, while the lobby stays open.
    game->SetInGame(true);
    Fire(kTWLiveEvent_Disconnected, nullptr);
    EXPECT_STREQ(MenuLib_GetCurrentScreenName(), "onlinelobby_menu");
    EXPECT_EQ(m_dialogs->GetFront(), tTWDialogEntityState_LostConnection::GetInstance());
}

TEST_F(LiveEventTest, AKickedPlayerInAGameLeavesThroughTheGameAlone)
{
    auto* game = Track(new tTWGameEntity(tCGHash("TWGame")));
    game->SetInGame(true);
    m_entity->SendEvent(tCGHash("MSG_PLAYER_KICKED"), nullptr);
    EXPECT_EQ(game->GetPendingState(), tTWGameEntityState_Kicked::GetInstance());
    EXPECT_EQ(m_dialogs->GetQueueCount(), 0);

    // A killed game entity no longer counts as a running game, even before it is deleted, so the
    // second kick falls back to the dialog. The entity stays tracked, and TearDown deletes it.
    game->Kill();
    m_entity->SendEvent(tCGHash("MSG_PLAYER_KICKED"), nullptr);
    EXPECT_EQ(m_dialogs->GetFront(), tTWDialogEntityState_Kicked::GetInstance());
}

TEST_F(LiveEventTest, TheServiceUiEntersAndLeavesMenuMode)
{
    FrontEnd_SetMenuModeHooks(&LiveEnterMenu, &LiveLeaveMenu);
    int shown = 1;
    Fire(kTWLiveEvent_ShowUI, &shown);
    EXPECT_EQ(g_liveMenuEntered, 1);
    EXPECT_EQ(g_liveMenuLeft, 0);
    // Null data means the service's screen has gone: the leave hook runs and the enter count stays
    // at 1.
    Fire(kTWLiveEvent_ShowUI, nullptr);
    // The hooks are global, so they are taken out before the test ends.
    FrontEnd_SetMenuModeHooks(nullptr, nullptr);
    EXPECT_EQ(g_liveMenuEntered, 1);
    EXPECT_EQ(g_liveMenuLeft, 1);
}

TEST_F(LiveEventTest, OnlineScreensByWholeNameWhileSignInLooksInside)
{
    // This name begins with "online_menu" but is longer, so the whole-name check has to refuse it
    // while the sign-in handler, which searches inside the name, closes it.
    tMLScreen* longer = Screen("//MenuLib/Main/online_menu_extra");
    EXPECT_FALSE(IsOnlineScreen(longer));
    EXPECT_TRUE(IsOnlineScreen(Screen("//MenuLib/Main/online_menu")));
    EXPECT_TRUE(IsOnlineScreen(Screen("//MenuLib/Main/onlineLobby_menu")));
    EXPECT_FALSE(IsOnlineScreen(nullptr));

    // A player signed in online but not allowed to play there: the online
    // menus close, including a screen whose name holds "online_menu".
    ASSERT_TRUE(tScreenOnlineLobbyMenu::CreateDataSources());
    tTWGamer* gamer = TWLive_GetGamer(0);
    gamer->onlineSignIn = 1;
    MLHistory_Enter(0, Screen("//MenuLib/Main/main_menu"), 0, nullptr);
    MLHistory_Enter(0, longer, 0, nullptr);
    Fire(kTWLiveEvent_UserSignedIn, gamer);
    // This gamer belongs to the service and not to the fixture, so no SetUp restores its sign-in
    // value for later tests.
    gamer->onlineSignIn = 0;
    EXPECT_STREQ(MenuLib_GetCurrentScreenName(), "main_menu");
    EXPECT_EQ(gamer->state, 3);
}
