#pragma once
// The game entity's states: a function-local singleton per step of play,
// reached through its static accessor, named as its class suffix. A round
// runs StartHole, FlyBy, NextShot and the turn states, GotoNextHole and
// ShowScoreboard; Restart, Restart2 and ExitGame restart and end a game;
// Kicked, LostConnection, ExitOnlineGame and RemoveGolfers answer a session
// losing players. The first states of the other modes wait there.

#include "CoreGame/Code/Control/CGState.h"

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
TW_GAME_STATE(StartTraning);
TW_GAME_STATE(ChallengeStart);
TW_GAME_STATE(TournamentStartHole);

#undef TW_GAME_STATE
