#include "Arbor/Include/ArborMemory.h"

#include <atomic>
#include <cstdlib>

namespace arbor {

namespace {
std::atomic<int> g_failAfter{0};
}

void TreeHeapFailAfter(int allocationsLeft) { g_failAfter.store(allocationsLeft); }

void* TreeHeapAlloc(size_t size, uint32_t /*flags*/, int /*line*/, const char* /*path*/)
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
    return std::malloc(rounded ? rounded : 4);
}

void TreeHeapFree(void* block) { std::free(block); }

}  // namespace arbor
