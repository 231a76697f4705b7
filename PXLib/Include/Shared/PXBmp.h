#pragma once
// Uncompressed .bmp pictures (24 or 32 bits, either row order) decoded to
// 0xAARRGGBB pixels, top row first. The start-up screens show these until
// the bitmap assets are built; screenshots and the demo pictures are written
// as 24-bit ones.

#include <cstddef>
#include <cstdint>
#include <vector>

bool PXBitmap_DecodeBmp(const void* data, size_t size, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels);

// Writes `w` x `h` pixels (rows `pitch` bytes apart, top row first, each
// 0xAARRGGBB in memory order B, G, R, A) as a 24-bit bottom-up .bmp; alpha is
// dropped. False when the file cannot be written in full.
bool PXBitmap_WriteBmp(const char* path, int32_t w, int32_t h, const uint8_t* bits, int32_t pitch);
