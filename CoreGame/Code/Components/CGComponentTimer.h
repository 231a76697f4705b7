#pragma once
// tCGComponentTimer: an entity's timers, advanced once a frame by the frame
// driver. Each timer adds one of the frame record's two times to its total; a
// timer with a callback calls it once, with the owner, when its total reaches
// its limit.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGEntity.h"

#include <cstdint>
#include <vector>

// The frame's time record: two time steps in seconds (the frame loop fills
// both with the frame's capped step).
struct tCGTimeStep {
    float dt;
    float dt2;
};

class tCGComponentTimer : public tCGComponentFamily<tCGComponentTimer> {
public:
    using tCallback = void (*)(tCGEntity* owner);
    struct tTimer {
        float total = 0.0f;
        float limit = 0.0f;
        tCallback callback = nullptr;
        uint8_t useSecond = 0;  // adds the record's second time
        uint8_t stopped = 0;
        uint8_t fired = 0;
    };

    explicit tCGComponentTimer(tCGEntity* owner) : tCGComponentFamily<tCGComponentTimer>(owner) {}

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentTimer");
        return id;
    }

    // The new timer's index.
    int32_t AddTimer(float limit, tCallback callback, bool useSecond);
    void SetStopped(int32_t index, bool stopped);
    // Null for an index out of range.
    const tTimer* GetTimer(int32_t index) const;

    // Stores the record and advances every running timer.
    void Update(const tCGTimeStep& step);
    const tCGTimeStep& GetStep() const { return m_step; }

private:
    std::vector<tTimer, tCGComponentAlloc<tTimer>> m_timers;
    tCGTimeStep m_step{0.0f, 0.0f};
};

// The timer update of every component whose owner is live, in family order.
void CGComponentTimer_UpdateAll(const tCGTimeStep* step);
