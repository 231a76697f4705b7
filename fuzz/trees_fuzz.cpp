// Tree files: load anything, and compute whatever loads.
#include <cstddef>
#include <cstdint>

#include "Arbor/Include/ArborRT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CArborRT tree;
    if (tree.LoadTree(data, size)) {
        tree.Compute(nullptr, 1, true);
        CArborRT::SGeometry g;
        tree.GetGeometry(g, 15);
    }
    return 0;
}
