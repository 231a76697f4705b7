// A driving challenge of stage 1 on brookmoor through the game entity's real
// loop: a scripted player against the computer opponent, a shot each on the
// nine holes of the front nine, the player from the hole's "CDriving"
// position or its tee, the opponent's planned shot watched; then the result,
// a retry, and the way out through ChallengeExitGame. The match-up of the
// same stage plays its match-play round hole by hole to the same result.

#include "Game/Golfer/GolferFixture.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/settings/TWGameSettings.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class ChallengeFlowTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        // The demo career, whatever a test before loaded.
        if (!tTWChallengeDB::Get()->FindStage(1)) {
            ASSERT_TRUE(tTWGolferDB::Get()->Load("data/golfers.xml"));
            ASSERT_TRUE(tTWChallengeDB::Get()->Load("data/challenges.xml"));
        }
        TWInput_CreateAll();
        auto* sessionEntity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        tTWControllerSlot human;
        human.m_controllerType = 3;
        human.SetName("Ann");
        tTWControllerSlot computer;
        computer.m_isComputer = 1;
        computer.m_computerGolfer = 1;
        computer.SetName("Ada");
        auto* session = sessionEntity->GetOrCreateComponent<tTWSessionComponent>();
        session->JoinSlot(0, nullptr, &human, true);
        session->JoinSlot(1, nullptr, &computer, true);
        tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()->m_eventId = 1;
        tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
        m_savedRules = rules;
        rules.m_gameMode = tTWGameSettings::kModeChallenge;
        challenges = tTWSettingsEntity::GetChallengeComponent();
        challenges->ResetAll();
        challenges->StartChallenge(1, m_type, 0, false);
        tTWGolferAIComponent::SetSeed(3);
        tTWGolferAIComponent::SetEnabled(true);
        tTWGolferAIComponent::StartWorker();
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
        m_game->m_forceSkip = 1;
        m_game->m_forceSkipHeld = 1;
    }
    void TearDown() override
    {
        tTWGolferAIComponent::StopWorker();
        tTWGolferAIComponent::SetEnabled(false);
        tTWSettingsEntity::GetGameSettings() = m_savedRules;
        tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()->m_eventId = -1;
        challenges->ResetAll();
        ShippedCourseRoundTest::TearDown();
    }
    // Frames until the state is reached or the game ends; false on a timeout.
    bool RunUntil(const char* state, int* turns)
    {
        tTWGolferEntity* player = m_game->GetGolferList()->GetGolfer(0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (std::chrono::steady_clock::now() < deadline && !m_game->IsExitRequested()) {
            CGComponentControl_TickAll(1.0f / 60.0f, false);
            m_trail.Take(m_game, &entered);
            const std::string now = m_game->GetFlowStateName();
            if (states.empty() || states.back() != now)
                states.push_back(now);
            if (now == state)
                return true;
            if (player->IsInState(tTWGolferEntityState_TakeShot::GetInstance())) {
                PlayScriptedTurn(player);
                ++*turns;
            }
            if (now == "MatchUpShowScoreboard") {
                // The match is judged only as its last card opens.
                const tTWChallengeComponent::tChallenge* c = challenges->GetCurrentChallenge();
                if (!m_game->GetRound()->IsRoundOver() && c && (c->goals[tTWChallengeComponent::kMatchUp].flags & 0x02))
                    ++judgedEarly;
                m_game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
            }
            if (now == "MatchUpTakeLocalShot" && tTWGameEntity::GetCurrentGolfer(m_game) != player)
                ++localOpponentTurns;
            if (now == "ChallengeWaitForShot" || now == "MatchUpWaitForShot")
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    int32_t m_type = tTWChallengeComponent::kDriving;
    tTWGameEntity* m_game = nullptr;
    tTWChallengeComponent* challenges = nullptr;
    int localOpponentTurns = 0;
    int judgedEarly = 0;
    tTWGameSettings m_savedRules;
    std::vector<std::string> states;
    // Every state entered, those passed within one frame included.
    std::vector<std::string> entered;
    tGameStateTrail m_trail;
};

class MatchUpFlowTest : public ChallengeFlowTest {
protected:
    MatchUpFlowTest() { m_type = tTWChallengeComponent::kMatchUp; }
};

}  // namespace

TEST_F(ChallengeFlowTest, ADrivingChallengePlaysNineHolesASideAndEndsThroughTheResult)
{
    ASSERT_EQ(m_game->GetGolferList()->GetGolferCount(), 2);
    ASSERT_STREQ(m_game->GetFlowStateName(), "ChallengeStart");
    int turns = 0;
    const bool reached = RunUntil("ChallengeShowOverallResult", &turns);
    std::string trail;
    for (const std::string& s : states)
        trail += s + " ";
    for (size_t i = 0; i < m_game->GetShotList()->GetCount() && i < 40; ++i) {
        const tTWShotInstance& s = m_game->GetShotList()->GetShot(i);
        trail += " [g" + std::to_string(s.m_golfer) + " h" + std::to_string(s.m_hole) + " f" + std::to_string(s.m_flags) + "]";
    }
    trail += " opp " + std::to_string(m_game->GetGolferList()->GetGolfer(1)->GetGolferIndex()) + " hole " +
             std::to_string(challenges->GetChallenge(1)->holeNumber) + " finished " +
             std::to_string(m_game->GetGolferList()->GetGolfer(1)->GetCardComponent()->IsHoleFinished());
    tTWGolferAIComponent* ai = m_game->GetGolferList()->GetGolfer(1)->GetComponent<tTWGolferAIComponent>();
    ASSERT_TRUE(reached) << trail << " ai enabled " << tTWGolferAIComponent::IsEnabled() << " started "
                         << tTWGolferAIComponent::IsStarted() << " queued " << (ai ? ai->GetQueuedCount() : -1)
                         << " pending " << (ai ? ai->GetPendingCount() : -1) << " results "
                         << tTWGolferAIComponent::GetResultCount() << " listed " << m_game->GetShotList()->GetCount();
    EXPECT_EQ(turns, 9);
    tTWChallengeComponent::tChallenge* c = challenges->GetChallenge(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Side(0).count, 9);
    EXPECT_EQ(c->Side(1).count, 9);
    // The holes of the front nine, each with its start: the player's shots
    // start at the "CDriving" position where the hole has one.
    tTWShotListComponent* shots = m_game->GetShotList();
    int player = 0, opponent = 0;
    for (size_t i = 0; i < shots->GetCount(); ++i) {
        const tTWShotInstance& s = shots->GetShot(i);
        ASSERT_TRUE(s.m_hole >= 1 && s.m_hole <= 9);
        if (s.m_golfer == m_game->GetGolferList()->GetGolfer(1)->GetGolferIndex()) {
            ++opponent;
            EXPECT_TRUE(s.HasFlag(tTWShotInstance::kFlagReceived)) << "the opponent's plan is watched";
        } else {
            ++player;
            const int index = s.m_hole - 1;
            if (c->startSet[index]) {
                EXPECT_NEAR(s.m_start.x, c->starts[index].x, 1.0f) << s.m_hole;
                EXPECT_NEAR(s.m_start.y, c->starts[index].y, 1.0f) << s.m_hole;
            }
        }
    }
    EXPECT_EQ(player, 9);
    EXPECT_EQ(opponent, 9);
    EXPECT_TRUE(c->startSet[0]) << "hole 1 has a CDriving position";
    EXPECT_FALSE(c->startSet[1]) << "hole 2's CDrivingX is no driving position";
    // Totals compared, a tie lost.
    const float p = c->Side(0).Total(), o = c->Side(1).Total();
    const auto& goal = c->goals[0];
    EXPECT_TRUE(goal.flags & 0x02);
    EXPECT_EQ((goal.flags & 0x04) != 0, p > o);
    EXPECT_EQ((goal.flags & 0x08) != 0, p > o);
    if (p > o) {
        EXPECT_FLOAT_EQ(goal.best, p);
    } else {
        EXPECT_EQ(goal.failures, 1);
    }
    const int32_t flags = goal.flags;

    // Option 2 plays the type again: results cleared, goals kept.
    m_game->SendEvent(tCGHash("MSG_BUTTON_OPTION_2"), nullptr);
    EXPECT_EQ(c->Side(0).count, 0);
    EXPECT_EQ(c->Side(1).count, 0);
    EXPECT_EQ(c->goals[0].flags, flags);
    EXPECT_NE(std::string(m_game->GetFlowStateName()).find("Challenge"), std::string::npos);

    // Through quits: save asked, current challenge -1, exit flag.
    tTWGameEntity::SetState(m_game, tTWGameEntityState_ChallengeShowOverallResult::GetInstance());
    m_game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
    // The quit waits for the AI worker to drop the plan it may be making.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_game->IsExitRequested() && std::chrono::steady_clock::now() < deadline) {
        CGComponentControl_TickAll(1.0f / 60.0f, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(m_game->IsExitRequested());
    EXPECT_STREQ(m_game->GetFlowStateName(), "ChallengeExitGame");
    EXPECT_EQ(challenges->GetCurrentNumber(), -1);

    // The saved block reads back to equal records.
    std::vector<uint8_t> image(tTWChallengeComponent::kChunkSize), again(tTWChallengeComponent::kChunkSize);
    challenges->Write(image.data(), uint32_t(image.size()));
    challenges->ResetAll();
    ASSERT_TRUE(challenges->Read(image.data(), uint32_t(image.size())));
    challenges->Write(again.data(), uint32_t(again.size()));
    EXPECT_EQ(image, again);
    EXPECT_EQ(challenges->GetChallenge(1)->goals[0].flags, flags);
}

TEST_F(MatchUpFlowTest, AMatchPlayRoundShowsEachHoleAndIsJudgedOnceAtTheLastCard)
{
    const tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
    EXPECT_EQ(rules.m_sessionKind, 1);
    EXPECT_EQ(rules.m_matchUp, 1);
    ASSERT_TRUE(m_game->GetRound()->IsMatchPlay());
    ASSERT_EQ(m_game->GetGolferList()->GetGolferCount(), 2);
    int turns = 0;
    const bool reached = RunUntil("ChallengeShowOverallResult", &turns);
    std::string trail;
    for (const std::string& s : states)
        trail += s + " ";
    ASSERT_TRUE(reached) << trail;

    // A fly-by before each hole and the card after it, until the match is
    // decided (a tied one goes on past the ninth).
    const std::vector<std::string>& log = entered;
    trail.clear();
    for (const std::string& s : log)
        trail += s + " ";
    const auto count = [&](const char* name) { return std::count(log.begin(), log.end(), name); };
    const tTWRoundComponent* round = m_game->GetRound();
    EXPECT_TRUE(round->IsRoundOver());
    const auto holes = count("MatchUpShowScoreboard");
    EXPECT_GE(holes, 5) << trail;
    EXPECT_EQ(holes, round->GetHoleIndex() + (round->IsPlayoff() ? 1 : 0)) << trail;
    EXPECT_EQ(count("MatchUpFlyBy"), holes) << trail;
    EXPECT_EQ(count("MatchUpStartHole"), holes) << trail;
    EXPECT_EQ(log[log.size() - 2], "MatchUpShowScoreboard") << trail;
    EXPECT_EQ(count("ChallengeTypeBegin"), 0) << "no skill contest";

    // The opponent is only watched: every stroke of his is a received plan.
    EXPECT_EQ(localOpponentTurns, 0);
    tTWShotListComponent* shots = m_game->GetShotList();
    const int32_t opponentIndex = m_game->GetGolferList()->GetGolfer(1)->GetGolferIndex();
    int opponentStrokes = 0;
    for (size_t i = 0; i < shots->GetCount(); ++i)
        if (shots->GetShot(i).m_golfer == opponentIndex) {
            ++opponentStrokes;
            EXPECT_TRUE(shots->GetShot(i).HasFlag(tTWShotInstance::kFlagReceived));
        }
    EXPECT_GT(opponentStrokes, 0);
    tTWChallengeComponent::tChallenge* c = challenges->GetChallenge(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Side(0).count, turns);
    EXPECT_EQ(c->Side(1).count, opponentStrokes);

    // Judged once, from the round's sides.
    const tTWRoundComponent::tSide* mine = m_game->GetRound()->GetSide(m_game->GetGolferList()->GetGolfer(0)->GetRoundLink());
    ASSERT_NE(mine, nullptr);
    const tTWRoundComponent::tSide& theirs = round->GetSideRecord(mine == &round->GetSideRecord(0) ? 1 : 0);
    const auto& goal = c->goals[tTWChallengeComponent::kMatchUp];
    EXPECT_TRUE(goal.flags & 0x02);
    EXPECT_EQ(judgedEarly, 0);
    const bool won = mine->total > theirs.total;
    EXPECT_EQ((goal.flags & 0x04) != 0, won) << mine->total << " to " << theirs.total;
    if (won) {
        EXPECT_FLOAT_EQ(goal.bestMatchUp, float(mine->total));
    } else {
        EXPECT_EQ(goal.failures, 1);
    }

    // Through leaves by MatchUpExitGame: no session kind, no match-up flag.
    m_game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_game->IsExitRequested() && std::chrono::steady_clock::now() < deadline) {
        CGComponentControl_TickAll(1.0f / 60.0f, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_STREQ(m_game->GetFlowStateName(), "MatchUpExitGame");
    EXPECT_EQ(rules.m_sessionKind, 0);
    EXPECT_EQ(rules.m_matchUp, 0);
    EXPECT_EQ(challenges->GetCurrentNumber(), -1);
}

// A restart from the pause menu sets the challenge up again: both sides'
// results and the cards are cleared, the same challenge plays from its
// start, and no computer plan runs under it.
TEST_F(ChallengeFlowTest, ARestartStartsTheSameChallengeAgainWithItsResultsAndCardsCleared)
{
    int turns = 0;
    ASSERT_TRUE(RunUntil("ChallengeWaitForShot", &turns));
    ASSERT_GE(turns, 1);
    tTWChallengeComponent::tChallenge* c = challenges->GetCurrentChallenge();
    ASSERT_NE(c, nullptr);
    ASSERT_GE(c->Side(0).count, 1);
    tTWGolferEntity* player = m_game->GetGolferList()->GetGolfer(0);
    ASSERT_GE(m_game->GetShotList()->GetCount(), 1u);
    EXPECT_TRUE(m_game->SendEvent(tCGHash("MSG_RESTART_GAME"), nullptr));
    entered.clear();
    ASSERT_TRUE(RunUntil("ChallengeStart", &turns));
    EXPECT_EQ(challenges->GetCurrentNumber(), 1);
    ASSERT_EQ(challenges->GetCurrentChallenge(), c);
    EXPECT_EQ(c->GetType(), tTWChallengeComponent::kDriving);
    EXPECT_EQ(c->Side(0).count, 0);
    EXPECT_EQ(c->Side(1).count, 0);
    EXPECT_EQ(c->holeIndex, 0);
    EXPECT_EQ(player->GetCardComponent()->GetTotalStrokes(true), 0);
    EXPECT_EQ(m_game->GetShotList()->GetCount(), 0u);
    EXPECT_NE(std::find(entered.begin(), entered.end(), "Restart2"), entered.end());
}

// The match-up's opponent plays at the strength its challenge gives, not at
// the computer level of the rules.
TEST_F(MatchUpFlowTest, TheOpponentPlaysAtItsChallengesStrength)
{
    const tTWChallengeDB::tChallenge* def =
        tTWChallengeDB::Get()->FindStage(1)->GetChallengeMode()->FindChallengeByType(tTWChallengeComponent::kMatchUp);
    ASSERT_NE(def, nullptr);
    const float* preset = tTWChallengeDB::Get()->GetAIStrength(tTWSettingsEntity::GetGameSettings().m_skillLevel);
    ASSERT_NE(preset[0], def->aiStrength[0]) << "the demo challenge must differ from the preset";
    tTWGolferAIComponent* ai = m_game->GetGolferList()->GetGolfer(1)->GetComponent<tTWGolferAIComponent>();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->GetSkill().tee, def->aiStrength[0]);
    EXPECT_EQ(ai->GetSkill().green, def->aiStrength[2]);
    EXPECT_EQ(ai->GetSkill().driveDistance, def->aiDriveDistance);
    // A start from the result screen refills it from the definition again.
    ai->SetSkill(tTWGolferAISkill());
    challenges->StartChallenge(1, tTWChallengeComponent::kMatchUp, -1, false);
    EXPECT_EQ(ai->GetSkill().tee, def->aiStrength[0]);
    EXPECT_STREQ(m_game->GetFlowStateName(), "ChallengeStart");
}
