#pragma once
// tTWLeaderboardComponent: the game's door to the online leaderboards.
// Requests are asynchronous: each call gives a request id whose state the
// caller polls, or rows reach a callback. This base refuses every request at
// once (id -1, state 2); tTWLiveLeaderboardComponent carries them out
// through the online service.

#include "CoreGame/Code/CGComponent.h"
#include "Game/Live/TWLive.h"

#include <cstdint>

class tTWSessionSlot;

// Ten values e0..e9: e1..e4 the round values, e9 the overall value; on read
// e0 is the row's rank.
struct tTWLeaderboardEntry {
    int32_t e[10] = {};
};
static_assert(sizeof(tTWLeaderboardEntry) == 40);

// callback(request id, row index, row player, entry) -> go on; at the end
// callback(request id, rows delivered, null, null).
using tTWLeaderboardRowFn = bool (*)(int32_t requestId, int32_t row, tTWGamer* player,
                                     const tTWLeaderboardEntry* entry);

class tTWLeaderboardComponent : public tCGComponentFamily<tTWLeaderboardComponent> {
public:
    enum : int32_t { kQueued = 0, kInProgress = 1, kNoRequest = 2 };

    static tCGHash GetTypeName() { return tCGHash("tTWLeaderboardComponent"); }

    explicit tTWLeaderboardComponent(tCGEntity* owner) : tCGComponentFamily<tTWLeaderboardComponent>(owner) {}

    // The leaderboard component of the live "TWSessionEntity"; null when none.
    static tTWLeaderboardComponent* Get();

    virtual int32_t WriteEntry(tTWSessionSlot* slot, int32_t boardId, const tTWLeaderboardEntry& entry);
    virtual int32_t ReadRows(tTWGamer* player, int32_t boardId, int32_t view, tTWLeaderboardRowFn callback,
                             int32_t rowCount, int32_t firstRank);
    virtual int32_t GetRequestState(int32_t requestId);
    virtual void CancelRequest(int32_t requestId);
    virtual void CancelAll();
    virtual int32_t GetPendingCount();
    virtual void Update(float seconds);
};
