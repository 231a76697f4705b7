// Reads arbitrary bytes as an image file (DDS first) with its stored levels.

#include "Platform/D3DX/D3DXTexture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<D3DXImageLevel> levels;
    if (D3DXDecodeImageLevelsInMemory(data, size, &levels)) {
        // Every level holds exactly its texels.
        for (const D3DXImageLevel& l : levels)
            if (l.texels.size() != size_t(l.width) * l.height)
                __builtin_trap();
    }
    return 0;
}
