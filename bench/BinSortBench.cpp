// 4,096 items a frame through the sort bins on the null device: the main
// set's sizes (8 bins, 256 keys), items spread over the game's bin kinds
// (add order, layers, materials, depth, and distance with a secondary key
// asked at sort time), each drawn by one draw call at the flush. The peer
// issues the same 4,096 draws straight from the submitting loop. Reported:
// CPU per item both ways and their ratio, the bins' sort and dispatch cost.
//
// Also the light selection per drawn object: 64 active lights of every kind,
// two chosen for each of 1,000 objects.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "MSLight.h"
#include "PCLight.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXModel.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"

using namespace plat::d3d;

namespace {

constexpr int kItems = 4096;
constexpr int kMaterials = 32;

struct Scene {
    System* system = CreateNullSystem();
    Device* device = nullptr;
    Scene()
    {
        PresentParameters params;
        params.BackBufferWidth = 1280;
        params.BackBufferHeight = 720;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
    }
    ~Scene()
    {
        device->Release();
        system->Release();
    }
};

// A drawable: one draw call per item, the material's id as its secondary key.
class Mesh : public tPXSortBinAPI {
public:
    explicit Mesh(Device* d) : device(d) {}
    void Render(void* userData, int32_t bucket) override
    {
        (void)userData, (void)bucket;
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    void GetSecondaryKey(void* userData, int16_t* key) override
    {
        int16_t* id = &materialIds[reinterpret_cast<uintptr_t>(userData) % kMaterials];
        *key = int16_t(PXBinSort_TakeSortId(id, PXBinSort_GetCounterB(PXBinSort_GetCurrent()->GetCurrentBin())));
    }
    Device* device;
    int16_t materialIds[kMaterials];
};

void BM_Bins(benchmark::State& state)
{
    Scene scene;
    tPXBinSort set;
    set.Init(8, 256, kItems);
    PXBinSort_SetCurrent(&set);
    PXBinSort_SetDefaultKinds();
    PXBinSort_SetBinKind(4, PXBINKIND_DISTANCE);
    Mesh mesh(scene.device);
    const int bins[] = {0, 1, 2, 3, 4};
    for (auto _ : state) {
        for (int16_t& id : mesh.materialIds)
            id = -1;
        for (int i = 0; i < kItems; ++i) {
            const int bin = bins[i % 5];
            int32_t key = 0, secondary = 0;
            tPXModel::MakeSortKeys(bin, &mesh.materialIds[i % kMaterials], float((i * 37) % 5000), 0.0f, i % 8, &key,
                                   &secondary);
            PXBinSort_Add(bin, &mesh, reinterpret_cast<void*>(uintptr_t(i)), key, secondary);
        }
        PXBinSort_Draw(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS);
    }
    state.counters["ns_per_item"] = benchmark::Counter(double(state.iterations()) * kItems,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (set.GetRefusals().Total())
        state.SkipWithError("items were refused");
    PXBinSort_SetCurrent(nullptr);
    set.Release();
}
BENCHMARK(BM_Bins)->Unit(benchmark::kMicrosecond);

void BM_Direct(benchmark::State& state)
{
    Scene scene;
    Mesh mesh(scene.device);
    for (auto _ : state)
        for (int i = 0; i < kItems; ++i)
            mesh.Render(reinterpret_cast<void*>(uintptr_t(i)), 0);
    state.counters["ns_per_item"] = benchmark::Counter(double(state.iterations()) * kItems,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMicrosecond);

void BM_SelectLights(benchmark::State& state)
{
    PXThread_RecordMainThread();
    PXLight_Startup();
    PXAssetPool_CreateGroup("//bench_lights", true);
    std::vector<tPXLight*> lights;
    for (int i = 0; i < kPXLight_MaxActive; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "l%d", i);
        auto* l = static_cast<tPXLight*>(PXAssetPool_GetAsset(name, kPXLight_Code, true));
        l->SetType(i % 3);
        l->SetPosition(float((i * 53) % 400) - 200.0f, float((i * 97) % 400) - 200.0f, 20.0f);
        l->SetDirection(0.0f, 0.6f, -0.8f);
        l->SetLinearAttenuation(0.02f);
        l->SetSpotCutoff(400);
        lights.push_back(l);
    }
    PXLight_ClearActive();
    for (tPXLight* l : lights)
        l->Render(nullptr, PXCULL_ONSCREEN);
    constexpr int kObjects = 1000;
    int64_t chosen = 0;
    for (auto _ : state) {
        for (int o = 0; o < kObjects; ++o) {
            tPXActiveLight* out[2];
            const tPXSphere sphere{pvector(float((o * 31) % 400) - 200.0f, float((o * 71) % 400) - 200.0f, 0.0f),
                                   10.0f};
            chosen += PXLight_SelectLights(sphere, 2, out, ~0u);
        }
    }
    benchmark::DoNotOptimize(chosen);
    state.counters["ns_per_object"] = benchmark::Counter(double(state.iterations()) * kObjects,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    PXLight_ClearActive();
    for (tPXLight* l : lights)
        l->Release();
    PXAssetPool_EnterGroup("//");
    PXAssetPool_DeleteGroup("//bench_lights");
}
BENCHMARK(BM_SelectLights)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bins = reporter.times["BM_Bins"], direct = reporter.times["BM_Direct"];
    if (bins > 0 && direct > 0)
        std::printf("bins / direct per item: %.2fx (sort and dispatch %.1f ns per item)\n", bins / direct,
                    (bins - direct) * 1000.0 / kItems);
    benchmark::Shutdown();
    return 0;
}
