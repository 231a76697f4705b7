// The small-block allocator of 4- and 8-byte blocks (see VRMem_Small.h).

#include "VRMem_Small.h"

#include <cstring>
#include <new>

namespace vrmem {

namespace {

constexpr size_t kPageHeader = sizeof(tVRMem_SmallPage);
constexpr const char* kSource = "VRMem_Small";

// Overwrites the first 4 bytes, which is all of a 4-byte block, so the block must be free or the
// end marker.
void SetRun(void* block, uint16_t next, uint16_t end)
{
    const uint16_t numbers[2] = {next, end};
    std::memcpy(block, numbers, sizeof numbers);
}

// Block 130 sets bit 2 of bits[2] and, to show that this word is not empty, bit 2 of summary[0].
void SetStart(tVRMem_SmallRunIndex* index, uint32_t n)
{
    index->bits[n / 64] |= uint64_t{1} << (n % 64);
    index->summary[n / 4096] |= uint64_t{1} << (n / 64 % 64);
}

void ClearStart(tVRMem_SmallRunIndex* index, uint32_t n)
{
    uint64_t& word = index->bits[n / 64];
    word &= ~(uint64_t{1} << (n % 64));
    if (!word)
        index->summary[n / 4096] &= ~(uint64_t{1} << (n / 64 % 64));
}

// The highest run start below n; the caller knows one exists.
uint32_t StartBelow(const tVRMem_SmallRunIndex* index, uint32_t n)
{
    // With n = 130 and the only lower start at 5, bits[2] has nothing below bit 2. The summary,
    // masked to words 0 and 1, then gives word 0, whose highest bit is 5.
    uint32_t w = n / 64;
    if (const uint64_t low = index->bits[w] & ((uint64_t{1} << (n % 64)) - 1))
        return w * 64 + 63 - static_cast<uint32_t>(__builtin_clzll(low));
    // The summary words below w: first in w's own summary word, then lower.
    for (int s = static_cast<int>(w / 64); s >= 0; --s) {
        uint64_t sum = index->summary[s];
        if (static_cast<uint32_t>(s) == w / 64)
            sum &= (uint64_t{1} << (w % 64)) - 1;
        if (sum) {
            w = static_cast<uint32_t>(s) * 64 + 63 - static_cast<uint32_t>(__builtin_clzll(sum));
            return w * 64 + 63 - static_cast<uint32_t>(__builtin_clzll(index->bits[w]));
        }
    }
    return 0;
}

}  // namespace

uint16_t SmallNextRun(const void* block)
{
    uint16_t numbers[2];
    std::memcpy(numbers, block, sizeof numbers);
    return numbers[0];
}

uint16_t SmallRunEnd(const void* block)
{
    uint16_t numbers[2];
    std::memcpy(numbers, block, sizeof numbers);
    return numbers[1];
}

tVRMem_SmallRunIndex* tVRMem_SmallPage::Index() const
{
    // The second half of the table, 64 entries on, holds the run index of the page in the matching
    // slot.
    return reinterpret_cast<tVRMem_SmallRunIndex*>(owner->m_table[kSmallPageCapacity + (slot - owner->m_table)]);
}

void* tVRMem_SmallPage::Take()
{
    if (freeHead == endMarker)
        return nullptr;
    uint8_t* const p = freeHead;
    const uint16_t next = SmallNextRun(p), end = SmallRunEnd(p);
    uint8_t* const after = p + blockSize;
    tVRMem_SmallRunIndex* index = Index();
    // The run now starts one block later, so its numbers move there; if p was its only block, the
    // next run becomes the head. On a new page of 4-byte blocks, block 0 holds {8179, 8178}, and
    // taking it writes the same pair to block 1.
    ClearStart(index, Number(p));
    if (after == Block(end)) {
        freeHead = Block(next);
    } else {
        SetRun(after, next, end);
        SetStart(index, Number(after));
        freeHead = after;
    }
    ++usedCount;
    return p;
}

bool tVRMem_SmallPage::Free(void* address)
{
    auto* const p = static_cast<uint8_t*>(address);
    const uint16_t q = Number(p);
    const uint16_t following = static_cast<uint16_t>(q + 1);
    tVRMem_SmallRunIndex* index = Index();
    // A block already free (a second release) is no block: left alone, as
    // the heap leaves every address that is not one of its blocks.
    if (p == freeHead || (index->bits[q / 64] >> (q % 64) & 1))
        return false;
    if (p > freeHead) {
        // The run at freeHead starts below p, so StartBelow has one to find. R is the nearest run
        // before p, and a p short of R's end lies inside it and is already free.
        uint8_t* const r = Block(StartBelow(index, q));
        const uint16_t rNext = SmallNextRun(r), rEnd = SmallRunEnd(r);
        if (q < rEnd)
            return false;
        --usedCount;
        if (rEnd == q) {
            // If R covers blocks 2 to 4 (end 5) and the next run starts at 6, freeing 5 leaves one
            // run with R's start and the later run's numbers.
            if (rNext == following) {  // p joins R and the run after it
                uint8_t* n = Block(following);
                SetRun(r, SmallNextRun(n), SmallRunEnd(n));
                ClearStart(index, following);
            } else {
                SetRun(r, rNext, following);
            }
        } else if (rNext == following) {  // p becomes the next run's first block
            uint8_t* n = Block(following);
            SetRun(p, SmallNextRun(n), SmallRunEnd(n));
            ClearStart(index, following);
            SetStart(index, q);
            SetRun(r, q, rEnd);
        } else {  // a run of one between R and the next
            SetRun(p, rNext, following);
            SetRun(r, q, rEnd);
            SetStart(index, q);
        }
        return true;
    }
    // All blocks below freeHead are in use, so p becomes the new head and joins the old one if
    // they touch. On a full page freeHead is the end marker, which has no run to join.
    --usedCount;
    const uint16_t h = Number(freeHead);
    if (h == following) {
        SetRun(p, SmallNextRun(freeHead), SmallRunEnd(freeHead));
        ClearStart(index, h);
    } else {
        SetRun(p, h, following);
    }
    SetStart(index, q);
    freeHead = p;
    return true;
}

bool tVRMem_SmallAllocator::Init(tVRMem_SmallHost* host, int blockSize)
{
    m_host = host;
    m_current = 0;
    m_capacity = kSmallPageCapacity;
    m_blockSize = static_cast<uint8_t>(blockSize);
    const size_t first = (kPageHeader + blockSize - 1) / blockSize * blockSize;
    // The count includes the end marker: (32768 - 4 - 48) / 4 + 1 = 8180 for 4-byte blocks and
    // 4090 for 8-byte ones, both within the 8192 bits of a run index.
    m_slotsPerPage = static_cast<int32_t>((kSmallPageSize - blockSize - first) / blockSize + 1);
    // The table must come zero-filled, because Alloc takes a null entry for a free slot.
    m_table = static_cast<tVRMem_SmallPage**>(host->heap->Claim(2 * kSmallPageCapacity * sizeof(void*),
                                                                 0x80100000u, __LINE__, kSource));
    return m_table && CreatePage(0, false);
}

bool tVRMem_SmallAllocator::CreatePage(int index, bool locked)
{
    const uint32_t lockFlag = locked ? VRMEM_LOCKED : 0;
    // The 0xF00 in the flags is alignment exponent 15, a 32768-byte boundary. SmallPageOf depends
    // on it to find the page by masking a block's address.
    auto* page = static_cast<tVRMem_SmallPage*>(
        m_host->heap->Claim(kSmallPageSize, 0x80000F00u | lockFlag, __LINE__, kSource));
    if (!page)
        return false;
    auto* runs = static_cast<tVRMem_SmallRunIndex*>(
        m_host->heap->Claim(sizeof(tVRMem_SmallRunIndex), 0x80100000u | lockFlag, __LINE__, kSource));
    const auto a = reinterpret_cast<uint8_t*>(page);
    const size_t stretch = static_cast<size_t>(a - m_host->arenaLo) / kSmallPageSize;
    // The filter's 8192 bits reach 256 MB above arenaLo. A page beyond that would not be
    // recognised on release, so it is given back.
    if (!runs || a < m_host->arenaLo || stretch >= kSmallFilterWords * 64) {
        m_host->heap->Release(runs);
        m_host->heap->Release(page);
        return false;
    }
    const int n = m_slotsPerPage;
    page->magic = kSmallPageMagic;
    page->blockSize = static_cast<int8_t>(m_blockSize);
    page->pad = 0;
    page->usedCount = 1;  // block n - 2 is never handed out
    page->slot = &m_table[index];
    page->owner = this;
    page->first = a + (kPageHeader + m_blockSize - 1) / m_blockSize * m_blockSize;
    page->endMarker = a + kSmallPageSize - m_blockSize;
    page->freeHead = page->first;
    // One run covers blocks 0 to n - 3. Keeping block n - 2 out means that no block handed out
    // borders the end marker, number n - 1, which Free would otherwise join like a run.
    SetRun(page->first, static_cast<uint16_t>(n - 1), static_cast<uint16_t>(n - 2));
    SetRun(page->endMarker, 0, 0);
    SetStart(runs, 0);
    m_table[kSmallPageCapacity + index] = reinterpret_cast<tVRMem_SmallPage*>(runs);
    m_table[index] = page;
    m_host->filter[stretch / 64].fetch_or(uint64_t{1} << (stretch % 64), std::memory_order_relaxed);
    return true;
}

void* tVRMem_SmallAllocator::Alloc()
{
    if (tVRMem_SmallPage* page = m_table[m_current])
        if (void* p = page->Take())
            return p;
    // Goes once round the other pages, noting the first empty slot, so a new page is made only
    // when the existing ones are full. m_current moves to the page that served, and the next claim
    // starts there.
    int empty = -1;
    for (int i = m_current + 1;; ++i) {
        if (i >= m_capacity) {
            if (m_current == 0)
                break;
            i = 0;
        }
        if (i == m_current)
            break;
        if (tVRMem_SmallPage* page = m_table[i]) {
            if (void* p = page->Take()) {
                m_current = static_cast<int16_t>(i);
                return p;
            }
        } else if (empty < 0) {
            empty = i;
        }
    }
    if (empty < 0 || !CreatePage(empty, true))
        return nullptr;
    m_current = static_cast<int16_t>(empty);
    return m_table[empty]->Take();
}

tVRMem_SmallPage* SmallPageOf(const tVRMem_SmallHost& host, const void* address)
{
    // The filter test must come first, since the masked address is read next and may only be read
    // where a page is known to lie.
    if (!host.InFilter(address))
        return nullptr;
    auto* page = reinterpret_cast<tVRMem_SmallPage*>(reinterpret_cast<uintptr_t>(address) & ~(kSmallPageSize - 1));
    if (page->magic != kSmallPageMagic)
        return nullptr;
    // Other data may hold the same magic number, so the slot pointer is followed only if it is
    // aligned and inside the arena, and it must lead back to this page.
    const auto slot = reinterpret_cast<const uint8_t*>(page->slot);
    if (slot < host.arenaLo || slot >= host.arenaHi || (reinterpret_cast<uintptr_t>(slot) & 7))
        return nullptr;
    if (*page->slot != page)
        return nullptr;
    // Only block addresses of the page count; its header is not a block.
    const auto a = static_cast<const uint8_t*>(address);
    if (a < page->first || a >= page->endMarker || (a - page->first) % page->blockSize)
        return nullptr;
    return page;
}

bool SmallStart(tVRMem_SmallHost& host, tVRMem_SmallAllocator* allocators[2])
{
    for (int i = 0; i < 2; ++i) {
        void* memory = host.heap->Claim(sizeof(tVRMem_SmallAllocator), 0x80008000u, __LINE__, kSource);
        if (!memory)
            return false;
        // The allocator lives in the heap it serves and keeps a pointer to host, which must
        // outlive it. Index 0 serves 4-byte blocks, index 1 8-byte ones.
        allocators[i] = new (memory) tVRMem_SmallAllocator();
        if (!allocators[i]->Init(&host, 4 * (i + 1)))
            return false;
    }
    return true;
}

}  // namespace vrmem
