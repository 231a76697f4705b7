// Fitting the sun's two shadow maps to a tee shot's view at 1280 x 720: the
// near map out to 10 m and the far one out to 100 m, each a light-space
// perspective fit of the view clipped to the box around the eye. The goal is
// a fit in 50 microseconds or less.

#include "PXCamera.h"
#include "PXShadow.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

// The view from hole 1's tee: 1.7 m up, looking 250 m down the fairway.
pxcamera TeeView()
{
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position.Set(0.0f, 0.0f, 170.0f);
    camera.target.Set(3000.0f, 25000.0f, 0.0f);
    camera.up.Set(0.0f, 0.0f, 1.0f);
    camera.aspect = 1280.0f / 720.0f;
    const tPXCameraViewport viewport{1280.0f, 720.0f, {0.0f, 0.0f, 1280.0f, 720.0f}};
    PXCamera_Build(&camera, viewport);
    return camera;
}

void BM_SunShadowFits(benchmark::State& state)
{
    const pxcamera view = TeeView();
    pvector travel(0.5f, -0.4f, -0.77f);
    travel.Normalize();
    const float reaches[2] = {1000.0f, 10000.0f};
    tPXShadowFit fit;
    for (auto _ : state) {
        for (float reach : reaches) {
            const pvector low(view.position.x - reach, view.position.y - reach, view.position.z - 10000.0f);
            const pvector high(view.position.x + reach, view.position.y + reach, view.position.z + 3000.0f);
            PXShadow_FitDirectional(view, low, high, travel, 0.0f, &fit);
            benchmark::DoNotOptimize(fit.viewProjection);
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SunShadowFits)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration for the summary line.
class tFitReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.benchmark_name() == "BM_SunShadowFits/real_time")
                perFrame = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double perFrame = 0.0;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tFitReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.perFrame > 0.0)
        std::printf("sun shadow fit: %.2f us a map (goal <= 50 us)\n", reporter.perFrame / 2.0);
    benchmark::Shutdown();
    return 0;
}
