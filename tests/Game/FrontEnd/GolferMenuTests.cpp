// The golfer menu's restart of the career, the leaderboards' reads and the
// rows they keep, and the statistics rows of the current profile.

#include "../GameFixture.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenGolferMenu.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"

#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"

#include <cstring>
#include <vector>

namespace {

// Records each read and gives it the next id.
class tBoardsRecorder : public tTWLeaderboardComponent {
public:
    using tTWLeaderboardComponent::tTWLeaderboardComponent;
    struct tRead {
        int32_t board, view, rows;
        tTWLeaderboardRowFn callback;
    };
    int32_t ReadRows(tTWGamer*, int32_t boardId, int32_t view, tTWLeaderboardRowFn callback, int32_t rowCount,
                     int32_t) override
    {
        reads.push_back({boardId, view, rowCount, callback});
        return nextId++;
    }
    void CancelRequest(int32_t id) override { cancelled.push_back(id); }
    std::vector<tRead> reads;
    std::vector<int32_t> cancelled;
    int32_t nextId = 100;
};

tTWLeaderboardEntry BoardEntry(int32_t rank)
{
    tTWLeaderboardEntry e;
    e.e[0] = rank;
    return e;
}

class GolferMenuTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(GolferMenus_CreateDataSources());
        GolferMenus_Bind();
        m_session = Track(new tCGEntity(tCGHash("TWSessionEntity")));
        m_boards = new tBoardsRecorder(m_session);
        m_session->AddComponent<tTWLeaderboardComponent>(m_boards);
        tScreenLeaderboard::SetReadingPlayer(&m_me);
    }
    void TearDown() override
    {
        tScreenLeaderboard::OnLoseFocus();
        if (ScreenController_IsDialogOpen())
            ScreenController_CloseDialog(nullptr);
        tMLMenuManager::Get()->Reset();
        GameDataTest::TearDown();
    }
    tCGEntity* m_session = nullptr;
    tBoardsRecorder* m_boards = nullptr;
    tTWGamer m_me;
    tTWGamer m_other;
};

// Selectors (view, top ten) give the main read's view code; (1, 1) is one
// read of 100 rows, every other pair a second read of view 2 and one row.
TEST_F(GolferMenuTest, SelectorsChooseTheReads)
{
    const struct {
        bool toggleView, toggleTopTen;
        int32_t reads, view, rows;
    } kCases[] = {{false, false, 2, 0, 10}, {true, false, 2, 1, 10}, {false, true, 1, 1, 100}, {true, false, 2, 2, 10}};
    // (0,0) → 0; (1,0) → 1; (1,1) → 1 with 100 rows; (0,1) → 2.
    tScreenLeaderboard::SetSelectors(0, 0);
    for (const auto& c : kCases) {
        m_boards->reads.clear();
        if (c.toggleView)
            tScreenLeaderboard::ToggleView();
        if (c.toggleTopTen)
            tScreenLeaderboard::ToggleTopTen();
        if (!c.toggleView && !c.toggleTopTen)
            tScreenLeaderboard::RequestRows();
        ASSERT_EQ(int32_t(m_boards->reads.size()), c.reads);
        EXPECT_EQ(m_boards->reads[0].view, c.view);
        EXPECT_EQ(m_boards->reads[0].rows, c.rows);
        if (c.reads == 2) {
            EXPECT_EQ(m_boards->reads[1].view, 2);
            EXPECT_EQ(m_boards->reads[1].rows, 1);
        }
    }
}

// The own row: rank 3 lands in row 2, rank 250 in row 10 (eleven rows); a
// rank below 1 is ignored; the main read delivering the player's row
// cancels the own-row read.
TEST_F(GolferMenuTest, OwnRowsLandByRankAndTheTableCancelsTheOwnRead)
{
    tScreenLeaderboard::SetSelectors(0, 0);
    tScreenLeaderboard::RequestRows();
    const int32_t own = tScreenLeaderboard::GetOwnRequest();
    const int32_t main = tScreenLeaderboard::GetMainRequest();
    const struct {
        int32_t rank, row, count;
    } kRanks[] = {{3, 2, 3}, {250, 10, 11}, {0, -1, 11}, {-5, -1, 11}};
    for (const auto& r : kRanks) {
        const tTWLeaderboardEntry e = BoardEntry(r.rank);
        EXPECT_TRUE(tScreenLeaderboard::RowCallback(own, 0, &m_me, &e));
        if (r.row >= 0) {
            EXPECT_TRUE(tScreenLeaderboard::GetRow(r.row).valid) << r.rank;
            EXPECT_TRUE(tScreenLeaderboard::GetRow(r.row).own) << r.rank;
        }
        EXPECT_EQ(tScreenLeaderboard::GetRowCount(), r.count) << r.rank;
    }
    const tTWLeaderboardEntry mine = BoardEntry(4);
    tScreenLeaderboard::RowCallback(main, 3, &m_me, &mine);
    EXPECT_EQ(m_boards->cancelled.back(), own);
    EXPECT_EQ(tScreenLeaderboard::GetOwnRequest(), -1);
    tScreenLeaderboard::RowCallback(main, 4, nullptr, nullptr);
    EXPECT_EQ(tScreenLeaderboard::GetRowCount(), 4);
    EXPECT_FALSE(tScreenLeaderboard::GetRow(4).valid);
    tScreenLeaderboard::OnLoseFocus();
    EXPECT_FALSE(tScreenLeaderboard::RowCallback(main, 0, &m_me, &mine)) << "no reader stops the read";
}

// The window read keeps ten rows around the player: rank 40 ends in row 5
// with ranks 35-44; rank 4 keeps the top ten.
TEST_F(GolferMenuTest, WindowReadCentresOnThePlayer)
{
    tScreenLeaderboard::SetSelectors(1, 1);
    for (int32_t me : {40, 4}) {
        tScreenLeaderboard::RequestRows();
        const int32_t id = tScreenLeaderboard::GetMainRequest();
        bool going = true;
        for (int32_t rank = 1; rank <= 100 && going; ++rank) {
            const tTWLeaderboardEntry e = BoardEntry(rank);
            going = tScreenLeaderboard::WindowCallback(id, rank - 1, rank == me ? &m_me : &m_other, &e);
        }
        tScreenLeaderboard::WindowCallback(id, 100, nullptr, nullptr);
        const int32_t first = me == 40 ? 35 : 1;
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_EQ(tScreenLeaderboard::GetRow(i).entry.e[0], first + i) << "player " << me << " row " << i;
        if (me == 40) {
            EXPECT_TRUE(tScreenLeaderboard::GetRow(5).own);
        }
    }
}

// A round of 0 is hidden and not counted; rank 11 is the player's check row.
TEST_F(GolferMenuTest, RowFillHidesEmptyRounds)
{
    tMLDS* ds = tScreenLeaderboard::GetDS();
    ds->FillRow(10, nullptr);
    const tTWLeaderboardEntry& e = tScreenLeaderboard::GetSampleEntry(10);
    ASSERT_EQ(e.e[3], 0);
    EXPECT_EQ(ds->Vars().GetInt(0x54567332u), 0) << "Round3Vis";
    EXPECT_EQ(ds->Vars().GetInt(0x5454746Cu), e.e[1] + e.e[2]) << "TotalScore";
    EXPECT_EQ(ds->Vars().GetInt(0x5443686Bu), 1) << "PlayerCheck";
    EXPECT_EQ(ds->Vars().GetInt(0x54546F70u), 0) << "InTopTen";
}

// The restart's second button clears the progress and the statistics and
// asks for a save of reason 1; the first only closes.
TEST_F(GolferMenuTest, RestartSecondButtonClearsStatisticsFirstOnlyCloses)
{
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    const int32_t keptIndex = saves->GetCurrentProfileIndex();
    saves->Enable(true, 0);
    saves->ForgetRequest();
    saves->SetCurrentProfileIndex(2);
    tTWProfile* profile = saves->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    profile->GetStats().RecordRoundFinished(72);
    tScreenStatistics::FillRows();
    const int32_t before = tScreenStatistics::GetRowCount();
    EXPECT_GT(before, 0);
    for (int32_t answer : {1, 2}) {
        tScreenGolferMenu::RestartCareer();
        ASSERT_TRUE(ScreenController_IsDialogOpen());
        tScreenGolferMenu::OnRestartAnswer(answer);
        EXPECT_FALSE(ScreenController_IsDialogOpen());
        EXPECT_EQ(saves->IsSaveRequested(), answer == 2);
        EXPECT_EQ(tScreenGolferMenu::GetDS()->Vars().GetInt(1), answer == 2 ? 1 : 0);
    }
    tTWPlayerStats empty;
    empty.Clear();
    EXPECT_EQ(std::memcmp(&profile->GetStats(), &empty, sizeof empty), 0);
    saves->ForgetRequest();
    saves->Enable(false, -1);
    saves->SetCurrentProfileIndex(keptIndex);
}

}  // namespace
