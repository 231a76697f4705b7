// Feeds arbitrary bytes to the asset-file reader with the particle types
// registered: forces, planes, polygon lists and point, sprite and model emitters of
// every chunk version; whatever emitter loaded then runs a few frames.

#include "fuzz/AssetFileFuzz.h"
#include "PXParticle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup([] { PXParticle_Startup(); });
    PXParticle_SetSeed(0);
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!PXEmitter_IsEmitter(asset))
                continue;
            auto* emitter = static_cast<tPXEmitter*>(asset);
            for (int k = 0; k < 8; ++k)
                static_cast<tPXWorldProcessAPI*>(emitter)->Render(nullptr, 8);
            emitter->CountLive();
        }
    });
    return 0;
}
