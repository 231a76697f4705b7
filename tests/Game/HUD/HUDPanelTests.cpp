// The HUD entity's panel mask and screen requests, the panels' tables of
// values as the player reads them, and the panels found by their entity.

#include "Game/HUD/TWHUD.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives a live HUD entity through its mask, screen requests and component setters, then reads the
// outcome back from value tables looked up by panel name. The fixture builds the HUD afresh for
// each of its tests and reduces five panels' visibility to a string of digits, so one comparison
// covers them together. The plain tests need no HUD entity: they call static formatters, or check
// that a write is refused. State that reaches past one test, such as the unit setting or the
// loaded HUD screen, is put back or released before that test ends.
tPXVars& Vars(const char* panel)
{
    tPXVars* v = TWHUD_GetPanelVars(panel);
    EXPECT_NE(v, nullptr) << panel;
    return *v;
}

// "HUD_ENTITY" over a loaded (empty) HUD screen; deleted after each test.
class HUDEntityTest : public ::testing::Test {
protected:
    // The data sources, an emptied menu manager and the screen come first, so that TWHUD_Create
    // finds them in place. The screen is held until TearDown releases it.
    void SetUp() override
    {
        TWHUD_InitDataSources();
        tMLMenuManager::Get()->Reset();
        m_screen = tMLScreen::Find("//MenuLib/Main/hud", true);
        TWHUD_Create();
        m_hud = tTWHUDEntity::Get();
        ASSERT_NE(m_hud, nullptr);
    }
    void TearDown() override
    {
        // Kill by itself leaves the entity in memory; the sweep on the next line deletes it. The
        // menu manager is emptied before the screen is released, so that no request queued by a
        // test outlives the screen.
        m_hud->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        tMLMenuManager::Get()->Reset();
        if (m_screen)
            m_screen->Release();
    }
    static int32_t Shown(const char* panel, uint32_t id) { return Vars(panel).GetInt(id); }
    static int32_t GeneralShown() { return TWHUD_GetIntElement(&Vars("general"), 23, 0); }
    bool ChallengeShown() const { return m_hud->GetComponent<tTWHUDChallengeScoreComponent>()->IsShown(); }
    // Power bar, general, stance, ball lie, challenge score.
    std::string Panels() const
    {
        // One digit per panel, so "11000" means the power bar and the general panel are shown and
        // the other three hidden.
        return std::to_string(Shown("power", 'PBVS')) + std::to_string(GeneralShown()) +
               std::to_string(Shown("stance", 'STVS')) + std::to_string(Shown("balllie", 4)) +
               std::to_string(ChallengeShown() ? 1 : 0);
    }

    tMLScreen* m_screen = nullptr;
    tTWHUDEntity* m_hud = nullptr;
};

}  // namespace

// Some panel texts (the power bar's labels, the target's units) are referred
// to by the HUD's data sources, which stay when the HUD goes: they then refer
// to nothing of the panels'.
TEST_F(HUDEntityTest, TextsThePanelsLendAreLetGoWithThem)
{
    auto* bar = m_hud->GetComponent<tTWHUDPowerBarComponent>();
    auto* target = m_hud->GetComponent<tTWHUDTargetComponent>();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(target, nullptr);
    // The setters fill the texts that are lent out. The first loop proves they are there, or
    // finding them empty later would prove nothing.
    bar->SetScaleLabels(0.0f);
    target->SetDistance(15000.0f);
    target->SetElevation(300.0f);
    const struct {
        const char* panel;
        uint32_t id;
    } kLent[] = {{"power", 'VAL0'}, {"power", 'VAL4'}, {"target", 'DSTU'}, {"target", 'ELEU'}};
    for (const auto& t : kLent)
        EXPECT_STRNE(Vars(t.panel).GetString(t.id), "") << t.panel << " " << t.id;
    m_hud->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    for (const auto& t : kLent)
        EXPECT_STREQ(Vars(t.panel).GetString(t.id), "") << t.panel << " " << t.id;
    // The old m_hud now points at a deleted entity, and TearDown will call Kill on it, so a new
    // HUD has to take its place.
    TWHUD_Create();
    m_hud = tTWHUDEntity::Get();
    ASSERT_NE(m_hud, nullptr);
}

TEST_F(HUDEntityTest, MaskShowsExactlyItsPanelsAndTheChallengeBitComesFromTheFlag)
{
    // The flag overrules bit 0x10 of the mask passed in: 0x0F with the flag set reads back as
    // 0x1F, and 0x10 with the flag clear reads back as 0.
    m_hud->SetChallengeScoreVisible(true);
    m_hud->SetVisiblePanels(0x0F);
    EXPECT_EQ(m_hud->GetVisiblePanels(), 0x1F);
    EXPECT_EQ(Panels(), "11101");
    m_hud->SetChallengeScoreVisible(false);
    m_hud->SetVisiblePanels(0x10);
    EXPECT_EQ(m_hud->GetVisiblePanels(), 0);
    EXPECT_EQ(Panels(), "00000");
    // Disabled panels hold the mask hidden until enabled again.
    tTWHUDEntity::SetPanelsEnabled(false);
    // 0x09 is the power bar (0x01) with the general panel (0x08). The mask is kept while the
    // panels are disabled, so enabling them shows "11000" without a second SetVisiblePanels.
    m_hud->SetVisiblePanels(0x09);
    EXPECT_EQ(m_hud->GetVisiblePanels(), 0x09);
    EXPECT_EQ(Panels(), "00000");
    tTWHUDEntity::SetPanelsEnabled(true);
    EXPECT_EQ(Panels(), "11000");
    // The replay symbol comes and goes with its bit.
    m_hud->SetVisiblePanels(0x48);
    EXPECT_EQ(Shown("general", 38), 1);
    EXPECT_EQ(GeneralShown(), 1);
    m_hud->SetVisiblePanels(0x08);
    EXPECT_EQ(Shown("general", 38), 0);
    // Each mask replaces the one before: 0x20 shows the ball lie and takes the general panel away
    // again.
    m_hud->SetVisiblePanels(0x20);
    EXPECT_EQ(Panels(), "00010");
}

TEST_F(HUDEntityTest, TwoOpenRequestsQueueOneGoToAndCloseStepsBack)
{
    ASSERT_NE(m_hud->GetScreen(), nullptr);
    m_hud->SetScreenState(1);
    // Asking again for the state already requested must not queue a second visit to the same
    // screen.
    m_hud->SetScreenState(1);
    EXPECT_EQ(tMLMenuManager::Get()->GetQueuedCount(), 1);
    EXPECT_EQ(tMLMenuManager::Get()->GetQueued(0), m_hud->GetScreen());
    m_hud->CloseScreen();
    EXPECT_EQ(m_hud->GetScreenState(), 0);
}

TEST_F(HUDEntityTest, PanelsAreFoundByTheirEntityUntilItDies)
{
    EXPECT_EQ(tTWHUDPowerBarComponent::Find(), m_hud->GetComponent<tTWHUDPowerBarComponent>());
    EXPECT_NE(tTWHUDTutorialComponent::Find(), nullptr);
    EXPECT_EQ(tCGComponentFamily<tTWHUDGeneralComponent>::FindByEntityName(tCGHash("OTHER")), nullptr);
    // Kill is enough to end the lookup, before the entity is deleted. m_hud therefore still points
    // at an entity when TearDown kills it again and sweeps it.
    m_hud->Kill();
    EXPECT_EQ(tTWHUDBallLieComponent::Find(), nullptr);
}

TEST_F(HUDEntityTest, PowerBarScalesErrorsLabelsAndKeepsItsColourWhite)
{
    tTWHUDPowerBarComponent* bar = tTWHUDPowerBarComponent::Find();
    bar->SetLeftErrorSize(25.0f);
    bar->SetRightErrorSize(10.0f);
    bar->SetPowerValue(40.0f);
    bar->SetScaleLabels(7.0f);
    tPXVars& v = Vars("power");
    // Error sizes are scaled by 4.8 on their way into the table: 25 gives 120 and 10 gives 48.
    EXPECT_FLOAT_EQ(v.GetFloat('LFZN'), 120.0f);
    EXPECT_FLOAT_EQ(v.GetFloat('RTZN'), 48.0f);
    EXPECT_EQ(uint32_t(v.GetInt('PBCO')), 0xFFFFFFFFu);
    std::string labels;
    // The last character of 'VAL0' lies in the low byte with the usual compilers, so adding k
    // steps through 'VAL0' to 'VAL4'.
    for (uint32_t k = 0; k < 5; ++k)
        labels += std::string(v.GetString('VAL0' + k)) + " ";
    EXPECT_EQ(labels, "0 25 50 75 100 ");
    // The marker keeps the alpha of the colour given, here 0x80, and replaces red, green and blue
    // with white.
    EXPECT_EQ(PowerBar_MarkerColour(0x80123456u), 0x80FFFFFFu);
}

TEST_F(HUDEntityTest, TargetStanceAndShaperShowTheirValuesInThePlayersUnits)
{
    tTWHUDTargetComponent* target = tTWHUDTargetComponent::Find();
    tPXVars& t = Vars("target");
    // Centimetres become inches, feet or yards, rounded to the nearest whole: 15000 / 91.44 =
    // 164.04 gives 164 yd, and 900 / 30.48 = 29.5 gives 30 ft. 900 cm is just under ten yards and
    // still reads in feet, while 2000 cm reads in yards.
    struct {
        float cm;
        int32_t n;
        const char* unit;
    } distances[] = {{15000.0f, 164, "yd"}, {2000.0f, 22, "yd"}, {500.0f, 16, "ft"}, {20000.0f, 219, "yd"},
                     {900.0f, 30, "ft"},    {25.0f, 10, "in"}};
    for (const auto& d : distances) {
        target->SetDistance(d.cm);
        EXPECT_EQ(t.GetInt('DSTV'), d.n) << d.cm;
        EXPECT_STREQ(t.GetString('DSTU'), d.unit) << d.cm;
    }
    // The arrow carries the direction (1 up, 2 down, 0 level) and the number has no sign. Rounding
    // is not symmetric: 9.84 ft up reads 10, but the same height down reads 9, as when a half is
    // added to -9.84 and the fraction cut off.
    struct {
        float cm;
        int32_t arrow, n;
        const char* unit;
    } heights[] = {{300.0f, 1, 10, "ft"}, {-300.0f, 2, 9, "ft"}, {0.5f, 0, 0, "in"}};
    for (const auto& h : heights) {
        target->SetElevation(h.cm);
        EXPECT_EQ(t.GetInt('THDV'), h.arrow) << h.cm;
        EXPECT_EQ(t.GetInt('ELEV'), h.n) << h.cm;
        EXPECT_STREQ(t.GetString('ELEU'), h.unit) << h.cm;
    }
    target->SetRecommendedPower(62.5f);
    EXPECT_EQ(t.GetInt('RCMD'), 63);

    tTWHUDStanceComponent* stance = tTWHUDStanceComponent::Find();
    // The offset's range of -1 to 1 maps to 0 to 100 as (offset + 1) * 50, and 1.5 is held at 100.
    const float offsets[][2] = {{-1.0f, 0.0f}, {0.0f, 50.0f}, {1.0f, 100.0f}, {1.5f, 100.0f}};
    for (const auto& o : offsets) {
        stance->SetBallOffset(o[0]);
        EXPECT_FLOAT_EQ(Vars("stance").GetFloat('STDX'), o[1]) << o[0];
    }

    // The setters clamp to -1 to 1 but leave the panel's table alone. Value 1 still reads 0 until
    // Publish copies the head and pole across.
    TWHUDClubShaper_SetHead(1.3f);
    TWHUDClubShaper_SetPole(-2.0f);
    EXPECT_FLOAT_EQ(TWHUDClubShaper_GetHead(), 1.0f);
    EXPECT_FLOAT_EQ(TWHUDClubShaper_GetPole(), -1.0f);
    EXPECT_FLOAT_EQ(Vars("clubshaper").GetFloat(1), 0.0f);
    tTWHUDClubShaperComponent::Find()->Publish();
    EXPECT_FLOAT_EQ(Vars("clubshaper").GetFloat(1), 1.0f);
    EXPECT_FLOAT_EQ(Vars("clubshaper").GetFloat(2), -1.0f);
}

TEST(HUDPanelTables, ClubIconsScoresWindAndLie)
{
    // Icons do not follow the order of the ids: 1001 has 13 and 1023 has 1. An id with no icon,
    // such as 4242, gives 0.
    EXPECT_EQ(tTWHUDGeneralComponent::ClubIcon(1001), 13);
    EXPECT_EQ(tTWHUDGeneralComponent::ClubIcon(1000), 0);
    EXPECT_EQ(tTWHUDGeneralComponent::ClubIcon(1023), 1);
    EXPECT_EQ(tTWHUDGeneralComponent::ClubIcon(4242), 0);
    char text[32];
    const std::pair<int32_t, const char*> strokes[] = {{0, "E"}, {1, "+1"}, {-2, "-2"}};
    for (const auto& s : strokes) {
        tTWHUDGeneralComponent::FormatStrokeScore(s.first, text, sizeof text);
        EXPECT_STREQ(text, s.second);
    }
    // A match score of -1 prints a bare dash, where a stroke score would print its number with a
    // sign.
    tTWHUDGeneralComponent::FormatMatchScore(-1, text, sizeof text);
    EXPECT_STREQ(text, "-");
    tTWHUDGeneralComponent::FormatMatchScore(0, text, sizeof text);
    EXPECT_STREQ(text, "E");
    const char* unit = nullptr;
    // The speed goes in as centimetres per second: 500 is 5 m/s, so 18 km/h, or 11.18 mph shown as
    // 11. The unit comes back as a text key, not as the printed unit.
    EXPECT_EQ(tTWHUDGeneralComponent::WindSpeed(500.0f, true, &unit), 18);
    EXPECT_STREQ(unit, "speed_kmh_value");
    EXPECT_EQ(tTWHUDGeneralComponent::WindSpeed(500.0f, false, &unit), 11);
    EXPECT_STREQ(unit, "speed_mph_value");

    tTWHUDBallLieComponent::FormatPenalty(90.0f, 90.0f, text, sizeof text);
    EXPECT_STREQ(text, "90%");
    tTWHUDBallLieComponent::FormatPenalty(75.0f, 85.0f, text, sizeof text);
    EXPECT_STREQ(text, "75% - 85%");
    // Being teed wins over the surface flags: 0x4000 gives icon 0 on a tee and 3 off it. Adding
    // 0x20000 turns 3 into 4, the lie value chooses between 13 and 14 for flag 0x2, and no flag at
    // all gives -1.
    struct {
        bool teed;
        uint32_t flags;
        float lie;
        int32_t icon;
    } lies[] = {{true, 0x4000, 1.0f, 0}, {false, 0x4000 | 0x20000, 1.0f, 4}, {false, 0x4000, 1.0f, 3},
                {false, 0x2, 0.8f, 13},  {false, 0x2, 0.2f, 14},              {false, 0, 1.0f, -1}};
    for (const auto& l : lies)
        EXPECT_EQ(tTWHUDBallLieComponent::LieIcon(l.teed, l.flags, l.lie), l.icon) << l.flags;
}

TEST(HUDPanelTables, DistancesFollowTheMetricSetting)
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // The settings are shared with other tests, so the unit is saved here and restored at the end.
    // The checks in between are EXPECTs, which do not return early and skip the restore.
    const uint8_t saved = settings.m_units;
    struct {
        uint8_t metric;
        float cm, n;
        const char* unit;
    } cases[] = {{1, 120.0f, 120.0f, "CM"}, {1, 1500.0f, 15.0f, "M"}, {0, 1500.0f, 16.0f, "yd"},
                 {0, 60.0f, 2.0f, "ft"},    {0, 20.0f, 8.0f, "in"}};
    char unit[16];
    for (const auto& c : cases) {
        settings.m_units = c.metric;
        // The distance is converted in place, so each case passes a copy: 1500 cm comes back as 15
        // with "M", or as 16 (1500 / 91.44 = 16.4) with "yd".
        float d = c.cm;
        TWHUD_FormatDistance(&d, unit, sizeof unit);
        EXPECT_FLOAT_EQ(d, c.n) << c.cm;
        EXPECT_STREQ(unit, c.unit) << c.cm;
    }
    settings.m_units = saved;
}

TEST_F(HUDEntityTest, TurnTimerShowsItsSecondsAndWarnsForTheLastTen)
{
    tPXVars& v = Vars("timer");
    // The warning colour starts at exactly 10 seconds and stays on for 0 and below. It is written
    // even when the timer is hidden, and a negative count is stored as it is.
    struct {
        int32_t visible, seconds, shown, colour;
    } cases[] = {{1, 11, 1, 0}, {1, 10, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 1}, {1, -3, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(TWHUD_SetTurnTimer(c.visible, c.seconds), 1);
        EXPECT_EQ(v.GetInt(10000), c.shown) << c.seconds;
        EXPECT_EQ(v.GetInt(10001), c.seconds);
        EXPECT_EQ(v.GetInt(10002), c.colour) << c.seconds;
    }
}

TEST(HUDTurnTimer, WithoutTheHudScreenNothingIsWritten)
{
    tPXVars* v = TWHUD_GetPanelVars("timer");
    ASSERT_NE(v, nullptr);
    // 77 differs from the 5 passed below, so a write that slipped through would show. The ASSERT
    // on the screen is the precondition: with the HUD screen still loaded, the call would succeed.
    v->SetInt(10001, 77);
    ASSERT_EQ(tMLScreen::Find("//menulib/main/hud", false), nullptr);
    EXPECT_EQ(TWHUD_SetTurnTimer(1, 5), 0);
    EXPECT_EQ(v->GetInt(10001), 77);
}
