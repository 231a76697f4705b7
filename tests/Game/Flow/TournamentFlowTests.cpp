// A tournament on brookmoor through the game entity's real loop: a scripted
// player plays the first day's nine holes, the generated field is scored
// after each of his holes, the leaderboard answers between holes, and the
// day's end cuts the board before the next day or the overall results.

#include "Game/Golfer/GolferFixture.h"

#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "PXLib/Include/Shared/PXRandom.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Plays a tournament on stage 1 through the game entity, by ticking all components at 60 steps a
// second and sending button events. SetUp seats one human in slot 0, picks event 1 and tournament
// mode, seeds the random numbers and starts the tournament before it creates the game. The tests
// then hold the component's tournament record and read it while the game changes it. Settings,
// event id and tournament records outlive a test, so TearDown puts them back.
class TournamentFlowTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        // The demo career, whatever a test before loaded.
        if (!tTWChallengeDB::Get()->FindStage(1)) {
            ASSERT_TRUE(tTWGolferDB::Get()->Load("data/golfers.xml"));
            ASSERT_TRUE(tTWChallengeDB::Get()->Load("data/challenges.xml"));
        }
        ASSERT_TRUE(tTWChallengeDB::Get()->FindStage(1));
        TWInput_CreateAll();
        auto* sessionEntity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        tTWControllerSlot human;
        human.m_controllerType = 3;
        human.SetName("Ann");
        sessionEntity->GetOrCreateComponent<tTWSessionComponent>()->JoinSlot(0, nullptr, &human, true);
        tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()->m_eventId = 1;
        tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
        // Copied by value before the mode changes: rules refers to the live settings, and TearDown
        // writes this copy back over them.
        m_savedRules = rules;
        rules.m_gameMode = tTWGameSettings::kModeTournament;
        tournaments = tTWSettingsEntity::GetTournamentComponent();
        tournaments->ResetAll();
        PXRandom_SetSeed(9);
        tournaments->StartTournament(1, 0);
        // Created last, because the first test expects the state TournamentStartHole without a
        // single tick, so mode, event and tournament must be in place by now.
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
    }
    void TearDown() override
    {
        tTWSettingsEntity::GetGameSettings() = m_savedRules;
        tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()->m_eventId = -1;
        tournaments->ResetAll();
        ShippedCourseRoundTest::TearDown();
    }

    tTWGameEntity* m_game = nullptr;
    tTWTournamentComponent* tournaments = nullptr;
    tTWGameSettings m_savedRules;
};

}  // namespace

TEST_F(TournamentFlowTest, TheFirstDayScoresTheFieldPerHoleAndTheCutFollows)
{
    ASSERT_STREQ(m_game->GetFlowStateName(), "TournamentStartHole");
    // This pointer is kept for the whole round, so the checks in the loop see the boards as the
    // game updates them.
    tTWTournamentComponent::tTournament* t = tournaments->GetCurrentTournament();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->boards[0].count, 16);
    tTWGolferEntity* golfer = m_game->GetGolferList()->GetGolfer(0);
    ASSERT_NE(golfer, nullptr);
    std::vector<std::string> states;
    int turns = 0;
    int resultsSeen = 0;
    // At most 144000 ticks, which is 40 minutes of game time; a flow that stalls ends here and
    // fails the count of nine below.
    for (int frame = 0; frame < 60 * 60 * 40; ++frame) {
        CGComponentControl_TickAll(1.0f / 60.0f, false);
        const std::string state = m_game->GetFlowStateName();
        if (states.empty() || states.back() != state)
            states.push_back(state);
        if (state == "TournamentShowResults" || state == "TournamentShowOverallResults") {
            if (state == "TournamentShowResults") {
                // Counted once per tick spent in this state, so the button event below has to
                // leave the screen before the next tick, or one hole would count twice.
                ++resultsSeen;
                // After each holed hole every entry on the day's board has played it.
                const tTWTournamentComponent::tBoard& b = t->boards[std::min(t->day, 1)];
                // Only while day one is still running for the player. The count doubles as the
                // hole's number: at the third results screen, holeStrokes[2] must be filled for
                // each entry.
                if (t->day == 0 && !t->knockedOut) {
                    EXPECT_EQ(b.holesPlayed, resultsSeen);
                    for (int i = 0; i < b.count; ++i)
                        EXPECT_GT(b.entries[i].holeStrokes[resultsSeen - 1], 0) << i;
                    // At(p) gives the entries by place, unlike the plain index above, so strokes
                    // may tie but must not fall from one place to the next.
                    for (int p = 1; p < b.count; ++p)
                        EXPECT_LE(b.At(p - 1)->strokes, b.At(p)->strokes);
                }
            }
            m_game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
        }
        // Tested after the button event, so the ninth results screen has already been answered
        // when the loop ends.
        if (m_game->IsExitRequested() || resultsSeen == 9)
            break;
        if (golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance())) {
            PlayScriptedTurn(golfer);
            // The limit averages 12 turns a hole over nine holes; the 108th turn already fails.
            ASSERT_LT(++turns, 12 * 9) << "too many strokes";
        }
    }
    ASSERT_EQ(resultsSeen, 9);
    // The ninth hole ended the day: the board was cut to 8, or the player is out.
    EXPECT_EQ(t->boards[0].holesPlayed, 9);
    const tTWTournamentComponent::tEntry* me = t->boards[0].FindPlayer();
    ASSERT_NE(me, nullptr);
    // The board's total and the golfer's own card are kept apart, so they have to agree.
    EXPECT_EQ(me->strokes, golfer->GetCardComponent()->GetTotalStrokes(true));
    // Either outcome is accepted, since it depends on how the scripted round compares with the
    // field: place 8 plays on in day two, place 9 is out.
    if (t->knockedOut) {
        EXPECT_GT(me->position, 8);
    } else {
        EXPECT_EQ(t->day, 1);
        EXPECT_EQ(t->boards[1].count, 8);
        EXPECT_NE(t->boards[1].FindPlayer(), nullptr);
    }
    // Read from the game's own log, since sampling once a tick would miss a state entered and left
    // within the same tick.
    std::vector<std::string> entered;
    for (const auto& e : m_game->GetStateLog())
        entered.push_back(e.name);
    for (const char* s : {"TournamentStartHole", "FlyBy", "TournamentNextShot", "TournamentTakeLocalShot",
                          "TournamentGotoNextHole", "TournamentShowResults"})
        EXPECT_NE(std::find(entered.begin(), entered.end(), s), entered.end()) << s;
}

// Plays no hole: the flag is set by hand and the flow is put straight into the results state. One
// button press leads to the overall results, a second to the exit state, which then has 120 ticks,
// or two seconds, to ask for the exit.
TEST_F(TournamentFlowTest, AKnockedOutPlayerGoesToTheOverallResultsAndTheGameEnds)
{
    tTWTournamentComponent::tTournament* t = tournaments->GetCurrentTournament();
    t->knockedOut = 1;
    tTWGameEntity::SetState(m_game, tTWGameEntityState_TournamentShowResults::GetInstance());
    m_game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
    EXPECT_STREQ(m_game->GetFlowStateName(), "TournamentShowOverallResults");
    m_game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
    EXPECT_STREQ(m_game->GetFlowStateName(), "TournamentAwaitLeaderboardAndExit");
    for (int i = 0; i < 120 && !m_game->IsExitRequested(); ++i)
        CGComponentControl_TickAll(1.0f / 60.0f, false);
    EXPECT_TRUE(m_game->IsExitRequested());
    EXPECT_EQ(tournaments->GetCurrentNumber(), -1);
    EXPECT_EQ(m_game->GetExitCount(), 1);
}

// A restart starts the tournament again: a new field on day one, the round
// from its first hole and the player's card cleared.
TEST_F(TournamentFlowTest, ARestartStartsTheTournamentAgainFromItsFirstHole)
{
    tTWRoundComponent* round = m_game->GetRound();
    tTWGolferEntity* player = m_game->GetGolferList()->GetGolfer(0);
    m_game->m_forceSkip = 1;
    m_game->m_forceSkipHeld = 1;
    int frames = 0;
    // Gives up after 20000 ticks, about 333 seconds of game time; the assertion after the loop
    // tells a timeout from an arrival.
    while (frames++ < 20000 && std::string(m_game->GetFlowStateName()) != "TournamentShowResults") {
        CGComponentControl_TickAll(1.0f / 60.0f, false);
        if (player->IsInState(tTWGolferEntityState_TakeShot::GetInstance()))
            PlayScriptedTurn(player);
    }
    ASSERT_STREQ(m_game->GetFlowStateName(), "TournamentShowResults");
    tTWTournamentComponent::tTournament* t = tournaments->GetCurrentTournament();
    ASSERT_NE(t, nullptr);
    // One hole must be on the board before the restart, otherwise the zero expected afterwards
    // would prove nothing.
    ASSERT_EQ(t->boards[0].holesPlayed, 1);
    EXPECT_TRUE(m_game->SendEvent(tCGHash("MSG_RESTART_GAME"), nullptr));
    frames = 0;
    // Either fly-by state ends the wait, which lasts at most 600 ticks, or ten seconds. The checks
    // below still use the pointer taken before the restart.
    while (frames++ < 600 && std::string(m_game->GetFlowStateName()) != "TournamentFlyBy" &&
           std::string(m_game->GetFlowStateName()) != "FlyBy")
        CGComponentControl_TickAll(1.0f / 60.0f, false);
    EXPECT_EQ(t->day, 0);
    EXPECT_EQ(t->boards[0].holesPlayed, 0);
    EXPECT_EQ(t->boards[0].count, 16);
    EXPECT_EQ(round->GetCurrentHole(), round->GetHole(0));
    EXPECT_EQ(player->GetCardComponent()->GetTotalStrokes(true), 0);
    EXPECT_EQ(m_game->GetShotList()->GetCount(), 0u);
}
