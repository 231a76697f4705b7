#pragma once
// Asset groups (folders of the asset tree with 64 hash buckets), the asset
// iterator, asset blocks (the assets read from one file) and the small name
// index table.

#include "PXAsset.h"

#include <cstdint>

class tPXAssetGroup {
public:
    static constexpr int kBuckets = 64;

    // deletable: the group goes away when its last asset or sub-group goes.
    tPXAssetGroup(const tPXIndex& name, tPXAssetGroup* parent, bool deletable);
    ~tPXAssetGroup();
    tPXAssetGroup(const tPXAssetGroup&) = delete;
    tPXAssetGroup& operator=(const tPXAssetGroup&) = delete;

    tPXAssetGroup* FindChild(const tPXIndex& name);
    tPXAssetGroup* FindOrCreateChild(const tPXIndex& name, bool alwaysCreate);
    void AddAsset(tPXAsset* asset);
    // Adds a reference to the asset found.
    tPXAsset* FindAsset(const tPXIndex& name, uint32_t typeCode);
    void RemoveAsset(tPXAsset* asset, tPXAsset* nextInBucket);
    bool TryDelete();
    int32_t GetPath(char* buffer, int32_t size, tPXAssetGroup* base);
    uint32_t GetAssetsSize(bool recompute);
    uint32_t GetTotalSize(bool recompute);
    int CountChildren() const;

    const char* GetName() const { return m_name.text; }
    const tPXIndex& GetIndex() const { return m_name; }
    tPXAssetGroup* GetParent() const { return m_parent; }
    tPXAssetGroup* FirstChild() const { return m_firstChild; }
    tPXAssetGroup* NextSibling() const { return m_nextSibling; }
    int32_t AssetCount() const { return m_assetCount; }
    bool IsKept() const { return m_kept != 0; }
    void SetKept(int32_t kept) { m_kept = kept; }
    tPXAsset* Bucket(int i) const { return m_buckets[i]; }

private:
    friend class tPXAssetIterator;
    // Unlinks from the parent (cascading up through empty implicit
    // ancestors) and deletes this group.
    void UnlinkAndDelete();

    // Heads of the runs of equal names, in bucket order: finds and inserts
    // without walking a bucket.
    struct tNameIndex;
    tNameIndex* m_index = nullptr;
    int32_t m_assetCount = 0;
    uint32_t m_totalSize = 0;
    uint32_t m_assetsSize = 0;
    tPXIndex m_name;
    tPXAsset* m_buckets[kBuckets] = {};
    tPXAssetGroup* m_nextSibling = nullptr;
    tPXAssetGroup* m_prevSibling = nullptr;
    tPXAssetGroup* m_parent = nullptr;
    tPXAssetGroup* m_firstChild = nullptr;
    int32_t m_kept = 0;
};

// Walks the assets of a group, or of its sub-tree, optionally by type. The
// caller holds the pool lock (PXAssetPool_Lock) while it iterates when
// another thread may change the tree.
class tPXAssetIterator {
public:
    tPXAssetIterator(tPXAssetGroup* group, bool recursive);
    tPXAssetIterator(tPXAssetGroup* group, uint32_t typeCode, bool recursive);
    tPXAssetIterator(tPXAssetGroup* group, const uint32_t* codes, int count, bool recursive);
    // The current asset (null at the end); moves to the next match.
    tPXAsset* Next();
    void Rewind();

private:
    bool Matches(tPXAsset* asset);
    void Advance();

    tPXAssetGroup* m_start;
    tPXAsset* m_current = nullptr;
    uint32_t m_codes[4] = {};
    int m_codeCount = 0;
    int m_bucket = 0;
    bool m_recursive;
    tPXAssetGroup* m_group = nullptr;
};

template <class T>
class tPXTypedAssetIterator : public tPXAssetIterator {
public:
    tPXTypedAssetIterator(tPXAssetGroup* group, bool recursive) : tPXAssetIterator(group, T::TypeCode, recursive) {}
    T* Next() { return static_cast<T*>(tPXAssetIterator::Next()); }
};

// The assets read from one file. Owns one reference to each asset in it.
class tPXAssetBlock {
public:
    tPXAssetBlock() = default;
    ~tPXAssetBlock() { Clear(); }
    tPXAssetBlock(const tPXAssetBlock&) = delete;
    tPXAssetBlock& operator=(const tPXAssetBlock&) = delete;

    bool Reset(int32_t capacity, tPXAssetGroup* group, const char* fileName, uint32_t growth);
    bool Resize(int32_t capacity);
    bool Add(tPXAsset* asset);
    bool AppendTo(tPXAssetBlock& other);
    tPXAsset* GetAsset(int32_t index) const;
    int32_t CountAssets(uint32_t typeCode) const;
    bool AllReady() const;
    void ReleaseAll();
    void ReleaseAllDeferred();
    void Clear();

    int32_t Used() const { return int32_t(m_end - m_first); }
    int32_t Capacity() const { return m_capacity; }
    tPXAssetGroup* Group() const { return m_group; }
    const char* Name() const { return m_name; }

private:
    friend bool PXAssetPool_ReadFile(const char*, tPXAssetBlock*);
    int32_t m_capacity = 0;
    tPXAssetGroup* m_group = nullptr;
    char* m_name = nullptr;
    tPXAsset** m_first = nullptr;
    tPXAsset** m_end = nullptr;
    uint32_t m_growth = 0;
};

// Maps names to values; animation groups use it.
class tPXIndexTable {
public:
    static tPXIndexTable* Create(int32_t capacity);
    static void Destroy(tPXIndexTable* table);
    static uint32_t Hash(const char* name, uint16_t* length);
    // The name's value (an existing entry keeps its value); null when full.
    void* Add(const char* name, void* value);
    // Compares text (without case) even for a single entry of the hash.
    void* Find(const char* name) const;
    int32_t Count() const { return m_count; }

private:
    struct tEntry {
        const char* text;
        uint16_t length;
        uint32_t hash;
        void* value;
    };
    tPXIndexTable() = default;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    tEntry** m_entries = nullptr;
};
