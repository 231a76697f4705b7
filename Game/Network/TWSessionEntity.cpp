/*
 * Sets up the entity that carries the session and routes messages through it in two directions.
 * The constructor publishes the entity in a file-level pointer, creates the components, registers
 * the message types with comms and hooks one callback into the online event lists. That callback
 * turns an event into a message id and offers it to the published entity, while SendMessage hands
 * outgoing data to the comms component. The destructor withdraws the pointer and the hooks.
 */
#include "Game/Network/TWSessionEntity.h"

#include "Game/Live/TWLive.h"
#include "Game/Network/TWLeaderboardComponent.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWGameSettings.h"

#include "PXDebug.h"

namespace {
tTWSessionEntity* g_sessionEntity = nullptr;

// The position in this table is the event number: entry i names the events of list i, so the order
// must follow the event enumeration.
const char* const kEventMessages[kTWLiveEvent_Count] = {
    "MSG_LIVE_USER_SIGN_IN",
    "MSG_LIVE_USER_SIGN_OUT",
    "MSG_LIVE_GAMER_JOINED_SESSION",
    "MSG_LIVE_GAMER_LEFT_SESSION",
    "MSG_LIVE_SESSION_STARTED",
    "MSG_LIVE_SESSION_ENDED",
    "MSG_LIVE_GAME_INVITATION_PENDING",
    "MSG_LIVE_GAME_INVITATION_ACCEPTED",
    "MSG_LIVE_GAME_INVITATION_RECEIVED",
    "MSG_LIVE_DISCONNECTED",
    "MSG_SHOW_UI",
};

// The user data of each list's forwarder: the message id it sends.
const tCGHash kEventIds[kTWLiveEvent_Count] = {
    tCGHash(kEventMessages[0]), tCGHash(kEventMessages[1]), tCGHash(kEventMessages[2]),
    tCGHash(kEventMessages[3]), tCGHash(kEventMessages[4]), tCGHash(kEventMessages[5]),
    tCGHash(kEventMessages[6]), tCGHash(kEventMessages[7]), tCGHash(kEventMessages[8]),
    tCGHash(kEventMessages[9]), tCGHash(kEventMessages[10]),
};

// Returns 0 so the list goes on to its other callbacks.
int32_t ForwardEvent(void* data, void* userData)
{
    PXDebug_Printf("Forwarding msg\n");
    // An event that fires while no entity is published is dropped. The user data is the address of
    // one element of kEventIds.
    if (g_sessionEntity)
        g_sessionEntity->SendEvent(*static_cast<const tCGHash*>(userData), data);
    return 0;
}

template <class T>
void Register(tTWCommsComponent* comms, const char* name, const tCGEntity* owner, int32_t mode)
{
    comms->RegisterMessage(new tTWNetMessageGeneric<T>(name, owner, mode));
}
} // namespace

tTWSessionEntity::tTWSessionEntity(tCGHash name) : tCGEntity(name)
{
    // Published before the components are created, so code run by their constructors can already
    // find the entity through Get.
    g_sessionEntity = this;
    GetOrCreateComponent<tTWSessionComponent>();
    tTWCommsComponent* comms = GetOrCreateComponent<tTWCommsComponent>();
    GetOrCreateComponent<tTWLeaderboardComponent>();

    Register<tTWMessagePlayerSettings>(comms, "MSG_NETWORK_PLAYER_SETTINGS", this, 2);
    Register<tTWGameSettings>(comms, "MSG_NETWORK_GAME_SETTINGS", this, 1);
    Register<tTWMessagePlayerAllocation>(comms, "MSG_NETWORK_PLAYER_ALLOCATION", this, 1);
    Register<tTWMessagePlayerAllocationRequest>(comms, "MSG_NETWORK_REQUEST_ALLOCATION", this, 0);
    Register<tTWMessagePlayerQuitting>(comms, "MSG_PLAYER_QUITTING", this, 0);
    Register<tTWMessagePlayerKickRequest>(comms, "MSG_NETWORK_PLAYER_KICK_REQUEST", this, 1);

    // The id's address is part of the registration, so the destructor has to pass the same list,
    // function and pointer to remove it.
    for (int32_t i = 0; i < kTWLiveEvent_Count; ++i)
        PXCallBack_Add(*TWLive_GetEventList(i), &ForwardEvent, const_cast<tCGHash*>(&kEventIds[i]));
}

tTWSessionEntity::~tTWSessionEntity()
{
    // A later entity may have taken over the pointer; only the current holder clears it.
    if (g_sessionEntity == this)
        g_sessionEntity = nullptr;
    for (int32_t i = 0; i < kTWLiveEvent_Count; ++i)
        PXCallBack_Remove(*TWLive_GetEventList(i), &ForwardEvent, const_cast<tCGHash*>(&kEventIds[i]));
}

bool tTWSessionEntity::HandleMessage(tCGHash, void*)
{
    return false;
}

tTWSessionEntity* tTWSessionEntity::Get()
{
    return g_sessionEntity;
}

bool tTWSessionEntity::SendMessage(tCGHash id, void* data, tTWSendCompletion completion, void* userData)
{
    tTWCommsComponent* comms = g_sessionEntity ? g_sessionEntity->GetComponent<tTWCommsComponent>() : nullptr;
    // Without comms the completion runs at once with false, before this returns, so a caller
    // waiting on it still gets an answer.
    if (!comms) {
        if (completion)
            completion(false, userData);
        return false;
    }
    return comms->Send(id, data, completion, userData);
}

const char* tTWSessionEntity::GetEventMessageName(int32_t event)
{
    return event >= 0 && event < kTWLiveEvent_Count ? kEventMessages[event] : nullptr;
}
