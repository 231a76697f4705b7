/*
 * Keeps a step rate per thread, with the step's length in seconds and milliseconds worked out
 * again whenever the rate is set.
 */
#include "Core/CoreStep.h"

namespace {
struct tStepTimer {
    float rate = 30.0f;
    float duration = 1.0f / 30.0f;
    float durationMs = 1000.0f / 30.0f;
};
thread_local tStepTimer t_timer;
}  // namespace

float CoreStep_GetRate() { return t_timer.rate; }
float CoreStep_GetDuration() { return t_timer.duration; }
float CoreStep_GetDurationMs() { return t_timer.durationMs; }

void CoreStep_SetRate(float hz)
{
    // Written negated so that NaN is refused too; the old rate then stays.
    if (!(hz > 0.0f))
        return;
    t_timer.rate = hz;
    t_timer.duration = 1.0f / hz;
    t_timer.durationMs = 1000.0f / hz;
}
