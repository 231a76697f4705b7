// One frame's input work with sixteen ports (keyboard, mouse and fourteen
// virtual game pads): the manager's update (poll, connection check, rumble),
// eight users' states and the game's eight input slots. Reported against the
// 60 Hz frame budget; the goal is under 20 microseconds.

#include "BenchRatio.h"

#include "Game/Input/TWInput.h"
#include "PXInput.h"
#include "Platform/Input/PlatInput.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<SDL_Joystick*> g_pads;

void AttachPads(int count)
{
    for (int i = 0; i < count; ++i) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 15;
        d.name = "Bench Pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index >= 0)
            g_pads.push_back(SDL_JoystickOpen(index));
    }
}

void InputWork()
{
    PXInput_Update();
    for (int32_t u = 0; u < kPXInputUsers; ++u)
        benchmark::DoNotOptimize(tPXInput::GetInstance()->GetUser(u)->GetState().buttons);
    TWInput_UpdateAll();
}

// The input work alone: the pads hold their sticks deflected.
void BM_InputFrame(benchmark::State& state)
{
    for (auto _ : state)
        InputWork();
}
BENCHMARK(BM_InputFrame)->UseRealTime();

// For scale: the same with SDL's joystick pump (the window's part of the
// frame) moving one pad's stick every frame.
void BM_InputFrameWithPump(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state) {
        SDL_JoystickSetVirtualAxis(g_pads[size_t(frame) % g_pads.size()], 0, int16_t((frame * 977) & 0x7FFF));
        SDL_JoystickUpdate();
        InputWork();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        ++frame;
    }
}
BENCHMARK(BM_InputFrameWithPump)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!plat::input::Initialize()) {
        std::printf("no SDL input\n");
        return 1;
    }
    AttachPads(14);
    for (size_t i = 0; i < g_pads.size(); ++i)
        SDL_JoystickSetVirtualAxis(g_pads[i], 0, 20000);
    SDL_JoystickUpdate();
    TWInput_Init();
    TWInput_CreateAll();
    int ports = 0;
    for (int32_t p = 0; p < kPXInputPorts; ++p)
        ports += tPXInput::GetInstance()->GetPort(p)->GetControllerType() != 0;
    std::printf("ports with a device: %d\n", ports);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = reporter.times.find("BM_InputFrame/real_time");
    if (t != reporter.times.end()) {
        const double us = t->second / 1000.0;
        std::printf("input frame: %.2f us = %.4f of the 60 Hz frame (goal under 20 us: %s)\n", us,
                    us / (1e6 / 60.0), us < 20.0 ? "met" : "missed");
    }
    const auto p = reporter.times.find("BM_InputFrameWithPump/real_time");
    if (p != reporter.times.end())
        std::printf("with SDL's joystick pump: %.2f us\n", p->second / 1000.0);
    benchmark::Shutdown();
    return 0;
}
