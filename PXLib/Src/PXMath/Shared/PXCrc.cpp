#include "PXCrc.h"

#include <zlib.h>

// zlib's CRC-32 is the same checksum (reflected 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF); its tables are built in, so no first call builds
// anything and every thread may compute at once.

void PXCrc32_InitTable()
{
    get_crc_table();
}

uint32_t PXCrc32_Compute(const void* data, size_t length)
{
    if (!length)
        return 0;
    return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), length));
}
