#include "PXCrc.h"

namespace {
uint32_t g_table[256];
bool g_built = false;
}  // namespace

void PXCrc32_InitTable()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        g_table[i] = c;
    }
    g_built = true;
}

uint32_t PXCrc32_Compute(const void* data, size_t length)
{
    if (!g_built)
        PXCrc32_InitTable();
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ g_table[(crc ^ p[i]) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}
