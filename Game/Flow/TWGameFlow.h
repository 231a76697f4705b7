#pragma once
// The game entity "TWGame": it runs a game on a course through its state
// machine (Game/Flow/TWGameStates.h), owns the round, golfer list and shot
// list, makes the game's cameras and the course view's entities, and asks
// for the screen wipes its state changes hide behind. Also the frame-rate
// step and the swoosh switch.
// The settings entity is Game/Entities/TWSettingsEntity.h.

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Control/CGState.h"
#include "Game/Flow/TWCameraEntity.h"
#include "Game/Flow/TWWorldEntity.h"

#include <cstdint>
#include <vector>

template <class T>
class tCGControlItemStateMachine;
class tTWGolferEntity;
class tTWGolferListComponent;
class tTWShotListComponent;
class tTWRoundComponent;
class tTWGameEntity;

using tTWGameState = tCGState<tTWGameEntity>;

// Measures the time since its previous call and publishes the frame rate,
// clamped to 20..60, as the calling thread's step rate (a first call, or a
// 0 ms frame, counts as 60 per second).
void TWGame_UpdateFrameRate();

// Whether the swoosh render items draw their trails; the game's swing
// state turns it on, the in-game pause turns it off. Off at start.
void TWGame_SetSwooshItemsShown(bool on);
bool TWGame_GetSwooshItemsShown();

// A session notice (a gamer left, the session ended): 76 bytes, the gamer
// id the third word, the player's name from byte 12.
struct tTWSessionNotice {
    uint32_t words[3] = {};
    char name[64] = {};
};
static_assert(sizeof(tTWSessionNotice) == 76);

class tTWGameEntity : public tCGEntity {
public:
    static constexpr int32_t kNoticeRoom = 10;
    static constexpr int32_t kRemovalRoom = 3;

    explicit tTWGameEntity(tCGHash name);
    ~tTWGameEntity() override;
    static tTWGameEntity* Get();
    // "MSG_QUIT_GAME", "MSG_NETWORK_SHOT_INSTANCE", "MSG_RESTART_GAME",
    // "MSG_KICKED"; every message counts "MSG_SHOT_FINISHED" first.
    bool HandleMessage(tCGHash id, void* data) override;

    // State changes: at once, or behind a wipe (the Transition state holds
    // until "MSG_FADE_ON", then enters the pending state).
    static void SetState(tTWGameEntity* game, tTWGameState* state);
    void TransitionTo(tTWGameState* state);
    tTWGameState* GetState() const;
    const char* GetFlowStateName() const;
    tTWGameState* GetPendingState() const { return m_pendingState; }
    void SetStateAfterFlyBy(tTWGameState* state) { m_stateAfterFlyBy = state; }
    tTWGameState* GetStateAfterFlyBy() const { return m_stateAfterFlyBy; }
    // The states entered, oldest first (the last 256), each with the wipe's
    // amount as it was entered.
    struct tStateLogEntry {
        const char* name;
        float wipe;
    };
    const std::vector<tStateLogEntry>& GetStateLog() const { return m_stateLog; }
    // The game's mode and session kind, as the settings were at creation.
    int32_t GetMode() const { return m_mode; }
    bool IsNetworked() const { return m_sessionKind == 2; }

    // The golfer whose turn it is: the round's current golfer (null while
    // it is not in the golfer list), else the one the game set.
    static tTWGolferEntity* GetCurrentGolfer(tTWGameEntity* game);
    tTWGolferListComponent* GetGolferList() const;
    tTWShotListComponent* GetShotList() const;
    tTWRoundComponent* GetRound() const;
    int32_t GetShotsFinished() const { return m_shotsFinished; }

    // The player's skip and replay inputs this frame and skip held; all
    // false while a wipe is on screen. Tests may force them.
    static bool IsSkipPressed();
    static bool IsReplayPressed();
    static bool IsSkipHeld();
    // Skip pressed on any of the eight inputs.
    static bool IsAnySkipPressed();
    static void BeginScoreboardSync();
    static void EndScoreboardSync();
    // Networked games only: the game's entities keep running while paused.
    static void SetRunWhilePaused(bool on);
    static bool GetRunWhilePaused();
    static void SetSwinging(bool on);
    static bool IsSwinging();
    static void SetReturnToCourseSelection(tTWGameEntity* game, uint8_t value);
    static uint8_t IsTurnTimerExpired(tTWGameEntity* game);
    static void UpdateFrameRate() { TWGame_UpdateFrameRate(); }
    void OnGolferAward(tTWGolferEntity*, int32_t) {}

    // Golfer to Waiting, HUD hidden, Restart entered at once.
    void BeginRestart();
    // Opens the scorecard screen once until the HUD clears the request.
    void OpenScorecard();
    bool IsScorecardRequested() const { return m_scorecardRequested != 0; }
    void ClearScorecardRequest() { m_scorecardRequested = 0; }

    // The course's background sound on (a round starts) or off (it ends),
    // at the weather and wind of the game settings.
    void SetAmbienceActive(bool on);
    // The hole's crowd points to the sound manager when the hole changes,
    // and the crowd ambience; once a frame.
    void UpdateCrowdSound();
    void UpdateCrowd();
    bool IsInGame() const { return m_inGame != 0; }
    void SetInGame(bool on) { m_inGame = on ? 1 : 0; }
    // Set while the advert movie plays between holes; the pause stays shut.
    bool IsAdvertPlaying() const { return m_advertPlaying != 0; }
    void SetAdvertPlaying(bool on) { m_advertPlaying = on ? 1 : 0; }
    bool IsQuitRequested() const { return m_quitRequested != 0; }
    bool IsExitRequested() const { return m_exitRequested != 0; }
    void SetExitRequested(bool on)
    {
        if (on && !m_exitRequested)
            ++m_exitCount;
        m_exitRequested = on ? 1 : 0;
    }
    // Times the exit-requested flag was raised (each exit asks one save).
    int32_t GetExitCount() const { return m_exitCount; }
    bool SetHostQuit(bool quit)
    {
        if (quit)
            m_hostQuit = 1;
        return quit;
    }
    bool IsHostLocal() const { return m_hostLocal != 0; }

    // Online bookkeeping (a local session reaches it only through tests).
    bool IsOnlineGameOver() const { return m_onlineGameOver != 0; }
    void SetOnlineGameOver(bool over, bool hostLeft);
    int32_t GetRemovalCount() const { return m_removalCount; }
    bool AddRemoval(const tTWSessionNotice& notice, bool host);
    bool IsRemovedGolfer(const tTWGolferEntity* golfer) const;
    tTWGolferEntity* FindGolferByGamer(const tTWSessionNotice& notice, bool* host) const;
    const tTWSessionNotice& GetRemoval(int32_t i) const { return m_removals[i]; }
    void DropRemovals(int32_t handled);
    void SetNoticesHeld(bool held) { m_noticesHeld = held ? 1 : 0; }
    // Queues a notice for the next update: false when the game is quitting
    // or over, the gamer is queued already, or the queue is full (ten).
    bool QueueGamerLeft(const tTWSessionNotice& notice);
    bool QueueSessionEnded(const tTWSessionNotice& notice);
    int32_t GetQueuedGamersLeft() const { return m_gamerLeftCount; }

    // The turn timer of a networked game.
    bool IsTurnTimerEnabled() const { return m_timerEnabled != 0; }
    void AdvanceTurnTimer(float ms);
    float GetTurnTimeLeft() const;
    float GetGraceElapsed() const { return m_graceElapsed; }
    bool IsGraceRunning() const { return m_graceRunning != 0; }
    bool IsTurnTimerOut() const;
    void SetTurnTimerExpired(uint8_t value) { m_expired = value; }

    void Update(float dt);

    uint8_t m_forceSkip = 0;
    uint8_t m_forceSkipHeld = 0;
    uint8_t m_forceReplay = 0;
    uint8_t m_scoreboardSync = 0;
    float m_scoreboardTimes[2] = {};
    uint8_t m_scoreboardByte = 0;
    int32_t m_shotsFinished = 0;
    tCGControlItemStateMachine<tTWGameEntity>* m_flow = nullptr;

    // What the round, card and shot-list components answer about the hole
    // being played (set by the flow; tests set them directly).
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

private:
    bool QueueNotice(tTWSessionNotice* queue, int32_t* count, const tTWSessionNotice& notice);
    void ProcessNotices();
    class tGameRoster;
    tGameRoster* m_roster = nullptr;
    std::vector<tStateLogEntry> m_stateLog;
    tTWGameState* m_pendingState = nullptr;
    tTWGameState* m_stateAfterFlyBy = nullptr;
    int32_t m_mode = 0;
    int32_t m_sessionKind = 0;
    uint8_t m_quitRequested = 0;
    uint8_t m_exitRequested = 0;
    int32_t m_exitCount = 0;
    uint8_t m_inGame = 0;
    uint8_t m_advertPlaying = 0;
    int32_t m_crowdHole = 0;
    uint8_t m_hostQuit = 0;
    uint8_t m_currentListed = 0;
    tTWGolferEntity* m_cachedGolfer = nullptr;
    int32_t m_gamerLeftCount = 0;
    tTWSessionNotice m_gamerLeft[kNoticeRoom] = {};
    int32_t m_sessionEndedCount = 0;
    tTWSessionNotice m_sessionEnded[kNoticeRoom] = {};
    int32_t m_removalCount = 0;
    tTWSessionNotice m_removals[kRemovalRoom] = {};
    uint8_t m_removalHost[kRemovalRoom] = {};
    uint8_t m_onlineGameOver = 0;
    uint8_t m_overHostLeft = 0;
    uint8_t m_noticesHeld = 0;
    uint8_t m_scorecardRequested = 0;
    uint8_t m_hostLocal = 0;
};

#include "Game/Flow/TWGameStates.h"
