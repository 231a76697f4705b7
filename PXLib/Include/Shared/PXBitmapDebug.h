#pragma once
// The bitmap's panel in the developer menu (tPXBitmap::DebugDump): the
// picture at the panel's right edge, full size when it fits in three
// quarters of the screen and half size otherwise, its caption, and the
// header's fields as text lines. Cube maps show their six faces
// (tPXBitmap::DrawCubeFaces). Main thread only.

#include <cstdint>

class tPXBitmap;
class tPXMaterial;

// Where the picture goes: its rectangle on the 2D layer, whether it is
// shown at half size, and the caption centred below it.
struct tPXBitmapDebugPicture {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    bool half = false;
    char caption[48] = {};
};

// The picture of `bitmap` with its right edge at `right` and its top at `y`
// on a screen of screenWidth x screenHeight pixels.
tPXBitmapDebugPicture PXBitmapDebug_Place(const tPXBitmap& bitmap, float right, float y, int32_t screenWidth,
                                          int32_t screenHeight);

constexpr int32_t kPXBitmapDebug_MaxLines = 16;
constexpr int32_t kPXBitmapDebug_LineBytes = 64;

// The header's lines under the picture; answers how many were written.
int32_t PXBitmapDebug_Lines(const tPXBitmap& bitmap, char (*lines)[kPXBitmapDebug_LineBytes]);

// The six faces of a cube map (tPXBitmap::DrawCubeFaces) are a third of the
// texture's width each, in two rows of three from x - 8, labelled "+X" ..
// "-Z" above; each corner is coloured by the cube direction it stands for
// (top-left, top-right, bottom-left, bottom-right), and the faces show the
// cube map in those directions.
constexpr int32_t kPXBitmapDebug_CubeFaces = 6;
extern const uint32_t kPXBitmapDebug_CubeCorners[kPXBitmapDebug_CubeFaces][4];

// The 2D material the cube faces are drawn with: its shader shows the bound
// cube map in the direction a vertex colour encodes. Made on first use, once
// the screen's default texture is there (null before), and kept for the run.
tPXMaterial* PXBitmap_GetCubePreviewMaterial();
