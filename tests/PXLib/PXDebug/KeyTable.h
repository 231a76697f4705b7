/*
 * Runs test keys through the real parser and makes the result the current table.
 */
#pragma once
// Sets the configuration key table from registry-export lines.
#include "PXConfig.h"
#include "PXFile.h"
#include "PXFileSystems.h"

#include <string>

// Each line needs its own line end, as nothing is added between them.
inline void SetKeys(const std::string& lines)
{
    static tMemoryFileSystem memory;
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wrenfield\\Default]\r\n" + lines;
    char name[32];
    PXFile_MemoryName(text.data(), text.size(), name, sizeof name);
    int32_t count = 0;
    tPXConfigEntry* table = PXConfig_ParseRegText(&count, name);
    PXFile_ForgetMemory(name);
    PXConfig_SetTable(table, count);
}
