#pragma once
// Memory layer of the tree runtime: every object and array goes through the
// engine heap with one flags word. Arrays carry a 4-byte count header so a
// release needs only the pointer; releases null the owner's pointer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace arbor {

constexpr uint32_t kTreeHeapFlags = 0x80000000u;

// Engine heap stand-in (sizes rounded up to 4, null on failure).
void* TreeHeapAlloc(size_t size, uint32_t flags, int line, const char* path);
void TreeHeapFree(void* block);
// Test hook: the next `count` allocations fail (0 switches it off).
void TreeHeapFailAfter(int allocationsLeft);

template <class T, class... A>
T* TreeNew(const char* /*owner*/, A&&... args)
{
    void* block = TreeHeapAlloc(sizeof(T), kTreeHeapFlags, __LINE__, "Arbor/Include/ArborMemory");
    if (!block) throw std::bad_alloc();
    try {
        return new (block) T(std::forward<A>(args)...);
    } catch (...) {
        TreeHeapFree(block);
        throw;
    }
}

template <class T>
T* TreeNewArray(size_t count, const char* /*owner*/)
{
    if (count > (SIZE_MAX - 16) / (sizeof(T) ? sizeof(T) : 1) || count > 0xFFFFFFFFu) throw std::bad_alloc();
    // The header is padded to the element's alignment so doubles and vectors stay aligned.
    constexpr size_t head = alignof(T) > 4 ? alignof(T) : 4;
    uint8_t* block = static_cast<uint8_t*>(TreeHeapAlloc(head + count * sizeof(T), kTreeHeapFlags, __LINE__, "Arbor/Include/ArborMemory"));
    if (!block) throw std::bad_alloc();
    uint32_t n = static_cast<uint32_t>(count);
    std::memcpy(block + head - 4, &n, 4);
    T* first = reinterpret_cast<T*>(block + head);
    if constexpr (!std::is_trivially_default_constructible_v<T>) {
        size_t i = 0;
        try {
            for (; i < count; ++i) new (first + i) T();
        } catch (...) {
            while (i > 0) first[--i].~T();
            TreeHeapFree(block);
            throw;
        }
    }
    return first;
}

template <class T>
uint32_t TreeArrayCount(const T* p)
{
    if (!p) return 0;
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const uint8_t*>(p) - 4, 4);
    return n;
}

template <class T>
void TreeDelete(T*& p, const char* /*owner*/)
{
    if (!p) return;
    T* q = p;
    p = nullptr;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(q);
    else
        block = static_cast<void*>(q);
    q->~T();
    TreeHeapFree(block);
}

template <class T>
void TreeDeleteArray(T*& p, const char* /*owner*/)
{
    if (!p) return;
    constexpr size_t head = alignof(T) > 4 ? alignof(T) : 4;
    uint32_t n = TreeArrayCount(p);
    for (uint32_t i = 0; i < n; ++i) p[i].~T();
    TreeHeapFree(reinterpret_cast<uint8_t*>(p) - head);
    p = nullptr;
}

// Containers of the runtime allocate through the engine heap too.
template <class T>
struct CTreeAllocator {
    using value_type = T;
    CTreeAllocator() = default;
    template <class U>
    CTreeAllocator(const CTreeAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* p = TreeHeapAlloc(n * sizeof(T), kTreeHeapFlags, __LINE__, __FILE__);
        if (!p) throw std::bad_alloc();  // containers are never handed a null block
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { TreeHeapFree(p); }
    template <class U>
    bool operator==(const CTreeAllocator<U>&) const { return true; }
};

template <class T>
using ArbVector = std::vector<T, CTreeAllocator<T>>;

// Owning pointer to one object made by TreeNew.
template <class T>
struct CTreeDeleter {
    void operator()(T* p) const { TreeDelete(p, "CTreeDeleter"); }
};
template <class T>
using TreePtr = std::unique_ptr<T, CTreeDeleter<T>>;
template <class T, class... A>
TreePtr<T> MakeTreePtr(const char* owner, A&&... args)
{
    return TreePtr<T>(TreeNew<T>(owner, std::forward<A>(args)...));
}

}  // namespace arbor
