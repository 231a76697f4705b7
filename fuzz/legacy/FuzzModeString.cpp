// Parses the input as a display-mode string ("W640 H480 F50 A0 Z32 D32 R32").
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dmode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CD3DModeRequest m = CD3DParseModeString(text.c_str());
    // The bit fields only ever hold 16, 24 or 32.
    for (int32_t bits : {m.depthBits, m.displayBits, m.targetBits})
        if (bits != 16 && bits != 24 && bits != 32)
            __builtin_trap();
    return 0;
}
