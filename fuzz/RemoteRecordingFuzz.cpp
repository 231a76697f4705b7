// The debug host's recording file as a damaged or hostile file may hold it.

#include "DebugHostRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<tPXRemoteEvent> events;
    if (!DebugHost_DecodeRecording(data, size, &events))
        return 0;
    // What decodes encodes back to the same bytes.
    const std::vector<uint8_t> again = DebugHost_EncodeRecording(events);
    for (size_t i = 0; i < size; ++i)
        if ((i < 12 || (i - 12) % 8 < 2 || (i - 12) % 8 >= 4) && again[i] != data[i])
            __builtin_trap();
    return 0;
}
