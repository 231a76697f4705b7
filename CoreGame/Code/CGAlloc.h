#pragma once
// The allocators of the framework: every container takes its elements and
// nodes from the engine heap under the component system's tag, and entities'
// components and control items are built there with the component flags.

#include "VRMem.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <new>
#include <utility>

template <class T>
using tCGComponentAlloc = tComponentAllocator<T>;

template <class T>
using tCGList = std::list<T, tCGComponentAlloc<T>>;

template <class K, class V>
using tCGMap = std::map<K, V, std::less<K>, tCGComponentAlloc<std::pair<const K, V>>>;

// Heap flags of component allocations: Normal memory, never changes.
uint32_t CGComponent_GetHeapFlags();

// Builds a T on the engine heap with the component flags; null when the heap
// has no room. Delete it with plain delete.
template <class T, class... A>
T* CGComponent_New(A&&... args)
{
    void* memory = VRMem_NewTracked(sizeof(T), CGComponent_GetHeapFlags(), __LINE__, __FILE__);
    if (!memory)
        return nullptr;
    return ::new (memory) T(std::forward<A>(args)...);
}
