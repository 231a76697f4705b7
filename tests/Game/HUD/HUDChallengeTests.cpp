// The challenge panels: the score lists at most nine holes with the arrow on
// the current one, freezes after one more refresh once play stops following
// it, and hides in a match-up; the end panel's heading and message.

#include "Game/Components/CareerFixture.h"

#include "Game/DB/TWDBText.h"
#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <string>

namespace {

int32_t ChallengeIntOf(tPXVars* v, const char* name)
{
    const tPXVars::tEntry* e = v->FindByName(name);
    return e ? v->GetInt(e->id) : -999;
}

std::string ChallengeTextOf(tPXVars* v, const char* name)
{
    const tPXVars::tEntry* e = v->FindByName(name);
    const char* s = e ? v->GetString(e->id) : nullptr;
    return s ? s : "(none)";
}

class HUDChallengeTest : public CareerTest {
protected:
    void SetUp() override
    {
        CareerTest::SetUp();
        tTWSettingsEntity::GetGameSettings().m_gameMode = tTWGameSettings::kModeChallenge;
        TWHUD_InitDataSources();
        tMLMenuManager::Get()->Reset();
        m_screen = tMLScreen::Find("//MenuLib/Main/hud", true);
        TWHUD_Create();
        m_hud = tTWHUDEntity::Get();
        ASSERT_NE(m_hud, nullptr);
        m_score = m_hud->GetComponent<tTWHUDChallengeScoreComponent>();
        m_end = m_hud->GetComponent<tTWHUDChallengeEndComponent>();
        ASSERT_TRUE(m_score && m_end);
    }
    void TearDown() override
    {
        m_hud->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        tMLMenuManager::Get()->Reset();
        if (m_screen)
            m_screen->Release();
        tTWSettingsEntity::GetGameSettings().m_gameMode = tTWGameSettings::kModeRound;
        CareerTest::TearDown();
    }
    // `holes` holes played by both sides, the player longer on even holes.
    void Play(int holes)
    {
        for (int h = 0; h < holes; ++h) {
            Challenges()->RecordShot(0, h % 2 ? 100.0f : 300.0f);
            Challenges()->RecordShot(1, 200.0f);
            Challenges()->AdvanceHole();
        }
    }
    // Hole label and ticks of each row ("1.+-" player ticked, "2.-+"...),
    // '>' marking the arrow's row.
    static std::string Rows()
    {
        tMLDS* rows = tTWHUDChallengeScoreComponent::GetRows();
        std::string out;
        const int32_t n = rows->GetRowCount(0);
        for (int32_t r = 0; r < n; ++r) {
            rows->FillRow(r, nullptr);
            tPXVars* v = &rows->Vars();
            out += (ChallengeIntOf(v, "ArrowChecked") ? ">" : "") + ChallengeTextOf(v, "HoleStr") +
                   (ChallengeIntOf(v, "Checked1") ? "+" : "-") + (ChallengeIntOf(v, "Checked2") ? "+" : "-") + " ";
        }
        return out;
    }

    tMLScreen* m_screen = nullptr;
    tTWHUDEntity* m_hud = nullptr;
    tTWHUDChallengeScoreComponent* m_score = nullptr;
    tTWHUDChallengeEndComponent* m_end = nullptr;
};

TEST_F(HUDChallengeTest, ScoreListsTheHolesSoFarAndFreezesWhenPlayStops)
{
    Challenges()->StartChallenge(1, 0, 0, false);  // driving: longer is better
    m_score->SetLive(true);
    Play(2);
    EXPECT_EQ(Rows(), "1.+- 2.-+ >3.-- ");
    m_score->SetShown(true);
    m_score->Update();
    EXPECT_EQ(ChallengeIntOf(tTWHUDChallengeScoreComponent::GetVars(), "Visible"), 1);
    EXPECT_EQ(ChallengeIntOf(tTWHUDChallengeScoreComponent::GetVars(), "CurRoundNum"), 3);

    // After the last shot: one more refresh, then the texts stay.
    Play(1);
    m_score->SetLive(false);
    const std::string frozen = Rows();
    EXPECT_EQ(frozen, "1.+- 2.-+ 3.+- >4.-- ");
    m_score->Update();
    Play(9);
    EXPECT_EQ(Rows(), frozen);
    m_score->Update();
    EXPECT_EQ(ChallengeIntOf(tTWHUDChallengeScoreComponent::GetVars(), "CurRoundNum"), 4);

    // Live again: at most nine rows.
    m_score->SetLive(true);
    EXPECT_EQ(tTWHUDChallengeScoreComponent::GetRows()->GetRowCount(0), 9);
}

TEST_F(HUDChallengeTest, AMatchUpNeverShowsTheScoreAndTheEndNamesTheResult)
{
    Challenges()->StartChallenge(1, 3, 0, false);
    m_score->SetLive(true);
    m_score->SetShown(true);
    m_score->Update();
    EXPECT_EQ(ChallengeIntOf(tTWHUDChallengeScoreComponent::GetVars(), "Visible"), 0);
    EXPECT_EQ(Rows(), "");

    tPXVars* end = tTWHUDChallengeEndComponent::GetVars();
    m_end->SetShown(true);
    EXPECT_EQ(ChallengeIntOf(end, "Visible"), 1);
    EXPECT_EQ(ChallengeIntOf(end, "MatchUp"), 1);
    EXPECT_EQ(ChallengeTextOf(end, "CompletedStr"), TWText_Lookup("you_lost_heading"));
    m_end->SetShown(false);
    EXPECT_EQ(ChallengeIntOf(end, "Visible"), 0);
}

}  // namespace
