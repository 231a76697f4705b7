/*
 * Checks the process-wide heap through its own methods, the VRMem_ functions, global new and
 * delete, and the container allocators. The tests share that heap with one another and with
 * whatever else the program allocates through new. Block counts are therefore compared before and
 * after, not with fixed numbers, and the tests release what they claim. The last two tests finish
 * with an integrity check over all heaps.
 */
#include "PXThread.h"
#include "VRMem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <vector>

namespace {

// Hides where a pointer came from, so the compiler lets the test hand a
// foreign address to the heap on purpose.
void* Opaque(void* p)
{
    asm volatile("" : "+r"(p));
    return p;
}

// Claimed while the program's static objects are built, before main.
std::vector<int>* const g_early = new std::vector<int>(100, 7);

// a must be a power of two, so that a - 1 masks the low bits: 16 gives 0xF.
bool Aligned(const void* p, uintptr_t a) { return (reinterpret_cast<uintptr_t>(p) & (a - 1)) == 0; }

TEST(VRMem, ZeroSizeAndAlignment)
{
    tVRMem_Heap* heap = VRMem_GetHeap();
    void* p = VRMem_Alloc(0, 0x80000000, -1, "STL");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p, 16));
    // A zero-size claim still gets a real block of its own.
    EXPECT_GE(heap->GetSize(p), 4u);
    VRMem_Free(p);

    // The hex digit at bits 8 to 11 is the alignment as a power of two, with 16 as the minimum: 5
    // gives 32, 0xC gives 4096, while 2 or none gives 16.
    const struct {
        uint32_t flags;
        uintptr_t align;
    } cases[] = {{0x80000000, 16}, {0x200, 16}, {0x80008400, 16}, {0x500, 32}, {0x80000600, 64},
                 {0x700, 128}, {0x80100500, 32}, {0x80000C00, 4096}};
    for (const auto& c : cases) {
        for (size_t size : {1u, 24u, 100u, 5000u}) {
            void* q = VRMem_Alloc(size, c.flags, __LINE__, __FILE__);
            ASSERT_NE(q, nullptr);
            EXPECT_TRUE(Aligned(q, c.align)) << std::hex << c.flags << " size " << std::dec << size;
            EXPECT_GE(heap->GetSize(q), size);
            // Writes the full requested size, so a block that was too short would damage its
            // neighbour.
            std::memset(q, 0xAB, size);
            VRMem_Free(q);
        }
    }
}

TEST(VRMem, ZeroFillAndHeapNumbers)
{
    // Dirty a block, release it, and claim the same size zero-filled.
    auto* dirty = static_cast<uint8_t*>(VRMem_Alloc(256, 0x80000000, __LINE__, __FILE__));
    std::memset(dirty, 0xFF, 256);
    VRMem_Free(dirty);
    // 0x00100000 is the zero-fill bit. Without it the 0xFF bytes written above could show through.
    auto* zero = static_cast<uint8_t*>(VRMem_Alloc(256, 0x80100000, __LINE__, __FILE__));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(zero[i], 0) << i;
    VRMem_Free(zero);

    // Selection reads this thread's data, so it starts from a known number.
    PXThread_GetData()->heapNumber = 0;
    EXPECT_EQ(VRMem_SelectHeap(0x80000030), VRMem_SelectHeap(0x80000000));
    EXPECT_EQ(PXThread_GetData()->heapNumber, 0);  // restored after selection
    VRMem_SelectHeap(0x80000050);
    EXPECT_EQ(PXThread_GetData()->heapInForce, 4);
}

TEST(VRMem, ReallocForms)
{
    tVRMem_Heap* heap = VRMem_GetHeap();
    auto* p = static_cast<char*>(heap->Realloc(nullptr, 40, 0x80000000, __LINE__, __FILE__));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(heap->IsBlock(p));
    // With flags 0 there is no memory type to claim from, so a null block gives null.
    EXPECT_EQ(heap->Realloc(nullptr, 40, 0, __LINE__, __FILE__), nullptr);
    std::strcpy(p, "thirty-nine characters of data in here");
    // Flags 0 never moves: a shrink keeps the address.
    EXPECT_EQ(heap->Realloc(p, 16, 0, __LINE__, __FILE__), p);
    // A resize with flags keeps the leading bytes wherever the block lands.
    auto* q = static_cast<char*>(heap->Realloc(p, 100000, 0x80000000, -1, nullptr));
    ASSERT_NE(q, nullptr);
    // The shrink to 16 gave up the rest of the text, so just the first 16 bytes are sure to
    // survive the move.
    EXPECT_EQ(std::memcmp(q, "thirty-nine char", 16), 0);
    EXPECT_GE(heap->GetSize(q), 100000u);
    // A failing resize leaves the block valid.
    EXPECT_EQ(heap->Realloc(q, static_cast<size_t>(1) << 60, 0x80000000, -1, nullptr), nullptr);
    EXPECT_TRUE(heap->IsBlock(q));
    VRMem_Free(q);
}

TEST(VRMem, ForeignAddressesAreIgnored)
{
    tVRMem_Heap* heap = VRMem_GetHeap();
    // Baseline for the last check: ignored addresses must not change the count, and the one real
    // block is released again.
    const int64_t blocks = heap->GetBlockCount(0, true);
    void* foreign = std::malloc(64);
    int onStack = 0;
    operator delete(Opaque(foreign));  // nothing happens, nothing is reported
    operator delete(Opaque(&onStack));
    VRMem_Free(Opaque(foreign));
    EXPECT_FALSE(heap->IsBlock(foreign));
    EXPECT_EQ(heap->GetSize(foreign), 0u);
    EXPECT_EQ(heap->GetSize(nullptr), 0u);
    // The block still belongs to malloc, since the three attempts above left it alone.
    std::free(foreign);
    // An address inside a block is not a block either.
    auto* p = static_cast<char*>(VRMem_Alloc(256, 0x80000000, __LINE__, __FILE__));
    EXPECT_FALSE(heap->IsBlock(p + 64));
    VRMem_Free(p + 64);
    EXPECT_TRUE(heap->IsBlock(p));
    VRMem_Free(p);
    EXPECT_EQ(heap->GetBlockCount(0, true), blocks);
}

TEST(VRMem, GlobalNewUsesTheHeapAndNeverReturnsNull)
{
    // Static objects allocate before main, so the heap must be ready on first use.
    EXPECT_TRUE(VRMem_GetHeap()->IsBlock(g_early));
    EXPECT_TRUE(VRMem_GetHeap()->IsBlock(g_early->data()));
    auto* one = new int(5);
    auto* many = new int[100];
    EXPECT_TRUE(VRMem_GetHeap()->IsBlock(one));
    EXPECT_TRUE(VRMem_GetHeap()->IsBlock(many));
#if !(defined(WF_HEAP_MALLOC) && WF_HEAP_MALLOC)
    EXPECT_TRUE(VRMem_IsInArena(one));
#endif
    delete one;
    delete[] many;
    // An alignment above the default for new makes the compiler call the aligned forms of new and
    // delete.
    struct alignas(256) tWide {
        char c[8];
    };
    auto* wide = new tWide;
    EXPECT_TRUE(Aligned(wide, 256));
    delete wide;
    // A request no memory type can satisfy throws rather than returning null.
    const size_t huge = static_cast<size_t>(1) << 60;
    EXPECT_THROW((void)operator new(huge), std::bad_alloc);
    EXPECT_EQ(operator new(huge, std::nothrow), nullptr);
    // So close to the largest size_t that adding a header or rounding up would wrap to a small
    // number; the heap must refuse it instead.
    EXPECT_EQ(VRMem_Alloc(static_cast<size_t>(-8), 0x80000000, __LINE__, __FILE__), nullptr);
}

TEST(VRMem, TrackedNewAndContainers)
{
    auto* p = new (0x80000000u, __LINE__, __FILE__) double(2.5);
    EXPECT_TRUE(VRMem_GetHeap()->IsBlock(p));
    // A delete expression would not pick this form, so it is called by name. A double needs no
    // destructor.
    operator delete(p, 0x80000000u, __LINE__, __FILE__);
    EXPECT_FALSE(VRMem_GetHeap()->IsBlock(p));

    std::vector<int, tOrvaneAllocator<int>> v;
    for (int i = 0; i < 1000; ++i)
        v.push_back(i);
    EXPECT_TRUE(VRMem_GetHeap()->IsBlock(v.data()));
    // The map allocates tree nodes, not pairs, so this also needs the allocator to rebind to
    // another type.
    std::map<int, int, std::less<int>, tComponentAllocator<std::pair<const int, int>>> m;
    m[3] = 4;
    EXPECT_EQ(m[3], 4);
}

TEST(VRMem, FillPatternAndCompare)
{
    // Aligned so that i & 3 equals the low two bits of the address.
    alignas(16) uint8_t buffer[40];
    const uint32_t pattern = 0x44332211;
    for (int start = 0; start < 4; ++start) {
        for (int count : {0, 1, 3, 7, 13, 30}) {
            std::memset(buffer, 0xEE, sizeof buffer);
            VRMem_FillPattern(buffer + start, count, pattern);
            for (int i = 0; i < 40; ++i) {
                const bool inside = i >= start && i < start + count;
                // The pattern is tied to the address, not to the start of the fill. Low byte
                // first, 0x44332211 is 11 22 33 44, so a fill from offset 1 begins with 0x22.
                // Bytes outside must keep 0xEE.
                const uint8_t want = inside ? static_cast<uint8_t>(0x11 * ((i & 3) + 1)) : 0xEE;
                ASSERT_EQ(buffer[i], want) << "start " << start << " count " << count << " at " << i;
            }
        }
    }
    VRMem_FillPattern(buffer, -5, 0);  // nothing
    EXPECT_EQ(VRMem_Compare("ab", "ac", 2), -1);
    EXPECT_EQ(VRMem_Compare("abcdefgh", "abcdefgh", 8), 0);
    // The difference is in the eighth byte, so the result must not be settled by the first seven.
    EXPECT_EQ(VRMem_Compare("abcdefgX", "abcdefgh", 8), -1);
    EXPECT_EQ(VRMem_Compare("\xF0", "\x10", 1), 1);  // unsigned
}

TEST(VRMem, CopyWritesExactlyCountBytes)
{
    // Count 36 read from source + 1 ends exactly at the last of the 37 bytes.
    uint8_t source[37];
    for (int i = 0; i < 37; ++i)
        source[i] = static_cast<uint8_t>(i + 1);
    for (size_t count : {0, 1, 5, 16, 36}) {
        uint8_t dest[40];
        std::memset(dest, 0xEE, sizeof dest);
        // Both sides are shifted by one, which makes the copy unaligned and lets dest[i] be
        // compared with source[i].
        VRMem_Copy(dest + 1, source + 1, count);
        for (size_t i = 0; i < sizeof dest; ++i) {
            const bool inside = i >= 1 && i < 1 + count;
            ASSERT_EQ(dest[i], inside ? source[i] : 0xEE) << "count " << count << " at " << i;
        }
    }
    VRMem_Copy(nullptr, nullptr, 0);  // nothing
}

TEST(VRMem, OptionsStartOff)
{
    tVRMem_Heap* heap = VRMem_GetHeap();
    for (uint32_t type : {0x80000000u, 0x81000000u, 0x82000000u})
        EXPECT_EQ(heap->SetOptions(0, 0, type), 0x80000000) << std::hex << type;
    EXPECT_EQ(heap->SetOptions(0x12345, 0xFFFFFFFF, 0x40000000), -1);  // no type named
    VRMem_SetOptionsAllHeaps(0, 0x7FF, 0);
    EXPECT_TRUE(VRMem_CheckAllHeaps(false, 0));
}

TEST(VRMem, ThreadsShareTheHeap)
{
    // All heap traffic comes from vectors through global new. Blocks still live at the end are
    // released when the lambda returns.
    auto worker = [](unsigned seed) {
        std::vector<std::vector<uint8_t>> live;
        for (int i = 0; i < 3000; ++i) {
            // Unsigned arithmetic wraps by definition, so a seed gives the same sequence on every
            // run.
            seed = seed * 1103515245u + 12345u;
            if (live.size() > 50 || (seed & 3) == 0) {
                if (!live.empty())
                    live.erase(live.begin() + (seed >> 8) % live.size());
            } else {
                // Sizes run from 1 to 4000 bytes; the + 1 avoids empty vectors, which need not
                // allocate.
                live.emplace_back((seed >> 16) % 4000 + 1, static_cast<uint8_t>(seed));
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back(worker, t + 1);
    for (auto& t : threads)
        t.join();
    // Runs after the joins, when the workers no longer change the heap.
    EXPECT_TRUE(VRMem_CheckAllHeaps(false, 0));
}

}  // namespace
