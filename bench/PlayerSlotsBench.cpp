// The player-slot screen's frame: four taken slots (the keyboard's, two
// pads' and a computer's), the controller check, the indicators, the input
// pass and the four rows written into the data source and read by the
// screen's table, updated and drawn by the menu manager on the null device;
// against the same menu frame with the screen closed, in the same run.
// Goal: the screen adds under 0.2 ms to a frame.

#include "BenchFrontEnd.h"
#include "BenchRatio.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/Input/TWInput.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFile.h"
#include "PXInput.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

using tMenu = tScreenPlayerControllerMenu;
tMLScreen* g_slotsScreen = nullptr;

// Four slots taken.
void SlotsBenchSeat()
{
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(1, 2);
    tMenu::ToggleSlotEdit(2, 3);
    tMenu::ToggleSlotEdit(2, 3);
    tMenu::ToggleSlotEdit(3, 4);
    tMenu::StepController(3, 1);
    tMenu::ToggleSlotEdit(3, 4);
}

// Runs first: the slot screen has not been opened yet.
BENCHMARK_CAPTURE(BM_ClosedFrame, screen, &g_slotsScreen)->UseRealTime();

void BM_SlotScreenFrame(benchmark::State& state)
{
    // The screen stays open from one call of this benchmark to the next
    // (closed by hand it would stay the history's current screen, and a
    // go-to the current screen opens nothing).
    if (tMLMenuManager::Get()->FindScreen(g_slotsScreen) < 0)
        MenuLib_QueueGoTo(g_slotsScreen, 0, 1);
    BenchFrontEnd_Frame();
    if (MenuLib_GetCurrentScreen() != g_slotsScreen || !g_slotsScreen->GetRoot() ||
        tMLMenuManager::Get()->FindScreen(g_slotsScreen) < 0) {
        state.SkipWithError("the slot screen did not open");
        return;
    }
    SlotsBenchSeat();
    // The golfers' previews stay off (the preview has a benchmark of its
    // own, CharacterBench), so that the frame is the screen's own work.
    g_slotsScreen->SetEventHandler(kMLEventPostScreenReady, static_cast<tMLScreenEventFunc*>(nullptr));
    // The frame runs the screen's check: a slot on a pad that is not there
    // is given another at once.
    tMenu::GetSlot(2)->pad = 7;
    BenchFrontEnd_Frame();
    if (tMenu::GetSlot(2)->pad == 7)
        state.SkipWithError("the slot screen's frame did not run");
    for (auto _ : state)
        BenchFrontEnd_Frame();
}
BENCHMARK(BM_SlotScreenFrame)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchFrontEnd_Open(false))
        return 1;
    TWInput_Init();
    TWInput_RefreshControllerSlots(1);
    g_slotsScreen = MenuLib_FindScreen("//MenuLib/Main/multiplayerslots_menu");
    if (!g_slotsScreen || !tMenu::IsRegistered()) {
        std::fprintf(stderr, "no player-slot screen\n");
        return 1;
    }
    tTWSettingsEntity::GetGameSettings().m_sessionKind = 1;
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchFrontEnd_Report(reporter, "slot screen frame", "BM_SlotScreenFrame/real_time",
                         "BM_ClosedFrame/screen/real_time", true);
    benchmark::Shutdown();
    return 0;
}
