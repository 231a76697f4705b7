// A frame of the demo 3D wipe on the null (recording) device: the wipe
// entity's update half-way through covering (the animation sampled, the
// four panels and the camera posed) and its draw (the wipe pass submitted
// and the sort bins drawn), beside the plain screen fade's frame (goal: the
// 3D frame under 1 ms).

#include "BenchData.h"
#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/FrontEnd/TWFade.h"

#include "PCMaterial.h"
#include "PCModel.h"
#include "PXAnimList.h"
#include "PXAsset.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXFileSystems.h"
#include "PXLight.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

const tCGHash kWipeBenchOn("MSG_FADE_ON");

struct tWipeBenchWorld {
    std::unique_ptr<tPCNativeFileSystem> fs;
    tPXBinSort bins;
    tWFFade* fade = nullptr;
    int32_t panels = 0;
};

tWipeBenchWorld& World()
{
    static tWipeBenchWorld w;
    static const bool loaded = [] {
        w.fs = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        PXBitmap_Startup();
        PCMaterial_Startup();
        PXAssetPool_RegisterType(tPCModel::Type());
        PXAnim_Init();
        PXLight_Startup();
        CGComponentRender_RegisterPass(PASS_WIPE);
        w.bins.Init(8, 256, 256);
        PXBinSort_SetCurrent(&w.bins);
        PXBinSort_SetDefaultKinds();
        w.fade = TWWorldEntity_CreateFadeEntity();
        PXAsset_FlushReadyQueue();
        for (int32_t i = 0; w.fade && i < w.fade->m_view.modelCount; ++i)
            w.panels += w.fade->m_view.models[size_t(i)].GetRenderItem() ? 1 : 0;
        return true;
    }();
    (void)loaded;
    return w;
}

// Half-way through covering, each iteration one frame of a 60th of a second.
void WipeBenchHalfCovered(tWFFade* fade, uint8_t plain)
{
    fade->m_requested = kWipeBenchOn;
    fade->m_plainFade = plain;
    fade->m_amount = 0.5f;
}

void BM_DemoWipeFrame(benchmark::State& state)
{
    tWipeBenchWorld& w = World();
    if (!w.fade || !w.fade->m_view.animation || w.panels == 0) {
        state.SkipWithError("no demo wipe in the data folder");
        return;
    }
    for (auto _ : state) {
        WipeBenchHalfCovered(w.fade, 0);
        w.fade->Update(1.0f / 60.0f);
        TWWorldEntity_DrawFade();
    }
    state.counters["panels"] = double(w.panels);
}
BENCHMARK(BM_DemoWipeFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainFadeFrame(benchmark::State& state)
{
    tWipeBenchWorld& w = World();
    if (!w.fade) {
        state.SkipWithError("no wipe entity");
        return;
    }
    for (auto _ : state) {
        WipeBenchHalfCovered(w.fade, 1);
        w.fade->Update(1.0f / 60.0f);
        TWWorldEntity_DrawFade();
    }
}
BENCHMARK(BM_PlainFadeFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchNullScreen_Open()) {
        std::printf("no screen\n");
        return 1;
    }
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The adjusted times are in the benchmark's unit, microseconds.
    if (const auto at = reporter.times.find("BM_DemoWipeFrame/real_time"); at != reporter.times.end())
        std::printf("wipe_bench: a 3D wipe frame %.1f us (goal < 1000 us)\n", at->second);
    PrintRatio(reporter, "wipe_bench", "3D wipe frame / plain fade frame", "BM_DemoWipeFrame/real_time",
               "BM_PlainFadeFrame/real_time", nullptr);
    benchmark::Shutdown();
    return 0;
}
