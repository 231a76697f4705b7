// A drive on the demo course with the course's trees and objects in the
// golf core's grids (obstacle collisions on) against the same drive with
// obstacle collisions off: the grids' share of a shot's cost. The drive is
// hole 3's, down its fairway, where it meets no obstacle, so both runs fly
// the same path. Reads the demo data of its own build (or of $WF_BINARY_DIR).

#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "BenchCourse.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>


namespace {

struct tCourse : tBenchCourse {
    // The course as it loads, its trees from the hole file in the tree grid;
    // the objects' models need the model layer, and stand by hole 1's tee,
    // away from this drive.
    void AfterLoad()
    {
        auto* owner = new tCGEntity(tCGHash("BENCH_SETTINGS"));
        auto* settings = new tSHCourseSettingsComponent(owner);
        owner->AddComponent(settings);
        settings->SetCourseName("brookmoor");
        settings->SetEnvironmentName("brookmoor");
        course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        CollisionData_SetIgnoreFlags(16);
        ok = ok && !course->GetHoleData().GetFoliage().empty();
    }
    tSHCourseEntity* course = nullptr;
};

tCourse& Course() { return BenchCourse_Get<tCourse>(); }

void Drive(benchmark::State& state, bool obstacles)
{
    tCourse& c = Course();
    if (!c.ok) {
        state.SkipWithError("demo data missing: build demo_data");
        return;
    }
    tBenchDrive drive(c, 3);
    tBall& ball = drive.ball;
    ball.SetObstacleCollisions(obstacles);
    for (auto _ : state) {
        drive.Run();
        benchmark::DoNotOptimize(ball.GetPosition()->x);
    }
    state.counters["samples"] = ball.GetHistory()->GetSampleCount();
}

void BM_DriveObstaclesOn(benchmark::State& state) { Drive(state, true); }
void BM_DriveObstaclesOff(benchmark::State& state) { Drive(state, false); }
BENCHMARK(BM_DriveObstaclesOn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DriveObstaclesOff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "brookmoor drive", "obstacles on / off", "BM_DriveObstaclesOn/real_time",
               "BM_DriveObstaclesOff/real_time", "1.15");
    benchmark::Shutdown();
    return 0;
}
