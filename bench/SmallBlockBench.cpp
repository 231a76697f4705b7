// Small blocks of 4 and 8 bytes against glibc malloc on one trace: each
// round claims 100000 blocks (4 or 8 bytes at random) and releases them in
// random order; one thread, and two threads at once (the small blocks run
// under the heap's lock). Prints the time ratios and the bytes each live
// block costs. Then the heap's mixed trace on two arena heaps, one with
// small-block pages and one without, for what the small-block test on every
// release costs.

#include "PXLib/Src/VRMem/Shared/VRMemInternal.h"
#include "PXLib/Src/VRMem/Shared/VRMem_Small.h"

#include "BenchRatio.h"
#include "HeapTrace.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr size_t kLive = 100000;

struct tSmallTrace {
    std::vector<uint8_t> sizes;      // 4 or 8, in claim order
    std::vector<uint32_t> releases;  // a permutation of the claims
};

const tSmallTrace& SmallTrace(int thread)
{
    static const std::array<tSmallTrace, 2> traces = [] {
        std::array<tSmallTrace, 2> t;
        for (int i = 0; i < 2; ++i) {
            std::mt19937 random(static_cast<unsigned>(i + 1));
            for (size_t k = 0; k < kLive; ++k) {
                t[i].sizes.push_back(static_cast<uint8_t>(4 + 4 * (random() & 1)));
                t[i].releases.push_back(static_cast<uint32_t>(k));
            }
            std::shuffle(t[i].releases.begin(), t[i].releases.end(), random);
        }
        return t;
    }();
    return traces[thread & 1];
}

struct Malloc {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

struct Small {
    static void* Alloc(size_t n) { return VRMem_GetHeap()->ClaimSmall(n); }
    static void Free(void* p) { VRMem_GetHeap()->Release(p); }
};

template <class A>
void RunSmall(benchmark::State& state)
{
    const tSmallTrace& t = SmallTrace(state.thread_index());
    std::vector<void*> blocks(kLive);
    for (auto _ : state) {
        for (size_t k = 0; k < kLive; ++k) {
            auto* p = static_cast<char*>(A::Alloc(t.sizes[k]));
            p[0] = 1;
            blocks[k] = p;
        }
        for (uint32_t k : t.releases)
            A::Free(blocks[k]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLive * 2));
}

void BM_SmallMalloc(benchmark::State& state) { RunSmall<Malloc>(state); }
void BM_Small(benchmark::State& state) { RunSmall<Small>(state); }

BENCHMARK(BM_SmallMalloc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallMalloc)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two 256 MB arena heaps with thread caches, as the process heap has them.
tVRMem_Heap* ArenaHeap(bool small)
{
    constexpr size_t kSize = 0x10000000;
    void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    tVRMem_Heap* heap = memory == MAP_FAILED ? nullptr : vrmem::CreateArenaHeapAt(memory, kSize, true);
    if (heap && small)
        vrmem::StartSmallBlocks(heap);
    return heap;
}
tVRMem_Heap* g_withSmall = ArenaHeap(true);
tVRMem_Heap* g_withoutSmall = ArenaHeap(false);

template <tVRMem_Heap** H>
struct OnHeap {
    static void* Alloc(size_t n) { return (*H)->Claim(n, 0x80000000u, __LINE__, "SmallBlockBench"); }
    static void Free(void* p) { (*H)->Release(p); }
};

void BM_MixedWithSmall(benchmark::State& state) { heaptrace::RunTrace<OnHeap<&g_withSmall>>(state); }
void BM_MixedWithoutSmall(benchmark::State& state) { heaptrace::RunTrace<OnHeap<&g_withoutSmall>>(state); }

BENCHMARK(BM_MixedWithoutSmall)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWithSmall)->UseRealTime()->Unit(benchmark::kMillisecond);

// Heap bytes per live block: small pages (with their run indexes) against
// what malloc's arena grows by for the same claims.
void PrintBytesPerBlock()
{
    std::vector<void*> blocks;
    blocks.reserve(kLive);
    const size_t afterVector = mallinfo2().uordblks;
    for (size_t k = 0; k < kLive; ++k)
        blocks.push_back(std::malloc(4));
    const double mallocBytes = static_cast<double>(mallinfo2().uordblks - afterVector) / kLive;
    for (void* p : blocks)
        std::free(p);
    // Small blocks: 4-byte pages hold 8178 blocks in 32768 bytes plus a
    // 1040-byte run index.
    const double pages = std::ceil(static_cast<double>(kLive) / 8178.0);
    const double smallBytes = pages * (vrmem::kSmallPageSize + sizeof(vrmem::tVRMem_SmallRunIndex)) / kLive;
    std::printf("bytes per live 4-byte block: malloc %.2f, small blocks %.2f (%.1fx less)\n", mallocBytes, smallBytes,
                mallocBytes / smallBytes);
}

// Keeps the least CPU time of each benchmark over its repetitions: on a
// shared machine the wall clock says more about the neighbours.
class tLeastCpuReporter : public tRatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                const double t = r.GetAdjustedCPUTime();
                auto [it, fresh] = cpu.emplace(r.benchmark_name(), t);
                if (!fresh && t < it->second)
                    it->second = t;
            }
        tRatioReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tLeastCpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b, const char* label) {
        const auto x = reporter.times.find(a), y = reporter.times.find(b);
        if (x != reporter.times.end() && y != reporter.times.end() && y->second > 0)
            std::printf("%-40s %.3f\n", label, x->second / y->second);
    };
    ratio("BM_Small/real_time", "BM_SmallMalloc/real_time", "small/malloc, 1 thread");
    ratio("BM_Small/real_time/threads:2", "BM_SmallMalloc/real_time/threads:2", "small/malloc, 2 threads");
    const auto with = reporter.cpu.find("BM_MixedWithSmall/real_time"),
               without = reporter.cpu.find("BM_MixedWithoutSmall/real_time");
    if (with != reporter.cpu.end() && without != reporter.cpu.end() && without->second > 0)
        std::printf("%-40s %.3f (least CPU time)\n", "mixed trace with/without small pages",
                    with->second / without->second);
    PrintBytesPerBlock();
    benchmark::Shutdown();
    return 0;
}
