/*
 * An open-addressed hash table with linear probing, keyed by block address. Insert rebuilds it
 * through Grow before more than half of the slots have been used, so the probe in Find always
 * reaches an empty slot.
 */
#include "VRMemRegistry.h"

#include <cstdlib>

namespace {
size_t Hash(uintptr_t key)
{
    key >>= 4;
    key *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(key ^ (key >> 29));
}
}  // namespace

tVRMem_Registry::~tVRMem_Registry() { std::free(m_slots); }

tVRMem_RegistryEntry* tVRMem_Registry::Find(const void* data) const
{
    const auto key = reinterpret_cast<uintptr_t>(data);
    if (!m_capacity || key <= 1)
        return nullptr;
    const size_t mask = m_capacity - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
        if (m_slots[i].key == key)
            return &m_slots[i];
        if (m_slots[i].key == 0)
            return nullptr;
    }
}

bool tVRMem_Registry::Grow()
{
    // Doubles only when more than a quarter is live; otherwise a rebuild at the same size just
    // clears removed slots. With 512 of 1024 slots used, 300 live entries give 2048 and 200 keep
    // 1024.
    const size_t capacity = m_capacity ? (m_count * 4 > m_capacity ? m_capacity * 2 : m_capacity) : 1024;
    auto* slots = static_cast<tVRMem_RegistryEntry*>(std::calloc(capacity, sizeof(tVRMem_RegistryEntry)));
    if (!slots)
        return false;
    tVRMem_RegistryEntry* old = m_slots;
    const size_t oldCapacity = m_capacity;
    m_slots = slots;
    m_capacity = capacity;
    m_count = m_used = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
        if (old[i].key > 1)
            Insert(old[i]);
    std::free(old);
    return true;
}

bool tVRMem_Registry::Insert(const tVRMem_RegistryEntry& entry)
{
    if ((m_used + 1) * 2 > m_capacity && !Grow())
        return false;
    const size_t mask = m_capacity - 1;
    size_t i = Hash(entry.key) & mask;
    // Removed slots are reused. No equal key is looked for, so an address must not be inserted
    // twice.
    while (m_slots[i].key > 1)
        i = (i + 1) & mask;
    if (m_slots[i].key == 0)
        ++m_used;
    m_slots[i] = entry;
    ++m_count;
    return true;
}

void tVRMem_Registry::Remove(tVRMem_RegistryEntry* entry)
{
    // Key 0 here would hide entries that had probed past this slot.
    entry->key = 1;
    --m_count;
}
