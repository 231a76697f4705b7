// Fuzz target: the ball's drag file, then lookups over the accepted tables.

#include "Core/Ball.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Ball_ResetTables();
    Ball_LoadDragData(data, size);
    Ball_LookupCoefficient(0, 4000.0f, 3000.0f);
    Ball_LookupCoefficient(1, 1e9f, 1e9f);
    return 0;
}
