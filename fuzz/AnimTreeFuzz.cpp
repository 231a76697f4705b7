// Feeds arbitrary bytes to the asset-file reader with the animation list
// and tree types registered; every tree that loads is walked: each group is
// looked up by its full name from the root and from its parent, its
// variants picked by number and at random, and searched for by animation.

#include "fuzz/AssetFileFuzz.h"
#include "PXAnimList.h"
#include "PXAnimTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup(PXAnim_Init);
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!asset || asset->GetTypeCode() != kPXAnimTree_Code)
                continue;
            auto* tree = static_cast<tPXAnimTree*>(asset);
            char name[256];
            for (int32_t g = 0; g < tree->GetGroupCount(); ++g) {
                tPXAnimGroup* group = tree->GetGroup(g);
                group->GetFullName(name, sizeof name, false);
                tree->FindAnimation(name);
                if (group->GetParent())
                    group->GetParent()->FindAnimation(group->GetName());
                group->FindAnimation("x y");
                for (int32_t v = -1; v <= group->GetCount(); ++v) {
                    group->GetAnimIndex(v);
                    if (const tPXAnim* anim = group->GetAnimation(v))
                        tree->FindIndexOfAnim(anim, name, nullptr);
                }
                group->MakeCurrent();
                tree->GetAnimation(-1);
            }
            tree->GetObjectSize();
        }
    });
    return 0;
}
