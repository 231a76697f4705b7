#pragma once
// Standard CRC-32 (reflected 0xEDB88320, init and final XOR 0xFFFFFFFF).

#include <cstddef>
#include <cstdint>

void PXCrc32_InitTable();
uint32_t PXCrc32_Compute(const void* data, size_t length);
