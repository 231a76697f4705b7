#pragma once
// The calling thread's fixed-step timer. Every operation of the golf core that
// integrates sets 60 Hz for its duration and puts the caller's rate back, so
// a worker thread's simulations never disturb the main thread's timing.

constexpr float kCoreStepRate = 60.0f;

float CoreStep_GetRate();
// Seconds and milliseconds of one step at the current rate.
float CoreStep_GetDuration();
float CoreStep_GetDurationMs();
void CoreStep_SetRate(float hz);

class tCoreStepRateScope {
public:
    explicit tCoreStepRateScope(float hz = kCoreStepRate) : m_saved(CoreStep_GetRate()) { CoreStep_SetRate(hz); }
    ~tCoreStepRateScope() { CoreStep_SetRate(m_saved); }
    tCoreStepRateScope(const tCoreStepRateScope&) = delete;
    tCoreStepRateScope& operator=(const tCoreStepRateScope&) = delete;

private:
    float m_saved;
};
