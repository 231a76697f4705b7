// Menu navigation: one step of a slot's highlight through a 200-row
// scrolling list, its scroll included (goal under 50 us), and the per-frame
// input and navigation pass of eight active slots resting on the list (goal
// under 0.1 ms). Bound values: 1,000 controls showing integers re-read with
// their values unchanged, against formatting as many values with snprintf
// (goal at most 0.3x).

#include "BenchRatio.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataType.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXThread.h"
#include "PXVars.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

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

constexpr int kMenuNavBound = 1000;
tMLBaseControl* g_menuNavBoundRoot = nullptr;
tPXAssetEx* g_menuNavValues = nullptr;
std::vector<std::string> g_menuNavNames;  // the variables keep their names by pointer

// 1,000 controls under one parent, each showing its own integer variable.
void MakeBound()
{
    PXAssetEx_RegisterTypes();
    g_menuNavValues = new tPXAssetEx("values", PXAssetEx_GetType());
    PXAssetPool_AddToGroup(g_menuNavValues, "//menunav/values");
    g_menuNavValues->AddRef();
    tPXVars& v = g_menuNavValues->Vars();
    v.Init(kMenuNavBound, kMenuNavBound * 4);
    const int32_t integer = tMLBaseControl::tDataType::FindByName("integer");
    g_menuNavBoundRoot = new tMLBaseControl("//menunav/boundroot", nullptr, 0);
    for (int i = 0; i < kMenuNavBound; ++i)
        g_menuNavNames.push_back("v" + std::to_string(i));
    for (int i = 0; i < kMenuNavBound; ++i) {
        const std::string& name = g_menuNavNames[size_t(i)];
        v.DefineVar(i, tPXVars::kInt, name.c_str(), PXAsset_Code("mnv0") + uint32_t(i), 0, nullptr, 0);
        v.SetInt(PXAsset_Code("mnv0") + uint32_t(i), i * 37);
        auto* c = new tMLBaseControl(("//menunav/b" + std::to_string(i)).c_str(), nullptr, 0);
        c->m_dataBinding = "//menunav/values/" + name;
        c->SetDataType(integer);
        c->AppendTo(g_menuNavBoundRoot);
    }
    g_menuNavBoundRoot->Refresh(true);
    int shown = 0, i = 0;
    for (tMLBaseControl* c = g_menuNavBoundRoot->GetChild(); c; c = c->GetNext(), ++i)
        shown += std::to_string(i * 37) == c->GetText();
    if (shown != kMenuNavBound)
        std::printf("only %d of the %d bound controls show their values\n", shown, kMenuNavBound);
}

void BM_MenuNavRefreshUnchanged(benchmark::State& state)
{
    for (auto _ : state)
        g_menuNavBoundRoot->Refresh(true);
}
BENCHMARK(BM_MenuNavRefreshUnchanged)->UseRealTime();

void BM_MenuNavSnprintf(benchmark::State& state)
{
    char text[16];
    for (auto _ : state)
        for (int i = 0; i < kMenuNavBound; ++i) {
            std::snprintf(text, sizeof text, "%d", i * 37);
            benchmark::DoNotOptimize(text);
        }
}
BENCHMARK(BM_MenuNavSnprintf)->UseRealTime();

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
    MakeBound();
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
    PrintRatio(reporter, "1,000 bound controls re-read unchanged", "against formatting each with snprintf",
               "BM_MenuNavRefreshUnchanged/real_time", "BM_MenuNavSnprintf/real_time", "0.3");
    benchmark::Shutdown();
    return 0;
}
