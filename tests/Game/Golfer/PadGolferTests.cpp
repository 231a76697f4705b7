// A pad golfer on brookmoor's first tee in the golfer's own states: button
// 1 swaps to the Velstra swing and back behind the fades, then an Orlix
// drive pulled back to the top and pushed through at once strikes with
// power 110, and the shot is watched, finished and listed once.

#include "GolferFixture.h"

#include "Game/Golfer/SwingFixture.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWOrlixSwingEntity.h"
#include "Game/Golfer/TWVelstraEntity.h"
#include "Game/Network/TWShotListComponent.h"

#include <string>

namespace {

class PadGolferTest : public GolferTest {};

TEST_F(PadGolferTest, PadGolferSwapsSwingsAndDrivesWithTheOrlixSwing)
{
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
    for (int i = 0; i < 60 * 120 && !(step == 4 && golfer->IsInState(tTWGolferEntityState_Waiting::GetInstance()));
         ++i) {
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

}  // namespace
