// The course selection screen: its option rows and their arrows, the course
// carousel, locked and downloaded courses, and how entering the screen
// treats the selection; in a challenge or tournament the career's stages,
// the stage's challenges and the start of either.

#include "../DB/DBTestFolder.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWControllerSlot.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenCourseSelection.h"
#include "Game/FrontEnd/TWScreenGolferMenu.h"
#include "Game/settings/TWGameSettings.h"

#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using tCS = tScreenCourseSelectionMenu;

// Drives the course selection screen by calling its handlers directly and reads the outcome from
// the screen's data sources and the shared game settings. The base fixture loads three courses,
// the second of them locked, and hooks the round start to count it here; the career fixture adds
// two stages, a session and a named player. A start takes two steps: Continue or ChallengeAction
// leaves a request, and OnPostReadInput carries it out, so the tests call both before they read
// this counter. Databases, settings and menu manager are shared between tests, so each TearDown
// clears or restores what its SetUp touched.
int g_courseSelTestRounds = 0;
// The hook is a plain function without a context argument, so the count has to live in a global.
void CourseSelTestStartRound()
{
    ++g_courseSelTestRounds;
}

class CourseSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Open());
        // Taken before the settings are reset to their defaults below, so TearDown can hand back
        // what was there before the test.
        m_settings = tTWSettingsEntity::GetGameSettings();
        tTWCourseDB::Get()->Clear();
        const std::string file = m_folder.File(
            "cs_courses.xml",
            "<CourseDB>"
            "<Course id=\"1\" name=\"course_a\" path=\"brookmoor\" locked=\"false\"/>"
            "<Course id=\"2\" name=\"course_b\" path=\"brookmoor\" locked=\"true\"/>"
            "<Course id=\"13\" name=\"course_c\" path=\"brookmoor\" locked=\"false\"/>"
            "</CourseDB>");
        ASSERT_TRUE(tTWCourseDB::Get()->Load(file.c_str()));
        tMLMenuManager::Get()->Reset();
        // Screen and Carousel read through the data sources made here, so this has to come before
        // the first read of either.
        ASSERT_TRUE(ScreenController_CreateDataSources());
        FrontEnd_SetStartRoundHook(&CourseSelTestStartRound);
        g_courseSelTestRounds = 0;
        // Each test begins with default settings; the weather test relies on this for its start at
        // 0.
        tTWSettingsEntity::GetGameSettings() = tTWGameSettings();
    }
    void TearDown() override
    {
        FrontEnd_SetStartRoundHook(nullptr);
        // The unlock switch is static and one test turns it on, so it is turned off here for
        // whatever runs next.
        tTWCourseDB::SetUnlockAll(false);
        tTWCourseDB::Get()->Clear();
        tTWSettingsEntity::GetGameSettings() = m_settings;
        tMLMenuManager::Get()->Reset();
        m_folder.Close();
    }
    static int32_t Screen(uint32_t id) { return tCS::GetDS()->Vars().GetInt(id); }
    // Holds the values of the course that FillCarousel filled last, so a test fills the index it
    // wants before it reads.
    static int32_t Carousel(uint32_t id) { return tCS::GetCoursesDS()->Vars().GetInt(id); }
    // A forward entry runs OnOpen and then gains focus; a step back only gains focus, which leaves
    // the selected course as it was.
    static void Enter(bool steppedBack)
    {
        if (!steppedBack)
            tCS::OnOpen();
        tCS::OnGainFocus(steppedBack);
    }
    tDBTestFolder m_folder;
    tTWGameSettings m_settings;
};

TEST_F(CourseSelectionTest, OnlyTheCursorRowsArrowsAreLiveAndTheWeatherRowStopsAtItsEnds)
{
    Enter(false);
    // The cases form a chain, each starting from the weather the one before left: 0, 0, 1, 2, 2,
    // 1. The sign of step picks the arrow, and step 0 only checks the state after entry.
    struct Case {
        int32_t step;
        int32_t weather;
        int32_t incDisabled, decDisabled;
    };
    // From the default clear sky: left stops, right twice reaches overcast
    // and stops there.
    const Case cases[] = {{0, 0, 0, 1}, {-1, 0, 0, 1}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 2, 1, 0}, {-1, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        if (c.step > 0)
            tCS::IncOption(0, 0, 0);
        if (c.step < 0)
            tCS::DecOption(0, 0, 0);
        EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_weather, c.weather);
        EXPECT_EQ(Screen(tCS::kIncDisabled1), c.incDisabled);
        EXPECT_EQ(Screen(tCS::kDecDisabled1), c.decDisabled);
        // Increase and decrease flags alternate, so each row takes two ids: row 3 has its increase
        // flag at kIncDisabled1 + 6. The cursor stays on row 0, so both arrows of the other rows
        // must be disabled.
        for (int32_t row = 1; row < tCS::kOptionRows; ++row) {
            EXPECT_EQ(Screen(tCS::kIncDisabled1 + 2 * uint32_t(row)), 1) << row;
            EXPECT_EQ(Screen(tCS::kDecDisabled1 + 2 * uint32_t(row)), 1) << row;
        }
    }
    // Out-of-range rows do nothing.
    tCS::IncOption(8, 0, 0);
    tCS::IncOption(-1, 0, 0);
    tCS::OptionRowAction(9, 0, 0);
    EXPECT_EQ(tCS::GetCursorRow(), 0);
}

TEST_F(CourseSelectionTest, HolesAboveSevenShowAsAllAndThePinRowIsOffInEventTypesButAHeldDirectionSteps)
{
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    for (int32_t mode : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(mode);
        // Fresh settings for each mode, so the pin position stepped to 1 in one pass does not
        // reach the next. Nine holes are set to go past the limit of 7.
        s = tTWGameSettings();
        s.m_gameMode = mode;
        s.m_holes = 9;
        s.m_holePosition = 0;
        tCS::OnGainFocus(true);
        EXPECT_EQ(tCS::GetOptionValue(7), 0) << "holes above 7 show as all";
        tCS::OptionRowAction(4, 0, 0);
        ASSERT_EQ(tCS::GetCursorRow(), 4);
        // Modes 1 to 3 switch the pin row's arrows off, while 0 and 5 leave the increase arrow on.
        // Its flag is at offset 8, two ids for each of the four rows before it.
        const bool off = mode >= 1 && mode <= 3;
        EXPECT_EQ(Screen(tCS::kIncDisabled1 + 8), off ? 1 : 0);
        // A held right on the row steps it whatever its arrows show.
        tMLMenuManager::Get()->SetSlotHeld(0, 0x2u);
        // Unlike the 0 that moved the cursor onto the row, 16 stands for a direction and acts on
        // the held buttons. The step from 0 to 1 also uses up the held bits, so one press does not
        // step twice.
        tCS::OptionRowAction(4, 16, 0);
        EXPECT_EQ(s.m_holePosition, 1);
        EXPECT_EQ(tMLMenuManager::Get()->GetSlotHeld(0), 0u);
        // Moves the cursor off row 4, so the next mode has to bring it there again.
        tCS::OptionRowAction(0, 0, 0);
    }
}

TEST_F(CourseSelectionTest, TheCarouselStopsAtItsEndsAStepBackKeepsTheSelectionAndAForwardEntryReturnsToTheFirst)
{
    Enter(false);
    EXPECT_EQ(tCS::GetSelectedCourse(), 0);
    tCS::StepCourse(-1);
    EXPECT_EQ(tCS::GetSelectedCourse(), 0) << "left at index 0 does nothing";
    tCS::FillCarousel(0);
    EXPECT_EQ(Carousel(tCS::kDisablePrev), 1);
    // Three steps over three courses: the index goes 0, 1, 2 and the last step has no effect.
    tCS::StepCourse(1);
    tCS::StepCourse(1);
    tCS::StepCourse(1);
    EXPECT_EQ(tCS::GetSelectedCourse(), 2);
    EXPECT_EQ(Screen(tCS::kCourseOn), 2);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_courseId, 13);
    tCS::FillCarousel(2);
    EXPECT_EQ(Carousel(tCS::kDisableNext), 1);
    EXPECT_EQ(Carousel(tCS::kCourseIsDLC), 1) << "course 13 is downloaded content";
    // One course, three numbers: index 2 in the carousel, id 13 in the settings and 3 in this
    // variable.
    EXPECT_EQ(Carousel(tCS::kCourseID), 3);
    tCS::FillCarousel(0);
    EXPECT_EQ(Carousel(tCS::kCourseIsDLC), 0);
    // Out-of-range carousel indexes do nothing; a direction is ignored.
    tCS::CourseAction(3, 0, 0);
    tCS::CourseAction(-1, 0, 0);
    tCS::CourseAction(0, 16, 0);
    EXPECT_EQ(tCS::GetSelectedCourse(), 2);
    Enter(true);
    EXPECT_EQ(tCS::GetSelectedCourse(), 2) << "a step back keeps the selection";
    Enter(false);
    EXPECT_EQ(tCS::GetSelectedCourse(), 0) << "a forward entry returns to the first";
    EXPECT_EQ(Screen(tCS::kNumCourses), 3);
}

TEST_F(CourseSelectionTest, ALockedCourseCannotContinueUnlessAllIsUnlockedAndContinueStartsTheRound)
{
    Enter(false);
    tCS::StepCourse(1);
    tCS::FillCarousel(1);
    EXPECT_EQ(Carousel(tCS::kCourseLocked), 1);
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 0);
    // On a locked course no request is left behind, so the OnPostReadInput that follows has
    // nothing to start.
    tCS::Continue(0, 0);
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 0);
    // Lifts the lock for all courses without changing the database entry. The row is filled again
    // afterwards so that its continue flag is worked out under the new rule.
    tTWCourseDB::SetUnlockAll(true);
    tCS::FillCarousel(1);
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 1);
    tCS::Continue(0, 0);
    // The request stands until OnPostReadInput takes it, which starts one round and clears the
    // flag, so a later call would not start a second.
    EXPECT_TRUE(tCS::IsContinueRequested());
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 1);
    EXPECT_FALSE(tCS::IsContinueRequested());
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_courseId, 2);
}

// Two stages: stage 1 on course 1 with an open tournament of two days and
// three open challenges (the match-up still locked), stage 2 on course 13
// with everything locked.
class CourseSelectionCareerTest : public CourseSelectionTest {
protected:
    void SetUp() override
    {
        // The base goes first: it opens the folder the career file is written to and loads courses
        // 1 and 13, which the stages name by courseid.
        CourseSelectionTest::SetUp();
        tTWChallengeDB::Get()->Clear();
        const std::string file = m_folder.File(
            "cs_challenges.xml",
            R"(<ChallengeDB>
              <Stage id="1" name="stage_1" courseid="1">
                <Tournament unlocked="true" Tee="Club">
                  <Day competitors="16" holes="1" wind="2" weather="1"/>
                  <Day competitors="8" holes="1" wind="3" weather="2"/>
                  <Objective condition="FinishInTop" value="3"/>
                </Tournament>
                <ChallengeMode unlocked="true">
                  <Challenge id="1" type="Driving" holes="Front 9" wind="Gale" weather="Cloudy" Tee="Club"/>
                  <Challenge id="2" type="Approach" holes="Front 9"/>
                  <Challenge id="3" type="Putting" holes="Front 9"/>
                  <Challenge id="4" type="Match-up" holes="Front 9"/>
                </ChallengeMode>
              </Stage>
              <Stage id="2" name="stage_2" courseid="13">
                <Tournament unlocked="false"><Day competitors="32" holes="1"/></Tournament>
                <ChallengeMode unlocked="false"><Challenge id="5" type="Driving"/></ChallengeMode>
              </Stage>
            </ChallengeDB>)");
        ASSERT_TRUE(tTWChallengeDB::Get()->Load(file.c_str()));
        // Career progress and the current event live in these shared components, so what an
        // earlier test left there is dropped.
        tTWSettingsEntity::GetChallengeComponent()->ResetAll();
        tTWSettingsEntity::GetTournamentComponent()->ResetAll();
        m_session = new tTWSessionEntity(tCGHash("TWSessionEntity"));
        m_session->GetOrCreateComponent<tTWSessionComponent>();
        // Both player settings are copied before the first gets its name, and TearDown writes them
        // back.
        for (int32_t i = 0; i < 2; ++i)
            m_players[i] = *tTWSettingsEntity::GetPlayerSettings(i);
        tTWSettingsEntity::GetPlayerSettings(0)->SetName("Ann");
    }
    void TearDown() override
    {
        // Kill alone does not remove the entity; the sweep over dead entities does, so the next
        // test can create its session under the same name.
        m_session->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        for (int32_t i = 0; i < 2; ++i)
            *tTWSettingsEntity::GetPlayerSettings(i) = m_players[i];
        tTWSettingsEntity::GetChallengeComponent()->ResetAll();
        tTWSettingsEntity::GetChallengeComponent()->ClearCurrentChallenge();
        tTWSettingsEntity::GetTournamentComponent()->ResetAll();
        tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()->m_eventId = -1;
        tTWChallengeDB::Get()->Clear();
        // Last, in reverse of SetUp, because it closes the folder and clears the courses.
        CourseSelectionTest::TearDown();
    }
    // The mode has to be set before the entry, which chooses between courses and stages and picks
    // the panel by it. The entry is a forward one, so the selection starts at the first.
    static void EnterAs(int32_t mode)
    {
        tTWSettingsEntity::GetGameSettings().m_gameMode = mode;
        Enter(false);
    }
    // Like Carousel, this reads the row filled last, here by FillChallenge.
    static int32_t Row(uint32_t id) { return tCS::GetChallengesDS()->Vars().GetInt(id); }
    tTWSessionEntity* m_session = nullptr;
    tTWControllerSlot m_players[2];
};

TEST_F(CourseSelectionCareerTest, TheCarouselWalksTheStagesAndMakesEachTheEventOnItsCourse)
{
    EnterAs(tTWGameSettings::kModeChallenge);
    EXPECT_TRUE(tCS::IsEventView());
    EXPECT_EQ(Screen(tCS::kNumCourses), 2);
    EXPECT_EQ(Screen(tCS::kChallengeVis), 1);
    EXPECT_EQ(Screen(tCS::kSettingsVis), 0);
    EXPECT_EQ(tTWSettingsEntity::GetEventId(), 1);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_courseId, 1);
    tCS::StepCourse(1);
    // The carousel now counts stages, so one step goes from course 1 to course 13 and passes over
    // course 2, which has no stage.
    EXPECT_EQ(tTWSettingsEntity::GetEventId(), 2);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_courseId, 13);
    tCS::StepCourse(1);
    EXPECT_EQ(tTWSettingsEntity::GetEventId(), 2) << "past the last stage nothing moves";
    // A round's carousel still walks the courses.
    EnterAs(tTWGameSettings::kModeRound);
    EXPECT_FALSE(tCS::IsEventView());
    // Three again, the number of courses, where the event view above counted two stages.
    EXPECT_EQ(Screen(tCS::kNumCourses), 3);
}

TEST_F(CourseSelectionCareerTest, AnOpenChallengeStartsWithTheComputerOpponentAndALockedOneDoesNothing)
{
    EnterAs(tTWGameSettings::kModeChallenge);
    // Status 1 marks an open challenge not yet met, 0 a locked one.
    struct Case {
        int32_t row;
        int32_t status;
    };
    // Three open goals untried, the match-up locked.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 0}}) {
        tCS::FillChallenge(c.row);
        EXPECT_EQ(Row(tCS::kStatus), c.status) << c.row;
    }
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 0) << "a challenge starts from its list, not from continue";

    // Row 3 is the locked match-up. Choosing it leaves no request, and the current number stays at
    // -1, which means no challenge is running.
    tCS::ChallengeAction(3, 0, 0);
    tCS::OnPostReadInput();
    EXPECT_FALSE(tCS::IsContinueRequested());
    EXPECT_EQ(g_courseSelTestRounds, 0);
    EXPECT_EQ(tTWSettingsEntity::GetChallengeComponent()->GetCurrentNumber(), -1);

    // Rows count from 0 and challenge ids from 1, so row 0 becomes current number 1.
    tCS::ChallengeAction(0, 0, 0);
    EXPECT_TRUE(tCS::IsContinueRequested());
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 1);
    tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
    EXPECT_EQ(challenges->GetCurrentNumber(), 1);
    ASSERT_NE(challenges->GetCurrentChallenge(), nullptr);
    EXPECT_EQ(challenges->GetCurrentChallenge()->GetType(), tTWChallengeComponent::kDriving);
    const tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
    EXPECT_EQ(rules.m_challengeKind, 0);
    // The file gives this challenge the wind Gale, which arrives in the rules as strength 3.
    EXPECT_EQ(rules.m_windStrength, 3) << "the challenge's own wind";
    EXPECT_EQ(rules.m_numPlayers, 2);
    // The human in slot 0, the computer opponent in slot 1.
    tTWSessionComponent* session = tTWSessionComponent::Get();
    ASSERT_NE(session, nullptr);
    // Only one human was named, so the second slot must have been filled by the start itself.
    EXPECT_EQ(session->CountTakenSlots(), 2);
    ASSERT_TRUE(session->GetSlot(0)->IsTaken() && session->GetSlot(1)->IsTaken());
    EXPECT_EQ(session->GetSlot(0)->GetControllerSlot()->m_isComputer, 0);
    EXPECT_STREQ(session->GetSlot(0)->GetControllerSlot()->m_name, "Ann");
    EXPECT_EQ(session->GetSlot(1)->GetControllerSlot()->m_isComputer, 1);
}

// The multiplayer menu's challenge has no list: continue starts the stage's
// first challenge.
TEST_F(CourseSelectionCareerTest, AMultiplayerChallengeContinuesIntoTheStagesFirstChallenge)
{
    // Set before the entry, which shows the settings panel in place of the challenge list when
    // this is 1.
    tTWSettingsEntity::GetGameSettings().m_sessionKind = 1;
    EnterAs(tTWGameSettings::kModeChallenge);
    EXPECT_EQ(Screen(tCS::kChallengeVis), 0);
    EXPECT_EQ(Screen(tCS::kSettingsVis), 1);
    tCS::FillCarousel(0);
    // With the same mode but a list on screen this flag is 0; here continue is the only way to
    // start.
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 1);
    tCS::Continue(0, 0);
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 1);
    tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
    EXPECT_EQ(challenges->GetCurrentNumber(), 1);
    ASSERT_NE(challenges->GetCurrentChallenge(), nullptr);
    EXPECT_EQ(challenges->GetCurrentChallenge()->GetType(), tTWChallengeComponent::kDriving);
}

TEST_F(CourseSelectionCareerTest, TheTournamentPanelShowsTheStageAndContinueStartsAnOpenTournament)
{
    EnterAs(tTWGameSettings::kModeTournament);
    EXPECT_EQ(Screen(tCS::kTournamentVis), 1);
    // Counted from the stage's Day elements, of which stage 1 has two.
    EXPECT_EQ(Screen(tCS::kTourLengthNum), 2);
    EXPECT_EQ(Screen(tCS::kTourHintVis), 0);
    EXPECT_EQ(Screen(tCS::kTourObjectiveCheck), 0);
    EXPECT_STREQ(tCS::GetDS()->Vars().GetString(tCS::kTourBestScore), "-");
    // The days' weather texts have consecutive ids, so an offset of 2 addresses the third day.
    EXPECT_STREQ(tCS::GetDS()->Vars().GetString(tCS::kTourWeather1 + 2), "") << "no third day";
    // Stage 2's tournament is locked: its hint shows and continue is refused.
    tCS::StepCourse(1);
    tCS::FillCarousel(1);
    EXPECT_EQ(Screen(tCS::kTourHintVis), 1);
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 0);
    tCS::Continue(0, 0);
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 0);
    // Back on stage 1, whose tournament is open, the same two calls that were refused above now
    // start a round.
    tCS::StepCourse(-1);
    tCS::FillCarousel(0);
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 1);
    tCS::Continue(0, 0);
    EXPECT_TRUE(tCS::IsStartPending());
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 1);
    tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent();
    ASSERT_NE(tournaments->GetCurrentTournament(), nullptr);
    EXPECT_EQ(tournaments->GetCurrentTournament()->stageId, 1);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_numPlayers, 1);
    // The first day has 16 competitors, yet a single slot is taken: the generated field lives in
    // the tournament and not in the session.
    EXPECT_EQ(tTWSessionComponent::Get()->CountTakenSlots(), 1);
}

// Stage 1's two-day tournament as the panel shows it, read through a small
// text table; best score and rank come from the tournament's record.
TEST_F(CourseSelectionCareerTest, TheTournamentPanelReadsTheStagesTextsAndTheRecordsBests)
{
    // Captures nothing, so it can serve as a plain function. It returns string literals, which
    // stay valid after the call, and null for a key that is not in the table.
    FrontEnd_SetTextLookup([](const char* key, bool) -> const char* {
        static const char* const kTexts[][2] = {
            {"stage_1", "Stage 1"}, {"days_n", "%d days"}, {"rank_3", "3rd"}, {"rank_48", "48th"},
            {"tournament_objective_met", "Met"}, {"tournament_objective_not_met", "Not met"}};
        for (const auto& t : kTexts)
            if (std::strcmp(key, t[0]) == 0)
                return t[1];
        return nullptr;
    });
    EnterAs(tTWGameSettings::kModeTournament);
    // Wrapped in std::string so that the comparisons below look at the characters and not at the
    // pointers.
    const auto text = [](uint32_t id) { return std::string(tCS::GetDS()->Vars().GetString(id)); };
    EXPECT_EQ(text(tCS::kTourName), "Stage 1");
    // The text for days_n is a format, filled with the number of days.
    EXPECT_EQ(text(tCS::kTourLength), "2 days");
    EXPECT_EQ(Screen(tCS::kTourLengthNum), 2);
    tTWTournamentComponent::tTournament* record = tTWSettingsEntity::GetTournamentComponent()->GetTournament(1);
    ASSERT_NE(record, nullptr);
    // No strokes show as a dash even when a place is known, as with 0 and 3. The last place with a
    // text is 48; 0, 49 and negative places give a dash, while a score such as 70 still shows.
    struct Case {
        int32_t strokes, position;
        bool met;
        const char* score;
        const char* rank;
    };
    for (const Case& c : {Case{0, 0, false, "-", "-"}, Case{0, 3, false, "-", "3rd"}, Case{281, 48, true, "281", "48th"},
                          Case{70, 49, true, "70", "-"}, Case{70, -3, false, "70", "-"}}) {
        SCOPED_TRACE(c.position);
        record->bestStrokes = c.strokes;
        record->bestPosition = c.position;
        // The unlocked bit is set in both cases, so the objective bit is the only difference
        // between them.
        record->flags = c.met ? tTWTournamentComponent::kObjectiveMet | tTWTournamentComponent::kUnlocked
                              : tTWTournamentComponent::kUnlocked;
        // The record was written directly, behind the screen's back, so the panel has to be told
        // to read it again.
        tCS::RefreshTournamentPanel();
        EXPECT_EQ(text(tCS::kTourBestScore), c.score);
        EXPECT_EQ(text(tCS::kTourBestRank), c.rank);
        EXPECT_EQ(Screen(tCS::kTourObjectiveCheck), c.met ? 1 : 0);
        EXPECT_EQ(text(tCS::kTourObjectiveCompleted), c.met ? "Met" : "Not met");
        EXPECT_EQ(Screen(tCS::kTourLeaderboardsVis), 0);
    }
    // The lookup is global and no TearDown resets it, so the test removes it here.
    FrontEnd_SetTextLookup(nullptr);
}

// Both leaderboard buttons go through the sign-in request, which succeeds at
// once here; the course selection's first selects the event's stage.
TEST_F(CourseSelectionCareerTest, TheLeaderboardButtonsOpenTheLeaderboardsOfTheSelectedStage)
{
    tMLScreen* boards = tMLScreen::Find("//MenuLib/Main/leaderboards", true);
    ASSERT_NE(boards, nullptr);
    // Both binds come before the loop, which looks the two buttons' actions up by path and
    // requires each to exist.
    tCS::BindScreen();
    GolferMenus_Bind();
    EnterAs(tTWGameSettings::kModeTournament);
    tCS::StepCourse(1);
    ASSERT_EQ(tTWSettingsEntity::GetEventId(), 2);
    // Starts at stage 1 while the screen has stage 2 selected, so a change made by a button can be
    // told from the old value.
    tScreenLeaderboard::SetTournament(1);
    tMLMenuManager* menus = tMLMenuManager::Get();
    // Kind 0 is an activation, and kind 1 must neither open the screen nor touch the stage. The
    // stage carries over between cases: the golfer menu opens with the old 1, the course selection
    // sets 2, and 2 then remains.
    struct Case {
        const char* action;
        int32_t kind;
        bool opens;
        int32_t stage;
    };
    // Only activation acts; the golfer menu's shows the stage selected last.
    for (const Case& c : {Case{"//Menulib/Main/course_selection_menu/selleaderboard", 1, false, 1},
                          Case{"//Menulib/Main/golfer_menu/openleaderboards", 0, true, 1},
                          Case{"//Menulib/Main/course_selection_menu/selleaderboard", 0, true, 2},
                          Case{"//Menulib/Main/golfer_menu/openleaderboards", 1, false, 2}}) {
        SCOPED_TRACE(std::string(c.action) + " kind " + std::to_string(c.kind));
        // Empties the queue for each case, so a count of 1 can only come from the call below.
        menus->Reset();
        tMLActionFunc* f = tMLActionFunc::Find(c.action, false);
        ASSERT_NE(f, nullptr);
        MLFunc_Call(f, nullptr, nullptr, c.kind, 0);
        // Gives back the reference from Find, as each pass looks its action up anew.
        f->DropRef();
        EXPECT_EQ(menus->GetQueuedCount(), c.opens ? 1 : 0);
        EXPECT_EQ(menus->GetQueued(0), c.opens ? boards : nullptr);
        EXPECT_EQ(tScreenLeaderboard::GetStageId(), c.stage);
    }
    // The stage is static and no fixture restores it, so it goes back to 1 here.
    tScreenLeaderboard::SetTournament(1);
    menus->Reset();
    boards->Release();
}

}  // namespace
