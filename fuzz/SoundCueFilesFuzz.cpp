// Reads arbitrary bytes as the cue engine's settings, as an in-memory wave
// bank, as a streamed wave bank and as a sound bank, then prepares, plays and
// feeds every cue of it once.

#include "Platform/Sound/PlatCueEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
struct tImage {
    const uint8_t* data;
    size_t size;
};

bool Read(void* user, uint64_t offset, void* out, uint32_t size)
{
    auto* image = static_cast<tImage*>(user);
    if (offset > image->size || image->size - offset < size)
        return false;
    std::memcpy(out, image->data + offset, size);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t settings[44] = {'C', 'G', 'S', '1', 1, 0, 0, 0, 'S', 'p', 'e', 'e', 'd'};
    plat::CueEngine probe;
    probe.Initialize(data, uint32_t(size));
    plat::CueEngine engine;
    engine.Initialize(settings, sizeof settings);
    tImage image{data, size};
    engine.CreateInMemoryWaveBank("W", data, uint32_t(size));
    engine.CreateStreamingWaveBank("S", &Read, &image, size);
    plat::SoundBank* sounds = engine.CreateSoundBank(data, uint32_t(size));
    if (sounds)
        for (uint32_t i = 0; i < sounds->Count() && i < 64; ++i)
            if (plat::Cue* cue = engine.Prepare(sounds, uint16_t(i))) {
                cue->Play();
                engine.DoWork();
                cue->Destroy();
            }
    return 0;
}
