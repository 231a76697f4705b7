// Eighteen near flags' cloths stepped through one frame of 0.1 s (16
// sub-steps each), on one core: the time against the 0.1 s of play it
// covers must stay under a hundredth of it.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Shared/Components/SHFlagComponent.h"

namespace {

void BM_EighteenClothsAFrameOfATenthOfASecond(benchmark::State& state)
{
    std::vector<std::unique_ptr<tSHFlagClothModel>> cloths;
    for (int h = 0; h < 18; ++h) {
        auto cloth = std::make_unique<tSHFlagClothModel>("cloth", h);
        cloth->Build(0.5f, 9, 6, 40.64f, 30.48f, nullptr);
        for (int32_t j = 0; j <= 6; ++j)
            cloth->Pin(0, j, pvector(0.0f, 0.0f, -30.48f * float(j) / 6.0f));
        cloths.push_back(std::move(cloth));
    }
    const float dt = 0.1f;
    const int32_t n = tSHFlagClothModel::SubSteps(dt);
    for (auto _ : state) {
        for (auto& cloth : cloths)
            cloth->Step(pvector(450.0f, 200.0f, 0.0f), dt, n, -1);
        benchmark::ClobberMemory();
    }
    // Real time covered per second of work: 0.1 s of play a frame.
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()) * dt, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EighteenClothsAFrameOfATenthOfASecond);

}  // namespace

BENCHMARK_MAIN();
