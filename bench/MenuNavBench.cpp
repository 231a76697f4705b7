// Menu navigation: one step of a slot's highlight through a 200-row
// scrolling list, its scroll included (goal under 50 us), and the per-frame
// input and navigation pass of eight active slots resting on the list (goal
// under 0.1 ms).

#include "BenchRatio.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kMenuNavRows = 200;
tMLScreen* g_menuNavScreen = nullptr;
tMLBaseControl* g_menuNavList = nullptr;

void MenuNavQuiet(const char*) {}

void MakeList()
{
    PXAssetPool_CreateGroup("//menunav/", true);
    auto* row = new tMLStyle("//menunav/SRow", "", true, 1, 60);
    row->m_minWidth = row->m_minHeight = 0;
    row->m_acceptHighlight = 1;
    auto* plain = new tMLStyle("//menunav/SPlain", "", true, 1, 60);
    plain->m_minWidth = plain->m_minHeight = 0;
    g_menuNavScreen = new tMLScreen("//menunav/screen", false, false);
    auto* root = new tMLBaseControl("//menunav/root", plain, 0);
    root->m_width = 640;
    root->m_height = 480;
    g_menuNavScreen->SetRoot(root);
    g_menuNavScreen->m_refresh = tMLScreen::kFrozen;
    g_menuNavList = new tMLBaseControl("//menunav/list", plain, 0);
    g_menuNavList->m_width = 300;
    g_menuNavList->m_height = 400;
    g_menuNavList->SetFlag2(tMLBaseControl::kVScrollOn, true);
    g_menuNavList->m_contentHeight = int16_t(kMenuNavRows * 24);
    g_menuNavList->AppendTo(root);
    for (int i = 0; i < kMenuNavRows; ++i) {
        auto* c = new tMLBaseControl(("//menunav/r" + std::to_string(i)).c_str(), row, 0);
        c->m_posY = int16_t(i * 24);
        c->m_width = 300;
        c->m_height = 24;
        c->AppendTo(g_menuNavList);
    }
    MenuLib_SetSoundHook(MenuNavQuiet);
    tMLMenuManager* m = tMLMenuManager::Get();
    for (int s = 0; s < 8; ++s) {
        m->SetSlotInputMask(s, 1u << s);
        m->SetSlotPad(s, s);
    }
    m->QueueGoTo(g_menuNavScreen, 0, 0);
    m->RunQueue();
}

// Down through the list and back up, one step an iteration.
void BM_MenuNavStep(benchmark::State& state)
{
    tMLMenuManager* m = tMLMenuManager::Get();
    uint32_t dir = 0x08;
    for (auto _ : state) {
        tMLBaseControl* before = g_menuNavScreen->GetHighlight(0);
        const int16_t scroll = g_menuNavList->m_scroll;
        m->SetSlotHeld(0, dir);
        g_menuNavScreen->Navigate(0);
        if (g_menuNavScreen->GetHighlight(0) == before && g_menuNavList->m_scroll == scroll)
            dir ^= 0x0C;  // an end: turn round
    }
    m->SetSlotHeld(0, 0);
}
BENCHMARK(BM_MenuNavStep)->UseRealTime();

void BM_MenuNavEightSlots(benchmark::State& state)
{
    for (auto _ : state)
        g_menuNavScreen->UpdateCurrent();
}
BENCHMARK(BM_MenuNavEightSlots)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PXFile_SetupFileSystems();
    PXThread_RecordMainThread();
    MakeList();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto step = reporter.times.find("BM_MenuNavStep/real_time");
    if (step != reporter.times.end()) {
        const double us = step->second / 1e3;
        std::printf("one step in a %d-row scrolling list: %.2f us (goal under 50 us: %s)\n", kMenuNavRows, us,
                    us < 50.0 ? "met" : "missed");
    }
    const auto pass = reporter.times.find("BM_MenuNavEightSlots/real_time");
    if (pass != reporter.times.end()) {
        const double ms = pass->second / 1e6;
        std::printf("input and navigation pass of 8 slots: %.4f ms (goal under 0.1 ms: %s)\n", ms,
                    ms < 0.1 ? "met" : "missed");
    }
    benchmark::Shutdown();
    return 0;
}
