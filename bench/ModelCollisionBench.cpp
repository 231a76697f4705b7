// Swept-sphere queries on 10,000 segments around a golfer-sized model (six
// lumpy limbs, about 3,000 triangles) and a flagstick with its flag, half of
// them starting inside the model's bounds, through the box trees against a
// loop over every triangle and edge; the answers are compared first. Then
// the finish of a 20,000-triangle model with edge lists.

#include "PXAssetGroup.h"
#include "PXLib/PXModel/CollisionShapes.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace collision_test;
using model_test::tTestModel;

// Builds three procedural models once, sweeps the same random paths through the trees and through
// the exhaustive query, and times both. Models() owns the shapes, models and paths, and main calls
// it first so that construction stays out of the timings. SweepAll serves both the comparison and
// the timed loops, with its template flag choosing the query. The exit code of a finished run
// depends on the compared answers, not on the speed reached.
constexpr uint32_t kFlags = tPXModel::kCollisionLoad | tPXModel::kCollisionEdges;
constexpr float kBall = 2.055f;
constexpr int kSegments = 10000;

// The shape comes in by value, so the caller's points stay as they were and the index list is
// carried over unchanged. Scaling comes before the move: with rx 5 and x 26, a point at x = 1 ends
// at 31.
tShape Scaled(tShape s, float rx, float ry, float rz, float x, float y, float z)
{
    for (tPoint& p : s.points)
        p = {p[0] * rx + x, p[1] * ry + y, p[2] * rz + z};
    return s;
}

// An open tube of `sides` x `rings` quads along z, wound outwards.
tShape Tube(float radius, float z0, float z1, int sides, int rings)
{
    tShape s;
    // There is one more row of points than rings of quads, while the seam column is not doubled:
    // 12 sides and 23 rings give 288 points and 552 triangles.
    for (int k = 0; k <= rings; ++k)
        for (int j = 0; j < sides; ++j) {
            const float a = 6.2831853f * float(j) / float(sides);
            s.points.push_back({radius * std::cos(a), radius * std::sin(a), z0 + (z1 - z0) * float(k) / float(rings)});
        }
    for (int k = 0; k < rings; ++k)
        for (int j = 0; j < sides; ++j) {
            // The remainder joins the last side to the first: with 12 sides, j = 11 takes its
            // neighbour from column 0 of the same row.
            const int p0 = k * sides + j, p1 = k * sides + (j + 1) % sides, p2 = p0 + sides, p3 = p1 + sides;
            for (int i : {p0, p1, p2, p1, p3, p2})
                s.list.push_back(i);
        }
    return s;
}

// A flag of w x h quads in the plane y = 0, both sides.
tShape Flag(float x0, float x1, float z0, float z1, int w, int h)
{
    tShape s;
    for (int k = 0; k <= h; ++k)
        for (int j = 0; j <= w; ++j)
            s.points.push_back({x0 + (x1 - x0) * float(j) / float(w), 0.0f, z0 + (z1 - z0) * float(k) / float(h)});
    for (int k = 0; k < h; ++k)
        for (int j = 0; j < w; ++j) {
            // Rows are w + 1 points apart because a flag, unlike the tube, has its own points at
            // both ends of a row.
            const int p0 = k * (w + 1) + j, p1 = p0 + 1, p2 = p0 + w + 1, p3 = p2 + 1;
            // The last six indices repeat the first two triangles with two corners exchanged,
            // which turns them to face the other way. A 10 x 6 flag so has 60 quads and 240
            // triangles on 77 points.
            for (int i : {p0, p1, p2, p1, p3, p2, p0, p2, p1, p1, p2, p3})
                s.list.push_back(i);
        }
    return s;
}

struct tModels {
    // The models' vertex positions: they live as long as the models.
    std::vector<tShape> golferParts, flagParts, bigParts;
    tTestModel* golfer = nullptr;
    tTestModel* flagstick = nullptr;
    tTestModel* bigModel = nullptr;
    std::vector<std::pair<pvector, pvector>> golferPaths, flagPaths;
    // Index 0 is the golfer, 1 the flagstick and 2 the big model; the order of the array in
    // Models() must match, since main and the edge-list benchmark use these numbers directly.
    int triangles[3] = {}, edges[3] = {};
};

// Finish receives pointers to the elements of parts, so that vector must stay in place, which is
// why callers pass the vectors held by tModels. A failed lookup or finish gives null. The cast
// relies on tTestModel having been registered for the model code first.
tTestModel* MakeModel(const char* name, const std::vector<tShape>& parts, float half)
{
    auto* m = static_cast<tTestModel*>(PXAssetPool_GetAsset(name, kPXModel_Code, true));
    std::vector<const tShape*> shapes;
    for (const tShape& s : parts)
        shapes.push_back(&s);
    return m && Finish(m, kFlags, shapes, half) ? m : nullptr;
}

// Half the segments start inside the bounds box, half lie wholly outside it.
std::vector<std::pair<pvector, pvector>> Paths(float half, unsigned seed)
{
    // The fixed seed gives a program the same paths on each run, and both queries work on the one
    // stored list.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> inside(-half, half), around(-3 * half, 3 * half), unit(-1, 1),
        length(5, 60);
    std::vector<std::pair<pvector, pvector>> out;
    while (int(out.size()) < kSegments) {
        // Parity follows the accepted count, not the attempts, so a rejected candidate is retried
        // for the same half and each half ends with exactly 5,000 segments.
        const bool in = out.size() % 2 == 0;
        const pvector a = in ? pvector(inside(random), inside(random), inside(random))
                             : pvector(around(random), around(random), around(random));
        pvector d(unit(random), unit(random), unit(random));
        // A direction this short would be divided by a length close to zero below, so another is
        // drawn.
        if (d.LengthSq() < 1e-4f)
            continue;
        d = d * (length(random) / d.Length());
        // The farthest a start can be from the box and still matter: the longest segment is 60 and
        // the ball adds its radius. For half = 95 this is 157.055, and a start beyond it on a
        // single axis is enough to keep the segment clear.
        const float reach = half + 60 + kBall;
        if (!in && std::fabs(a.x) < reach && std::fabs(a.y) < reach && std::fabs(a.z) < reach)
            continue;
        out.push_back({a, a + d});
    }
    return out;
}

// Counts LOD 0 alone and resets *edges itself. Each of its meshes must already have collision
// data, as the pointers are not tested.
int CountFeatures(tPXModel* m, int* edges)
{
    int t = 0;
    *edges = 0;
    for (int32_t i = 0; i < m->GetLOD(0)->meshCount; ++i) {
        t += m->GetLOD(0)->meshes[i]->collision->GetTriangleCount();
        *edges += m->GetLOD(0)->meshes[i]->collision->GetEdgeCount();
    }
    return t;
}

tModels& Models()
{
    // Built on the first call and never deleted, so the vertex positions stay valid until the
    // program ends. The type and the current asset group have to be in place before MakeModel asks
    // for an asset.
    static tModels* models = [] {
        PXThread_RecordMainThread();
        tTestModel::Type();
        PXAssetPool_CreateGroup("//collisionbench", true);
        PXAssetPool_EnterGroup("//collisionbench");
        auto* m = new tModels;
        // Golfer, 180 cm, centred on the origin.
        m->golferParts = {Scaled(Lumpy(16, 1), 20, 12, 30, 0, 0, 25), Scaled(Lumpy(12, 1), 10, 10, 12, 0, 0, 75),
                          Scaled(Lumpy(12, 1), 5, 5, 30, 26, 0, 30), Scaled(Lumpy(12, 1), 5, 5, 30, -26, 0, 30),
                          Scaled(Lumpy(12, 1), 8, 8, 40, 10, 0, -45), Scaled(Lumpy(12, 1), 8, 8, 40, -10, 0, -45)};
        m->golfer = MakeModel("golfer", m->golferParts, 95);
        // Flagstick, 230 cm, with a 50 x 35 cm flag.
        m->flagParts = {Tube(1.2f, -115, 115, 12, 23), Flag(1.2f, 51.2f, 80, 115, 10, 6)};
        m->flagstick = MakeModel("flagstick", m->flagParts, 120);
        m->bigParts = {Lumpy(71, 100)};
        m->bigModel = MakeModel("big", m->bigParts, 130);
        // Stops here because the path, count and benchmark code uses all three pointers without a
        // test.
        if (!m->golfer || !m->flagstick || !m->bigModel) {
            std::fprintf(stderr, "model collision bench: the models were not built\n");
            std::exit(1);
        }
        m->golferPaths = Paths(95, 1);
        m->flagPaths = Paths(120, 2);
        tTestModel* all[] = {m->golfer, m->flagstick, m->bigModel};
        for (int i = 0; i < 3; ++i)
            m->triangles[i] = CountFeatures(all[i], &m->edges[i]);
        return m;
    }();
    return *models;
}

// Sweeps every path with a fresh record; returns the contacts.
template <bool kTrees>
int SweepAll(tPXModel* m, const std::vector<std::pair<pvector, pvector>>& paths,
             std::vector<tPXModel::tCollisionHit>* out)
{
    int contacts = 0;
    for (const auto& [a, b] : paths) {
        tPXModel::tCollisionHit hit;
        hit.Reset();
        const bool touched = kTrees ? m->SweepSphere(a, b, &hit, kBall) : PXModel_SweepSphereAll(m, a, b, &hit, kBall);
        contacts += touched;
        // The timed runs pass null, which keeps the growth of the vector out of the measurement.
        if (out)
            out->push_back(hit);
    }
    return contacts;
}

template <bool kTrees>
void BM_SweepGolfer(benchmark::State& state)
{
    tModels& m = Models();
    for (auto _ : state)
        benchmark::DoNotOptimize(SweepAll<kTrees>(m.golfer, m.golferPaths, nullptr));
    // One iteration is a full pass over the paths, so it counts as 10,000 items and the reported
    // rate is per sweep.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}

template <bool kTrees>
void BM_SweepFlagstick(benchmark::State& state)
{
    tModels& m = Models();
    for (auto _ : state)
        benchmark::DoNotOptimize(SweepAll<kTrees>(m.flagstick, m.flagPaths, nullptr));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}

// The finish with edge lists: the edge hash, then the box trees.
void BM_EdgeListBuild20000(benchmark::State& state)
{
    // Fetched before the loop so that a first call would build the models outside the timing.
    tModels& m = Models();
    for (auto _ : state)
        m.bigModel->BuildCollision();
    state.counters["triangles"] = m.triangles[2];
    state.counters["edges"] = m.edges[2];
}

// UseRealTime adds "/real_time" to the reported name, and the keys main looks up have to include
// it.
BENCHMARK(BM_SweepGolfer<true>)->Name("BM_SweepGolfer/tree")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SweepGolfer<false>)->Name("BM_SweepGolfer/every")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SweepFlagstick<true>)->Name("BM_SweepFlagstick/tree")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SweepFlagstick<false>)->Name("BM_SweepFlagstick/every")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeListBuild20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The trees must give the answers of the loop over every feature.
int Mismatches(tPXModel* model, const std::vector<std::pair<pvector, pvector>>& paths, int* contacts)
{
    std::vector<tPXModel::tCollisionHit> a, b;
    *contacts = SweepAll<true>(model, paths, &a);
    SweepAll<false>(model, paths, &b);
    int wrong = 0;
    // Entries pair up by index because both passes take the paths in the same order. Floats are
    // compared exactly, so the trees must return the very same distance and point; a segment
    // counts once however many fields differ.
    for (size_t i = 0; i < a.size(); ++i)
        wrong += a[i].feature != b[i].feature || a[i].distance != b[i].distance || a[i].point.x != b[i].point.x ||
                 a[i].point.y != b[i].point.y || a[i].point.z != b[i].point.z;
    return wrong;
}

void Ratio(const tRatioReporter& r, const char* label, const char* tree, const char* every)
{
    const auto x = r.times.find(tree), y = r.times.find(every);
    // A benchmark left out by a command-line filter has no entry, and then no line is printed.
    if (x != r.times.end() && y != r.times.end() && x->second > 0)
        std::printf("%s: %.0f sweeps/s through the trees, %.0f over every feature: %.2fx (goal >= 3x)\n", label,
                    kSegments / x->second * 1e3, kSegments / y->second * 1e3, y->second / x->second);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tModels& m = Models();
    // Overwritten by each comparison, so the golfer's line must be printed before the flagstick is
    // checked.
    int contacts = 0;
    const int golferWrong = Mismatches(m.golfer, m.golferPaths, &contacts);
    std::printf("golfer: %d triangles, %d edges; %d of %d segments touch; %d answers differ\n", m.triangles[0],
                m.edges[0], contacts, kSegments, golferWrong);
    const int flagWrong = Mismatches(m.flagstick, m.flagPaths, &contacts);
    std::printf("flagstick: %d triangles, %d edges; %d of %d segments touch; %d answers differ\n", m.triangles[1],
                m.edges[1], contacts, kSegments, flagWrong);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Ratio(reporter, "golfer", "BM_SweepGolfer/tree/real_time", "BM_SweepGolfer/every/real_time");
    Ratio(reporter, "flagstick", "BM_SweepFlagstick/tree/real_time", "BM_SweepFlagstick/every/real_time");
    benchmark::Shutdown();
    return golferWrong + flagWrong == 0 ? 0 : 1;
}
