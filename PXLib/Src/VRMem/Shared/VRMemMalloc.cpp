// The heap over the C runtime's allocator: same contracts as the arena heap,
// but every block is one malloc block, so sanitizers see exact bounds.

#include "VRMemInternal.h"
#include "VRMemRegistry.h"

#include "PXDebugPrint.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Releases, resizes and lookups begin by finding the block's entry in m_registry, so an address
// without one is refused without its memory being read. An entry is added once the block exists
// and removed before the block is freed.
class tVRMem_MallocHeap final : public tVRMem_Heap {
public:
    tVRMem_MallocHeap()
    {
        // One set of counters stands for all three memory types.
        m_counters.GetStats(m_stats, false);
    }

    void* Claim(size_t size, uint32_t flags, int line, const char* file) override
    {
        size_t rounded;
        if (!vrmem::RoundSize(size, rounded))
            return nullptr;
        // The exponent is at least 4, so the alignment is a power of two of 16 or more, as
        // posix_memalign needs a multiple of the pointer size.
        const size_t alignment = static_cast<size_t>(1) << vrmem::AlignExponent(flags);
        void* p = nullptr;
        if (posix_memalign(&p, alignment, rounded) != 0)
            return nullptr;
        if (flags & VRMEM_ZERO)
            std::memset(p, 0, rounded);
        // The lock covers the registry and the counters, whose updates are a separate load and
        // store.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_counters.CountClaim(rounded, [] { return 0u; });
        const tVRMem_RegistryEntry e{reinterpret_cast<uintptr_t>(p), p, rounded, file ? file : vrmem::kDefaultTag,
                                     line, flags & (VRMEM_NEW | VRMEM_NEW_ARRAY)};
        // A block without an entry could never be released, so the claim gives it back and fails.
        // Its claim number is used up all the same.
        if (!m_registry.Insert(e)) {
            std::free(p);
            return nullptr;
        }
        vrmem::Add(m_counters.amountClaimed, rounded);
        vrmem::Add(m_counters.claimedCount, 1);
        return p;
    }

    void Release(void* address) override
    {
        if (address && !ReleaseBlock(address))
            PXDebug_Printf("Trying to release address %p\n", address);
    }

    void ReleaseQuiet(void* address) override
    {
        if (address)
            ReleaseBlock(address);
    }

    void* Realloc(void* address, size_t size, uint32_t flags, int line, const char* file) override
    {
        // A null address makes this a plain claim, except that flags of 0 ask for resizing in
        // place and there is no block to resize.
        if (!address)
            return flags ? Claim(size, flags, line, file) : nullptr;
        size_t rounded;
        if (!vrmem::RoundSize(size, rounded))
            return nullptr;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        tVRMem_RegistryEntry* e = m_registry.Find(address);
        if (!e)
            return nullptr;
        vrmem::Add(m_counters.reallocCounter, 1);
        // The recorded size stays as it was: asking for 40 bytes of a 100-byte block returns the
        // same address, and GetSize still gives 100.
        if (!flags)  // in place only: a malloc block cannot grow
            return rounded <= e->size ? address : nullptr;
        // Everything needed from the entry is read before Claim, because inserting the new block
        // can rebuild the table and leave e dangling. ReleaseBlock therefore looks the old address
        // up again.
        const size_t oldSize = e->size;
        if (line == -1)
            line = e->line;
        if (!file)
            file = e->file;
        void* p = Claim(size, flags, line, file);
        // On failure the old block is still claimed and unchanged.
        if (!p)
            return nullptr;
        std::memcpy(p, address, oldSize < rounded ? oldSize : rounded);
        ReleaseBlock(address);
        return p;
    }

    size_t WalkBlocks(bool skipMarked) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        size_t n = 0;
        m_registry.ForEach([&](const tVRMem_RegistryEntry& e) {
            if (!(skipMarked && (e.flags & kMark)))
                ++n;
        });
        return n;
    }

    void MarkBlock(void* address, bool on) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (tVRMem_RegistryEntry* e = m_registry.Find(address))
            e->flags = on ? (e->flags | kMark) : (e->flags & ~kMark);
    }

    void MarkAll(bool on) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_registry.ForEach([&](const tVRMem_RegistryEntry& e) {
            // Only flags may change here; a changed key would break the table's probing.
            auto& m = const_cast<tVRMem_RegistryEntry&>(e);
            m.flags = on ? (m.flags | kMark) : (m.flags & ~kMark);
        });
    }

    int64_t GetLargestFree(uint32_t) override { return -1; }

    int64_t GetAmountClaimed(uint32_t flags, bool) override
    {
        if (flags && VRMem_TypeOf(flags) != kVRMem_Normal)
            return 0;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        int64_t total = 0;
        m_registry.ForEach([&](const tVRMem_RegistryEntry& e) { total += static_cast<int64_t>(e.size); });
        return total;
    }

    int64_t GetAmountFree(uint32_t) override { return -1; }

    int64_t GetBlockCount(uint32_t flags, bool claimed) override
    {
        if (!claimed || (flags && VRMem_TypeOf(flags) != kVRMem_Normal))
            return 0;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return static_cast<int64_t>(m_registry.Count());
    }

    void SetDebugBytes(uint8_t, uint8_t) override {}
    bool CheckIntegrity(bool, uint32_t) override { return true; }

    bool IsBlock(const void* address) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_registry.Find(address) != nullptr;
    }

    size_t GetSize(const void* address) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const tVRMem_RegistryEntry* e = m_registry.Find(address);
        return e ? e->size : 0;
    }

    int64_t SetOptions(uint32_t value, uint32_t mask, uint32_t flags) override
    {
        const uint32_t field = flags & 0x87000000u;
        if (flags && field != VRMEM_TYPE_NORMAL && field != VRMEM_TYPE_BYPASS && field != VRMEM_TYPE_SLOW)
            return -1;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The result is the previous options plus bit 31, held in 64 bits so that it stays
        // positive and differs from the -1 of a refused type. With options 3, value 5 and mask 4
        // store 7 and return 0x80000003.
        const int64_t old = m_options | 0x80000000u;
        mask &= 0x7FF;
        m_options = (value & mask) | (m_options & ~mask);
        return old;
    }

    tVRMem_Heap* GetImplementation() override { return this; }
    int64_t GetFreeBytes(uint32_t, bool) override { return -1; }
    void SetClaimCounter(uint32_t n, uint32_t) override { m_counters.claimCounter.store(n); }
    void SetReleaseCounter(uint32_t n, uint32_t) override { m_counters.releaseCounter.store(n); }
    uint32_t SetBreakOnClaim(uint32_t n, uint32_t) override
    {
        m_counters.breakOnClaim.store(n);
        return m_counters.claimCounter.load();
    }
    uint32_t SetBreakOnRelease(uint32_t n, uint32_t) override
    {
        m_counters.breakOnRelease.store(n);
        return m_counters.releaseCounter.load();
    }
    bool IsValidAddress(const void* address) override { return IsBlock(address); }
    const tVRMem_Stats& GetStats(uint32_t) override { return m_stats; }

private:
    static constexpr uint32_t kMark = 0x01000000u;

    // False means the address has no entry, as after an earlier release; Release reports this,
    // ReleaseQuiet does not.
    bool ReleaseBlock(void* address)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            tVRMem_RegistryEntry* e = m_registry.Find(address);
            if (!e)
                return false;
            vrmem::Add(m_counters.amountClaimed, -static_cast<int64_t>(e->size));
            vrmem::Add(m_counters.claimedCount, -1);
            vrmem::Add(m_counters.releaseCounter, 1);
            // The entry goes before the memory: once freed, the address may be given to another
            // thread, whose Claim would then insert a second entry with the same key.
            m_registry.Remove(e);
        }
        std::free(address);
        return true;
    }

    // Recursive because Realloc holds it while calling Claim and ReleaseBlock, which lock it
    // again.
    std::recursive_mutex m_mutex;
    tVRMem_Registry m_registry;
    uint32_t m_options = 0;
    vrmem::tCounters m_counters;
    tVRMem_Stats m_stats;
};

}  // namespace

tVRMem_Heap* vrmem::CreateMallocHeap()
{
    // Never destroyed: blocks are released until the very end of the process.
    alignas(tVRMem_MallocHeap) static unsigned char storage[sizeof(tVRMem_MallocHeap)];
    // Must run only once: another call would construct a new heap over the registry of blocks
    // still in use.
    return new (storage) tVRMem_MallocHeap();
}
