// The HUD's panels for a golfer on brookmoor's first tee: when the power bar
// shows (the linger after the HUD switches it off, a computer golfer's turn,
// the pause menu), and what the general, target and lie panels read.

#include "Game/Golfer/GolferFixture.h"
#include "Game/Flow/TWCameraEntity.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "Game/Golfer/TW3ClickEntity.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenControls.h"
#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDRenderTargets.h"
#include "Game/Input/TWCursor.h"
#include "Game/Input/TWInput.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLControl3.h"
#include "MenuLib/MLFunc.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PCBitmap.h"
#include "MSD3DResource.h"
#include "PX2D.h"
#include "PXScreen.h"
#include "PXScreenDevice.h"
#include "PXCamera.h"
#include "PXText.h"
#include "Core/Club.h"
#include "Game/DB/TWDBText.h"
#include "PXAsset.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Shared/Entities/SHWindEntity.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Utilities/SHUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    tPXVars& v = *tCard::GetVars();
    tCard::FillRowInto(0, v);
    EXPECT_EQ(v.GetInt(1), 1);
    EXPECT_STREQ(v.GetString(15), "0");
    EXPECT_EQ(v.GetInt(13), 5);  // even front nine
    EXPECT_EQ(v.GetInt(18), 6);  // even counts with under par in the total
    EXPECT_EQ(v.GetInt(21), 1);
    EXPECT_EQ(v.GetInt(22), 0);
    EXPECT_EQ(v.GetIntElement(v.FindById(9), 0), 2);
    EXPECT_EQ(v.GetIntElement(v.FindById(4), 0), 4);
    // Rows past the card's are not written.
    v.SetInt(1, 0);
    tCard::FillRowInto(4, v);
    EXPECT_EQ(v.GetInt(1), 0);
    settings.m_holes = savedHoles;
}

TEST_F(HUDGolferTest, MatchPlayCellsShowTheStandingAndTheNinesSumIt)
{
    using tCard = tTWHUDScorecardComponent;
    tCard::CreateDataStore();
    tCard::ResetCard();
    tCard::SetMatchPlay(true);
    tCard::SetRowCount(2);
    // Side 0 wins holes 1 and 3, halves 2 and loses 10; side 1 the mirror.
    const int32_t standing[] = {1, 1, 2, 2, 2, 2, 2, 2, 2, 1};
    for (int32_t n = 1; n <= 10; ++n) {
        tCard::SetMatchCell(0, n, standing[n - 1]);
        tCard::SetMatchCell(1, n, -standing[n - 1]);
    }
    tCard::SetMatchCell(0, 11, 0);
    tCard::SetMatchCell(1, 11, 0);
    tCard::SumRow(0);
    tCard::SumRow(1);
    const tCard::tRow* up = tCard::GetRow(0);
    const tCard::tRow* down = tCard::GetRow(1);
    tCard::SetMatchPlay(false);
    EXPECT_NE(std::string(up->cells[2]).find('2'), std::string::npos) << up->cells[2];
    EXPECT_EQ(up->colours[2], 1);
    EXPECT_STREQ(down->cells[2], "");
    EXPECT_EQ(down->colours[2], 3);
    EXPECT_STREQ(up->cells[10], "E");
    EXPECT_EQ(up->colours[10], 0);
    // The front nine's last hole and the back's last give the sums.
    EXPECT_EQ(up->frontScore, 2);
    EXPECT_EQ(up->totalScore, 0);
    EXPECT_EQ(down->frontScore, -2);
}

// The scorecard's screen: the table's template row cloned for each of the
// card's rows, every cell reading its own row's values (the text and the
// colour code) and the back nine's columns hidden for a front nine.
class HUDScorecardScreenTest : public HUDGolferTest {
protected:
    using tCard = tTWHUDScorecardComponent;
    void SetUp() override
    {
        HUDGolferTest::SetUp();
        if (IsSkipped())
            return;
        tCard::CreateDataStore();
        tCard::ResetCard();
        m_savedHoles = tTWSettingsEntity::GetGameSettings().m_holes;
        tMLMenuManager::Get()->Reset();
        m_screen = tMLScreen::Find("//MenuLib/Main/hud_scorecard", true);
        ASSERT_NE(m_screen, nullptr);
        m_screen->Load(0u);
        ASSERT_NE(m_screen->GetRoot(), nullptr);
        for (tMLBaseControl* c = m_screen->GetRoot()->GetChild(); c; c = c->GetNext())
            if (std::string(c->GetName()) == "card_table")
                m_table = c;
        ASSERT_NE(m_table, nullptr);
    }
    void TearDown() override
    {
        tTWSettingsEntity::GetGameSettings().m_holes = m_savedHoles;
        tMLMenuManager::Get()->Reset();
        if (m_screen)
            m_screen->Release();
        HUDGolferTest::TearDown();
    }
    // Two golfers' rows on a par-4 front nine: codes 2 1 0 3 4 and none.
    void FillCard(int32_t holes)
    {
        tTWSettingsEntity::GetGameSettings().m_holes = holes;
        tCard::ResetCard();
        tCard::SetRowCount(2);
        const int32_t strokes[2][9] = {{2, 3, 4, 5, 6, 0, 4, 4, 4}, {6, 5, 4, 3, 2, 4, 4, 4, 0}};
        for (int32_t r = 0; r < 2; ++r) {
            for (int32_t n = 1; n <= 9; ++n)
                tCard::SetStrokeCell(r, n, strokes[r][n - 1], 4, true);
            tCard::SumRow(r);
        }
        tCard::Publish();
    }
    // The shown data rows (the header row is the table's first).
    std::vector<tMLBaseControl*> Rows() const
    {
        std::vector<tMLBaseControl*> rows;
        for (tMLBaseControl* r = m_table->GetChild(); r; r = r->GetNext())
            if (r != m_table->GetChild() && r->IsShown())
                rows.push_back(r);
        return rows;
    }
    // Texts and state sets of a row's hole cells; '.' for a hidden cell.
    static std::string Cells(tMLBaseControl* row, bool codes)
    {
        std::string out;
        int column = 0;
        for (tMLBaseControl* c = row->GetChild(); c; c = c->GetNext(), ++column)
            if (column >= 1 && column <= 18)
                out += !c->IsShown() ? std::string(".") : codes ? std::to_string(c->m_stateSet) : std::string(c->GetText());
        return out;
    }

    tMLScreen* m_screen = nullptr;
    tMLBaseControl* m_table = nullptr;
    int32_t m_savedHoles = 0;
};

TEST_F(HUDScorecardScreenTest, TableClonesARowPerGolferAndEachCellReadsItsRow)
{
    FillCard(1);
    m_screen->Update();
    std::vector<tMLBaseControl*> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Cells(rows[0], false), "23456-444.........");
    EXPECT_EQ(Cells(rows[0], true), "210340000.........");
    EXPECT_EQ(Cells(rows[1], false), "65432444-.........");
    EXPECT_EQ(Cells(rows[1], true), "430120000.........");
    // The front nine's score: 32 on par 32 reads "0" in the even colour.
    tMLBaseControl* front = rows[0]->GetChild();
    for (int i = 0; i < 19; ++i)
        front = front->GetNext();
    EXPECT_STREQ(front->GetText(), "0");
    EXPECT_EQ(front->m_stateSet, 5);
    // The header's pars, read before any row.
    EXPECT_EQ(std::string(m_table->GetChild()->GetChild()->GetNext()->GetText()),
              std::to_string(m_player->GetCardComponent()->GetCurrentHolePar()));

    // One row left: the clone goes; all eighteen holes shown.
    tCard::SetRowCount(1);
    tTWSettingsEntity::GetGameSettings().m_holes = 0;
    tCard::Publish();
    m_screen->Update();
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Cells(rows[0], false), "23456-444---------");
}

// The scorecard drawn on the headless GL device: the pixel at each hole
// cell's centre takes the colour its code selects.
class HUDScorecardDrawTest : public bitmap_test::tHeadlessScreenTest<HUDScorecardScreenTest> {
protected:
    // The centre of a control's box on the canvas.
    static std::pair<int, int> Centre(const tMLBaseControl* c)
    {
        float x = c->m_posX, y = c->m_posY;
        for (const tMLBaseControl* p = c->GetParent(); p; p = p->GetParent()) {
            const tMLStyle* s = p->GetStyle();
            x += float(p->m_posX + (s ? s->m_contentX : 0) - p->m_hScroll);
            y += float(p->m_posY + (s ? s->m_contentY : 0) - p->m_scroll);
        }
        const tMLStyle* s = c->GetStyle();
        if (s) {
            x += s->m_marginLeft + 0.5f * float(c->m_width - s->m_marginH);
            y += s->m_marginTop + 0.5f * float(c->m_height - s->m_marginV);
        }
        return {int(x), int(y)};
    }
};

TEST_F(HUDScorecardDrawTest, EachHoleCellShowsTheColourOfItsCode)
{
    if (!host)
        return;
    FillCard(1);
    tMLMenuManager::Get()->OpenScreen(m_screen, -1, 0, nullptr, false);
    m_screen->AddRefreshFlags(tMLScreen::kRefreshOnce | tMLScreen::kLayoutOnce);
    tMLMenuManager::Get()->Update(1.0f / 60.0f);
    PX2D_Clear(0, 0);
    tMLMenuManager::Get()->Draw();
    PX2D_Flush();
    const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(640, 480);
    ASSERT_EQ(pixels.size(), size_t(640 * 480));
    // The cell style's colours of codes 0-4 (data/Screens/hud_scorecard.xml).
    const uint32_t kCodeColour[] = {0x287828, 0x5AAA5A, 0xE6C828, 0xC86E3C, 0xAA2828};
    const std::vector<tMLBaseControl*> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    std::string wrong;
    int checked = 0;
    for (tMLBaseControl* row : rows) {
        int column = 0;
        for (tMLBaseControl* c = row->GetChild(); c; c = c->GetNext(), ++column) {
            if (column < 1 || column > 9)
                continue;
            const auto [x, y] = Centre(c);
            ASSERT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480) << x << "," << y;
            const uint32_t seen = pixels[size_t(y) * 640 + size_t(x)] & 0xFFFFFFu;
            ++checked;
            if (c->m_stateSet > 4 || seen != kCodeColour[c->m_stateSet]) {
                char note[64];
                std::snprintf(note, sizeof note, "[%d,%d code %d: %06X] ", x, y, c->m_stateSet, seen);
                wrong += note;
            }
        }
    }
    EXPECT_EQ(checked, 18);
    EXPECT_EQ(wrong, "");
}

// The HUD screen's actions, called as the menu manager calls them, with slot
// 0's select button held or not; the drags continue in the HUD's per-frame
// handler.
class HUDActionsTest : public HUDGolferTest {
protected:
    static constexpr uint32_t kSelect = 0x400000u;
    void SetUp() override
    {
        HUDGolferTest::SetUp();
        TWHUD_RegisterMenuFunctions();
        TWHUD_ResetDragState();
        tMLMenuManager::Get()->Reset();
    }
    void TearDown() override
    {
        Hold(false);
        TWHUD_ResetDragState();
        tMLMenuManager::Get()->Reset();
        if (m_screen) {
            m_screen->SetRoot(nullptr);
            m_screen->Release();
        }
        for (tMLBaseControl* c : m_controls)
            c->Release();
        HUDGolferTest::TearDown();
    }
    static void Act(const char* name, tMLBaseControl* control, int32_t code)
    {
        tMLActionFunc* f = tMLActionFunc::Find((std::string("//menulib/main/hud/") + name).c_str(), false);
        ASSERT_NE(f, nullptr) << name;
        ASSERT_NE(f->GetUserFunction(), nullptr) << name;
        f->GetUserFunction()(control, nullptr, code, 0, f->m_user);
    }
    static void Hold(bool held) { tMLMenuManager::Get()->SetSlotHeld(0, held ? kSelect : 0u); }
    tMLBaseControl* Control(tMLBaseControl* parent, int x, int y, int w, int h, int32_t index = 0)
    {
        auto* c = new tMLBaseControl(("hudact" + std::to_string(m_controls.size())).c_str(), nullptr, 0);
        c->m_posX = int16_t(x);
        c->m_posY = int16_t(y);
        c->m_width = int16_t(w);
        c->m_height = int16_t(h);
        c->m_selectFnParam = index;
        if (parent)
            c->AppendTo(parent);
        else
            m_controls.push_back(c);
        return c;
    }
    // A screen made current whose pointer for slot 0 the test moves.
    void PointerScreen(tMLBaseControl* root)
    {
        if (!m_screen) {
            m_screen = new tMLScreen("hudactions", false, false);
            MLHistory_Enter(0, m_screen, 0, nullptr);
        }
        m_screen->SetRoot(root);
    }
    void Pointer(int x, int y)
    {
        m_screen->m_pointer[0][0] = int16_t(x);
        m_screen->m_pointer[0][1] = int16_t(y);
    }
    tTWSwingEntity* Swing() const { return dynamic_cast<tTWSwingEntity*>(m_player->GetSwingEntity()); }
    // Takes the swing's pending "HUD_GO_FORWARD", as its state would.
    struct tGoForward : tTWSwingEntity {
        static bool Take(tTWSwingEntity* swing) { return (swing->*(&tGoForward::TakeGoForward))(); }
    };
    bool TakeGoForward() const { return tGoForward::Take(Swing()); }

    std::vector<tMLBaseControl*> m_controls;
    tMLScreen* m_screen = nullptr;
};

TEST_F(HUDActionsTest, PowerBarPressSendsGoForwardOncePerPress)
{
    ASSERT_NE(Swing(), nullptr);
    TakeGoForward();
    Act("PowerbarClick", nullptr, kMLActionEachFrame);
    EXPECT_FALSE(TakeGoForward());  // not held: nothing
    std::string sent;
    // Press, held three frames, released, pressed again.
    const bool held[] = {true, true, true, false, true};
    for (bool h : held) {
        Hold(h);
        Act("PowerbarClick", nullptr, kMLActionEachFrame);
        sent += TakeGoForward() ? "1" : "0";
        Hold(h);  // the next input pass sees the button again
        m_hud->ContinueDrags();
    }
    EXPECT_EQ(sent, "10001");
    // The activation code is no press.
    Hold(false);
    m_hud->ContinueDrags();
    Hold(true);
    Act("PowerbarClick", nullptr, kMLActionActivate);
    EXPECT_FALSE(TakeGoForward());
}

TEST_F(HUDActionsTest, ShaperNudgeMovesTwoHundredthsAFrameUntilAnEndOrRelease)
{
    tMLBaseControl* up = Control(nullptr, 0, 0, 10, 10, 2);
    tMLBaseControl* odd = Control(nullptr, 0, 0, 10, 10, 5);
    TWHUDClubShaper_SetHead(0.95f);
    TWHUDClubShaper_SetPole(0.0f);
    Act("ClubShapeOffset", up, kMLActionActivate);
    Hold(true);
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        m_hud->ContinueDrags();
        char v[16];
        std::snprintf(v, sizeof v, "%.2f ", TWHUDClubShaper_GetHead());
        seen += v;
    }
    EXPECT_EQ(seen, "0.97 0.99 1.00 1.00 ");
    EXPECT_FLOAT_EQ(TWHUD_GetPanelVars("clubshaper")->GetFloat(1), 1.0f);
    Hold(false);
    m_hud->ContinueDrags();
    EXPECT_EQ(TWHUD_GetDragState().shaperNudge, 0);
    Act("ClubShapeOffset", odd, kMLActionActivate);
    EXPECT_EQ(TWHUD_GetDragState().shaperNudge, 0);
    EXPECT_FLOAT_EQ(TWHUDClubShaper_GetPole(), 0.0f);
    TWHUDClubShaper_SetHead(0.0f);
    tTWHUDClubShaperComponent::Find()->Publish();
}

TEST_F(HUDActionsTest, FootStanceKnobAcrossItsTrackMovesTheStanceByTwoEachGolfersWay)
{
    // A 200-wide track at x 100 with a 20-wide knob: 180 of travel.
    tMLBaseControl* track = Control(nullptr, 100, 50, 200, 20);
    tMLBaseControl* knob = Control(track, 0, 0, 20, 20);
    PointerScreen(track);
    tTWShotComponent* shot = m_player->GetShotComponent();
    auto drag = [&](int fromX, int toX) {
        Pointer(fromX, 60);
        Hold(true);
        Act("FootStance", knob, kMLActionEachFrame);
        Pointer(toX, 60);
        Hold(true);
        Act("FootStance", knob, kMLActionEachFrame);
        Hold(false);
        m_hud->ContinueDrags();
    };
    // Right-handed: the slider runs backwards.
    ASSERT_FALSE(m_player->IsLeftHanded());
    shot->SetPathInput(1.0f);
    drag(110, 290);
    EXPECT_FLOAT_EQ(shot->GetPathInput(), -1.0f);
    EXPECT_EQ(TWHUD_GetDragState().footDrag, 0);
    // Half the track the other way, then a left-handed golfer's full drag
    // the same way: his own direction, not the first golfer's.
    drag(290, 200);
    EXPECT_FLOAT_EQ(shot->GetPathInput(), 0.0f);
    tTWGolferEntity* lefty = AddressingGolfer("TWGolferLH", 2, true);
    m_game->m_currentGolfer = lefty;
    lefty->GetShotComponent()->SetPathInput(-1.0f);
    drag(110, 290);
    EXPECT_FLOAT_EQ(lefty->GetShotComponent()->GetPathInput(), 1.0f);
    m_game->m_currentGolfer = m_player;
}

TEST_F(HUDActionsTest, BallStanceOnATrackNoTallerThanItsKnobMovesNothing)
{
    struct tCase {
        int trackHeight;
        float expected;
    } cases[] = {{20, 0.0f}, {10, 0.0f}, {120, 1.0f}};
    for (const tCase& c : cases) {
        tMLBaseControl* track = Control(nullptr, 10, 100, 20, c.trackHeight);
        tMLBaseControl* knob = Control(track, 0, 0, 20, 20);
        PointerScreen(track);
        tTWShotComponent* shot = m_player->GetShotComponent();
        shot->SetBallOffset(0.0f);
        Pointer(20, 110);
        Hold(true);
        Act("BallStance", knob, kMLActionEachFrame);
        Pointer(20, 160);  // 50 down: 50 * 2 / 100 of the tall track
        Hold(true);
        Act("BallStance", knob, kMLActionEachFrame);
        Hold(false);
        m_hud->ContinueDrags();
        EXPECT_FLOAT_EQ(shot->GetBallOffset(), c.expected) << c.trackHeight;
    }
}

TEST_F(HUDActionsTest, TargetDragTurnsWhileHeldOffTheAnchorAndEndsOnRelease)
{
    tTWShotTargetEntity* target = m_player->GetShotTargetEntity();
    ASSERT_NE(target, nullptr);
    // A camera 30 m behind and above the ball, looking down the hole.
    static pxcamera camera;
    PXScreen_ResetCamera(&camera);
    const pvector ball = m_player->GetBallEntity()->GetPosition();
    camera.position = ball + pvector(-3000.0f, 0.0f, 1000.0f);
    camera.target = ball;
    camera.up = pvector(0.0f, 0.0f, 1.0f);
    PXScreen_SetCamera(nullptr, &camera);
    tTWCursor* cursor = TWCursor_GetInstance(0);
    ASSERT_NE(cursor, nullptr);
    cursor->SetBounds(0.0f, 640.0f, 0.0f, 480.0f);
    cursor->SetPosition(320.0f, 240.0f);
    Hold(true);
    Act("TargetRelocator", nullptr, kMLActionEachFrame);
    ASSERT_EQ(TWHUD_GetDragState().targetDrag, 1);
    const pvector start = target->GetAimDirection();
    Hold(true);
    m_hud->ContinueDrags();  // at the anchor: nothing moves
    EXPECT_NEAR((target->GetAimDirection() - start).Length(), 0.0f, 1e-6f);
    cursor->SetPosition(320.0f + 64.0f, 240.0f);  // a tenth of the width aside
    float previous = 0.0f;
    int turning = 0;
    for (int i = 0; i < 3; ++i) {
        Hold(true);
        m_hud->ContinueDrags();
        const float turned = std::acos(std::clamp(target->GetAimDirection().Dot(start), -1.0f, 1.0f));
        turning += turned > previous + 1e-5f ? 1 : 0;
        previous = turned;
    }
    EXPECT_EQ(turning, 3);
    target->SetMoveVelocity(pvector(1.0f, 1.0f, 0.0f));
    Hold(false);
    m_hud->ContinueDrags();
    EXPECT_EQ(TWHUD_GetDragState().targetDrag, 0);
    EXPECT_EQ(target->GetMoveVelocity().x, 0.0f);  // the drag's end stops the aim
}

TEST_F(HUDActionsTest, ButtonsLeaveRequestsAndActionsNeedAGolferWithInput)
{
    tTWHUDRequests& requests = TWHUD_GetRequests();
    requests = tTWHUDRequests{};
    Act("NextHole", nullptr, kMLActionActivate);
    EXPECT_EQ(requests.holeChoice, 1);
    Act("ConfirmHole", nullptr, kMLActionActivate);
    EXPECT_EQ(requests.holeChoice, 3);
    Act("FastForward", nullptr, kMLActionActivate);
    Act("SkipForward", nullptr, kMLActionEachFrame);
    EXPECT_EQ(requests.fastForward, 1);
    EXPECT_EQ(requests.skipForward, 0);
    requests = tTWHUDRequests{};
    const bool shown = m_player->IsShotShaperShown();
    Act("ToggleShotShaper", nullptr, kMLActionActivate);
    EXPECT_NE(m_player->IsShotShaperShown(), shown);
    // Another machine's golfer has no input here: nothing.
    tTWInput* input = m_player->GetInput();
    m_game->m_currentGolfer = m_golfer;
    ASSERT_EQ(m_golfer->GetInput(), nullptr);
    const bool other = m_golfer->IsShotShaperShown();
    Act("ToggleShotShaper", nullptr, kMLActionActivate);
    Hold(true);
    Act("TargetRelocator", nullptr, kMLActionEachFrame);
    EXPECT_EQ(m_golfer->IsShotShaperShown(), other);
    EXPECT_EQ(TWHUD_GetDragState().targetDrag, 0);
    m_game->m_currentGolfer = m_player;
    (void)input;
}

TEST_F(HUDActionsTest, PowerScaleButtonStepsTheShotTypeRoundOnActivateOnly)
{
    tTWShotComponent* shot = m_player->GetShotComponent();
    ASSERT_NE(shot, nullptr);
    // A driver on the tee always plays the full scale: take the next club.
    tTWGolfBagComponent* bag = m_player->GetGolfBagComponent();
    ASSERT_NE(bag, nullptr);
    bag->NextClub();
    ASSERT_NE(bag->GetCurrentClub()->GetType(), kClubDriver);
    shot->SetShotType(2);
    Act("TogglePowerScaleButton", nullptr, kMLActionEachFrame);
    EXPECT_EQ(shot->GetShotType(), 2);
    for (int32_t expected : {3, 0, 1}) {
        Act("TogglePowerScaleButton", nullptr, kMLActionActivate);
        EXPECT_EQ(shot->GetShotType(), expected);
    }
}

TEST_F(HUDActionsTest, CameraButtonsSwitchAKeyboardAndMouseSwingsView)
{
    tTWInput* keyboard = tTWInput::Get(1);
    ASSERT_NE(keyboard, nullptr);
    keyboard->SetControlType(0);
    tTWGolferEntity* golfer = MakeGolfer("TWGolfer03", 2, keyboard);
    m_game->m_currentGolfer = golfer;
    auto* click = dynamic_cast<tTW3ClickEntity*>(golfer->GetSwingEntity());
    ASSERT_NE(click, nullptr);
    Act("CaddyViewButton", nullptr, kMLActionActivate);
    EXPECT_STREQ(click->GetStateName(), "CaddyView");
    Act("ShotViewButton", nullptr, kMLActionEachFrame);
    EXPECT_STREQ(click->GetStateName(), "CaddyView");
    Act("ShotViewButton", nullptr, kMLActionActivate);
    EXPECT_STREQ(click->GetStateName(), "ReadyForSwing");
    m_game->m_currentGolfer = m_player;
}

TEST_F(HUDGolferTest, FrontEndTextHoldsEveryKeyTheHudLooksUp)
{
    tPXText text;
    ASSERT_TRUE(text.Load("text/frontend/en.dat"));
    std::string missing;
    auto need = [&](const char* key) {
        if (text.FindKeyId(key) < 0)
            missing += std::string(key) + " ";
    };
    for (const char* key : {"ingame_hud_score_up", "ingame_hud_score_down", "speed_kmh_value", "speed_mph_value"})
        need(key);
    for (int i = 0; i < ClubDatabase_GetClubCount(); ++i)
        if (const tClub* club = ClubDatabase_GetClubAt(i))
            need(club->GetLocalisation());
    for (int32_t id = 0; id < Surface_GetCount(); ++id)
        if (const tSurface* surface = Surface_Get(id); surface && surface->localised[0])
            need(surface->localised);
    EXPECT_EQ(missing, "");
    // The score-up text takes the one number.
    char out[32];
    ASSERT_TRUE(TWText_FormatNumber(out, sizeof out, text.Lookup("ingame_hud_score_up"), 'd', 2));
    EXPECT_STREQ(out, "2 up");
}

TEST_F(HUDGolferTest, NoWindPointsTheArrowStraightAhead)
{
    ASSERT_EQ(SHWind_GetVelocity().x, 0.0f);
    ASSERT_EQ(SHWind_GetVelocity().y, 0.0f);
    tTWHUDGeneralComponent::Find()->UpdateWind();
    EXPECT_EQ(TWHUD_GetPanelVars("general")->GetInt(16), 0);
    EXPECT_EQ(TWHUD_GetPanelVars("general")->GetInt(18), 0);
}

// The wind arrow control turns with the printed direction: 651.9 units of
// its z turn to the radian, 0 in still air; the opposite way, as a positive
// turn in the canvas's frame (y down) goes clockwise on the screen.
TEST_F(HUDGolferTest, WindArrowControlTurnsWithTheWindDirection)
{
    auto* arrow = static_cast<tMLControl3*>(
        MLControl_New("//menulib/main/hud/wind_arrow", tMLControl3::kKind, nullptr));
    ASSERT_NE(arrow, nullptr);
    const pvector still = SHWind_GetVelocity();
    for (const float windX : {0.0f, 900.0f}) {
        SCOPED_TRACE(windX);
        arrow->SetRotation(0, 0, 1234);
        SHWind_SetVelocity(pvector{windX, 300.0f * (windX > 0.0f), 0.0f});
        tTWHUDGeneralComponent::Find()->UpdateWind();
        const int32_t degrees = TWHUD_GetPanelVars("general")->GetInt(18);
        EXPECT_EQ(arrow->m_rotate[0], 0);
        EXPECT_EQ(arrow->m_rotate[1], 0);
        if (windX == 0.0f)
            EXPECT_EQ(arrow->m_rotate[2], 0);
        else
            EXPECT_NEAR(float(arrow->m_rotate[2]) / 651.8986f, -float(degrees) / 57.2957764f, 0.02f);
    }
    SHWind_SetVelocity(still);
    arrow->Release();
}

namespace {
using tAddons = tTWHUDAddonsComponent;
int32_t Addon(uint32_t id)
{
    return tAddons::GetVars()->GetInt(id);
}
}  // namespace

TEST_F(HUDGolferTest, AddonsPauseMenuShowsOnlyWithNothingOverItAndThePauseDecidesThePanels)
{
    m_hud->SetVisiblePanels(tTWHUDEntity::kPowerBar | tTWHUDEntity::kGeneral);
    // The scorecard opens, then the pause menu over it: the pause shows no
    // panel of its own until the card has closed.
    tAddons::SetFullScreenPanelOpen(true);
    EXPECT_FALSE(m_hud->ArePanelsEnabled());
    tAddons::SetPauseMenuOpen(true);
    EXPECT_EQ(Addon(tAddons::kPauseMenuVisible), 0);
    tAddons::SetFullScreenPanelOpen(false);
    EXPECT_EQ(Addon(tAddons::kPauseMenuVisible), 1);
    EXPECT_FALSE(m_hud->ArePanelsEnabled()) << "the pause menu keeps the panels off";
    // A card opened and closed under the pause leaves the panels to it.
    tAddons::SetFullScreenPanelOpen(true);
    tAddons::SetFullScreenPanelOpen(false);
    EXPECT_FALSE(m_hud->ArePanelsEnabled());
    tAddons::SetPanelsHidden(false);
    EXPECT_FALSE(m_hud->ArePanelsEnabled()) << "training's panels wait for the pause menu";
    // The confirm dialog over the pause menu hides it and the info message.
    tAddons::SetDialogOpen(true);
    EXPECT_EQ(Addon(tAddons::kPauseMenuVisible), 0);
    tAddons::SetInfoMessageVisible(true);
    EXPECT_EQ(Addon(tAddons::kInfoMessageVisible), 0);
    tAddons::SetDialogOpen(false);
    EXPECT_EQ(Addon(tAddons::kPauseMenuVisible), 1);
    tAddons::SetPauseMenuOpen(false);
    EXPECT_EQ(Addon(tAddons::kPauseMenuVisible), 0);
    EXPECT_TRUE(m_hud->ArePanelsEnabled());
    EXPECT_EQ(m_hud->GetVisiblePanels(), tTWHUDEntity::kPowerBar | tTWHUDEntity::kGeneral);
    tAddons::SetInfoMessageVisible(true);
    EXPECT_EQ(Addon(tAddons::kInfoMessageVisible), 1);
    tAddons::SetInfoMessageVisible(false);
    // Training's start and movie hide the panels and its shots show them.
    tAddons::SetPanelsHidden(true);
    EXPECT_FALSE(m_hud->ArePanelsEnabled());
    tAddons::SetPanelsHidden(false);
    EXPECT_TRUE(m_hud->ArePanelsEnabled());
}

// The controls screen opened from the pause menu in a round covers it as the
// scorecard does, and pausing stays off until it closes.
TEST_F(HUDGolferTest, AddonsTheInRoundControlsScreenCoversThePauseMenu)
{
    const bool savedAllowed = ScreenController_IsPauseAllowed();
    ScreenController_SetPauseAllowed(true);
    tAddons::SetPauseMenuOpen(true);
    ASSERT_EQ(Addon(tAddons::kPauseMenuVisible), 1);
    tScreenControlsMenu::OnGainFocus(nullptr, true);
    EXPECT_EQ(Addon(tAddons::kPauseMenuVisible), 0);
    EXPECT_FALSE(ScreenController_IsPauseAllowed());
    EXPECT_FALSE(m_hud->ArePanelsEnabled());
    tScreenControlsMenu::OnLoseFocus(nullptr, true);
    EXPECT_EQ(Addon(tAddons::kPauseMenuVisible), 1);
    EXPECT_TRUE(ScreenController_IsPauseAllowed());
    EXPECT_FALSE(m_hud->ArePanelsEnabled()) << "the pause menu keeps the panels off";
    tAddons::SetPauseMenuOpen(false);
    EXPECT_TRUE(m_hud->ArePanelsEnabled());
    TWInput_ApplyGameBindings();
    ScreenController_SetPauseAllowed(savedAllowed);
}

TEST_F(HUDGolferTest, AddonsFlagAndDistanceToTheHoleInThePlayersUnits)
{
    pvector pin;
    ASSERT_TRUE(m_player->GetPinPosition(&pin));
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const uint8_t savedUnits = settings.m_units;
    struct tCase {
        float cm;
        uint8_t metric;
        int32_t flag, distance;
        const char* unit;
    };
    const tCase cases[] = {
        {150.0f, 0, 0, 5, "ft"}, {250.0f, 0, 1, 8, "ft"}, {1240.0f, 1, 1, 12, "M"}, {1240.0f, 0, 1, 14, "yd"}};
    for (const tCase& c : cases) {
        settings.m_units = c.metric;
        m_player->GetBallEntity()->SetBallPosition(pin + pvector(0.0f, c.cm, 0.0f));
        tAddons::UpdateDistanceToHole();
        EXPECT_EQ(Addon(tAddons::kFlagInHole), c.flag) << c.cm;
        EXPECT_EQ(Addon(tAddons::kDistanceToHole), c.distance) << c.cm;
        EXPECT_STREQ(tAddons::GetVars()->GetString(tAddons::kUnitName), c.unit) << c.cm;
    }
    settings.m_units = savedUnits;
    tAddons::UpdateUnitName();
    EXPECT_STREQ(tAddons::GetVars()->GetString(tAddons::kUnitName), savedUnits ? "M" : "yd");
}

TEST_F(HUDGolferTest, AddonsDistanceShowsWhileAimingAndInTrainingOnlyDuringItsShot)
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const uint8_t savedMode = settings.m_gameMode;
    m_bar->SetVisible(true);  // the pre-shot flag
    tAddons::UpdateDistanceToHole();
    EXPECT_EQ(Addon(tAddons::kDistanceToHoleVis), 1);
    settings.m_gameMode = tTWGameSettings::kModeTraining;
    tAddons::UpdateDistanceToHole();
    EXPECT_EQ(Addon(tAddons::kDistanceToHoleVis), 0);
    TWHUDTutorial_SetTrainingShotActive(true);
    tAddons::UpdateDistanceToHole();
    EXPECT_EQ(Addon(tAddons::kDistanceToHoleVis), 1);
    TWHUDTutorial_SetTrainingShotActive(false);
    settings.m_gameMode = savedMode;
    tAddons::SetPauseMenuOpen(true);
    EXPECT_EQ(Addon(tAddons::kDistanceToHoleVis), 0);
    tAddons::SetPauseMenuOpen(false);
    m_bar->SetVisible(false);
    tAddons::UpdateDistanceToHole();
    EXPECT_EQ(Addon(tAddons::kDistanceToHoleVis), 0);
    // Practice's ball placement shows it too.
    TWHUDPractise_SetPlacement(true);
    tAddons::UpdateDistanceToHole();
    EXPECT_EQ(Addon(tAddons::kDistanceToHoleVis), 1);
    TWHUDPractise_SetPlacement(false);
}

TEST_F(HUDGolferTest, AddonsControllerKindAndMulliganFollowTheCurrentPlayer)
{
    tTWInput* input = m_player->GetInput();
    ASSERT_NE(input, nullptr);
    const int32_t savedType = input->GetControlType();
    const int32_t kinds[][3] = {{5, 1, 0}, {3, 1, 0}, {1, 0, 1}, {0, 0, 1}};
    for (const auto& k : kinds) {
        input->SetControlType(k[0]);
        tAddons::UpdateControllerKind();
        EXPECT_EQ(Addon(tAddons::kIsMouse), k[1]) << k[0];
        EXPECT_EQ(Addon(tAddons::kIsPad), k[2]) << k[0];
    }
    input->SetControlType(savedType);
    // The three-click swing is not the motion swing: no chipping club.
    tAddons::UpdateChippingClub();
    EXPECT_EQ(Addon(tAddons::kChippingClub), 0);
    tAddons::UpdateSwingMethod();
    EXPECT_EQ(Addon(tAddons::kIsVelstra), 0);

    // A mulligan needs the round's allowance, a stroke on this hole and the
    // ball placed again since.
    tAddons::SetMulliganAvailable(true);
    EXPECT_EQ(Addon(tAddons::kPauseMulliganVisible), 1);
    tAddons::UpdateMulliganVisible();
    EXPECT_EQ(Addon(tAddons::kPauseMulliganVisible), 0) << "no stroke yet";
    m_player->GetCardComponent()->AddStroke();
    m_player->PlaceBallOnTee();
    tAddons::UpdateMulliganVisible();
    EXPECT_EQ(Addon(tAddons::kPauseMulliganVisible), 1);
    tAddons::SetMulliganAvailable(false);
    tAddons::UpdateMulliganVisible();
    EXPECT_EQ(Addon(tAddons::kPauseMulliganVisible), 0);
}

// A network game offers no mulligan: its peers' shot records cannot take a
// shot back.
TEST_F(HUDGolferTest, AddonsOfferNoMulliganInANetworkGame)
{
    tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
    const int32_t session = rules.m_sessionKind;
    tAddons::SetMulliganAvailable(true);
    m_player->GetCardComponent()->AddStroke();
    m_player->PlaceBallOnTee();
    for (const int32_t kind : {0, 1, 2}) {
        rules.m_sessionKind = kind;
        tAddons::UpdateMulliganVisible();
        EXPECT_EQ(Addon(tAddons::kPauseMulliganVisible), kind == 2 ? 0 : 1) << kind;
    }
    rules.m_sessionKind = session;
    tAddons::SetMulliganAvailable(false);
}

// The marker's bottom centre stands on the ball on any canvas: the ball's
// place on the 640 x 480 virtual screen, as a share of its width and height,
// is the marker's share of the HUD's canvas.
TEST_F(HUDGolferTest, PractiseMarkerStandsOnTheBallOnAnyCanvas)
{
    // The HUD screen loaded, then a panel that finds its marker.
    tMLScreen* screen = tMLScreen::Find("//MenuLib/Main/hud", true);
    ASSERT_NE(screen, nullptr);
    screen->Load(0u);
    tMLBaseControl* marker = tMLBaseControl::Find("//menulib/main/hud/ball_marker", false);
    ASSERT_NE(marker, nullptr);
    auto placed = std::make_unique<tTWHUDPractise>("//menulib/main/hud/test_practise", m_hud);
    tTWHUDPractise* practise = placed.get();
    tMLBaseControl* root = marker->GetRoot();
    ASSERT_NE(root, nullptr);
    const char* name = TWCamera_GetCurrentName();
    tTWCameraEntity* camera = name ? TWCamera_FindByName(name) : nullptr;
    ASSERT_NE(camera, nullptr);
    // A point off the middle of the view: the ball, moved along the camera's
    // right until it stands well aside.
    pxcamera* view = camera->GetEngineCamera();
    const pvector forward = (view->target - view->position) * (1.0f / (view->target - view->position).Length());
    const pvector side(forward.y, -forward.x, 0.0f);
    const pvector point = view->position + forward * 2000.0f + side * 500.0f + pvector(0.0f, 0.0f, -150.0f);
    pvector seen;
    ASSERT_TRUE(SH_ProjectToScreen(&seen, point, view));
    ASSERT_GT(std::fabs(seen.x - 320.0f), 60.0f);
    ASSERT_GT(std::fabs(seen.y - 240.0f), 20.0f);
    const int16_t savedW = root->m_width, savedH = root->m_height;
    for (const int16_t width : {640, 1280}) {
        SCOPED_TRACE(width);
        root->m_width = width;
        root->m_height = int16_t(width * 3 / 4);
        practise->PlaceMarker(point);
        const float x = float(marker->m_posX) + float(marker->m_width) / 2.0f;
        const float y = float(marker->m_posY) + float(marker->m_height);
        EXPECT_NEAR(x / float(root->m_width), seen.x / 640.0f, 2.0f / float(width));
        EXPECT_NEAR(y / float(root->m_height), seen.y / 480.0f, 2.0f / float(width));
    }
    root->m_width = savedW;
    root->m_height = savedH;
    placed.reset();
    screen->Release();
}

TEST_F(HUDGolferTest, PractisePlacementHidesThePanelsAndJudgesTheSpotAnUpdateLate)
{
    auto* practise = tTWHUDPractise::Find();
    ASSERT_NE(practise, nullptr);
    tPXVars* v = tTWHUDPractise::GetVars();
    m_hud->SetVisiblePanels(tTWHUDEntity::kPowerBar | tTWHUDEntity::kGeneral);
    TWHUDPractise_SetPlacement(true);
    EXPECT_TRUE(TWHUDPractise_IsPlacing());
    EXPECT_FALSE(m_hud->ArePanelsEnabled());
    EXPECT_EQ(Power('PBVS'), 0);
    // The ball on hole 1's tee: judged from the second update on.
    m_player->PlaceBallOnTee();
    practise->Update();
    practise->Update();
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kMarkerVisibility), 1);
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kBarVisibility), 1);
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kTerrainType), 0) << "a teed ball";
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kMarkerInbound), 1);
    // On the second hole's fairway (brookmoor's runs from (13000, -8000)
    // past its pond): still the tee's answer, then out.
    m_player->GetBallEntity()->PlaceBall(pvector(14000.0f, -7200.0f, 0.0f), false);
    practise->Update();
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kMarkerInbound), 1);
    practise->Update();
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kMarkerInbound), 0);
    // Paused: nothing shows and nothing is judged.
    m_player->PlaceBallOnTee();
    TWHUD_SetPauseMenuOpen(true);
    practise->Update();
    practise->Update();
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kMarkerVisibility), 0);
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kBarVisibility), 0);
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kMarkerInbound), 0) << "the second hole's answer stays";
    TWHUD_SetPauseMenuOpen(false);
    // The marker drag's move is taken once.
    TWHUDPractise_SetMarkerMove(3.0f, -2.0f);
    float x = 0.0f, y = 0.0f;
    TWHUDPractise_TakeMarkerMove(&x, &y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, -2.0f);
    TWHUDPractise_TakeMarkerMove(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // Placement off: the stored panels come back.
    TWHUDPractise_SetPlacement(false);
    practise->Update();
    EXPECT_EQ(v->GetInt(tTWHUDPractise::kMarkerVisibility), 0);
    EXPECT_TRUE(m_hud->ArePanelsEnabled());
    EXPECT_EQ(m_hud->GetVisiblePanels(), tTWHUDEntity::kPowerBar | tTWHUDEntity::kGeneral);
}

namespace {

// The HUD's pictures on the headless GL screen.
class HUDPictureDrawTest : public bitmap_test::tHeadlessScreenTest<HUDGolferTest> {};

// Green pixels (green above red and blue) whose alpha and green reach `least`.
int GreenPixels(const std::vector<uint32_t>& pixels, uint32_t least, bool byAlpha)
{
    int n = 0;
    for (uint32_t p : pixels) {
        const uint32_t a = p >> 24, r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        n += g > r && g > b && (byAlpha ? a : g) >= least ? 1 : 0;
    }
    return n;
}

}  // namespace

TEST_F(HUDPictureDrawTest, SwingPictureHoldsTheDirectionArrowAndTheHudShowsIt)
{
    if (!host)
        return;
    // A prediction of no flight yet: the picture is the direction arrow alone.
    m_hud->RenderSwingTarget();
    auto* swing = static_cast<tPCBitmap*>(m_hud->GetSwingTarget());
    ASSERT_NE(swing, nullptr);
    std::vector<uint32_t> texels;
    for (int y = 0; y < kTWHUDPictureSize; ++y)
        for (int x = 0; x < kTWHUDPictureSize; ++x)
            texels.push_back(swing->GetPixel(x, y));
    // The arrow's shaft is 112 long and 4 wide, with its alpha of 0x80.
    EXPECT_GE(GreenPixels(texels, 0x80, true), 300);

    // The control's render function lays the picture over a black screen at
    // the control's place.
    tTWHUDEntity::BindRenderFunctions();
    PX2D_Clear(0xFF000000u, 15);
    tMLRenderFunc* show = tMLRenderFunc::Find("//MenuLib/SwingDirectionRender", false);
    ASSERT_NE(show, nullptr);
    auto* control = new tMLBaseControl("swing_picture", nullptr, 0);
    control->m_width = control->m_height = int16_t(kTWHUDPictureSize);
    EXPECT_TRUE(MLFunc_Call(show, control, 0xFFFFFFFFu));
    PX2D_Flush();
    control->DropRef();
    show->DropRef();
    const std::vector<uint32_t> screen = bitmap_test::BackBuffer(640, 480);
    std::vector<uint32_t> corner;
    for (int y = 0; y < kTWHUDPictureSize; ++y)
        corner.insert(corner.end(), screen.begin() + y * 640, screen.begin() + y * 640 + kTWHUDPictureSize);
    EXPECT_GE(GreenPixels(corner, 0x40, false), 300);
    EXPECT_EQ(GreenPixels(screen, 0x40, false), GreenPixels(corner, 0x40, false));
}

namespace {

// The wind arrow on the HUD's general panel, drawn alone over black with a
// light along the menu camera's view. The hud document is read again once
// the scene has the model type, so its "loadasset" brings the arrow's model.
class HUDWindArrowDrawTest : public bitmap_test::tHeadlessScreenTest<HUDGolferTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(m_scene.StartDrawing("hudwind"));
        tMLMenuManager::Get()->Reset();
        m_screen = tMLScreen::Find("//MenuLib/Main/hud", true);
        m_screen->Load(0u);
        ASSERT_NE(m_screen->GetRoot(), nullptr);
        for (tMLBaseControl* p = m_screen->GetRoot()->GetChild(); p; p = p->GetNext()) {
            p->SetVisibleBinding(std::strcmp(p->GetName(), "general") == 0 ? "true" : "false");
            for (tMLBaseControl* c = p->GetChild(); c; c = c->GetNext())
                if (std::strcmp(c->GetName(), "wind_arrow") == 0)
                    m_arrow = dynamic_cast<tMLControl3*>(c);
        }
        ASSERT_NE(m_arrow, nullptr);
        tMLMenuManager::Get()->OpenScreen(m_screen, -1, 0, nullptr, false);
        m_still = SHWind_GetVelocity();
    }
    void TearDown() override
    {
        if (host) {
            SHWind_SetVelocity(m_still);
            tMLMenuManager::Get()->Reset();
            if (m_screen)
                m_screen->Release();
            // The 2D layer, the text plotter and the hud document's models
            // (the arrow's passes) made their shaders with the scene's
            // compiler: they let them go before the scene destroys it.
            PXFontPlot_Shutdown();
            PX2D_Shutdown();
            MSD3DResource_InvalidateAll(3);
            m_scene.StopDrawing();
        }
        tHeadlessScreenTest::TearDown();
    }
    // The HUD's wind update for a wind, then a frame drawn and read back.
    std::vector<uint32_t> Frame(const pvector& wind)
    {
        SHWind_SetVelocity(wind);
        tTWHUDGeneralComponent::Find()->UpdateWind();
        PX2D_Clear(0xFF000000u, 1 | 4 | 8);
        PXLight_ClearActive();
        m_scene.light->SetDirection(0, -1, 0);
        m_scene.light->AddActive();
        m_screen->AddRefreshFlags(tMLScreen::kRefreshOnce | tMLScreen::kLayoutOnce);
        tMLMenuManager::Get()->Update(1.0f / 60.0f);
        tMLMenuManager::Get()->Draw();
        PX2D_Flush();
        return bitmap_test::BackBuffer(640, 480);
    }
    // The arrow control's box on the canvas (one unit a pixel here).
    void Box(int* x, int* y) const
    {
        int bx = m_arrow->m_posX, by = m_arrow->m_posY;
        for (const tMLBaseControl* q = m_arrow->GetParent(); q; q = q->GetParent()) {
            const tMLStyle* style = q->GetStyle();
            bx += q->m_posX + (style ? style->m_contentX : 0) - q->m_hScroll;
            by += q->m_posY + (style ? style->m_contentY : 0) - q->m_scroll;
        }
        *x = bx;
        *y = by;
    }

    tModelDrawScene m_scene;
    tMLScreen* m_screen = nullptr;
    tMLControl3* m_arrow = nullptr;
    pvector m_still;
};

// The arrow's yellow, dimmed under the panel's translucent fill.
bool WindArrowPixel(uint32_t p)
{
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return r >= 48 && g >= 40 && r > b + 24 && g > b + 16;
}

}  // namespace

// The arrow shows inside its control's box, beside the wind's speed, and its
// head points where the wind blows as the player's view sees it: ahead in
// still air, back towards the player in a wind against the view, to the left
// in a wind blowing to the view's left.
TEST_F(HUDWindArrowDrawTest, TheArrowShowsInItsBoxAndTurnsWithTheWind)
{
    if (!host)
        return;
    pxcamera* view = SH_GetEntityCamera(SH_GetCurrentCameraEntity());
    ASSERT_NE(view, nullptr);
    pvector ahead = view->target - view->position;
    ahead.z = 0.0f;
    ASSERT_GT(ahead.Length(), 0.0f);
    ahead = ahead * (1.0f / ahead.Length());
    const pvector left(-ahead.y, ahead.x, 0.0f);
    // The view's left: a point moved that way from the one it looks at
    // stands left of it on the screen.
    pvector middle, moved;
    ASSERT_TRUE(SH_ProjectToScreen(&middle, view->target, view));
    ASSERT_TRUE(SH_ProjectToScreen(&moved, view->target + left * 200.0f, view));
    ASSERT_LT(moved.x, middle.x - 1.0f);
    int x0 = 0, y0 = 0;
    Frame(pvector());
    Box(&x0, &y0);
    const int w = m_arrow->m_width, h = m_arrow->m_height;
    ASSERT_GT(w, 16);
    ASSERT_GT(h, 16);
    struct tCase {
        const char* wind;
        pvector velocity;
        int headX, headY;  // the half the head lies in: -1 left/top, 1 right/bottom
    };
    const tCase cases[] = {
        {"still", pvector(), 0, -1},
        {"against the view", ahead * -900.0f, 0, 1},
        {"to the left", left * 900.0f, -1, 0},
        {"to the right", left * -900.0f, 1, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.wind);
        const std::vector<uint32_t> shot = Frame(c.velocity);
        int inside = 0, outside = 0, top = 0, bottom = 0, leftHalf = 0, rightHalf = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (!WindArrowPixel(shot[size_t(y) * 640 + size_t(x)]))
                    continue;
                if (x < x0 - 1 || x > x0 + w || y < y0 - 1 || y > y0 + h) {
                    ++outside;
                    continue;
                }
                ++inside;
                (y < y0 + h / 2 ? top : bottom) += 1;
                (x < x0 + w / 2 ? leftHalf : rightHalf) += 1;
            }
        EXPECT_GE(inside, 150) << "the arrow's model draws in its box at " << x0 << ", " << y0;
        EXPECT_EQ(outside, 0);
        // The head is wider than the shaft: its half holds more of the arrow.
        const int ahead = c.headY < 0 ? top : bottom, behind = c.headY < 0 ? bottom : top;
        const int toward = c.headX < 0 ? leftHalf : rightHalf, away = c.headX < 0 ? rightHalf : leftHalf;
        if (c.headY != 0) {
            EXPECT_GT(ahead, behind * 3 / 2) << top << " above, " << bottom << " below";
        }
        if (c.headX != 0) {
            EXPECT_GT(toward, away * 3 / 2) << leftHalf << " left, " << rightHalf << " right";
        }
    }
}

namespace {

// The HUD's pictures of course models: the scene (model type, material layer,
// bins) starts before the course is loaded, so the course's flags get their
// pole and cloth models.
class HUDSceneGolferTest : public HUDGolferTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scene.StartDrawing("hudflag"));
        HUDGolferTest::SetUp();
    }
    void TearDown() override
    {
        HUDGolferTest::TearDown();
        m_scene.StopDrawing();
    }
    tModelDrawScene m_scene;
};
class HUDFlagPictureTest : public bitmap_test::tHeadlessScreenTest<HUDSceneGolferTest> {};

}  // namespace

// The flag picture, seen from behind the pin along the aim: the pole stands
// up its middle, and the cloth, blown by a wind across the aim, flies out to
// the wind's side. The cloth's opacity is full again after the picture's draw,
// whatever the course view had made it.
TEST_F(HUDFlagPictureTest, FlagPictureShowsThePoleAndTheClothOnTheWindsSide)
{
    if (!host)
        return;
    tSHFlagComponent* flags = tSHFlagComponent::Find();
    ASSERT_NE(flags, nullptr);
    tSHFlagClothModel* cloth = flags->GetCloth(1);
    ASSERT_TRUE(cloth && cloth->GetModel() && flags->GetPole(1) && flags->GetPole(1)->GetModel());
    auto* clothModel = dynamic_cast<tPCModel*>(cloth->GetModel());
    ASSERT_NE(clothModel, nullptr);
    const float aim = m_player->GetAimAngle();
    for (const int side : {1, -1}) {
        SCOPED_TRACE(side > 0 ? "wind to the aim's left" : "wind to the aim's right");
        const pvector wind = pvector(-std::sin(aim), std::cos(aim), 0.0f) * (900.0f * float(side));
        for (int frame = 0; frame < 180; ++frame)
            flags->UpdateWith(1.0f / 60.0f, pvector(), wind, nullptr, nullptr);
        m_hud->RenderFlagTarget();
        auto* picture = static_cast<tPCBitmap*>(m_hud->GetFlagTarget());
        ASSERT_NE(picture, nullptr);
        int poleRows = 0, leftOf = 0, rightOf = 0;
        for (int y = 0; y < kTWHUDPictureSize; ++y) {
            bool pole = false;
            for (int x = 0; x < kTWHUDPictureSize; ++x) {
                if ((picture->GetPixel(x, y) >> 24) == 0)
                    continue;
                if (std::abs(x - kTWHUDPictureSize / 2) <= 3)
                    pole = true;
                else
                    (x < kTWHUDPictureSize / 2 ? leftOf : rightOf) += 1;
            }
            poleRows += pole ? 1 : 0;
        }
        EXPECT_GE(poleRows, kTWHUDPictureSize * 3 / 4);
        const int windward = side > 0 ? leftOf : rightOf, leeward = side > 0 ? rightOf : leftOf;
        EXPECT_GE(windward, 200);
        EXPECT_LT(leeward, windward / 10);
    }
    clothModel->SetAlpha(100);
    m_hud->RenderFlagTarget();
    EXPECT_EQ(clothModel->GetAlpha(), 255);
}

namespace {

std::vector<uint32_t> HUDPictureTexels(tPXBitmap* target)
{
    std::vector<uint32_t> texels;
    if (auto* picture = static_cast<tPCBitmap*>(target))
        for (int y = 0; y < kTWHUDPictureSize; ++y)
            for (int x = 0; x < kTWHUDPictureSize; ++x)
                texels.push_back(picture->GetPixel(x, y));
    return texels;
}

}  // namespace

// The frame's pictures drawn in one run (each picture's target replaced by
// the next one's, the screen put back once after the last) hold what each
// holds drawn alone, and the screen is left as a picture drawn alone leaves
// it: the same target stack, size and camera, on the device too.
TEST_F(HUDFlagPictureTest, PicturesDrawnInOneRunHoldWhatEachHoldsDrawnAlone)
{
    if (!host)
        return;
    // The clubs' HUD heads, so the club's picture opens the run.
    tPXAssetGroup* group = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//clubs", true);
    const bool clubs = PXAssetPool_LoadFile("Clubs/clubs_01_models", nullptr, 0);
    PXAssetPool_SetCurrentGroup(group ? group : PXAssetPool_GetRoot());
    PXAsset_FlushReadyQueue();
    ASSERT_TRUE(clubs);
    tTWGameEntity* game = tTWGameEntity::Get();
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(tTWGameEntity::GetCurrentGolfer(game), m_player);
    plat::d3d::Device* device = PXScreen_GetDevice();
    ASSERT_NE(device, nullptr);
    // The screen's own camera, on the flag from its side.
    pvector pin;
    ASSERT_TRUE(m_player->GetPinPosition(&pin));
    pxcamera screen{"tPXCamera"};
    PXScreen_ResetCamera(&screen);
    screen.target = pin + pvector(0.0f, 0.0f, 150.0f);
    screen.position = screen.target + pvector(-500.0f, 300.0f, 80.0f);
    const int32_t depth = PXScreen_GetTargetDepth();
    tPXBitmap* targets[3] = {m_hud->GetClubTarget(), m_hud->GetFlagTarget(), m_hud->GetSwingTarget()};
    struct tFrame {
        std::vector<uint32_t> pictures[3];
        int32_t depth = 0, width = 0, height = 0;
        plat::d3d::Viewport viewport{};
        plat::d3d::Matrix view{}, projection{};
        msmatrix cameraView{}, cameraProjection{};
    };
    const auto frame = [&](bool run, tFrame* f) {
        ASSERT_TRUE(PXScreen_SetCamera(nullptr, &screen));
        // Whatever a picture left from before is gone.
        for (tPXBitmap* target : targets) {
            tPXRenderTargetDesc desc;
            desc.bitmap = target;
            ASSERT_TRUE(PXScreen_SetRenderTarget(desc));
            PX2D_Clear(0xFF00FF00u, 15);
            PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
        }
        if (run) {
            m_hud->UpdateRenderTargets();
        } else {
            m_hud->RenderClubTarget();
            m_hud->RenderFlagTarget();
            m_hud->RenderSwingTarget();
        }
        f->depth = PXScreen_GetTargetDepth();
        f->width = PXScreen_GetWidth();
        f->height = PXScreen_GetHeight();
        device->GetViewport(&f->viewport);
        device->GetTransform(plat::d3d::D3DTS_VIEW, &f->view);
        device->GetTransform(plat::d3d::D3DTS_PROJECTION, &f->projection);
        f->cameraView = PXScreen_CurrentCamera.view;
        f->cameraProjection = PXScreen_CurrentCamera.projection;
        for (int i = 0; i < 3; ++i)
            f->pictures[i] = HUDPictureTexels(targets[i]);
    };
    tFrame alone, together;
    frame(false, &alone);
    frame(true, &together);
    EXPECT_EQ(alone.depth, depth);
    EXPECT_EQ(together.depth, depth);
    EXPECT_EQ(together.width, alone.width);
    EXPECT_EQ(together.height, alone.height);
    EXPECT_EQ(std::memcmp(&together.viewport, &alone.viewport, sizeof alone.viewport), 0);
    EXPECT_EQ(std::memcmp(&together.view, &alone.view, sizeof alone.view), 0);
    EXPECT_EQ(std::memcmp(&together.projection, &alone.projection, sizeof alone.projection), 0);
    EXPECT_EQ(std::memcmp(&together.cameraView, &screen.view, sizeof screen.view), 0);
    EXPECT_EQ(std::memcmp(&together.cameraProjection, &screen.projection, sizeof screen.projection), 0);
    // The club's head in the middle of its picture: it was drawn, first.
    ASSERT_EQ(alone.pictures[0].size(), size_t(kTWHUDPictureSize * kTWHUDPictureSize));
    EXPECT_NE(alone.pictures[0][size_t(kTWHUDPictureSize / 2 * kTWHUDPictureSize + kTWHUDPictureSize / 2)] >> 24, 0u);
    const char* names[3] = {"club", "flag", "swing"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        int differ = 0;
        for (size_t k = 0; k < alone.pictures[i].size(); ++k)
            differ += alone.pictures[i][k] != together.pictures[i][k] ? 1 : 0;
        EXPECT_EQ(together.pictures[i].size(), alone.pictures[i].size());
        EXPECT_EQ(differ, 0);
    }
}
