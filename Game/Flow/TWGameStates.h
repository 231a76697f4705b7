#pragma once
// The game entity's states: a function-local singleton per step of play,
// reached through its static accessor, named as its class suffix. A round
// runs StartHole, FlyBy, NextShot and the turn states, GotoNextHole and
// ShowScoreboard; Restart, Restart2 and ExitGame restart and end a game;
// Kicked, LostConnection, ExitOnlineGame and RemoveGolfers answer a session
// losing players. A tournament runs TournamentStartHole, the fly-by,
// TournamentNextShot, TournamentTakeLocalShot and TournamentGotoNextHole per
// hole, its results between holes and its overall results at the end
// (Game/Flow/TWTournamentStates.cpp). A skill challenge runs ChallengeStart,
// ChallengeTypeBegin and ChallengeNextShot with the turn states, a shot each
// per hole, to its result; its match-up plays a match-play round from
// MatchUpStartHole to the same result (Game/Flow/TWChallengeStates.cpp).
// Practice moves the ball anywhere on a hole and browses the holes; training
// repeats a lesson's attempts (Game/Flow/TWPracticeStates.cpp).

#include "CoreGame/Code/Control/CGState.h"

#include "pvector.h"

#include <cstdint>

class tTWGameEntity;

#define TW_GAME_STATE(Name)                                              \
    class tTWGameEntityState_##Name : public tCGState<tTWGameEntity> {   \
    public:                                                              \
        static tTWGameEntityState_##Name* GetInstance();                 \
        const char* GetName() const override { return #Name; }           \
        void Enter(tTWGameEntity* game) override;                        \
        void Exit(tTWGameEntity* game) override;                         \
        void Update(tTWGameEntity* game, float dt) override;             \
        bool HandleMessage(tTWGameEntity* game, tCGHash id, void* data) override; \
    }

TW_GAME_STATE(Transition);
TW_GAME_STATE(StartHole);
TW_GAME_STATE(FlyBy);
TW_GAME_STATE(NextShot);
TW_GAME_STATE(TakeLocalShot);
TW_GAME_STATE(WatchShotInstance);
TW_GAME_STATE(WaitForShot);
TW_GAME_STATE(GotoNextHole);
TW_GAME_STATE(ShowScoreboard);
TW_GAME_STATE(PlayAdvert);
TW_GAME_STATE(Restart);
TW_GAME_STATE(Restart2);
TW_GAME_STATE(ExitGame);
TW_GAME_STATE(ChallengeExitGame);
TW_GAME_STATE(MatchUpExitGame);
TW_GAME_STATE(TournamentExitGame);
TW_GAME_STATE(Kicked);
TW_GAME_STATE(LostConnection);
TW_GAME_STATE(ExitOnlineGame);
TW_GAME_STATE(RemoveGolfers);
TW_GAME_STATE(StartPractice);
TW_GAME_STATE(SetPracticeShotLocation);
TW_GAME_STATE(TakePracticeShot);
TW_GAME_STATE(PrevHole);
TW_GAME_STATE(NextHole);
TW_GAME_STATE(StartTraning);
TW_GAME_STATE(WhachMovie);
TW_GAME_STATE(Train);
TW_GAME_STATE(Finishing);
TW_GAME_STATE(ChallengeStart);
TW_GAME_STATE(TournamentStartHole);
TW_GAME_STATE(ChallengeTypeBegin);
TW_GAME_STATE(ChallengeNextShot);
TW_GAME_STATE(ChallengeTakeLocalShot);
TW_GAME_STATE(ChallengeWaitForShot);
TW_GAME_STATE(ChallengeWatchShotInstance);
TW_GAME_STATE(ChallengeGotoNextHole);
TW_GAME_STATE(ChallengeShowHoleResult);
TW_GAME_STATE(ChallengeShowOverallResult);
TW_GAME_STATE(MatchUpStartHole);
TW_GAME_STATE(MatchUpFlyBy);
TW_GAME_STATE(MatchUpNextShot);
TW_GAME_STATE(MatchUpTakeLocalShot);
TW_GAME_STATE(MatchUpWaitForShot);
TW_GAME_STATE(MatchUpWatchShotInstance);
TW_GAME_STATE(MatchUpGotoNextHole);
TW_GAME_STATE(MatchUpShowScoreboard);
TW_GAME_STATE(TournamentNextShot);
TW_GAME_STATE(TournamentTakeLocalShot);
TW_GAME_STATE(TournamentGotoNextHole);
TW_GAME_STATE(TournamentShowResults);
TW_GAME_STATE(TournamentShowOverallResults);
TW_GAME_STATE(TournamentAwaitLeaderboardAndExit);

#undef TW_GAME_STATE

class tTWGolferEntity;
using tTWGameState = tCGState<tTWGameEntity>;
// The round's turn decision (tTWRoundComponent::tDecision: local shot,
// received shot, awaited shot, hole over, online game over, golfers to
// remove) followed into the mode's state for it. A turn waits for its
// golfer; a hole over flushes the hole's comments; a null state stays.
void TWGameFlow_FollowTurn(tTWGameEntity* game, int32_t decision, tTWGameState* const (&states)[6]);
// Practice: the golfer's previous- or next-hole request (the HUD's buttons
// included) leads to PrevHole or NextHole behind a wipe; true when one did.
bool TWPractice_Browse(tTWGameEntity* game, tTWGolferEntity* golfer);
// Practice: a spot the ball may be played from on the hole (inside the
// boundary, clear of water, not too steep, on the hole's own fairway, in
// no special zone).
bool TWPractice_MayShootFrom(const pvector& point, int32_t hole);
// Training: the entered flag, taken once by the lesson choice's first
// frame, and the lesson's attempt count.
void TWTraining_SetEntered();
void TWTraining_ResetAttempts();
int32_t TWTraining_GetAttempts();
