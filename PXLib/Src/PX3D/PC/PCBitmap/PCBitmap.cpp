/*
 * Turns stored or run-time pixels into Direct3D 9 textures and carries them across device changes.
 * The chunk loaders leave pixels and palette in a tPCBitmap; SetReady then makes the texture and
 * links the bitmap into the device's resource list. Bitmaps made by name, PNG images among them,
 * go through CreateBitmap into the same SetReady. m_source records where the pixels came from, and
 * decides both whether m_data is freed here and what InvalidateDeviceObjects and
 * RestoreDeviceObjects do. Pixels leave system memory once the texture is made and are read back
 * only when a device change calls for it.
 */
#include "PCBitmap.h"

#include "PXDebug.h"
#include "PXFile.h"
#include "PXIni.h"
#include "PXPng.h"
#include "MSD3DResource.h"
#include "PXScreenDevice.h"
#include "PXStream.h"
#include "PXThread.h"
#include "VRMem.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3DX/D3DXTexture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

using namespace plat::d3d;

// Bytes one level takes in the stored data, without rounding up to whole 4 x 4 blocks. A 2 x 2
// DXT1 level works out at 2 bytes and is raised to the minimum of 8; an 8 x 8 DXT5 level takes 64.
// Zero means an unknown layout or a size beyond 32 bits.
uint32_t PXBitmap_GetLevelSize(const tPXBitmapFormat& f, uint32_t w, uint32_t h)
{
    // Widened before multiplying, so that large sides cannot wrap and slip past the final range
    // check.
    const uint64_t n = uint64_t(w) * h;
    uint64_t size = 0;
    if (f.compression == kPXBitmap_CompressionPhoto)
        size = 3 * n;
    else if (f.compression == kPXBitmap_CompressionDXT1)
        size = n / 2 < 8 ? 8 : n / 2;
    else if (f.compression == kPXBitmap_CompressionDXT5)
        size = n < 16 ? 16 : n;
    else if (f.bitsPerPixel == 8)
        size = n;
    else if (f.bitsPerPixel == 16)
        size = 2 * n;
    else if (f.bitsPerPixel == 24)
        size = f.alphaBits == 0 ? 3 * n : f.alphaBits == 8 ? 4 * n : 0;
    else if (f.bitsPerPixel == 32)
        size = f.channelCount * n;
    else if (f.bitsPerPixel == 48)
        size = f.alphaBits == 0 ? 6 * n : f.alphaBits == 16 ? 8 * n : 0;
    return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

// Compression is tested first and overrides the bit counts. At 24 bits the alpha is counted
// separately, so 24 with 8 alpha bits is a 32-bit texel; at 32 bits the channel count picks the
// format instead.
Format PXBitmap_GetD3DFormat(const tPXBitmapFormat& f)
{
    if (f.compression == kPXBitmap_CompressionPhoto)
        return D3DFMT_R8G8B8;
    if (f.compression == kPXBitmap_CompressionDXT1)
        return D3DFMT_DXT1;
    if (f.compression == kPXBitmap_CompressionDXT5)
        return D3DFMT_DXT5;
    switch (f.bitsPerPixel) {
    case 8: return D3DFMT_P8;
    case 16:
        return f.alphaBits == 0 ? D3DFMT_R5G6B5 : f.alphaBits == 1 ? D3DFMT_A1R5G5B5 : f.alphaBits == 4 ? D3DFMT_A4R4G4B4 : D3DFMT_UNKNOWN;
    case 24: return f.alphaBits == 0 ? D3DFMT_R8G8B8 : f.alphaBits == 8 ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
    case 32: return f.channelCount == 1 ? D3DFMT_L8 : f.channelCount == 2 ? D3DFMT_A8L8 : D3DFMT_A8R8G8B8;
    case 64: return D3DFMT_A16B16G16R16F;
    default: return D3DFMT_UNKNOWN;
    }
}

namespace {
struct tFormatBits {
    Format format;
    uint8_t colour;
    uint8_t alpha;
};
// Padding bits are not counted, so X8R8G8B8 is listed as 24 and 0. Compressed formats give their
// average bits per pixel.
const tFormatBits kFormatBits[] = {
    {D3DFMT_R8G8B8, 24, 0},  {D3DFMT_X8R8G8B8, 24, 0},    {D3DFMT_A8R8G8B8, 24, 8},    {D3DFMT_R5G6B5, 16, 0},
    {D3DFMT_X1R5G5B5, 15, 0}, {D3DFMT_A1R5G5B5, 15, 1},   {D3DFMT_A4R4G4B4, 12, 4},    {D3DFMT_X4R4G4B4, 12, 0},
    {D3DFMT_R3G3B2, 8, 0},   {D3DFMT_L8, 8, 0},           {D3DFMT_A8, 0, 8},           {D3DFMT_A8R3G3B2, 8, 8},
    {D3DFMT_A8L8, 8, 8},     {D3DFMT_A2B10G10R10, 30, 2}, {D3DFMT_A2R10G10B10, 30, 2}, {D3DFMT_D24S8, 32, 0},
    {D3DFMT_D24X8, 32, 0},   {D3DFMT_R32F, 32, 0},        {D3DFMT_D16, 16, 0},         {D3DFMT_R16F, 16, 0},
    {D3DFMT_A16B16G16R16F, 48, 16}, {D3DFMT_DXT1, 4, 0},  {D3DFMT_DXT2, 4, 4},         {D3DFMT_DXT3, 4, 4},
    {D3DFMT_DXT4, 4, 4},     {D3DFMT_DXT5, 4, 4},
};
// Null for a format that is not in the table; the two functions below turn that into 0 bits.
const tFormatBits* FindBits(Format format)
{
    for (const tFormatBits& b : kFormatBits)
        if (b.format == format)
            return &b;
    return nullptr;
}
}  // namespace

uint8_t PXBitmap_FormatColourBits(Format format)
{
    const tFormatBits* b = FindBits(format);
    return b ? b->colour : 0;
}

uint8_t PXBitmap_FormatAlphaBits(Format format)
{
    const tFormatBits* b = FindBits(format);
    return b ? b->alpha : 0;
}

// Positions are fixed by the callers' index numbers: 2, for example, is what the PNG loader passes
// for A8R8G8B8. Gaps in the table and indexes out of range both give D3DFMT_UNKNOWN, which the
// creating functions refuse.
Format MSBitmap_FormatOfIndex(int32_t index)
{
    static const Format kIndex[10] = {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16F, D3DFMT_UNKNOWN,
                                      D3DFMT_A8,     D3DFMT_UNKNOWN,   D3DFMT_R32F,     D3DFMT_DXT1,          D3DFMT_DXT5};
    return index >= 0 && index < 10 ? kIndex[index] : D3DFMT_UNKNOWN;
}

// Picks the first stored level to use, given how many to drop and the largest side allowed. With
// DXT1 at 1024 x 512, 3 mips, drop 1 and a limit of 256, it skips 262144 and then 65536 bytes and
// returns 256 x 128 with 1 mip left and 327680 bytes skipped.
tPCBitmapLevels PCBitmap_DropLevels(const tPXBitmapFormat& format, uint32_t width, uint32_t height, int32_t mipCount,
                                    int32_t drop, uint32_t maxSize)
{
    tPCBitmapLevels out{width, height, mipCount, 0, false};
    auto tooLarge = [&] { return out.width > maxSize || out.height > maxSize; };
    // mipCount counts the levels below the current top one, so the loop can never drop the last
    // level, however large drop is.
    while (out.mipCount > 0 && (drop > 0 || tooLarge())) {
        out.skipped += PXBitmap_GetLevelSize(format, out.width, out.height);
        out.width = out.width > 1 ? out.width / 2 : 1;
        out.height = out.height > 1 ? out.height / 2 : 1;
        --out.mipCount;
        --drop;
    }
    // No smaller level is left to fall back on, so a single texel stands in for the image. A
    // maxSize of 0 ends here for every image that has a size.
    if (tooLarge()) {
        out.oneByOne = true;
        out.width = out.height = 1;
        out.mipCount = 0;
    }
    return out;
}

// ---- The bitmap asset on this platform -----------------------------------------

namespace {

constexpr uint32_t kPaletteBytes = 1024;

// CreateEmptyTexture gives these formats a depth surface instead of a texture, and
// ReadBackRenderTarget refuses them.
bool IsDepthFormat(Format f)
{
    return f == D3DFMT_D24S8 || f == D3DFMT_D24X8 || f == D3DFMT_D16;
}

bool IsCubeKind(uint8_t kind)
{
    return kind == PXBITMAP_CUBEMAP || kind == PXBITMAP_CUBEMAPRENDERBUFFER;
}

// The smaller of the two limits, so one number can be checked against both sides. It is 0 when
// there is no device or its caps cannot be read, which makes every size count as too large.
uint32_t MaxTextureSize()
{
    Caps caps{};
    Device* device = PXScreen_GetDevice();
    if (!device || Failed(device->GetDeviceCaps(&caps)))
        return 0;
    return caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth : caps.MaxTextureHeight;
}

// A texture the device cannot hold is not made (nor its memory asked for).
bool TooLarge(uint32_t w, uint32_t h)
{
    // With a limit of 0 any real size is refused here, before a creation call is made.
    const uint32_t max = MaxTextureSize();
    if (w <= max && h <= max)
        return false;
    PXDebug_Printf("Bitmaps: %u x %u is over the device's %u\n", w, h, max);
    return true;
}

// Zero when the adapter cannot be identified, so that a comparison with a particular vendor fails.
uint32_t VendorId()
{
    AdapterIdentifier id{};
    System* system = PXScreen_GetSystem();
    return system && Succeeded(system->GetAdapterIdentifier(0, 0, &id)) ? id.VendorId : 0;
}

// Next mip side, never below 1: 5 gives 2, then 1, then 1 again.
uint32_t Half(uint32_t side)
{
    return side > 1 ? side / 2 : 1;
}

// Copies `rows` rows of `rowBytes` between pitched memory.
void CopyRows(uint8_t* dest, size_t destPitch, const uint8_t* src, size_t srcPitch, size_t rowBytes, uint32_t rows)
{
    // Only rowBytes of each row are touched. The two pitches may differ, as a locked surface can
    // pad its rows while the stored data is packed.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(dest + y * destPitch, src + y * srcPitch, rowBytes);
}

// The pixel chunk: a word, then every stored level (or one image file).
class tIMAGChunk : public tPXAsset::tChunk {
public:
    using tChunk::tChunk;
    static tPXAsset::tChunk::tType* Type()
    {
        static auto* t = new tPXChunkTypeOf<tIMAGChunk>(kPCBitmap_ImageCode, "Image");
        return t;
    }
    tPXAsset::tChunk::tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t) override
    {
        // The word is read only to move past it; its value is not used. The size test before it
        // also keeps the subtraction of 4 below from wrapping.
        uint32_t word = 0;
        if (size < 4 || !reader.ReadU32(&word)) {
            PXDebug_Printf("Bitmap %s: image chunk of %u bytes\n", m_owner->GetName(), size);
            return false;
        }
        auto* bitmap = static_cast<tPCBitmap*>(m_owner);
        const uint32_t bytes = size - 4;
        // A render buffer gets its contents by being drawn to, so no pixels are read. SetReady
        // creates the target later.
        if (bitmap->Header().kind == PXBITMAP_RENDERBUFFER) {
            bitmap->m_source = tPCBitmap::kSourceRenderTarget;
            return true;
        }
        // Where the file is held whole the pixels stay in it until the
        // texture is made, instead of being copied out.
        if (bytes > 0) {
            // A null result means the file is not held in memory, and the pixels are then read
            // into a block of their own.
            if (std::shared_ptr<const uint8_t> held = reader.Hold(bytes)) {
                bitmap->SetHeldData(std::move(held), bytes);
                return true;
            }
        }
        // Has to come from VRMem_Alloc, since FreePixelData gives it back with VRMem_Free. At
        // least one byte is asked for, so an empty chunk can still leave the bitmap a block.
        auto* data = static_cast<uint8_t*>(VRMem_Alloc(bytes ? bytes : 1, 0x81000000u, __LINE__, "PCBitmap"));
        if (!data || PXFile_Read(reader.File(), data, bytes) != bytes) {
            if (data)
                VRMem_Free(data);
            return false;
        }
        // The bitmap owns the block from here on; on the failure path above it is still freed by
        // this function.
        bitmap->SetData(data, bytes, tPCBitmap::kSourceData);
        return true;
    }
    uint32_t GetShareMode(tPXAsset*, tPXAsset*, uint32_t) override { return 7; }
    // The pixels go to the texture; nothing is kept for a copy.
    uint32_t GetMemorySize() override { return sizeof(*this); }
};

// The palette chunk: a word, then up to 256 entries of red, green, blue, alpha.
class tCLUTChunk : public tPXAsset::tChunk {
public:
    using tChunk::tChunk;
    static tPXAsset::tChunk::tType* Type()
    {
        static auto* t = new tPXChunkTypeOf<tCLUTChunk>(kPCBitmap_PaletteCode, "Palette");
        return t;
    }
    tPXAsset::tChunk::tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t) override
    {
        uint32_t word = 0;
        if (size < 4 || !reader.ReadU32(&word))
            return false;
        // Cleared first, so a short palette leaves its remaining entries zero. A chunk of 68 bytes
        // holds the word and 16 entries, and the other 240 stay zero. Bytes beyond 1024 are not
        // read.
        uint8_t entries[kPaletteBytes] = {};
        const uint32_t bytes = size - 4 < kPaletteBytes ? size - 4 : kPaletteBytes;
        if (PXFile_Read(reader.File(), entries, bytes) != bytes)
            return false;
        auto* bitmap = static_cast<tPCBitmap*>(m_owner);
        bitmap->SetPalette(entries, bytes);
        // The chunk keeps its own share, so CopyTo can hand the entries to a copy without asking
        // the bitmap again.
        m_palette = bitmap->SharedPalette();
        return true;
    }
    uint32_t GetShareMode(tPXAsset*, tPXAsset*, uint32_t) override { return 7; }
    uint32_t GetMemorySize() override { return uint32_t(sizeof(*this)) + (m_palette ? kPaletteBytes : 0); }
    // A copy's bitmap uses the same entries.
    bool CopyTo(tPXAsset* target, uint32_t, tChunk* targetChunk) override
    {
        // The type test has to precede the cast below. targetChunk is cast without a test, so the
        // caller must pass a palette chunk.
        if (!target || target->GetTypeCode() != kPXBitmap_Code)
            return false;
        static_cast<tPCBitmap*>(target)->SharePalette(m_palette);
        if (targetChunk)
            static_cast<tCLUTChunk*>(targetChunk)->m_palette = m_palette;
        return true;
    }
    // The entries live on while a bitmap still uses them.
    void FreeData() override { m_palette.reset(); }

private:
    std::shared_ptr<uint8_t[]> m_palette;
};

class tPCBitmapType : public tPXAsset::tType {
public:
    tPCBitmapType() : tPXAsset::tType(kPXBitmap_Code, "Bitmap")
    {
        AddChunkType(tCLUTChunk::Type());
        AddChunkType(tIMAGChunk::Type());
    }
    tPXAsset* Create(const char* name) override { return new tPCBitmap(name); }
};

}  // namespace

// Links a bitmap into the device's resource list. Made on the main thread
// (set ready), where the list is walked, never on the loading thread.
class tPCBitmap::tDeviceLink final : public MSD3DResource {
public:
    // The link holds a plain pointer to its owner. That holds up because the owner deletes the
    // link in its destructor, so the link does not outlive it.
    explicit tDeviceLink(tPCBitmap* owner) : MSD3DResource("tPCBitmap"), m_owner(owner) {}
    bool OnDeviceReset(int32_t reason) override { return m_owner->RestoreDeviceObjects(reason); }
    bool OnDeviceLost(int32_t reason) override { return m_owner->InvalidateDeviceObjects(reason); }
    bool IsBitmap() override { return true; }

private:
    tPCBitmap* m_owner;
};

tPXAsset::tType* PCBitmap_GetType()
{
    static tPCBitmapType* type = new tPCBitmapType;
    return type;
}

tPCBitmap::tPCBitmap(const char* name) : tPXBitmap(name) {}

tPCBitmap::~tPCBitmap()
{
    // The link goes first, before the texture and pixels that its callbacks work on.
    delete m_link;
    ReleaseTexture();
    FreePixelData();
    FreePalette();
}

tPXAsset::tType* tPCBitmap::GetType()
{
    return PCBitmap_GetType();
}

tPXBitmapFormat tPCBitmap::Format() const
{
    return tPXBitmapFormat{m_header.compression, m_header.bitsPerPixel, m_header.alphaBits, m_header.channelCount};
}

// Takes over the block described by source. The old block is freed before m_source changes,
// because FreePixelData uses m_source to decide whether that block may be freed. The new pointer
// must not be the block already held.
void tPCBitmap::SetData(void* data, uint32_t size, uint32_t source)
{
    FreePixelData();
    m_data = static_cast<uint8_t*>(data);
    m_dataSize = size;
    m_source = source;
}

// Copies up to 1024 bytes into a new zeroed block, so the caller keeps its own buffer and missing
// entries read as zero.
void tPCBitmap::SetPalette(const uint8_t* entries, uint32_t bytes)
{
    // A palette shared with a copy stays as it is.
    m_palette = std::shared_ptr<uint8_t[]>(new uint8_t[kPaletteBytes]());
    std::memcpy(m_palette.get(), entries, bytes < kPaletteBytes ? bytes : kPaletteBytes);
}

// Keeps a share of the file's memory instead of a copy. As in SetData, the old pixels are freed
// while m_source still describes them.
void tPCBitmap::SetHeldData(std::shared_ptr<const uint8_t> held, uint32_t size)
{
    FreePixelData();
    m_held = std::move(held);
    // Every writer of m_data works on blocks it allocated itself (read-backs
    // of render targets, which start from no data): these bytes are read only.
    m_data = const_cast<uint8_t*>(m_held.get());
    m_dataSize = m_held ? size : 0;
    m_source = kSourceData;
}

void tPCBitmap::FreePixelData()
{
    // Caller data and held file memory are only let go of; every other block is taken to be from
    // VRMem_Alloc. Changing m_source while m_data is set therefore changes who has to free it.
    if (m_data && m_source != kSourceCallerData && !m_held)
        VRMem_Free(m_data);
    m_held.reset();
    m_data = nullptr;
    m_dataSize = 0;
}

// Drops the device objects only. Format, size and level count stay, so that the texture can be
// made again from them.
void tPCBitmap::ReleaseTexture()
{
    MS3DDevice_ReleaseTexture(&m_texture);
    if (m_depthSurface)
        m_depthSurface->Release();
    m_depthSurface = nullptr;
}

void tPCBitmap::LinkToDevice()
{
    if (!m_link)
        m_link = new tDeviceLink(this);
}

// Reason 1 releases without reading pixels back. The second release also covers what the first
// leaves alone, such as a depth surface on a bitmap with no texture. The ready flag is not touched
// here, so a bitmap to be remade needs it cleared as well.
void tPCBitmap::FreeData()
{
    InvalidateDeviceObjects(1);
    ReleaseTexture();
    FreePixelData();
}

uint32_t tPCBitmap::GetObjectSize()
{
    const tPXBitmapFormat f = Format();
    // Negative header sizes count as 0. No levels are dropped by setting here, only those that the
    // device cannot hold.
    const tPCBitmapLevels kept = PCBitmap_DropLevels(f, uint32_t(m_header.textureWidth > 0 ? m_header.textureWidth : 0),
                                                     uint32_t(m_header.textureHeight > 0 ? m_header.textureHeight : 0),
                                                     m_header.mipCount, 0, MaxTextureSize());
    uint64_t total = sizeof(*this);
    uint32_t w = kept.width, h = kept.height;
    for (int32_t level = 0; level <= kept.mipCount; ++level) {
        total += PXBitmap_GetLevelSize(f, w, h);
        // Ends after the first level with a side of 1, as the upload does: 8 x 2 counts 8 x 2 and
        // 4 x 1, but no 2 x 1.
        if (w == 1 || h == 1)
            break;
        w = Half(w), h = Half(h);
    }
    // Held at the largest 32-bit value instead of wrapping to a small size.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}

bool tPCBitmap::PostLoad(bool failed)
{
    (void)failed;
    // Textures are made on the thread that owns the device.
    return PXThread_IsMainThread();
}

// Runs once per ready state and belongs on the main thread. Render targets are made without
// looking for data first, stored pixels become a texture, and a bitmap with neither gets an empty
// one. The flag is set whatever the outcome, so a failed creation is not tried again here.
void tPCBitmap::SetReady()
{
    if (IsReady())
        return;
    if (m_header.kind == PXBITMAP_RENDERBUFFER || m_header.kind == PXBITMAP_CUBEMAPRENDERBUFFER) {
        CreateRenderTarget();
    } else if (m_data) {
        CreateTextureFromData();
        // The caller's own pixels are only forgotten, by the two lines that follow, while the
        // bitmap's own are freed. From here on the texture holds the only pixels this bitmap
        // refers to.
        if (m_source != kSourceCallerData)
            FreePixelData();
        m_data = nullptr;
        m_dataSize = 0;
    } else if (!m_texture.texture) {
        CreateEmptyTexture();
    }
    LinkToDevice();
    SetFlags(kReady);
}

// Makes a managed texture from m_data in four steps: choose a format the device takes, drop levels
// for the texture setting and the size limit, check that the data covers every level to be read,
// then fill each level by decoding, copying or converting.
bool tPCBitmap::CreateTextureFromData()
{
    Device* device = PXScreen_GetDevice();
    const tPXBitmapFormat f = Format();
    const plat::d3d::Format source = PXBitmap_GetD3DFormat(f);
    if (!device || source == D3DFMT_UNKNOWN || m_header.textureWidth <= 0 || m_header.textureHeight <= 0) {
        PXDebug_Printf("Bitmap %s: no texture for a %d x %d image of %s\n", GetName(), m_header.textureWidth,
                       m_header.textureHeight, PXBitmap_CompressionName(m_header.compression));
        return false;
    }
    // Palette images are expanded to full colour, since their indexes are looked up in m_palette
    // while loading.
    plat::d3d::Format format = source == D3DFMT_P8 ? D3DFMT_A8R8G8B8 : source;
    uint32_t oneLevel = 1;
    // May replace format with one the device supports, in which case the levels are converted
    // below. Width and height are passed as null, so only the format, and the local level count,
    // can change.
    D3DXCheckTextureRequirements(device, nullptr, nullptr, &oneLevel, 0, &format, D3DPOOL_MANAGED);
    m_format = format;
    // The share of the texture that the image covers: 200 pixels in a texture 256 wide give
    // 0.78125. It has to be worked out before the header's texture size is reduced further down,
    // since the image size is not reduced with it.
    m_uFraction = float(m_header.imageWidth) / float(m_header.textureWidth);
    m_vFraction = float(m_header.imageHeight) / float(m_header.textureHeight);

    // A photo is one encoded image file with no stored mips to step down through. It is therefore
    // used at full size or, when too large, replaced by the single texel.
    const bool photo = m_header.compression == kPXBitmap_CompressionPhoto;
    const uint32_t maxSize = MaxTextureSize();
    const tPCBitmapLevels kept =
        PCBitmap_DropLevels(f, uint32_t(m_header.textureWidth), uint32_t(m_header.textureHeight),
                            photo ? 0 : m_header.mipCount, GetLevelDrop(PXBitmap_GetTextureLevel()), maxSize);
    const uint32_t levels = photo ? 1 : uint32_t(kept.mipCount) + 1;
    // Every level the texture takes must be in the data, as far as it is
    // read: whole rows of the source format, which can reach past the stored
    // level size (a compressed level narrower than a block, a channel count
    // the format does not have, a format whose stored level has no size).
    uint64_t needed = kept.skipped;
    // The decoded size says nothing about the length of an encoded file, so only emptiness is
    // ruled out here.
    if (photo) {
        needed = 1;
    } else if (!kept.oneByOne) {
        uint64_t at = kept.skipped;
        uint32_t w = kept.width, h = kept.height;
        for (uint32_t level = 0; level < levels; ++level) {
            const uint64_t stored = PXBitmap_GetLevelSize(f, w, h);
            const uint64_t read = uint64_t(RowPitch(source, w)) * RowCount(source, h);
            // Each level starts where the stored sizes put it, but a read may run past its stored
            // end. The largest end seen is kept, as an earlier level can reach further than the
            // last.
            needed = std::max(needed, at + std::max(stored, read));
            at += stored;
            if (w == 1 || h == 1)
                break;
            w = Half(w), h = Half(h);
        }
    }
    // Checked before anything is created, so the copy loops below need no bounds tests of their
    // own.
    if (needed > m_dataSize) {
        PXDebug_Printf("Bitmap %s: image data of %u bytes is shorter than its %llu bytes of levels\n", GetName(),
                       m_dataSize, static_cast<unsigned long long>(needed));
        return false;
    }
    // From here the header describes the reduced texture. The level sizes were already taken from
    // the old values, which would give wrong offsets if read again after this.
    if (!photo && !kept.oneByOne) {
        m_header.textureWidth = int16_t(kept.width);
        m_header.textureHeight = int16_t(kept.height);
        m_header.mipCount = int8_t(kept.mipCount);
    }
    // These three also drive the device-loss code, which uses them to read the levels back and to
    // create the same texture again.
    m_levelCount = kept.oneByOne ? 1 : levels;
    m_actualWidth = kept.width;
    m_actualHeight = kept.height;
    if (Failed(MS3DDevice_CreateTexture(m_actualWidth, m_actualHeight, m_levelCount, 0, m_format, D3DPOOL_MANAGED, &m_texture)) ||
        !m_texture.texture) {
        m_texture.texture = nullptr;
        return false;
    }
    if (kept.oneByOne)
        return true;
    auto* texture = static_cast<Texture*>(m_texture.texture);
    const uint8_t* data = m_data + kept.skipped;
    uint32_t w = m_actualWidth, h = m_actualHeight;
    for (uint32_t level = 0; level < m_levelCount; ++level) {
        Surface* surface = nullptr;
        if (Failed(texture->GetSurfaceLevel(level, &surface)))
            break;
        // Row size in the stored format, which is not always the format of the texture.
        const uint32_t pitch = RowPitch(source, w);
        const Rect whole{0, 0, int32_t(w), int32_t(h)};
        if (photo) {
            // The image fills only its own share of the rows: texture height 256 and image height
            // 200 give a bottom of 200. The rows below are not written.
            const Rect dest{0, 0, int32_t(w),
                            int32_t(uint64_t(h) * uint32_t(m_header.imageHeight) / uint32_t(m_header.textureHeight))};
            if (dest.bottom > 0)
                D3DXLoadSurfaceFromFileInMemory(surface, nullptr, &dest, m_data, m_dataSize, nullptr, D3DX_DEFAULT,
                                                0, nullptr);
        } else if (m_format == source) {
            // With equal formats the rows are copied as they are, one by one because the surface
            // may have a wider pitch. Otherwise D3DX converts them in the branch below, with the
            // palette for indexed pixels.
            LockedRect locked{};
            if (Succeeded(surface->LockRect(&locked, nullptr, 0))) {
                CopyRows(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), data, pitch, pitch,
                         RowCount(source, h));
                surface->UnlockRect();
            }
        } else {
            D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, data, source, pitch,
                                      reinterpret_cast<const D3DXPaletteEntry*>(m_palette.get()), &whole, D3DX_FILTER_NONE, 0);
        }
        surface->Release();
        // Advances by the stored size, not by the bytes just read, to match the offsets used in
        // the length check.
        data += PXBitmap_GetLevelSize(f, w, h);
        if (w == 1 || h == 1)
            break;
        w = Half(w), h = Half(h);
    }
    // The pixels loaded so far are heights, taken from the red channel. Normals are computed into
    // a second texture of the same shape, which then replaces the first; if it cannot be made, the
    // height texture stays.
    if (m_header.kind == PXBITMAP_BUMPMAP) {
        tMS3DTexture normals;
        if (Succeeded(MS3DDevice_CreateTexture(m_actualWidth, m_actualHeight, m_levelCount, 0, m_format, D3DPOOL_MANAGED,
                                         &normals)) &&
            normals.texture) {
            D3DXComputeNormalMap(static_cast<Texture*>(normals.texture), texture, nullptr, 0, D3DX_CHANNEL_RED, 10.0f);
            // The old texture has to go before the assignment overwrites the only handle to it.
            MS3DDevice_ReleaseTexture(&m_texture);
            m_texture = normals;
        }
    }
    return true;
}

// Makes the texture for a bitmap without pixels, with pool and usage chosen by its kind. It also
// serves after a device loss for kSourceEmpty, and then reuses the format and level count settled
// the first time.
bool tPCBitmap::CreateEmptyTexture()
{
    Device* device = PXScreen_GetDevice();
    if (!device || m_header.textureWidth <= 0 || m_header.textureHeight <= 0)
        return false;
    const uint32_t w = uint32_t(m_header.textureWidth), h = uint32_t(m_header.textureHeight);
    if (TooLarge(w, h))
        return false;
    // A format set earlier wins over the one the header describes. Palette and unknown formats
    // fall back to A8R8G8B8.
    plat::d3d::Format format = m_format != D3DFMT_UNKNOWN ? m_format : PXBitmap_GetD3DFormat(Format());
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_P8)
        format = D3DFMT_A8R8G8B8;
    m_format = format;
    // mipCount leaves out the top level, so 0 mips still mean 1 level.
    if (!m_levelCount)
        m_levelCount = uint32_t(m_header.mipCount > 0 ? m_header.mipCount : 0) + 1;
    // Depth formats end here with a surface and no texture, which is why RestoreDeviceObjects
    // looks at m_depthSurface too.
    if (IsDepthFormat(format))
        return Succeeded(device->CreateDepthStencilSurface(w, h, format, 0, 0, false, &m_depthSurface, nullptr));
    Result r;
    if (IsCubeKind(m_header.kind)) {
        // Cube faces are square, so only the width is passed.
        r = MS3DDevice_CreateCubeTexture(w, 0, 0, format, D3DPOOL_MANAGED, &m_texture);
    } else if (m_header.kind == PXBITMAP_EDITABLE) {
        // Default-pool textures must be released before a Direct3D 9 device is reset. Marking the
        // source as empty makes InvalidateDeviceObjects do that for every reason, and
        // RestoreDeviceObjects makes the texture again.
        r = MS3DDevice_CreateTexture(w, h, m_levelCount, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &m_texture);
        m_source = kSourceEmpty;
    } else if (m_header.kind == PXBITMAP_MOVIE) {
        // The levels below the top are generated by Direct3D, so none are filled here when the
        // picture changes.
        r = MS3DDevice_CreateTexture(w, h, 0, D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP, format, D3DPOOL_DEFAULT, &m_texture);
        m_source = kSourceEmpty;
    } else {
        r = MS3DDevice_CreateTexture(w, h, m_levelCount, 0, format, D3DPOOL_MANAGED, &m_texture);
    }
    m_actualWidth = w;
    m_actualHeight = h;
    return Succeeded(r) && m_texture.texture;
}

// Makes a colour or depth target in the default pool, then puts back any pixels saved before a
// device loss. An unset format becomes A8R8G8B8.
bool tPCBitmap::CreateRenderTarget()
{
    if (m_header.textureWidth <= 0 || m_header.textureHeight <= 0)
        return false;
    m_uFraction = float(m_header.imageWidth) / float(m_header.textureWidth);
    m_vFraction = float(m_header.imageHeight) / float(m_header.textureHeight);
    plat::d3d::Format format = m_format;
    uint32_t usage = D3DUSAGE_RENDERTARGET;
    const bool vendorDepth = VendorId() == 0x1002;
    if (format == D3DFMT_UNKNOWN) {
        // Both spellings of a depth format are accepted, because m_format keeps the replaced one
        // and comes through here again when the target is restored.
        format = D3DFMT_A8R8G8B8;
    } else if (format == D3DFMT_D24S8 || format == FOURCC_DF24) {
        usage = D3DUSAGE_DEPTHSTENCIL;
        if (vendorDepth)
            format = FOURCC_DF24;
    } else if (format == D3DFMT_D16 || format == FOURCC_DF16) {
        usage = D3DUSAGE_DEPTHSTENCIL;
        if (vendorDepth)
            format = FOURCC_DF16;
    }
    m_format = format;
    m_levelCount = 1;
    m_source = kSourceRenderTarget;
    const uint32_t w = uint32_t(m_header.textureWidth), h = uint32_t(m_header.textureHeight);
    if (TooLarge(w, h))
        return false;
    m_actualWidth = w;
    m_actualHeight = h;
    if (IsCubeKind(m_header.kind))
        return Succeeded(MS3DDevice_CreateCubeTexture(w, 1, usage, format, D3DPOOL_DEFAULT, &m_texture));
    if (Failed(MS3DDevice_CreateTexture(w, h, 1, usage, format, D3DPOOL_DEFAULT, &m_texture)) || !m_texture.texture)
        return false;
    UploadRenderTargetData();
    return true;
}

// A default-pool target like this one is not locked directly. The pixels go into a system-memory
// texture of the same size and format, which UpdateTexture then copies across.
void tPCBitmap::UploadRenderTargetData()
{
    Device* device = PXScreen_GetDevice();
    if (!m_data || !device || !m_texture.texture) {
        FreePixelData();
        return;
    }
    const plat::d3d::Format format = m_format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : m_format;
    Texture* staging = nullptr;
    if (Succeeded(device->CreateTexture(m_actualWidth, m_actualHeight, 1, 0, format, D3DPOOL_SYSTEMMEM, &staging,
                                        nullptr))) {
        LockedRect locked{};
        if (Succeeded(staging->LockRect(0, &locked, nullptr, 0))) {
            const uint32_t pitch = RowPitch(format, m_actualWidth), rows = RowCount(format, m_actualHeight);
            // Data too short for the whole surface is not copied at all, which keeps the row copy
            // inside the block.
            if (uint64_t(pitch) * rows <= m_dataSize)
                CopyRows(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), m_data, pitch, pitch, rows);
            staging->UnlockRect(0);
        }
        device->UpdateTexture(staging, m_texture.texture);
        staging->Release();
    }
    // The saved pixels have to go, since ReadBackRenderTarget refuses to run while m_data is set.
    FreePixelData();
}

// Copies the target into m_data through a system-memory texture and returns true only when m_data
// was filled. Cube and depth targets are refused, and so is a bitmap that already has pixels, as
// the new block would overwrite that pointer.
bool tPCBitmap::ReadBackRenderTarget()
{
    Device* device = PXScreen_GetDevice();
    if (!device || !m_texture.texture || IsCubeKind(m_header.kind) || IsDepthFormat(m_format) || m_data ||
        m_format == FOURCC_DF24 || m_format == FOURCC_DF16)
        return false;
    const plat::d3d::Format format = m_format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : m_format;
    Texture* staging = nullptr;
    if (Failed(device->CreateTexture(m_actualWidth, m_actualHeight, 1, 0, format, D3DPOOL_SYSTEMMEM, &staging, nullptr)))
        return false;
    Surface* target = nullptr;
    Surface* copy = nullptr;
    bool read = false;
    if (Succeeded(static_cast<Texture*>(m_texture.texture)->GetSurfaceLevel(0, &target)) &&
        Succeeded(staging->GetSurfaceLevel(0, &copy)) && Succeeded(device->GetRenderTargetData(target, copy))) {
        LockedRect locked{};
        if (Succeeded(staging->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
            const uint32_t pitch = RowPitch(format, m_actualWidth), rows = RowCount(format, m_actualHeight);
            auto* data = static_cast<uint8_t*>(VRMem_Alloc(pitch * rows, 0x81000000u, __LINE__, "PCBitmap"));
            if (data) {
                CopyRows(data, pitch, static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), pitch, rows);
                // m_source stays as it is. For a render target that makes FreePixelData treat the
                // block as the bitmap's own.
                m_data = data;
                m_dataSize = pitch * rows;
                read = true;
            }
            staging->UnlockRect(0);
        }
    }
    // GetSurfaceLevel adds a reference, so each surface obtained is released here, also when a
    // later step failed.
    if (copy)
        copy->Release();
    if (target)
        target->Release();
    staging->Release();
    return read;
}

// The counterpart of ReadLevels: whole rows in the texture's own format, tightly packed, through
// all m_levelCount levels. Unlike the loop for stored data, it goes on after one side has reached
// 1.
bool tPCBitmap::UploadData()
{
    // The levels, one after another, into the managed texture.
    if (!m_data || !m_texture.texture)
        return false;
    auto* texture = static_cast<Texture*>(m_texture.texture);
    const uint8_t* data = m_data;
    uint64_t left = m_dataSize;
    uint32_t w = m_actualWidth, h = m_actualHeight;
    for (uint32_t level = 0; level < m_levelCount; ++level) {
        const uint32_t pitch = RowPitch(m_format, w), rows = RowCount(m_format, h);
        // Stops at the first level the remaining bytes cannot fill; the levels before it keep what
        // was copied.
        if (uint64_t(pitch) * rows > left)
            break;
        LockedRect locked{};
        if (Succeeded(texture->LockRect(level, &locked, nullptr, 0))) {
            CopyRows(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), data, pitch, pitch, rows);
            texture->UnlockRect(level);
        }
        // Moves on even when the lock failed, so that the next level still reads from its own
        // place.
        data += size_t(pitch) * rows;
        left -= uint64_t(pitch) * rows;
        w = Half(w), h = Half(h);
    }
    FreePixelData();
    return true;
}

namespace {
// Every level of a texture, tightly packed one after another.
uint8_t* ReadLevels(Texture* texture, plat::d3d::Format format, uint32_t w, uint32_t h, uint32_t levels, uint32_t* size)
{
    // Summed in 64 bits first, so one block can be allocated for all levels. Nothing to read, or a
    // total beyond 32 bits, gives null and leaves *size alone. The caller owns the block returned
    // and frees it with VRMem_Free.
    uint64_t total = 0;
    for (uint32_t level = 0, lw = w, lh = h; level < levels; ++level, lw = Half(lw), lh = Half(lh))
        total += uint64_t(RowPitch(format, lw)) * RowCount(format, lh);
    if (!total || total > 0xFFFFFFFFu)
        return nullptr;
    auto* data = static_cast<uint8_t*>(VRMem_Alloc(uint32_t(total), 0x81000000u, __LINE__, "PCBitmap"));
    if (!data)
        return nullptr;
    uint8_t* out = data;
    for (uint32_t level = 0, lw = w, lh = h; level < levels; ++level, lw = Half(lw), lh = Half(lh)) {
        const uint32_t pitch = RowPitch(format, lw), rows = RowCount(format, lh);
        LockedRect locked{};
        if (Succeeded(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) {
            CopyRows(out, pitch, static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), pitch, rows);
            texture->UnlockRect(level);
        }
        out += size_t(pitch) * rows;
    }
    *size = uint32_t(total);
    return data;
}
}  // namespace

// Releases device objects according to where the pixels came from. Reason 2 saves the pixels first
// where it can; reason 3 saves render targets but leaves textures made from data in place; other
// reasons release without saving.
bool tPCBitmap::InvalidateDeviceObjects(int32_t reason)
{
    switch (m_source) {
    case kSourceData:
    case kSourceCallerData:
        if (reason == 3)
            break;
        // SetReady gave up the pixels after the upload, so the texture is the only place to get
        // them from. Pixels still in m_data are kept as they are.
        if (reason == 2 && m_texture.texture && !m_data && !IsCubeKind(m_header.kind)) {
            uint32_t size = 0;
            if (uint8_t* data = ReadLevels(static_cast<Texture*>(m_texture.texture), m_format, m_actualWidth,
                                           m_actualHeight, m_levelCount, &size)) {
                // The block is now the bitmap's own, even if the first pixels were the caller's.
                // Without this change FreePixelData would not free it.
                m_source = kSourceData;
                m_data = data;
                m_dataSize = size;
            }
        }
        ReleaseTexture();
        break;
    case kSourceRenderTarget:
        // With no texture there is nothing to save or release.
        if (!m_texture.texture)
            break;
        if (reason == 2 || reason == 3)
            ReadBackRenderTarget();
        ReleaseTexture();
        break;
    case kSourceEmpty:
        ReleaseTexture();
        break;
    default:
        if (reason != 3)
            ReleaseTexture();
        break;
    }
    return true;
}

// Makes again what InvalidateDeviceObjects released, using the same m_source. False is returned
// only when a bitmap with data no longer fits the device's size limit.
bool tPCBitmap::RestoreDeviceObjects(int32_t reason)
{
    switch (m_source) {
    case kSourceData:
    case kSourceCallerData: {
        // For this reason the texture was never released, so it is still in use.
        if (reason == 3)
            break;
        const uint32_t max = MaxTextureSize();
        if (m_actualWidth > max || m_actualHeight > max)
            return false;
        // Without saved pixels, as after a release that did not read them back, the bitmap stays
        // without a texture.
        if (m_texture.texture || !m_data)
            break;
        const plat::d3d::Format format = m_format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : m_format;
        if (Succeeded(MS3DDevice_CreateTexture(m_actualWidth, m_actualHeight, m_levelCount, 0, format, D3DPOOL_MANAGED,
                                         &m_texture)))
            UploadData();
        break;
    }
    case kSourceRenderTarget:
        // CreateRenderTarget also uploads the pixels that were read back when the target was
        // released.
        if (!m_texture.texture)
            CreateRenderTarget();
        break;
    case kSourceEmpty:
        if (!m_texture.texture && !m_depthSurface)
            CreateEmptyTexture();
        break;
    case kSourceImageFile:
        if (reason != 3 && !m_texture.texture)
            RestoreImageFile();
        break;
    default:
        break;
    }
    return true;
}

// On success the surface comes back locked and with a reference held; UnlockLevel ends both. Cube
// textures and a missing texture give null, and then pitch and bits are not written. Either of
// those pointers may be null.
Surface* tPCBitmap::LockLevel(uint32_t level, int32_t* pitch, void** bits, uint32_t flags)
{
    if (!m_texture.texture || m_texture.texture->GetType() != D3DRTYPE_TEXTURE)
        return nullptr;
    Surface* surface = nullptr;
    if (Failed(static_cast<Texture*>(m_texture.texture)->GetSurfaceLevel(level, &surface)))
        return nullptr;
    LockedRect locked{};
    if (Failed(surface->LockRect(&locked, nullptr, flags))) {
        surface->Release();
        return nullptr;
    }
    if (pitch)
        *pitch = locked.Pitch;
    if (bits)
        *bits = locked.pBits;
    return surface;
}

// Takes the surface from LockLevel, and accepts null so that a failed lock needs no test before
// it.
void tPCBitmap::UnlockLevel(Surface* surface)
{
    if (!surface)
        return;
    surface->UnlockRect();
    surface->Release();
}

// Reads the whole target back for one texel, so it is costly to call in a loop. The result is 0
// when the read-back is refused, which cannot be told apart from a texel of value 0.
uint32_t tPCBitmap::GetPixel(int32_t x, int32_t y)
{
    if (!ReadBackRenderTarget())
        return 0;
    const int32_t w = int32_t(m_actualWidth), h = int32_t(m_actualHeight);
    // Positions outside the picture take the nearest edge: in a width of 640, x = -3 becomes 0 and
    // x = 700 becomes 639.
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    uint32_t texel = 0;
    // Assumes 4 bytes per texel and packed rows: x = 10, y = 2 in a width of 640 is byte 5160. The
    // test after it keeps the read inside the block.
    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
    if (at + 4 <= m_dataSize)
        std::memcpy(&texel, m_data + at, 4);
    // Left in place, the pixels would make the next read-back fail.
    FreePixelData();
    return texel;
}

// ---- Bitmaps made at run time ------------------------------------------------

namespace {

// A run-time bitmap whose pixels (when given) are the caller's (source 16) or
// become the bitmap's (source 2).
tPCBitmap* CreateBitmap(const char* name, int32_t width, int32_t height, uint8_t kind, plat::d3d::Format format,
                        void* data, int32_t mipCount, uint32_t dataSource)
{
    // The header stores sides in 16 signed bits, hence the limit of 0x7FFF. With at most 15 mips,
    // every such side can still be halved down to 1.
    if (!name || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || mipCount < 0 || mipCount > 15)
        return nullptr;
    // A bitmap of that name is remade in place; the finder's reference becomes
    // the caller's, as a new one comes with one, so the caller's release never
    // takes the reference of whoever still holds the old one.
    tPXAsset* asset = PXAssetPool_GetAsset(name, kPXBitmap_Code, false);
    if (asset) {
        // Both are needed to remake it: the old texture and pixels go, and without the cleared
        // flag SetReady would return at once.
        asset->FreeData();
        asset->ClearFlags(tPXAsset::kReady);
    } else {
        asset = PXAssetPool_GetAsset(name, kPXBitmap_Code, true);
    }
    if (!asset)
        return nullptr;
    auto* b = static_cast<tPCBitmap*>(asset);
    tPXBitmapHeader& h = b->Header();
    // Starting from a blank header keeps settings of an earlier bitmap of this name from carrying
    // over.
    h = tPXBitmapHeader{};
    h.textureWidth = h.imageWidth = int16_t(width);
    h.textureHeight = h.imageHeight = int16_t(height);
    h.headerByte0 = h.headerByte1 = 9;
    h.compression = format == D3DFMT_DXT1 ? kPXBitmap_CompressionDXT1
                    : format == D3DFMT_DXT5 ? kPXBitmap_CompressionDXT5
                                            : 0;
    h.bitsPerPixel = PXBitmap_FormatColourBits(format);
    h.alphaBits = PXBitmap_FormatAlphaBits(format);
    h.clampX = h.clampY = 0;
    h.kind = kind;
    h.mipCount = int8_t(mipCount);
    h.mipFilter = mipCount ? 1 : 0;
    b->m_format = format;
    b->m_levelCount = uint32_t(mipCount) + 1;
    b->m_actualWidth = uint32_t(width);
    b->m_actualHeight = uint32_t(height);
    // The image fills the whole texture, as both sizes were set alike above.
    b->m_uFraction = b->m_vFraction = 1.0f;
    // A render buffer does not take data: the pointer is neither kept nor freed.
    if (kind == PXBITMAP_RENDERBUFFER)
        b->m_source = tPCBitmap::kSourceRenderTarget;
    else {
        // The caller's levels, one after another.
        uint64_t size = 0;
        // The caller passes no length, so it is worked out from the format and must match what
        // data really holds. A8R8G8B8 at 4 x 4 with 2 mips needs 64 + 16 + 4 = 84 bytes.
        for (int32_t level = 0, w = width, hh = height; level <= mipCount; ++level, w = int32_t(Half(uint32_t(w))),
                     hh = int32_t(Half(uint32_t(hh))))
            size += uint64_t(RowPitch(format, uint32_t(w))) * RowCount(format, uint32_t(hh));
        b->SetData(data, data && size <= 0xFFFFFFFFu ? uint32_t(size) : 0, dataSource);
    }
    // On another thread the texture is made later, so pixels lent by the caller must stay valid
    // until SetReady has run.
    if (PXThread_IsMainThread())
        b->SetReady();
    else
        PXAsset_QueueReady(b);
    return b;
}

}  // namespace

tPCBitmap* MSBitmap_CreateWithFormat(const char* name, int32_t width, int32_t height, uint8_t kind,
                                     plat::d3d::Format format, void* data, int32_t mipCount)
{
    // The pixels are only borrowed: the bitmap reads them when it is made ready and does not free
    // them.
    return CreateBitmap(name, width, height, kind, format, data, mipCount, tPCBitmap::kSourceCallerData);
}

tPCBitmap* MSBitmap_CreateTakingData(const char* name, int32_t width, int32_t height, uint8_t kind,
                                     int32_t formatIndex, void* data, int32_t mipCount)
{
    const plat::d3d::Format format = MSBitmap_FormatOfIndex(formatIndex);
    // A render buffer would drop the data without freeing it, so it is refused. A null result thus
    // leaves the block with the caller, and a bitmap means that it was taken. The block must come
    // from VRMem_Alloc.
    if (format == D3DFMT_UNKNOWN || kind == PXBITMAP_RENDERBUFFER)
        return nullptr;
    return CreateBitmap(name, width, height, kind, format, data, mipCount, tPCBitmap::kSourceData);
}

tPCBitmap* MSBitmap_Create(const char* name, int32_t width, int32_t height, uint8_t kind, int32_t formatIndex,
                           void* data, int32_t unused, int32_t mipCount)
{
    (void)unused;
    const plat::d3d::Format format = MSBitmap_FormatOfIndex(formatIndex);
    // Refused here, because CreateBitmap itself does not test the format.
    if (format == D3DFMT_UNKNOWN)
        return nullptr;
    return MSBitmap_CreateWithFormat(name, width, height, kind, format, data, mipCount);
}

// ---- PNG files ---------------------------------------------------------------

tPCBitmap* PXBitmap_LoadPng(const char* assetName, const char* path, int32_t* result)
{
    PXRawPngDecoder decoder;
    // A null path counts as a bad file and never reaches the decoder.
    int32_t r = path ? decoder.Decode(path) : kPXPng_Bad;
    tPCBitmap* bitmap = nullptr;
    if (r == kPXPng_Ok && decoder.m_pixels) {
        // Red, green, blue, alpha become the memory order of A8R8G8B8.
        const size_t count = size_t(decoder.m_imageWidth) * size_t(decoder.m_imageHeight);
        // Swaps the first and third byte of each pixel: 11 22 33 FF becomes 33 22 11 FF. Done in
        // place, before the bitmap can use the data.
        for (uint8_t *p = decoder.m_pixels, *end = p + count * 4; p != end; p += 4)
            std::swap(p[0], p[2]);
        // The bitmap takes the pixels over and frees them once its texture is made.
        bitmap = MSBitmap_CreateTakingData(assetName, decoder.m_imageWidth, decoder.m_imageHeight, PXBITMAP_NORMAL, 2,
                                           decoder.m_pixels, 0);
        // Creation may already have freed the pixels, so the decoder has to give them up and must
        // not touch them again.
        if (bitmap)
            decoder.TakePixels();
        else
            r = kPXPng_Bad;  // no bitmap of that name or size can be made
    } else if (r == kPXPng_Ok) {
        // A decode that reports success but gives no pixels is still a failure for the caller.
        r = kPXPng_Bad;
    }
    // Reached on success and failure alike; only pixels that no bitmap took are left to free.
    VRMem_Free(decoder.TakePixels());
    if (result)
        *result = r;
    return bitmap;
}

// ---- Texture level -----------------------------------------------------------

namespace {
// Atomic, so one thread can read the level while another sets it.
std::atomic<int32_t> g_textureLevel{0};
}  // namespace

void PXBitmap_InitTextureLevel()
{
    const tPXIni::tVariable* v = PXIni_FindVariable("config", "texturelevel");
    // Used when the config has no such entry; the memory figure below still goes into the result.
    const int32_t setting = v ? v->GetInt() : 6;  // the highest level
    plat::d3d::Device* device = PXScreen_GetDevice();
    // Whole megabytes, rounded down: 268435456 bytes give 256. Without a device the figure is 0.
    const uint32_t megabytes = device ? device->GetAvailableTextureMem() / (1024u * 1024u) : 0;
    g_textureLevel = PXBitmap_ComputeTextureLevel(setting, megabytes);
}

int32_t PXBitmap_GetTextureLevel()
{
    return g_textureLevel;
}

// ---- Start-up ----------------------------------------------------------------

void PXBitmap_Startup()
{
    // The static's initialiser runs once, so calling start-up again does not register the type
    // twice. The two calls after it do run each time.
    static const bool registered = [] {
        PXAssetPool_RegisterType(PCBitmap_GetType());
        return true;
    }();
    (void)registered;
    PXPng_InstallImageDecoder();
    // Reads the device's texture memory, so the device should exist by now. Calling it again later
    // works the level out afresh.
    PXBitmap_InitTextureLevel();
}
