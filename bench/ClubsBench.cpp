// Clubs: one ClubDatabase_FindLaunchSpeedForCarry call (the computer
// golfers' search) for a driver, a 7-iron and a wedge at part power, and a
// full recalibration of every club of the demo set (what start-up costs when
// the club file holds no calibrated values). The search beside the same
// search flying one launch after another, which it answers to the bit.
// Reads the demo data of its own build (or of $WF_BINARY_DIR).

#include "Core/Ball.h"
#include "Core/BallLanes.h"
#include "Core/Club.h"
#include "Core/ClubDatabase.h"

#include "PXFileSystems.h"

#include "BenchData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

bool Ready()
{
    static std::unique_ptr<tPCNativeFileSystem> fs;
    static bool ok = false;
    if (!fs) {
        const std::string data = BenchDataFolder();
        fs = std::make_unique<tPCNativeFileSystem>(data.c_str());
        ok = ClubDatabase_Init() && ClubDatabase_GetClubCount() > 0;
    }
    return ok;
}

void BM_FindLaunchSpeedForCarry(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("demo data missing: build demo_data");
        return;
    }
    const tClub* club = ClubDatabase_GetClub(int32_t(state.range(0)));
    // Part power, so the search has to move away from the calibrated speed.
    const float carry = club->GetDistanceCm() * 0.73f;
    for (auto _ : state)
        benchmark::DoNotOptimize(ClubDatabase_FindLaunchSpeedForCarry(club, carry, -1.0f, -1.0f));
    state.SetLabel(club->GetName());
}
BENCHMARK(BM_FindLaunchSpeedForCarry)->Arg(1001)->Arg(1017)->Arg(1022)->Unit(benchmark::kMicrosecond);

// The same search flying one launch after another (its passes as the
// carry search runs them), for the side-by-side figure.
float OneFlightAtATime(const tClub* club, float x)
{
    tBall& ball = ClubDatabase_SearchBall();
    const float reference = club->m_maxvelocity;
    float v = reference * (x / club->GetDistanceCm()), step = v;
    const float L = club->GetLoft() * 0.017453292f;
    bool passed = false;
    for (int i = 0; i < 50; ++i) {
        ball.SetLaunchFromAngles(0.0f, v, club->GetSpin() * (v / reference) * 0.10471976f, L);
        ball.FlyUntilLanding();
        const float e = ball.GetPosition()->x - x;
        if (std::fabs(e) < 5.0f)
            break;
        const float flown = v;
        Club_SearchStep(e, step, v, passed);
        if (v == flown)
            break;
    }
    return v;
}

void BM_CarryOneFlightAtATime(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("demo data missing: build demo_data");
        return;
    }
    const tClub* club = ClubDatabase_GetClub(int32_t(state.range(0)));
    const float carry = club->GetDistanceCm() * 0.73f;
    if (OneFlightAtATime(club, carry) != ClubDatabase_FindLaunchSpeedForCarry(club, carry, -1.0f, -1.0f)) {
        state.SkipWithError("the searches differ");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(OneFlightAtATime(club, carry));
    state.SetLabel(club->GetName());
}
BENCHMARK(BM_CarryOneFlightAtATime)->Arg(1001)->Arg(1017)->Arg(1022)->Unit(benchmark::kMicrosecond);

// The search where the processor has no 512-bit vectors: four lanes.
void BM_FindLaunchSpeedForCarryNarrow(benchmark::State& state)
{
    const bool allowed = BallLanes_AllowWide(false);
    BM_FindLaunchSpeedForCarry(state);
    BallLanes_AllowWide(allowed);
}
BENCHMARK(BM_FindLaunchSpeedForCarryNarrow)->Arg(1001)->Arg(1017)->Arg(1022)->Unit(benchmark::kMicrosecond);

void BM_StartUpCalibration(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("demo data missing: build demo_data");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ClubDatabase_Calibrate(true));
    state.counters["clubs"] = ClubDatabase_GetClubCount();
}
BENCHMARK(BM_StartUpCalibration)->Unit(benchmark::kMillisecond);

void BM_InitFromStoredFile(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("demo data missing: build demo_data");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ClubDatabase_Init());
}
BENCHMARK(BM_InitFromStoredFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
