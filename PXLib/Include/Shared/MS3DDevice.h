#pragma once
// The device layer's texture records: textures are made through these so that
// the estimated texture memory in use is known at all times.

#include "Platform/D3D9/D3D9Interfaces.h"

#include <cstdint>

struct tMS3DTexture {
    plat::d3d::BaseTexture* texture = nullptr;  // a plain or a cube texture
    uint32_t reserved = 0;
    uint32_t size = 0;  // estimated bytes, counted in the texture-memory total
};

// Estimated bytes of a texture: format bits / 8 x width x height for the top
// level, each further level a quarter of the previous; levels 0 is the full chain.
uint32_t MS3D_EstimateTextureSize(uint32_t width, uint32_t height, uint32_t levels, plat::d3d::Format format);

// The device's CreateTexture into the record; on success the record holds the
// estimated size, which is added to the total. Returns the device's result.
plat::d3d::Result MS3D_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                     plat::d3d::Format format, plat::d3d::Pool pool, tMS3DTexture* record);
// The same with CreateCubeTexture; the six faces are counted.
plat::d3d::Result MS3D_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, plat::d3d::Format format,
                                         plat::d3d::Pool pool, tMS3DTexture* record);
// Releases and nulls the texture, taking its size off the total.
void MS3D_ReleaseTexture(tMS3DTexture* record);
// Estimated bytes of all textures made through the records and not released.
int64_t MS3D_GetTextureMemory();
