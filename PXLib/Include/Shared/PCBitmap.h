#pragma once
// The texture side of bitmap assets on this platform: the pixel formats of a
// bitmap header, level sizes, and which stored levels a texture keeps.

#include "MS3DDevice.h"
#include "PXBitmap.h"
#include "PXScreenDevice.h"
#include "Platform/D3D9/D3D9Types.h"

#include <cstdint>
#include <memory>

// The header values that decide a bitmap's pixel format.
struct tPXBitmapFormat {
    uint8_t compression = 0;   // 0 raw, 1 DXT1, 5 DXT5, 14 "PHOTO"
    uint8_t bitsPerPixel = 0;
    uint8_t alphaBits = 0;
    uint8_t channelCount = 4;
};

constexpr uint8_t kPXBitmap_CompressionDXT1 = 1;
constexpr uint8_t kPXBitmap_CompressionDXT5 = 5;
constexpr uint8_t kPXBitmap_CompressionPhoto = 14;

// Bytes of one stored level of w x h texels; 0 for a format without a size.
uint32_t PXBitmap_GetLevelSize(const tPXBitmapFormat& format, uint32_t width, uint32_t height);
// The Direct3D format of stored data; D3DFMT_UNKNOWN when there is none.
plat::d3d::Format PXBitmap_GetD3DFormat(const tPXBitmapFormat& format);
// Header values for a bitmap made at run time in a Direct3D format.
uint8_t PXBitmap_FormatColourBits(plat::d3d::Format format);
uint8_t PXBitmap_FormatAlphaBits(plat::d3d::Format format);
// The format of an MSBitmap_Create format index; D3DFMT_UNKNOWN for 4, 6 and
// any index outside the table.
plat::d3d::Format MSBitmap_FormatOfIndex(int32_t index);

// What a texture keeps of stored levels: the top levels dropped by the
// level-drop entry and by the device's maximum texture size.
struct tPCBitmapLevels {
    uint32_t width = 0;      // of the created top level
    uint32_t height = 0;
    int32_t mipCount = 0;    // stored levels kept below the top one
    uint64_t skipped = 0;    // bytes of the dropped levels
    bool oneByOne = false;   // still too large: a 1 x 1 texture without data
};
tPCBitmapLevels PCBitmap_DropLevels(const tPXBitmapFormat& format, uint32_t width, uint32_t height, int32_t mipCount,
                                    int32_t drop, uint32_t maxSize);

constexpr uint32_t kPCBitmap_ImageCode = PXAsset_Code("IMAG");
constexpr uint32_t kPCBitmap_PaletteCode = PXAsset_Code("CLUT");

// The bitmap asset on this platform: it owns the texture (plain, cube, render
// target or depth surface), the pixel data read from an asset file until the
// texture is made, and the palette of an indexed image. Pixel data is read on
// the loading thread; textures are made on the main thread (set ready).
class tPCBitmap : public tPXBitmap {
public:
    // How the texture can be rebuilt.
    enum eSource : uint32_t {
        kSourceNone = 0,
        kSourceImageFile = 1,
        kSourceData = 2,
        kSourceRenderTarget = 4,
        kSourceEmpty = 8,
        kSourceCallerData = 16,  // the caller's pixels, never freed here
    };

    class tIMAG;
    class tCLUT;

    explicit tPCBitmap(const char* name);
    ~tPCBitmap() override;

    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool PostLoad(bool failed) override;
    void SetReady() override;
    tPXAsset::tType* GetType() override;
    const tMS3DTexture* DeviceTexture() const override { return m_texture.texture ? &m_texture : nullptr; }

    // Locks a level of the texture with the given lock flags (discard for a
    // whole new picture): the surface (release with UnlockLevel), or null
    // when the level cannot be had or locked.
    plat::d3d::Surface* LockLevel(uint32_t level, int32_t* pitch, void** bits, uint32_t flags = 0);
    void UnlockLevel(plat::d3d::Surface* surface);
    // The 32-bit texel at (x, y), clamped into the texture, read back from a
    // render target; 0 when nothing could be read.
    uint32_t GetPixel(int32_t x, int32_t y);

    bool CreateTextureFromData();
    bool CreateEmptyTexture();
    bool CreateRenderTarget();
    void UploadRenderTargetData();
    bool ReadBackRenderTarget();
    bool UploadData();

    // Device events: 1 the bitmap frees its data, 2 the device is created or
    // destroyed, 3 the device is reset.
    bool RestoreDeviceObjects(int32_t reason);
    // Source 1: the image file again, with a full mip chain.
    bool RestoreImageFile();
    bool InvalidateDeviceObjects(int32_t reason);

    // Takes over (source 2) or borrows (source 16) pixel data.
    void SetData(void* data, uint32_t size, uint32_t source);
    // Pixel data (source 2) that stays part of a larger block, kept alive by
    // `held` until the data is freed; it is only ever read.
    void SetHeldData(std::shared_ptr<const uint8_t> held, uint32_t size);
    void SetPalette(const uint8_t* entries, uint32_t bytes);
    const uint8_t* Palette() const { return m_palette.get(); }
    // Palette entries kept alive while any bitmap or palette chunk uses them.
    const std::shared_ptr<uint8_t[]>& SharedPalette() const { return m_palette; }
    void SharePalette(const std::shared_ptr<uint8_t[]>& palette) { m_palette = palette; }
    // Drops the palette and the image file name.
    void FreePalette();
    const char* FileName() const { return m_fileName; }

    // A render target copied into an ordinary bitmap (levels below the top
    // one, -1 a full chain); null when nothing could be made.
    tPXBitmap* CopyToBitmap(const char* name, int32_t levels, bool dynamic) override;
    // The render target read back as a grey mask: each texel the mean of its
    // colours, at least `threshold`; `maskBits` (when given) gets one bit per
    // texel, set where the grey is the threshold. True when any texel is above.
    bool MakeGreyMask(uint32_t threshold, uint8_t* maskBits) override;
    // The render target read back as a mask of its white texels; false (and
    // no texture) when there is none.
    bool MakeWhiteMask() override;
    const void* Data() const { return m_data; }
    uint32_t DataSize() const { return m_dataSize; }

    tMS3DTexture m_texture;
    plat::d3d::Format m_format = plat::d3d::D3DFMT_UNKNOWN;
    float m_uFraction = 1.0f;
    float m_vFraction = 1.0f;
    uint32_t m_levelCount = 0;
    uint32_t m_actualWidth = 0;
    uint32_t m_actualHeight = 0;
    uint32_t m_source = kSourceNone;
    plat::d3d::Surface* m_depthSurface = nullptr;

private:
    class tDeviceLink;
    tPXBitmapFormat Format() const;
    void FreePixelData();
    void ReleaseTexture();
    void LinkToDevice();

    uint8_t* m_data = nullptr;
    uint32_t m_dataSize = 0;
    std::shared_ptr<const uint8_t> m_held;  // m_data's block when SetHeldData gave it
    std::shared_ptr<uint8_t[]> m_palette;  // 256 entries of red, green, blue, alpha
    tDeviceLink* m_link = nullptr;
    char* m_fileName = nullptr;  // source 1

    // The render target's 32-bit texels read back into the pixel data and the
    // texture released; the texel count, 0 when nothing could be read.
    uint32_t TakeRenderTargetTexels();
    bool RebuildMask(plat::d3d::Format format);
    friend tPCBitmap* MSBitmap_LoadImageFile(const char* fileName);
};

// The bitmap asset type record (registered by PXBitmap_Startup).
tPXAsset::tType* PCBitmap_GetType();

// A bitmap made at run time: format index 0 R5G6B5, 1 A1R5G5B5, 2 A8R8G8B8,
// 3 A16B16G16R16F, 5 A8, 7 R32F, 8 DXT1, 9 DXT5; any other index gives null.
tPCBitmap* MSBitmap_Create(const char* name, int32_t width, int32_t height, uint8_t kind, int32_t formatIndex,
                           void* data, int32_t unused, int32_t mipCount);
tPCBitmap* MSBitmap_CreateWithFormat(const char* name, int32_t width, int32_t height, uint8_t kind,
                                     plat::d3d::Format format, void* data, int32_t mipCount);
// As MSBitmap_Create, but the bitmap takes the pixel data over (allocated
// with VRMem_Alloc) and frees it once its texture is made; with null returned
// the data stays the caller's. A render buffer takes no data: null.
tPCBitmap* MSBitmap_CreateTakingData(const char* name, int32_t width, int32_t height, uint8_t kind,
                                     int32_t formatIndex, void* data, int32_t mipCount);
// A bitmap from an image file, named after the file up to its first '.';
// null when the file cannot be read or decoded.
tPCBitmap* MSBitmap_LoadImageFile(const char* fileName);

// A PNG file through the engine file system made into a run-time bitmap asset
// (kind "Normal", A8R8G8B8, no mip levels) named `assetName`. The decoder's
// result goes to `result` (when given); null with a non-zero result when the
// file cannot be had or decoded, or no such bitmap can be made.
tPCBitmap* PXBitmap_LoadPng(const char* assetName, const char* path, int32_t* result);
