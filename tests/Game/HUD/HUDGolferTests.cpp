// The HUD's panels for a golfer on brookmoor's first tee: when the power bar
// shows (the linger after the HUD switches it off, a computer golfer's turn,
// the pause menu), and what the general, target and lie panels read.

#include "Game/Golfer/GolferFixture.h"

#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWInput.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Shared/Utilities/SHUtilities.h"

namespace {

class HUDGolferTest : public GolferTest {
protected:
    void SetUp() override
    {
        GolferTest::SetUp();
        // A golfer playing from port 0 (the three-click swing), current.
        TWInput_CreateAll();
        m_player = TeeUpSecondGolfer(tTWInput::Get(0));
        m_player->PlaceBallOnTee();
        TWHUD_Create();
        m_hud = Track(tTWHUDEntity::Get());
        m_bar = tTWHUDPowerBarComponent::Find();
        ASSERT_NE(m_bar, nullptr);
    }
    void TearDown() override
    {
        TWHUD_SetPauseMenuOpen(false);
        GolferTest::TearDown();
        TWInput_ResetForTests();
    }
    static int32_t Power(uint32_t id) { return TWHUD_GetPanelVars("power")->GetInt(id); }

    tTWGolferEntity* m_player = nullptr;
    tTWHUDEntity* m_hud = nullptr;
    tTWHUDPowerBarComponent* m_bar = nullptr;
};

}  // namespace

TEST_F(HUDGolferTest, PowerBarLingersTenUpdatesInTheSwingViewAfterTheHudSwitchesItOff)
{
    auto* swing = dynamic_cast<tTWSwingEntity*>(m_player->GetSwingEntity());
    ASSERT_NE(swing, nullptr);
    swing->SetAtGolferView(true);
    m_bar->SetVisible(true);
    EXPECT_EQ(Power('PAVS'), 1);
    EXPECT_EQ(Power('PBVS'), 1);
    EXPECT_EQ(Power('INLS'), 0);
    m_bar->SetVisible(false);  // the first update without the HUD's wish
    EXPECT_EQ(Power('PBVS'), 0);
    for (int i = 2; i <= 10; ++i) {
        m_bar->UpdateVisibility();
        EXPECT_EQ(Power('PAVS'), 1) << i;
    }
    m_bar->UpdateVisibility();
    EXPECT_EQ(Power('PAVS'), 0);
    // Out of the swing view the bar goes at once.
    m_bar->SetVisible(true);
    swing->SetAtGolferView(false);
    m_bar->SetVisible(false);
    EXPECT_EQ(Power('PAVS'), 0);
    swing->SetAtGolferView(true);
}

TEST_F(HUDGolferTest, PauseMenuAndAnotherMachinesGolferHideTheBar)
{
    m_bar->SetVisible(true);
    ASSERT_EQ(Power('PAVS'), 1);
    TWHUD_SetPauseMenuOpen(true);
    m_bar->UpdateVisibility();
    EXPECT_EQ(Power('PAVS'), 0);
    EXPECT_EQ(Power('INLS'), 0);
    TWHUD_SetPauseMenuOpen(false);
    m_player->SetLocal(false);
    m_bar->UpdateVisibility();
    EXPECT_EQ(Power('INLS'), 1);
    EXPECT_EQ(Power('PAVS'), 0);
    m_player->SetLocal(true);
}

TEST_F(HUDGolferTest, SwingFrameFillsTheGeneralTargetAndLiePanelsForTheGolfer)
{
    auto* swing = dynamic_cast<tTWSwingEntity*>(m_player->GetSwingEntity());
    ASSERT_NE(swing, nullptr);
    TWHUD_SwingFrame(swing);
    tPXVars* general = TWHUD_GetPanelVars("general");
    EXPECT_EQ(general->GetInt(4), 1);  // hole 1
    EXPECT_EQ(general->GetInt(5), m_player->GetCardComponent()->GetCurrentHolePar());
    EXPECT_EQ(general->GetInt(13), 13);  // the driver's icon
    EXPECT_STREQ(general->GetString(12), "yd");
    const char* unit = nullptr;
    EXPECT_EQ(TWHUD_GetPanelVars("target")->GetInt('DSTV'), SH_DistanceToUnits(m_player->GetTargetDistance(), &unit));
    // A teed ball: the tee's icon whatever the ground.
    EXPECT_EQ(TWHUD_GetPanelVars("balllie")->GetInt(1), 0);
    EXPECT_NE(std::string(TWHUD_GetPanelVars("balllie")->GetString(3)), "");
}
