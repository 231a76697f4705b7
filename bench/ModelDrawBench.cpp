// CPU per model draw on the null device: the golfer and the golf ball of the
// built data folder culled, submitted into the sort bins and flushed under
// one directional light, against replaying alone the device calls that frame
// makes (taped once from the same frame on the same device). And one frame of
// the developer menu's model viewer on the golfer (panel, lines, debug
// lights, box overlay; texts in the data's font) against drawing the golfer
// once as the world does (goal: within 1.5x).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchNullScreen.h"
#include "BenchRatio.h"
#include "DemoModels.h"
#include "MS3DCull.h"
#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PCModelDebug.h"
#include "PCModelMesh.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXFont.h"
#include "PXLight.h"
#include "PXModelDebugLights.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9BaseDevice.h"

using namespace plat::d3d;

namespace {

struct tBench {
    tPXAssetBlock blocks[2];  // one per file
    tPXBinSort bins;
    tPXLight* light = nullptr;
    pxcamera camera;
    tPCModel* golfer = nullptr;
    tPCModel* ball = nullptr;
    CallTape tape;
    tPXFont* font = nullptr;
    bool ready = false;

    tBench()
    {
        demo_models::MountData();
        if (!BenchNullScreen_Open())
            return;
        // As on the game's screen: bitmaps, effect files and the 2D layer's
        // materials, their shaders made for this device.
        PXBitmap_Startup();
        if (tMS3DDevice* device = MS3DDevice_Get())
            tMShader::GetCompiler()->SetDevice(device->GetD3DDevice());
        if (!PX2D_CreateMaterials())
            return;
        // The fonts as the engine starts them: the data's default font.
        PXFontPlot_Init(2048);
        font = PXFontPlot_GetDefaultFont();
        PXLight_Startup();
        PXSkeleton_Startup();
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXAssetPool_RegisterType(tPCModel::Type());
        if (!PCMaterial_Startup())
            return;
        PXRender_SetShadowMode(3);
        PXModel_RenderPass(0);
        PXAssetPool_CreateGroup("//modeldraw", true);
        PXAssetPool_EnterGroup("//modeldraw");
        if (!bins.Init(8, 256, 256))
            return;
        PXBinSort_SetCurrent(&bins);
        PXBinSort_SetDefaultKinds();
        light = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
        if (!light)
            return;
        light->SetType(PXLIGHT_DIRECTIONAL);
        light->SetDiffuse(1, 1, 1);
        golfer = Load(&blocks[0], "Models/Golfer_models.ast", "golfer");
        ball = Load(&blocks[1], "Models/StockObjects_models.ast", "golfball");
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(0, -400, 100);
        camera.target = pvector(0, 0, 100);
        camera.up.Set(0, 0, 1);
        light->SetDirection(0, -500, 0);
        ready = golfer && ball && font;
    }
    ~tBench()
    {
        tape.Clear();
        PXBinSort_SetCurrent(nullptr);
        bins.Release();
        PXLight_ClearActive();
        for (tPXAssetBlock& b : blocks)
            b.ReleaseAll();
        if (light)
            light->Release();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup("//modeldraw");
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXFontPlot_Shutdown();
        tMShader::Destroy();
        PX2D_Shutdown();
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXConfig_SetTable(nullptr, 0);
    }

    tPCModel* Load(tPXAssetBlock* block, const char* file, const char* name)
    {
        if (!PXAssetPool_LoadFile(file, block, 0))
            return nullptr;
        PXAsset_FlushReadyQueue();
        tPXModel* m = tPXModel::Find((std::string("//modeldraw/") + name).c_str());
        if (m)
            m->DropRef();
        return m && m->GetType() == tPCModel::Type() ? static_cast<tPCModel*>(m) : nullptr;
    }

    // Cull, submission and the bins' flush: what the world does per frame
    // for these two models.
    void Frame()
    {
        PXScreen_SetCamera(nullptr, &camera);
        PXLight_ClearActive();
        light->AddActive();
        for (tPCModel* m : {golfer, ball})
            m->Render(&camera, m->Cull(PXCULL_ONSCREEN, &camera));
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
    }
    // The golfer alone, as the world draws it.
    void GolferFrame()
    {
        PXScreen_SetCamera(nullptr, &camera);
        PXLight_ClearActive();
        light->AddActive();
        golfer->Render(&camera, golfer->Cull(PXCULL_ONSCREEN, &camera));
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
    }
};

tBench* g_bench = nullptr;

void BM_ModelFrame(benchmark::State& state)
{
    Device* d = PXScreen_GetDevice();
    d->BeginScene();
    for (auto _ : state)
        g_bench->Frame();
    d->EndScene();
}
BENCHMARK(BM_ModelFrame);

void BM_ReplayCalls(benchmark::State& state)
{
    Device* d = PXScreen_GetDevice();
    d->BeginScene();
    for (auto _ : state)
        g_bench->tape.Replay(d);
    d->EndScene();
}
BENCHMARK(BM_ReplayCalls);

void BM_GolferWorldFrame(benchmark::State& state)
{
    Device* d = PXScreen_GetDevice();
    d->BeginScene();
    for (auto _ : state)
        g_bench->GolferFrame();
    d->EndScene();
}
BENCHMARK(BM_GolferWorldFrame);

// The viewer's frame with its panel, or in screenshot mode (the model under
// the debug lights alone, no panel or overlays); the panel's texts in the
// data's font as in the game, or (second argument 1) in the block font drawn
// when no font loaded.
void BM_GolferViewerFrame(benchmark::State& state)
{
    PXModelDebug_LoadLights(g_bench->golfer);
    PXModelDebug_ViewerOptions.panelState = 1;
    PXModelDebug_ViewerOptions.screenshotMode = int32_t(state.range(0));
    PXFontPlot_SetDefaultFont(state.range(1) ? nullptr : g_bench->font);
    Device* d = PXScreen_GetDevice();
    d->BeginScene();
    {
        tPCModelViewer viewer(*g_bench->golfer);
        for (auto _ : state) {
            viewer.Frame();
            PX2D_Flush();
        }
    }
    d->EndScene();
    PXFontPlot_SetDefaultFont(g_bench->font);
    PXModelDebug_ViewerOptions = tPXModelViewerOptions{};
}
BENCHMARK(BM_GolferViewerFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1});

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_bench = new tBench;
    if (!g_bench->ready) {
        std::fprintf(stderr, "model draw bench: the screen, materials or demo models did not load\n");
        return 1;
    }
    // Tape one frame's calls after a first frame has made every device object.
    auto* device = dynamic_cast<BaseDevice*>(PXScreen_GetDevice());
    device->BeginScene();
    g_bench->Frame();
    const uint64_t before = device->drawCount();
    device->SetCallTape(&g_bench->tape);
    g_bench->Frame();
    device->SetCallTape(nullptr);
    const uint64_t draws = device->drawCount() - before;
    device->EndScene();

    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("one frame: %llu draws, %zu device calls\n", static_cast<unsigned long long>(draws), g_bench->tape.Size());
    if (draws == 0)
        std::printf("the frame drew nothing on this device: the ratio below does not measure a model draw\n");
    PrintRatio(reporter, "golfer and ball frame", "CPU against replaying its device calls", "BM_ModelFrame",
               "BM_ReplayCalls", "2");
    PrintRatio(reporter, "model viewer frame", "of the golfer against drawing it once in the world pass",
               "BM_GolferViewerFrame/0/0", "BM_GolferWorldFrame", "1.5");
    PrintRatio(reporter, "model viewer frame in screenshot mode", "against the world pass",
               "BM_GolferViewerFrame/1/0", "BM_GolferWorldFrame", nullptr);
    PrintRatio(reporter, "model viewer frame in the block font", "against the world pass",
               "BM_GolferViewerFrame/0/1", "BM_GolferWorldFrame", nullptr);
    delete g_bench;
    benchmark::Shutdown();
    return 0;
}
