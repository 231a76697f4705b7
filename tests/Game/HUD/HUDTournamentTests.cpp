// The tournament's leaderboard and end panels: places printed once per tie
// and page, pages counted from the entries, the golfers cut on earlier days
// listed after the shown day's field, and the end's message and objective.

#include "Game/Components/CareerFixture.h"

#include "Game/HUD/TWHUDPanels.h"
#include "Game/DB/TWDBText.h"
#include "MenuLib/MLDataSource.h"

#include <string>
#include <vector>

namespace {

using tBoard = tTWTournamentComponent::tBoard;
using tTournament = tTWTournamentComponent::tTournament;
using tPanel = tTWHUDTournamentResultsComponent;

// Fills tournament boards by hand, opens the results panel on them and reads what it shows through
// its header values, its row source and its entries. The helpers look values up by name and return
// -999 or "(none)" for a missing one, so a misspelt name fails a comparison. Paging calls change
// state held by the panel itself, so the order of calls within a test matters, and Open must
// follow a change to a board. The last test instead plays a real day through the tournament
// component, because the knock-out is decided there.
int32_t IntOf(tPXVars* v, const char* name)
{
    const tPXVars::tEntry* e = v->FindByName(name);
    return e ? v->GetInt(e->id) : -999;
}

const char* TextOf(tPXVars* v, const char* name)
{
    const tPXVars::tEntry* e = v->FindByName(name);
    const char* s = e ? v->GetString(e->id) : nullptr;
    // A null text is replaced as well, so the string comparisons get a real string, and "(none)"
    // stays distinct from the empty text a tied row prints.
    return s ? s : "(none)";
}

class HUDTournamentTest : public CareerTest {
protected:
    tTournament* Start(int stage)
    {
        // The fixed seed makes the tournament repeatable. Its boards are then emptied, so that the
        // entries a test adds are the only ones there.
        PXRandom_SetSeed(5);
        Tournaments()->StartTournament(stage, 0);
        tTournament* t = Tournaments()->GetCurrentTournament();
        for (tBoard& b : t->boards)
            b.Clear();
        return t;
    }
    // A board of the given places in order; entry i has id `ids[i]`, the
    // day's strokes 70 + i and the tournament's score i - 3.
    static void FillBoard(tBoard& b, const std::vector<int>& ids, const std::vector<int>& places)
    {
        b.Clear();
        b.holesPlayed = 18;
        for (size_t i = 0; i < ids.size(); ++i) {
            const int32_t n = b.Add(ids[i], ("G" + std::to_string(ids[i])).c_str());
            b.entries[n].position = uint8_t(places[i]);
            b.entries[n].strokesToday = 70 + int32_t(i);
            b.entries[n].strokes = 70 + int32_t(i);
            // A par of 73 turns strokes of 70 + i into a score of i - 3: the first entry stands at
            // -3 and the fourth, with 73 strokes, is level.
            b.entries[n].par = 73;
        }
    }
    // The rank texts of the rows of the current page.
    static std::vector<std::string> Ranks()
    {
        tMLDS* rows = tPanel::GetRows();
        std::vector<std::string> out;
        const int32_t n = rows->GetRowCount(0);
        for (int32_t r = 0; r < n; ++r) {
            // Each FillRow overwrites the same set of values, so the rank is copied into a string
            // before the next row is filled.
            rows->FillRow(r, nullptr);
            out.emplace_back(TextOf(&rows->Vars(), "RankStr"));
        }
        return out;
    }
    static int32_t Header(const char* name) { return IntOf(tPanel::GetHeaderVars(), name); }
};

TEST_F(HUDTournamentTest, TiesPrintTheirPlaceOnceAPageAndPagesCountTheEntries)
{
    tTournament* t = Start(1);
    std::vector<int> ids, places;
    // 25 golfers; places 12 and 13 (rows 11 and 12) tie across the page break,
    // as do 3 and 4.
    for (int i = 0; i < 25; ++i) {
        // Id 0 is the player. At index 20, with twelve rows to a page, the player falls on page 1
        // counted from 0, which is where the board should open.
        ids.push_back(i == 20 ? 0 : 100 + i);
        places.push_back(i == 3 ? 3 : i == 12 ? 12 : i + 1);
    }
    FillBoard(t->boards[0], ids, places);
    tPanel::Open();
    EXPECT_EQ(tPanel::GetEntryCount(), 25);
    // 25 entries at twelve a page need three pages, the last with a single row.
    EXPECT_EQ(Header("PageMax"), 3);
    EXPECT_EQ(tPanel::GetPage(), 1) << "the board opens on the player's page";
    EXPECT_EQ(Header("FindMeAvail"), 0);
    std::vector<std::string> second = Ranks();
    ASSERT_EQ(second.size(), 12u);
    EXPECT_EQ(second[0], "12") << "a tie's place shows again at the top of a page";

    tPanel::PageLeft();
    std::vector<std::string> first = Ranks();
    ASSERT_EQ(first.size(), 12u);
    // Rows 2 and 3 share place 3, so the second prints nothing. Row 11 prints 12, and so does row
    // 12, which starts the next page.
    EXPECT_EQ(first[2], "3");
    EXPECT_EQ(first[3], "");
    EXPECT_EQ(first[11], "12");
    // PageNumber is the printed number and counts from 1, while GetPage counts from 0.
    EXPECT_EQ(Header("PageNumber"), 1);
    EXPECT_EQ(Header("BackButtonVis"), 0);
    EXPECT_EQ(Header("FindMeAvail"), 1);

    tPanel::PageRight();
    tPanel::PageRight();
    EXPECT_EQ(Ranks().size(), 1u);
    EXPECT_EQ(Header("NextButtonVis"), 0);
    // The panel is already on the last page, so this step changes nothing and the page stays 2.
    tPanel::PageRight();
    EXPECT_EQ(tPanel::GetPage(), 2);
    tPanel::FindMe();
    EXPECT_EQ(tPanel::GetPage(), 1);

    // An empty board keeps its first page.
    FillBoard(t->boards[0], {}, {});
    tPanel::Open();
    EXPECT_EQ(tPanel::GetPage(), 0);
    // With no entries the page count is 0, yet the printed page number remains 1.
    EXPECT_EQ(Header("PageMax"), 0);
    EXPECT_EQ(Header("PageNumber"), 1);
    EXPECT_TRUE(Ranks().empty());
}

TEST_F(HUDTournamentTest, ADayTwoViewListsTheCutAfterTheFieldWithContinuingPlaces)
{
    tTournament* t = Start(2);  // three days
    // The day-one strokes follow the list order, so golfer 101 has 70 and the player 71. Golfers
    // 103 to 105 are absent from the second board, which makes them the cut.
    FillBoard(t->boards[0], {101, 0, 102, 103, 104, 105}, {1, 2, 3, 4, 4, 6});
    FillBoard(t->boards[1], {0, 101, 102}, {1, 2, 2});
    t->boards[1].holesPlayed = 4;
    tPanel::Open();
    ASSERT_EQ(tPanel::GetEntryCount(), 6);
    // The field ends on place 2, so the cut go on from 3: 103 and 104 tied on day one and share
    // it, and 105 gets 4, not 5. A day without a score shows a dash.
    struct tRowCase {
        int id;
        int place;
        const char* day1;
        const char* day2;
    } const kRows[] = {
        {0, 1, "71", "70"}, {101, 2, "70", "71"}, {102, 2, "72", "72"},
        {103, 3, "73", "-"}, {104, 3, "74", "-"}, {105, 4, "75", "-"},
    };
    for (int i = 0; i < 6; ++i) {
        const tPanel::tEntry* e = tPanel::GetEntry(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(e->id, kRows[i].id);
        EXPECT_EQ(e->position, kRows[i].place);
        EXPECT_STREQ(e->days[0], kRows[i].day1);
        EXPECT_STREQ(e->days[1], kRows[i].day2);
        EXPECT_STREQ(e->days[2], "-");
        EXPECT_EQ(e->player, kRows[i].id == 0 ? 1 : 0);
    }
    // Golfer 103 keeps the day-one total, 73 strokes against 73. The player's -3 comes from the
    // second board, 70 against 73.
    EXPECT_STREQ(tPanel::GetEntry(3)->total, "E");
    EXPECT_STREQ(tPanel::GetEntry(0)->total, "-3");
    EXPECT_EQ(Header("Round3Vis"), 1);
    EXPECT_EQ(Header("Round4Vis"), 0);
    EXPECT_EQ(Ranks(), (std::vector<std::string>{"1", "2", "", "3", "", "4"}));
}

TEST_F(HUDTournamentTest, TheEndShowsThePlaceOrTheKnockOutAndTheObjective)
{
    // Stage 1 played badly: cut after the first day.
    PXRandom_SetSeed(77);
    Tournaments()->StartTournament(1, 0);
    Tournaments()->StartHole(false);
    tTournament* t = Tournaments()->GetCurrentTournament();
    int32_t holes[18];
    const int n = tTWTournamentComponent::HolesOfSelection(t->definition->days[0].holes, holes);
    for (int i = 0; i < n; ++i) {
        // Hole numbers count from 1 and the pars from 0, hence the - 1. Three over par on each
        // hole, 54 over on a full eighteen, is bad enough to miss the cut.
        Tournaments()->OnShotFinished(holes[i], true, Tournaments()->GetPars()[holes[i] - 1] + 3);
        Tournaments()->OnHoleFinished();
    }
    // The cut is made when the day is closed, after its holes have been finished, so Fill has to
    // wait until then to see the knock-out.
    Tournaments()->OnDayFinished();
    ASSERT_TRUE(t->knockedOut);
    tTWHUDTournamentResultsComponent2::Fill();
    tPXVars* v = tTWHUDTournamentResultsComponent2::GetVars();
    EXPECT_EQ(IntOf(v, "Won"), 0);
    EXPECT_STREQ(TextOf(v, "ResultMsg"), TWText_Lookup("tournament_knocked_out"));
    EXPECT_EQ(IntOf(v, "ObjectiveVis"), 0);
    // The objective's text is filled in even though its visibility is 0.
    EXPECT_STRNE(TextOf(v, "ObjectiveDesc"), "");
}

}  // namespace
