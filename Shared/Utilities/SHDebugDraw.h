#pragma once
// The developer overlay pen: lines, rectangles, text and projected 3D lines
// on the 640 x 480 virtual screen through the 2D layer, in a frame of its own
// (origin, offset, scale, optional upward y) with one current colour scaled
// by an intensity. One global state for the run; main thread.
//
// Pen to screen: X = (x - offset x) * scale x + origin x; Y = (y + offset y)
// * scale y + origin y, or with flip Y = origin y - scale y * (y - offset y),
// the origin's y then being stored as 480 - y.

#include <cstdint>

#include "PX2D.h"
#include "pvector.h"

struct tSHDebugDrawState {
    float originX = 0.0f, originY = 0.0f;
    float savedOriginX = 0.0f, savedOriginY = 0.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    uint8_t flip = 0;
    float intensity = 1.0f;
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;
    uint32_t colour = 0xFFFFFFFFu;
    uint32_t lineMode = 1;  // 2D blend mode of lines: 1 when alpha > 250, else 3
    float penX = 0.0f, penY = 0.0f;
    tPX2DVertex current;
    tPX2DVertex previous;
    uint8_t textShadow = 1;
};

const tSHDebugDrawState& SHDebugDraw_GetState();

// Flip as given, intensity 1 (the colour recomputed from its components),
// origin (0, 0) (the saved copy kept), scale (1, 1), offset (0, 0). The pen's
// vertices stay where they were.
void SHDebugDraw_ResetState(int32_t flip);
void SHDebugDraw_SetOrigin(float x, float y, bool save);
void SHDebugDraw_SetOffset(float x, float y);
void SHDebugDraw_SetScale(float x, float y);
void SHDebugDraw_SetFlip(int32_t flip);
void SHDebugDraw_SetIntensity(float intensity);
// Components 0-255, scaled by the intensity.
void SHDebugDraw_SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
// The colour as it stands (0xAARRGGBB), not scaled.
void SHDebugDraw_SetColourRaw(uint32_t argb);

void SHDebugDraw_MoveTo(float x, float y);
void SHDebugDraw_LineTo(float x, float y);
void SHDebugDraw_Rect(float x, float y, float width, float height, bool filled);
// The text as it stands (never a format) in the default font; alignment is
// the font's PXFONT_ALIGN_* flags. Shadow 1 draws it first one unit right
// and down in black.
void SHDebugDraw_Text(const char* text, float x, float y, uint32_t alignment, int32_t shadow);
// A world line through the current camera; nothing unless both ends are in
// front of it.
void SHDebugDraw_Line3D(const pvector& a, const pvector& b);
void SHDebugDraw_Lines3D(const pvector* points, int32_t count, bool strip);
// A gauge of value between low and high, 400 units wide at (x, y).
void SHDebugDraw_ValueBar(float x, float y, float low, float high, float value);
