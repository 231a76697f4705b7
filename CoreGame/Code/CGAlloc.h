#pragma once
// The allocator every framework container takes its nodes from. Kept behind
// this one header so the whole framework moves to the engine heap's component
// allocator by changing the alias below, nothing else.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <utility>

template <class T>
using tCGComponentAlloc = std::allocator<T>;

template <class T>
using tCGList = std::list<T, tCGComponentAlloc<T>>;

template <class K, class V>
using tCGMap = std::map<K, V, std::less<K>, tCGComponentAlloc<std::pair<const K, V>>>;

// Heap flags of component allocations: Normal memory, never changes.
uint32_t CGComponent_GetHeapFlags();
