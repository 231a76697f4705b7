#pragma once
// The 2D layer: textured and flat triangle strips on the 640 x 480 virtual
// screen, gathered into one batch per texture and drawn as pre-transformed
// vertices over the device. The batch goes out when the texture changes, on
// PX2D_Flush and at the end of every frame.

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

// Draws the bitmap's image at its own size over (x, y, x + image width,
// y + image height).
bool PX2D_DrawBitmap(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour);
// Draws the bitmap stretched over (x0, y0, x1, y1) as one quad in `colour`,
// texture coordinates from (0, 0) to the bitmap's u and v fractions.
bool PX2D_DrawBitmapRect(tPXBitmap* bitmap, float x0, float y0, float x1, float y1, uint32_t flags, uint32_t colour);
// Triangle-strip vertices with the bitmap's texture; nothing for a null
// bitmap, null vertices, fewer than 3 vertices or a bitmap without texture.
bool PX2D_DrawTexturedPolygon(tPXBitmap* bitmap, const tPX2DTexVertex* vertices, int32_t count, uint32_t flags);
// Untextured triangle-strip vertices.
bool PX2D_DrawPolygon(const tPX2DVertex* vertices, int32_t count, uint32_t mode);
// Draws and empties the pending batch.
void PX2D_Flush();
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
// setting returns the previous one.
tPXMaterial* PX2D_SetMaterial(tPXMaterial* material);
tPXMaterial* PX2D_GetMaterial();
// The untextured-draw material override (null selects the default).
void PX2D_SetUntexturedMaterial(tPXMaterial* material);
// The 2D transform, or null when 2D drawing is untransformed.
void PX2D_SetTransform(const D3DXMATRIX* matrix);
const D3DXMATRIX* PX2D_GetTransform();
// The clip rectangle, or null when clipping is off.
void PX2D_SetClipRect(const tPX2DRect* rect);
const tPX2DRect* PX2D_GetClipRect();
// The 2D origin added to every position.
void PX2D_SetOrigin(float x, float y);
void PX2D_GetOrigin(float* x, float* y);
// The bitmap's image at (x, y) turned by 0 to 3 quarter turns (1 and 3 swap
// its width and height in the covered rectangle).
bool PX2D_DrawBitmapRotated(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour, int32_t quarterTurns);
