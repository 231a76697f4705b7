// A keyboard golfer drives from brookmoor's first tee with the three-click
// swing: three presses of the swing key (the second as the meter passes its
// top, the third at the meter's zero), pushed through SDL and read by the
// game's input objects, walk the golfer and swing states once; the animation
// hears the shot's events in order; the strike is listed once.

#include "GolferFixture.h"
#include "PXLib/PXInput/InputTestSupport.h"

#include "Core/Club.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/SwingFixture.h"
#include "Game/Golfer/TW3ClickEntity.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWShotListComponent.h"

#include <string>
#include <vector>

namespace {

// The game's input over SDL: the keyboard on port 0 with the in-round key
// table, and the eight input objects the golfers read.
class KeyboardGolferTest : public GolferTest {
protected:
    void SetUp() override
    {
        GolferTest::SetUp();
        // A manager made before SDL's input was up has no keyboard.
        TWInput_ResetForTests();
        tPXInput::Delete();
        ASSERT_TRUE(plat::input::Initialize());
        plat::input::SetFocus(true);
        TWInput_Init();
        TWInput_ApplyGameBindings();
        TWInput_CreateAll();
    }
    void TearDown() override
    {
        GolferTest::TearDown();
        TWInput_ResetForTests();
        tPXInput::Delete();
        PXInput_SetMerge(false);
        plat::input::Shutdown();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // One game frame: SDL's queue into the input manager, the input objects
    // read their users, then the framework's pass.
    static void InputFrame()
    {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        PXInput_Update();
        TWInput_UpdateAll();
        RunFrames(1);
    }
};

}  // namespace

TEST_F(KeyboardGolferTest, KeyboardGolferDrivesWithThreePresses)
{
    SwingEntity_ResetPowerbarSpeeds();
    // Port 0's keyboard and mouse, as a human seated at the keyboard plays.
    tTWInput* input = tTWInput::Get(0);
    ASSERT_NE(input, nullptr);
    input->SetControlType(0);
    tTWGolferEntity* golfer = TeeUpSecondGolfer(input);
    tTWBallEntity* ball = golfer->GetBallEntity();
    const pvector tee = ball->GetPosition();
    EXPECT_NEAR(ball->GetHeightAboveGround() + tTWBallEntity::kRadius, tTWBallEntity::kTeeHeight, 1e-3f);
    golfer->ClearStateLog();
    auto* swing = static_cast<tTW3ClickEntity*>(golfer->GetSwingEntity());
    ASSERT_NE(swing, nullptr);
    tTWGolferEntity::SetState(golfer, tTWGolferEntityState_StartShot::GetInstance());
    std::vector<std::string> swingStates;
    int presses = 0;
    float meterAtTop = 0.0f;
    bool landed = false;
    bool keyDown = false;
    pvector landing;
    for (int i = 0; i < 60 * 120 && !(presses == 3 && golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()));
         ++i) {
        const std::string state = swing->GetStateName();
        if (swingStates.empty() || swingStates.back() != state)
            swingStates.push_back(state);
        // Each press lasts one frame: the key goes up at the next.
        if (keyDown) {
            input_test::PushKey(SDL_SCANCODE_SPACE, false);
            keyDown = false;
        }
        // Presses count once the fade has cleared.
        const bool clear = TWWorldEntity_GetFadeAmount() <= 0.0f;
        if (clear && ((presses == 0 && state == "ReadyForSwing") ||
                      (presses == 1 && state == "BackSwing" && swing->GetMeter() >= 1.0f) ||
                      (presses == 2 && state == "ForeSwing" && swing->GetMeter() <= 0.0f))) {
            if (presses == 1)
                meterAtTop = swing->GetMeter();
            input_test::PushKey(SDL_SCANCODE_SPACE, true);
            keyDown = true;
            ++presses;
        }
        InputFrame();
        const tBallHistory* h = ball->GetBall().GetHistory();
        if (!landed && presses == 3 && h->GetBounceCount() > 0) {
            landed = true;
            landing = h->GetBouncePosition(0);
        }
    }
    if (keyDown)
        input_test::PushKey(SDL_SCANCODE_SPACE, false);
    ASSERT_EQ(presses, 3);
    EXPECT_GE(meterAtTop, 1.0f);
    EXPECT_TRUE(golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()));
    EXPECT_EQ(swing->GetStrikeCount(), 1);
    // The golfer's road, once.
    const std::vector<std::string> states(golfer->GetStateLog().begin(), golfer->GetStateLog().end());
    std::vector<std::string> road = {"StartShot", "PreShotAnim", "Fade", "TakeShot", "WatchShot"};
    const bool mid = std::find(states.begin(), states.end(), "MidShotAnim") != states.end();
    if (mid)
        road.insert(road.end(), {"MidShotAnim", "WatchShot"});
    road.insert(road.end(), {"Fade", "ShotFinished", "Fade", "PostShotAnim", "Fade"});
    // A shot rated 90 or more is replayed from its record, which ends it.
    const bool great = golfer->GetShotComponent()->GetShotInstance().m_rating >= 90;
    if (great)
        road.insert(road.end(), {"ShowReplay", "InitialiseInstance", "PreInstanceAnim", "PlayInstanceAnim",
                                 "WatchInstance", "Fade", "InstanceFinished", "Waiting"});
    else
        road.insert(road.end(), {"EndOfShot", "Waiting"});
    EXPECT_EQ(states, road);
    // The swing's, frame by frame: address, meter up, meter down, the stroke.
    const std::vector<std::string> swingRoad = {"Idle",      "CaddyView", "ReadyForSwing", "BackSwing",
                                                "ForeSwing", "PlayAnim",  "StrikeBall",    "Idle"};
    EXPECT_EQ(swingStates, swingRoad);
    // The events, with their blend times.
    std::vector<std::string> events;
    for (const auto& e : golfer->GetAnimComponent()->GetEvents())
        events.push_back(e.name + "(" + std::to_string(int(e.blendMs)) + ")");
    std::vector<std::string> expected = {"PreShotAnim(0)", "ShotIdle(0)", "ForeSwing(200)", "ForeSwing(50)"};
    if (mid)
        expected.push_back("MidShotAnim(0)");
    expected.push_back("PostShotAnim(0)");
    if (great)
        expected.insert(expected.end(), {"BackSwing(0)", "BackSwing(50)"});
    EXPECT_EQ(events, expected);
    // Driver, full shot, power as the meter passed its top, teed 4.15 cm up.
    const tTWShotInstance& record = golfer->GetShotComponent()->GetShotInstance();
    EXPECT_EQ(record.m_clubItemId, 1001);
    EXPECT_EQ(record.m_shotType, 3);
    EXPECT_NEAR(record.m_swingPower, 100.0f * meterAtTop, 0.01f);
    EXPECT_EQ(record.m_stroke, 1);
    ASSERT_TRUE(landed);
    const float full = 270.0f * 91.44f * record.m_swingPower / 100.0f;
    EXPECT_NEAR(landing.DistanceXY(tee), full, 0.03f * full);
    EXPECT_EQ(record.m_hole, 1);
    for (const uint16_t flag : {tTWShotInstance::kFlagTeed, tTWShotInstance::kFlagEvaluated, tTWShotInstance::kFlagListed,
                                tTWShotInstance::kFlagSent})
        EXPECT_TRUE(record.HasFlag(flag)) << flag;
    EXPECT_EQ(m_game->GetShotList()->GetCount(), 1u);
    EXPECT_EQ(m_game->GetShotsFinished(), 1);
    SwingEntity_ResetPowerbarSpeeds();
}
