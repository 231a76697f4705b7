#pragma once
// The heap benchmarks' mixed trace: sizes 16 B to 64 KiB (log-uniform), frees
// in random order, up to 2048 blocks alive; one trace per thread (main and
// loader), and the loop that replays it through an allocator.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace heaptrace {

struct tOp {
    uint32_t slot;
    uint32_t size;  // 0 frees the slot
};

inline constexpr uint32_t kSlots = 2048;
inline constexpr size_t kOps = 200000;

inline std::vector<tOp> MakeTrace(uint32_t seed)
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

inline const std::vector<tOp>& Trace(int thread)
{
    static const std::vector<tOp> traces[2] = {MakeTrace(1), MakeTrace(2)};
    return traces[thread & 1];
}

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

}  // namespace heaptrace
