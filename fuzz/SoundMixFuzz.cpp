// Arbitrary bytes read as the sound mix file, then levels looked up for the
// game's kinds of names and for names made of the input itself: a level is
// always a number, and an empty name always 0.

#include "Game/Sound/TWSoundMixLevels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tTWSoundMixLevels mix(text.c_str());
    const std::string tail = text.substr(0, 64);
    for (const char* name : {"UI_MUSIC_CREDITS#", "CROWD_AMBIENCE#", "#", "A", tail.c_str()}) {
        const float level = mix.GetLevel(name);
        if (std::isnan(level))
            __builtin_trap();
    }
    if (mix.GetLevel("") != 0.0f)
        __builtin_trap();
    for (int c = -1; c <= 4; ++c)
        (void)mix.GetBusLevel(c);
    (void)TWSoundMix_ParseNumber(text.c_str());
    return 0;
}
