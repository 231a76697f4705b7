// brookmoor's forest in one frame, as the frame draws it, on the engine's
// null screen: the course built with its own placed trees, the eye 1.7 m over
// hole 1's tee looking at the pin; each iteration draws the trees into the
// two sun-shadow maps (fitted as the frame fits them, the shadow LOD point at
// the eye), the water reflection and the main view, each pass submitting the
// trees to their sort bin and drawing it. Goal: at most 10 % of a 60 Hz
// frame (1.7 ms).

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchNullScreen.h"
#include "BenchRatio.h"
#include "DemoModels.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGEntity.h"
#include "MSLight.h"
#include "PCModel.h"
#include "PCShadowMaps.h"
#include "PXAsset.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXScreen.h"
#include "PXShadow.h"
#include "Platform/D3D9/D3D9BaseDevice.h"
#include "Arbor/CommonSource/ArborInstance.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

namespace {

// Camera, cull view and sun-shadow state must be set by the caller first. Each pass submits the
// trees again, since the draw is asked to empty the bins.
void ForestPassDrawn(tSHArborComponent* trees)
{
    trees->SubmitTrees();
    PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
}

// Builds the course and the two cameras once, outside the timed loop, so an iteration holds only
// the four forest passes: two shadow maps, reflection, main view.
void BM_BrookmoorForestFrame(benchmark::State& state)
{
    auto* owner = new tCGEntity(tCGHash("FOREST_BENCH_SETTINGS"));
    auto* settings = new tSHCourseSettingsComponent(owner);
    owner->AddComponent(settings);
    // The names are set before the course entity is made, because its constructor is handed these
    // settings.
    settings->SetCourseName("brookmoor");
    settings->SetEnvironmentName("brookmoor");
    auto* course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
    tSHArborComponent* trees = course->GetForest();
    pvector tee, pin;
    if (!trees || trees->GetTreeCount() < 1 || !course->GetTeePosition(&tee, 1, 0) || !course->GetPinPosition(&pin, 1)) {
        state.SkipWithError("brookmoor's trees or hole 1 are missing");
        return;
    }
    // World units are centimetres: 170 is the 1.7 m eye height, and the splits reach 10 m and 100
    // m from the eye.
    constexpr float kEyeHeight = 170.0f, kSplits[2] = {1000.0f, 10000.0f};
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position = tee + pvector(0.0f, 0.0f, kEyeHeight);
    camera.target = pin + pvector(0.0f, 0.0f, kEyeHeight);
    camera.up = pvector(0.0f, 0.0f, 1.0f);
    const pvector travel(-0.36f, -0.24f, -0.9f), waterNormal(0.0f, 0.0f, 1.0f);
    pxcamera mirrored = camera;
    // The plane is given as normal and offset, so the offset is the water level negated: water at
    // z = 50 gives z - 50 = 0.
    PXScreen_SetCameraReflection(&mirrored, &waterNormal, -course->GetNearestWaterLevel(camera.position), 1);
    // Pool slots without a tree are left out of the count.
    int32_t records = 0;
    for (int32_t i = 0; i < trees->GetInstancePoolSize(); ++i)
        records += trees->GetPoolRecord(i)->GetTree() != nullptr;
    // Null when the device is of another class; the draws counter is then not reported.
    const auto* device = dynamic_cast<const plat::d3d::BaseDevice*>(PXScreen_GetDevice());
    const uint64_t drawsBefore = device ? device->drawCount() : 0;
    for (auto _ : state) {
        PXScreen_SetCamera(nullptr, &camera);
        trees->SetShadowLodPoint(camera.position);
        trees->SetSunShadowPass(true);
        for (int32_t i = 0; i < 2; ++i) {
            const pvector& eye = camera.position;
            // The box is centred on the eye sideways, so map 0 spans 20 m and map 1 200 m; in
            // height both run from 100 m below the eye to 30 m above.
            const pvector lowest(eye.x - kSplits[i], eye.y - kSplits[i], eye.z - 10000.0f);
            const pvector highest(eye.x + kSplits[i], eye.y + kSplits[i], eye.z + 3000.0f);
            tPXShadowFit fit;
            PXShadow_FitDirectional(camera, lowest, highest, travel, 0.0f, &fit);
            // A map that does not begin is skipped whole, so PCShadow_EndMap only follows a
            // successful begin.
            if (!PCShadow_BeginMap(i, 2048, fit))
                continue;
            // Cull views by pass: 0 main, 1 reflection, 2 and 3 the shadow maps.
            trees->SetCullView(2 + i);
            ForestPassDrawn(trees);
            PCShadow_EndMap();
        }
        trees->SetSunShadowPass(false);
        trees->SetCullView(1);
        PXScreen_SetCamera(nullptr, &mirrored);
        ForestPassDrawn(trees);
        trees->SetCullView(0);
        PXScreen_SetCamera(nullptr, &camera);
        ForestPassDrawn(trees);
    }
    state.counters["records"] = double(records);
    // Subtracting the earlier count leaves out draws made before the loop; kAvgIterations turns
    // the rest into draws per frame.
    if (device)
        state.counters["draws"] =
            benchmark::Counter(double(device->drawCount() - drawsBefore), benchmark::Counter::kAvgIterations);
}
// main relies on both settings: UseRealTime adds "/real_time" to the reported name, and the unit
// makes the stored time milliseconds.
BENCHMARK(BM_BrookmoorForestFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    demo_models::MountData();
    if (!BenchNullScreen_Open()) {
        std::fprintf(stderr, "brookmoor forest bench: no null screen\n");
        return 1;
    }
    demo_models::RegisterTypes();
    Surface_Load("Data/Surfaces_dry.xml");
    PXRender_SetShadowMode(3);
    PXModel_RenderPass(0);
    // Lives on main's stack, so the current set stays valid through the whole benchmark run.
    tPXBinSort bins;
    if (!bins.Init(8, 256, 256))
        return 1;
    PXBinSort_SetCurrent(&bins);
    PXBinSort_SetDefaultKinds();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Absent when a filter left the benchmark out. As an example, 0.85 ms prints as 5.1 % of the
    // 16.67 ms frame.
    const auto forest = reporter.times.find("BM_BrookmoorForestFrame/real_time");
    if (forest != reporter.times.end())
        std::printf("brookmoor forest frame: %.3f ms, %.1f %% of a 60 Hz frame (goal <= 10 %%, 1.7 ms)\n",
                    forest->second, forest->second / (1000.0 / 60.0) * 100.0);
    benchmark::Shutdown();
    return 0;
}
