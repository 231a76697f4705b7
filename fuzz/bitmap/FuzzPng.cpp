// Decodes the input as a PNG file; a decoded image must have its pixels.
#include "PXPng.h"
#include "VRMem.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PXRawPngDecoder decoder;
    const int32_t result = decoder.DecodeMemory(data, size);
    if (result == kPXPng_Ok && !decoder.m_pixels)
        __builtin_trap();
    VRMem_Free(decoder.TakePixels());
    return 0;
}
