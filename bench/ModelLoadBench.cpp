// The golfer from its model file to a ready model on the null device (read,
// chunks, collision-free post-load, device buffers), against parsing the
// glTF it was made from with the glTF library.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchRatio.h"
#include "DemoModels.h"
#include "MSLight.h"
#include "PXAssetGroup.h"

namespace {

// Times loading the golfer through the asset system and parsing its glTF, then prints the ratio of
// the two. Each load goes into an asset group of its own, which is emptied and deleted with the
// clock paused. Before the run main mounts the data and registers the types, and it keeps a null
// device alive around it.
void BM_GolferLoadToReady(benchmark::State& state)
{
    int serial = 0;
    for (auto _ : state) {
        // A new number per iteration makes the lookup below name the model of this load, not one
        // from an earlier round.
        const std::string group = "//golferbench" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        tPXAssetBlock block;
        const bool loaded = PXAssetPool_LoadFile("Models/Golfer_models.ast", &block, 0);
        PXAsset_FlushReadyQueue();
        tPXModel* golfer = tPXModel::Find((group + "/golfer").c_str());
        if (!loaded || !golfer || !golfer->IsReady()) {
            state.SkipWithError("the golfer did not load");
            break;
        }
        // Gives back the reference from Find before the block releases its assets.
        golfer->DropRef();
        state.PauseTiming();
        block.ReleaseAll();
        for (int i = 0; i < 3; ++i)
            PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GolferLoadToReady)->Unit(benchmark::kMicrosecond);

void BM_GolferGltfParse(benchmark::State& state)
{
    for (auto _ : state) {
        tinygltf::Model model;
        std::string error;
        if (!demo_models::LoadGltf("golfer", &model, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        // Uses the parsed result so that the compiler cannot drop the work.
        benchmark::DoNotOptimize(model.accessors.data());
    }
}
BENCHMARK(BM_GolferGltfParse)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    demo_models::MountData();
    demo_models::RegisterTypes();
    PXRender_SetShadowMode(3);
    int result = 0;
    {
        // The inner scope destroys the device and the reporter before the benchmark library shuts
        // down.
        demo_models::tNullDevice device;
        tRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        PrintRatio(reporter, "golfer load", "to ready against parsing its glTF", "BM_GolferLoadToReady",
                   "BM_GolferGltfParse", "1");
    }
    benchmark::Shutdown();
    return result;
}
