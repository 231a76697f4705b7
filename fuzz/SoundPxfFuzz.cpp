// Reads arbitrary bytes as the platform file "PC.PXF" when the sound system
// starts, then loads and plays a good bank over whatever it accepted.
#include "fuzz/SoundBankFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    soundfuzz::SetUp();
    soundfuzz::Write("PC.PXF", data, size);
    tPXSnd* sound = PXSnd_GetInstance();
    if (auto* system = dynamic_cast<tPXSndI*>(sound))
        soundfuzz::PlayBank(system, "Fuzz/GOOD");
    PXSnd_Delete(sound);
    return 0;
}
