#include "Shared/Utilities/SHScreen.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXScreen.h"

#include <cmath>

namespace {
uint32_t g_colour = 0xFFFFFFFFu;
}  // namespace

void SH_ScreenToWorld(float x, float y, float distance, pvector* out, const pxcamera* camera)
{
    if (!out)
        return;
    if (!camera) {
        *out = pvector(x, y, distance);
        return;
    }
    const float px = x - float((640 - PXScreen_GetWidth()) / 2);
    const float py = y - float((480 - PXScreen_GetHeight()) / 2);
    const pvector& o = camera->pixelOrigin;
    const pvector& sx = camera->pixelStepX;
    const pvector& sy = camera->pixelStepY;
    pvector d(o.x + px * sx.x + py * sy.x - camera->position.x, o.y + px * sx.y + py * sy.y - camera->position.y,
              o.z + px * sx.z + py * sy.z - camera->position.z);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float k = length > 0.0f ? distance / length : 0.0f;
    *out = pvector(camera->position.x + d.x * k, camera->position.y + d.y * k, camera->position.z + d.z * k);
}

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
    const float t = 1.0f;
    SHDebugDraw_Rect(x, y, width, t, true);
    SHDebugDraw_Rect(x, y + height - t, width, t, true);
    SHDebugDraw_Rect(x, y, t, height, true);
    SHDebugDraw_Rect(x + width - t, y, t, height, true);
}
