/*
 * Keeps the game's shots and exchanges them with the other machines. A local shot is copied into
 * the list and sent through comms; an arriving one comes in through HandleEvent, is checked
 * against the roster and listed as received. Flags on the records tell local copies from received
 * shots, and the queries filter on them. Records are held by unique pointer, so their addresses
 * stay the same while the list grows.
 */
#include "Game/Network/TWShotListComponent.h"

#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundGolfer.h"
#include "Game/Network/TWCommsComponent.h"
#include "Game/Network/TWSessionComponent.h"

tTWShotListComponent::tTWShotListComponent(tCGEntity* owner, tTWRoundRoster* golfers)
    : tCGComponentFamily<tTWShotListComponent>(owner), m_golfers(golfers)
{
    // Without comms the message pointer stays null, and the destructor then has nothing to
    // unregister.
    if (tTWCommsComponent* comms = tTWCommsComponent::Get()) {
        m_message = new tTWNetMessageGeneric<tTWShotInstance>(kMessageName, owner, 2);
        comms->RegisterMessage(m_message);
    }
}

tTWShotListComponent::~tTWShotListComponent()
{
    // The comms component may have replaced or destroyed the message since.
    tTWCommsComponent* comms = tTWCommsComponent::Get();
    // Comparing the pointer found under the name makes sure that a replacement registered by
    // someone else stays in place.
    if (m_message && comms && comms->FindMessage(tCGHash(kMessageName)) == m_message)
        comms->UnregisterMessage(m_message);
    m_message = nullptr;
}

void tTWShotListComponent::AddLocalShot(tTWShotInstance& record)
{
    if (record.HasFlag(tTWShotInstance::kFlagListed))
        return;
    // Marking the caller's record before copying makes a second call with it return early, and
    // gives the copy the same flags.
    record.SetFlag(tTWShotInstance::kFlagListed | tTWShotInstance::kFlagSent);
    auto copy = std::make_unique<tTWShotInstance>(record);
    copy->SetFlag(tTWShotInstance::kFlagLocalCopy);
    tTWShotInstance* listed = copy.get();
    m_shots.push_back(std::move(copy));
    // Without a session the shot is still listed. The counter goes up for each attempt, whatever
    // Send returns.
    if (tTWSessionComponent::Get()) {
        if (tTWCommsComponent* comms = tTWCommsComponent::Get()) {
            ++m_sent;
            // Delivery may come straight back here; send a copy so the
            // listed record is never read while the list grows.
            tTWShotInstance out(*listed);
            comms->Send(tCGHash(kMessageName), &out, nullptr, nullptr);
        }
    }
}

void tTWShotListComponent::AddReceivedShot(const tTWShotInstance& record)
{
    if (!m_golfers || !record.IsValidReceived())
        return;
    tTWRoundGolfer* golfer = m_golfers->FindByIndex(record.m_golfer);
    if (!golfer)
        return;
    if (golfer->IsLocalHuman())
        return;  // this machine's own shot, back through the host
    // A computer golfer passes without this test, so its shots are accepted even with no session.
    if (golfer->IsHuman() && (!tTWSessionComponent::Get() || !golfer->HasSessionSlot()))
        return;
    auto copy = std::make_unique<tTWShotInstance>(record);
    // The sender transmits its listed copy with the local-copy and sent flags still set. They must
    // be cleared here, or FindReceivedShot and CountReceivedShots would skip the shot.
    copy->SetFlag(tTWShotInstance::kFlagListed | tTWShotInstance::kFlagReceived);
    copy->ClearFlag(tTWShotInstance::kFlagLocalCopy | tTWShotInstance::kFlagSent);
    m_shots.push_back(std::move(copy));
}

bool tTWShotListComponent::HandleEvent(tCGHash id, void* data)
{
    if (id != tCGHash(kMessageName))
        return false;
    if (data)
        AddReceivedShot(*static_cast<const tTWShotInstance*>(data));
    return true;
}

tTWShotInstance* tTWShotListComponent::FindReceivedShot(int32_t golferIndex, int32_t hole)
{
    // The list is in order of arrival, so the oldest match is returned. The pointer belongs to the
    // list and dies when the shot is removed.
    for (auto& shot : m_shots)
        if (!shot->HasFlag(tTWShotInstance::kFlagLocalCopy) && shot->m_golfer == golferIndex &&
            (hole == -1 || shot->m_hole == hole))
            return shot.get();
    return nullptr;
}

bool tTWShotListComponent::HasHoledShot(int32_t golferIndex, int32_t hole) const
{
    for (const auto& shot : m_shots)
        if (shot->m_golfer == golferIndex && shot->m_hole == hole && shot->HasFlag(tTWShotInstance::kFlagHoled))
            return true;
    return false;
}

int32_t tTWShotListComponent::CountReceivedShots(int32_t hole) const
{
    int32_t count = 0;
    for (const auto& shot : m_shots) {
        if (shot->m_hole != hole || !shot->HasFlag(tTWShotInstance::kFlagReceived) ||
            shot->HasFlag(tTWShotInstance::kFlagLocalCopy))
            continue;
        tTWRoundGolfer* golfer = m_golfers ? m_golfers->FindByIndex(shot->m_golfer) : nullptr;
        tTWGolferCardComponent* card = golfer ? golfer->GetCard() : nullptr;
        // A golfer without a card counts as not finished; a shot whose golfer is not in the roster
        // is not counted.
        if (golfer && !(card && card->IsHoleFinished()))
            ++count;
    }
    return count;
}

void tTWShotListComponent::RemoveShotsOf(int32_t golferIndex)
{
    std::erase_if(m_shots, [golferIndex](const auto& shot) { return shot->m_golfer == golferIndex; });
}
