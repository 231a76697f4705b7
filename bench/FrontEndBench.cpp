// A front-end frame with the whole menu tree open (the main menu and every
// screen its "fsopen" buttons reach), on the null device: the game flow's
// step and the screen controller's work against the menu library's update
// and draw of the same screens, in the same run.
// Goals: the flow and the controller at most 10 % of the menus' frame; the
// whole frame under 2 ms.

#include "BenchFrontEnd.h"
#include "BenchRatio.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWGame.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

tMLScreen* g_feMainMenu = nullptr;
int g_feOpenScreens = 0;

void FrontEndBenchMenus()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    menus->Update(1.0f / 60.0f);
    menus->Draw();
    PX2D_Flush();
}

void FrontEndBenchFlow()
{
    tGame::Get()->StepOnce();
    ScreenController_UpdateTransition();
    ScreenController_Update();
}

void BM_MenuTreeFrame(benchmark::State& state)
{
    for (auto _ : state)
        FrontEndBenchMenus();
    state.counters["screens"] = g_feOpenScreens;
}
BENCHMARK(BM_MenuTreeFrame)->UseRealTime();

void BM_FlowAndController(benchmark::State& state)
{
    for (auto _ : state)
        FrontEndBenchFlow();
}
BENCHMARK(BM_FlowAndController)->UseRealTime();

void BM_WholeFrame(benchmark::State& state)
{
    for (auto _ : state) {
        FrontEndBenchFlow();
        FrontEndBenchMenus();
    }
}
BENCHMARK(BM_WholeFrame)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchFrontEnd_Open(true))
        return 1;
    g_feMainMenu = MenuLib_FindScreen("//MenuLib/Main/main_menu");
    if (!g_feMainMenu) {
        std::fprintf(stderr, "no main menu\n");
        return 1;
    }
    tGame::Get()->EnterMainMenuState();
    MenuLib_QueueGoTo(g_feMainMenu, 0, 1);
    FrontEndBenchMenus();
    ScreenController_WalkMenuTree(g_feMainMenu, true, 0, false, 12);
    for (int i = 0; i < 5; ++i) {
        FrontEndBenchFlow();
        FrontEndBenchMenus();
    }
    g_feOpenScreens = tMLMenuManager::Get()->GetScreenCount();
    std::printf("open screens: %d\n", g_feOpenScreens);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "front end", "flow and controller against the menus' update and draw",
               "BM_FlowAndController/real_time", "BM_MenuTreeFrame/real_time", "0.10");
    const auto whole = reporter.times.find("BM_WholeFrame/real_time");
    if (whole != reporter.times.end())
        std::printf("the whole front-end frame takes %.3f ms (goal under 2 ms: %s)\n", whole->second / 1e6,
                    whole->second / 1e6 < 2.0 ? "met" : "missed");
    benchmark::Shutdown();
    return 0;
}
