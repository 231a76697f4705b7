// Costs of the framework's per-frame paths: the control tick, message
// dispatch, name lookup over the entity list and the budgeted deletion of
// dead entities with the real clock.

#include "CoreGame/Code/CGClock.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Control/CGComponentControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Times framework calls on entities that register themselves in the global list when constructed,
// which is why the results of `new` can be dropped. tBenchEntity brings a control component with
// four functions, and tFiller adds further component families for events and deletion to pass
// through. Entities are destroyed by Kill followed by CGEntity_DeleteDeadEntities. Each benchmark
// must leave the list empty, through ClearAll or its own deletion loop, or its entities would
// weigh on the next one.
class tBenchEntity : public tCGEntity {
public:
    explicit tBenchEntity(tCGHash name) : tCGEntity(name)
    {
        auto* control = GetOrCreateComponent<tCGComponentControl>();
        // All four names are bound to the same Update, so one tick adds dt to `elapsed` four
        // times.
        control->AddFunction(tCGHash("CON_A"), this, &tBenchEntity::Update);
        control->AddFunction(tCGHash("CON_B"), this, &tBenchEntity::Update);
        control->AddFunction(tCGHash("CON_C"), this, &tBenchEntity::Update);
        control->AddFunction(tCGHash("CON_D"), this, &tBenchEntity::Update);
    }
    void Update(float dt) { elapsed += dt; }
    float elapsed = 0.0f;
};

// Each N is a type of its own with its own type name, so one entity can carry several fillers side
// by side. A filler takes just the event whose id equals `taken`.
template <int N>
class tFiller : public tCGComponentFamily<tFiller<N>> {
public:
    explicit tFiller(tCGEntity* owner) : tCGComponentFamily<tFiller<N>>(owner) {}
    static tCGHash GetTypeName()
    {
        // Names differ for N = 0, 1 and 2; a larger N would share the name of 2. The static keeps
        // the hash from being computed again on each call.
        static const tCGHash id = tCGHash::HashString(tCGHash("tFiller"), N == 0 ? "0" : N == 1 ? "1" : "2");
        return id;
    }
    bool HandleEvent(tCGHash id, void*) override { return id == taken; }
    tCGHash taken;
};

void ClearAll()
{
    // Kill runs while the list is being walked, so it must leave the list itself unchanged;
    // removal waits for the call below.
    for (tCGEntity* e : CGEntity_GetList())
        e->Kill();
    // The largest 32-bit time budget, so that time doesn't cut the deletion short as the frame
    // pass's 4 ms can.
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
}

void BM_ControlTick1000x4(benchmark::State& state)
{
    for (int i = 0; i < 1000; ++i)
        new tBenchEntity(tCGHash("ticker"));
    for (auto _ : state)
        CGComponentControl_TickAll(0.016f, false);
    // 1,000 entities with four functions each make 4,000 calls per iteration.
    state.counters["items_per_s"] = benchmark::Counter(4000.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    ClearAll();
}
BENCHMARK(BM_ControlTick1000x4)->Unit(benchmark::kMicrosecond);

// An event walks the entity and every component (state machine, two more
// families) and nobody takes it: the longest dispatch.
void BM_SendEventWholeWalk(benchmark::State& state)
{
    auto* e = new tBenchEntity(tCGHash("receiver"));
    e->AddComponent(new tFiller<0>(e));
    e->AddComponent(new tFiller<1>(e));
    const tCGHash id("MSG_NOBODY");
    for (auto _ : state)
        benchmark::DoNotOptimize(e->SendEvent(id, nullptr));
    ClearAll();
}
BENCHMARK(BM_SendEventWholeWalk);

void BM_SendEventTakenByComponent(benchmark::State& state)
{
    auto* e = new tBenchEntity(tCGHash("receiver"));
    auto* f = new tFiller<0>(e);
    // Set before the loop sends the same id, so the filler's HandleEvent answers true.
    f->taken = tCGHash("MSG_TAKEN");
    e->AddComponent(f);
    for (auto _ : state)
        benchmark::DoNotOptimize(e->SendEvent(f->taken, nullptr));
    ClearAll();
}
BENCHMARK(BM_SendEventTakenByComponent);

// Worst case: the wanted entity is the last one created.
void BM_FindLast(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // With n = 100 this makes ENT0 to ENT98, and the wanted entity brings the list to 100.
    for (int i = 0; i < n - 1; ++i)
        new tCGEntity(tCGHash::HashString(tCGHash("ENT"), std::to_string(i).c_str()));
    new tCGEntity(tCGHash("COURSE_ENTITY"));
    const tCGHash wanted("COURSE_ENTITY");
    for (auto _ : state)
        benchmark::DoNotOptimize(CGEntity_Find(wanted));
    ClearAll();
}
BENCHMARK(BM_FindLast)->Arg(100)->Arg(1000)->Arg(5000);

// 10,000 killed entities, each with a control component of four items and
// two more components, deleted by the frame pass's (4 ms, 1) calls.
void BM_DeleteDead10000(benchmark::State& state)
{
    double worstMs = 0.0, frames = 0.0, totalMs = 0.0;
    for (auto _ : state) {
        // Building and killing the 10,000 entities stays out of the benchmark's time.
        state.PauseTiming();
        for (int i = 0; i < 10000; ++i) {
            auto* e = new tBenchEntity(tCGHash("doomed"));
            e->AddComponent(new tFiller<0>(e));
            e->AddComponent(new tFiller<1>(e));
            e->Kill();
        }
        state.ResumeTiming();
        int frameCount = 0;
        double worst = 0.0;
        const uint64_t begin = CGClock_Microseconds();
        // Each turn stands for one frame and is timed by itself, since the benchmark library
        // reports only the whole. The loop ends only if the calls keep making progress.
        while (!CGEntity_GetList().empty()) {
            const uint64_t t0 = CGClock_Microseconds();
            CGEntity_DeleteDeadEntities(4, 1);
            worst = std::max(worst, static_cast<double>(CGClock_Microseconds() - t0) / 1000.0);
            ++frameCount;
        }
        // Total and frame count are those of the last iteration, while worstMs keeps the maximum
        // over all of them.
        totalMs = static_cast<double>(CGClock_Microseconds() - begin) / 1000.0;
        worstMs = std::max(worstMs, worst);
        frames = frameCount;
    }
    state.counters["frames"] = frames;
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["total_ms"] = totalMs;
    // Milliseconds to microseconds, shared among 10,000 entities: 50 ms gives 5 us each.
    state.counters["us_per_entity"] = totalMs * 1000.0 / 10000.0;
}
// A fixed count: five rounds, 50,000 entities in all, rather than a number chosen by the library.
BENCHMARK(BM_DeleteDead10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
