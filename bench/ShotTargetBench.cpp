// The shot target's Refresh on the null (recording) device, on brookmoor's
// first hole: shown, with its card posed towards the camera, a mouse
// pointer's test against the label and the label checked against what it shows (the text unchanged, so
// not drawn again), against the same Refresh hidden, without the label
// (goal: at most 2x).

#include "BenchData.h"
#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "Core/Ball.h"
#include "Core/ClubDatabase.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/Input/TWCursor.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PCMaterial.h"
#include "PCModel.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXFileSystems.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

class tShotTargetBenchAssets : public tCGEntity {
public:
    tShotTargetBenchAssets() : tCGEntity(tCGHash("ShotTargetBenchAssets")) {}
};

struct tShotTargetBenchWorld {
    std::unique_ptr<tPCNativeFileSystem> fs;
    tTWGameEntity* game = nullptr;
    tTWGolferEntity* golfer = nullptr;
    tTWShotTargetEntity* target = nullptr;
    // Kept in the static world because the screen is given its address and the benchmarks run long
    // after setup has returned.
    pxcamera camera{"tPXCamera"};
    bool ok = false;
};

// Builds the scene on the first call and returns the same one afterwards. The second static exists
// for its initialiser, which runs once; w is declared before it because the lambda fills it in.
// Both benchmarks share this world, so what one changes the other sees.
tShotTargetBenchWorld& World()
{
    static tShotTargetBenchWorld w;
    static const bool loaded = [] {
        // Created first, since the club table and the model files below are read by relative path.
        w.fs = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        PXBitmap_Startup();
        PCMaterial_Startup();
        PXAssetPool_RegisterType(tPCModel::Type());
        PX2D_CreateMaterials();
        w.ok = ClubDatabase_Init("Data/clubs.xml");
        Ball_InitTables();
        // Sets a fixed 60 Hz frame, 16.67 ms, in both units. Nothing here advances it, so each
        // Refresh sees the same frame time.
        if (tPXThreadData* frame = PXThread_GetData()) {
            frame->frameMilliseconds = 1000.0f / 60.0f;
            frame->frameSeconds = 1.0f / 60.0f;
        }
        auto* assets = new tShotTargetBenchAssets;
        auto* holder = new tCGComponentAssetHolder(assets);
        assets->AddComponent(holder);
        for (const char* file : {"Models/StockObjects_textures", "Models/StockObjects_materials",
                                 "Models/ShotTarget_models"})
            holder->LoadAssetFile("//CourseObjects", file);
        PXAsset_FlushReadyQueue();
        tSHCourseSettingsComponent* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
        settings->SetCourseName("brookmoor");
        new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        w.game = new tTWGameEntity(tCGHash("TWGame"));
        tTWGolferDescription d;
        w.golfer = new tTWGolferEntity(tCGHash("TWGolfer01"), d);
        // The golfer is made current by hand before the control tick and the hole's start.
        w.game->m_currentGolfer = w.golfer;
        CGComponentControl_TickAll(1.0f / 60.0f, false);
        w.golfer->GetCardComponent()->StartHole(1);
        w.golfer->PositionForNewShot();
        w.target = w.golfer->GetShotTargetEntity();
        // A mouse player's pointer: the label's pointer test runs.
        TWCursor_Assign(0, -1, true, false);
        // Read after PositionForNewShot, because the camera and the target position are both
        // worked out from where the ball lies.
        const pvector ball = w.golfer->GetBallEntity()->GetPosition();
        PXScreen_ResetCamera(&w.camera);
        // At 100 units to the metre, the eye is 30 m from the ball along -x and 10 m above it,
        // looking at the ball.
        w.camera.position = ball + pvector(-3000.0f, 0.0f, 1000.0f);
        w.camera.target = ball;
        w.camera.up = pvector(0.0f, 0.0f, 1.0f);
        PXScreen_SetCamera(nullptr, &w.camera);
        pvector pin;
        // The order matters: target is tested before it is used, and pin is filled by the last
        // call. If an earlier test fails, pin stays unset, and the check below then skips its use.
        // The indicator item is what the benchmarks' "no card model" message refers to.
        w.ok = w.ok && w.target && w.target->GetIndicatorItem() && w.golfer->GetPinPosition(&pin);
        // Puts the target halfway to the pin: with the pin 400 m from the ball, it stands 200 m
        // out.
        if (w.ok)
            w.target->SetTargetPosition(ball + (pin - ball) * 0.5f);
        return true;
    }();
    (void)loaded;
    return w;
}

void BM_TargetRefreshWithLabel(benchmark::State& state)
{
    tShotTargetBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no demo data or no card model");
        return;
    }
    w.target->SetVisible(true);
    // One untimed Refresh after showing the target, so that the label's first drawing falls
    // outside the loop.
    w.target->Refresh();
    // Taken after that first Refresh, so redraws counts label drawings made in the loop. It is a
    // total over the run, not a rate, and stays 0 while the text does not change.
    const int32_t draws = tTWShotTargetEntity::GetLabelDrawCount();
    for (auto _ : state)
        w.target->Refresh();
    state.counters["redraws"] = double(tTWShotTargetEntity::GetLabelDrawCount() - draws);
}
BENCHMARK(BM_TargetRefreshWithLabel)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TargetRefreshWithoutLabel(benchmark::State& state)
{
    tShotTargetBenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no demo data or no card model");
        return;
    }
    // Each benchmark sets the visibility itself, as the shared target keeps whatever the previous
    // one left.
    w.target->SetVisible(false);
    for (auto _ : state)
        w.target->Refresh();
}
BENCHMARK(BM_TargetRefreshWithoutLabel)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The screen must be open before the first benchmark runs, since World() sets up bitmaps,
    // materials and the camera on it. Without one the program returns 1 and measures nothing.
    if (!BenchNullScreen_Open()) {
        std::printf("no screen\n");
        return 1;
    }
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both names carry the suffix from UseRealTime, and both runs report microseconds, so their
    // ratio needs no conversion.
    PrintRatio(reporter, "shot_target_bench", "Refresh with the label / without", "BM_TargetRefreshWithLabel/real_time",
               "BM_TargetRefreshWithoutLabel/real_time", "2x");
    benchmark::Shutdown();
    return 0;
}
