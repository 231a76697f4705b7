#pragma once
// The HUD pictures' 2D strip: the swing picture's trail and direction arrow
// are built into a fixed buffer of triangle-strip vertices and drawn from it.

#include "pvector.h"

#include <cstdint>
#include <functional>

// The pictures' side, texels.
constexpr int32_t kTWHUDPictureSize = 128;
// Room for a trail of 21 sections and its head; a picture uses at most 45.
constexpr int32_t kTWHUDStripCapacity = 120;

struct tTWHUDStripVertex {
    float x = 0.0f, y = 0.0f;
    uint32_t colour = 0;
};

void TWHUD_ResetStrip(bool leftHanded);
const tTWHUDStripVertex* TWHUD_GetStrip(int32_t* count);
// Two vertices `w` either side of (x, y), across the way from the last pair.
void TWHUD_AddRibbonPoint(float x, float y, float w, uint32_t colour);
// Three vertices of a head on the last pair: tip `b` ahead, base `a` wide.
void TWHUD_AddArrowHead(float a, float b);

// The flight's position at a time in milliseconds.
using tTWHUDFlightSampler = std::function<pvector(float)>;
// The predicted flight from above in a picture of width x height, laid out
// about (320, 240): twenty sections and a head, squeezed so that the end
// lies at most 0.4 x height off the centre line. No trail (0) without a
// flight or when the ball ends level with or behind its start.
int32_t TWHUD_BuildSwingTrail(const tTWHUDFlightSampler& at, float duration, float heading, float width,
                              float height, bool leftHanded);
// The start direction's arrow; returns the strip's count.
int32_t TWHUD_BuildDirectionArrow(float direction, bool leftHanded);
