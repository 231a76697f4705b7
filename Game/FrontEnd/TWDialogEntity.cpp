/*
 * Runs a queue of message boxes through a state machine, one state object per kind of box. The
 * front entry stays in the queue while its state is current; "Closed" moves to the front entry
 * when it updates, and re-entering "Closed" pops that entry. A shown state polls until no wipe or
 * other dialog is on screen, then opens its box with a shared callback. The player's answer
 * reaches the callback, which closes the box and sends the close message to the entity in its
 * m_user, and that message leads back to "Closed".
 */
#include "Game/FrontEnd/TWDialogEntity.h"

#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"

#include <cstdio>

namespace {
tTWDialogEntity* g_dialogEntity = nullptr;
// The callbacks are shared by the states and outlive a single dialog; each finds its entity
// through m_user, which DialogSetTarget fills and the entity's destructor empties.
tMLActionFunc* g_dialogCallback1 = nullptr;
tMLActionFunc* g_dialogCallback2 = nullptr;
tMLActionFunc* g_dialogInviteCallback = nullptr;

const tCGHash& DialogCloseMessage()
{
    static const tCGHash id("MSG_CLOSE_SESSION_DIALOG");
    return id;
}

tTWGameEntity* DialogLiveGame()
{
    // An entity marked dead can still be registered, so it is treated here as no game at all.
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead() ? game : nullptr;
}

// Wipes the answering slot's pressed and held buttons, so that the press that answered the dialog
// is not read again by whatever takes input next.
void DialogClearButtons(int32_t slot)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    menus->SetSlotPressed(slot, 0);
    menus->SetSlotHeld(slot, 0);
}

void DialogSendClose(void* target)
{
    // The target is null once the entity has died, and the answer then just closes the box.
    if (target)
        static_cast<tTWDialogEntity*>(target)->SendEvent(DialogCloseMessage(), nullptr);
}

void DialogCallBack1(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t slot, void* target)
{
    DialogClearButtons(slot);
    ScreenController_CloseDialog(nullptr);
    DialogSendClose(target);
}

void DialogCallBack2(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t slot, void* target)
{
    DialogSendClose(target);
    DialogClearButtons(slot);
    ScreenController_CloseDialog(nullptr);
    tTWGameEntity* game = tTWGameEntity::Get();
    // Without a game entity there is nothing to sign out of or quit. The two tests below are
    // independent, so a tournament with session kind 2 both queues the sign-out box and sends the
    // quit message.
    if (!game)
        return;
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // Find is used rather than Get, so that answering a box does not create a new dialog entity.
    if (settings.m_gameMode == tTWGameSettings::kModeTournament)
        if (tTWDialogEntity* dialogs = tTWDialogEntity::Find())
            dialogs->QueueDialog(tTWDialogEntityState_PlayerSignOut::GetInstance());
    // An online game is left the way the pause menu's quit leaves it.
    if (settings.m_sessionKind == 2)
        game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr);
}

void DialogInviteCallBack(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t slot, void* target)
{
    DialogClearButtons(slot);
    ScreenController_CloseDialog(nullptr);
    DialogSendClose(target);
}

tMLActionFunc* DialogBind(const char* path, tMLActionFunc::tUserFn fn)
{
    tMLActionFunc* f = MenuLib_BindAction(path, fn);
    if (f)
        f->DropRef();
    return f;
}

void DialogSetTarget(tMLActionFunc* callback, tTWDialogEntity* owner)
{
    if (callback)
        callback->m_user = owner;
}

// The open dialog is the screen controller's controller dialog.
bool DialogIsControllerDialog()
{
    tMLActionFunc* controller = tMLActionFunc::Find("//func/DlgControllerCB", false);
    if (!controller)
        return false;
    // The lookup's reference is given back at once; the pointer is used afterwards just for a
    // comparison of addresses.
    controller->DropRef();
    return ScreenController_GetDialogOwner() == controller;
}

// Shows a dialog of one button: the text of the key from its table, "okay"
// from the front-end table.
void DialogShow(tTWDialogEntity* owner, tMLActionFunc* callback, const char* text)
{
    // The target is set at every showing, so the answer goes to the entity that opened this box,
    // whatever the callback pointed at before.
    DialogSetTarget(callback, owner);
    ScreenController_ShowDialog(ScreenController_GetDialogMenu(), callback, nullptr, text, nullptr,
                                FrontEnd_Text("okay", false), 0);
}

// The gate that the shown states poll in their updates. An open dialog makes it false, which also
// keeps a state from opening its own box again on the next update.
bool DialogMayShow()
{
    return !TWWorldEntity_IsFading() && !ScreenController_IsDialogOpen();
}

}  // namespace

// The function-local static gives each state class one object, so comparing pointers is enough to
// tell states apart in the queue and in the machine.
#define TW_DIALOG_INSTANCE(Name)                                          \
    tTWDialogEntityState_##Name* tTWDialogEntityState_##Name::GetInstance() \
    {                                                                     \
        static tTWDialogEntityState_##Name state;                         \
        return &state;                                                    \
    }
TW_DIALOG_INSTANCE(Closed)
TW_DIALOG_INSTANCE(Kicked)
TW_DIALOG_INSTANCE(LostConnection)
TW_DIALOG_INSTANCE(LostHostConnection)
TW_DIALOG_INSTANCE(LostNetworkConnection)
TW_DIALOG_INSTANCE(NoSession)
TW_DIALOG_INSTANCE(BlockedFromSession)
TW_DIALOG_INSTANCE(PlayerSignOut)
TW_DIALOG_INSTANCE(QuarrowUnLocked)
TW_DIALOG_INSTANCE(PlayerLeftGame)
TW_DIALOG_INSTANCE(HostLeftGame)
TW_DIALOG_INSTANCE(InvitationReceived)
#undef TW_DIALOG_INSTANCE

// ---- The entity ---------------------------------------------------------------------

tTWDialogEntity::tTWDialogEntity(tCGHash name) : tCGEntity(name)
{
    ClearQueue();
    // Without a control component m_machine stays null: ChangeState then does nothing and
    // GetCurrentState answers null.
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->SetRunWhilePaused(true);
        control->AddFunction<tTWDialogEntity>(tCGHash("CON_DIALOG_UPDATE"), this, &tTWDialogEntity::NoUpdate);
        m_machine = control->AddStateMachine<tTWDialogEntity>(tCGHash("CON_DIALOG_STATE_MACHINE"), this,
                                                              tTWDialogEntityState_Closed::GetInstance());
    }
    // Covers callbacks bound before the entity exists; BindCallbacks sets the same target for the
    // opposite order.
    DialogSetTarget(g_dialogCallback1, this);
    if (!g_dialogEntity)
        g_dialogEntity = this;
}

tTWDialogEntity::~tTWDialogEntity()
{
    if (g_dialogEntity == this)
        g_dialogEntity = nullptr;
    // A callback answered after the entity is gone reaches nobody.
    for (tMLActionFunc* callback : {g_dialogCallback1, g_dialogCallback2, g_dialogInviteCallback})
        if (callback && callback->m_user == this)
            callback->m_user = nullptr;
}

tTWDialogEntity* tTWDialogEntity::Get()
{
    Create();
    return g_dialogEntity;
}

tTWDialogEntity* tTWDialogEntity::Find()
{
    return g_dialogEntity;
}

void tTWDialogEntity::Create()
{
    // The result of new is not kept here because the constructor registers the object in
    // g_dialogEntity.
    if (!g_dialogEntity)
        new tTWDialogEntity(tCGHash("DIALOG_ENTITY"));
}

void tTWDialogEntity::BindCallbacks()
{
    g_dialogCallback1 = DialogBind("//func/TWDialogEntityCallBack1", &DialogCallBack1);
    g_dialogCallback2 = DialogBind("//func/TWDialogEntityCallBack2", &DialogCallBack2);
    g_dialogInviteCallback = DialogBind("//func/InviteRecvDlgCB", &DialogInviteCallBack);
    DialogSetTarget(g_dialogCallback1, g_dialogEntity);
}

// The tail starts at kQueueRoom, one step before slot 0: the next append computes 17 >= 16, wraps
// to 0 and so lands on the head.
void tTWDialogEntity::ClearQueue()
{
    m_head = 0;
    m_tail = kQueueRoom;
    m_count = 0;
    for (tTWDialogState*& entry : m_queue)
        entry = nullptr;
}

bool tTWDialogEntity::QueueDialog(tTWDialogState* state)
{
    if (!state)
        return false;
    // Pending includes the front entry whose box is on screen. A duplicate answers true, since the
    // caller's dialog is already on its way.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_queue[(m_head + i) % kQueueRoom] == state)
            return true;
    if (m_count >= kQueueRoom)
        return false;
    // The tail is moved first and then written, so it names the last used slot; after slot 15 it
    // returns to 0.
    m_tail = m_tail + 1 >= kQueueRoom ? 0 : m_tail + 1;
    m_queue[m_tail] = state;
    ++m_count;
    return true;
}

void tTWDialogEntity::PopFront()
{
    if (m_count <= 0)
        return;
    // With the head at 15 and two entries, the head moves to 0 and one entry remains. Taking the
    // last entry resets the ring to its starting positions.
    m_queue[m_head] = nullptr;
    m_head = (m_head + 1) % kQueueRoom;
    if (--m_count == 0)
        ClearQueue();
}

void tTWDialogEntity::ResetDialogs()
{
    if (ScreenController_IsDialogOpen())
        ScreenController_CloseDialog(nullptr);
    // With the queue already empty, the pop done on entering "Closed" finds nothing to remove.
    ClearQueue();
    ChangeState(tTWDialogEntityState_Closed::GetInstance());
}

void tTWDialogEntity::RemoveQueued(tTWDialogState* state)
{
    // Outside "Closed" the front entry belongs to the current state and will be popped when that
    // state ends. Removing it here would make that pop take the next dialog instead. With A, B, C
    // queued and A showing, removing B leaves A, C and removing A changes nothing; in "Closed",
    // removing A leaves B, C.
    const bool keepFront = GetCurrentState() != tTWDialogEntityState_Closed::GetInstance();
    tTWDialogState* kept[kQueueRoom] = {};
    int32_t count = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        tTWDialogState* entry = m_queue[(m_head + i) % kQueueRoom];
        if (entry != state || (i == 0 && keepFront))
            kept[count++] = entry;
    }
    // The kept entries are copied out before the clear and then appended in their old order, now
    // packed from slot 0.
    ClearQueue();
    for (int32_t i = 0; i < count; ++i) {
        m_tail = m_tail + 1 >= kQueueRoom ? 0 : m_tail + 1;
        m_queue[m_tail] = kept[i];
        ++m_count;
    }
}

void tTWDialogEntity::KeepOnlyCurrent()
{
    if (m_count == 0)
        return;
    // In "Closed" no entry is being shown, so none is worth keeping.
    if (GetCurrentState() == tTWDialogEntityState_Closed::GetInstance()) {
        ClearQueue();
        return;
    }
    // The front must be read before ClearQueue, which nulls the slots and the count.
    tTWDialogState* front = GetFront();
    ClearQueue();
    QueueDialog(front);
}

void tTWDialogEntity::DismissDialog(tTWDialogState* state, intptr_t owner, bool removeQueued)
{
    // Happens before the tests below, so waiting entries are dropped even when the open dialog is
    // left alone.
    if (removeQueued)
        RemoveQueued(state);
    if (!ScreenController_IsDialogOpen() || DialogIsControllerDialog())
        return;
    // The owner is a callback's address held as an integer, compared with the callback of the open
    // dialog; -1 skips the comparison.
    if (owner != -1 && owner != reinterpret_cast<intptr_t>(ScreenController_GetDialogOwner()))
        return;
    if (GetFront() == state) {
        ChangeState(tTWDialogEntityState_Closed::GetInstance());
        ScreenController_CloseDialog(nullptr);
    }
}

void tTWDialogEntity::ChangeState(tTWDialogState* state)
{
    if (m_machine)
        m_machine->ChangeState(state);
}

tTWDialogState* tTWDialogEntity::GetCurrentState() const
{
    return m_machine ? m_machine->GetCurrentState() : nullptr;
}

// ---- The states ---------------------------------------------------------------------

void tTWDialogShownState::Enter(tTWDialogEntity*)
{
    // DialogMayShow stays false while the screen is covered at all, so a dialog due behind a wipe
    // asks for the screen to clear. Nobody needs to be told, as the state polls the amount itself.
    TWWorldEntity_ResetFadeRequest(nullptr);
}

bool tTWDialogShownState::HandleMessage(tTWDialogEntity* owner, tCGHash id, void*)
{
    // Answering false marks other messages as not handled by this state.
    if (id != DialogCloseMessage())
        return false;
    // The game entity hears the close first, while this dialog's state has not yet been asked to
    // change.
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(DialogCloseMessage(), nullptr);
    owner->ChangeState(tTWDialogEntityState_Closed::GetInstance());
    return true;
}

void tTWDialogEntityState_Closed::Enter(tTWDialogEntity* owner)
{
    // The first entry is the machine starting up, not a dialog ending, and popping then would lose
    // a dialog queued before the first run. With A, B queued, the first entry pops nothing and A
    // is shown; the next entry pops A, and B follows.
    if (!owner->TakeFirstEntry())
        owner->PopFront();
}
void tTWDialogEntityState_Closed::Update(tTWDialogEntity* owner, float)
{
    // The entry is read but not removed, so GetFront keeps naming the current dialog and a
    // repeated QueueDialog of it is refused as a duplicate.
    if (tTWDialogState* next = owner->GetFront())
        owner->ChangeState(next);
}

// The states of one text and the "okay" button.
#define TW_DIALOG_TEXT_STATE(Name, callback, key, trc)                          \
    void tTWDialogEntityState_##Name::Update(tTWDialogEntity* owner, float)     \
    {                                                                           \
        if (DialogMayShow())                                                    \
            DialogShow(owner, callback, FrontEnd_Text(key, trc));               \
    }
// Each of these retries on every update until the gate opens, and the text is looked up just when
// the box is about to be shown.
TW_DIALOG_TEXT_STATE(Kicked, g_dialogCallback1, "player_kicked", false)
TW_DIALOG_TEXT_STATE(LostHostConnection, g_dialogCallback1, "session_event_lost_host_connection2", false)
TW_DIALOG_TEXT_STATE(LostNetworkConnection, g_dialogCallback1, "session_event_lost_connection_generic", false)
TW_DIALOG_TEXT_STATE(NoSession, g_dialogCallback1, "invitation_no_session", true)
TW_DIALOG_TEXT_STATE(BlockedFromSession, g_dialogCallback1, "blocked_no_join", false)
TW_DIALOG_TEXT_STATE(QuarrowUnLocked, g_dialogCallback1, "CONGRATS_QW_UNLOCKED", false)
#undef TW_DIALOG_TEXT_STATE

void tTWDialogEntityState_LostConnection::Update(tTWDialogEntity* owner, float)
{
    if (!DialogMayShow())
        return;
    const char* text = FrontEnd_Text("session_event_lost_connection_generic", false);
    char joined[1024];
    tTWSessionComponent* session = tTWSessionComponent::Get();
    // The extra line goes with session kind 2, the same kind for which DialogCallBack2 sends the
    // quit message when the player answers. A joined text over 1023 characters is cut by snprintf.
    if (session && session->GetState() == 5 && tTWSettingsEntity::GetGameSettings().m_sessionKind == 2) {
        std::snprintf(joined, sizeof joined, "%s\n%s", text, FrontEnd_Text("session_outcome_exit", false));
        text = joined;
    }
    DialogShow(owner, g_dialogCallback2, text);
}

// The empty entry replaces the shared one, so this state does not ask for the screen to clear; it
// waits until the wipe amount is back at 0.
void tTWDialogEntityState_PlayerSignOut::Enter(tTWDialogEntity*) {}
void tTWDialogEntityState_PlayerSignOut::Update(tTWDialogEntity* owner, float)
{
    if (!DialogMayShow())
        return;
    DialogSetTarget(g_dialogCallback2, owner);
    DialogShow(owner, g_dialogCallback1, FrontEnd_Text("no_leaderboard_not_connected", true));
}

// A player or the host left: the game entity tells it in its own message;
// the state waits for the close message.
#define TW_DIALOG_LEFT_STATE(Name)                                              \
    void tTWDialogEntityState_##Name::Update(tTWDialogEntity* owner, float)     \
    {                                                                           \
        if (DialogMayShow() && DialogLiveGame())                                \
            DialogSetTarget(g_dialogCallback1, owner);                          \
    }
// These updates open no box themselves. They point the first callback at this entity, so that an
// answer through it sends the close message that ends the state.
TW_DIALOG_LEFT_STATE(PlayerLeftGame)
TW_DIALOG_LEFT_STATE(HostLeftGame)
#undef TW_DIALOG_LEFT_STATE

// Nothing queues an invitation on this platform: it has nothing to show.
void tTWDialogEntityState_InvitationReceived::Enter(tTWDialogEntity*) {}
void tTWDialogEntityState_InvitationReceived::Update(tTWDialogEntity* owner, float)
{
    // Entering "Closed" pops this entry, so one that did get queued would not hold up the dialogs
    // behind it.
    owner->ChangeState(tTWDialogEntityState_Closed::GetInstance());
}
