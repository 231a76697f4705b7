#pragma once
// Image files in memory for the texture functions. PNG files are decoded by
// the engine's own reader, which the engine hands down at start-up; the
// platform layer knows nothing of the engine.

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes a whole image file to 32-bit texels 0xAARRGGBB (the memory order of
// A8R8G8B8), rows from the top; false for a file it cannot read.
using D3DXImageDecoder = bool (*)(const void* data, size_t size, int32_t* width, int32_t* height,
                                  std::vector<uint32_t>* texels);

// Hands down the PNG decoder; null takes it away again.
void D3DXSetPngDecoder(D3DXImageDecoder decoder);

// Decodes an image file in memory. False for a format without a decoder or a
// file the decoder refuses; the outputs are then untouched.
bool D3DXDecodeImageInMemory(const void* data, size_t size, int32_t* width, int32_t* height,
                             std::vector<uint32_t>* texels);
