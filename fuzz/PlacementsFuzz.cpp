// Fuzz target: the course placement list. Whatever is accepted is written
// back and read again: the second reading must keep every record and refuse
// nothing.

#include "Shared/Utilities/SHPlacements.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Models and trees whose names start with a lower-case letter are known.
    auto known = [](const char* name) { return name[0] >= 'a' && name[0] <= 'z'; };
    tSHPlacements list;
    if (!SHPlacements_Read(data, size, &list, known, known))
        return 0;
    const std::vector<uint8_t> bytes = SHPlacements_Write(list);
    tSHPlacements again;
    if (!SHPlacements_Read(bytes.data(), bytes.size(), &again, known, known) || !again.errors.empty() ||
        again.treeTypes.size() != list.treeTypes.size() || again.objects.size() != list.objects.size() ||
        again.foliage.size() != list.foliage.size() || SHPlacements_Write(again) != bytes)
        std::abort();
    return 0;
}
