// Golf core: a full drive from launch to rest on the demo course (simulated
// seconds per wall second), and ground and segment queries on its mesh.
// Reads the demo data of its own build (or of $WF_BINARY_DIR).

#include "BenchCourse.h"
#include "PXRandom.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using tCourse = tBenchCourse;

// Each benchmark below gets the course here and checks ok before it touches the mesh, so a build
// without demo data reports an error rather than a time.
tCourse& Course() { return BenchCourse_Get<tCourse>(); }

void BM_DriveToRest(benchmark::State& state)
{
    tCourse& c = Course();
    if (!c.ok) {
        state.SkipWithError("demo data missing: build demo_data");
        return;
    }
    // Built before the timed loop, so setting the drive up isn't part of the result; the loop
    // times Run and the two reads after it.
    tBenchDrive drive(c, 1);
    tBall& ball = drive.ball;
    double simulated = 0;
    for (auto _ : state) {
        drive.Run();
        // Summed over all passes, because kIsRate divides the total by the measured time. A
        // duration of 8000 adds 8.0 simulated seconds.
        simulated += ball.GetHistory()->GetDuration() / 1000.0;
        benchmark::DoNotOptimize(ball.GetPosition()->x);
    }
    state.counters["samples"] = ball.GetHistory()->GetSampleCount();
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DriveToRest)->Unit(benchmark::kMillisecond);

void BM_GroundHeight(benchmark::State& state)
{
    tCourse& c = Course();
    if (!c.ok) {
        state.SkipWithError("demo data missing");
        return;
    }
    // A fixed seed before the draws keeps the points the same from run to run, so times can be
    // compared.
    PXRandom_SetSeed(1);
    float x[1024], y[1024];
    for (int i = 0; i < 1024; ++i) {
        // Drawn before the loop to keep the random generator out of the timing. Taking off half
        // the range centres the points on the origin: a draw of 45000 gives x = 15000.
        x[i] = PXRandom_Float(60000.0f) - 30000.0f;
        y[i] = PXRandom_Float(30000.0f) - 15000.0f;
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.mesh.GetGroundHeight(pvector(x[i], y[i], 0)));
        // The mask wraps the index without a division and works only while the arrays hold a power
        // of two: 1023 + 1 = 1024, and 1024 & 1023 = 0.
        i = (i + 1) & 1023;
    }
    state.counters["queries_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GroundHeight);

void BM_Segment(benchmark::State& state)
{
    tCourse& c = Course();
    if (!c.ok) {
        state.SkipWithError("demo data missing");
        return;
    }
    // Segments of a ball step or a camera ray: 10 m long, sloping down.
    PXRandom_SetSeed(2);
    pvector a[1024], b[1024];
    for (int i = 0; i < 1024; ++i) {
        a[i].Set(PXRandom_Float(60000.0f) - 30000.0f, PXRandom_Float(30000.0f) - 15000.0f, 500.0f);
        // The end lies 1000 below the start, at height -500, and up to 500 to either side in x and
        // y, so lengths run from 1000 to about 1225 units.
        b[i] = a[i] + pvector(PXRandom_Float(1000.0f) - 500.0f, PXRandom_Float(1000.0f) - 500.0f, -1000.0f);
    }
    int i = 0;
    for (auto _ : state) {
        tCollisionResult r;
        benchmark::DoNotOptimize(c.mesh.IntersectSegment(a[i], b[i], &r));
        i = (i + 1) & 1023;
    }
    state.counters["queries_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Segment);

void BM_HitsSegment(benchmark::State& state)
{
    tCourse& c = Course();
    if (!c.ok) {
        state.SkipWithError("demo data missing");
        return;
    }
    const pvector a(100.0f, 200.0f, 150.0f), b(230.0f, 200.0f, 120.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(c.mesh.HitsSegment(a, b));
    state.counters["queries_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HitsSegment);

}  // namespace

BENCHMARK_MAIN();
