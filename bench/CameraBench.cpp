// The game camera's per-frame placement on the null device: keeping a ball
// in the screen window (panning every frame, the worst case), and the shot
// camera's WatchBall work (a rate-limited turn, then the window), each
// against one PXScreen_SetCamera with the two projections the window makes,
// made bare in the same run; and the TV camera's WatchBall frame at
// brookmoor's post behind the mound (line of sight, two height traces, the
// look point's projection, the crane and the zoom) against its collision
// queries and one PXScreen_SetCamera made bare.

#include "BenchCourse.h"
#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Flow/TWCameraEntity.h"
#include "Game/Flow/TWTVCamera.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

tTWCameraEntity* g_cameraBenchEntity = nullptr;

// A ball that circles round the camera's view, leaving the window each frame.
pvector CameraBenchBall(int64_t frame)
{
    const float a = float(frame % 360) * 0.0174533f;
    return pvector(20000.0f + 3000.0f * std::cos(a), 9000.0f * std::sin(a), 500.0f + 2000.0f * std::cos(a * 3.0f));
}

tTWCameraComponent* CameraBenchCamera()
{
    tTWCameraComponent* camera = g_cameraBenchEntity->GetCameraComponent();
    camera->SetPosition(pvector(0.0f, 0.0f, 200.0f));
    camera->SetTarget(pvector(1000.0f, 0.0f, 200.0f));
    camera->SetFromPoints(camera->GetPosition(), camera->GetTarget(), 0.0f);
    return camera;
}

void BM_KeepInScreenWindow(benchmark::State& state)
{
    tTWCameraComponent* camera = CameraBenchCamera();
    int64_t frame = 0;
    for (auto _ : state) {
        camera->SetTarget(pvector(1000.0f, 0.0f, 200.0f));
        benchmark::DoNotOptimize(camera->KeepInScreenWindow(CameraBenchBall(frame++), 96, 96, 128, 128, true));
    }
}
BENCHMARK(BM_KeepInScreenWindow)->UseRealTime();

void BM_WatchBallFrame(benchmark::State& state)
{
    tTWCameraComponent* camera = CameraBenchCamera();
    int64_t frame = 0;
    const pvector up(0.0f, 0.0f, 1.0f);
    for (auto _ : state) {
        const pvector ball = CameraBenchBall(frame++);
        camera->TurnToward(ball, up, 0.0872665f, 1.0f / 60.0f);
        benchmark::DoNotOptimize(camera->KeepInScreenWindow(ball, 96, 96, 128, 128, true));
    }
}
BENCHMARK(BM_WatchBallFrame)->UseRealTime();

void BM_SetCameraAndTwoProjections(benchmark::State& state)
{
    tTWCameraComponent* camera = CameraBenchCamera();
    pxcamera* view = camera->GetCamera();
    int64_t frame = 0;
    for (auto _ : state) {
        view->target = pvector(1000.0f, 0.0f, 200.0f);
        PXScreen_SetCamera(nullptr, view);
        float x = 0.0f, y = 0.0f;
        SH_WorldToScreen(CameraBenchBall(frame++), &x, &y, view);
        SH_WorldToScreen(view->target, &x, &y, view);
        benchmark::DoNotOptimize(x + y);
    }
}
BENCHMARK(BM_SetCameraAndTwoProjections)->UseRealTime();

// A ball flying and rolling round hole 8's landing point, in and out of the
// mound's shadow.
pvector CameraBenchTVBall(const tCollisionData& mesh, int64_t frame)
{
    const float a = float(frame % 360) * 0.0174533f;
    pvector ball(-4000.0f + 1500.0f * std::cos(a), 44700.0f + 600.0f * std::sin(a), 0.0f);
    ball.z = mesh.GetGroundHeight(ball) + 2.055f + std::max(0.0f, 1500.0f * std::sin(a * 2.0f));
    return ball;
}

// brookmoor's post behind the mound, its course's mesh and the camera set
// up; null post (the benchmark skipped) without the course data.
struct tCameraBenchTV {
    const tCourseInfo::tCamera* post = nullptr;
    const tCollisionData* mesh = nullptr;
    tTWCameraComponent* camera = nullptr;
    pxcamera* view = nullptr;
};

tCameraBenchTV CameraBenchTVSetUp(benchmark::State& state)
{
    tCameraBenchTV tv;
    const tBenchCourse& course = BenchCourse_Get<tBenchCourse>();
    const tCourseInfo::tHole* hole = course.ok ? course.info.FindHole(8) : nullptr;
    if (!hole || hole->cameraCount == 0) {
        state.SkipWithError("no course data");
        return tv;
    }
    tv.post = &hole->cameras[0];
    tv.mesh = &course.mesh;
    tv.camera = CameraBenchCamera();
    tv.view = tv.camera->GetCamera();
    return tv;
}

void BM_TVCameraWatchBallFrame(benchmark::State& state)
{
    const tCameraBenchTV tv = CameraBenchTVSetUp(state);
    if (!tv.post)
        return;
    const tCourseInfo::tCamera* post = tv.post;
    const tCollisionData& mesh = *tv.mesh;
    tTWCameraComponent* camera = tv.camera;
    pxcamera* view = tv.view;
    tTWTVCrane crane;
    float zoomRate = 0.0f;
    const float h = float(PXScreen_GetHeight());
    int64_t frame = 0;
    for (auto _ : state) {
        const pvector ball = CameraBenchTVBall(mesh, frame++);
        // Aim: the look point lifted near the ground, at most 0.3 H.
        const float w = std::clamp((ball.z - mesh.GetGroundHeight(ball)) / 2000.0f, 0.0f, 1.0f);
        const float lift = std::min(post->target_offset * 100.0f * SH_EaseInOut(1.0f - w),
                                    camera->PixelsToWorld(0.3f * h, (ball - camera->GetPosition()).Length()));
        camera->SetTarget(ball + pvector(0.0f, 0.0f, lift));
        // Crane: sight line, the ground under the ball and under the post.
        pvector position = post->location;
        position.z += post->height + crane.height;
        tCollisionResult sight, under;
        const bool blocked = mesh.TestSegment(position, ball + pvector(0.0f, 0.0f, 2.055f), &sight);
        const bool inCup = mesh.FindGround(ball, &under) && Surface_HasFlags(under.surface, kSurfaceCup);
        const pvector q = position - ball;
        const float floor = mesh.TraceHeight(position) + 100.0f;
        TWTVCamera_StepCrane(&crane, blocked && !inCup, std::atan2(q.z, std::hypot(q.x, q.y)), position.z - floor,
                             1.0f / 60.0f);
        position = post->location;
        position.z += post->height + crane.height;
        position.z = std::max(position.z, mesh.TraceHeight(position) + 100.0f);
        camera->SetPosition(position);
        // Zoom toward the ball's size on screen.
        const float wanted = TWTVCamera_WantedFov((ball - position).Length(), h, post->moving_size, 5000.0f);
        zoomRate = SH_ApproachClamped(zoomRate, 0.0872665f, SH_ApproachRate(zoomRate, 0.34906587f, wanted - view->GetFov()),
                                      1.0f / 60.0f);
        view->SetFov(std::clamp(view->GetFov() + zoomRate / 60.0f, 0.0872665f, 1.3962634f));
        PXScreen_SetCamera(nullptr, view);
        benchmark::DoNotOptimize(view->position);
    }
}
BENCHMARK(BM_TVCameraWatchBallFrame)->UseRealTime();

void BM_TVCameraQueriesBare(benchmark::State& state)
{
    const tCameraBenchTV tv = CameraBenchTVSetUp(state);
    if (!tv.post)
        return;
    const tCourseInfo::tCamera* post = tv.post;
    const tCollisionData& mesh = *tv.mesh;
    pxcamera* view = tv.view;
    int64_t frame = 0;
    for (auto _ : state) {
        const pvector ball = CameraBenchTVBall(mesh, frame++);
        pvector position = post->location;
        position.z += post->height;
        tCollisionResult sight, under;
        benchmark::DoNotOptimize(mesh.TestSegment(position, ball + pvector(0.0f, 0.0f, 2.055f), &sight));
        benchmark::DoNotOptimize(mesh.FindGround(ball, &under));
        benchmark::DoNotOptimize(mesh.TraceHeight(position) + mesh.TraceHeight(position));
        view->position = position;
        view->target = ball;
        PXScreen_SetCamera(nullptr, view);
        benchmark::DoNotOptimize(view->position);
    }
}
BENCHMARK(BM_TVCameraQueriesBare)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchNullScreen_Open()) {
        std::printf("no screen\n");
        return 1;
    }
    g_cameraBenchEntity = new tTWCameraEntity(tCGHash("BenchCamera"));
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "screen window", "against PXScreen_SetCamera and two projections",
               "BM_KeepInScreenWindow/real_time", "BM_SetCameraAndTwoProjections/real_time", "1.5");
    PrintRatio(reporter, "shot camera WatchBall frame", "against the same made bare", "BM_WatchBallFrame/real_time",
               "BM_SetCameraAndTwoProjections/real_time", "1.5");
    PrintRatio(reporter, "TV camera WatchBall frame", "against its collision queries and PXScreen_SetCamera bare",
               "BM_TVCameraWatchBallFrame/real_time", "BM_TVCameraQueriesBare/real_time", "1.5");
    const auto tv = reporter.times.find("BM_TVCameraWatchBallFrame/real_time");
    if (tv != reporter.times.end())
        std::printf("TV camera WatchBall frame: %.2f us (goal under 50 us: %s)\n", tv->second / 1e3,
                    tv->second < 50e3 ? "met" : "missed");
    const auto t = reporter.times.find("BM_WatchBallFrame/real_time");
    if (t != reporter.times.end())
        std::printf("shot camera WatchBall frame: %.2f us (goal under 50 us: %s)\n", t->second / 1e3,
                    t->second < 50e3 ? "met" : "missed");
    g_cameraBenchEntity->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
