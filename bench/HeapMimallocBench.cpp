// The engine heap against mimalloc on the heap's mixed trace (sizes 16 B to
// 64 KiB, random release order), on the main thread alone and on main plus
// a loader thread. Prints heap/mimalloc time ratios; the debug options are
// all off, as after start-up.

#include "VRMem.h"

#include "BenchRatio.h"
#include "HeapTrace.h"

#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstdio>

namespace {

struct Mimalloc {
    static void* Alloc(size_t n) { return mi_malloc(n); }
    static void Free(void* p) { mi_free(p); }
};

struct Heap {
    static void* Alloc(size_t n) { return VRMem_Alloc(n, 0x80000000, __LINE__, "HeapMimallocBench"); }
    static void Free(void* p) { VRMem_Free(p); }
};

void BM_Mimalloc(benchmark::State& state) { heaptrace::RunTrace<Mimalloc>(state); }
void BM_Heap(benchmark::State& state) { heaptrace::RunTrace<Heap>(state); }

BENCHMARK(BM_Mimalloc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heap)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mimalloc)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heap)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* heap, const char* mi) {
        const auto h = reporter.times.find(heap), m = reporter.times.find(mi);
        if (h != reporter.times.end() && m != reporter.times.end() && m->second > 0)
            std::printf("%-28s heap/mimalloc = %.2f\n", heap, h->second / m->second);
    };
    ratio("BM_Heap/real_time", "BM_Mimalloc/real_time");
    ratio("BM_Heap/real_time/threads:2", "BM_Mimalloc/real_time/threads:2");
    benchmark::Shutdown();
    return 0;
}
