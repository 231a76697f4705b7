#include "Arbor/Include/ArborMemory.h"

#include <atomic>

#include "VRMem.h"

namespace arbor {

namespace {
std::atomic<int> g_failAfter{0};
}

void TreeHeapFailAfter(int allocationsLeft) { g_failAfter.store(allocationsLeft); }

void* TreeHeapAlloc(size_t size, uint32_t flags, int line, const char* path)
{
    int left = g_failAfter.load();
    if (left > 0) {
        if (left == 1) {
            g_failAfter.store(0);
            return nullptr;
        }
        g_failAfter.store(left - 1);
    }
    size_t rounded = (size + 3) & ~size_t(3);
    // The flags word names the normal memory type and no heap, so the
    // calling thread's claim stays as it was.
    return VRMem_SelectHeap(flags)->Claim(rounded ? rounded : 4, flags, line, path);
}

void TreeHeapFree(void* block)
{
    if (block) VRMem_GetHeap()->Release(block);
}

}  // namespace arbor
