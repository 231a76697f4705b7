// Parses the input as a "px.reg" export and looks up the keys the engine reads.
#include "PXConfig.h"
#include "PXFile.h"
#include "PXFileSystems.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tMemoryFileSystem* memory = new tMemoryFileSystem();
    (void)memory;
    char name[32];
    PXFile_MemoryName(data, size, name, sizeof name);
    int32_t count = 0;
    tPXConfigEntry* table = PXConfig_ParseRegText(&count, name);
    PXFile_ForgetMemory(name);
    if (count > kPXConfigMaxEntries)
        __builtin_trap();
    PXConfig_SetTable(table, count);
    PXConfig_GetString("ProductName", "Default");
    PXConfig_GetInt("StandAlone", 1);
    PXConfig_SetTable(nullptr, 0);
    return 0;
}
