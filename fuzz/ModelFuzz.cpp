// Feeds arbitrary bytes to the asset-file reader with a model type
// registered (the tests' stand-in for the platform model): model data of
// every version and reference entries, then each loaded model's level
// choice, clone, shadow model and submission to a set of sort bins.

#include "fuzz/AssetFileFuzz.h"
#include "PXCamera.h"
#include "PXThread.h"
#include "tests/PXLib/PXModel/TestModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tPXBinSort* bins = [] {
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        model_test::tTestModel::Type();
        PXAssetPool_CreateGroup("//fuzzmodel", true);
        auto* set = new tPXBinSort;
        set->Init(8, 256, 256);
        return set;
    }();
    PXBinSort_SetCurrent(bins);
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        pxcamera camera;
        camera.view = *PXMatrix_GetIdentity();
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!asset || asset->GetTypeCode() != kPXModel_Code)
                continue;
            auto* model = static_cast<tPXModel*>(asset);
            model->SelectLOD(float(i) * 100.0f);
            if (model->Cull(0, &camera) != PXCULL_CULLED)
                model->Render(&camera, PXCULL_ONSCREEN);
            model->MakeShadowModel(model);
            const float value[4] = {1, 2, 3, 4};
            model->SetVertexElement(0, i % 8, value, 0);
            if (tPXAsset* clone = PXAssetPool_CloneAsset(nullptr, kPXModel_Code, model, 0x80))
                clone->Release();
        }
    });
    bins->Flush(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS);
    PXBinSort_SetCurrent(nullptr);
    return 0;
}
