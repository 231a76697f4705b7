#pragma once
// tTWShotListComponent: the game entity's list of shots as the session sees
// it, until the shot list itself is built. It registers
// "MSG_NETWORK_SHOT_INSTANCE" (owner the game entity, re-sent by the host)
// with the session's comms component while it lives, sends one copy of each
// stroke's record, and keeps the records that arrive.

#include "CoreGame/Code/CGComponent.h"
#include "Game/Components/TWShotInstance.h"

#include <vector>

class tTWNetMessage;

class tTWShotListComponent : public tCGComponentFamily<tTWShotListComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWShotListComponent"); }
    static constexpr const char* kMessageName = "MSG_NETWORK_SHOT_INSTANCE";

    explicit tTWShotListComponent(tCGEntity* owner);
    // Unregisters the message when the comms component still holds it.
    ~tTWShotListComponent() override;

    // A stroke ended: its record goes out once. False when it was not
    // delivered.
    bool SendShot(const tTWShotInstance& shot);
    // A shot record arrived: it is kept.
    bool HandleEvent(tCGHash id, void* data) override;

    const std::vector<tTWShotInstance>& GetReceived() const { return m_received; }

private:
    tTWNetMessage* m_message = nullptr;
    std::vector<tTWShotInstance> m_received;
};
