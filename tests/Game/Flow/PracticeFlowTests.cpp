// Practice and training through the game entity's real loop on brookmoor:
// browsing the holes from the tee and from elsewhere, accepts on points out
// of play ignored, a practice shot and the mulligan's kept ball, holing out;
// then training's attempts one after another.

#include "Game/Golfer/GolferFixture.h"

#include "Game/Components/TWRoundComponent.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenPause.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "PXSnd.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class PracticeFlowTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        TWInput_CreateAll();
        Track(new tTWSoundManagerEntity(tCGHash("SoundManager")));
        auto* session = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        tTWControllerSlot human;
        human.m_controllerType = 3;
        human.SetName("Ann");
        session->GetOrCreateComponent<tTWSessionComponent>()->JoinSlot(0, nullptr, &human, true);
        m_settings = tTWSettingsEntity::GetGameSettings();
        TWHUD_GetRequests() = tTWHUDRequests{};
        ScreenPause_SetPracticeMulligan(false);
    }
    void TearDown() override
    {
        tTWSettingsEntity::GetGameSettings() = m_settings;
        TWHUD_GetRequests() = tTWHUDRequests{};
        ScreenPause_SetPracticeMulligan(false);
        ShippedCourseRoundTest::TearDown();
    }
    void MakeGame(int32_t mode)
    {
        tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
        rules.m_gameMode = mode;
        rules.m_numPlayers = 1;
        rules.m_windStrength = 0;
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
        m_game->m_forceSkip = 1;
        m_game->m_forceSkipHeld = 1;
        m_golfer = m_game->GetGolferList()->GetGolfer(0);
        std::vector<std::string> start;
        m_trail.Take(m_game, &start);
    }
    // Frames until the state is reached (the scripted player shooting when
    // asked); false after the limit.
    bool RunUntil(const char* state, int frames = 3000)
    {
        // Each call looks past what the last one found.
        m_cursor = std::min(m_cursor, road.size());
        for (int i = 0; i < frames; ++i) {
            if (i > 0 || m_cursor == road.size()) {
                CGComponentControl_TickAll(1.0f / 60.0f, false);
                m_trail.Take(m_game, &road);
            }
            const auto found = std::find(road.begin() + long(m_cursor), road.end(), state);
            if (found != road.end()) {
                m_cursor = size_t(found - road.begin()) + 1;
                return true;
            }
            m_cursor = road.size();
            if (m_golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()))
                PlayScriptedTurn(m_golfer);
        }
        return false;
    }
    // The wipe clears in well under half a second; requests wait for it.
    static constexpr int kWipeFrames = 30;
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            CGComponentControl_TickAll(1.0f / 60.0f, false);
    }
    std::string Road() const
    {
        std::string out;
        for (const std::string& s : road)
            out += s + " ";
        return out;
    }
    pvector Tee(int32_t hole) const
    {
        pvector tee;
        EXPECT_TRUE(TWGolferCourse_GetTee(hole, m_golfer->GetCardComponent()->GetTeeChoice(), &tee));
        return tee;
    }
    int32_t Hole() const { return m_game->GetRound()->GetCurrentHole(); }
    pvector Ball() const { return m_golfer->GetBallEntity()->GetPosition(); }

    tTWGameSettings m_settings;
    tTWGameEntity* m_game = nullptr;
    tTWGolferEntity* m_golfer = nullptr;
    std::vector<std::string> road;
    tGameStateTrail m_trail;
    size_t m_cursor = 0;
};

}  // namespace

TEST_F(PracticeFlowTest, BrowsesHolesIgnoresAcceptsOutOfPlayAndGoesOnWhenHoled)
{
    MakeGame(tTWGameSettings::kModePractice);
    ASSERT_STREQ(m_game->GetFlowStateName(), "StartPractice");
    ASSERT_NE(m_golfer->GetSwingEntity(), nullptr);
    ASSERT_TRUE(RunUntil("SetPracticeShotLocation")) << Road();
    Frames(kWipeFrames);
    EXPECT_NE(Road().find("FlyBy"), std::string::npos);
    tTWRoundComponent* round = m_game->GetRound();
    const int32_t first = round->GetHole(0);
    const int32_t last = round->GetHole(round->GetHoleCount() - 1);
    ASSERT_GT(round->GetHoleCount(), 1);
    ASSERT_EQ(Hole(), first);
    Frames(5);
    EXPECT_FLOAT_EQ(Ball().x, Tee(first).x);
    EXPECT_FLOAT_EQ(Ball().y, Tee(first).y);

    // Previous from the first hole's tee: the list's last hole; next wraps
    // back to the first.
    TWHUD_GetRequests().holeChoice = 2;
    road.clear();
    ASSERT_TRUE(RunUntil("PrevHole")) << Road();
    ASSERT_TRUE(RunUntil("SetPracticeShotLocation")) << Road();
    Frames(kWipeFrames);
    EXPECT_EQ(Hole(), last);
    EXPECT_EQ(TWHUD_GetRequests().holeChoice, 0) << "the request is taken";
    TWHUD_GetRequests().holeChoice = 1;
    ASSERT_TRUE(RunUntil("NextHole")) << Road();
    ASSERT_TRUE(RunUntil("SetPracticeShotLocation")) << Road();
    Frames(kWipeFrames);
    EXPECT_EQ(Hole(), first);

    // Previous with the ball moved off the tee: the same hole from its tee.
    tTWSwingEntity::AddPracticeDrag(0.05f, 0.0f);
    Frames(2);
    ASSERT_GT(std::hypot(Ball().x - Tee(first).x, Ball().y - Tee(first).y), 50.0f);
    TWHUD_GetRequests().holeChoice = 2;
    ASSERT_TRUE(RunUntil("PrevHole")) << Road();
    ASSERT_TRUE(RunUntil("SetPracticeShotLocation")) << Road();
    Frames(kWipeFrames);
    Frames(2);
    EXPECT_EQ(Hole(), first);
    EXPECT_FLOAT_EQ(Ball().x, Tee(first).x);
    EXPECT_FLOAT_EQ(Ball().y, Tee(first).y);

    // Accepts on points out of play keep the player moving the ball
    // (brookmoor: hole 2's fairway runs from (13000, -8000) past its pond
    // at (17500, -4500); the boundary keeps to the course).
    pvector own;
    ASSERT_TRUE(TWGolferCourse_GetFirstShot(first, &own));
    ASSERT_EQ(first, 1);
    const struct {
        const char* name;
        pvector point;
    } refused[] = {
        {"another hole's fairway", pvector(14000.0f, -7200.0f, 0.0f)},
        {"in the water", pvector(17500.0f, -4500.0f, 0.0f)},
        {"outside the boundary", own + pvector(1.0e6f, 1.0e6f, 0.0f)},
    };
    for (const auto& row : refused) {
        m_golfer->GetBallEntity()->PlaceBall(row.point, false);
        TWHUD_GetRequests().holeChoice = 3;
        Frames(kWipeFrames);
        EXPECT_STREQ(m_game->GetFlowStateName(), "SetPracticeShotLocation") << row.name;
        if (std::string(m_game->GetFlowStateName()) != "SetPracticeShotLocation") {
            m_game->SendEvent(tCGHash("MSG_RESET_PRACTICE"), nullptr);
            Frames(kWipeFrames);
        }
    }

    // After a mulligan the ball is not placed again: without one, a hole
    // not yet played would put it back on the tee.
    ASSERT_EQ(m_golfer->GetCardComponent()->GetHoleStrokes(), 0);
    TWHUD_GetRequests().holeChoice = 3;
    m_golfer->GetBallEntity()->PlaceBall(own, false);
    ASSERT_TRUE(RunUntil("TakePracticeShot")) << Road();
    const pvector kept = own + pvector(300.0f, 0.0f, 0.0f);
    m_golfer->GetBallEntity()->PlaceBall(kept, false);
    ScreenPause_SetPracticeMulligan(true);
    m_game->SendEvent(tCGHash("MSG_RESET_PRACTICE"), nullptr);
    EXPECT_STREQ(m_game->GetFlowStateName(), "SetPracticeShotLocation");
    EXPECT_NEAR(Ball().x, kept.x, 1.0f);
    EXPECT_NEAR(Ball().y, kept.y, 1.0f);
    Frames(kWipeFrames);

    // An accept on the hole's own fairway shoots from there.
    m_golfer->GetBallEntity()->PlaceBall(own, false);
    TWHUD_GetRequests().holeChoice = 3;
    ASSERT_TRUE(RunUntil("TakePracticeShot")) << Road();
    ASSERT_TRUE(RunUntil("SetPracticeShotLocation")) << Road();
    Frames(kWipeFrames);
    EXPECT_EQ(m_golfer->GetCardComponent()->GetHoleStrokes(), 1);

    // Holing out goes on to the next hole.
    pvector pin;
    ASSERT_TRUE(TWGolferCourse_GetPin(first, &pin));
    bool holed = false;
    for (int attempt = 0; attempt < 6 && !holed; ++attempt) {
        m_golfer->GetBallEntity()->PlaceBall(pin + pvector(40.0f, 0.0f, 0.0f), false);
        TWHUD_GetRequests().holeChoice = 3;
        ASSERT_TRUE(RunUntil("TakePracticeShot")) << Road();
        road.clear();
        ASSERT_TRUE(RunUntil("SetPracticeShotLocation")) << Road();
    Frames(kWipeFrames);
        holed = Road().find("NextHole") != std::string::npos;
    }
    ASSERT_TRUE(holed) << Road();
    EXPECT_EQ(Hole(), round->GetHole(1));
}

TEST_F(PracticeFlowTest, TrainingAttemptsFollowOneAnother)
{
    MakeGame(tTWGameSettings::kModeTraining);
    ASSERT_STREQ(m_game->GetFlowStateName(), "StartTraning");
    Frames(5);
    EXPECT_EQ(TWTraining_GetAttempts(), 0);
    // The lesson chosen: its movie, skipped, then attempt after attempt.
    tTWGameEntity::SetState(m_game, tTWGameEntityState_WhachMovie::GetInstance());
    m_game->SendEvent(tCGHash("MSG_TRANING_PAUSE_MENU"), nullptr);
    EXPECT_STREQ(m_game->GetFlowStateName(), "StartTraning");
    tTWGameEntity::SetState(m_game, tTWGameEntityState_Train::GetInstance());
    road.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(RunUntil("Finishing")) << Road();
        ASSERT_TRUE(RunUntil("Train")) << Road();
    }
    EXPECT_EQ(TWTraining_GetAttempts(), 4);
    EXPECT_NE(Road().find("Train Finishing Transition Train Finishing Transition Train Finishing Transition Train"),
              std::string::npos)
        << Road();
}

// The lesson's movie plays over a quiet course: the ambience channel is down
// while it plays and back at the player's level once the lesson starts. An
// advert between holes keeps the pause menu shut the same way a wipe does.
TEST_F(PracticeFlowTest, TheLessonMovieQuietensTheAmbienceAndAnAdvertKeepsThePauseShut)
{
    tPXSnd* sound = PXSnd_GetInstance();
    ASSERT_NE(sound, nullptr);
    MakeGame(tTWGameSettings::kModeTraining);
    Frames(kWipeFrames);
    const uint8_t levels[4] = {8, 7, 10, 6};
    const uint8_t saved[4] = {tTWSettingsEntity::GetSoundSettings().levels[0],
                              tTWSettingsEntity::GetSoundSettings().levels[1],
                              tTWSettingsEntity::GetSoundSettings().levels[2],
                              tTWSettingsEntity::GetSoundSettings().levels[3]};
    tTWSettingsEntity::SetSoundSettings(levels);
    const float ambience = sound->GetChannelVolume(1), effects = sound->GetChannelVolume(0);
    ASSERT_GT(ambience, 0.5f);
    tTWGameEntity::SetState(m_game, tTWGameEntityState_WhachMovie::GetInstance());
    EXPECT_EQ(sound->GetChannelVolume(1), 0.0f);
    EXPECT_EQ(sound->GetChannelVolume(0), effects) << "the lesson's own sound stays";
    tTWGameEntity::SetState(m_game, tTWGameEntityState_Train::GetInstance());
    EXPECT_FLOAT_EQ(sound->GetChannelVolume(1), ambience);

    // Start pressed on the menu pad while the advert plays opens nothing.
    tScreenPause::Init();
    ScreenController_SetPauseAllowed(true);
    m_game->SetInGame(true);
    for (bool advert : {true, false}) {
        m_game->SetAdvertPlaying(advert);
        tMLMenuManager::Get()->SetSlotPressed(0, 0x10000u);
        ScreenController_CheckPause();
        EXPECT_EQ(tMLMenuManager::Get()->GetSlotPressed(0) == 0, !advert) << (advert ? "advert" : "none");
        tMLMenuManager::Get()->SetSlotPressed(0, 0);
    }
    tTWSettingsEntity::SetSoundSettings(saved);
}

// Practice and training offer no restart; one sent anyway stops in Restart2
// and plays nothing again. A round offers it.
TEST_F(PracticeFlowTest, PracticeAndTrainingOfferNoRestartAndARestartStartsNothing)
{
    struct Case {
        int32_t mode;
        int32_t restartVis;
    };
    tScreenPause::Init();
    ASSERT_NE(tScreenPause::GetDS(), nullptr);
    for (const Case& c : {Case{tTWGameSettings::kModePractice, 0}, Case{tTWGameSettings::kModeTraining, 0},
                          Case{tTWGameSettings::kModeRound, 1}}) {
        tScreenPause::SetRestartVisible(c.mode == tTWGameSettings::kModeRound ? false : true);
        MakeGame(c.mode);
        EXPECT_EQ(tScreenPause::GetDS()->Vars().GetInt(tScreenPause::kRestartVis), c.restartVis) << c.mode;
        if (c.mode == tTWGameSettings::kModeRound)
            break;
        Frames(kWipeFrames);
        EXPECT_TRUE(m_game->SendEvent(tCGHash("MSG_RESTART_GAME"), nullptr));
        Frames(kWipeFrames);
        EXPECT_STREQ(m_game->GetFlowStateName(), "Restart2") << c.mode;
        m_entities.erase(std::find(m_entities.begin(), m_entities.end(), m_game));
        m_game->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        m_game = nullptr;
    }
}

// A lesson chosen from the list plays its movie, then its attempts: each from
// hole 1's start and target points of the next number, back to the first
// number when the course has no points for the next.
TEST_F(PracticeFlowTest, ALessonsAttemptsStartFromItsNumberedPointsAndGoBackToTheFirst)
{
    MakeGame(tTWGameSettings::kModeTraining);
    Frames(kWipeFrames);
    ASSERT_STREQ(m_game->GetFlowStateName(), "StartTraning");
    TWHUDTutorial_Select(0);
    EXPECT_EQ(TWHUDTutorial_GetCurrent(), 0);
    EXPECT_STREQ(m_game->GetFlowStateName(), "WhachMovie");
    m_game->TransitionTo(tTWGameEntityState_Train::GetInstance());
    struct Attempt {
        int32_t sequence;
        float startX, startY, targetX, targetY;
    };
    // Brookmoor's hole 1 names TAS01/TAF01 and TAS02/TAF02 for lesson A.
    const Attempt attempts[] = {{1, -24000, -9800, -5000, -10400},
                                {2, -20000, -10100, -2000, -9400},
                                {1, -24000, -9800, -5000, -10400}};
    for (const Attempt& a : attempts) {
        ASSERT_TRUE(RunUntil("Train")) << Road();
        EXPECT_EQ(TWHUDTutorial_GetPracticeSequence(), a.sequence);
        EXPECT_NEAR(Ball().x, a.startX, 1.0f);
        EXPECT_NEAR(Ball().y, a.startY, 1.0f);
        // The aim points at the lesson's target (the shot target itself
        // stands within the club's reach on that line).
        const pvector target = m_golfer->GetShotTargetEntity()->GetPosition();
        const float aimed = std::atan2(target.y - Ball().y, target.x - Ball().x);
        const float wanted = std::atan2(a.targetY - a.startY, a.targetX - a.startX);
        EXPECT_NEAR(aimed, wanted, 0.002f) << a.sequence;
        EXPECT_TRUE(TWHUDTutorial_IsTrainingShotActive());
        ASSERT_TRUE(RunUntil("Finishing")) << Road();
    }
}
