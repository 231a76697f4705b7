#pragma once
// Bitmap assets ("BMAP"): the header that describes an image, the part
// bitmaps of a composite, the frame borders that stretch an image without
// distorting its edges, and the 2D draws built on them (plotted by the 2D
// layer, which defines the shaded quad they take). Pixels and textures belong
// to the platform subclass (PCBitmap.h), which the device layer keeps.
//
// The engine also keeps one texture level, chosen once at start-up; each
// bitmap skips as many of its largest mip levels as its level-drop entry at
// that level says.

#include "PXAsset.h"

#include <cstdint>

class tPXAssetBlock;
struct tMS3DTexture;
struct tPX2DTexVertex;
struct tPXBitmapShadedQuad;

constexpr uint32_t kPXBitmap_Code = PXAsset_Code("BMAP");

// Kinds (the stored value).
enum ePXBitmapKind : uint8_t {
    PXBITMAP_NORMAL = 0,
    PXBITMAP_SPRITE = 1,
    PXBITMAP_BUMPMAP = 2,
    PXBITMAP_CUBEMAP = 3,
    PXBITMAP_BACKGROUND = 4,
    PXBITMAP_EDITABLE = 5,
    PXBITMAP_DYNAMIC = 6,
    PXBITMAP_RAWINDEXED8 = 7,
    PXBITMAP_RENDERBUFFER = 8,
    PXBITMAP_LIGHTMAP = 9,
    PXBITMAP_SECONDSCREENSPRITE = 10,
    PXBITMAP_SIGNEDDISTANCE = 11,
    PXBITMAP_CUBEMAPRENDERBUFFER = 12,
    PXBITMAP_MOVIE = 13,
};

// Part flags.
enum : uint8_t {
    PXBITMAP_PART_COMPOSITE = 0x01,
    PXBITMAP_PART_BORDERS = 0x02,
    PXBITMAP_PART_CELLMAP = 0x04,
    PXBITMAP_PART_CELLSIZE = 0x08,
};

// Display names of kinds, filter modes and compressions; "Unknown ..." past
// the tables.
const char* PXBitmap_KindName(uint32_t kind);
const char* PXBitmap_FilterName(uint32_t filter);
const char* PXBitmap_CompressionName(uint32_t compression);

// The header fields of a bitmap, in stored order.
struct tPXBitmapHeader {
    int16_t textureWidth = 0;
    int16_t textureHeight = 0;
    int16_t imageWidth = 0;
    int16_t imageHeight = 0;
    int16_t originX = 0;
    int16_t originY = 0;
    uint8_t headerByte0 = 0;
    uint8_t headerByte1 = 0;
    uint8_t filterMode = 0;
    uint8_t compression = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t alphaBits = 0;
    uint8_t clampX = 1;
    uint8_t clampY = 1;
    uint8_t kind = 0;
    uint8_t mipFilter = 0;
    int8_t mipCount = 0;
    uint8_t levelDropCount = 0;
    uint8_t mipBias = 0;
    uint8_t channelCount = 4;
    uint8_t dynamic = 0;
};

// A frame border: a cut at `position` texels, vertical (axis 0) or horizontal.
struct tPXBitmapBorder {
    int16_t position = 0;
    int16_t axis = 0;
};

// A rectangle x0, y0, x1, y1 and its corner colours: top-left, bottom-left,
// top-right, bottom-right.
struct tPXBitmapColourRect {
    float rect[4] = {};
    uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

// Each 8-bit channel of a moved toward b by t (in 16.16 fixed point).
uint32_t PXColour_Lerp(uint32_t a, uint32_t b, float t);

// A per-draw hook of a bitmap: called after each four-vertex textured strip
// drawn with the bitmap while clipping is off, with the vertex count (4), the
// strip's vertices and the data it was added with.
using tPXBitmapDrawHook = void (*)(int32_t count, const tPX2DTexVertex* vertices, void* data);

class tPXBitmap : public tPXAssetReferenceable {
public:
    static constexpr int32_t kMaxLevelDrops = 12;
    static constexpr int32_t kMaxDrawHooks = 4;
    static constexpr int32_t kLevelDropEntries = 16;

    explicit tPXBitmap(const char* name);
    ~tPXBitmap() override;

    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    virtual bool CopyHeader(const tPXBitmap& other);
    virtual uint32_t GetDataSize() const;

    // Draws at (x, y) less the origin: a composite without cell map draws
    // its parts, anything else itself. False when nothing was drawn.
    bool Draw2D(float x, float y, uint32_t flags, uint32_t colour);
    // Centred on the 640 x 480 virtual screen.
    bool Draw2DCentred(uint32_t flags, uint32_t colour);
    bool DrawQuad(const tPX2DTexVertex* vertices, uint32_t flags);
    // Stretches the image over (x0, y0, x1, y1), keeping the border patches
    // at texel size x `borderScale`.
    virtual bool DrawFramed(const float rect[4], uint32_t flags, uint32_t colour, float borderScale);
    // Copies the image into the named bitmap (levels below the top one, -1
    // a full chain); null here.
    virtual tPXBitmap* CopyToBitmap(const char* name, int32_t levels, bool dynamic);
    // Turn the image into a grey or a white mask; false here.
    virtual bool MakeGreyMask(uint32_t threshold, uint8_t* maskBits);
    virtual bool MakeWhiteMask();
    // Spans the quad, the border patches keeping their texel size, each
    // vertex shaded from the four corner colours. False when nothing was drawn.
    virtual bool DrawFramedShaded(const tPXBitmapShadedQuad& quad);
    // The device texture a draw binds for this image; null here, and null
    // while the platform bitmap holds none.
    virtual const tMS3DTexture* DeviceTexture() const { return nullptr; }
    // Stretches the source texels (relative to the origin) over the
    // destination, clipped to the image; a composite passes it to its parts.
    bool DrawSubRectStretched(const tPXBitmapColourRect& source, const tPXBitmapColourRect& destination,
                              uint32_t flags);

    // The per-draw hooks, run in the order they were added. Adding fails
    // when kMaxDrawHooks are held; removing takes the first equal pair.
    bool AddDrawHook(tPXBitmapDrawHook hook, void* data);
    bool RemoveDrawHook(tPXBitmapDrawHook hook, void* data);
    int32_t CountDrawHooks() const { return m_drawHookCount; }
    // Calls each hook held when the call starts with (count, vertices, data).
    void RunDrawHooks(int32_t count, const tPX2DTexVertex* vertices) const;

    int32_t GetTextureWidth() const { return m_header.textureWidth; }
    int32_t GetTextureHeight() const { return m_header.textureHeight; }
    int32_t GetImageWidth() const { return m_header.imageWidth; }
    int32_t GetImageHeight() const { return m_header.imageHeight; }
    const tPXBitmapHeader& Header() const { return m_header; }
    tPXBitmapHeader& Header() { return m_header; }
    // The sampling filter: 0 none, 1 bilinear, 2 trilinear. Bitmaps filled
    // at run time (render targets) use 1.
    void SetFilterMode(uint8_t mode) { m_header.filterMode = mode; }
    uint8_t GetPartFlags() const { return m_partFlags; }
    int8_t GetLevelDrop(int32_t level) const;
    int32_t CountParts() const { return int32_t(m_partCount); }
    tPXBitmap* GetPart(int32_t i) const;
    int32_t CountBorders() const { return int32_t(m_borderCount); }
    tPXBitmapBorder GetBorder(int32_t i) const;
    uint32_t CellMapWidth() const { return m_cellMapWidth; }
    uint32_t CellMapHeight() const { return m_cellMapHeight; }
    const uint16_t* CellMap() const { return m_cellMap; }

    // Asset lookup by path without creation.
    static tPXBitmap* Find(const char* path);
    static uint32_t GetTypeCode() { return kPXBitmap_Code; }

    // The developer menu's panel and cube-face view (PXBitmapDebug.h).
    void DebugDump(int32_t x, int32_t y) override;
    void DrawCubeFaces(float x, float y);

protected:
    tPXBitmapHeader m_header;
    uint8_t m_partFlags = 0;
    int8_t m_levelDrops[kLevelDropEntries] = {};

private:
    bool ReadParts(tPXFileReader& reader, uint64_t end);
    void ReleaseParts();
    bool DrawComposite(const float rect[4], uint32_t flags, uint32_t colour);
    bool DrawPatches(const float rect[4], uint32_t flags, uint32_t colour, float borderScale);

    // Parts hold one reference each on their bitmap.
    uint16_t m_partCount = 0;
    uint16_t m_borderCount = 0;
    tPXBitmap** m_parts = nullptr;
    tPXBitmapBorder* m_borders = nullptr;
    uint32_t m_cellMapWidth = 0;
    uint32_t m_cellMapHeight = 0;
    uint16_t* m_cellMap = nullptr;
    struct tDrawHook {
        tPXBitmapDrawHook hook;
        void* data;
    };
    int32_t m_drawHookCount = 0;
    tDrawHook m_drawHooks[kMaxDrawHooks] = {};
};

// Loads a whole asset file into a group named after its path; null when it
// cannot be loaded or holds no asset.
tPXAssetBlock* PXBitmap_LoadAssetFile(const char* path);
// Releases the assets of such a block, last first, deletes the group once
// empty and frees the block.
void PXBitmap_FreeAssetFile(tPXAssetBlock* block);

// The level for a "texturelevel" setting (6 when the key is missing; above 6
// counts as 6, below 0 as 0) and the video memory in megabytes: the number of
// halvings that bring the memory to 8 or less, but no more than the setting.
int32_t PXBitmap_ComputeTextureLevel(int32_t setting, uint32_t videoMegabytes);

// Reads "texturelevel" of section "config" and the device's video memory;
// called once during start-up, after the device exists.
void PXBitmap_InitTextureLevel();
int32_t PXBitmap_GetTextureLevel();

// The bitmap module's start-up, once the device exists: registers the bitmap
// asset type, hands the engine's PNG reader to the texture functions and
// chooses the texture level.
void PXBitmap_Startup();
