#pragma once
// tTWLiveCommsComponent: the comms component of a session played across
// machines. It keeps the message registry and handlers of its base but sends
// each message to the other players' machines as a named command of the
// engine's command layer, and delivers a message on this machine when its
// command arrives. The session is a star around the host: a client sends
// only to the host; the host sends to every other player and passes on to
// everybody the messages whose mode is 2. A session entity that carries it
// adds it in the local comms component's place. Main thread only.

#include "Game/Network/TWCommsComponent.h"
#include "Game/Network/TWNetBuffer.h"

#include "PXComm.h"

#include <memory>
#include <vector>

class tTWSessionSlot;
class tTWSessionComponent;
struct tTWGamer;

class tTWLiveCommsComponent : public tTWCommsComponent {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWLiveCommsComponent"); }
    bool IsFamily(tCGHash id) const override { return id == GetTypeName() || tTWCommsComponent::IsFamily(id); }
    void GetFamilyId(tCGHash& out) const override { out = GetTypeName(); }

    static constexpr float kTimeoutMs = 8000.0f;

    // A message's record as it goes out: written once and shared by the
    // copies for every player it is sent to, with the command that carries
    // it (by the message's name, both flags set, the payload the record).
    struct tOutgoingRecord {
        explicit tOutgoingRecord(uint32_t capacity);
        tTWNetBuffer buffer;
        tPXComm::tCommand command;
        // The message whose name the command carries.
        const tTWNetMessage* namedFor = nullptr;
        tCGHash nameId;
        uint32_t users = 0;  // pending copies still holding it
    };

    // One outgoing copy of a message for one player.
    struct tPendingMessage {
        tOutgoingRecord* record = nullptr;
        tTWSessionSlot* target = nullptr;
        float timeLeft = kTimeoutMs;  // milliseconds
        tTWSendCompletion completion = nullptr;
        void* userData = nullptr;

        const tTWNetBuffer& Buffer() const { return record->buffer; }
        const tPXIndex& Name() const { return record->command.header.name; }
    };

    explicit tTWLiveCommsComponent(tCGEntity* owner);
    // Destroys every pending record, then the registered messages.
    ~tTWLiveCommsComponent() override;

    bool HandleEvent(tCGHash id, void* data) override { return tTWCommsComponent::HandleEvent(id, data); }
    // The base's registration, and a command handler for the message's name
    // that the message owns.
    void RegisterMessage(tTWNetMessage* message) override;
    // To the host from a client; to every taken remote slot from the host,
    // the record written once for all of them. Nothing is delivered on this
    // machine. A host alone reports true at
    // once; with no host slot nothing is sent and the completion is not
    // called (false).
    bool Send(tCGHash id, void* data, tTWSendCompletion completion, void* userData) override;
    // Queues one pending copy of the message for the target slot. A message
    // sent to several players reports once, through the copy made last.
    virtual void SendTo(tCGHash id, tTWSessionSlot* target, const void* data, tTWSendCompletion completion,
                        void* userData);
    // Advances every pending copy once: sent when its slot is connected,
    // false when its player left or after 8000 ms.
    void Update(float seconds);
    // One command straight onto the player's connection; nothing when the
    // player is offline or has none.
    static void SendRaw(tTWGamer* player, const char* name, const void* data, uint32_t size);

    size_t GetPendingCount() const { return m_pending.size(); }
    // Valid until the next send or update.
    const tPendingMessage* GetPending(size_t i) const { return i < m_pending.size() ? &m_pending[i] : nullptr; }

    // The command layer's handler of a registered message's commands.
    void Receive(tPXComm::tCommand* command, tTWNetMessage* message);

private:
    tTWSessionComponent* Session() const;

    // A record of the message holding the data, from the spare ones when
    // one of its size is at hand; null when the message is not registered.
    tOutgoingRecord* MakeRecord(tTWNetMessage* message, const void* data);
    // One pending copy of the record for the target.
    void Queue(tOutgoingRecord* record, tTWSessionSlot* target, tTWSendCompletion completion, void* userData);
    // A copy is over: its record goes back to the spare ones once no copy
    // holds it.
    void ReleaseRecord(tOutgoingRecord* record);

    std::vector<tPendingMessage> m_pending;
    // Records that went out, kept for the next ones of their size.
    static constexpr size_t kSpareRecords = 16;
    std::vector<std::unique_ptr<tOutgoingRecord>> m_spare;
};
