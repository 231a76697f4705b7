#pragma once
// tTWSessionEntity ("TWSessionEntity"): the one entity that carries the
// session: its session, comms and leaderboard components and the session's
// messages. The online service's events arrive here as named messages,
// offered to the components in turn.

#include "CoreGame/Code/CGEntity.h"
#include "Game/Network/TWCommsComponent.h"

class tTWSessionEntity : public tCGEntity {
public:
    // Creates the components and the six messages and listens to the
    // service's eleven event lists.
    explicit tTWSessionEntity(tCGHash name);
    // Stops listening first, so no event reaches a half-destroyed entity.
    ~tTWSessionEntity() override;

    // Declines every message, so every message reaches the components.
    bool HandleMessage(tCGHash id, void* data) override;

    // The session entity alive now; null when none.
    static tTWSessionEntity* Get();
    // Sends through the session entity's comms component; false without one.
    static bool SendMessage(tCGHash id, void* data, tTWSendCompletion completion, void* userData);

    // The message id each event list is forwarded as, in list order.
    static const char* GetEventMessageName(int32_t event);
};
