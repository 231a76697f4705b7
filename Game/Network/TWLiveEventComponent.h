#pragma once
// tTWLiveEventComponent: the online service's events as the game answers
// them: leaving the online screens, asking before a running game is quit for
// an invitation, queuing the session dialogs and setting the players' online
// state. It reads the events the session entity forwards as named messages,
// and "MSG_PLAYER_QUITTING" and "MSG_PLAYER_KICKED". A session entity that
// carries it adds it beside its other components. Main thread only.

#include "CoreGame/Code/CGComponent.h"

#include <cstdint>

class tMLScreen;
struct tTWGamer;

// An invitation the service hands over: the id of the local player it is for.
struct tTWLiveInvitation {
    int32_t recipientId = 0;
};
// A sign-out: the player object it concerns.
struct tTWLiveSignOutEvent {
    const tTWGamer* gamer = nullptr;
    bool Concerns(const tTWGamer* player) const { return player && gamer == player; }
};
// A gamer who left the session: the host-left byte at offset 4, the player
// value at offset 8.
struct tTWLiveGamerLeftEvent {
    uint32_t kind = 0;
    uint8_t hostLeft = 0;
    uint8_t pad[3] = {};
    int32_t player = 0;
};
static_assert(sizeof(tTWLiveGamerLeftEvent) == 12);

class tTWLiveEventComponent : public tCGComponentFamily<tTWLiveEventComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWLiveEventComponent"); }

    explicit tTWLiveEventComponent(tCGEntity* owner) : tCGComponentFamily<tTWLiveEventComponent>(owner) {}

    // Hands every event to OnLiveEvent; never stops the dispatch.
    bool HandleEvent(tCGHash id, void* data) override;
    // Runs the reaction of the first event name that matches id; always false.
    virtual bool OnLiveEvent(tCGHash id, void* data);

    bool IsSessionRunning() const { return m_sessionRunning != 0; }

    // The state value every local slot takes as a session starts: 4 for a
    // network game, else by the game mode.
    static int32_t GetSessionStateValue();
    // The invitation asked about in a running game: yes quits and joins,
    // no only closes the question (1 yes, anything else no).
    static void AnswerInvitationQuestion(int32_t answer);

private:
    void SessionStarted(tTWGamer* player);
    void SignIn(tTWGamer* player);
    void SignOut(const tTWLiveSignOutEvent* event);
    void InvitationAccepted(const tTWLiveInvitation* invitation);
    void Kicked();
    void GamerLeft(const tTWLiveGamerLeftEvent* event);
    void PlayerLeft(int32_t player, bool act);
    void Disconnected();

    uint8_t m_sessionRunning = 0;
};

// A whole screen name of the online front end ("online_menu",
// "onlinelobby_menu", "leaderboards"; letter case aside); false for none.
bool IsOnlineScreen(const tMLScreen* screen);
// An accepted invitation waits for the start screen to pass.
bool TWLive_IsInvitationDeferred();
// The first local player whose id is the invitation's recipient; -1 none.
int32_t FindLocalPlayerForInvitation(const tTWLiveInvitation* invitation);
