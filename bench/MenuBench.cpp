// Menu frame: 200 shown controls bound to a data-source variable, refreshed
// (refresh word 5, as HUD panels ask each frame), laid out and drawn as flat
// state-colour quads on the null device, against the same 200 quads drawn
// straight through the 2D layer. Goal: under 1 ms a frame and within 2x of
// the straight quads. (The controls draw no text yet.)

#include "BenchMenu.h"
#include "BenchRatio.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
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

constexpr int kControls = 200;
tMLScreen* g_menuScreen = nullptr;

void MakeScreen()
{
    PXAssetPool_CreateGroup("//menubench/", true);
    auto* ds = new tMLDS("//menubench/ds", true);
    static const tPXVars::tDesc vars[] = {{tPXVars::kInt, "On", PXAsset_Code("On  "), 0, 0}, {0, nullptr, 0, 0, 0}};
    ds->Vars().InitFromTableEx(vars);
    ds->Vars().SetInt(PXAsset_Code("On  "), 1);
    auto* style = new tMLStyle("//menubench/SCell", "", true, 1, 60);
    style->m_minWidth = style->m_minHeight = 0;
    for (int s = 0; s < 8; ++s)
        style->SetColour(0, 0xFF204080u + uint32_t(s) * 0x10u, s, -1);
    g_menuScreen = new tMLScreen("//menubench/screen", false, false);
    auto* root = new tMLBaseControl("//menubench/root", nullptr, 0);
    root->m_initialWidth = root->m_initialHeight = -100;
    root->m_width = 640;
    root->m_height = 480;
    g_menuScreen->SetRoot(root);
    for (int i = 0; i < kControls; ++i) {
        auto* c = new tMLBaseControl(("//menubench/c" + std::to_string(i)).c_str(), style, 0);
        c->m_initialWidth = 30;
        c->m_initialHeight = 20;
        c->SetBreak(i % 20 == 0 ? 2 : 0);
        c->SetVisibleBinding("//menubench/ds/On");
        c->AppendTo(root);
    }
    g_menuScreen->m_refresh = tMLScreen::kRefreshAlways | tMLScreen::kLayoutAlways;
}

void BM_MenuFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_menuScreen->Update();
        g_menuScreen->Draw();
        PX2D_Flush();
    }
}
BENCHMARK(BM_MenuFrame)->UseRealTime();

void BM_StraightQuads(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kControls; ++i) {
            const float x = float((i % 20) * 30), y = float((i / 20) * 20);
            const uint32_t c = 0xFF204080u;
            const tPX2DVertex quad[4] = {{x, y, c}, {x + 30, y, c}, {x, y + 20, c}, {x + 30, y + 20, c}};
            PX2D_DrawPolygon(quad, 4, 3);
        }
        PX2D_Flush();
    }
}
BENCHMARK(BM_StraightQuads)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchMenu_Open();
    MakeScreen();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = reporter.times.find("BM_MenuFrame/real_time");
    if (t != reporter.times.end()) {
        const double ms = t->second / 1e6;
        std::printf("200 controls refreshed, laid out and drawn: %.3f ms a frame (goal under 1 ms: %s)\n", ms,
                    ms < 1.0 ? "met" : "missed");
    }
    PrintRatio(reporter, "menu frame", "against the same quads straight", "BM_MenuFrame/real_time",
               "BM_StraightQuads/real_time", "2");
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
