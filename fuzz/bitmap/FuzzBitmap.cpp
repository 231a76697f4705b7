// Feeds arbitrary bytes to the asset-file reader with the bitmap type
// registered: bitmap headers, parts, borders, cell maps and the IMAG and CLUT
// chunks, made into textures on the null device.

#include "fuzz/AssetFileFuzz.h"
#include "PCBitmap.h"
#include "PXScreen.h"
#include "PXThread.h"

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
    FuzzAssetFile(data, size);
    return 0;
}
