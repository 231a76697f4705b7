// The asset base classes: reference counting and destruction, chunks and the
// clone share protocol, the ready queue and the deferred release.

#include "PXAssetPool_Internal.h"

#include "PXAssetGroup.h"
#include "PXCallBack.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <unordered_map>
#include <vector>

namespace {

// Built on first use and never deleted, so it can be locked during static construction and
// destruction alike, whatever order those run in.
tPXMutex& ReadyMutex()
{
    static tPXMutex* m = new tPXMutex("AssetMutex");  // lives to process exit
    return *m;
}
// Null means the flush takes assets from the queue directly, with no gate around each take.
std::atomic<tPXAssetReadyGate> g_readyGate{nullptr};
// First in, first out. Every access below is made with ReadyMutex held.
std::vector<tPXAsset*>& ReadyQueue()
{
    static auto* q = new std::vector<tPXAsset*>;
    return *q;
}

// Guards the three lists, the per-asset entries and the pass index together, since they must agree
// with each other.
tPXMutex& SafeReleaseMutex()
{
    static tPXMutex* m = new tPXMutex("AssetSafeReleaseMutex");
    return *m;
}
// Three lists of pending releases, taken in turn one per pass; each entry is
// also filed under its asset (oldest first) so that an asset's entries are
// found, and cancelled, without walking the lists.
struct tDeferredLists {
    using tList = std::list<tPXAsset*>;
    struct tEntry {
        int list;
        // A std::list iterator stays valid while other entries come and go, so it can be kept here
        // and erased later without a search.
        tList::iterator at;
    };
    tList lists[3];
    std::unordered_map<tPXAsset*, std::deque<tEntry>> held;
    // The list that the next pass drains; new entries go to the list drained last, counted from
    // here.
    int index = 0;
    bool registered = false;
};
tDeferredLists& Deferred()
{
    static auto* d = new tDeferredLists;
    return *d;
}

}  // namespace

// ---------------------------------------------------------------------------

tPXAsset::tPXAsset(const char* name)
{
    m_name.Set(name);
}

// ReleaseChunksAndDestroy gets to its delete only after emptying the chunk list, so this loop
// finds work only when an asset is deleted some other way.
tPXAsset::~tPXAsset()
{
    while (m_firstChunk) {
        tChunk* next = m_firstChunk->m_next;
        m_firstChunk->Reset();
        delete m_firstChunk;
        m_firstChunk = next;
    }
    m_lastChunk = nullptr;
}

// Returns the full path length including the terminator, even when the buffer is too small or
// null, so a caller can measure first. If the group part returns 5 and the name is "tex", n runs
// from 4 to 7 and the result is 8; with a size of 6 only 't' is stored and the terminator lands at
// index 5.
int32_t tPXAsset::GetPath(char* buffer, int32_t size, tPXAssetGroup* base)
{
    PoolLock lock;
    int32_t n = m_group ? m_group->GetPath(buffer, size, base) - 1 : 0;
    if (n < 0)
        n = 0;
    for (const char* s = m_name.text; *s; ++s, ++n)
        if (buffer && n < size - 1)
            buffer[n] = *s;
    if (buffer && size > 0)
        buffer[std::min(n, size - 1)] = 0;
    return n + 1;
}

// Sets kReleased, which is what allows destruction once the count is zero. Returns true when the
// asset has been destroyed, after which the pointer must not be used.
bool tPXAsset::Release()
{
    PoolLock lock;
    SetFlags(kReleased);
    if (m_refCount.fetch_sub(1) - 1 > 0)
        return false;
    // With the count at zero, any entry still pending would drop a reference that no longer
    // exists.
    CancelDeferredRelease();
    return TryRelease(nullptr);
}

// Unlike Release this leaves kReleased alone, so an asset that was never released stays alive in
// its group at a count of zero.
bool tPXAsset::DropRef()
{
    PoolLock lock;
    if (m_refCount.fetch_sub(1) - 1 > 0)
        return false;
    CancelDeferredRelease();
    return TryRelease(nullptr);
}

void tPXAsset::Unload()
{
    FreeData();
    ClearFlags(kReady);
}

// Takes the pool lock again while Release or DropRef already holds it, so the lock has to allow
// nesting on one thread. The chunk argument ends the chunk walk early; null walks the whole list.
bool tPXAsset::TryRelease(tChunk* chunk)
{
    PoolLock lock;
    if (m_refCount.load() >= 1 || !(GetFlags() & kReleased))
        return false;
    return ReleaseChunksAndDestroy(chunk);
}

// Deletes the chunks nobody shares and destroys the asset only if none are left. A chunk with
// sharers postpones the destruction: when its last sharer is reset, tChunk::Reset calls TryRelease
// with that chunk and the work resumes here.
bool tPXAsset::ReleaseChunksAndDestroy(tChunk* chunk)
{
    // Resetting a chunk or unloading can lead back to TryRelease on this same asset; the flag
    // stops a second walk inside the first.
    if (m_releasing)
        return false;
    m_releasing = true;
    tChunk** at = &m_firstChunk;
    while (*at) {
        tChunk* c = *at;
        // Compared before the chunk may be deleted.
        const bool last = c == chunk;
        if (!c->m_firstSharer) {
            *at = c->m_next;
            c->Reset();
            delete c;
        } else {
            at = &c->m_next;
        }
        if (last)
            break;
    }
    RebuildTail();
    // The flag is cleared so that the later TryRelease from a departing sharer can get in.
    if (m_firstChunk) {
        m_releasing = false;
        return false;
    }

    Unload();
    // A sharer or referencer that unlinks itself gets here without passing through Release, so
    // pending entries are removed here too; a later pass would otherwise call Release on freed
    // memory.
    CancelDeferredRelease();
    if (GetFlags() & kQueuedReady)
        PXAsset_ForgetReady(this);
    if (m_group) {
        // The neighbours are joined here, but the head of the bucket is not, so the group is given
        // the successor along with the asset.
        tPXAsset* next = m_nextInBucket;
        if (m_prevInBucket)
            m_prevInBucket->m_nextInBucket = m_nextInBucket;
        if (m_nextInBucket)
            m_nextInBucket->m_prevInBucket = m_prevInBucket;
        tPXAssetGroup* group = m_group;
        group->RemoveAsset(this, next);
    }
    m_group = nullptr;
    m_prevInBucket = m_nextInBucket = nullptr;
    delete this;
    return true;
}

// The kPrivateClone mark lets a released source take this clone down with it when the clone is its
// only referencer; see tPXAssetReferenceable::TryRelease.
tPXAsset* tPXAsset::CloneSelf(const char* name, uint32_t parameter)
{
    tPXAsset* clone = PXAssetPool_CloneAsset(name, GetTypeCode(), this, parameter);
    if (clone)
        clone->SetFlags(kPrivateClone);
    return clone;
}

// ---------------------------------------------------------------------------
// Chunks.

void tPXAsset::AppendChunk(tChunk* chunk)
{
    // The chunk becomes the tail, and every walk over the list stops at a null m_next.
    chunk->m_next = nullptr;
    if (m_lastChunk)
        m_lastChunk->m_next = chunk;
    else
        m_firstChunk = chunk;
    m_lastChunk = chunk;
}

// Needed after any removal, as the tail itself may be gone. An empty list leaves null, which makes
// the next AppendChunk set m_firstChunk again.
void tPXAsset::RebuildTail()
{
    m_lastChunk = nullptr;
    for (tChunk* c = m_firstChunk; c; c = c->m_next)
        m_lastChunk = c;
}

int tPXAsset::CountChunks() const
{
    int n = 0;
    for (tChunk* c = m_firstChunk; c; c = c->m_next)
        ++n;
    return n;
}

// A chunk is identified by key and type code together. Even with create set the result can be
// null, when the asset's type does not know the code.
tPXAsset::tChunk* tPXAsset::FindChunk(uint32_t key, uint32_t code, bool create)
{
    for (tChunk* c = m_firstChunk; c; c = c->m_next)
        if (c->m_key == key && c->GetType()->m_code == code)
            return c;
    return create ? CreateChunk(code, key) : nullptr;
}

tPXAsset::tChunk* tPXAsset::CreateChunk(uint32_t code, uint32_t key)
{
    tType* type = GetType();
    tChunk::tType* chunkType = type ? type->FindChunkType(code) : nullptr;
    if (!chunkType)
        return nullptr;
    tChunk* chunk = chunkType->Create(key, this);
    if (chunk)
        AppendChunk(chunk);
    return chunk;
}

// First half of a mark and sweep: chunks that are refilled lose the mark through Reset, and
// PurgeStaleChunks deletes those that still carry it.
void tPXAsset::MarkChunksStale()
{
    for (tChunk* c = m_firstChunk; c; c = c->m_next)
        c->m_flags |= tChunk::kStale;
}

// A stale chunk that others share is kept in the list, still marked.
void tPXAsset::PurgeStaleChunks()
{
    tChunk** at = &m_firstChunk;
    while (*at) {
        tChunk* c = *at;
        // Read first, because DeleteIfUnshared may free the chunk.
        tChunk* next = c->m_next;
        if ((c->m_flags & tChunk::kStale) && c->DeleteIfUnshared())
            *at = next;
        else
            at = &c->m_next;
    }
    RebuildTail();
}

void tPXAsset::DeleteChunk(tChunk* chunk)
{
    for (tChunk** at = &m_firstChunk; *at; at = &(*at)->m_next) {
        if (*at == chunk) {
            tChunk* next = chunk->m_next;
            if (chunk->DeleteIfUnshared())
                *at = next;
            break;
        }
    }
    RebuildTail();
}

// Frees the data and leaves the source's sharer list, but keeps the chunk's own sharers and its
// place in the owner. Clearing kStale here is what saves a reloaded chunk from the purge.
void tPXAsset::tChunk::Reset()
{
    FreeData();
    if ((m_flags & kLinkedToSource) && m_source) {
        tChunk* source = m_source;
        for (tChunk** at = &source->m_firstSharer; *at; at = &(*at)->m_nextSharer) {
            if (*at == this) {
                *at = m_nextSharer;
                break;
            }
        }
        m_nextSharer = nullptr;
        m_source = nullptr;
        m_flags &= uint16_t(~(kLinkedToSource | kStale));
        // The source's owner may have been waiting only for this sharer to go. This comes last
        // because it can destroy the source; the owner checks its own count and flag.
        if (!source->m_firstSharer && source->m_owner)
            source->m_owner->TryRelease(source);
        return;
    }
    m_flags &= uint16_t(~(kLinkedToSource | kStale));
    m_source = nullptr;
}

// On true the chunk is freed but the owner's list still points at it, so the caller must relink
// the list at once.
bool tPXAsset::tChunk::DeleteIfUnshared()
{
    if (m_firstSharer)
        return false;
    Reset();
    delete this;
    return true;
}

tPXAsset::tChunk* tPXChunkIterator::Next()
{
    while (m_next) {
        tPXAsset::tChunk* c = m_next;
        // Advanced before returning, so the caller may delete the chunk it was given. A code of
        // zero matches every chunk.
        m_next = c->m_next;
        if (!m_code || c->GetType()->m_code == m_code)
            return c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Referenceable assets.

tPXAssetReferenceable::~tPXAssetReferenceable()
{
    // Leaves the source's referencer list, which would otherwise hold a dangling pointer.
    if (m_source)
        Unload();
}

// Referencers keep a source alive, except for a lone private clone, which is released along with
// it.
bool tPXAssetReferenceable::TryRelease(tChunk* chunk)
{
    PoolLock lock;
    if (m_releasing)
        return false;
    if (GetRefCount() <= 0 && (GetFlags() & kReleased) && m_firstReferencer &&
        (m_firstReferencer->GetFlags() & kPrivateClone) && !m_firstReferencer->m_nextReferencer) {
        // The clone's Unload calls TryRelease on this asset. Raising the count from 0 to 1 makes
        // that nested call return false instead of destroying the asset in the middle of this one;
        // the plain decrement afterwards brings it back to 0 without another attempt.
        AddRef();
        m_firstReferencer->Release();  // its Unload unlinks it from our list
        m_refCount.fetch_sub(1);
    }
    if (m_firstReferencer)
        return false;
    if (GetRefCount() >= 1 || !(GetFlags() & kReleased))
        return false;
    return ReleaseChunksAndDestroy(chunk);
}

void tPXAssetReferenceable::Unload()
{
    FreeData();
    ClearFlags(kReady);
    if (m_source) {
        PoolLock lock;
        // Kept in a local because m_source is cleared before the source is given its chance to go.
        tPXAssetReferenceable* source = m_source;
        for (tPXAssetReferenceable** at = &source->m_firstReferencer; *at; at = &(*at)->m_nextReferencer) {
            if (*at == this) {
                *at = m_nextReferencer;
                break;
            }
        }
        m_nextReferencer = nullptr;
        m_source = nullptr;
        if (!source->m_firstReferencer)
            source->TryRelease(nullptr);
    }
}

// Turns this asset into a reference of source, chunk by chunk and then its own data. An asset that
// has referencers of its own is refused, and a failure after the Unload leaves this one not ready
// and without a source.
bool tPXAssetReferenceable::SetReference(tPXAssetReferenceable* source, uint32_t parameter)
{
    if (!source || source == this || m_firstReferencer)
        return false;
    if (m_source == source)
        return true;
    Unload();
    m_parameter = uint8_t(parameter);
    if (!CanReference(source, parameter))
        return false;

    MarkChunksStale();
    bool failed = false;
    for (tChunk* sc = source->FirstChunk(); sc && !failed; sc = sc->m_next) {
        // Mode 0 refuses the whole reference. Modes with both low bits set need a matching chunk
        // here; 7 also links that chunk to the source's, while 3 only copies. For other modes
        // CopyTo gets a null target.
        const uint32_t mode = sc->GetShareMode(this, source, parameter);
        if (mode == 0) {
            failed = true;
            break;
        }
        tChunk* tc = nullptr;
        if ((mode & 3) == 3) {
            tc = FindChunk(sc->m_key, sc->GetType()->m_code, true);
            // Other chunks still depend on this one's contents, so it cannot be overwritten.
            if (!tc || tc->m_firstSharer) {
                failed = true;
                break;
            }
            // Already linked to this very chunk from before; clearing the mark is enough to keep
            // it.
            if (tc->m_source == sc) {
                tc->m_flags &= uint16_t(~tChunk::kStale);
                continue;
            }
            tc->Reset();
        }
        if (!sc->CopyTo(this, parameter, tc)) {
            failed = true;
            break;
        }
        if (tc) {
            if (mode == 7) {
                tc->m_nextSharer = sc->m_firstSharer;
                sc->m_firstSharer = tc;
                tc->m_flags |= tChunk::kLinkedToSource;
                tc->m_source = sc;
            }
            tc->m_flags &= uint16_t(~tChunk::kStale);
        }
    }
    // Runs on failure too: chunks with no counterpart in the source go, and those already refilled
    // stay.
    PurgeStaleChunks();
    if (failed)
        return false;
    if (!CopyFrom(source, parameter, failed))
        return false;
    // Linked only once everything has succeeded. From here on the source's TryRelease sees a
    // referencer and holds back.
    PoolLock lock;
    m_nextReferencer = source->m_firstReferencer;
    source->m_firstReferencer = this;
    SetFlags(kReady);
    m_source = source;
    return true;
}

// ---------------------------------------------------------------------------
// Ready queue.

void PXAsset_QueueReady(tPXAsset* asset)
{
    if (!asset)
        return;
    // Flag and queue entry change under one lock, so ForgetReady finds both or neither.
    tPXMutexLock lock(ReadyMutex());
    asset->SetFlags(tPXAsset::kQueuedReady);
    ReadyQueue().push_back(asset);
}

void PXAsset_ForgetReady(tPXAsset* asset)
{
    tPXMutexLock lock(ReadyMutex());
    auto& q = ReadyQueue();
    q.erase(std::remove(q.begin(), q.end(), asset), q.end());
    asset->ClearFlags(tPXAsset::kQueuedReady);
}

// Returns true if the queue could be locked at least once, even if it was empty; false off the
// main thread or when the mutex was busy from the start.
bool PXAsset_FlushReadyQueue()
{
    if (!PXThread_IsMainThread())
        return false;
    // Each asset made ready is a hand-off from the loading thread, taken
    // through the gate.
    struct tTake {
        bool locked = false;
        tPXAsset* asset = nullptr;
    } t;
    // Captures nothing, so it converts to the plain function pointer a gate expects; its state
    // travels through the context pointer.
    const auto take = [](void* context) {
        auto* t = static_cast<tTake*>(context);
        if (!ReadyMutex().Lock(0))
            return false;
        t->locked = true;
        auto& q = ReadyQueue();
        if (q.empty()) {
            ReadyMutex().Unlock();
            return false;
        }
        t->asset = q.front();
        q.erase(q.begin());
        return true;  // taken with the mutex held
    };
    const tPXAssetReadyGate gate = g_readyGate.load();
    // Each successful take leaves the mutex locked through SetReady, and the body unlocks it once.
    // A take that finds the queue empty has already unlocked it.
    while (gate ? gate(take, &t) : take(&t)) {
        t.asset->ClearFlags(tPXAsset::kQueuedReady);
        t.asset->SetReady();
        ReadyMutex().Unlock();
    }
    return t.locked;
}

void PXAsset_SetReadyGate(tPXAssetReadyGate gate)
{
    g_readyGate.store(gate);
}

// ---------------------------------------------------------------------------
// Deferred release.

void tPXAsset::ReleaseDeferred()
{
    tPXMutexLock lock(SafeReleaseMutex());
    tDeferredLists& d = Deferred();
    if (!d.registered) {
        PXCallBack_Add(PXCallBack_FrameList, PXAsset_DeferredReleasePass, nullptr);
        d.registered = true;
    }
    SetFlags(kDeferred);
    // The list drained last: with index 0 the coming passes drain lists 0, 1 and 2, so the entry
    // goes into 2. It is never the list a running pass is draining.
    const int list = (d.index + 2) % 3;
    // Each call adds its own entry, so an asset deferred twice is released twice.
    d.held[this].push_back({list, d.lists[list].insert(d.lists[list].end(), this)});
}

void tPXAsset::CancelDeferredRelease()
{
    // Spares assets with nothing pending the mutex.
    if (!(GetFlags() & kDeferred))
        return;
    tPXMutexLock lock(SafeReleaseMutex());
    tDeferredLists& d = Deferred();
    auto it = d.held.find(this);
    if (it != d.held.end()) {
        for (const tDeferredLists::tEntry& e : it->second)
            d.lists[e.list].erase(e.at);
        d.held.erase(it);
    }
    ClearFlags(kDeferred);
}

int32_t PXAsset_DeferredReleasePass(void*, void*)
{
    tPXMutex& m = SafeReleaseMutex();
    m.Lock(1);
    tDeferredLists& d = Deferred();
    auto& list = d.lists[d.index];
    // Tested afresh each round, because the Release below can cancel other entries of this same
    // list.
    while (!list.empty()) {
        tPXAsset* asset = list.front();
        list.pop_front();
        // This list is the oldest, so its first entry is also the asset's
        // first. The flag stays while later lists still hold the asset, so
        // that a release to zero in between still takes those entries out.
        auto held = d.held.find(asset);
        held->second.pop_front();
        if (held->second.empty()) {
            d.held.erase(held);
            asset->ClearFlags(tPXAsset::kDeferred);
        }
        // Release takes the pool lock and may then take this mutex in CancelDeferredRelease;
        // holding it across the call would reverse that order and risk a deadlock.
        m.Unlock();
        asset->Release();
        m.Lock(1);
    }
    d.index = (d.index + 1) % 3;
    m.Unlock();
    return 0;
}

// Counts pending releases, not assets: one deferred twice counts as two.
int PXAsset_CountDeferred()
{
    tPXMutexLock lock(SafeReleaseMutex());
    size_t n = 0;
    for (auto& l : Deferred().lists)
        n += l.size();
    return int(n);
}
