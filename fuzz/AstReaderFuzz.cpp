// Feeds arbitrary bytes to the asset-file reader as an in-memory file.

#include "fuzz/AssetFileFuzz.h"
#include "PXVars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        PXFile_SetupFileSystems();
        PXAssetEx_RegisterTypes();
        PXAssetPool_CreateGroup("//fuzz", true);
        return true;
    }();
    (void)ready;
    FuzzAssetFile(data, size);
    return 0;
}
