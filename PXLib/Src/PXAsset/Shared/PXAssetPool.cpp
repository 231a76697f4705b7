// Asset names, paths, the per-thread current group and the pool operations.

#include "PXAssetPool_Internal.h"

#include "PXAssetGroup.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads one path component into a name record. Returns false when the rest
// of the path is to be ignored (a component of 31 characters was cut).
// *separator receives the character that ended the component (0 at the end).
bool ReadComponent(const char*& p, tPXIndex& out, char* separator)
{
    // The text is never terminated explicitly: the fresh record supplies the zeros behind it,
    // which Compare also needs.
    out = tPXIndex();
    uint32_t h = 0;
    uint32_t count = 0;
    bool goOn = true;
    while (*p && *p != '/' && *p != '\\') {
        // Tested only when a further character follows, so a component of exactly 31 characters is
        // still whole and the path goes on after it. The limit leaves room for the zero.
        if (count == 31) {
            ++p;  // consumed and dropped; the rest of the string is ignored
            goOn = false;
            break;
        }
        char c = *p++;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        out.text[count++] = c;
        // Rotates by 5 bits and mixes in the lower-case character, with the length added at the
        // end. "ab" goes 0x61, 0xC42 and ends as 0xC40. The signed cast gives bytes above 127 the
        // same hash whether char is signed or not.
        h = (h >> 27) ^ (h << 5) ^ uint32_t(int32_t(int8_t(c)));
    }
    out.hash = h ^ count;
    if (!goOn) {
        *separator = 0;
        return false;
    }
    *separator = *p;
    if (*p)
        ++p;
    return true;
}

int32_t LoadWord(const void* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Every live thread's current-group slot, so that deleting a group can reset
// the slots of other threads that point at it.
struct tThreadSlot;
std::vector<tThreadSlot*>& Slots()
{
    static auto* slots = new std::vector<tThreadSlot*>;  // lives to process exit
    return *slots;
}

// One per thread. Only its own thread registers it, so the flag can be tested before taking the
// lock; current may also be changed by another thread through PXAsset_ForgetGroup.
struct tThreadSlot {
    tPXAssetGroup* current = nullptr;
    bool registered = false;
    void Register()
    {
        if (!registered) {
            PXAssetPool_Lock();
            Slots().push_back(this);
            registered = true;
            PXAssetPool_Unlock();
        }
    }
    // Leaves the list before the thread's storage goes, or PXAsset_ForgetGroup would later access
    // a dead slot.
    ~tThreadSlot()
    {
        if (registered) {
            PXAssetPool_Lock();
            auto& s = Slots();
            s.erase(std::remove(s.begin(), s.end(), this), s.end());
            PXAssetPool_Unlock();
        }
    }
};

thread_local tThreadSlot t_slot;

// A second starting group for PXAssetPool_GetAsset. It is not owned, and PXAsset_ForgetGroup
// clears it when the group is deleted.
tPXAssetGroup* g_fallback = nullptr;
uint32_t g_cloneCounter = 0;
tPXAsset::tType* g_types = nullptr;

}  // namespace

// ---------------------------------------------------------------------------

void tPXIndex::Set(const char* name)
{
    *this = tPXIndex();
    // Only the last component of a path is kept: "a/b/c" stores "c", while "a/" stores an empty
    // name because nothing follows the separator.
    if (!name)
        return;
    const char* p = name;
    tPXIndex rec;
    char sep = 0;
    for (;;) {
        const bool goOn = ReadComponent(p, rec, &sep);
        *this = rec;
        if (!goOn || sep == 0)
            break;
    }
}

// Gives a fixed order, not an alphabetical one: signed hash first, then the text as signed words
// in host byte order. The bucket lists depend on it, so changing it here means changing tNameIndex
// too.
int tPXIndex::Compare(const tPXIndex& a, const tPXIndex& b)
{
    const int32_t ha = int32_t(a.hash), hb = int32_t(b.hash);
    if (ha != hb)
        return ha < hb ? -1 : 1;
    // Equal hashes, zero or not, still compare the text.
    for (int i = 0; i < 8; ++i) {
        const int32_t wa = LoadWord(a.text + 4 * i), wb = LoadWord(b.text + 4 * i);
        if (wa != wb)
            return wa < wb ? -1 : 1;
        // Both words are equal and zero, so both texts have ended and the rest need not be read.
        if (wa == 0)
            return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------

tPXMutex& PXAsset_PoolMutex()
{
    static tPXMutex* mutex = new tPXMutex("AssetPoolMutex");  // type records unregister at exit
    return *mutex;
}

void PXAssetPool_Lock()
{
    // The lock is taken again by a thread that already holds it, for instance when
    // PXAssetPool_EnterGroup calls PXAssetPool_FindGroup, so the mutex has to allow nesting.
    PXAsset_PoolMutex().Lock(1);
}

void PXAssetPool_Unlock()
{
    PXAsset_PoolMutex().Unlock();
}

tPXAssetGroup* PXAssetPool_GetRoot()
{
    // Made on first use. Having no parent, the root is passed over by both TryDelete and the
    // automatic deletion.
    static tPXAssetGroup* root = [] {
        tPXIndex name;
        name.Set("//");
        return new tPXAssetGroup(name, nullptr, false);
    }();
    return root;
}

tPXAssetGroup* PXAsset_CurrentOrRoot()
{
    t_slot.Register();
    if (!t_slot.current)
        t_slot.current = PXAssetPool_GetRoot();
    return t_slot.current;
}

void PXAsset_SetCurrentRaw(tPXAssetGroup* group)
{
    t_slot.Register();
    t_slot.current = group;
}

// Called by UnlinkAndDelete just before the group is freed. Threads that had it as current group
// continue at the root.
void PXAsset_ForgetGroup(tPXAssetGroup* group)
{
    // Caller holds the pool lock.
    for (tThreadSlot* s : Slots())
        if (s->current == group)
            s->current = PXAssetPool_GetRoot();
    if (g_fallback == group)
        g_fallback = nullptr;
}

// Walks all components but the last and returns the group reached, with the last one in *last for
// the caller to treat as an asset or group name. "a/b/c" gives group b inside a, and "c". Null
// means that a step failed; with create, missing groups are made on the way.
tPXAssetGroup* PXAsset_Resolve(const char* path, tPXAssetGroup* start, bool create, tPXIndex* last)
{
    tPXAssetGroup* group = start;
    const char* p = path ? path : "";
    tPXIndex rec;
    char sep = 0;
    for (bool first = true;; first = false) {
        const bool goOn = ReadComponent(p, rec, &sep);
        if (!goOn || sep == 0)
            break;  // rec is the last component
        if (rec.text[0] == 0) {
            // A double separator jumps to the root; a single leading one is
            // ignored. A path that failed stays failed.
            if (group && (!first || *p == '/' || *p == '\\'))
                group = PXAssetPool_GetRoot();
            continue;
        }
        if (!group)
            continue;  // keep reading so that the last component is known
        const size_t len = std::strlen(rec.text);
        if (rec.text[0] == '.') {
            // A single dot, or a dot with one other character, stays in the group. Two dots go to
            // the parent, which is null above the root and so fails the path. Longer names
            // starting with a dot fail as well. A last component without a separator behind it
            // never gets here, so ".." alone is left in *last.
            if (len == 1 || (len == 2 && rec.text[1] != '.'))
                continue;
            if (len == 2) {
                group = group->GetParent();
                continue;
            }
            group = nullptr;
            continue;
        }
        tPXAssetGroup* child = group->FindChild(rec);
        if (!child && create)
            child = group->FindOrCreateChild(rec, false);
        group = child;
    }
    *last = rec;
    return group;
}

// ---------------------------------------------------------------------------

tPXAsset::tType::tType(uint32_t code, const char* name) : m_code(code), m_name(name) {}

tPXAsset::tType::~tType()
{
    // Leaves the global list first, so Find can no longer return this type while its chunk types
    // are being deleted.
    PXAssetPool_UnregisterType(this);
    while (m_firstChunkType) {
        tChunk::tType* next = m_firstChunkType->m_next;
        delete m_firstChunkType;
        m_firstChunkType = next;
    }
}

tPXAsset::tType* tPXAsset::tType::Find(uint32_t code)
{
    PoolLock lock;
    for (tType* t = g_types; t; t = t->m_next)
        if (t->m_code == code)
            return t;
    return nullptr;
}

// The type takes ownership and deletes the chunk type in its destructor, so it must come from new
// and be added to one type only. The newest of equal codes is found first.
void tPXAsset::tType::AddChunkType(tChunk::tType* chunkType)
{
    chunkType->m_next = m_firstChunkType;
    m_firstChunkType = chunkType;
}

tPXAsset::tChunk::tType* tPXAsset::tType::FindChunkType(uint32_t code) const
{
    for (tChunk::tType* t = m_firstChunkType; t; t = t->m_next)
        if (t->m_code == code)
            return t;
    return nullptr;
}

// Returns null if the type was added and the type itself if it was already listed. New types go to
// the front, so Find returns the latest registered of equal codes.
tPXAsset::tType* PXAssetPool_RegisterType(tPXAsset::tType* type)
{
    PoolLock lock;
    PXAsset_CurrentOrRoot();
    for (tPXAsset::tType* t = g_types; t; t = t->m_next)
        if (t == type)
            return t;
    type->m_next = g_types;
    g_types = type;
    return nullptr;
}

void PXAssetPool_UnregisterType(tPXAsset::tType* type)
{
    PoolLock lock;
    // Walks the links rather than the records, so the head of the list needs no special case. A
    // type that is not listed is ignored.
    for (tPXAsset::tType** at = &g_types; *at; at = &(*at)->m_next) {
        if (*at == type) {
            *at = type->m_next;
            type->m_next = nullptr;
            return;
        }
    }
}

// ---------------------------------------------------------------------------

static tPXAsset* GetAssetOnce(const char* path, uint32_t typeCode, bool create)
{
    tPXAssetGroup* saved = PXAsset_CurrentOrRoot();
    tPXIndex last;
    tPXAssetGroup* group = PXAsset_Resolve(path, saved, create, &last);
    if (!group)
        return nullptr;
    // Create runs with the target as current group, so relative paths used inside it start there.
    // The caller's group is put back below.
    PXAsset_SetCurrentRaw(group);
    tPXAsset* asset = group->FindAsset(last, typeCode);
    if (!asset && create) {
        tPXAsset::tType* type = tPXAsset::tType::Find(typeCode);
        if (type) {
            asset = type->Create(last.text);
            if (asset) {
                // Create may have made assets of its own; the group stays ours.
                group->AddAsset(asset);
                // Matches the reference FindAsset adds, so the caller owes one release whether the
                // asset was found or made.
                asset->AddRef();
            }
        }
    }
    PXAsset_SetCurrentRaw(saved);
    return asset;
}

tPXAsset* PXAssetPool_GetAsset(const char* path, uint32_t typeCode, bool create)
{
    PoolLock lock;
    tPXAsset* asset = GetAssetOnce(path, typeCode, create);
    if (asset)
        return asset;
    tPXAssetGroup* current = PXAsset_CurrentOrRoot();
    // Tries the same path again from the fallback group, and only when the first attempt gave
    // nothing. With create set, that means the asset could not be made from the current group
    // either.
    if (g_fallback && g_fallback != current) {
        PXAsset_SetCurrentRaw(g_fallback);
        asset = GetAssetOnce(path, typeCode, create);
        PXAsset_SetCurrentRaw(current);
    }
    return asset;
}

tPXAssetGroup* PXAssetPool_FindGroup(const char* path)
{
    PoolLock lock;
    tPXIndex last;
    tPXAssetGroup* group = PXAsset_Resolve(path, PXAsset_CurrentOrRoot(), false, &last);
    // An empty last component means the path ended in a separator and the group is already
    // reached, so "a/b" and "a/b/" give the same group. A null path gives the current one.
    if (group && last.text[0])
        group = group->FindChild(last);
    return group;
}

bool PXAssetPool_EnterGroup(const char* path)
{
    PoolLock lock;
    tPXAssetGroup* group = PXAssetPool_FindGroup(path);
    if (!group)
        return false;
    PXAsset_SetCurrentRaw(group);
    return true;
}

tPXAssetGroup* PXAssetPool_CreateGroup(const char* path, bool makeCurrent)
{
    PoolLock lock;
    tPXIndex last;
    tPXAssetGroup* group = PXAsset_Resolve(path, PXAsset_CurrentOrRoot(), true, &last);
    if (group && last.text[0])
        group = group->FindOrCreateChild(last, false);
    if (!group)
        return nullptr;
    // Keeps a group that was asked for by name alive while it is empty, until TryDelete withdraws
    // the keep.
    if (group != PXAssetPool_GetRoot())
        group->SetKept(1);
    if (makeCurrent)
        PXAsset_SetCurrentRaw(group);
    return group;
}

bool PXAssetPool_DeleteGroup(const char* path)
{
    PoolLock lock;
    tPXAssetGroup* group = PXAssetPool_FindGroup(path);
    return group && group->TryDelete();
}

tPXAssetGroup* PXAssetPool_GetCurrentGroup()
{
    // Returns the raw slot, which is null until this thread has used the pool;
    // PXAsset_CurrentOrRoot would fill in the root.
    return t_slot.current;
}

bool PXAssetPool_SetCurrentGroup(tPXAssetGroup* group)
{
    if (!group)
        return false;
    PoolLock lock;
    PXAsset_SetCurrentRaw(group);
    return true;
}

void PXAssetPool_SetFallbackGroup(tPXAssetGroup* group)
{
    PoolLock lock;
    g_fallback = group;
}

tPXAssetGroup* PXAssetPool_GetFallbackGroup()
{
    PoolLock lock;
    return g_fallback;
}

bool PXAssetPool_AddToGroup(tPXAsset* asset, const char* path)
{
    if (!asset)
        return false;
    PoolLock lock;
    tPXAssetGroup* group = PXAsset_CurrentOrRoot();
    if (path) {
        tPXIndex last;
        // Only the group part of the path counts and the last component is ignored: "a/b" puts the
        // asset into a under its own name, "a/b/" puts it into b.
        group = PXAsset_Resolve(path, group, true, &last);
    }
    if (!group)
        return false;
    group->AddAsset(asset);
    return true;
}

// Gets or creates an asset of the given name and makes it refer to the source. An existing asset
// of that name and type is taken and pointed at the source. The result carries a reference for the
// caller.
tPXAsset* PXAssetPool_CloneAsset(const char* name, uint32_t typeCode, tPXAsset* source, uint32_t parameter)
{
    if (!source)
        return nullptr;
    tPXAssetReferenceable* src = source->GetReferenceable();
    if (!src)
        return nullptr;
    char made[32];
    PoolLock lock;
    if (!name) {
        // At most 21 characters, the '^' and 8 hex digits make 30, within the 31 a component may
        // have. A source named "tree" first gives "tree^0" if the counter is at 0.
        std::snprintf(made, sizeof made, "%.21s^%x", source->GetName(), g_cloneCounter++);
        name = made;
    }
    tPXAsset* asset = PXAssetPool_GetAsset(name, typeCode, true);
    if (!asset)
        return nullptr;
    tPXAssetReferenceable* ref = asset->GetReferenceable();
    if (!ref || !ref->SetReference(src, parameter)) {
        // Gives back the reference from PXAssetPool_GetAsset, as the caller receives nothing.
        asset->Release();
        return nullptr;
    }
    return asset;
}

// Writes the name itself if it is free, or else a numbered variant. The name is not reserved: a
// caller that needs it to stay free until the asset exists must hold the pool lock around both
// steps.
const char* PXAssetPool_MakeUniqueName(const tPXIndex& name, uint32_t typeCode, char* out, size_t outSize,
                                       bool (*reusable)(tPXAsset* asset, void* user), void* user)
{
    if (!out || outSize == 0)
        return out;
    PoolLock lock;
    char stem[32];
    std::snprintf(stem, sizeof stem, "%s", name.text);
    // A name is taken unless its asset may be used again.
    const auto taken = [&](const char* candidate) {
        tPXAsset* a = PXAssetPool_GetAsset(candidate, typeCode, false);
        if (!a)
            return false;
        const bool again = reusable && reusable(a, user);
        // Undoes the reference that the lookup added, so probing leaves the counts unchanged.
        a->DropRef();
        return !again;
    };
    if (!taken(stem)) {
        std::snprintf(out, outSize, "%s", stem);
        return out;
    }
    size_t len = std::strlen(stem);
    // Drops a trailing number so that counting starts over: if "box7" is taken, "box2" is tried
    // next, then "box3".
    while (len && stem[len - 1] >= '0' && stem[len - 1] <= '9')
        stem[--len] = 0;
    char candidate[40];
    for (uint32_t n = 2;; ++n) {
        int written = std::snprintf(candidate, sizeof candidate, "%s%u", stem, n);
        // Shortens the stem until the candidate fits 31 characters, since a longer one would be
        // cut by ReadComponent and lose its number. A stem of 31 characters loses one to make room
        // for the "2".
        while (written >= 32 && len > 0) {
            stem[--len] = 0;
            written = std::snprintf(candidate, sizeof candidate, "%s%u", stem, n);
        }
        if (!taken(candidate))
            break;
    }
    std::snprintf(out, outSize, "%s", candidate);
    return out;
}
