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
#include "PXScreenDevice.h"
#include "Platform/D3D9/D3D9Types.h"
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

// Opens the window and the device from the display mode of "defaultmode"
// (or "Config.ini" [Config]), as the application shell does once; a device
// that cannot be made ends the process with a failure status.
void PXScreen_Init();
// The same without ending the process: false when nothing could be made.
bool PXScreen_Create(int32_t mode);
void PXScreen_Destroy();
bool PXScreen_Exists();
bool PXScreen_HasWindow();
bool PXScreen_IsHeadless();
plat::Window* PXScreen_GetWindow();

// The end of every frame: fade, back to the back buffer, frame limiter and
// rate, screenshot, present, messages and device recovery, the next frame's
// target and clear, the per-frame list and the asset ready queue.
bool PXScreen_EndFrame();
// Flushes the pending 2D batch (drawing outside the frame loop).
void PXScreen_EndCapture();
uint32_t PXScreen_GetFrameCount();
// Set once the window pump saw a close or quit message.
bool PXScreen_QuitReceived();
// Sends the window its close message (engine shutdown).
void PXScreen_SendClose();

// The render area in virtual units on the main thread (pixels over the
// resolution scale), the back buffer in pixels on other threads.
int32_t PXScreen_GetWidth();
int32_t PXScreen_GetHeight();
// The back buffer's size; false without a device.
bool PXScreen_GetBackBufferSize(int32_t* width, int32_t* height);
bool PXScreen_IsBackBufferCurrent();
// Bits of the device's depth textures for shadow maps (16 or 24), 0 when the
// device has none.
int32_t PXScreen_GetDepthTextureBits();
// Whether the current target has depth, and stencil, to clear.
void PXScreen_TargetDepthStencil(bool* depth, bool* stencil);
// Cleared by every device-recovery step; the pump lets frames through
// while the device is ready or frames are moving.
void PXScreen_SetDeviceReady(bool ready);

// Display modes: seven values W, H, F, A, Z, D, R.
struct tPXDisplayMode {
    int32_t width, height, refresh, antiAlias, depthBits, displayBits, targetBits;
};
static_assert(sizeof(tPXDisplayMode) == 28, "seven 32-bit values");
// With a key: that configuration string parsed (default "W640 H480 F50 A0
// Z32 D32 R32"); null: the mode in force. Returns non-zero.
int32_t PXScreen_GetDisplayMode(tPXDisplayMode* out, const char* key);
bool PXScreen_SetDisplayMode(const tPXDisplayMode& mode);
int32_t PXScreen_EnumDisplayModes(tPXDisplayMode* out, int32_t count, int32_t first);
float PXScreen_GetRefreshRate();
// The frame limiter ("locvsync"): holds frames to the refresh rate.
void PXScreen_SetFrameLimiter(bool on);

void PXScreen_SetClearColour(uint32_t colour);
uint32_t PXScreen_GetClearColour();
// flags = (flags & mask) | (old & ~mask); colour taken when bit 0 is set in
// flags & mask. Flags: 1 colour, 4 depth, 8 stencil.
int32_t PXScreen_SetClear(uint32_t colour, uint32_t flags, uint32_t mask);
uint32_t PXScreen_GetClearFlags();
// 0 clear .. 1 covered; kept as 0..255. The end of frame lays black at
// that alpha over the finished frame (nothing at 0, black at 255).
void PXScreen_SetFadeLevel(float level);
uint8_t PXScreen_GetFadeLevel();
void PXScreen_ReleaseRenderTargetCopy();
// The next end of frame writes the back buffer to `path` as a 32-bit
// bottom-up .bmp (the game's own capture option).
void PXScreen_RequestScreenshot(const char* path);
// The modal dialog running over the window (the device settings), or null.
namespace plat {
class Dialog;
}
const plat::Dialog* PXScreen_GetRunningDialog();
bool PXScreen_ScreenshotDone();
// The developer screenshot: the next end of frame writes the back buffer to
// the user data folder's "screenshots/" under the next free number. The
// path written last, empty when none.
void PXScreen_RequestUserScreenshot();
const char* PXScreen_LastScreenshotPath();
// Writes 32-bit bottom-up .bmp rows from a locked surface of `format`;
// false (nothing left behind) for a format it cannot convert.
bool PXScreen_WriteBmp32(const char* path, int32_t width, int32_t height, plat::d3d::Format format,
                         const uint8_t* bits, int32_t pitch);

// Render targets: a stack of 32 below the current one.
class tPXBitmap;
struct tPXRenderTargetDesc {
    tPXBitmap* bitmap = nullptr;
    uint8_t depthMode = 0;
    tPXBitmap* depthBitmap = nullptr;
    int32_t cubeFacePlus1 = 0;
};
constexpr int32_t kPXScreen_TargetStackSize = 32;
// Bitmap or depth bitmap given: push and select; neither: pop. False when a
// push finds the stack full (refused with a debug line) or the surface
// cannot be had.
bool PXScreen_SetRenderTarget(const tPXRenderTargetDesc& desc);
// Replaces the current pushed target by `desc` in one step, the target
// below never selected in between (its size and camera not applied); with
// no target pushed, or the frame's multisampled target on either side, a
// pop (when pushed) and a push. False, the current target kept, when the
// surface cannot be had.
bool PXScreen_SwitchRenderTarget(const tPXRenderTargetDesc& desc);
int32_t PXScreen_GetTargetDepth();
tPXBitmap* PXScreen_GetCurrentTarget();
void PXScreen_Resolve();
// "//Orvane/PPDefault", the multisampled frame's resolve target (null
// without off-screen anti-aliasing).
tPXBitmap* PXScreen_GetDefaultTarget();
uint32_t PXScreen_GetOffscreenMultiSample();
tPXBitmap* PXScreen_GetScratchTarget();

// Occlusion queries; null when the device has none.
struct tPXScreenQuery;
tPXScreenQuery* PXScreen_CreateQuery();
void PXScreen_QueryBegin(tPXScreenQuery* query);
void PXScreen_QueryEnd(tPXScreenQuery* query);
// The visible-pixel count; false when the device answers an error or is
// lost, or the answer does not come (the wait is bounded).
bool PXScreen_QueryWait(tPXScreenQuery* query, uint32_t* count);
void PXScreen_ReleaseQuery(tPXScreenQuery* query);

// Whether an inactive application waits in the pump (tests turn it off).
bool PXScreen_BlockWhenInactive();

// The default ambient light colour, per channel as configured (start-up:
// "AmbientRed", "AmbientGreen", "AmbientBlue", 128 each).
void PXLight_SetDefaultAmbient(int32_t red, int32_t green, int32_t blue);
void PXLight_GetDefaultAmbient(int32_t out[3]);


// The message procedure's duties: activation, key downs, close and quit.
int32_t PXWindow_MessageProc(const plat::WindowEvent& event);

// The letterbox rectangle in virtual-screen units (x0, y0, x1, y1).
void PXScreen_LetterboxRect(int32_t imageWidth, int32_t imageHeight, bool widescreen, float out[4]);

// Device-loss bookkeeping (tests): resets done so far.
uint32_t PXScreen_GetResetCount();
