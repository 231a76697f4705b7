// Drawing one render pass of 5,000 render components of 4 items each, from
// the pass's cache and with the cache rebuilt from the family list, against
// the machine's limit: a plain loop over the same items handing them, in the
// same batches, to the same render function. A second peer does in its loop
// what the pass does for every item besides (visibility, pass and function
// tests, the transform copy), which shows what the walk itself costs.

#include "BenchRatio.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kComponents = 5000;
constexpr int kItemsPerComponent = 4;
constexpr uint32_t kBatch = 512;
const tCGHash kPass("PASS_NORMAL");

// A render function's least work: read each item's transform.
void Consume(tCGRenderItem** items, uint32_t count)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += items[i]->GetNodeTransform().m[3][0];
    benchmark::DoNotOptimize(sum);
}

struct tScene {
    std::vector<tCGRenderItem*> items;

    tScene()
    {
        CGComponentRender_RegisterPass(kPass);
        const uint32_t mask = CGComponentRender_GetPassMask(kPass);
        for (int c = 0; c < kComponents; ++c) {
            auto* render = (new tCGEntity(tCGHash("drawn")))->GetOrCreateComponent<tCGComponentRender>();
            for (int i = 0; i < kItemsPerComponent; ++i) {
                tCGRenderItem* item = render->AddItem(new tCGRenderItem(mask));
                item->SetRenderFunction(&Consume);
                items.push_back(item);
            }
        }
        CGComponentRender_UpdateAll();
        CGComponentRender_DrawPass(kPass);
    }
    ~tScene()
    {
        for (tCGEntity* e : CGEntity_GetList())
            e->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
};

void SetItemsRate(benchmark::State& state)
{
    state.counters["ns_per_item"] =
        benchmark::Counter(double(state.iterations()) * kComponents * kItemsPerComponent,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DrawPassCached(benchmark::State& state)
{
    tScene scene;
    for (auto _ : state)
        CGComponentRender_DrawPass(kPass);
    SetItemsRate(state);
}
BENCHMARK(BM_DrawPassCached)->UseRealTime();

void BM_DrawPassDirty(benchmark::State& state)
{
    tScene scene;
    const uint32_t mask = CGComponentRender_GetPassMask(kPass);
    for (auto _ : state) {
        CGComponentRender_FlagDirty(mask);
        CGComponentRender_DrawPass(kPass);
    }
    SetItemsRate(state);
}
BENCHMARK(BM_DrawPassDirty)->UseRealTime();

// The machine's limit: the items handed over in the same batches.
template <bool Duties>
void PlainLoop(benchmark::State& state)
{
    tScene scene;
    tCGRenderItem* batch[kBatch];
    const msmatrix transform = *PXMatrix_GetIdentity();
    for (auto _ : state) {
        uint32_t count = 0;
        tCGRenderFunction function = nullptr;
        for (tCGRenderItem* item : scene.items) {
            if constexpr (Duties) {
                // What a pass does for each item besides: its tests and the
                // transform it hands along.
                if (!item->IsVisible() || !(item->GetPassMask() & 1) || !item->GetRenderFunction())
                    continue;
                item->SetDrawState(transform, true);
            }
            if (item->GetRenderFunction() != function || count == kBatch) {
                if (count)
                    function(batch, count);
                count = 0;
                function = item->GetRenderFunction();
            }
            batch[count++] = item;
        }
        if (count)
            function(batch, count);
    }
    SetItemsRate(state);
}

void BM_PlainLoop(benchmark::State& state)
{
    PlainLoop<false>(state);
}
BENCHMARK(BM_PlainLoop)->UseRealTime();

void BM_PlainLoopWithItemDuties(benchmark::State& state)
{
    PlainLoop<true>(state);
}
BENCHMARK(BM_PlainLoopWithItemDuties)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "render pass, 5,000 components x 4 items", "cached / plain loop",
               "BM_DrawPassCached/real_time", "BM_PlainLoop/real_time", "1.5");
    PrintRatio(reporter, "render pass, 5,000 components x 4 items", "dirty / plain loop",
               "BM_DrawPassDirty/real_time", "BM_PlainLoop/real_time", "3");
    PrintRatio(reporter, "render pass, 5,000 components x 4 items", "cached / plain loop with the item tests and copy",
               "BM_DrawPassCached/real_time", "BM_PlainLoopWithItemDuties/real_time", "1.5");
    benchmark::Shutdown();
    return 0;
}
