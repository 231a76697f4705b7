#pragma once
// Address registry of blocks that live outside the arena (ByPass blocks, and
// every block when the heap runs on malloc). It answers "is this ours"
// without reading memory in front of a foreign pointer. Its storage comes
// from the C runtime so it never recurses into the heap. Not locked: the
// owning heap holds its mutex around every call.

#include <cstddef>
#include <cstdint>

struct tVRMem_RegistryEntry {
    uintptr_t key;  // data address; 0 empty, 1 removed
    void* header;
    size_t size;
    const char* file;
    int32_t line;
    uint32_t flags;
};

class tVRMem_Registry {
public:
    tVRMem_Registry() = default;
    ~tVRMem_Registry();
    tVRMem_Registry(const tVRMem_Registry&) = delete;
    tVRMem_Registry& operator=(const tVRMem_Registry&) = delete;
    tVRMem_RegistryEntry* Find(const void* data) const;
    // False when the table cannot grow.
    bool Insert(const tVRMem_RegistryEntry& entry);
    void Remove(tVRMem_RegistryEntry* entry);
    size_t Count() const { return m_count; }
    template <class F>
    void ForEach(F f) const
    {
        for (size_t i = 0; i < m_capacity; ++i)
            if (m_slots[i].key > 1)
                f(m_slots[i]);
    }

private:
    bool Grow();
    tVRMem_RegistryEntry* m_slots = nullptr;
    size_t m_capacity = 0;  // a power of two
    size_t m_count = 0;
    size_t m_used = 0;  // live plus removed
};
