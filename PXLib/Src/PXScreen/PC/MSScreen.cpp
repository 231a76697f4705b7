// The PC screen layer: virtual-screen scaling, the message pump, the frame
// limiter, the frame-rate print and the fade step.

#include "MSScreen.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "PX2D.h"
#include "PXCallBack.h"
#include "PXInput.h"
#include "PXScreen.h"
#include "PXSnd.h"
#include "PXSys.h"
#include "Platform/Kernel/PlatClock.h"

namespace {

// The screen in virtual units, with 640 by 480 as the nominal size; scale is pixels per unit. The
// other values are worked out together in MSScreen_SetRenderSize, so a change of centring shows
// only when that runs next.
struct tVirtualScreen {
    tMSScreenRect rect{0.0f, 0.0f, 640.0f, 480.0f};
    int32_t width = 640;
    int32_t height = 480;
    float scale = 1.0f;
    bool centring = false;
};
tVirtualScreen g_virtual;

// last is the counter value at the end of the previous limited frame. MSScreen_SetClock resets the
// whole struct, since ticks of two different counters cannot be compared.
struct tTiming {
    uint64_t last = 0;
    float smoothed = 0.0f;
    uint32_t frames = 0;
    uint32_t lastPrintMs = 0;
    float lastPrinted = 0.0f;
    bool printStarted = false;
};
tTiming g_timing;

// level can lie outside 0..255 after MSScreen_SetFade; clamped is the value handed out.
struct tFade {
    float level = 0.0f;
    bool inForce = false;
    float step = 0.0f;
    float clamped = 0.0f;
};
tFade g_fade;

void SystemWait(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
uint64_t (*g_counter)() = &plat::PerformanceCounter;
uint64_t (*g_frequency)() = &plat::PerformanceFrequency;
void (*g_wait)(uint32_t) = &SystemWait;

tMSScreenPumpState DefaultPumpState()
{
    return tMSScreenPumpState();
}
tMSScreenPumpState (*g_pumpSource)() = &DefaultPumpState;
bool g_quit = false;

} // namespace

void MSScreen_InstallHooks()
{
    PXInput_SetScreen({&PXScreen_GetWidth, &PXScreen_GetHeight, &PXScreen_GetWindow});
    PXSnd_SetHeadlessQuery(&PXScreen_IsHeadless);
}

// The ratio is the first table entry that reaches h / 480: for h 960, the first one of at least
// 2.0. previous is the entry before it. If no entry is large enough, i stays at count and the last
// one is used. Without useTable both are entry 0, and an empty table gives a scale of 1.
void MSScreen_SetRenderSize(int32_t w, int32_t h, bool useTable)
{
    MSScreen_InstallHooks();
    uint32_t num = 1, den = 1, prevNum = 1, prevDen = 1;
    const int32_t count = PX2D_GetScaleRatioCount();
    if (count > 0) {
        int32_t i = 0, previous = 0;
        if (useTable) {
            const double wanted = double(h) / 480.0;
            i = count;
            for (int32_t k = 0; k < count; ++k) {
                uint32_t n, d;
                PX2D_GetScaleRatio(k, &n, &d);
                if (double(n) / double(d) >= wanted) {
                    i = k;
                    break;
                }
            }
            previous = i > 0 ? i - 1 : 0;
        }
        PX2D_GetScaleRatio(i < count - 1 ? i : count - 1, &num, &den);
        PX2D_GetScaleRatio(previous, &prevNum, &prevDen);
    }
    int32_t bw = w, bh = h;
    PXScreen_GetBackBufferSize(&bw, &bh);
    // The chosen ratio stands only if the back buffer divided by it falls 0 to 40 units short of
    // 640 and of 480. A 1280 by 960 buffer at 2/1 gives gaps of 0 and passes; 1280 by 720 at 3/2
    // gives a width of 853, a gap of -213, and falls back to the previous ratio.
    const int64_t gapW = 640 - int64_t(double(bw) * den / num);
    const int64_t gapH = 480 - int64_t(double(bh) * den / num);
    const float scale =
        (gapW >= 0 && gapW <= 40 && gapH >= 0 && gapH <= 40) ? float(num) / float(den) : float(prevNum) / float(prevDen);
    tVirtualScreen& v = g_virtual;
    v.scale = scale;
    v.rect = {0.0f, 0.0f, float(w) / scale, float(h) / scale};
    // Puts 640 by 480 in the middle: a width of 800 then runs from -80 to 720.
    if (v.centring) {
        const float dx = (v.rect.x1 - 640.0f) / 2.0f, dy = (v.rect.y1 - 480.0f) / 2.0f;
        v.rect = {-dx, -dy, v.rect.x1 - dx, v.rect.y1 - dy};
    }
    v.width = int32_t(v.rect.x1 - v.rect.x0);
    v.height = int32_t(v.rect.y1 - v.rect.y0);
    PX2D_OnRenderSize(v.rect.x0, v.rect.y0, v.rect.x1, v.rect.y1);
}

tMSScreenRect MSScreen_GetRenderRect()
{
    return g_virtual.rect;
}

int32_t MSScreen_GetRenderWidth()
{
    return g_virtual.width;
}

int32_t MSScreen_GetRenderHeight()
{
    return g_virtual.height;
}

float MSScreen_GetScale()
{
    return g_virtual.scale;
}

void MSScreen_SetCentring(bool on)
{
    g_virtual.centring = on;
}

void MSScreen_VirtualRectToPixels(tMSScreenRect* out, const tMSScreenRect& r)
{
    const float ox = float(g_virtual.width - 640) / 2.0f, oy = float(g_virtual.height - 480) / 2.0f;
    const float s = g_virtual.scale;
    *out = {(r.x0 + ox) * s, (r.y0 + oy) * s, (r.x1 + ox) * s, (r.y1 + oy) * s};
}

void MSScreen_SetPumpSource(tMSScreenPumpState (*source)())
{
    g_pumpSource = source ? source : &DefaultPumpState;
}

bool MSScreen_QuitSeen()
{
    return g_quit;
}

void MSScreen_ClearQuit()
{
    g_quit = false;
}

// True means a frame may run, and the fade advances once for each such result. The state is read
// again after the loop because the events handled there can change it.
bool MSScreen_PumpMessages()
{
    plat::Window* window = PXScreen_GetWindow();
    if (window) {
        // Inactive: wait for messages until something makes us active again.
        while (true) {
            window->PumpEvents();
            if (g_pumpSource().active || g_quit || !window->IsOpen())
                break;
            window->WaitEvents(100);
            if (g_pumpSource().active || g_quit)
                break;
            if (!PXScreen_BlockWhenInactive())
                break;
        }
    }
    const tMSScreenPumpState s = g_pumpSource();
    if (s.active && (s.frameMoving || s.deviceReady)) {
        MSScreen_StepFade();
        return true;
    }
    return false;
}

void MSScreen_OnQuitMessage()
{
    if (g_quit)
        return;
    // Set before the list fires, so a callback that leads back here returns at once.
    g_quit = true;
    PXCallBack_Fire(PXCallBack_QuitList, nullptr);
}

void MSScreen_SetClock(uint64_t (*counter)(), uint64_t (*frequency)(), void (*waitMs)(uint32_t))
{
    g_counter = counter ? counter : &plat::PerformanceCounter;
    g_frequency = frequency ? frequency : &plat::PerformanceFrequency;
    g_wait = waitMs ? waitMs : &SystemWait;
    g_timing = tTiming();
}

void MSScreen_LimitFrame(float refreshRate)
{
    tTiming& t = g_timing;
    const uint64_t f = g_frequency();
    uint64_t now = g_counter();
    const uint64_t elapsed = now - t.last;
    // A zero interval (two frames on one counter tick) measures nothing.
    if (elapsed > 0 && f > 0) {
        const float measured = float(double(f) / double(elapsed));
        // Small jitter is ignored: from 60, a measured 50 is 17 percent off and changes nothing,
        // while 45 is 25 percent off and is taken over.
        if (t.smoothed <= 0.0f || std::fabs(t.smoothed - measured) / t.smoothed > 0.2f)
            t.smoothed = measured;
    }
    if (refreshRate > 0.0f && f > 0) {
        // In counter ticks: at 10,000,000 ticks a second and 50 Hz the target is 200,000, so a
        // frame of 120,000 waits 8 ms. The counter is read again after the wait, so the next
        // interval starts where this one ended.
        const uint64_t target = uint64_t(double(f) / double(refreshRate));
        if (elapsed > 0 && elapsed < target) {
            g_wait(uint32_t((target - elapsed) * 1000 / f));
            now = g_counter();
        }
    }
    t.last = now;
}

float MSScreen_GetSmoothedRate()
{
    return g_timing.smoothed;
}

void MSScreen_CountFrame(uint32_t nowMs)
{
    tTiming& t = g_timing;
    if (!t.printStarted) {
        t.printStarted = true;
        t.lastPrintMs = nowMs;
    }
    ++t.frames;
    // Unsigned subtraction keeps the interval right when the millisecond clock wraps. 61 frames
    // over 1016 ms print as 60.04.
    const uint32_t elapsed = nowMs - t.lastPrintMs;
    if (elapsed > 1000) {
        const float rate = float(t.frames) * 1000.0f / float(elapsed);
        t.frames = 0;
        t.lastPrintMs = nowMs;
        PXSys_Print("%7.02f fps\n ", double(rate));
        t.lastPrinted = rate;
    }
}

float MSScreen_GetLastPrintedRate()
{
    return g_timing.lastPrinted;
}

void MSScreen_SetFade(float level, bool inForce)
{
    g_fade.level = level;
    g_fade.inForce = inForce;
    g_fade.clamped = level < 0.0f ? 0.0f : level > 255.0f ? 255.0f : level;
}

void MSScreen_SetFadeStep(float step)
{
    g_fade.step = step;
}

void MSScreen_StepFade()
{
    tFade& f = g_fade;
    if (!f.inForce || f.step == 0.0f)
        return;
    f.level += f.step;
    // Reaching either end stops the fade: 250 with a step of 10 becomes 255, and the step 0.
    if (f.level <= 0.0f || f.level >= 255.0f) {
        f.level = f.level <= 0.0f ? 0.0f : 255.0f;
        f.step = 0.0f;
    }
    f.clamped = f.level;
}

float MSScreen_GetFade()
{
    return g_fade.inForce ? g_fade.clamped : 0.0f;
}
