// Arbitrary bytes arriving as the command of each message the session
// registers, at a host and at a client live comms component over local
// connections: the first byte picks the message and the side. Whatever
// arrives must leave every pending copy of a size the message allows, and a
// client never passes anything on.

#include "CoreGame/Code/CGEntity.h"
#include "Game/Network/TWLiveCommsComponent.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "../tests/PXLib/PXComm/PXCommFakes.h"

#include <cstddef>
#include <cstdint>

namespace {

const char* const kLiveFuzzNames[] = {
    "MSG_NETWORK_PLAYER_SETTINGS",  "MSG_NETWORK_GAME_SETTINGS", "MSG_NETWORK_PLAYER_ALLOCATION",
    "MSG_NETWORK_REQUEST_ALLOCATION", "MSG_PLAYER_QUITTING",     "MSG_NETWORK_PLAYER_KICK_REQUEST",
};
constexpr int kLiveFuzzCount = 6;

struct tLiveFuzzSide {
    tCGEntity* entity = nullptr;
    tTWSessionComponent* session = nullptr;
    tTWLiveCommsComponent* comms = nullptr;
    tTWGamer players[4];
    comm_test::tKeptConnection connections[4];
};

template <class T>
void LiveFuzzRegister(tTWLiveCommsComponent* comms, const char* name, tCGEntity* owner, int32_t mode)
{
    comms->RegisterMessage(new tTWNetMessageGeneric<T>(name, owner, mode));
}

// One side's session entity: a host (slot 0 here, 1 and 2 remote) or a
// client (slot 0 the remote host, slot 1 here). Both register the same
// names; the command layer runs the newest handler of a name, so each input
// builds the side it needs afresh.
tLiveFuzzSide* LiveFuzzMake(bool host)
{
    auto* side = new tLiveFuzzSide;
    side->entity = new tCGEntity(tCGHash("TWSessionEntity"));
    side->session = side->entity->GetOrCreateComponent<tTWSessionComponent>();
    side->comms = new tTWLiveCommsComponent(side->entity);
    side->entity->AddComponent<tTWCommsComponent>(side->comms);
    LiveFuzzRegister<tTWMessagePlayerSettings>(side->comms, kLiveFuzzNames[0], side->entity, 2);
    LiveFuzzRegister<tTWGameSettings>(side->comms, kLiveFuzzNames[1], side->entity, 1);
    LiveFuzzRegister<tTWMessagePlayerAllocation>(side->comms, kLiveFuzzNames[2], side->entity, 1);
    LiveFuzzRegister<tTWMessagePlayerAllocationRequest>(side->comms, kLiveFuzzNames[3], side->entity, 0);
    LiveFuzzRegister<tTWMessagePlayerQuitting>(side->comms, kLiveFuzzNames[4], side->entity, 0);
    LiveFuzzRegister<tTWMessagePlayerKickRequest>(side->comms, kLiveFuzzNames[5], side->entity, 1);
    static tTWControllerSlot record;
    for (int i = 0; i < 3; ++i) {
        side->players[i].connection = &side->connections[i];
        const bool local = host ? i == 0 : i == 1;
        side->session->JoinSlot(i, &side->players[i], local ? &record : nullptr, false);
    }
    return side;
}

void LiveFuzzDelete(tLiveFuzzSide* side)
{
    side->session->Reset();
    side->entity->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    delete side;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int which = data[0] % kLiveFuzzCount;
    const bool host = (data[0] / kLiveFuzzCount) % 2 == 0;
    tLiveFuzzSide* side = LiveFuzzMake(host);
    tPXComm::tCommand command(kLiveFuzzNames[which], const_cast<uint8_t*>(data + 1), int32_t(size - 1), false, true,
                              true);
    command.connection = &side->connections[0];
    tPXComm::tCommandHandler* handler = tPXComm::tCommandHandler::Find(command.header.name);
    if (!handler)
        __builtin_trap();
    handler->Call(&command);
    tTWNetMessage* message = side->comms->FindMessage(tCGHash(kLiveFuzzNames[which]));
    for (size_t i = 0; i < side->comms->GetPendingCount(); ++i) {
        const auto* pending = side->comms->GetPending(i);
        if (!host || pending->Buffer().Remaining() != message->GetPayloadSize() || message->GetMode() != 2)
            __builtin_trap();
    }
    side->comms->Update(0.0f);
    for (auto& connection : side->connections)
        for (const auto& sent : connection.sent)
            if (sent.payload.size() != message->GetPayloadSize())
                __builtin_trap();
    LiveFuzzDelete(side);
    return 0;
}
