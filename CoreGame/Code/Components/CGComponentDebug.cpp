/*
 * Stores debug switches in one map keyed by the hash value of the name, shared by the setter and
 * both queries.
 */
#include "CoreGame/Code/Components/CGComponentDebug.h"

#include "CoreGame/Code/CGAlloc.h"

namespace {

// Main thread only; made on first use and kept for the run.
tCGMap<uint32_t, uint8_t>& CGComponentDebug_FlagMap()
{
    static auto* map = new tCGMap<uint32_t, uint8_t>;
    return *map;
}

}  // namespace

void CGComponentDebug_SetEnabled(tCGHash name, uint8_t enabled)
{
    CGComponentDebug_FlagMap()[name.GetValue()] = enabled;
}

uint8_t CGComponentDebug_IsEnabled(tCGHash name)
{
    // Looked up with find, because operator[] would create the entry and HasEntry would then
    // report a name that was never set.
    const auto& map = CGComponentDebug_FlagMap();
    const auto it = map.find(name.GetValue());
    return it == map.end() ? 0 : it->second;
}

bool CGComponentDebug_HasEntry(tCGHash name)
{
    return CGComponentDebug_FlagMap().count(name.GetValue()) != 0;
}
