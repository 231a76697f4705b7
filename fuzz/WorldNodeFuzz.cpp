// Feeds arbitrary bytes to the asset-file reader with the scene-graph types
// registered: containers, spheres, boxes and portals, then a cull walk, a
// child walk and a light gathering over whatever loaded.

#include "fuzz/AssetFileFuzz.h"
#include "PXCamera.h"
#include "PXWorldNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup([] { PXWorldNode_Startup(); });
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position.Set(0, -100, 0);
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!asset)
                continue;
            if (asset->GetTypeCode() == kPXWorldNode_ListCode) {
                auto* node = static_cast<tPXWorldNode_List*>(asset);
                node->Process(&camera);
                for (tPXWorldNode_Base* c = node->FirstChild(); c; c = node->NextChild())
                    c->UpdateWorldMatrix();
                tPXWorldLightList lights;
                lights.Build(node);
            } else if (auto* api = static_cast<tPXWorldProcessAPI*>(asset->GetWorldNode())) {
                api->Cull(0, &camera);
            }
        }
    });
    return 0;
}
