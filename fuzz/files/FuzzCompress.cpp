// Expands the input as a compressor stream, with and without a limit.
#include "PXCompress.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Measures the stream first and, up to 16 MiB, expands it to exactly that size, trapping on any
// other length; then expands it again into 64 bytes, whatever was measured.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int64_t measured = PXCompress_MeasureDecompressed(data, size);
    if (measured >= 0 && measured <= (1 << 24)) {
        // The extra byte gives a stream of length zero a real buffer, since a null end pointer
        // traps.
        std::vector<uint8_t> out(size_t(measured) + 1);
        uint8_t* end = PXCompress_Decompress(data, size, out.data(), measured, nullptr);
        if (!end || end - out.data() != measured)
            __builtin_trap();
    }
    std::vector<uint8_t> small(64);
    PXCompress_Decompress(data, size, small.data(), int64_t(small.size()), nullptr);
    return 0;
}
