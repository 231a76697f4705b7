// The controls screen's key texts and pages, what it does with the accept
// and page buttons, and the calibration box's end.

#include "PXLib/PXInput/InputTestSupport.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenControls.h"
#include "Game/Input/TWInput.h"

#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"

#include <cstring>

namespace {

class ControlsScreenTest : public input_test::InputFixture {
protected:
    void SetUp() override
    {
        // A fresh input manager that sees the keyboard.
        tPXInput::Delete();
        TWInput_ResetForTests();
        InputFixture::SetUp();
        TWInput_RefreshControllerSlots(1);
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(ControlsScreens_CreateDataSources());
        ControlsScreens_Bind();
        tScreenControlsMenu::OnGainFocus(nullptr, false);
    }
    void TearDown() override
    {
        tScreenControlsMenu::OnLoseFocus(nullptr, false);
        tMLMenuManager::Get()->Reset();
        TWInput_ResetForTests();
        InputFixture::TearDown();
    }
};

// A binding of key id 32 shows no text; a bound key shows its name.
TEST_F(ControlsScreenTest, UnboundKeyShowsEmpty)
{
    ASSERT_NE(PortOf(3), -1);
    ASSERT_EQ(TWInput_GetKeyboardPort()->GetControllerType(), 3);
    // A key the keyboard has a name for.
    int32_t named = -1;
    for (int32_t k = 0; k < 512 && named < 0; ++k) {
        const char* name = k == 32 ? nullptr : TWInput_GetKeyboardPort()->GetControlName(k);
        if (name && name[0])
            named = k;
    }
    ASSERT_GE(named, 0);
    tPXInputBindings& working = tScreenControlsMenu::GetWorking();
    working.entries[5].control = 32;     // zoom, row 0
    working.entries[1].control = named;  // aim right, row 1
    tScreenControlsMenu::Refresh();
    EXPECT_STREQ(tScreenControlsMenu::GetKeyText(0), "");
    EXPECT_STRNE(tScreenControlsMenu::GetKeyText(1), "");
    EXPECT_STREQ(tScreenControlsMenu::GetDS()->Vars().GetString(2), "");
}

// Pages wrap both ways; the page keys step them and are used up; the
// keyboard's accept is left to the menus.
TEST_F(ControlsScreenTest, PagesWrapAndTheKeyboardsAcceptIsLeftAlone)
{
    tScreenControlsMenu::SetPage(2);
    tScreenControlsMenu::NextPage();
    EXPECT_EQ(tScreenControlsMenu::GetPage(), 0);
    tScreenControlsMenu::PreviousPage();
    EXPECT_EQ(tScreenControlsMenu::GetPage(), 2);
    tScreenControlsMenu::SetPage(3);
    EXPECT_EQ(tScreenControlsMenu::GetPage(), 2) << "no page 3";
    tMLMenuManager* menus = tMLMenuManager::Get();
    TWInput_SetMenuPad(-1, 0);
    const struct {
        uint32_t pressed, left;
        int32_t page;
    } kPresses[] = {{0x10, 0x10, 2}, {0x2000, 0, 0}, {0x1000, 0, 2}, {0x40, 0, 0}, {0x4000, 0, 2}};
    for (const auto& p : kPresses) {
        menus->SetSlotPressed(0, p.pressed);
        tScreenControlsMenu::HandleInput();
        EXPECT_EQ(menus->GetSlotPressed(0), p.left) << std::hex << p.pressed;
        EXPECT_EQ(tScreenControlsMenu::GetPage(), p.page) << std::hex << p.pressed;
    }
    const int32_t kTypes[][2] = {{0, 2}, {1, 0}, {2, 2}, {3, 1}, {7, 0}};
    for (const auto& t : kTypes)
        EXPECT_EQ(tScreenControlsMenu::PageOfControlType(t[0]), t[1]) << t[0];
}

// Ending a calibration that is not running does nothing; one that runs
// ends and puts the menu pad back when its box closes.
TEST_F(ControlsScreenTest, EndWithoutACalibrationDoesNothing)
{
    EXPECT_FALSE(tScreenCalibrate::IsCalibrating());
    tScreenCalibrate::End();
    EXPECT_FALSE(tScreenCalibrate::IsCalibrating());
    const int32_t pad = TWInput_GetMenuPad();
    tMLMenuManager::Get()->SetSlotInputMask(0, 1);
    tScreenCalibrate::OnOpen();
    EXPECT_TRUE(tScreenCalibrate::IsCalibrating());
    EXPECT_EQ(tMLMenuManager::Get()->GetSlotInputMask(0), 0xFFFFFFFFu) << "every pad drives the menu";
    tScreenCalibrate::End();
    EXPECT_FALSE(tScreenCalibrate::IsCalibrating());
    tScreenCalibrate::OnClose();
    EXPECT_EQ(TWInput_GetMenuPad(), pad);
}

}  // namespace
