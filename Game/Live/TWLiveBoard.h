#pragma once
// The online service's leaderboards as the live leaderboard component uses
// them: a board object made by the service's factory, and the write and read
// operations started on it. This platform's factory makes no board.

#include "Game/Live/TWLive.h"

#include <cstdint>

// One value of a leaderboard row: the service's property id and its width.
struct tTWLiveBoardColumn {
    int32_t propertyId = 0;
    int32_t bits = 32;  // 32, or 64 (sign-extended)
    int64_t value = 0;
};

// A write or read started on a board; the caller polls it until done.
class tTWLiveBoardOperation {
public:
    virtual ~tTWLiveBoardOperation() = default;
    virtual bool IsDone() const = 0;
    // Read results, once done.
    virtual int32_t GetRowCount() const { return 0; }
    virtual int64_t GetValue(int32_t row, int32_t column) const
    {
        (void)row;
        (void)column;
        return 0;
    }
    virtual int32_t GetRank(int32_t row) const
    {
        (void)row;
        return 0;
    }
    virtual tTWGamer* GetPlayer(int32_t row) const
    {
        (void)row;
        return nullptr;
    }
};

class tTWLiveBoard {
public:
    static constexpr int32_t kColumns = 10;

    virtual ~tTWLiveBoard() = default;
    // Starts writing the columns for a player of the session; result 0 means
    // the write runs. The operation belongs to the caller.
    virtual tTWLiveBoardOperation* StartWrite(void* session, void* playerEntry, int32_t playerId,
                                              const tTWLiveBoardColumn (&columns)[kColumns], int32_t& result) = 0;
    // Starts reading rowCount rows from firstRank in a view (0 all, 1 the
    // player's neighbours, 2 friends); null when no read starts.
    virtual tTWLiveBoardOperation* StartRead(int32_t firstRank, int32_t rowCount, tTWGamer* player, int32_t view,
                                             const tTWLiveBoardColumn (&columns)[kColumns]) = 0;
};

// The session handle the service hands over with "MSG_LIVE_SESSION_CONNECTED".
class tTWLiveSession {
public:
    virtual ~tTWLiveSession() = default;
    // The session's entry for a player; null when the player is not in it.
    virtual void* GetPlayerEntry(int32_t playerId) = 0;
};

// The service's board factory; this platform's answers null. Tests put in
// their own (null restores the platform's).
using tTWLiveBoardFactory = tTWLiveBoard* (*)(int32_t boardId, int32_t columnCount);
tTWLiveBoard* TWLive_CreateBoard(int32_t boardId, int32_t columnCount);
void TWLive_SetBoardFactory(tTWLiveBoardFactory factory);
