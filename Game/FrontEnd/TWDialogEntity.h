#pragma once
// The session dialogs: "DIALOG_ENTITY" shows the message boxes about
// sessions and players (kicked, lost connection or host, no session, signed
// out, content unlocked), one at a time, through the screen controller's
// confirmation dialog. Code anywhere queues a state; the entity shows it once
// no wipe and no other dialog is on screen and returns to "Closed" when the
// player answers. It runs while the game is paused. Main thread only.

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Control/CGControlItem.h"
#include "CoreGame/Code/Control/CGState.h"

#include <cstdint>

class tTWDialogEntity;
using tTWDialogState = tCGState<tTWDialogEntity>;

class tTWDialogEntity : public tCGEntity {
public:
    static constexpr int32_t kQueueRoom = 16;

    explicit tTWDialogEntity(tCGHash name);
    ~tTWDialogEntity() override;

    // Creates the entity when there is none, then answers it.
    static tTWDialogEntity* Get();
    // The entity when it exists (no creation).
    static tTWDialogEntity* Find();
    // Makes "DIALOG_ENTITY" when none exists.
    static void Create();
    // Binds "//func/TWDialogEntityCallBack1", "//func/TWDialogEntityCallBack2"
    // and "//func/InviteRecvDlgCB" (once, at start-up).
    static void BindCallbacks();

    // Appends the state unless it is pending already; false when the queue
    // holds sixteen (the state is dropped) or the state is null.
    bool QueueDialog(tTWDialogState* state);
    // Closes an open dialog, empties the queue and goes to "Closed".
    void ResetDialogs();
    // Closes the given state's dialog when it is the one shown and the open
    // dialog is not the controller dialog and belongs to the owner (-1 any).
    void DismissDialog(tTWDialogState* state, intptr_t owner, bool removeQueued);
    // Drops every queued entry of the state but the shown one.
    void RemoveQueued(tTWDialogState* state);
    void KeepOnlyCurrent();

    void ChangeState(tTWDialogState* state);
    tTWDialogState* GetCurrentState() const;
    int32_t GetQueueCount() const { return m_count; }
    tTWDialogState* GetFront() const { return m_count > 0 ? m_queue[m_head] : nullptr; }
    void PopFront();
    void NoUpdate(float) {}
    // The machine enters "Closed" by its first run: that entry answers no
    // dialog, so it leaves the queue alone.
    bool TakeFirstEntry()
    {
        const bool first = !m_entered;
        m_entered = true;
        return first;
    }

private:
    void ClearQueue();

    tCGControlItemStateMachine<tTWDialogEntity>* m_machine = nullptr;
    int32_t m_head = 0;
    int32_t m_tail = kQueueRoom;
    int32_t m_count = 0;
    bool m_entered = false;
    tTWDialogState* m_queue[kQueueRoom] = {};
};

// Every state but "Closed" shows a dialog: entering it clears the world's
// fade request, and "MSG_CLOSE_SESSION_DIALOG" (told the game entity too)
// returns to "Closed".
class tTWDialogShownState : public tTWDialogState {
public:
    void Enter(tTWDialogEntity* owner) override;
    bool HandleMessage(tTWDialogEntity* owner, tCGHash id, void* data) override;
};

// The states, one object per class. Each is answered by its class's
// GetInstance; the name is the class suffix.
// A state with an entry of its own adds it after the macro.
#define TW_DIALOG_STATE(Name, Base, ...)                                    \
    class tTWDialogEntityState_##Name : public Base {                      \
    public:                                                                 \
        static tTWDialogEntityState_##Name* GetInstance();                  \
        const char* GetName() const override { return #Name; }              \
        void Update(tTWDialogEntity* owner, float dt) override;             \
        __VA_ARGS__                                                         \
    }
#define TW_DIALOG_OWN_ENTRY void Enter(tTWDialogEntity* owner) override;

TW_DIALOG_STATE(Closed, tTWDialogState, TW_DIALOG_OWN_ENTRY);
TW_DIALOG_STATE(Kicked, tTWDialogShownState);
TW_DIALOG_STATE(LostConnection, tTWDialogShownState);
TW_DIALOG_STATE(LostHostConnection, tTWDialogShownState);
TW_DIALOG_STATE(LostNetworkConnection, tTWDialogShownState);
TW_DIALOG_STATE(NoSession, tTWDialogShownState);
TW_DIALOG_STATE(BlockedFromSession, tTWDialogShownState);
TW_DIALOG_STATE(PlayerSignOut, tTWDialogShownState, TW_DIALOG_OWN_ENTRY);
TW_DIALOG_STATE(QuarrowUnLocked, tTWDialogShownState);
TW_DIALOG_STATE(PlayerLeftGame, tTWDialogShownState);
TW_DIALOG_STATE(HostLeftGame, tTWDialogShownState);
TW_DIALOG_STATE(InvitationReceived, tTWDialogShownState, TW_DIALOG_OWN_ENTRY);

#undef TW_DIALOG_OWN_ENTRY
#undef TW_DIALOG_STATE
