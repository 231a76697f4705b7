// The forest layer on the null device: building the shared buffers from the
// five demo trees against the tree runtime alone, the effect's commit of one
// changed float4 against the register write it comes down to, and a forest
// frame of 10,000 seeded trees in the main view through the tree effect
// against the same frame without vertex shaders, and against replaying that
// frame's device calls alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Arbor/CommonSource/ArbEffect.h"
#include "Arbor/CommonSource/ArbImmediateMode.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "BenchData.h"
#include "ForestBenchDevice.h"
#include "BenchRatio.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "tests/Arbor/CommonSource/ArbForestScene.h"

namespace {

using namespace plat::d3d;

const char* const kForestTrees[5] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};

ForestBenchDevice& Bench()
{
    static ForestBenchDevice bench;
    return bench;
}

std::string ForestTreePath(const char* name)
{
    return std::string("Trees\\") + name + ".atr";
}

// The runtime alone: each file read through the engine's files, loaded and computed.
void BM_TreesComputedAlone(benchmark::State& state)
{
    Bench();
    for (auto _ : state)
        for (const char* name : kForestTrees) {
            void* data = nullptr;
            const uint64_t size = PXFile_Load(ForestTreePath(name).c_str(), 0x80000000u, &data, 0);
            CArborRT tree;
            tree.LoadTree(data, size_t(size));
            tree.Compute(nullptr, 1, true);
            PXFile_Free(data);
        }
}
// Both builds warm up first and run a second at least, so neither figure rests
// on one cold iteration.
BENCHMARK(BM_TreesComputedAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3)->MinTime(1.0);

// Wrappers: loaded, computed, staged into the four shared buffers and finished.
void BM_ForestBuffersBuilt(benchmark::State& state)
{
    Bench();
    CArbGeometryBuffer::SetEffectsEnabled(true);
    const SArbWindCounts wind{4, 8};
    for (auto _ : state) {
        std::vector<std::unique_ptr<CArborWrapper>> trees;
        for (const char* name : kForestTrees) {
            trees.push_back(std::make_unique<CArborWrapper>());
            trees.back()->LoadTree(ForestTreePath(name).c_str(), 4, 1, -1.0f, -1.0f);
        }
        CArbTightlyPackedBuffer branches, fronds, cards, meshes;
        for (auto& t : trees)
            t->SetupBranchGeometry(branches, wind);
        branches.FinishVertices();
        branches.FinishIndices(2);
        for (auto& t : trees)
            t->SetupFrondGeometry(fronds, wind);
        fronds.FinishVertices();
        fronds.FinishIndices(2);
        for (auto& t : trees)
            t->SetupLeafGeometry(cards, wind);
        cards.FinishVertices();
        for (auto& t : trees)
            t->SetupLeafMeshGeometry(meshes, wind);
        meshes.FinishVertices();
        meshes.FinishIndices(2);
        benchmark::DoNotOptimize(branches.GetVertexBuffer());
    }
}
BENCHMARK(BM_ForestBuffersBuilt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3)->MinTime(1.0);

const char* const kCommitEffect = R"(
float4 g_vColour;
float4x4 g_mModelViewProj;
float4 g_avLeafAngles[8];
float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_mModelViewProj) + g_avLeafAngles[3]; }
float4 PS() : COLOR0 { return g_vColour; }
technique T { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

void BM_CommitOneFloat4(benchmark::State& state)
{
    Device* device = Bench().device;
    ID3DXEffect* effect = nullptr;
    D3DXCreateEffect(device, kCommitEffect, uint32_t(std::char_traits<char>::length(kCommitEffect)), nullptr, nullptr,
                     0, nullptr, &effect, nullptr);
    if (!effect) {
        state.SkipWithError("the effect did not compile");
        return;
    }
    const D3DXHANDLE colour = effect->GetParameterByName(nullptr, "g_vColour");
    uint32_t passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    D3DXVECTOR4 v{0, 0, 0, 1};
    for (auto _ : state) {
        v.x += 1.0f;
        effect->SetVector(colour, &v);
        effect->CommitChanges();
    }
    effect->EndPass();
    effect->End();
    effect->Release();
}
BENCHMARK(BM_CommitOneFloat4)->UseRealTime();

void BM_SetConstantF(benchmark::State& state)
{
    Device* device = Bench().device;
    float v[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        v[0] += 1.0f;
        device->SetPixelShaderConstantF(0, v, 1);
    }
}
BENCHMARK(BM_SetConstantF)->UseRealTime();

// 10,000 seeded instances of the five demo trees in the main view, set up
// for the tree effect or for drawing without vertex shaders (world matrices
// and leaf centres built at placement, as the tree component does).
struct FrameBenchForest {
    explicit FrameBenchForest(bool effects)
    {
        Device* device = Bench().device;
        CArbImmediateMode::InitImmediateMode(device, 0, !effects);
        forest = std::make_unique<CArborForest>();
        for (const char* name : kForestTrees) {
            auto* tree = new CArborWrapper;
            tree->LoadTree(ForestTreePath(name).c_str(), 4, 1, -1.0f, -1.0f);
            forest->AddTree(tree);
        }
        forest->GetWind().SetQuantities(4, 8);
        forest->InitGraphics("Trees\\");
        for (int v = 0; v < CArborForest::kViews; ++v) {
            CArborCullEngine& engine = forest->GetCullEngine(v);
            engine.Init(arbscene::kGridSide, arbscene::kGridSide, 5, arbscene::kGridCells, arbscene::kGridCells);
            engine.SetLodDistances(arbscene::kLodStart, arbscene::kLodEnd);
        }
        const std::vector<arbscene::Placement> placed = arbscene::SeededForest(10000, 5, 2024);
        instances.resize(placed.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            CArborInstance& in = instances[i];
            CArborWrapper* tree = forest->GetTrees()[size_t(placed[i].tree)];
            in.SetTree(tree);
            in.SetSlotOwner(tree);
            in.m_uiGeometryMask = 0x0F;
            in.SetScale(placed[i].scale);
            in.SetPosition(placed[i].position);
            in.SetRotation(placed[i].angle);
            if (!effects) {
                in.UpdateTransform();
                in.ComputeLeafPositions(tree, false);
            }
            forest->GetCullEngine(0).AddInstance(&in);
        }
        forest->GetCullEngine(0).UpdateCull();
        forest->SetViewIndex(0);
        path = arbscene::CameraPath(200);
    }
    ~FrameBenchForest()
    {
        for (CArborInstance& in : instances) {
            forest->GetCullEngine(0).RemoveInstance(&in);
            in.ReleaseLeafPositions();
        }
        forest.reset();
        CArbImmediateMode::InitImmediateMode(nullptr, 0, false);
    }
    void Frame(size_t k)
    {
        const arbscene::Frame& f = path[k % path.size()];
        forest->SetProjection(f.aspect, f.fieldOfView, arbscene::kNear, arbscene::kFar);
        forest->SetLodPosition(f.position);
        forest->UpdateView(f.position, f.projection, f.view, f.projection, f.view, false, nullptr);
        forest->AdvanceWind(0.016f * float(k + 1));
        Device* device = Bench().device;
        device->BeginScene();
        forest->Draw(0x0F, 0);
        device->EndScene();
    }
    std::unique_ptr<CArborForest> forest;
    std::vector<CArborInstance> instances;
    std::vector<arbscene::Frame> path;
};

void ForestFrames(benchmark::State& state, bool effects)
{
    FrameBenchForest bench(effects);
    size_t k = 0;
    for (auto _ : state)
        bench.Frame(k++);
}
void BM_ForestFrameEffect(benchmark::State& state) { ForestFrames(state, true); }
void BM_ForestFrameFixed(benchmark::State& state) { ForestFrames(state, false); }
BENCHMARK(BM_ForestFrameEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForestFrameFixed)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twenty consecutive frames of the camera path, drawn through the tree effect,
// against the device calls of those frames taped once and replayed alone.
constexpr size_t kTapedFrames = 20, kTapedStep = 1;

void BM_ForestFramesDrawn(benchmark::State& state)
{
    FrameBenchForest bench(true);
    for (auto _ : state)
        for (size_t k = 0; k < kTapedFrames; ++k)
            bench.Frame(k * kTapedStep);
}
BENCHMARK(BM_ForestFramesDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForestFramesReplayed(benchmark::State& state)
{
    FrameBenchForest bench(true);
    auto* device = dynamic_cast<BaseDevice*>(Bench().device);
    // A first round makes every device object and culls each view once.
    for (size_t k = 0; k < kTapedFrames; ++k)
        bench.Frame(k * kTapedStep);
    CallTape tape;
    device->SetCallTape(&tape);
    for (size_t k = 0; k < kTapedFrames; ++k)
        bench.Frame(k * kTapedStep);
    device->SetCallTape(nullptr);
    for (auto _ : state) {
        device->BeginScene();
        tape.Replay(device);
        device->EndScene();
    }
    state.counters["calls"] = double(tape.Size());
}
BENCHMARK(BM_ForestFramesReplayed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "forest", "buffers built / trees computed alone", "BM_ForestBuffersBuilt/min_time:1.000/min_warmup_time:0.300/real_time",
               "BM_TreesComputedAlone/min_time:1.000/min_warmup_time:0.300/real_time", "1.3");
    PrintRatio(reporter, "forest", "CommitChanges of one float4 / SetPixelShaderConstantF", "BM_CommitOneFloat4/real_time",
               "BM_SetConstantF/real_time", "3");
    PrintRatio(reporter, "forest frame", "without vertex shaders / with the tree effect", "BM_ForestFrameFixed/real_time",
               "BM_ForestFrameEffect/real_time", "3");
    PrintRatio(reporter, "forest frame", "drawn / its device calls replayed alone", "BM_ForestFramesDrawn/real_time",
               "BM_ForestFramesReplayed/real_time", "2");
    benchmark::Shutdown();
    return 0;
}
