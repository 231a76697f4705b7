#pragma once
// Screenshots are written as uncompressed 24-bit .bmp pictures.

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes `w` x `h` pixels (rows `pitch` bytes apart, top row first, each
// 0xAARRGGBB in memory order B, G, R, A) as a 24-bit bottom-up .bmp; alpha is
// dropped. False when the file cannot be written in full.
bool PXBitmap_WriteBmp(const char* path, int32_t w, int32_t h, const uint8_t* bits, int32_t pitch);
