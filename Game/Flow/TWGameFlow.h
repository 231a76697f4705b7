#pragma once
// Game flow as the game main and its services use it, until the game flow
// itself is built: the frame-rate step, the world fade, the advert entity,
// the game entity with its online turn timer, and the game's state objects.
// The settings entity is Game/Entities/TWSettingsEntity.h.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

template <class T>
class tCGControlItemStateMachine;
class tTWGolferEntity;
class tTWGolferListComponent;
class tTWShotListComponent;
class tTWRoundComponent;

// A state handed to an entity's state machine.
struct tTWState {
    const char* name;
};

// Measures the time since its previous call and publishes the frame rate,
// clamped to 20..60, as the calling thread's step rate.
void TWGame_UpdateFrameRate();

// Whether the swoosh render items draw their trails; the game's swing
// state turns it on, the in-game pause turns it off. Off at start.
void TWGame_SetSwooshItemsShown(bool on);
bool TWGame_GetSwooshItemsShown();

// The fade entity "ENT_FADE": a request covers the screen over four frame
// steps, tells its listener "MSG_FADE_ON" once covered, then clears again
// over as many. Quiet fades play no wipe sound (there is none yet).
float TWWorldEntity_GetFadeAmount();
bool TWWorldEntity_IsFading();
void TWWorldEntity_RequestFade(int32_t flag);
void TWWorldEntity_RequestFade(tCGEntity* listener, bool quiet);
// Forgets the listener when it is the given one (any listener for null).
void TWWorldEntity_ResetFadeRequest(tCGEntity* listener);
// One frame of the fade; the game entity runs it.
void TWWorldEntity_StepFade(float dtMs);

// Cameras by name until the cameras are built: the last one activated is
// current; it has finished once the current golfer's ball rests.
void TWCamera_Activate(const char* name);
const char* TWCamera_GetCurrentName();
bool TWCamera_IsCurrentFinished();

class tTWAdvertEntity : public tCGEntity {
public:
    static tTWAdvertEntity* Get();
    static tTWAdvertEntity* Find();
    static void SetActive(int32_t on);
    static void Start();
    static void Shutdown();
    bool IsActive() const { return m_active; }

private:
    explicit tTWAdvertEntity(tCGHash name) : tCGEntity(name) {}
    bool m_active = false;
};

class tTWGameEntity : public tCGEntity {
public:
    explicit tTWGameEntity(tCGHash name);
    ~tTWGameEntity() override;
    static tTWGameEntity* Get();
    // "MSG_SHOT_FINISHED" (data: the golfer) ends the golfer's turn.
    bool HandleMessage(tCGHash id, void* data) override;
    int32_t GetShotsFinished() const { return m_shotsFinished; }
    static tTWGolferEntity* GetCurrentGolfer(tTWGameEntity* game);
    static void SetState(tTWGameEntity* game, const tTWState* state);
    static uint8_t IsTurnTimerExpired(tTWGameEntity* game);

    // The golfer list (created with the entity when a session exists).
    tTWGolferListComponent* GetGolferList() const;
    tTWShotListComponent* GetShotList() const;
    tTWRoundComponent* GetRound() const;
    // The round's flow: StartHole, NextShot, TakeLocalShot, GotoNextHole,
    // then RoundOver; fly-by, scoreboard, replays of received shots and
    // waiting for another machine's shot come with the game flow.
    const char* GetFlowStateName() const;
    // The player's skip and replay inputs this frame (the current golfer's
    // input: skip BUTTON6, replay BUTTON2) and skip held; all false while
    // the fade covers the screen. Tests may force them.
    static bool IsSkipPressed();
    static bool IsReplayPressed();
    static bool IsSkipHeld();
    static void BeginScoreboardSync();
    static void EndScoreboardSync();
    // While on, the control components of the game's entities keep running
    // with the game paused.
    static void SetRunWhilePaused(bool on);
    static bool GetRunWhilePaused();
    // Set while a swing is under way (the swoosh items draw).
    static void SetSwinging(bool on);
    static bool IsSwinging();
    uint8_t m_forceSkip = 0;
    uint8_t m_forceReplay = 0;
    uint8_t m_forceSkipHeld = 0;
    uint8_t m_scoreboardSync = 0;
    int32_t m_shotsFinished = 0;
    tCGControlItemStateMachine<tTWGameEntity>* m_flow = nullptr;  // the round's flow
    static void SetReturnToCourseSelection(tTWGameEntity* game, uint8_t value);

    bool IsTurnTimerEnabled() const { return m_timerEnabled != 0; }
    void AdvanceTurnTimer(float ms);
    float GetTurnTimeLeft() const;
    float GetGraceElapsed() const { return m_graceElapsed; }
    bool IsGraceRunning() const { return m_graceRunning != 0; }
    bool IsTurnTimerOut() const;
    void SetTurnTimerExpired(uint8_t value) { m_expired = value; }
    const tTWState* GetState() const { return m_state; }

    // What the round, card and shot-list components answer about the hole
    // being played (set by the game flow; tests set them directly).
    tTWGolferEntity* m_currentGolfer = nullptr;
    int32_t m_otherGolfersWithStrokes = 0;
    int32_t m_receivedShots = 0;
    uint8_t m_roundOver = 0;
    uint8_t m_timerEnabled = 0;
    float m_elapsed = 0.0f;
    uint8_t m_graceRunning = 0;
    float m_graceElapsed = 0.0f;
    uint8_t m_expired = 0;
    uint8_t m_returnToCourseSelection = 0;
    const tTWState* m_state = nullptr;
};

class tTWGameEntityState_Kicked {
public:
    static const tTWState* GetInstance();
};
