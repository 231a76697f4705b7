// The screen controller: the global data source, the 3D menu tree and its
// camera, the background and loading screens and the confirmation dialog.
#include "Game/FrontEnd/TWFrontEnd.h"

#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenCourseSelection.h"
#include "Game/FrontEnd/TWScreenControls.h"
#include "Game/FrontEnd/TWScreenCredits.h"
#include "Game/FrontEnd/TWScreenCustomise.h"
#include "Game/FrontEnd/TWScreenGolferMenu.h"
#include "Game/FrontEnd/TWScreenSettings.h"
#include "Game/FrontEnd/TWScreenPause.h"
#include "Game/FrontEnd/TWScreenYesNoDialog.h"
#include "Game/Flow/TWWorldEntity.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXCamera.h"
#include "PXIni.h"
#include "PXSysServices.h"
#include "Shared/Utilities/SHUtilities.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// Ids of the variables in the global data source. The table in ScreenController_CreateDataSources
// ties each id to the name it is published under, so a new id needs a row there too.
enum : uint32_t {
    kScPlatformPC = 1,
    kScPlatformPS3 = 2,
    kScPlatformXB360 = 3,
    kScCurrentScreen = 5,
    // First of four consecutive ids, addressed as this value plus the player index: player index 2
    // is id 8. Ids 7 to 9 have to stay free for the others.
    kScLeftHanded = 6,  // .. 9
    kScMenuControlIsMotion = 10,
    kScMenuControlPath = 11,
    kScPadConnected = 12,
    kScMotionConnected = 13,
    kScGameVersion = 14,
    kScMenuControlIsMouse = 15,
};

// All the state of the controller, held in one instance. The start and end poses and startTime
// only mean something while moving is set; current is the screen the camera last arrived at, and
// target the one it is heading for.
struct tScreenControllerState {
    tMLDS* ds = nullptr;
    tMLScreen* current = nullptr;
    tMLScreen* previous = nullptr;
    tMLScreen* target = nullptr;
    pvector homePosition, homeLookAt;
    bool moving = false;
    pvector startPosition, startLookAt, endPosition, endLookAt;
    uint32_t startTime = 0, lastStep = 0;
    bool treeDisabled = false;
    int32_t transitionMs = 600;
    bool treeShown = false;
    bool backgroundShown = false;
    bool pauseAllowed = false;
    tMLScreen* dialogScreen = nullptr;
    // Consecutive ScreenController_CheckDialog calls that found the dialog's screen neither open
    // nor queued.
    int32_t watchdog = 0;
    char menuControlPath[64] = "//gui/buttons/button1";
    int32_t currentScreen = 0;
    int32_t leftHanded[4] = {};
    int32_t dialogController = -1;
    int32_t cursorMode = 0;
    tScreenControllerDialog dialog;
    // The sign-in request in progress. The default values stand for no request, and assigning {}
    // goes back to them.
    struct {
        int32_t gamer = -1;
        tScreenControllerSignInFn onSuccess = nullptr;
        tScreenControllerSignInFn onFailure = nullptr;
        int32_t arg1 = 0, arg2 = 0;
        const char* messageKey = nullptr;
        bool keepDialog = false;
    } signIn;
};
tScreenControllerState g_sc;

// Menu slot bits that open the pause menu: start and back.
constexpr uint32_t kScPauseStart = 0x10000u;
constexpr uint32_t kScPauseBack = 0x800000u;

// A null screen counts as placed at the origin, so a move can be worked out before there is a
// current screen.
pvector ScreenControllerPlacement(const tMLScreen* screen)
{
    return screen ? pvector(float(screen->m_placement[0]), float(screen->m_placement[1]), float(screen->m_placement[2]))
                  : pvector(0.0f, 0.0f, 0.0f);
}

// Does nothing until the data source exists, so the setters built on it may be called early. A
// value set that early is not kept for later.
void ScreenControllerSetInt(uint32_t id, int32_t value)
{
    if (g_sc.ds)
        g_sc.ds->Vars().SetInt(id, value);
}

void ScreenControllerRefreshCurrent()
{
    if (tMLScreen* screen = MenuLib_GetCurrentScreen())
        screen->AddRefreshFlags(10);
}

// A control opening a dialog screen is not walked: its name's first
// (length - 6) characters match the start of "dialog".
bool ScreenControllerIsDialogControl(const char* name)
{
    // The length must exceed 6: at exactly 6 the comparison would cover no characters and match
    // any name, and below that the unsigned subtraction would wrap. A 10-character name such as
    // "dialog_yes" is compared on its first 4 characters, "dial", and matches.
    const size_t n = std::strlen(name);
    return n > 6 && n <= 12 && std::strncmp(name, "dialog", n - 6) == 0;
}

// Visits a control, its following siblings and their descendants, looking for links to other
// screens. It and ScreenController_WalkMenuTree call each other: this one opens or closes the
// linked screens, and the walk descends into their controls. Depth counts screens, not controls,
// so it grows only when the walk enters another screen.
void ScreenControllerVisit(tMLBaseControl* control, int32_t depth, bool close, int32_t maxDepth)
{
    for (tMLBaseControl* c = control; c; c = c->GetNext()) {
        const char* name = c->GetName() ? c->GetName() : "";
        // Skipping here also leaves out the button's children, so the walk does not follow a back
        // button's link.
        if (std::strcmp(name, "btn_back") == 0)
            continue;
        const std::string& fn = c->m_selectFn;
        if (!fn.empty() && strncasecmp(fn.c_str(), "fsopen", 6) == 0) {
            if (ScreenControllerIsDialogControl(name))
                continue;
            char path[160];
            const char* rest = fn.c_str() + 6;
            // The text straight after "fsopen" is the screen's path. One starting with a slash is
            // used as it stands, and anything else is taken relative to the main menu folder:
            // "fsopenoptions" gives "//MenuLib/Main/options".
            std::snprintf(path, sizeof path, "%s%s", rest[0] == '/' ? "" : "//MenuLib/Main/", rest);
            if (tMLScreen* screen = MenuLib_FindScreen(path)) {
                tMLMenuManager* menus = tMLMenuManager::Get();
                const bool open = menus->FindScreen(screen) >= 0;
                if (close) {
                    // The linked screen is closed before its own links are followed. The walk
                    // still goes on below a screen that was not open, so open screens further down
                    // are reached.
                    if (open)
                        menus->CloseScreen(screen);
                    ScreenController_WalkMenuTree(screen, true, depth, true, maxDepth);
                } else {
                    // A screen that is already open is not opened twice but is still walked.
                    // Screens that link to each other in a ring are therefore stopped by maxDepth
                    // alone.
                    if (!open && depth <= maxDepth)
                        menus->OpenScreen(screen, 0, 0, nullptr, false);
                    ScreenController_WalkMenuTree(screen, true, depth, false, maxDepth);
                }
            }
        }
        // Children lie on the same screen as their parent, so the depth is passed on unchanged.
        if (c->GetChild())
            ScreenControllerVisit(c->GetChild(), depth, close, maxDepth);
    }
}
}  // namespace

bool ScreenController_CreateDataSources()
{
    // The controller's own table is built once, while the screens' creators below run on each
    // call. The first one to fail ends the function with false, and the steps after it are not
    // run.
    if (!g_sc.ds) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kInt, "PlatformPC", kScPlatformPC, 0, 0},
            {tPXVars::kInt, "PlatformPS3", kScPlatformPS3, 0, 0},
            {tPXVars::kInt, "PlatformXB360", kScPlatformXB360, 0, 0},
            {tPXVars::kInt, "CurrentScreen", kScCurrentScreen, 0, 0},
            {tPXVars::kInt, "Player1LeftHanded", kScLeftHanded, 0, 0},
            {tPXVars::kInt, "Player2LeftHanded", kScLeftHanded + 1, 0, 0},
            {tPXVars::kInt, "Player3LeftHanded", kScLeftHanded + 2, 0, 0},
            {tPXVars::kInt, "Player4LeftHanded", kScLeftHanded + 3, 0, 0},
            {tPXVars::kInt, "MenuControlIsMotion", kScMenuControlIsMotion, 0, 0},
            {tPXVars::kStringRef, "MenuControlPath", kScMenuControlPath, 0, 0},
            {tPXVars::kInt, "PadConnected", kScPadConnected, 0, 0},
            {tPXVars::kInt, "MotionConnected", kScMotionConnected, 0, 0},
            {tPXVars::kStringRef, "GameVersion", kScGameVersion, 0, 0},
            {tPXVars::kInt, "MenuControlIsMouse", kScMenuControlIsMouse, 0, 0},
            {0, nullptr, 0, 0, 0},
        };
        g_sc.ds = new tMLDS("//MenuLib/Main/ds", true);
        if (!g_sc.ds->Vars().InitFromTableEx(kVars))
            return false;
    }
    if (!FrontEndScreens_CreateDataSources() || !MultiplayerScreens_CreateDataSources())
        return false;
    tScreenPause::Init();
    tScreenCourseSelectionMenu::Init();
    if (!SettingsScreens_CreateDataSources())
        return false;
    tScreenCustomiseMenu::Init();
    if (!GolferMenus_CreateDataSources() || !ControlsScreens_CreateDataSources())
        return false;
    tScreenCreditsMenu::Init();
    // Starting values for the menu variables. They come last, when the data source is sure to
    // exist, which the direct use of g_sc.ds below relies on.
    ScreenControllerSetInt(kScMenuControlIsMotion, 0);
    ScreenController_SetCurrentScreen(0);
    std::snprintf(g_sc.menuControlPath, sizeof g_sc.menuControlPath, "//gui/buttons/button1");
    g_sc.ds->Vars().SetString(kScMenuControlPath, g_sc.menuControlPath);
    ScreenControllerSetInt(kScMenuControlIsMouse, 0);
    return true;
}

// Reads the menu tree settings and records the camera's home pose. Without the config entries the
// tree is enabled and a move takes 600 ms. A negative time becomes 0, which makes moves instant.
void ScreenController_LoadConfig()
{
    tPXIni::tVariable* disabled = PXIni_FindVariable("Config", "Disable3DMenuTree");
    tPXIni::tVariable* time = PXIni_FindVariable("Config", "3DMenuTreeTransitionTime");
    g_sc.treeDisabled = disabled && disabled->GetInt() > 0;
    g_sc.transitionMs = time ? time->GetInt() : 600;
    if (g_sc.transitionMs < 0)
        g_sc.transitionMs = 0;
    const pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    // The home pose is whatever the camera holds at this moment, so this has to run before
    // anything moves the camera. Later moves and the resets on entering and leaving the tree are
    // all based on it.
    g_sc.homePosition = camera->position;
    g_sc.homeLookAt = camera->target;
    g_sc.current = MenuLib_FindScreen("//menulib/Main/startmenu");
}

void ScreenController_SetTreeConfig(bool disabled, int32_t transitionMs)
{
    g_sc.treeDisabled = disabled;
    g_sc.transitionMs = transitionMs < 0 ? 0 : transitionMs;
}

namespace {
// Once a frame after the current screen's own input handler.
void* ScreenControllerOnPostReadInput(tMLScreen*, int32_t, void*, void*, void*)
{
    ScreenController_CheckPause();
    return nullptr;
}
void ScreenControllerOnEnsureSignInAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*)
{
    ScreenController_OnEnsureSignIn();
}
}  // namespace

// Connects the screens' handlers to the menu library, installs the pause check as a global input
// event and publishes the platform and version.
void ScreenController_BindScreens()
{
    FrontEndScreens_Bind();
    MultiplayerScreens_Bind();
    if (tMLScreenEventFunc* handler = tMLScreenEventFunc::Find("//menulib/main/pausepressed", true)) {
        handler->SetUserFunction(&ScreenControllerOnPostReadInput);
        MenuLib_SetGlobalEventHandler(kMLEventPostReadInput, handler);
        // The local reference is given up only after the handler has been registered.
        handler->DropRef();
    }
    if (tMLActionFunc* signIn = MenuLib_BindAction("//func/EnsureSignInCB", &ScreenControllerOnEnsureSignInAction)) {
        signIn->m_user = nullptr;
        signIn->DropRef();
    }
    tScreenYesNoDialog::BindScreens();
    tScreenPause::BindScreen();
    tScreenCourseSelectionMenu::BindScreen();
    SettingsScreens_Bind();
    tScreenCustomiseMenu::BindScreen();
    GolferMenus_Bind();
    ControlsScreens_Bind();
    tScreenCreditsMenu::BindScreen();
    // Exactly one of the three platform variables is 1.
    ScreenControllerSetInt(kScPlatformPC, 1);
    ScreenControllerSetInt(kScPlatformPS3, 0);
    ScreenControllerSetInt(kScPlatformXB360, 0);
    ScreenController_SetCurrentScreen(0);
    if (g_sc.ds) {
        // Static, so the text "1.0.32" remains valid after the function returns.
        static char version[16];
        std::snprintf(version, sizeof version, "%d.%d.%d", 1, 0, 32);
        g_sc.ds->Vars().SetString(kScGameVersion, version);
    }
}

void ScreenController_RegisterMenuEvents()
{
    ScreenController_BindScreens();
}

// Null until ScreenController_CreateDataSources has run.
tMLDS* ScreenController_GetGlobalDS()
{
    return g_sc.ds;
}

// ---- The 3D menu tree --------------------------------------------------------

bool ScreenController_MoveToScreen(tMLScreen* screen, bool instant)
{
    // A refusal returns false and leaves the camera, the input lock and any running move
    // untouched.
    if (!screen || g_sc.treeDisabled)
        return false;
    // A move still under way is snapped to its end first, which makes its target the current
    // screen and gives a settled pose to start from. The new move is then made instant as well,
    // whatever the caller asked for.
    if (g_sc.moving) {
        ScreenController_FinishTransition();
        instant = true;
    }
    g_sc.moving = true;
    // Input stays locked until ScreenController_FinishTransition releases it, so a move that is
    // started must also be finished.
    tMLMenuManager::Get()->SetInputLock(true, 0);
    g_sc.target = screen;
    pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    g_sc.startPosition = camera->position;
    g_sc.startLookAt = camera->target;
    const pvector pc = ScreenControllerPlacement(g_sc.current);
    const pvector pt = ScreenControllerPlacement(screen);
    // The home offset turned about x, then y, by the screen's two angles
    // (1/4096 of a turn each).
    const float ax = float(screen->m_placement[3]) * 6.2831853f / 4096.0f;
    // An angle of 1024 gives 1024 * 6.2831853 / 4096, about 1.5708 radians or a quarter turn. With
    // that about y and none about x, a home offset of (0, 0, 10) turns into (10, 0, 0).
    const float ay = float(screen->m_placement[4]) * 6.2831853f / 4096.0f;
    pvector o = g_sc.homePosition;
    pvector r(o.x, o.y * std::cos(ax) - o.z * std::sin(ax), o.y * std::sin(ax) + o.z * std::cos(ax));
    o = pvector(r.x * std::cos(ay) + r.z * std::sin(ay), r.y, -r.x * std::sin(ay) + r.z * std::cos(ay));
    // The turned offset is added to the screen's placement: an offset of (10, 0, 0) and a screen
    // at (100, 0, 0) put the camera at (110, 0, 0).
    g_sc.endPosition = o + pt;
    // The look-at point is shifted, not turned, by the distance between the two placements. Going
    // from a screen at x 100 to one at x 300 moves it by 200, so g_sc.current must be the screen
    // the camera is looking at now.
    g_sc.endLookAt = g_sc.startLookAt + (pt - pc);
    if (instant || g_sc.transitionMs == 0) {
        ScreenController_FinishTransition();
        return true;
    }
    g_sc.startTime = g_sc.lastStep = FrontEnd_Now();
    return true;
}

// Puts the camera exactly on the end pose, makes the target current and unlocks input. It uses the
// target and end pose left by ScreenController_MoveToScreen, so it belongs after that call. The
// result is true only if there was also a screen to come from.
bool ScreenController_FinishTransition()
{
    pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    camera->position = g_sc.endPosition;
    camera->target = g_sc.endLookAt;
    g_sc.startTime = g_sc.lastStep = 0;
    // Previous has to be taken before current is overwritten.
    g_sc.previous = g_sc.current;
    g_sc.current = g_sc.target;
    g_sc.moving = false;
    tMLMenuManager::Get()->SetInputLock(false, 0xFFC3FFFFu);
    return g_sc.previous && g_sc.current;
}

// Advances a running move by the clock, so the frame rate does not change how long it lasts. It
// has to be called repeatedly, since nothing else completes a timed move unless another move is
// requested.
void ScreenController_UpdateTransition()
{
    const uint32_t now = FrontEnd_Now();
    if (g_sc.treeDisabled || !g_sc.moving)
        return;
    const uint32_t elapsed = PXSys_TimeDiff(g_sc.startTime, now);
    // The time can be changed during a move through ScreenController_SetTreeConfig. Testing for
    // zero first keeps the division below from dividing by it.
    if (g_sc.transitionMs <= 0 || elapsed >= uint32_t(g_sc.transitionMs)) {
        ScreenController_FinishTransition();
        return;
    }
    // After 150 of 600 ms the easing function is given 0.25.
    const float s = SH_EaseInOut(float(elapsed) / float(g_sc.transitionMs));
    pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    // Both points are blended from the fixed start pose and not from the last frame's, so rounding
    // errors do not build up.
    camera->position = g_sc.startPosition + (g_sc.endPosition - g_sc.startPosition) * s;
    camera->target = g_sc.startLookAt + (g_sc.endLookAt - g_sc.startLookAt) * s;
    g_sc.lastStep = FrontEnd_Now();
}

bool ScreenController_IsTransitionRunning()
{
    return g_sc.moving;
}

tMLScreen* ScreenController_GetTreeScreen()
{
    return g_sc.current;
}

// Opens or closes a screen and, with recurse, the screens reached through its controls. False
// means there was no screen or the tree is disabled.
bool ScreenController_WalkMenuTree(tMLScreen* screen, bool recurse, int32_t depth, bool close, int32_t maxDepth)
{
    if (!screen || g_sc.treeDisabled)
        return false;
    tMLMenuManager* menus = tMLMenuManager::Get();
    // Only the screen a walk starts from is handled here. Deeper ones were already opened or
    // closed by ScreenControllerVisit before it called this.
    if (depth <= 1) {
        const bool open = menus->FindScreen(screen) >= 0;
        if (close && open)
            menus->CloseScreen(screen);
        else if (!close && !open && depth <= maxDepth)
            menus->OpenScreen(screen, 0, 0, nullptr, false);
    }
    // With maxDepth 12 and a start at depth 1, the screens linked from the first are visited at
    // depth 2. Screens at depth 12 are still opened, and their links, at depth 13, are not.
    if (recurse && depth <= maxDepth && screen->GetRoot())
        if (tMLBaseControl* child = screen->GetRoot()->GetChild())
            ScreenControllerVisit(child, depth + 1, close, maxDepth);
    return true;
}

// Shows the menu tree with the camera already on the given screen, or on the main menu if that is
// null. A second call before ScreenController_LeaveMenuTree does nothing. With the tree disabled
// nothing is opened or moved to, but the tree still counts as shown and pausing is switched off.
void ScreenController_EnterMenuTree(tMLScreen* screen)
{
    if (g_sc.treeShown)
        return;
    g_sc.treeShown = true;
    pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    camera->position = g_sc.homePosition;
    camera->target = g_sc.homeLookAt;
    if (tMLScreen* main = MenuLib_FindScreen("//MenuLib/Main/main_menu")) {
        // The camera was just put back to its home look-at point, so current must be reset as
        // well: the move below measures the look-at shift from it.
        g_sc.current = main;
        ScreenController_WalkMenuTree(main, true, 1, false, 12);
    }
    if (!g_sc.backgroundShown)
        ScreenController_OpenBackground("//MenuLib/Main/background_menu", 0);
    g_sc.pauseAllowed = false;
    ScreenController_MoveToScreen(screen ? screen : g_sc.current, true);
}

void ScreenController_LeaveMenuTree(tMLScreen*)
{
    if (!g_sc.treeShown)
        return;
    g_sc.treeShown = false;
    g_sc.previous = g_sc.current;
    // Closes with the same start, depth and limit that ScreenController_EnterMenuTree opened with,
    // so the walk covers the same links.
    ScreenController_WalkMenuTree(MenuLib_FindScreen("//MenuLib/Main/main_menu"), true, 1, true, 12);
    if (g_sc.backgroundShown)
        ScreenController_CloseBackground();
    pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    camera->position = g_sc.homePosition;
    camera->target = g_sc.homeLookAt;
    g_sc.pauseAllowed = true;
}

bool ScreenController_BackOneScreen(bool keepOpen)
{
    // Keeping the screen open is honoured only while the 3D tree is enabled.
    MLHistory_Back(true, 1, keepOpen && !g_sc.treeDisabled);
    return true;
}

// The number is kept twice: in the state for ScreenController_GetCurrentScreen and in the data
// source for the menus.
void ScreenController_SetCurrentScreen(int32_t n)
{
    g_sc.currentScreen = n;
    ScreenControllerSetInt(kScCurrentScreen, n);
}

int32_t ScreenController_GetCurrentScreen()
{
    return g_sc.currentScreen;
}

bool ScreenController_IsScreenOpen(tMLScreen* screen)
{
    return screen && tMLMenuManager::Get()->FindScreen(screen) >= 0;
}

bool ScreenController_IsMainMenuShown()
{
    return g_sc.treeShown;
}

bool ScreenController_Is3DMenuTreeDisabled()
{
    return g_sc.treeDisabled;
}

bool ScreenController_IsPauseAllowed()
{
    return g_sc.pauseAllowed;
}

// Start or back on menu slot 0 during a round opens the pause menu.
void ScreenController_CheckPause()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    tTWGameEntity* game = tTWGameEntity::Get();
    // The test for a null game has to stay ahead of the calls made on it. An open dialog also
    // blocks pausing, so a dialog flag left set would keep the pause menu away.
    if (!g_sc.pauseAllowed || tScreenPause::IsOpen() || ScreenController_IsDialogOpen() || !game ||
        game->IsDead() || !game->IsInGame() || game->IsAdvertPlaying() || TWWorldEntity_IsFading())
        return;
    if (!(menus->GetSlotPressed(0) & (kScPauseStart | kScPauseBack)))
        return;
    // The press is consumed, so code that reads slot 0 afterwards does not act on it again.
    menus->SetSlotPressed(0, 0);
    menus->SetSlotHeld(0, 0);
    if (tMLScreen* pause = MenuLib_FindScreen("//MenuLib/Main/hud_pause"))
        MenuLib_QueueGoTo(pause, 0, 0);
}

void ScreenController_SetPauseAllowed(bool allowed)
{
    g_sc.pauseAllowed = allowed;
}

tMLBaseControl* ScreenController_FindControl(tMLScreen* screen, const char* name)
{
    return screen ? ScreenController_FindControlIn(screen->GetRoot(), name) : nullptr;
}

// Searches depth first, testing a control before its children, and returns the first exact,
// case-sensitive match. The siblings of the control passed in are not searched.
tMLBaseControl* ScreenController_FindControlIn(tMLBaseControl* control, const char* name)
{
    if (!control || !name)
        return nullptr;
    if (control->GetName() && std::strcmp(control->GetName(), name) == 0)
        return control;
    for (tMLBaseControl* c = control->GetChild(); c; c = c->GetNext())
        if (tMLBaseControl* found = ScreenController_FindControlIn(c, name))
            return found;
    return nullptr;
}

void ScreenController_OpenBackground(const char* path, int32_t layer)
{
    if (g_sc.backgroundShown || g_sc.treeDisabled)
        return;
    if (tMLScreen* screen = MenuLib_FindScreen(path)) {
        tMLMenuManager::Get()->OpenScreen(screen, layer, 0, nullptr, false);
        // Set only when the screen was found, so a failed call can be repeated.
        g_sc.backgroundShown = true;
    }
}

void ScreenController_CloseBackground()
{
    if (!g_sc.backgroundShown)
        return;
    g_sc.backgroundShown = false;
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/background_menu"))
        tMLMenuManager::Get()->CloseScreen(screen);
}

void ScreenController_OpenLoadingScreen(const char* path, int32_t layer)
{
    tMLScreen* screen = MenuLib_FindScreen(path);
    // There is no flag for the loading screen as there is for the background; the menu manager is
    // asked instead. This also works with the 3D tree disabled.
    if (screen && !ScreenController_IsScreenOpen(screen))
        tMLMenuManager::Get()->OpenScreen(screen, layer, 0, nullptr, false);
}

void ScreenController_CloseLoadingScreen(int32_t returnToCurrent)
{
    if (returnToCurrent && MenuLib_GetCurrentScreen())
        MenuLib_QueueGoTo(MenuLib_GetCurrentScreen(), 0, 1);
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/loading_screen"))
        if (ScreenController_IsScreenOpen(screen))
            tMLMenuManager::Get()->CloseScreen(screen);
}

// ---- Global data-source setters ---------------------------------------------

void ScreenController_SetMenuControlMouse(bool mouse)
{
    ScreenControllerSetInt(kScMenuControlIsMouse, mouse ? 1 : 0);
    // Refreshed after the variable is set, so that the current screen picks up the new value.
    ScreenControllerRefreshCurrent();
}

void ScreenController_SetLeftHanded(int32_t player, bool flag)
{
    // Index 4 would write past the array and also land on id 10, the motion control variable.
    if (player < 0 || player >= 4)
        return;
    g_sc.leftHanded[player] = flag ? 1 : 0;
    ScreenControllerSetInt(kScLeftHanded + uint32_t(player), flag ? 1 : 0);
}

int32_t ScreenController_GetLeftHanded(int32_t player)
{
    return player >= 0 && player < 4 ? g_sc.leftHanded[player] : 0;
}

// ---- Dialogs ---------------------------------------------------------------------

tMLScreen* ScreenController_GetDialogMenu()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    // Picks the confirmation screen for a running round or for the front end. The answer can
    // change between opening and closing a dialog, when a round starts or ends.
    const bool inRound = game && !game->IsDead() && game->IsInGame();
    return MenuLib_FindScreen(inRound ? "//MenuLib/Main/hud_confirmation" : "//MenuLib/Main/profile_confirmation");
}

namespace {
// Common part of both ScreenController_ShowDialog versions: records the dialog, passes its texts
// on and brings up its screen. The dialog counts as open from here, before the queued screen
// appears. The owner only identifies who asked, while the action goes to the dialog screen's code.
void ScreenControllerShow(tMLScreen* menu, const void* owner, tMLActionFunc* action, const char* title,
                          const char* text, const char* button1, const char* button2, int32_t timeout)
{
    g_sc.dialog.open = true;
    g_sc.dialog.owner = owner;
    std::snprintf(g_sc.dialog.text, sizeof g_sc.dialog.text, "%s", text ? text : "");
    std::snprintf(g_sc.dialog.button1, sizeof g_sc.dialog.button1, "%s", button1 ? button1 : "");
    ++g_sc.dialog.shown;
    g_sc.dialogScreen = menu;
    g_sc.watchdog = 0;
    // A null text or button is not passed on, so the dialog code is not told to change it. The
    // copies in g_sc.dialog become empty instead.
    if (title || text)
        tScreenYesNoDialog::SetText(title, text);
    if (button1)
        tScreenYesNoDialog::SetButton1(button1);
    if (button2)
        tScreenYesNoDialog::SetButton2(button2);
    if (timeout > 0)
        tScreenYesNoDialog::SetTimeout(uint32_t(timeout));
    // Handed over before the screen is queued, so it is already in place when the dialog opens.
    tScreenYesNoDialog::SetPendingOwner(action);
    if (menu)
        MenuLib_QueueGoTo(menu, 0, 1);
    else
        tScreenYesNoDialog::OnOpen(action);
}
}  // namespace

// The action function serves both as the owner and as the action.
void ScreenController_ShowDialog(tMLScreen* menu, tMLActionFunc* owner, const char* title, const char* text,
                                 const char* button1, const char* button2, int32_t timeout)
{
    ScreenControllerShow(menu ? menu : ScreenController_GetDialogMenu(), owner, owner, title, text, button1, button2,
                         timeout);
}

// For callers that are identified by a plain pointer and have no action function. The menu pointer
// is cast back, so it must really point to a tMLScreen.
void ScreenController_ShowDialog(const void* menu, const void* owner, const char* title, const char* text,
                                 const char* button1, const char* button2, int32_t timeout)
{
    tMLScreen* screen = menu ? static_cast<tMLScreen*>(const_cast<void*>(menu)) : ScreenController_GetDialogMenu();
    ScreenControllerShow(screen, owner, nullptr, title, text, button1, button2, timeout);
}

void ScreenController_CloseDialog(const void* menu)
{
    g_sc.dialog.owner = nullptr;
    tMLScreen* screen = menu ? static_cast<tMLScreen*>(const_cast<void*>(menu)) : ScreenController_GetDialogMenu();
    // Without a screen the close step is called directly, and only if a dialog was open.
    if (!screen) {
        if (g_sc.dialog.open)
            tScreenYesNoDialog::OnClose();
        g_sc.dialog.open = false;
        g_sc.dialogScreen = nullptr;
        return;
    }
    // Cleared first so that ScreenController_CheckDialog has nothing left to watch.
    g_sc.dialogScreen = nullptr;
    tMLMenuManager* menus = tMLMenuManager::Get();
    // A dialog that is the current screen is left through the history, so that the screen before
    // it returns. One that is open but not current is simply closed. One that is not open, for
    // instance still queued, only gets the close step.
    if (screen == MenuLib_GetCurrentScreen())
        MLHistory_Back(false, 1, false);
    else if (menus->FindScreen(screen) >= 0)
        menus->CloseScreen(screen);
    else
        tScreenYesNoDialog::OnClose();
    g_sc.dialog.open = false;
}

// Drops a dialog whose screen went away without ScreenController_CloseDialog. Being open or queued
// resets the count, so four misses in a row are tolerated and the fifth clears the state. The
// allowance covers the short gap between queueing and opening.
void ScreenController_CheckDialog()
{
    if (!g_sc.dialogScreen || ScreenController_IsScreenOpen(g_sc.dialogScreen) ||
        tMLMenuManager::Get()->GetQueued(0) == g_sc.dialogScreen) {
        g_sc.watchdog = 0;
        return;
    }
    if (++g_sc.watchdog >= 5) {
        g_sc.dialogScreen = nullptr;
        g_sc.dialog.open = false;
        g_sc.dialog.owner = nullptr;
        g_sc.watchdog = 0;
    }
}

bool ScreenController_IsDialogOpen()
{
    return g_sc.dialog.open;
}

// A closed dialog has no owner, even if the field still holds one.
const void* ScreenController_GetDialogOwner()
{
    return g_sc.dialog.open ? g_sc.dialog.owner : nullptr;
}

// Refers to the live state, so the contents change with the next dialog shown or closed.
const tScreenControllerDialog& ScreenController_GetDialog()
{
    return g_sc.dialog;
}

int32_t ScreenController_GetDialogController()
{
    return g_sc.dialogController;
}

void ScreenController_SetDialogController(int32_t index)
{
    g_sc.dialogController = index;
}

int32_t ScreenController_EnsureSignIn(int32_t gamer, tScreenControllerSignInFn onSuccess,
                                      tScreenControllerSignInFn onFailure, int32_t arg1, int32_t arg2,
                                      const char* messageKey, bool keepDialog)
{
    // The request is stored before the callback runs and cleared after it, so it is readable only
    // during the callback. The failure callback is not called on this path, and without a success
    // callback the result is 0.
    g_sc.signIn = {gamer, onSuccess, onFailure, arg1, arg2, messageKey, keepDialog};
    // Every local player is signed in here: the request succeeds at once.
    const int32_t result = onSuccess ? onSuccess(arg1, arg2) : 0;
    g_sc.signIn = {};
    return result;
}

void ScreenController_OnEnsureSignIn()
{
    // Worked on as a copy, because closing the dialog or the failure callback may lead to another
    // request that overwrites the stored one.
    const auto request = g_sc.signIn;
    if (!request.keepDialog)
        ScreenController_CloseDialog(nullptr);
    if (request.onFailure)
        request.onFailure(request.arg1, request.arg2);
    // Cleared last, which also discards a request stored while the callback ran.
    g_sc.signIn = {};
}

// Busy means a camera move is running, the same condition ScreenController_IsTransitionRunning
// reports.
bool ScreenController_IsBusy()
{
    return g_sc.moving;
}

bool ScreenController_IsControllerScreenOpen()
{
    return false;
}

void ScreenController_CloseControllerScreen() {}

void ScreenController_SetCursorMode(int32_t flag)
{
    g_sc.cursorMode = flag;
}

int32_t ScreenController_GetCursorMode()
{
    return g_sc.cursorMode;
}

void ScreenController_SetHasPads(int32_t flag)
{
    // Any nonzero flag is published as 1.
    ScreenControllerSetInt(kScPadConnected, flag ? 1 : 0);
}

void ScreenController_SetHasType10(int32_t) {}
