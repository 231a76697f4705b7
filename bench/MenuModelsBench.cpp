// A frame of a 3D model control's animation: the menus' animation
// controller playing a 60-part item animation (every part a segment of its
// own, each moving a node of the control) and the control's nodes submitted
// to the menu camera, against the animation layer alone sampling, blending
// and building the same animation's matrices in the same run (goal: within
// 1.3 x).

#include "BenchRatio.h"

#include "MenuLib/MLAnimControl.h"
#include "MenuLib/MLMenu.h"
#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXBlendTree.h"
#include "PXCamera.h"
#include "PXDisplayFrame.h"
#include "PXFile.h"
#include "PXLib/PXAnim/AnimListBuilder.h"
#include "PXThread.h"
#include "PXWorldNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kParts = 60;
constexpr int kFrames = 30;
constexpr float kFrameMs = 1000.0f / 60.0f;

using namespace anim_test;

std::string PartName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "part%02d", i);
    return name;
}

// The item animation: 60 root parts, each turning and moving over a second.
const tPXAnim* ItemAnim()
{
    static const tPXAnim* anim = [] {
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        PXAnim_Init();
        PXAssetPool_CreateGroup("//menumodelsbench", true);
        ListFile f;
        std::vector<Bone> bones(kParts);
        for (int b = 0; b < kParts; ++b)
            bones[size_t(b)].name = PartName(b);
        f.skeletons.push_back(bones);
        Record r;
        r.frames = kFrames;
        for (int b = 0; b < kParts; ++b) {
            std::vector<Vec> p;
            std::vector<Quat> q;
            for (int k = 0; k < kFrames; ++k) {
                const float a = 0.1f * float(k) + 0.05f * float(b);
                p.push_back({float(b), 0.1f * float(k), 0.0f});
                q.push_back({0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)});
            }
            r.tracks.push_back(KeyedTrack(p, q));
        }
        f.records = {r};
        f.anims = {{1, kPXAnim_EngineRotations | kPXAnim_Cyclic, -1, -1, 0}};
        ast::FileBuilder fb;
        fb.BeginBlock();
        f.WriteEntry(fb, "items60");
        fb.EndBlock();
        static std::vector<uint8_t> bytes = fb.Bytes();
        char name[48];
        PXFile_MemoryName(bytes.data(), bytes.size(), name, sizeof name);
        static tPXAssetBlock block;
        PXAssetPool_ReadFile(name, &block);
        PXAsset_FlushReadyQueue();
        tPXAnimList* list = tPXAnimList::Find("items60");
        return list ? list->GetAnim(0) : nullptr;
    }();
    return anim;
}

tPXWorldNode_List* NewNode(const char* name)
{
    auto* node = new tPXWorldNode_List(name);
    node->SetProcessAPI(nullptr, false);
    node->SetFlags(PXWORLDNODE_LOCAL);
    return node;
}

void BM_ControlFrame(benchmark::State& state)
{
    const tPXAnim* anim = ItemAnim();
    if (!anim) {
        state.SkipWithError("the animation did not load");
        return;
    }
    // The control's main node, its model node and a node per part.
    tPXWorldNode_List* main = NewNode("bench");
    tPXWorldNode_List* models = NewNode("Anim_bench");
    main->AddChild(models);
    tPXWorldNode_List* lastPart = nullptr;
    for (int b = 0; b < kParts; ++b)
        models->AddChild(lastPart = NewNode(PartName(b).c_str()));
    MLAnimControl_RegisterDefault();
    tMLAnimControlBase* controller = MLAnimControl_Create();
    controller->Play(anim, models, false, 0.0f, 0x21, 500, 1, nullptr);
    pxcamera camera;
    for (auto _ : state) {
        controller->Update(models, kFrameMs);
        MenuLib_SubmitNode(main, &camera, 0);
    }
    // The parts moved: the last one stands off the origin.
    const msmatrix& last = lastPart->GetLocalMatrix();
    if (last.m[3][0] == 0.0f)
        state.SkipWithError("the parts did not move");
    delete controller;
    while (tPXWorldNode_Base* c = models->FirstChild()) {
        models->RemoveChild(c);
        delete c;
    }
    main->RemoveChild(models);
    delete models;
    delete main;
}
BENCHMARK(BM_ControlFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The animation layer alone: the same animation in a blend queue, sampled
// and blended into a display frame whose matrices are built.
void BM_AnimationLayer(benchmark::State& state)
{
    const tPXAnim* anim = ItemAnim();
    if (!anim) {
        state.SkipWithError("the animation did not load");
        return;
    }
    tBlendFIFO queue("BenchQueue", tBlendFIFO::kCrossFade);
    tBlendAnim slot;
    slot.SetAnimation(anim, -1.0f, 0, 0, nullptr);
    queue.Push(&slot, 500.0f, 0x21);
    tPXDisplayFrame frame;
    frame.Allocate(kParts, kParts);
    std::vector<msmatrix> matrices(kParts);
    std::vector<msmatrix*> segments(kParts);
    for (int b = 0; b < kParts; ++b)
        segments[size_t(b)] = &matrices[size_t(b)];
    for (auto _ : state) {
        queue.Update(kFrameMs);
        tBlendList list;
        queue.Collect(1.0f, &list);
        pvector motion(0, 0, 0, 0);
        benchmark::DoNotOptimize(tBlendList::Evaluate(list, &frame, &motion, false));
        frame.BuildMatrices(segments.data());
        benchmark::DoNotOptimize(matrices.back().m[3][0]);
    }
    queue.ClearChildren();
}
BENCHMARK(BM_AnimationLayer)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "menu models", "a control's frame (controller and nodes) against the animation layer alone",
               "BM_ControlFrame/real_time", "BM_AnimationLayer/real_time", "1.3");
    benchmark::Shutdown();
    return 0;
}
