/*
 * Runs two keyboard-binding screens, one reached from the menus and one during a round, and a
 * calibration dialog. The data sources are created first and the screens bound afterwards, because
 * binding also writes platform flags into the source. Menu events then arrive at small callbacks
 * that forward to two static classes, each with its state in one global struct. For the binding
 * screens, gaining focus copies the keyboard table, Refresh turns it into texts in the data
 * source, and RefreshScreens flags both screens. The calibration dialog saves the menu pad
 * settings when opened and puts them back when closed.
 */
#include "Game/FrontEnd/TWScreenControls.h"

#include "Game/Flow/TWCameraEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/Input/TWInput.h"

#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <cstdio>

namespace {

constexpr const char* kControlsScreen = "//MenuLib/Main/controls_menu";
constexpr const char* kControlsHudScreen = "//MenuLib/Main/hud_controls";
constexpr const char* kCalibrationScreen = "//MenuLib/Main/calibration";
constexpr int32_t kControlsPages = 3;

// Row: the variable id and the binding slot it shows.
constexpr struct {
    // Must match an id in the kVars table of Init: row 5 holds {7, 16}, so variable 7, PauseStr,
    // shows the key in slot 16.
    uint32_t id;
    int32_t slot;
} kControlsRows[tScreenControlsMenu::kRows] = {{2, 5},  {3, 1},  {4, 0},  {5, 2},  {6, 3},
                                               {7, 16}, {8, 22}, {9, 12}, {10, 13}};

struct tControlsState {
    tMLDS* ds = nullptr;
    // Copied from the in-round table on each focus gain, so edits left in it are lost the next
    // time either screen gains focus.
    tPXInputBindings working;
    int32_t highlighted = 0;
    int32_t page = 0;
    uint8_t inGame = 0;
    uint8_t active = 0;
    uint8_t savedPauseAllowed = 1;
    // Backing store for the string variables, kept static so the pointers handed to SetString
    // outlive Refresh.
    char keyText[tScreenControlsMenu::kRows][tScreenControlsMenu::kKeyTextSize] = {};
};
tControlsState g_controls;

struct tCalibrateState {
    tMLDS* ds = nullptr;
    uint8_t calibrating = 0;
    int32_t savedMenuPad = 0;
    bool savedAutoAssign = false;
};
tCalibrateState g_calibrate;

void ControlsBindAction(const char* path, tMLActionFunc::tUserFn fn)
{
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

void* ControlsNothing(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}
void* ControlsGainFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenControlsMenu::OnGainFocus(screen, false);
    return nullptr;
}
void* ControlsHudGainFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenControlsMenu::OnGainFocus(screen, true);
    return nullptr;
}
void* ControlsLoseFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenControlsMenu::OnLoseFocus(screen, false);
    return nullptr;
}
void* ControlsHudLoseFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenControlsMenu::OnLoseFocus(screen, true);
    return nullptr;
}
void* ControlsInput(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenControlsMenu::HandleInput();
    return nullptr;
}
void ControlsNoAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*) {}
void ControlsCancelAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenControlsMenu::CancelChanges();
}
void ControlsNextAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenControlsMenu::NextPage();
}
void ControlsPreviousAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenControlsMenu::PreviousPage();
}

void* CalibrateOpen(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenCalibrate::OnOpen();
    return nullptr;
}
void* CalibrateClose(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenCalibrate::OnClose();
    return nullptr;
}

}  // namespace

bool ControlsScreens_CreateDataSources()
{
    tScreenControlsMenu::Init();
    tScreenCalibrate::Init();
    return g_controls.ds && g_calibrate.ds;
}

void ControlsScreens_Bind()
{
    tScreenControlsMenu::BindScreens();
    tScreenCalibrate::BindScreen();
}

// ---- tScreenControlsMenu ----------------------------------------------------------

void tScreenControlsMenu::Init()
{
    if (g_controls.ds)
        return;
    // The rest of the class writes these by number: 2 to 10 are the nine key texts, 1, 11, 12 and
    // 16 the screen state, 13 to 15 the platform flags. The entry with a null name ends the table.
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kInt, "SelectedOptionRow", 1, 0, 0}, {tPXVars::kInt, "EditingRow", 12, 0, 0},
        {tPXVars::kInt, "SettingsChanged", 11, 0, 0},  {tPXVars::kStringRef, "ZoomTargetStr", 2, 0, 0},
        {tPXVars::kStringRef, "TargetRStr", 3, 0, 0},   {tPXVars::kStringRef, "TargetLStr", 4, 0, 0},
        {tPXVars::kStringRef, "TargetUpStr", 5, 0, 0},  {tPXVars::kStringRef, "TargetDownStr", 6, 0, 0},
        {tPXVars::kStringRef, "PauseStr", 7, 0, 0},     {tPXVars::kStringRef, "InitSwingStr", 8, 0, 0},
        {tPXVars::kStringRef, "ClubUpStr", 9, 0, 0},    {tPXVars::kStringRef, "ClubDownStr", 10, 0, 0},
        {tPXVars::kInt, "PlatformPC", 13, 0, 0},        {tPXVars::kInt, "PlatformPS3", 14, 0, 0},
        {tPXVars::kInt, "PlatformXB360", 15, 0, 0},     {tPXVars::kInt, "PageNumber", 16, 0, 0},
        {0, nullptr, 0, 0, 0}};
    g_controls.ds = new tMLDS("//MenuLib/Main/controls_menu/ds", true);
    g_controls.ds->Vars().InitFromTableEx(kVars);
}

void tScreenControlsMenu::BindScreens()
{
    ControlsBindAction("//Menulib/Main/controls_menu/seloptionrow", &ControlsNoAction);
    ControlsBindAction("//Menulib/Main/controls_menu/confirmchanges", &ControlsNoAction);
    ControlsBindAction("//Menulib/Main/controls_menu/defaults", &ControlsNoAction);
    ControlsBindAction("//Menulib/Main/controls_menu/cancelchanges", &ControlsCancelAction);
    ControlsBindAction("//Menulib/Main/controls_menu/incpage", &ControlsNextAction);
    ControlsBindAction("//Menulib/Main/controls_menu/decpage", &ControlsPreviousAction);
    if (tMLScreen* screen = MenuLib_FindScreen(kControlsScreen)) {
        screen->SetEventHandler(kMLEventGainFocus, &ControlsGainFocus);
        screen->SetEventHandler(kMLEventLoseFocus, &ControlsLoseFocus);
        screen->SetEventHandler(kMLEventPostReadInput, &ControlsInput);
        screen->SetEventHandler(kMLEventOpenScreen, &ControlsNothing);
        screen->SetEventHandler(kMLEventCloseScreen, &ControlsNothing);
        screen->SetEventHandler(kMLEventPreFrame, &ControlsNothing);
    }
    if (g_controls.ds) {
        g_controls.ds->Vars().SetInt(13, 1);
        g_controls.ds->Vars().SetInt(14, 0);
        g_controls.ds->Vars().SetInt(15, 0);
    }
    if (tMLScreen* screen = MenuLib_FindScreen(kControlsHudScreen)) {
        screen->SetEventHandler(kMLEventGainFocus, &ControlsHudGainFocus);
        screen->SetEventHandler(kMLEventLoseFocus, &ControlsHudLoseFocus);
        screen->SetEventHandler(kMLEventPostReadInput, &ControlsInput);
        screen->SetEventHandler(kMLEventPreFrame, &ControlsNothing);
    }
}

// Publishes the state to the data source and rebuilds all nine key texts from the working table.
// It does not flag the screens, so callers follow it with RefreshScreens.
void tScreenControlsMenu::Refresh()
{
    if (!g_controls.ds)
        return;
    tPXVars& vars = g_controls.ds->Vars();
    vars.SetInt(1, g_controls.highlighted);
    vars.SetInt(12, -1);
    vars.SetInt(11, 0);
    vars.SetInt(16, g_controls.page);
    tPXInput::tPort* keyboard = TWInput_GetKeyboardPort();
    for (int32_t row = 0; row < kRows; ++row) {
        const int32_t key = g_controls.working.entries[kControlsRows[row].slot].control;
        const char* name = "";
        // An unbound slot, a missing keyboard or a key without a name leaves the text empty.
        if (key != kPXInputUnbound && keyboard) {
            const char* raw = keyboard->GetControlName(key);
            name = raw ? FrontEnd_Text(raw, true) : "";
        }
        // Cuts the text to 31 bytes plus the terminator.
        std::snprintf(g_controls.keyText[row], sizeof g_controls.keyText[row], "%s", name ? name : "");
        vars.SetString(kControlsRows[row].id, g_controls.keyText[row]);
    }
}

void tScreenControlsMenu::RefreshScreens()
{
    for (const char* path : {kControlsScreen, kControlsHudScreen})
        if (tMLScreen* screen = MenuLib_FindScreen(path))
            screen->AddRefreshFlags(10);
}

// Jumps to a page; a number outside 0 to 2 changes nothing. Only the page variable is written, as
// the key texts do not depend on the page.
void tScreenControlsMenu::SetPage(int32_t page)
{
    if (page < 0 || page >= kControlsPages)
        return;
    g_controls.page = page;
    if (g_controls.ds)
        g_controls.ds->Vars().SetInt(16, page);
    RefreshScreens();
}

void tScreenControlsMenu::NextPage()
{
    g_controls.page = (g_controls.page + 1) % kControlsPages;
    Refresh();
    RefreshScreens();
}

void tScreenControlsMenu::PreviousPage()
{
    // Adding the page count first keeps the left side from going negative: from page 0, (0 + 3 -
    // 1) % 3 gives 2, where (0 - 1) % 3 would give -1.
    g_controls.page = (g_controls.page + kControlsPages - 1) % kControlsPages;
    Refresh();
    RefreshScreens();
}

// Leaves through the menu history in a round and through the screen controller otherwise, going by
// the flag set at the last focus gain. Nothing is copied back from the working table here.
void tScreenControlsMenu::CancelChanges()
{
    if (g_controls.inGame)
        MLHistory_Back(true, 1, false);
    else
        ScreenController_BackOneScreen(true);
}

// Types 0 and 2 open page 2 and type 3 opens page 1; every other value, -1 included, falls to page
// 0.
int32_t tScreenControlsMenu::PageOfControlType(int32_t type)
{
    switch (type) {
    case 0:
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return 0;
    }
}

void tScreenControlsMenu::OnGainFocus(tMLScreen* screen, bool inGame)
{
    g_controls.inGame = inGame ? 1 : 0;
    g_controls.active = 1;
    g_controls.working = TWInput_GetGameKeyboardTable();
    if (inGame) {
        // Read before the next line turns pausing off, or OnLoseFocus would restore false.
        g_controls.savedPauseAllowed = ScreenController_IsPauseAllowed() ? 1 : 0;
        ScreenController_SetPauseAllowed(false);
        TWInput_ApplyMenuBindings();
        tTWHUDAddonsComponent::SetControlsMenuOpen(true);
        const tTWGolferEntity* golfer = tTWCameraEntity::GetCurrentGolfer();
        const tTWInput* input = golfer ? golfer->GetInput() : nullptr;
        // Without a golfer or its input the screen opens on page 0. The menu branch does not touch
        // the page, so the last one shown comes back there.
        SetPage(input ? PageOfControlType(input->GetControlType()) : 0);
    } else {
        if (screen && ScreenController_IsMainMenuShown()) {
            ScreenController_MoveToScreen(screen, false);
            ScreenController_SetCurrentScreen(16);
        }
        g_controls.highlighted = 0;
        if (screen)
            screen->ResetHighlight(-1, 10);
    }
    Refresh();
    RefreshScreens();
}

// Undoes the pause lock and the HUD flag set on focus gain. From the menus it closes the screen
// only while the 3D menu tree is disabled.
void tScreenControlsMenu::OnLoseFocus(tMLScreen* screen, bool inGame)
{
    if (inGame) {
        ScreenController_SetPauseAllowed(g_controls.savedPauseAllowed != 0);
        tTWHUDAddonsComponent::SetControlsMenuOpen(false);
    } else if (screen && ScreenController_Is3DMenuTreeDisabled()) {
        tMLMenuManager::Get()->CloseScreen(screen);
    }
    g_controls.active = 0;
}

// Reads slot 0's pressed bits, turns them into at most one step, and writes back what is left. A
// handled press is zeroed, so later readers of the slot do not see it, while bits that no branch
// matches pass through.
void tScreenControlsMenu::HandleInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    uint32_t b = menus->GetSlotPressed(0);
    if (b != 0 && TWInput_IsGamePad(TWInput_GetMenuPad())) {
        // A pad's accept does nothing here and goes no further.
        b &= ~0x10u;
        // Cancel is tested before the page step, so a pad with 0x20 and 0x80 down together only
        // cancels. Zeroing b also keeps the tests below from acting a second time.
        if (b & 0x20u) {
            CancelChanges();
            b = 0;
        } else if (b & 0x80u) {
            NextPage();
            b = 0;
        }
    }
    if (b & 0x800000u) {
        CancelChanges();
        b = 0;
    } else if (b & (0x1000u | 0x4000u)) {
        PreviousPage();
        b = 0;
    } else if (b & (0x2000u | 0x8000u | 0x40u)) {
        NextPage();
        b = 0;
    }
    menus->SetSlotPressed(0, b);
}

// Returns the live table: a change shows only after Refresh, and the next focus gain overwrites
// it.
tPXInputBindings& tScreenControlsMenu::GetWorking()
{
    return g_controls.working;
}
int32_t tScreenControlsMenu::GetPage()
{
    return g_controls.page;
}
const char* tScreenControlsMenu::GetKeyText(int32_t row)
{
    return row >= 0 && row < kRows ? g_controls.keyText[row] : "";
}
tMLDS* tScreenControlsMenu::GetDS()
{
    return g_controls.ds;
}

// ---- tScreenCalibrate -------------------------------------------------------------

void tScreenCalibrate::Init()
{
    if (g_calibrate.ds)
        return;
    static const tPXVars::tDesc kVars[] = {{tPXVars::kInt, "ScreenVis", 1, 0, 0},
                                           {tPXVars::kStringRef, "MesssageTxt", 2, 0, 0},
                                           {tPXVars::kStringRef, "ButtonTxt", 3, 0, 0},
                                           {0, nullptr, 0, 0, 0}};
    g_calibrate.ds = new tMLDS("//MenuLib/Main/calibration/ds", true);
    g_calibrate.ds->Vars().InitFromTableEx(kVars);
}

void tScreenCalibrate::BindScreen()
{
    tMLScreen* screen = MenuLib_FindScreen(kCalibrationScreen);
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &CalibrateOpen);
    screen->SetEventHandler(kMLEventCloseScreen, &CalibrateClose);
    screen->SetEventHandler(kMLEventGainFocus, &ControlsNothing);
    screen->SetEventHandler(kMLEventLoseFocus, &ControlsNothing);
    screen->SetEventHandler(kMLEventPostReadInput, &ControlsNothing);
}

bool tScreenCalibrate::IsCalibrating()
{
    return g_calibrate.calibrating != 0;
}

// Ends a running calibration by clearing ScreenVis and asking for the dialog to close. The pad
// settings come back in OnClose, not here.
void tScreenCalibrate::End()
{
    if (!g_calibrate.calibrating)
        return;
    // Cleared before the dialog is closed, so a second call stops at the guard above.
    g_calibrate.calibrating = 0;
    if (g_calibrate.ds)
        g_calibrate.ds->Vars().SetInt(1, 0);
    tMLScreen* screen = MenuLib_FindScreen(kCalibrationScreen);
    if (screen)
        screen->AddRefreshFlags(10);
    ScreenController_CloseDialog(screen);
}

// Both old values are read before they are replaced. Two opens without a close between them would
// save the replaced values, such as auto-assign off, and OnClose would then restore those.
void tScreenCalibrate::OnOpen()
{
    FrontEnd_EnterMenuMode(0);
    g_calibrate.savedAutoAssign = TWInput_IsSlotAutoAssign();
    TWInput_SetSlotAutoAssign(false);
    g_calibrate.savedMenuPad = TWInput_GetMenuPad();
    // Every pad drives the menu while the controller is calibrated.
    TWInput_SetMenuPad(-1, 0);
    g_calibrate.calibrating = 1;
}

// Puts the pad settings back and leaves menu mode last. It also clears the flag, so closing the
// dialog by another route than End ends the calibration as well.
void tScreenCalibrate::OnClose()
{
    TWInput_SetMenuPad(g_calibrate.savedMenuPad, 0);
    TWInput_SetSlotAutoAssign(g_calibrate.savedAutoAssign);
    FrontEnd_LeaveMenuMode();
    g_calibrate.calibrating = 0;
}
