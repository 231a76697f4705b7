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

// Decodes an image file in memory: PNG through the decoder handed down,
// uncompressed 24- and 32-bit TGA and DDS (32-bit RGB by its masks, DXT1,
// DXT3 and DXT5) here. False for a format without a decoder or a file the
// decoder refuses (a DDS whose sizes or mip count the data does not hold);
// the outputs are then untouched.
bool D3DXDecodeImageInMemory(const void* data, size_t size, int32_t* width, int32_t* height,
                             std::vector<uint32_t>* texels);

// One level of a decoded image.
struct D3DXImageLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> texels;  // 0xAARRGGBB, rows from the top
};
// As D3DXDecodeImageInMemory, with every level the file stores (a DDS mip
// chain; one level for the other formats).
bool D3DXDecodeImageLevelsInMemory(const void* data, size_t size, std::vector<D3DXImageLevel>* levels);

// ---- Texture functions -------------------------------------------------------

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3DX/D3DXMath.h"

// A palette entry: red, green, blue and alpha bytes.
struct D3DXPaletteEntry {
    uint8_t red, green, blue, alpha;
};
static_assert(sizeof(D3DXPaletteEntry) == 4);

struct D3DXImageInfo {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;
    uint32_t MipLevels = 0;
    plat::d3d::Format Format = plat::d3d::D3DFMT_UNKNOWN;
};

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_LINEAR = 3;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
constexpr uint32_t D3DX_FILTER_BOX = 5;
constexpr uint32_t D3DX_FILTER_MIRROR_U = 0x10000;
constexpr uint32_t D3DX_FILTER_MIRROR_V = 0x20000;
constexpr uint32_t D3DX_FILTER_MIRROR_W = 0x40000;
constexpr uint32_t D3DX_FILTER_MIRROR = 0x70000;
constexpr uint32_t D3DX_CHANNEL_RED = 4;

// Fits a texture request to the device: sizes to the maximum texture size,
// levels to the chain (0 a full chain), and a format the device can hold
// as a texture (paletted as A8R8G8B8, 24-bit as X8R8G8B8).
plat::d3d::Result D3DXCheckTextureRequirements(plat::d3d::Device* device, uint32_t* width, uint32_t* height,
                                               uint32_t* levels, uint32_t usage, plat::d3d::Format* format,
                                               plat::d3d::Pool pool);
// Converts texels of `srcFormat` (rows `srcPitch` bytes apart, the block rows
// for DXT; P8 through `srcPalette`) into the destination rectangle of a
// surface (null: the whole surface). Sizes that differ are point-sampled.
// A colour key (non-zero) makes matching texels transparent black.
plat::d3d::Result D3DXLoadSurfaceFromMemory(plat::d3d::Surface* dest, const D3DXPaletteEntry* destPalette,
                                            const plat::d3d::Rect* destRect, const void* src,
                                            plat::d3d::Format srcFormat, uint32_t srcPitch,
                                            const D3DXPaletteEntry* srcPalette, const plat::d3d::Rect* srcRect,
                                            uint32_t filter, uint32_t colourKey);
// Decodes a whole image file in memory into the surface.
plat::d3d::Result D3DXLoadSurfaceFromFileInMemory(plat::d3d::Surface* dest, const D3DXPaletteEntry* destPalette,
                                                  const plat::d3d::Rect* destRect, const void* data, uint32_t size,
                                                  const plat::d3d::Rect* srcRect, uint32_t filter,
                                                  uint32_t colourKey, D3DXImageInfo* info);
plat::d3d::Result D3DXLoadSurfaceFromSurface(plat::d3d::Surface* dest, const D3DXPaletteEntry* destPalette,
                                             const plat::d3d::Rect* destRect, plat::d3d::Surface* src,
                                             const D3DXPaletteEntry* srcPalette, const plat::d3d::Rect* srcRect,
                                             uint32_t filter, uint32_t colourKey);
// Fills every level of `dest` with the normals of the height field in one
// channel of `src` (red: D3DX_CHANNEL_RED), scaled by `amplitude`; encoded
// as 0.5 + 0.5 n in red, green and blue, alpha 255.
plat::d3d::Result D3DXComputeNormalMap(plat::d3d::Texture* dest, plat::d3d::Texture* src,
                                       const D3DXPaletteEntry* palette, uint32_t flags, uint32_t channel,
                                       float amplitude);
// A texture from an image file in memory: D3DX_DEFAULT sizes take the
// image's, mip levels 0 or D3DX_DEFAULT a full chain. Levels the file
// stores (DDS) are kept; the others are made from the level above: a point
// or none mip filter samples it, any other filters it with a triangle
// (tent) filter, its edges mirrored along the axes whose
// D3DX_FILTER_MIRROR_U/V bits are set and wrapped otherwise.
plat::d3d::Result D3DXCreateTextureFromFileInMemoryEx(plat::d3d::Device* device, const void* data, uint32_t size,
                                                      uint32_t width, uint32_t height, uint32_t mipLevels,
                                                      uint32_t usage, plat::d3d::Format format,
                                                      plat::d3d::Pool pool, uint32_t filter, uint32_t mipFilter,
                                                      uint32_t colourKey, D3DXImageInfo* info,
                                                      D3DXPaletteEntry* palette, plat::d3d::Texture** texture);

// A texture as CreateTexture makes it, fitted first by
// D3DXCheckTextureRequirements (levels 0: a full chain).
plat::d3d::Result D3DXCreateTexture(plat::d3d::Device* device, uint32_t width, uint32_t height, uint32_t mipLevels,
                                    uint32_t usage, plat::d3d::Format format, plat::d3d::Pool pool,
                                    plat::d3d::Texture** texture);

// Called for every texel of every level: `out` receives the colour (r, g,
// b, a in x, y, z, w, 0 to 1) for the texel centre `texCoord`; `texelSize`
// is the level's texel size in texture coordinates.
using LPD3DXFILL2D = void (*)(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize, void* data);
plat::d3d::Result D3DXFillTexture(plat::d3d::Texture* texture, LPD3DXFILL2D function, void* data);
