// Feeds arbitrary bytes to the asset-file reader with the spline model type
// registered; every model that loads is evaluated, queried and written back.

#include "fuzz/AssetFileFuzz.h"
#include "HXSplineModel.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup(HXSplineModel_Startup);
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (!asset || asset->GetTypeCode() != kHXSplineModel_Code)
                continue;
            auto* m = static_cast<tHXSplineModel*>(asset);
            pvector out;
            int32_t spline = 0, segment = 0;
            float t = 0.0f, d = 1e30f;
            for (float x : {0.0f, 0.5f, 1.25f, 3.75f, 1e9f, -1.0f, NAN})
                m->Evaluate(x, &out);
            m->FindNearest(pvector(1, 2, 3), &out, &spline, &segment, &t, &d);
            m->FindNearestOnSegment(pvector(0, 0, 0), &out, 0, 0, &t, &d);
            m->RecomputeBox();
            const std::vector<uint8_t> saved = m->Save();
            (void)saved;
        }
    });
    return 0;
}
