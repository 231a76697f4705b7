#pragma once
// Start-up of the front-end screen benchmarks: the data folder, the screen on
// the null device, the menu library and the front end's data sources and
// screens; and the menu frame they measure.

#include "BenchData.h"
#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

// False, with a line on stderr, when a piece is missing. With the 3D menu
// tree (menuTree), screens stay open as the camera leaves them.
inline bool BenchFrontEnd_Open(bool menuTree = false)
{
    const std::string data = BenchDataFolder();
    if (chdir(data.c_str()) != 0) {
        std::fprintf(stderr, "no data folder at %s\n", data.c_str());
        return false;
    }
    PXFile_SetupFileSystems();
    if (!BenchNullScreen_Open()) {
        std::fprintf(stderr, "no null screen\n");
        return false;
    }
    PXBitmap_Startup();
    PXAssetPool_CreateGroup("MenuLib", false);
    PXAssetPool_EnterGroup("MenuLib");
    MenuLib_Init();
    MenuLib_SetLayout(1280, 960, 1.0f, 1.0f);
    ScreenController_SetTreeConfig(!menuTree, menuTree ? 600 : 0);
    if (!ScreenController_CreateDataSources()) {
        std::fprintf(stderr, "the front end's data sources could not be made\n");
        return false;
    }
    MenuLib_ScreenTask();
    ScreenController_BindScreens();
    return true;
}

// One menu frame: update, draw, flush.
inline void BenchFrontEnd_Frame()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    menus->Update(1.0f / 60.0f);
    menus->Draw();
    PX2D_Flush();
}

// The same frame with the measured screen (found at start-up) closed; run as
// BENCHMARK_CAPTURE(BM_ClosedFrame, screen, &theScreen)->UseRealTime().
inline void BM_ClosedFrame(benchmark::State& state, tMLScreen* const* screen)
{
    if (tMLMenuManager::Get()->FindScreen(*screen) >= 0) {
        state.SkipWithError("the screen is still open");
        return;
    }
    for (auto _ : state)
        BenchFrontEnd_Frame();
}

// The screen's frame time against the goal of 0.2 ms: the frame's whole time,
// or (added) what it adds to the closed frame; then the ratio of the two.
inline void BenchFrontEnd_Report(const tRatioReporter& reporter, const char* label, const char* open,
                                 const char* closed, bool added)
{
    const auto o = reporter.times.find(open), c = reporter.times.find(closed);
    if (o == reporter.times.end() || c == reporter.times.end())
        return;
    const double ms = (o->second - (added ? c->second : 0.0)) / 1e6;
    std::printf("%s %s %.4f ms (goal under 0.2 ms: %s)\n", label, added ? "adds to a frame" : "takes", ms,
                ms < 0.2 ? "met" : "missed");
    PrintRatio(reporter, label, "against the frame with the screen closed", open, closed, nullptr);
}
