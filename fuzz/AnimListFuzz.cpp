// Feeds arbitrary bytes to the asset-file reader with the animation-list
// type registered; every list that loads is sampled into display frames
// (plain and mirrored, on and between keys, past both ends), built into
// matrices, and asked for its roots, cameras, root motion and events.

#include "fuzz/AssetFileFuzz.h"
#include "PXAnimList.h"
#include "PXAnimMotion.h"
#include "PXDisplayFrame.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup(PXAnim_Init);
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!asset || asset->GetTypeCode() != kPXAnimList_Code)
                continue;
            auto* list = static_cast<tPXAnimList*>(asset);
            tPXDisplayFrame frame, small;
            frame.Allocate(int32_t(list->GetMaxBones()));
            small.Allocate(2, 1);
            std::vector<msmatrix> out(list->GetMaxBones() + 1);
            for (int32_t a = 0; a < list->GetAnimCount(); ++a) {
                const tPXAnim* anim = list->GetAnim(a);
                const float last = float(anim->GetFrameCount());
                for (float x : {-1.5f, 0.0f, 0.5f, last - 1.0f, last + 2.0f}) {
                    frame.flags = 0;
                    frame.SampleAnimation(anim, x);
                    frame.BuildBoneMatrices(out.data());
                    frame.flags = tPXDisplayFrame::kMirror;
                    frame.SampleAnimation(anim, x);
                    small.SampleAnimation(anim, x);
                    small.BuildBoneMatrices(out.data());
                    pvector motion, camera;
                    float first = 0, second = 0;
                    PXAnim_RootMotionStep(anim, x, &motion, 1);
                    anim->SampleRootCamera("Camera01", &camera, &first, &second, x, &motion);
                    uint32_t state = kPXAnimState_Wrap;
                    anim->Advance(x, 7.5f, &state);
                }
                for (int32_t t = 0; anim->data && t < anim->data->GetTrackCount(); ++t) {
                    const tPXAnimEventTrack* track = anim->data->GetTrack(t);
                    track->FindEventInRange(-1.0f, last);
                    track->FindEvent("Ball");
                }
            }
            frame.Blend(frame, small, 0.5f, 2);
        }
    });
    return 0;
}
