/*
 * Runs the flat and 3D menu screens from the start prompt to the choice of a game: start screen,
 * autosave warning, profile selection, main menu, options, single player and tutorials.
 * FrontEndScreens_CreateDataSources makes the variable sets the screens show, and
 * FrontEndScreens_Bind hooks small adapter functions to screen events and button actions, which
 * pass the call on to the screen classes. Those classes share g_fes, write settings, change
 * variables and then set refresh flags on a screen. Moves to another screen are queued by path.
 * Handlers clear the slot input they have used, so that one press does not act twice.
 */
#include "Game/FrontEnd/TWFrontEndScreens.h"

#include "Game/DB/TWDBText.h"
#include "Game/DB/TWGameDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/FrontEnd/TWScreenYesNoDialog.h"
#include "Game/FrontEnd/TWTextEntry.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWLiveEventComponent.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"
#include "LoadingManager.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXAssetDebug.h"
#include "PXInput.h"
#include "PXRandom.h"
#include "PXSysServices.h"

#include <cstdio>
#include <cstring>

namespace {
// Button bits, tested against a menu slot's pressed and held words; kScreensStart is also tested
// against the buttons of an input port.
constexpr uint32_t kScreensAccept = 0x10u;
constexpr uint32_t kScreensStart = 0x10000u;
constexpr uint32_t kScreensAccept2 = 0x400000u;
constexpr uint32_t kScreensBack = 0x800000u;

// State shared by the screens. The data source pointers are null until the matching Init has run,
// which is why the functions test them before use.
struct tFrontEndScreensState {
    tMLDS* startDS = nullptr;
    tMLDS* optionsDS = nullptr;
    tMLDS* warningDS = nullptr;
    tMLDS* profileDS = nullptr;
    tMLDS* mainDS = nullptr;
    int32_t startPad = 0;
    // Zero-based index of the profile last chosen. The variable kProfileSelectedNo holds the
    // highlighted one, which can differ until a choice is made.
    int32_t selectedProfile = 0;
    // Set when an unused profile is chosen, and cleared when its name entry is cancelled or
    // finished. It tells OnPostReadInput that a finished entry is meant for a new profile.
    bool createPending = false;
    bool loaded = false;
    // Given to the data source once, in Init; ShowProfileDetails then rewrites the text in place
    // without another SetString.
    char playTime[64] = {};
    const char emptyText[1] = {};
    int32_t contentHeight = 305;
    // True until the main menu first opens, so the content list is requested once per run.
    bool loadContentPending = true;
    int32_t contentLoads = 0;
    // The action that answers the quit question, used by the dialogs of both the start screen and
    // the main menu. It is kept without a reference of its own.
    tMLActionFunc* quitOwner = nullptr;
};
tFrontEndScreensState g_fes;

void ScreensQueue(const char* path, int32_t flag)
{
    // A path with no screen behind it is ignored, and the current screen stays.
    if (tMLScreen* screen = MenuLib_FindScreen(path))
        MenuLib_QueueGoTo(screen, 0, flag);
}

void ScreensRefreshCurrent(uint32_t bits)
{
    if (tMLScreen* screen = MenuLib_GetCurrentScreen())
        screen->AddRefreshFlags(bits);
}

// Wipes the pressed and held words of all eight slots, so that a press already acted on is not
// read again by whatever screen has focus next.
void ScreensClearSlots()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    for (int32_t slot = 0; slot < 8; ++slot) {
        menus->SetSlotPressed(slot, 0);
        menus->SetSlotHeld(slot, 0);
    }
}

// Closes a screen that loses focus when the 3D menu tree is off.
void ScreensCloseWhenFlat(tMLScreen* screen)
{
    if (screen && ScreenController_Is3DMenuTreeDisabled())
        tMLMenuManager::Get()->CloseScreen(screen);
}

void ScreensBindAction(const char* path, tMLActionFunc::tUserFn fn, void* user = nullptr)
{
    // The reference that came with the bind is given back here. The user pointer is stored as it
    // is, so what it points to must outlive the binding.
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn)) {
        f->m_user = user;
        f->DropRef();
    }
}

// Screen events that do no work beyond the front end's tree handling.
void* ScreensNothing(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}
void* ScreensEnterTree(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_EnterMenuTree(screen);
    return nullptr;
}
void* ScreensLeaveTree(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_LeaveMenuTree(screen);
    return nullptr;
}
void* ScreensLoseFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreensCloseWhenFlat(screen);
    return nullptr;
}

// Sets the three events the tree screens have in common and returns the screen, or null when it
// does not exist so that callers can skip their own handlers. Gaining focus is left to the caller,
// because that handler carries the screen's own number.
tMLScreen* ScreensBindTreeScreen(const char* path)
{
    tMLScreen* screen = MenuLib_FindScreen(path);
    if (!screen)
        return nullptr;
    screen->SetEventHandler(kMLEventOpenScreen, &ScreensEnterTree);
    screen->SetEventHandler(kMLEventCloseScreen, &ScreensLeaveTree);
    screen->SetEventHandler(kMLEventLoseFocus, &ScreensLoseFocus);
    return screen;
}

// ---- Start screen ---------------------------------------------------------------

void* StartOpenEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenStartMenu::OnOpen();
    return nullptr;
}
void* StartGainFocusEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenStartMenu::OnGainFocus();
    return nullptr;
}
void* StartInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenStartMenu::OnPostReadInput();
    return nullptr;
}
void StartAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenStartMenu::Start(tMLMenuManager::Get()->GetSlotPad(slot));
    // Start has already taken this press; clearing the slot keeps OnPostReadInput from taking it
    // as a second start.
    tMLMenuManager::Get()->SetSlotPressed(slot, 0);
    tMLMenuManager::Get()->SetSlotHeld(slot, 0);
}

// ---- Autosave warning ----------------------------------------------------------------

void* WarningGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenSaveWarning::OnGainFocus(screen);
    return nullptr;
}
void* WarningInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenSaveWarning::OnPostReadInput();
    return nullptr;
}
void WarningContinueAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tGame::Get()->SetNoticeAnswer(true);
}

// ---- Profile selection ---------------------------------------------------------------

void* ProfileGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenProfileSelect::OnGainFocus(screen);
    return nullptr;
}
void* ProfileLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenProfileSelect::OnLoseFocus(screen);
    return nullptr;
}
void* ProfileInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenProfileSelect::OnPostReadInput();
    return nullptr;
}
void ProfileSelectAction(tMLBaseControl* control, tMLBaseControl* other, int32_t kind, int32_t slot, void*)
{
    // Passes on all kinds instead of just kind 0, because SelectProfile also answers kind 13 with
    // a preview.
    tScreenProfileSelect::SelectProfile(control, other, kind, slot);
}

// ---- Main menu ---------------------------------------------------------------------

void* MainOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenMainMenu::OnOpen(screen);
    return nullptr;
}
void* MainGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenMainMenu::OnGainFocus(screen);
    return nullptr;
}
void* MainInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenMainMenu::OnPostReadInput();
    return nullptr;
}
void MainQuitAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    // The press that opens the dialog is used up here, so that it cannot also answer it.
    tMLMenuManager::Get()->SetSlotPressed(slot, 0);
    // The first button is "no" and the second "yes"; OnQuitAnswer depends on this order when it
    // reads row index 2 as yes.
    ScreenController_ShowDialog(ScreenController_GetDialogMenu(), g_fes.quitOwner, nullptr,
                                FrontEnd_Text("quit_game_question", false), FrontEnd_Text("answer_no", false),
                                FrontEnd_Text("answer_yes", false), 0);
}
void MainQuitOwner(tMLBaseControl* control, tMLBaseControl*, int32_t, int32_t, void*)
{
    tScreenMainMenu::OnQuitAnswer(control);
}
void MainBackToStartAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        ScreensQueue("//MenuLib/Main/startmenu", 0);
}
void MainPlayExhibitionAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind == 0)
        tScreenMainMenu::PlayExhibition(slot);
}
void MainPlayTutorialAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind != 0)
        return;
    // Written before the move is queued, so the player-slot screen finds the mode already set.
    tTWSettingsEntity::GetGameSettings().m_gameMode = 5;
    ScreensQueue("//Menulib/Main/multiPlayerSlots_menu", 1);
}
void MainPlayOnlineAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        ScreensQueue("//Menulib/Main/online_menu", 1);
}
void MainOpenPrevAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        ScreenController_BackOneScreen(true);
}
void MainNothingAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*) {}

// The work of the "LoadDLCContent" request that tScreenMainMenu::OnOpen makes. OnOpen does the
// same load directly when it gets no request.
int32_t MainLoadContentTask(tLMLoadRecord*)
{
    GameDB_LoadContentList();
    return 1;
}

// ---- Options, single player, tutorials --------------------------------------------------

void* OptionsOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    // This handler is bound in place of ScreensEnterTree, so it has to enter the tree itself.
    ScreenController_EnterMenuTree(screen);
    if (g_fes.optionsDS) {
        // Variables 1 and 2 are VideoBtnVis and ControlsBtnVis; both are set to 1 at each opening.
        g_fes.optionsDS->Vars().SetInt(1, 1);
        g_fes.optionsDS->Vars().SetInt(2, 1);
    }
    return nullptr;
}
void* OptionsGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    // The focus handlers of the tree screens follow this pattern: fly the camera to the screen,
    // then record its number as the current one.
    ScreenController_MoveToScreen(screen, false);
    ScreenController_SetCurrentScreen(9);
    return nullptr;
}
void* SinglePlayerGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(2);
    }
    // Undoes the session kind 1 that an exhibition leaves behind. It runs even when no screen was
    // passed.
    tTWSettingsEntity::GetGameSettings().m_sessionKind = 0;
    return nullptr;
}
// Gives SelectGameType the shape of a sign-in callback: the type arrives as the first argument,
// the second is unused, and the 0 becomes the result of the sign-in call.
int32_t SinglePlayerSelectGameType(int32_t type, int32_t)
{
    tScreenSinglePlayerMenu::SelectGameType(type);
    return 0;
}
void SinglePlayerGameTypeAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    // The button's row index is the game type itself; a call without a control counts as type 0.
    const int32_t type = control ? control->GetRowIndex() : 0;
    // Tournaments post scores: their player signs in first.
    if (type == 2)
        ScreenController_EnsureSignIn(slot, &SinglePlayerSelectGameType, nullptr, type, 0,
                                      "account_restricted_scores", false);
    else
        tScreenSinglePlayerMenu::SelectGameType(type);
}
void* TutorialsGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_MoveToScreen(screen, false);
    ScreenController_SetCurrentScreen(19);
    return nullptr;
}
void* DescriptionGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_MoveToScreen(screen, false);
    ScreenController_SetCurrentScreen(20);
    return nullptr;
}

// The steps tTWInputSequence expects, in order. The sequence keeps a pointer to this array, so it
// must stay in static storage, and its length must match the 9 passed to Init.
const uint32_t kInputSequenceMasks[9] = {16, 32, 16, 64, 32, 64, 16, 32, 131072};

}  // namespace

// Makes the data sources before the screens are bound. The five Inits defined here return at once
// when their source exists, so calling again does not make duplicates. A failing yes/no dialog
// stops the start-up before the warning and options sources are made; the rest are checked
// together at the end.
bool FrontEndScreens_CreateDataSources()
{
    tScreenStartMenu::Init();
    tScreenMainMenu::Init();
    tScreenProfileSelect::Init();
    if (!tScreenYesNoDialog::Init())
        return false;
    tScreenSaveWarning::Init();
    tScreenOptionsMenu::Init();
    return g_fes.startDS && g_fes.mainDS && g_fes.profileDS && g_fes.warningDS && g_fes.optionsDS;
}

namespace {

// The developer menu's way to the menu demonstrations: their index screen
// opens once the menu closes.
int FrontEndOpenMenuDemos(void*)
{
    // The move is queued, and the returned action closes the developer menu first.
    if (tMLScreen* index = MenuLib_FindScreen("//MenuLib/Main/menudemo_index"))
        MenuLib_QueueGoTo(index, 0, 0);
    return tPXAssetDebugList::kActionBack;
}

}  // namespace

void FrontEndScreens_Bind()
{
    // Binding may run more than once, but the developer menu must list the entry just once.
    static bool demosListed = false;
    if (!demosListed) {
        PXAssetDebug_AddMenuEntry(nullptr, &FrontEndOpenMenuDemos, nullptr, nullptr, "Menu Demonstrations");
        demosListed = true;
    }
    // The BindScreen functions find their screens by path and skip those that do not exist, so the
    // menu screens have to be loaded before this runs.
    tScreenMainMenu::BindScreen();
    tScreenStartMenu::BindScreen();
    tScreenSinglePlayerMenu::BindScreen();
    tScreenProfileSelect::BindScreen();
    tScreenSaveWarning::BindScreen();
    tScreenOptionsMenu::BindScreen();
    tScreenTutorialsMenu::BindScreen();
    if (tMLScreen* screen = ScreensBindTreeScreen("//MenuLib/Main/multiplayer_desc_menu"))
        screen->SetEventHandler(kMLEventGainFocus, &DescriptionGainFocusEvent);
}

// ---- Start screen ---------------------------------------------------------------------

void tScreenStartMenu::Init()
{
    if (g_fes.startDS)
        return;
    // The third value of an entry is the id that SetInt and GetInt take, so StartVis is variable
    // 1. The zero entry ends the table.
    static const tPXVars::tDesc kVars[] = {{tPXVars::kInt, "StartVis", 1, 0, 0}, {0, nullptr, 0, 0, 0}};
    g_fes.startDS = new tMLDS("//MenuLib/Main/startmenu/ds", true);
    g_fes.startDS->Vars().InitFromTableEx(kVars);
}

tMLDS* tScreenStartMenu::GetDS()
{
    return g_fes.startDS;
}

void tScreenStartMenu::BindScreen()
{
    ScreensBindAction("//Menulib/Main/startmenu/start", &StartAction);
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/startmenu");
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &StartOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &ScreensNothing);
    screen->SetEventHandler(kMLEventGainFocus, &StartGainFocusEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &StartInputEvent);
    screen->SetEventHandler(kMLEventPreRender2D, &ScreensNothing);
    screen->SetEventHandler(kMLEventLoseFocus, &ScreensNothing);
}

void tScreenStartMenu::OnOpen()
{
    // The start screen hides its prompt while an accepted invitation waits.
    if (g_fes.startDS)
        g_fes.startDS->Vars().SetInt(1, TWLive_IsInvitationDeferred() ? 0 : 1);
    // Follows the change of the variable, so that the refresh picks up the new value.
    ScreensRefreshCurrent(10);
    tGame::Get()->ReturnToStart();
}

// Drops input left over from the screen before and passes -1 in place of a pad number; Start later
// hands over the pad that was pressed.
void tScreenStartMenu::OnGainFocus()
{
    ScreensClearSlots();
    TWInput_SetMenuPad(-1, false);
}

// Looks for a start in the menu slots first and then on the input ports, and otherwise keeps the
// prompt up to date. The first match ends the frame's work, so the lowest slot wins, and within a
// slot start or accept goes before back.
void tScreenStartMenu::OnPostReadInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    for (int32_t slot = 0; slot < 8; ++slot) {
        const uint32_t pressed = menus->GetSlotPressed(slot);
        if (pressed & (kScreensStart | kScreensAccept | kScreensAccept2)) {
            Start(menus->GetSlotPad(slot));
            ScreensClearSlots();
            return;
        }
        if (pressed & kScreensBack) {
            // Asks the same question as the main menu's quit button, with the same answering
            // action, so OnQuitAnswer handles both.
            ScreenController_ShowDialog(ScreenController_GetDialogMenu(), tScreenMainMenu::GetQuitOwner(), nullptr,
                                        FrontEnd_Text("quit_game_question", false),
                                        FrontEnd_Text("answer_no", false), FrontEnd_Text("answer_yes", false), 0);
            ScreensClearSlots();
            return;
        }
    }
    // Start on a connected port also counts when no menu slot reported it. This reads the buttons
    // as they are now, and the port number is passed on as the pad.
    if (tPXInput::Exists()) {
        for (int32_t port = 0; port < 8; ++port) {
            tPXInput::tUser* user = tPXInput::GetInstance()->GetUser(port);
            if (user && user->IsConnected() && (user->GetState().buttons & kScreensStart)) {
                Start(port);
                ScreensClearSlots();
                return;
            }
        }
    }
    // The prompt is wanted as long as no start has been accepted. The variable is compared first,
    // so an unchanged prompt does not cause a refresh each frame.
    const int32_t shown = tGame::Get()->IsStartPressed() ? 0 : 1;
    if (g_fes.startDS && g_fes.startDS->Vars().GetInt(1) != shown) {
        g_fes.startDS->Vars().SetInt(1, shown);
        ScreensRefreshCurrent(10);
    }
}

// Accepts a start from one pad: hides the prompt, makes the pad the menus' pad and reports it to
// the game object. Callers clear the slots themselves afterwards.
void tScreenStartMenu::Start(int32_t pad)
{
    if (g_fes.startDS)
        g_fes.startDS->Vars().SetInt(1, 0);
    ScreensRefreshCurrent(10);
    g_fes.startPad = pad;
    TWInput_SetMenuPad(pad, false);
    tGame::Get()->SetStartPressed(true, pad);
    // Seeds from the time of the press, which depends on the player, so random sequences can
    // differ from one run to the next.
    PXRandom_SetSeed(PXSys_GetTime());
}

int32_t tScreenStartMenu::GetStartPad()
{
    return g_fes.startPad;
}

void tScreenStartMenu::SetStartPad(int32_t pad)
{
    g_fes.startPad = pad;
}

void tScreenStartMenu::Close()
{
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/startmenu"))
        tMLMenuManager::Get()->CloseScreen(screen);
}

// Returns the lowest port that has at least one button of the mask down, or -1 when there is none
// or the input system does not exist.
int32_t tScreenStartMenu::FindPortWithButtons(uint32_t mask)
{
    if (!tPXInput::Exists())
        return -1;
    for (int32_t port = 0; port < 8; ++port) {
        tPXInput::tUser* user = tPXInput::GetInstance()->GetUser(port);
        if (user && (user->GetState().buttons & mask))
            return port;
    }
    return -1;
}

// ---- Autosave warning ------------------------------------------------------------------

void tScreenSaveWarning::Init()
{
    if (g_fes.warningDS)
        return;
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kInt, "ButtonFlag", kSaveWarningButton, 0, 0},
        {tPXVars::kInt, "WarnBoxToggle", kSaveWarningBox, 0, 0},
        {tPXVars::kInt, "ShowText", kSaveWarningText, 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    g_fes.warningDS = new tMLDS("//Menulib/Main/autosave_warning/SaveWarningDS", true);
    g_fes.warningDS->Vars().InitFromTableEx(kVars);
    // All three parts start out visible; OnGainFocus then hides the box and decides on the button.
    for (uint32_t id : {kSaveWarningButton, kSaveWarningBox, kSaveWarningText})
        g_fes.warningDS->Vars().SetInt(id, 1);
}

void tScreenSaveWarning::BindScreen()
{
    ScreensBindAction("//Menulib/Main/autosave_warning/continue", &WarningContinueAction);
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/autosave_warning");
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventGainFocus, &WarningGainFocusEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &ScreensNothing);
    screen->SetEventHandler(kMLEventPostReadInput, &WarningInputEvent);
}

void tScreenSaveWarning::SetShowText(bool flag)
{
    if (g_fes.warningDS)
        g_fes.warningDS->Vars().SetInt(kSaveWarningText, flag ? 1 : 0);
    ScreensRefreshCurrent(2);
}

void tScreenSaveWarning::SetWarnBoxVisible(bool flag)
{
    if (g_fes.warningDS)
        g_fes.warningDS->Vars().SetInt(kSaveWarningBox, flag ? 1 : 0);
    ScreensRefreshCurrent(2);
}

int32_t tScreenSaveWarning::GetVar(uint32_t id)
{
    return g_fes.warningDS ? g_fes.warningDS->Vars().GetInt(id) : 0;
}

void tScreenSaveWarning::OnGainFocus(tMLScreen* screen)
{
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        // The start screen is closed here, once this screen has focus and the camera has been sent
        // to it.
        tScreenStartMenu::Close();
        ScreenController_SetCurrentScreen(22);
    }
    if (g_fes.warningDS) {
        g_fes.warningDS->Vars().SetInt(kSaveWarningBox, 0);
        // The continue button is hidden while a save is running. This is decided when the screen
        // gains focus and is not looked at again in this class.
        g_fes.warningDS->Vars().SetInt(kSaveWarningButton, tVelstraSaveSystem::Get()->IsBusy() ? 0 : 1);
    }
    ScreensRefreshCurrent(2);
}

// Listens to slot 0 alone. Accept answers the notice, and back is swallowed so that the warning
// cannot be left that way.
void tScreenSaveWarning::OnPostReadInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    const uint32_t pressed = menus->GetSlotPressed(0);
    if (pressed & kScreensAccept) {
        // The slots are refreshed before the pads are looked up by type, so that the numbers
        // compared below are current.
        TWInput_RefreshControllerSlots(0);
        const int32_t mouse = TWInput_FindPadByType(5);
        // An accept from the mouse's pad is left in the slot for the continue button, whose action
        // gives the answer. With type 5 on pad 2, type 3 on pad 0 and slot 0 on pad 2, this
        // returns; if both types are on pad 2, the press is taken as the answer.
        if (mouse >= 0 && menus->GetSlotPad(0) == mouse && mouse != TWInput_FindPadByType(3))
            return;
        tGame::Get()->SetNoticeAnswer(true);
        menus->SetSlotPressed(0, 0);
    } else if (pressed & kScreensBack) {
        // Removes the back bit and keeps the others: 0x800020 becomes 0x20.
        menus->SetSlotPressed(0, pressed & ~kScreensBack);
    }
}

// ---- Profile selection --------------------------------------------------------------

void tScreenProfileSelect::Init()
{
    if (g_fes.profileDS)
        return;
    // The four name ids must stay consecutive, because RefreshNames adds the profile index to the
    // first: 0x4E616D31 + 2 is 0x4E616D33, ProfileName3.
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kStringRef, "ProfileName1", 0x4E616D31u, 0, 0},
        {tPXVars::kStringRef, "ProfileName2", 0x4E616D32u, 0, 0},
        {tPXVars::kStringRef, "ProfileName3", 0x4E616D33u, 0, 0},
        {tPXVars::kStringRef, "ProfileName4", 0x4E616D34u, 0, 0},
        {tPXVars::kStringRef, "Date", 0x44617465u, 0, 0},
        {tPXVars::kStringRef, "PlayTime", 0x50546D65u, 0, 0},
        {tPXVars::kStringRef, "SelectedProfile", 0x5370666Cu, 0, 0},
        {tPXVars::kInt, "ProfileToggle", kProfileToggle, 1, 0},
        {tPXVars::kInt, "SelectedProfileNo", kProfileSelectedNo, 1, 0},
        {0, nullptr, 0, 0, 0},
    };
    g_fes.profileDS = new tMLDS("//Menulib/Main/profile/ProfileSelectDS", true);
    tPXVars& v = g_fes.profileDS->Vars();
    v.InitFromTableEx(kVars);
    // Has to come after the source is assigned and its table read, as RefreshNames does nothing
    // without a source.
    RefreshNames();
    v.SetString(0x50546D65u, g_fes.playTime);
    v.SetString(0x44617465u, g_fes.emptyText);
    v.SetString(0x5370666Cu, g_fes.emptyText);
    v.SetInt(kProfileToggle, 0);
    v.SetInt(kProfileSelectedNo, 1);
    // This action is bound along with the data source, which it gets as its user pointer, and not
    // in BindScreen.
    ScreensBindAction("//func/SelectProfile", &ProfileSelectAction, g_fes.profileDS);
}

tMLDS* tScreenProfileSelect::GetDS()
{
    return g_fes.profileDS;
}

void tScreenProfileSelect::BindScreen()
{
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/profile");
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventGainFocus, &ProfileGainFocusEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &ProfileLoseFocusEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &ProfileInputEvent);
    screen->SetEventHandler(kMLEventOpenScreen, &ScreensNothing);
    screen->SetEventHandler(kMLEventCloseScreen, &ScreensNothing);
    // The entry types into the name control.
    if (tMLBaseControl* name = ScreenController_FindControl(screen, "name_entry"))
        tTWTextEntry::Get().BindControl(name);
}

// Copies the save system's display names into the four name variables. A slot without a profile
// keeps the text it had.
void tScreenProfileSelect::RefreshNames()
{
    if (!g_fes.profileDS)
        return;
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    for (int32_t i = 0; i < 4; ++i)
        if (tTWProfile* profile = saves->GetProfile(i))
            g_fes.profileDS->Vars().SetString(0x4E616D31u + uint32_t(i), profile->GetDisplayName());
}

void tScreenProfileSelect::RefreshScreen()
{
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/profile"))
        screen->AddRefreshFlags(10);
}

// Shows the play time of profile n, counted from 0. An index outside 0 to 3 or a missing profile
// leaves the old text and just refreshes the screen.
void tScreenProfileSelect::ShowProfileDetails(int32_t n)
{
    tTWProfile* profile = n >= 0 && n < 4 ? tVelstraSaveSystem::Get()->GetProfile(n) : nullptr;
    if (profile) {
        // Emptied first, so that an unused profile does not show the play time of the one
        // highlighted before it.
        g_fes.playTime[0] = 0;
        if (profile->IsInUse()) {
            // The table's text takes exactly one float, or shows nothing.
            TWText_FormatNumber(g_fes.playTime, sizeof g_fes.playTime, FrontEnd_Text("total_play_time", false), 'f',
                                double(profile->GetPlayTime()));
        }
        RefreshNames();
    }
    RefreshScreen();
}

// Moves the highlight alone; the save system's current profile changes when SelectProfile gets
// kind 0.
void tScreenProfileSelect::SetSelected(int32_t n)
{
    if (g_fes.profileDS)
        g_fes.profileDS->Vars().SetInt(kProfileSelectedNo, n);
}

int32_t tScreenProfileSelect::GetSelected()
{
    return g_fes.profileDS ? g_fes.profileDS->Vars().GetInt(kProfileSelectedNo) : 0;
}

const char* tScreenProfileSelect::GetPlayTimeText()
{
    return g_fes.playTime;
}

bool tScreenProfileSelect::IsCreatePending()
{
    return g_fes.createPending;
}

void tScreenProfileSelect::OnGainFocus(tMLScreen* screen)
{
    if (screen)
        ScreenController_MoveToScreen(screen, false);
    // Coming back to the screen puts the highlight on the profile last chosen, not the one last
    // pointed at.
    if (g_fes.profileDS) {
        g_fes.profileDS->Vars().SetInt(kProfileToggle, 0);
        g_fes.profileDS->Vars().SetInt(kProfileSelectedNo, g_fes.selectedProfile);
    }
    RefreshNames();
    ShowProfileDetails(g_fes.selectedProfile);
    RefreshScreen();
}

void tScreenProfileSelect::OnLoseFocus(tMLScreen* screen)
{
    if (g_fes.profileDS)
        g_fes.profileDS->Vars().SetInt(kProfileToggle, 0);
    ShowProfileDetails(g_fes.selectedProfile);
    ScreensCloseWhenFlat(screen);
}

// Handles both highlighting and choosing a profile slot. Rows 1 to 4 become profiles 0 to 3, so
// row 3 selects profile 2; with another row or no control, the highlight already set is used. A
// profile in use leads on to the main menu, while an unused one starts the name entry that
// OnPostReadInput completes.
void tScreenProfileSelect::SelectProfile(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t)
{
    // A slot's control names its profile (index 1 to 4).
    if (control && control->GetRowIndex() >= 1 && control->GetRowIndex() <= 4)
        SetSelected(control->GetRowIndex() - 1);
    const int32_t n = GetSelected();
    // Kind 13 is a preview: it shows the details and leaves the chosen profile alone.
    if (kind == 13) {
        ShowProfileDetails(n);
        RefreshScreen();
        return;
    }
    if (kind != 0)
        return;
    // A choice is dropped while refresh flag 2 is still set on the screen. RefreshScreen sets 10,
    // which is 8 + 2, so a choice straight after a refresh waits until that flag is cleared.
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/profile"))
        if (screen->m_refresh & 2)
            return;
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    tTWProfile* profile = n >= 0 && n < 4 ? saves->GetProfile(n) : nullptr;
    if (!profile)
        return;
    g_fes.selectedProfile = n;
    saves->SetCurrentProfileIndex(n);
    if (profile->IsInUse()) {
        g_fes.loaded = true;
        // The name goes through a buffer of its own, because SetName writes to the same profile
        // the text was read from. Names over 63 characters are cut.
        char name[64];
        std::snprintf(name, sizeof name, "%s", profile->GetDisplayName());
        profile->SetName(name);
        tGame::Get()->EnterMainMenuState();
        ScreensQueue("//Menulib/Main/main_menu", 0);
        return;
    }
    // An unused profile needs a name first. The screen stays open, and the pending flag lets
    // OnPostReadInput finish the job once the entry is done.
    tTWTextEntry::Get().Start();
    profile->StampTime();
    g_fes.createPending = true;
    g_fes.loaded = false;
    RefreshScreen();
}

// Drives the name entry frame by frame, then handles its outcome: a cancel returns to the last
// chosen profile, and a finished name completes the new profile. Back is looked at last, when
// neither of these has ended the call.
void tScreenProfileSelect::OnPostReadInput()
{
    tTWTextEntry& entry = tTWTextEntry::Get();
    // The name entry is driven here while it runs.
    if (!entry.IsFinished())
        entry.Update();
    // Tested before the finish, because clearing the pending flag here keeps a cancelled entry
    // from being saved as a new profile below.
    if (entry.IsCancelled()) {
        if (g_fes.profileDS)
            g_fes.profileDS->Vars().SetInt(kProfileToggle, 0);
        ShowProfileDetails(g_fes.selectedProfile);
        g_fes.createPending = false;
        entry.SetCancelled(false);
    }
    if (entry.IsFinished() && g_fes.createPending) {
        tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
        tTWProfile* profile = saves->GetCurrentProfile();
        // Cleared before the checks, so that a missing profile ends the attempt instead of
        // repeating it each frame.
        g_fes.createPending = false;
        if (saves->GetCurrentProfileIndex() == -1 || !profile)
            return;
        // The name must be taken before ClearText empties the entry.
        profile->SetName(entry.GetText());
        entry.ClearText();
        // The new profile is kept at once.
        saves->RequestSave(1);
        tGame::Get()->EnterMainMenuState();
        ScreensQueue("//Menulib/Main/main_menu", 0);
        ShowProfileDetails(profile->GetSlotNumber());
        RefreshScreen();
        return;
    }
    tMLMenuManager* menus = tMLMenuManager::Get();
    const uint32_t pressed = menus->GetSlotPressed(0);
    // While a name is being typed, back is left to the entry. Otherwise the bit is taken out of
    // both words, the other buttons stay, and the screen returns to the details of the last chosen
    // profile without closing.
    if ((pressed & kScreensBack) && entry.IsFinished()) {
        menus->SetSlotPressed(0, pressed & ~kScreensBack);
        menus->SetSlotHeld(0, menus->GetSlotHeld(0) & ~kScreensBack);
        if (g_fes.profileDS)
            g_fes.profileDS->Vars().SetInt(kProfileToggle, 0);
        ShowProfileDetails(g_fes.selectedProfile);
    }
}

// ---- Main menu ----------------------------------------------------------------------

tTWInputSequence& tTWInputSequence::Get()
{
    // Built on the first call and then shared, so progress through the sequence lasts between
    // frames and between visits to the menu.
    static tTWInputSequence sequence = [] {
        tTWInputSequence s;
        s.Init(kInputSequenceMasks, 9);
        return s;
    }();
    return sequence;
}

// Keeps the pointer and does not copy the steps, so the array must outlive the object. Progress
// and the on/off state start again from zero.
void tTWInputSequence::Init(const uint32_t* sequence, int32_t length)
{
    m_sequence = sequence;
    m_length = length;
    m_step = 0;
    m_active = 0;
}

// Advances one step when the mask shares a bit with the expected step, and goes back to the start
// otherwise. With 16, 32, 16 as the first steps, masks 16 and 32 bring m_step to 2, and a 64 then
// sets it to 0. A mask that fails is not tried again as a first step. A zero mask leaves the
// progress alone.
void tTWInputSequence::Update(uint32_t mask)
{
    if (mask == 0 || !m_sequence || m_length <= 0)
        return;
    m_step = (mask & m_sequence[m_step]) ? m_step + 1 : 0;
    if (m_step >= m_length) {
        // Reset at the end of the sequence, which keeps the index inside the array for the next
        // call. Completing the sequence again switches the state back off.
        m_step = 0;
        m_active = m_active ? 0 : 1;
    }
}

void tScreenMainMenu::Init()
{
    if (g_fes.mainDS)
        return;
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kInt, "OnlineVis", 1, 0, 0},
        {tPXVars::kInt, "QuitVis", 2, 0, 0},
        {tPXVars::kInt, "ContentHeight", 3, 0, 0},
        {tPXVars::kInt, "menu_buttons_e3", 4, 0, 0},
        {tPXVars::kInt, "menu_buttons_shadows_e3", 5, 0, 0},
        {tPXVars::kInt, "menu_buttons", 6, 0, 0},
        {tPXVars::kInt, "menu_buttons_shadows", 7, 0, 0},
        {tPXVars::kInt, "DemoBuild", 8, 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    g_fes.mainDS = new tMLDS("//MenuLib/Main/main_menu/ds", true);
    g_fes.mainDS->Vars().InitFromTableEx(kVars);
    // DemoBuild is set once here; OnOpen fills variables 1 to 7 and leaves this one out.
    g_fes.mainDS->Vars().SetInt(8, 0);
}

void tScreenMainMenu::BindScreen()
{
    ScreensBindAction("//Menulib/Main/main_menu/quit", &MainQuitAction);
    ScreensBindAction("//Menulib/Main/main_menu/backtostart", &MainBackToStartAction);
    ScreensBindAction("//Menulib/Main/main_menu/playexhibition", &MainPlayExhibitionAction);
    ScreensBindAction("//Menulib/Main/main_menu/playtutorial", &MainPlayTutorialAction);
    ScreensBindAction("//Menulib/Main/main_menu/playonline", &MainPlayOnlineAction);
    ScreensBindAction("//Menulib/Main/openprev", &MainOpenPrevAction);
    ScreensBindAction("//Menulib/Main/main_menu/e3strokeplay", &MainNothingAction);
    ScreensBindAction("//Menulib/Main/main_menu/e3challenge", &MainNothingAction);
    // Bound once and kept, so that the dialogs of both screens go on using the same action when
    // BindScreen runs again.
    if (!g_fes.quitOwner) {
        g_fes.quitOwner = MenuLib_BindAction("//func/DlgCallbackQuit", &MainQuitOwner);
        if (g_fes.quitOwner)
            g_fes.quitOwner->DropRef();
    }
    // The actions above are bound before this lookup, so they work even when the screen itself
    // does not exist.
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/main_menu");
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &MainOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &ScreensLeaveTree);
    screen->SetEventHandler(kMLEventPreRender2D, &ScreensNothing);
    screen->SetEventHandler(kMLEventGainFocus, &MainGainFocusEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &ScreensLoseFocus);
    screen->SetEventHandler(kMLEventPostReadInput, &MainInputEvent);
}

tMLActionFunc* tScreenMainMenu::GetQuitOwner()
{
    return g_fes.quitOwner;
}

int32_t tScreenMainMenu::GetContentLoads()
{
    return g_fes.contentLoads;
}

// Enters the menu tree, starts the content load on the first opening, and resets the button
// variables each time it is given a screen.
void tScreenMainMenu::OnOpen(tMLScreen* screen)
{
    if (screen)
        ScreenController_EnterMenuTree(screen);
    g_fes.contentHeight = 305;
    if (g_fes.loadContentPending) {
        // Cleared before the request is made, so opening the menu again while the load is still
        // running does not start another.
        g_fes.loadContentPending = false;
        ++g_fes.contentLoads;
        tLoadingManager* lm = tLoadingManager::Get();
        tLMFile* request =
            lm ? lm->Request("LoadDLCContent", nullptr, nullptr, &MainLoadContentTask, nullptr, nullptr, nullptr)
               : nullptr;
        if (request) {
            // Nobody waits for the result: the manager is told to discard the request when it is
            // done, and the reference held here is released. The pointer must not be used after
            // that.
            tLMFile::SetDiscardWhenDone(request);
            tLMFile::Release(request);
        } else {
            // Without a loading manager or a request, the list is loaded at once, before the menu
            // goes on opening.
            GameDB_LoadContentList();
        }
    }
    if (screen && g_fes.mainDS) {
        tPXVars& v = g_fes.mainDS->Vars();
        // Ordered by variable id, starting at 1: id 3, ContentHeight, takes values[2], which is
        // 305. The plain buttons, ids 6 and 7, get 1 and the e3 ones, ids 4 and 5, get 0.
        const int32_t values[7] = {0, 1, g_fes.contentHeight, 0, 0, 1, 1};
        for (uint32_t id = 1; id <= 7; ++id)
            v.SetInt(id, values[id - 1]);
    }
}

void tScreenMainMenu::OnGainFocus(tMLScreen* screen)
{
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        // Closed after the move, as on the autosave warning; both screens can follow the start
        // screen.
        tScreenStartMenu::Close();
        ScreenController_SetCurrentScreen(1);
    }
    tScreenOnlineLobbyMenu::UpdateOnlineAvailability();
}

void tScreenMainMenu::OnPostReadInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    // Must read the held buttons before the back test below, which zeroes them.
    tTWInputSequence::Get().Update(menus->GetSlotHeld(0));
    if (menus->GetSlotPressed(0) & kScreensBack) {
        menus->SetSlotPressed(0, 0);
        menus->SetSlotHeld(0, 0);
        ScreensQueue("//MenuLib/Main/startmenu", 0);
    }
}

// Row index 2 is the dialog's second button, "yes", and requests the quit. Any other row, or no
// control, counts as "no". The dialog closes either way.
void tScreenMainMenu::OnQuitAnswer(tMLBaseControl* control)
{
    const int32_t answer = control ? control->GetRowIndex() : 1;
    if (answer == 2)
        FrontEnd_RequestQuit();
    ScreenController_CloseDialog(nullptr);
}

// An exhibition for up to four players on this machine: they take their
// places on the player-slot screen.
void tScreenMainMenu::PlayExhibition(int32_t slot)
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    settings.m_sessionKind = 1;
    settings.m_gameMode = 0;
    // Told after the session kind and mode are written, so that the HUD works from the new values.
    if (tTWHUDGeneralComponent* general = tTWHUDGeneralComponent::Find())
        general->UpdateGameType();
    settings.m_numPlayers = 1;
    const int32_t pad = tMLMenuManager::Get()->GetSlotPad(slot);
    // The first player gets the pad that pressed the button. A slot without a pad, such as -1,
    // falls back to port 0.
    if (tTWControllerSlot* player = tTWSettingsEntity::GetPlayerSettings(0))
        player->m_inputPort = pad >= 0 ? pad : 0;
    ScreensQueue("//MenuLib/Main/multiplayerslots_menu", 1);
    // The press is used up here, so that the player-slot screen does not take it as well.
    tMLMenuManager::Get()->SetSlotPressed(slot, 0);
    tMLMenuManager::Get()->SetSlotHeld(slot, 0);
}

// ---- Options, single player, tutorials -------------------------------------------------

void tScreenOptionsMenu::Init()
{
    if (g_fes.optionsDS)
        return;
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kInt, "VideoBtnVis", 1, 0, 0}, {tPXVars::kInt, "ControlsBtnVis", 2, 0, 0}, {0, nullptr, 0, 0, 0}};
    g_fes.optionsDS = new tMLDS("//MenuLib/Main/options_menu/ds", true);
    g_fes.optionsDS->Vars().InitFromTableEx(kVars);
}

void tScreenOptionsMenu::BindScreen()
{
    if (tMLScreen* screen = ScreensBindTreeScreen("//MenuLib/Main/options_menu")) {
        // Set after the shared binding, so that these handlers take the place of ScreensEnterTree
        // and add the screen's own focus step.
        screen->SetEventHandler(kMLEventOpenScreen, &OptionsOpenEvent);
        screen->SetEventHandler(kMLEventGainFocus, &OptionsGainFocusEvent);
    }
}

void tScreenSinglePlayerMenu::BindScreen()
{
    ScreensBindAction("//Menulib/Main/single_player_menu/selgametype", &SinglePlayerGameTypeAction);
    if (tMLScreen* screen = ScreensBindTreeScreen("//MenuLib/Main/single_player_menu")) {
        screen->SetEventHandler(kMLEventGainFocus, &SinglePlayerGainFocusEvent);
        screen->SetEventHandler(kMLEventPreRender2D, &ScreensNothing);
    }
}

// Sets up a game for one player. The settings are written first, because both ways on from here,
// the slot screen and the direct start, rely on them.
void tScreenSinglePlayerMenu::SelectGameType(int32_t type)
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    settings.m_sessionKind = 0;
    settings.m_gameMode = type;
    settings.m_numPlayers = 1;
    // With no player-slot screen to go to, the round is started through the game main's hook
    // instead.
    if (MenuLib_FindScreen("//Menulib/Main/multiPlayerSlots_menu"))
        ScreensQueue("//Menulib/Main/multiPlayerSlots_menu", 1);
    else
        FrontEnd_StartRound();
}

void tScreenTutorialsMenu::BindScreen()
{
    // Opening, closing and losing focus are handled by the shared binding; a missing screen is
    // skipped.
    if (tMLScreen* screen = ScreensBindTreeScreen("//MenuLib/Main/tutorials_menu"))
        screen->SetEventHandler(kMLEventGainFocus, &TutorialsGainFocusEvent);
}
