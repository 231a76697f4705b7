// 10,000 pen lines a frame on the null device (LineTo through the pen's
// frame and colour) against the same PX2D_DrawLine calls made directly.

#include "Shared/Utilities/SHDebugDraw.h"

#include <benchmark/benchmark.h>

#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "PX2D.h"

#include <cstdio>

namespace {

constexpr int kLines = 10000;

void BM_PenLines(benchmark::State& state)
{
    for (auto _ : state) {
        // Reset, colour and start point are set anew in every pass, so each frame starts its first
        // line at (0, 0), like the direct loop.
        SHDebugDraw_ResetState(0);
        SHDebugDraw_SetColour(255, 255, 0, 255);
        SHDebugDraw_MoveTo(0, 0);
        for (int i = 0; i < kLines; ++i)
            SHDebugDraw_LineTo(float(i % 640), float((i * 7) % 480));
        // Flushed inside the timed loop, as in the direct version, so lines don't carry over from
        // one pass to the next.
        PX2D_Flush();
    }
}
BENCHMARK(BM_PenLines)->UseRealTime();

void BM_DirectLines(benchmark::State& state)
{
    for (auto _ : state) {
        // The pen's colour of 255, 255, 0, 255 in packed form, with alpha in the top byte.
        tPX2DVertex previous{0, 0, 0xFFFFFF00u};
        for (int i = 0; i < kLines; ++i) {
            const tPX2DVertex next{float(i % 640), float((i * 7) % 480), 0xFFFFFF00u};
            PX2D_DrawLine(previous, next, 1);
            previous = next;
        }
        PX2D_Flush();
    }
}
BENCHMARK(BM_DirectLines)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The materials and both loops need an open screen, so a failure ends the program with 1
    // before any of them runs.
    if (!BenchNullScreen_Open()) {
        std::printf("no null screen\n");
        return 1;
    }
    PX2D_CreateMaterials();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "pen", "10,000 lines against PX2D_DrawLine directly", "BM_PenLines/real_time",
               "BM_DirectLines/real_time", "1.2");
    // Teardown goes in reverse: the 2D layer first, then the screen it was set up on.
    PX2D_Shutdown();
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
