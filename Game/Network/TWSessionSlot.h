#pragma once
// tTWSessionSlot: one player position of a session: whether it is free,
// taken or left, the player's settings record (an owned copy or borrowed),
// and the player object. Two tables shared by all slots, indexed by slot
// index, keep the player object given at join and the published player id.

#include "Game/Live/TWLive.h"
#include "Game/settings/TWControllerSlot.h"

#include <cstdint>

class tTWSessionSlot {
public:
    enum : int32_t { kFree = 0, kTaken = 1, kLeft = 2 };
    static constexpr int32_t kCount = 4;

    explicit tTWSessionSlot(int32_t index);
    ~tTWSessionSlot() { Clear(); }
    tTWSessionSlot(const tTWSessionSlot&) = delete;
    tTWSessionSlot& operator=(const tTWSessionSlot&) = delete;

    // Seats a player: local when a record is given; with copy set the slot
    // keeps its own copy of the record, else the caller's pointer. The player
    // object is kept only when keepNoPlayer is false. Always true.
    bool Join(tTWGamer* player, int32_t value, bool keepNoPlayer, const tTWControllerSlot* record, bool copy);
    // Frees an owned record and returns the slot to free.
    void Clear();
    // Drops the player object's joined flag, then Clear.
    void Leave();
    // Leave, then left: neither free nor taken until cleared.
    void SetLeft();

    bool IsTaken() const { return m_state == kTaken; }
    bool IsFree() const { return m_state == kFree; }
    bool IsLocal() const { return m_state == kTaken && m_local; }
    int32_t GetIndex() const { return m_index; }
    int32_t GetState() const { return m_state; }
    int32_t GetValue() const { return m_value; }
    bool OwnsRecord() const { return m_ownsRecord != 0; }
    uint8_t IsReady() const { return m_ready; }
    tTWControllerSlot* GetControllerSlot() const { return m_record; }
    tTWGamer* GetGamer() const { return m_player; }
    tTWGamer* GetTablePlayer() const { return s_tablePlayers[m_index]; }
    int32_t GetPlayerId() const { return s_playerIds[m_index]; }

    void SetReady(uint8_t ready) { m_ready = ready; }
    // Hands the value to the kept player object when it is offline and
    // signed in online (never on this platform).
    void SetPlayerState(int32_t value);
    // Copies the record into the slot's own, made when it has none.
    void SetControllerSlot(const tTWControllerSlot& record);
    // Sends "MSG_NETWORK_PLAYER_SETTINGS" with this slot's published id and
    // record through the session entity; nothing without a record.
    void BroadcastSettings();
    // The player object (kept, else the table's) has a transport connection:
    // never on this platform.
    bool HasConnection() const { return GetConnection() != nullptr; }
    tPXComm::tConnection* GetConnection() const
    {
        const tTWGamer* p = Player();
        return m_state == kTaken && p ? p->connection : nullptr;
    }
    // The kept, else the table's, player object is one of the list's.
    bool IsPlayerInList(tTWGamer* const* list, int32_t count) const;

private:
    tTWGamer* Player() const { return m_player ? m_player : GetTablePlayer(); }

    static tTWGamer* s_tablePlayers[kCount];
    static int32_t s_playerIds[kCount];

    int32_t m_index;
    int32_t m_value = 0;
    int32_t m_state = kFree;
    tTWControllerSlot* m_record = nullptr;
    uint8_t m_ownsRecord = 0;
    uint8_t m_local = 1;
    uint8_t m_ready = 0;
    tTWGamer* m_player = nullptr;
};
