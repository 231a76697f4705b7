// The small-block allocator on an arena heap of the test's own: pages hand
// out their blocks in address order, free runs stay sorted and coalesced,
// and only real pages count as small blocks.

#include "PXLib/Src/VRMem/Shared/VRMemInternal.h"
#include "PXLib/Src/VRMem/Shared/VRMem_Small.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using vrmem::tVRMem_SmallPage;

// Fixture with an 8 MiB arena whose heap has the small-block allocator started. The heap object
// lives in the buffer, so TearDown destroys it before freeing the memory, and blocks a test leaves
// claimed go with the arena.
class SmallBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_memory = std::aligned_alloc(64, kSize);
        m_heap = vrmem::CreateArenaHeapAt(m_memory, kSize);
        ASSERT_NE(m_heap, nullptr);
        ASSERT_TRUE(vrmem::StartSmallBlocks(m_heap));
    }
    void TearDown() override
    {
        m_heap->~tVRMem_Heap();
        std::free(m_memory);
    }
    // Null when the address is not a block of a real small page.
    tVRMem_SmallPage* PageOf(const void* p) { return vrmem::SmallPageOfHeap(m_heap, p); }

    // The page's free runs must be exactly the free block numbers, in
    // address order, with no two runs touching.
    static void ExpectRuns(const tVRMem_SmallPage* page, const std::set<int>& freeBlocks, int slots)
    {
        std::set<int> seen;
        // -2 lets a first run at block 0 pass the strict comparison below.
        int previousEnd = -2;
        int runs = 0;
        // The list ends at the marker in the last slot, number slots - 1, rather than at a null
        // link.
        for (int n = page->Number(page->freeHead); n != slots - 1; ++runs) {
            // Bounds the walk, so a damaged list fails the test instead of looping.
            ASSERT_LT(runs, slots);
            const uint8_t* run = page->Block(static_cast<uint32_t>(n));
            const int end = vrmem::SmallRunEnd(run), next = vrmem::SmallNextRun(run);
            // Ends are exclusive, so a run that ends at 5 and another that starts at 5 touch and
            // should have been joined. The next may start at 6 at the earliest.
            ASSERT_GT(n, previousEnd) << "runs out of order or touching";
            ASSERT_LT(n, end);
            for (int i = n; i < end; ++i)
                seen.insert(i);
            previousEnd = end;
            // Links must lead upward, which also rules out a cycle.
            ASSERT_GT(next, n);
            n = next;
        }
        EXPECT_EQ(seen, freeBlocks);
    }

    static constexpr size_t kSize = 8 << 20;
    void* m_memory = nullptr;
    tVRMem_Heap* m_heap = nullptr;
};

// Block counts from our 48-byte page header: blocks start at page + 48 and
// the slot before the end marker is never handed out.
struct tPageCase {
    // handedOut counts the blocks claims can get, and slots all block positions, including the
    // reserved slot and the end marker.
    size_t size;
    int handedOut;
    int slots;
};
// A 32768-byte page less its 48-byte header leaves 32720 bytes: 8180 slots of 4 bytes or 4090 of
// 8. Two fewer are handed out.
const tPageCase kPages[] = {{4, 8178, 8180}, {8, 4088, 4090}};

TEST_F(SmallBlocks, NewPageHandsOutEveryBlockInAddressOrderThenIsFull)
{
    for (const tPageCase& c : kPages) {
        SCOPED_TRACE(c.size);
        auto* first = static_cast<uint8_t*>(m_heap->ClaimSmall(c.size));
        ASSERT_NE(first, nullptr);
        tVRMem_SmallPage* page = PageOf(first);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->blockSize, static_cast<int>(c.size));
        // Pages sit on multiples of their own size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % vrmem::kSmallPageSize, 0u);
        EXPECT_EQ(first, reinterpret_cast<uint8_t*>(page) + 48);
        uint8_t* last = first;
        for (int i = 1; i < c.handedOut; ++i) {
            auto* p = static_cast<uint8_t*>(m_heap->ClaimSmall(c.size));
            ASSERT_EQ(p, last + c.size) << "block " << i;
            last = p;
        }
        // Asks the page directly, since ClaimSmall would go on to another page.
        EXPECT_EQ(page->Take(), nullptr);
        // The reserved slot counts as used from the start, hence the extra one.
        EXPECT_EQ(page->usedCount, c.handedOut + 1);
        EXPECT_NE(PageOf(m_heap->ClaimSmall(c.size)), page) << "a full page sends claims to a new one";
    }
}

TEST_F(SmallBlocks, FreesInAnyOrderKeepRunsCoalescedAndReuseTheLowestBlock)
{
    for (const tPageCase& c : kPages) {
        SCOPED_TRACE(c.size);
        std::vector<void*> blocks;
        for (int i = 0; i < c.handedOut; ++i)
            blocks.push_back(m_heap->ClaimSmall(c.size));
        tVRMem_SmallPage* page = PageOf(blocks[0]);
        ASSERT_NE(page, nullptr);
        // A fixed seed makes a failure repeatable.
        std::mt19937 random(7);
        std::vector<int> order(blocks.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), random);
        std::set<int> freeBlocks;
        // Half released at random, checked as the runs grow, split and join.
        for (size_t i = 0; i < order.size() / 2; ++i) {
            m_heap->Release(blocks[order[i]]);
            freeBlocks.insert(order[i]);
            // The walk visits the whole free list, so it runs on a sample of the steps.
            if (i % 97 == 0)
                ExpectRuns(page, freeBlocks, c.slots);
        }
        ExpectRuns(page, freeBlocks, c.slots);
        // Releasing free blocks again (a run's start, its middle, the head)
        // changes nothing.
        const int used = page->usedCount;
        for (int again : {order[0], order[1], *freeBlocks.begin(), *freeBlocks.rbegin()})
            m_heap->Release(blocks[again]);
        EXPECT_EQ(page->usedCount, used);
        ExpectRuns(page, freeBlocks, c.slots);
        // New claims take the lowest free block first.
        for (int k = 0; k < 50; ++k) {
            // The set is ordered, so its first element is the lowest free number. blocks is in
            // address order and maps it back to the address.
            const int lowest = *freeBlocks.begin();
            void* p = m_heap->ClaimSmall(c.size);
            ASSERT_EQ(p, blocks[lowest]);
            freeBlocks.erase(freeBlocks.begin());
        }
        ExpectRuns(page, freeBlocks, c.slots);
        // Everything back: one run from block 0 up to the reserved block.
        for (int i = 0; i < c.handedOut; ++i)
            if (!freeBlocks.count(i))
                m_heap->Release(blocks[i]);
        // For 4-byte blocks the single run covers 0 to 8177. It ends at 8178, the reserved slot
        // that stays in use, and links to the marker at 8179. That slot is the one still counted
        // in usedCount.
        EXPECT_EQ(page->freeHead, page->first);
        EXPECT_EQ(vrmem::SmallRunEnd(page->first), c.slots - 2);
        EXPECT_EQ(vrmem::SmallNextRun(page->first), c.slots - 1);
        EXPECT_EQ(page->usedCount, 1);
    }
}

TEST_F(SmallBlocks, SixtyFourFullPagesGiveNull)
{
    const tPageCase& c = kPages[0];
    // 64 pages of 32 KiB take 2 MiB of the 8 MiB arena, so the null that follows comes from the
    // page limit, not from lack of memory.
    for (int i = 0; i < 64 * c.handedOut; ++i)
        ASSERT_NE(m_heap->ClaimSmall(c.size), nullptr) << i;
    EXPECT_EQ(m_heap->ClaimSmall(c.size), nullptr);
    EXPECT_NE(m_heap->ClaimSmall(8), nullptr) << "the 8-byte pages are apart";
}

TEST_F(SmallBlocks, OnlyRealPagesHoldSmallBlocks)
{
    void* small = m_heap->ClaimSmall(4);
    tVRMem_SmallPage* page = PageOf(small);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PageOf(page), nullptr) << "the page header is no block";
    // A 32768-byte aligned block that copies a page's header: right magic,
    // a slot inside the arena, but the table does not name it.
    auto* forged = static_cast<tVRMem_SmallPage*>(
        m_heap->Claim(vrmem::kSmallPageSize, 0x80000000u | VRMem_AlignFlags(15), __LINE__, __FILE__));
    ASSERT_NE(forged, nullptr);
    std::memcpy(forged, page, sizeof *page);
    // Offset 64 is past the 48-byte header and a multiple of the block size, so the address itself
    // looks like a block.
    EXPECT_EQ(PageOf(reinterpret_cast<uint8_t*>(forged) + 64), nullptr);
    forged->magic = 0;
    EXPECT_EQ(PageOf(reinterpret_cast<uint8_t*>(forged) + 64), nullptr);
    int local = 0;
    EXPECT_EQ(PageOf(&local), nullptr);
    EXPECT_EQ(PageOf(nullptr), nullptr);
    m_heap->Release(forged);
}

TEST_F(SmallBlocks, TheHeapAsksOnReleaseResizeAndSizeQuery)
{
    auto* p = static_cast<uint8_t*>(m_heap->ClaimSmall(8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_heap->GetSize(p), 8u);
    // A 3-byte claim takes a block of the 4-byte pages.
    EXPECT_EQ(m_heap->GetSize(m_heap->ClaimSmall(3)), 4u);
    std::memcpy(p, "abcdefgh", 8);
    // Even a shrink is refused here, and p stays claimed with its contents, since the next resize
    // copies from it.
    EXPECT_EQ(m_heap->Realloc(p, 4, 0, __LINE__, __FILE__), nullptr) << "flags 0 never moves a small block";
    auto* moved = static_cast<uint8_t*>(m_heap->Realloc(p, 100, 0x80000000u, __LINE__, __FILE__));
    ASSERT_NE(moved, nullptr);
    // Just the old block's 8 bytes can be kept; the other 92 are new.
    EXPECT_EQ(std::memcmp(moved, "abcdefgh", 8), 0);
    EXPECT_GE(m_heap->GetSize(moved), 100u);
    // p was the first block of its page, so once released it is the lowest free one and comes back
    // at once.
    EXPECT_EQ(m_heap->ClaimSmall(8), p) << "the old small block was released";
    m_heap->Release(p);
    EXPECT_EQ(m_heap->ClaimSmall(8), p);
    m_heap->Release(moved);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

// Small size alone does not lead to the pages; ClaimSmall is the way in.
TEST_F(SmallBlocks, ClaimsFromTheHeapNeverReachThePages)
{
    // The heap's alignment is at least 16 bytes, larger than either block.
    for (uint32_t flags : {0x80000000u, 0x84000000u, 0x80000200u})
        EXPECT_EQ(PageOf(m_heap->Claim(4, flags, __LINE__, __FILE__)), nullptr);
}

TEST_F(SmallBlocks, EightThreadsShareTheAllocator)
{
    constexpr int kThreads = 8, kRounds = 20, kLive = 600;
    std::vector<std::thread> threads;
    std::vector<std::vector<void*>> kept(kThreads);
    // t is captured by value because the loop changes it while threads start. The rest is by
    // reference and outlives the threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<void*> live;
            for (int r = 0; r < kRounds; ++r) {
                while (live.size() < kLive)
                    live.push_back(m_heap->ClaimSmall(4 + 4 * (random() & 1)));
                std::shuffle(live.begin(), live.end(), random);
                // After the shuffle the back of the list is a random block, and half of the 600 go
                // back in a round. A thread ends with 300 live, 2400 for all eight.
                for (int i = 0; i < kLive / 2; ++i) {
                    m_heap->Release(live.back());
                    live.pop_back();
                }
            }
            // A thread writes its own element of a vector that no longer grows, so no lock is
            // needed.
            kept[t] = live;
        });
    for (std::thread& t : threads)
        t.join();
    // Checked after the joins: had two threads been given the same block, the set would be smaller
    // than the total.
    std::set<void*> distinct;
    size_t total = 0;
    for (const auto& v : kept) {
        total += v.size();
        for (void* p : v) {
            ASSERT_NE(p, nullptr);
            distinct.insert(p);
        }
    }
    EXPECT_EQ(distinct.size(), total) << "a block handed out twice";
    for (const auto& v : kept)
        for (void* p : v)
            m_heap->Release(p);
    // A claim and its release find a 4-byte page again after everything went back. Its free list
    // must then be the single run 0 to 8177, whatever order the threads used.
    void* p4 = m_heap->ClaimSmall(4);
    tVRMem_SmallPage* page = PageOf(p4);
    m_heap->Release(p4);
    ExpectRuns(page, [&] {
        std::set<int> all;
        for (int i = 0; i < kPages[0].slots - 2; ++i)
            all.insert(i);
        return all;
    }(), kPages[0].slots);
}

}  // namespace
