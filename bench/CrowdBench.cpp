// The crowd's frame step for a hole of 8 groups of 192 members (1,536), each
// slot's palette copy and every member's transform, against a plain loop
// writing the same number of instance matrices and palettes.

#include "Shared/Components/SHCrowdComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "PXTrig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kGroups = 8;
constexpr int kMembers = 192;

void BM_CrowdUpdate(benchmark::State& state)
{
    auto* owner = new tCGEntity(tCGHash("CROWD_BENCH"));
    auto* crowd = new tSHCrowdComponent(owner, false);
    owner->AddComponent(crowd);
    crowd->AddAnimation({30, std::vector<msmatrix>(30 * tSHCrowdComponent::kNodes, *PXMatrix_GetIdentity())});
    for (int g = 0; g < kGroups; ++g) {
        std::vector<pvector> members;
        for (int k = 0; k < kMembers; ++k)
            members.emplace_back(float(g) * 3000.0f + float(k % 16) * 80.0f, float(k / 16) * 80.0f, 0.0f);
        crowd->AddGroup(kMembers, members.data(), 1);
    }
    crowd->SetHole(1);
    crowd->SetFocus(pvector(5000, 5000, 0));
    for (auto _ : state)
        crowd->Update(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * kGroups * kMembers);
    owner->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
}
BENCHMARK(BM_CrowdUpdate);

// The same writes without the crowd: per slot one 1024-byte palette copy, per
// member one turned and placed matrix.
void BM_PlainLoop(benchmark::State& state)
{
    const int slots = kGroups * 6;
    std::vector<msmatrix> palettes(30 * 16, *PXMatrix_GetIdentity());
    std::vector<msmatrix> out(size_t(slots) * 16);
    std::vector<msmatrix> instances(size_t(kGroups) * kMembers);
    std::vector<pvector> positions(instances.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = pvector(float(i % 16) * 80.0f, float(i / 16) * 80.0f, 0.0f);
    int frame = 0;
    for (auto _ : state) {
        for (int s = 0; s < slots; ++s)
            std::memcpy(&out[size_t(s) * 16], &palettes[size_t(frame % 30) * 16], 16 * sizeof(msmatrix));
        for (size_t i = 0; i < instances.size(); ++i) {
            const int angle = PXTrig_Atan2(5000.0f - positions[i].y, 5000.0f - positions[i].x) + 1024;
            const float r = float(angle & 4095) * (6.28318530718f / 4096.0f);
            msmatrix& m = instances[i];
            m = *PXMatrix_GetIdentity();
            m.m[0][0] = std::cos(r);
            m.m[0][1] = std::sin(r);
            m.m[1][0] = -m.m[0][1];
            m.m[1][1] = m.m[0][0];
            m.m[3][0] = positions[i].x;
            m.m[3][1] = positions[i].y;
        }
        benchmark::DoNotOptimize(instances.data());
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * kGroups * kMembers);
}
BENCHMARK(BM_PlainLoop);

}  // namespace
BENCHMARK_MAIN();
