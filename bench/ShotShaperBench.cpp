// The shot shaper's frame for a full shot: 10 steps of the scratch ball, the
// test for a path gone under the course, and the 1000-point ribbon rebuilt
// with 20 pulses running along a 15 s flight; against the 10 ball steps alone
// in the same run (goal: at most 3x, under 0.5 ms).

#include "BenchData.h"
#include "BenchRatio.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"
#include "Core/ClubDatabase.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotShaper.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXFileSystems.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr float kShaperBenchFrameMs = 1000.0f / 60.0f;

struct tShaperBenchWorld {
    std::unique_ptr<tPCNativeFileSystem> fs;
    tSHCourseEntity* course = nullptr;
    bool ok = false;
    pvector tee;
};

tShaperBenchWorld& World()
{
    static tShaperBenchWorld w;
    static const bool loaded = [] {
        w.fs = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        w.ok = ClubDatabase_Init("Data/clubs.xml");
        Ball_InitTables();
        if (tPXThreadData* frame = PXThread_GetData()) {
            frame->frameMilliseconds = kShaperBenchFrameMs;
            frame->frameSeconds = kShaperBenchFrameMs / 1000.0f;
        }
        tSHCourseSettingsComponent* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
        settings->SetCourseName("brookmoor");
        w.course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        w.ok = w.ok && TWGolferCourse_GetTee(1, 0, &w.tee);
        return true;
    }();
    (void)loaded;
    return w;
}

// A drive from hole 1's tee, without a collision world, as the shaper flies
// it; launched again once 15 s of flight are recorded.
struct tShaperBenchBall {
    tBall ball;
    void Launch()
    {
        ball.Reset();
        ball.SetPosition(World().tee + pvector(0.0f, 0.0f, 200000.0f));
        ball.Launch(pvector(6500.0f, 300.0f, 1500.0f), pvector(0.0f, -300.0f, 20.0f));
        ball.Update();
    }
    // Ten steps, the ball launched again (untimed) once its flight is done.
    void TimedTenSteps(benchmark::State& state)
    {
        if (Done()) {
            state.PauseTiming();
            Launch();
            state.ResumeTiming();
        }
        TenSteps();
    }
    void TenSteps()
    {
        const tBallHistory& h = *ball.GetHistory();
        for (int i = 0; i < tTWShotShaperEntity::kStepsPerFrame && h.GetDuration() < tTWShotShaperEntity::kMaxFlightMs;
             ++i)
            ball.Update();
    }
    bool Done() const { return ball.GetHistory()->GetDuration() >= tTWShotShaperEntity::kMaxFlightMs; }
};

void BM_ShaperCalculateFrame(benchmark::State& state)
{
    if (!World().ok) {
        state.SkipWithError("no demo data");
        return;
    }
    // The ribbon follows a whole 15 s flight, whose pulses come every 1.5 s
    // and run at half speed: 20 live once it has run 30 s.
    tShaperBenchBall path;
    path.Launch();
    while (!path.Done())
        path.TenSteps();
    tTWRenderItemShotShape item(0);
    for (int i = 0; i < 60 * 32; ++i)
        item.Rebuild(*path.ball.GetHistory(), false, kShaperBenchFrameMs);
    tShaperBenchBall stepping;
    stepping.Launch();
    for (auto _ : state) {
        stepping.TimedTenSteps(state);
        pvector ground = stepping.ball.GetHistory()->GetLastSamplePosition();
        benchmark::DoNotOptimize(TWGolferCourse_SnapToGround(&ground));
        item.Rebuild(*path.ball.GetHistory(), false, kShaperBenchFrameMs);
    }
    state.counters["pulses"] = item.GetPulseCount();
}
BENCHMARK(BM_ShaperCalculateFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ShaperTenBallSteps(benchmark::State& state)
{
    if (!World().ok) {
        state.SkipWithError("no demo data");
        return;
    }
    tShaperBenchBall stepping;
    stepping.Launch();
    for (auto _ : state)
        stepping.TimedTenSteps(state);
}
BENCHMARK(BM_ShaperTenBallSteps)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "shot_shaper_bench", "Calculate frame / its 10 ball steps", "BM_ShaperCalculateFrame/real_time",
               "BM_ShaperTenBallSteps/real_time", "3x");
    benchmark::Shutdown();
    return 0;
}
