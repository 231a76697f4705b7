// Arbitrary bytes read as each of the game's fixed records, and a received
// shot put through the check it passes before it is listed.

#include "Game/Components/TWShotInstance.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t image[tTWShotInstance::kSize];
    tTWGameSettings rules;
    if (rules.Read(data, size)) {
        rules.Write(image);
        int32_t holes[tTWGameSettings::kMaxHoles];
        if (rules.BuildHoleList(holes) > tTWGameSettings::kMaxHoles)
            __builtin_trap();
    }
    tTWControllerSlot slot;
    if (slot.Read(data, size)) {
        if (std::memchr(slot.m_name, 0, sizeof slot.m_name) == nullptr)
            __builtin_trap();
        slot.Write(image);
    }
    tTWShotInstance shot;
    if (shot.Read(data, size)) {
        if (shot.IsValidReceived())
            shot.Evaluate();
        shot.Write(image);
        tTWShotInstance again;
        if (!again.Read(image, sizeof image) || std::memcmp(&again, &shot, sizeof shot) != 0)
            __builtin_trap();
    }
    return 0;
}
