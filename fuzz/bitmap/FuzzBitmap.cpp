// Feeds arbitrary bytes to the asset-file reader with the bitmap type
// registered: bitmap headers, parts, borders, cell maps and the IMAG and CLUT
// chunks, made into textures on the null device.

#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXScreen.h"
#include "PXThread.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        PXScreen_Create(0);
        PXBitmap_Startup();
        PXAssetPool_CreateGroup("//fuzz", true);
        return true;
    }();
    (void)ready;
    std::vector<uint8_t> copy(data, data + size);
    char name[48];
    PXFile_MemoryName(copy.data(), copy.size(), name, sizeof name);
    tPXAssetBlock block;
    PXAssetPool_ReadFile(name, &block);
    PXAsset_FlushReadyQueue();
    block.ReleaseAll();
    PXFile_ForgetMemory(name);
    return 0;
}
