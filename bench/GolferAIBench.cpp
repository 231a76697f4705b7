// Computer golfers' decisions on brookmoor: a tee shot, an approach, a chip
// and a putt at skills 0 and 1, planned on this thread. Reported per
// decision kind: thread CPU time p50, p95 and max (goal: p95 under 100 ms, a
// tenth of the second a played-back shot holds at address) and flights per
// decision; and the planner's flights per second against the same launches
// flown bare through tBall in the same run (goal: at least 0.8x).

#include "BenchData.h"

#include "Core/Ball.h"
#include "Core/ClubDatabase.h"
#include "Core/CoreStep.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferAIPlanner.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXFileSystems.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct tGolferAIBenchWorld {
    std::unique_ptr<tPCNativeFileSystem> fs;
    tTWGolferEntity* golfer = nullptr;
    bool ok = false;
};

tGolferAIBenchWorld& GolferAIBenchWorld()
{
    static tGolferAIBenchWorld w;
    static const bool loaded = [] {
        w.fs = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        Surface_Load("Data/Surfaces_dry.xml");
        w.ok = ClubDatabase_Init("Data/clubs.xml");
        Ball_InitTables();
        Ball_DeriveRollDecelerations();
        tSHCourseSettingsComponent* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
        settings->SetCourseName("brookmoor");
        new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        tTWGolferDescription d;
        d.golferIndex = 2;
        d.computerGolferId = 990;
        w.golfer = new tTWGolferEntity(tCGHash("TWGolfer03"), d);
        tTWGolferAIComponent::SetEnabled(true);
        return true;
    }();
    (void)loaded;
    return w;
}

double GolferAIBenchThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Start of each decision kind on hole 1: the tee, 150 m, 25 m and 6 m from
// the pin along the tee-to-pin line.
pvector GolferAIBenchStart(const tTWGolferAISnapshot& s, int kind)
{
    if (kind == 0)
        return s.tee;
    const float back[4] = {0.0f, 15000.0f, 2500.0f, 600.0f};
    pvector d = s.pin - s.tee;
    const float l = d.LengthXY();
    return s.pin - pvector(d.x / l, d.y / l, 0.0f) * back[kind];
}

void BM_GolferAIDecision(benchmark::State& state)
{
    tGolferAIBenchWorld& w = GolferAIBenchWorld();
    if (!w.ok) {
        state.SkipWithError("no demo data");
        return;
    }
    const int kind = int(state.range(0));
    const float skill = float(state.range(1));
    auto* ai = w.golfer->GetComponent<tTWGolferAIComponent>();
    tTWGolferAISkill k;
    k.tee = k.fairway = k.green = skill;
    ai->SetSkill(k);
    tTWGolferAISnapshot snap = ai->TakeSnapshot(1, nullptr);
    const pvector start = GolferAIBenchStart(snap, kind);
    std::vector<double> ms;
    double flights = 0.0;
    uint32_t seed = 1;
    for (auto _ : state) {
        tTWGolferAIPlanner planner(snap, snap.holes);
        tTWShotInstance record;
        const double t0 = GolferAIBenchThreadMs();
        planner.PlanShot(&record, kind == 0 ? nullptr : &start, 1.0f, nullptr, seed++);
        ms.push_back(GolferAIBenchThreadMs() - t0);
        flights += planner.GetFlights();
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = ms.back();
    state.counters["flights"] = flights / double(ms.size());
}
BENCHMARK(BM_GolferAIDecision)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"kind", "skill"})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Flights per second: the planner's final flight of an approach against the
// same launch flown bare through a tBall over the same mesh.
void BM_GolferAIFlightsAgainstBareBall(benchmark::State& state)
{
    tGolferAIBenchWorld& w = GolferAIBenchWorld();
    if (!w.ok) {
        state.SkipWithError("no demo data");
        return;
    }
    auto* ai = w.golfer->GetComponent<tTWGolferAIComponent>();
    tTWGolferAISnapshot snap = ai->TakeSnapshot(1, nullptr);
    const pvector start = GolferAIBenchStart(snap, 1);
    tTWGolferAIPlanner planner(snap, snap.holes);
    tTWShotInstance record;
    planner.PlanShot(&record, &start, 1.0f, nullptr, 5u);
    const tShotLaunch launch = planner.GetLaunch();
    tBall bare;
    bare.SetCollisionWorld(snap.mesh);
    double plannerMs = 0.0, bareMs = 0.0;
    int64_t n = 0;
    for (auto _ : state) {
        double t0 = GolferAIBenchThreadMs();
        tTWGolferAIPlanner::tSimResult r;
        planner.SimulateShot(&r, 0, launch.aimAngle, launch.clubheadSpeed, 0.0f, 0, false);
        plannerMs += GolferAIBenchThreadMs() - t0;
        t0 = GolferAIBenchThreadMs();
        bare.Reset();
        bare.SetPosition(planner.GetStart());
        *bare.GetPreviousPosition() = planner.GetStart();
        bare.Launch(planner.GetLaunch().ballVelocity, planner.GetLaunch().ballSpin);
        do {
            bare.Update();
        } while (bare.IsMoving() || bare.GetFlightState() == tBall::kLaunched);
        bareMs += GolferAIBenchThreadMs() - t0;
        ++n;
    }
    state.counters["planner_flights_per_s"] = double(n) * 1000.0 / plannerMs;
    state.counters["bare_flights_per_s"] = double(n) * 1000.0 / bareMs;
    state.counters["ratio"] = bareMs / plannerMs;
}
BENCHMARK(BM_GolferAIFlightsAgainstBareBall)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
