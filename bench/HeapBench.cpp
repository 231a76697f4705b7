// Engine heap against glibc malloc on one mixed trace: sizes 16 B to 64 KiB
// (log-uniform), frees in random order, up to 2048 blocks alive. Run on the
// main thread alone, and on main plus a loader thread together. Prints the
// heap/malloc time ratios after the usual table.

#include "VRMem.h"

#include "BenchRatio.h"
#include "HeapTrace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using heaptrace::RunTrace;

struct Malloc {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

struct Heap {
    static void* Alloc(size_t n) { return VRMem_Alloc(n, 0x80000000, __LINE__, "HeapBench"); }
    static void Free(void* p) { VRMem_Free(p); }
};

void BM_Malloc(benchmark::State& state) { RunTrace<Malloc>(state); }
void BM_Heap(benchmark::State& state) { RunTrace<Heap>(state); }

BENCHMARK(BM_Malloc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heap)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heap)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* heap, const char* malloc) {
        const auto h = reporter.times.find(heap), m = reporter.times.find(malloc);
        if (h != reporter.times.end() && m != reporter.times.end() && m->second > 0)
            std::printf("%-28s heap/malloc = %.2f\n", heap, h->second / m->second);
    };
    ratio("BM_Heap/real_time", "BM_Malloc/real_time");
    ratio("BM_Heap/real_time/threads:2", "BM_Malloc/real_time/threads:2");
    benchmark::Shutdown();
    return 0;
}
