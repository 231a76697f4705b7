/*
 * Keeps a session's state, its rules and a fixed array of player slots, all on the local machine.
 * Hosting fills a free slot, marks the session started and stores the rules; ending only changes
 * the state, and Reset returns to idle and clears the slots. Searching, querying and joining found
 * or invited sessions are refused here. Slot methods go through GetSlot, so an index out of range
 * does nothing or fails.
 */
#include "Game/Network/TWSessionComponent.h"

#include "CoreGame/Code/CGEntity.h"

tTWSessionComponent::tTWSessionComponent(tCGEntity* owner) : tCGComponentFamily<tTWSessionComponent>(owner)
{
    for (tTWSessionSlot& slot : m_slots)
        slot.Leave();
}

tTWSessionComponent::~tTWSessionComponent() = default;

tTWSessionComponent* tTWSessionComponent::Get()
{
    return FindByEntityName(tCGHash("TWSessionEntity"));
}

bool tTWSessionComponent::SearchSessions(const tTWGameSettings&, int32_t)
{
    // Returning to idle also makes GetGameSettings answer null, even though the stored rules
    // remain.
    m_state = kIdle;
    return false;
}

bool tTWSessionComponent::JoinInvitedSession(const void*, bool) { return false; }
bool tTWSessionComponent::QuerySession(int32_t) { return false; }
bool tTWSessionComponent::GetFoundSession(int32_t, void*, tTWGameSettings*) { return false; }
int32_t tTWSessionComponent::GetFoundSessionCount() { return 0; }

void tTWSessionComponent::SetGameSettings(const tTWGameSettings& settings)
{
    m_settings = settings;
    m_settingsSet = 1;
}

const tTWGameSettings* tTWSessionComponent::GetGameSettings()
{
    // The rules stay readable while the session is ending. Reset does not erase them; it hides
    // them by leaving these two states.
    if ((m_state == kStarted || m_state == kEnding) && m_settingsSet)
        return &m_settings;
    return nullptr;
}

bool tTWSessionComponent::HostSession(tTWGamer* player, const tTWControllerSlot* record, int32_t, int32_t optionA,
                                      int32_t, const tTWGameSettings& settings, bool copy)
{
    // With no free slot the index is -1, which GetSlot turns into null, so a full session fails
    // before any state changes.
    tTWSessionSlot* slot = GetSlot(GetFirstFreeSlot());
    if (!slot)
        return false;
    slot->Join(player, 0, false, record, copy);
    m_state = kStarted;
    SetGameSettings(settings);
    // The result depends on optionA alone: by this point the slot has been joined and the state is
    // started, whichever value is returned.
    return optionA == 0;
}

bool tTWSessionComponent::JoinFoundSession(int32_t, tTWGamer*, const tTWControllerSlot*, bool) { return false; }

bool tTWSessionComponent::JoinSlot(int32_t index, tTWGamer* player, const tTWControllerSlot* record, bool copy)
{
    tTWSessionSlot* slot = GetSlot(index);
    if (!slot)
        return false;
    // The index is a preference: if slot 1 is occupied and slot 2 is the first free one, the
    // player goes to slot 2. Callers must not assume the requested slot was used. An index out of
    // range fails without this fallback.
    if (!slot->IsFree()) {
        slot = GetSlot(GetFirstFreeSlot());
        if (!slot)
            return false;
    }
    return slot->Join(player, 0, player != nullptr, record, copy);
}

void tTWSessionComponent::EndSession()
{
    m_state = kEnding;
}

void tTWSessionComponent::ClearSlot(int32_t index)
{
    if (tTWSessionSlot* slot = GetSlot(index))
        slot->Clear();
}

void tTWSessionComponent::SetSlotLeft(int32_t index)
{
    if (tTWSessionSlot* slot = GetSlot(index))
        slot->SetLeft();
}

void tTWSessionComponent::SetSlotPlayerState(int32_t index, int32_t value)
{
    if (tTWSessionSlot* slot = GetSlot(index))
        slot->SetPlayerState(value);
}

void tTWSessionComponent::SetSlotReady(int32_t index, uint8_t ready)
{
    if (tTWSessionSlot* slot = GetSlot(index))
        slot->SetReady(ready);
}

void tTWSessionComponent::Reset()
{
    m_state = kIdle;
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i)
        ClearSlot(i);
}

void tTWSessionComponent::Pump(float) {}

int32_t tTWSessionComponent::GetHostSlotIndex()
{
    // The host is taken to be the lowest occupied slot, so the answer can change as slots empty or
    // fill.
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i)
        if (m_slots[i].IsTaken())
            return i;
    return -1;
}

bool tTWSessionComponent::IsSessionActive() { return false; }
bool tTWSessionComponent::IsSessionJoinable() { return false; }
bool tTWSessionComponent::IsSessionLost() { return false; }
void tTWSessionComponent::ClearSessionLost() {}
void tTWSessionComponent::Update() {}

tTWSessionSlot* tTWSessionComponent::GetSlot(int32_t index)
{
    return index >= 0 && index < tTWSessionSlot::kCount ? &m_slots[index] : nullptr;
}

int32_t tTWSessionComponent::GetFirstFreeSlot() const
{
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i)
        if (m_slots[i].IsFree())
            return i;
    return -1;
}

int32_t tTWSessionComponent::CountTakenSlots() const
{
    int32_t n = 0;
    for (const tTWSessionSlot& slot : m_slots)
        n += slot.IsTaken() ? 1 : 0;
    return n;
}

int32_t tTWSessionComponent::FindSlotByPlayerId(int32_t id) const
{
    // Compares the stored id without asking whether the slot is taken; with duplicates, the lowest
    // index wins.
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i)
        if (m_slots[i].GetPlayerId() == id)
            return i;
    return -1;
}
