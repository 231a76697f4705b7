#pragma once
// The asset system: named, typed, reference-counted resources kept in a tree
// of groups, loaded from asset files and handed from the loading thread to
// the main thread through the ready queue.
//
// Locking: one recursive pool mutex guards the tree (groups, bucket chains,
// the type registry, clone naming and the current-group slots of all
// threads). Reference counts and flags are atomics; an asset's chunk list
// belongs to the one thread that loads or uses it. Lock order:
// pool -> "AssetSafeReleaseMutex" / "AssetMutex".

#include <atomic>
#include <cstddef>
#include <cstdint>

class tPXFileReader;
class tPXAssetGroup;
class tPXAssetReferenceable;
class tPXAssetEx;
class tPXAssetBlock;

// Four-character code, first character in the high byte.
constexpr uint32_t PXAsset_Code(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// The name record of an asset or a group: a hash and up to 31 lower-case
// characters, the rest zero.
struct tPXIndex {
    uint32_t hash = 0;
    char text[32] = {};

    // Keeps the last path component only.
    void Set(const char* name);
    // -1, 0 or 1: nine signed words in memory order, hash first. Records
    // whose hash is 0 still compare their text.
    static int Compare(const tPXIndex& a, const tPXIndex& b);
    bool operator==(const tPXIndex& o) const { return Compare(*this, o) == 0; }
};
static_assert(sizeof(tPXIndex) == 36);

class tPXAsset {
public:
    class tChunk;

    // A typed, keyed piece of an asset's data.
    class tChunk {
    public:
        class tType {
        public:
            tType(uint32_t code, const char* name) : m_code(code), m_name(name) {}
            virtual ~tType() = default;
            virtual tChunk* Create(uint32_t key, tPXAsset* owner) = 0;
            uint32_t m_code;
            const char* m_name;
            tType* m_next = nullptr;
        };

        enum : uint16_t { kStale = 0x01, kLinkedToSource = 0x04 };

        tChunk(uint32_t key, tPXAsset* owner) : m_owner(owner), m_key(key) {}
        virtual ~tChunk() = default;
        tChunk(const tChunk&) = delete;
        tChunk& operator=(const tChunk&) = delete;

        virtual int32_t Query(int32_t, int32_t) { return 0; }
        virtual void DebugDraw(const void*) {}
        virtual void DebugMenu(void*) {}
        virtual uint32_t GetMemorySize() { return 0; }
        // 0 refuses; bits 0+1 both set: the target gets its own chunk;
        // 7 additionally shares this chunk's data.
        virtual uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter)
        {
            (void)target, (void)source, (void)parameter;
            return 0;
        }
        virtual bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk)
        {
            (void)target, (void)parameter, (void)targetChunk;
            return true;
        }
        virtual void FreeData() {}
        virtual tType* GetType() = 0;
        virtual bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) = 0;
        virtual void Hook() {}

        void Reset();
        bool DeleteIfUnshared();

        tPXAsset* m_owner;
        uint32_t m_key;
        tChunk* m_next = nullptr;
        tChunk* m_firstSharer = nullptr;
        tChunk* m_nextSharer = nullptr;
        tChunk* m_source = nullptr;
        uint16_t m_flags = 0;
    };

    // An asset type: a code, a name, the chunk types it accepts and a
    // factory. Static records, linked into the registry by
    // PXAssetPool_RegisterType.
    class tType {
    public:
        tType(uint32_t code, const char* name);
        virtual ~tType();
        tType(const tType&) = delete;
        tType& operator=(const tType&) = delete;
        virtual tPXAsset* Create(const char* name) = 0;

        // Newest registration with that code, or null.
        static tType* Find(uint32_t code);
        // Links a chunk type at the head of the accepted list (takes it over).
        void AddChunkType(tChunk::tType* chunkType);
        tChunk::tType* FindChunkType(uint32_t code) const;

        uint32_t m_code;
        const char* m_name;
        tChunk::tType* m_firstChunkType = nullptr;
        tType* m_next = nullptr;
    };

    enum : uint8_t {
        kReady = 0x02,
        kReleased = 0x08,
        kPrivateClone = 0x10,
        kKeptLoaded = 0x20,
        kDeferred = 0x40,
        kQueuedReady = 0x80,  // in the ready queue (cleared by the flush)
    };

    explicit tPXAsset(const char* name);
    tPXAsset(const tPXAsset&) = delete;
    tPXAsset& operator=(const tPXAsset&) = delete;

    virtual void* GetWorldNode() { return nullptr; }
    virtual void Notify() {}
    virtual tPXAssetEx* GetAssetEx() { return nullptr; }
    virtual tPXAssetReferenceable* GetReferenceable() { return nullptr; }
    virtual int32_t FindByName(const char*) { return -1; }
    virtual void DebugDump(int32_t x, int32_t y)
    {
        (void)x, (void)y;
    }
    virtual void DebugMenu(void*) {}
    virtual void FreeData() {}
    virtual uint32_t GetObjectSize() { return 0; }
    virtual bool Load(tPXFileReader& reader, uint32_t size, uint32_t version)
    {
        (void)reader, (void)size, (void)version;
        return true;
    }
    // False asks for SetReady later, on the main thread.
    virtual bool PostLoad(bool failed)
    {
        (void)failed;
        return true;
    }
    // Runs under "AssetMutex" when called by the ready-queue flush: it must
    // not take the pool lock.
    virtual void SetReady() { SetFlags(kReady); }
    virtual tType* GetType() = 0;
    virtual ~tPXAsset();
    virtual bool TryRelease(tChunk* chunk);
    virtual void Unload();

    const char* GetName() const { return m_name.text; }
    const tPXIndex& GetIndex() const { return m_name; }
    tPXAssetGroup* GetGroup() const { return m_group; }
    uint32_t GetTypeCode() { return GetType()->m_code; }
    int32_t GetPath(char* buffer, int32_t size, tPXAssetGroup* base);

    tPXAsset* AddRef()
    {
        m_refCount.fetch_add(1);
        return this;
    }
    bool Release();
    bool DropRef();
    void ReleaseDeferred();
    void CancelDeferredRelease();
    tPXAsset* CloneSelf(const char* name, uint32_t parameter);

    int32_t GetRefCount() const { return m_refCount.load(); }
    uint8_t GetFlags() const { return m_flags.load(); }
    void SetFlags(uint8_t bits) { m_flags.fetch_or(bits); }
    void ClearFlags(uint8_t bits) { m_flags.fetch_and(uint8_t(~bits)); }
    bool IsReady() const { return (m_flags.load() & kReady) != 0; }

    // Chunks.
    tChunk* FindChunk(uint32_t key, uint32_t code, bool create);
    tChunk* CreateChunk(uint32_t code, uint32_t key);
    void MarkChunksStale();
    void PurgeStaleChunks();
    void DeleteChunk(tChunk* chunk);
    tChunk* FirstChunk() const { return m_firstChunk; }
    int CountChunks() const;

protected:
    // The tPXAsset form of TryRelease, steps 2 to 4.
    bool ReleaseChunksAndDestroy(tChunk* chunk);

private:
    friend class tPXAssetGroup;
    friend class tPXAssetIterator;
    friend class tPXAssetReferenceable;
    void AppendChunk(tChunk* chunk);
    void RebuildTail();

    tPXAssetGroup* m_group = nullptr;
    tPXAsset* m_prevInBucket = nullptr;
    tPXAsset* m_nextInBucket = nullptr;
    tPXIndex m_name;
    tChunk* m_firstChunk = nullptr;
    tChunk* m_lastChunk = nullptr;
    // 32 bits in memory: 16 bits would wrap with many holders.
    std::atomic<int32_t> m_refCount{0};
    std::atomic<uint8_t> m_flags{0};
    // Set while TryRelease walks the chunks: a chunk reset can call back into
    // this asset's release through its sources.
    bool m_releasing = false;
};

// An asset that can be made from another (a clone sharing or copying the
// source's chunks).
class tPXAssetReferenceable : public tPXAsset {
public:
    explicit tPXAssetReferenceable(const char* name) : tPXAsset(name) {}
    tPXAssetReferenceable* GetReferenceable() override { return this; }
    ~tPXAssetReferenceable() override;
    bool TryRelease(tChunk* chunk) override;
    void Unload() override;
    virtual bool CanReference(tPXAssetReferenceable* source, uint32_t parameter)
    {
        (void)source, (void)parameter;
        return false;
    }
    virtual bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed)
    {
        (void)source, (void)parameter;
        return !failed;
    }
    virtual bool ReadReference(tPXFileReader& reader, uint32_t version)
    {
        (void)reader, (void)version;
        return true;
    }

    bool SetReference(tPXAssetReferenceable* source, uint32_t parameter);
    tPXAssetReferenceable* GetSource() const { return m_source; }
    tPXAssetReferenceable* FirstReferencer() const { return m_firstReferencer; }
    // The next asset made from the same source.
    tPXAssetReferenceable* NextReferencer() const { return m_nextReferencer; }
    uint8_t GetReferenceParameter() const { return m_parameter; }

private:
    uint8_t m_parameter = 0;
    tPXAssetReferenceable* m_firstReferencer = nullptr;
    tPXAssetReferenceable* m_nextReferencer = nullptr;
    tPXAssetReferenceable* m_source = nullptr;
};

// Iterates the chunks of an asset, all or those of one code.
class tPXChunkIterator {
public:
    tPXChunkIterator(tPXAsset* asset, uint32_t code) : m_next(asset ? asset->FirstChunk() : nullptr), m_code(code) {}
    tPXAsset::tChunk* Next();

private:
    tPXAsset::tChunk* m_next;
    uint32_t m_code;
};

// Ready queue and deferred release.
void PXAsset_QueueReady(tPXAsset* asset);
bool PXAsset_FlushReadyQueue();
// The gate each asset made ready passes: it calls `take`, which makes one
// queued asset ready, and says whether it did. Remote playback installs one
// so that a played-back run makes assets ready on the recorded frames; null
// calls `take` directly.
using tPXAssetReadyGate = bool (*)(bool (*take)(void* context), void* context);
void PXAsset_SetReadyGate(tPXAssetReadyGate gate);
// The per-frame deferred-release pass (registered on PXCallBack_FrameList on
// first use; tests may call it directly).
int32_t PXAsset_DeferredReleasePass(void* argument, void* userData);
// Assets queued for deferred release (tests and debug views).
int PXAsset_CountDeferred();

// ---------------------------------------------------------------------------
// The asset pool.

tPXAsset* PXAssetPool_GetAsset(const char* path, uint32_t typeCode, bool create);
tPXAssetGroup* PXAssetPool_FindGroup(const char* path);
bool PXAssetPool_EnterGroup(const char* path);
tPXAssetGroup* PXAssetPool_CreateGroup(const char* path, bool makeCurrent);
bool PXAssetPool_DeleteGroup(const char* path);
tPXAssetGroup* PXAssetPool_GetCurrentGroup();
bool PXAssetPool_SetCurrentGroup(tPXAssetGroup* group);
void PXAssetPool_SetFallbackGroup(tPXAssetGroup* group);
tPXAssetGroup* PXAssetPool_GetFallbackGroup();
// False (and the asset added nowhere) when the path does not resolve.
bool PXAssetPool_AddToGroup(tPXAsset* asset, const char* path);
// The type record of a chunk class constructed from its key and asset.
template <class T>
class tPXChunkTypeOf : public tPXAsset::tChunk::tType {
public:
    using tPXAsset::tChunk::tType::tType;
    tPXAsset::tChunk* Create(uint32_t key, tPXAsset* owner) override { return new T(key, owner); }
};

tPXAsset::tType* PXAssetPool_RegisterType(tPXAsset::tType* type);
// Takes a registered record out of the registry (tests).
void PXAssetPool_UnregisterType(tPXAsset::tType* type);
tPXAsset* PXAssetPool_CloneAsset(const char* name, uint32_t typeCode, tPXAsset* source, uint32_t parameter);
// Writes into the caller's buffer (at least 32 bytes) and returns it. With
// `reusable`, a name whose asset it accepts counts as free.
const char* PXAssetPool_MakeUniqueName(const tPXIndex& name, uint32_t typeCode, char* out, size_t outSize,
                                       bool (*reusable)(tPXAsset* asset, void* user) = nullptr,
                                       void* user = nullptr);
tPXAssetGroup* PXAssetPool_GetRoot();
void PXAssetPool_SetPreload(int on);
bool PXAssetPool_LoadFile(const char* name, tPXAssetBlock* block, int flag);
bool PXAssetPool_ReadFile(const char* name, tPXAssetBlock* block);
// The reason the last read on this thread failed ("" after a success).
const char* PXAssetPool_GetLastError();

// The pool's lock, for callers that walk the tree (iterators, debug views).
void PXAssetPool_Lock();
void PXAssetPool_Unlock();
