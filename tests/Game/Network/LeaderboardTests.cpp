// Leaderboards: the base component's refusals, and the live component's
// queue over a test board: ids, states, cancelling, the written columns and
// a read that cannot start.

#include "Game/Live/TWLiveBoard.h"
#include "Game/Network/TWLiveLeaderboardComponent.h"
#include "Game/Network/TWSessionSlot.h"
#include "SessionFixture.h"

#include <vector>

namespace {

// Shared by the test and the fake board. The board records its calls and the columns it was given;
// the test sets done and rows to steer the operations. Operations read it live, so setting done
// finishes every one that is open.
struct tBoardLog {
    tTWLiveBoardColumn written[tTWLiveBoard::kColumns];
    int writes = 0;
    int reads = 0;
    bool done = false;
    int32_t rows = 0;
} g_log;

class tTestOperation : public tTWLiveBoardOperation {
public:
    bool IsDone() const override { return g_log.done; }
    int32_t GetRowCount() const override { return g_log.rows; }
    // Makes row and column readable from the value: row 1, column 0 gives 100.
    int64_t GetValue(int32_t row, int32_t column) const override { return row * 100 + column; }
    int32_t GetRank(int32_t row) const override { return row + 1; }
};

class tTestBoard : public tTWLiveBoard {
public:
    tTWLiveBoardOperation* StartWrite(void*, void*, int32_t, const tTWLiveBoardColumn (&columns)[kColumns],
                                      int32_t& result) override
    {
        // Copies the columns, so the test can look at them after the caller's array is gone.
        for (int i = 0; i < kColumns; ++i)
            g_log.written[i] = columns[i];
        ++g_log.writes;
        result = 0;
        return new tTestOperation;
    }
    tTWLiveBoardOperation* StartRead(int32_t, int32_t, tTWGamer*, int32_t,
                                     const tTWLiveBoardColumn (&)[kColumns]) override
    {
        ++g_log.reads;
        return new tTestOperation;
    }
};

tTWLiveBoard* MakeBoard(int32_t, int32_t) { return new tTestBoard; }

// Hands out some non-null entry for any player, which is all a write needs to go ahead here.
class tTestSession : public tTWLiveSession {
public:
    void* GetPlayerEntry(int32_t) override { return this; }
};

// A flat copy of one row callback, as the closing call has no entry. e0 and e9 are then 0, and
// withEntry tells that from real zeros.
struct tRowCall {
    int32_t id, row;
    bool withEntry;
    int32_t e0, e9;
};
std::vector<tRowCall> g_rows;
bool OnRow(int32_t id, int32_t row, tTWGamer*, const tTWLeaderboardEntry* entry)
{
    g_rows.push_back({id, row, entry != nullptr, entry ? entry->e[0] : 0, entry ? entry->e[9] : 0});
    return true;
}

} // namespace

class LeaderboardTest : public SessionTest {
protected:
    void SetUp() override
    {
        g_log = {};
        g_rows.clear();
        m_gamer = TWLive_GetGamer(0);
        m_gamer->onlineSignIn = 1;
        tCGEntity* e = Track(new tCGEntity(tCGHash("BOARD_HOLDER")));
        m_live = new tTWLiveLeaderboardComponent(e);
        // Added under the base type, so a lookup for the plain leaderboard component finds the
        // live one.
        e->AddComponent<tTWLeaderboardComponent>(m_live);
    }
    // The gamer record and the board factory are shared by the whole process, so the sign-in and
    // the test board must not reach the next test.
    void TearDown() override
    {
        *m_gamer = tTWGamer{};
        TWLive_SetBoardFactory(nullptr);
        SessionTest::TearDown();
    }
    tTWGamer* m_gamer = nullptr;
    tTWLiveLeaderboardComponent* m_live = nullptr;
};

TEST(Leaderboard, BaseRefusesEverythingSoAPollForTwoEndsAtOnce)
{
    tCGEntity* e = new tCGEntity(tCGHash("BASE_BOARD"));
    tTWLeaderboardComponent* base = e->GetOrCreateComponent<tTWLeaderboardComponent>();
    tTWLeaderboardEntry entry;
    EXPECT_EQ(base->WriteEntry(nullptr, 1, entry), -1);
    EXPECT_EQ(base->ReadRows(TWLive_GetGamer(0), 1, 1, &OnRow, 10, 1), -1);
    int polls = 0;
    // The loop a caller would use to wait for a request. State 2 means over, and the refused id -1
    // reports it at once, so the caller does not wait forever. The limit of 100 keeps a failure
    // from hanging the test.
    while (base->GetRequestState(-1) != 2 && polls < 100)
        ++polls;
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(base->GetRequestState(12345), 2);
    EXPECT_EQ(base->GetPendingCount(), 0);
    e->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
}

TEST_F(LeaderboardTest, TwoReadsGetIdsZeroAndOneAndWaitInTurn)
{
    TWLive_SetBoardFactory(&MakeBoard);
    EXPECT_EQ(m_live->ReadRows(m_gamer, 5, 1, &OnRow, 10, 1), 0);
    EXPECT_EQ(m_live->ReadRows(m_gamer, 5, 7, &OnRow, 10, 1), 1);  // view 7 counts as 0
    EXPECT_EQ(m_live->GetPendingCount(), 2);
    // One request runs at a time: the first moves from waiting (0) to running (1), and the second
    // stays at 0 through further updates until its turn comes.
    m_live->Update(0.0f);
    EXPECT_EQ(m_live->GetRequestState(0), 1);
    EXPECT_EQ(m_live->GetRequestState(1), 0);
    m_live->Update(0.0f);
    EXPECT_EQ(m_live->GetRequestState(1), 0);

    g_log.done = true;
    g_log.rows = 2;
    m_live->Update(0.0f);
    EXPECT_EQ(m_live->GetRequestState(0), 2);
    // Two rows come as two calls with entries, then a closing call without one whose row holds the
    // total, 2.
    ASSERT_EQ(g_rows.size(), 3u);
    EXPECT_EQ(g_rows[0].row, 0);
    EXPECT_EQ(g_rows[0].e0, 1);     // the rank
    EXPECT_EQ(g_rows[0].e9, 0);     // column 0
    EXPECT_EQ(g_rows[1].e9, 100);
    EXPECT_FALSE(g_rows[2].withEntry);
    EXPECT_EQ(g_rows[2].row, 2);    // rows delivered
    // The update that ends the first request does not start the second as well.
    EXPECT_EQ(m_live->GetRequestState(1), 0);

    // Nobody signed in online cannot read.
    m_gamer->onlineSignIn = 0;
    EXPECT_EQ(m_live->ReadRows(m_gamer, 5, 1, &OnRow, 10, 1), -1);
    EXPECT_EQ(m_live->ReadRows(nullptr, 5, 1, &OnRow, 10, 1), -1);
}

// No update runs here, so both requests are still waiting when cancelled. Cancelling makes no row
// callback, and a cancelled id answers 2, the same as a finished one.
TEST_F(LeaderboardTest, CancelledQueuedRequestAnswersTwoAtOnce)
{
    EXPECT_EQ(m_live->ReadRows(m_gamer, 5, 1, &OnRow, 10, 1), 0);
    EXPECT_EQ(m_live->ReadRows(m_gamer, 5, 1, &OnRow, 10, 1), 1);
    m_live->CancelRequest(1);
    EXPECT_EQ(m_live->GetRequestState(1), 2);
    EXPECT_EQ(m_live->GetPendingCount(), 1);
    m_live->CancelAll();
    EXPECT_EQ(m_live->GetPendingCount(), 0);
    EXPECT_TRUE(g_rows.empty());
}

TEST_F(LeaderboardTest, WrittenColumnsCarryTheSumAndTheOverallValue)
{
    tTWLiveBoardColumn columns[tTWLiveBoard::kColumns];
    // Entries 1 to 4 add up to 10, which goes to column 5; entry 9, the overall value 70, goes to
    // column 0.
    tTWLeaderboardEntry entry{{0, 1, 2, 3, 4, 0, 0, 0, 0, 70}};
    tTWLiveLeaderboardComponent::MakeColumns(entry, columns);
    EXPECT_EQ(columns[5].value, 10);
    EXPECT_EQ(columns[5].propertyId, 4);
    EXPECT_EQ(columns[0].value, 70);
    EXPECT_EQ(columns[0].propertyId, 9);
    EXPECT_EQ(columns[0].bits, 64);

    // Through the queue: no session handle refuses, then the write runs.
    TWLive_SetBoardFactory(&MakeBoard);
    tTWSessionSlot slot(0);
    tTWControllerSlot record;
    slot.Join(m_gamer, 0, false, &record, false);
    EXPECT_EQ(m_live->WriteEntry(&slot, 3, entry), -1);
    tTestSession session;
    m_live->HandleEvent(tCGHash("MSG_LIVE_SESSION_CONNECTED"), &session);
    // The connected event brings the session that writes go through. The id is 0, so the refused
    // attempt before it used none up.
    EXPECT_EQ(m_live->WriteEntry(&slot, 3, entry), 0);
    m_live->Update(0.0f);
    EXPECT_EQ(g_log.writes, 1);
    EXPECT_EQ(g_log.written[5].value, 10);
    EXPECT_EQ(g_log.written[0].value, 70);
    EXPECT_EQ(m_live->GetRequestState(0), 1);
    g_log.done = true;
    m_live->Update(0.0f);
    EXPECT_EQ(m_live->GetRequestState(0), 2);
    // Returns false although it acts on the event: the session is dropped and the next write is
    // refused.
    EXPECT_FALSE(m_live->HandleEvent(tCGHash("MSG_LIVE_DISCONNECTED"), nullptr));
    EXPECT_EQ(m_live->WriteEntry(&slot, 3, entry), -1);
}

TEST_F(LeaderboardTest, ReadThatCannotStartReportsNoRows)
{
    // This platform's factory makes no board.
    EXPECT_EQ(m_live->ReadRows(m_gamer, 5, 2, &OnRow, 100, 1), 0);
    m_live->Update(0.0f);
    // The caller gets just the closing call, with no entry and a total of 0, and so learns that
    // the read is over.
    ASSERT_EQ(g_rows.size(), 1u);
    EXPECT_EQ(g_rows[0].id, 0);
    EXPECT_EQ(g_rows[0].row, 0);
    EXPECT_FALSE(g_rows[0].withEntry);
    EXPECT_EQ(m_live->GetRequestState(0), 2);
}
