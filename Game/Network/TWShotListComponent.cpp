#include "Game/Network/TWShotListComponent.h"

#include "Game/Network/TWCommsComponent.h"

tTWShotListComponent::tTWShotListComponent(tCGEntity* owner) : tCGComponentFamily<tTWShotListComponent>(owner)
{
    if (tTWCommsComponent* comms = tTWCommsComponent::Get()) {
        m_message = new tTWNetMessageGeneric<tTWShotInstance>(kMessageName, owner, 2);
        comms->RegisterMessage(m_message);
    }
}

tTWShotListComponent::~tTWShotListComponent()
{
    // The comms component may have replaced or destroyed the message since.
    tTWCommsComponent* comms = tTWCommsComponent::Get();
    if (m_message && comms && comms->FindMessage(tCGHash(kMessageName)) == m_message)
        comms->UnregisterMessage(m_message);
}

bool tTWShotListComponent::SendShot(const tTWShotInstance& shot)
{
    tTWCommsComponent* comms = tTWCommsComponent::Get();
    return comms && comms->Send(tCGHash(kMessageName), const_cast<tTWShotInstance*>(&shot), nullptr, nullptr);
}

bool tTWShotListComponent::HandleEvent(tCGHash id, void* data)
{
    if (id != tCGHash(kMessageName) || !data)
        return false;
    m_received.push_back(*static_cast<const tTWShotInstance*>(data));
    return true;
}
