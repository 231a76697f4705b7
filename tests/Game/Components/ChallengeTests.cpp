// The challenge component: start locators, shot measures, a skill contest's
// result and goal flags, failures, the completion step's unlocks, the turn
// order and the save chunk.

#include "Game/Components/CareerFixture.h"

#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"

#include <cstring>
#include <vector>

namespace {

using tChallenge = tTWChallengeComponent::tChallenge;

// Adds helpers that play whole contests through the public calls, so goals, failures and unlocks
// come from the component's own completion step and are not set by hand.
class ChallengeTest : public CareerTest {
protected:
    // Plays a skill contest: nine shots a side, the player's values then the opponent's.
    void Contest(int stage, int type, float player, float opponent)
    {
        Challenges()->StartChallenge(stage, type, 0, false);
        for (int h = 0; h < 9; ++h) {
            Challenges()->RecordShot(0, player);
            Challenges()->RecordShot(1, opponent);
            // Advances only after both sides have recorded, which keeps the two result counts
            // level at the end of each hole.
            Challenges()->AdvanceHole();
        }
    }
    // Completes all four goals of a stage. Driving is won by the larger value, 200 against 100,
    // while approach and putting are won by the smaller, 1 against 2. The match-up comes last
    // because it becomes available after the three skill goals.
    void WinAll(int stage)
    {
        for (int type = 0; type < 3; ++type)
            Contest(stage, type, type == 0 ? 200.0f : 1.0f, type == 0 ? 100.0f : 2.0f);
        Challenges()->StartChallenge(stage, 3, 0, false);
        Challenges()->RecordMatchUpResult(2, 0);
    }
};

// The prefix is compared without regard to case and must be followed by the end of the name or an
// underscore, so CDriving2 fails while CDriving_2 passes. A null name is no match.
TEST_F(ChallengeTest, LocatorsMatchTheirTypesPrefixThenNothingOrUnderscore)
{
    struct Case {
        const char* name;
        int type;
        bool match;
    };
    const Case cases[] = {
        {"CDriving", 0, true},   {"CDriving_2", 0, true}, {"cdriving_a", 0, true},  {"CDrivingX", 0, false},
        {"CDriving2", 0, false}, {"CApproach_1", 1, true}, {"CApproach", 0, false}, {"CPutting", 2, true},
        {"CPutting_", 2, true},  {"CDriv", 0, false},     {"CPutting", 3, false},  {nullptr, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tTWChallengeComponent::MatchesLocator(c.name, c.type), c.match) << (c.name ? c.name : "null");
    const char* names[] = {"Tee", "CDrivingX", "CDriving_2", "CApproach"};
    // Just one of the four names fits type 0, so each seed must give index 2. This holds the
    // filter steady whatever the random draw is.
    for (uint32_t seed = 0; seed < 5; ++seed) {
        PXRandom_SetSeed(seed);
        EXPECT_EQ(tTWChallengeComponent::PickLocator(names, 4, 0), 2);
    }
    // No name here fits putting, and -1 reports that nothing was found.
    EXPECT_EQ(tTWChallengeComponent::PickLocator(names, 4, 2), -1);
}

TEST_F(ChallengeTest, StartsFromLocatorsOrTheTeeAndReferenceDistances)
{
    Challenges()->StartChallenge(1, 1, 0, false);
    const char* names[] = {"CApproach_1"};
    const pvector positions[] = {pvector(0, 0, 0)};
    tTWChallengeComponent::tHoleInfo holes[9];
    for (int i = 0; i < 9; ++i) {
        holes[i].tee = pvector(1000, 0, 0);
        holes[i].pin = pvector(0, 300 + float(i), 400);
        // Even holes get one locator at the origin and odd holes get none, so both ways of
        // choosing a start run in the same call.
        if (i % 2 == 0) {
            holes[i].locatorNames = names;
            holes[i].locatorPositions = positions;
            holes[i].locatorCount = 1;
        }
    }
    Challenges()->PrepareStarts(holes);
    tChallenge* c = Challenges()->GetCurrentChallenge();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->startsNeeded);
    EXPECT_TRUE(c->startSet[0]);
    EXPECT_FALSE(c->startSet[1]);
    // Hole 0 starts at the locator: from the origin to the pin at (0, 300, 400) is 500.
    EXPECT_FLOAT_EQ(c->reference[0], 500.0f);
    // Hole 1 has no locator, so its reference is measured from the tee at (1000, 0, 0) to the pin
    // at (0, 301, 400).
    EXPECT_NEAR(c->reference[1], std::sqrt(1000.0f * 1000.0f + 301.0f * 301.0f + 400.0f * 400.0f), 0.01f);
    // The opponent's slot is already filled with the reference distance before a shot is recorded.
    EXPECT_FLOAT_EQ(c->Side(1).slots[0].value, 500.0f);
    // Measures: holed 0, penalty the reference, else the distance to the pin.
    const pvector pin(0, 0, 0), tee(3000, 0, 0), ball(0, 40, 30);
    // The two flags are holed and penalty, followed by the reference distance. The ball at (0, 40,
    // 30) lies 50 from the pin, which is what the putting case returns when neither flag is set.
    EXPECT_EQ(tTWChallengeComponent::MeasureFinal(1, ball, tee, pin, true, false, 900.0f), 0.0f);
    EXPECT_EQ(tTWChallengeComponent::MeasureFinal(1, ball, tee, pin, false, true, 900.0f), 900.0f);
    EXPECT_FLOAT_EQ(tTWChallengeComponent::MeasureFinal(2, ball, tee, pin, false, false, 900.0f), 50.0f);
    // Driving counts distance from the tee, where more is better, so a penalty scores 0 here and
    // not the reference.
    EXPECT_EQ(tTWChallengeComponent::MeasureFinal(0, ball, tee, pin, false, true, 900.0f), 0.0f);
    EXPECT_FLOAT_EQ(tTWChallengeComponent::MeasureFinal(0, pvector(0, 0, 0), tee, pin, false, false, 0.0f), 3000.0f);
    // This ball is about 10.3 from the pin yet reads 0, while the next one, at exactly 10, reads
    // its full distance. The zero is therefore not decided by straight-line distance alone.
    EXPECT_EQ(tTWChallengeComponent::MeasureLive(1, pvector(5, 0, 9), tee, pin), 0.0f);
    EXPECT_FLOAT_EQ(tTWChallengeComponent::MeasureLive(1, pvector(6, 0, 8), tee, pin), 10.0f);
}

// Each case plays nine holes and checks the turn order before every shot. Driving needs the larger
// total and the other two types the smaller, and equal totals count as a loss for the player.
TEST_F(ChallengeTest, NineResultsASideDecideTheGoalAndATieLoses)
{
    struct Case {
        int type;
        float player, opponent;
        bool won;
    };
    const Case cases[] = {
        {0, 25000.0f, 24000.0f, true},  {0, 24000.0f, 24000.0f, false}, {0, 23000.0f, 24000.0f, false},
        {1, 300.0f, 400.0f, true},      {1, 400.0f, 400.0f, false},     {2, 90.0f, 50.0f, false},
    };
    for (const Case& c : cases) {
        // Failures and best values stay on the goal between contests, so each case needs a reset
        // for the counts below to be exactly 0 or 1.
        Challenges()->ResetAll();
        Challenges()->StartChallenge(1, c.type, 0, false);
        tChallenge* rec = Challenges()->GetCurrentChallenge();
        for (int h = 0; h < 9; ++h) {
            EXPECT_EQ(Challenges()->DecideNextShot(), tTWChallengeComponent::kPlayerShoots) << h;
            Challenges()->RecordShot(0, c.player);
            EXPECT_EQ(Challenges()->DecideNextShot(), tTWChallengeComponent::kOpponentShoots);
            EXPECT_EQ(rec->goals[c.type].flags & 0x02, 0) << "judged only after nine a side";
            Challenges()->RecordShot(1, c.opponent);
            // The ninth hole reports that all is complete straight after the opponent's shot,
            // before AdvanceHole is called.
            EXPECT_EQ(Challenges()->DecideNextShot(),
                      h < 8 ? tTWChallengeComponent::kHoleComplete : tTWChallengeComponent::kAllComplete);
            Challenges()->AdvanceHole();
        }
        const auto& goal = rec->goals[c.type];
        EXPECT_EQ(rec->Side(0).count, 9);
        EXPECT_TRUE(goal.flags & 0x02);
        // Bit 0x02 marks the contest as judged whatever the result, while 0x04 and 0x08 appear
        // only with a win.
        EXPECT_EQ((goal.flags & 0x04) != 0, c.won) << c.type << " " << c.player;
        EXPECT_EQ((goal.flags & 0x08) != 0, c.won);
        if (c.won) {
            // The best value is the sum over nine holes, not an average: 300 a hole in approach
            // gives 2700.
            EXPECT_FLOAT_EQ(goal.best, c.player * 9);
        }
        EXPECT_EQ(goal.failures, c.won ? 0 : 1);
        // A tenth shot is not counted.
        Challenges()->RecordShot(0, 1.0f);
        EXPECT_EQ(rec->Side(0).count, 9);
    }
    // A retry clears the type's results and keeps the goals.
    Challenges()->StartChallenge(1, 0, -1, true);
    Contest(1, 0, 300.0f, 200.0f);
    // Copied out before the retry, because the goal is read again through the record afterwards
    // and must still hold the same value.
    const float best = Challenges()->GetChallenge(1)->goals[0].best;
    Challenges()->StartChallenge(1, 0, -1, true);
    const tChallenge* rec = Challenges()->GetChallenge(1);
    // Results are indexed by type and then by side, and the retry empties both sides.
    EXPECT_EQ(rec->results[0][0].count, 0);
    EXPECT_EQ(rec->results[0][1].slots[3].set, 0);
    EXPECT_EQ(rec->goals[0].best, best);
    EXPECT_TRUE(rec->goals[0].flags & 0x04);
    EXPECT_EQ(tTWSettingsEntity::GetPlayerSettings(1)->m_inputPort, -1);
}

// A goal lost three times is passed, which is kept apart from being won. Flag 0x10 appears at the
// third loss, not before.
TEST_F(ChallengeTest, AThirdFailurePassesTheGoalAndALaterWinCountsOnce)
{
    for (int i = 0; i < 3; ++i) {
        Contest(1, 0, 100.0f, 200.0f);
        EXPECT_EQ((Challenges()->GetChallenge(1)->goals[0].flags & 0x10) != 0, i == 2) << i;
        EXPECT_EQ(Challenges()->IsGoalPassed(), i == 2);
    }
    Contest(1, 0, 300.0f, 200.0f);
    const tChallenge* c = Challenges()->GetChallenge(1);
    // 0x14 is the passed bit 0x10 together with the won bit 0x04, so the later win leaves the
    // earlier mark in place. The goal still counts as one completed goal, with either argument.
    EXPECT_EQ(c->goals[0].flags & 0x14, 0x14);
    EXPECT_EQ(c->CountCompletedGoals(true), 1);
    EXPECT_EQ(c->CountCompletedGoals(false), 1);
    EXPECT_EQ(c->GetGoalState(0), 2);
    // Three done open the match-up.
    EXPECT_FALSE(c->IsGoalAvailable(3));
    Contest(1, 1, 1.0f, 2.0f);
    // Driving and approach are done at this point. Two completed goals are not enough, and the
    // putting win below makes the third.
    EXPECT_FALSE(c->IsGoalAvailable(3));
    Contest(1, 2, 1.0f, 2.0f);
    EXPECT_TRUE(c->IsGoalAvailable(3));
}

TEST_F(ChallengeTest, FourGoalsOpenTheNextStageCoursePracticeAndTournament)
{
    EXPECT_TRUE(Challenges()->GetChallenge(1)->IsGoalAvailable(0)) << "stage 1 is open in the database";
    EXPECT_FALSE(Challenges()->GetChallenge(2)->IsGoalAvailable(0));
    EXPECT_FALSE(Challenges()->IsPracticeUnlocked(2));
    EXPECT_TRUE(tTWCourseDB::Get()->FindCourse(2)->IsLocked());
    // Stage 2 is still locked here, but StartChallenge does not check availability, so the test
    // can complete it directly.
    WinAll(2);
    const tChallenge* two = Challenges()->GetChallenge(2);
    EXPECT_TRUE(two->IsComplete(false));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Challenges()->GetChallenge(3)->IsGoalAvailable(i)) << i;
    // Opening a stage opens its three skill goals only; its match-up still waits for them.
    EXPECT_FALSE(Challenges()->GetChallenge(3)->IsGoalAvailable(3));
    // Winning stage 2 unlocks that stage's own course, not the course of the newly opened stage 3.
    EXPECT_FALSE(tTWCourseDB::Get()->FindCourse(2)->IsLocked());
    EXPECT_TRUE(tTWCourseDB::Get()->FindCourse(3)->IsLocked());
    EXPECT_TRUE(Challenges()->IsPracticeUnlocked(2));
    EXPECT_TRUE(Challenges()->IsTournamentNewlyUnlocked());
    EXPECT_TRUE(Tournaments()->IsTournamentUnlocked(2));
    int n = 0;
    const int32_t* awards = Challenges()->GetLastAwards(&n);
    ASSERT_GE(n, 1);
    EXPECT_EQ(awards[0], 5);
    // Stage 12 opens no stage and no course, but its practice.
    WinAll(12);
    EXPECT_TRUE(Challenges()->IsPracticeUnlocked(12));
    EXPECT_TRUE(tTWCourseDB::Get()->FindCourse(12)->IsLocked());
    EXPECT_EQ(Challenges()->GetChallenge(13), nullptr);
    // A match-up lost counts a failure; won it stores the best score.
    Challenges()->StartChallenge(4, 3, 0, false);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_matchUp, 1);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_sessionKind, 1);
    // A level score of 1 to 1 counts as a loss, the same rule as in the skill contests.
    Challenges()->RecordMatchUpResult(1, 1);
    EXPECT_EQ(Challenges()->GetChallenge(4)->goals[3].failures, 1);
    Challenges()->RecordMatchUpResult(3, 1);
    // Stores the player's own score of 3, not the margin of 2.
    EXPECT_FLOAT_EQ(Challenges()->GetChallenge(4)->goals[3].bestMatchUp, 3.0f);
    // No record: nothing to decide.
    Challenges()->ClearCurrentChallenge();
    EXPECT_EQ(Challenges()->DecideNextShot(), tTWChallengeComponent::kNoChange);
}

TEST_F(ChallengeTest, SaveChunkReadsBackEqualRecordsAndResetsBadOnes)
{
    WinAll(1);
    // Approach is won by the smaller value, so 5 against 1 leaves a failure on stage 2. That gives
    // the chunk a second record with different content.
    Contest(2, 1, 5.0f, 1.0f);
    tTWChallengeComponent* cc = Challenges();
    uint8_t image[tTWChallengeComponent::kChunkSize];
    ASSERT_EQ(cc->Write(image, sizeof image), 8269u);
    cc->ResetAll();
    // Shows that the reset really emptied the record, so the checks after Read can pass only on
    // data from the image.
    EXPECT_FALSE(cc->GetChallenge(1)->IsComplete(false));
    ASSERT_TRUE(cc->Read(image, sizeof image));
    EXPECT_TRUE(cc->GetChallenge(1)->IsComplete(false));
    EXPECT_EQ(cc->GetChallenge(2)->GetType(), 1);
    EXPECT_EQ(cc->GetChallenge(2)->goals[1].failures, 1);
    EXPECT_TRUE(cc->GetChallenge(2)->startsNeeded);
    EXPECT_TRUE(cc->IsPracticeUnlocked(1));
    std::vector<uint8_t> again(sizeof image);
    cc->Write(again.data(), uint32_t(again.size()));
    // Writing the restored state must give the same bytes, which catches a saved field that Read
    // drops or changes even if no check above looks at it.
    EXPECT_EQ(std::memcmp(image, again.data(), sizeof image), 0);
    // Wrong size: refused, state kept.
    EXPECT_FALSE(cc->Read(image, 8268));
    EXPECT_TRUE(cc->GetChallenge(1)->IsComplete(false));
    // Out-of-range fields reset their record only.
    struct Case {
        uint32_t offset;
        uint8_t value;
    };
    // Each pair puts one out-of-range byte into the first record. Read still succeeds, stage 1
    // falls back to a stage id of -1 with its goal not won, and stage 2 keeps its failure.
    for (const Case c : {Case{8, 10}, Case{16, 10}, Case{16 + 4 + 4, 2}, Case{624, 0x20}, Case{0, 13}, Case{12, 2}}) {
        // A fresh copy for each case, so that only one byte is wrong at a time.
        std::vector<uint8_t> bad(image, image + sizeof image);
        bad[c.offset] = c.value;  // in record 1
        ASSERT_TRUE(cc->Read(bad.data(), uint32_t(bad.size())));
        EXPECT_EQ(cc->GetChallenge(1)->GetStageId(), -1) << c.offset;
        EXPECT_EQ(cc->GetChallenge(1)->goals[0].flags & 0x04, 0) << c.offset;
        EXPECT_EQ(cc->GetChallenge(2)->goals[1].failures, 1) << c.offset;
    }
    std::vector<uint8_t> bad(image, image + sizeof image);
    bad[8256] = 7;
    // The last byte of the chunk. The value 2 is not accepted as a flag and leaves
    // everything-unlocked off.
    bad[8268] = 2;
    ASSERT_TRUE(cc->Read(bad.data(), uint32_t(bad.size())));
    EXPECT_TRUE(cc->IsPracticeUnlocked(1)) << "the database's open practice";
    EXPECT_FALSE(cc->IsAllUnlocked());
}

}  // namespace
