#pragma once
// The engine's pseudo-random generator, one per thread: each thread has its
// own seed (0 when the thread starts) and sequence.

#include <cstdint>

void PXRandom_SetSeed(uint32_t seed);
uint32_t PXRandom_GetSeed();
// (seed mod 131071) mod n after advancing; 0 when n is 0.
uint32_t PXRandom_Int(uint32_t n);
// A value in [0, x) after advancing.
float PXRandom_Float(float x);
