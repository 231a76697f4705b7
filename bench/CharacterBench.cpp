// The golfer characters on the headless GL device over the demo looks:
// a seven-part custom bake with its parts loaded, against loading a preset
// model of about the same size from its file (goal: the bake under 8 ms and
// within 3x of the load); the preview frame into its 256 x 512 target,
// against drawing the same model once in a world pass into the back buffer
// (goal within 1.3x).

#include <benchmark/benchmark.h>

#include "BenchRatio.h"
#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"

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
#include "PXScreen.h"
#include "PXSkeleton.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9System.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace plat::d3d;

// Times four jobs over one shared world and prints two ratios from them. World() sets up the
// headless renderer, the assets and two characters on first use, and a benchmark that finds ok
// false skips with an error. The custom character is used for the bake; the preset one is drawn by
// both the preview and the world pass, so those two figures are about the same model. main
// collects the times by benchmark name and sets each job against its partner.
struct tCharacterBenchWorld {
    std::unique_ptr<EglHeadlessHost> host;
    std::unique_ptr<tPCNativeFileSystem> data;
    std::unique_ptr<tTWCharacter> custom;
    std::unique_ptr<tTWCharacter> preset;
    // Created in Open while the //gui/frontend group is current; nothing in this struct releases
    // it.
    tPXBitmap* target = nullptr;
    tPXBinSort bins;
    pxcamera camera;
    // Stays false on every early return from Open, which is what the benchmarks test.
    bool ok = false;

    // The order matters: host, system and screen come first, then the renderer's services, then
    // the assets, and last the characters that use them all.
    bool Open()
    {
        std::string error;
        host = EglHeadlessHost::Create(&error);
        if (!host) {
            std::printf("CharacterBench: no headless GL (%s)\n", error.c_str());
            return false;
        }
        PXThread_RecordMainThread();
        System* system = CreateGLSystem(host.get());
        if (!system)
            return false;
        PXScreen_SetHeadlessSystem(system);
        // Gives up the reference from CreateGLSystem once the screen has been handed the system;
        // the local pointer is not to be used after this.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        // Static, so the table outlives this call after its address goes to PXConfig_SetTable.
        static tPXConfigEntry size[2] = {{"Width", nullptr, 640}, {"Height", nullptr, 480}};
        PXConfig_SetTable(size, 2);
        PXFile_SetupFileSystems();
        data = std::make_unique<tPCNativeFileSystem>(WF_BENCH_DATA_DIR);
        if (!PXScreen_Create(0))
            return false;
        PXBitmap_Startup();
        // The shader compiler takes its device from the created screen, so this cannot move above
        // PXScreen_Create.
        if (tMS3DDevice* device = MS3DDevice_Get())
            tMShader::GetCompiler()->SetDevice(device->GetD3DDevice());
        PX2D_CreateMaterials();
        PXLight_Startup();
        PXSkeleton_Startup();
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXAssetPool_RegisterType(tPCModel::Type());
        PXRender_SetShadowMode(3);
        PXModel_RenderPass(0);
        PCMaterial_Startup();
        // The bins are a member because their address becomes the current bin sort, which must
        // still be valid when the benchmarks draw.
        bins.Init(8, 256, 256);
        PXBinSort_SetCurrent(&bins);
        PXBinSort_SetDefaultKinds();
        if (!tTWAppearanceDB::Get()->IsLoaded())
            return false;
        // Remembered so the animations and the target go into groups of their own, while the
        // characters below are built under the caller's group.
        tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup("//Animation/fe", true);
        PXAssetPool_LoadFile("Anims/FrontEnd_Anims", nullptr, 0);
        PXAssetPool_CreateGroup("//gui/frontend", true);
        target = MSBitmap_Create("3D_character_img_0", 256, 512, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
        PXAssetPool_SetCurrentGroup(previous);
        PXAsset_FlushReadyQueue();
        custom = std::make_unique<tTWCharacter>();
        preset = std::make_unique<tTWCharacter>();
        tTWAppearance look;
        look.m_presetId = 0;
        custom->CopyAppearance(look);
        custom->UpdateModel(false);
        preset->SelectPresetById(1);
        preset->UpdateModel(false);
        preset->SetRenderTarget(target);
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(80, -900, 130);
        camera.target = pvector(0, 0, 95);
        camera.up = pvector(0, 0, 1);
        // The angle is 25 degrees in radians: 25 x pi / 180 = 0.43633232.
        camera.SetFov(0.43633232f);
        ok = custom->GetModel(false) && preset->GetModel(false) && target;
        return ok;
    }
};

tCharacterBenchWorld& World()
{
    // Both statics are initialised on the first call, so Open runs once; a failed Open is not
    // tried again and later callers see ok false.
    static tCharacterBenchWorld world;
    static bool opened = world.Open();
    (void)opened;
    return world;
}

void BM_CustomBake(benchmark::State& state)
{
    tCharacterBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    for (auto _ : state) {
        // Dropping the last build and loading the parts happen off the clock, so BuildModel alone
        // is timed and has a fresh model to make on each pass.
        state.PauseTiming();
        w.custom->ReleaseBuilt(true);
        w.custom->LoadParts();
        state.ResumeTiming();
        w.custom->BuildModel();
    }
}
BENCHMARK(BM_CustomBake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresetModelLoad(benchmark::State& state)
{
    tCharacterBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//BenchPreset", true);
    for (auto _ : state) {
        tPXAssetBlock block;
        PXAssetPool_LoadFile("Skins/preset_2", &block, 0);
        // Part of the timed load, so work left in the ready queue counts towards it.
        PXAsset_FlushReadyQueue();
        // The model is released off the clock so the next pass loads it again, and the queue is
        // flushed so nothing from the release is left for the next timed load.
        state.PauseTiming();
        block.ReleaseAll();
        block.Clear();
        PXAsset_FlushReadyQueue();
        state.ResumeTiming();
    }
    PXAssetPool_SetCurrentGroup(previous);
}
BENCHMARK(BM_PresetModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewFrame(benchmark::State& state)
{
    tCharacterBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    for (auto _ : state) {
        w.preset->RenderPreview();
        // Presenting is timed here and in BM_WorldPassDraw alike, so it weighs on both sides of
        // the ratio.
        PXScreen_GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    }
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WorldPassDraw(benchmark::State& state)
{
    tCharacterBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    tPXModel* model = w.preset->GetModel(false);
    for (auto _ : state) {
        PX2D_Clear(0, 15);
        PXScreen_SetCamera(nullptr, &w.camera);
        PXLight_ClearActive();
        // Cull's answer for this camera goes straight into Render; the bins made current in Open
        // are drawn afterwards.
        model->Render(&w.camera, model->Cull(PXCULL_ONSCREEN, &w.camera));
        PXBinSort_Draw(27);
        PXScreen_GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    }
}
BENCHMARK(BM_WorldPassDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // UseRealTime adds "/real_time" to a benchmark's name, so the look-up names must carry it too.
    PrintRatio(reporter, "Character bake", "custom bake / preset model load", "BM_CustomBake/real_time",
               "BM_PresetModelLoad/real_time", "3");
    PrintRatio(reporter, "Character preview", "preview frame / world-pass draw", "BM_PreviewFrame/real_time",
               "BM_WorldPassDraw/real_time", "1.3");
    return 0;
}
