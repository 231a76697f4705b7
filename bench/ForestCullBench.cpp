// The cull engine on the null device: one view per frame (SetCamera, Cull,
// levels of detail and billboard buffers) for 10,000 seeded instances of the
// five demo trees along a camera path, against a brute force that tests,
// grades and stages every tree each frame. Also the same path with the
// camera jumping every frame, so every far cell is refilled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Arbor/CommonSource/ArborCullEngine.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "ForestBenchDevice.h"
#include "BenchRatio.h"
#include "tests/Arbor/CommonSource/ArbForestScene.h"

namespace {

using namespace plat::d3d;

struct CullBenchForest {
    CullBenchForest()
    {
        CArbGeometryBuffer::SetEffectsEnabled(true);
        const char* const names[5] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};
        int image = 0;
        for (int i = 0; i < 5; ++i) {
            trees.push_back(std::make_unique<CArborWrapper>());
            trees.back()->LoadTree((std::string("Trees\\") + names[i] + ".atr").c_str(), 4, 1, -1.0f, -1.0f);
            trees.back()->SetForestIndex(i);
            trees.back()->InitGraphics(image);
            image += std::max(trees.back()->GetDrawData().m_nNum360Images, 0);
        }
        engine.Init(arbscene::kGridSide, arbscene::kGridSide, 5, arbscene::kGridCells, arbscene::kGridCells);
        engine.SetLodDistances(arbscene::kLodStart, arbscene::kLodEnd);
        instances.resize(10000);
        const std::vector<arbscene::Placement> forest = arbscene::SeededForest(10000, 5, 2024);
        for (size_t i = 0; i < forest.size(); ++i) {
            CArborInstance& in = instances[i];
            in.SetTree(trees[size_t(forest[i].tree)].get());
            in.SetScale(forest[i].scale);
            in.SetPosition(forest[i].position);
            in.SetRotation(forest[i].angle);
            engine.AddInstance(&in);
        }
        engine.UpdateCull();
        path = arbscene::CameraPath(200);
        staging.resize(instances.size() * 384);
        everything.SetStride(64);
        everything.SetMaxCoordSize(4);
        everything.SetTexCoordOffset(0, 4, 16);
        everything.SetTexCoordOffset(1, 4, 32);
        everything.SetTexCoordOffset(2, 4, 48);
        everything.SetNumVertices(int(instances.size()) * 6);
    }

    void View(const arbscene::Frame& f)
    {
        engine.SetProjection(f.aspect, f.fieldOfView, arbscene::kNear, arbscene::kFar);
        engine.SetLodPosition(f.position);
        engine.SetCamera(f.position, f.view, f.projection);
        engine.Cull();
    }

    // Every tree tested against the view, graded and, as a billboard, staged
    // and uploaded, with no grid.
    void BruteForce(const arbscene::Frame& f)
    {
        engine.SetProjection(f.aspect, f.fieldOfView, arbscene::kNear, arbscene::kFar);
        engine.SetCamera(f.position, f.view, f.projection);
        int billboards = 0;
        for (CArborInstance& in : instances) {
            const float* p = in.GetPosition();
            const float centre[3] = {p[0], p[1], in.GetBoxCentreHeight()};
            in.SetCulled(engine.SphereOutside(centre, in.GetTree()->GetCullingRadius() * in.GetScale()));
            if (in.IsCulled())
                continue;
            const float dx = p[0] - f.position[0], dy = p[1] - f.position[1], dz = p[2] - f.position[2];
            in.SetLod(engine.LodAtDistance(ArbFastSqrt(dx * dx + dy * dy + dz * dz)));
            if (!in.GetBillboardActive())
                continue;
            in.GetTree()->FillBillboardVertices(p, in.GetRotation(), in.GetLod() <= 0.0f ? 1.0f : in.GetBillboardFade(),
                                                in.GetScale(), 0.0f, 0.0f);
            std::memcpy(&staging[size_t(billboards++) * 384], in.GetTree()->GetBillboardVertices(), 384);
        }
        everything.SetVertices(staging.data(), billboards * 6, 0);
    }

    ForestBenchDevice device;
    std::vector<std::unique_ptr<CArborWrapper>> trees;
    std::vector<CArborInstance> instances;
    CArborCullEngine engine;
    std::vector<arbscene::Frame> path;
    std::vector<uint8_t> staging;
    CArbInterleavedBuffer everything;
};

CullBenchForest& Forest()
{
    static CullBenchForest forest;
    return forest;
}

std::vector<double>& FrameTimes(const std::string& name)
{
    static std::map<std::string, std::vector<double>> times;
    return times[name];
}

// One frame per iteration; `stride` walks the path (101 jumps every frame).
template <class F>
void CullBenchRun(benchmark::State& state, const char* name, size_t stride, F view)
{
    CullBenchForest& forest = Forest();
    std::vector<double>& times = FrameTimes(name);
    times.clear();
    size_t frame = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view(forest, forest.path[frame]);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        frame = (frame + stride) % forest.path.size();
    }
}

void BM_CullEngineView(benchmark::State& state)
{
    CullBenchRun(state, "view", 1, [](CullBenchForest& f, const arbscene::Frame& frame) { f.View(frame); });
}
BENCHMARK(BM_CullEngineView)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

void BM_CullEngineViewJumping(benchmark::State& state)
{
    CullBenchRun(state, "jumping", 101, [](CullBenchForest& f, const arbscene::Frame& frame) { f.View(frame); });
}
BENCHMARK(BM_CullEngineViewJumping)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

void BM_CullBruteForce(benchmark::State& state)
{
    CullBenchRun(state, "brute", 1, [](CullBenchForest& f, const arbscene::Frame& frame) { f.BruteForce(frame); });
}
BENCHMARK(BM_CullBruteForce)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

double CullBenchMedian(const char* name)
{
    std::vector<double> t = FrameTimes(name);
    if (t.empty())
        return 0.0;
    std::nth_element(t.begin(), t.begin() + long(t.size() / 2), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double view = CullBenchMedian("view"), jumping = CullBenchMedian("jumping"), brute = CullBenchMedian("brute");
    if (view > 0.0)
        std::printf("forest_cull: median frame %.3f ms (goal < 1 ms), camera jumping every frame %.3f ms\n", view, jumping);
    if (view > 0.0 && brute > 0.0)
        std::printf("forest_cull: median frame / brute force %.2fx (goal <= 0.5)\n", view / brute);
    benchmark::Shutdown();
    return 0;
}
