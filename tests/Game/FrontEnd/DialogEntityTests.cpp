// The session dialogs: one dialog per pending state, shown only when no wipe
// and no other dialog is up, answered through the callbacks, dismissed and
// reset from outside, and run while the game is paused.

#include "Game/FrontEnd/TWDialogEntity.h"

#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/FrontEnd/TWFade.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenYesNoDialog.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the dialog entity by hand: a test queues states, steps the entity's control component frame
// by frame, and judges the result from the screen controller's dialog record and the entity's
// queue. A queued state needs two steps to reach the screen, one to be picked up from Closed and
// one to show its dialog. The fade amount and the game settings are shared with the code under
// test, so SetUp puts both in a known state and TearDown removes the entity itself, leaving the
// next test a queue of its own.
class DialogEntityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(ScreenController_CreateDataSources());
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        tTWDialogEntity::BindCallbacks();
        m_dialogs = tTWDialogEntity::Get();
        ASSERT_NE(m_dialogs, nullptr);
        m_fade = TWWorldEntity_CreateFadeEntity();
        // With the amount at 0 no wipe holds a dialog back; the wipe test raises it to 0.5 to do
        // just that.
        m_fade->m_amount = 0.0f;
        tTWSettingsEntity::GetGameSettings() = tTWGameSettings();
    }
    void TearDown() override
    {
        m_dialogs->ResetDialogs();
        // Catches a dialog that is still up once the entity has dropped its own, so that it can't
        // block the first dialog of the next test.
        if (ScreenController_IsDialogOpen())
            ScreenController_CloseDialog(nullptr);
        tScreenYesNoDialog::OnClose();
        // Each test has an entity of its own, whose first run enters "Closed".
        m_dialogs->Kill();
        // Kill alone is not relied on: the dead entities are swept here, and Find must then come
        // back null.
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        EXPECT_EQ(tTWDialogEntity::Find(), nullptr);
        tTWSettingsEntity::GetGameSettings() = tTWGameSettings();
        tMLMenuManager::Get()->Reset();
    }
    // Ticks only the dialog entity's control component, by 1/60 s, and hands the paused flag
    // straight to it.
    void Frame(bool paused = false)
    {
        m_dialogs->GetComponent<tCGComponentControl>()->Tick(1.0f / 60.0f, paused);
    }
    // A running count, not a flag: tests take its value first and compare against that, so dialogs
    // from earlier tests don't matter.
    static int32_t Shown() { return ScreenController_GetDialog().shown; }
    static std::string Text() { return ScreenController_GetDialog().text; }
    // The player answers the open dialog with its owner's callback.
    static void Answer()
    {
        // Calls the owner's bound function directly, with its own user pointer, in place of a
        // button press. A failed ASSERT here leaves only this helper; the calling test carries on.
        auto* owner = static_cast<const tMLActionFunc*>(ScreenController_GetDialogOwner());
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(owner->m_userFn, nullptr);
        owner->m_userFn(nullptr, nullptr, 0, 0, owner->m_user);
    }

    tTWDialogEntity* m_dialogs = nullptr;
    tWFFade* m_fade = nullptr;
};

TEST_F(DialogEntityTest, AStateQueuedTwiceOrWhileShownShowsOneDialogAndItsAnswerEndsIt)
{
    auto* kicked = tTWDialogEntityState_Kicked::GetInstance();
    m_dialogs->QueueDialog(kicked);
    m_dialogs->QueueDialog(kicked);
    EXPECT_EQ(m_dialogs->GetQueueCount(), 1);
    const int32_t before = Shown();
    Frame();  // Closed picks it up
    Frame();  // Kicked shows it
    EXPECT_EQ(Shown(), before + 1);
    EXPECT_EQ(Text(), FrontEnd_Text("player_kicked", false));
    EXPECT_STREQ(m_dialogs->GetCurrentState()->GetName(), "Kicked");
    // The state stays in the queue while its dialog is up, so queuing it again finds it there and
    // the count remains 1.
    m_dialogs->QueueDialog(kicked);
    EXPECT_EQ(m_dialogs->GetQueueCount(), 1);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Shown(), before + 1);
    Answer();
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    // The answer itself brings the entity back to Closed and empties the queue; no frame is run in
    // between.
    EXPECT_STREQ(m_dialogs->GetCurrentState()->GetName(), "Closed");
    EXPECT_EQ(m_dialogs->GetQueueCount(), 0);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Shown(), before + 1);
}

TEST_F(DialogEntityTest, ADialogQueuedDuringAWipeOpensOnTheFirstUpdateAfterIt)
{
    m_fade->m_amount = 0.5f;
    m_dialogs->QueueDialog(tTWDialogEntityState_LostConnection::GetInstance());
    const int32_t before = Shown();
    for (int i = 0; i < 4; ++i) {
        m_fade->m_amount = 0.5f;
        Frame();
    }
    EXPECT_EQ(Shown(), before);
    m_fade->m_amount = 0.0f;
    // One frame is enough here, where a fresh dialog takes two: the frames spent under the wipe
    // must already have brought the state to the point of showing.
    Frame();
    EXPECT_EQ(Shown(), before + 1);
    EXPECT_EQ(Text(), FrontEnd_Text("session_event_lost_connection_generic", false));
}

TEST_F(DialogEntityTest, TheLostConnectionTextAddsTheExitLineOnlyInAStartedOnlineSession)
{
    tCGEntity* sessionEntity = new tTWSessionEntity(tCGHash("TWSessionEntity"));
    tTWSessionComponent* session = tTWSessionComponent::Get();
    ASSERT_NE(session, nullptr);
    const std::string generic = FrontEnd_Text("session_event_lost_connection_generic", false);
    const std::string joined = generic + "\n" + FrontEnd_Text("session_outcome_exit", false);
    struct {
        // Only state 5 together with kind 2 gives the exit line. The second and third rows change
        // one of the two values each, so a check on just one of them would fail.
        int32_t state, kind;
        std::string text;
    } cases[] = {{5, 2, joined}, {5, 1, generic}, {4, 2, generic}, {0, 0, generic}};
    for (const auto& c : cases) {
        session->SetState(c.state);
        tTWSettingsEntity::GetGameSettings().m_sessionKind = c.kind;
        m_dialogs->QueueDialog(tTWDialogEntityState_LostConnection::GetInstance());
        Frame();
        Frame();
        EXPECT_EQ(Text(), c.text) << "state " << c.state << " kind " << c.kind;
        // Without this the state would still be pending, and the next case would be taken for a
        // duplicate and keep the old text.
        m_dialogs->ResetDialogs();
    }
    session->SetState(0);
    sessionEntity->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
}

TEST_F(DialogEntityTest, DismissClosesTheGivenStatesDialogForItsOwnerButNeverTheControllerDialog)
{
    auto* kicked = tTWDialogEntityState_Kicked::GetInstance();
    auto* blocked = tTWDialogEntityState_BlockedFromSession::GetInstance();
    m_dialogs->QueueDialog(kicked);
    Frame();
    Frame();
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    // Another state, or another owner: the dialog stays.
    m_dialogs->DismissDialog(blocked, -1, false);
    EXPECT_TRUE(ScreenController_IsDialogOpen());
    // The owner must match as well as the state: 12345 leaves the dialog up, while -1 closes it
    // below.
    m_dialogs->DismissDialog(kicked, 12345, false);
    EXPECT_TRUE(ScreenController_IsDialogOpen());
    m_dialogs->DismissDialog(kicked, -1, false);
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    EXPECT_STREQ(m_dialogs->GetCurrentState()->GetName(), "Closed");

    // The controller dialog stands in front of the queued state: kept.
    tMLActionFunc* controller = MenuLib_BindAction("//func/DlgControllerCB", [](tMLBaseControl*, tMLBaseControl*,
                                                                               int32_t, int32_t, void*) {});
    ASSERT_NE(controller, nullptr);
    m_dialogs->QueueDialog(kicked);
    Frame();
    // One frame has only picked Kicked up, so the controller dialog takes the screen before Kicked
    // can show its own.
    ScreenController_ShowDialog(nullptr, controller, nullptr, "controller", nullptr, "okay", 0);
    Frame();
    m_dialogs->DismissDialog(kicked, -1, true);
    EXPECT_TRUE(ScreenController_IsDialogOpen());
    EXPECT_EQ(ScreenController_GetDialogOwner(), controller);
    controller->DropRef();
}

TEST_F(DialogEntityTest, ResetWithThreePendingShowsNothingMore)
{
    m_dialogs->QueueDialog(tTWDialogEntityState_Kicked::GetInstance());
    m_dialogs->QueueDialog(tTWDialogEntityState_NoSession::GetInstance());
    m_dialogs->QueueDialog(tTWDialogEntityState_QuarrowUnLocked::GetInstance());
    Frame();
    Frame();
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    m_dialogs->ResetDialogs();
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    EXPECT_EQ(m_dialogs->GetQueueCount(), 0);
    const int32_t before = Shown();
    // Six frames would be ample for a leftover state to be picked up and shown, which takes two.
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(Shown(), before);
}

// A state of its own per entry, so that sixteen different ones fill the queue.
class DialogEntityTestState : public tTWDialogState {
public:
    const char* GetName() const override { return "Test"; }
    // Does nothing, so a test entry never opens a dialog or leaves the queue by itself.
    void Update(tTWDialogEntity*, float) override {}
};

TEST_F(DialogEntityTest, ASeventeenthPendingDialogIsDroppedAndTheQueueKeepsItsOrder)
{
    // Seventeen separate objects, because the same state queued twice counts once and would never
    // fill the queue.
    std::vector<DialogEntityTestState> states(17);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(m_dialogs->QueueDialog(&states[size_t(i)])) << i;
    EXPECT_FALSE(m_dialogs->QueueDialog(&states[16]));
    EXPECT_EQ(m_dialogs->GetQueueCount(), 16);
    // Drained one by one, the entries come out in the order they went in.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m_dialogs->GetFront(), &states[size_t(i)]) << i;
        m_dialogs->PopFront();
    }
    EXPECT_EQ(m_dialogs->GetQueueCount(), 0);
    // After a wrap the ring still refuses a seventeenth.
    for (int i = 0; i < 16; ++i)
        m_dialogs->QueueDialog(&states[size_t(i)]);
    EXPECT_FALSE(m_dialogs->QueueDialog(&states[16]));
    // The queue holds pointers into the local vector, so it is emptied before the vector goes
    // away; TearDown would be too late.
    m_dialogs->ResetDialogs();
}

TEST_F(DialogEntityTest, ItShowsItsDialogWhileTheGameIsPaused)
{
    m_dialogs->QueueDialog(tTWDialogEntityState_NoSession::GetInstance());
    const int32_t before = Shown();
    // Both steps run paused, so the pick-up as well as the showing must work in a paused game.
    Frame(true);
    Frame(true);
    EXPECT_EQ(Shown(), before + 1);
    EXPECT_EQ(Text(), FrontEnd_Text("invitation_no_session", true));
}

}  // namespace
