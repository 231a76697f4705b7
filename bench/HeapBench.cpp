// Engine heap against glibc malloc, and against mimalloc where it is
// installed, on one mixed trace: sizes 16 B to 64 KiB (log-uniform), frees in
// random order, up to 2048 blocks alive. Run on the main thread alone, and on
// main plus a loader thread together. Prints the time ratios after the usual
// table.

#include "VRMem.h"

#include "BenchRatio.h"
#include "HeapTrace.h"

#include <benchmark/benchmark.h>
#if WF_HAVE_MIMALLOC
#include <mimalloc.h>
#endif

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

#if WF_HAVE_MIMALLOC
struct Mimalloc {
    static void* Alloc(size_t n) { return mi_malloc(n); }
    static void Free(void* p) { mi_free(p); }
};
void BM_Mimalloc(benchmark::State& state) { RunTrace<Mimalloc>(state); }
BENCHMARK(BM_Mimalloc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mimalloc)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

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
    auto ratio = [&](const char* heap, const char* other, const char* name) {
        const auto h = reporter.times.find(heap), m = reporter.times.find(other);
        if (h != reporter.times.end() && m != reporter.times.end() && m->second > 0)
            std::printf("%-28s heap/%s = %.2f\n", heap, name, h->second / m->second);
    };
    for (const char* peer : {"Malloc", "Mimalloc"}) {
        const std::string p = std::string("BM_") + peer + "/real_time";
        ratio("BM_Heap/real_time", p.c_str(), peer);
        ratio("BM_Heap/real_time/threads:2", (p + "/threads:2").c_str(), peer);
    }
    benchmark::Shutdown();
    return 0;
}
