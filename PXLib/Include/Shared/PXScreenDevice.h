#pragma once
// The screen as the layers that draw on its device see it: bitmaps,
// materials, lights and the 2D layer ask here instead of reaching the screen
// itself. The screen installs the answers when the program starts; until
// then there is no device, no system and no white texture, the device counts
// as lost, and the rest does nothing.

namespace plat::d3d {
class Device;
class System;
}
class tPXBitmap;

struct tPXScreenDeviceQueries {
    plat::d3d::Device* (*device)() = nullptr;
    plat::d3d::System* (*system)() = nullptr;
    bool (*lost)() = nullptr;
    // The engine's white texture (null without a device).
    tPXBitmap* (*whiteTexture)() = nullptr;
    // Sends the pending 2D batch.
    void (*flush2D)() = nullptr;
    // Makes the current camera the device's again.
    void (*reapplyCamera)() = nullptr;
    // A rectangle of the 640 x 480 virtual screen (x0, y0, x1, y1) in pixels
    // of the render area.
    void (*virtualRectToPixels)(float out[4], const float rect[4]) = nullptr;
};
void PXScreen_SetDeviceQueries(const tPXScreenDeviceQueries& queries);

plat::d3d::Device* PXScreen_GetDevice();
// The system the device was made on (adapter identity), or null.
plat::d3d::System* PXScreen_GetSystem();
bool PXScreen_IsDeviceLost();
tPXBitmap* PXScreenDevice_WhiteTexture();
void PXScreenDevice_Flush2D();
void PXScreenDevice_ReapplyCamera();
// Without a screen the rectangle comes back as it went in.
void PXScreenDevice_VirtualRectToPixels(float out[4], const float rect[4]);
