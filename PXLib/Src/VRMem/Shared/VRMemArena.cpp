// The heap over the arena: three memory types behind one recursive mutex.
// Normal memory carves blocks out of the arena with a header in front of
// each; ByPass memory takes each block from the C runtime; Slow memory
// refuses every claim, so its requests land in the other two. Each thread
// keeps freed Normal blocks in a cache of its own, so most claims and
// releases never take the mutex.

#include "VRMemInternal.h"
#include "VRMemRegistry.h"
#include "VRMem_Small.h"

#include "PXCrc.h"
#include "PXDebugPrint.h"
#include "PXThread.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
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
            // ByPass: one past the block's last byte. Normal: the next
            // header while the block is claimed without debug options and
            // not cached, else null; with the back pointer it tells a
            // release all it needs from one 16-byte pair.
            uint8_t* end;
            tBlock* back;  // the back pointer when the data follows at once
        } c;
    };
};

constexpr size_t kHeader = sizeof(tBlock);
static_assert(kHeader == 64);

// The debug words of a block claimed with any of the options 0x001 to 0x010:
// they follow the header, and the data starts 128 bytes after the header's
// start (the back pointer, and with cookies the pre-cookie, just before it).
struct tDebugExt {
    tBlock* chronNext;  // claim order
    tBlock* chronPrev;  // lowest bit set: a later claim was released before this link's block
    uint8_t* dataEnd;   // end of the requested size (cookies)
    const char* description;
    uint32_t checksum;  // 0: not constant
    uint32_t claimNumber;
    uint8_t budget;
    uint8_t pad;
    int16_t subId;
    uint32_t pad2;
};
static_assert(sizeof(tDebugExt) == 48);
constexpr size_t kDebugHeader = 128;
constexpr uint32_t kExtOptions = 0x01F;
// The pre-cookie word, twice, fills the 8 bytes in front of the data.
constexpr uint64_t kPreCookie8 = static_cast<uint64_t>(VRMEM_PRE_COOKIE) << 32 | VRMEM_PRE_COOKIE;
constexpr size_t kFreeHeader = kHeader;  // what a free block keeps of its header

size_t HeaderSize(uint32_t options) { return (options & kExtOptions) ? kDebugHeader : kHeader; }
tDebugExt* Ext(tBlock* b) { return reinterpret_cast<tDebugExt*>(reinterpret_cast<uint8_t*>(b) + kHeader); }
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
// The source line and file of a claimed block: a thread taking a block from
// its cache writes them without the lock while the reports read them under
// it, so they are relaxed atomics too and a report sees the old or the new
// value of each.
int32_t Line(const tBlock* b)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(b->line)).load(std::memory_order_relaxed);
}
const char* File(const tBlock* b)
{
    return std::atomic_ref<const char*>(const_cast<const char*&>(b->file)).load(std::memory_order_relaxed);
}
void SetSource(tBlock* b, int32_t line, const char* file)
{
    std::atomic_ref<int32_t>(b->line).store(line, std::memory_order_relaxed);
    std::atomic_ref<const char*>(b->file).store(file, std::memory_order_relaxed);
}
void Mark(tBlock* b, bool on)
{
    std::atomic_ref<uint32_t> f(b->flags);
    if (on)
        f.fetch_or(kMarkBit, std::memory_order_relaxed);
    else
        f.fetch_and(~kMarkBit, std::memory_order_relaxed);
}

// The header's address just before the data; with cookies the pre-cookie
// takes that word and the back pointer sits in front of it.
void SetBackPointer(tBlock* b)
{
    auto* words = reinterpret_cast<uint64_t*>(b->pData);
    if (Flags(b) & VRMEM_OPT_COOKIES) {
        words[-1] = kPreCookie8;
        words[-2] = reinterpret_cast<uintptr_t>(b);
    } else {
        words[-1] = reinterpret_cast<uintptr_t>(b);
    }
}
tBlock* BackPointer(const void* data)
{
    auto* words = static_cast<const uint64_t*>(data);
    return reinterpret_cast<tBlock*>(words[-1] == kPreCookie8 ? words[-2] : words[-1]);
}

// Where the last operation of a memory type is recorded (option "Auto check").
enum tOpKind { kOpClaim = 0, kOpRelease = 1, kOpRealloc = 2, kOpCheck = 3 };
struct tLastOp {
    tBlock* block = nullptr;
    int kind = kOpCheck;
    uint32_t number = 0;
};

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
    // Header addresses the integrity walk may read: a neighbour of b.
    virtual bool AcceptsLink(const tBlock* b, const tBlock* link) const = 0;
    // A claimed block's data address that belongs to b.
    virtual bool AcceptsData(const tBlock* b) const = 0;
    virtual tBlock* LastBlock() const { return m_last; }
    uint8_t* BlockEnd(const tBlock* b) const
    {
        return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(b)) + BlockSize(b);
    }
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
        const size_t copied = oldData ? (oldSize < size ? oldSize : size) : 0;
        if (oldData)
            std::memcpy(b->pData, oldData, copied);
        OnClaim(b, size, flags, copied);
        CountBlock(b, 1);
        return b;
    }

    // A block for a thread's cache: taken from the arena, but no caller's
    // claim, so it is neither numbered nor filled.
    tBlock* ClaimForCache(size_t size)
    {
        tBlock* b = ClaimBlock(size, VRMEM_TYPE_NORMAL, vrmem::kMinAlignExp, 0, 0, vrmem::kDefaultTag);
        if (b)
            CountBlock(b, 1);
        return b;
    }

    void ReleaseCounted(tBlock* b)
    {
        Add(m_c.releaseCounter, 1);
        CountBlock(b, -1);
        OnRelease(b);
        ReleaseBlock(b);
    }

    // The amounts of a block taken (1) or given back (-1).
    void CountBlock(tBlock* b, int sign)
    {
        Add(m_c.amountClaimed, sign * static_cast<int64_t>(BlockSize(b)));
        m_dataClaimed += sign * static_cast<int64_t>(DataSize(b));
        Add(m_c.claimedCount, sign);
    }

    // The debug words and fills of a new block; copied bytes came from an
    // old block and are kept.
    void OnClaim(tBlock* b, size_t size, uint32_t claimFlags, size_t copied)
    {
        const uint32_t o = Flags(b) & kOptionMask;
        if (o & kExtOptions) {
            tDebugExt* e = Ext(b);
            *e = tDebugExt{};
            e->budget = vrmem::kNoBudget;
            e->subId = -1;
            if (o & VRMEM_OPT_FRAGMENTATION) {
                e->chronPrev = m_chronTail;
                (m_chronTail ? Ext(m_chronTail)->chronNext : m_chronHead) = b;
                m_chronTail = b;
            }
            if (o & VRMEM_OPT_CLAIM_NUMBER)
                e->claimNumber = m_c.claimCounter.load(std::memory_order_relaxed) + ClaimsElsewhere();
            if (o & VRMEM_OPT_COOKIES)
                WriteDataEnd(b, size);
            if (o & VRMEM_OPT_DESCRIPTOR) {
                vrmem::tBudgetFields fields;
                vrmem::ChargeBudget(static_cast<int64_t>(DataSize(b)), fields);
                e->budget = fields.budget;
                e->subId = fields.subId;
                e->description = fields.description;
            }
        }
        if (size > copied) {
            if (claimFlags & VRMEM_ZERO)
                std::memset(Bytes(b->pData) + copied, 0, size - copied);
            else if (o & VRMEM_OPT_CLEAR_CLAIM)
                VRMem_FillPattern(Bytes(b->pData) + copied, static_cast<int>(size - copied), VRMEM_CLAIM_FILL);
        }
    }

    // With cookies: the requested size ends at dataEnd and post-cookies run
    // from there to the block's end.
    void WriteDataEnd(tBlock* b, size_t size)
    {
        uint8_t* end = Bytes(b->pData) + size;
        Ext(b)->dataEnd = end;
        VRMem_FillPattern(end, static_cast<int>(BlockEnd(b) - end), VRMEM_POST_COOKIE);
    }

    void OnRelease(tBlock* b)
    {
        const uint32_t o = Flags(b) & kOptionMask;
        if (!(o & kExtOptions))
            return;
        tDebugExt* e = Ext(b);
        if (o & VRMEM_OPT_DESCRIPTOR)
            vrmem::UnchargeBudget(static_cast<int64_t>(DataSize(b)), e->budget);
        if (o & VRMEM_OPT_FRAGMENTATION) {
            tBlock* prev = ChronLink(e->chronPrev);
            tBlock* next = e->chronNext;
            (prev ? Ext(prev)->chronNext : m_chronHead) = next;
            if (next)  // released before a later claim: the mark stays
                Ext(next)->chronPrev = reinterpret_cast<tBlock*>(reinterpret_cast<uintptr_t>(prev) | 1);
            else
                m_chronTail = prev;
        }
    }

    static tBlock* ChronLink(tBlock* link)
    {
        return reinterpret_cast<tBlock*>(reinterpret_cast<uintptr_t>(link) & ~static_cast<uintptr_t>(1));
    }

    bool HasFragmented() const
    {
        for (tBlock* b = m_chronHead; b; b = Ext(b)->chronNext)
            if (reinterpret_cast<uintptr_t>(Ext(b)->chronPrev) & 1)
                return true;
        return false;
    }

    // Called under the lock after each claim, release and realloc.
    void RecordOp(tBlock* b, int kind, uint32_t number)
    {
        const uint32_t o = m_optionTemplate.load(std::memory_order_relaxed);
        if (!(o & VRMEM_OPT_AUTO_CHECK))
            return;
        if ((o & VRMEM_OPT_LAZY) && m_opsSinceCheck <= m_c.checkFrequency.load(std::memory_order_relaxed))
            return;
        m_lastOp = {b, kind, number};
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
        SetSource(b, line, file);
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
    tBlock* m_chronHead = nullptr;  // claims with "Fragmentation", oldest first
    tBlock* m_chronTail = nullptr;
    tLastOp m_lastOp;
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
    uint8_t* Lo() const { return m_lo; }
    uint8_t* Hi() const { return m_hi; }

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
        tBlock* b = BackPointer(a);
        if (!Owns(b) || b >= m_closing || (reinterpret_cast<uintptr_t>(b) & 15) || Bytes(b) + kHeader > a)
            return nullptr;
        if (b->pData != a || (Flags(b) & (kFreeBit | (withCached ? 0 : kCachedBit))) || b->mtype != this)
            return nullptr;
        return b;
    }

    // FindBlock for a release, with the block's size. The usual block has
    // its header right in front of the data, where the back pointer must
    // then point, so the back pointer and the end word beside it tell all;
    // others (aligned claims) are looked up the long way. Blocks with debug
    // options are left to the heap's locked release.
    tBlock* FindPlainQuick(const void* address, size_t& blockSize) const
    {
        const auto a = reinterpret_cast<uintptr_t>(address);
        const auto lo = reinterpret_cast<uintptr_t>(m_lo) + kHeader;
        if (a - lo >= reinterpret_cast<uintptr_t>(m_hi) - lo || (a & 15))
            return nullptr;
        const auto* pair = reinterpret_cast<const uint64_t*>(a) - 2;  // b->c.end, b->c.back
        const uintptr_t b = a - kHeader;  // below the closing block, as a < m_hi
        if (pair[1] != b || pair[0] <= a)
            return nullptr;
        blockSize = static_cast<size_t>(pair[0] - b);
        return reinterpret_cast<tBlock*>(b);
    }
    tBlock* FindPlain(const void* address, size_t& blockSize)
    {
        if (tBlock* b = FindPlainQuick(address, blockSize))
            return b;
        tBlock* b = FindBlock(address, false);
        if (!b || (Flags(b) & kOptionMask))
            return nullptr;
        blockSize = BlockSize(b);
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
        const size_t hdr = HeaderSize(m_optionTemplate.load(std::memory_order_relaxed));
        // The worst-case alignment padding counts in the class, so any block
        // of a larger class fits.
        const int cls = SizeClass(hdr + need + (align - 16));
        if (top)
            return ClaimTop(cls, need, align, hdr, floorAddr, flags, line, file);
        int scanned = 0;
        for (tBlock* r = m_bins[cls]; r && scanned < kBinScan; r = r->f.nextFree, ++scanned) {
            if (uint8_t* data = Fit(r, need, align, hdr, floorAddr, top))
                return Carve(r, data, hdr, data + need, flags, line, file);
        }
        for (uint32_t mask = m_binMask & ~((2u << cls) - 1); mask; mask &= mask - 1) {
            const int k = __builtin_ctz(mask);
            for (tBlock* r = m_bins[k]; r; r = r->f.nextFree)
                if (uint8_t* data = Fit(r, need, align, hdr, floorAddr, top))
                    return Carve(r, data, hdr, data + need, flags, line, file);
        }
        return nullptr;
    }

    void ReleaseBlock(tBlock* b) override
    {
        tBlock* prevA = b->prev;
        tBlock* nextA = b->next;
        tBlock* f = b;
        const bool fill = Flags(b) & VRMEM_OPT_CLEAR_RELEASE;
        // The freed bytes: from the block's start when it joins the free
        // block before it, else after its free header; to the end of the
        // next block's free header when it absorbs that block.
        uint8_t* fillFrom = Bytes(b) + kFreeHeader;
        uint8_t* fillTo = Bytes(nextA);
        // A header merged into its free neighbour must not still name its
        // data or end, or a second release of the address would pass for a
        // block.
        b->pData = nullptr;
        b->c.end = nullptr;
        if (prevA && (Flags(prevA) & kFreeBit)) {
            RemoveFree(prevA);
            f = prevA;
            fillFrom = Bytes(b);
        }
        if (nextA != m_closing && (Flags(nextA) & kFreeBit)) {
            RemoveFree(nextA);
            fillTo = Bytes(nextA) + kFreeHeader;
            nextA = nextA->next;
        }
        f->next = nextA;
        nextA->prev = f;
        AddFreeBlock(f);
        if (fill && fillTo > fillFrom)
            VRMem_FillPattern(fillFrom, static_cast<int>(fillTo - fillFrom), VRMEM_RELEASE_FILL);
    }

    bool AcceptsLink(const tBlock* b, const tBlock* link) const override
    {
        return Owns(link) && !(reinterpret_cast<uintptr_t>(link) & 15) &&
               Bytes(const_cast<tBlock*>(link)) + kHeader <= m_hi && link != b;
    }
    bool AcceptsData(const tBlock* b) const override
    {
        const uint8_t* d = static_cast<const uint8_t*>(b->pData);
        return Owns(d) && !(reinterpret_cast<uintptr_t>(d) & 15) &&
               d >= reinterpret_cast<const uint8_t*>(b) + kHeader && d <= reinterpret_cast<const uint8_t*>(b->next);
    }
    tBlock* Closing() const { return m_closing; }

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
        if (b->c.end)
            b->c.end = Bytes(b->next);
        Add(m_c.amountClaimed, static_cast<int64_t>(BlockSize(b)) - static_cast<int64_t>(oldBlock));
        m_dataClaimed += static_cast<int64_t>(DataSize(b)) - static_cast<int64_t>(oldData);
        const uint32_t o = Flags(b);
        if (o & VRMEM_OPT_COOKIES)
            WriteDataEnd(b, size);
        if (o & VRMEM_OPT_DESCRIPTOR) {
            tDebugExt* e = Ext(b);
            vrmem::UnchargeBudget(static_cast<int64_t>(oldData), e->budget);
            vrmem::tBudgetFields fields;
            vrmem::ChargeBudget(static_cast<int64_t>(DataSize(b)), fields);
            e->budget = fields.budget;
            e->subId = fields.subId;
            e->description = fields.description;
        }
        return true;
    }

    tBlock* Realloc(tBlock* b, size_t size, uint32_t flags, uint32_t alignExp, uint32_t floor, int line,
                    const char* file) override
    {
        const size_t align = static_cast<size_t>(1) << alignExp;
        if (!(reinterpret_cast<uintptr_t>(b->pData) & (align - 1)) && ResizeInPlace(b, size)) {
            SetSource(b, line, file);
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
    tBlock* ClaimTop(int cls, size_t need, size_t align, size_t hdr, uint8_t* floorAddr, uint32_t flags, int line,
                     const char* file)
    {
        tBlock* best = nullptr;
        uint8_t* bestData = nullptr;
        for (uint32_t mask = m_binMask & ~((1u << cls) - 1); mask; mask &= mask - 1)
            for (tBlock* r = m_bins[__builtin_ctz(mask)]; r; r = r->f.nextFree)
                if (r > best)
                    if (uint8_t* data = Fit(r, need, align, hdr, floorAddr, true)) {
                        best = r;
                        bestData = data;
                    }
        return best ? Carve(best, bestData, hdr, bestData + need, flags, line, file) : nullptr;
    }

    // The data address for a claim of need bytes in free block r, or null.
    static uint8_t* Fit(tBlock* r, size_t need, size_t align, size_t hdr, uint8_t* floorAddr, bool top)
    {
        uint8_t* const lo = Bytes(r) + hdr;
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

    tBlock* Carve(tBlock* r, uint8_t* data, size_t hdrSize, uint8_t* end, uint32_t flags, int line, const char* file)
    {
        RemoveFree(r);
        tBlock* const rnext = r->next;
        uint8_t* const hdr = data - hdrSize;
        const bool keepLead = static_cast<size_t>(hdr - Bytes(r)) >= kMinFree;
        tBlock* const b = keepLead ? reinterpret_cast<tBlock*>(hdr) : r;
        if (keepLead) {
            b->prev = r;
            r->next = b;
            AddFree(r);
        }
        EndBlockAt(b, end, rnext);
        WriteClaimed(b, data, flags, line, file);
        if (!(Flags(b) & kOptionMask))
            b->c.end = Bytes(b->next);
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
        const size_t hdr = HeaderSize(m_optionTemplate.load(std::memory_order_relaxed));
        auto* b = static_cast<tBlock*>(std::malloc(hdr + need + align - 16));
        if (!b)
            return nullptr;
        uint8_t* data = AlignUp(Bytes(b) + hdr, align);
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

    // The integrity walk reads only headers the registry names.
    bool AcceptsLink(const tBlock*, const tBlock* link) const override
    {
        return std::binary_search(m_headers, m_headers + m_headerCount, link);
    }
    bool AcceptsData(const tBlock* b) const override
    {
        const tVRMem_RegistryEntry* e = m_registry.Find(b->pData);
        return e && e->header == b;
    }
    tBlock* LastBlock() const override { return nullptr; }
    // Looks the header up without reading it (it may have been freed).
    bool HasHeader(const tBlock* b) const
    {
        bool found = false;
        m_registry.ForEach([&](const tVRMem_RegistryEntry& e) { found = found || e.header == b; });
        return found;
    }
    // Takes a sorted list of the registered headers for AcceptsLink; false
    // when there is no memory for it.
    bool BeginWalk()
    {
        EndWalk();
        const size_t n = m_registry.Count();
        m_headers = static_cast<const tBlock**>(std::malloc((n ? n : 1) * sizeof(tBlock*)));
        if (!m_headers)
            return false;
        m_registry.ForEach([&](const tVRMem_RegistryEntry& e) { m_headers[m_headerCount++] = static_cast<tBlock*>(e.header); });
        std::sort(m_headers, m_headers + m_headerCount);
        return true;
    }
    void EndWalk()
    {
        std::free(m_headers);
        m_headers = nullptr;
        m_headerCount = 0;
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
    const tBlock** m_headers = nullptr;
    size_t m_headerCount = 0;
};

class tVRMem_SlowMem final : public tVRMem_MemType {
public:
    tVRMem_SlowMem() : tVRMem_MemType("Slow") {}
    tBlock* ClaimBlock(size_t, uint32_t, uint32_t, uint32_t, int, const char*) override { return nullptr; }
    void ReleaseBlock(tBlock*) override {}
    tBlock* Find(const void*) override { return nullptr; }
    size_t BlockSize(const tBlock*) const override { return 0; }
    size_t DataSize(const tBlock*) const override { return 0; }
    bool AcceptsLink(const tBlock*, const tBlock*) const override { return false; }
    bool AcceptsData(const tBlock*) const override { return false; }
};


// Per-thread caches of freed Normal blocks. A thread keeps up to 128
// freed blocks per size class (64 above 1 KiB) and claims from them without
// the heap lock; misses, overflows and the thread's end go to the heap under
// the lock. A class of up to 1 KiB that overflows while the cache holds less
// than half its byte budget doubles its limit instead, up to 4096 blocks: a
// thread that claims and frees thousands of small blocks a round (a parser's
// nodes) keeps them, rather than handing most of them back to the arena under
// the lock and carving them again on the next round.
// Cached blocks stay claimed in the arena's chain (flag kCachedBit) and are
// reported as free by every statistic. A block freed by a thread other than
// the one that claimed it simply joins the freeing thread's cache.
class tVRMem_HeapI;

constexpr int kCacheClasses = 44;
constexpr size_t kCacheMaxNeed = 65536;
constexpr size_t kCacheMaxData = kCacheMaxNeed + kCacheMaxNeed / 4;
constexpr size_t kCacheBytes = static_cast<size_t>(8) << 20;  // per thread and heap
// What a miss stocks its class with at most, beside the block it claims.
constexpr size_t kRefillBytes = static_cast<size_t>(256) << 10;

// Classes: 16..128 in steps of 16, then four per doubling up to 64 KiB.
size_t CacheClassSize(int k)
{
    if (k < 8)
        return static_cast<size_t>(16 * (k + 1));
    const int e = 7 + (k - 8) / 4;
    return (static_cast<size_t>(1) << e) + static_cast<size_t>((k - 8) % 4 + 1) * (static_cast<size_t>(1) << (e - 2));
}
// The class a freed block of data size d (16 or more) serves: the largest
// whose size it holds.
int CacheClassDown(size_t d)
{
    if (d < 128)
        return static_cast<int>(d >> 4) - 1;
    const int e = 63 - __builtin_clzll(d);  // 2^e <= d, e >= 7
    const int k = 8 + (e - 7) * 4 + static_cast<int>((d >> (e - 2)) & 3) - 1;
    return k < kCacheClasses ? k : kCacheClasses - 1;
}
// The class of a claim of need bytes (a multiple of 16 up to 64 KiB): the
// smallest whose size holds it.
int CacheClassUp(size_t need) { return need <= 16 ? 0 : CacheClassDown(need - 1) + 1; }
uint32_t CacheLimit(int k) { return CacheClassSize(k) <= 1024 ? 128 : 64; }
uint32_t CacheLimitMost(int k) { return CacheClassSize(k) <= 1024 ? 4096 : 64; }
int RefillCount(int k)
{
    return static_cast<int>(std::min<size_t>(4, kRefillBytes / CacheClassSize(k)));
}

// The first data words of a cached block: the next cached block's data and
// this block's sizes, so that a cache hit reads one line of the block and
// none of its header.
struct tCacheLink {
    uint8_t* next;
    uint32_t blockSize;
    uint32_t headerOffset;  // from the header to the data
};
static_assert(sizeof(tCacheLink) == 16);

struct tThreadCache {
    std::atomic<tVRMem_HeapI*> heap{nullptr};  // null once that heap is destroyed
    tThreadCache* prevOfHeap = nullptr;         // the heap's list, under its lock
    tThreadCache* nextOfHeap = nullptr;
    tThreadCache* nextOfThread = nullptr;  // the owner's list
    uint8_t* head[kCacheClasses] = {};     // data addresses, linked through tCacheLink
    uint32_t count[kCacheClasses] = {};
    uint32_t limit[kCacheClasses] = {};  // CacheLimit, raised by overflows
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
        std::free(m_report);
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
        // The usual claim, served by the thread's cache without a call: a
        // plain Normal one above the small-block sizes, no claim break set.
        if (size - 9 <= kCacheMaxNeed - 9 && Cacheable(flags) && !m_normal.m_c.BreaksArmed()) {
            tThreadCache* const c = t_caches.last;
            if (c && c->heap.load(std::memory_order_relaxed) == this) {
                const int k = CacheClassUp((size + 15) & ~static_cast<size_t>(15));
                if (c->head[k]) {
                    void* data = TakeCached(c, k, flags, line, file ? file : vrmem::kDefaultTag);
                    if (flags & VRMEM_ZERO)
                        std::memset(data, 0, (size + 3) & ~static_cast<size_t>(3));
                    return data;
                }
            }
        }
        return ClaimSlow(size, flags, line, file);
    }

    void Release(void* address) override
    {
        if (!ReleaseFast(address))
            ReleaseSlow(address, true);
    }

    void ReleaseQuiet(void* address) override
    {
        if (!ReleaseFast(address))
            ReleaseSlow(address, false);
    }

    __attribute__((noinline)) void* ClaimSlow(size_t size, uint32_t flags, int line, const char* file)
    {
        size_t rounded;
        if (!vrmem::RoundSize(size, rounded))
            return nullptr;
        if (!file)
            file = vrmem::kDefaultTag;
        void* data = nullptr;
        if ((rounded == 4 || rounded == 8) && m_small[0] && SmallFits(rounded, flags)) {
            tGuard guard(*this, flags);
            if ((data = m_small[(rounded - 1) / 4]->Alloc()))
                return data;
        }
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

    // A foreign address is reported when loud.
    __attribute__((noinline)) void ReleaseSlow(void* address, bool loud)
    {
        if (address && !ReleaseSmall(address) && !ReleaseCached(address) && !ReleaseBlock(address) && loud)
            PXDebug_Printf("Trying to release address %p\n", address);
    }

    void* ClaimSmall(size_t size) override
    {
        size_t rounded;
        if (!m_small[0] || !vrmem::RoundSize(size, rounded) || rounded > 8)
            return nullptr;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_small[(rounded - 1) / 4]->Alloc();
    }

    // Starts the small-block allocators from this heap; false when it has
    // no room for them.
    bool StartSmall()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_small[0])
            return true;
        m_smallHost.heap = this;
        m_smallHost.arenaLo = AlignDown(m_normal.Lo(), vrmem::kSmallPageSize);
        m_smallHost.arenaHi = m_normal.Hi();
        vrmem::tVRMem_SmallAllocator* made[2] = {};
        if (!vrmem::SmallStart(m_smallHost, made))
            return false;
        m_small[0] = made[0];
        m_small[1] = made[1];
        return true;
    }

    vrmem::tVRMem_SmallPage* SmallPageOf(const void* address) const
    {
        // The filter answers most releases inline, without a call.
        return m_small[0] && m_smallHost.InFilter(address) ? vrmem::SmallPageOf(m_smallHost, address) : nullptr;
    }

    void* Realloc(void* address, size_t size, uint32_t flags, int line, const char* file) override
    {
        if (!address)
            return flags ? Claim(size, flags, line, file) : nullptr;
        if (vrmem::tVRMem_SmallPage* page = SmallPageOf(address)) {
            if (!flags)
                return nullptr;
            void* moved = Claim(size, flags, line, file);
            if (moved) {
                std::memcpy(moved, address, std::min<size_t>(static_cast<size_t>(page->blockSize), size));
                Release(address);
            }
            return moved;
        }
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
        const uint32_t reallocNumber = own->m_c.reallocCounter.load(std::memory_order_relaxed);
        if (!flags) {
            own->RecordOp(b, kOpRealloc, reallocNumber);
            return own->ResizeInPlace(b, rounded) ? address : nullptr;
        }
        if (line == -1)
            line = Line(b);
        if (!file)
            file = File(b) ? File(b) : vrmem::kDefaultTag;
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
                own->RecordOp(nb, kOpRealloc, reallocNumber);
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

    bool CheckIntegrity(bool checkConstant, uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (tVRMem_MemType* t : m_types)
            if (!flags || t == TypeFor(flags)) {
                if (!CheckType(t, checkConstant))
                    return false;
                t->m_lastOp = {nullptr, kOpCheck, 0};
            }
        return !(checkConstant && HasFragmentedLocked(0));
    }

    const char* GetReport() override { return m_report ? m_report : ""; }

    const tVRMem_SourceNode* BuildSourceTree(bool skipMarked) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        FreeTree(m_sourceTree);
        m_sourceTree = NewNode("", 0, 0);
        if (!m_sourceTree)
            return nullptr;
        // New nodes are carved from free blocks as the walk goes; they carry
        // the tree's tag and are passed over.
        m_normal.ForEachClaimed([&](tBlock* b) {
            if ((skipMarked && (Flags(b) & kMarkBit)) || IsTreeNode(b))
                return;
            const bool described = Flags(b) & VRMEM_OPT_DESCRIPTOR;
            InsertSource(described ? File(b) : kUnknownFile, described ? Line(b) : 0,
                         static_cast<int64_t>(m_normal.DataSize(b)));
        });
        return m_sourceTree;
    }

    int DumpClaimList(bool skipMarked, char* text, size_t size) override
    {
        if (text && size)
            *text = 0;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto counted = [&](tBlock* b) { return !(skipMarked && (Flags(b) & kMarkBit)) && Line(b) != kDumpLine; };
        size_t n = 0;
        m_normal.ForEachClaimed([&](tBlock* b) { n += counted(b); });
        struct tEntry {
            const char* file;
            int32_t line;
            int32_t count;
            int64_t total;
        };
        static_assert(sizeof(tEntry) == 24);
        auto* entries = static_cast<tEntry*>(ClaimLocked((n ? n : 1) * sizeof(tEntry), VRMEM_TYPE_NORMAL | VRMEM_LOCKED,
                                                         kDumpLine, "DumpClaimListInternal"));
        if (!entries)
            return 0;
        size_t groups = 0, seen = 0;
        m_normal.ForEachClaimed([&](tBlock* b) {
            if (!counted(b) || seen == n)
                return;
            ++seen;
            const bool described = Flags(b) & VRMEM_OPT_DESCRIPTOR;
            const char* file = described && File(b) ? File(b) : kUnknownFile;
            const int32_t line = described ? Line(b) : -1;
            size_t i = 0;
            while (i < groups && !(entries[i].line == line && std::strcmp(entries[i].file, file) == 0))
                ++i;
            if (i == groups)
                entries[groups++] = {file, line, 0, 0};
            ++entries[i].count;
            entries[i].total += static_cast<int64_t>(m_normal.DataSize(b));
        });
        size_t used = 0;
        for (size_t i = 0; i < groups && text && used + 1 < size; ++i) {
            const int w = std::snprintf(text + used, size - used, "\"%s\",%d,%d,%lld,%lld\n", entries[i].file,
                                        entries[i].line, entries[i].count, static_cast<long long>(entries[i].total),
                                        static_cast<long long>(entries[i].total / entries[i].count));
            if (w < 0)
                break;
            used = std::min(used + static_cast<size_t>(w), size - 1);
        }
        ReleaseBlock(entries);
        return static_cast<int>(groups);
    }

    size_t MapBlocks(void (*visit)(const tVRMem_MapBlock&, void*), void* user) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        tBlock* highest = nullptr;
        m_normal.ForEachClaimed([&](tBlock* b) { highest = b; });
        size_t n = 0;
        for (tBlock* b = m_normal.m_first; highest && b && b != m_normal.Closing(); b = b->next) {
            const uint32_t f = Flags(b);
            const bool claimed = !(f & (kFreeBit | kCachedBit));
            tVRMem_MapBlock m{reinterpret_cast<uintptr_t>(b), 0, static_cast<int64_t>(m_normal.BlockSize(b)), 0,
                              nullptr, 0, -1, "", "", -1, (f & kMarkBit) != 0};
            if (claimed) {
                m.data = reinterpret_cast<uintptr_t>(b->pData);
                m.dataSize = static_cast<int64_t>(m_normal.DataSize(b));
                if (f & VRMEM_OPT_DESCRIPTOR) {
                    const tDebugExt* e = Ext(b);
                    m.file = File(b);
                    m.line = Line(b);
                    m.subId = e->subId;
                    m.budget = e->budget == vrmem::kNoBudget ? nullptr : vrmem::GetBudgetName(e->budget);
                    m.description = e->description ? e->description : "";
                }
                if (f & VRMEM_OPT_CLAIM_NUMBER)
                    m.claimNumber = Ext(b)->claimNumber;
            }
            visit(m, user);
            ++n;
            if (b == highest)
                break;
        }
        return n;
    }

    bool HasFragmented(uint32_t flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return HasFragmentedLocked(flags);
    }

    void SetConstant(void* address, bool on) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        tBlock* b = Find(address);
        if (!b || !(Flags(b) & VRMEM_OPT_CONSTANT))
            return;
        uint32_t crc = 0;
        if (on) {
            crc = Checksum(b);
            if (!crc)
                crc = 1;
        }
        Ext(b)->checksum = crc;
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
        if (const vrmem::tVRMem_SmallPage* page = SmallPageOf(address))
            return static_cast<size_t>(page->blockSize);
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
                t->RecordOp(b, kOpClaim, t->m_c.claimCounter.load(std::memory_order_relaxed));
                return b->pData;
            }
        }
        return nullptr;
    }

    // Plain Normal claims only: no alignment above 16, no top or floor.
    // With any debug option on every claim and release goes to the memory
    // type, so each one is checked, filled and counted.
    bool DebugOn() const { return m_normal.m_optionTemplate.load(std::memory_order_relaxed) & kOptionMask; }

    bool Cacheable(uint32_t flags) const
    {
        return !DebugOn() && VRMem_TypeOf(flags) == kVRMem_Normal && vrmem::AlignExponent(flags) == vrmem::kMinAlignExp &&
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
                for (int k = 0; k < kCacheClasses; ++k)
                    found->limit[k] = CacheLimit(k);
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

    // Block b's data starts at data (passed in: the header may not be in
    // the processor's cache).
    void CachePush(tThreadCache* c, int k, tBlock* b, uint8_t* data, size_t blockSize)
    {
        SetFlags(b, kCachedBit);  // cached blocks never carry debug options
        b->c.end = nullptr;
        const auto offset = static_cast<uint32_t>(data - Bytes(b));
        *reinterpret_cast<tCacheLink*>(data) = {c->head[k], static_cast<uint32_t>(blockSize), offset};
        c->head[k] = data;
        ++c->count[k];
        c->bytes += blockSize;
        Add(c->blocks, 1);
        Add(c->blockBytes, blockSize);
        Add(c->dataBytes, blockSize - offset);
    }

    // Takes the newest block of class k: its data, and its header in b,
    // whose end word is set again.
    uint8_t* CachePop(tThreadCache* c, int k, tBlock*& b)
    {
        uint8_t* const data = c->head[k];
        const tCacheLink link = *reinterpret_cast<const tCacheLink*>(data);
        c->head[k] = link.next;
        --c->count[k];
        c->bytes -= link.blockSize;
        Add(c->blocks, -1);
        Add(c->blockBytes, -static_cast<int64_t>(link.blockSize));
        Add(c->dataBytes, -static_cast<int64_t>(link.blockSize - link.headerOffset));
        b = reinterpret_cast<tBlock*>(data - link.headerOffset);
        b->c.end = Bytes(b) + link.blockSize;
        return data;
    }

    // The newest cached block of class k, claimed by the caller.
    void* TakeCached(tThreadCache* c, int k, uint32_t flags, int line, const char* file)
    {
        tBlock* b;
        uint8_t* const data = CachePop(c, k, b);
        // The class's next block is read on its next claim.
        if (c->head[k])
            __builtin_prefetch(c->head[k]);
        SetSource(b, line, file);
        SetFlags(b, flags & kNewMarks);
        Add(c->claims, 1);
        return data;
    }

    // A cached block of class k for the caller, or a fresh one of the class's
    // full size (so it serves the whole class once freed); null when the
    // arena has no room, and the caller goes the usual way. A miss also
    // stocks the class for the claims to come, in the same locked run.
    void* ClaimCached(tThreadCache* c, int k, uint32_t flags, int line, const char* file)
    {
        if (c->head[k])
            return TakeCached(c, k, flags, line, file);
        tGuard guard(*this, flags);
        const size_t size = CacheClassSize(k);
        tBlock* b = m_normal.ClaimCounted(size, flags, vrmem::kMinAlignExp, 0, line, file, nullptr, 0);
        if (!b)
            return nullptr;
        ++m_normal.m_opsSinceCheck;
        // Options switched on since the caller looked: no more cached blocks.
        for (int n = RefillCount(k); n > 0 && !DebugOn() && c->bytes + size <= kCacheBytes / 2; --n) {
            tBlock* extra = m_normal.ClaimForCache(size);
            if (!extra)
                break;
            CachePush(c, k, extra, Bytes(extra->pData), m_normal.BlockSize(extra));
        }
        return b->pData;
    }

    // Puts a Normal block of the caller's into its cache; false sends the
    // release the usual way (not ours, too big, no cache).
    bool ReleaseCached(void* address)
    {
        if (!m_cacheOn || DebugOn())
            return false;
        size_t blockSize;
        tBlock* b = m_normal.FindPlain(address, blockSize);
        if (!b)
            return false;
        tThreadCache* c = MyCache();
        return c && CacheReleased(c, b, blockSize, Bytes(address));
    }

    // The usual release, without a call: a plain block of the arena (not a
    // small block) into the thread's cache.
    bool ReleaseFast(void* address)
    {
        tThreadCache* const c = t_caches.last;
        if (!c || c->heap.load(std::memory_order_relaxed) != this || DebugOn() || SmallPageOf(address))
            return false;
        size_t blockSize;
        tBlock* b = m_normal.FindPlainQuick(address, blockSize);
        return b && CacheReleased(c, b, blockSize, Bytes(address));
    }

    // Caches a released block whose data size the cache serves.
    bool CacheReleased(tThreadCache* c, tBlock* b, size_t blockSize, uint8_t* data)
    {
        const size_t dataSize = static_cast<size_t>(Bytes(b) + blockSize - data);
        if (dataSize < 16 || dataSize > kCacheMaxData)
            return false;
        const int k = CacheClassDown(dataSize);
        CachePush(c, k, b, data, blockSize);
        Add(c->releases, 1);
        if (c->count[k] > c->limit[k] && c->limit[k] < CacheLimitMost(k) && c->bytes <= kCacheBytes / 2) {
            c->limit[k] *= 2;
            return true;
        }
        if (c->count[k] > c->limit[k] || c->bytes > kCacheBytes)
            Trim(c, k);
        return true;
    }

    // Returns a quarter of an overfull class, and whole classes from the
    // largest down while the cache holds more than its byte budget, in one
    // locked run.
    __attribute__((noinline)) void Trim(tThreadCache* c, int k)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        while (c->count[k] > c->limit[k] * 3 / 4)
            FlushOne(c, k);
        for (int j = kCacheClasses - 1; j >= 0 && c->bytes > kCacheBytes / 2; --j)
            while (c->head[j])
                FlushOne(c, j);
    }

    // Under the lock.
    void FlushOne(tThreadCache* c, int k)
    {
        tBlock* b;
        CachePop(c, k, b);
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
        tVRMem_MemType* t = b->mtype;
        ++t->m_opsSinceCheck;
        t->ReleaseCounted(b);
        t->RecordOp(b, kOpRelease, t->m_c.releaseCounter.load(std::memory_order_relaxed));
        return true;
    }

    // Offered a claim only when the rounded size is 4 or 8, the memory type
    // field is plain Normal or global new, the alignment is no larger than
    // the size and no zero-fill is asked for.
    static bool SmallFits(size_t rounded, uint32_t flags)
    {
        const uint32_t field = flags & 0x87000000u;
        return (field == VRMEM_TYPE_NORMAL || field == VRMEM_TYPE_GLOBAL_NEW) &&
               (static_cast<size_t>(1) << vrmem::AlignExponent(flags)) <= rounded && !(flags & VRMEM_ZERO);
    }

    bool ReleaseSmall(void* address)
    {
        vrmem::tVRMem_SmallPage* page = SmallPageOf(address);
        if (!page)
            return false;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        page->Free(address);
        return true;
    }

    // ---- The source tree (under the lock) ----

    static constexpr const char* kUnknownFile = "UnK";
    static constexpr const char* kTreeTag = "tVRMem_SourceNode";
    static constexpr int kTreeLine = -2;
    static constexpr int kDumpLine = -3;

    static bool IsTreeNode(const tBlock* b)
    {
        const char* file = File(b);
        return Line(b) == kTreeLine && file && !std::strcmp(file, kTreeTag);
    }

    tVRMem_SourceNode* NewNode(const char* file, int32_t line, int32_t prefixEnd)
    {
        auto* n = static_cast<tVRMem_SourceNode*>(
            ClaimLocked(sizeof(tVRMem_SourceNode), VRMEM_TYPE_NORMAL | VRMEM_LOCKED, kTreeLine, kTreeTag));
        if (n)
            *n = tVRMem_SourceNode{file, line, prefixEnd, 0, 0, 0, 0, nullptr, nullptr};
        return n;
    }

    void FreeTree(tVRMem_SourceNode* n)
    {
        while (n) {
            FreeTree(n->firstChild);
            tVRMem_SourceNode* next = n->nextSibling;
            ReleaseBlock(n);
            n = next;
        }
    }

    // Position p of a key: the file's characters, 0 at its end, then the line.
    static int64_t KeyAt(const char* file, int32_t line, int32_t p)
    {
        const auto len = static_cast<int32_t>(std::strlen(file));
        if (p < len)
            return static_cast<uint8_t>(file[p]);
        return p == len ? 0 : static_cast<int64_t>(line);
    }

    static void Grow(tVRMem_SourceNode* n, int64_t size)
    {
        n->total += size;
        ++n->count;
        n->largest = std::max(n->largest, size);
    }

    void InsertSource(const char* file, int32_t line, int64_t size)
    {
        const auto entryEnd = static_cast<int32_t>(std::strlen(file)) + 2;
        tVRMem_SourceNode* node = m_sourceTree;
        Grow(node, size);
        for (;;) {
            const int32_t pos = node->prefixEnd;
            const int64_t k = KeyAt(file, line, pos);
            tVRMem_SourceNode** link = &node->firstChild;
            while (*link && KeyAt((*link)->file, (*link)->line, pos) < k)
                link = &(*link)->nextSibling;
            tVRMem_SourceNode* c = *link;
            if (!c || KeyAt(c->file, c->line, pos) != k) {
                tVRMem_SourceNode* e = NewNode(file, line, entryEnd);
                if (!e)
                    return;
                Grow(e, size);
                e->nextSibling = c;
                *link = e;
                return;
            }
            int32_t d = pos + 1;
            while (d < c->prefixEnd && KeyAt(c->file, c->line, d) == KeyAt(file, line, d))
                ++d;
            if (d == c->prefixEnd) {  // c's whole prefix agrees: enter it
                Grow(c, size);
                if (c->IsEntry())
                    return;
                node = c;
                continue;
            }
            // They part at d: a node for the shared prefix over c and the new entry.
            tVRMem_SourceNode* m = NewNode(c->file, c->line, d);
            tVRMem_SourceNode* e = m ? NewNode(file, line, entryEnd) : nullptr;
            if (!e) {
                if (m)
                    ReleaseBlock(m);
                return;
            }
            m->total = c->total;
            m->count = c->count;
            m->largest = c->largest;
            Grow(m, size);
            Grow(e, size);
            m->nextSibling = c->nextSibling;
            *link = m;
            const bool entryFirst = KeyAt(file, line, d) < KeyAt(c->file, c->line, d);
            m->firstChild = entryFirst ? e : c;
            m->firstChild->nextSibling = entryFirst ? c : e;
            (entryFirst ? c : e)->nextSibling = nullptr;
            return;
        }
    }

    // ---- Integrity checks and their reports (under the lock) ----

    bool HasFragmentedLocked(uint32_t flags)
    {
        for (tVRMem_MemType* t : m_types)
            if ((!flags || t == TypeFor(flags)) && t->HasFragmented())
                return true;
        return false;
    }

    // The bytes a constant block's checksum covers: the requested size with
    // cookies, else the whole data area.
    uint32_t Checksum(tBlock* b)
    {
        const uint8_t* end = (Flags(b) & VRMEM_OPT_COOKIES) ? Ext(b)->dataEnd : b->mtype->BlockEnd(b);
        return PXCrc32_Compute(b->pData, static_cast<size_t>(end - Bytes(b->pData)));
    }

    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_report || m_reportLength >= kReportSize - 1)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(m_report + m_reportLength, kReportSize - m_reportLength, format, args);
        va_end(args);
        if (n > 0)
            m_reportLength = std::min(m_reportLength + n, kReportSize - 1);
    }

    // The finished report goes to the debug output (standard error).
    void EndReport()
    {
        if (m_report)
            std::fputs(m_report, stderr);
    }

    static int HeapNumber() { return PXThread_GetData()->heapNumber; }

    void BlockInfo(tBlock* b)
    {
        const uint32_t f = Flags(b);
        const bool free = f & (kFreeBit | kCachedBit);
        if (!free && (f & VRMEM_OPT_DESCRIPTOR)) {
            const tDebugExt* e = Ext(b);
            Report("%s %d %s %s(%d) :", vrmem::GetBudgetName(e->budget), e->subId,
                   e->description ? e->description : "", File(b) ? File(b) : "", Line(b));
        }
        if (free)
            Report("Free block :");
        else
            Report("pData %p ", b->pData);
        Report("Size = %lld ", static_cast<long long>(free ? b->mtype->BlockSize(b) : b->mtype->DataSize(b)));
        if (!free && (f & VRMEM_OPT_CLAIM_NUMBER))
            Report("ClaimNum = %u ", Ext(b)->claimNumber);
        if (f & kMarkBit)
            Report("Marked ");
        Report("Block = %p\n", static_cast<void*>(b));
    }

    // Whether the block a record names still stands, read without trusting it.
    bool StillValid(tVRMem_MemType* t, tBlock* b)
    {
        if (t == &m_normal)
            return m_normal.AcceptsLink(nullptr, b) && !(Flags(b) & kFreeBit) &&
                   m_normal.FindBlock(b->pData, false) == b;
        return t == &m_bypass && m_bypass.HasHeader(b);
    }

    void History(tVRMem_MemType* t)
    {
        const tLastOp& op = t->m_lastOp;
        Report("\nThe heap was last known to be ok ");
        switch (op.kind) {
        case kOpClaim:
            Report("at claim %u", op.number);
            if (op.block && StillValid(t, op.block)) {
                Report(" which claimed the following block:\n");
                BlockInfo(op.block);
            } else {
                Report(" which has since been released.");
            }
            break;
        case kOpRelease:
            Report("at release %u", op.number);
            break;
        case kOpRealloc:
            Report("at realloc %u", op.number);
            if (op.block && StillValid(t, op.block)) {
                Report(" which resulted in the following block:\n");
                BlockInfo(op.block);
            }
            break;
        default:
            Report("when you last called CheckIntegrity.");
            break;
        }
        Report(" The memory corruption therefore occurred between that operation and this call.\n");
    }

    // The first broken rule of b's header, with the faulty address; null
    // when the header is sound. Reads only what earlier rules vouched for.
    const char* Validate(tVRMem_MemType* t, tBlock* b, const void*& at, bool& prevReadable)
    {
        prevReadable = false;
        at = b;
        if (b != t->m_first && !t->AcceptsLink(nullptr, b))
            return "Invalid address";
        if (b->mtype != t)
            return "m_pMType Overwritten";
        tBlock* const last = t->LastBlock();
        if (b != last) {
            tBlock* const n = b->next;
            // Normal blocks chain upward to the closing block; ByPass chains
            // end with null.
            const bool sound = t == &m_normal ? n && (n == last || (n > b && t->AcceptsLink(b, n)))
                                              : !n || t->AcceptsLink(b, n);
            if (!sound) {
                at = &b->next;
                return "Next pointer is an invalid address";
            }
        }
        if (b != t->m_first) {
            if (!b->prev || !(t != &m_normal || b->prev < b) || !t->AcceptsLink(b, b->prev)) {
                at = &b->prev;
                return "Previous pointer invalid address";
            }
            prevReadable = true;
        }
        if ((b->next && b->next->prev != b) || (b != t->m_first && b->prev->next != b))
            return "-Next block's previous pointer does not point to this block";
        const uint32_t f = Flags(b);
        if (f & kFreeBit) {
            if (b->pData)
                return "Block is empty but has a non null data pointer";
            return nullptr;
        }
        if (b == last)
            return nullptr;
        if (!t->AcceptsData(b))
            return "Block is claimed and has an invalid data address";
        if (f & VRMEM_OPT_COOKIES) {
            at = Bytes(b->pData) - 8;
            uint64_t pre;
            std::memcpy(&pre, at, 8);
            if (pre != kPreCookie8)
                return "Pre cookie corrupt";
            uint8_t* const end = t->BlockEnd(b);
            uint8_t* p = Ext(b)->dataEnd;
            if (p < Bytes(b->pData) || p > end) {
                at = &Ext(b)->dataEnd;
                return "Post cookie corrupt";
            }
            for (; p < end; ++p)
                if (*p != static_cast<uint8_t>(VRMEM_POST_COOKIE >> (8 * (reinterpret_cast<uintptr_t>(p) & 3)))) {
                    at = p;
                    return "Post cookie corrupt";
                }
        }
        return nullptr;
    }

    // Walks a memory type's blocks, stopping at the first bad header; then
    // the constant blocks and the free lists. Composes the report of the
    // first fault.
    bool CheckType(tVRMem_MemType* t, bool checkConstant)
    {
        t->m_opsSinceCheck = 0;
        if (t == &m_slow)
            return true;
        if (t == &m_bypass && !m_bypass.BeginWalk())
            return true;  // no memory to check with: nothing found wrong
        bool ok = true;
        for (tBlock* b = t->m_first; b; b = b->next) {
            const void* at = nullptr;
            bool prevReadable = false;
            if (const char* fault = Validate(t, b, at, prevReadable)) {
                HeaderReport(t, b, fault, at, prevReadable);
                ok = false;
                break;
            }
            if (b == t->LastBlock())
                break;
        }
        if (ok && checkConstant)
            t->ForEachClaimed([&](tBlock* b) {
                if (!ok || !(Flags(b) & VRMEM_OPT_CONSTANT))
                    return;
                const uint32_t stored = Ext(b)->checksum;
                const uint32_t crc = Checksum(b);
                // A checksum of 0 is kept as 1, since 0 means "not constant".
                if (stored && stored != crc && !(stored == 1 && crc == 0)) {
                    ConstantReport(t, b);
                    ok = false;
                }
            });
        if (t == &m_bypass)
            m_bypass.EndWalk();
        if (ok && !t->Check()) {
            FreeListReport(t);
            ok = false;
        }
        return ok;
    }

    void StartReport()
    {
        if (!m_report)
            m_report = static_cast<char*>(std::malloc(kReportSize));
        m_reportLength = 0;
        if (m_report)
            m_report[0] = 0;
    }

    void HeaderReport(tVRMem_MemType* t, tBlock* b, const char* fault, const void* at, bool prevReadable)
    {
        StartReport();
        Report("8;\nMEMORY OVERWRITE DETECTED ");
        if (at)
            Report("at %p ", at);
        Report("in the %s Memory of Heap %d.\n,", t->m_name, HeapNumber());
        Report("Block header at %p is invalid ", static_cast<void*>(b));
        Report("because '%s'.", fault);
        if (fault[0] != '-' && prevReadable) {
            Report(" The block before it in the heap is at address %p and has the following info:\n",
                   static_cast<void*>(b->prev));
            BlockInfo(b->prev);
        }
        History(t);
        EndReport();
    }

    void ConstantReport(tVRMem_MemType* t, tBlock* b)
    {
        StartReport();
        Report("Block has been modified and is set to constant\n");
        Report("\nCONSTANT MEMORY BLOCK MODIFIED in the %s Memory of Heap %d.\n,", t->m_name, HeapNumber());
        Report("The block that has been modified is:\n");
        BlockInfo(b);
        EndReport();
    }

    void FreeListReport(tVRMem_MemType* t)
    {
        StartReport();
        Report("8;\nMEMORY OVERWRITE DETECTED in the %s Memory of Heap %d\n,", t->m_name, HeapNumber());
        Report("The Next ");
        Report("pointer in the block header is invalid.\n");
        History(t);
        EndReport();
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
    vrmem::tVRMem_SmallHost m_smallHost;
    vrmem::tVRMem_SmallAllocator* m_small[2] = {};
    // The last failed check's report, from the C runtime on first use so
    // that the heap object stays small.
    static constexpr int kReportSize = 8192;
    char* m_report = nullptr;
    int m_reportLength = 0;
    tVRMem_SourceNode* m_sourceTree = nullptr;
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
tVRMem_HeapI* g_processHeap = nullptr;  // set once, during the first claim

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
    g_processHeap = static_cast<tVRMem_HeapI*>(heap);
    if (g_processHeap)
        g_processHeap->StartSmall();
    return heap;
}

bool vrmem::StartSmallBlocks(tVRMem_Heap* arenaHeap)
{
    return arenaHeap && static_cast<tVRMem_HeapI*>(arenaHeap)->StartSmall();
}

vrmem::tVRMem_SmallPage* vrmem::SmallPageOfHeap(tVRMem_Heap* arenaHeap, const void* address)
{
    return arenaHeap ? static_cast<tVRMem_HeapI*>(arenaHeap)->SmallPageOf(address) : nullptr;
}

void VRMem_SmallStart()
{
    VRMem_GetHeap();
    if (g_processHeap)
        g_processHeap->StartSmall();
}

vrmem::tVRMem_SmallPage* VRMem_SmallPageOf(const void* address)
{
    return g_processHeap && VRMem_IsInArena(address) ? g_processHeap->SmallPageOf(address) : nullptr;
}

bool tVRMem_SourceNode::IsEntry() const { return prefixEnd == static_cast<int32_t>(std::strlen(file)) + 2; }

const char* const g_VRMem_OptionLabels[VRMEM_OPTION_COUNT] = {
    "Fragmentation", "Constant",      "Claim number",   "Cookies",    "Descriptor", "Clear claim",
    "Clear release", "Auto check",    "Thorough check", "Frag check", "Lazy checks"};

bool VRMem_IsInArena(const void* address)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    return a >= g_arenaLo.load(std::memory_order_acquire) && a < g_arenaHi.load(std::memory_order_acquire);
}
