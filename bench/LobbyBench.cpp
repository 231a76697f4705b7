// The online lobby's host lobby frame: this machine hosts a game (the rules'
// seven rows, the four slot rows), the lobby's frame handler runs and the
// menu manager updates and draws the screen on the null device; against the
// same menu frame with the screen closed, in the same run.
// Goal: a host lobby frame under 0.2 ms.

#include "BenchFrontEnd.h"
#include "BenchRatio.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/DB/TWGameDB.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Network/TWSessionComponent.h"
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

using tLobby = tScreenOnlineLobbyMenu;
tMLScreen* g_lobbyScreen = nullptr;

void BM_HostLobbyFrame(benchmark::State& state)
{
    tLobby::GoToLobby(tLobby::kModeHostSetup);
    for (int i = 0; i < 10 && MenuLib_GetCurrentScreen() != g_lobbyScreen; ++i)
        BenchFrontEnd_Frame();
    tLobby::CreateGame();
    for (int i = 0; i < 100 && tLobby::GetMode() != tLobby::kModeHostLobby; ++i)
        BenchFrontEnd_Frame();
    if (MenuLib_GetCurrentScreen() != g_lobbyScreen || !g_lobbyScreen->GetRoot() ||
        tLobby::GetMode() != tLobby::kModeHostLobby) {
        state.SkipWithError("the host lobby did not open");
        return;
    }
    for (auto _ : state)
        BenchFrontEnd_Frame();
    tLobby::GoBack();
    tMLMenuManager::Get()->CloseScreen(g_lobbyScreen);
    BenchFrontEnd_Frame();
}
BENCHMARK(BM_HostLobbyFrame)->UseRealTime();

BENCHMARK_CAPTURE(BM_ClosedFrame, screen, &g_lobbyScreen)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchFrontEnd_Open())
        return 1;
    GameDB_LoadAll();
    g_lobbyScreen = MenuLib_FindScreen("//MenuLib/Main/onlineLobby_menu");
    if (!g_lobbyScreen) {
        std::fprintf(stderr, "no online lobby screen\n");
        return 1;
    }
    auto* session = new tTWSessionEntity(tCGHash("TWSessionEntity"));
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchFrontEnd_Report(reporter, "host lobby frame", "BM_HostLobbyFrame/real_time", "BM_ClosedFrame/screen/real_time", false);
    session->GetComponent<tTWSessionComponent>()->Reset();
    session->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    benchmark::Shutdown();
    return 0;
}
