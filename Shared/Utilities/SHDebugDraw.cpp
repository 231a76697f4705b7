/*
 * Draws overlay lines, rectangles and text by turning caller coordinates into screen vertices
 * through the one global state, g_pen. The frame and colour setters take effect on what is drawn
 * after them; a point already placed keeps its screen position. World lines are projected first
 * and then drawn with the same MoveTo and LineTo as 2D lines, and the value bar is built from
 * rectangles and ticks.
 */
#include "Shared/Utilities/SHDebugDraw.h"

#include "Shared/Utilities/SHUtilities.h"

#include "PXFont.h"

#include <cmath>

namespace {

tSHDebugDrawState g_pen;

float PenX(float x)
{
    return (x - g_pen.offsetX) * g_pen.scaleX + g_pen.originX;
}

float PenY(float y)
{
    // With flip, y grows upward from the origin: origin y 480, scale 1, offset 0 puts y 100 at
    // 380.
    return g_pen.flip ? g_pen.originY - g_pen.scaleY * (y - g_pen.offsetY) : (y + g_pen.offsetY) * g_pen.scaleY + g_pen.originY;
}

uint32_t Scaled(uint8_t component)
{
    // The mask keeps the product inside its own byte: 200 at intensity 0.5 gives 100, while 300
    // would wrap to 44 and not spill into the next channel.
    return uint32_t(float(component) * g_pen.intensity) & 0xFFu;
}

void Recolour()
{
    SHDebugDraw_SetColourRaw(Scaled(g_pen.alpha) << 24 | Scaled(g_pen.red) << 16 | Scaled(g_pen.green) << 8 |
                             Scaled(g_pen.blue));
}

void Tick(float x, float y, uint32_t colour)
{
    SHDebugDraw_SetColourRaw(colour);
    SHDebugDraw_MoveTo(x, y);
    SHDebugDraw_LineTo(x, y + 20.0f);
}

}  // namespace

const tSHDebugDrawState& SHDebugDraw_GetState()
{
    return g_pen;
}

void SHDebugDraw_ResetState(int32_t flip)
{
    g_pen.flip = flip ? 1 : 0;
    g_pen.intensity = 1.0f;
    // Needs the intensity set above. It also replaces a colour set raw with the one made from the
    // stored components.
    Recolour();
    g_pen.originX = g_pen.originY = 0.0f;
    g_pen.scaleX = g_pen.scaleY = 1.0f;
    g_pen.offsetX = g_pen.offsetY = 0.0f;
}

void SHDebugDraw_SetOrigin(float x, float y, bool save)
{
    if (save) {
        g_pen.savedOriginX = x;
        g_pen.savedOriginY = y;
    }
    g_pen.originX = x;
    // The flag is read here and not when drawing, so set flip before the origin. Until this runs
    // after a flipped reset, origin y is 0 and y 100 lands at -100.
    g_pen.originY = g_pen.flip ? 480.0f - y : y;
}

void SHDebugDraw_SetOffset(float x, float y)
{
    g_pen.offsetX = x;
    g_pen.offsetY = y;
}

void SHDebugDraw_SetScale(float x, float y)
{
    g_pen.scaleX = x;
    g_pen.scaleY = y;
}

void SHDebugDraw_SetFlip(int32_t flip)
{
    g_pen.flip = flip ? 1 : 0;
}

void SHDebugDraw_SetIntensity(float intensity)
{
    g_pen.intensity = intensity;
    // The components are kept unscaled, so intensity changes do not add up: 200 goes to 100 at 0.5
    // and back to 200 at 1.
    Recolour();
}

void SHDebugDraw_SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    g_pen.red = red;
    g_pen.green = green;
    g_pen.blue = blue;
    g_pen.alpha = alpha;
    Recolour();
}

void SHDebugDraw_SetColourRaw(uint32_t argb)
{
    g_pen.colour = argb;
    // LineTo starts from this vertex, so without recolouring it the next line would begin in the
    // old colour.
    g_pen.current.colour = argb;
    g_pen.previous.colour = argb;
    g_pen.lineMode = (argb >> 24) > 250 ? 1 : 3;
}

void SHDebugDraw_MoveTo(float x, float y)
{
    g_pen.penX = x;
    g_pen.penY = y;
    g_pen.current = {PenX(x), PenY(y), g_pen.colour};
}

void SHDebugDraw_LineTo(float x, float y)
{
    // Must be copied before MoveTo overwrites it; repeated calls thus draw a connected line.
    g_pen.previous = g_pen.current;
    SHDebugDraw_MoveTo(x, y);
    PX2D_DrawLine(g_pen.previous, g_pen.current, g_pen.lineMode);
}

void SHDebugDraw_Rect(float x, float y, float width, float height, bool filled)
{
    if (!filled) {
        SHDebugDraw_MoveTo(x, y);
        SHDebugDraw_LineTo(x + width, y);
        SHDebugDraw_LineTo(x + width, y + height);
        SHDebugDraw_LineTo(x, y + height);
        SHDebugDraw_LineTo(x, y);
        return;
    }
    const float X = PenX(x), Y = PenY(y);
    const float w = width * g_pen.scaleX;
    // With flip the height runs upward, so it is negative on screen.
    const float h = g_pen.flip ? -height * g_pen.scaleY : height * g_pen.scaleY;
    const uint32_t c = g_pen.colour;
    const tPX2DVertex quad[4] = {{X, Y, c}, {X + w, Y, c}, {X, Y + h, c}, {X + w, Y + h, c}};
    PX2D_DrawPolygon(quad, 4, 3);
}

void SHDebugDraw_Text(const char* text, float x, float y, uint32_t alignment, int32_t shadow)
{
    if (!text)
        return;
    // Only the anchor point goes through the frame; the pen's scale is not passed to the font.
    const float X = PenX(x), Y = PenY(y);
    if (shadow == 1 && g_pen.textShadow) {
        // The shadow's alpha follows the intensity alone, not the pen's alpha: 0.5 gives 127.
        const uint32_t black = (uint32_t(g_pen.intensity * 255.0f) & 0xFFu) << 24;
        PXFont_DrawText(nullptr, alignment, black, text, X + 1.0f, Y + 1.0f, nullptr, 1.0f, 1.0f);
    }
    PXFont_DrawText(nullptr, alignment, g_pen.colour, text, X, Y, nullptr, 1.0f, 1.0f);
}

void SHDebugDraw_Line3D(const pvector& a, const pvector& b)
{
    pvector sa, sb;
    const bool aVisible = SH_ProjectToScreen(&sa, a, nullptr);
    const bool bVisible = SH_ProjectToScreen(&sb, b, nullptr);
    // Projection also reports false outside the screen rectangle, so a line with one end off
    // screen is dropped whole, not clipped.
    if (!aVisible || !bVisible)
        return;
    SHDebugDraw_MoveTo(sa.x, sa.y);
    SHDebugDraw_LineTo(sb.x, sb.y);
}

void SHDebugDraw_Lines3D(const pvector* points, int32_t count, bool strip)
{
    if (!points)
        return;
    if (strip) {
        for (int32_t i = 0; i + 1 < count; ++i)
            SHDebugDraw_Line3D(points[i], points[i + 1]);
        return;
    }
    // Points are taken in pairs and an odd last one is ignored: 5 points give 2 lines here, 4 as a
    // strip.
    for (int32_t i = 0; i + 1 < count; i += 2)
        SHDebugDraw_Line3D(points[i], points[i + 1]);
}

void SHDebugDraw_ValueBar(float x, float y, float low, float high, float value)
{
    SHDebugDraw_ResetState(0);
    // An empty or unreadable range has no scale: nothing is drawn.
    const float s = 400.0f / (high - low);
    if (!std::isfinite(s) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(value))
        return;
    // x is where the value 0 sits, not the left edge. With low -50, high 150 and x 300, s is 2,
    // the bar runs from 200 to 600 and a value of 25 fills from 300 to 350.
    const float c = x + low * s;
    SHDebugDraw_SetColourRaw(0x80808080u);
    SHDebugDraw_Rect(c, y, 400.0f, 20.0f, true);
    SHDebugDraw_SetColourRaw(0xC0000000u);
    SHDebugDraw_Rect(c, y, 400.0f, 20.0f, false);
    SHDebugDraw_SetColourRaw(0xC04040FFu);
    SHDebugDraw_Rect(x, y + 5.0f, value * s, 10.0f, true);
    Tick(c, y, 0xC0FFFF00u);
    Tick(x + high * s, y, 0xC0FFFF00u);
    Tick(x, y, 0xC0FFFF00u);
    Tick(x + value * s, y, 0xC0FF0000u);
}
