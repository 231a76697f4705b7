/*
 * Picks the flight kernel at run time: sixteen lanes at once when the processor reports 512-bit
 * vectors and the switch allows them, otherwise four. Either way the groups add up to the same 32
 * lanes.
 */
#include "Core/BallLanes.h"

#include "Core/BallLanesKernel.h"

#include <atomic>

namespace {
std::atomic<bool> g_ballLanesAllowWide{true};

bool BallLanesWide()
{
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor is asked once, on the first call; the switch is read on each call.
    static const bool wide = __builtin_cpu_supports("avx512f");
    return wide && g_ballLanesAllowWide.load(std::memory_order_relaxed);
#else
    return false;
#endif
}
}  // namespace

bool BallLanes_AllowWide(bool allow) { return g_ballLanesAllowWide.exchange(allow); }

int BallLanes_Width() { return BallLanesWide() ? 16 : 4; }

void BallLanes_Fly(tBallLaneFlight* flight)
{
    if (BallLanesWide())
        BallLanes_FlyWide(flight);
    else
        balllanes::Fly<4, 8>(flight);
}
