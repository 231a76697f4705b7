// The tournament component: the generated field and its plans, the boards'
// ranking and positions, cuts, the play-off, objectives and the save chunk.

#include "Game/Components/CareerFixture.h"

#include <cstring>
#include <vector>

namespace {

using tBoard = tTWTournamentComponent::tBoard;
using tEntry = tTWTournamentComponent::tEntry;
using tTournament = tTWTournamentComponent::tTournament;

class TournamentTest : public CareerTest {
protected:
    tTournament* Start(int stage, uint32_t seed = 77)
    {
        PXRandom_SetSeed(seed);
        Tournaments()->StartTournament(stage, 0);
        Tournaments()->StartHole(false);
        return Tournaments()->GetCurrentTournament();
    }
    // The player plays every hole of the current day with the given strokes per hole.
    void PlayDay(tTournament* t, int strokesOverPar)
    {
        int32_t holes[18];
        const int n = tTWTournamentComponent::HolesOfSelection(
            t->definition->days[size_t(std::min(t->day, t->GetDayCount() - 1))].holes, holes);
        for (int i = 0; i < n; ++i) {
            Tournaments()->OnShotFinished(holes[i], true, Tournaments()->GetPars()[holes[i] - 1] + strokesOverPar);
            Tournaments()->OnHoleFinished();
        }
    }
};

TEST_F(TournamentTest, FieldAndPlansRepeatForOneSeedAndKeepTheirSums)
{
    for (int stage : {1, 3, 4, 6}) {  // two, four, one and three days
        tTournament* t = Start(stage);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->generated);
        std::vector<tTWTournamentComponent::tPlan> first(t->plans, t->plans + tTWTournamentComponent::kField);
        const tTournament* again = Start(stage);
        for (int k = 0; k < tTWTournamentComponent::kField; ++k) {
            EXPECT_EQ(std::memcmp(&first[size_t(k)], &again->plans[k], sizeof first[0]), 0) << stage << " " << k;
            EXPECT_EQ(again->fieldIds[k], again->plans[k].id);
        }
        EXPECT_NE(t->plans[0].total, t->plans[1].total) << stage;
        // The leaders stand apart by at least the day table's gaps.
        const int32_t* skills = Tournaments()->GetFieldSkills();
        const int32_t* gaps = tTWTournamentComponent::LeaderGaps(t->GetDayCount());
        for (int p = 0; p < 5; ++p)
            EXPECT_GE(skills[p], skills[p + 1] + gaps[p]) << stage << " " << p;
        // The day plans sum to the total; today's holes to the day's target, none below 1.
        int32_t holes[18];
        const int n = tTWTournamentComponent::HolesOfSelection(t->definition->days[0].holes, holes);
        for (int k = 0; k < tTWTournamentComponent::kField; ++k) {
            const auto& plan = t->plans[k];
            int sum = 0;
            for (int d = 0; d < t->GetDayCount(); ++d)
                sum += plan.day[d];
            EXPECT_EQ(sum, plan.total);
            int today = 0;
            for (int i = 0; i < n; ++i) {
                EXPECT_GE(plan.hole[holes[i] - 1], 1);
                today += plan.hole[holes[i] - 1];
            }
            EXPECT_EQ(today, plan.day[0]) << stage << " " << k;
            int off = 0;
            for (int h = 0; h < 18; ++h)
                off += plan.hole[h];
            EXPECT_EQ(off, today) << "strokes planned off the day's holes";
        }
    }
    // A different seed gives a different field.
    std::vector<uint32_t> totals;
    for (uint32_t seed : {1u, 2u}) {
        const tTournament* t = Start(2, seed);
        uint32_t sum = 0;
        for (const auto& p : t->plans)
            sum = sum * 31u + uint32_t(p.total + p.hole[0]);
        totals.push_back(sum);
    }
    EXPECT_NE(totals[0], totals[1]);
}

TEST_F(TournamentTest, BoardRanksBySevenKeysAndTiesSharePositions)
{
    tBoard b;
    struct Row {
        int id;
        const char* name;
        int knocked, par, strokes;
        int position;  // expected
    };
    // Expected order: not knocked out, more par, fewer strokes, the player
    // first, then surname and whole name ignoring case.
    const Row rows[] = {
        {5, "Z. adams", 0, 36, 36, 2},  {0, "Me", 0, 36, 36, 2},       {7, "a. Brown", 0, 36, 36, 2},
        {3, "Lead", 0, 36, 33, 1},      {9, "x. brown", 0, 36, 36, 2}, {4, "Short", 0, 32, 30, 6},
        {6, "Out", 1, 40, 30, 7},
    };
    for (const Row& r : rows) {
        tEntry& e = b.entries[b.Add(r.id, r.name)];
        e.knockedOut = uint8_t(r.knocked);
        e.par = r.par;
        e.strokes = r.strokes;
    }
    b.Rank();
    const int expectIds[] = {3, 0, 5, 7, 9, 4, 6};
    for (int p = 0; p < b.count; ++p) {
        EXPECT_EQ(b.At(p)->id, expectIds[p]) << p;
        for (const Row& r : rows)
            if (r.id == b.At(p)->id) {
                EXPECT_EQ(b.At(p)->position, r.position) << r.name;
            }
    }
    // A 49th entry is refused.
    tBoard full;
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(full.Add(i, "x"), i);
    EXPECT_EQ(full.Add(48, "y"), -1);
    EXPECT_EQ(full.count, 48);
}

TEST_F(TournamentTest, HolesScoreTheFieldFromItsPlanAndDaysCut)
{
    tTournament* t = Start(1);
    ASSERT_EQ(t->boards[0].count, 16);
    EXPECT_STREQ(t->boards[0].entries[3].name, "G.3");
    PlayDay(t, 0);
    tBoard& day0 = t->boards[0];
    EXPECT_EQ(day0.holesPlayed, 9);
    for (int i = 0; i < day0.count; ++i) {
        const tEntry& e = day0.entries[i];
        if (const auto* plan = t->FindPlan(e.id)) {
            EXPECT_EQ(e.strokes, plan->day[0]) << e.id;
        }
        EXPECT_EQ(e.par, 36);
    }
    for (int p = 1; p < day0.count; ++p)
        EXPECT_LE(day0.At(p - 1)->strokes, day0.At(p)->strokes);
    // Level par keeps the player in the top 8 of this field.
    Tournaments()->OnDayFinished();
    ASSERT_EQ(t->day, 1);
    ASSERT_EQ(t->boards[1].count, 8);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(t->boards[1].At(p)->id, day0.At(p)->id);
        EXPECT_EQ(t->boards[1].At(p)->strokes, day0.At(p)->strokes);
        EXPECT_EQ(t->boards[1].At(p)->strokesToday, 0);
    }
}

TEST_F(TournamentTest, AKnockedOutPlayerAndHalfTheBoardWhenTheCountIsZero)
{
    // Stage 2: three days of "0" competitors: the first board is day 0's 0
    // entries, so the player alone; a board of one finishes.
    tTournament* t = Start(2);
    EXPECT_EQ(t->boards[0].count, 1);
    PlayDay(t, 0);
    Tournaments()->OnDayFinished();
    EXPECT_TRUE(t->finished);

    // Stage 1 played badly: the cut to 8 leaves the player out.
    t = Start(1);
    PlayDay(t, 3);
    Tournaments()->OnDayFinished();
    EXPECT_TRUE(t->knockedOut);
    EXPECT_EQ(t->day, 0);
    EXPECT_FALSE(t->IsObjectiveMet());

    // A count of 0 keeps max(2, half).
    tBoard& b = t->boards[0];
    const_cast<tTWChallengeDB::tTournament*>(t->definition)->days[1].competitors = 0;
    t->knockedOut = 0;
    t->finished = 0;
    for (int i = 0; i < b.count; ++i)
        b.entries[i].strokes = b.entries[i].id == 0 ? 1 : 50 + i;
    b.Rank();
    Tournaments()->OnDayFinished();
    EXPECT_EQ(t->boards[1].count, 8);
    const_cast<tTWChallengeDB::tTournament*>(t->definition)->days[1].competitors = 8;
}

TEST_F(TournamentTest, ATiedLeadWithThePlayerPlaysOffAndKnocksOutAfterTheThirdHole)
{
    tTournament* t = Start(1);
    PlayDay(t, -1);
    Tournaments()->OnDayFinished();
    ASSERT_EQ(t->day, 1);
    PlayDay(t, 0);
    // Tie the lead: the player with the leader and one more.
    tBoard& last = t->boards[1];
    const int32_t lead = last.At(0)->strokes;
    tEntry* other = last.At(last.At(0)->id == 0 ? 1 : 0);
    last.FindPlayer()->strokes = lead;
    other->strokes = lead;
    for (int i = 0; i < last.count; ++i)
        if (&last.entries[i] != other && last.entries[i].id != 0 && last.entries[i].strokes <= lead)
            last.entries[i].strokes = lead + 1;
    last.Rank();
    Tournaments()->OnDayFinished();
    ASSERT_TRUE(t->IsOver());
    ASSERT_FALSE(t->finished);
    tBoard* playOff = t->GetPlayOffBoard();
    ASSERT_EQ(playOff->count, 2);
    EXPECT_TRUE(playOff->playOff);
    EXPECT_GE(last.FindPlayer()->playOffIndex, 0);

    // The player one over on each play-off hole; nobody goes before the third.
    const int hole = 1;
    for (int h = 0; h < 3; ++h) {
        const int opponent = playOff->entries[0].id == 0 ? 1 : 0;
        Tournaments()->OnShotFinished(hole, true, Tournaments()->GetPars()[0] + 1);
        // The plan may equal the player's; pin the opponent to par.
        tEntry& o = playOff->entries[opponent];
        o.strokes = o.par;
        playOff->Rank();
        Tournaments()->OnHoleFinished();
        if (h < 2) {
            EXPECT_FALSE(t->knockedOut) << h;
            EXPECT_FALSE(t->finished) << h;
        }
    }
    EXPECT_TRUE(t->knockedOut);
    EXPECT_TRUE(t->finished);
    EXPECT_NE(last.At(0)->id, 0) << "the last day's board ranks by the play-off";
    EXPECT_TRUE(playOff->IsDecided());
}

TEST_F(TournamentTest, FinishInTopTenIsMetByTenAndASharedTen)
{
    struct Case {
        int position;  // the player's
        bool shared;
        bool met;
    };
    for (const Case c : {Case{10, false, true}, Case{10, true, true}, Case{11, false, false}, Case{3, true, true}}) {
        tTournament* t = Start(1);
        t->day = 1;
        tBoard& b = t->boards[1];
        b.Clear();
        for (int i = 0; i < 16; ++i) {
            tEntry& e = b.entries[b.Add(i + 1, "G")];
            e.par = 72;
            e.strokes = 60 + i;
        }
        tEntry& me = b.entries[b.Add(0, "Me")];
        me.par = 72;
        // Position p: strokes between entries p-1 and p; shared: equal to entry p-1's.
        me.strokes = c.shared ? 60 + c.position - 1 : 60 + c.position - 1;
        if (!c.shared)
            for (int i = c.position - 1; i < 16; ++i)
                b.entries[i].strokes += 1;
        b.Rank();
        ASSERT_EQ(b.FindPlayer()->position, c.position) << c.position << c.shared;
        t->flags &= ~tTWTournamentComponent::kObjectiveMet;
        t->day = 1;
        Tournaments()->OnDayFinished();
        EXPECT_TRUE(t->finished);
        EXPECT_EQ(t->IsObjectiveMet(), c.met) << c.position << " " << c.shared;
    }
}

TEST_F(TournamentTest, SaveChunkRoundTripsAndRefusesBadBlocks)
{
    tTWTournamentComponent* tc = Tournaments();
    tc->GetTournament(3)->stageId = 3;
    tc->GetTournament(3)->flags = 0x7;
    tc->GetTournament(3)->bestStrokes = 141;
    tc->GetTournament(3)->bestPosition = 2;
    uint8_t image[tTWTournamentComponent::kChunkSize];
    ASSERT_EQ(tc->Write(image, sizeof image), 192u);
    tc->ResetAll();
    EXPECT_EQ(tc->GetTournament(3)->bestStrokes, 0);
    ASSERT_TRUE(tc->Read(image, sizeof image));
    const tTournament* t = tc->GetTournament(3);
    EXPECT_EQ(t->stageId, 3);
    EXPECT_EQ(t->definition, tTWChallengeDB::Get()->FindStage(3)->GetTournament());
    EXPECT_EQ(t->flags, 0x7);
    EXPECT_EQ(t->bestStrokes, 141);
    EXPECT_EQ(t->bestPosition, 2);
    EXPECT_TRUE(tc->GetTournament(1)->IsUnlocked()) << "the database's unlock is refreshed";
    uint8_t again[192];
    tc->Write(again, sizeof again);
    EXPECT_EQ(std::memcmp(image, again, 192), 0);
    // A block of the wrong size is refused and nothing changes.
    EXPECT_FALSE(tc->Read(image, 191));
    EXPECT_EQ(tc->GetTournament(3)->bestStrokes, 141);
    // A record out of range is reset; the others stay.
    image[2 * 16] = 13;              // stage id 13
    image[4 * 16 + 4] = 0x40;        // unknown flag
    image[3 * 16 + 12] = 49;         // position 49
    ASSERT_TRUE(tc->Read(image, sizeof image));
    EXPECT_EQ(tc->GetTournament(3)->stageId, -1);
    EXPECT_EQ(tc->GetTournament(4)->bestPosition, 0);
    EXPECT_EQ(tc->GetTournament(5)->flags, 0);
}

}  // namespace
