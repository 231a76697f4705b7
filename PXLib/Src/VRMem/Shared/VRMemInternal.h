#pragma once
// Shared pieces of the heap implementations.

#include "VRMem.h"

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
}  // namespace vrmem
