// Feeds arbitrary bytes to the asset-file reader with the animation and
// graph node types registered. Every node that loads is bound to any list
// that loads, run through timing and pose passes at a few phases and control
// values, then cloned into a group of its own and run again.

#include <string>
#include <vector>

#include "PXAnimList.h"
#include "PXDisplayFrame.h"
#include "PXGraphNodes.h"
#include "fuzz/AssetFileFuzz.h"

namespace {

void Run(const std::vector<tPXGraphNode*>& nodes, tPXDisplayFrame* frame)
{
    tPXControlValue controls[3];
    controls[0] = {"a", 0.0f, 1.0f, 0.5f};
    controls[1] = {"b", 5.0f, 1.0f, 2.0f};
    controls[2] = {"c", 0.0f, 0.0f, 0.0f};
    for (tPXGraphNode* n : nodes) {
        tPXGraphInstance instance;
        instance.controls = controls;
        instance.controlCount = 3;
        instance.syncTrack = "sync";
        instance.syncMarkerCount = 2;
        instance.loop = 1;
        instance.firstUpdate = 1;
        instance.step = 40.0f;
        n->Reset(&instance);
        for (int i = 0; i < 6; ++i) {
            controls[0].value = float(i) / 5.0f;
            n->ComputeTiming(&instance, &instance.timing);
            instance.Advance(true);
            n->EvaluatePose(frame, &instance);
            instance.firstUpdate = 0;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup(PXAnim_Init);
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        tPXAnimList* list = nullptr;
        std::vector<tPXGraphNode*> nodes;
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!asset || !asset->IsReady())
                continue;
            if (asset->GetTypeCode() == kPXAnimList_Code)
                list = static_cast<tPXAnimList*>(asset);
            else if (auto* node = dynamic_cast<tPXGraphNode*>(asset))
                nodes.push_back(node);
        }
        for (tPXGraphNode* n : nodes)
            if (auto* a = dynamic_cast<tPXAnimationNode*>(n))
                a->Bind(list);
        tPXDisplayFrame frame;
        frame.Allocate(kPXGraphNode_ScratchBones);
        Run(nodes, &frame);

        PXAssetPool_CreateGroup("//fuzz/cloneData", true);
        std::vector<tPXGraphNode*> clones;
        for (tPXGraphNode* n : nodes)
            if (tPXGraphNode* c = n->Clone())
                clones.push_back(c);
        Run(clones, &frame);
        for (auto it = clones.rbegin(); it != clones.rend(); ++it)
            (*it)->Release();
        PXAssetPool_EnterGroup("//fuzz");
        PXAssetPool_DeleteGroup("//fuzz/cloneData");
    });
    return 0;
}
