// Decodes arbitrary bytes as an Ogg Vorbis image, in steps of 1000 frames,
// from an exact-size copy so any read past its end shows.

#include "PXVorbisDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> image(data, data + size);
    tPXVorbisDecoder decoder;
    decoder.AllocateBuffers();
    decoder.Open(image.data(), uint32_t(image.size()), false, nullptr, nullptr, false, 0);
    std::vector<int16_t> out(size_t(1000) * 8);
    uint32_t n = 0;
    for (int i = 0; i < 10000 && decoder.Read(out.data(), 1000, &n) == tPXVorbisDecoder::kMore; ++i) {
    }
    return 0;
}
