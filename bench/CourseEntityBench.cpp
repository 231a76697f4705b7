// The course at run time.
// - Load: brookmoor's course entity built on the null device (description,
//   collision, hole data, trees, object models, foliage and objects placed)
//   against PXFile_Load of every file the load opens, in the same run; the
//   stages are timed on their own (cold: the first load, printed once).
// - CheckBoundaries at 10,000 random points against a plain loop over the
//   same curve samples of the course's water areas (the nearest chord and
//   the crossing count), with no arc-length table and no box test.

#include "DemoModels.h"

#include "BenchRatio.h"
#include "tests/Shared/Course/SHCourseTestSupport.h"

#include "Core/CollisionData.h"
#include "Core/CourseInfo.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGEntity.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXRandom.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Course/SHHoleData.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Built on the first call and kept for the rest of the process. Every course entity in this
// benchmark is made from this one object, so a change to its names reaches all of them, and its
// owner must not go through CourseBenchDelete.
tSHCourseSettingsComponent* CourseBenchSettings()
{
    static tSHCourseSettingsComponent* settings = [] {
        auto* owner = new tCGEntity(tCGHash("BENCH_SETTINGS"));
        auto* s = new tSHCourseSettingsComponent(owner);
        owner->AddComponent(s);
        s->SetCourseName("brookmoor");
        s->SetEnvironmentName("brookmoor");
        return s;
    }();
    return settings;
}

// The order matters: the entity is killed first, the dead entities are then deleted, and the
// deferred asset passes come last, after that deletion. Callers must not use the pointer
// afterwards.
void CourseBenchDelete(tCGEntity* e)
{
    e->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    for (int i = 0; i < 3; ++i)
        PXAsset_DeferredReleasePass(nullptr, nullptr);
}

// The files a brookmoor load opens.
std::vector<std::string> CourseBenchFiles()
{
    // These five go in without a check that they exist, unlike the optional ones below, so they
    // count in the "files" figure either way.
    std::vector<std::string> files = {"Courses/brookmoor/brookmoor_info.xml",
                                      "Courses/brookmoor/brookmoor_collision.col",
                                      "Courses/brookmoor/brookmoor_holes.dat",
                                      "environments/brookmoor/objects_models.ast",
                                      "environments/brookmoor/Arbors/ArborList.txt"};
    // The rest one load opens: the light's maps, the shared materials'
    // maps, the lofts, the effects and water, the trees' wind and drawing
    // files (each once; a missing one is left out).
    for (const char* optional :
         {"Courses/brookmoor/brookmoor_models.ast", "Courses/brookmoor/brookmoor_loft_models.ast",
          "Courses/brookmoor/brookmoor_0_textures.ast", "environments/brookmoor/surface_textures.ast",
          "environments/brookmoor/objects_textures.ast", "models/lofts_models.ast", "models/lofts_textures.ast",
          "Grass/Grass_Textures.ast", "Water/water_textures.ast", "Particles/particles01_models.ast",
          "Arbor/Shaders/Arbor.fx", "environments/brookmoor/Arbors/ArborWind.ini",
          "environments/brookmoor/Arbors/oak_leaf.png",
          "environments/brookmoor/Arbors/composite_map_diffuse_billboards_ls.dds",
          "environments/brookmoor/Arbors/composite_map_normal_billboards.dds"})
        if (PXFile_Exists(optional))
            files.push_back(optional);
    // The tree files aren't known beforehand, so a tree component is built just to read their
    // names from its forest. It lives on the stack in its own block, which makes it go away before
    // the owner it was built with is deleted.
    auto* owner = new tCGEntity(tCGHash("BENCH_TREES"));
    {
        tSHArborComponent trees(owner, "brookmoor");
        // Without a forest no tree or bark files are added, and the list keeps only the fixed
        // names.
        if (const CArborForest* forest = trees.GetForest())
            for (const CArborWrapper* tree : forest->GetTrees()) {
                const std::string& path = tree->GetFileName();
                // Keeps what follows the last slash of either kind. With no slash, find_last_of
                // gives npos, and npos + 1 wraps to 0, so the whole path is kept.
                const std::string name = path.substr(path.find_last_of("/\\") + 1);
                files.push_back("environments/brookmoor/Arbors/" + name);
                // Its bark maps.
                const std::string kind = name.substr(0, name.find('.'));
                // The name up to its first dot picks the bark maps. A tree file whose name starts
                // "oak." looks for bark_oak.png, bark_oak_detail.png and bark_oak_normal.png, and
                // those that exist are added.
                for (const char* map : {"", "_detail", "_normal"}) {
                    const std::string bark = "environments/brookmoor/Arbors/bark_" + kind + map + ".png";
                    if (PXFile_Exists(bark.c_str()))
                        files.push_back(bark);
                }
            }
    }
    CourseBenchDelete(owner);
    return files;
}

// Only the construction of the entity and the spline count are timed. The entity is deleted with
// the clock paused, so every pass builds a new one and no two of them pile up.
void BM_CourseLoad(benchmark::State& state)
{
    for (auto _ : state) {
        auto* course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), CourseBenchSettings());
        benchmark::DoNotOptimize(course->GetHoleData().GetSplineCount());
        state.PauseTiming();
        CourseBenchDelete(course);
        state.ResumeTiming();
    }
}
// UseRealTime measures wall time and also adds "/real_time" to the benchmark's name. The
// PrintRatio calls in main look the result up by that full name, so the two must change together.
BENCHMARK(BM_CourseLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CourseFilesLoad(benchmark::State& state)
{
    // Collected before the loop, since finding the names builds a whole tree component, which
    // would otherwise swamp the file times.
    const std::vector<std::string> files = CourseBenchFiles();
    for (auto _ : state) {
        for (const std::string& f : files) {
            // Reset for each file, so a load that leaves it untouched can't lead to freeing the
            // previous file's buffer a second time.
            void* buffer = nullptr;
            benchmark::DoNotOptimize(PXFile_Load(f.c_str(), 0x80100000u, &buffer, 0));
            if (buffer)
                PXFile_Free(buffer);
        }
    }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_CourseFilesLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- CheckBoundaries --------------------------------------------------------

std::vector<pvector> CourseBenchPoints()
{
    std::vector<pvector> points;
    // Seeding on every call gives both boundary benchmarks the same 10,000 points. They cover
    // 200000 by 200000 units around the origin, which is 2 km a side at 100 units to the metre.
    PXRandom_SetSeed(4711);
    for (int i = 0; i < 10000; ++i)
        points.emplace_back(PXRandom_Float(200000.0f) - 100000.0f, PXRandom_Float(200000.0f) - 100000.0f, 0.0f);
    return points;
}

// brookmoor; when its hole data has no water, eight ponds of 30 m to 120 m
// across stand in.
tSHCourseEntity* CourseBenchCourse()
{
    // Made once and never deleted, so BM_CheckBoundaries and BM_PlainSampleLoop work on the same
    // curves, whichever of them runs first.
    static tSHCourseEntity* course = [] {
        auto* c = new tSHCourseEntity(tCGHash("COURSE_BOUNDS"), CourseBenchSettings());
        const tSHHoleData& holes = c->GetHoleData();
        bool water = false;
        for (int32_t i = 0; i < holes.GetSplineCount(); ++i)
            water = water || Surface_HasFlags(holes.GetSpline(i).surface, kSurfaceWater);
        // Null when no surface of that name is loaded; the course then stays without water. This
        // is why main loads the surface file before any course is built.
        const tSurface* pond = Surface_FindLoadedByName("water");
        if (!water && pond) {
            tSHHoleFile file;
            for (int i = 0; i < 8; ++i) {
                // x runs from -80000 to 60000 in steps of 20000, and the remainder scatters y: i =
                // 1 gives 37 % 11 = 4, so y = -8000, and i = 2 gives 74 % 11 = 8, so y = 24000.
                const float x = -80000.0f + 20000.0f * float(i), y = float((i * 37) % 11) * 8000.0f - 40000.0f;
                // Half sides of 1500, 2250, 3000 and 3750, then the same again. The widest pond is
                // 7500 across and the centres are 20000 apart in x, so no two overlap.
                const float half = 1500.0f + 750.0f * float(i % 4);
                file.splines.push_back(CourseTestRectangle(x - half, y - half, x + half, y + half, pond->id));
            }
            c->GetHoleData().Set(file);
        }
        return c;
    }();
    return course;
}

void BM_CheckBoundaries(benchmark::State& state)
{
    const std::vector<pvector> points = CourseBenchPoints();
    const tSHCourseEntity* course = CourseBenchCourse();
    int moved = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter reports one pass over the points rather than a sum.
        // It can be set beside the "moved" figure of the plain loop.
        moved = 0;
        for (const pvector& p : points) {
            pvector out;
            // A false result from CheckBoundaries is what counts as a moved point.
            moved += course->CheckBoundaries(p, &out) ? 0 : 1;
        }
        benchmark::DoNotOptimize(moved);
    }
    state.counters["moved"] = moved;
}
BENCHMARK(BM_CheckBoundaries)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cameras' clearing before the golfer: brookmoor's trees placed 5,000
// times over 400 x 400 m, then HideTreesNear at the middle (it first brings
// back the last call's trees and rebuilds the cull cells, then hides and
// rebuilds them again), the heading turning between calls. Goal: under 0.5 ms.
void BM_HideTreesNear(benchmark::State& state)
{
    auto* owner = new tCGEntity(tCGHash("BENCH_HIDE"));
    {
        tSHArborComponent trees(owner, "brookmoor");
        const int32_t types = int32_t(trees.GetTreeCount());
        // Besides reporting the error, this guards the i % types below, which would divide by
        // zero.
        if (types < 1) {
            state.SkipWithError("brookmoor has no trees");
            CourseBenchDelete(owner);
            return;
        }
        constexpr int32_t kPlaced = 5000;
        // The pool is sized before the first instance is added, to 5000 * 4 + 1 = 20001.
        trees.SetInstancePoolSize(kPlaced * 4 + 1);
        uint32_t seed = 12345u;
        const auto next = [&seed] {
            // A small generator of its own, with unsigned arithmetic that wraps by definition. The
            // top 24 bits divided by 2^24 give a value from 0 up to but not including 1. The first
            // call yields about 0.0204, which puts the first tree at x = (0.0204 - 0.5) * 40000,
            // about -19184.
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int32_t i = 0; i < kPlaced; ++i) {
            tSHTreePlacement p;
            // Deals the tree types out in turn, so their counts differ by one at most.
            p.tree = i % types;
            p.position[0] = (next() - 0.5f) * 40000.0f;
            p.position[1] = (next() - 0.5f) * 40000.0f;
            p.rotation = next() * 6.2831853f;
            trees.AddTreeInstance(p, nullptr, 0, nullptr, i);
        }
        // Both steps run once, after the last tree is placed and before the clock starts, so the
        // loop times only the hiding and its own rebuilds.
        trees.ExportInstanceCollision();
        trees.RebuildCullCells();
        float heading = 0.0f;
        size_t hidden = 0;
        for (auto _ : state) {
            trees.HideTreesNear(pvector(0.0f, 0.0f, 0.0f), 200.0f, 600.0f, heading);
            // Added up over all calls; kAvgIterations then divides by the passes, so the counter
            // shows the mean number hidden per call.
            hidden += trees.GetHiddenCount();
            heading += 0.1f;
        }
        state.counters["hidden"] = benchmark::Counter(double(hidden), benchmark::Counter::kAvgIterations);
    }
    CourseBenchDelete(owner);
}
BENCHMARK(BM_HideTreesNear)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Per point and water area: the nearest of the curve's chords between its
// kNearestSamples + 1 samples and an odd-crossing test over the same chords.
void BM_PlainSampleLoop(benchmark::State& state)
{
    const std::vector<pvector> points = CourseBenchPoints();
    const tSHHoleData& holes = CourseBenchCourse()->GetHoleData();
    std::vector<std::vector<pvector2>> curves;
    for (int32_t i = 0; i < holes.GetSplineCount(); ++i) {
        const tSHSpline& s = holes.GetSpline(i);
        // Only water areas are tested, and a spline without segments has no curve to sample.
        if (!Surface_HasFlags(s.surface, kSurfaceWater) || s.SegmentCount() == 0)
            continue;
        std::vector<pvector2> samples;
        // The bound is inclusive, so fractions run from 0 to 1 with both ends present:
        // kNearestSamples + 1 points make kNearestSamples chords. The sampling happens before the
        // timed loop.
        for (int32_t k = 0; k <= tSHSpline::kNearestSamples; ++k) {
            const pvector p = s.EvaluateAtFraction(float(k) / float(tSHSpline::kNearestSamples));
            samples.emplace_back(p.x, p.y);
        }
        curves.push_back(std::move(samples));
    }
    int moved = 0;
    for (auto _ : state) {
        moved = 0;
        for (const pvector& p : points) {
            for (const std::vector<pvector2>& c : curves) {
                // Holds a squared distance. The start value is the square of 100000, far above the
                // limit tested below, so it can't count as near by itself.
                float best = 1e10f;
                bool inside = false;
                for (size_t k = 1; k < c.size(); ++k) {
                    const pvector2 a = c[k - 1], b = c[k];
                    const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
                    // Projects the point onto the chord and clamps to its ends; a chord of no
                    // length uses its start. For a = (0, 0), b = (100, 0) and p = (150, 40), t is
                    // 1.5, clamped to 1, and the squared distance is 50 * 50 + 40 * 40 = 4100.
                    float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
                    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                    const float ex = a.x + dx * t - p.x, ey = a.y + dy * t - p.y;
                    best = std::fmin(best, ex * ex + ey * ey);
                    // Level chords are skipped, which also avoids dividing by zero. Others flip
                    // the flag when they cross the point's y at or left of it: for (5, 5) in a
                    // square from 0 to 10, only the side at x = 0 counts, so the point is inside.
                    if (dy != 0.0f) {
                        const float d = (p.y - a.y) / dy;
                        if (d >= 0.0f && d <= 1.0f && a.x + dx * d <= p.x)
                            inside = !inside;
                    }
                }
                // Compared as squares to save a root: 4100 is below 22500, so a point that close
                // counts even outside the water. The break keeps a point near several areas from
                // counting more than once.
                if (inside || best < 150.0f * 150.0f) {
                    ++moved;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(moved);
    }
    state.counters["moved"] = moved;
}
BENCHMARK(BM_PlainSampleLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load's stages on their own, once each (the first of them cold).
void CourseBenchStages()
{
    using tClock = std::chrono::steady_clock;
    // Milliseconds from the given start until now. The start is taken anew before each stage, so
    // printing and deleting don't leak into the next figure.
    const auto ms = [](tClock::time_point a) {
        return std::chrono::duration<double, std::milli>(tClock::now() - a).count();
    };
    auto t = tClock::now();
    // Has to be the first course built in the process, or the figure isn't a cold one. The stages
    // after it read files this load has already opened, so their times don't add up to it.
    auto* cold = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), CourseBenchSettings());
    std::printf("course load, cold: %.2f ms\n", ms(t));
    CourseBenchDelete(cold);
    t = tClock::now();
    tCourseInfo info;
    info.Load("Courses/brookmoor/brookmoor_info.xml");
    std::printf("  description: %.2f ms\n", ms(t));
    t = tClock::now();
    tCollisionData mesh;
    mesh.Load("Courses/brookmoor/brookmoor_collision.col");
    std::printf("  collision: %.2f ms\n", ms(t));
    t = tClock::now();
    tSHHoleData holes;
    holes.Load("Courses/brookmoor/brookmoor_holes.dat");
    std::printf("  hole data: %.2f ms\n", ms(t));
    t = tClock::now();
    // Creating the owner falls inside the timed stretch. The time is printed within the block,
    // before the component is destroyed, so its teardown isn't included.
    auto* owner = new tCGEntity(tCGHash("BENCH_TREES"));
    {
        tSHArborComponent trees(owner, "brookmoor");
        std::printf("  tree list and trees: %.2f ms\n", ms(t));
    }
    CourseBenchDelete(owner);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    demo_models::MountData();
    demo_models::RegisterTypes();
    Surface_Load("Data/Surfaces_dry.xml");
    int result = 0;
    {
        // The device is opened after the data, types and surfaces are in place, and its block
        // spans the stages and all benchmarks, since each of them that builds a course or trees
        // needs it.
        demo_models::tNullDevice device;
        CourseBenchStages();
        tRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // These strings must equal the registered names, "/real_time" included; the last argument
        // is the goal for the ratio.
        PrintRatio(reporter, "brookmoor load", "against loading its files", "BM_CourseLoad/real_time",
                   "BM_CourseFilesLoad/real_time", "3");
        PrintRatio(reporter, "CheckBoundaries", "10,000 points against a plain sample loop",
                   "BM_CheckBoundaries/real_time", "BM_PlainSampleLoop/real_time", "1.5");
    }
    benchmark::Shutdown();
    return result;
}
