// Feeds arbitrary bytes to the asset-file reader as an in-memory file.

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXVars.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        PXFile_SetupFileSystems();
        PXAssetEx_RegisterTypes();
        PXAssetPool_CreateGroup("//fuzz", true);
        return true;
    }();
    (void)ready;
    std::vector<uint8_t> copy(data, data + size);
    char name[48];
    PXFile_MemoryName(copy.data(), copy.size(), name, sizeof name);
    tPXAssetBlock block;
    PXAssetPool_ReadFile(name, &block);
    block.ReleaseAll();
    PXFile_ForgetMemory(name);
    return 0;
}
