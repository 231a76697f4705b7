/*
 * Forwards each screen question or command to a callback in one shared table, so callers need no
 * link to the code that owns the device. An empty callback gets a fixed fallback: null, lost,
 * nothing done, or the input unchanged.
 */
#include "PXScreenDevice.h"

namespace {
// Installed once, at the screen's static initialisation, before any thread.
tPXScreenDeviceQueries g_screenDeviceQueries;
}  // namespace

void PXScreen_SetDeviceQueries(const tPXScreenDeviceQueries& queries)
{
    g_screenDeviceQueries = queries;
}

plat::d3d::Device* PXScreen_GetDevice()
{
    return g_screenDeviceQueries.device ? g_screenDeviceQueries.device() : nullptr;
}

plat::d3d::System* PXScreen_GetSystem()
{
    return g_screenDeviceQueries.system ? g_screenDeviceQueries.system() : nullptr;
}

bool PXScreen_IsDeviceLost()
{
    // An empty callback reads as lost, which agrees with PXScreen_GetDevice having no device to
    // give.
    return g_screenDeviceQueries.lost ? g_screenDeviceQueries.lost() : true;
}

tPXBitmap* PXScreenDevice_WhiteTexture()
{
    return g_screenDeviceQueries.whiteTexture ? g_screenDeviceQueries.whiteTexture() : nullptr;
}

void PXScreenDevice_Flush2D()
{
    if (g_screenDeviceQueries.flush2D)
        g_screenDeviceQueries.flush2D();
}

void PXScreenDevice_ReapplyCamera()
{
    if (g_screenDeviceQueries.reapplyCamera)
        g_screenDeviceQueries.reapplyCamera();
}

void PXScreenDevice_VirtualRectToPixels(float out[4], const float rect[4])
{
    if (g_screenDeviceQueries.virtualRectToPixels) {
        g_screenDeviceQueries.virtualRectToPixels(out, rect);
        return;
    }
    // Without a mapping, virtual units count as pixels: {0, 0, 640, 480} comes out unchanged.
    for (int i = 0; i < 4; ++i)
        out[i] = rect[i];
}
