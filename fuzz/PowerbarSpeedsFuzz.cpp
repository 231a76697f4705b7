// Arbitrary text read as the power-bar speed file: whatever it holds, every
// cell of the table stays a finite positive number.

#include "Core/Club.h"
#include "Game/Golfer/TWSwingEntity.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    SwingEntity_ResetPowerbarSpeeds();
    SwingEntity_LoadPowerbarSpeedsFromText(reinterpret_cast<const char*>(data), size);
    // Null is the putter group; the others need no club database: a club of
    // each group is made here.
    tClub clubs[3];
    const int32_t types[3] = {kClubDriver, kClubIron, kClubPitchWedge};
    for (int i = 0; i < 3; ++i)
        clubs[i].SetType(types[i]);
    const tClub* all[4] = {&clubs[0], &clubs[1], &clubs[2], nullptr};
    for (const tClub* club : all)
        for (int method = 0; method < kPowerbarMethods; ++method)
            for (int type = 0; type < kPowerbarShotTypes; ++type) {
                float time = 0.0f, anim = 0.0f;
                SwingEntity_GetPowerbarSpeed(method, club, type, &time, &anim);
                if (!(std::isfinite(time) && time > 0.0f && std::isfinite(anim) && anim > 0.0f))
                    __builtin_trap();
            }
    return 0;
}
