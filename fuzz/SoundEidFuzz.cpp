// Reads arbitrary bytes as an "EID" effect bank through the sound system's
// loader, then plays what it accepted.
#include "fuzz/SoundBankFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    soundfuzz::SetUp();
    static tPXSndI* sound = dynamic_cast<tPXSndI*>(PXSnd_GetInstance());
    if (!sound)
        return 0;
    soundfuzz::Write("Fuzz/F.EID", data, size);
    soundfuzz::PlayBank(sound, "Fuzz/F");
    return 0;
}
