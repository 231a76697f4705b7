#pragma once
// The small-block allocator: claims of 4 and 8 bytes from 32768-byte pages of
// equal-sized blocks with no header per block. Free blocks form runs of
// consecutive blocks chained in address order; the first block of a run
// holds the number of the next run's first block and the number one past its
// own last block. Every call runs under the lock of the heap the pages come
// from.

#include "VRMem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vrmem {

constexpr size_t kSmallPageSize = 32768;
constexpr uint32_t kSmallPageMagic = 0xFA87FA87u;
constexpr int kSmallPageCapacity = 64;
// Arena span the heap's page filter covers: one bit per 32768 bytes.
constexpr size_t kSmallFilterWords = 128;

class tVRMem_SmallAllocator;
struct tVRMem_SmallPage;

// Run starts of one page, one bit per block, with a summary bit per word so
// that a release finds the run before it without walking the chain.
struct tVRMem_SmallRunIndex {
    uint64_t summary[2];
    uint64_t bits[kSmallFilterWords];
};

struct tVRMem_SmallPage {
    uint32_t magic;
    int8_t blockSize;
    uint8_t pad;
    uint16_t usedCount;  // blocks handed out plus the one reserved block
    tVRMem_SmallPage** slot;
    tVRMem_SmallAllocator* owner;
    uint8_t* first;
    uint8_t* endMarker;
    uint8_t* freeHead;  // the end marker when the page is full

    // A block, or null when the page is full.
    void* Take();
    // False, changing nothing, when the block is already free.
    bool Free(void* address);
    uint16_t Number(const void* block) const
    {
        return static_cast<uint16_t>((static_cast<const uint8_t*>(block) - first) / blockSize);
    }
    uint8_t* Block(uint32_t number) const { return first + static_cast<size_t>(blockSize) * number; }
    tVRMem_SmallRunIndex* Index() const;
};
static_assert(sizeof(tVRMem_SmallPage) == 48);

// A page's run numbers: the next run's first block and one past this run.
uint16_t SmallNextRun(const void* block);
uint16_t SmallRunEnd(const void* block);

// Claims pages from a heap. The heap keeps a filter of the 32768-byte
// stretches of its arena that hold pages, so that most releases learn at
// once that they are no small block.
struct tVRMem_SmallHost {
    tVRMem_Heap* heap = nullptr;
    uint8_t* arenaLo = nullptr;
    uint8_t* arenaHi = nullptr;
    std::atomic<uint64_t> filter[kSmallFilterWords] = {};

    bool InFilter(const void* address) const
    {
        const auto a = static_cast<const uint8_t*>(address);
        if (a < arenaLo || a >= arenaHi)
            return false;
        const size_t i = static_cast<size_t>(a - arenaLo) / kSmallPageSize;
        return i < kSmallFilterWords * 64 &&
               (filter[i / 64].load(std::memory_order_relaxed) >> (i % 64) & 1);
    }
};

class tVRMem_SmallAllocator {
public:
    // Current page 0, capacity 64, the page table claimed zero-filled from
    // the heap and page 0 created; false when the heap has no room.
    bool Init(tVRMem_SmallHost* host, int blockSize);
    // A block, or null when every page is full and the table has no room.
    void* Alloc();

    int16_t m_current = 0;
    int16_t m_capacity = 0;
    uint8_t m_blockSize = 0;
    int32_t m_slotsPerPage = 0;
    tVRMem_SmallPage** m_table = nullptr;  // 64 pages, then their run indexes
    tVRMem_SmallHost* m_host = nullptr;

private:
    bool CreatePage(int index, bool locked);
};

// The page holding address when it is a small block of the host's heap.
tVRMem_SmallPage* SmallPageOf(const tVRMem_SmallHost& host, const void* address);

// Starts a heap's two allocators (4- and 8-byte blocks) from the heap
// itself. False when the heap cannot hold them.
bool SmallStart(tVRMem_SmallHost& host, tVRMem_SmallAllocator* allocators[2]);

}  // namespace vrmem
