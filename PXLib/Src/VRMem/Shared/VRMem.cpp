// Heap entry points, heap selection and the program's global new and delete.

#include "VRMem.h"

#include "PXDebugPrint.h"
#include "Platform/Debug/PlatSymbols.h"
#include "PXThread.h"
#include "VRMemInternal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

tVRMem_Heap* CreateHeap()
{
#if defined(WF_HEAP_MALLOC) && WF_HEAP_MALLOC
    return vrmem::CreateMallocHeap();
#else
    return vrmem::CreateArenaHeap();
#endif
}

// The heap once made, read without the function-local static's guard.
std::atomic<tVRMem_Heap*> g_heap{nullptr};

tVRMem_Heap* Heap()
{
    tVRMem_Heap* heap = g_heap.load(std::memory_order_acquire);
    return heap ? heap : VRMem_GetHeap();
}

// The calling thread's record, kept at hand for every claim's selection.
tPXThreadData* ThreadData()
{
    static thread_local tPXThreadData* data = nullptr;
    if (!data)
        data = PXThread_GetData();
    return data;
}

// Global new must never hand null to a caller that does not check.
void* ClaimForNew(size_t size, uint32_t flags)
{
    void* p = Heap()->Claim(size, flags, -1, nullptr);
    if (!p)
        throw std::bad_alloc();
    return p;
}

uint32_t AlignFlagsFor(std::align_val_t alignment)
{
    const auto a = static_cast<size_t>(alignment);
    uint32_t e = 0;
    while ((static_cast<size_t>(1) << e) < a && e < 31)
        ++e;
    return VRMem_AlignFlags(e);
}

std::atomic<vrmem::tBreakHandler> g_breakHandler{nullptr};

}  // namespace

vrmem::tBreakHandler vrmem::SetBreakHandler(tBreakHandler handler)
{
    return g_breakHandler.exchange(handler);
}

void vrmem::DebugBreak()
{
    if (tBreakHandler handler = g_breakHandler.load()) {
        handler();
        return;
    }
    if (plat::sym::DebuggerAttached())
        std::raise(SIGTRAP);
    else
        PXDebug_Printf("VRMem: heap break reached with no debugger attached\n");
}

tVRMem_Heap* VRMem_GetHeap()
{
    // A function-local static: created by the first caller, even during
    // static initialisation, and never destroyed.
    static tVRMem_Heap* const heap = CreateHeap();
    g_heap.store(heap, std::memory_order_release);
    return heap;
}

tVRMem_Heap* VRMem_SelectHeap(uint32_t flags)
{
    tPXThreadData* data = ThreadData();
    const int32_t current = data->heapNumber;
    if (flags & VRMEM_HEAP_MASK)
        data->heapNumber = static_cast<int32_t>((flags & VRMEM_HEAP_MASK) >> 4) - 1;
    data->heapInForce = data->heapNumber;
    tVRMem_Heap* heap = Heap();  // every heap number names the one heap
    data->heapNumber = current;
    return heap;
}

void* VRMem_Alloc(size_t size, uint32_t flags, int line, const char* file)
{
    return VRMem_SelectHeap(flags)->Claim(size, flags, line, file);
}

void VRMem_Free(void* address)
{
    if (address)
        Heap()->Release(address);
}

void* VRMem_NewTracked(size_t size, uint32_t flags, int line, const char* file)
{
    return VRMem_Alloc(size, flags | VRMEM_NEW, line, file);
}

void* VRMem_NewArrayTracked(size_t size, uint32_t flags, int line, const char* file)
{
    return VRMem_Alloc(size, flags | VRMEM_NEW_ARRAY, line, file);
}

void VRMem_FreeTracked(void* address, uint32_t, int, const char*)
{
    Heap()->ReleaseQuiet(address);
}

bool VRMem_IsValidAddress(const void* address)
{
    return VRMem_IsInArena(address) || VRMem_GetHeap()->IsBlock(address);
}

bool VRMem_CheckAllHeaps(bool checkConstant, uint32_t flags)
{
    // Every heap number resolves to the same heap, so one check covers all.
    return VRMem_SelectHeap(flags)->CheckIntegrity(checkConstant, flags);
}

void VRMem_SetOptionsAllHeaps(uint32_t value, uint32_t mask, uint32_t flags)
{
    VRMem_SelectHeap(flags)->SetOptions(value, mask, flags);
}

void VRMem_FillPattern(void* buffer, int count, uint32_t pattern)
{
    if (count < 1)
        return;
    auto* p = static_cast<uint8_t*>(buffer);
    uint8_t* end = p + count;
    while (p < end && (reinterpret_cast<uintptr_t>(p) & 3))
        *p = static_cast<uint8_t>(pattern >> (8 * (reinterpret_cast<uintptr_t>(p) & 3))), ++p;
    for (; end - p >= 4; p += 4)
        std::memcpy(p, &pattern, 4);
    for (; p < end; ++p)
        *p = static_cast<uint8_t>(pattern >> (8 * (reinterpret_cast<uintptr_t>(p) & 3)));
}

int VRMem_Compare(const void* a, const void* b, int count)
{
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    int i = 0;
    while (count - i >= 4 && std::memcmp(pa + i, pb + i, 4) == 0)
        i += 4;
    for (; i < count; ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

void VRMem_Copy(void* destination, const void* source, size_t count)
{
    if (count)
        std::memcpy(destination, source, count);
}

void* operator new(size_t size, uint32_t flags, int line, const char* file)
{
    return VRMem_NewTracked(size, flags, line, file);
}

void* operator new[](size_t size, uint32_t flags, int line, const char* file)
{
    return VRMem_NewArrayTracked(size, flags, line, file);
}

void operator delete(void* address, uint32_t flags, int line, const char* file) noexcept
{
    VRMem_FreeTracked(address, flags, line, file);
}

void operator delete[](void* address, uint32_t flags, int line, const char* file) noexcept
{
    VRMem_FreeTracked(address, flags, line, file);
}

// The program's global allocation functions.
void* operator new(size_t size) { return ClaimForNew(size, 0x84008000u); }
void* operator new[](size_t size) { return ClaimForNew(size, 0x84010000u); }
void* operator new(size_t size, std::align_val_t a) { return ClaimForNew(size, 0x84008000u | AlignFlagsFor(a)); }
void* operator new[](size_t size, std::align_val_t a) { return ClaimForNew(size, 0x84010000u | AlignFlagsFor(a)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return VRMem_GetHeap()->Claim(size, 0x84008000u, -1, nullptr);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return VRMem_GetHeap()->Claim(size, 0x84010000u, -1, nullptr);
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return VRMem_GetHeap()->Claim(size, 0x84008000u | AlignFlagsFor(a), -1, nullptr);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return VRMem_GetHeap()->Claim(size, 0x84010000u | AlignFlagsFor(a), -1, nullptr);
}
void operator delete(void* p) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete[](void* p) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete(void* p, size_t) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete[](void* p, size_t) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete(void* p, std::align_val_t) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Heap()->ReleaseQuiet(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Heap()->ReleaseQuiet(p);
}
