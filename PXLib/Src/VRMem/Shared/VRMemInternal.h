#pragma once
// Shared pieces of the heap implementations.

#include "VRMem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vrmem {

constexpr uint32_t kMinAlignExp = 4;
constexpr const char* kDefaultTag = "VRM";

inline uint32_t AlignExponent(uint32_t flags)
{
    const uint32_t e = (flags & VRMEM_ALIGN_MASK) >> 8;
    return e < kMinAlignExp ? kMinAlignExp : e;
}

// Size rounded up to a multiple of 4 (0 becomes 4); false when the request
// is too large to describe, so the caller fails it instead of wrapping.
inline bool RoundSize(size_t size, size_t& rounded)
{
    if (size > (static_cast<size_t>(1) << 46))
        return false;
    rounded = size ? (size + 3) & ~static_cast<size_t>(3) : 4;
    return true;
}

// The heap that plain malloc backs (sanitizer builds).
tVRMem_Heap* CreateMallocHeap();
// The heap over the 256 MB arena.
tVRMem_Heap* CreateArenaHeap();

}  // namespace vrmem

namespace vrmem {
// A heap laid over the given memory (the process heap uses the 256 MB arena;
// tests use small buffers). Returns null when the memory is too small.
// threadCache gives every thread a cache of freed blocks (the process heap
// has it); the destructor must then run while no other thread uses the heap.
tVRMem_Heap* CreateArenaHeapAt(void* memory, size_t size, bool threadCache = false);
// Starts the small-block allocators of a heap made by CreateArenaHeapAt
// (the process heap starts its own); false when it has no room for them.
bool StartSmallBlocks(tVRMem_Heap* arenaHeap);
// The small-block page holding address in such a heap, or null.
struct tVRMem_SmallPage;
tVRMem_SmallPage* SmallPageOfHeap(tVRMem_Heap* arenaHeap, const void* address);
}  // namespace vrmem

namespace vrmem {

// Updates a counter that only the holder of the heap lock writes: a plain
// load and store, so readers on other threads see whole values.
template <class T, class D>
void Add(std::atomic<T>& a, D d)
{
    a.store(static_cast<T>(a.load(std::memory_order_relaxed) + static_cast<T>(d)), std::memory_order_relaxed);
}

// The debugger break of the heap's claim breaks: a trap while a debugger is
// attached, otherwise a trace line, so a forgotten break never ends the
// program. Tests put a handler of their own in its place (null restores the
// default); the previous handler is returned.
using tBreakHandler = void (*)();
tBreakHandler SetBreakHandler(tBreakHandler handler);
void DebugBreak();

// The counters of one memory type. Written under the heap lock, readable
// from any thread through the type's statistics record.
struct tCounters {
    std::atomic<int64_t> freeBytes{0};
    std::atomic<int64_t> amountClaimed{0};
    std::atomic<uint32_t> claimCounter{1};
    std::atomic<uint32_t> breakOnClaim{0};
    std::atomic<uint32_t> reallocCounter{1};
    std::atomic<uint32_t> breakOnRealloc{0};
    std::atomic<uint32_t> releaseCounter{1};
    std::atomic<uint32_t> breakOnRelease{0};
    std::atomic<int64_t> claimedCount{0};
    std::atomic<int64_t> freeCount{1};
    std::atomic<uint32_t> checkFrequency{10000};
    std::atomic<int64_t> breakOnSize{-1};

    // The record of these counters; free bytes only for memory that keeps
    // free space of its own.
    void GetStats(tVRMem_Stats& record, bool withFreeBytes)
    {
        record = {withFreeBytes ? &freeBytes : nullptr,
                  &amountClaimed,
                  &claimCounter,
                  &breakOnClaim,
                  &reallocCounter,
                  &breakOnRealloc,
                  &releaseCounter,
                  &breakOnRelease,
                  &claimedCount,
                  &freeCount,
                  &checkFrequency,
                  &breakOnSize};
    }

    // True while a break on a claim number or a size is set.
    bool BreaksArmed() const
    {
        return breakOnClaim.load(std::memory_order_relaxed) != 0 || breakOnSize.load(std::memory_order_relaxed) != -1;
    }

    // Numbers a claim of size bytes and breaks when the number or the size
    // is the one asked for. claimsElsewhere() gives the claims numbered
    // outside these counters (the thread caches' hits).
    template <class F>
    void CountClaim(size_t size, F claimsElsewhere)
    {
        Add(claimCounter, 1);
        const uint32_t at = breakOnClaim.load(std::memory_order_relaxed);
        if ((at && claimCounter.load(std::memory_order_relaxed) + claimsElsewhere() == at) ||
            static_cast<int64_t>(size) == breakOnSize.load(std::memory_order_relaxed))
            DebugBreak();
    }
};

}  // namespace vrmem
