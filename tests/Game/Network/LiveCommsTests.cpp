// The live comms component on a session entity that carries it: who a send
// goes to, how its pending copies end, what goes out on a connection, and
// what a command arriving from another machine does on a host.

#include "Game/Network/TWLiveCommsComponent.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "SessionFixture.h"
#include "../../PXLib/PXComm/PXCommFakes.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// What the connection transmitted so far, handed over.
std::vector<comm_test::tKeptConnection::tSent> TakeSent(comm_test::tKeptConnection& connection)
{
    // Leaves the connection's list empty, so the next call returns what was sent since this one.
    return std::exchange(connection.sent, {});
}

// Written field by field into eight bytes. Read refuses anything shorter, which the short command
// test relies on.
struct tLiveRecord {
    static constexpr size_t kSize = 8;
    int32_t a = 0;
    int32_t b = 0;
    void Write(uint8_t out[kSize]) const
    {
        std::memcpy(out, &a, 4);
        std::memcpy(out + 4, &b, 4);
    }
    bool Read(const uint8_t* in, size_t size)
    {
        if (size < kSize)
            return false;
        std::memcpy(&a, in, 4);
        std::memcpy(&b, in + 4, 4);
        return true;
    }
};

struct tLiveOutcome {
    int calls = 0;
    // Starts as false, so a true seen in a test must have come from the callback.
    bool delivered = false;
};
void LiveComplete(bool delivered, void* user)
{
    auto* o = static_cast<tLiveOutcome*>(user);
    ++o->calls;
    o->delivered = delivered;
}

std::vector<tLiveRecord> g_liveDelivered;
bool LiveSeen(void* data)
{
    // Keeps a copy, as the record behind the pointer need not outlive the handler.
    g_liveDelivered.push_back(*static_cast<tLiveRecord*>(data));
    return true;
}

const tCGHash kLiveOne("MSG_LIVE_TEST_ONE");  // mode 1
const tCGHash kLiveTwo("MSG_LIVE_TEST_TWO");  // mode 2, passed on by the host

} // namespace

class LiveCommsTest : public SessionTest {
protected:
    // Puts a session and the live comms component on one entity, which also owns the three
    // messages. Two carry the small test record in modes 1 and 2; the third carries the game
    // settings, whose contents are checked on arrival.
    void SetUp() override
    {
        g_liveDelivered.clear();
        m_entity = Track(new tCGEntity(tCGHash("TWSessionEntity")));
        m_session = m_entity->GetOrCreateComponent<tTWSessionComponent>();
        m_comms = new tTWLiveCommsComponent(m_entity);
        m_entity->AddComponent<tTWCommsComponent>(m_comms);
        m_comms->RegisterMessage(new tTWNetMessageGeneric<tLiveRecord>("MSG_LIVE_TEST_ONE", m_entity, 1));
        m_comms->RegisterMessage(new tTWNetMessageGeneric<tLiveRecord>("MSG_LIVE_TEST_TWO", m_entity, 2));
        m_comms->RegisterMessage(new tTWNetMessageGeneric<tTWGameSettings>("MSG_NETWORK_GAME_SETTINGS", m_entity, 1));
        m_comms->SetMessageHandler(kLiveOne, &LiveSeen);
        m_comms->SetMessageHandler(kLiveTwo, &LiveSeen);
        for (int i = 0; i < 4; ++i)
            m_players[i].connection = &m_connections[i];
    }
    void TearDown() override
    {
        // The slots point at the players and the controller record of this fixture, so they are
        // emptied while those still exist.
        m_session->Reset();
        SessionTest::TearDown();
    }
    // A player of this machine, or one reached over slot i's connection.
    void Seat(int i, bool local, bool connected = true)
    {
        // A player without a connection can be seated but not yet reached, which keeps the copies
        // meant for them pending.
        m_players[i].connection = connected ? &m_connections[i] : nullptr;
        ASSERT_TRUE(m_session->JoinSlot(i, &m_players[i], local ? &m_record : nullptr, true));
    }
    // Plays the network's part: builds a command as if it had come in over connection 0 and gives
    // it to the handler registered under that name. Returns false when there is none; a true says
    // nothing about whether the contents were accepted.
    bool Dispatch(const char* name, const void* bytes, uint32_t size)
    {
        tPXComm::tCommand command(name, const_cast<void*>(bytes), int32_t(size), false, true, true);
        command.connection = &m_connections[0];
        tPXComm::tCommandHandler* handler = tPXComm::tCommandHandler::Find(command.header.name);
        if (!handler)
            return false;
        handler->Call(&command);
        return true;
    }

    tCGEntity* m_entity = nullptr;
    tTWSessionComponent* m_session = nullptr;
    tTWLiveCommsComponent* m_comms = nullptr;
    tTWControllerSlot m_record;
    tTWGamer m_players[4];
    comm_test::tKeptConnection m_connections[4];
    tLiveRecord m_shot{7, 9};
};

// A send makes one pending copy for each remote player it goes to. With nobody to send to, the
// completion runs inside Send.
TEST_F(LiveCommsTest, SendMakesOneRecordPerRemotePlayerAndReportsOnce)
{
    struct tCase {
        const char* name;
        bool local[4];
        bool taken[4];
        size_t records;
        int target;  // of the last record
        int immediateCalls;
    };
    // In the first case slot 0 is local and slots 1 and 2 are remote, so there are two copies, the
    // last for slot 2. The client sits in slot 1 and sends one copy to slot 0. Flags not listed
    // are false.
    const tCase cases[] = {
        {"host with two remote players", {true, false, false}, {true, true, true}, 2, 2, 0},
        {"client", {false, true}, {true, true}, 1, 0, 0},
        {"host alone", {true}, {true}, 0, -1, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_session->Reset();
        // Seated without connections, so the copies stay in the queue long enough to be counted.
        for (int i = 0; i < 4; ++i)
            if (c.taken[i])
                Seat(i, c.local[i], false);
        tLiveOutcome outcome;
        EXPECT_TRUE(m_comms->Send(kLiveOne, &m_shot, &LiveComplete, &outcome));
        ASSERT_EQ(m_comms->GetPendingCount(), c.records);
        EXPECT_EQ(outcome.calls, c.immediateCalls);
        if (c.records == 0)
            continue;
        EXPECT_EQ(m_comms->GetPending(c.records - 1)->target, m_session->GetSlot(c.target));
        // The last copy alone carries the completion; if the others did too, the sender would be
        // told once per player.
        for (size_t r = 0; r + 1 < c.records; ++r)
            EXPECT_EQ(m_comms->GetPending(r)->completion, nullptr);
        // With every player now reachable, an update of zero seconds is enough to send all the
        // copies.
        for (int i = 0; i < 4; ++i)
            m_players[i].connection = &m_connections[i];
        m_comms->Update(0.0f);
        EXPECT_EQ(m_comms->GetPendingCount(), 0u);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.delivered);
    }
    EXPECT_TRUE(g_liveDelivered.empty()) << "a send is not delivered on the sending machine";
}

TEST_F(LiveCommsTest, AnUnconnectedRecordTimesOutAfter8500MsAndALeaverAtOnce)
{
    Seat(0, true);
    Seat(1, false, false);
    tLiveOutcome outcome;
    m_comms->Send(kLiveOne, &m_shot, &LiveComplete, &outcome);
    // Sixteen steps of 0.5 s make 8.0 s, still short of the 8.5 s limit. The seventeenth step
    // reaches it and the copy ends as undelivered.
    for (int i = 0; i < 16; ++i)
        m_comms->Update(0.5f);
    EXPECT_EQ(m_comms->GetPendingCount(), 1u);
    EXPECT_EQ(outcome.calls, 0);
    m_comms->Update(0.5f);
    EXPECT_EQ(m_comms->GetPendingCount(), 0u);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.delivered);

    tLiveOutcome left;
    m_comms->Send(kLiveOne, &m_shot, &LiveComplete, &left);
    // The target leaves while the copy waits. It then ends on the next update, though no time has
    // passed.
    m_session->ClearSlot(1);
    m_comms->Update(0.0f);
    EXPECT_EQ(left.calls, 1);
    EXPECT_FALSE(left.delivered);
}

TEST_F(LiveCommsTest, ConnectedRecordsGoOutByNameWithBothFlags)
{
    Seat(0, true);
    Seat(1, false);
    // The second record is written into the storage the first went out from.
    for (const tLiveRecord& shot : {m_shot, tLiveRecord{3, 4}}) {
        tLiveOutcome outcome;
        m_comms->Send(kLiveOne, const_cast<tLiveRecord*>(&shot), &LiveComplete, &outcome);
        m_comms->Update(0.1f);
        const auto sent = TakeSent(m_connections[1]);
        ASSERT_EQ(sent.size(), 1u);
        // Commands are named by a tPXIndex, not by the hash used for Send, so the expected name is
        // built from the same text.
        tPXIndex name;
        name.Set("MSG_LIVE_TEST_ONE");
        EXPECT_EQ(sent[0].header.name, name);
        EXPECT_EQ(sent[0].flagA, 1);
        EXPECT_EQ(sent[0].flagB, 1);
        uint8_t expected[tLiveRecord::kSize];
        shot.Write(expected);
        // The payload is exactly what Write gives, eight bytes with nothing added around it.
        ASSERT_EQ(sent[0].payload.size(), sizeof expected);
        EXPECT_EQ(std::memcmp(sent[0].payload.data(), expected, sizeof expected), 0);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.delivered);
    }
}

TEST_F(LiveCommsTest, SendsStillWaitingKeepTheirOwnRecordsAndNames)
{
    // Two remote players, unconnected: each send's copies wait while the
    // next send is written; the second round reuses the records the first
    // sent from, each now for the other message.
    Seat(0, true);
    Seat(1, false, false);
    Seat(2, false, false);
    tPXIndex one, two;
    one.Set("MSG_LIVE_TEST_ONE");
    two.Set("MSG_LIVE_TEST_TWO");
    const tCGHash ids[2] = {kLiveOne, kLiveTwo};
    const tPXIndex* names[2] = {&one, &two};
    // In the first round the players' connections start as null. The end of the loop makes them
    // null again, so the second round's sends wait as well.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tLiveRecord shots[2] = {{1, 2}, {3, 4}};
        for (int s = 0; s < 2; ++s)
            m_comms->Send(ids[s], &shots[s], nullptr, nullptr);
        // Wiped straight after sending: the copies must already hold their own bytes, or zeros
        // would go out below.
        shots[0] = shots[1] = tLiveRecord{};
        // Two sends to two remote players each.
        ASSERT_EQ(m_comms->GetPendingCount(), 4u);
        for (int i = 1; i <= 2; ++i)
            m_players[i].connection = &m_connections[i];
        m_comms->Update(0.0f);
        for (int i = 1; i <= 2; ++i) {
            SCOPED_TRACE(i);
            const auto sent = TakeSent(m_connections[i]);
            ASSERT_EQ(sent.size(), 2u);
            for (int s = 0; s < 2; ++s) {
                tLiveRecord got;
                ASSERT_TRUE(got.Read(sent[s].payload.data(), sent[s].payload.size()));
                EXPECT_EQ(sent[s].header.name, *names[s]);
                // Send 0 carries 1 and 2, send 1 carries 3 and 4, and each player gets them in the
                // order they were sent.
                EXPECT_EQ(got.a, 1 + 2 * s);
                EXPECT_EQ(got.b, 2 + 2 * s);
            }
            m_players[i].connection = nullptr;
        }
    }
}

// Slot 0 is local, so this machine is the host. What arrives is given to the handler here, and a
// mode 2 message is also queued for the remote players.
TEST_F(LiveCommsTest, TheHostDeliversWhatArrivesAndPassesOnModeTwo)
{
    Seat(0, true);
    Seat(1, false);
    Seat(2, false);
    uint8_t bytes[tLiveRecord::kSize];
    m_shot.Write(bytes);

    ASSERT_TRUE(Dispatch("MSG_LIVE_TEST_ONE", bytes, sizeof bytes));
    EXPECT_EQ(m_comms->GetPendingCount(), 0u) << "mode 1 is not passed on";
    ASSERT_EQ(g_liveDelivered.size(), 1u);
    EXPECT_EQ(g_liveDelivered[0].b, 9);

    g_liveDelivered.clear();
    ASSERT_TRUE(Dispatch("MSG_LIVE_TEST_TWO", bytes, sizeof bytes));
    // One copy each for slots 1 and 2, while the local handler still runs just once.
    EXPECT_EQ(m_comms->GetPendingCount(), 2u);
    EXPECT_EQ(g_liveDelivered.size(), 1u);
    m_comms->Update(0.0f);
    EXPECT_EQ(TakeSent(m_connections[1]).size(), 1u);
    EXPECT_EQ(TakeSent(m_connections[2]).size(), 1u);
}

// A command is checked before it is used: a taken session slot, the full size, and for game
// settings each value within its range. One that fails reaches neither the handler nor the other
// players.
TEST_F(LiveCommsTest, ShortStrayOrOutOfRangeCommandsAreDropped)
{
    uint8_t bytes[tLiveRecord::kSize];
    m_shot.Write(bytes);
    // No session slot taken: nobody to deliver to.
    Dispatch("MSG_LIVE_TEST_TWO", bytes, sizeof bytes);
    EXPECT_TRUE(g_liveDelivered.empty());

    Seat(0, true);
    Seat(1, false);
    // Seven bytes of an eight-byte record. Read refuses it, and the host must not pass it on
    // either, although the message is mode 2.
    Dispatch("MSG_LIVE_TEST_TWO", bytes, sizeof bytes - 1);
    EXPECT_TRUE(g_liveDelivered.empty());
    EXPECT_EQ(m_comms->GetPendingCount(), 0u);

    struct tCase {
        const char* name;
        // Changes one field of otherwise sound settings, so a drop can be put down to that field.
        void (*spoil)(tTWGameSettings&);
        bool kept;
    };
    const tCase cases[] = {
        {"sound", [](tTWGameSettings&) {}, true},
        {"course 13", [](tTWGameSettings& s) { s.m_courseId = 13; }, false},
        {"holes code 8", [](tTWGameSettings& s) { s.m_holes = 8; }, false},
        {"five players", [](tTWGameSettings& s) { s.m_numPlayers = 5; }, false},
        {"pairing 4", [](tTWGameSettings& s) { s.m_matchFormat = 4; }, false},
        {"team word 16", [](tTWGameSettings& s) { s.m_unused60 = 16; }, false},
    };
    int seen = 0;
    // Adds one element per delivery, so the size of the list serves as the count; its contents do
    // not matter.
    m_comms->SetMessageHandler(tCGHash("MSG_NETWORK_GAME_SETTINGS"), [](void*) {
        ++g_liveDelivered.emplace_back().a;
        return true;
    });
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tTWGameSettings rules;
        // Course 1 is part of the sound base that each case starts from, as the first case shows.
        rules.m_courseId = 1;
        c.spoil(rules);
        uint8_t image[tTWGameSettings::kSize];
        rules.Write(image);
        Dispatch("MSG_NETWORK_GAME_SETTINGS", image, sizeof image);
        // A running total: the first case takes it to 1, and each later case must leave the list
        // at that size.
        seen += c.kept ? 1 : 0;
        EXPECT_EQ(int(g_liveDelivered.size()), seen);
    }
}
