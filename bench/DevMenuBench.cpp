// The developer lists: a group page of 5,000 assets built and sorted (icon,
// then name) against a vector of the same keys under std::stable_sort (the
// order checked equal first), and one frame of a 5,000-item list drawn on
// the null device (goal: under 2 ms).

#include <benchmark/benchmark.h>

#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "PX2D.h"
#include "PXAssetDebugList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// This count sizes both the shared asset table and the reserve of the peer's vector. The name
// BM_ListFrame5000 and the printed texts spell out 5,000 themselves, so they must change with it.
constexpr int kAssets = 5000;

struct tDevBenchAsset {
    std::string name;
    std::string size;
};

// The group's assets in the order the pool lists them (not sorted).
const std::vector<tDevBenchAsset>& DevBenchAssets()
{
    // Built once, on the first call. In main that call comes from SameOrder, so making the strings
    // falls outside the timed loops. The fixed seed gives the same assets on every run.
    static const std::vector<tDevBenchAsset> assets = [] {
        std::vector<tDevBenchAsset> a;
        std::mt19937 random(79);
        for (int i = 0; i < kAssets; ++i) {
            char name[32];
            // The index at the end keeps names unique even when two random numbers match, as with
            // asset_0042_7 and asset_0042_9, so the order never hangs on how ties are settled.
            std::snprintf(name, sizeof name, "asset_%04u_%d", unsigned(random() % 10000u), i);
            a.push_back({name, PXAssetDebug_FormatSize(int32_t(random() % 4000000u))});
        }
        return a;
    }();
    return assets;
}

// Column 0 holds the name, which SameOrder reads back, and column 1 the size. The null icon is the
// same for each item, so the name decides the order.
void BuildPage(tPXAssetDebugList& list)
{
    for (const tDevBenchAsset& a : DevBenchAssets()) {
        tPXAssetDebugList::tItem* item = list.AddItem(nullptr, nullptr, nullptr, nullptr, a.name.c_str());
        list.SetText(item, 1, a.size.c_str());
    }
    list.Sort(-1, 0, false);
}

struct tDevBenchKey {
    const void* icon;
    std::string name;
    std::string size;
};

void BuildKeys(std::vector<tDevBenchKey>& keys)
{
    // clear() keeps the vector's capacity, so repeated calls reuse its storage, though the strings
    // are copied afresh each time.
    keys.clear();
    for (const tDevBenchAsset& a : DevBenchAssets())
        keys.push_back({nullptr, a.name, a.size});
    std::stable_sort(keys.begin(), keys.end(), [](const tDevBenchKey& x, const tDevBenchKey& y) {
        if (x.icon != y.icon)
            return x.icon < y.icon;
        return std::strcmp(x.name.c_str(), y.name.c_str()) < 0;
    });
}

void BM_GroupPageBuildSort(benchmark::State& state)
{
    for (auto _ : state) {
        // The list lives inside the loop, so its destruction is timed along with the build and the
        // sort.
        tPXAssetDebugList list;
        BuildPage(list);
        benchmark::DoNotOptimize(list.First());
    }
}
BENCHMARK(BM_GroupPageBuildSort)->UseRealTime();

void BM_StableSortSameKeys(benchmark::State& state)
{
    std::vector<tDevBenchKey> keys;
    keys.reserve(kAssets);
    for (auto _ : state) {
        BuildKeys(keys);
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_StableSortSameKeys)->UseRealTime();

// No pushed state: the list draws one frame and leaves.
const tPXInputState* DevBenchNoInput(void*)
{
    return nullptr;
}

void BM_ListFrame5000(benchmark::State& state)
{
    tPXAssetDebugList list;
    BuildPage(list);
    PXAssetDebugList_SetViewInput(DevBenchNoInput, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.Run());
    // The input hook is set outside the list object, so it is taken back before the list goes
    // away.
    PXAssetDebugList_SetViewInput(nullptr, nullptr);
}
BENCHMARK(BM_ListFrame5000)->UseRealTime()->Unit(benchmark::kMillisecond);

bool SameOrder()
{
    tPXAssetDebugList list;
    BuildPage(list);
    std::vector<tDevBenchKey> keys;
    BuildKeys(keys);
    size_t i = 0;
    for (const tPXAssetDebugList::tItem* item = list.First(); item; item = item->next, ++i)
        if (i >= keys.size() || keys[i].name != tPXAssetDebugList::GetItemText(item, 0))
            return false;
    return i == keys.size();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchNullScreen_Open()) {
        std::printf("no null screen\n");
        return 1;
    }
    PX2D_CreateMaterials();
    PXScreen_SetFrameLimiter(false);  // the frame's own time, not the refresh rate
    if (!SameOrder()) {
        std::printf("the group page's order differs from std::stable_sort's\n");
        return 1;
    }
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "group page", "5,000 assets built and sorted against std::stable_sort",
               "BM_GroupPageBuildSort/real_time", "BM_StableSortSameKeys/real_time", "2");
    const auto frame = reporter.times.find("BM_ListFrame5000/real_time");
    // A benchmark filter on the command line can leave this run out, hence the lookup. The time is
    // already in milliseconds, the unit set at registration.
    if (frame != reporter.times.end())
        std::printf("list frame: 5,000 items %.3f ms (goal < 2 ms)\n", frame->second);
    PX2D_Shutdown();
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
