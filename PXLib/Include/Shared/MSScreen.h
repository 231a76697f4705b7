#pragma once
// The PC layer under the screen: the 640 x 480 virtual screen mapped onto
// the render size, the message pump between frames, the frame limiter, the
// frame-rate print and the fade step.

#include <cstdint>

#include "Platform/Window/PlatWindow.h"

struct tMSScreenRect {
    float x0, y0, x1, y1;
};

// Scale and render rectangle for a render size; with `useTable` the 2D
// layer's ratio list picks the scale.
void MSScreen_SetRenderSize(int32_t width, int32_t height, bool useTable);
// Hands the screen to the layers below that read it (input's screen size and
// window, sound's headless query); done when the screen opens or sizes itself.
void MSScreen_InstallHooks();
// The render rectangle in virtual units, its size (truncated) and scale.
tMSScreenRect MSScreen_GetRenderRect();
int32_t MSScreen_GetRenderWidth();
int32_t MSScreen_GetRenderHeight();
float MSScreen_GetScale();
void MSScreen_VirtualRectToPixels(tMSScreenRect* out, const tMSScreenRect& rect);
// Whether the render area is centred on the virtual screen (the 2D layer
// switches it on at its start-up).
void MSScreen_SetCentring(bool on);

// The window messages between frames: true when the frame may go on. An
// inactive application waits in here for its next message. A quit message
// fires the quit list and sets the quit flag (the game then shuts down in
// order).
bool MSScreen_PumpMessages();
bool MSScreen_QuitSeen();
// A quit message: the quit list hears of it once.
void MSScreen_OnQuitMessage();
void MSScreen_ClearQuit();
// What the pump reads of the application: active, device ready, frame moving.
struct tMSScreenPumpState {
    bool active = true;
    bool deviceReady = true;
    bool frameMoving = true;
};
void MSScreen_SetPumpSource(tMSScreenPumpState (*source)());

// The frame limiter on the performance counter; tests drive the counter
// and the wait. A null counter or wait goes back to the system's.
void MSScreen_LimitFrame(float refreshRate);
void MSScreen_SetClock(uint64_t (*counter)(), uint64_t (*frequency)(), void (*waitMs)(uint32_t));
float MSScreen_GetSmoothedRate();
// Counts the frame and prints the rate once a second ("%7.02f fps\n ").
void MSScreen_CountFrame(uint32_t nowMs);
float MSScreen_GetLastPrintedRate();

// The fade: level 0..255 with an optional step per frame.
void MSScreen_SetFade(float level, bool inForce);
void MSScreen_SetFadeStep(float step);
void MSScreen_StepFade();
float MSScreen_GetFade();  // the clamped level in force, 0 when none
