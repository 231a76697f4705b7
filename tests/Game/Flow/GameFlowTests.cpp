// The game entity's round flow on brookmoor with a scripted player: the
// wipes every behind-a-wipe change waits for, restart and exit, the session
// states, the cameras it makes, and the wipe requests themselves.

#include "Game/Golfer/GolferFixture.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLib/PXInput/InputTestSupport.h"

#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/Flow/TW3rdPuttCamera.h"
#include "Game/Flow/TWCaddyCamera.h"
#include "Game/Flow/TWShotCamera.h"
#include "Game/Flow/TWSwingCameras.h"
#include "Shared/Components/SHArborComponent.h"
#include "Core/TreeCollision.h"
#include "Game/Flow/TWTVCamera.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHWindEntity.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Core/Club.h"
#include "Game/Flow/TWCameraComponent.h"
#include "PXScreen.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Shared/Utilities/SHUtilities.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/settings/TWGameSettings.h"

#include "Core/CollisionData.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Shared/Course/SHSpline.h"

#include "Core/CoreStep.h"
#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXSysServices.h"
#include "PXIni.h"
#include "PXRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using tFlowListener = tWipeTestListener;

uint8_t g_flowCourseLoad = 0;
uint8_t FlowCourseLoadAsked()
{
    return g_flowCourseLoad;
}

class GameFlowTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        TWInput_CreateAll();
        m_sound = Track(new tTWSoundManagerEntity(tCGHash("SoundManager")));
        m_session = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        tTWControllerSlot human;
        human.m_controllerType = 3;
        human.SetName("Ann");
        m_session->GetOrCreateComponent<tTWSessionComponent>()->JoinSlot(0, nullptr, &human, true);
    }
    void TearDown() override
    {
        tTWSettingsEntity::GetGameSettings() = m_settings;
        TWGame_SetCourseLoadQuery(nullptr);
        ShippedCourseRoundTest::TearDown();
    }
    // Ends the game made last; the fixture's own end no longer holds it.
    void DeleteGame()
    {
        m_game->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        m_entities.erase(std::remove(m_entities.begin(), m_entities.end(), m_game), m_entities.end());
        m_game = nullptr;
    }
    tTWGameEntity* MakeGame(int32_t mode = 0)
    {
        m_settings = tTWSettingsEntity::GetGameSettings();
        tTWSettingsEntity::GetGameSettings().m_gameMode = mode;
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
        return m_game;
    }
    // A frame of the round: the player's turns are played and the
    // scoreboard answered; each change of the game's state is recorded with
    // the wipe's amount at that moment.
    bool Frame()
    {
        CGComponentControl_TickAll(1.0f / 60.0f, false);
        Record();
        if (std::string(m_game->GetFlowStateName()) == "ShowScoreboard") {
            m_game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
            Record();
        }
        tTWGolferEntity* golfer = m_game->GetGolferList()->GetGolfer(0);
        if (golfer && golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance())) {
            PlayScriptedTurn(golfer);
            ++m_turns;
        }
        return !m_game->IsExitRequested();
    }
    // The road so far: the game's state log.
    void Record()
    {
        m_road.clear();
        m_amounts.clear();
        for (const auto& e : m_game->GetStateLog()) {
            m_road.push_back(e.name);
            m_amounts.push_back(e.wipe);
        }
    }
    // A path of two keys over the duration, from the hole's tee to its pin;
    // no keys for a duration of 0.
    static void SetFlyBy(int32_t hole, int32_t durationMs)
    {
        tSHCourseEntity* course = tSHCourseEntity::Find();
        pvector tee, pin;
        ASSERT_TRUE(course->GetTeePosition(&tee, hole, course->GetHoleTee(hole)));
        ASSERT_TRUE(course->GetPinPosition(&pin, hole));
        std::vector<tSHFlyByData::tKey> keys;
        if (durationMs > 0) {
            keys.resize(2);
            keys[0].fov = keys[1].fov = 50.0f;
            keys[1].time = durationMs;
        }
        const pvector d = pin - tee;
        const pvector2 points[4] = {{tee.x, tee.y},
                                    {tee.x + d.x / 3.0f, tee.y + d.y / 3.0f},
                                    {tee.x + 2.0f * d.x / 3.0f, tee.y + 2.0f * d.y / 3.0f},
                                    {pin.x, pin.y}};
        tSHSpline track;
        track.SetPoints(points, 4);
        course->GetHole(hole)->flyBy.Set(keys, durationMs, pin, 3000.0f, track);
    }
    // Frames until the predicate holds (at most a simulated half hour).
    template <class tPredicate>
    bool RunUntil(tPredicate done)
    {
        for (int i = 0; i < 60 * 60 * 30; ++i) {
            if (done())
                return true;
            Frame();
        }
        return false;
    }

    tTWSoundManagerEntity* m_sound = nullptr;
    tTWSessionEntity* m_session = nullptr;
    tTWGameEntity* m_game = nullptr;
    tTWGameSettings m_settings;
    std::vector<std::string> m_road;
    std::vector<float> m_amounts;
    int m_turns = 0;
};

}  // namespace

// Every change made behind a wipe is entered on a covered screen, straight
// from Transition; a hole runs StartHole, FlyBy, the turns, GotoNextHole,
// ShowScoreboard; the round ends in ExitGame with one save asked.
TEST_F(GameFlowTest, ARoundFollowsItsStatesAndEntersEachWipedStateOnACoveredScreen)
{
    MakeGame();
    ASSERT_TRUE(RunUntil([&] { return m_game->IsExitRequested(); }));
    EXPECT_STREQ(m_game->GetFlowStateName(), "ExitGame");
    EXPECT_EQ(m_game->GetExitCount(), 1);
    int holes = 0;
    for (size_t i = 1; i < m_road.size(); ++i) {
        const std::string& s = m_road[i];
        holes += s == "StartHole" ? 1 : 0;
        if (m_road[i - 1] == "Transition") {
            EXPECT_FLOAT_EQ(m_amounts[i], 1.0f) << s << " at " << i;
        }
        if (s == "FlyBy" || s == "ShowScoreboard" || s == "StartHole" || s == "ExitGame") {
            EXPECT_EQ(m_road[i - 1], "Transition") << s << " at " << i;
        }
    }
    holes += m_road.front() == "StartHole" ? 1 : 0;
    EXPECT_EQ(std::count(m_road.begin(), m_road.end(), "ShowScoreboard"), 9);
    EXPECT_EQ(holes, 9);
    // The first hole's road, to its first shot.
    const std::vector<std::string> start(m_road.begin(), m_road.begin() + 6);
    EXPECT_EQ(start, (std::vector<std::string>{"StartHole", "Transition", "FlyBy", "Transition", "NextShot",
                                                "TakeLocalShot"}));
    // Cards complete: strokes are the listed records and their penalties.
    tTWShotListComponent* shots = m_game->GetShotList();
    int32_t penalties = 0;
    for (size_t i = 0; i < shots->GetCount(); ++i)
        penalties += shots->GetShot(i).HasPenalty() ? 1 : 0;
    EXPECT_EQ(int(shots->GetCount()), m_turns);
    EXPECT_EQ(m_game->GetGolferList()->GetGolfer(0)->GetCardComponent()->GetTotalStrokes(false),
              m_turns + penalties);
}

// Restart waits for the computer golfers' worker, then plays hole 1 again
// with an empty shot list; after a quit it is refused, and the quit ends the
// game once the worker has flushed.
TEST_F(GameFlowTest, RestartPlaysHoleOneAfreshAndQuitEndsTheGameOnce)
{
    MakeGame();
    tTWRoundComponent* round = m_game->GetRound();
    ASSERT_TRUE(RunUntil([&] { return m_turns >= 1 && m_game->GetShotList()->GetCount() >= 1 &&
                                      std::string(m_game->GetFlowStateName()) == "TakeLocalShot"; }));
    const size_t restartAt = m_road.size();
    EXPECT_TRUE(m_game->SendEvent(tCGHash("MSG_RESTART_GAME"), nullptr));
    EXPECT_STREQ(m_game->GetFlowStateName(), "Restart");
    ASSERT_TRUE(RunUntil([&] { return std::string(m_game->GetFlowStateName()) == "FlyBy"; }));
    EXPECT_EQ(m_game->GetShotList()->GetCount(), 0u);
    EXPECT_EQ(round->GetCurrentHole(), round->GetHole(0));
    EXPECT_EQ(m_game->GetGolferList()->GetGolfer(0)->GetCardComponent()->GetHoleStrokes(), 0);
    // Restart waits for the worker; Restart2 starts the hole behind a wipe.
    EXPECT_EQ(std::vector<std::string>(m_road.begin() + long(restartAt), m_road.end()),
              (std::vector<std::string>{"Restart", "Restart2", "Transition", "StartHole", "Transition", "FlyBy"}));

    EXPECT_TRUE(m_game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr));
    EXPECT_FALSE(tTWGolferAIComponent::IsEnabled());
    EXPECT_FALSE(m_game->SendEvent(tCGHash("MSG_RESTART_GAME"), nullptr)) << "restart after quit";
    ASSERT_TRUE(RunUntil([&] { return m_game->IsExitRequested(); }));
    EXPECT_STREQ(m_game->GetFlowStateName(), "ExitGame");
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(m_game->GetExitCount(), 1);
}

// Kicked and a lost connection reach ExitGame when the session dialog
// closes; an empty golfer list at a hole's start is a lost connection.
TEST_F(GameFlowTest, SessionDialogsCloseIntoExitGame)
{
    MakeGame();
    ASSERT_TRUE(RunUntil([&] { return std::string(m_game->GetFlowStateName()) == "NextShot" ||
                                      std::string(m_game->GetFlowStateName()) == "TakeLocalShot"; }));
    EXPECT_TRUE(m_game->SendEvent(tCGHash("MSG_KICKED"), nullptr));
    ASSERT_TRUE(RunUntil([&] { return std::string(m_game->GetFlowStateName()) == "Kicked"; }));
    m_game->SendEvent(tCGHash("MSG_CLOSE_SESSION_DIALOG"), nullptr);
    ASSERT_TRUE(RunUntil([&] { return m_game->IsExitRequested(); }));
    EXPECT_STREQ(m_game->GetFlowStateName(), "ExitGame");

    // Nobody seated: the hole's start finds no golfers.
    DeleteGame();
    m_session->GetComponent<tTWSessionComponent>()->Reset();
    MakeGame();
    ASSERT_EQ(m_game->GetGolferList()->GetGolferCount(), 0);
    ASSERT_TRUE(RunUntil([&] { return std::string(m_game->GetFlowStateName()) == "LostConnection"; }));
    EXPECT_STREQ(TWCamera_GetCurrentName(), "IdleCamera");
    m_game->SendEvent(tCGHash("MSG_CLOSE_SESSION_DIALOG"), nullptr);
    EXPECT_TRUE(m_game->IsQuitRequested());
    // The quit that follows enters ExitGame again once the worker flushed:
    // still one exit, one save.
    ASSERT_TRUE(RunUntil([&] { return m_game->IsExitRequested() && !m_game->IsQuitRequested() &&
                                      std::string(m_game->GetFlowStateName()) == "ExitGame"; }));
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_STREQ(m_game->GetFlowStateName(), "ExitGame");
    EXPECT_EQ(m_game->GetExitCount(), 1);
}

// The first state by mode; thirteen cameras in order, the free camera
// current.
TEST_F(GameFlowTest, FirstStateFollowsTheModeAndTheThirteenCamerasAreMade)
{
    const struct {
        int32_t mode;
        const char* first;
    } kCases[] = {{0, "StartHole"},         {4, "StartHole"},    {7, "StartHole"},   {1, "ChallengeStart"},
                  {2, "TournamentStartHole"}, {3, "StartPractice"}, {5, "StartTraning"}};
    for (const auto& c : kCases) {
        MakeGame(c.mode);
        EXPECT_STREQ(m_game->GetFlowStateName(), c.first) << c.mode;
        DeleteGame();
        tTWSettingsEntity::GetGameSettings() = m_settings;
    }
    MakeGame();
    const char* const kNames[] = {"TargetCamera", "IdleCamera",   "CaddyCamera",    "ShotCamera",      "TWFreeCam",
                                  "CutSceneCamera", "GolferCamera", "PuttCamera",     "FlyByCamera",     "PracticeCamera",
                                  "CharacterCamera", "TVCamera",   "3rdPuttCamera"};
    const auto* holder = m_game->GetComponent<tCGComponentAssetHolder>();
    ASSERT_NE(holder, nullptr);
    std::vector<std::string> made;
    for (tCGEntity* e : holder->GetEntities())
        if (dynamic_cast<tTWCameraEntity*>(e))
            for (const char* name : kNames)
                if (e->GetName() == tCGHash(name))
                    made.push_back(name);
    EXPECT_EQ(made, std::vector<std::string>(std::begin(kNames), std::end(kNames)));
    EXPECT_EQ(tCGComponentCamera::GetCurrentEntity(), TWCamera_FindByName("TWFreeCam"));
    // The game's other entities live as long as it does.
    for (const char* name : {"SHOT_SHAPER_ENTITY", "GridDraw", "WindLines"}) {
        const auto& held = holder->GetEntities();
        EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](tCGEntity* e) { return e->GetName() == tCGHash(name); }))
            << name;
    }
}

// The course selection's wind choice is the round's wind kind, and a seeded
// round draws the same wind again.
TEST_F(GameFlowTest, TheSettingsWindKindBlowsFromTheRoundsStartAndASeededRoundRepeatsIt)
{
    const tTWGameSettings original = tTWSettingsEntity::GetGameSettings();
    const struct {
        int32_t kind;
        float lo, hi;
    } kCases[] = {{0, 0.0f, 0.0f}, {1, 223.5205f, 536.44916f}, {2, 581.15326f, 894.082f}, {3, 938.7861f, 1251.7147f}};
    for (const auto& c : kCases) {
        pvector winds[2];
        for (pvector& wind : winds) {
            tTWSettingsEntity::GetGameSettings().m_windStrength = c.kind;
            tTWSettingsEntity::GetGameSettings().m_seed = 4242u;
            PXRandom_SetSeed(uint32_t(c.kind * 7 + (&wind - winds)));  // whatever ran before
            MakeGame();
            EXPECT_FLOAT_EQ(SHWind_GetMinSpeed(), c.lo) << c.kind;
            EXPECT_FLOAT_EQ(SHWind_GetMaxSpeed(), c.hi) << c.kind;
            wind = SHWind_GetVelocity();
            EXPECT_GE(wind.Length(), c.lo * 0.9999f) << c.kind;
            EXPECT_LE(wind.Length(), c.hi * 1.0001f) << c.kind;
            DeleteGame();
        }
        EXPECT_EQ(winds[0].x, winds[1].x) << c.kind;
        EXPECT_EQ(winds[0].y, winds[1].y) << c.kind;
    }
    tTWSettingsEntity::GetGameSettings() = original;
    m_settings = original;
}

// The idle camera stands 1000 past the pin on the tee-pin line, at least
// 175 over the ground, looking at the pin.
TEST_F(GameFlowTest, IdleCameraStandsPastThePinOnTheTeePinLine)
{
    MakeGame();
    Frame();
    TWCamera_SetCurrentByName("IdleCamera");
    Frame();
    tSHCourseEntity* course = tSHCourseEntity::Find();
    const int32_t hole = m_game->GetRound()->GetCurrentHole();
    pvector pin, tee;
    ASSERT_TRUE(course->GetPinPosition(&pin, hole));
    ASSERT_TRUE(course->GetTeePosition(&tee, hole, course->GetHoleTee(hole)));
    const pxcamera* view = TWCamera_FindByName("IdleCamera")->GetEngineCamera();
    pvector n = pin - tee;
    n = n * (1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
    const pvector past = pin + n * 1000.0f;
    EXPECT_NEAR(view->position.x, past.x, 0.5f);
    EXPECT_NEAR(view->position.y, past.y, 0.5f);
    EXPECT_GE(view->position.z, past.z + 175.0f - 0.5f);
    tCollisionResult ground;
    ASSERT_TRUE(TWGolferCourse_GetMesh()->FindGround(view->position, &ground));
    EXPECT_GE(view->position.z - ground.point.z, 175.0f - 0.5f);
    EXPECT_NEAR(view->target.z, pin.z + 150.0f, 0.5f);
}

// A fly-by of 5000 ms is done once 4800 ms have played; a skipped one stops
// the commentary at once, one that ends does not; a path without keys is
// left at once.
TEST_F(GameFlowTest, FlyByEndsNearItsEndOrWhenSkippedWhichStopsTheCommentary)
{
    SetFlyBy(1, 5000);
    SetFlyBy(2, 5000);
    SetFlyBy(3, 0);
    MakeGame();
    ASSERT_TRUE(RunUntil([&] { return std::string(m_game->GetFlowStateName()) == "FlyBy"; }));
    EXPECT_EQ(m_sound->GetRequestedMusic(), 3);
    int frames = 0;
    while (std::string(m_game->GetFlowStateName()) == "FlyBy" && frames < 600) {
        Frame();
        ++frames;
    }
    EXPECT_NEAR(frames * 1000.0f / 60.0f, 4800.0f, 2.0f * 1000.0f / 60.0f);
    EXPECT_TRUE(static_cast<tTWFlyByCamera*>(TWCamera_FindByName("FlyByCamera"))->IsDone());
    EXPECT_EQ(m_sound->CommentaryStops(), 0u);
    EXPECT_EQ(m_sound->GetRequestedMusic(), 0);
    // Hole 2's, skipped.
    ASSERT_TRUE(RunUntil([&] { return m_game->GetRound()->GetCurrentHole() == 2 &&
                                      std::string(m_game->GetFlowStateName()) == "FlyBy"; }));
    m_game->m_forceSkip = 1;
    Frame();
    m_game->m_forceSkip = 0;
    EXPECT_STRNE(m_game->GetFlowStateName(), "FlyBy");
    EXPECT_EQ(m_sound->CommentaryStops(), 1u);
    // Hole 3 has no path: from its start the first shot follows within
    // the wipes (a quarter second each), not a fly-by later.
    ASSERT_TRUE(RunUntil([&] { return m_game->GetRound()->GetCurrentHole() == 3 &&
                                      std::string(m_game->GetFlowStateName()) == "Transition"; }));
    int hole3Frames = 0;
    ASSERT_TRUE(RunUntil([&] {
        ++hole3Frames;
        return std::string(m_game->GetFlowStateName()) == "TakeLocalShot";
    }));
    EXPECT_LT(hole3Frames, 4 * 16);
}

// ---- Wipe requests ----

class WipeTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // The requests' cases, on the plain screen fade (the 3D wipe's own
        // are with the wipe entity's).
        if (tWFFade* fade = TWWorldEntity_GetFade())
            fade->SetUpWipe(nullptr);
        m_sound = Track(new tTWSoundManagerEntity(tCGHash("SoundManager")));
    }
    void TearDown() override
    {
        TWGame_SetCourseLoadQuery(nullptr);
        g_flowCourseLoad = 0;
        GameDataTest::TearDown();
    }
    static void Step(int frames = 1, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < frames; ++i)
            CGComponentControl_TickAll(dt, false);
    }
    tTWSoundManagerEntity* m_sound = nullptr;
};

TEST_F(WipeTest, RequestsKeepTheGameEntityAsRequesterAndSoundOnce)
{
    auto* game = Track(new tTWGameEntity(tCGHash("TWGame")));
    tTWGameEntity::SetState(game, tTWGameEntityState_LostConnection::GetInstance());
    Step(1);
    auto* other = Track(new tFlowListener("OTHER"));
    // Two requests from the game, one from another entity under way.
    TWWorldEntity_RequestFade(game, false);
    TWWorldEntity_RequestFade(game, false);
    Step(2);
    TWWorldEntity_RequestFade(other, false);
    EXPECT_EQ(TWWorldEntity_GetWipeSoundCount(), 1);
    EXPECT_EQ(m_sound->CountLogged("UI_GENERIC_TRANSITIONWIND_RTOC#"), 1u);
    // Four times the frame time: covered after 15 frames at 60 per second.
    Step(12);
    EXPECT_LT(TWWorldEntity_GetFadeAmount(), 1.0f);
    Step(1);
    EXPECT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 1.0f);
    Step(2);
    EXPECT_EQ(other->on, 0) << "only the game entity is told";
    EXPECT_GT(TWWorldEntity_GetDrawnWipe(), 0.0f);
    // Clear, the listener is told, each frame while it stays clear.
    TWWorldEntity_ResetFadeRequest(other);
    Step(20);
    EXPECT_EQ(TWWorldEntity_GetFadeAmount(), 0.0f);
    EXPECT_GE(other->off, 1);
}

TEST_F(WipeTest, QuietAndCourseLoadWipesAreSilentAndAQuietOneIsThePlainScreenFade)
{
    auto* listener = Track(new tFlowListener("LISTENER"));
    TWGame_SetCourseLoadQuery(&FlowCourseLoadAsked);
    g_flowCourseLoad = 1;
    TWWorldEntity_RequestFade(listener, false);
    Step(1);
    EXPECT_EQ(TWWorldEntity_GetWipeSoundCount(), 0) << "during a course load";
    TWWorldEntity_ClearScreen(false);
    g_flowCourseLoad = 0;
    TWWorldEntity_RequestFade(listener, true);
    // A frame of no length counts as a 60th of a second.
    Step(15, 0.0f);
    EXPECT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 1.0f);
    EXPECT_EQ(listener->on, 1);
    EXPECT_FLOAT_EQ(TWWorldEntity_GetDrawnWipe(), 1.0f) << "quiet: drawn as the screen fade";
    EXPECT_EQ(TWWorldEntity_GetWipeSoundCount(), 0);
}

TEST_F(WipeTest, ATransitionUnderACoveringWipeStartsNoSecondWipeAndEntersTheLastPending)
{
    auto* game = Track(new tTWGameEntity(tCGHash("TWGame")));
    tTWGameEntity::SetState(game, tTWGameEntityState_LostConnection::GetInstance());
    game->TransitionTo(tTWGameEntityState_Kicked::GetInstance());
    Step(5);
    game->TransitionTo(tTWGameEntityState_ExitOnlineGame::GetInstance());
    EXPECT_EQ(TWWorldEntity_GetWipeSoundCount(), 1);
    Step(12);
    EXPECT_STREQ(game->GetFlowStateName(), "ExitOnlineGame");
    EXPECT_EQ(TWWorldEntity_GetWipeSoundCount(), 1);
}

TEST(WipeWithoutFadeEntity, CallsBeforeTheFadeEntityDoNothing)
{
    ASSERT_EQ(TWWorldEntity_GetFade(), nullptr);
    TWWorldEntity_RequestFade(nullptr, false);
    TWWorldEntity_CoverScreen(false);
    TWWorldEntity_ResetFadeRequest(nullptr);
    EXPECT_EQ(TWWorldEntity_GetFadeAmount(), 0.0f);
    EXPECT_FALSE(TWWorldEntity_IsFading());
    EXPECT_EQ(TWWorldEntity_GetWipeCamera(), nullptr);
}

// A shot rated 90 or more is shown again from its record after its
// post-shot animation (a drive with the power for the target is); the
// replay strikes the ball again to where it rested and ends the shot,
// which finishes once.
TEST_F(GolferTest, AGreatShotIsReplayedAfterItIsPlayedAndFinishesOnce)
{
    ASSERT_NO_FATAL_FAILURE(DriveAtTheTarget());
    tTWShotComponent* shot = m_golfer->GetShotComponent();
    pvector rest;
    const auto finished = [&] {
        const auto& log = m_golfer->GetStateLog();
        return std::find(log.begin(), log.end(), std::string("ShotFinished")) != log.end();
    };
    for (int i = 0; i < 60 * 90 && !finished(); ++i)
        RunFrames(1);
    ASSERT_TRUE(finished());
    ASSERT_GE(shot->GetShotInstance().m_rating, 90) << "the drive is rated as a great shot";
    rest = m_golfer->GetBallEntity()->GetPosition();
    for (int i = 0; i < 60 * 180 && !m_golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()); ++i)
        RunFrames(1);
    const std::vector<std::string> states(m_golfer->GetStateLog().begin(), m_golfer->GetStateLog().end());
    EXPECT_NE(std::find(states.begin(), states.end(), "ShowReplay"), states.end());
    EXPECT_EQ(std::find(states.begin(), states.end(), "EndOfShot"), states.end());
    EXPECT_EQ(states.back(), "Waiting");
    EXPECT_EQ(m_game->GetShotsFinished(), 1);
    EXPECT_EQ(m_sound->Strikes(), 2u) << "the replay strikes the ball again";
    const pvector again = m_golfer->GetBallEntity()->GetPosition();
    EXPECT_NEAR(again.x, rest.x, 1.0f);
    EXPECT_NEAR(again.y, rest.y, 1.0f);
}

// "Crowd" in "Config.ini": 0 off, "YES" on, absent kept, not a number off.
TEST_F(GameFlowTest, TheConfigurationsCrowdSwitchReachesTheCourseSettings)
{
    auto* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
    const uint8_t kept = settings->m_crowd;
    const struct {
        const char* text;
        uint8_t before;
        uint8_t crowd;
    } kCases[] = {{"[Config]\nCrowd = 0\n", 1, 0},
                  {"[Config]\nCrowd = YES\n", 0, 1},
                  {"[Config]\nGrass = 1\n", 0, 0},
                  {"[Config]\nGrass = 1\n", 1, 1},
                  {"[Config]\nCrowd = maybe\n", 1, 0}};
    PXIni_LoadConfig("no such configuration.ini");
    for (const auto& c : kCases) {
        PXIni_GetConfig()->Clear();
        ASSERT_TRUE(PXIni_GetConfig()->LoadText(c.text, std::strlen(c.text)));
        settings->m_crowd = c.before;
        MakeGame();
        EXPECT_EQ(settings->m_crowd, c.crowd) << c.text;
        DeleteGame();
    }
    PXIni_GetConfig()->Clear();
    settings->m_crowd = kept;
}

// The frame rate the game's timers step at is the measured one clamped to
// 20..60: 10 frames a second step as 20, 200 as 60.
namespace {
uint32_t g_flowClockMs = 0;
uint32_t FlowClock()
{
    return g_flowClockMs;
}
}  // namespace

TEST(GameFrameRate, MeasuredRatesAreClampedToTwentyAndSixty)
{
    PXSys_SetClockSource(FlowClock, FlowClock);
    const struct {
        uint32_t frameMs;
        float stepSeconds;
    } kCases[] = {{100, 1.0f / 20.0f}, {5, 1.0f / 60.0f}, {25, 1.0f / 40.0f}};
    for (const auto& c : kCases) {
        g_flowClockMs = 1000;
        TWGame_UpdateFrameRate();
        g_flowClockMs += c.frameMs;
        tTWGameEntity::UpdateFrameRate();
        EXPECT_NEAR(CoreStep_GetDuration(), c.stepSeconds, 1e-6f) << c.frameMs;
    }
    PXSys_SetClockSource(nullptr, nullptr);
}

namespace {
// The round on the 640 x 480 headless screen, for the cameras that keep the
// ball in a screen window.
// The shot camera's rounds play a session whose first drive (its seed draws
// the wind and the rest of the round) stays in play in the default breeze.
class tShotCameraStockObjects : public tCGEntity {
public:
    tShotCameraStockObjects() : tCGEntity(tCGHash("ShotCameraStockObjects")) {}
};

class ShotCameraTest : public bitmap_test::tHeadlessScreenTest<GameFlowTest> {
protected:
    void SetUp() override
    {
        bitmap_test::tHeadlessScreenTest<GameFlowTest>::SetUp();
        if (!host)
            return;
        m_rules = tTWSettingsEntity::GetGameSettings();
        tTWSettingsEntity::GetGameSettings().m_windStrength = 1;
        tTWSettingsEntity::GetGameSettings().m_seed = 3u;
        // The ball's model, for the views read back from the device.
        ASSERT_TRUE(m_scene.StartDrawing("shotcamera"));
        auto* stock = Track(new tShotCameraStockObjects);
        auto* holder = new tCGComponentAssetHolder(stock);
        stock->AddComponent(holder);
        holder->LoadAssetFile("//CourseObjects", "Models/StockObjects_models");
        PXAsset_FlushReadyQueue();
        m_view = MSBitmap_Create("shot_camera_view", 640, 480, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
        ASSERT_NE(m_view, nullptr);
    }
    void TearDown() override
    {
        if (!host)
            return;
        GameFlowTest::TearDown();
        tTWSettingsEntity::GetGameSettings() = m_rules;
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup("//CourseObjects");
        if (m_view)
            m_view->Release();
        PXAsset_FlushReadyQueue();
        m_scene.StopDrawing();
        bitmap_test::CloseHeadlessScreen();
        host = nullptr;
    }
    // The ball alone drawn white on black through the camera's view, 640 x
    // 480: whether a ball-white pixel lies within 3 pixels of the ball's
    // projection (x, y).
    bool BallShowsAt(tTWBallEntity* ball, pxcamera* view, float x, float y)
    {
        tCGRenderItem* item = ball->GetBallItem();
        tPXRenderTargetDesc desc;
        desc.bitmap = m_view;
        desc.depthMode = 1;
        if (!item || !PXScreen_SetRenderTarget(desc))
            return false;
        PX2D_Clear(0, 15);
        PXScreen_SetCamera(nullptr, view);
        MSLight_SetAmbient(0xFFFFFF);
        PXLight_ClearActive();
        // As the pass draws it: the component's transform, its nodes
        // placed by it when the component says so.
        auto* render = ball->GetComponent<tCGComponentRender>();
        render->UpdateTransform();
        item->SetDrawState(render->GetTransform(), (render->GetRenderFlags() & tCGComponentRender::kTransformNodes) != 0);
        tCGRenderItem* one[1] = {item};
        item->GetRenderFunction()(one, 1);
        PXBinSort_Draw(27);
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
        bool found = false;
        if (m_view->ReadBackRenderTarget()) {
            const auto* pixels = static_cast<const uint32_t*>(m_view->Data());
            for (int py = int(y) - 3; py <= int(y) + 3 && !found; ++py)
                for (int px = int(x) - 3; px <= int(x) + 3 && !found; ++px) {
                    if (px < 0 || py < 0 || px >= 640 || py >= 480)
                        continue;
                    const uint32_t c = pixels[size_t(py) * 640 + size_t(px)];
                    found = ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) > 150 && (c & 0xFF) > 150;
                }
        }
        m_view->UploadRenderTargetData();
        return found;
    }
    tTWGameSettings m_rules;
    tModelDrawScene m_scene;
    tPCBitmap* m_view = nullptr;
};
}  // namespace

// The first drive of brookmoor's first hole (no camera posts): WatchBall
// keeps the ball inside the window of 20 % margins, ForwardCam takes over at
// two thirds of the apex time (100-1500 ms of replay) and stands behind the
// ball at the distance and elevation its height asks for; at rest LookToPin
// swings for one second per 45 degrees (2-4 s), then is finished, which
// ends the golfer's watch that frame. Every 10th ForwardCam frame drawn on
// the headless device shows the ball where it projects, in the middle of
// the screen.
TEST_F(ShotCameraTest, ADriveIsWatchedFollowedFromBehindAndEndsLookingToThePin)
{
    using tState = tTWShotCamera::tState;
    MakeGame();
    auto* camera = dynamic_cast<tTWShotCamera*>(TWCamera_FindByName("ShotCamera"));
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(RunUntil([&] { return camera->GetState() != tState::Idle; }));
    ASSERT_EQ(camera->GetState(), tState::WatchBall);
    tTWGolferEntity* golfer = m_game->GetGolferList()->GetGolfer(0);
    // The scripted strike skipped the swing's clicks: the swing stands down
    // as it would after them, and leaves the camera alone.
    golfer->GetSwingEntity()->SendEvent(tCGHash("MSG_SWING_RESET"), nullptr);
    const tBallHistory* history = golfer->GetBallEntity()->GetBall().GetHistory();
    // The flight is recorded ahead of its replay; the limit counts once a
    // bounce is on record.
    float switchMs = -1.0f;
    const pxcamera* view = camera->GetEngineCamera();

    int watchFrames = 0, forwardFrames = 0, swingFrames = 0, finishedFrame = -1, readBack = 0;
    float switchedAt = -1.0f, duration = 0.0f;
    for (int frame = 0; frame < 60 * 60 && golfer->IsInState(tTWGolferEntityState_WatchShot::GetInstance()); ++frame) {
        const tState before = camera->GetState();
        Frame();
        const tState after = camera->GetState();
        const pvector ball = golfer->GetBallEntity()->GetPosition();
        if (before == tState::WatchBall && after == tState::WatchBall) {
            ++watchFrames;
            float x = 0, y = 0;
            SH_WorldToScreen(ball, &x, &y, const_cast<pxcamera*>(view));
            EXPECT_GE(x, 128.0f - 1.0f) << frame;
            EXPECT_LE(x, 512.0f + 1.0f) << frame;
            EXPECT_GE(y, 96.0f - 1.0f) << frame;
            EXPECT_LE(y, 384.0f + 1.0f) << frame;
        }
        if (before == tState::WatchBall && after == tState::ForwardCam) {
            switchedAt = history->GetReplayClock();
            EXPECT_GT(history->GetBounceCount(), 0);
            // A cut-scene in between: the camera waits and resumes ForwardCam.
            camera->SendEvent(tCGHash("MSG_CAMERA_PAUSE"), nullptr);
            TWCamera_Activate("CutSceneCamera");
            EXPECT_EQ(camera->GetState(), tState::Pause);
            TWCamera_Activate("ShotCamera");
            EXPECT_EQ(camera->GetState(), tState::ForwardCam);
        }
        if (after == tState::WatchBall && history->GetBounceCount() > 0)
            switchMs = std::clamp(history->GetApexTime() * 2.0f / 3.0f, 100.0f, 1500.0f);
        if (before == tState::ForwardCam && after == tState::ForwardCam) {
            ++forwardFrames;
            const pvector aim = golfer->GetShotTargetEntity()->GetPosition() - history->GetSamplePosition(0);
            const float behind = std::atan2(-aim.y, -aim.x);
            // Behind the look point along the line of play, D x cos e away.
            const float ground = TWGolferCourse_GetMesh()->GetGroundHeight(ball);
            const float s = (ball.z - ground) / 2000.0f;
            const float d = std::max(750.0f, 1000.0f + 250.0f * s);
            const float e = std::min(0.6108653f, 0.17453294f + 0.43633236f * s);
            const pvector offset = view->position - view->target;
            EXPECT_NEAR(offset.LengthXY(), d * std::cos(e), 1.0f) << frame;
            EXPECT_NEAR(SH_AngleDifference(std::atan2(offset.y, offset.x), behind), 0.0f, 1e-3f) << frame;
            EXPECT_GE(offset.z, 200.0f - 0.01f) << frame;
            EXPECT_NEAR(std::hypot(view->target.x - ball.x, view->target.y - ball.y), 0.0f, 0.01f);
            // Every 10th frame read back: the ball shows where it projects,
            // inside the middle 60 % of the screen.
            if (forwardFrames % 10 == 1) {
                float x = 0.0f, y = 0.0f;
                SH_WorldToScreen(ball, &x, &y, const_cast<pxcamera*>(view));
                EXPECT_GE(x, 128.0f) << frame;
                EXPECT_LE(x, 512.0f) << frame;
                EXPECT_GE(y, 96.0f) << frame;
                EXPECT_LE(y, 384.0f) << frame;
                EXPECT_TRUE(BallShowsAt(golfer->GetBallEntity(), const_cast<pxcamera*>(view), x, y)) << frame;
                ++readBack;
            }
        }
        if (after == tState::LookToPin) {
            duration = camera->GetLookToPinDuration();
            ++swingFrames;
            if (camera->IsFinished() && finishedFrame < 0)
                finishedFrame = swingFrames;
        }
    }
    EXPECT_GT(watchFrames, 3);
    EXPECT_GT(switchMs, 0.0f);
    EXPECT_GE(switchedAt, switchMs);
    EXPECT_LT(switchedAt, switchMs + 2.0f * 1000.0f / 60.0f);
    EXPECT_GT(forwardFrames, 60);
    EXPECT_GE(readBack, 6);
    EXPECT_GE(duration, 2000.0f);
    EXPECT_LE(duration, 4000.0f);
    EXPECT_NEAR(finishedFrame * 1000.0f / 60.0f, duration, 2.0f * 1000.0f / 60.0f);
    // The golfer's watch ended as the swing finished (the golfers run
    // before the cameras in a frame, so it reads the flag the next one).
    EXPECT_GE(finishedFrame, 1);
    EXPECT_LE(swingFrames - finishedFrame, 1);
    EXPECT_FALSE(golfer->IsInState(tTWGolferEntityState_WatchShot::GetInstance()));
}

// With the putter in hand the shot camera only holds its pose until the ball
// stops, then is finished; the caddy camera stands 375 behind the ball with
// a driver and eases to 400 for an iron in a quarter of a second.
TEST_F(ShotCameraTest, APuttIsWatchedWithoutMovingAndTheCaddyEasesBetweenClubs)
{
    using tState = tTWShotCamera::tState;
    MakeGame();
    auto* camera = dynamic_cast<tTWShotCamera*>(TWCamera_FindByName("ShotCamera"));
    auto* caddy = dynamic_cast<tTWCaddyCamera*>(TWCamera_FindByName("CaddyCamera"));
    ASSERT_NE(caddy, nullptr);
    ASSERT_TRUE(RunUntil([&] { return camera->GetState() != tState::Idle; }));
    tTWGolferEntity* golfer = m_game->GetGolferList()->GetGolfer(0);
    golfer->GetSwingEntity()->SendEvent(tCGHash("MSG_SWING_RESET"), nullptr);
    tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
    // The caddy: a driver (type 9) and an iron.
    int driver = -1, iron = -1, putter = -1;
    for (int i = 0; i < 14; ++i) {
        const tClub* club = bag->GetClub(i);
        if (!club)
            continue;
        if (club->GetType() == 9 && driver < 0)
            driver = i;
        else if (club->IsPutter())
            putter = i;
        else if (club->GetType() != 8 && club->GetType() != 9 && iron < 0)
            iron = i;
    }
    ASSERT_GE(driver, 0);
    ASSERT_GE(iron, 0);
    ASSERT_GE(putter, 0);
    TWCamera_Activate("CaddyCamera");
    bag->SelectClub(driver);
    caddy->SetState(tTWCaddyCamera::tState::Idle);
    caddy->SetState(tTWCaddyCamera::tState::WatchGolfer);
    EXPECT_EQ(caddy->GetDistance(), 375.0f);
    bag->SelectClub(iron);
    for (int i = 0; i < 15; ++i)
        caddy->Update(1.0f / 60.0f);
    EXPECT_NEAR(caddy->GetDistance(), 400.0f, 1e-3f);
    const pvector ball = golfer->GetBallEntity()->GetPosition();
    const pvector behind = caddy->GetCameraComponent()->GetPosition();
    EXPECT_NEAR((behind - ball).LengthXY(), 400.0f, 0.5f);
    // Setting WatchGolfer again while current resets nothing.
    caddy->SetState(tTWCaddyCamera::tState::WatchGolfer);
    EXPECT_NEAR(caddy->GetDistance(), 400.0f, 1e-3f);

    // The putter in hand as the shot camera takes over: it holds until the
    // ball in flight rests.
    bag->SelectClub(putter);
    TWCamera_Activate("ShotCamera");
    EXPECT_EQ(camera->GetState(), tState::WatchPutt);
    const pvector position = camera->GetEngineCamera()->position;
    const pvector target = camera->GetEngineCamera()->target;
    const tBallHistory* history = golfer->GetBallEntity()->GetBall().GetHistory();
    int frames = 0;
    for (; frames < 60 * 20 && !camera->IsFinished(); ++frames) {
        CGComponentControl_TickAll(1.0f / 60.0f, false);
        EXPECT_EQ(camera->GetEngineCamera()->position.x, position.x);
        EXPECT_EQ(camera->GetEngineCamera()->target.y, target.y);
    }
    EXPECT_GT(frames, 60);
    EXPECT_TRUE(history->IsReplayFinished() && history->IsAtRest());
    EXPECT_TRUE(camera->IsFinished());
    EXPECT_EQ(camera->GetState(), tState::Complete);
}

// Every putt of a round is watched by "3rdPuttCamera": a putt that has run
// past its closest point to the hole, is within 400 of it, over 200 from
// its start, with 500 ms played and 500 ms to play, cuts to the reverse
// view 500 beyond the closest point, 175 up, 45 degrees off the putt's line;
// the view is finished two seconds after the ball rests.
TEST_F(GameFlowTest, PuttsAreWatchedAndThoseRunningPastTheHoleAreShownInReverse)
{
    using tState = tTW3rdPuttCamera::tState;
    // A session (its seed draws the wind) in whose light breeze some putts
    // run past the hole; the fixture puts the settings back.
    m_settings = tTWSettingsEntity::GetGameSettings();
    const tTWGameSettings rules = m_settings;
    tTWSettingsEntity::GetGameSettings().m_seed = 1u;
    tTWSettingsEntity::GetGameSettings().m_windStrength = 1;
    MakeGame();
    m_settings = rules;
    auto* camera = dynamic_cast<tTW3rdPuttCamera*>(TWCamera_FindByName("3rdPuttCamera"));
    ASSERT_NE(camera, nullptr);
    int putts = 0, reverses = 0, completeFrames = 0;
    tState last = tState::Idle;
    ASSERT_TRUE(RunUntil([&] {
        const tState now = camera->GetState();
        tTWGolferEntity* golfer = m_game->GetGolferList()->GetGolfer(0);
        const tBallHistory* history = golfer ? golfer->GetBallEntity()->GetBall().GetHistory() : nullptr;
        putts += last == tState::Idle && now == tState::GolferView ? 1 : 0;
        if (last == tState::GolferView && now == tState::ReverseView) {
            ++reverses;
            pvector pin;
            EXPECT_TRUE(golfer->GetPinPosition(&pin));
            const pvector ball = golfer->GetBallEntity()->GetPosition();
            EXPECT_LT(ball.DistanceXY(pin), 400.0f);
            EXPECT_GT(ball.DistanceXY(golfer->GetShotStartPosition()), 200.0f);
            EXPECT_GE(history->GetReplayTime(), 500.0f);
            EXPECT_GE(history->GetDuration() - history->GetReplayTime(), 500.0f);
            const pvector closest = history->GetSamplePosition(camera->GetClosestSample());
            const pxcamera* view = camera->GetEngineCamera();
            pvector line = closest - golfer->GetShotStartPosition(), out = view->position - closest;
            line.z = out.z = 0.0f;
            EXPECT_NEAR(out.LengthXY(), 500.0f, 1.0f);
            EXPECT_NEAR(pvector::AngleBetween(line, out), 0.7853982f, 1e-3f);
            EXPECT_GE(view->position.z, closest.z + 175.0f - 0.01f);
        }
        if (now == tState::Complete) {
            ++completeFrames;
            EXPECT_FALSE(camera->IsFinished());
        }
        if (last == tState::Complete && now == tState::Idle) {
            EXPECT_TRUE(camera->IsFinished());
            EXPECT_NEAR(completeFrames, 120, 1);
            completeFrames = 0;
        }
        last = now;
        return m_game->IsExitRequested();
    }));
    EXPECT_GT(putts, 0);
    EXPECT_GT(reverses, 0);
}

// brookmoor's holes 4 and 8 have camera posts. Each drive there is watched by
// "TVCamera": from where the previous camera stood until the ball is 500 on
// (after 2 s or a bounce), then from the nearest post with the landing point
// in its sweep; the zoom and the crane move within their limits; hole 8's
// post stands behind a mound, so the crane climbs while the ball lies
// hidden. The view is finished 3 s after the ball rests.
TEST_F(GameFlowTest, DrivesOnHolesWithPostsAreShownFromThePosts)
{
    using tState = tTWTVCamera::tState;
    constexpr float kFrameMs = 1000.0f / 60.0f;
    // A session (its seed draws the wind) whose light breeze leaves drives
    // where the posts see them land; the fixture puts the settings back.
    m_settings = tTWSettingsEntity::GetGameSettings();
    const tTWGameSettings rules = m_settings;
    tTWSettingsEntity::GetGameSettings().m_seed = 7u;
    tTWSettingsEntity::GetGameSettings().m_windStrength = 1;
    MakeGame();
    m_settings = rules;
    auto* camera = dynamic_cast<tTWTVCamera*>(TWCamera_FindByName("TVCamera"));
    ASSERT_NE(camera, nullptr);
    const tSHCourseInfoComponent* info = tSHCourseEntity::Find()->GetInfo();
    ASSERT_NE(info, nullptr);
    std::vector<int> holesWatched;
    int cuts = 0, inView = 0, climbs = 0, completeFrames = 0, finishedAfter = -1, shotCameraDrives = 0;
    bool hole8Cut = false;
    tState last = tState::Idle, beforeComplete = tState::Idle;
    const tCourseInfo::tCamera* post = nullptr;
    tTWTVCrane crane;
    bool inWatch = false;
    ASSERT_TRUE(RunUntil([&] {
        tTWGolferEntity* golfer = m_game->GetGolferList()->GetGolfer(0);
        const tState now = camera->GetState();
        const bool watching = golfer && golfer->IsInState(tTWGolferEntityState_WatchShot::GetInstance());
        if (watching && !inWatch && std::string(TWCamera_GetCurrentName()) == "ShotCamera")
            ++shotCameraDrives;
        inWatch = watching;
        if (!golfer || now == tState::Idle) {
            last = now;
            post = nullptr;
            return m_game->IsExitRequested();
        }
        const int32_t hole = golfer->GetCardComponent()->GetCurrentHole();
        const tCourseInfo::tHole* posts = info->GetHole(hole);
        const tBallHistory* history = golfer->GetBallEntity()->GetBall().GetHistory();
        const pvector ball = golfer->GetBallEntity()->GetPosition();
        const pxcamera* view = camera->GetEngineCamera();
        if (last == tState::Idle && now == tState::WatchSwing) {
            holesWatched.push_back(hole);
            EXPECT_STREQ(TWCamera_GetCurrentName(), "TVCamera");
            EXPECT_GT(posts->cameraCount, 0) << hole;
        }
        if (last == tState::WatchSwing && now == tState::WatchBall) {
            EXPECT_GT(ball.DistanceXY(golfer->GetShotStartPosition()), 500.0f) << hole;
            EXPECT_TRUE(history->GetBounceCount() > 0 || history->GetReplayClock() >= 2000.0f - kFrameMs) << hole;
        }
        if (now == tState::WatchBall && !post && camera->GetCurrentPost()) {
            ++cuts;
            hole8Cut = hole8Cut || hole == 8;
            post = camera->GetCurrentPost();
            const pvector final = history->GetPositionAtTime(history->GetDuration());
            const int expected = TWTVCamera_ChoosePost(posts->cameras.data(), posts->cameraCount, -1,
                                                       history->GetSamplePosition(0), final);
            EXPECT_EQ(post - posts->cameras.data(), expected) << hole;
            pvector to = final - post->location;
            to.z = 0.0f;
            EXPECT_LE(pvector::AngleBetween(to, post->direction), post->sweep * 0.5f) << "the landing in view";
            EXPECT_NEAR(view->position.x, post->location.x, 0.01f);
            EXPECT_NEAR(view->position.y, post->location.y, 0.01f);
            EXPECT_GE(view->position.z, post->location.z + post->height - 0.01f);
            crane = camera->GetCrane();
        } else if (post && camera->GetCurrentPost() == post && (now == tState::WatchBall || now == tState::Complete)) {
            const tTWTVCrane& c = camera->GetCrane();
            EXPECT_LE(c.speed, 200.0f + 1e-3f);
            EXPECT_LE(std::fabs(c.speed - crane.speed), 50.0f / 60.0f + 1e-3f);
            EXPECT_LE(std::fabs(camera->GetZoomRate()), 0.0872665f + 1e-6f);
            EXPECT_GE(view->GetFov(), 0.0872665f - 1e-6f);
            EXPECT_LE(view->GetFov(), 1.3962634f + 1e-6f);
            climbs += hole == 8 && c.height > crane.height ? 1 : 0;
            crane = c;
        } else if (post && camera->GetCurrentPost() != post) {
            // A later cut stays on the first post's side of the line of play.
            const pvector start = history->GetSamplePosition(0);
            const pvector final = history->GetPositionAtTime(history->GetDuration());
            auto side = [&](const pvector& p) {
                return (final.x - start.x) * (p.y - start.y) - (final.y - start.y) * (p.x - start.x);
            };
            EXPECT_GE(side(post->location) * side(camera->GetCurrentPost()->location), 0.0f);
            post = camera->GetCurrentPost();
        }
        if (now == tState::Complete && last != tState::Complete) {
            beforeComplete = last;
            // Where a drive lands depends on the round's draws (the
            // commentary draws too): count the drives a post saw land.
            if (last == tState::WatchBall)
                inView += TWTVCamera_ChoosePost(posts->cameras.data(), posts->cameraCount, -1,
                                                history->GetSamplePosition(0),
                                                history->GetPositionAtTime(history->GetDuration())) >= 0
                              ? 1
                              : 0;
        }
        if (now == tState::Complete) {
            ++completeFrames;
            if (camera->IsFinished() && finishedAfter < 0)
                finishedAfter = completeFrames;
        }
        if (last == tState::Complete && now != tState::Complete) {
            // A ball at rest before it was under way finishes the view at once.
            EXPECT_NEAR(finishedAfter, beforeComplete == tState::WatchBall ? 181 : 1, 1)
                << "finished three seconds after the ball rests";
            completeFrames = 0;
            finishedAfter = -1;
        }
        last = now;
        return m_game->IsExitRequested();
    }));
    EXPECT_NE(std::find(holesWatched.begin(), holesWatched.end(), 4), holesWatched.end());
    EXPECT_NE(std::find(holesWatched.begin(), holesWatched.end(), 8), holesWatched.end());
    EXPECT_GT(inView, 0) << "no drive landed where a post sees it";
    EXPECT_EQ(cuts, inView) << "every drive a post sees land is shown from a post";
    if (hole8Cut) {
        EXPECT_GT(climbs, 0) << "hole 8's crane climbs over the mound";
    }
    EXPECT_GT(shotCameraDrives, 0) << "holes without posts keep the shot camera";
}


namespace {
// The golfer of the first turn standing at the tee, before any shot: the
// frames run without the scripted player.
tTWGolferEntity* SwingCameraGolferAtTee(tTWGameEntity* game)
{
    for (int i = 0; i < 60 * 60 * 5; ++i) {
        tTWGolferEntity* golfer = game->GetGolferList() ? game->GetGolferList()->GetGolfer(0) : nullptr;
        if (golfer && golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()))
            return golfer;
        CGComponentControl_TickAll(1.0f / 60.0f, false);
    }
    return nullptr;
}

int SwingCameraClubOfType(tTWGolfBagComponent* bag, bool putter)
{
    for (int i = 0; i < 14; ++i) {
        const tClub* club = bag->GetClub(i);
        if (club && (putter ? club->IsPutter() : club->GetType() == 9))
            return i;
    }
    return -1;
}

// v in the aim frame of `heading` (x along the aim, y to its left).
pvector SwingCameraLocal(const pvector& v, float heading)
{
    const float c = std::cos(heading), s = std::sin(heading);
    return pvector(v.x * c + v.y * s, -v.x * s + v.y * c, v.z);
}
}  // namespace

// The target camera orbits the shot target from the golfer's side: 100 m
// gives 3500 away, 3 m 300; the zoom brings it to 200 or 5000 farther; the
// blend in takes 0.875 s for a 300 m target and 0.5 s for a 5 m one.
TEST_F(GameFlowTest, TheTargetCameraOrbitsTheTargetAtItsDistanceAndZoomsInTheTimeItsDistanceAsks)
{
    const struct {
        float m, distance;
    } kOrbit[] = {{10000.0f, 3500.0f}, {300.0f, 300.0f}, {100.0f, 250.0f}, {40000.0f, 5000.0f}, {600.0f, 600.0f}};
    for (const auto& c : kOrbit)
        EXPECT_FLOAT_EQ(tTWTargetCamera::OrbitDistance(c.m), c.distance) << c.m;
    EXPECT_FLOAT_EQ(tTWTargetCamera::ZoomedDistance(3500.0f, 1.0f), 200.0f);
    EXPECT_FLOAT_EQ(tTWTargetCamera::ZoomedDistance(3500.0f, -1.0f), 8500.0f);
    EXPECT_FLOAT_EQ(tTWTargetCamera::ZoomedDistance(3500.0f, 0.5f), 1850.0f);

    MakeGame();
    tTWGolferEntity* golfer = SwingCameraGolferAtTee(m_game);
    ASSERT_NE(golfer, nullptr);
    auto* camera = dynamic_cast<tTWTargetCamera*>(TWCamera_FindByName("TargetCamera"));
    ASSERT_NE(camera, nullptr);
    tTWShotTargetEntity* target = golfer->GetShotTargetEntity();
    for (const auto& c : {std::pair<float, float>{30000.0f, 0.875f}, {500.0f, 0.5f}, {10000.0f, 0.5f}}) {
        target->SetDistance(c.first);
            TWCamera_Activate("CaddyCamera");
        TWCamera_Activate("TargetCamera");
        int calls = 1;  // activation zooms once
        while (!camera->ZoomToTarget() && calls < 600) {
            camera->Update(1.0f / 60.0f);
            ++calls;
        }
        EXPECT_NEAR(calls / 60.0f, c.second, 1.5f / 60.0f) << c.first;
        EXPECT_FLOAT_EQ(camera->GetBlend(), 1.0f);
    }
    // Arrived at a target 100 m off: 3500 from it on the golfer's side, 30
    // degrees up unless the ground lifts it.
    camera->Update(1.0f / 60.0f);
    const pvector t = target->GetPosition(), g = target->GetBallPosition();
    const float m = (g - t).LengthXY();
    tTWCameraComponent* view = camera->GetCameraComponent();
    EXPECT_NEAR(view->GetOrbitDistance(), tTWTargetCamera::OrbitDistance(m), 60.0f);
    const pvector p = view->GetPosition();
    EXPECT_NEAR(SH_AngleDifference(std::atan2(p.y - t.y, p.x - t.x), std::atan2(g.y - t.y, g.x - t.x)), 0.0f, 1e-3f);
    EXPECT_GE(p.z, TWGolferCourse_GetMesh()->GetGroundHeight(p) + 50.0f - 0.01f);
    // Zooming out takes as long.
    int calls = 0;
    while (!camera->ZoomFromTarget() && calls < 600)
        ++calls;
    EXPECT_NEAR(calls / 60.0f, 0.5f, 1.5f / 60.0f);
}

// The golfer camera stands 40 aside and 200 up with a driver, 20 and 150
// with the putter (mirrored for a left-hander); looking down smoothly from
// fully up takes half a second; a trip to the target camera keeps both
// blends, any other camera before it resets them.
TEST_F(GameFlowTest, TheGolferCameraStandsByTheBallPerClubAndKeepsItsBlendsAcrossTheTargetCamera)
{
    const struct {
        int32_t type;
        bool left;
        float side, along, height;
    } kPlaces[] = {{9, false, 40, 35, 200}, {8, true, -40, -35, 200}, {0, false, 20, 0, 150},
                   {6, false, 25, 20, 170}, {3, true, -10, -5, 170}};
    for (const auto& c : kPlaces) {
        const tTWGolferCamera::tClubPlace p = tTWGolferCamera::ClubPlace(c.type, c.left);
        EXPECT_EQ(p.side, c.side) << c.type;
        EXPECT_EQ(p.along, c.along) << c.type;
        EXPECT_EQ(p.height, c.height) << c.type;
    }

    MakeGame();
    tTWGolferEntity* golfer = SwingCameraGolferAtTee(m_game);
    ASSERT_NE(golfer, nullptr);
    auto* camera = dynamic_cast<tTWGolferCamera*>(TWCamera_FindByName("GolferCamera"));
    ASSERT_NE(camera, nullptr);
    tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
    const tTWShotComponent* shot = golfer->GetShotComponent();
    ASSERT_EQ(shot->GetLoftAdjustment(), 0.0f);
    ASSERT_EQ(shot->GetBallPositionAngle(), 0.0f);
    for (const auto& c : {std::tuple<bool, float, float>{false, 40.0f, 200.0f}, {true, 20.0f, 150.0f}}) {
        const int club = SwingCameraClubOfType(bag, std::get<0>(c));
        ASSERT_GE(club, 0);
        bag->SelectClub(club);
        TWCamera_Activate("CaddyCamera");
        TWCamera_Activate("GolferCamera");
        const pvector local =
            SwingCameraLocal(camera->GetEye() - golfer->GetBallEntity()->GetPosition(), golfer->GetAimAngle());
        EXPECT_NEAR(local.x, 0.0f, 0.01f);
        EXPECT_NEAR(local.y, std::get<1>(c), 0.01f);
        EXPECT_NEAR(local.z, std::get<2>(c), 0.01f);
        EXPECT_EQ(camera->GetLookUp(), 0.0f);
        // Looking down at the ball itself with the putter (along 0).
        camera->Update(1.0f / 60.0f);
        const pxcamera* view = camera->GetEngineCamera();
        pvector look = view->target - view->position, toBall = golfer->GetBallEntity()->GetPosition() - view->position;
        look.Normalize();
        toBall.Normalize();
        if (std::get<0>(c)) {
            EXPECT_GT(look.Dot(toBall), 0.9999f);
        }
    }

    int up = 1;
    while (!camera->LookUp() && up < 600)
        ++up;
    EXPECT_EQ(camera->GetLookUp(), 1.0f);
    int down = 1;
    while (!camera->LookDown(true) && down < 600)
        ++down;
    EXPECT_NEAR(down / 60.0f, 0.5f, 1.5f / 60.0f);
    for (int i = 0; i < 40; ++i) {
        camera->LookUp();
        camera->SetOverheadBlend(0.5f);
    }
    const float w1 = camera->GetLookUp(), w2 = camera->GetOverhead();
    EXPECT_EQ(w1, 1.0f);
    EXPECT_GT(w2, 0.0f);
    TWCamera_Activate("TargetCamera");
    TWCamera_Activate("GolferCamera");
    EXPECT_EQ(camera->GetLookUp(), w1);
    EXPECT_EQ(camera->GetOverhead(), w2);
    TWCamera_Activate("CaddyCamera");
    TWCamera_Activate("GolferCamera");
    EXPECT_EQ(camera->GetLookUp(), 0.0f);
    EXPECT_EQ(camera->GetOverhead(), 0.0f);
    EXPECT_TRUE(camera->LookDown(false));
}

// The putt camera starts at the view before it and narrows to 10 degrees
// from 7 m (30 within 2 m); near the hole its look point keeps the height
// it last had; it is finished two seconds after the ball stops.
TEST_F(GameFlowTest, ThePuttCameraNarrowsTowardTheHoleHoldsItsLookHeightAndFinishesTwoSecondsAfterRest)
{
    const struct {
        float distance, fov;
    } kFov[] = {{1000.0f, 0.17453292f}, {150.0f, 0.5235988f}, {200.0f, 0.5235988f}, {700.0f, 0.17453292f},
                {450.0f, 0.34906587f}};
    for (const auto& c : kFov)
        EXPECT_NEAR(tTWPuttCamera::GoalFov(c.distance), c.fov, 1e-6f) << c.distance;

    MakeGame();
    tTWGolferEntity* golfer = SwingCameraGolferAtTee(m_game);
    ASSERT_NE(golfer, nullptr);
    auto* camera = dynamic_cast<tTWPuttCamera*>(TWCamera_FindByName("PuttCamera"));
    ASSERT_NE(camera, nullptr);
    TWCamera_Activate("CaddyCamera");
    const float caddyFov = TWCamera_FindByName("CaddyCamera")->GetEngineCamera()->GetFov();
    TWCamera_Activate("PuttCamera");
    EXPECT_FLOAT_EQ(camera->GetStartFov(), caddyFov);
    EXPECT_NEAR(camera->GetGoalFov(), 0.17453292f, 1e-6f);
    ASSERT_TRUE(golfer->GetBallEntity()->HasStopped());
    int frames = 0;
    for (; frames < 600 && !camera->IsFinished(); ++frames)
        camera->Update(1.0f / 60.0f);
    EXPECT_NEAR(frames, 120, 1);

    // The ball 5 from the pin: the camera looks at it at the height held.
    const float held = camera->GetHeldHeight();
    pvector pin;
    ASSERT_TRUE(golfer->GetPinPosition(&pin));
    golfer->PlaceBall(pin + pvector(5.0f, 0.0f, 0.0f));
    const pvector ball = golfer->GetBallEntity()->GetPosition();
    ASSERT_GT(std::fabs(ball.z - held), 20.0f) << "the tee and the green lie at different heights";
    for (int i = 0; i < 240; ++i)
        camera->Update(1.0f / 60.0f);
    const pxcamera* view = camera->GetEngineCamera();
    pvector look = view->target - view->position, wanted = pvector(ball.x, ball.y, held) - view->position;
    look.Normalize();
    wanted.Normalize();
    EXPECT_GT(look.Dot(wanted), 0.99999f);
    EXPECT_EQ(camera->GetHeldHeight(), held);
}

// The address cameras clear the view of the golfer: trees up to 600 toward
// the camera and 200 elsewhere are hidden as the golfer and caddy cameras
// take over; the trees beyond stay.
TEST_F(GameFlowTest, AddressCamerasHideTheTreesBetweenThemAndTheGolfer)
{
    MakeGame();
    tTWGolferEntity* golfer = SwingCameraGolferAtTee(m_game);
    ASSERT_NE(golfer, nullptr);
    tSHCourseEntity* course = tSHCourseEntity::Find();
    ASSERT_NE(course->GetForest(), nullptr);
    const pvector ball = golfer->GetBallEntity()->GetPosition();
    const float aim = golfer->GetAimAngle();
    const pvector back(-std::cos(aim), -std::sin(aim), 0.0f), ahead = back * -1.0f;
    for (const char* name : {"CaddyCamera", "GolferCamera"}) {
        // The course's own trees come back before their collision goes.
        course->GetForest()->RestoreHiddenTrees();
        tTreeCollision& grid = TreeCollision_Get();
        grid.FreeAll();
        grid.AllocTreeTypes(1);
        grid.InitGrid(204800.0f, 204800.0f, 32, 32, 1024);
        const pvector places[] = {ball + back * 350.0f, ball + ahead * 350.0f, ball + back * 900.0f,
                                  ball + ahead * 150.0f};
        grid.AllocInstances(4);
        tTreeCollision::tTreeType* type = grid.GetTreeType(0);
        type->AllocShapes(1);
        type->SetShape(0, 1, pvector(0, 0, 0), 20.0f, 3000.0f, pvector(0, 0, 0));
        for (int i = 0; i < 4; ++i) {
            grid.GetInstance(i)->Set(type, places[i], 1.0f, 0.0f);
            grid.AddInstance(grid.GetInstance(i));
        }
        TWCamera_Activate("IdleCamera");
        TWCamera_Activate(name);
        if (std::string(name) == "CaddyCamera")
            dynamic_cast<tTWCaddyCamera*>(TWCamera_FindByName(name))->Update(1.0f / 60.0f);
        const pvector eye = TWCamera_FindByName(name)->GetEngineCamera()->position;
        // The caddy stands behind the ball; the golfer camera beside it.
        const bool behind = (eye - ball).Dot(back) > 100.0f;
        const bool expected[] = {behind, false, false, true};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(grid.GetInstance(i)->HasFlags(tTreeCollision::kFlagHidden), expected[i]) << name << " " << i;
        grid.FreeAll();
    }
}

namespace {
// An input whose sticks are both pushed fully right and up.
class FullStickInput : public tTWInput {
public:
    FullStickInput() : tTWInput(0) {}
    bool GetStick(int32_t, float* x, float* y) override
    {
        *x = 1.0f;
        *y = 1.0f;
        return true;
    }
};

// The golfer fixture with the engine's input running on SDL's own events,
// so a test can hold keys of the real keyboard port.
class TargetCameraKeysTest : public GolferTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::input::Initialize());
        plat::input::SetFocus(true);
        input_test::g_now = 1000;
        PXSys_SetClockSource(&input_test::Now, nullptr);
        TWInput_Init();
        GolferTest::SetUp();
    }
    void TearDown() override
    {
        GolferTest::TearDown();
        TWInput_ResetForTests();
        TWCursor_DeleteAll();
        tPXInput::Delete();
        plat::input::Shutdown();
        PXCursor_SetInstance(nullptr, true);
        PXSys_SetClockSource(nullptr, nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    static void HoldShift(bool down)
    {
        input_test::PushKey(SDL_SCANCODE_LSHIFT, down);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        PXInput_Update();
    }
};
}  // namespace

// The target camera follows a pad's sticks (pitch at 0.5 a second, yaw and
// zoom at 1), and a keyboard player's only while Shift is held.
TEST_F(TargetCameraKeysTest, TheTargetCameraFollowsAPadsSticksAndAKeyboardsOnlyWithShift)
{
    FullStickInput input;
    auto* camera = dynamic_cast<tTWTargetCamera*>(TWCamera_FindByName("TargetCamera"));
    ASSERT_NE(camera, nullptr);
    const struct {
        const char* name;
        int32_t controlType;
        bool shift;
        float moved;
    } kCases[] = {{"TWGolfer05", 0, false, 0.0f}, {"TWGolfer06", 1, false, 1.0f}, {"TWGolfer07", 0, true, 1.0f}};
    for (const auto& c : kCases) {
        input.SetControlType(c.controlType);
        tTWGolferEntity* golfer = MakeGolfer(c.name, 1, &input);
        m_game->m_currentGolfer = golfer;
        golfer->GetCardComponent()->StartHole(1);
        golfer->PositionForNewShot();
        HoldShift(c.shift);
        ASSERT_EQ(TWInput_IsShiftHeld(), c.shift);
        TWCamera_Activate("CaddyCamera");
        TWCamera_Activate("TargetCamera");
        for (int i = 0; i < 60; ++i)
            camera->Update(kFrame);
        EXPECT_NEAR(camera->GetYawOffset(), c.moved, 1e-4f) << c.name;
        EXPECT_NEAR(camera->GetPitchOffset(), 0.5f * c.moved, 1e-4f) << c.name;
        EXPECT_NEAR(camera->GetZoom(), c.moved, 1e-4f) << c.name;
        HoldShift(false);
    }
    m_game->m_currentGolfer = m_golfer;
}
