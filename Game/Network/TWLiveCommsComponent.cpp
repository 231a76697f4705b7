#include "Game/Network/TWLiveCommsComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/Live/TWLive.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionComponent.h"

#include "PXDebug.h"

#include <type_traits>

namespace {
// The message's command handler: registered with the command layer under the
// message's name for as long as the message lives.
class tTWLiveCommandHandler : public tTWNetMessage::tCommandHandler {
public:
    tTWLiveCommandHandler(tTWLiveCommsComponent* comms, tTWNetMessage* message)
        : m_comms(comms), m_message(message), m_handler(message->GetNameText(), &Run, this)
    {
    }

    const tPXIndex& Name() const { return m_handler.name; }

private:
    static void Run(tPXComm::tCommand* command, void* userData)
    {
        auto* self = static_cast<tTWLiveCommandHandler*>(userData);
        self->m_comms->Receive(command, self->m_message);
    }

    tTWLiveCommsComponent* m_comms;
    tTWNetMessage* m_message;
    tPXComm::tCommandHandler m_handler;
};

// The message's command name, taken from its handler (named once, when the
// message was registered).
void LiveCommsNameOf(const tTWNetMessage& message, tPXIndex* out)
{
    if (const auto* handler = dynamic_cast<const tTWLiveCommandHandler*>(message.GetCommandHandler()))
        *out = handler->Name();
    else
        out->Set(message.GetNameText());
}

// Runs one pending copy for `elapsed` seconds; true when it is over.
bool LiveCommsTry(tTWLiveCommsComponent::tPendingMessage& p, float elapsed)
{
    p.timeLeft -= elapsed * 1000.0f;
    tTWSessionSlot* target = p.target;
    if (!target || !target->IsTaken()) {
        if (p.completion)
            p.completion(false, p.userData);
        return true;
    }
    if (tPXComm::tConnection* connection = target->GetConnection()) {
        tPXComm::tConnection::Send(connection, p.record->command, true, true, 0);
        if (p.completion)
            p.completion(true, p.userData);
        return true;
    }
    if (p.timeLeft < 0.0f) {
        if (p.completion)
            p.completion(false, p.userData);
        return true;
    }
    return false;
}
} // namespace

// Every session command goes out by its message's name with both flags set;
// the payload stays the record's.
tTWLiveCommsComponent::tOutgoingRecord::tOutgoingRecord(uint32_t capacity)
    : buffer(capacity), command(nullptr, nullptr, 0, false, true, true)
{
}

tTWLiveCommsComponent::tTWLiveCommsComponent(tCGEntity* owner) : tTWCommsComponent(owner) {}

tTWLiveCommsComponent::~tTWLiveCommsComponent()
{
    for (const tPendingMessage& p : m_pending)
        ReleaseRecord(p.record);
    m_pending.clear();
}

tTWSessionComponent* tTWLiveCommsComponent::Session() const
{
    // Looked up on every send, by its family id hashed once. The session
    // component heads its family, so whatever an entity files under that id
    // is one.
    static_assert(std::is_same_v<tTWSessionComponent::tFamily, tTWSessionComponent>);
    static const tCGHash family = tTWSessionComponent::GetFamilyTypeName();
    if (tCGComponent* component = GetEntity() ? GetEntity()->FindComponent(family) : nullptr)
        return static_cast<tTWSessionComponent*>(component);
    return tTWSessionComponent::Get();
}

void tTWLiveCommsComponent::RegisterMessage(tTWNetMessage* message)
{
    if (!message)
        return;
    tTWCommsComponent::RegisterMessage(message);
    message->SetCommandHandler(new tTWLiveCommandHandler(this, message));
}

bool tTWLiveCommsComponent::Send(tCGHash id, void* data, tTWSendCompletion completion, void* userData)
{
    tTWSessionComponent* session = Session();
    const int32_t hostIndex = session ? session->GetHostSlotIndex() : -1;
    tTWSessionSlot* host = hostIndex >= 0 ? session->GetSlot(hostIndex) : nullptr;
    if (!host)
        return false;
    if (!host->IsLocal()) {
        SendTo(id, host, data, completion, userData);
        return true;
    }
    tTWNetMessage* message = FindMessage(id);
    tOutgoingRecord* record = nullptr;
    int32_t sent = 0;
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i) {
        tTWSessionSlot* slot = session->GetSlot(i);
        if (!slot || !slot->IsTaken() || slot->IsLocal())
            continue;
        ++sent;
        if (!message) {
            SendTo(id, slot, data, completion, userData);
            continue;
        }
        if (!record)
            record = MakeRecord(message, data);
        Queue(record, slot, completion, userData);
    }
    if (sent == 0 && completion)
        completion(true, userData);
    return true;
}

void tTWLiveCommsComponent::SendTo(tCGHash id, tTWSessionSlot* target, const void* data, tTWSendCompletion completion,
                                   void* userData)
{
    tTWNetMessage* message = FindMessage(id);
    if (!message || !target) {
        // A name never registered has no record to send.
        if (completion)
            completion(false, userData);
        return;
    }
    Queue(MakeRecord(message, data), target, completion, userData);
}

tTWLiveCommsComponent::tOutgoingRecord* tTWLiveCommsComponent::MakeRecord(tTWNetMessage* message, const void* data)
{
    // A record that went out before is written over when it is of this size.
    const uint32_t size = message->GetPayloadSize();
    tOutgoingRecord* record;
    if (!m_spare.empty() && m_spare.back()->buffer.m_capacity == size) {
        record = m_spare.back().release();
        m_spare.pop_back();
        record->buffer.m_read = record->buffer.m_end = record->buffer.m_start;
    } else {
        record = new tOutgoingRecord(size);
    }
    if (record->namedFor != message || record->nameId != message->GetNameId()) {
        LiveCommsNameOf(*message, &record->command.header.name);
        record->namedFor = message;
        record->nameId = message->GetNameId();
    }
    if (data)
        message->WriteTo(record->buffer, data);
    record->command.SetPayload(record->buffer.m_read, int32_t(record->buffer.Remaining()), false);
    return record;
}

void tTWLiveCommsComponent::Queue(tOutgoingRecord* record, tTWSessionSlot* target, tTWSendCompletion completion,
                                  void* userData)
{
    if (!m_pending.empty()) {
        tPendingMessage& last = m_pending.back();
        if (last.target != target && last.completion == completion && last.userData == userData) {
            last.completion = nullptr;
            last.userData = nullptr;
        }
    }
    ++record->users;
    m_pending.push_back(tPendingMessage{record, target, kTimeoutMs, completion, userData});
}

void tTWLiveCommsComponent::ReleaseRecord(tOutgoingRecord* record)
{
    if (--record->users > 0)
        return;
    if (m_spare.size() < kSpareRecords)
        m_spare.emplace_back(record);
    else
        delete record;
}

void tTWLiveCommsComponent::Update(float seconds)
{
    // A completion may send again: records it appends wait for the next
    // update, and it may grow the list, so each copy is run from a copy.
    const size_t count = m_pending.size();
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        tPendingMessage p = m_pending[i];
        if (LiveCommsTry(p, seconds))
            ReleaseRecord(p.record);
        else
            m_pending[kept++] = p;
    }
    // Records appended during the walk move down behind the ones kept.
    for (size_t i = count; i < m_pending.size(); ++i)
        m_pending[kept++] = m_pending[i];
    m_pending.resize(kept);
}

void tTWLiveCommsComponent::SendRaw(tTWGamer* player, const char* name, const void* data, uint32_t size)
{
    if (!player || player->IsOffline() || !player->connection)
        return;
    tPXComm::tCommand command(name, const_cast<void*>(data), int32_t(size), false, true, true);
    tPXComm::tConnection::Send(player->connection, command, true, true, 0);
}

void tTWLiveCommsComponent::Receive(tPXComm::tCommand* command, tTWNetMessage* message)
{
    if (!command || !message)
        return;
    tTWSessionComponent* session = Session();
    const int32_t hostIndex = session ? session->GetHostSlotIndex() : -1;
    tTWSessionSlot* host = hostIndex >= 0 ? session->GetSlot(hostIndex) : nullptr;
    // Without a session there is nobody to deliver to or pass on to.
    if (!host)
        return;
    const uint32_t size = command->header.payloadSize > 0 ? uint32_t(command->header.payloadSize) : 0;
    tTWNetBuffer view(command->payload, size, size);
    // A command too short for the record would leave the previous contents
    // in the payload: it is dropped.
    if (message->ReadFrom(view) == 0)
        return;
    if (!TWNet_IsRecordSane(message->GetNameId(), message->GetPayload()))
        return;
    if (host->IsLocal() && message->GetMode() == 2) {
        PXDebug_Printf("Forwarding msg\n");
        Send(message->GetNameId(), message->GetPayload(), nullptr, nullptr);
    }
    TWComms_DeliverLocally(message, message->GetPayload());
}
