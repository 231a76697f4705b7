#pragma once
// Uncompressed .bmp pictures (24 or 32 bits, either row order) decoded to
// 0xAARRGGBB pixels, top row first. The start-up screens show these until
// the bitmap assets are built.

#include <cstddef>
#include <cstdint>
#include <vector>

bool PXBitmap_DecodeBmp(const void* data, size_t size, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels);
