// The slope grid while aiming over brookmoor's ground, on the null screen:
// each frame of a cycle moves the aim, places the 37 x 10 points (128
// ground queries a frame at most) and draws the lines once placed, against
// a plain loop of the same ground queries and the same line pieces
// projected and handed on.

#include "BenchCourse.h"
#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "Core/CollisionData.h"
#include "CoreGame/Code/CGEntity.h"
#include "PX2D.h"
#include "PXCamera.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Entities/SHGridEntity.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using tLines = tSHRenderItemOrlixLines;

// State shared by both benchmarks. The three counts hold the totals of one measured cycle, and the
// plain loop takes its amount of work from them, so they must stay fixed once set.
struct tGridBench {
    tLines* lines = nullptr;
    pxcamera camera;
    pvector ball, aim;
    int32_t queries = 0, pieces = 0, frames = 0;
    std::vector<tLines::tPiece> sink;
};

// One aiming cycle: the aim moves, then frames until the grid is placed and
// drawn.
void GridCycle(tGridBench& b, float nudge, int32_t* queries, int32_t* pieces, int32_t* frames)
{
    // The new aim and the grid's size are set before the first draw. At one query a point, 10 x 37
    // = 370 points with at most 128 queries a frame need at least three frames.
    b.lines->Update(b.ball, b.aim + pvector(nudge, 0, 0), b.ball, true);
    b.lines->SetColumns(10);
    b.lines->SetRows(37, false);
    // Draws at least once before looking at the build state, then goes on until the grid is
    // placed.
    do {
        // Emptied each frame, so it ends up with the last frame's pieces while the counters add up
        // over the whole cycle.
        b.sink.clear();
        b.lines->Draw(b.camera, 1.0f / 60.0f, &b.sink);
        *queries += b.lines->GetQueriesLastFrame();
        *pieces += b.lines->GetPiecesLastFrame();
        // The counters are added to, not set, so the caller has to zero them first.
        ++*frames;
    } while (b.lines->GetBuildState() != tLines::kBuildDone);
}

tGridBench& GridBench()
{
    static tGridBench bench = [] {
        tGridBench b;
        const tBenchCourse& course = BenchCourse_Get<tBenchCourse>();
        BenchNullScreen_Open();
        auto* entity = new tCGEntity(tCGHash("COURSE_ENTITY"));
        entity->AddComponent(new tSHCourseCollisionComponent(entity, "brookmoor"));
        auto* grid = new tSHGridEntity(tCGHash("GridDraw"));
        b.lines = grid->GetItem();
        b.lines->SetVisibilityOverride(1);
        const tCourseInfo::tHole* hole = course.info.FindHole(1);
        b.aim = hole ? hole->GetPin(0) : pvector();
        // The ball lies about 2,773 units from the pin (2,500 and 1,200 along the axes). Its
        // height is copied from the pin at first and then replaced by the ground's height at that
        // spot.
        b.ball = b.aim - pvector(2500.0f, 1200.0f, 0.0f);
        b.ball.z = course.mesh.GetGroundHeight(b.ball);
        PXScreen_ResetCamera(&b.camera);
        // Behind the ball on nearly the line to the pin and 500 units up, so the grid lies in
        // view.
        b.camera.position = b.ball + pvector(-600.0f, -300.0f, 500.0f);
        b.camera.target = b.aim;
        b.camera.up = pvector(0, 0, 1);
        b.camera.nearPlane = 10.0f;
        b.camera.farPlane = 100000.0f;
        PXScreen_SetCamera(nullptr, &b.camera);
        // Read back from the screen after being set, because the plain loop transforms points by
        // the camera's view matrix, which this setup does not fill itself.
        b.camera = PXScreen_CurrentCamera;
        // A first cycle whose counts are thrown away; the second, with the aim nudged, is counted
        // as the typical one.
        GridCycle(b, 0.0f, &b.queries, &b.pieces, &b.frames);
        b.queries = b.pieces = b.frames = 0;
        GridCycle(b, 1.0f, &b.queries, &b.pieces, &b.frames);
        return b;
    }();
    return bench;
}

void BM_GridAimingCycle(benchmark::State& state)
{
    tGridBench& b = GridBench();
    int32_t step = 0;
    for (auto _ : state) {
        // Local counts, so the timed cycles leave the shared totals alone.
        int32_t q = 0, p = 0, f = 0;
        // The nudge alternates between 1 and 0, so the aim differs from one iteration to the next.
        GridCycle(b, float(++step & 1), &q, &p, &f);
        benchmark::DoNotOptimize(p);
    }
    // These describe the single cycle counted during setup, not a sum over the iterations.
    state.counters["queries"] = double(b.queries);
    state.counters["pieces"] = double(b.pieces);
    state.counters["frames"] = double(b.frames);
}
BENCHMARK(BM_GridAimingCycle)->UseRealTime();

// The same ground queries over the grid's rectangle and the same number of
// pieces, each end transformed, tested and projected, then handed on.
void BM_GridPlainCycle(benchmark::State& state)
{
    tGridBench& b = GridBench();
    const tCollisionData& ground = BenchCourse_Get<tBenchCourse>().mesh;
    const tPX2DRect rect = PX2D_GetScreenRect();
    std::vector<tLines::tPiece> sink;
    sink.reserve(size_t(b.pieces));
    // Spaces the queries evenly on the straight line from ball to aim; the last one falls one step
    // short of the aim.
    const pvector d = (b.aim - b.ball) * (1.0f / float(b.queries));
    for (auto _ : state) {
        float sum = 0.0f;
        for (int32_t i = 0; i < b.queries; ++i) {
            tCollisionResult hit;
            const pvector p = b.ball + d * float(i);
            if (ground.FindGround(p, &hit))
                sum += hit.point.z;
        }
        sink.clear();
        const pvector step = (b.aim - b.ball) * (1.0f / float(b.pieces));
        for (int32_t i = 0; i < b.pieces; ++i) {
            const pvector a = b.ball + step * float(i), c = a + step;
            pvector va, vc, sa, sc;
            PXMath_Vec3Transform(&va, &a, &b.camera.view);
            PXMath_Vec3Transform(&vc, &c, &b.camera.view);
            // View space looks down negative z, so a piece is dropped when either end is behind
            // the camera or nearer than 15 units: -10 is dropped, -200 kept.
            if (va.z > -15.0f || vc.z > -15.0f)
                continue;
            PXCamera_WorldToScreen(b.camera, a, &sa, nullptr, rect.x1 - rect.x0, rect.y1 - rect.y0, rect.x0, rect.y0);
            PXCamera_WorldToScreen(b.camera, c, &sc, nullptr, rect.x1 - rect.x0, rect.y1 - rect.y0, rect.x0, rect.y0);
            // Only the left and right edges are tested, and both ends must be outside, so a piece
            // with one end between them is kept.
            if ((sa.x < rect.x0 || sa.x > rect.x1) && (sc.x < rect.x0 || sc.x > rect.x1))
                continue;
            sink.push_back({a, c, 0xFF00FF00u, 0xFF00FF00u, 3});
        }
        // Marks the height sum as used, otherwise the compiler could drop the ground queries'
        // results.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(sink.data());
    }
}
BENCHMARK(BM_GridPlainCycle)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "slope grid", "aiming cycle against a plain loop", "BM_GridAimingCycle/real_time",
               "BM_GridPlainCycle/real_time", "1.3");
    benchmark::Shutdown();
    return 0;
}
