#pragma once
// Golfers as the game main and its services use them, until the golfer
// subsystem is built: the golfer entity's state hand-over, its kicked-out
// state, the values its components read (ball, handedness, animation
// variables), and the golfer AI worker's switches.

#include "CoreGame/Code/CGEntity.h"
#include "Game/Components/TWNamedValues.h"
#include "Game/Flow/TWGameFlow.h"
#include "pvector.h"

#include <cstdint>

class tTWGolferEntity : public tCGEntity {
public:
    explicit tTWGolferEntity(tCGHash name) : tCGEntity(name) {}
    static void SetState(tTWGolferEntity* golfer, const tTWState* state);
    const tTWState* GetState() const { return m_state; }

    // Animation state-graph variables by name ("ClubType", "ShotType", ...);
    // 0 for one never set.
    void SetAnimationVariable(const char* name, float value);
    float GetAnimationVariable(const char* name) const;

    // What the ball entity, the profile and the shot component answer about
    // this golfer (set by the golfer code; tests set them directly).
    pvector m_ballPosition;
    uint8_t m_ballOnTeePeg = 0;
    uint8_t m_leftHanded = 0;
    int32_t m_shotType = 3;

private:
    const tTWState* m_state = nullptr;
    tTWNamedValues m_animationVariables;
};

class tTWGolferEntityState_KickedOut {
public:
    static const tTWState* GetInstance();
};

class tTWGolferAIComponent {
public:
    // Once per process; the worker itself arrives with the golfer AI.
    static void StartWorker();
    static void SetEnabled(bool on);
    static bool IsStarted();
    static bool IsEnabled();
};
