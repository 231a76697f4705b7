#pragma once
// What the round and the shot list read and drive of the golfers: each
// golfer (tTWRoundGolfer, implemented by the golfer entity) and the game's
// golfer list (tTWRoundRoster, implemented by the golfer list). Optional
// operations have quiet defaults.

#include "pvector.h"

#include <cstdint>

class tTWGolferCardComponent;
struct tTWShotInstance;

class tTWRoundGolfer {
public:
    virtual ~tTWRoundGolfer() = default;

    // The golfer's index in the golfer list, as shot records carry it.
    virtual int32_t GetGolferIndex() const = 0;
    virtual bool IsLocal() const = 0;
    virtual bool IsHuman() const = 0;
    bool IsLocalHuman() const { return IsLocal() && IsHuman(); }
    virtual tTWGolferCardComponent* GetCard() = 0;
    // The golfer's current shot record (a received shot is copied into it).
    virtual tTWShotInstance* GetCurrentShot() = 0;

    // The golfer's session slot, and the side (0 or 1) its player settings
    // choose; false without a slot.
    virtual bool HasSessionSlot() const { return true; }
    virtual int32_t GetSideChoice() const { return 0; }

    // The ball.
    virtual bool IsBallInHole() = 0;
    virtual bool IsBallOnGreen() = 0;
    virtual float GetDistanceToPin() = 0;
    virtual pvector GetBallDisplayPosition() { return pvector(); }
    virtual void MoveBallTo(const pvector& position) { (void)position; }

    // The computer golfer's worker takes a hole to plan.
    virtual void QueueHole(int32_t hole, tTWRoundGolfer* partner, bool playsFirst)
    {
        (void)hole;
        (void)partner;
        (void)playsFirst;
    }
    // The local human's save profile hears of the round.
    virtual void OnProfileHoleStarted() {}
    virtual void OnProfileHoleFinished(int32_t strokes, int32_t par)
    {
        (void)strokes;
        (void)par;
    }
    virtual void OnProfileRoundFinished(int32_t totalStrokes) { (void)totalStrokes; }
};

class tTWRoundRoster {
public:
    virtual ~tTWRoundRoster() = default;
    virtual int32_t GetGolferCount() = 0;
    // Null outside 0..count-1.
    virtual tTWRoundGolfer* GetGolfer(int32_t i) = 0;
    // The golfer whose golfer index is `index`; null when none.
    virtual tTWRoundGolfer* FindByIndex(int32_t index)
    {
        for (int32_t i = 0; i < GetGolferCount(); ++i)
            if (tTWRoundGolfer* g = GetGolfer(i); g && g->GetGolferIndex() == index)
                return g;
        return nullptr;
    }
    // The game's answers the round asks before each turn: the network game
    // is over; golfers are waiting to be removed.
    virtual bool IsOnlineGameOver() { return false; }
    virtual int32_t GetRemovalCount() { return 0; }
};
