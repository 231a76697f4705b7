/*
 * Routes each time reading through one replaceable function pointer, which starts at the
 * performance counter and is never left null.
 */
#include "CoreGame/Code/CGClock.h"

#include "Platform/Kernel/PlatClock.h"

namespace {

uint64_t PerformanceMicroseconds()
{
    // With 10,000,000 ticks per second the divisor is 10, so 50 ticks read as 5.
    return plat::PerformanceCounter() / (plat::PerformanceFrequency() / 1000000ull);
}

tCGClockFn g_source = PerformanceMicroseconds;

}  // namespace

uint64_t CGClock_Microseconds()
{
    return g_source();
}

void CGClock_SetSource(tCGClockFn source)
{
    g_source = source ? source : PerformanceMicroseconds;
}
