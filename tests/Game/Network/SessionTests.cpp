// The session component and its slots: hosting, joining, leaving, records
// owned or borrowed, the refusals outside the slots, and the fixed online
// answers.

#include "Game/Network/TWSessionComponent.h"
#include "SessionFixture.h"

// Runs the session component on a plain entity and checks the rules for its four slots.
// HostSession and JoinSlot seat players, with the last argument choosing whether the slot copies
// the record or only borrows it; SetSlotLeft and ClearSlot take them out again. A slot can be
// free, taken or left, and the queries for the host, the first free slot and the taken count
// follow from that. Refused calls must leave slots, state and settings as they were, so the tests
// look at those after each refusal.
class SessionSlotsTest : public SessionTest {
protected:
    void SetUp() override
    {
        tCGEntity* e = Track(new tCGEntity(tCGHash("SESSION_HOLDER")));
        m_session = e->GetOrCreateComponent<tTWSessionComponent>();
        m_settings.m_courseId = 3;
        m_settings.m_numPlayers = 2;
    }
    // Bit i stands for slot i, so slots 0 and 2 taken give 0b0101. One comparison then covers all
    // four slots, including those that should not have changed.
    int32_t TakenMask() const
    {
        int32_t mask = 0;
        for (int32_t i = 0; i < 4; ++i)
            mask |= m_session->GetSlot(i)->IsTaken() ? 1 << i : 0;
        return mask;
    }

    tTWSessionComponent* m_session = nullptr;
    tTWGameSettings m_settings;
    // Often lent to slots without a copy. As a fixture member it is destroyed only after TearDown
    // has deleted the component, so a borrowed pointer stays valid for as long as a slot holds it.
    tTWControllerSlot m_record;
};

TEST_F(SessionSlotsTest, ResetLeavesNoHostAndNothingTaken)
{
    m_session->HostSession(nullptr, &m_record, 4, 0, 0, m_settings, true);
    m_session->JoinSlot(1, nullptr, &m_record, true);
    m_session->Reset();
    EXPECT_EQ(m_session->GetState(), tTWSessionComponent::kIdle);
    // -1 stands for no host, as 0 is a real slot.
    EXPECT_EQ(m_session->GetHostSlotIndex(), -1);
    EXPECT_EQ(m_session->CountTakenSlots(), 0);
    EXPECT_EQ(m_session->GetFirstFreeSlot(), 0);
}

TEST_F(SessionSlotsTest, HostSessionSeatsSlotZeroAndKeepsTheSettings)
{
    EXPECT_EQ(m_session->GetGameSettings(), nullptr);
    m_session->SetState(tTWSessionComponent::kStarted);
    EXPECT_EQ(m_session->GetGameSettings(), nullptr);  // started, but never set
    m_session->Reset();

    tTWGamer* host = TWLive_GetGamer(0);
    EXPECT_TRUE(m_session->HostSession(host, &m_record, 4, 0, 7, m_settings, true));
    EXPECT_EQ(m_session->GetState(), tTWSessionComponent::kStarted);
    EXPECT_EQ(m_session->GetHostSlotIndex(), 0);
    EXPECT_EQ(m_session->GetSlot(0)->GetGamer(), host);
    EXPECT_TRUE(m_session->GetSlot(0)->IsLocal());
    const tTWGameSettings* kept = m_session->GetGameSettings();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_courseId, 3);
    EXPECT_EQ(kept->m_numPlayers, 2);
    m_session->EndSession();
    // Ending a session keeps the settings; they can still be read afterwards.
    EXPECT_NE(m_session->GetGameSettings(), nullptr);
    EXPECT_FALSE(m_session->HostSession(nullptr, nullptr, 4, 1, 0, m_settings, false));  // option A set
}

TEST_F(SessionSlotsTest, JoinSlotTakesTheLowestFreeOneWhenTaken)
{
    EXPECT_TRUE(m_session->JoinSlot(2, nullptr, &m_record, false));
    // Slot 2 is taken by the line before, so the player goes to the lowest free slot, 0, and not
    // to the next one up, 3.
    EXPECT_TRUE(m_session->JoinSlot(2, TWLive_GetGamer(1), &m_record, false));
    EXPECT_EQ(TakenMask(), 0b0101);
    // A joined player is kept only in the shared table.
    EXPECT_EQ(m_session->GetSlot(0)->GetGamer(), nullptr);
    EXPECT_EQ(m_session->GetSlot(0)->GetTablePlayer(), TWLive_GetGamer(1));
    EXPECT_TRUE(m_session->JoinSlot(3, nullptr, &m_record, false));
    // A slot can be taken without a player or a record; being taken depends on neither.
    EXPECT_TRUE(m_session->JoinSlot(1, nullptr, nullptr, false));
    EXPECT_FALSE(m_session->GetSlot(1)->IsLocal());
    EXPECT_EQ(TakenMask(), 0b1111);

    // With all four taken there is nowhere to fall back to. Slot 2 keeps its earlier state: no
    // player in the table, and a record still borrowed although this call asked for a copy.
    EXPECT_FALSE(m_session->JoinSlot(2, TWLive_GetGamer(2), &m_record, true));
    EXPECT_EQ(TakenMask(), 0b1111);
    EXPECT_EQ(m_session->GetSlot(2)->GetTablePlayer(), nullptr);
    EXPECT_FALSE(m_session->GetSlot(2)->OwnsRecord());
}

TEST_F(SessionSlotsTest, LeftSlotIsNeitherTakenNorFree)
{
    m_session->HostSession(nullptr, &m_record, 4, 0, 0, m_settings, false);
    m_session->JoinSlot(1, nullptr, &m_record, false);
    // A left slot is passed over by both searches: the host becomes slot 1, the next one taken,
    // and the first free slot is 2 and not 0. Only clearing the slot makes it free again.
    m_session->SetSlotLeft(0);
    tTWSessionSlot* left = m_session->GetSlot(0);
    EXPECT_FALSE(left->IsTaken());
    EXPECT_FALSE(left->IsFree());
    EXPECT_EQ(m_session->GetHostSlotIndex(), 1);
    EXPECT_EQ(m_session->GetFirstFreeSlot(), 2);
    m_session->ClearSlot(0);
    EXPECT_TRUE(left->IsFree());
}

TEST_F(SessionSlotsTest, CopiedRecordIsTheSlotsOwnBorrowedOneSurvivesClear)
{
    // On the heap, so that a slot wrongly freeing a borrowed record would show up as a double
    // delete at the end.
    auto* borrowed = new tTWControllerSlot;
    borrowed->SetName("Borrowed");
    m_record.SetName("Copied");
    m_session->JoinSlot(0, nullptr, &m_record, true);
    m_session->JoinSlot(1, nullptr, borrowed, false);
    tTWControllerSlot* own = m_session->GetSlot(0)->GetControllerSlot();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &m_record);
    // Changed after joining: the slot's record must keep the old name, which it would not if it
    // shared the original.
    m_record.SetName("Changed");
    EXPECT_STREQ(own->m_name, "Copied");
    EXPECT_EQ(m_session->GetSlot(1)->GetControllerSlot(), borrowed);

    // From here on the pointer in own must not be read, as the record belonged to the slot just
    // cleared.
    m_session->ClearSlot(0);
    m_session->ClearSlot(1);
    EXPECT_EQ(m_session->GetSlot(1)->GetControllerSlot(), nullptr);
    EXPECT_STREQ(borrowed->m_name, "Borrowed");  // still ours, still alive (asan)
    delete borrowed;

    // An owned record still seated when the component goes is freed with it
    // (the leak check of asan watches this one).
    m_session->JoinSlot(3, nullptr, &m_record, true);
}

TEST_F(SessionSlotsTest, CallsOutsideTheSlotsDoNothing)
{
    // One below the first slot, one past the last, and one far outside. The setters return
    // nothing, so the taken mask after the loop is what shows they had no effect.
    for (int32_t index : {-1, 4, 1000}) {
        EXPECT_EQ(m_session->GetSlot(index), nullptr);
        EXPECT_FALSE(m_session->JoinSlot(index, nullptr, &m_record, true));
        m_session->ClearSlot(index);
        m_session->SetSlotLeft(index);
        m_session->SetSlotReady(index, 1);
        m_session->SetSlotPlayerState(index, 3);
    }
    EXPECT_EQ(TakenMask(), 0);

    // Hosting with every slot taken refuses and changes nothing.
    for (int32_t i = 0; i < 4; ++i)
        m_session->JoinSlot(i, nullptr, &m_record, false);
    EXPECT_FALSE(m_session->HostSession(nullptr, &m_record, 4, 0, 0, m_settings, true));
    // The refusal comes before anything is stored: the state is still idle and no settings were
    // kept.
    EXPECT_EQ(m_session->GetState(), tTWSessionComponent::kIdle);
    EXPECT_EQ(m_session->GetGameSettings(), nullptr);
}

TEST_F(SessionSlotsTest, OnlineQueriesGiveTheLocalAnswersAndIdsAreZero)
{
    m_session->HostSession(TWLive_GetGamer(0), &m_record, 4, 0, 0, m_settings, true);
    m_session->JoinSlot(1, TWLive_GetGamer(1), &m_record, true);
    EXPECT_FALSE(m_session->SearchSessions(m_settings, 0));
    // The session was started by hosting, so the failed search itself has put it back to idle.
    EXPECT_EQ(m_session->GetState(), tTWSessionComponent::kIdle);
    EXPECT_EQ(m_session->GetFoundSessionCount(), 0);
    tTWGameSettings found;
    // A value the default settings are not expected to supply, to show that a failed lookup leaves
    // the caller's object alone.
    found.m_courseId = 9;
    EXPECT_FALSE(m_session->GetFoundSession(0, nullptr, &found));
    EXPECT_EQ(found.m_courseId, 9);
    EXPECT_FALSE(m_session->JoinFoundSession(0, nullptr, &m_record, true));
    EXPECT_FALSE(m_session->JoinInvitedSession(nullptr, true));
    EXPECT_FALSE(m_session->IsSessionActive());
    EXPECT_FALSE(m_session->IsSessionLost());
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_session->GetSlot(i)->GetPlayerId(), 0);
        EXPECT_FALSE(m_session->GetSlot(i)->HasConnection());
    }
    // All slots have id 0, so the search stops at the first one. An id of 0 therefore cannot tell
    // players apart.
    EXPECT_EQ(m_session->FindSlotByPlayerId(0), 0);
    EXPECT_EQ(TWLive_GetGamer(0)->joined, 0);

    // The player state reaches no player object on this platform.
    const int32_t before = TWLive_GetGamer(0)->state;
    m_session->SetSlotPlayerState(0, 5);
    EXPECT_EQ(TWLive_GetGamer(0)->state, before);

    // Slot 1 holds gamer 1, the second entry. With a count of 2 it is found; with a count of 1
    // only gamer 3 is looked at, so the answer is no.
    tTWGamer* list[2] = {TWLive_GetGamer(3), TWLive_GetGamer(1)};
    EXPECT_TRUE(m_session->GetSlot(1)->IsPlayerInList(list, 2));
    EXPECT_FALSE(m_session->GetSlot(1)->IsPlayerInList(list, 1));
}
