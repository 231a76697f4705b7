// Engine heap against glibc malloc on one mixed trace: sizes 16 B to 64 KiB
// (log-uniform), frees in random order, up to 2048 blocks alive. Run on the
// main thread alone, and on main plus a loader thread together. Prints the
// heap/malloc time ratios after the usual table.

#include "VRMem.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct tOp {
    uint32_t slot;
    uint32_t size;  // 0 frees the slot
};

constexpr uint32_t kSlots = 2048;
constexpr size_t kOps = 200000;

std::vector<tOp> MakeTrace(uint32_t seed)
{
    std::vector<tOp> ops;
    ops.reserve(kOps + kSlots);
    std::vector<bool> used(kSlots, false);
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (size_t i = 0; i < kOps; ++i) {
        const uint32_t slot = (next() >> 8) % kSlots;
        if (used[slot]) {
            ops.push_back({slot, 0});
        } else {
            const double u = static_cast<double>(next() >> 8) / 16777216.0;
            ops.push_back({slot, static_cast<uint32_t>(std::exp2(4.0 + 12.0 * u))});  // 16 .. 65536
        }
        used[slot] = !used[slot];
    }
    for (uint32_t s = 0; s < kSlots; ++s)
        if (used[s])
            ops.push_back({s, 0});
    return ops;
}

const std::vector<tOp>& Trace(int thread)
{
    static const std::vector<tOp> traces[2] = {MakeTrace(1), MakeTrace(2)};
    return traces[thread & 1];
}

struct Malloc {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

struct Heap {
    static void* Alloc(size_t n) { return VRMem_Alloc(n, 0x80000000, __LINE__, "HeapBench"); }
    static void Free(void* p) { VRMem_Free(p); }
};

template <class A>
void RunTrace(benchmark::State& state)
{
    const std::vector<tOp>& ops = Trace(state.thread_index());
    std::vector<void*> slots(kSlots, nullptr);
    for (auto _ : state) {
        for (const tOp& op : ops) {
            if (op.size) {
                auto* p = static_cast<char*>(A::Alloc(op.size));
                p[0] = 1;  // touch, as a real caller would
                slots[op.slot] = p;
            } else {
                A::Free(slots[op.slot]);
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ops.size()));
}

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
