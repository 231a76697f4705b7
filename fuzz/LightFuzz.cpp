// Feeds arbitrary bytes to the asset-file reader with the light type
// registered: light data of every version, then the selection and device
// records over whatever lights arrived.

#include "fuzz/AssetFileFuzz.h"
#include "MSLight.h"
#include "PCLight.h"
#include "PXScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup([] {
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        PXScreen_Create(0);
        PXLight_Startup();
    });
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        // Whatever loaded takes part in a frame's lighting.
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (asset && asset->GetTypeCode() == kPXLight_Code) {
                auto* light = static_cast<tPXLight*>(asset);
                light->AddActive();
                light->DebugDump(0, 0);
            }
        }
        tPXActiveLight* chosen[2] = {};
        const int32_t n = PXLight_SelectLights(tPXSphere{pvector(0, 0, 0), 50.0f}, 2, chosen, ~0u);
        MSLight_SetLights(pvector(0, 0, 0), n, chosen);
        MSLight_ApplyLights(MSLight_GetDeviceLights(), false);
        MSLight_ApplyLights(MSLight_GetDeviceLights(), true);
        PXLight_ClearActive();
    });
    return 0;
}
