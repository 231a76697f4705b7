// The golfer's state graph mid-swing: "ForeSwing" fading in over
// "BackSwing" with a 200 ms blend, for one and for four golfers (clones of
// "//Animation/root"), against sampling and blending the same two
// animations directly at the same frames in the same run. The frame time is
// 0 during the measured updates so every update evaluates the same moment
// of the blend (both states, the scratch frame and the cross-fade).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXDisplayFrame.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXGraphNodes.h"
#include "PXStateGraph.h"
#include "PXThread.h"

namespace {

constexpr int kMaxGolfers = 4;

// One clone of the graph with the frame it writes to, plus a snapshot of its blend taken at setup.
// The snapshot stays valid because the measured updates advance time by 0.
struct tGolfer {
    tPXStateGraph* graph = nullptr;
    tPXDisplayFrame frame;
    // What the two states sample, for the peer.
    const tPXAnim* anims[2] = {};
    float positions[2] = {};
    float weight = 0.0f;
};

// Loads the animations and brings four clones to the middle of a blend, once. Any failed step
// returns null, and that null is kept too, so both benchmarks report the error instead of trying
// again.
tGolfer* Golfers()
{
    static tGolfer* golfers = []() -> tGolfer* {
        PXFile_SetupFileSystems();
        new tPCNativeFileSystem(WF_DATA_DIR);
        PXThread_RecordMainThread();
        PXAnim_Init();
        PXAssetPool_CreateGroup("//Animation", true);
        // Static, so the block is still there after this function returns, while the loaded
        // animations are in use.
        static tPXAssetBlock block;
        PXAssetPool_LoadFile("Anims/Anims.ast", &block, 0);
        PXAsset_FlushReadyQueue();
        tPXStateGraph* root = tPXStateGraph::Find("//Animation/root");
        if (!root)
            return nullptr;
        static tGolfer all[kMaxGolfers];
        for (int i = 0; i < kMaxGolfers; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "//Animation/rootref_%08x", unsigned(i + 1));
            tGolfer& g = all[i];
            // dynamic_cast passes null through, so the test below catches both a failed clone and
            // an asset of another type.
            g.graph = dynamic_cast<tPXStateGraph*>(PXAssetPool_CloneAsset(name, kPXStateGraph_Code, root, 0));
            if (!g.graph)
                return nullptr;
            g.frame.Allocate(100, 100);
            g.graph->FindControl("ClubType")->Set(0.0f);
            g.graph->PlayStateByName("BackSwing", 0.0f);
            // Each golfer gets three more 16 ms updates than the one before: 480, 528, 576 and 624
            // ms of back swing. The clones therefore do not all sit at the same frame.
            for (int f = 0; f < 30 + 3 * i; ++f)
                g.graph->Update(&g.frame, 16.0f);
            g.graph->PlayStateByName("ForeSwing", 200.0f);
            // Six updates of 16 ms are 96 ms, just under half of the 200 ms blend, so both states
            // are still active.
            for (int f = 0; f < 6; ++f)
                g.graph->Update(&g.frame, 16.0f);
            if (g.graph->GetActiveCount() != 2)
                return nullptr;
            // Copies the animation and frame position of each state, so that the peer can sample
            // the same two poses without going through the graph.
            for (int s = 0; s < 2; ++s) {
                auto* node = dynamic_cast<tPXAnimationNode*>(g.graph->GetActiveState(s)->GetFirstAnimationNode());
                if (!node || !node->m_anim)
                    return nullptr;
                g.anims[s] = node->m_anim;
                g.positions[s] = node->m_framePosition;
            }
            // The weight is taken from state 1, the one whose animation the peer samples into its
            // scratch frame.
            g.weight = g.graph->GetActiveState(1)->weight;
        }
        // The root is the source of each clone, so it is released only after the loop.
        root->Release();
        return all;
    }();
    return golfers;
}

void BM_StateGraphUpdate(benchmark::State& state)
{
    tGolfer* golfers = Golfers();
    if (!golfers) {
        state.SkipWithError("the golfer's graphs did not load or play");
        return;
    }
    const int n = int(state.range(0));
    // A step of 0 ms holds the blend where setup left it, so the cost does not drift with the
    // iteration count.
    for (auto _ : state)
        for (int i = 0; i < n; ++i)
            golfers[i].graph->Update(&golfers[i].frame, 0.0f);
    // Had a blend ended, the loop would have timed a cheaper update with one state. The run is
    // then marked as an error.
    for (int i = 0; i < n; ++i)
        if (golfers[i].graph->GetActiveCount() != 2)
            state.SkipWithError("the blend did not stay in progress");
}

// The peer: both animations sampled at the states' frames and cross-faded.
void BM_SampleAndBlend(benchmark::State& state)
{
    tGolfer* golfers = Golfers();
    if (!golfers) {
        state.SkipWithError("the golfer's graphs did not load or play");
        return;
    }
    const int n = int(state.range(0));
    // The peer has frames of its own, with the same Allocate arguments as the golfers', and leaves
    // the golfers untouched.
    tPXDisplayFrame frame, scratch;
    frame.Allocate(100, 100);
    scratch.Allocate(100, 100);
    for (auto _ : state)
        for (int i = 0; i < n; ++i) {
            const tGolfer& g = golfers[i];
            frame.SampleAnimation(g.anims[0], g.positions[0]);
            scratch.SampleAnimation(g.anims[1], g.positions[1]);
            // The first frame is both input and output, so two buffers are enough. The next
            // golfer's sample overwrites the result.
            frame.BlendInterpolate(frame, scratch, g.weight, nullptr);
            benchmark::DoNotOptimize(frame.transforms[0].rotation.x);
        }
}

// Arg and UseRealTime become part of the reported name, as in BM_StateGraphUpdate/4/real_time.
// main looks the results up by these exact strings, so a change here must be made there too.
BENCHMARK(BM_StateGraphUpdate)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleAndBlend)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "state graph, 1 golfer mid-blend", "Update against sampling and blending directly",
               "BM_StateGraphUpdate/1/real_time", "BM_SampleAndBlend/1/real_time", "1.5");
    PrintRatio(reporter, "state graph, 4 golfers mid-blend", "Update against sampling and blending directly",
               "BM_StateGraphUpdate/4/real_time", "BM_SampleAndBlend/4/real_time", "1.5");
    // The time is printed unscaled because the benchmark is registered in microseconds. One
    // iteration updates all four golfers, so it is the cost of a whole frame.
    const auto four = reporter.times.find("BM_StateGraphUpdate/4/real_time");
    if (four != reporter.times.end())
        std::printf("state graph: 4 golfers %.2f us a frame (goal < 100 us)\n", four->second);
    benchmark::Shutdown();
    return 0;
}
