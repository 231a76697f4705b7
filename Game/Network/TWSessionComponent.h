#pragma once
// tTWSessionComponent: the session of up to four players on this machine:
// its state, four slots and the game settings it was started with. The
// online operations answer as for a purely local session: searches find
// nothing and no session is ever lost.

#include "CoreGame/Code/CGComponent.h"
#include "Game/Network/TWSessionSlot.h"
#include "Game/settings/TWGameSettings.h"

#include <cstdint>

class tTWSessionComponent : public tCGComponentFamily<tTWSessionComponent> {
public:
    enum : int32_t { kIdle = 0, kStarted = 4, kEnding = 5 };

    static tCGHash GetTypeName() { return tCGHash("tTWSessionComponent"); }

    explicit tTWSessionComponent(tCGEntity* owner);
    // Frees the slots' owned records.
    ~tTWSessionComponent() override;

    // The session component of the live "TWSessionEntity"; null when none.
    static tTWSessionComponent* Get();

    // Idle again; nothing is found.
    virtual bool SearchSessions(const tTWGameSettings& match, int32_t option);
    virtual bool JoinInvitedSession(const void* invitation, bool flag);
    virtual bool QuerySession(int32_t argument);
    virtual bool GetFoundSession(int32_t index, void* details, tTWGameSettings* settings);
    virtual int32_t GetFoundSessionCount();
    virtual void SetGameSettings(const tTWGameSettings& settings);
    // The session's copy while started or ending once set; null otherwise.
    virtual const tTWGameSettings* GetGameSettings();
    // Seats the host in the first free slot (keeping its player object) and
    // starts the session; true when optionA is 0. Without a free slot it
    // refuses: false, nothing changed.
    virtual bool HostSession(tTWGamer* player, const tTWControllerSlot* record, int32_t playerCount, int32_t optionA,
                             int32_t optionB, const tTWGameSettings& settings, bool copy);
    virtual bool JoinFoundSession(int32_t index, tTWGamer* player, const tTWControllerSlot* record, bool copy);
    // Seats a player in slot index, else in the first free slot; false when
    // none is free or the index is not a slot.
    virtual bool JoinSlot(int32_t index, tTWGamer* player, const tTWControllerSlot* record, bool copy);
    virtual void EndSession();
    virtual void ClearSlot(int32_t index);
    virtual void SetSlotLeft(int32_t index);
    virtual void SetSlotPlayerState(int32_t index, int32_t value);
    virtual void SetSlotReady(int32_t index, uint8_t ready);
    // Idle, and every slot cleared in order through ClearSlot.
    virtual void Reset();
    virtual void Pump(float seconds);
    // The lowest taken slot, the host; -1 when none.
    virtual int32_t GetHostSlotIndex();
    virtual bool IsSessionActive();
    virtual bool IsSessionJoinable();
    virtual bool IsSessionLost();
    virtual void ClearSessionLost();
    virtual void Update();

    tTWSessionSlot* GetSlot(int32_t index);
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    int32_t GetFirstFreeSlot() const;
    int32_t CountTakenSlots() const;
    int32_t FindSlotByPlayerId(int32_t id) const;

private:
    int32_t m_state = kIdle;
    tTWSessionSlot m_slots[tTWSessionSlot::kCount] = {tTWSessionSlot(0), tTWSessionSlot(1), tTWSessionSlot(2),
                                                       tTWSessionSlot(3)};
    tTWGameSettings m_settings;
    uint8_t m_settingsSet = 0;
};
