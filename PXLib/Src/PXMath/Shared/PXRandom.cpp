#include "PXRandom.h"

namespace {
// One generator per thread: a worker's draws never move another thread's
// sequence.
thread_local uint32_t g_seed = 0;

uint32_t Advance()
{
    g_seed = g_seed * 1103515245u + 1079528463u;
    return g_seed;
}
}  // namespace

void PXRandom_SetSeed(uint32_t seed) { g_seed = seed; }

uint32_t PXRandom_GetSeed() { return g_seed; }

uint32_t PXRandom_Int(uint32_t n)
{
    const uint32_t r = Advance() % 131071u;
    return n ? r % n : 0;
}

float PXRandom_Float(float x)
{
    const uint32_t r = Advance() % 131071u;
    return static_cast<float>(r) * x / 131071.0f;
}
