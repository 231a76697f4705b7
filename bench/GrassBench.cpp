// The grass patch on the null device over brookmoor's ground, by hole 1's
// fairway: a one-cell move (32 ground queries and both strip meshes
// rewritten) and a full rebuild (1,024 queries), each against a plain loop
// of the same ground queries and the same vertex writes into a buffer.

#include "DemoModels.h"
#include "NullDevice.h"

#include "BenchCourse.h"
#include "BenchRatio.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCShader.h"
#include "PXAsset.h"
#include "Shared/Components/SHGrassComponent.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using tGrass = tSHGrassComponent;

// One patch shared by the benchmarks. The grass is built on the owner entity, and main releases it
// by hand before the null device goes away.
struct tGrassBench {
    tCGEntity* owner = nullptr;
    std::unique_ptr<tGrass> grass;
    pvector at;
};

tGrassBench& GrassBench()
{
    // Built on first use, which main arranges to fall inside the null device's lifetime.
    static tGrassBench bench = [] {
        tGrassBench b;
        b.owner = new tCGEntity(tCGHash("GRASS_BENCH"));
        b.owner->AddComponent(new tCGComponentAssetHolder(b.owner));
        b.grass = std::make_unique<tGrass>(b.owner);
        const tBenchCourse& course = BenchCourse_Get<tBenchCourse>();
        const tCourseInfo::tHole* hole = course.info.FindHole(1);
        b.at = hole ? hole->GetShot(0) : pvector();
        return b;
    }();
    return bench;
}

// A plain pass over the same work: `count` ground queries along the patch's
// rows and both meshes' vertices written.
void GrassPlainPass(const tCollisionData& ground, const pvector& at, int32_t count, std::vector<float>* vertices)
{
    // Starts near the largest float so that the first valid ground height replaces it. The result
    // goes into the vertices, which ties the queries to the writes.
    float lowest = 3.4e38f;
    for (int32_t i = 0; i < count; ++i) {
        // Walks a 32-wide grid centred on the patch: i = 0 gives cell (-16, -16), i = 33 gives
        // (-15, -15) and i = 1023 gives (15, 15). A count of 32 therefore covers just the first
        // row.
        pvector p(at.x + float(i % 32 - 16) * tGrass::kCellSize, at.y + float(i / 32 - 16) * tGrass::kCellSize, 0.0f),
            plane;
        // The point is passed by address and its z read afterwards, so the query's height comes
        // back in p itself.
        const int32_t id = ground.GetGroundInfo(&p, &plane, 1);
        if (Surface_IsValid(id) && p.z < lowest)
            lowest = p.z;
    }
    // v runs on through both meshes without being reset, so the buffer must hold 2 x kVertexCount
    // x kVertexFloats floats.
    float* v = vertices->data();
    for (int32_t mesh = 0; mesh < 2; ++mesh)
        for (int32_t i = 0; i < tGrass::kVertexCount; ++i, v += tGrass::kVertexFloats) {
            // Low five bits are the column and the rest the row: vertex 33 lies one cell along x
            // and one along y.
            const float x = float(i & 31) * tGrass::kCellSize, y = float(i >> 5) * tGrass::kCellSize;
            v[0] = x, v[1] = y, v[2] = lowest, v[3] = x * 0.01f, v[4] = 0.96f, v[5] = lowest, v[6] = 0.0f;
        }
    benchmark::DoNotOptimize(vertices->data());
}

// Moves the patch back and forth by `cells` cells each iteration.
void GrassBenchMoves(benchmark::State& state, int32_t cells)
{
    tGrassBench& b = GrassBench();
    const tCollisionData& ground = BenchCourse_Get<tBenchCourse>().mesh;
    // Places the patch at its base before timing, so the first timed move starts from a known
    // position.
    b.grass->Rebuild(ground, b.at);
    int32_t step = 0;
    for (auto _ : state) {
        // Flips between 1 and 0, so the patch steps out and back and each iteration moves it by
        // the same distance.
        step ^= 1;
        b.grass->Rebuild(ground, b.at + pvector(float(step * cells) * tGrass::kCellSize, 0.0f, 0.0f));
        benchmark::DoNotOptimize(b.grass->GetMeasuredCount());
    }
}

void BM_GrassOneCellMove(benchmark::State& state) { GrassBenchMoves(state, 1); }
BENCHMARK(BM_GrassOneCellMove)->UseRealTime();

void BM_GrassPlainOneCell(benchmark::State& state)
{
    const tCollisionData& ground = BenchCourse_Get<tBenchCourse>().mesh;
    const pvector at = GrassBench().at;
    // Allocated once outside the loop, so the timing holds queries and writes but no allocation.
    std::vector<float> vertices(size_t(2 * tGrass::kVertexCount * tGrass::kVertexFloats));
    for (auto _ : state)
        GrassPlainPass(ground, at, 32, &vertices);
}
BENCHMARK(BM_GrassPlainOneCell)->UseRealTime();

// Forty cells is more than the patch's 32 across, so the old and new positions share no points and
// all 1,024 must be measured again.
void BM_GrassFullRebuild(benchmark::State& state) { GrassBenchMoves(state, 40); }
BENCHMARK(BM_GrassFullRebuild)->UseRealTime();

// 1,024 queries are the full 32 x 32 grid, matching the rebuild's count.
void BM_GrassPlainFull(benchmark::State& state)
{
    const tCollisionData& ground = BenchCourse_Get<tBenchCourse>().mesh;
    const pvector at = GrassBench().at;
    std::vector<float> vertices(size_t(2 * tGrass::kVertexCount * tGrass::kVertexFloats));
    for (auto _ : state)
        GrassPlainPass(ground, at, 1024, &vertices);
}
BENCHMARK(BM_GrassPlainFull)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    demo_models::MountData();
    demo_models::RegisterTypes();
    PCShader_RegisterType();
    PCMaterial_RegisterType();
    // Compares what is registered under the bitmap code first, so the PC type is added only when
    // another type, or none, is found there.
    if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
        PXAssetPool_RegisterType(PCBitmap_GetType());
    int result = 0;
    {
        // The device lives in this inner block, so it is destroyed before the benchmark library
        // shuts down.
        demo_models::tNullDevice device;
        tRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        PrintRatio(reporter, "grass patch", "one-cell move against a plain loop", "BM_GrassOneCellMove/real_time",
                   "BM_GrassPlainOneCell/real_time", "1.3");
        PrintRatio(reporter, "grass patch", "full rebuild against a plain loop", "BM_GrassFullRebuild/real_time",
                   "BM_GrassPlainFull/real_time", "1.3");
        // The patch sits in a function static that would otherwise last until the program exits,
        // after the device has gone. Releasing it here keeps its meshes from outliving the device.
        GrassBench().grass.reset();
    }
    benchmark::Shutdown();
    return result;
}
