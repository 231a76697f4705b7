/*
 * Keeps the session's messages by name and turns a send into an immediate event on the message's
 * owner entity. A send looks its name up in the registry, raises the event on the owner and
 * reports to the completion before it returns. An event that reaches this component itself goes to
 * the handler map instead, which is independent of the registry. The registry owns its messages,
 * so a pointer is dead once its message is replaced, unregistered or destroyed with the component.
 */
#include "Game/Network/TWCommsComponent.h"

#include "CoreGame/Code/CGEntity.h"

#include <algorithm>

tTWCommsComponent::tTWCommsComponent(tCGEntity* owner) : tCGComponentFamily<tTWCommsComponent>(owner) {}

tTWCommsComponent::~tTWCommsComponent()
{
    for (tTWNetMessage* message : m_registry)
        delete message;
    m_registry.clear();
}

tTWCommsComponent* tTWCommsComponent::Get()
{
    return FindByEntityName(tCGHash("TWSessionEntity"));
}

bool tTWCommsComponent::HandleEvent(tCGHash id, void* data)
{
    const auto it = m_handlers.find(id);
    return it != m_handlers.end() && it->second(data);
}

void tTWCommsComponent::RegisterMessage(tTWNetMessage* message)
{
    if (!message)
        return;
    for (tTWNetMessage*& entry : m_registry) {
        if (entry->GetNameId() == message->GetNameId()) {
            // Registering the same object again must not delete it, since the entry goes on
            // pointing to it.
            if (entry != message)
                delete entry;
            entry = message;
            return;
        }
    }
    m_registry.push_back(message);
}

void tTWCommsComponent::UnregisterMessage(tTWNetMessage* message)
{
    const auto it = std::find(m_registry.begin(), m_registry.end(), message);
    if (it == m_registry.end())
        return;
    m_registry.erase(it);
    delete message;
}

void tTWCommsComponent::SetMessageHandler(tCGHash id, tTWMessageHandler handler)
{
    if (handler)
        m_handlers[id] = handler;
    else
        m_handlers.erase(id);
}

bool tTWCommsComponent::Send(tCGHash id, void* data, tTWSendCompletion completion, void* userData)
{
    const bool delivered = TWComms_DeliverLocally(FindMessage(id), data);
    // Runs inside this call and also after a failed delivery, so the sender hears of both
    // outcomes.
    if (completion)
        completion(delivered, userData);
    return delivered;
}

tTWNetMessage* tTWCommsComponent::FindMessage(tCGHash id) const
{
    for (tTWNetMessage* message : m_registry)
        if (message->GetNameId() == id)
            return message;
    return nullptr;
}

bool TWComms_DeliverLocally(tTWNetMessage* message, void* data)
{
    // Every sender registers first; a name that never was is refused here
    // rather than followed to nothing.
    if (!message)
        return false;
    tCGEntity* owner = message->GetOwnerEntity();
    if (!owner)
        return false;
    owner->SendEvent(message->GetNameId(), data);
    return true;
}
