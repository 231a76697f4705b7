// Menu animations: 10,000 keyframe evaluations of a three-key animation
// against as many copies of the draw frame (goal: within 10x), and a frame of
// eight buttons whose highlight animations run, refreshed, laid out and drawn
// on the null device (goal: under 1 ms).

#include "BenchMenu.h"
#include "BenchRatio.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFile.h"
#include "PXScreen.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Shared by the evaluation loop and its baseline, so that their ratio compares equal counts.
constexpr int kEvaluations = 10000;
constexpr int kButtons = 8;
tMLAnim* g_animBenchPulse = nullptr;
tMLScreen* g_animBenchScreen = nullptr;

// The box depends on i, so the frames differ: i = 250 gives 50 and 250 for elements 0 and 2. The
// pattern repeats every 100 frames.
tMLDrawFrame AnimBenchFrame(int i)
{
    tMLDrawFrame f;
    for (auto& box : f.box) {
        box[0] = float(i % 100);
        box[1] = 50.0f;
        box[2] = box[0] + 200.0f;
        box[3] = 150.0f;
    }
    return f;
}

// Fills both globals, so it has to run before any benchmark that uses them.
void MakeAnimBench()
{
    PXAssetPool_CreateGroup("//menuanimbench/", true);
    g_animBenchPulse = BenchMenu_MakePulse("pulse");
    auto* style = new tMLStyle("//menuanimbench/SButton", "", true, 1, 60);
    style->m_minWidth = style->m_minHeight = 0;
    // The pulse goes in slot 1, and the buttons below are put in state 1.
    style->m_anims[1] = g_animBenchPulse;
    style->m_highlightAnimSpeed = 6;
    // Gives every state its own colour. State 1 is 0xFF3050A0; at state 7 the low byte carries,
    // giving 0xFF305100.
    for (int s = 0; s < 8; ++s)
        style->SetColour(0, 0xFF305090u + uint32_t(s) * 0x10u, s, -1);
    g_animBenchScreen = new tMLScreen("//menuanimbench/screen", false, false);
    auto* root = new tMLBaseControl("//menuanimbench/root", nullptr, 0);
    root->m_initialWidth = root->m_initialHeight = -100;
    g_animBenchScreen->SetRoot(root);
    for (int i = 0; i < kButtons; ++i) {
        auto* c = new tMLBaseControl(("//menuanimbench/b" + std::to_string(i)).c_str(), style, 0);
        c->m_initialWidth = 200;
        c->m_initialHeight = 32;
        c->SetBreak(2);
        c->m_state = 1;  // highlighted: the animation runs every frame
        c->AppendTo(root);
    }
    // Forces refresh and layout on every frame; otherwise frames could skip that work and the time
    // would not cover it.
    g_animBenchScreen->m_refresh = tMLScreen::kRefreshAlways | tMLScreen::kLayoutAlways;
}

void BM_AnimEvaluate(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kEvaluations; ++i) {
            // Each evaluation starts from a newly built frame, never from the last result.
            // BM_FrameCopies pays the same building cost, so the ratio is evaluation plus copy
            // against copy alone.
            tMLDrawFrame f = AnimBenchFrame(i);
            g_animBenchPulse->Evaluate(nullptr, f, i & 0xFF, 0);
            benchmark::DoNotOptimize(f);
        }
    }
}
BENCHMARK(BM_AnimEvaluate)->UseRealTime();

void BM_FrameCopies(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kEvaluations; ++i) {
            tMLDrawFrame f = AnimBenchFrame(i);
            benchmark::DoNotOptimize(f);
        }
    }
}
BENCHMARK(BM_FrameCopies)->UseRealTime();

void BM_AnimatedButtonsFrame(benchmark::State& state)
{
    for (auto _ : state) {
        // The clock moves before the update, so each pass sees a new animation time.
        MLMenu_AdvanceTicks(17);
        g_animBenchScreen->Update();
        g_animBenchScreen->Draw();
        // Flushing inside the loop charges the queued 2D drawing to the frame that made it.
        PX2D_Flush();
    }
}
BENCHMARK(BM_AnimatedButtonsFrame)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchMenu_Open();
    MakeAnimBench();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "menu animations", "10,000 evaluations against as many frame copies",
               "BM_AnimEvaluate/real_time", "BM_FrameCopies/real_time", "10");
    // The entry is missing when a command-line filter left this benchmark out; the line is then
    // not printed.
    const auto t = reporter.times.find("BM_AnimatedButtonsFrame/real_time");
    if (t != reporter.times.end()) {
        // Times are in nanoseconds here: 250,000 becomes 0.25 ms. Exactly 1 ms counts as missed.
        const double ms = t->second / 1e6;
        std::printf("eight animated buttons refreshed, laid out and drawn: %.4f ms a frame (goal under 1 ms: %s)\n",
                    ms, ms < 1.0 ? "met" : "missed");
    }
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
