/*
 * Creates flat and cube textures on the current screen device and keeps a running total of their
 * estimated bytes. Creation stores the pointer and estimate in the caller's record and adds the
 * estimate to the total; release subtracts that same stored figure, so a record must come back
 * unaltered. The total is arithmetic on size and format, not a figure from the driver.
 */
#include "MS3DDevice.h"

#include "PXScreen.h"
#include "Platform/D3D9/D3D9Formats.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_textureMemory{0};

uint32_t FullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    // The longer side sets the count: 256 by 64 gives 9 levels, 256 down to 1.
    for (uint32_t side = width > height ? width : height; side > 1; side >>= 1)
        ++levels;
    return levels;
}
}  // namespace

uint32_t MS3D_EstimateTextureSize(uint32_t width, uint32_t height, uint32_t levels, plat::d3d::Format format)
{
    const plat::d3d::FormatInfo info = plat::d3d::GetFormatInfo(format);
    // Bits per texel: a compressed block covers 16 texels, so 8 bytes a block gives 4 bits.
    const uint64_t bits = info.compressed ? uint64_t(info.blockBytes) * 8 / 16 : uint64_t(info.blockBytes) * 8;
    if (!levels)
        levels = FullChain(width, height);
    uint64_t level = bits * width * height / 8, total = 0;
    // Each level takes a quarter of the one before: 256 by 256 at 32 bits starts at 262144 bytes,
    // then 65536. Division reaching zero ends the sum early.
    for (uint32_t i = 0; i < levels && level; ++i, level /= 4)
        total += level;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}

plat::d3d::Result MS3D_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                     plat::d3d::Format format, plat::d3d::Pool pool, tMS3DTexture* record)
{
    plat::d3d::Device* device = PXScreen_GetDevice();
    if (!device || !record)
        return plat::d3d::D3DERR_INVALIDCALL;
    plat::d3d::Texture* texture = nullptr;
    const plat::d3d::Result r = device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr);
    // Overwrites the old pointer without releasing it, so the record must hold no texture on
    // entry.
    record->texture = texture;
    if (r == plat::d3d::D3D_OK && texture) {
        record->size = MS3D_EstimateTextureSize(width, height, levels, format);
        g_textureMemory += record->size;
    }
    return r;
}

plat::d3d::Result MS3D_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, plat::d3d::Format format,
                                         plat::d3d::Pool pool, tMS3DTexture* record)
{
    plat::d3d::Device* device = PXScreen_GetDevice();
    if (!device || !record)
        return plat::d3d::D3DERR_INVALIDCALL;
    plat::d3d::CubeTexture* texture = nullptr;
    const plat::d3d::Result r = device->CreateCubeTexture(edge, levels, usage, format, pool, &texture, nullptr);
    record->texture = texture;
    if (r == plat::d3d::D3D_OK && texture) {
        // Six faces, each with its own chain of levels.
        record->size = MS3D_EstimateTextureSize(edge, edge, levels, format) * 6;
        g_textureMemory += record->size;
    }
    return r;
}

void MS3D_ReleaseTexture(tMS3DTexture* record)
{
    if (!record || !record->texture)
        return;
    record->texture->Release();
    // The cleared pointer makes a second release do nothing, so the size is subtracted once.
    record->texture = nullptr;
    g_textureMemory -= record->size;
    record->size = 0;
}

int64_t MS3D_GetTextureMemory()
{
    return g_textureMemory;
}
