#pragma once
// tTWCommsComponent: the registry of the session's messages and the door
// through which the game sends them. This component delivers every message
// on this machine, to the message's owner entity; one handler function per
// message name can be attached to it.

#include "CoreGame/Code/CGComponent.h"
#include "Game/Network/TWNetMessage.h"

#include "VRMem.h"

#include <map>
#include <vector>

// Takes the payload address; true stops the event's dispatch.
using tTWMessageHandler = bool (*)(void* data);
// Called once a send is over: delivered, and the sender's user data.
using tTWSendCompletion = void (*)(bool delivered, void* userData);

class tTWCommsComponent : public tCGComponentFamily<tTWCommsComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWCommsComponent"); }

    explicit tTWCommsComponent(tCGEntity* owner);
    // Destroys every registered message.
    ~tTWCommsComponent() override;

    // The comms component of the live "TWSessionEntity"; null when none.
    static tTWCommsComponent* Get();

    // Runs the handler attached to id; false without one.
    bool HandleEvent(tCGHash id, void* data) override;

    // Takes ownership. A message of a name already registered replaces (and
    // destroys) the earlier one at its place.
    virtual void RegisterMessage(tTWNetMessage* message);
    // Removes and destroys a registered message; any other pointer is left
    // alone.
    virtual void UnregisterMessage(tTWNetMessage* message);
    // Null clears the handler.
    virtual void SetMessageHandler(tCGHash id, tTWMessageHandler handler);
    // Delivers data under the message registered as id and tells the
    // completion, when given, whether it was delivered. A name never
    // registered or a dead owner delivers nothing: false.
    virtual bool Send(tCGHash id, void* data, tTWSendCompletion completion, void* userData);

    // First registered message of that name; null when none.
    tTWNetMessage* FindMessage(tCGHash id) const;
    size_t GetMessageCount() const { return m_registry.size(); }
    tTWNetMessage* GetMessage(size_t index) const { return index < m_registry.size() ? m_registry[index] : nullptr; }

private:
    std::vector<tTWNetMessage*, tComponentAllocator<tTWNetMessage*>> m_registry;
    std::map<tCGHash, tTWMessageHandler, std::less<tCGHash>, tOrvaneAllocator<std::pair<const tCGHash, tTWMessageHandler>>>
        m_handlers;
};

// Sends the event (the message's name id, data) to the message's owner entity
// on this machine; false when the message or its owner is missing. The
// handlers see the sender's own record, during the call only.
bool TWComms_DeliverLocally(tTWNetMessage* message, void* data);
