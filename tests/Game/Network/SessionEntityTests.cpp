// The session entity: its components and messages, the settings broadcast
// through its comms component, and the online-service events forwarded to
// it while it lives.

#include "Game/Live/TWLive.h"
#include "Game/Network/TWCommsComponent.h"
#include "Game/Network/TWLeaderboardComponent.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "SessionFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The record is the sender's, valid during the call only: keep a copy.
void* g_settingsSeen = nullptr;
tTWMessagePlayerSettings g_settingsCopy;
// Keeps both the address and the contents: the address only to show that the handler ran and which
// record it was given, the copy for looking at fields after the call.
bool OnSettings(void* data)
{
    g_settingsSeen = data;
    g_settingsCopy = *static_cast<const tTWMessagePlayerSettings*>(data);
    return true;
}

// Holds the data pointer of each sign-out message, so a test can check both how many arrived and
// that the argument came through unchanged.
std::vector<void*> g_signOuts;
bool OnSignOut(void* data)
{
    g_signOuts.push_back(data);
    return true;
}

int g_laterCalls = 0;
// Stands on the sign-out list beside the entity's forwarder and counts its runs, which shows
// whether the forwarder lets the rest of the list go on.
int32_t Later(void*, void*)
{
    ++g_laterCalls;
    return 0;
}

} // namespace

class SessionEntityTest : public SessionTest {
protected:
    void SetUp() override
    {
        // These globals outlive a test. The settings copy is not cleared, so its fields mean
        // something only once g_settingsSeen is no longer null.
        g_settingsSeen = nullptr;
        g_signOuts.clear();
        g_laterCalls = 0;
        m_entity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
    }
    tTWSessionEntity* m_entity = nullptr;
};

TEST_F(SessionEntityTest, HoldsItsComponentsAndTheSixMessagesInOrder)
{
    EXPECT_EQ(tTWSessionEntity::Get(), m_entity);
    tTWSessionComponent* session = tTWSessionComponent::Get();
    tTWCommsComponent* comms = tTWCommsComponent::Get();
    tTWLeaderboardComponent* boards = tTWLeaderboardComponent::Get();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(comms, nullptr);
    ASSERT_NE(boards, nullptr);
    // Exactly the three found above; a further component, such as the live event one, has to be
    // added by whoever needs it.
    EXPECT_EQ(m_entity->GetComponents().size(), 3u);
    EXPECT_EQ(session->GetEntity(), m_entity);
    EXPECT_EQ(comms->GetEntity(), m_entity);
    EXPECT_EQ(boards->GetEntity(), m_entity);
    EXPECT_EQ(session->GetState(), tTWSessionComponent::kIdle);

    const struct {
        const char* name;
        int32_t mode;
        uint32_t size;
    } expected[] = {
        {"MSG_NETWORK_PLAYER_SETTINGS", 2, 176},  {"MSG_NETWORK_GAME_SETTINGS", 1, 76},
        {"MSG_NETWORK_PLAYER_ALLOCATION", 1, 16}, {"MSG_NETWORK_REQUEST_ALLOCATION", 0, 8},
        {"MSG_PLAYER_QUITTING", 0, 8},            {"MSG_NETWORK_PLAYER_KICK_REQUEST", 1, 4},
    };
    // Asserted before the loop, which asks for messages by index and would otherwise go past the
    // end of a shorter list.
    ASSERT_EQ(comms->GetMessageCount(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        tTWNetMessage* m = comms->GetMessage(i);
        EXPECT_STREQ(m->GetNameText(), expected[i].name);
        EXPECT_EQ(m->GetMode(), expected[i].mode) << expected[i].name;
        EXPECT_EQ(m->GetPayloadSize(), expected[i].size) << expected[i].name;
        EXPECT_EQ(m->GetOwnerEntity(), m_entity) << expected[i].name;
    }
    // Every message reaches the components.
    EXPECT_FALSE(m_entity->HandleMessage(tCGHash("MSG_NETWORK_GAME_SETTINGS"), nullptr));
}

TEST_F(SessionEntityTest, BroadcastSettingsReachesTheHandlerWithTheVeryRecord)
{
    tTWSessionComponent* session = tTWSessionComponent::Get();
    tTWControllerSlot record;
    record.SetName("Player two");
    record.m_team = 1;
    // The record is copied into the slot. No gamer is given, since the broadcast needs only the
    // record.
    ASSERT_TRUE(session->JoinSlot(1, nullptr, &record, true));
    tTWCommsComponent::Get()->SetMessageHandler(tCGHash("MSG_NETWORK_PLAYER_SETTINGS"), &OnSettings);

    // The slot wraps its player id and record in a settings message and sends it through the
    // entity to the comms component, which calls the handler before this returns.
    session->GetSlot(1)->BroadcastSettings();
    ASSERT_NE(g_settingsSeen, nullptr);
    const tTWMessagePlayerSettings* sent = &g_settingsCopy;
    // Slots answer 0 as their player id, even with a player seated.
    EXPECT_EQ(sent->m_playerId, 0);
    EXPECT_STREQ(sent->m_slot.m_name, "Player two");
    EXPECT_EQ(sent->m_slot.m_team, 1);

    // The entity's own send hands the caller's record through untouched.
    tTWMessagePlayerSettings mine;
    g_settingsSeen = nullptr;
    EXPECT_TRUE(tTWSessionEntity::SendMessage(tCGHash("MSG_NETWORK_PLAYER_SETTINGS"), &mine, nullptr, nullptr));
    // Compares addresses and not contents: the handler gets the caller's own object, with no copy
    // made on the way.
    EXPECT_EQ(g_settingsSeen, &mine);

    // A slot without a record sends nothing.
    g_settingsSeen = nullptr;
    session->GetSlot(3)->BroadcastSettings();
    EXPECT_EQ(g_settingsSeen, nullptr);
}

TEST_F(SessionEntityTest, ServiceEventsArriveWhileTheEntityLives)
{
    tPXCallBackList& signedOut = *TWLive_GetEventList(kTWLiveEvent_UserSignedOut);
    // Added first, so it runs after the entity's forwarder (newest first).
    PXCallBack_Remove(signedOut, &Later, nullptr);
    // This handler belongs to the first entity's comms component and goes with it, which is why it
    // is set again on the second entity below.
    tTWCommsComponent::Get()->SetMessageHandler(tCGHash("MSG_LIVE_USER_SIGN_OUT"), &OnSignOut);
    int argument = 42;
    // The forwarder was added at construction; a callback added before it
    // must still run.
    m_entity->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    // The tracked pointer is dead after the delete pass; left in the list, TearDown would call
    // Kill on freed memory.
    m_entities.clear();
    // Has to come between the two entities. Added before the new forwarder, it runs after it, and
    // so is reached only if the forwarder does not stop the list.
    PXCallBack_Add(signedOut, &Later, nullptr);
    m_entity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
    tTWCommsComponent::Get()->SetMessageHandler(tCGHash("MSG_LIVE_USER_SIGN_OUT"), &OnSignOut);

    EXPECT_EQ(PXCallBack_Fire(signedOut, &argument), 0);
    ASSERT_EQ(g_signOuts.size(), 1u);
    EXPECT_EQ(g_signOuts[0], &argument);
    EXPECT_EQ(g_laterCalls, 1);

    // Each event index needs a message name, as the entity forwards an event under that name.
    for (int32_t i = 0; i < kTWLiveEvent_Count; ++i)
        EXPECT_STRNE(tTWSessionEntity::GetEventMessageName(i), nullptr);
    EXPECT_STREQ(tTWSessionEntity::GetEventMessageName(kTWLiveEvent_Disconnected), "MSG_LIVE_DISCONNECTED");

    // Once the entity is gone no list reaches it, and the lists lose it.
    const int before = TWLive_GetEventList(kTWLiveEvent_ShowUI)->Count();
    m_entity->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    m_entities.clear();
    EXPECT_EQ(tTWSessionEntity::Get(), nullptr);
    // One less and no more: only the entity's own forwarder has left the list.
    EXPECT_EQ(TWLive_GetEventList(kTWLiveEvent_ShowUI)->Count(), before - 1);
    // Sign-out is among the lists fired. Later is still on it and goes from 1 call to 2, while the
    // sign-out messages stay at 1 because no entity is there to forward them.
    for (int32_t i = 0; i < kTWLiveEvent_Count; ++i)
        PXCallBack_Fire(*TWLive_GetEventList(i), &argument);
    EXPECT_EQ(g_signOuts.size(), 1u);
    EXPECT_EQ(g_laterCalls, 2);
    // The list outlives the test, so the callback must not stay on it.
    PXCallBack_Remove(signedOut, &Later, nullptr);
}
