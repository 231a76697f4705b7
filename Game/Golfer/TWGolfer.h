#pragma once
// Golfers as the game main and its services use them, until the golfer
// subsystem is built: the golfer entity's state hand-over, its kicked-out
// state, and the golfer AI worker's switches.

#include "CoreGame/Code/CGEntity.h"
#include "Game/Flow/TWGameFlow.h"

class tTWGolferEntity : public tCGEntity {
public:
    explicit tTWGolferEntity(tCGHash name) : tCGEntity(name) {}
    static void SetState(tTWGolferEntity* golfer, const tTWState* state);
    const tTWState* GetState() const { return m_state; }

private:
    const tTWState* m_state = nullptr;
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
