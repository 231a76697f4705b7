#pragma once
// Key tables for the screen and framework tests.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PXConfig.h"

// The key table takes over the block it is given (freed as bytes).
inline tPXConfigEntry* OwnedTable(const std::vector<tPXConfigEntry>& entries)
{
    auto* table = reinterpret_cast<tPXConfigEntry*>(new uint8_t[sizeof(tPXConfigEntry) * (entries.size() + 1)]);
    std::copy(entries.begin(), entries.end(), table);
    return table;
}
