#pragma once
// The online-service layer as the game uses it: the four local player
// objects, whose answers are those of the platform's players of the same slot
// (PCLive.h), and the service's event lists, to which the session entity
// listens. Nothing on this platform signs a player in online or fires an
// event list.

#include "PXCallBack.h"
#include "PXComm.h"

#include <cstdint>

struct tTWGamer {
    int32_t state = 0;      // online state last handed over (2, 3 or 5)
    uint8_t joined = 0;     // set and cleared by the session slot
    uint8_t ready = 0;      // read by the lobby
    uint8_t onlineSignIn = 0;  // signed in online by a service; never here
    uint8_t offline = 1;    // no connection to the service; always here
    // The transport connection to this player's machine: none on this
    // platform (tests connect players through local connections).
    tPXComm::tConnection* connection = nullptr;

    // The platform player's id: 0 here.
    int32_t GetId() const;
    bool IsOffline() const { return offline != 0; }
    // The platform player's answer: every kind but the online one (1) is
    // signed in.
    bool IsSignedIn(int32_t kind) const;
    // The service's online state; this platform keeps it and does nothing.
    void SetOnlineState(int32_t value) { state = value; }
    // Asks the platform player to show another player's gamer card; this
    // platform shows none.
    void ShowGamerCard(const tTWGamer& other) const;
};
// The local player of pad 0-3; null otherwise.
tTWGamer* TWLive_GetGamer(int32_t index);

// The service's event lists, in this order.
enum tTWLiveEvent : int32_t {
    kTWLiveEvent_UserSignedIn,
    kTWLiveEvent_UserSignedOut,
    kTWLiveEvent_GamerJoinedSession,
    kTWLiveEvent_GamerLeftSession,
    kTWLiveEvent_SessionStarted,
    kTWLiveEvent_SessionEnded,
    kTWLiveEvent_InvitationPending,
    kTWLiveEvent_InvitationAccepted,
    kTWLiveEvent_InvitationReceived,
    kTWLiveEvent_Disconnected,
    kTWLiveEvent_ShowUI,
    kTWLiveEvent_Count
};
// Null for a value outside the enumeration.
tPXCallBackList* TWLive_GetEventList(int32_t event);
