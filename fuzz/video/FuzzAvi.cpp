// The AVI reader over arbitrary bytes: opening (headers, formats, index and
// chunk walks), every frame and the whole sound of what opens, and the dump.
#include "Platform/Video/PlatAvi.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    plat::avi::Reader::Dump(data, size, &text);
    std::string error;
    auto reader = plat::avi::Reader::OpenMemory(data, size, &error);
    if (!reader)
        return 0;
    const auto& v = reader->Video();
    volatile uint32_t sink = 0;
    for (uint32_t n = 0; n < v.length && n < 64; ++n) {
        if (const uint8_t* f = reader->GetFrame(n))
            sink = sink + f[0] + f[size_t(v.stride) * uint32_t(v.height) - 1];
    }
    reader->GetFrame(-1);
    reader->GetFrame(int64_t(v.length) + 5);
    reader->TimeToSample(reader->SampleToTime(v.length));
    int16_t pcm[2048];
    for (uint64_t at = 0, rounds = 0; rounds < 256; ++rounds) {
        const uint32_t n = reader->ReadAudio(at, pcm, sizeof pcm);
        if (!n)
            break;
        sink = sink + uint16_t(pcm[0]);
        at += n;
    }
    return 0;
}
