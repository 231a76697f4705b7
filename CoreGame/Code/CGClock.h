#pragma once
// The framework's time source for budgeted work (the dead-entity pass). A
// microsecond clock that tests and tools can replace with one they drive.

#include <cstdint>

using tCGClockFn = uint64_t (*)();

// Microseconds from the current source; by default the platform's
// performance counter.
uint64_t CGClock_Microseconds();

// Replaces the source; null restores the default. Main thread only.
void CGClock_SetSource(tCGClockFn source);
