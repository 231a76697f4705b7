// Feeds arbitrary bytes to the asset-file reader with the skeleton type
// registered; every skeleton that loads is walked bone by bone and copied.

#include "fuzz/AssetFileFuzz.h"
#include "PXSkeleton.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup(PXSkeleton_Startup);
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!asset || asset->GetTypeCode() != kPXSkeleton_Code)
                continue;
            auto* s = static_cast<tPXSkeleton*>(asset);
            size_t sum = 0;
            for (int32_t b = 0; b < s->GetBoneCount(); ++b) {
                sum += std::strlen(s->GetBoneName(b));
                // Parents come before their bones, so every walk ends.
                for (int32_t p = s->GetParent(b); p >= 0; p = s->GetParent(p))
                    sum += s->FindBone(s->GetBoneName(p)) >= 0;
                sum += s->GetBindMatrix(b).m[3][0] != s->GetInverseBindMatrix(b).m[3][0];
                sum += s->GetBoneLength(b) > 0;
            }
            sum += s->GetExtent() > 0;
            (void)sum;
            if (!s->IsReady())
                continue;
            tPXAsset* copy = PXAssetPool_CloneAsset(nullptr, kPXSkeleton_Code, s, 0);
            if (copy)
                copy->Release();
        }
    });
    return 0;
}
