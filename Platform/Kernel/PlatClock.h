#pragma once
// Kernel stand-in: the millisecond clock (wrapping at 32 bits) and a
// performance counter at 10 MHz.

#include <cstdint>

namespace plat {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TimeGetTime();

// Performance counter ticks and their frequency (10,000,000 per second).
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();

}  // namespace plat
