// The display and detail settings screen on a scripted adapter: which
// arrows it offers, the pages, the display-mode question and what a confirm
// writes into the configuration.

#include "../GameFixture.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenSettings.h"
#include "Game/settings/TWVisualSettings.h"

#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "PXIni.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<tPXDisplayMode> g_visualsTestModes;
std::vector<std::pair<int32_t, bool>> g_visualsTestApplied;
bool g_visualsTestApplyResult = true;

int32_t VisualsTestEnum(tPXDisplayMode* out, int32_t count)
{
    const int32_t n = std::min(count, int32_t(g_visualsTestModes.size()));
    for (int32_t i = 0; i < n; ++i)
        out[i] = g_visualsTestModes[size_t(i)];
    return n;
}
bool VisualsTestApply(int32_t width, int32_t height, bool fullScreen)
{
    g_visualsTestApplied.push_back({TWVisual_GetModeIndex(width, height), fullScreen});
    return g_visualsTestApplyResult;
}

class VisualsScreenTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        tMLMenuManager::Get()->Reset();
        // The adapter offers 800x600, 1280x720 and 1600x900.
        g_visualsTestModes = {{800, 600, 60, 0, 32, 32, 32}, {1280, 720, 60, 0, 32, 32, 32},
                              {1600, 900, 60, 0, 32, 32, 32}};
        g_visualsTestApplied.clear();
        g_visualsTestApplyResult = true;
        TWVisual_SetAdapterHooks(&VisualsTestEnum, &VisualsTestApply);
        PXIni_LoadConfig("no such configuration.ini");
        const char* text = "[Config]\nGrass = 1\nCrowd = YES\nTree Detail = 1\nDefaultMode = W1 H1 F1 A1 Z1 D1 R1\n";
        ASSERT_TRUE(PXIni_GetConfig()->LoadText(text, std::strlen(text)));
        tScreenVisualsMenu::Init();
        tScreenVisualsMenu::BindScreens();
        tScreenVisualsMenu::OnGainFocus(nullptr, false);
    }
    void TearDown() override
    {
        if (ScreenController_IsDialogOpen())
            ScreenController_CloseDialog(nullptr);
        TWVisual_SetAdapterHooks(nullptr, nullptr);
        PXIni_LoadConfig("no such configuration.ini");
        tMLMenuManager::Get()->Reset();
        GameDataTest::TearDown();
    }
    int32_t RowInt(int32_t row, uint32_t id)
    {
        tScreenVisualsMenu::GetRowDS()->FillRow(row, nullptr);
        return tScreenVisualsMenu::GetRowDS()->Vars().GetInt(id);
    }
    static const char* Ini(const char* name)
    {
        const tPXIni::tVariable* v = PXIni_FindVariable("Config", name);
        return v ? v->Value() : nullptr;
    }
};

// The resolution steps over the sizes the adapter lacks and its arrows are
// disabled exactly where no offered size lies; on/off settings move only
// towards their other state.
TEST_F(VisualsScreenTest, ArrowsFollowTheAdaptersModesAndSwitchesMoveOneWay)
{
    const struct {
        int32_t delta, index, incDisabled, decDisabled;
    } kSteps[] = {{0, 1, 0, 1}, {1, 5, 0, 0}, {1, 6, 1, 0}, {1, 6, 1, 0}, {-1, 5, 0, 0}, {-1, 1, 0, 1}, {-1, 1, 0, 1}};
    for (const auto& s : kSteps) {
        if (s.delta)
            tScreenVisualsMenu::ChangeValue(2, s.delta);
        EXPECT_EQ(tScreenVisualsMenu::GetWorking().resolution, s.index) << s.delta;
        EXPECT_EQ(RowInt(2, 14), s.incDisabled) << "at " << s.index;
        EXPECT_EQ(RowInt(2, 15), s.decDisabled) << "at " << s.index;
    }
    tScreenVisualsMenu::OnGainFocus(nullptr, false);
    EXPECT_EQ(tScreenVisualsMenu::GetWorking().crowd, 1) << "\"YES\" reads as on";
    tScreenVisualsMenu::ChangeValue(1, 1);
    EXPECT_FALSE(tScreenVisualsMenu::IsChanged()) << "grass is already on";
    tScreenVisualsMenu::ChangeValue(5, 1);
    tScreenVisualsMenu::ChangeValue(5, 1);
    EXPECT_EQ(tScreenVisualsMenu::GetWorking().treeDetail, 2);
    EXPECT_EQ(RowInt(5, 14), 1);
    // Page 1 shows bloom alone, in row 0.
    tScreenVisualsMenu::TogglePage();
    EXPECT_EQ(RowInt(0, 19), 1);
    EXPECT_EQ(RowInt(1, 19), 0);
    tScreenVisualsMenu::ChangeValue(0, -1);
    EXPECT_EQ(tScreenVisualsMenu::GetWorking().bloom, 0);
    EXPECT_EQ(tScreenVisualsMenu::GetWorking().crowd, 1);
}

// Full screen turned off and on again still asks; the question timing out
// puts the old mode back; the answer "yes" writes the existing keys only.
TEST_F(VisualsScreenTest, ModeQuestionRevertsOnTimeoutAndConfirmWritesExistingKeysOnly)
{
    const int32_t fullscreen = tScreenVisualsMenu::GetWorking().fullscreen;
    tScreenVisualsMenu::ChangeValue(3, fullscreen ? -1 : 1);
    tScreenVisualsMenu::ChangeValue(3, fullscreen ? 1 : -1);
    tScreenVisualsMenu::ChangeValue(2, 1);
    EXPECT_TRUE(tScreenVisualsMenu::IsModeChanged());
    tScreenVisualsMenu::Confirm();
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    ASSERT_EQ(g_visualsTestApplied.size(), 1u);
    EXPECT_EQ(g_visualsTestApplied[0].first, 5);
    tScreenVisualsMenu::OnScreenModeAnswer(2);  // the ten seconds ran out
    tScreenVisualsMenu::OnGainFocus(nullptr, false);  // back from the question: nothing reloads
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    ASSERT_EQ(g_visualsTestApplied.size(), 2u);
    EXPECT_EQ(g_visualsTestApplied[1].first, 1);
    EXPECT_EQ(g_visualsTestApplied[1].second, fullscreen != 0);
    EXPECT_EQ(tScreenVisualsMenu::GetWorking().resolution, 1);

    // A refused mode reports so and keeps the saved size.
    g_visualsTestApplyResult = false;
    tScreenVisualsMenu::ChangeValue(2, 1);
    tScreenVisualsMenu::Confirm();
    EXPECT_STREQ(ScreenController_GetDialog().text, FrontEnd_Text("screen_size_or_resolution_not_supported", false));
    EXPECT_EQ(tScreenVisualsMenu::GetWorking().resolution, 1);
    tScreenVisualsMenu::OnScreenModeAnswer(2);
    tScreenVisualsMenu::OnGainFocus(nullptr, false);

    // Entered again: the keyboard's accept confirms only after a change.
    g_visualsTestApplyResult = true;
    tScreenVisualsMenu::OnGainFocus(nullptr, false);
    EXPECT_FALSE(tScreenVisualsMenu::IsChanged());
    tMLMenuManager::Get()->SetSlotPad(0, -1);
    tMLMenuManager::Get()->SetSlotPressed(0, 0x10);
    tScreenVisualsMenu::HandleInput();
    EXPECT_STREQ(Ini("DefaultMode"), "W1 H1 F1 A1 Z1 D1 R1") << "nothing changed, nothing written";
    tScreenVisualsMenu::ChangeValue(1, -1);
    tScreenVisualsMenu::ChangeValue(2, 1);
    tScreenVisualsMenu::HandleInput();
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    tScreenVisualsMenu::OnScreenModeAnswer(1);
    EXPECT_FALSE(tScreenVisualsMenu::IsChanged());
    EXPECT_STREQ(Ini("Grass"), "0");
    EXPECT_STREQ(Ini("Tree Detail"), "1");
    EXPECT_EQ(Ini("Bloom"), nullptr) << "a missing entry is not created";
    EXPECT_EQ(Ini("Fullscreen"), nullptr);
    int v[7] = {};
    ASSERT_STRNE(Ini("DefaultMode"), "W1 H1 F1 A1 Z1 D1 R1");
    EXPECT_EQ(std::sscanf(Ini("DefaultMode"), "W%d H%d F%d A%d Z%d D%d R%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5], &v[6]),
              7);
}

}  // namespace
