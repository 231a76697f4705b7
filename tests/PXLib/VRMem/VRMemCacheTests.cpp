// The per-thread block caches, on arenas of the test's own with the caches
// on, so they run under every sanitizer (those builds route the process heap
// to malloc). ThreadSanitizer judges the stress test.

#include "PXLib/Src/VRMem/Shared/VRMemInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kNormal = 0x80000000;

class CachedHeap : public ::testing::Test {
protected:
    void Make(size_t size)
    {
        m_memory = std::aligned_alloc(64, size);
        m_size = size;
        m_heap = vrmem::CreateArenaHeapAt(m_memory, size, true);
        ASSERT_NE(m_heap, nullptr);
    }
    void Destroy()
    {
        if (m_heap)
            m_heap->~tVRMem_Heap();
        m_heap = nullptr;
    }
    void TearDown() override
    {
        Destroy();
        std::free(m_memory);
    }
    void* Claim(size_t n, uint32_t flags = kNormal) { return m_heap->Claim(n, flags, __LINE__, __FILE__); }
    int64_t FreeBlocks() { return m_heap->GetBlockCount(kNormal, false); }
    int64_t ClaimedBlocks() { return m_heap->GetBlockCount(kNormal, true); }

    void* m_memory = nullptr;
    size_t m_size = 0;
    tVRMem_Heap* m_heap = nullptr;
};

TEST_F(CachedHeap, CachedBlocksCountAsFreeAndAreReused)
{
    Make(8 << 20);
    const int64_t freeBytes = m_heap->GetAmountFree(kNormal);
    const int64_t rawFree = m_heap->GetFreeBytes(kNormal, true);
    const size_t sizes[] = {1, 17, 100, 128, 129, 1000, 1025, 5000, 40000, 65536};
    std::vector<void*> blocks;
    for (size_t n : sizes) {
        auto* p = static_cast<uint8_t*>(Claim(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_GE(m_heap->GetSize(p), n);
        std::memset(p, 0xFF, n);
        blocks.push_back(p);
    }
    EXPECT_EQ(ClaimedBlocks(), 10);
    EXPECT_EQ(m_heap->WalkBlocks(false), 10u);
    for (void* p : blocks)
        m_heap->Release(p);
    // Released into the thread's cache: no longer blocks, counted as free.
    EXPECT_EQ(ClaimedBlocks(), 0);
    EXPECT_EQ(m_heap->WalkBlocks(false), 0u);
    EXPECT_EQ(m_heap->GetAmountClaimed(0, true), 0);
    EXPECT_EQ(m_heap->GetAmountClaimed(kNormal, false), 0);
    EXPECT_EQ(m_heap->GetAmountFree(kNormal), freeBytes);
    EXPECT_EQ(m_heap->GetFreeBytes(kNormal, true), rawFree);
    EXPECT_FALSE(m_heap->IsBlock(blocks[3]));
    EXPECT_EQ(m_heap->GetSize(blocks[3]), 0u);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    // Each size comes back from the cache (one block per class here),
    // zero-filled when asked.
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t n = sizes[i];
        auto* p = static_cast<uint8_t*>(Claim(n, kNormal | VRMEM_ZERO));
        EXPECT_EQ(p, blocks[i]) << n;
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ(p[k], 0) << "size " << n << " byte " << k;
        EXPECT_TRUE(m_heap->IsBlock(p));
        EXPECT_GE(m_heap->GetSize(p), n);
    }
    EXPECT_EQ(ClaimedBlocks(), 10);
    for (void* p : blocks)
        m_heap->Release(p);
}

TEST_F(CachedHeap, ClaimAndReleaseCountersIncludeCachedOperations)
{
    Make(1 << 20);
    m_heap->SetClaimCounter(100, kNormal);
    m_heap->SetReleaseCounter(200, kNormal);
    for (int i = 0; i < 5; ++i)
        m_heap->Release(Claim(64));
    EXPECT_EQ(m_heap->SetBreakOnClaim(0, kNormal), 105u);
    EXPECT_EQ(m_heap->SetBreakOnRelease(0, kNormal), 205u);
    // A thread's end hands its cache back without losing its numbers.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            m_heap->Release(Claim(64));
    }).join();
    EXPECT_EQ(m_heap->SetBreakOnClaim(0, kNormal), 108u);
    EXPECT_EQ(m_heap->SetBreakOnRelease(0, kNormal), 208u);
}

int g_cacheBreaks = 0;
void CountCacheBreak() { ++g_cacheBreaks; }

TEST_F(CachedHeap, BreakOnClaimFiresOnClaimsTheCacheWouldServe)
{
    Make(1 << 20);
    for (int i = 0; i < 3; ++i)
        m_heap->Release(Claim(64));
    const vrmem::tBreakHandler old = vrmem::SetBreakHandler(&CountCacheBreak);
    g_cacheBreaks = 0;
    m_heap->SetBreakOnClaim(m_heap->SetBreakOnClaim(0, 0) + 2, 0);
    void* a = Claim(64);
    EXPECT_EQ(g_cacheBreaks, 0);
    void* b = Claim(64);
    EXPECT_EQ(g_cacheBreaks, 1);
    m_heap->SetBreakOnClaim(0, 0);
    m_heap->GetStats(0).breakOnSize->store(64);
    void* c = Claim(64);
    EXPECT_EQ(g_cacheBreaks, 2);
    m_heap->GetStats(0).breakOnSize->store(-1);
    vrmem::SetBreakHandler(old);
    m_heap->Release(a);
    m_heap->Release(b);
    m_heap->Release(c);
}

TEST_F(CachedHeap, ReleasingACachedBlockAgainChangesNothing)
{
    Make(1 << 20);
    void* p = Claim(200);
    m_heap->Release(p);
    m_heap->ReleaseQuiet(p);  // already in the cache: ignored
    m_heap->Release(p);
    void* a = Claim(200);
    void* b = Claim(200);
    EXPECT_EQ(a, p);
    EXPECT_NE(a, b);
    EXPECT_EQ(ClaimedBlocks(), 2);
    m_heap->Release(a);
    m_heap->Release(b);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

TEST_F(CachedHeap, AMissStocksItsClassAndTheStockGoesBackWithTheThread)
{
    Make(1 << 20);
    std::thread([&] {
        // The first claim of a class takes more blocks of it for the cache:
        // free as far as callers see, and its next claims are served from them.
        void* first = Claim(64);
        EXPECT_EQ(ClaimedBlocks(), 1);
        EXPECT_EQ(m_heap->GetAmountClaimed(kNormal, false), 64);
        const int64_t stocked = FreeBlocks() - 2;
        EXPECT_GT(stocked, 0);
        std::vector<void*> next;
        for (int64_t i = 0; i < stocked; ++i)
            next.push_back(Claim(64));
        EXPECT_EQ(FreeBlocks(), 2);
        EXPECT_EQ(ClaimedBlocks(), stocked + 1);
        m_heap->Release(first);
        for (void* p : next)
            m_heap->Release(p);
        EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    }).join();
    EXPECT_EQ(ClaimedBlocks(), 0);
    EXPECT_EQ(FreeBlocks(), 2);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

TEST_F(CachedHeap, ASecondReleaseOfABlockMergedByTheHeapIsIgnored)
{
    Make(1 << 20);
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 20; ++i)
        blocks.push_back(static_cast<uint8_t*>(Claim(200)));
    std::sort(blocks.begin(), blocks.end());
    size_t i = 0;
    while (i + 1 < blocks.size() && m_heap->GetSize(blocks[i]) + 64 != static_cast<size_t>(blocks[i + 1] - blocks[i]))
        ++i;
    ASSERT_LT(i + 1, blocks.size()) << "no two neighbours";
    // With an option on the releases go to the heap, which merges the
    // second block into the first.
    m_heap->SetOptions(VRMEM_OPT_AUTO_CHECK, 0x7FF, 0);
    m_heap->Release(blocks[i]);
    m_heap->Release(blocks[i + 1]);
    m_heap->SetOptions(0, 0x7FF, 0);
    m_heap->ReleaseQuiet(blocks[i + 1]);
    EXPECT_EQ(ClaimedBlocks(), 18);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    for (size_t k = 0; k < blocks.size(); ++k)
        if (k != i && k != i + 1)
            m_heap->Release(blocks[k]);
    EXPECT_EQ(ClaimedBlocks(), 0);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

TEST_F(CachedHeap, BlocksReleasedOnAnotherThreadGoBackToTheirOwnHeap)
{
    Make(1 << 20);
    void* other = std::aligned_alloc(64, 1 << 20);
    tVRMem_Heap* second = vrmem::CreateArenaHeapAt(other, 1 << 20, true);
    ASSERT_NE(second, nullptr);
    // Claimed on a thread that has ended, so no cache holds any of the
    // first heap's memory when the releasing thread begins.
    const size_t sizes[3] = {100, 3000, 40000};
    void* mine[3] = {};
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            mine[i] = Claim(sizes[i]);
    }).join();
    std::thread([&] {
        // The thread's cache for the second heap is in use when it releases
        // the first heap's blocks.
        second->Release(second->Claim(100, kNormal, __LINE__, __FILE__));
        for (void* p : mine)
            m_heap->Release(p);
        second->Release(mine[0]);  // not the second heap's: ignored
        EXPECT_EQ(ClaimedBlocks(), 0);
    }).join();
    EXPECT_EQ(ClaimedBlocks(), 0);
    EXPECT_EQ(FreeBlocks(), 2);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    EXPECT_EQ(second->GetBlockCount(kNormal, true), 0);
    EXPECT_EQ(second->GetBlockCount(kNormal, false), 2);
    EXPECT_TRUE(second->CheckIntegrity(false, 0));
    second->~tVRMem_Heap();
    std::free(other);
}

TEST_F(CachedHeap, OverfullCachesAndEndingThreadsReturnBlocksToTheHeap)
{
    Make(16 << 20);
    std::thread([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 500; ++i)
            blocks.push_back(Claim(static_cast<size_t>(i % 7) * 3000 + 48));
        for (void* p : blocks)
            m_heap->Release(p);
        // Far more than a cache keeps: most went back in batches already.
        EXPECT_LT(m_heap->GetBlockCount(kNormal, false), 500);
        EXPECT_EQ(ClaimedBlocks(), 0);
    }).join();
    // The thread's end flushed its cache; the arena merged back into one block.
    EXPECT_EQ(FreeBlocks(), 2);
    EXPECT_GT(m_heap->GetLargestFree(kNormal), static_cast<int64_t>(m_size) - 4096);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

// A thread that claims and frees thousands of small blocks a round keeps
// them in its cache from the second round on (every one counted free), so
// its later rounds leave the arena alone; a class of larger blocks keeps no
// more than its 64, and no class more than the cache's byte budget.
TEST_F(CachedHeap, RoundsOfThousandsOfSmallBlocksStayInTheThreadsCache)
{
    Make(32 << 20);
    const struct {
        size_t size;
        int count;
        // Free blocks after the last round: the cached ones, and the free
        // runs of the arena between those the cache handed back.
        int64_t keptLeast, keptMost;
    } cases[] = {{48, 3000, 3000, 3000 + 64}, {1000, 6000, 3000, 4096 + 64}, {3000, 500, 0, 64 + 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::thread([&] {
            std::vector<void*> blocks(size_t(c.count));
            for (int round = 0; round < 4; ++round) {
                for (void*& p : blocks) {
                    p = Claim(c.size);
                    ASSERT_NE(p, nullptr);
                    std::memset(p, round, c.size);
                }
                for (void* p : blocks)
                    m_heap->Release(p);
                EXPECT_EQ(ClaimedBlocks(), 0);
            }
            EXPECT_GE(FreeBlocks(), c.keptLeast);
            EXPECT_LE(FreeBlocks(), c.keptMost);
            EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
        }).join();
        // The thread's end handed everything back.
        EXPECT_EQ(FreeBlocks(), 2);
        EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
    }
}

TEST_F(CachedHeap, ADestroyedHeapsCacheIsDroppedUnread)
{
    Make(1 << 20);
    m_heap->Release(Claim(300));
    m_heap->Release(Claim(3000));
    // A new heap over the same memory must not see the old cache's blocks.
    Destroy();
    std::memset(m_memory, 0xA5, m_size);
    m_heap = vrmem::CreateArenaHeapAt(m_memory, m_size, true);
    ASSERT_NE(m_heap, nullptr);
    EXPECT_EQ(FreeBlocks(), 2);
    void* a = Claim(300);
    void* b = Claim(300);
    EXPECT_NE(a, b);
    m_heap->Release(a);
    m_heap->Release(b);
    EXPECT_EQ(ClaimedBlocks(), 0);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

// Several threads claim and release random sizes and kinds, hand blocks to
// each other to release, and check every byte they wrote; one more thread
// reads statistics and walks the heap meanwhile.
TEST_F(CachedHeap, ThreadsClaimReleaseAndCrossReleaseUnderLoad)
{
    Make(32 << 20);
    struct tLive {
        uint8_t* p;
        size_t n;
        uint8_t tag;
    };
    std::mutex exchangeLock;
    std::vector<tLive> exchange;
    std::atomic<bool> bad{false};
    std::atomic<int> running{0};
    auto check = [&](const tLive& l) {
        for (size_t k = 0; k < l.n; ++k)
            if (l.p[k] != l.tag) {
                bad = true;
                return;
            }
    };
    const uint32_t flagChoices[] = {kNormal, kNormal, kNormal, kNormal | VRMEM_ZERO, 0x84008000, 0x80000600,
                                    0x81000000, 0x80200000};
    auto worker = [&](uint32_t seed) {
        std::vector<tLive> live;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (int step = 0; step < 4000 && !bad; ++step) {
            const uint32_t r = next();
            if (live.size() > 100 || (r & 3) == 0) {
                if (live.empty())
                    continue;
                const size_t i = (r >> 4) % live.size();
                check(live[i]);
                if ((r & 0x70) == 0) {
                    std::lock_guard<std::mutex> lock(exchangeLock);
                    exchange.push_back(live[i]);
                } else {
                    m_heap->Release(live[i].p);
                }
                live[i] = live.back();
                live.pop_back();
            } else if ((r & 0x3C) == 0x3C) {
                std::vector<tLive> taken;
                {
                    std::lock_guard<std::mutex> lock(exchangeLock);
                    taken.swap(exchange);
                }
                for (const tLive& l : taken) {
                    check(l);
                    m_heap->ReleaseQuiet(l.p);
                }
            } else {
                const size_t n = ((r >> 8) & 1) ? (r >> 12) % 256 + 1 : (r >> 12) % 70000 + 1;
                const uint32_t flags = flagChoices[(r >> 9) % 8];
                auto* p = static_cast<uint8_t*>(m_heap->Claim(n, flags, __LINE__, __FILE__));
                if (!p) {
                    bad = true;
                    break;
                }
                if (flags & VRMEM_ZERO)
                    for (size_t k = 0; k < n; ++k)
                        if (p[k]) {
                            bad = true;
                            break;
                        }
                const auto tag = static_cast<uint8_t>(r >> 24);
                std::memset(p, tag, n);
                live.push_back({p, n, tag});
            }
        }
        for (const tLive& l : live) {
            check(l);
            m_heap->Release(l.p);
        }
        --running;
    };
    constexpr int kThreads = 4;
    running = kThreads;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, static_cast<uint32_t>(t * 7919 + 1));
    std::thread reader([&] {
        while (running > 0) {
            if (m_heap->GetBlockCount(0, true) < 0 || m_heap->GetAmountClaimed(0, true) < 0 ||
                !m_heap->CheckIntegrity(false, 0))
                bad = true;
            m_heap->WalkBlocks(true);
            m_heap->MarkAll(true);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (auto& t : threads)
        t.join();
    reader.join();
    for (const tLive& l : exchange) {
        check(l);
        m_heap->Release(l.p);
    }
    EXPECT_FALSE(bad);
    // The main thread cached the leftovers of the exchange; everything is
    // free as far as callers see.
    EXPECT_EQ(m_heap->GetBlockCount(0, true), 0);
    EXPECT_EQ(m_heap->GetAmountClaimed(0, false), 0);
    EXPECT_EQ(m_heap->WalkBlocks(false), 0u);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

// The source reports read the headers of claimed blocks under the heap lock
// while other threads claim and release through their caches without it,
// rewriting the source file and line of the blocks they take. The reports
// see each block with a whole file and line, old or new; ThreadSanitizer
// judges the sharing.
TEST_F(CachedHeap, SourceReportsRunWhileThreadsClaimFromTheirCaches)
{
    Make(8 << 20);
    static const char* const kFiles[] = {"a.cpp", "b.cpp"};
    std::atomic<bool> stop{false};
    auto worker = [&](int t) {
        void* live[16] = {};
        for (uint32_t i = 0; !stop; ++i) {
            const uint32_t slot = i % 16;
            if (live[slot])
                m_heap->Release(live[slot]);
            live[slot] = m_heap->Claim(16 + (i % 7) * 24, kNormal, static_cast<int>(i % 3), kFiles[t & 1]);
        }
        for (void* p : live)
            if (p)
                m_heap->Release(p);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(worker, t);
    // Blocks claimed without a descriptor all fall in the unknown group.
    char text[4096];
    bool whole = true;
    for (int round = 0; round < 200; ++round) {
        whole = whole && m_heap->BuildSourceTree(false) != nullptr;
        const int groups = m_heap->DumpClaimList(false, text, sizeof text);
        whole = whole && groups <= 1 && (groups == 0 || std::strncmp(text, "\"UnK\",-1,", 9) == 0);
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(m_heap->CheckIntegrity(false, 0));
}

}  // namespace
