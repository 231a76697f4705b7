// The HUD's panels for a golfer on brookmoor's first tee: when the power bar
// shows (the linger after the HUD switches it off, a computer golfer's turn,
// the pause menu), and what the general, target and lie panels read.

#include "Game/Golfer/GolferFixture.h"

#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWInput.h"
#include "Game/settings/TWGameSettings.h"
#include "PXAsset.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Shared/Entities/SHWindEntity.h"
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

TEST_F(HUDGolferTest, ScorecardColoursEachHoleByStrokesAgainstParAndSumsTheNines)
{
    using tCard = tTWHUDScorecardComponent;
    tCard::CreateDataStore();
    tCard::ResetCard();
    tCard::SetRowCount(1);
    // Par 4 everywhere: 2 .. 6 strokes, a hole not played, the hole being
    // played (not counted), and cells outside the card.
    const int32_t strokes[] = {2, 3, 4, 5, 6, 0, 4, 4, 4};
    for (int32_t n = 1; n <= 9; ++n)
        tCard::SetStrokeCell(0, n, strokes[n - 1], 4, n != 9);
    tCard::SetStrokeCell(0, 19, 3, 4, true);
    tCard::SetStrokeCell(4, 1, 3, 4, true);
    tCard::SetStrokeCell(-1, 1, 3, 4, true);
    tCard::SumRow(0);
    const tCard::tRow* row = tCard::GetRow(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(tCard::GetRow(4), nullptr);
    std::string cells, colours;
    for (int h = 0; h < 9; ++h) {
        cells += std::string(row->cells[h]) + ",";
        colours += std::to_string(row->colours[h]);
    }
    EXPECT_EQ(cells, "2,3,4,5,6,-,4,4,4,");
    EXPECT_EQ(colours, "210340000");
    // Counted: holes 1-5 and 7-8 (28 strokes, par 28).
    EXPECT_EQ(row->frontStrokes, 28);
    EXPECT_EQ(row->frontParCounted, 28);
    EXPECT_STREQ(row->frontText, "0");
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const int32_t savedHoles = settings.m_holes;
    settings.m_holes = 1;  // the front nine
    tCard::PublishRows();
    tPXAsset* asset = PXAssetPool_GetAsset("//MenuLib/Main/hud_Scorecard/Row0", 0, false);
    ASSERT_NE(asset, nullptr);
    tPXVars& r0 = asset->GetAssetEx()->Vars();
    EXPECT_EQ(r0.GetInt(1), 1);
    EXPECT_STREQ(r0.GetString(15), "0");
    EXPECT_EQ(r0.GetInt(13), 5);  // even front nine
    EXPECT_EQ(r0.GetInt(18), 6);  // even counts with under par in the total
    EXPECT_EQ(r0.GetInt(21), 1);
    EXPECT_EQ(r0.GetInt(22), 0);
    EXPECT_EQ(TWHUD_GetIntElement(&r0, 9, 0), 2);
    tPXAsset* second = PXAssetPool_GetAsset("//MenuLib/Main/hud_Scorecard/Row1", 0, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetAssetEx()->Vars().GetInt(1), 0);  // no second golfer: hidden
    settings.m_holes = savedHoles;
}

TEST_F(HUDGolferTest, NoWindPointsTheArrowStraightAhead)
{
    ASSERT_EQ(SHWind_GetVelocity().x, 0.0f);
    ASSERT_EQ(SHWind_GetVelocity().y, 0.0f);
    tTWHUDGeneralComponent::Find()->UpdateWind();
    EXPECT_EQ(TWHUD_GetPanelVars("general")->GetInt(16), 0);
    EXPECT_EQ(TWHUD_GetPanelVars("general")->GetInt(18), 0);
}
