// Fuzz target: the crowd's animation transition table. Whatever the text,
// the reader ends, and every transition it keeps has a target of 0-255, a
// positive weight and belongs to an animation of 0-255.

#include "Shared/Components/SHCrowdComponent.h"

#include "PXCSVFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    tCSVFile csv;
    if (!csv.OpenMemory(data, uint32_t(size)))
        return 0;
    tSHCrowdComponent::tTransitionTable table;
    tSHCrowdComponent::ReadTransitions(csv, &table);
    if (table.size() > 256)
        std::abort();
    for (const auto& list : table)
        for (const tSHCrowdComponent::tTransition& t : list)
            if (t.target < 0 || t.target > 255 || t.weight <= 0)
                std::abort();
    return 0;
}
