// Model impostors on the headless GL device at 1280 x 720: 200 golfers
// standing 40 to 100 pixels tall, seen from a steady camera, shown through
// their impostors (the pictures kept, the quads drawn) against the same frame
// drawing the 200 models (goal: at most half its time).
#include <benchmark/benchmark.h>

#include "BenchData.h"
#include "BenchRatio.h"

#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXModelImpostor.h"
#include "PXScreen.h"
#include "PXScreenDevice.h"
#include "PXSkeleton.h"
#include "PXThread.h"
#include "PXWorldNode.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9System.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plat::d3d;

// Compares two ways of showing the same 200 golfers, as full models or as impostor quads, on a
// real GL device without a window. One world, opened on first use and shared by both benchmarks,
// holds the device, assets, light, camera and three parallel lists: model, world node and impostor
// i belong together. Frame draws a complete frame and changes only what it submits, so the time
// ratio main prints reflects that choice. The impostor run also counts impostors not in the shown
// state, which tells whether the pictures really were kept.
constexpr int kImpostorBenchModels = 200;

struct tImpostorBenchWorld {
    std::unique_ptr<EglHeadlessHost> host;
    std::unique_ptr<tPCNativeFileSystem> data;
    // Made current in Open, so it must live as long as anything is drawn; World never frees the
    // struct.
    tPXBinSort bins;
    tPXAssetBlock block;
    tPXLight* light = nullptr;
    pxcamera camera;
    std::vector<tPXModel*> models;
    std::vector<tPXWorldNode_List*> nodes;
    std::vector<tPXModel_Impostor*> impostors;
    // Set only by the last step of Open. The other members may be partly filled when this is
    // false, so the benchmarks test it first.
    bool ok = false;

    // Each step needs the ones before it, and the first failure returns false with ok still unset;
    // nothing is undone.
    bool Open()
    {
        std::string error;
        host = EglHeadlessHost::Create(&error);
        if (!host) {
            std::printf("ImpostorBench: no headless GL (%s)\n", error.c_str());
            return false;
        }
        PXThread_RecordMainThread();
        System* system = CreateGLSystem(host.get());
        if (!system)
            return false;
        PXScreen_SetHeadlessSystem(system);
        // Gives up the reference held from creation once the screen code has been handed the
        // system; the pointer is not used here again.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        // Static, because the table is passed by pointer and must outlast this call. It is set
        // before PXScreen_Create so that the screen comes up at 1280 x 720, which the camera's
        // aspect below also assumes.
        static tPXConfigEntry size[2] = {{"Width", nullptr, 1280}, {"Height", nullptr, 720}};
        PXConfig_SetTable(size, 2);
        PXFile_SetupFileSystems();
        data = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        if (!PXScreen_Create(0))
            return false;
        PXBitmap_Startup();
        // The shader compiler can be given its device only now, because the device comes with the
        // screen.
        if (tMS3DDevice* device = MS3DDevice_Get())
            tMShader::GetCompiler()->SetDevice(device->GetD3DDevice());
        PX2D_CreateMaterials();
        PXLight_Startup();
        PXSkeleton_Startup();
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXAssetPool_RegisterType(tPCModel::Type());
        PXWorldNode_Startup();
        PXModelImpostor_Startup();
        PXRender_SetShadowMode(3);
        PXModel_RenderPass(0);
        PCMaterial_Startup();
        bins.Init(8, 256, 1024);
        PXBinSort_SetCurrent(&bins);
        PXBinSort_SetDefaultKinds();
        PXAssetPool_CreateGroup("//impostorbench", true);
        PXAssetPool_EnterGroup("//impostorbench");
        light = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
        if (!light || !PXAssetPool_LoadFile("Models/Golfer_models.ast", &block, 0))
            return false;
        light->SetType(PXLIGHT_DIRECTIONAL);
        light->SetDiffuse(1, 1, 1);
        light->SetDirection(0.3f, 1.0f, -0.6f);
        // Finishes the assets waiting from the load before the golfer is looked up and cloned.
        PXAsset_FlushReadyQueue();
        tPXModel* golfer = tPXModel::Find("//impostorbench/golfer");
        if (!golfer)
            return false;
        // The golfer is still the source of the clones below, so it must be kept alive by the
        // loaded assets and not by this reference.
        golfer->DropRef();
        // Twenty across and ten deep, 16 to 31 m away: 40 to 100 pixels tall.
        for (int i = 0; i < kImpostorBenchModels; ++i) {
            // The index makes each name unique, and the node and impostor names build on it, so
            // the 200 sets do not collide in the group.
            const std::string name = "//impostorbench/golfer" + std::to_string(i);
            auto* m = static_cast<tPXModel*>(PXAssetPool_CloneAsset(name.c_str(), kPXModel_Code, golfer, 0));
            auto* node = static_cast<tPXWorldNode_List*>(
                PXAssetPool_GetAsset((name + "node").c_str(), kPXWorldNode_ListCode, true));
            auto* impostor = static_cast<tPXModel_Impostor*>(
                PXAssetPool_GetAsset((name + "impostor").c_str(), kPXModelImpostor_Code, true));
            if (!m || !node || !impostor)
                return false;
            msmatrix place = *PXMatrix_GetIdentity();
            // The remainder picks the column and the quotient the row. Golfer 45 is column 5, row
            // 2: x = (5 - 10) * 120 = -600 and y = 1300 + 2 * 160 = 1620.
            place.m[3][0] = float(i % 20 - 10) * 120.0f;
            place.m[3][1] = 1300.0f + float(i / 20) * 160.0f;
            *m->GetNodeMatrix(0) = place;
            PXWorldNode_SetProcessAPI(node, m, true);
            impostor->SetModel(m, node);
            // The impostor gets the same matrix as its model, so the quad stands where the golfer
            // would.
            impostor->matrix = place;
            models.push_back(m);
            nodes.push_back(node);
            impostors.push_back(impostor);
        }
        // Reset first, then override: fields not set below keep their defaults.
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(0, -300, 120);
        camera.target = pvector(0, 2000, 60);
        camera.up = pvector(0, 0, 1);
        camera.aspect = 1280.0f / 720.0f;
        ok = true;
        return ok;
    }

    // Clear, camera, light, bins, impostor queue and present are the same in both modes, so they
    // weigh equally on both times.
    void Frame(bool viaImpostors)
    {
        PX2D_Clear(0, 15);
        PXScreen_SetCamera(nullptr, &camera);
        // The active lights are rebuilt every frame; without the clear, the sun would be added
        // again on each call.
        PXLight_ClearActive();
        light->AddActive();
        if (viaImpostors) {
            for (tPXModel_Impostor* i : impostors)
                i->Render(&camera, PXCULL_ONSCREEN);
        } else {
            for (tPXModel* m : models)
                m->Render(&camera, m->Cull(PXCULL_ONSCREEN, &camera));
        }
        // Submission only fills the bins; the drawing happens here, before the impostor queue is
        // flushed.
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
        PXModelImpostor_FlushQueue();
        PXScreen_GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

// The first caller pays for opening the world, and both benchmarks call this before their timed
// loop. A failed opening is not tried again: later calls return the same world with ok false.
tImpostorBenchWorld& World()
{
    static tImpostorBenchWorld* world = new tImpostorBenchWorld;  // kept for the process
    static bool opened = world->Open();
    (void)opened;
    return *world;
}

void BM_ModelsDrawn(benchmark::State& state)
{
    tImpostorBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    for (auto _ : state)
        w.Frame(false);
}
BENCHMARK(BM_ModelsDrawn)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ImpostorsShown(benchmark::State& state)
{
    tImpostorBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    // Without this untimed frame, the first timed one would include taking 200 pictures.
    w.Frame(true);  // the pictures are taken once; a steady camera keeps them
    int renewed = 0;
    for (auto _ : state) {
        w.Frame(true);
        // Adds up over all impostors and frames: two impostors renewed in each of ten frames count
        // as 20. Zero means every timed frame used kept pictures.
        for (const tPXModel_Impostor* i : w.impostors)
            renewed += i->state == tPXModel_Impostor::kShown ? 0 : 1;
    }
    state.counters["renewed"] = double(renewed);
    // The heights the golfers project to, for the record.
    float lo = 1e9f, hi = 0.0f;
    // Height is the vertical distance between two opposite quad corners on screen. The starting
    // values of lo and hi are extreme, so the first golfer replaces both.
    for (const tPXModel_Impostor* i : w.impostors) {
        pvector a, b;
        PXScreen_WorldToScreen(&i->quadCorners[0], &a, nullptr);
        PXScreen_WorldToScreen(&i->quadCorners[2], &b, nullptr);
        const float h = std::fabs(a.y - b.y);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    state.counters["min_px"] = double(lo);
    state.counters["max_px"] = double(hi);
}
BENCHMARK(BM_ImpostorsShown)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looks both times up by their reported names, which carry "/real_time" because of
    // UseRealTime; 0.5 is the goal, half the time of drawing the models.
    PrintRatio(reporter, "impostors", "200 golfers shown through impostors against drawn", "BM_ImpostorsShown/real_time",
               "BM_ModelsDrawn/real_time", "0.5");
    benchmark::Shutdown();
    return 0;
}
