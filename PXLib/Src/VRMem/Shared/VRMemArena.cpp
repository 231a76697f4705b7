// The heap over the arena: three memory types behind one recursive mutex.
// Normal memory carves blocks out of the arena with a header in front of
// each; ByPass memory takes each block from the C runtime; Slow memory
// refuses every claim, so its requests land in the other two. Each thread
// keeps freed Normal blocks in a cache of its own, so most claims and
// releases never take the mutex.

#include "VRMemInternal.h"
#include "VRMemRegistry.h"

#include "PXDebug.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

class tVRMem_MemType;
class tVRMem_HeapI;
using vrmem::Add;

// Block header. Pointers are 64-bit here, so the header is 64 bytes (the
// 32-bit layout's 24-byte header plus descriptor), which keeps every block
// and every data address 16-byte aligned.
struct tBlock {
    tBlock* next;  // address order (ByPass: the chain, newest first)
    tBlock* prev;
    void* pData;  // null when free
    tVRMem_MemType* mtype;
    uint32_t flags;
    int32_t line;
    const char* file;
    union {
        struct {
            tBlock* prevFree;
            tBlock* nextFree;
        } f;
        struct {
            uint8_t* end;  // ByPass: one past the block's last byte
            tBlock* back;  // the back pointer when the data follows at once
        } c;
    };
};

constexpr size_t kHeader = sizeof(tBlock);
static_assert(kHeader == 64);
// A leftover smaller than a free header plus 16 bytes stays with the block.
constexpr size_t kMinFree = kHeader + 16;
constexpr int kClasses = 26;
constexpr uint32_t kFreeBit = 0x80000000u;
constexpr uint32_t kEndWordBit = 0x40000000u;
constexpr uint32_t kMarkBit = 0x01000000u;
// Freed by a caller and held in a thread's cache: claimed as far as the
// arena's chain goes, free as far as callers and the statistics go.
constexpr uint32_t kCachedBit = 0x02000000u;
constexpr uint32_t kNewMarks = VRMEM_NEW | VRMEM_NEW_ARRAY;
constexpr uint32_t kOptionMask = 0x7FFu;

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
uint8_t* AlignUp(uint8_t* p, size_t a)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(uintptr_t)(a - 1));
}
uint8_t* AlignDown(uint8_t* p, size_t a)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t)(a - 1));
}

int SizeClass(size_t n)
{
    if (n < 32)
        return 0;
    int k = 63 - __builtin_clzll(n) - 4;  // largest k with 16 * 2^k <= n
    return k < kClasses ? k : kClasses - 1;
}

// A block's flags word is read by the lock holder (neighbour merges, walks)
// while the thread caching that block rewrites it without the lock, so every
// access is a relaxed atomic: plain loads and stores on x86.
uint32_t Flags(const tBlock* b)
{
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(b->flags)).load(std::memory_order_relaxed);
}
void SetFlags(tBlock* b, uint32_t v) { std::atomic_ref<uint32_t>(b->flags).store(v, std::memory_order_relaxed); }
void Mark(tBlock* b, bool on)
{
    std::atomic_ref<uint32_t> f(b->flags);
    if (on)
        f.fetch_or(kMarkBit, std::memory_order_relaxed);
    else
        f.fetch_and(~kMarkBit, std::memory_order_relaxed);
}

void SetBackPointer(tBlock* b) { reinterpret_cast<tBlock**>(b->pData)[-1] = b; }

class tVRMem_MemType {
public:
    explicit tVRMem_MemType(const char* name) : m_name(name) {}
    virtual ~tVRMem_MemType() = default;

    virtual tBlock* ClaimBlock(size_t size, uint32_t flags, uint32_t alignExp, uint32_t floor, int line,
                               const char* file) = 0;
    virtual void ReleaseBlock(tBlock* b) = 0;
    // The block whose data starts at address, or null. Reads no memory that
    // is not this type's own.
    virtual tBlock* Find(const void* address) = 0;
    virtual size_t BlockSize(const tBlock* b) const = 0;
    virtual size_t DataSize(const tBlock* b) const = 0;
    virtual int64_t GetLargestFree(uint32_t) { return -1; }
    virtual int64_t GetFreeBytes(bool) { return -1; }
    virtual int64_t GetFree() { return -1; }
    virtual bool ResizeInPlace(tBlock*, size_t) { return false; }
    virtual tBlock* Realloc(tBlock*, size_t, uint32_t, uint32_t, uint32_t, int, const char*) { return nullptr; }
    virtual bool Check() { return true; }
    template <class F>
    void ForEachClaimed(F f)
    {
        for (tBlock* b = m_first; b; b = b->next)
            if (!(Flags(b) & (kFreeBit | kCachedBit)))
                f(b);
    }

    tBlock* ClaimCounted(size_t size, uint32_t flags, uint32_t alignExp, uint32_t floor, int line, const char* file,
                         const void* oldData, size_t oldSize)
    {
        m_c.CountClaim(size, [this] { return ClaimsElsewhere(); });
        tBlock* b = ClaimBlock(size, flags, alignExp, floor, line, file);
        if (!b)
            return nullptr;
        if (oldData)
            std::memcpy(b->pData, oldData, oldSize < size ? oldSize : size);
        Add(m_c.amountClaimed, BlockSize(b));
        m_dataClaimed += DataSize(b);
        Add(m_c.claimedCount, 1);
        return b;
    }

    void ReleaseCounted(tBlock* b)
    {
        Add(m_c.releaseCounter, 1);
        Add(m_c.amountClaimed, -static_cast<int64_t>(BlockSize(b)));
        m_dataClaimed -= DataSize(b);
        Add(m_c.claimedCount, -1);
        ReleaseBlock(b);
    }

    // A resize that could not stay put: a new block with the old data, and
    // the old block let go only once the new one exists.
    tBlock* MoveCounted(tBlock* b, size_t size, uint32_t flags, uint32_t alignExp, uint32_t floor, int line,
                        const char* file)
    {
        tBlock* nb = ClaimCounted(size, flags, alignExp, floor, line, file, b->pData, DataSize(b));
        if (nb)
            ReleaseCounted(b);
        return nb;
    }

    void WriteClaimed(tBlock* b, void* data, uint32_t flags, int line, const char* file)
    {
        b->pData = data;
        b->mtype = this;
        SetFlags(b, m_optionTemplate.load(std::memory_order_relaxed) | (flags & kNewMarks));
        b->line = line;
        b->file = file;
        b->c.end = nullptr;
        SetBackPointer(b);
    }

    int64_t SetOptions(uint32_t value, uint32_t mask)
    {
        const int64_t old = m_freeFlags;
        const uint32_t t = (value & mask) | (m_optionTemplate.load(std::memory_order_relaxed) & ~mask);
        m_optionTemplate.store(t, std::memory_order_relaxed);
        m_freeFlags = t | kFreeBit;
        return old;
    }

    // Fills the record with the addresses of this type's counters.
    virtual void GetStats(tVRMem_Stats& record) { m_c.GetStats(record, false); }

    // Claims numbered outside m_c: the thread caches' hits, for Normal.
    uint32_t ClaimsElsewhere() const;

    const char* m_name;
    tVRMem_HeapI* m_heap = nullptr;
    tBlock* m_first = nullptr;
    tBlock* m_last = nullptr;
    vrmem::tCounters m_c;
    std::atomic<uint32_t> m_optionTemplate{0x4F8};  // read by cache hits without the lock
    uint32_t m_freeFlags = 0x4F8 | kFreeBit;
    uint32_t m_opsSinceCheck = 0;
    int64_t m_dataClaimed = 0;
};

// Normal memory: blocks carved from the arena, chained in address order. Free
// blocks sit in one list per size class (the class of their whole size),
// with a bit per non-empty class, so a claim looks at its own class and then
// takes the first block of the next larger non-empty class, which always
// fits. Claims carve from a block's low end, or from its high end with the
// top flag, so the arena fills from the bottom and top claims from the top.
class tVRMem_NormMem final : public tVRMem_MemType {
public:
    tVRMem_NormMem() : tVRMem_MemType("Normal") {}

    bool Init(uint8_t* lo, uint8_t* hi)
    {
        lo = AlignUp(lo, 16);
        hi = AlignDown(hi, 16);
        if (hi < lo || static_cast<size_t>(hi - lo) < kHeader + kMinFree)
            return false;
        auto* first = reinterpret_cast<tBlock*>(lo);
        m_closing = reinterpret_cast<tBlock*>(hi - kHeader);
        *first = tBlock{};
        *m_closing = tBlock{};
        first->next = m_closing;
        first->mtype = m_closing->mtype = this;
        SetFlags(first, m_freeFlags);
        SetFlags(m_closing, m_freeFlags);
        m_closing->prev = first;
        m_first = first;
        m_last = m_closing;
        m_lo = lo;
        m_hi = hi;
        m_c.freeCount.store(1, std::memory_order_relaxed);  // the closing block
        m_c.freeBytes.store(0, std::memory_order_relaxed);
        AddFree(first);
        return true;
    }

    size_t BlockSize(const tBlock* b) const override
    {
        return b->next ? static_cast<size_t>(reinterpret_cast<const uint8_t*>(b->next) -
                                             reinterpret_cast<const uint8_t*>(b))
                       : 0;
    }
    size_t DataSize(const tBlock* b) const override
    {
        return b->pData ? static_cast<size_t>(Bytes(b->next) - Bytes(b->pData)) : 0;
    }
    bool Owns(const void* p) const { return p >= m_lo && p < m_hi; }

    tBlock* Find(const void* address) override { return FindBlock(address, false); }

    // Safe without the lock for a live block of the caller's: it reads only
    // the back pointer, pData and mtype, which no other thread writes while
    // the block is claimed, and the flags word, which is atomic.
    tBlock* FindBlock(const void* address, bool withCached)
    {
        // Only addresses inside this arena are looked at, so the word read
        // in front of the data is always our own memory.
        auto* a = static_cast<uint8_t*>(const_cast<void*>(address));
        if (!Owns(a) || a < m_lo + kHeader || (reinterpret_cast<uintptr_t>(a) & 15))
            return nullptr;
        tBlock* b = reinterpret_cast<tBlock**>(a)[-1];
        if (!Owns(b) || b >= m_closing || (reinterpret_cast<uintptr_t>(b) & 15) || Bytes(b) + kHeader > a)
            return nullptr;
        if (b->pData != a || (Flags(b) & (kFreeBit | (withCached ? 0 : kCachedBit))) || b->mtype != this)
            return nullptr;
        return b;
    }

    tBlock* ClaimBlock(size_t size, uint32_t flags, uint32_t alignExp, uint32_t floor, int line,
                       const char* file) override
    {
        if (alignExp > 28)
            return nullptr;
        const size_t align = static_cast<size_t>(1) << alignExp;
        const size_t need = (size + 15) & ~static_cast<size_t>(15);
        if (need > static_cast<size_t>(m_hi - m_lo))
            return nullptr;
        const bool top = flags & VRMEM_TOP;
        uint8_t* const floorAddr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(floor) * 0x400000u);
        // The worst-case alignment padding counts in the class, so any block
        // of a larger class fits.
        const int cls = SizeClass(kHeader + need + (align - 16));
        if (top)
            return ClaimTop(cls, need, align, floorAddr, flags, line, file);
        int scanned = 0;
        for (tBlock* r = m_bins[cls]; r && scanned < kBinScan; r = r->f.nextFree, ++scanned) {
            if (uint8_t* data = Fit(r, need, align, floorAddr, top))
                return Carve(r, data, data + need, flags, line, file);
        }
        for (uint32_t mask = m_binMask & ~((2u << cls) - 1); mask; mask &= mask - 1) {
            const int k = __builtin_ctz(mask);
            for (tBlock* r = m_bins[k]; r; r = r->f.nextFree)
                if (uint8_t* data = Fit(r, need, align, floorAddr, top))
                    return Carve(r, data, data + need, flags, line, file);
        }
        return nullptr;
    }

    void ReleaseBlock(tBlock* b) override
    {
        tBlock* prevA = b->prev;
        tBlock* nextA = b->next;
        tBlock* f = b;
        // A header merged into its free neighbour must not still name its
        // data, or a second release of the address would pass for a block.
        b->pData = nullptr;
        if (prevA && (Flags(prevA) & kFreeBit)) {
            RemoveFree(prevA);
            f = prevA;
        }
        if (nextA != m_closing && (Flags(nextA) & kFreeBit)) {
            RemoveFree(nextA);
            nextA = nextA->next;
        }
        f->next = nextA;
        nextA->prev = f;
        AddFreeBlock(f);
    }

    bool ResizeInPlace(tBlock* b, size_t size) override
    {
        const size_t need = (size + 15) & ~static_cast<size_t>(15);
        uint8_t* const newEnd = Bytes(b->pData) + need;
        tBlock* n = b->next;
        const bool nextFree = n != m_closing && (Flags(n) & kFreeBit);
        tBlock* after = nextFree ? n->next : n;
        if (newEnd > Bytes(after))
            return false;
        const size_t oldBlock = BlockSize(b), oldData = DataSize(b);
        if (nextFree)
            RemoveFree(n);
        EndBlockAt(b, newEnd, after);
        Add(m_c.amountClaimed, static_cast<int64_t>(BlockSize(b)) - static_cast<int64_t>(oldBlock));
        m_dataClaimed += static_cast<int64_t>(DataSize(b)) - static_cast<int64_t>(oldData);
        return true;
    }

    tBlock* Realloc(tBlock* b, size_t size, uint32_t flags, uint32_t alignExp, uint32_t floor, int line,
                    const char* file) override
    {
        const size_t align = static_cast<size_t>(1) << alignExp;
        if (!(reinterpret_cast<uintptr_t>(b->pData) & (align - 1)) && ResizeInPlace(b, size)) {
            b->line = line;
            b->file = file;
            return b;
        }
        return MoveCounted(b, size, flags, alignExp, floor, line, file);
    }

    int64_t GetLargestFree(uint32_t alignExp) override
    {
        const size_t align = static_cast<size_t>(1) << alignExp;
        int64_t best = 0;
        for (tBlock* bin : m_bins)
            for (tBlock* r = bin; r; r = r->f.nextFree) {
                uint8_t* data = AlignUp(Bytes(r) + kHeader, align);
                if (data < Bytes(r->next))
                    best = std::max<int64_t>(best, Bytes(r->next) - data);
            }
        return best;
    }
    int64_t GetFreeBytes(bool raw) override
    {
        const int64_t bytes = m_c.freeBytes.load(std::memory_order_relaxed);
        return raw ? bytes : bytes - static_cast<int64_t>(kHeader) * m_c.freeCount.load(std::memory_order_relaxed);
    }
    int64_t GetFree() override { return m_c.freeBytes.load(std::memory_order_relaxed); }
    void GetStats(tVRMem_Stats& record) override { m_c.GetStats(record, true); }

    bool Check() override
    {
        int64_t freeCount = 1, freeBytes = 0;
        for (tBlock* b = m_first; b != m_closing; b = b->next) {
            if (!Owns(b) || !b->next || b->next <= b || b->next->prev != b)
                return false;
            if (Flags(b) & kFreeBit) {
                if (b->next != m_closing && (Flags(b->next) & kFreeBit))
                    return false;  // two free neighbours should have merged
                ++freeCount;
                freeBytes += static_cast<int64_t>(BlockSize(b));
            } else if (FindBlock(b->pData, true) != b) {
                return false;
            }
        }
        int64_t binned = 1;
        for (int k = 0; k < kClasses; ++k) {
            if (((m_binMask >> k) & 1) != (m_bins[k] != nullptr))
                return false;
            tBlock* prev = nullptr;
            for (tBlock* r = m_bins[k]; r; prev = r, r = r->f.nextFree) {
                if (!Owns(r) || !(Flags(r) & kFreeBit) || r->f.prevFree != prev || SizeClass(BlockSize(r)) != k)
                    return false;
                ++binned;
            }
        }
        const int64_t count = m_c.freeCount.load(std::memory_order_relaxed);
        return freeCount == count && binned == count && freeBytes == m_c.freeBytes.load(std::memory_order_relaxed);
    }

private:
    static constexpr int kBinScan = 16;

    // A top claim takes the highest free block that holds it, so it keeps
    // to the high end however many holes lie below: every free block of its
    // class and above is looked at (top claims are few).
    tBlock* ClaimTop(int cls, size_t need, size_t align, uint8_t* floorAddr, uint32_t flags, int line,
                     const char* file)
    {
        tBlock* best = nullptr;
        uint8_t* bestData = nullptr;
        for (uint32_t mask = m_binMask & ~((1u << cls) - 1); mask; mask &= mask - 1)
            for (tBlock* r = m_bins[__builtin_ctz(mask)]; r; r = r->f.nextFree)
                if (r > best)
                    if (uint8_t* data = Fit(r, need, align, floorAddr, true)) {
                        best = r;
                        bestData = data;
                    }
        return best ? Carve(best, bestData, bestData + need, flags, line, file) : nullptr;
    }

    // The data address for a claim of need bytes in free block r, or null.
    static uint8_t* Fit(tBlock* r, size_t need, size_t align, uint8_t* floorAddr, bool top)
    {
        uint8_t* const lo = Bytes(r) + kHeader;
        uint8_t* const hi = Bytes(r->next);
        if (static_cast<size_t>(hi - lo) < need)
            return nullptr;
        if (top) {
            uint8_t* data = AlignDown(hi - need, align);
            return (data >= lo && data >= floorAddr) ? data : nullptr;
        }
        uint8_t* data = AlignUp(lo, align);
        if (data < floorAddr)
            data = AlignUp(floorAddr, align);
        return (data + need <= hi) ? data : nullptr;
    }

    // Makes b an unclaimed block of this type and files it in its class.
    void AddFreeBlock(tBlock* b)
    {
        b->pData = nullptr;
        b->mtype = this;
        SetFlags(b, m_freeFlags);
        AddFree(b);
    }

    // Ends block b at end, ahead of block after (already off the free lists
    // if it was merged in): the gap becomes a free block when one fits, or
    // stays b's slack when it is too small to stand alone.
    void EndBlockAt(tBlock* b, uint8_t* end, tBlock* after)
    {
        if (static_cast<size_t>(Bytes(after) - end) >= kMinFree) {
            auto* t = reinterpret_cast<tBlock*>(end);
            t->prev = b;
            t->next = after;
            after->prev = t;
            b->next = t;
            AddFreeBlock(t);
        } else {
            b->next = after;
            after->prev = b;
        }
    }

    void AddFree(tBlock* b)
    {
        const int k = SizeClass(BlockSize(b));
        b->f.prevFree = nullptr;
        b->f.nextFree = m_bins[k];
        if (m_bins[k])
            m_bins[k]->f.prevFree = b;
        m_bins[k] = b;
        m_binMask |= 1u << k;
        Add(m_c.freeCount, 1);
        Add(m_c.freeBytes, BlockSize(b));
    }

    // Call before the block's size changes: the class comes from it.
    void RemoveFree(tBlock* b)
    {
        const int k = SizeClass(BlockSize(b));
        if (b->f.prevFree)
            b->f.prevFree->f.nextFree = b->f.nextFree;
        else
            m_bins[k] = b->f.nextFree;
        if (b->f.nextFree)
            b->f.nextFree->f.prevFree = b->f.prevFree;
        if (!m_bins[k])
            m_binMask &= ~(1u << k);
        Add(m_c.freeCount, -1);
        Add(m_c.freeBytes, -static_cast<int64_t>(BlockSize(b)));
    }

    tBlock* Carve(tBlock* r, uint8_t* data, uint8_t* end, uint32_t flags, int line, const char* file)
    {
        RemoveFree(r);
        tBlock* const rnext = r->next;
        uint8_t* const hdr = data - kHeader;
        const bool keepLead = static_cast<size_t>(hdr - Bytes(r)) >= kMinFree;
        tBlock* const b = keepLead ? reinterpret_cast<tBlock*>(hdr) : r;
        if (keepLead) {
            b->prev = r;
            r->next = b;
            AddFree(r);
        }
        EndBlockAt(b, end, rnext);
        WriteClaimed(b, data, flags, line, file);
        return b;
    }

    uint8_t* m_lo = nullptr;
    uint8_t* m_hi = nullptr;
    tBlock* m_closing = nullptr;
    tBlock* m_bins[kClasses] = {};
    uint32_t m_binMask = 0;
};

// ByPass memory: one C-runtime block per claim, chained newest first and
// registered so that releases can tell our blocks from foreign ones.
class tVRMem_ByPassMem final : public tVRMem_MemType {
public:
    tVRMem_ByPassMem() : tVRMem_MemType("ByPass") {}

    tBlock* ClaimBlock(size_t size, uint32_t flags, uint32_t alignExp, uint32_t, int line,
                       const char* file) override
    {
        if (alignExp > 28)
            return nullptr;
        const size_t align = static_cast<size_t>(1) << alignExp;
        const size_t need = (size + 15) & ~static_cast<size_t>(15);
        auto* b = static_cast<tBlock*>(std::malloc(kHeader + need + align - 16));
        if (!b)
            return nullptr;
        uint8_t* data = AlignUp(Bytes(b) + kHeader, align);
        WriteClaimed(b, data, flags, line, file);
        SetFlags(b, Flags(b) | kEndWordBit);
        b->c.end = data + need;
        SetBackPointer(b);
        const tVRMem_RegistryEntry e{reinterpret_cast<uintptr_t>(data), b, need, file, line, 0};
        if (!m_registry.Insert(e)) {
            std::free(b);
            return nullptr;
        }
        b->prev = nullptr;
        b->next = m_first;
        if (m_first)
            m_first->prev = b;
        m_first = b;
        return b;
    }

    void ReleaseBlock(tBlock* b) override
    {
        if (tVRMem_RegistryEntry* e = m_registry.Find(b->pData))
            m_registry.Remove(e);
        (b->prev ? b->prev->next : m_first) = b->next;
        if (b->next)
            b->next->prev = b->prev;
        std::free(b);
    }

    tBlock* Find(const void* address) override
    {
        const tVRMem_RegistryEntry* e = m_registry.Find(address);
        return e ? static_cast<tBlock*>(e->header) : nullptr;
    }

    size_t BlockSize(const tBlock* b) const override
    {
        return static_cast<size_t>(b->c.end - reinterpret_cast<const uint8_t*>(b));
    }
    size_t DataSize(const tBlock* b) const override { return static_cast<size_t>(b->c.end - Bytes(b->pData)); }

    tBlock* Realloc(tBlock* b, size_t size, uint32_t flags, uint32_t alignExp, uint32_t floor, int line,
                    const char* file) override
    {
        if (!flags)
            return nullptr;
        return MoveCounted(b, size, flags, alignExp, floor, line, file);
    }

    bool Check() override
    {
        int64_t n = 0;
        for (tBlock* b = m_first; b; b = b->next, ++n)
            if ((b->next && b->next->prev != b) || Find(b->pData) != b)
                return false;
        return n == m_c.claimedCount.load(std::memory_order_relaxed) && static_cast<int64_t>(m_registry.Count()) == n;
    }

private:
    tVRMem_Registry m_registry;
};

class tVRMem_SlowMem final : public tVRMem_MemType {
public:
    tVRMem_SlowMem() : tVRMem_MemType("Slow") {}
    tBlock* ClaimBlock(size_t, uint32_t, uint32_t, uint32_t, int, const char*) override { return nullptr; }
    void ReleaseBlock(tBlock*) override {}
    tBlock* Find(const void*) override { return nullptr; }
    size_t BlockSize(const tBlock*) const override { return 0; }
    size_t DataSize(const tBlock*) const override { return 0; }
};


// Per-thread caches of freed Normal blocks. A thread keeps up to a few dozen
// freed blocks per size class and claims from them without the heap lock;
// misses, overflows and the thread's end go to the heap under the lock.
// Cached blocks stay claimed in the arena's chain (flag kCachedBit) and are
// reported as free by every statistic. A block freed by a thread other than
// the one that claimed it simply joins the freeing thread's cache.
class tVRMem_HeapI;

constexpr int kCacheClasses = 44;
constexpr size_t kCacheMaxNeed = 65536;
constexpr size_t kCacheMaxData = kCacheMaxNeed + kCacheMaxNeed / 4;
constexpr size_t kCacheBytes = static_cast<size_t>(4) << 20;  // per thread and heap

// Classes: 16..128 in steps of 16, then four per doubling up to 64 KiB.
// The class of a claim is the smallest whose size holds it.
int CacheClassUp(size_t need)
{
    if (need <= 128)
        return static_cast<int>(need >> 4) - 1;
    const int e = 63 - __builtin_clzll(need - 1);
    const size_t step = static_cast<size_t>(1) << (e - 2);
    const int i = static_cast<int>((need - (static_cast<size_t>(1) << e) + step - 1) >> (e - 2));
    return 8 + (e - 7) * 4 + i - 1;
}
size_t CacheClassSize(int k)
{
    if (k < 8)
        return static_cast<size_t>(16 * (k + 1));
    const int e = 7 + (k - 8) / 4;
    return (static_cast<size_t>(1) << e) + static_cast<size_t>((k - 8) % 4 + 1) * (static_cast<size_t>(1) << (e - 2));
}
// The class a freed block of data size d serves: the largest whose size it holds.
int CacheClassDown(size_t d)
{
    if (d >= kCacheMaxNeed)
        return kCacheClasses - 1;
    const int k = CacheClassUp((d + 15) & ~static_cast<size_t>(15));
    return CacheClassSize(k) > d ? k - 1 : k;
}
uint32_t CacheLimit(int k) { return CacheClassSize(k) <= 1024 ? 64 : 32; }

struct tThreadCache {
    std::atomic<tVRMem_HeapI*> heap{nullptr};  // null once that heap is destroyed
    tThreadCache* prevOfHeap = nullptr;         // the heap's list, under its lock
    tThreadCache* nextOfHeap = nullptr;
    tThreadCache* nextOfThread = nullptr;  // the owner's list
    tBlock* head[kCacheClasses] = {};      // linked through the first data word
    uint32_t count[kCacheClasses] = {};
    size_t bytes = 0;
    // Written by the owner only, summed by the statistics under the heap lock.
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> blockBytes{0};
    std::atomic<int64_t> dataBytes{0};
    std::atomic<uint32_t> claims{0};
    std::atomic<uint32_t> releases{0};
};

// Trivially destructible, so it stays usable while the thread's other
// thread_local objects are destroyed; `ended` then sends every call to the
// shared heap.
struct tThreadCaches {
    tThreadCache* first;
    tThreadCache* last;
    bool ended;
};
thread_local tThreadCaches t_caches;
// Its destructor hands the thread's caches back when the thread ends.
struct tThreadCacheGuard {
    bool armed = false;
    ~tThreadCacheGuard();
};
thread_local tThreadCacheGuard t_cacheGuard;
// Orders a thread's end against the destruction of a heap it cached for.
std::mutex g_cacheLinks;

class tVRMem_HeapI final : public tVRMem_Heap {
public:
    explicit tVRMem_HeapI(bool threadCache) : m_cacheOn(threadCache) {}
    ~tVRMem_HeapI() override
    {
        if (!m_cacheOn)
            return;
        // The blocks still cached lie in memory that goes with the heap: the
        // caches are only cut loose, and their threads free them unread.
        std::lock_guard<std::mutex> links(g_cacheLinks);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (tThreadCache* c = m_caches; c;) {
            tThreadCache* next = c->nextOfHeap;
            c->heap.store(nullptr, std::memory_order_release);
            c = next;
        }
        m_caches = nullptr;
    }

    // A thread's end: its cached blocks go back to the heap. Caller holds
    // g_cacheLinks.
    void DropCache(tThreadCache* c)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (int k = 0; k < kCacheClasses; ++k)
            while (c->head[k])
                FlushOne(c, k);
        // The cache's numbers stay counted once the cache is gone.
        Add(m_normal.m_c.claimCounter, c->claims.load(std::memory_order_relaxed));
        Add(m_normal.m_c.releaseCounter, c->releases.load(std::memory_order_relaxed));
        (c->prevOfHeap ? c->prevOfHeap->nextOfHeap : m_caches) = c->nextOfHeap;
        if (c->nextOfHeap)
            c->nextOfHeap->prevOfHeap = c->prevOfHeap;
    }
    bool Init(uint8_t* lo, uint8_t* hi)
    {
        m_types[kVRMem_Normal] = &m_normal;
        m_types[kVRMem_ByPass] = &m_bypass;
        m_types[kVRMem_Slow] = &m_slow;
        for (int i = 0; i < 3; ++i) {
            m_types[i]->m_heap = this;
            m_types[i]->GetStats(m_stats[i]);
        }
        if (!m_normal.Init(lo, hi))
            return false;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_bypass.SetOptions(0, 0x40);  // no release fill for C-runtime blocks
        return true;
    }

    void* Claim(size_t size, uint32_t flags, int line, const char* file) override
    {
        size_t rounded;
        if (!vrmem::RoundSize(size, rounded))
            return nullptr;
        if (!file)
            file = vrmem::kDefaultTag;
        void* data = nullptr;
        // While a claim break is set every claim is numbered by the heap.
        if (m_cacheOn && rounded <= kCacheMaxNeed && Cacheable(flags) && !m_normal.m_c.BreaksArmed())
            if (tThreadCache* c = MyCache())
                data = ClaimCached(c, CacheClassUp((rounded + 15) & ~static_cast<size_t>(15)), flags, line, file);
        if (!data)
            data = ClaimLocked(rounded, flags, line, file);
        // Zero-filled after the lock is let go: nothing shared is touched.
        if (data && (flags & VRMEM_ZERO))
            std::memset(data, 0, rounded);
        return data;
    }

    void Release(void* address) override
    {
        if (address && !ReleaseCached(address) && !ReleaseBlock(address))
            PXDebug_Printf("Trying to release address %p\n", address);
    }

    void ReleaseQuiet(void* address) override
    {
        if (address && !ReleaseCached(address))
            ReleaseBlock(address);
    }

    void* Realloc(void* address, size_t size, uint32_t flags, int line, const char* file) override
    {
        if (!address)
            return flags ? Claim(size, flags, line, file) : nullptr;
        size_t rounded;
        if (!vrmem::RoundSize(size, rounded))
            return nullptr;
        tGuard guard(*this, flags);
        tBlock* b = Find(address);
        if (!b)
            return nullptr;
        tVRMem_MemType* own = b->mtype;
        Add(own->m_c.reallocCounter, 1);
        ++own->m_opsSinceCheck;
        if (!flags)
            return own->ResizeInPlace(b, rounded) ? address : nullptr;
        if (line == -1)
            line = b->line;
        if (!file)
            file = b->file ? b->file : vrmem::kDefaultTag;
        const uint32_t alignExp = vrmem::AlignExponent(flags);
        const uint32_t floor = flags & VRMEM_FLOOR_MASK;
        const int start = VRMem_TypeOf(flags);
        for (int i = 0; i < 3; ++i) {
            tVRMem_MemType* t = m_types[(start + i) % 3];
            tBlock* nb;
            if (t == own) {
                nb = t->Realloc(b, rounded, flags, alignExp, floor, line, file);
            } else {
                nb = t->ClaimCounted(rounded, flags, alignExp, floor, line, file, b->pData, own->DataSize(b));
                if (nb)
                    own->ReleaseCounted(b);
            }
            if (nb) {
                ++nb->mtype->m_opsSinceCheck;
                return nb->pData;
            }
        }
        return nullptr;
    }

    size_t WalkBlocks(bool skipMarked) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        size_t n = 0;
        for (tVRMem_MemType* t : m_types)
            t->ForEachClaimed([&](tBlock* b) {
                if (!(skipMarked && (Flags(b) & kMarkBit)))
                    ++n;
            });
        return n;
    }

    void MarkBlock(void* address, bool on) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (tBlock* b = Find(address))
            Mark(b, on);
    }

    void MarkAll(bool on) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (tVRMem_MemType* t : {static_cast<tVRMem_MemType*>(&m_normal), static_cast<tVRMem_MemType*>(&m_bypass)})
            t->ForEachClaimed([&](tBlock* b) { Mark(b, on); });
    }

    int64_t GetLargestFree(uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return TypeFor(flags)->GetLargestFree(vrmem::AlignExponent(flags));
    }

    int64_t GetAmountClaimed(uint32_t flags, bool withHeaders) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        int64_t total = 0;
        for (tVRMem_MemType* t : m_types)
            if (!flags || t == TypeFor(flags))
                total += withHeaders ? t->m_c.amountClaimed.load(std::memory_order_relaxed) : t->m_dataClaimed;
        if (!flags || TypeFor(flags) == &m_normal) {
            const tCacheTotals c = CacheTotals();
            total -= withHeaders ? c.blockBytes : c.dataBytes;
        }
        return total;
    }

    int64_t GetAmountFree(uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        tVRMem_MemType* t = TypeFor(flags);
        return t == &m_normal ? t->GetFree() + CacheTotals().blockBytes : t->GetFree();
    }

    int64_t GetBlockCount(uint32_t flags, bool claimed) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        int64_t total = 0;
        for (tVRMem_MemType* t : m_types)
            if (flags ? t == TypeFor(flags) : (claimed || t == &m_normal))
                total += (claimed ? t->m_c.claimedCount : t->m_c.freeCount).load(std::memory_order_relaxed);
        if (!flags || TypeFor(flags) == &m_normal)
            total += claimed ? -CacheTotals().blocks : CacheTotals().blocks;
        return total;
    }

    void SetDebugBytes(uint8_t a, uint8_t b) override
    {
        m_debugBytes[0] = a;
        m_debugBytes[1] = b;
    }

    bool CheckIntegrity(bool, uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        bool ok = true;
        for (tVRMem_MemType* t : m_types)
            if (!flags || t == TypeFor(flags)) {
                ok = t->Check() && ok;
                t->m_opsSinceCheck = 0;
            }
        return ok;
    }

    bool IsBlock(const void* address) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return Find(address) != nullptr;
    }

    size_t GetSize(const void* address) override
    {
        if (!address)
            return 0;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const tBlock* b = Find(address);
        return b ? b->mtype->DataSize(b) : 0;
    }

    int64_t SetOptions(uint32_t value, uint32_t mask, uint32_t flags) override
    {
        mask &= kOptionMask;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        int64_t old = -1;
        if (!flags) {
            for (tVRMem_MemType* t : {static_cast<tVRMem_MemType*>(&m_slow), static_cast<tVRMem_MemType*>(&m_bypass),
                                      static_cast<tVRMem_MemType*>(&m_normal)})
                old = t->SetOptions(value, mask);
            return old;
        }
        const uint32_t field = flags & 0x87000000u;
        if (field == VRMEM_TYPE_SLOW)
            return m_slow.SetOptions(value, mask);
        if (field == VRMEM_TYPE_BYPASS)
            return m_bypass.SetOptions(value, mask);
        if (field == VRMEM_TYPE_NORMAL)
            return m_normal.SetOptions(value, mask);
        return -1;
    }

    tVRMem_Heap* GetImplementation() override { return this; }

    int64_t GetFreeBytes(uint32_t flags, bool raw) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        tVRMem_MemType* t = TypeFor(flags);
        if (t != &m_normal)
            return t->GetFreeBytes(raw);
        const tCacheTotals c = CacheTotals();
        return t->GetFreeBytes(raw) + c.blockBytes - (raw ? 0 : static_cast<int64_t>(kHeader) * c.blocks);
    }

    void SetClaimCounter(uint32_t n, uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const uint32_t cached = CacheTotals().claims;
        for (tVRMem_MemType* t : m_types)
            if (!flags || t == TypeFor(flags))
                t->m_c.claimCounter.store(t == &m_normal ? n - cached : n, std::memory_order_relaxed);
    }

    void SetReleaseCounter(uint32_t n, uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const uint32_t cached = CacheTotals().releases;
        for (tVRMem_MemType* t : m_types)
            if (!flags || t == TypeFor(flags))
                t->m_c.releaseCounter.store(t == &m_normal ? n - cached : n, std::memory_order_relaxed);
    }

    uint32_t SetBreakOnClaim(uint32_t n, uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (tVRMem_MemType* t : m_types)
            if (!flags || t == TypeFor(flags))
                t->m_c.breakOnClaim.store(n, std::memory_order_relaxed);
        return TypeFor(flags)->m_c.claimCounter.load(std::memory_order_relaxed) + TypeFor(flags)->ClaimsElsewhere();
    }

    uint32_t SetBreakOnRelease(uint32_t n, uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (tVRMem_MemType* t : m_types)
            if (!flags || t == TypeFor(flags))
                t->m_c.breakOnRelease.store(n, std::memory_order_relaxed);
        return TypeFor(flags)->m_c.releaseCounter.load(std::memory_order_relaxed) +
               (TypeFor(flags) == &m_normal ? CacheTotals().releases : 0);
    }

    bool IsValidAddress(const void* address) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_normal.Owns(address) || Find(address) != nullptr;
    }

    const tVRMem_Stats& GetStats(uint32_t flags) override { return m_stats[flags ? VRMem_TypeOf(flags) : kVRMem_Normal]; }

    // Claims the thread caches served, for the memory type t. Under the lock.
    uint32_t CachedClaims(const tVRMem_MemType* t) const { return t == &m_normal ? CacheTotals().claims : 0; }

private:
    void* ClaimLocked(size_t rounded, uint32_t flags, int line, const char* file)
    {
        const uint32_t alignExp = vrmem::AlignExponent(flags);
        tGuard guard(*this, flags);
        const int start = VRMem_TypeOf(flags);
        for (int i = 0; i < 3; ++i) {
            tVRMem_MemType* t = m_types[(start + i) % 3];
            tBlock* b = t->ClaimCounted(rounded, flags, alignExp, flags & VRMEM_FLOOR_MASK, line, file, nullptr, 0);
            if (b) {
                ++t->m_opsSinceCheck;
                return b->pData;
            }
        }
        return nullptr;
    }

    // Plain Normal claims only: no alignment above 16, no top or floor.
    static bool Cacheable(uint32_t flags)
    {
        return VRMem_TypeOf(flags) == kVRMem_Normal && vrmem::AlignExponent(flags) == vrmem::kMinAlignExp &&
               !(flags & (VRMEM_TOP | VRMEM_FLOOR_MASK));
    }

    tThreadCache* MyCache()
    {
        tThreadCache* c = t_caches.last;
        if (c && c->heap.load(std::memory_order_relaxed) == this)
            return c;
        return FindCache();
    }

    // The calling thread's cache for this heap, made on first use; null
    // once the thread is ending or when no cache can be made.
    tThreadCache* FindCache()
    {
        if (t_caches.ended)
            return nullptr;
        tThreadCache* found = nullptr;
        for (tThreadCache** link = &t_caches.first; *link;) {
            tThreadCache* c = *link;
            tVRMem_HeapI* h = c->heap.load(std::memory_order_acquire);
            if (!h) {  // its heap is gone: nothing in it may be touched
                *link = c->nextOfThread;
                c->~tThreadCache();
                std::free(c);
                continue;
            }
            if (h == this)
                found = c;
            link = &c->nextOfThread;
        }
        if (!found) {
            // From the C runtime, so making a cache never re-enters the heap.
            void* memory = std::malloc(sizeof(tThreadCache));
            if (memory) {
                found = new (memory) tThreadCache();
                found->heap.store(this, std::memory_order_relaxed);
                {
                    std::lock_guard<std::recursive_mutex> lock(m_mutex);
                    found->nextOfHeap = m_caches;
                    if (m_caches)
                        m_caches->prevOfHeap = found;
                    m_caches = found;
                }
                found->nextOfThread = t_caches.first;
                t_caches.first = found;
                t_cacheGuard.armed = true;
            }
        }
        t_caches.last = found;
        return found;
    }

    void CachePush(tThreadCache* c, int k, tBlock* b)
    {
        SetFlags(b, m_normal.m_optionTemplate.load(std::memory_order_relaxed) | kCachedBit);
        *static_cast<tBlock**>(b->pData) = c->head[k];
        c->head[k] = b;
        ++c->count[k];
        const size_t bytes = m_normal.BlockSize(b);
        c->bytes += bytes;
        Add(c->blocks, 1);
        Add(c->blockBytes, bytes);
        Add(c->dataBytes, m_normal.DataSize(b));
    }

    tBlock* CachePop(tThreadCache* c, int k)
    {
        tBlock* b = c->head[k];
        c->head[k] = *static_cast<tBlock**>(b->pData);
        --c->count[k];
        const size_t bytes = m_normal.BlockSize(b);
        c->bytes -= bytes;
        Add(c->blocks, -1);
        Add(c->blockBytes, -static_cast<int64_t>(bytes));
        Add(c->dataBytes, -static_cast<int64_t>(m_normal.DataSize(b)));
        return b;
    }

    // A cached block of class k for the caller, or a fresh one of the class's
    // full size (so it serves the whole class once freed); null when the
    // arena has no room, and the caller goes the usual way.
    void* ClaimCached(tThreadCache* c, int k, uint32_t flags, int line, const char* file)
    {
        if (c->head[k]) {
            tBlock* b = CachePop(c, k);
            b->line = line;
            b->file = file;
            SetFlags(b, m_normal.m_optionTemplate.load(std::memory_order_relaxed) | (flags & kNewMarks));
            Add(c->claims, 1);
            return b->pData;
        }
        tGuard guard(*this, flags);
        tBlock* b = m_normal.ClaimCounted(CacheClassSize(k), flags, vrmem::kMinAlignExp, 0, line, file, nullptr, 0);
        if (!b)
            return nullptr;
        ++m_normal.m_opsSinceCheck;
        return b->pData;
    }

    // Puts a Normal block of the caller's into its cache; false sends the
    // release the usual way (not ours, too big, no cache).
    bool ReleaseCached(void* address)
    {
        if (!m_cacheOn || !m_normal.Owns(address))
            return false;
        tBlock* b = m_normal.FindBlock(address, false);
        if (!b)
            return false;
        const size_t data = m_normal.DataSize(b);
        if (data < 16 || data > kCacheMaxData)
            return false;
        tThreadCache* c = MyCache();
        if (!c)
            return false;
        const int k = CacheClassDown(data);
        CachePush(c, k, b);
        Add(c->releases, 1);
        if (c->count[k] > CacheLimit(k) || c->bytes > kCacheBytes)
            Trim(c, k);
        return true;
    }

    // Returns half of an overfull class, and whole classes from the largest
    // down while the cache holds more than its byte budget, in one locked run.
    void Trim(tThreadCache* c, int k)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        while (c->count[k] > CacheLimit(k) / 2)
            FlushOne(c, k);
        for (int j = kCacheClasses - 1; j >= 0 && c->bytes > kCacheBytes / 2; --j)
            while (c->head[j])
                FlushOne(c, j);
    }

    // Under the lock.
    void FlushOne(tThreadCache* c, int k)
    {
        tBlock* b = CachePop(c, k);
        m_normal.ReleaseCounted(b);
        Add(m_normal.m_c.releaseCounter, -1);  // counted when it entered the cache
        ++m_normal.m_opsSinceCheck;
    }

    struct tCacheTotals {
        int64_t blocks = 0;
        int64_t blockBytes = 0;
        int64_t dataBytes = 0;
        uint32_t claims = 0;
        uint32_t releases = 0;
    };
    // Under the lock.
    tCacheTotals CacheTotals() const
    {
        tCacheTotals t;
        for (const tThreadCache* c = m_caches; c; c = c->nextOfHeap) {
            t.blocks += c->blocks.load(std::memory_order_relaxed);
            t.blockBytes += c->blockBytes.load(std::memory_order_relaxed);
            t.dataBytes += c->dataBytes.load(std::memory_order_relaxed);
            t.claims += c->claims.load(std::memory_order_relaxed);
            t.releases += c->releases.load(std::memory_order_relaxed);
        }
        return t;
    }

    // Holds the mutex unless the flags say the caller already does.
    class tGuard {
    public:
        tGuard(tVRMem_HeapI& heap, uint32_t flags) : m_heap(heap), m_locked(!(flags & VRMEM_LOCKED))
        {
            if (m_locked)
                m_heap.Lock();
        }
        ~tGuard()
        {
            if (m_locked)
                m_heap.m_mutex.unlock();
        }
        tGuard(const tGuard&) = delete;
        tGuard& operator=(const tGuard&) = delete;

    private:
        tVRMem_HeapI& m_heap;
        bool m_locked;
    };

    void Lock() { m_mutex.lock(); }

    tVRMem_MemType* TypeFor(uint32_t flags) { return m_types[flags ? VRMem_TypeOf(flags) : kVRMem_Normal]; }

    tBlock* Find(const void* address)
    {
        if (m_normal.Owns(address))
            return m_normal.Find(address);
        return m_bypass.Find(address);
    }

    bool ReleaseBlock(void* address)
    {
        tGuard lock(*this, 0);
        tBlock* b = Find(address);
        if (!b)
            return false;
        ++b->mtype->m_opsSinceCheck;
        b->mtype->ReleaseCounted(b);
        return true;
    }

    tVRMem_SlowMem m_slow;
    tVRMem_ByPassMem m_bypass;
    tVRMem_NormMem m_normal;
    tVRMem_MemType* m_types[3] = {};
    tVRMem_Stats m_stats[3] = {};  // by type index
    uint8_t m_debugBytes[2] = {0, 0};
    std::recursive_mutex m_mutex;
    const bool m_cacheOn;
    tThreadCache* m_caches = nullptr;  // every thread's cache for this heap
};

uint32_t tVRMem_MemType::ClaimsElsewhere() const { return m_heap ? m_heap->CachedClaims(this) : 0; }

tThreadCacheGuard::~tThreadCacheGuard()
{
    t_caches.ended = true;
    std::lock_guard<std::mutex> links(g_cacheLinks);
    for (tThreadCache* c = t_caches.first; c;) {
        tThreadCache* next = c->nextOfThread;
        if (tVRMem_HeapI* h = c->heap.load(std::memory_order_acquire))
            h->DropCache(c);
        c->~tThreadCache();
        std::free(c);
        c = next;
    }
    t_caches.first = t_caches.last = nullptr;
}

constexpr size_t kArenaSize = 0x10000000;  // 256 MB
std::atomic<uintptr_t> g_arenaLo{0};
std::atomic<uintptr_t> g_arenaHi{0};

}  // namespace

tVRMem_Heap* vrmem::CreateArenaHeapAt(void* memory, size_t size, bool threadCache)
{
    if (!memory || size < sizeof(tVRMem_HeapI) + 4 * kMinFree)
        return nullptr;
    auto* heap = new (memory) tVRMem_HeapI(threadCache);
    if (!heap->Init(Bytes(memory) + sizeof(tVRMem_HeapI), Bytes(memory) + size)) {
        heap->~tVRMem_HeapI();
        return nullptr;
    }
    heap->SetOptions(0, kOptionMask, 0);  // every debug option starts off
    return heap;
}

tVRMem_Heap* vrmem::CreateArenaHeap()
{
    // Reserved, not committed: pages cost nothing until a block touches them.
    void* arena = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (arena == MAP_FAILED) {
        std::fputs("VRMem: the 256 MB heap arena cannot be reserved; using the C runtime's allocator\n", stderr);
        return CreateMallocHeap();
    }
    tVRMem_Heap* heap = CreateArenaHeapAt(arena, kArenaSize, true);
    g_arenaLo.store(reinterpret_cast<uintptr_t>(arena), std::memory_order_release);
    g_arenaHi.store(reinterpret_cast<uintptr_t>(arena) + kArenaSize, std::memory_order_release);
    return heap;
}

bool VRMem_IsInArena(const void* address)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    return a >= g_arenaLo.load(std::memory_order_acquire) && a < g_arenaHi.load(std::memory_order_acquire);
}
