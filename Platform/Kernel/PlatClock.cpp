/*
 * Derives the millisecond clock and the 100 ns counter from CLOCK_MONOTONIC, which setting the
 * system date does not move.
 */
#include "Platform/Kernel/PlatClock.h"

#include <ctime>

namespace plat {

namespace {
uint64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

uint32_t TimeGetTime()
{
    // The cast keeps the low 32 bits: 4294967296 ms reads as 0.
    return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000ull);
}

uint64_t PerformanceCounter()
{
    return MonotonicNanoseconds() / 100ull;
}

uint64_t PerformanceFrequency()
{
    return 10000000ull;
}

}  // namespace plat
