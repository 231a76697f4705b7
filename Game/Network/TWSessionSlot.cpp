/*
 * Keeps one player position of the session, together with its entries in two tables shared by all
 * slots. Join fills the slot and the tables, Clear empties both, and Leave and SetLeft build on
 * Clear. The settings record is either an owned copy or a borrowed pointer, and the ownership flag
 * decides whether it is deleted.
 */
#include "Game/Network/TWSessionSlot.h"

#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionEntity.h"

#include "PXDebug.h"

tTWGamer* tTWSessionSlot::s_tablePlayers[kCount] = {};
int32_t tTWSessionSlot::s_playerIds[kCount] = {};

// The index is used for the shared tables without further checks, so it is forced into range here:
// 4 or -1 becomes 0.
tTWSessionSlot::tTWSessionSlot(int32_t index) : m_index(index >= 0 && index < kCount ? index : 0)
{
    Clear();
}

bool tTWSessionSlot::Join(tTWGamer* player, int32_t value, bool keepNoPlayer, const tTWControllerSlot* record,
                          bool copy)
{
    m_local = record ? 1 : 0;
    m_state = kTaken;
    m_value = value;
    s_tablePlayers[m_index] = player;
    m_player = keepNoPlayer ? nullptr : player;

    tTWGamer* p = Player();
    // Id 0 is published when there is no player, or when the player is offline and not signed in;
    // joined is then left untouched.
    if (!p || (!p->IsSignedIn(1) && p->IsOffline())) {
        s_playerIds[m_index] = 0;
    } else {
        s_playerIds[m_index] = p->GetId();
        p->joined = 1;
    }

    if (!record)
        return true;
    if (m_ownsRecord)
        delete m_record;
    m_record = nullptr;
    m_ownsRecord = 0;
    if (copy) {
        m_record = new tTWControllerSlot(*record);
        m_ownsRecord = 1;
    } else {
        m_record = const_cast<tTWControllerSlot*>(record);
    }
    return true;
}

void tTWSessionSlot::Clear()
{
    if (m_ownsRecord)
        delete m_record;
    m_record = nullptr;
    s_playerIds[m_index] = 0;
    s_tablePlayers[m_index] = nullptr;
    m_player = nullptr;
    m_value = 0;
    m_state = kFree;
    m_ownsRecord = 0;
    m_local = 1;
    m_ready = 0;
}

void tTWSessionSlot::Leave()
{
    // The player must be looked up before Clear, which wipes both places it can come from.
    tTWGamer* p = Player();
    if (p && m_local)
        p->joined = 0;
    Clear();
}

void tTWSessionSlot::SetLeft()
{
    Leave();
    // Set after Leave, because Clear ends with the state at free.
    m_state = kLeft;
}

void tTWSessionSlot::SetPlayerState(int32_t value)
{
    if (m_player && m_player->IsOffline() && m_player->IsSignedIn(1))
        m_player->SetOnlineState(value);
}

void tTWSessionSlot::SetControllerSlot(const tTWControllerSlot& record)
{
    // A record already present is overwritten in place. If it is borrowed, the caller's own object
    // changes.
    if (!m_record) {
        m_record = new tTWControllerSlot;
        m_ownsRecord = 1;
    }
    *m_record = record;
}

void tTWSessionSlot::BroadcastSettings()
{
    if (!m_record)
        return;
    tTWMessagePlayerSettings message;
    message.m_playerId = GetPlayerId();
    message.m_slot = *m_record;
    PXDebug_Printf("Broadcasting settings update\n");
    tTWSessionEntity::SendMessage(tCGHash("MSG_NETWORK_PLAYER_SETTINGS"), &message, nullptr, nullptr);
}

bool tTWSessionSlot::IsPlayerInList(tTWGamer* const* list, int32_t count) const
{
    tTWGamer* p = Player();
    if (!p || !list)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == p)
            return true;
    return false;
}
