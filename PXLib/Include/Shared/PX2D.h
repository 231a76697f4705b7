#pragma once
// The 2D layer: textured and flat triangle strips on the 640 x 480 virtual
// screen. Strips are appended to one dynamic vertex buffer and one 16-bit
// index buffer and drawn in batches, each with a material ("//Orvane/2DTextured"
// or "//Orvane/2DUntextured" unless overridden). A batch goes out when its
// material, textures, blend mode, depth flag or depth test change, when the
// buffers are full, on PX2D_Flush and before the screen changes targets or
// ends the frame.
//
// Draw flags: the low 28 bits are the blend mode (0 never drawn, 1 opaque
// with white vertex colour for textured strips, 2/3 alpha blended, 4/5
// additive, 6 modulate-add, 7 alpha scales what lies below); any of the top
// 4 bits (kPX2D_Depth) makes the strip write depth and test against it. The
// vertices carry z only in their own record types, tPX2DVertex3D for flat
// strips and tPX2DTexVertex3D for textured ones, whose entry points set the
// depth flag themselves; strips of the flat records lie at z = 0.

#include <cstdint>

class tPXBitmap;
class tPXMaterial;
struct D3DXMATRIX;

struct tPX2DTexVertex {
    float x = 0.0f;
    float y = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;  // 0xAARRGGBB
    float u = 0.0f;
    float v = 0.0f;
};

struct tPX2DVertex {
    float x = 0.0f;
    float y = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
};

struct tPX2DVertex3D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
};

struct tPX2DTexVertex3D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float u = 0.0f;
    float v = 0.0f;
};

static_assert(sizeof(tPX2DTexVertex) == 20);
static_assert(sizeof(tPX2DVertex) == 12);
static_assert(sizeof(tPX2DVertex3D) == 16);
static_assert(sizeof(tPX2DTexVertex3D) == 24);

// A shaded quad: the top-left and bottom-right corners (position, texture
// coordinates) and the colours of the top-left, top-right, bottom-left and
// bottom-right corners (0xAARRGGBB).
struct tPXBitmapShadedQuad {
    tPX2DTexVertex topLeft;
    tPX2DTexVertex bottomRight;
    uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

constexpr uint32_t kPX2D_BlendMask = 0x0FFFFFFFu;
constexpr uint32_t kPX2D_Depth = 0xF0000000u;
// The longest strip the layer takes while clipping is on.
constexpr int32_t kPX2D_MaxClippedStrip = 256;
// The shared vertex buffer: 4000 vertices of 24 bytes.
constexpr uint32_t kPX2D_VertexBytes = 96000;
constexpr uint32_t kPX2D_MaxVertices = 4000;

// ---- Set-up -------------------------------------------------------------------
// Origin (0, 0), whole-screen viewport, no batch material, ratio list 1:1.
void PX2D_Init();
// The two default materials (registers the material and shader types when
// they are missing). True when both exist.
bool PX2D_CreateMaterials();
// The shared buffers, as a device resource rebuilt around device loss.
bool PX2D_CreateDeviceObjects();
// Drops the buffers and frees the default materials.
void PX2D_Shutdown();

// Draws the bitmap's image at its own size over (x, y, x + image width,
// y + image height).
bool PX2D_DrawBitmap(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour);
// Draws the bitmap stretched over (x0, y0, x1, y1) as one quad in `colour`,
// texture coordinates from (0, 0) to the bitmap's u and v fractions.
bool PX2D_DrawBitmapRect(tPXBitmap* bitmap, float x0, float y0, float x1, float y1, uint32_t flags, uint32_t colour);
// Draws the source rectangle (l, t, r, b in image pixels) of the bitmap
// stretched over the destination rectangle (l, t, r, b) in `colour`.
bool PX2D_DrawBitmapSrcRect(tPXBitmap* bitmap, const float src[4], const float dst[4], uint32_t flags,
                            uint32_t colour);
// Triangle-strip vertices with the bitmap's texture; nothing for a null
// bitmap, null vertices, fewer than 3 vertices or a bitmap without texture.
bool PX2D_DrawTexturedPolygon(tPXBitmap* bitmap, const tPX2DTexVertex* vertices, int32_t count, uint32_t flags);
// The same with z (the depth flag forced).
bool PX2D_DrawTexturedPolygon(tPXBitmap* bitmap, const tPX2DTexVertex3D* vertices, int32_t count, uint32_t flags);
// Untextured triangle-strip vertices; nothing for fewer than 3.
bool PX2D_DrawPolygon(const tPX2DVertex* vertices, int32_t count, uint32_t mode);
// The same with z (the depth flag forced).
bool PX2D_DrawPolygon(const tPX2DVertex3D* vertices, int32_t count, uint32_t mode);
// Runs of quads, four strip vertices each, drawn as that many strips (as
// one PX2D_DrawPolygon or PX2D_DrawTexturedPolygon call a quad, in their
// order) at the cost of one: glyphs of a text, cells of a panel.
bool PX2D_DrawQuads(const tPX2DVertex* vertices, int32_t quads, uint32_t mode);
bool PX2D_DrawTexturedQuads(tPXBitmap* bitmap, const tPX2DTexVertex* vertices, int32_t quads, uint32_t flags);
// The image turned by quarter turns (0-3) over the rectangle: the texture
// corners (0, 0), (u, 0), (0, v), (u, v) go to the corners turned clockwise.
bool PX2D_DrawBitmapRectOriented(tPXBitmap* bitmap, float x0, float y0, float x1, float y1, uint32_t flags,
                                 uint32_t colour, int32_t orientation);
// The same at (x, y); orientations 1 and 3 cover image height x image width.
bool PX2D_DrawBitmapOriented(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour,
                             int32_t orientation);
// A line one unit wide, each end in its vertex's colour.
bool PX2D_DrawLine(const tPX2DVertex& p0, const tPX2DVertex& p1, uint32_t flags);
// A line of `width` (at least 1) in one colour, alpha blended.
bool PX2D_DrawThickLine(const tPX2DVertex& p0, const tPX2DVertex& p1, uint32_t colour, float width);
// PX2D_DrawLine with z (the depth flag forced).
bool PX2D_DrawLine3D(const tPX2DVertex3D& p0, const tPX2DVertex3D& p1, uint32_t flags);
// Draws and empties the pending batch.
void PX2D_Flush();
// A pending texture for stages 1-7 of the following draws (null clears it).
void PX2D_SetTexture(int32_t slot, tPXBitmap* bitmap);
// 0: the following draws pass the depth test always; otherwise they test.
void PX2D_SetDepthTest(uint8_t on);
// The blend mode of the last strip submitted (0 after the buffers are made).
uint32_t PX2D_GetBlendMode();
// Draw calls made since start-up (debug views and tests).
uint32_t PX2D_GetDrawCount();
// Textured strips drawn since start-up, and the vertex count of the last
// textured strip (tests and debug views).
uint32_t PX2D_GetStripCount();
int32_t PX2D_GetLastStripVertices();

// ---- The screen side of the 2D layer --------------------------------------
// The real screen inside the 640 x 480 virtual screen: x0 = (640 - W) / 2,
// y0 = (480 - H) / 2 (integer halves), x1 = x0 + W, y1 = y0 + H for the
// current render size W x H.
struct tPX2DRect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};
tPX2DRect PX2D_GetScreenRect();
// The title-safe part of the screen: 3 % of its width off each side in
// aspect mode 1, else 5 %, and 5 % of its height off top and bottom; re-centred
// to the resolution set's fixed size when it has one.
void PX2D_GetSafeArea(tPX2DRect* out);
// The viewport, always inside the screen rectangle; null selects the whole
// screen. Every render-size change replaces it with the render rectangle.
void PX2D_SetViewport(const tPX2DRect* rect);
tPX2DRect PX2D_GetViewport();
// The screen layer tells the 2D layer of every render-size change.
void PX2D_OnRenderSize(float x0, float y0, float x1, float y1);
// Resolution ratios (numerator / denominator), at most 32, kept sorted by
// value; (1, 1) from the start. Adding returns the pair's index, or -1 when
// the list is full or the pair is invalid; it switches scaling on.
int32_t PX2D_AddScaleRatio(uint32_t numerator, uint32_t denominator);
int32_t PX2D_GetScaleRatioCount();
bool PX2D_GetScaleRatio(int32_t index, uint32_t* numerator, uint32_t* denominator);
void PX2D_SetScaling(bool on);
// Sets the switch alone, without applying the screen mode again.
void PX2D_SetScalingQuiet(bool on);
bool PX2D_IsScaling();
// Back to the start-up state (tests).
void PX2D_ResetScreenState();
// Clears the current target: flags 1 or 2 colour, 4 depth, 8 stencil (depth
// and stencil only where the target has them); depth 1.0, stencil 0.
void PX2D_Clear(uint32_t colour, uint32_t flags);
// The same over a virtual-screen rectangle (plus the 2D origin), clamped to
// the render area.
void PX2D_ClearRect(const tPX2DRect& rect, uint32_t colour, uint32_t flags);

// ---- Drawing state ----------------------------------------------------------
// The textured-draw material override (null selects the default 2D material);
// setting prepares the material, clears the pending textures and returns the
// previous override.
tPXMaterial* PX2D_SetMaterial(tPXMaterial* material);
tPXMaterial* PX2D_GetMaterial();
// The untextured-draw material override (null selects the default).
void PX2D_SetUntexturedMaterial(tPXMaterial* material);
// The 2D transform (world matrix of the following draws, seen through the
// current camera), or null when 2D drawing is untransformed. Setting flushes.
void PX2D_SetTransform(const D3DXMATRIX* matrix);
const D3DXMATRIX* PX2D_GetTransform();
// The clip rectangle, or null when clipping is off.
void PX2D_SetClipRect(const tPX2DRect* rect);
const tPX2DRect* PX2D_GetClipRect();
// The 2D origin added to every position. Setting does not flush: it moves the
// whole pending batch.
void PX2D_SetOrigin(float x, float y);
void PX2D_GetOrigin(float* x, float* y);
// The canvas of untransformed drawing: a position (px, py) lands on the
// virtual screen at (x + scaleX * px, y + scaleY * py), before the origin.
// (1, 1, 0, 0) from the start; a change flushes the pending batch.
// Non-positive scales count as 1.
struct tPX2DCanvas {
    float scaleX = 1.0f, scaleY = 1.0f, x = 0.0f, y = 0.0f;
};
void PX2D_SetCanvas(const tPX2DCanvas& canvas);
tPX2DCanvas PX2D_GetCanvas();
// A virtual-screen rectangle in the canvas' units.
tPX2DRect PX2D_VirtualToCanvas(const tPX2DRect& rect);
// The bitmap's image at (x, y) turned by 0 to 3 quarter turns (1 and 3 swap
// its width and height in the covered rectangle).
bool PX2D_DrawBitmapRotated(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour, int32_t quarterTurns);
