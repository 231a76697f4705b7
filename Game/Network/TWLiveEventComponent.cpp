/*
 * Turns online-service and session events into changes of the menus, the dialogs, the running game
 * and the session's slots. OnLiveEvent picks the step by message name, and the steps then choose
 * between game and menu behaviour by asking the game entity and the flow state. An accepted
 * invitation either joins at once or waits behind a quit question; its pointer stays in a
 * file-wide variable until AnswerInvitationQuestion takes it. Both ways end in LiveJoinInvitation,
 * which quits a game in progress before it asks the session to join.
 */
#include "Game/Network/TWLiveEventComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/FrontEnd/TWDialogEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Live/TWLive.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <cstring>
#include <strings.h>

namespace {
// The invitation kept while the quit question is open, and the deferred flag.
const tTWLiveInvitation* g_liveInvitation = nullptr;
uint8_t g_liveInvitationDeferred = 0;
tMLActionFunc* g_liveQuestionOwner = nullptr;

// The flow's resting state once the main menu has been reached.
constexpr int32_t kLiveFlowInMenus = 27;

bool LiveGameRunning()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead();
}

bool LiveInGame()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    // Stricter than LiveGameRunning: a live game entity that is not yet, or no longer, in play
    // does not count.
    return game && !game->IsDead() && game->IsInGame();
}

int32_t LiveFlowState()
{
    return tGame::GetState(tGame::Get());
}

void LiveQueue(tTWDialogState* state)
{
    if (tTWDialogEntity* dialogs = tTWDialogEntity::Get())
        dialogs->QueueDialog(state);
}

void LiveCloseConfirmation()
{
    // The check lets callers close without knowing whether a dialog is up.
    if (ScreenController_IsDialogOpen())
        ScreenController_CloseDialog(nullptr);
}

bool LiveIsOnlineRecord(tMLScreen* screen, void*)
{
    return IsOnlineScreen(screen);
}

void LiveBackPastOnlineScreens()
{
    MLHistory_BackWhile(false, &LiveIsOnlineRecord, nullptr, ScreenController_IsMainMenuShown());
}

void LiveJoinInvitation(const tTWLiveInvitation* invitation)
{
    bool quit = false;
    // The quit event goes out before the flow state is read and the session is asked to join. The
    // session learns of it through the second argument: false after a quit, true when no game had
    // to be left.
    if (tTWGameEntity* game = tTWGameEntity::Get(); game && !game->IsDead() && game->IsInGame()) {
        game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr);
        quit = true;
    }
    // Worked out anew on each join: flow state 27 gives 0, any other state 1.
    g_liveInvitationDeferred = LiveFlowState() != kLiveFlowInMenus ? 1 : 0;
    if (tTWSessionComponent* session = tTWSessionComponent::Get())
        session->JoinInvitedSession(invitation, !quit);
}

void LiveQuestionAnswer(tMLBaseControl* control, tMLBaseControl*, int32_t, int32_t, void*)
{
    // A missing control counts as row 0, which does not join.
    tTWLiveEventComponent::AnswerInvitationQuestion(control ? control->GetRowIndex() : 0);
}
} // namespace

bool IsOnlineScreen(const tMLScreen* screen)
{
    if (!screen || !screen->GetName())
        return false;
    // The whole name must match, in any letter case: "Online_Menu" is an online screen,
    // "online_menu2" is not.
    for (const char* name : {"online_menu", "onlinelobby_menu", "leaderboards"})
        if (::strcasecmp(screen->GetName(), name) == 0)
            return true;
    return false;
}

bool TWLive_IsInvitationDeferred()
{
    return g_liveInvitationDeferred != 0;
}

int32_t FindLocalPlayerForInvitation(const tTWLiveInvitation* invitation)
{
    if (!invitation)
        return -1;
    // The lowest pad wins when ids are equal. With all four ids 0, as on this platform, a
    // recipient id of 0 gives pad 0 and any other id gives -1.
    for (int32_t i = 0; i < 4; ++i)
        if (tTWGamer* gamer = TWLive_GetGamer(i); gamer && gamer->GetId() == invitation->recipientId)
            return i;
    return -1;
}

bool tTWLiveEventComponent::HandleEvent(tCGHash id, void* data)
{
    return OnLiveEvent(id, data);
}

bool tTWLiveEventComponent::OnLiveEvent(tCGHash id, void* data)
{
    if (id == tCGHash("MSG_LIVE_SESSION_STARTED"))
        SessionStarted(nullptr);
    else if (id == tCGHash("MSG_LIVE_SESSION_ENDED"))
        m_sessionRunning = 0;
    else if (id == tCGHash("MSG_LIVE_USER_SIGN_IN"))
        SignIn(static_cast<tTWGamer*>(data));
    else if (id == tCGHash("MSG_LIVE_USER_SIGN_OUT"))
        SignOut(static_cast<const tTWLiveSignOutEvent*>(data));
    else if (id == tCGHash("MSG_LIVE_GAME_INVITATION_ACCEPTED"))
        InvitationAccepted(static_cast<const tTWLiveInvitation*>(data));
    else if (id == tCGHash("MSG_LIVE_GAME_INVITATION_RECEIVED"))
        ;
    else if (id == tCGHash("MSG_LIVE_SESSION_INVITATION_SESSION_STARTED"))
        tScreenOnlineLobbyMenu::OnInvitationAccepted(data);
    else if (id == tCGHash("MSG_PLAYER_KICKED"))
        Kicked();
    else if (id == tCGHash("MSG_PLAYER_QUITTING")) {
        // A quitting message without data is ignored; a zero flag makes PlayerLeft do nothing.
        if (const auto* quitting = static_cast<const tTWMessagePlayerQuitting*>(data))
            PlayerLeft(quitting->m_player, quitting->m_flag != 0);
    } else if (id == tCGHash("MSG_LIVE_GAMER_LEFT_SESSION"))
        GamerLeft(static_cast<const tTWLiveGamerLeftEvent*>(data));
    else if (id == tCGHash("MSG_SHOW_UI")) {
        // The pointer serves only as a flag and is not followed: non-null enters menu mode, null
        // leaves it.
        if (data)
            FrontEnd_EnterMenuMode(0);
        else
            FrontEnd_LeaveMenuMode();
    } else if (id == tCGHash("MSG_LIVE_DISCONNECTED"))
        Disconnected();
    // False in every case, handled or not, so this component does not claim the event for itself.
    return false;
}

int32_t tTWLiveEventComponent::GetSessionStateValue()
{
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // The session kind is tested before the game mode: kind 2 with mode 3 gives 4, not 9.
    if (settings.m_sessionKind == 2)
        return 4;
    switch (settings.m_gameMode) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 6;
    case 3: return 9;
    default: return 7;
    }
}

void tTWLiveEventComponent::SessionStarted(tTWGamer* player)
{
    // Set before the session lookup, so it holds even when there is no session component.
    m_sessionRunning = 1;
    const int32_t value = GetSessionStateValue();
    if (player)
        player->SetOnlineState(10);
    tTWSessionComponent* session = tTWSessionComponent::Get();
    if (!session)
        return;
    // Only local slots are touched, and all of them get the same value: in game mode 0 each local
    // slot gets 1.
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i)
        if (tTWSessionSlot* slot = session->GetSlot(i); slot && slot->IsLocal())
            session->SetSlotPlayerState(i, value);
}

void tTWLiveEventComponent::SignIn(tTWGamer* player)
{
    // A sign-in while a course load is requested or a game is alive counts as a session start and
    // leaves the menus alone.
    if (TWGame_IsCourseLoadRequested() || LiveGameRunning()) {
        SessionStarted(player);
        return;
    }
    if (player)
        player->SetOnlineState(3);
    if (tScreenOnlineLobbyMenu::UpdateOnlineAvailability() || !MenuLib_GetCurrentScreen())
        return;
    for (const char* name : {"onlinelobby_menu", "online_menu"}) {
        // Fetched again for each name, because stepping back in the first pass may have changed
        // the current screen.
        tMLScreen* current = MenuLib_GetCurrentScreen();
        const char* currentName = current ? current->GetName() : nullptr;
        // A substring test, looser than IsOnlineScreen, so a longer name containing one of the two
        // also leads back to the main menu.
        if (currentName && ::strcasestr(currentName, name))
            MLHistory_BackTo(false, MenuLib_FindScreen("//MenuLib/Main/main_menu"), false);
        MenuLib_RequestRefresh(false);
    }
}

void tTWLiveEventComponent::SignOut(const tTWLiveSignOutEvent* event)
{
    // Closes before the event is examined, so an open dialog goes away even when another player
    // signed out.
    LiveCloseConfirmation();
    if (!event || !event->Concerns(TWLive_GetGamer(tGame::GetActiveController(tGame::Get()))))
        return;
    // The menu history is left alone while a course is loading or a game is alive.
    if (LiveFlowState() == kLiveFlowInMenus && !TWGame_IsCourseLoadRequested() && !LiveGameRunning())
        LiveBackPastOnlineScreens();
}

void tTWLiveEventComponent::InvitationAccepted(const tTWLiveInvitation* invitation)
{
    // A game of session kind 2 is quit without asking, by LiveJoinInvitation below.
    if (LiveInGame() && tTWSettingsEntity::GetGameSettings().m_sessionKind != 2) {
        // Only the pointer is kept, so the invitation must stay valid until the question is
        // answered.
        g_liveInvitation = invitation;
        // The action is bound once and reused by later questions.
        if (!g_liveQuestionOwner) {
            g_liveQuestionOwner = MenuLib_BindAction("//func/TWLiveInvitationQuestion", &LiveQuestionAnswer);
            if (g_liveQuestionOwner)
                g_liveQuestionOwner->DropRef();
        }
        ScreenController_ShowDialog(ScreenController_GetDialogMenu(), g_liveQuestionOwner, nullptr,
                                    FrontEnd_Text("quit_game_question", false), FrontEnd_Text("answer_yes", false),
                                    FrontEnd_Text("answer_no", false), 0);
        return;
    }
    LiveJoinInvitation(invitation);
}

void tTWLiveEventComponent::AnswerInvitationQuestion(int32_t answer)
{
    const tTWLiveInvitation* invitation = g_liveInvitation;
    // Cleared before anything else happens, so a second answer finds no invitation and joins
    // nothing.
    g_liveInvitation = nullptr;
    LiveCloseConfirmation();
    if (answer == 1 && invitation) {
        const int32_t local = FindLocalPlayerForInvitation(invitation);
        // An invitation for pad 2 while pad 0 is active goes back to the start menu first. A
        // recipient found on no pad gives -1, which is compared in the same way.
        if (local != tGame::GetActiveController(tGame::Get())) {
            MLHistory_BackTo(false, MenuLib_FindScreen("//menulib/Main/startmenu"), false);
            g_liveInvitationDeferred = 1;
        }
        LiveJoinInvitation(invitation);
    }
    MLHistory_Back(false, 1, false);
}

void tTWLiveEventComponent::Kicked()
{
    if (!LiveGameRunning()) {
        LiveQueue(tTWDialogEntityState_Kicked::GetInstance());
        return;
    }
    // LiveGameRunning has just found the entity alive, so the pointer needs no test here.
    tTWGameEntity::Get()->TransitionTo(tTWGameEntityState_Kicked::GetInstance());
}

void tTWLiveEventComponent::GamerLeft(const tTWLiveGamerLeftEvent* event)
{
    tTWSessionComponent* session = tTWSessionComponent::Get();
    const int32_t host = session ? session->GetHostSlotIndex() : -1;
    // Leaves before GetSlot is called with a host index of -1.
    if (!event || host < 0)
        return;
    const bool hostTaken = session->GetSlot(host)->IsTaken();
    // With the host slot taken, hostLeft 1 gives false and nothing follows; hostLeft 0, or a host
    // slot no longer taken, gives true.
    PlayerLeft(event->player, !(hostTaken && event->hostLeft != 0));
}

void tTWLiveEventComponent::PlayerLeft(int32_t player, bool act)
{
    if (!act)
        return;
    if (LiveInGame()) {
        tTWSessionNotice notice;
        // The third word carries the number of the player who left; the game entity takes the
        // notice instead of a dialog being queued.
        notice.words[2] = uint32_t(player);
        tTWGameEntity::Get()->QueueGamerLeft(notice);
        return;
    }
    tTWSessionComponent* session = tTWSessionComponent::Get();
    bool localGuest = false;
    // Starts at slot 1, so a local player in slot 0 alone does not make a guest. Without a session
    // the loop does not run and the network dialog is chosen.
    for (int32_t i = 1; session && i < tTWSessionSlot::kCount; ++i)
        localGuest = localGuest || session->GetSlot(i)->IsLocal();
    // The cast gives both branches a common type, as the two dialog states are different classes.
    LiveQueue(localGuest ? static_cast<tTWDialogState*>(tTWDialogEntityState_LostHostConnection::GetInstance())
                         : tTWDialogEntityState_LostNetworkConnection::GetInstance());
}

void tTWLiveEventComponent::Disconnected()
{
    LiveCloseConfirmation();
    tTWSessionComponent* session = tTWSessionComponent::Get();
    // A session that is already ending keeps the screens where they are.
    const bool ending = session && session->GetState() == tTWSessionComponent::kEnding;
    if (LiveFlowState() == kLiveFlowInMenus && !ending && !TWGame_IsCourseLoadRequested() && !LiveGameRunning() &&
        IsOnlineScreen(MenuLib_GetCurrentScreen()))
        LiveBackPastOnlineScreens();
    // Queued whether or not the screens were stepped back, so a loss during a game is reported
    // too.
    LiveQueue(tTWDialogEntityState_LostConnection::GetInstance());
}
