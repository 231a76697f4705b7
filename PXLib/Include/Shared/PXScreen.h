#pragma once
// The screen: the game's window of class "D3D Window" and the 3D device
// behind it, the end of frame (present, message pump, lost-device recovery,
// frame callbacks, asset ready queue), clears, the screen fade, screenshots,
// and the simple image drawing the start-up screens use.
//
// Without a display the screen runs on the null device and has no window;
// the game then ends its frame loop as soon as it is asked (PXScreen_IsHeadless).

#include <cstdint>

#include "MSD3DResource.h"
#include "Platform/Window/PlatWindow.h"

namespace plat::d3d {
class Device;
class System;
}

enum ePXScreenBackEnd : int32_t {
    PXSCREEN_AUTO = 0,    // a window with the GL device when a display is there, else null
    PXSCREEN_NULL = 1,    // the null device, no window (tests, headless runs)
    PXSCREEN_WINDOW = 2,  // a window with the GL device, or fail
};
void PXScreen_SetBackEnd(ePXScreenBackEnd backEnd);
// The system the windowless screen makes its device on instead of the null
// one (tests: a recording or headless GL system); the screen keeps its own
// reference. Null goes back to the null device at the next create.
void PXScreen_SetHeadlessSystem(plat::d3d::System* system);

// Creates the window (titled "ProductName") and the device from "Width",
// "Height" and "FullScreen" (0 windowed). False when nothing could be made.
bool PXScreen_Create(int32_t mode);
void PXScreen_Destroy();
bool PXScreen_Exists();
bool PXScreen_HasWindow();
bool PXScreen_IsHeadless();
plat::d3d::Device* PXScreen_GetDevice();
// The system the device was made on (adapter identity), or null.
plat::d3d::System* PXScreen_GetSystem();
plat::Window* PXScreen_GetWindow();

void PXScreen_EndFrame();
uint32_t PXScreen_GetFrameCount();
// Set once the window pump saw a close or quit message.
bool PXScreen_QuitReceived();
// Sends the window its close message (engine shutdown).
void PXScreen_SendClose();

int32_t PXScreen_GetWidth();
int32_t PXScreen_GetHeight();
void PXScreen_SetClearColour(uint32_t colour);
uint32_t PXScreen_GetClearColour();
void PXScreen_SetClear(uint32_t colour, uint32_t flags, uint32_t mask);
// 0 clear .. 1 covered; kept as 0..255. The end of frame lays black at
// that alpha over the finished frame (nothing at 0, black at 255).
void PXScreen_SetFadeLevel(float level);
uint8_t PXScreen_GetFadeLevel();
void PXScreen_ReleaseRenderTargetCopy();
// The next end of frame writes the back buffer to `path` (.bmp, 24-bit).
void PXScreen_RequestScreenshot(const char* path);
bool PXScreen_ScreenshotDone();

// The default ambient light colour, per channel as configured (start-up:
// "AmbientRed", "AmbientGreen", "AmbientBlue", 128 each).
void PXLight_SetDefaultAmbient(int32_t red, int32_t green, int32_t blue);
void PXLight_GetDefaultAmbient(int32_t out[3]);

// Clears the current render target (flags 1 target, 4 depth, 8 stencil;
// depth and stencil only when present).
void PX2D_Clear(uint32_t colour, uint32_t flags);

// The message procedure's duties: activation, key downs, close and quit.
int32_t PXWindow_MessageProc(const plat::WindowEvent& event);

// A picture held for drawing (0xAARRGGBB pixels, top row first). It is a
// device resource: dropped before a device reset and rebuilt after it.
struct tPXScreenImage;
tPXScreenImage* PXScreen_CreateImage(int32_t width, int32_t height, const uint32_t* pixels);
void PXScreen_ReleaseImage(tPXScreenImage* image);
int32_t PXScreen_ImageWidth(const tPXScreenImage* image);
int32_t PXScreen_ImageHeight(const tPXScreenImage* image);
// Draws the image letterboxed inside the 640 x 480 virtual screen for the
// display aspect (16:9 when widescreen, else 4:3), then covers the whole
// screen with `overlay` (ARGB, its alpha ignored) at `alpha` 0..255.
void PXScreen_DrawImageLetterboxed(const tPXScreenImage* image, bool widescreen, uint32_t overlay, int32_t alpha);
// The letterbox rectangle in virtual-screen units (x0, y0, x1, y1).
void PXScreen_LetterboxRect(int32_t imageWidth, int32_t imageHeight, bool widescreen, float out[4]);

// Device-loss bookkeeping (tests): resets done so far.
uint32_t PXScreen_GetResetCount();
