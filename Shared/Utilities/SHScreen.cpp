/*
 * Draws rectangles through the 2D layer in one global colour that callers set beforehand.
 */
#include "Shared/Utilities/SHScreen.h"

#include "PX2D.h"

namespace {
uint32_t g_colour = 0xFFFFFFFFu;
}  // namespace

void SHDebugDraw_ResetState(int32_t)
{
    g_colour = 0xFFFFFFFFu;
}

void SHDebugDraw_SetColour(uint32_t argb)
{
    g_colour = argb;
}

void SHDebugDraw_Rect(float x, float y, float width, float height, bool filled)
{
    if (filled) {
        const tPX2DVertex v[4] = {{x, y, g_colour}, {x + width, y, g_colour}, {x, y + height, g_colour},
                                  {x + width, y + height, g_colour}};
        PX2D_DrawPolygon(v, 4, (g_colour >> 24) > 250 ? 1 : 3);
        return;
    }
    // The outline is four filled strips one unit thick, kept inside the box: at x 0 and width 100
    // the right strip starts at 99. The corners are covered twice.
    const float t = 1.0f;
    SHDebugDraw_Rect(x, y, width, t, true);
    SHDebugDraw_Rect(x, y + height - t, width, t, true);
    SHDebugDraw_Rect(x, y, t, height, true);
    SHDebugDraw_Rect(x + width - t, y, t, height, true);
}
