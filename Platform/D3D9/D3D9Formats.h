#pragma once
// Sizes of the surface formats, and the block decoder used where the GL
// driver lacks compressed formats.

#include "Platform/D3D9/D3D9Types.h"

namespace plat::d3d {

struct FormatInfo {
    uint32_t blockBytes = 0;   // bytes per pixel, or per 4x4 block when compressed
    bool compressed = false;
    bool depth = false;
    bool stencil = false;
    bool known = false;
};

FormatInfo GetFormatInfo(Format format);
// Bytes of one row of pixels (or of 4x4 blocks); 0 for an unknown format.
uint32_t RowPitch(Format format, uint32_t width);
// Rows as stored: height, or block rows for compressed formats.
uint32_t RowCount(Format format, uint32_t height);
// Decodes DXT1/DXT3/DXT5 data into 0xAARRGGBB pixels (width*height).
bool DecodeBlocks(Format format, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb);

} // namespace plat::d3d
