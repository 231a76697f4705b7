// The round on the 18-hole test course: the hole list, order of play, match
// play with its early end and dormie, a tied match-up's play-off, four-ball
// and foursome sides, strokes onto the cards, a golfer leaving, and the
// turn decision.

#include "Game/Components/RoundFixture.h"

#include "Game/Components/TWRoundComponent.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/settings/TWGameSettings.h"

#include <vector>

namespace {

// Plays rounds hole by hole against a stand-alone round component. SetUp puts a shot list and a
// round on one entity, and both reach the golfers through m_roster. A test adds its golfers first,
// then calls Setup to fix the holes, order and sides, and then repeats StartHole, strokes and
// FinishHole. Strokes arrive either through RecordStroke, which reads the ball state the test has
// set, or directly on the cards through PlayHole.
class RoundTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        LoadCourse("links18");
        m_game = Track(new tCGEntity(tCGHash("GAME_ENTITY")));
        // The shot list must exist before the round, whose constructor takes its pointer. Both get
        // the address of m_roster, so golfers added after SetUp are still seen.
        m_shots = new tTWShotListComponent(m_game, &m_roster);
        m_game->AddComponent(m_shots);
        m_round = new tTWRoundComponent(m_game, &m_roster, m_shots);
        m_game->AddComponent(m_round);
    }
    // Numbering restarts at 0 on each call, so a test that adds a golfer later must set m_index
    // itself, and m_side too if side 0 is wrong.
    void Golfers(int n, bool human = true)
    {
        for (int i = 0; i < n; ++i) {
            auto* g = Track(new RoundTestGolfer(i, true, human));
            // Sides alternate: of four golfers, 0 and 2 get side 0, and 1 and 3 get side 1.
            g->m_side = i % 2;
            m_roster.m_golfers.push_back(g);
        }
    }
    RoundTestGolfer* G(int i) { return m_roster.m_golfers[size_t(i)]; }
    void Setup(int32_t sessionKind, int32_t format, int32_t holes = 0, bool matchUp = false)
    {
        tTWGameSettings s;
        s.m_sessionKind = sessionKind;
        s.m_matchFormat = format;
        s.m_holes = holes;
        // A fixed seed makes a random hole draw repeat from one Setup to the next.
        s.m_seed = 1234;
        s.m_matchUp = matchUp ? 1 : 0;
        m_round->Setup(s);
    }
    std::vector<int32_t> Holes() const
    {
        std::vector<int32_t> out;
        for (int i = 0; i < m_round->GetHoleCount(); ++i)
            out.push_back(m_round->GetHole(i));
        return out;
    }
    // A whole hole with these strokes per golfer, every golfer holing out.
    void PlayHole(std::vector<int> strokes)
    {
        m_round->StartHole();
        for (size_t i = 0; i < strokes.size(); ++i) {
            // Strokes go straight onto the card without RecordStroke, so ball distance, penalties
            // and turn order play no part here.
            for (int s = 0; s < strokes[i]; ++s)
                G(int(i))->m_card->AddStroke();
            G(int(i))->m_card->SetHoleFinished(true);
        }
        // The cards must be complete before this call, because the hole is scored from them and
        // the round then moves on.
        m_round->FinishHole();
    }

    RoundTestRoster m_roster;
    tCGEntity* m_game = nullptr;
    tTWShotListComponent* m_shots = nullptr;
    tTWRoundComponent* m_round = nullptr;
};

TEST_F(RoundTest, HoleListsFromTheCodeAndTheCourse)
{
    Golfers(1);
    Setup(0, 0, 5);
    EXPECT_EQ(Holes(), (std::vector<int32_t>{2, 4, 6, 8, 10, 12, 14, 16, 18}));
    Setup(0, 0, 2);
    EXPECT_EQ(Holes(), (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(m_round->GetCurrentHole(), 10);
    Setup(0, 0, 6);
    const std::vector<int32_t> drawn = Holes();
    ASSERT_EQ(drawn.size(), 3u);
    // Three pairwise comparisons show that no hole is drawn twice.
    EXPECT_TRUE(drawn[0] != drawn[1] && drawn[1] != drawn[2] && drawn[0] != drawn[2]);
    Setup(0, 0, 6);
    EXPECT_EQ(Holes(), drawn);

    // A course of three holes keeps only the ones it has.
    LoadCourse("brookmoor");
    Setup(0, 0, 0);
    EXPECT_EQ(Holes(), (std::vector<int32_t>{1, 2, 3}));
    Setup(0, 0, 4);
    EXPECT_EQ(Holes(), (std::vector<int32_t>{1, 3}));
    // The current hole counts as left, so an unplayed list of two gives 2.
    EXPECT_EQ(m_round->GetHolesLeft(), 2);
}

TEST_F(RoundTest, OrderOfPlayAndStrokesOnTheCard)
{
    Golfers(2);
    Setup(1, 0);
    EXPECT_FALSE(m_round->IsTeamPlay());
    m_round->StartHole();
    EXPECT_EQ(G(0)->m_card->GetCurrentHole(), 1);
    // Neither has started: the round order.
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kTakeLocalShot);
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(0));
    G(0)->Play(12000.0f, false);
    m_round->RecordStroke(G(0));
    // One who has not started plays before one who has.
    m_round->DecideNextTurn();
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(1));
    // The ball lies farther out than golfer 0's, 15000 against 12000, so golfer 1 is due again
    // although he has just played.
    G(1)->Play(15000.0f, false, true);
    m_round->RecordStroke(G(1));
    EXPECT_EQ(G(1)->m_card->GetHoleStrokes(), 2);  // the penalty counts twice
    // Farther from the pin first.
    m_round->DecideNextTurn();
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(1));
    G(1)->Play(800.0f, true);
    m_round->RecordStroke(G(1));
    // Off the green before on it, even when nearer.
    G(0)->m_distance = 500.0f;
    // Golfer 0 still has m_onGreen false from his first stroke, so he plays from 500 before golfer
    // 1, who is on the green at 800.
    m_round->DecideNextTurn();
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(0));
    G(0)->Play(0.0f, true);
    m_round->RecordStroke(G(0));
    // A distance of 0 sets m_inHole in the fixture, and RecordStroke closes the hole on the card
    // from that.
    EXPECT_TRUE(G(0)->m_card->IsHoleFinished());
    m_round->DecideNextTurn();
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(1));
    G(1)->Play(0.0f, true);
    m_round->RecordStroke(G(1));
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kHoleOver);
    m_round->FinishHole();
    // Fewer strokes on the hole has the honour.
    EXPECT_EQ(m_round->GetCurrentHole(), 2);
    EXPECT_EQ(m_round->GetRoundOrder(0), G(0));
    // Two for the penalised stroke, one onto the green and one holed make 4, against golfer 0's 2.
    EXPECT_EQ(G(1)->m_card->GetStrokesOnHole(1), 4);
}

TEST_F(RoundTest, TurnDecisionsForComputersAndTheGame)
{
    Golfers(2, false);
    Setup(1, 0);
    m_round->StartHole();
    // StartHole queues the hole for computer golfers, so the plan exists before the first turn
    // decision.
    ASSERT_EQ(G(0)->m_queued.size(), 1u);
    EXPECT_EQ(G(0)->m_queued[0].hole, 1);
    EXPECT_TRUE(G(0)->m_queued[0].first);
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kAwaitShot);
    m_roster.m_removals = 1;
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kRemoveGolfers);
    // The removal count is still 1 here, which shows that the end of an online game is decided
    // before removals.
    m_roster.m_gameOver = true;
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kOnlineGameOver);
    m_roster.m_gameOver = false;
    // Both conditions are cleared, since either would hide the received shot tested next.
    m_roster.m_removals = 0;

    // In a network game a received shot is taken once, into the golfer.
    Setup(2, 0);
    m_round->StartHole();
    tTWShotInstance shot;
    shot.m_golfer = 1;
    shot.m_hole = 1;
    shot.m_clubItemId = 1001;
    shot.m_seed = 77;
    m_shots->AddReceivedShot(shot);
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kWatchReceivedShot);
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(1));
    EXPECT_EQ(G(1)->m_shot.m_seed, 77);
    // The first decision used up the shot, so a second one has nothing to watch and waits.
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kAwaitShot);
}

TEST_F(RoundTest, MatchPlayEndsTwoUpWithOneLeftAndKnowsDormie)
{
    Golfers(2);
    Setup(1, 1);
    ASSERT_EQ(m_round->GetPairingMode(), tTWRoundComponent::kMatch);
    for (int h = 0; h < 15; ++h)
        PlayHole({4, 4});
    EXPECT_EQ(m_round->GetSideScore(0), 0);
    PlayHole({3, 4});
    // One up with two holes left is neither dormie nor decided; the lead has to equal the holes
    // left for the first and exceed them for the second.
    EXPECT_FALSE(m_round->IsDormie());
    EXPECT_FALSE(m_round->IsRoundOver());
    PlayHole({3, 4});
    EXPECT_EQ(m_round->GetSideScore(0), 2);
    EXPECT_EQ(m_round->GetSideScore(1), -2);
    EXPECT_EQ(m_round->GetHolesLeft(), 1);
    EXPECT_TRUE(m_round->IsRoundOver());

    // One up with one left is dormie; the last hole halved ends it.
    Setup(1, 1);
    for (int h = 0; h < 16; ++h)
        PlayHole({4, 4});
    PlayHole({5, 4});
    EXPECT_TRUE(m_round->IsDormie());
    EXPECT_FALSE(m_round->IsRoundOver());
    // perHole is indexed by hole number, so 17 is the hole just won and not the last one.
    EXPECT_EQ(m_round->GetSideRecord(1).perHole[17], 1);
    PlayHole({4, 4});
    EXPECT_TRUE(m_round->IsRoundOver());
}

TEST_F(RoundTest, TiedMatchUpPlaysOffFromTheFirstHole)
{
    Golfers(2);
    for (bool decideEarly : {true, false}) {
        SCOPED_TRACE(decideEarly);
        // Setup runs again in each pass, so the second play-off starts from a fresh round.
        Setup(1, 1, 0, true);
        for (int h = 0; h < 18; ++h)
            PlayHole({4, 4});
        EXPECT_FALSE(m_round->IsRoundOver());
        EXPECT_TRUE(m_round->IsPlayoff());
        EXPECT_EQ(m_round->GetCurrentHole(), 1);
        // The cards start again with the play-off.
        m_round->StartHole();
        EXPECT_EQ(m_round->GetHoleIndex(), 0);
        EXPECT_EQ(G(0)->m_card->GetRecordedCount(), 0);
        // Golfer 0 takes one stroke and golfer 1 two, so side 0 leads after the first play-off
        // hole.
        G(0)->m_card->AddStroke();
        G(1)->m_card->AddStroke();
        G(1)->m_card->AddStroke();
        G(0)->m_card->SetHoleFinished(true);
        G(1)->m_card->SetHoleFinished(true);
        if (decideEarly) {
            // Within the first three holes a lead does not end it.
            m_round->FinishHole();
            EXPECT_FALSE(m_round->IsRoundOver());
            PlayHole({4, 4});
            EXPECT_FALSE(m_round->IsRoundOver());
            PlayHole({4, 4});
            // The lead from the first hole survives two halved ones, and it counts once the third
            // is finished.
            EXPECT_TRUE(m_round->IsRoundOver());
        } else {
            m_round->FinishHole();
            // Side 1 wins this hole and cancels side 0's lead, which leaves the play-off level
            // after three holes.
            PlayHole({4, 3});
            PlayHole({4, 4});
            EXPECT_FALSE(m_round->IsRoundOver());  // level after three
            PlayHole({4, 4});
            EXPECT_FALSE(m_round->IsRoundOver());
            PlayHole({5, 4});
            EXPECT_TRUE(m_round->IsRoundOver());   // later every hole decides
        }
    }
}

TEST_F(RoundTest, FoursomePartnersAlternateAndShareStrokes)
{
    Golfers(4, false);
    Setup(1, 3);
    ASSERT_TRUE(m_round->IsSharedBall());
    EXPECT_EQ(m_round->GetSideGolfer(0, 0), G(0));
    EXPECT_EQ(m_round->GetSideGolfer(0, 1), G(2));
    EXPECT_EQ(m_round->GetSideGolfer(1, 0), G(1));
    EXPECT_EQ(m_round->GetPartner(G(3)), G(1));
    // Each side's ball is planned once, by its first golfer with its partner.
    m_round->StartHole();
    ASSERT_EQ(G(0)->m_queued.size(), 1u);
    EXPECT_EQ(G(0)->m_queued[0].partner, G(2));
    EXPECT_TRUE(G(2)->m_queued.empty());
    EXPECT_EQ(G(1)->m_queued.size(), 1u);
    EXPECT_TRUE(G(3)->m_queued.empty());

    m_round->DecideNextTurn();
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(0));
    G(0)->m_ball = pvector(10.0f, 20.0f, 0.0f);
    G(0)->Play(20000.0f, false, true);
    // The fixture's MoveBallTo changes only m_ball, so the partner's distance has to be set by
    // hand to match the shared ball.
    G(2)->m_distance = 20000.0f;
    m_round->RecordStroke(G(0));
    EXPECT_EQ(G(0)->m_card->GetHoleStrokes(), 2);
    // The penalty stroke costs two, and both partners' cards carry it because they play one ball.
    EXPECT_EQ(G(2)->m_card->GetHoleStrokes(), 2);
    EXPECT_EQ(G(2)->m_ball.y, 20.0f);
    m_round->DecideNextTurn();
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(1));
    G(1)->Play(15000.0f, false);
    m_round->RecordStroke(G(1));
    // Side A is away: the partner plays its second shot.
    m_round->DecideNextTurn();
    // Side 0 lies at 20000 and side 1 at 15000, so side 0 is away, and its turn passes from golfer
    // 0 to golfer 2.
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(2));

    // Next hole the partners swap the first shot.
    m_round->FinishHole();
    m_round->StartHole();
    // Golfer 0 still receives the side's plan on the second hole; only the flag for who plays
    // first changes.
    ASSERT_EQ(G(0)->m_queued.size(), 2u);
    EXPECT_FALSE(G(0)->m_queued[1].first);  // the partner drives this time
    EXPECT_TRUE(G(2)->m_queued.empty());
    m_round->DecideNextTurn();
    EXPECT_EQ(m_round->GetSideRecord(0).order[0], G(2));
    EXPECT_EQ(m_round->GetSideRecord(1).order[0], G(3));
}

TEST_F(RoundTest, FourBallSidesAndThreeInMatchPlay)
{
    Golfers(2);
    Setup(1, 1);
    EXPECT_EQ(m_round->GetPairingMode(), tTWRoundComponent::kMatch);
    // A third golfer joins: three cannot play a match, whatever came before.
    Golfers(1);
    // Golfers(1) built this one with index 0, which would clash with the first golfer.
    G(2)->m_index = 2;
    Setup(1, 1);
    EXPECT_EQ(m_round->GetPairingMode(), tTWRoundComponent::kSingles);
    EXPECT_EQ(m_round->GetRoundOrder(2), G(2));
    // Singles have no sides, so the lookup gives null even though m_side is set and a match was
    // set up before.
    EXPECT_EQ(m_round->GetSide(G(0)), nullptr);
    Setup(0, 1);
    EXPECT_EQ(m_round->GetPairingMode(), tTWRoundComponent::kSingles);

    Golfers(1);  // a fourth golfer
    G(3)->m_index = 3;
    G(3)->m_side = 1;
    G(1)->m_slot = false;  // no slot: stays out of the sides
    Setup(1, 2);
    ASSERT_EQ(m_round->GetPairingMode(), tTWRoundComponent::kFourBall);
    EXPECT_EQ(m_round->GetSideRecord(0).count, 2);
    // Golfer 1 has no session slot, so golfer 3 is alone on side 1 while golfers 0 and 2 fill side
    // 0.
    EXPECT_EQ(m_round->GetSideRecord(1).count, 1);
    EXPECT_EQ(m_round->GetSideGolfer(1, 0), G(3));
    // A golfer alone on a side is his own partner, so callers get a golfer here and not null.
    EXPECT_EQ(m_round->GetPartner(G(3)), G(3));
}

TEST_F(RoundTest, RemoveGolferCompactsTheOrderAndTheSides)
{
    Golfers(4);
    Setup(1, 2);
    m_round->StartHole();
    // A decision is made first so that the play order is filled when the golfer leaves.
    m_round->DecideNextTurn();
    m_round->RemoveGolfer(G(1));
    EXPECT_EQ(m_round->GetRoundOrder(0), G(0));
    EXPECT_EQ(m_round->GetRoundOrder(1), G(2));
    EXPECT_EQ(m_round->GetRoundOrder(2), G(3));
    EXPECT_EQ(m_round->GetRoundOrder(3), nullptr);
    // Removal empties the play order instead of compacting it; the next DecideNextTurn builds it
    // again.
    EXPECT_EQ(m_round->GetPlayOrder(0), nullptr);
    const tTWRoundComponent::tSide& b = m_round->GetSideRecord(1);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.golfers[0], G(3));
    EXPECT_EQ(b.order[0], G(3));
    // The toggle returns to 0 because golfer 3 is now the only entry in the side's order.
    EXPECT_EQ(b.toggle, 0);
    EXPECT_EQ(m_round->GetSide(G(1)), nullptr);
    m_round->RemoveGolfer(G(3));
    EXPECT_EQ(m_round->GetSideRecord(1).count, 0);
    EXPECT_EQ(m_round->GetSide(G(3)), nullptr);
    // The rest still play in order.
    EXPECT_EQ(m_round->DecideNextTurn(), tTWRoundComponent::kTakeLocalShot);
    EXPECT_EQ(m_round->GetCurrentGolfer(), G(0));
}

TEST_F(RoundTest, FinishedRoundFromTheCardOrAHoledShot)
{
    Golfers(2, false);
    Setup(1, 0, 6);
    PlayHole({4, 4});
    PlayHole({4, 4});
    EXPECT_EQ(m_round->GetHolesLeft(), 1);
    EXPECT_FALSE(m_round->HasFinishedRound(G(0)));
    tTWShotInstance holed;
    holed.m_golfer = 0;
    holed.m_hole = int16_t(m_round->GetCurrentHole());
    holed.m_clubItemId = 1000;
    holed.SetFlag(tTWShotInstance::kFlagHoled);
    m_shots->AddReceivedShot(holed);
    // The card shows only two of the three drawn holes as finished; a holed shot in the shot list
    // for the last hole completes the round for golfer 0 alone.
    EXPECT_TRUE(m_round->HasFinishedRound(G(0)));
    EXPECT_FALSE(m_round->HasFinishedRound(G(1)));
    PlayHole({4, 4});
    EXPECT_TRUE(m_round->IsRoundOver());
    EXPECT_TRUE(m_round->HasFinishedRound(G(1)));
}

}  // namespace
