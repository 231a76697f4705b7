// A bitmap's panel in the developer menu: its picture, caption and header
// lines, and the cube-face view of cube maps.

#include "PXBitmapDebug.h"

#include <cstdio>

#include "PX2D.h"
#include "PXBitmap.h"
#include "PXAsset.h"
#include "PXDebug.h"
#include "PXFont.h"
#include "PXMaterial.h"
#include "PXScreen.h"

// Corner directions as ARGB, with red, green and blue standing for x, y and z: FF is the positive
// end and 00 the negative. 0xFFFFFF00 in the +X row therefore points to +x, +y, -z. The face's own
// axis is constant along its row. Corners go top left, top right, bottom left, bottom right, the
// order in which DrawCubeFaces builds its quads.
const uint32_t kPXBitmapDebug_CubeCorners[kPXBitmapDebug_CubeFaces][4] = {
    {0xFFFF0000u, 0xFFFFFF00u, 0xFFFF00FFu, 0xFFFFFFFFu},  // +X
    {0xFF000000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu},  // -X
    {0xFF00FF00u, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFFFFFFu},  // +Y
    {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF00FFu},  // -Y
    {0xFF0000FFu, 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu},  // +Z
    {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u},  // -Z
};

namespace {

constexpr uint32_t kBitmapDebugText = 0xFFFFFFFFu;
constexpr float kBitmapCaptionGap = 5.0f;
constexpr uint32_t kBitmapDebugBlend = 3;  // alpha blended
// Must keep the face order of the corner table, since both are indexed by the same face number.
const char* const kCubeFaceLabels[kPXBitmapDebug_CubeFaces] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};

bool IsCubeMap(const tPXBitmap& bitmap)
{
    const uint8_t kind = bitmap.Header().kind;
    return kind == PXBITMAP_CUBEMAP || kind == PXBITMAP_CUBEMAPRENDERBUFFER;
}

// A text centred on x with its top at y; answers the line's height.
float BitmapDebugCentred(const char* text, float x, float y)
{
    tPXTextStyle style;
    const float width = PXFont_GetTextWidth(&style, text, nullptr);
    PXFont_DrawText(nullptr, 0, kBitmapDebugText, text, x - width * 0.5f, y, nullptr, 1.0f, 1.0f);
    return PXFont_GetLineHeight(&style, true);
}

}  // namespace

// Puts the picture's right edge at right and its top at y, at full size or half. A 1024x512 bitmap
// on a 1280x720 screen takes 80 percent of the width, so it is halved: with right 1200 and y 40 it
// spans x 688 to 1200 and y 40 to 296.
tPXBitmapDebugPicture PXBitmapDebug_Place(const tPXBitmap& bitmap, float right, float y, int32_t screenWidth,
                                          int32_t screenHeight)
{
    tPXBitmapDebugPicture p;
    const int32_t w = bitmap.GetTextureWidth(), h = bitmap.GetTextureHeight();
    // Both sides must stay under 75 percent of the screen, in whole percents: at 1280 wide, 959
    // fits and 960 does not. The size checks come first to avoid dividing by zero, and the 64-bit
    // product cannot overflow.
    const bool fits = screenWidth > 0 && screenHeight > 0 && int64_t(w) * 100 / screenWidth < 75 &&
                      int64_t(h) * 100 / screenHeight < 75;
    p.half = !fits;
    const float scale = fits ? 1.0f : 0.5f;
    p.x1 = right;
    p.x0 = right - float(w) * scale;
    p.y0 = y;
    p.y1 = y + float(h) * scale;
    if (fits)
        std::snprintf(p.caption, sizeof p.caption, "%dx%d", w, h);
    else
        std::snprintf(p.caption, sizeof p.caption, "%dx%d (zoom x 0.5)", w, h);
    return p;
}

// Writes thirteen lines, or fifteen when there are mipmaps, and answers how many were stored. The
// caller must supply kPXBitmapDebug_MaxLines rows.
int32_t PXBitmapDebug_Lines(const tPXBitmap& bitmap, char (*lines)[kPXBitmapDebug_LineBytes])
{
    const tPXBitmapHeader& h = bitmap.Header();
    int32_t n = 0;
    char spare[kPXBitmapDebug_LineBytes];
    // Once the rows are used up, further lines land in the spare buffer, so neither the array nor
    // the count can run past the maximum.
    auto next = [&]() -> char* { return n < kPXBitmapDebug_MaxLines ? lines[n++] : spare; };
    constexpr size_t kBytes = kPXBitmapDebug_LineBytes;
    // Sprites show the image size beside the texture size that holds it; other kinds show the
    // texture size alone.
    if (h.kind == PXBITMAP_SPRITE) {
        std::snprintf(next(), kBytes, "Width:\t\t%d (Padded to %d)", int(h.imageWidth), int(h.textureWidth));
        std::snprintf(next(), kBytes, "Height:\t\t%d (Padded to %d)", int(h.imageHeight), int(h.textureHeight));
    }
    else {
        std::snprintf(next(), kBytes, "Width:\t\t%d", int(h.textureWidth));
        std::snprintf(next(), kBytes, "Height:\t\t%d", int(h.textureHeight));
    }
    std::snprintf(next(), kBytes, "Depth:\t\t%d", int(h.bitsPerPixel));
    std::snprintf(next(), kBytes, "Alpha:\t\t%d", int(h.alphaBits));
    std::snprintf(next(), kBytes, "Type:\t\t%s", PXBitmap_KindName(h.kind));
    std::snprintf(next(), kBytes, "%s", h.dynamic ? "Dynamic:\tYes" : "Dynamic:\tNo");
    std::snprintf(next(), kBytes, "Filter mode:\t%s", PXBitmap_FilterName(h.filterMode));
    // Only values below 18 are looked up by name; anything else is shown as its number.
    if (h.compression < 18)
        std::snprintf(next(), kBytes, "Compression:\t%s", PXBitmap_CompressionName(h.compression));
    else
        std::snprintf(next(), kBytes, "Compression:\tUNKNOWN(%d)!", int(h.compression));
    std::snprintf(next(), kBytes, "Clamp X:\t%d", h.clampX ? 1 : 0);
    std::snprintf(next(), kBytes, "Clamp Y:\t%d", h.clampY ? 1 : 0);
    std::snprintf(next(), kBytes, "Mipmaps:\t%d", int(h.mipCount));
    std::snprintf(next(), kBytes, "Size:\t\t%.1f Kb", double(bitmap.GetDataSize()) / 1024.0);
    if (h.mipCount > 0) {
        std::snprintf(next(), kBytes, "Mip mode:\t%s", PXBitmap_FilterName(h.mipFilter));
        std::snprintf(next(), kBytes, "Mip bias:\t%d", int(h.mipBias));
    }
    std::snprintf(next(), kBytes, "Num Channels:\t%d", int(h.channelCount));
    return n;
}

// Builds the material on first success and hands out the same one afterwards. An early null is not
// remembered, so a later call tries again once the default texture exists.
tPXMaterial* PXBitmap_GetCubePreviewMaterial()
{
    static tPXMaterial* s_preview = nullptr;
    if (s_preview)
        return s_preview;
    // The screen's default texture is loaded with the device; before that the
    // material would make an empty one in its place.
    if (!PXAssetPool_GetAsset("//Orvane/Default", kPXBitmap_Code, false))
        return nullptr;
    tPXMaterial* m = PXMaterial_Get("//Orvane/2DCubeMapPreview");
    if (!m)
        return nullptr;
    static const char* const kTextures[] = {"//Orvane/Default"};
    // The vertex inputs end with a marker instead of a count, so additions go before it.
    static const int32_t kInputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, PXMATERIAL_DATA_UV,
                                      kPXMaterial_StreamEnd};
    tPXMaterial::BeginCreate(m, 1);
    tPXMaterial::AddCreateEffect("2DCubeMapPreview", 1, kTextures, kInputs, nullptr);
    if (!tPXMaterial::EndCreate(m))
        PXDebug_Printf("Bitmaps: the cube-map preview material has no shader\n");
    // Without culling the face quads show whichever way their corners wind.
    m->SetCullMode(PXMATERIAL_CULL_NONE);
    m->SetFlags(uint16_t(m->GetFlags() | 0x30));
    s_preview = m;
    return s_preview;
}

// Lays the six faces out in two rows of three, each a third of the texture width. For a width of
// 256 a face is 85, so face 4 (+Z) falls in column 1, row 1, at x + 81 and y + 105. The 20 pixels
// between rows leave room for the lower labels.
void tPXBitmap::DrawCubeFaces(float x, float y)
{
    const float s = float(m_header.textureWidth / 3);
    tPXTextStyle style;
    const float label = PXFont_GetLineHeight(&style, true);
    tPXMaterial* preview = PXBitmap_GetCubePreviewMaterial();
    // Flushes what was queued earlier before the material changes, so that it is not drawn with
    // the preview material.
    PX2D_Flush();
    tPXMaterial* previous = preview ? PX2D_SetMaterial(preview) : nullptr;
    for (int32_t face = 0; face < kPXBitmapDebug_CubeFaces; ++face) {
        const float x0 = x - 8.0f + float(face % 3) * (s + 4.0f);
        const float y0 = y + float(face / 3) * (s + 20.0f);
        const uint32_t* c = kPXBitmapDebug_CubeCorners[face];
        const tPX2DTexVertex quad[4] = {{x0, y0, c[0], 0.0f, 0.0f},
                                        {x0 + s, y0, c[1], 1.0f, 0.0f},
                                        {x0, y0 + s, c[2], 0.0f, 1.0f},
                                        {x0 + s, y0 + s, c[3], 1.0f, 1.0f}};
        if (preview) {
            PX2D_DrawTexturedPolygon(this, quad, 4, kBitmapDebugBlend);
        } else {
            // Without the preview material (no screen texture yet) the
            // directions alone: a cube map cannot go through a 2D sampler.
            const tPX2DVertex plain[4] = {{quad[0].x, quad[0].y, c[0]}, {quad[1].x, quad[1].y, c[1]},
                                          {quad[2].x, quad[2].y, c[2]}, {quad[3].x, quad[3].y, c[3]}};
            PX2D_DrawPolygon(plain, 4, kBitmapDebugBlend);
        }
    }
    // The faces have to go out while the preview material is still set; only then is the previous
    // one restored.
    PX2D_Flush();
    if (preview)
        PX2D_SetMaterial(previous);
    // Labels wait for a second pass, after the material is back, so that the text does not go
    // through the cube-map preview. The positions repeat the first pass and must change with it.
    for (int32_t face = 0; face < kPXBitmapDebug_CubeFaces; ++face) {
        const float x0 = x - 8.0f + float(face % 3) * (s + 4.0f);
        const float y0 = y + float(face / 3) * (s + 20.0f);
        BitmapDebugCentred(kCubeFaceLabels[face], x0 + s * 0.5f, y0 - label);
    }
}

// Draws the picture against the viewport's right edge with its caption centred below, then the
// header lines from x downwards, starting under the caption.
void tPXBitmap::DebugDump(int32_t x, int32_t y)
{
    const tPX2DRect area = PX2D_GetViewport();
    const tPXBitmapDebugPicture p =
        PXBitmapDebug_Place(*this, area.x1, float(y), PXScreen_GetWidth(), PXScreen_GetHeight());
    float bottom = p.y1;
    if (IsCubeMap(*this)) {
        const float s = float(m_header.textureWidth / 3);
        DrawCubeFaces(area.x1 - float(m_header.textureWidth), float(y));
        // Two rows of faces and the gap between them: a width of 256 gives y + 190.
        bottom = float(y) + 2.0f * s + 20.0f;
    }
    else if (p.half)
        PX2D_DrawBitmapRect(this, p.x0, p.y0, p.x1, p.y1, kBitmapDebugBlend, 0xFFFFFFFFu);
    else
        Draw2D(p.x0 + float(m_header.originX), p.y0 + float(m_header.originY), kBitmapDebugBlend, 0xFFFFFFFFu);
    // A cube map is centred on its full texture width, since its faces ignore the halving that the
    // placed rectangle may have.
    const float captionX = IsCubeMap(*this) ? area.x1 - float(m_header.textureWidth) * 0.5f : (p.x0 + p.x1) * 0.5f;
    float lineY = bottom + kBitmapCaptionGap;
    lineY += BitmapDebugCentred(p.caption, captionX, lineY);

    char lines[kPXBitmapDebug_MaxLines][kPXBitmapDebug_LineBytes];
    const int32_t count = PXBitmapDebug_Lines(*this, lines);
    tPXTextStyle style;
    const float height = PXFont_GetLineHeight(&style, true);
    for (int32_t i = 0; i < count; ++i, lineY += height)
        PXFont_DrawText(nullptr, 0, kBitmapDebugText, lines[i], float(x), lineY, nullptr, 1.0f, 1.0f);
}
