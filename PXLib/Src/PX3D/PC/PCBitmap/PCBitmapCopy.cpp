// Bitmaps from image files, render targets copied into ordinary bitmaps, and
// the grey and white masks made from a render target's texels.
#include "PCBitmap.h"

#include "MS3DDevice.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "VRMem.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3DX/D3DXTexture.h"

#include <cstring>
#include <string>

using namespace plat::d3d;

namespace {

// The file's texture: one level and black keyed out when loaded, a full chain
// when rebuilt after a device loss. False when the file cannot be had.
bool TextureFromFile(const char* fileName, bool firstLoad, tMS3DTexture* record, D3DXImageInfo* info)
{
    // A null device or a null name ends here, so RestoreImageFile simply fails once FreePalette
    // has cleared the name.
    Device* device = PXScreen_GetDevice();
    if (!device || !fileName)
        return false;
    void* file = nullptr;
    const uint64_t size = PXFile_Load(fileName, 0x81000000u, &file, 0);
    // The D3DX call takes a 32-bit length, so a larger file is refused instead of having its size
    // cut. A buffer that was handed out is still freed on this path.
    if (!size || !file || size > 0xFFFFFFFFu) {
        if (file)
            PXFile_Free(file);
        PXDebug_Printf("Bitmaps: cannot read %s\n", fileName);
        return false;
    }
    Texture* texture = nullptr;
    // The first load asks for 1 level and keys out opaque black, 0xFF000000, which D3DX turns into
    // transparent black. On a rebuild, a level count of 0 means the full chain and a key of 0
    // turns keying off.
    const Result r = D3DXCreateTextureFromFileInMemoryEx(
        device, file, uint32_t(size), D3DX_DEFAULT, D3DX_DEFAULT, firstLoad ? 1 : 0, 0, D3DFMT_A8R8G8B8,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, firstLoad ? 0xFF000000u : 0, info, nullptr, &texture);
    // The texture holds its own texels by now, so the file buffer goes before the result is tested
    // and both outcomes free it.
    PXFile_Free(file);
    if (Failed(r) || !texture)
        return false;
    // Made by the texture functions, counted in the texture-memory total as
    // the device layer's own textures are.
    record->texture = texture;
    record->size = 0;
    MS3DDevice_CountTexture(record);
    return true;
}

// The device takes `format` for textures.
bool TextureFormatAllowed(Format format)
{
    // With no system this answers false, which makes MaskFormat fall through to its 32-bit choice.
    System* system = PXScreen_GetSystem();
    return system && Succeeded(system->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                                         format));
}

}  // namespace

// Frees the stored file name along with the palette. The pointer is cleared, so a second call does
// no harm and MSBitmap_LoadImageFile can call this just before it stores a new name.
void tPCBitmap::FreePalette()
{
    m_palette.reset();
    delete[] m_fileName;
    m_fileName = nullptr;
}

bool tPCBitmap::RestoreImageFile()
{
    D3DXImageInfo info;
    if (!TextureFromFile(m_fileName, false, &m_texture, &info))
        return false;
    // The rebuilt texture has a full chain where the first load made one level, so the count is
    // read again from the texture.
    m_levelCount = static_cast<Texture*>(m_texture.texture)->GetLevelCount();
    return true;
}

tPCBitmap* MSBitmap_LoadImageFile(const char* fileName)
{
    // Names that begin with a dot are refused, since the asset name below is the part before the
    // first dot and would be empty.
    if (!fileName || !*fileName || *fileName == '.')
        return nullptr;
    // The file first: one that cannot be read leaves no bitmap behind.
    tMS3DTexture texture;
    D3DXImageInfo info;
    if (!TextureFromFile(fileName, true, &texture, &info))
        return nullptr;
    // The cut is at the first dot, not the last: "sky.png" and "sky.tga" both become the asset
    // "sky", and the later load replaces the contents of the earlier one.
    const std::string name(fileName, std::strcspn(fileName, "."));
    tPXAsset* asset = PXAssetPool_GetAsset(name.c_str(), kPXBitmap_Code, false);
    if (asset) {
        asset->DropRef();
        asset->FreeData();
        // The ready flag is off while the contents are replaced, and is set again as the last
        // step, after LinkToDevice.
        asset->ClearFlags(tPXAsset::kReady);
    } else {
        asset = PXAssetPool_GetAsset(name.c_str(), kPXBitmap_Code, true);
    }
    // The header keeps sizes as int16_t, so 32767 is the largest that fits. The texture still
    // belongs to the local record here and has to be released by hand.
    if (!asset || info.Width > 0x7FFF || info.Height > 0x7FFF) {
        MS3DDevice_ReleaseTexture(&texture);
        return nullptr;
    }
    auto* b = static_cast<tPCBitmap*>(asset);
    b->FreePalette();
    b->m_fileName = new char[std::strlen(fileName) + 1];
    std::strcpy(b->m_fileName, fileName);
    // From here the bitmap owns the texture; the local record must not release it.
    b->m_texture = texture;
    tPXBitmapHeader& h = b->Header();
    h = tPXBitmapHeader{};
    h.textureWidth = h.imageWidth = int16_t(info.Width);
    h.textureHeight = h.imageHeight = int16_t(info.Height);
    h.headerByte0 = h.headerByte1 = 8;
    h.bitsPerPixel = uint8_t(8 * info.Depth);
    h.alphaBits = 8;
    h.clampX = h.clampY = 0;
    const uint32_t levels = static_cast<Texture*>(texture.texture)->GetLevelCount();
    h.mipCount = int8_t(levels);
    b->m_format = D3DFMT_A8R8G8B8;
    b->m_levelCount = levels;
    b->m_actualWidth = info.Width;
    b->m_actualHeight = info.Height;
    b->m_uFraction = b->m_vFraction = 1.0f;
    b->m_source = tPCBitmap::kSourceImageFile;
    b->LinkToDevice();
    b->SetFlags(tPXAsset::kReady);
    return b;
}

tPXBitmap* tPCBitmap::CopyToBitmap(const char* name, int32_t levels, bool dynamic)
{
    Device* device = PXScreen_GetDevice();
    if (!device || !name || !m_texture.texture || m_texture.texture->GetType() != D3DRTYPE_TEXTURE || levels < -1)
        return nullptr;
    const plat::d3d::Format format = m_format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : m_format;
    // Two bytes are assumed for R5G6B5 and four for the rest. The pitch of a one-texel row then
    // has to agree, so an 8-bit format or another 16-bit one is turned away before the row copy
    // relies on this number.
    const uint32_t bytesPerTexel = format == D3DFMT_R5G6B5 ? 2 : 4;
    if (RowPitch(format, 1) != bytesPerTexel || GetFormatInfo(format).compressed)
        return nullptr;
    tPXAsset* asset = PXAssetPool_GetAsset(name, kPXBitmap_Code, false);
    tPCBitmap* copy = static_cast<tPCBitmap*>(asset);
    bool reuse = false;
    if (asset) {
        asset->DropRef();
        // Copying a bitmap onto its own name is refused before FreeData or the header writes could
        // destroy the source.
        if (copy == this)
            return nullptr;
        const tPXBitmapHeader& ch = copy->m_header;
        // A texture already of the right shape is kept and only its texels are overwritten. This
        // has to be decided before the header is replaced below, as it compares the old values.
        reuse = copy->m_texture.texture && ch.textureWidth == m_header.textureWidth &&
                ch.textureHeight == m_header.textureHeight && ch.mipCount == levels &&
                ch.bitsPerPixel == m_header.bitsPerPixel;
        if (!reuse)
            copy->FreeData();
    } else {
        copy = static_cast<tPCBitmap*>(PXAssetPool_GetAsset(name, kPXBitmap_Code, true));
        if (!copy)
            return nullptr;
    }
    const uint32_t w = m_actualWidth, h = m_actualHeight;
    tPXBitmapHeader& ch = copy->m_header;
    const uint8_t kind = 0;
    ch = m_header;
    // The copy treats the whole texture as image, which matches the u and v fractions of 1 set
    // below.
    ch.imageWidth = ch.textureWidth;
    ch.imageHeight = ch.textureHeight;
    ch.kind = kind;
    ch.mipFilter = levels ? 1 : 0;
    ch.mipCount = int8_t(levels);
    ch.dynamic = 0;
    copy->m_partFlags = 0;
    copy->m_format = format;
    // The argument counts levels below the top one, so 0 gives one level and 3 gives four. With -1
    // the longer side is halved down to 1: 256 by 64 takes eight halvings and gives nine levels.
    uint32_t levelCount = uint32_t(levels) + 1;
    if (levels == -1) {
        levelCount = 1;
        for (uint32_t side = w > h ? w : h; side > 1; side /= 2)
            ++levelCount;
    }
    copy->m_levelCount = levelCount;
    copy->m_actualWidth = w;
    copy->m_actualHeight = h;
    copy->m_uFraction = copy->m_vFraction = 1.0f;
    if (!reuse && (Failed(MS3DDevice_CreateTexture(w, h, levelCount, D3DUSAGE_AUTOGENMIPMAP, format,
                                             dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &copy->m_texture)) ||
                   !copy->m_texture.texture))
        return nullptr;

    Texture* staging = nullptr;
    Surface* target = nullptr;
    Surface* read = nullptr;
    // GetRenderTargetData needs a system-memory surface of the target's size and format, hence the
    // staging texture. The chain stops at the first failure, and pointers not reached stay null
    // for the releases below.
    if (Succeeded(device->CreateTexture(w, h, 1, 0, format, D3DPOOL_SYSTEMMEM, &staging, nullptr)) &&
        Succeeded(static_cast<Texture*>(m_texture.texture)->GetSurfaceLevel(0, &target)) &&
        Succeeded(staging->GetSurfaceLevel(0, &read)) && Succeeded(device->GetRenderTargetData(target, read))) {
        auto* into = static_cast<Texture*>(copy->m_texture.texture);
        if (dynamic) {
            Surface* top = nullptr;
            if (Succeeded(into->GetSurfaceLevel(0, &top))) {
                // Default-pool textures made without dynamic usage cannot be locked, so the device
                // moves the texels from system memory itself.
                device->UpdateSurface(read, nullptr, top, nullptr);
                top->Release();
            }
        } else {
            LockedRect from{}, to{};
            if (Succeeded(staging->LockRect(0, &from, nullptr, D3DLOCK_READONLY))) {
                if (Succeeded(into->LockRect(0, &to, nullptr, 0))) {
                    // Rows go one at a time because the two pitches may differ. Only the texels
                    // are copied: 100 texels of R5G6B5 are 200 bytes, whatever padding follows.
                    for (uint32_t y = 0; y < h; ++y)
                        std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(y) * size_t(to.Pitch),
                                    static_cast<const uint8_t*>(from.pBits) + size_t(y) * size_t(from.Pitch),
                                    size_t(w) * bytesPerTexel);
                    into->UnlockRect(0);
                }
                staging->UnlockRect(0);
            }
        }
    }
    if (read)
        read->Release();
    if (target)
        target->Release();
    if (staging)
        staging->Release();
    copy->m_source = kSourceData;
    copy->LinkToDevice();
    copy->SetFlags(kReady);
    return copy;
}

// Makes a managed texture and fills it from the pixel data through UploadData. Callers must have
// released the old texture and already rewritten the texels in the given format.
bool tPCBitmap::RebuildMask(plat::d3d::Format format)
{
    m_format = format;
    // A negative mip count is taken as 0, so -1 gives one level and 2 gives three.
    m_levelCount = uint32_t(m_header.mipCount > 0 ? m_header.mipCount : 0) + 1;
    m_actualWidth = uint32_t(m_header.textureWidth);
    m_actualHeight = uint32_t(m_header.textureHeight);
    m_source = kSourceData;
    if (Failed(MS3DDevice_CreateTexture(m_actualWidth, m_actualHeight, m_levelCount, 0, format, D3DPOOL_MANAGED,
                                  &m_texture)) ||
        !m_texture.texture) {
        FreePixelData();
        return false;
    }
    return UploadData();
}

namespace {

// The mask format: luminance where the device takes it, else alpha, else
// 32-bit texels with the value in alpha.
Format MaskFormat()
{
    if (TextureFormatAllowed(D3DFMT_L8))
        return D3DFMT_L8;
    return TextureFormatAllowed(D3DFMT_A8) ? D3DFMT_A8 : D3DFMT_A8R8G8B8;
}

}  // namespace

// Moves the render target's texels into the pixel data, four bytes each, and returns their number.
// Zero means failure. A bitmap that already holds pixel data is left untouched; otherwise the
// texture is gone afterwards, even on failure.
uint32_t tPCBitmap::TakeRenderTargetTexels()
{
    if (m_data)
        return 0;
    const plat::d3d::Format f = m_format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : m_format;
    // The read-back must come before ReleaseTexture, as the texture is its source.
    const bool read = RowPitch(f, 1) == 4 && !GetFormatInfo(f).compressed && ReadBackRenderTarget();
    ReleaseTexture();
    const uint64_t texels = uint64_t(m_actualWidth) * m_actualHeight;
    if (!read || texels * 4 > m_dataSize) {
        FreePixelData();
        return 0;
    }
    return uint32_t(texels);
}

// Averages the three colour bytes, raises the result to at least the threshold and stores it in
// place. True means some texel was brighter than the threshold. The optional maskBits needs one
// bit per texel, rounded up to whole bytes.
bool tPCBitmap::MakeGreyMask(uint32_t threshold, uint8_t* maskBits)
{
    const uint32_t texels = TakeRenderTargetTexels();
    if (!texels)
        return false;
    const plat::d3d::Format format = MaskFormat();
    const bool wide = format == D3DFMT_A8R8G8B8;
    bool above = false;
    uint8_t bits = 0;
    uint32_t bitCount = 0;
    for (uint32_t i = 0; i < texels; ++i) {
        const uint8_t* t = m_data + size_t(i) * 4;
        // Bytes 10, 20 and 33 average to 21; with a threshold of 40 the texel is stored as 40 and
        // counts as not above.
        uint32_t grey = (uint32_t(t[0]) + t[1] + t[2]) / 3;
        if (grey < threshold)
            grey = threshold;
        above |= grey > threshold;
        if (wide) {
            const uint32_t texel = uint32_t(grey & 0xFF) << 24;
            std::memcpy(m_data + size_t(i) * 4, &texel, 4);
        } else {
            // One-byte results are packed into the same buffer. Writing at i never overtakes
            // reading at 4 * i, so later texels are still intact.
            m_data[i] = uint8_t(grey);
        }
        if (maskBits) {
            // A set bit marks a texel at or below the threshold, lowest bit first. Ten texels fill
            // byte 0 and the two low bits of byte 1.
            bits |= uint8_t((grey == threshold ? 1u : 0u) << (bitCount % 8));
            if (++bitCount % 8 == 0) {
                maskBits[bitCount / 8 - 1] = bits;
                bits = 0;
            }
        }
    }
    // A last byte of fewer than eight texels is written as well.
    if (maskBits && bitCount % 8)
        maskBits[bitCount / 8] = bits;
    RebuildMask(format);
    return above;
}

bool tPCBitmap::MakeWhiteMask()
{
    const uint32_t texels = TakeRenderTargetTexels();
    if (!texels)
        return false;
    const bool luminance = TextureFormatAllowed(D3DFMT_L8);
    bool any = false;
    for (uint32_t i = 0; i < texels; ++i) {
        const uint8_t* t = m_data + size_t(i) * 4;
        // Only full white counts: 255, 255, 254 becomes 0. The fourth byte is ignored.
        const bool white = t[0] == 255 && t[1] == 255 && t[2] == 255;
        any |= white;
        if (luminance) {
            m_data[i] = white ? 255 : 0;
        } else {
            const uint32_t texel = white ? 0x00FF0000u : 0;
            std::memcpy(m_data + size_t(i) * 4, &texel, 4);
        }
    }
    // With no white texel there is no mask to build, so the pixel data is dropped and the bitmap
    // is left without a texture too.
    if (!any) {
        FreePixelData();
        return false;
    }
    return RebuildMask(luminance ? D3DFMT_L8 : D3DFMT_A8R8G8B8);
}
