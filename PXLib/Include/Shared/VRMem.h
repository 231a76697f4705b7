#pragma once
// The engine heap. Every allocation of the program, global new and delete
// included, comes here with a size, a flags word, a source line and a source
// file (or a tag such as "STL", with line -1). Failures return null.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

// Flags word.
constexpr uint32_t VRMEM_FLOOR_MASK = 0x0000000Fu;     // address floor in 4 MB units
constexpr uint32_t VRMEM_HEAP_MASK = 0x000000F0u;      // heap number + 1; 0 = the thread's
constexpr uint32_t VRMEM_ALIGN_MASK = 0x00001F00u;     // alignment exponent
constexpr uint32_t VRMEM_LOCKED = 0x00004000u;         // caller holds the heap lock
constexpr uint32_t VRMEM_NEW = 0x00008000u;            // single-object new
constexpr uint32_t VRMEM_NEW_ARRAY = 0x00010000u;      // array new
constexpr uint32_t VRMEM_ZERO = 0x00100000u;           // zero-fill
constexpr uint32_t VRMEM_TOP = 0x00200000u;            // take from the top of the arena
constexpr uint32_t VRMEM_TYPE_BYPASS = 0x81000000u;
constexpr uint32_t VRMEM_TYPE_SLOW = 0x82000000u;
constexpr uint32_t VRMEM_TYPE_GLOBAL_NEW = 0x84000000u;
constexpr uint32_t VRMEM_TYPE_NORMAL = 0x80000000u;

constexpr uint32_t VRMem_AlignFlags(uint32_t exponent) { return (exponent << 8) & VRMEM_ALIGN_MASK; }

// Memory types, in the ring order claims go round.
enum tVRMem_TypeIndex { kVRMem_Normal = 0, kVRMem_ByPass = 1, kVRMem_Slow = 2 };
constexpr int VRMem_TypeOf(uint32_t flags)
{
    if ((flags & VRMEM_TYPE_BYPASS) == VRMEM_TYPE_BYPASS)
        return kVRMem_ByPass;
    if ((flags & VRMEM_TYPE_SLOW) == VRMEM_TYPE_SLOW)
        return kVRMem_Slow;
    return kVRMem_Normal;
}

// Where one memory type keeps its counters, for the debug pages. Every field
// may be read from any thread; a break set here (claim number, size) fires on
// the claim that meets it, as SetBreakOnClaim's does. Free bytes is null for
// memory without free space of its own. In the process heap the Normal
// record leaves out what the threads' caches of freed blocks are doing: a
// cached block counts as claimed and a cache hit is numbered by its cache
// until the cache hands blocks back (the Get/Set operations of the heap
// include the caches).
struct tVRMem_Stats {
    std::atomic<int64_t>* freeBytes;
    std::atomic<int64_t>* amountClaimed;
    std::atomic<uint32_t>* claimCounter;
    std::atomic<uint32_t>* breakOnClaim;
    std::atomic<uint32_t>* reallocCounter;
    std::atomic<uint32_t>* breakOnRealloc;
    std::atomic<uint32_t>* releaseCounter;
    std::atomic<uint32_t>* breakOnRelease;
    std::atomic<int64_t>* claimedBlocks;
    std::atomic<int64_t>* freeBlocks;
    std::atomic<uint32_t>* checkFrequency;
    std::atomic<int64_t>* breakOnSize;  // -1: none
};

// Debug options of a memory type (the low 11 bits of its option word). A
// block keeps the options it was claimed with.
constexpr uint32_t VRMEM_OPT_FRAGMENTATION = 0x001;  // claim-order list; out-of-order releases are marked
constexpr uint32_t VRMEM_OPT_CONSTANT = 0x002;       // checksum word (SetConstant)
constexpr uint32_t VRMEM_OPT_CLAIM_NUMBER = 0x004;
constexpr uint32_t VRMEM_OPT_COOKIES = 0x008;        // guard words before and after the data
constexpr uint32_t VRMEM_OPT_DESCRIPTOR = 0x010;     // budget, sub-id and description
constexpr uint32_t VRMEM_OPT_CLEAR_CLAIM = 0x020;    // data filled with 0xA110CCED
constexpr uint32_t VRMEM_OPT_CLEAR_RELEASE = 0x040;  // freed bytes filled with 0xF8EEF8EE
constexpr uint32_t VRMEM_OPT_AUTO_CHECK = 0x080;     // the last operation is recorded
constexpr uint32_t VRMEM_OPT_THOROUGH = 0x100;
constexpr uint32_t VRMEM_OPT_FRAG_CHECK = 0x200;
constexpr uint32_t VRMEM_OPT_LAZY = 0x400;  // record only after "check frequency" operations
constexpr int VRMEM_OPTION_COUNT = 11;
// The options' labels in bit order.
extern const char* const g_VRMem_OptionLabels[VRMEM_OPTION_COUNT];

constexpr uint32_t VRMEM_PRE_COOKIE = 0xC0081E00u;
constexpr uint32_t VRMEM_POST_COOKIE = 0xC0081EFFu;
constexpr uint32_t VRMEM_CLAIM_FILL = 0xA110CCEDu;
constexpr uint32_t VRMEM_RELEASE_FILL = 0xF8EEF8EEu;

// A node of the source tree (BuildSourceTree): claimed blocks grouped by the
// file text of their descriptor, then by line. A node's subtree shares the
// key's file text up to prefixEnd; entries (one file and line) have a
// prefixEnd past the end of the text. Children are sorted by the character
// at the parent's prefixEnd, entries of one file by line.
struct tVRMem_SourceNode {
    const char* file;
    int32_t line;
    int32_t prefixEnd;
    int64_t total;
    int64_t largest;
    int32_t count;
    int32_t pad;
    tVRMem_SourceNode* firstChild;
    tVRMem_SourceNode* nextSibling;
    bool IsEntry() const;
};
static_assert(sizeof(tVRMem_SourceNode) == 56);

// One block of the Normal memory as the heap map shows it.
struct tVRMem_MapBlock {
    uintptr_t start;  // the header
    uintptr_t data;   // 0 when free
    int64_t size;     // whole block
    int64_t dataSize;
    const char* file;  // null without a descriptor
    int32_t line;
    int32_t subId;
    const char* budget;
    const char* description;
    int64_t claimNumber;  // -1 without one
    bool marked;
};

// The heap interface. Where an operation takes flags, they choose one memory
// type; 0 means all three.
class tVRMem_Heap {
public:
    virtual ~tVRMem_Heap() = default;
    virtual void* Claim(size_t size, uint32_t flags, int line, const char* file) = 0;
    // A foreign address is reported through the debug print and ignored.
    virtual void Release(void* address) = 0;
    virtual void ReleaseQuiet(void* address) = 0;
    // Flags 0 resizes in place only. On failure the old block stays valid.
    virtual void* Realloc(void* address, size_t size, uint32_t flags, int line, const char* file) = 0;
    // Visits every block; returns how many were visited.
    virtual size_t WalkBlocks(bool skipMarked) = 0;
    virtual void MarkBlock(void* address, bool on) = 0;
    virtual void MarkAll(bool on) = 0;
    virtual int64_t GetLargestFree(uint32_t flags) = 0;
    virtual int64_t GetAmountClaimed(uint32_t flags, bool withHeaders) = 0;
    virtual int64_t GetAmountFree(uint32_t flags) = 0;
    virtual int64_t GetBlockCount(uint32_t flags, bool claimed) = 0;
    virtual void SetDebugBytes(uint8_t a, uint8_t b) = 0;
    virtual bool CheckIntegrity(bool checkConstant, uint32_t flags) = 0;
    virtual bool IsBlock(const void* address) = 0;
    virtual size_t GetSize(const void* address) = 0;
    virtual int64_t SetOptions(uint32_t value, uint32_t mask, uint32_t flags) = 0;
    virtual tVRMem_Heap* GetImplementation() = 0;
    virtual int64_t GetFreeBytes(uint32_t flags, bool raw) = 0;
    virtual void SetClaimCounter(uint32_t n, uint32_t flags) = 0;
    virtual void SetReleaseCounter(uint32_t n, uint32_t flags) = 0;
    virtual uint32_t SetBreakOnClaim(uint32_t n, uint32_t flags) = 0;
    virtual uint32_t SetBreakOnRelease(uint32_t n, uint32_t flags) = 0;
    virtual bool IsValidAddress(const void* address) = 0;
    // The statistics record of the memory type the flags choose (Normal
    // with 0); it lives as long as the heap.
    virtual const tVRMem_Stats& GetStats(uint32_t flags) = 0;

    // Heap debugging. The defaults serve a heap without debug options.
    // On: the block's data checksum is kept and checked by
    // CheckIntegrity (true, ...); off clears it. Blocks claimed without the
    // "Constant" option, and addresses that are no block, are left alone.
    virtual void SetConstant(void*, bool) {}
    // A block of the chosen type (0: any) was released out of claim order.
    virtual bool HasFragmented(uint32_t) { return false; }
    // The text of the last failed integrity check ("" when none failed).
    virtual const char* GetReport() { return ""; }
    // The claimed Normal blocks by source file and line; the tree lives until
    // the next call. Null without a tree.
    virtual const tVRMem_SourceNode* BuildSourceTree(bool) { return nullptr; }
    // The claimed Normal blocks grouped by (line, file), one line
    // "\"file\",line,count,total,average\n" each, written into text (cut to
    // its size). Returns the number of groups.
    virtual int DumpClaimList(bool, char* text, size_t size)
    {
        if (text && size)
            *text = 0;
        return 0;
    }
    // Visits the Normal memory's blocks in address order, up to the end of
    // the highest claimed block. Returns the number visited.
    virtual size_t MapBlocks(void (*)(const tVRMem_MapBlock&, void*), void*) { return 0; }
    // A 4- or 8-byte claim from the small-block pages, null when the heap has
    // none or they are full.
    virtual void* ClaimSmall(size_t) { return nullptr; }
};

namespace vrmem {
// Budgets, 64 of them; a descriptor block is charged to the budget on top
// of the budget stack (budget 255, sub-id -1 when the stack is empty).
constexpr uint8_t kNoBudget = 255;
struct tBudgetFields {
    uint8_t budget;
    int16_t subId;
    const char* description;
};
void ChargeBudget(int64_t size, tBudgetFields& fields);
void UnchargeBudget(int64_t size, uint8_t budget);
// False when the stack is full or the index is out of range.
bool PushBudget(int budget, int16_t subId, const char* description);
void PopBudget();
void SetBudget(int index, const char* name, int64_t limit);
int64_t GetBudgetUsed(int index);
const char* GetBudgetName(uint8_t budget);
}  // namespace vrmem

void* VRMem_Alloc(size_t size, uint32_t flags, int line, const char* file);
void VRMem_Free(void* address);
void* VRMem_NewTracked(size_t size, uint32_t flags, int line, const char* file);
void* VRMem_NewArrayTracked(size_t size, uint32_t flags, int line, const char* file);
void VRMem_FreeTracked(void* address, uint32_t flags, int line, const char* file);

tVRMem_Heap* VRMem_SelectHeap(uint32_t flags);
// The one heap, created on first use (safe during static initialisation).
tVRMem_Heap* VRMem_GetHeap();
bool VRMem_IsInArena(const void* address);
// In the arena, or a live block of the heap outside it.
bool VRMem_IsValidAddress(const void* address);
bool VRMem_CheckAllHeaps(bool checkConstant, uint32_t flags);
void VRMem_SetOptionsAllHeaps(uint32_t value, uint32_t mask, uint32_t flags);
// The process heap's small-block allocators (4 and 8 bytes), started once the
// heap exists; and the page of a small block of that heap, or null.
void VRMem_SmallStart();
namespace vrmem { struct tVRMem_SmallPage; }
vrmem::tVRMem_SmallPage* VRMem_SmallPageOf(const void* address);
// Byte at address a gets byte (a mod 4) of the pattern, least significant first.
void VRMem_FillPattern(void* buffer, int count, uint32_t pattern);
// -1, 0 or 1; the first differing byte decides, compared unsigned.
int VRMem_Compare(const void* a, const void* b, int count);
// Copies count bytes; the two areas must not overlap.
void VRMem_Copy(void* destination, const void* source, size_t count);

// Tracked new: `new (flags, __LINE__, __FILE__) T`.
void* operator new(size_t size, uint32_t flags, int line, const char* file);
void* operator new[](size_t size, uint32_t flags, int line, const char* file);
void operator delete(void* address, uint32_t flags, int line, const char* file) noexcept;
void operator delete[](void* address, uint32_t flags, int line, const char* file) noexcept;

// Standard allocators on the engine heap.
template <class T, const char* const* Tag>
class tVRMem_TaggedAllocator {
public:
    using value_type = T;
    tVRMem_TaggedAllocator() noexcept = default;
    template <class U>
    tVRMem_TaggedAllocator(const tVRMem_TaggedAllocator<U, Tag>&) noexcept
    {
    }
    template <class U>
    struct rebind {
        using other = tVRMem_TaggedAllocator<U, Tag>;
    };
    T* allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        const uint32_t align = alignof(T) > 16 ? VRMem_AlignFlags(static_cast<uint32_t>(__builtin_ctzll(alignof(T)))) : 0;
        void* p = VRMem_Alloc(n * sizeof(T), VRMEM_TYPE_NORMAL | align, -1, *Tag);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { VRMem_Free(p); }
    template <class U>
    bool operator==(const tVRMem_TaggedAllocator<U, Tag>&) const noexcept
    {
        return true;
    }
};

inline constexpr const char* kVRMem_TagSTL = "STL";
inline constexpr const char* kVRMem_TagComponent = "STL (Component System)";
template <class T>
using tOrvaneAllocator = tVRMem_TaggedAllocator<T, &kVRMem_TagSTL>;
template <class T>
using tComponentAllocator = tVRMem_TaggedAllocator<T, &kVRMem_TagComponent>;
