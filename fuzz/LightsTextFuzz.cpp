// Arbitrary bytes read as a model viewer's lights file: the reader stays
// inside the text and the multiplier stays below 512 whatever the input; the
// values then set up the debug lights.

#include "PXModelDebugLights.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, without an end zero, so that a
    // read past the end shows under the address checker.
    std::vector<char> text(data, data + size);
    tPXModelDebugLights values;
    PXModelDebug_ReadLights(text.data(), text.size(), &values);
    if (values.multiplier > 511)
        __builtin_trap();
    PXModelDebug_LightValues = values;
    PXModelDebug_ApplyLights();
    return 0;
}
