/*
 * Runs the menus that choose game type, player count and online play, and holds helpers shared
 * with other multiplayer screens. Data sources supply the values that show or hide menu entries,
 * and Register ties screen events and actions to tScreenMultiplayerMenu. A choice is written into
 * the shared game settings, passed to the session if there is one, and leads on to the next
 * screen. The entries offered depend on the player count and teams, so they are worked out again
 * whenever the game type menu gains focus.
 */
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWDialogEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

namespace {
struct tMultiplayerMenusState {
    tMLDS* gameTypeDS = nullptr;
    tMLDS* onlineDS = nullptr;
};
// Both pointers stay null until CreateDataSources has run, so users such as
// UpdateGameTypeVisibility test them first.
tMultiplayerMenusState g_mpMenus;

constexpr uint32_t kMPMenusRefresh = 10;

void MPMenusCommonOpen(tMLScreen* screen)
{
    if (screen)
        ScreenController_EnterMenuTree(screen);
}
void* MPMenusOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    MPMenusCommonOpen(screen);
    return nullptr;
}
void* MPMenusCloseEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_LeaveMenuTree(screen);
    return nullptr;
}
void* MPMenusNothingEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}
void* MPMenusLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    // Losing focus closes the screen only while the 3D menu tree is disabled; otherwise it stays
    // open behind the new one.
    if (screen && ScreenController_Is3DMenuTreeDisabled())
        tMLMenuManager::Get()->CloseScreen(screen);
    return nullptr;
}
void* MPMenusGameTypeFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenMultiplayerMenu::OnGainFocus(screen);
    return nullptr;
}
void* MPMenusGameTypeInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tTWSessionComponent::Get();
    return nullptr;
}
void* MPMenusPlayersFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    if (screen)
        ScreenController_MoveToScreen(screen, false);
    tTWSettingsEntity::GetGameSettings().m_sessionKind = 1;
    return nullptr;
}
void* MPMenusOnlineFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    if (screen)
        ScreenController_MoveToScreen(screen, false);
    ScreenController_SetCurrentScreen(12);
    return nullptr;
}
void* MPMenusOnlineInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenMultiplayerMenu::OnOnlineMenuFrame();
    return nullptr;
}

void MPMenusGameTypeAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    // Only kind 0 makes a choice. Without a control the option is -1, which matches no case in
    // SelectGameType, so the round defaults apply and the flow still goes on to the course
    // selection.
    if (kind == 0)
        tScreenMultiplayerMenu::SelectGameType(control ? control->GetRowIndex() : -1);
}
void MPMenusPlayersAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenMultiplayerMenu::SelectNumberOfPlayers(control ? control->GetRowIndex() : 0);
}
void MPMenusNothingAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*) {}

// Sets the three handlers these menus share and returns the screen, so the caller can add its own.
// Null means the screen was not found and nothing was bound.
tMLScreen* MPMenusBindCommon(const char* path)
{
    tMLScreen* screen = MenuLib_FindScreen(path);
    if (!screen)
        return nullptr;
    screen->SetEventHandler(kMLEventOpenScreen, &MPMenusOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &MPMenusCloseEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &MPMenusLoseFocusEvent);
    return screen;
}

// Null stands for the current screen, for callers that changed values without knowing which screen
// shows them.
void MPMenusRefresh(tMLScreen* screen)
{
    if (!screen)
        screen = MenuLib_GetCurrentScreen();
    if (screen)
        screen->AddRefreshFlags(kMPMenusRefresh);
}
}  // namespace

// ---- Shared helpers --------------------------------------------------------------------

void MPScreen_Queue(const char* path, int32_t flag)
{
    if (tMLScreen* screen = MenuLib_FindScreen(path))
        MenuLib_QueueGoTo(screen, 0, flag);
}

void MPScreen_BindAction(const char* path, tMLActionFunc::tUserFn fn)
{
    // The reference returned by the bind is given up at once, since no one here uses the action
    // again.
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

// Clears both pressed and held, so whatever reads this slot later in the frame does not react to
// the same button again.
void MPScreen_Swallow(int32_t menuPlayer)
{
    tMLMenuManager::Get()->SetSlotPressed(menuPlayer, 0);
    tMLMenuManager::Get()->SetSlotHeld(menuPlayer, 0);
}

void MPScreen_GoToCourseSelection()
{
    // If the course selection screen is not found, the round starts directly with the settings as
    // they stand.
    if (MenuLib_FindScreen("//Menulib/Main/course_selection_menu")) {
        MPScreen_Queue("//Menulib/Main/course_selection_menu", 0);
        return;
    }
    // The round's keys, as the host screen puts them in place when the
    // course selection opens it.
    TWInput_ApplyGameBindings();
    FrontEnd_StartRound();
}

bool MultiplayerScreens_CreateDataSources()
{
    // Stops at the first failure, so the data sources after it are not created and the caller gets
    // false.
    return tScreenMultiplayerMenu::CreateDataSources() && tScreenPlayerControllerMenu::CreateDataSource() &&
           tScreenOnlineLobbyMenu::CreateDataSources();
}

// Screens are looked up by path while binding, so they have to exist by now; the ones registered
// in this code are skipped if they are not found.
void MultiplayerScreens_Bind()
{
    tScreenMultiplayerMenu::Register();
    tScreenPlayerControllerMenu::RegisterScreen();
    tScreenGameHost::RegisterPlayExhibition();
    tScreenGameHost::RegisterPlayMultiplayer();
    tScreenOnlineLobbyMenu::RegisterScreen();
}

// ---- The menus ----------------------------------------------------------------------------

bool tScreenMultiplayerMenu::CreateDataSources()
{
    if (!g_mpMenus.gameTypeDS) {
        // No count is passed with the table; the last row, with its null name, marks the end. The
        // third column is the id that SetInt uses later.
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kInt, "OnlineTestVis", kMPOnlineTestVis, 0, 0},
            {tPXVars::kInt, "StrokePlayVis", kMPStrokePlayVis, 0, 0},
            {tPXVars::kInt, "MatchPlayVis", kMPMatchPlayVis, 0, 0},
            {tPXVars::kInt, "FourBallVis", kMPFourBallVis, 0, 0},
            {tPXVars::kInt, "FoursomeVis", kMPFoursomeVis, 0, 0},
            {tPXVars::kInt, "PracticeVis", kMPPracticeVis, 0, 0},
            {0, nullptr, 0, 0, 0},
        };
        g_mpMenus.gameTypeDS = new tMLDS("//Menulib/Main/multiplayer_menu/ds", true);
        if (!g_mpMenus.gameTypeDS->Vars().InitFromTableEx(kVars))
            return false;
    }
    if (!g_mpMenus.onlineDS) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kInt, "ViewInviteButtonVis", 1, 0, 0},
            {tPXVars::kStringRef, "ViewInviteButtonText", 2, 0, 0},
            {0, nullptr, 0, 0, 0},
        };
        g_mpMenus.onlineDS = new tMLDS("//MenuLib/Main/online_menu/ds", true);
        if (!g_mpMenus.onlineDS->Vars().InitFromTableEx(kVars))
            return false;
        // Id 1 is ViewInviteButtonVis in the table above, so the invitation button starts hidden.
        g_mpMenus.onlineDS->Vars().SetInt(1, 0);
    }
    return true;
}

tMLDS* tScreenMultiplayerMenu::GetDS()
{
    return g_mpMenus.gameTypeDS;
}

tMLDS* tScreenMultiplayerMenu::GetOnlineDS()
{
    return g_mpMenus.onlineDS;
}

void tScreenMultiplayerMenu::Register()
{
    MPScreen_BindAction("//Menulib/Main/multiplayer_menu/selgametype", &MPMenusGameTypeAction);
    MPScreen_BindAction("//Menulib/Main/number_players/playersselect", &MPMenusPlayersAction);
    // These two entries are bound to an empty action, so choosing them has no effect.
    MPScreen_BindAction("//Menulib/Main/main_menu/onlinetest", &MPMenusNothingAction);
    MPScreen_BindAction("//Menulib/Main/online_menu/viewinvitations", &MPMenusNothingAction);
    // The shared handlers are bound first, and the ones added here cover further events without
    // replacing any of them.
    if (tMLScreen* screen = MPMenusBindCommon("//MenuLib/Main/multiplayer_menu")) {
        screen->SetEventHandler(kMLEventPreRender2D, &MPMenusNothingEvent);
        screen->SetEventHandler(kMLEventGainFocus, &MPMenusGameTypeFocusEvent);
        screen->SetEventHandler(kMLEventPostReadInput, &MPMenusGameTypeInputEvent);
    }
    if (tMLScreen* screen = MPMenusBindCommon("//MenuLib/Main/number_players"))
        screen->SetEventHandler(kMLEventGainFocus, &MPMenusPlayersFocusEvent);
    if (tMLScreen* screen = MPMenusBindCommon("//MenuLib/Main/online_menu")) {
        screen->SetEventHandler(kMLEventGainFocus, &MPMenusOnlineFocusEvent);
        screen->SetEventHandler(kMLEventPostReadInput, &MPMenusOnlineInputEvent);
    }
}

void tScreenMultiplayerMenu::OnGainFocus(tMLScreen* screen)
{
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(4);
        // Each of the eight menu players starts again at the first entry, so no highlight is left
        // on an entry that the update below may hide.
        for (int32_t player = 0; player < 8; ++player)
            screen->ResetHighlight(player, 0);
    }
    tTWSettingsEntity::GetGameSettings().m_sessionKind = 1;
    UpdateGameTypeVisibility();
}

namespace {
// Four players in two teams of two: team 0 all people, team 1 all people or
// all computers.
bool MPMenusPairsAllowed()
{
    if (tTWSettingsEntity::GetGameSettings().m_numPlayers != 4)
        return false;
    int32_t computers[2] = {};
    int32_t members[2] = {};
    for (int32_t i = 0; i < 4; ++i) {
        const tTWControllerSlot* player = tTWSettingsEntity::GetPlayerSettings(i);
        if (!player)
            return false;
        // Any team value other than 1 counts as team 0, which keeps the index within the two
        // arrays.
        const int32_t team = player->m_team == 1 ? 1 : 0;
        ++members[team];
        if (player->m_isComputer)
            ++computers[team];
    }
    if (members[0] != 2 || members[1] != 2)
        return false;
    // Two people against two computers gives counts of 0 and 2 and is allowed. One computer in
    // team 1 gives 0 and 1 and is refused, as is any computer in team 0.
    return computers[0] == 0 && (computers[1] == 0 || computers[1] == 2);
}
}  // namespace

// Stroke play is offered for any number of players. One player also gets practice, two get match
// play, three get nothing more, and four get match play plus the two pair games if the teams allow
// them.
void tScreenMultiplayerMenu::UpdateGameTypeVisibility()
{
    if (!g_mpMenus.gameTypeDS)
        return;
    const int32_t players = tTWSettingsEntity::GetGameSettings().m_numPlayers;
    const bool pairs = MPMenusPairsAllowed();
    tPXVars& v = g_mpMenus.gameTypeDS->Vars();
    v.SetInt(kMPOnlineTestVis, 0);
    v.SetInt(kMPStrokePlayVis, 1);
    v.SetInt(kMPMatchPlayVis, players == 2 || players == 4 ? 1 : 0);
    v.SetInt(kMPFourBallVis, pairs ? 1 : 0);
    v.SetInt(kMPFoursomeVis, pairs ? 1 : 0);
    v.SetInt(kMPPracticeVis, players == 1 ? 1 : 0);
    // The new values show only once the screen is refreshed.
    MPMenusRefresh(nullptr);
}

void tScreenMultiplayerMenu::SelectGameType(int32_t option)
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // These defaults are written first and the cases change only what differs. Options 0 and 3,
    // and any unknown one, leave m_matchFormat as it was.
    settings.m_matchUp = 0;
    settings.m_sessionKind = 1;
    settings.m_gameMode = tTWGameSettings::kModeRound;
    switch (option) {
    case 0:
        settings.m_sessionKind = 0;
        settings.m_gameMode = tTWGameSettings::kModePractice;
        break;
    case 1:
        settings.m_matchFormat = 0;
        break;
    case 2:
        settings.m_matchFormat = 1;
        break;
    case 3:
        settings.m_gameMode = tTWGameSettings::kModeChallenge;
        break;
    case 4:
        settings.m_matchFormat = 2;
        break;
    case 5:
        settings.m_matchFormat = 3;
        break;
    default:
        break;
    }
    if (tTWSessionComponent* session = tTWSessionComponent::Get()) {
        // The taken slots replace the player count chosen earlier. This has to come before
        // SetGameSettings, so that the session gets the same count.
        settings.m_numPlayers = uint8_t(session->CountTakenSlots());
        session->SetGameSettings(settings);
    }
    MPScreen_GoToCourseSelection();
}

void tScreenMultiplayerMenu::SelectNumberOfPlayers(int32_t option)
{
    // The row index is used directly as the number of players, so row 2 means two players and a
    // missing control gives 0. The field holds only 8 bits.
    tTWSettingsEntity::GetGameSettings().m_numPlayers = uint8_t(option);
    MPScreen_Queue("//MenuLib/Main/multiplayerslots_menu", 0);
}

void tScreenMultiplayerMenu::OnOnlineMenuFrame()
{
    // Refreshes on each frame for as long as invitations exist, not just when one arrives.
    if (HasInvitations())
        MPMenusRefresh(nullptr);
    tTWSessionComponent* session = tTWSessionComponent::Get();
    if (!session)
        return;
    if (session->IsSessionLost())
        if (tTWDialogEntity* dialogs = tTWDialogEntity::Find())
            dialogs->ResetDialogs();
    // Stands outside both conditions, so the flag is cleared even when no dialog entity is found,
    // and one lost session resets the dialogs no more than once.
    session->ClearSessionLost();
}
