// Run-time models: the vertex-cache ordering of triangle lists, in triangles
// per second, on grids of quads whose triangles come in random order (the
// order a mesh has before it is tuned), with and without moving 32-byte
// vertex records. A copy of the same list is the peer every run pays.

#include "PXLib/PXModel/CacheOrderFixture.h"
#include "PXModelCreate.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

void BM_OptimiseIndices(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool records = state.range(1) != 0;
    std::mt19937 random(26);
    const std::vector<uint16_t> source = cache_order::ShuffledGrid(n, random);
    const int32_t vertices = (n + 1) * (n + 1);
    std::vector<uint8_t> data(size_t(vertices) * 32);
    std::vector<uint16_t> indices;
    for (auto _ : state) {
        indices = source;
        const bool ok = PXModel_OptimiseIndices(indices.data(), int32_t(indices.size()), vertices,
                                                records ? data.data() : nullptr, 32);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["misses_before"] = cache_order::MissRatio(source);
    state.counters["misses_after"] = cache_order::MissRatio(indices);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size() / 3));
    state.SetLabel(records ? "triangles/s, records moved" : "triangles/s");
}
BENCHMARK(BM_OptimiseIndices)->Args({20, 0})->Args({100, 0})->Args({100, 1})->Args({180, 1})->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
