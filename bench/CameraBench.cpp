// The game camera's per-frame placement on the null device: keeping a ball
// in the screen window (panning every frame, the worst case), and the shot
// camera's WatchBall work (a rate-limited turn, then the window), each
// against one PXScreen_SetCamera with the two projections the window makes,
// made bare in the same run.

#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Flow/TWCameraEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

tTWCameraEntity* g_cameraBenchEntity = nullptr;

// A ball that circles round the camera's view, leaving the window each frame.
pvector CameraBenchBall(int64_t frame)
{
    const float a = float(frame % 360) * 0.0174533f;
    return pvector(20000.0f + 3000.0f * std::cos(a), 9000.0f * std::sin(a), 500.0f + 2000.0f * std::cos(a * 3.0f));
}

tTWCameraComponent* CameraBenchCamera()
{
    tTWCameraComponent* camera = g_cameraBenchEntity->GetCameraComponent();
    camera->SetPosition(pvector(0.0f, 0.0f, 200.0f));
    camera->SetTarget(pvector(1000.0f, 0.0f, 200.0f));
    camera->SetFromPoints(camera->GetPosition(), camera->GetTarget(), 0.0f);
    return camera;
}

void BM_KeepInScreenWindow(benchmark::State& state)
{
    tTWCameraComponent* camera = CameraBenchCamera();
    int64_t frame = 0;
    for (auto _ : state) {
        camera->SetTarget(pvector(1000.0f, 0.0f, 200.0f));
        benchmark::DoNotOptimize(camera->KeepInScreenWindow(CameraBenchBall(frame++), 96, 96, 128, 128, true));
    }
}
BENCHMARK(BM_KeepInScreenWindow)->UseRealTime();

void BM_WatchBallFrame(benchmark::State& state)
{
    tTWCameraComponent* camera = CameraBenchCamera();
    int64_t frame = 0;
    const pvector up(0.0f, 0.0f, 1.0f);
    for (auto _ : state) {
        const pvector ball = CameraBenchBall(frame++);
        camera->TurnToward(ball, up, 0.0872665f, 1.0f / 60.0f);
        benchmark::DoNotOptimize(camera->KeepInScreenWindow(ball, 96, 96, 128, 128, true));
    }
}
BENCHMARK(BM_WatchBallFrame)->UseRealTime();

void BM_SetCameraAndTwoProjections(benchmark::State& state)
{
    tTWCameraComponent* camera = CameraBenchCamera();
    pxcamera* view = camera->GetCamera();
    int64_t frame = 0;
    for (auto _ : state) {
        view->target = pvector(1000.0f, 0.0f, 200.0f);
        PXScreen_SetCamera(nullptr, view);
        float x = 0.0f, y = 0.0f;
        SH_WorldToScreen(CameraBenchBall(frame++), &x, &y, view);
        SH_WorldToScreen(view->target, &x, &y, view);
        benchmark::DoNotOptimize(x + y);
    }
}
BENCHMARK(BM_SetCameraAndTwoProjections)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchNullScreen_Open()) {
        std::printf("no screen\n");
        return 1;
    }
    g_cameraBenchEntity = new tTWCameraEntity(tCGHash("BenchCamera"));
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "screen window", "against PXScreen_SetCamera and two projections",
               "BM_KeepInScreenWindow/real_time", "BM_SetCameraAndTwoProjections/real_time", "1.5");
    PrintRatio(reporter, "shot camera WatchBall frame", "against the same made bare", "BM_WatchBallFrame/real_time",
               "BM_SetCameraAndTwoProjections/real_time", "1.5");
    const auto t = reporter.times.find("BM_WatchBallFrame/real_time");
    if (t != reporter.times.end())
        std::printf("shot camera WatchBall frame: %.2f us (goal under 50 us: %s)\n", t->second / 1e3,
                    t->second < 50e3 ? "met" : "missed");
    g_cameraBenchEntity->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
