#pragma once
// The golfer's states for a shot taken on this machine: from the turn the
// game gives it to the end of the shot. Singletons shared by every golfer;
// the values of the shot in play live on the golfer.

#include "Game/Golfer/TWGolfer.h"

#define TW_GOLFER_STATE(Name)                                              \
    class tTWGolferEntityState_##Name : public tTWGolferState {             \
    public:                                                                \
        static tTWGolferEntityState_##Name* GetInstance();                 \
        const char* GetName() const override { return #Name; }             \
        void Enter(tTWGolferEntity* golfer) override;                      \
        void Exit(tTWGolferEntity* golfer) override;                       \
        void Update(tTWGolferEntity* golfer, float dt) override;           \
        bool HandleMessage(tTWGolferEntity* golfer, tCGHash id, void* data) override; \
    };

TW_GOLFER_STATE(Waiting)
TW_GOLFER_STATE(StartShot)
TW_GOLFER_STATE(PreShotAnim)
TW_GOLFER_STATE(TakeShot)
TW_GOLFER_STATE(WatchShot)
TW_GOLFER_STATE(MidShotAnim)
TW_GOLFER_STATE(ShotFinished)
TW_GOLFER_STATE(PostShotAnim)
TW_GOLFER_STATE(EndOfShot)
TW_GOLFER_STATE(KickedOut)
TW_GOLFER_STATE(Fade)

// TW_GOLFER_STATE stays defined for the replay states (TWGolferReplayStates.h).

// Animation time left below which the golfer's animated states move on, ms.
constexpr float kTWGolferAnimLeadMs = 500.0f;
// Horizontal distance beyond which a flight earns the mid-shot reaction.
constexpr float kTWGolferMidShotDistance = 10972.8f;
