#pragma once
// The 2D layer: textured and flat triangle strips on the 640 x 480 virtual
// screen, gathered into one batch per texture and drawn as pre-transformed
// vertices over the device. The batch goes out when the texture changes, on
// PX2D_Flush and at the end of every frame.

#include <cstdint>

class tPXBitmap;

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
