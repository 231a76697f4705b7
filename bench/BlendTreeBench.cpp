// A menu queue of 8 children per update (Update, Collect and Evaluate into a
// display frame with root motion) over the golfer's animations, against
// sampling and blending the same 8 animations directly in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXBlendTree.h"
#include "PXDisplayFrame.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXThread.h"

namespace {

constexpr int kChildren = 8;

tPXAnimList* Golfer()
{
    static tPXAnimList* list = [] {
        PXFile_SetupFileSystems();
        new tPCNativeFileSystem(WF_DATA_DIR);
        PXThread_RecordMainThread();
        PXAnim_Init();
        PXAssetPool_CreateGroup("//blendbench", true);
        static tPXAssetBlock block;
        PXAssetPool_LoadFile("Anims/Anims.ast", &block, 0);
        PXAsset_FlushReadyQueue();
        tPXAnimList* l = tPXAnimList::Find("//blendbench/Anims");
        return l && l->GetAnimCount() > 0 ? l : nullptr;
    }();
    return list;
}

const tPXAnim* AnimOf(int i)
{
    return Golfer()->GetAnim(i % Golfer()->GetAnimCount());
}

// A queue holding 8 children, every one still fading in, as the menu's
// model-animation control fills it with its ring of 8 leaves.
void BM_MenuQueueOf8(benchmark::State& state)
{
    if (!Golfer()) {
        state.SkipWithError("Anims/Anims.ast did not load");
        return;
    }
    tBlendFIFO queue("BlendQueue", tBlendFIFO::kCrossFade);
    std::vector<std::unique_ptr<tBlendAnim>> ring;
    for (int i = 0; i < kChildren; ++i) {
        ring.push_back(std::make_unique<tBlendAnim>(AnimOf(i)));
        queue.Push(ring.back().get(), 1e9f, 33);
        queue.Update(16);
    }
    tPXDisplayFrame frame;
    frame.Allocate(int32_t(Golfer()->GetMaxBones()));
    tBlendList list;
    pvector motion;
    for (auto _ : state) {
        // Leaves that played to their end start again, so every one samples
        // between two keys as the peer does.
        for (auto& leaf : ring)
            if (leaf->IsEnded())
                leaf->SetAnimation(leaf->GetAnimation(), -1, 0, 1, nullptr);
        queue.Update(16);
        list.Clear();
        queue.Collect(1.0f, &list);
        benchmark::DoNotOptimize(tBlendList::Evaluate(list, &frame, &motion, false));
    }
    if (queue.GetChildCount() != kChildren || list.GetCount() != kChildren)
        state.SkipWithError("the queue did not hold 8 children");
}

// The peer: the same 8 animations sampled and blended by hand.
void BM_Sample8AndBlend(benchmark::State& state)
{
    if (!Golfer()) {
        state.SkipWithError("Anims/Anims.ast did not load");
        return;
    }
    tPXDisplayFrame frame, other;
    frame.Allocate(int32_t(Golfer()->GetMaxBones()));
    other.Allocate(int32_t(Golfer()->GetMaxBones()));
    float x = 0.0f;
    for (auto _ : state) {
        frame.SampleAnimation(AnimOf(0), x);
        for (int i = 1; i < kChildren; ++i) {
            other.SampleAnimation(AnimOf(i), x);
            frame.BlendInterpolate(frame, other, 1.0f / float(i + 1), nullptr);
        }
        x = x + 0.48f > 20.0f ? 0.0f : x + 0.48f;
        benchmark::DoNotOptimize(frame.transforms[0].rotation.x);
    }
}

BENCHMARK(BM_MenuQueueOf8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sample8AndBlend)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = reporter.times.find("BM_MenuQueueOf8/real_time");
    if (t != reporter.times.end())
        std::printf("menu queue of 8 children: %.2f us an update (Update + Collect + Evaluate)\n", t->second);
    const auto peer = reporter.times.find("BM_Sample8AndBlend/real_time");
    if (t != reporter.times.end() && peer != reporter.times.end() && peer->second > 0)
        std::printf("menu queue of 8: %.2fx the time of sampling and blending the same animations directly\n",
                    t->second / peer->second);
    benchmark::Shutdown();
    return 0;
}
