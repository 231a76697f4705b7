// Ball sweeps on a course of 2,000 trees and 300 objects (cube models with
// collision) spread over the grids' 2,048 m square: each sweep is one step
// of a ball at 60 m/s, tested against the trees and objects through the two
// grids, and the same tests over every tree and object. The answers are
// compared first. Then CellsAlongSegment on segments of up to 20 cells.

#include "Core/CollisionGrid.h"
#include "Core/TreeCollision.h"

#include "PXAssetGroup.h"
#include "PXLib/PXModel/CollisionShapes.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace collision_test;
using model_test::tTestModel;

// Fills the global tree and object grids with one random course, then sends the same stored steps
// through the grids and through plain loops over every instance. Both sweep functions try objects
// before trees and return 1 for an object, 2 for a tree and 0 for no contact, which lets main
// compare them and BM_BallSweeps time them through one template. Course() builds everything on its
// first call, which main makes before any benchmark runs.
constexpr int kTrees = 2000;
constexpr int kObjects = 300;
constexpr int kSweeps = 10000;
constexpr float kBall = 2.055f;
// Positions span 200,000 cm, a little less than the grids' side of 204,800.
constexpr float kReach = 100000.0f;

// All the objects are finished from the one cube, passed by pointer, so it lives here beside them.
// The two segment lists have equal length and share their start points.
struct tCourse {
    tShape cube = Cube(100.0f);
    std::vector<tPXModel*> objects;
    std::vector<std::pair<pvector, pvector>> steps, long_;
};

tCourse& Course()
{
    static tCourse* course = [] {
        PXThread_RecordMainThread();
        tTestModel::Type();
        PXAssetPool_CreateGroup("//obstaclebench", true);
        PXAssetPool_EnterGroup("//obstaclebench");
        auto* c = new tCourse;
        // A fixed seed keeps the course and the steps the same from run to run.
        std::mt19937 random(27);
        std::uniform_real_distribution<float> where(-kReach, kReach), unit(0.0f, 1.0f);

        tTreeCollision& trees = TreeCollision_Get();
        trees.AllocTreeTypes(2);
        trees.InitGrid(204800, 204800, 32, 32, 1024);
        auto* oak = trees.GetTreeType(0);
        oak->AllocShapes(5);
        oak->SetShape(0, 1, pvector(0, 0, 0), 30, 400, pvector(0, 0, 0));
        oak->SetShape(1, 1, pvector(0, 0, 300), 12, 250, pvector(45, 0, 0));
        oak->SetShape(2, 1, pvector(0, 0, 300), 12, 250, pvector(-45, 0, 30));
        oak->SetShape(3, 0, pvector(0, 0, 600), 250, 0, pvector(0, 0, 0));
        oak->SetShape(4, 0, pvector(100, 50, 500), 180, 0, pvector(0, 0, 0));
        auto* bush = trees.GetTreeType(1);
        bush->AllocShapes(2);
        bush->SetShape(0, 0, pvector(0, 0, 60), 80, 0, pvector(0, 0, 0));
        bush->SetShape(1, 0, pvector(60, 0, 50), 60, 0, pvector(0, 0, 0));
        trees.AllocInstances(kTrees);
        for (int i = 0; i < kTrees; ++i) {
            auto* t = trees.GetInstance(i);
            // Every fifth tree is a bush, which makes 400 bushes and 1,600 oaks, at scales from
            // 0.7 to 1.3 and any turn about the vertical.
            t->Set(trees.GetTreeType(i % 5 == 0 ? 1 : 0), pvector(where(random), where(random), 0.0f),
                   0.7f + 0.6f * unit(random), unit(random) * 6.2831853f);
            trees.AddInstance(t);
        }

        tObjectCollision& objects = ObjectCollision_Get();
        objects.Init(204800, 204800, 32, 32, 1000, 512);
        objects.AllocInstances(1000);
        for (int i = 0; i < kObjects; ++i) {
            const std::string name = "object" + std::to_string(i);
            auto* m = static_cast<tTestModel*>(PXAssetPool_GetAsset(name.c_str(), kPXModel_Code, true));
            if (!m || !Finish(m, tPXModel::kCollisionLoad | tPXModel::kCollisionEdges, {&c->cube}, 100.0f)) {
                std::fprintf(stderr, "obstacle bench: the objects were not built\n");
                std::exit(1);
            }
            // Just over 173.2, the distance from the centre to a corner of a cube with a half side
            // of 100.
            m->GetBounds()->sphere.radius = 174.0f;
            // At a height of 100 the cube stands on z = 0, the level at which the trees are
            // placed.
            PXMatrix_Translation(m->GetNodeMatrix(0), where(random), where(random), 100.0f);
            objects.AddModelInstance(m, nullptr);
            c->objects.push_back(m);
        }

        // Steps of 100 cm; half of them start near a tree or an object.
        std::uniform_real_distribution<float> height(0.0f, 900.0f), near(-400.0f, 400.0f);
        for (int i = 0; i < kSweeps; ++i) {
            pvector a(where(random), where(random), height(random));
            // Of every four steps one starts near a tree and one near an object, while the other
            // two stay fully random. As 2,000 and 300 both divide by 4, this visits 500 different
            // trees and 75 different objects.
            if (i % 4 == 1) {
                const pvector& p = trees.GetInstance(i % kTrees)->position;
                a = pvector(p.x + near(random), p.y + near(random), height(random));
            } else if (i % 4 == 3) {
                // Row 3 of the matrix holds the translation. Heights are cut to a quarter, at most
                // 225, because the cubes reach only to 200.
                const msmatrix& m = c->objects[size_t(i) % c->objects.size()]->GetNodeMatrices()[0];
                a = pvector(m.m[3][0] + near(random), m.m[3][1] + near(random), height(random) / 4);
            }
            const float turn = unit(random) * 6.2831853f;
            // 98 across and at most 20 up or down give a length between 98 and about 100, which is
            // 60 m/s over a sixtieth of a second.
            c->steps.push_back({a, a + pvector(std::cos(turn) * 98.0f, std::sin(turn) * 98.0f, 20.0f - 40 * unit(random))});
            // 6400 is 204,800 / 32, the side of one cell, so lengths run up to 18 cell sides.
            const float l = 6400.0f * 18 * unit(random);
            c->long_.push_back({a, a + pvector(std::cos(turn) * l, std::sin(turn) * l, 0.0f)});
        }
        return c;
    }();
    return *course;
}

// One step through the grids: the object, then the trees.
int SweepGrids(const pvector& s, const pvector& e)
{
    tPXModel::tCollisionHit hit;
    // An object contact ends the step, so the trees are searched only when no object was hit.
    if (ObjectCollision_Get().SweepBall(s, e, kBall, &hit))
        return 1;
    tTreeCollision::tContact contact;
    return TreeCollision_Get().SweepBall(contact, s, e) ? 2 : 0;
}

// The same over every object and every tree; the first hit of each kind.
int SweepEvery(const pvector& s, const pvector& e)
{
    for (tPXModel* m : Course().objects) {
        tPXModel::tCollisionHit hit;
        hit.Reset();
        if (m->SweepSphere(s, e, &hit, kBall))
            return 1;
    }
    pvector d = e - s;
    // Normalize leaves d as a unit vector and returns the old length; TestTree takes the two
    // separately.
    const float length = d.Normalize();
    const tTreeCollision& trees = TreeCollision_Get();
    for (int i = 0; i < trees.GetInstanceCount(); ++i) {
        tTreeCollision::tContact contact;
        // Set anew for each tree, so no earlier test narrows the range of the next one.
        float nearest = 5000.0f;
        if (tTreeCollision::TestTree(contact, trees.GetInstance(i), s, d, length, nearest))
            return 2;
    }
    return 0;
}

// The sweep is a template argument, so the compiler knows the callee and can inline it, with no
// call through a pointer in the loop.
template <int (*kSweep)(const pvector&, const pvector&)>
void BM_BallSweeps(benchmark::State& state)
{
    tCourse& c = Course();
    for (auto _ : state) {
        int touched = 0;
        for (const auto& [s, e] : c.steps)
            touched += kSweep(s, e) != 0;
        benchmark::DoNotOptimize(touched);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSweeps);
}

void BM_CellsAlongSegment(benchmark::State& state)
{
    tCourse& c = Course();
    tCollisionCell cells[20];
    // The last argument must not exceed the size of cells, as it tells the search how many it may
    // write.
    for (auto _ : state)
        for (const auto& [s, e] : c.long_)
            benchmark::DoNotOptimize(TreeCollision_Get().CellsAlongSegment(s, e, cells, 20));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSweeps);
}

BENCHMARK(BM_BallSweeps<SweepGrids>)->Name("BM_BallSweeps/grids")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BallSweeps<SweepEvery>)->Name("BM_BallSweeps/every")->Unit(benchmark::kMillisecond)->UseRealTime();
// This one reports microseconds and the sweeps milliseconds; main's factors of 1e6 and 1e3 depend
// on these units.
BENCHMARK(BM_CellsAlongSegment)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tCourse& c = Course();
    // Both must find a contact on the same steps (the grids take the first
    // tree along the cells, the loop the first in the array: the kind is
    // compared, not the instance).
    int touched = 0, wrong = 0;
    for (const auto& [s, e] : c.steps) {
        const int a = SweepGrids(s, e), b = SweepEvery(s, e);
        touched += a != 0;
        // Only a touch against no touch counts as a difference; 1 from one side and 2 from the
        // other pass as agreement.
        wrong += (a != 0) != (b != 0);
    }
    std::printf("%d trees, %d objects: %d of %d steps touch; %d answers differ\n", kTrees, kObjects, touched, kSweeps,
                wrong);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto g = reporter.times.find("BM_BallSweeps/grids/real_time");
    const auto e = reporter.times.find("BM_BallSweeps/every/real_time");
    if (g != reporter.times.end() && e != reporter.times.end() && g->second > 0)
        std::printf("ball sweeps: %.0f/s through the grids, %.0f/s over every instance: %.1fx (goal >= 20x)\n",
                    kSweeps / g->second * 1e3, kSweeps / e->second * 1e3, e->second / g->second);
    const auto w = reporter.times.find("BM_CellsAlongSegment/real_time");
    // 200 microseconds for the 10,000 segments would print as 50,000,000 per second.
    if (w != reporter.times.end() && w->second > 0)
        std::printf("CellsAlongSegment: %.0f segments/s\n", kSweeps / w->second * 1e6);
    benchmark::Shutdown();
    // Only the comparison decides the result; missing the speed goal does not fail the run.
    return wrong == 0 ? 0 : 1;
}
