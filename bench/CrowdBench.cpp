// The crowd's frame for a hole of 8 groups of 192 members (1,536): the frame
// step (each slot's palette copy, every member's transform into its model's
// instance data) and, with the spectators loaded on the null device, the
// groups' cull and draw submission to the sort bins; against a plain loop
// writing the same number of instance matrices and palettes (goal: at most
// 2x and under 0.5 ms). The frame with the bins drawn on the null device is
// timed too, for the record.

#include "BenchData.h"
#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCrowdComponent.h"
#include "Shared/SHMain.h"

#include "CoreGame/Code/CGEntity.h"
#include "MS3DCull.h"
#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PX2D.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXLight.h"
#include "PXSkeleton.h"
#include "PXTrig.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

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

// The spectators loaded on the null device, as the game has them.
struct tCrowdBenchWorld {
    std::unique_ptr<tPCNativeFileSystem> data;
    tCGEntity* owner = nullptr;
    tSHCrowdComponent* crowd = nullptr;
    tPXLight* light = nullptr;
    pxcamera camera;
    bool ready = false;

    tCrowdBenchWorld()
    {
        PXFile_SetupFileSystems();
        data = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        if (!BenchNullScreen_Open())
            return;
        PXBitmap_Startup();
        if (tMS3DDevice* device = MS3DDevice_Get())
            tMShader::GetCompiler()->SetDevice(device->GetD3DDevice());
        if (!PX2D_CreateMaterials())
            return;
        PXLight_Startup();
        PXSkeleton_Startup();
        PCModel_RegisterType();
        if (!PCMaterial_Startup())
            return;
        SH_Startup();
        light = static_cast<tPXLight*>(PXAssetPool_GetAsset("crowdsun", kPXLight_Code, true));
        if (!light)
            return;
        light->SetType(PXLIGHT_DIRECTIONAL);
        light->SetDiffuse(1, 1, 1);
        owner = new tCGEntity(tCGHash("CROWD_BENCH_WORLD"));
        crowd = new tSHCrowdComponent(owner);
        owner->AddComponent(crowd);
        auto* render = new tSHComponentRender(owner);
        owner->AddComponent(render);
        crowd->SetRenderComponent(render);
        if (!crowd->GetSourceModel(0)) {
            std::printf("CrowdBench: the spectators did not load from %s\n", BenchDataFolder().c_str());
            return;
        }
        for (int g = 0; g < kGroups; ++g) {
            std::vector<pvector> members;
            for (int k = 0; k < kMembers; ++k)
                members.emplace_back(float(g % 4) * 2000.0f + float(k % 16) * 80.0f,
                                     float(g / 4) * 2000.0f + float(k / 16) * 80.0f, 0.0f);
            crowd->AddGroup(kMembers, members.data(), 1);
        }
        crowd->SetHole(1);
        crowd->SetFocus(pvector(3000, 5000, 0));
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(3000, -6000, 1500);
        camera.target = pvector(3000, 2000, 0);
        camera.up.Set(0, 0, 1);
        camera.farPlane = 100000.0f;
        ready = true;
    }
    ~tCrowdBenchWorld()
    {
        if (crowd) {
            crowd->ReleaseAllGroups();
            crowd->SetRenderComponent(nullptr);
        }
        if (owner) {
            owner->Kill();
            CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        }
        PXLight_ClearActive();
        if (light)
            light->Release();
    }

    // The frame step, then every group culled and submitted; with `draw`
    // the bins are drawn on the null device, else only emptied.
    void Frame(bool draw)
    {
        crowd->Update(1.0f / 60.0f);
        PXScreen_SetCamera(nullptr, &camera);
        PXLight_ClearActive();
        light->AddActive();
        for (tSHCrowdComponent::tGroup* g : crowd->GetGroups(1))
            g->Render(PXScreen_GetCurrentCamera(), g->Cull(PXCULL_ONSCREEN, PXScreen_GetCurrentCamera()));
        PXBinSort_Draw(draw ? PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY
                            : PXBINSORT_RESET | PXBINSORT_NODEFAULT);
    }
};

tCrowdBenchWorld* CrowdWorld()
{
    static tCrowdBenchWorld* world = new tCrowdBenchWorld;  // kept for the process: the engine outlives main
    return world;
}

// The step and the draw submission (the goal's measure); then, for the
// record, the same with the bins drawn on the null device.
void BM_CrowdSubmission(benchmark::State& state)
{
    tCrowdBenchWorld* world = CrowdWorld();
    if (!world->ready) {
        state.SkipWithError("the crowd's content did not load");
        return;
    }
    for (auto _ : state)
        world->Frame(false);
    state.SetItemsProcessed(state.iterations() * kGroups * kMembers);
}
BENCHMARK(BM_CrowdSubmission)->UseRealTime();

void BM_CrowdFrameDrawn(benchmark::State& state)
{
    tCrowdBenchWorld* world = CrowdWorld();
    if (!world->ready) {
        state.SkipWithError("the crowd's content did not load");
        return;
    }
    for (auto _ : state)
        world->Frame(true);
    state.SetItemsProcessed(state.iterations() * kGroups * kMembers);
}
BENCHMARK(BM_CrowdFrameDrawn)->UseRealTime();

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
BENCHMARK(BM_PlainLoop)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "crowd", "step and draw submission against the plain loop", "BM_CrowdSubmission/real_time",
               "BM_PlainLoop/real_time", "2");
    PrintRatio(reporter, "crowd", "frame drawn on the null device against the plain loop",
               "BM_CrowdFrameDrawn/real_time", "BM_PlainLoop/real_time", nullptr);
    benchmark::Shutdown();
    return 0;
}
