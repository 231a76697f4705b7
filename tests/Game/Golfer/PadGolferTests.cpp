// A pad golfer on brookmoor's first hole in the golfer's own states: button
// 1 swaps to the Velstra swing and back behind the fades, then an Orlix
// drive pulled back to the top and pushed through at once strikes with
// power 110, and the shot is watched, finished and listed once; a Velstra
// putt is watched by the swing itself to the end.

#include "GolferFixture.h"

#include "Game/Flow/TWCameraEntity.h"

#include "Core/Club.h"
#include "Game/Golfer/SwingFixture.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWOrlixSwingEntity.h"
#include "Game/Golfer/TWVelstraEntity.h"
#include "Game/Network/TWShotListComponent.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Plays whole shots through the golfer's state machine with a scripted pad, so swap, fade, strike,
// watching and recording work together. Both tests tee up the second golfer, enter StartShot and
// then loop: read the swing's state, set button and stick to suit, run one game frame. Input set
// in one pass is seen by the frame that follows, and its effect by the next pass. The swing
// pointers are kept across swaps, and comparing them with GetSwingEntity tells which swing is in
// use.
class PadGolferTest : public GolferTest {};

TEST_F(PadGolferTest, PadGolferSwapsSwingsAndDrivesWithTheOrlixSwing)
{
    // The power-bar speeds outlive a single test, so they are reset at both ends; this one also
    // covers an earlier test that an ASSERT ended before its closing reset.
    SwingEntity_ResetPowerbarSpeeds();
    SwingTestInput input;
    input.SetControlType(1);
    tTWGolferEntity* golfer = TeeUpSecondGolfer(&input);
    auto* orlix = dynamic_cast<tTWOrlixSwingEntity*>(golfer->GetSwingEntity());
    ASSERT_NE(orlix, nullptr);
    tTWGolferEntity::SetState(golfer, tTWGolferEntityState_StartShot::GetInstance());
    int step = 0;  // 0 swap out, 1 swap back, 2 wind, 3 push through, 4 watch
    bool sawVelstra = false;
    float top = 0.0f;
    // 60 * 120 frames is two minutes of play, a bound for a swing that gets stuck. The step check
    // keeps a Waiting seen before the push-through from ending the loop.
    for (int i = 0; i < 60 * 120 && !(step == 4 && golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()));
         ++i) {
        // A press lasts one frame. Left set, button 1 could reach the swing just swapped in and
        // swap it out again.
        input.m_pressed = 0;
        const bool clear = TWWorldEntity_GetFadeAmount() <= 0.0f;
        auto* velstra = dynamic_cast<tTWVelstraEntity*>(golfer->GetSwingEntity());
        if (clear && step == 0 && std::string(orlix->GetStateName()) == "OXReadyForSwing") {
            input.m_pressed = tTWSwingEntity::kButton1;
            step = 1;
        } else if (clear && step == 1 && velstra && std::string(velstra->GetStateName()) == "ReadyForSwing") {
            sawVelstra = true;
            input.m_pressed = tTWSwingEntity::kButton1;
            step = 2;
        } else if (clear && step == 2 && golfer->GetSwingEntity() == orlix &&
                   std::string(orlix->GetStateName()) == "OXReadyForSwing") {
            input.m_stick[0][1] = -1.0f;
            step = 3;
        } else if (step == 3 && orlix->GetSwingPosition() >= 1.1f) {
            // The top is read before the stick turns. Pushing through in the same pass that sees
            // 1.1 leaves no hesitation, hence 1.1 * 100 = 110 below.
            top = orlix->GetTop();
            input.m_stick[0][1] = 1.0f;
            step = 4;
        } else if (step == 4 && orlix->GetStrikeCount() > 0) {
            input.m_stick[0][1] = 0.0f;
        }
        RunFrames(1);
    }
    EXPECT_TRUE(sawVelstra);
    ASSERT_EQ(step, 4);
    EXPECT_FLOAT_EQ(top, 1.1f);
    EXPECT_EQ(orlix->GetStrikeCount(), 1);
    EXPECT_TRUE(golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()));
    const tTWShotInstance& record = golfer->GetShotComponent()->GetShotInstance();
    EXPECT_NEAR(record.m_swingPower, 110.0f, 0.01f);
    EXPECT_EQ(record.m_stroke, 1);
    EXPECT_TRUE(record.HasFlag(tTWShotInstance::kFlagEvaluated));
    EXPECT_EQ(m_game->GetShotList()->GetCount(), 1u);
    SwingEntity_ResetPowerbarSpeeds();
}

TEST_F(PadGolferTest, VelstraPuttIsWatchedToItsEndByTheSwing)
{
    SwingEntity_ResetPowerbarSpeeds();
    SwingTestInput input;
    input.SetControlType(1);
    tTWGolferEntity* golfer = TeeUpSecondGolfer(&input);
    pvector pin;
    ASSERT_TRUE(golfer->GetPinPosition(&pin));
    golfer->GetCardComponent()->AddStroke();
    // Distances are in centimetres, so this is a putt of 3 m.
    golfer->PlaceBall(pin + pvector(300.0f, 0.0f, 0.0f));
    golfer->ResetAim();
    auto* orlix = dynamic_cast<tTWOrlixSwingEntity*>(golfer->GetSwingEntity());
    ASSERT_NE(orlix, nullptr);
    // Toggled once to get hold of the Velstra entity and once more to go back, so that the swap
    // during play starts from the Orlix swing.
    golfer->ToggleSwing();
    auto* velstra = dynamic_cast<tTWVelstraEntity*>(golfer->GetSwingEntity());
    ASSERT_NE(velstra, nullptr);
    golfer->ToggleSwing();
    ASSERT_TRUE(golfer->GetGolfBagComponent()->GetCurrentClub()->IsPutter());
    tTWGolferEntity::SetState(golfer, tTWGolferEntityState_StartShot::GetInstance());
    std::vector<std::string> road;
    int frames = 0, restFrame = -1, watchEnd = -1;
    bool struck = false;
    for (int i = 0; i < 60 * 120; ++i) {
        input.m_pressed = 0;
        // The putt starts with the Orlix swing: button 1 swaps.
        if (golfer->GetSwingEntity() == orlix && std::string(orlix->GetStateName()) == "OXReadyForSwing" &&
            TWWorldEntity_GetFadeAmount() <= 0.0f)
            input.m_pressed = tTWSwingEntity::kButton1;
        const std::string state = velstra->GetStateName();
        if (road.empty() || road.back() != state)
            road.push_back(state);
        // The putt is watched through the putt camera, until 2 s after the
        // ball has stopped.
        if (state == "WatchPutt") {
            EXPECT_STREQ(TWCamera_GetCurrentName(), "PuttCamera");
            // The ball also lies still before it is hit, so rest counts only after the strike, and
            // only its first frame is kept.
            if (restFrame < 0 && struck && golfer->GetBallEntity()->HasStopped())
                restFrame = i;
            watchEnd = i;
        }
        if (struck && golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()))
            break;
        if (state == "ReadyForSwing" && TWWorldEntity_GetFadeAmount() <= 0.0f)
            input.m_stick[0][0] = 0.3f;
        // The counter moves only in BackSwing because && stops early: the stick stays at 0.3 for
        // 40 such passes, and the 41st pushes through.
        if (state == "BackSwing" && ++frames > 40)
            input.m_stick[0][0] = -1.0f;
        if (velstra->GetStrikeCount() > 0) {
            struck = true;
            input.m_stick[0][0] = 0.0f;
        }
        RunFrames(1);
    }
    ASSERT_TRUE(struck);
    EXPECT_EQ(velstra->GetStrikeCount(), 1);
    EXPECT_TRUE(golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()));
    EXPECT_NE(std::find(road.begin(), road.end(), "WatchPutt"), road.end());
    EXPECT_NE(std::find(road.begin(), road.end(), "ExitVelstra"), road.end());
    ASSERT_GE(restFrame, 0);
    // 2 s is 120 frames, and the 0.1 s margin allows 6 either way.
    EXPECT_NEAR(float(watchEnd - restFrame) / 60.0f, 2.0f, 0.1f);
    const tTWShotInstance& record = golfer->GetShotComponent()->GetShotInstance();
    // A putt's power is its top alone: a top of 0.3 gives 30, whatever the tempo.
    EXPECT_NEAR(record.m_swingPower, velstra->GetTop() * 100.0f, 0.01f);
    EXPECT_TRUE(record.HasFlag(tTWShotInstance::kFlagEvaluated));
    EXPECT_EQ(m_game->GetShotList()->GetCount(), 1u);
    SwingEntity_ResetPowerbarSpeeds();
}

}  // namespace
