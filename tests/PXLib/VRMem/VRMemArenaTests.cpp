// The block allocator on small arenas of the test's own, so its splitting,
// merging and fallback rules are checked in every build (sanitizer builds
// route the process heap to malloc).

#include "PXLib/Src/VRMem/Shared/VRMemInternal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class ArenaHeap : public ::testing::Test {
protected:
    void Make(size_t size)
    {
        m_memory = std::aligned_alloc(64, size);
        m_size = size;
        m_heap = vrmem::CreateArenaHeapAt(m_memory, size);
        ASSERT_NE(m_heap, nullptr);
    }
    void TearDown() override
    {
        if (m_heap)
            m_heap->~tVRMem_Heap();
        std::free(m_memory);
    }
    bool Inside(const void* p) const
    {
        return p >= m_memory && p < static_cast<const char*>(m_memory) + m_size;
    }
    int64_t FreeBlocks() { return m_heap->GetBlockCount(0x80000000, false); }
    void* Claim(size_t n, uint32_t flags = 0x80000000) { return m_heap->Claim(n, flags, __LINE__, __FILE__); }
    // Twenty low blocks with every other one released; returns the blocks.
    std::vector<void*> MakeLowHoles()
    {
        std::vector<void*> low;
        for (int i = 0; i < 20; ++i)
            low.push_back(Claim(200));
        for (int i = 1; i < 20; i += 2)
            m_heap->Release(low[i]);
        return low;
    }

    void* m_memory = nullptr;
    size_t m_size = 0;
    tVRMem_Heap* m_heap = nullptr;
};

TEST_F(ArenaHeap, StartsWithOneFreeBlockAndTheClosingBlock)
{
    Make(1 << 20);
    EXPECT_EQ(FreeBlocks(), 2);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    EXPECT_GT(m_heap->GetLargestFree(0x80000000), (1 << 20) - 4096);
}

TEST_F(ArenaHeap, SmallLeftoversStayWithTheBlock)
{
    Make(1 << 20);
    // Carve a hole of 512 data bytes between two claimed blocks.
    void* a = Claim(512);
    void* b = Claim(64);
    m_heap->Release(a);
    EXPECT_EQ(FreeBlocks(), 3);
    // A claim that leaves too little to be a free block takes the whole hole...
    void* c = Claim(512 - 48);
    EXPECT_EQ(c, a);
    EXPECT_EQ(FreeBlocks(), 2);
    EXPECT_EQ(m_heap->GetSize(c), 512u);  // the slack belongs to the block
    m_heap->Release(c);
    // ...while a smaller one splits it and the tail stays free.
    void* d = Claim(256);
    EXPECT_EQ(d, a);
    EXPECT_EQ(FreeBlocks(), 3);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    m_heap->Release(d);
    m_heap->Release(b);
    EXPECT_EQ(FreeBlocks(), 2);
}

TEST_F(ArenaHeap, TopClaimsComeFromTheHighEnd)
{
    Make(1 << 20);
    const std::vector<void*> low = MakeLowHoles();
    // Three blocks from the top, the middle one released: a hole up there.
    void* t1 = Claim(200, 0x80200000);
    void* t2 = Claim(200, 0x80200000);
    void* t3 = Claim(200, 0x80200000);
    EXPECT_GT(static_cast<char*>(t1), static_cast<char*>(m_memory) + m_size - 4096);
    EXPECT_LT(t2, t1);
    EXPECT_LT(t3, t2);
    m_heap->Release(t2);

    // A top claim that fits the high hole takes it, though the low holes fit too.
    void* inHigh = Claim(100, 0x80210000);
    EXPECT_GT(inHigh, t3);
    EXPECT_LT(inHigh, t1);
    // The next top claims go above every low block, whatever the low holes offer.
    for (uint32_t flags : {0x80200000u, 0x80210000u, 0x80200C00u}) {
        void* p = Claim(100, flags);
        EXPECT_GT(p, low.back()) << std::hex << flags;
        EXPECT_LT(p, t3) << std::hex << flags;
        if (flags == 0x80200C00u) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
        }
    }
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

int g_breaks = 0;
void CountBreak() { ++g_breaks; }

TEST_F(ArenaHeap, BreaksFireOnTheClaimNumberAndTheSize)
{
    Make(1 << 20);
    MakeLowHoles();
    const vrmem::tBreakHandler old = vrmem::SetBreakHandler(&CountBreak);
    for (uint32_t flags : {0x80000000u, 0x81000000u}) {
        SCOPED_TRACE(flags);
        g_breaks = 0;
        const uint32_t now = m_heap->SetBreakOnClaim(0, flags);
        m_heap->SetBreakOnClaim(now + 2, flags);
        std::vector<void*> blocks;
        for (int i = 0; i < 3; ++i) {
            blocks.push_back(Claim(40, flags));
            EXPECT_EQ(g_breaks, i < 1 ? 0 : 1) << "claim " << i;
        }
        m_heap->SetBreakOnClaim(0, flags);
        // A break on a size, set through the statistics record.
        const tVRMem_Stats& stats = m_heap->GetStats(flags);
        stats.breakOnSize->store(200);
        blocks.push_back(Claim(100, flags));
        EXPECT_EQ(g_breaks, 1);
        blocks.push_back(Claim(198, flags));  // rounded to 200
        EXPECT_EQ(g_breaks, 2);
        stats.breakOnSize->store(-1);
        for (void* p : blocks)
            m_heap->Release(p);
    }
    vrmem::SetBreakHandler(old);
}

TEST_F(ArenaHeap, StatsRecordsShowEachMemoryTypesCounters)
{
    Make(1 << 20);
    const std::vector<void*> low = MakeLowHoles();
    void* grown = m_heap->Realloc(low[0], 5000, 0x80000000, -1, nullptr);
    ASSERT_NE(grown, nullptr);
    void* byPass = Claim(3000, 0x81000000);
    const tVRMem_Stats& normal = m_heap->GetStats(0x80000000);
    EXPECT_EQ(&normal, &m_heap->GetStats(0));
    ASSERT_NE(normal.freeBytes, nullptr);
    EXPECT_EQ(normal.freeBytes->load(), m_heap->GetAmountFree(0x80000000));
    EXPECT_EQ(normal.amountClaimed->load(), m_heap->GetAmountClaimed(0x80000000, true));
    EXPECT_EQ(normal.claimedBlocks->load(), 10);
    EXPECT_EQ(normal.freeBlocks->load(), m_heap->GetBlockCount(0x80000000, false));
    EXPECT_EQ(normal.claimCounter->load(), m_heap->SetBreakOnClaim(0, 0x80000000));
    EXPECT_EQ(normal.releaseCounter->load(), m_heap->SetBreakOnRelease(7, 0x80000000));
    EXPECT_EQ(normal.breakOnRelease->load(), 7u);
    EXPECT_EQ(normal.reallocCounter->load(), 2u);
    EXPECT_EQ(normal.checkFrequency->load(), 10000u);
    EXPECT_EQ(normal.breakOnSize->load(), -1);
    const tVRMem_Stats& bp = m_heap->GetStats(0x81000000);
    EXPECT_EQ(bp.freeBytes, nullptr);
    EXPECT_EQ(bp.claimedBlocks->load(), 1);
    EXPECT_EQ(bp.amountClaimed->load(), m_heap->GetAmountClaimed(0x81000000, true));
    const tVRMem_Stats& slow = m_heap->GetStats(0x82000000);
    EXPECT_EQ(slow.freeBytes, nullptr);
    EXPECT_EQ(slow.claimedBlocks->load(), 0);
    EXPECT_EQ(slow.claimCounter->load(), 1u);
    m_heap->Release(byPass);
    EXPECT_EQ(bp.claimedBlocks->load(), 0);
    EXPECT_EQ(bp.amountClaimed->load(), 0);
}

TEST_F(ArenaHeap, AdjacentReleasesMergeInAnyOrder)
{
    Make(1 << 20);
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
    for (const auto& order : orders) {
        const int64_t before = FreeBlocks();
        void* p[3] = {Claim(200), Claim(300), Claim(400)};
        void* guard = Claim(16);  // keeps the third block off the big free block
        for (int i : order)
            m_heap->Release(p[i]);
        EXPECT_EQ(FreeBlocks(), before + 1);
        EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
        // The merged hole serves one claim of the three sizes together.
        void* all = Claim(900);
        EXPECT_EQ(all, p[0]);
        m_heap->Release(all);
        m_heap->Release(guard);
        EXPECT_EQ(FreeBlocks(), before);
    }
}

TEST_F(ArenaHeap, ASecondReleaseOfAMergedBlockIsIgnored)
{
    Make(1 << 20);
    void* a = Claim(200);
    void* b = Claim(200);
    void* guard = Claim(16);
    m_heap->Release(a);
    m_heap->Release(b);  // merges into a's free block; its header is now free space
    EXPECT_FALSE(m_heap->IsBlock(b));
    m_heap->Release(b);
    EXPECT_EQ(m_heap->GetBlockCount(0x80000000, true), 1);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    m_heap->Release(guard);
    EXPECT_EQ(FreeBlocks(), 2);
}

TEST_F(ArenaHeap, ResizeInPlaceAndMove)
{
    Make(1 << 20);
    auto* p = static_cast<char*>(Claim(1000));
    void* neighbour = Claim(100);
    std::memset(p, 'x', 1000);
    EXPECT_EQ(m_heap->Realloc(p, 200, 0, -1, nullptr), p);  // shrink in place
    EXPECT_EQ(m_heap->Realloc(p, 900, 0, -1, nullptr), p);  // grow into its own freed tail
    std::memset(p, 'x', 900);
    EXPECT_EQ(m_heap->Realloc(p, 5000, 0, -1, nullptr), nullptr);  // the neighbour is claimed
    auto* q = static_cast<char*>(m_heap->Realloc(p, 5000, 0x80000000, -1, nullptr));
    ASSERT_NE(q, p);
    for (int i = 0; i < 900; ++i)
        ASSERT_EQ(q[i], 'x') << i;
    EXPECT_FALSE(m_heap->IsBlock(p));
    m_heap->Release(neighbour);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

TEST_F(ArenaHeap, SlowFallsToNormalAndAFullArenaFallsToByPass)
{
    Make(64 * 1024);
    void* slow = Claim(100, 0x82000000);
    EXPECT_TRUE(Inside(slow));
    EXPECT_EQ(m_heap->GetBlockCount(0x80000000, true), 1);
    // Bigger than the arena: served by the C runtime, still a heap block.
    auto* big = static_cast<char*>(Claim(256 * 1024));
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(Inside(big));
    EXPECT_TRUE(m_heap->IsBlock(big));
    EXPECT_EQ(m_heap->GetBlockCount(0x81000000, true), 1);
    big[256 * 1024 - 1] = 1;
    // Growing a ByPass block moves it; its data comes along.
    big[0] = 42;
    auto* bigger = static_cast<char*>(m_heap->Realloc(big, 300 * 1024, 0x81000000, -1, nullptr));
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(bigger[0], 42);
    m_heap->Release(bigger);
    EXPECT_EQ(m_heap->GetBlockCount(0x81000000, true), 0);
    // ByPass asked for directly.
    void* bp = Claim(64, 0x81008000);
    EXPECT_FALSE(Inside(bp));
    m_heap->Release(bp);
    m_heap->Release(slow);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

TEST_F(ArenaHeap, RandomTraceKeepsDataAndStructure)
{
    Make(4 << 20);
    struct tLive {
        uint8_t* p;
        size_t n;
        uint8_t tag;
    };
    std::vector<tLive> live;
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const uint32_t flagChoices[] = {0x80000000, 0x80200000, 0x80000600, 0x80100000, 0x81000000};
    for (int step = 0; step < 20000; ++step) {
        const uint32_t r = next();
        if (live.size() > 200 || (r & 3) == 0) {
            if (live.empty())
                continue;
            const size_t i = (r >> 4) % live.size();
            for (size_t k = 0; k < live[i].n; ++k)
                ASSERT_EQ(live[i].p[k], live[i].tag) << "step " << step;
            if ((r & 0x30) == 0) {
                const size_t n = (next() >> 8) % 20000 + 1;
                auto* q = static_cast<uint8_t*>(m_heap->Realloc(live[i].p, n, 0x80000000, -1, nullptr));
                ASSERT_NE(q, nullptr);
                for (size_t k = 0; k < std::min(n, live[i].n); ++k)
                    ASSERT_EQ(q[k], live[i].tag);
                std::memset(q, live[i].tag, n);
                live[i].p = q;
                live[i].n = n;
            } else {
                m_heap->Release(live[i].p);
                live.erase(live.begin() + static_cast<long>(i));
            }
        } else {
            const size_t n = ((r >> 8) & 1) ? (r >> 12) % 64 + 1 : (r >> 12) % 30000 + 1;
            auto* p = static_cast<uint8_t*>(Claim(n, flagChoices[(r >> 4) % 5]));
            ASSERT_NE(p, nullptr);
            const auto tag = static_cast<uint8_t>(r >> 24);
            std::memset(p, tag, n);
            live.push_back({p, n, tag});
        }
        if (step % 2000 == 0) {
            ASSERT_TRUE(m_heap->CheckIntegrity(false, 0)) << "step " << step;
        }
    }
    for (const tLive& l : live)
        m_heap->Release(l.p);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    EXPECT_EQ(FreeBlocks(), 2);
    EXPECT_EQ(m_heap->GetBlockCount(0, true), 0);
}

}  // namespace
