// A golfer's pose per frame on brookmoor's first tee (UpdateAtBall with the
// posture passes, right- and left-handed, no device) against sampling the
// same state graph and building its matrices alone (goal: at most 3x, under
// 0.5 ms).

#include "BenchData.h"
#include "BenchRatio.h"

#include "Core/Ball.h"
#include "Core/ClubDatabase.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWAnimComponent.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXAnimList.h"
#include "PXAsset.h"
#include "PXDisplayFrame.h"
#include "PXFileSystems.h"
#include "PXStateGraph.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Seconds per frame. The thread's frame data and the graph's sampling take the same step in
// milliseconds, 1/60 x 1000 or about 16.67.
constexpr float kPoseBenchFrame = 1.0f / 60.0f;

// The setup runs on the first call only and its result is kept, so a failed start makes later
// benchmarks skip too instead of trying again.
bool PoseBenchWorld()
{
    // Static, so that the file system outlives the setup that creates it; it is made first because
    // the club file is opened by a relative path.
    static std::unique_ptr<tPCNativeFileSystem> fs;
    static const bool ok = [] {
        fs = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        if (!ClubDatabase_Init("Data/clubs.xml"))
            return false;
        Ball_InitTables();
        // No game loop runs here to advance the clock, so both frame time fields are filled by
        // hand and must describe the same step.
        if (tPXThreadData* frame = PXThread_GetData()) {
            frame->frameMilliseconds = kPoseBenchFrame * 1000.0f;
            frame->frameSeconds = kPoseBenchFrame;
        }
        tSHCourseSettingsComponent* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
        // The name goes in before the course entity is built from these settings.
        settings->SetCourseName("brookmoor");
        new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        PXAnim_Init();
        TWAnimComponent_LoadAssets();
        PXAsset_FlushReadyQueue();
        // Looked up only to learn whether the animation data arrived, hence after the queue is
        // flushed. The reference is given back at once and just the null test is kept.
        tPXStateGraph* root = tPXStateGraph::Find("//Animation/root");
        if (root)
            root->DropRef();
        return root != nullptr;
    }();
    return ok;
}

// A golfer at address on hole 1's tee, swinging over and over.
struct tPoseBenchGolfer {
    tTWGolferEntity* golfer = nullptr;
    pvector ball;
    // The hole is started before the golfer is positioned on it, and the shot prepared before the
    // swing is fired. The ball's place is read last, once positioning has settled it.
    explicit tPoseBenchGolfer(bool leftHanded)
    {
        tTWGolferDescription d;
        d.leftHanded = leftHanded ? 1 : 0;
        golfer = new tTWGolferEntity(tCGHash(leftHanded ? "PoseBenchLeft" : "PoseBenchRight"), d);
        golfer->GetCardComponent()->StartHole(1);
        golfer->PositionForNewShot();
        golfer->PrepareShot(true);
        golfer->GetAnimComponent()->FireEvent("ForeSwing");
        ball = golfer->GetShotStartPosition();
    }
    // The library calls a benchmark several times to settle its iteration count; deleting the
    // killed golfer here keeps earlier ones from piling up.
    ~tPoseBenchGolfer()
    {
        golfer->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    // Fires the swing again once its time has run out, so long runs keep measuring a moving pose.
    void Loop()
    {
        if (golfer->GetAnimComponent()->GetTimeLeft() <= 0.0f)
            golfer->GetAnimComponent()->FireEvent("ForeSwing");
    }
};

void BM_GolferPoseAtBall(benchmark::State& state)
{
    if (!PoseBenchWorld()) {
        state.SkipWithError("no demo data");
        return;
    }
    tPoseBenchGolfer g(state.range(0) != 0);
    tTWAnimComponent* anim = g.golfer->GetAnimComponent();
    for (auto _ : state) {
        anim->UpdateAtBall(g.ball);
        g.Loop();
    }
}
// The arguments become part of the names, /0 for right-handed and /1 for left-handed, and main
// looks the results up by exactly those names.
BENCHMARK(BM_GolferPoseAtBall)->Arg(0)->Arg(1)->UseRealTime();

// The baseline steps the graph directly, skipping UpdateAtBall. It uses a right-handed golfer, and
// both ratios in main divide by it.
void BM_SampleAndBuildOnly(benchmark::State& state)
{
    if (!PoseBenchWorld()) {
        state.SkipWithError("no demo data");
        return;
    }
    tPoseBenchGolfer g(false);
    tPXStateGraph* graph = g.golfer->GetAnimComponent()->GetStateGraph();
    tPXDisplayFrame frame;
    // The frame and the matrix array are sized by the same bone count, so building cannot run past
    // the array.
    frame.Allocate(tTWAnimComponent::kBones);
    static msmatrix matrices[tTWAnimComponent::kBones];
    for (auto _ : state) {
        graph->Update(&frame, kPoseBenchFrame * 1000.0f);
        frame.BuildBoneMatrices(matrices);
        benchmark::DoNotOptimize(matrices[0].m[3][0]);
        g.Loop();
    }
}
BENCHMARK(BM_SampleAndBuildOnly)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs after the benchmarks because it reads their times from the reporter. A pose of 300 us
    // over a baseline of 100 us would be exactly at the goal of 3.
    PrintRatio(reporter, "golfer_pose_bench", "right-handed pose at the ball / sampling and building alone",
               "BM_GolferPoseAtBall/0/real_time", "BM_SampleAndBuildOnly/real_time", "3");
    PrintRatio(reporter, "golfer_pose_bench", "left-handed pose at the ball / sampling and building alone",
               "BM_GolferPoseAtBall/1/real_time", "BM_SampleAndBuildOnly/real_time", "3");
    benchmark::Shutdown();
    return 0;
}
