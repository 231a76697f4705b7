// Asset groups, the asset iterator, asset blocks and the name index table.

#include "PXAssetGroup.h"

#include "PXAssetPool_Internal.h"
#include "VRMem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// Each bucket is a list in descending name order (tPXIndex::Compare: the
// signed hash first), equal names next to each other, the newest first. The
// index keeps, per bucket, the distinct hashes in that order with the first
// asset of each, so that a name's place is found by a binary search instead
// of a walk; the lists themselves, and so every walk over them, stay as they
// are.
struct tPXAssetGroup::tNameIndex {
    struct tHead {
        int32_t hash;
        // The leader of this hash's run in the bucket list. AddAsset and RemoveAsset must keep it
        // exact, because FindAsset starts its walk here and would miss anything linked in front of
        // it.
        tPXAsset* first;
    };
    std::vector<tHead> buckets[kBuckets];

    // The cast to signed matters: tPXIndex::Compare orders hashes as int32_t, so 0x80000000 counts
    // as negative and sorts behind 1. An unsigned comparison here would disagree with the order of
    // the lists.
    static int32_t HashOf(const tPXAsset* a) { return int32_t(a->GetIndex().hash); }
    // The first head whose hash does not sort before this one.
    static std::vector<tHead>::iterator Place(std::vector<tHead>& heads, int32_t hash)
    {
        // The comparison is reversed because the heads descend. With heads 9, 5, -3, both 5 and 7
        // give the head 5, and -8 gives end(), so a caller must still check that the hash found is
        // the one it asked for.
        return std::lower_bound(heads.begin(), heads.end(), hash,
                                [](const tHead& h, int32_t v) { return h.hash > v; });
    }
};

// The new group goes to the front of its parent's child list, so FindChild meets the newest of
// equal names first. A group that is not deletable starts with m_kept at 1, which stops
// RemoveAsset from deleting it when it runs empty.
tPXAssetGroup::tPXAssetGroup(const tPXIndex& name, tPXAssetGroup* parent, bool deletable)
    : m_name(name), m_parent(parent), m_kept(deletable ? 0 : 1)
{
    if (parent) {
        m_nextSibling = parent->m_firstChild;
        if (m_nextSibling)
            m_nextSibling->m_prevSibling = this;
        parent->m_firstChild = this;
    }
}

tPXAssetGroup::~tPXAssetGroup()
{
    // Only the index is freed. Taking the group out of its parent's list and out of the thread
    // slots is done beforehand by UnlinkAndDelete.
    delete m_index;
}

tPXAssetGroup* tPXAssetGroup::FindChild(const tPXIndex& name)
{
    for (tPXAssetGroup* c = m_firstChild; c; c = c->m_nextSibling)
        if (tPXIndex::Compare(c->m_name, name) == 0)
            return c;
    return nullptr;
}

// With alwaysCreate the search is skipped, so a second child of the same name can come into being.
// The new group is not kept: it disappears with its last asset unless SetKept is called, as
// PXAssetPool_CreateGroup does.
tPXAssetGroup* tPXAssetGroup::FindOrCreateChild(const tPXIndex& name, bool alwaysCreate)
{
    if (!alwaysCreate)
        if (tPXAssetGroup* c = FindChild(name))
            return c;
    return new tPXAssetGroup(name, this, true);
}

// Links the asset into its bucket list and updates the index in the same step. No reference is
// added here, and the asset's old links are overwritten, so it must not still be linked in another
// list.
void tPXAssetGroup::AddAsset(tPXAsset* asset)
{
    if (!m_index)
        m_index = new tNameIndex;
    // The mask takes the low bits of the hash, which works as a bucket number only while kBuckets
    // is a power of two. Equal hashes share a bucket, so the run of one hash is never split.
    const int b = int(asset->m_name.hash & (kBuckets - 1));
    const int32_t hash = int32_t(asset->m_name.hash);
    auto& heads = m_index->buckets[b];
    const auto it = tNameIndex::Place(heads, hash);
    tPXAsset* prev = nullptr;
    tPXAsset* at = nullptr;
    if (it != heads.end() && it->hash == hash) {
        // Among the names of this hash: before the first that does not sort
        // before it, so the newest of equal names leads.
        at = it->first;
        prev = at->m_prevInBucket;
        // The walk stays within the run of this hash and stops at the first name that is equal or
        // sorts lower. On exit, prev and at are the two neighbours of the new asset, and either
        // may be null.
        while (at && tNameIndex::HashOf(at) == hash && tPXIndex::Compare(at->m_name, asset->m_name) > 0) {
            prev = at;
            at = at->m_nextInBucket;
        }
        // If prev did not move, the new asset stands in front of the whole run and becomes its
        // leader. Once the walk has moved, prev is a member of the run and the leader stays.
        if (prev == it->first->m_prevInBucket)
            it->first = asset;
    } else {
        // A new hash goes in front of the next lower one. With heads 9 and 5, a hash of 7 is
        // linked just before the first asset of 5.
        at = it != heads.end() ? it->first : nullptr;
        if (at) {
            prev = at->m_prevInBucket;
        } else if (!heads.empty()) {
            // After the bucket's last hash: its tail.
            prev = heads.back().first;
            // Only the run of the lowest hash is walked to reach the tail, not the whole bucket.
            while (prev->m_nextInBucket)
                prev = prev->m_nextInBucket;
        }
        // The insertion may move the vector's storage and invalidates the iterator, so it->first
        // has to be read before this point.
        heads.insert(it, tNameIndex::tHead{hash, asset});
    }

    asset->m_prevInBucket = prev;
    asset->m_nextInBucket = at;
    if (at)
        at->m_prevInBucket = asset;
    if (prev)
        prev->m_nextInBucket = asset;
    else
        m_buckets[b] = asset;
    asset->m_group = this;
    ++m_assetCount;
    // Zero marks both sizes as not computed, which makes GetAssetsSize and GetTotalSize count
    // again.
    m_assetsSize = m_totalSize = 0;
}

// Returns the newest asset of this name and type with a reference added, which the caller must
// give back. A typeCode of 0 accepts any type.
tPXAsset* tPXAssetGroup::FindAsset(const tPXIndex& name, uint32_t typeCode)
{
    if (!m_index)
        return nullptr;
    const int32_t hash = int32_t(name.hash);
    auto& heads = m_index->buckets[name.hash & (kBuckets - 1)];
    const auto it = tNameIndex::Place(heads, hash);
    if (it == heads.end() || it->hash != hash)
        return nullptr;
    tPXAsset* at = it->first;
    // This walk may run past the last asset of the hash into a lower one. Compare is then
    // negative, so the loop stops and the next loop ends at once without a match.
    while (at && tPXIndex::Compare(at->m_name, name) > 0)
        at = at->m_nextInBucket;
    for (; at && tPXIndex::Compare(at->m_name, name) == 0; at = at->m_nextInBucket)
        if (typeCode == 0 || at->GetTypeCode() == typeCode)
            return at->AddRef();
    return nullptr;
}

// Takes the asset out of the bucket head, the index and the count. The links of the neighbouring
// assets are not touched, so the caller passes the successor. The group may delete itself at the
// end, so it must not be used afterwards unless something keeps it.
void tPXAssetGroup::RemoveAsset(tPXAsset* asset, tPXAsset* nextInBucket)
{
    const int b = int(asset->m_name.hash & (kBuckets - 1));
    if (m_buckets[b] == asset)
        m_buckets[b] = nextInBucket;
    if (m_index) {
        const int32_t hash = int32_t(asset->m_name.hash);
        auto& heads = m_index->buckets[b];
        const auto it = tNameIndex::Place(heads, hash);
        if (it != heads.end() && it->first == asset) {
            // The asset led its run, so a successor of the same hash becomes the leader. A
            // successor of another hash, or none, means the run is now empty, and its head must go
            // or the index would point at a removed asset.
            if (nextInBucket && tNameIndex::HashOf(nextInBucket) == hash)
                it->first = nextInBucket;
            else
                heads.erase(it);
        }
    }
    --m_assetCount;
    m_assetsSize = m_totalSize = 0;
    // An unkept group lives only as long as it has assets or children. The test of m_parent spares
    // the root.
    if (!m_kept && m_assetCount == 0 && !m_firstChild && m_parent)
        UnlinkAndDelete();
}

// Deletes the group and then climbs: each parent left without children and assets goes too, unless
// it is kept or is the root. If b is the only content of an unkept a, deleting b deletes a as
// well.
void tPXAssetGroup::UnlinkAndDelete()
{
    // Read now, because the parent is still needed after this object is gone.
    tPXAssetGroup* parent = m_parent;
    if (m_prevSibling)
        m_prevSibling->m_nextSibling = m_nextSibling;
    if (m_nextSibling)
        m_nextSibling->m_prevSibling = m_prevSibling;
    if (parent && parent->m_firstChild == this)
        parent->m_firstChild = m_nextSibling;
    // Must come before the delete: it moves threads whose current group is this one to the root,
    // so that no slot is left with a dangling pointer.
    PXAsset_ForgetGroup(this);
    delete this;
    if (parent && !parent->m_firstChild && !parent->m_kept && parent->m_assetCount == 0 && parent->m_parent)
        parent->UnlinkAndDelete();
}

// Deletes the subtree from the bottom up and returns true only if this group itself is gone.
// Groups that hold assets survive, and so do their ancestors; empty branches beside them are still
// removed.
bool tPXAssetGroup::TryDelete()
{
    PoolLock lock;
    if (!m_parent)
        return false;  // the root stays
    for (tPXAssetGroup* c = m_firstChild; c;) {
        // Read before the call, since TryDelete may free c.
        tPXAssetGroup* next = c->m_nextSibling;
        // Without this raised count, deleting the last child would make UnlinkAndDelete climb to
        // this group and free it in the middle of the loop.
        ++m_kept;
        c->TryDelete();
        --m_kept;
        c = next;
    }
    if (m_assetCount || m_firstChild) {
        // A failed deletion still withdraws the keep, so the group goes by itself once its last
        // asset is removed.
        m_kept = 0;
        return false;
    }
    // Kept by a creation or by the walk above: deletion is asked for here,
    // so unlink without the empty-parent test applying to this group.
    m_kept = 0;
    UnlinkAndDelete();
    return true;
}

// Returns the size the full path needs, including the zero, however small the buffer is. Callers
// can therefore measure with a null buffer first. A short buffer receives a cut but terminated
// path. The path ends with a separator, so PXAsset_Resolve walks every component and leaves the
// last one empty.
int32_t tPXAssetGroup::GetPath(char* buffer, int32_t size, tPXAssetGroup* base)
{
    PoolLock lock;
    int32_t n = 0;
    auto put = [&](char c) {
        // Leaves the final byte for the zero, while n keeps counting past the end for the return
        // value.
        if (buffer && n < size - 1)
            buffer[n] = c;
        ++n;
    };
    auto finish = [&]() {
        if (buffer && size > 0)
            buffer[std::min(n, size - 1)] = 0;
        return n + 1;
    };
    if (base) {
        int steps = 0;
        // Looks for this group among base and its ancestors and, if found, writes the way up from
        // base. Base itself gives ".\" and a result of 3; two levels up gives "..\..\" and 7. If
        // the group is not found, the absolute path follows.
        for (tPXAssetGroup* g = base; g; g = g->m_parent, ++steps) {
            if (g == this) {
                if (steps == 0) {
                    put('.');
                    put('\\');
                } else {
                    for (int i = 0; i < steps; ++i) {
                        put('.');
                        put('.');
                        put('\\');
                    }
                }
                return finish();
            }
        }
    }
    // Components from the root down.
    const tPXAssetGroup* chain[256];
    int depth = 0;
    for (const tPXAssetGroup* g = this; g && depth < 256; g = g->m_parent)
        chain[depth++] = g;
    for (int i = depth - 1; i >= 0; --i) {
        const tPXAssetGroup* g = chain[i];
        // The root writes two separators instead of its name. A group b inside a top-level group a
        // gives \\a\b\, six characters, and a result of 7.
        if (!g->m_parent) {
            put('\\');
            put('\\');
            continue;
        }
        for (const char* s = g->m_name.text; *s; ++s)
            put(*s);
        put('\\');
    }
    return finish();
}

uint32_t tPXAssetGroup::GetAssetsSize(bool recompute)
{
    PoolLock lock;
    // Zero doubles as "not computed", so a group without assets is counted anew on each call.
    if (recompute || m_assetsSize == 0) {
        uint32_t total = 0;
        for (tPXAsset* head : m_buckets)
            for (tPXAsset* a = head; a; a = a->m_nextInBucket) {
                total += a->GetObjectSize();
                for (tPXAsset::tChunk* c = a->FirstChunk(); c; c = c->m_next)
                    total += c->GetMemorySize();
            }
        m_assetsSize = total;
    }
    return m_assetsSize;
}

uint32_t tPXAssetGroup::GetTotalSize(bool recompute)
{
    PoolLock lock;
    if (recompute || m_totalSize == 0) {
        // A change in a child group resets only that child's sizes, so recompute must be true to
        // see it in a total already cached here. Once a count is made, the children are counted
        // afresh whatever recompute says.
        uint32_t total = uint32_t(sizeof(tPXAssetGroup)) + GetAssetsSize(recompute);
        for (tPXAssetGroup* c = m_firstChild; c; c = c->m_nextSibling)
            total += c->GetTotalSize(true);
        m_totalSize = total;
    }
    return m_totalSize;
}

int tPXAssetGroup::CountChildren() const
{
    int n = 0;
    for (tPXAssetGroup* c = m_firstChild; c; c = c->m_nextSibling)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------

tPXAssetIterator::tPXAssetIterator(tPXAssetGroup* group, bool recursive)
    : tPXAssetIterator(group, nullptr, 0, recursive)
{
}

// A code of 0 becomes an empty filter, which matches every type. Passing the address of the
// parameter is fine because the codes are copied before the constructor returns.
tPXAssetIterator::tPXAssetIterator(tPXAssetGroup* group, uint32_t typeCode, bool recursive)
    : tPXAssetIterator(group, &typeCode, typeCode ? 1 : 0, recursive)
{
}

tPXAssetIterator::tPXAssetIterator(tPXAssetGroup* group, const uint32_t* codes, int count, bool recursive)
    : m_start(group), m_recursive(recursive)
{
    // At most four codes are kept and further ones are ignored. A negative count acts as 0, which
    // means no filter.
    m_codeCount = std::clamp(count, 0, 4);
    for (int i = 0; i < m_codeCount; ++i)
        m_codes[i] = codes[i];
    Rewind();
}

bool tPXAssetIterator::Matches(tPXAsset* asset)
{
    if (m_codeCount == 0)
        return true;
    const uint32_t code = asset->GetTypeCode();
    for (int i = 0; i < m_codeCount; ++i)
        if (m_codes[i] == code)
            return true;
    return false;
}

// Finds the first match at once, so m_current is always the asset that Next will hand out. A null
// group leaves it null and the iteration is empty.
void tPXAssetIterator::Rewind()
{
    m_group = m_start;
    m_bucket = 0;
    m_current = nullptr;
    if (m_group)
        Advance();
}

// Moves m_current to the next matching asset after it (or the first).
void tPXAssetIterator::Advance()
{
    tPXAsset* a = m_current ? m_current->m_nextInBucket : (m_group ? m_group->m_buckets[m_bucket] : nullptr);
    for (;;) {
        while (a) {
            if (Matches(a)) {
                m_current = a;
                return;
            }
            a = a->m_nextInBucket;
        }
        // Buckets are visited in ascending number, so assets come out by bucket and then in list
        // order, not by name.
        if (++m_bucket < tPXAssetGroup::kBuckets) {
            a = m_group->m_buckets[m_bucket];
            continue;
        }
        if (!m_recursive) {
            m_current = nullptr;
            return;
        }
        tPXAssetGroup* g = m_group;
        // Goes down before going sideways: a group's own assets come first, then its first child's
        // whole subtree, then the next sibling. For S with children A and B, and C inside A, the
        // order is S, A, C, B.
        if (g->m_firstChild) {
            g = g->m_firstChild;
        } else {
            // Climbs until a group has a sibling not yet visited. Stopping at m_start keeps the
            // walk inside the subtree, even when the start group has siblings itself.
            while (g != m_start && !g->m_nextSibling)
                g = g->m_parent;
            if (g == m_start) {
                m_current = nullptr;
                m_group = nullptr;
                return;
            }
            g = g->m_nextSibling;
        }
        m_group = g;
        m_bucket = 0;
        a = g->m_buckets[0];
    }
}

// The iterator has already moved on when the asset is returned, so the caller may unlink that
// asset. The one after it must stay linked until the next call. No reference is added.
tPXAsset* tPXAssetIterator::Next()
{
    tPXAsset* result = m_current;
    if (result)
        Advance();
    return result;
}

// ---------------------------------------------------------------------------

bool tPXAssetBlock::Reset(int32_t capacity, tPXAssetGroup* group, const char* fileName, uint32_t growth)
{
    Clear();
    m_group = group;
    m_growth = growth;
    if (fileName) {
        const size_t len = std::strlen(fileName);
        // Rounds the length plus its zero up to a multiple of 4: five characters need 6 bytes and
        // get 8. The array is zeroed, so copying the text without its terminator is enough.
        const size_t padded = (len + 1 + 3) & ~size_t(3);
        m_name = new char[padded]();
        std::memcpy(m_name, fileName, len);
    }
    return Resize(capacity);
}

// Builds the new array before freeing the old one, so a failed allocation leaves the block as it
// was. Shrinking drops the surplus pointers without releasing their assets: five entries resized
// to 3 keep the first three.
bool tPXAssetBlock::Resize(int32_t capacity)
{
    if (capacity < 0)
        return false;
    const int32_t used = std::min(Used(), capacity);
    tPXAsset** array = capacity ? new (std::nothrow) tPXAsset*[size_t(capacity)]() : nullptr;
    if (capacity && !array)
        return false;
    if (used > 0)
        std::memcpy(array, m_first, sizeof(tPXAsset*) * size_t(used));
    delete[] m_first;
    m_first = array;
    m_end = array ? array + std::max(used, 0) : nullptr;
    m_capacity = capacity;
    return true;
}

// Stores the pointer without adding a reference. A full block grows by m_growth entries, or by one
// if that is 0: with a growth of 4, a full block of 8 becomes 12.
bool tPXAssetBlock::Add(tPXAsset* asset)
{
    if (Used() >= m_capacity) {
        const int32_t grow = m_growth ? int32_t(m_growth) : 1;
        if (!Resize(m_capacity + grow))
            return false;
    }
    *m_end++ = asset;
    return true;
}

// Copies the entries that are not null, and this block keeps its own. No references are added, so
// both blocks then rest on the same ones, and only one of them should release them.
bool tPXAssetBlock::AppendTo(tPXAssetBlock& other)
{
    if (!other.Resize(other.Used() + Used()))
        return false;
    for (tPXAsset** p = m_first; p && p < m_end; ++p)
        if (*p)
            *other.m_end++ = *p;
    return true;
}

tPXAsset* tPXAssetBlock::GetAsset(int32_t index) const
{
    return index >= 0 && index < Used() ? m_first[index] : nullptr;
}

int32_t tPXAssetBlock::CountAssets(uint32_t typeCode) const
{
    int32_t n = 0;
    for (tPXAsset** p = m_first; p && p < m_end; ++p)
        if (*p && (typeCode == 0 || (*p)->GetTypeCode() == typeCode))
            ++n;
    return n;
}

// Null entries are skipped, so an empty block counts as ready.
bool tPXAssetBlock::AllReady() const
{
    for (tPXAsset** p = m_first; p && p < m_end; ++p)
        if (*p && !(*p)->IsReady())
            return false;
    return true;
}

void tPXAssetBlock::ReleaseAll()
{
    // Goes from the last entry to the first, so assets are released in the reverse of the order
    // they were added.
    for (tPXAsset** p = m_end; p && p > m_first;) {
        --p;
        if (*p)
            (*p)->Release();
    }
    Clear();
}

void tPXAssetBlock::ReleaseAllDeferred()
{
    for (tPXAsset** p = m_end; p && p > m_first;) {
        --p;
        if (*p)
            (*p)->ReleaseDeferred();
    }
    Clear();
}

// Forgets the assets without releasing them; ReleaseAll and ReleaseAllDeferred do that first. The
// group and growth settings stay.
void tPXAssetBlock::Clear()
{
    delete[] m_first;
    delete[] m_name;
    m_first = m_end = nullptr;
    m_name = nullptr;
    m_capacity = 0;
}

// ---------------------------------------------------------------------------

uint32_t tPXIndexTable::Hash(const char* name, uint16_t* length)
{
    // Letters are folded to lower case, so names that differ only in case share a hash, which Find
    // relies on. Each step rotates by 4 bits and mixes in a character: "ab" goes 0x61, 0x672, and
    // the length 2 makes it 0x670, the same as for "AB". tPXIndex hashes differ, so the two kinds
    // cannot be mixed.
    uint32_t h = 0;
    uint32_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        h = uint32_t(int32_t(int8_t(c))) ^ (h >> 28) ^ (h << 4);
    }
    if (length)
        *length = uint16_t(std::min<uint32_t>(n, 0xFFFF));
    return h ^ n;
}

// The capacity is fixed for the life of the table: Add returns null once it is reached.
tPXIndexTable* tPXIndexTable::Create(int32_t capacity)
{
    if (capacity < 0)
        return nullptr;
    tPXIndexTable* t = new tPXIndexTable;
    t->m_capacity = capacity;
    t->m_entries = new tEntry*[size_t(capacity) + 1]();
    return t;
}

void tPXIndexTable::Destroy(tPXIndexTable* table)
{
    if (!table)
        return;
    // Record and text are one VRMem block, so one call frees both. The values belong to the caller
    // and are left alone.
    for (int32_t i = 0; i < table->m_count; ++i)
        VRMem_Free(table->m_entries[i]);
    delete[] table->m_entries;
    delete table;
}

// If the exact text is already present, its old value is returned and the new one is not stored,
// so a caller should compare the result with what it passed. Null means no name, a full table, a
// name too long or no memory. Names differing only in case become separate entries.
void* tPXIndexTable::Add(const char* name, void* value)
{
    if (!name || m_count >= m_capacity)
        return nullptr;
    const size_t len = std::strlen(name);
    if (len > 0xFFFF)
        return nullptr;
    uint16_t length;
    const uint32_t hash = Hash(name, &length);
    for (int32_t i = 0; i < m_count; ++i) {
        tEntry* e = m_entries[i];
        if (e->hash == hash && e->length == length && std::memcmp(e->text, name, length) == 0)
            return e->value;
    }
    // One block: the record, then the text with its zero.
    tEntry* e = static_cast<tEntry*>(VRMem_Alloc(sizeof(tEntry) + len + 1, VRMEM_TYPE_NORMAL, __LINE__, __FILE__));
    if (!e)
        return nullptr;
    char* text = reinterpret_cast<char*>(e + 1);
    std::memcpy(text, name, len + 1);
    e->text = text;
    e->length = length;
    e->hash = hash;
    e->value = value;
    m_entries[m_count++] = e;
    return value;
}

void* tPXIndexTable::Find(const char* name) const
{
    if (!name)
        return nullptr;
    uint16_t length;
    const uint32_t hash = Hash(name, &length);
    tEntry* only = nullptr;
    int matches = 0;
    // Counts the entries of this hash and remembers the first. With a single one there is no
    // choice to make, so a comparison that ignores case is enough.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i]->hash == hash && matches++ == 0)
            only = m_entries[i];
    if (matches == 0)
        return nullptr;
    if (matches == 1)
        return only->length == length && strncasecmp(only->text, name, length) == 0 ? only->value : nullptr;
    // Several entries of the hash: the exact text first, else one that
    // differs only in case.
    void* folded = nullptr;
    for (int32_t i = 0; i < m_count; ++i) {
        tEntry* e = m_entries[i];
        if (e->hash != hash || e->length != length)
            continue;
        if (std::memcmp(e->text, name, length) == 0)
            return e->value;
        if (!folded && strncasecmp(e->text, name, length) == 0)
            folded = e->value;
    }
    // The earliest added entry that differs only in case. With "Box" and "BOX" stored in that
    // order, "BOX" finds its own value and "box" gets that of "Box".
    return folded;
}
