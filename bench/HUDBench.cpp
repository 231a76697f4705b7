// The HUD on the null device: a swing frame (every setter a swing's HUD
// refresh calls, then the HUD screen's refresh, layout and draw) against
// drawing that screen with no HUD writes, same run (goal: at most 1.3x,
// under 0.5 ms); and the scorecard opening with four rows (its rows filled,
// published, the table cloned, refreshed and laid out; goal under 1 ms).

#include "BenchData.h"
#include "BenchRatio.h"

#include "Game/HUD/TWHUD.h"
#include "MenuLib/MLScreen.h"
#include "PX2D.h"
#include "PXBitmap.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

tMLScreen* g_hudScreen = nullptr;
tMLScreen* g_cardScreen = nullptr;

tMLScreen* HudBenchScreen(const char* path)
{
    tMLScreen* screen = tMLScreen::Find(path, true);
    if (screen)
        screen->Load(0u);
    return screen;
}

void BM_HudSwingFrame(benchmark::State& state)
{
    auto* bar = tTWHUDPowerBarComponent::Find();
    auto* stance = tTWHUDStanceComponent::Find();
    auto* target = tTWHUDTargetComponent::Find();
    float meter = 0.0f;
    for (auto _ : state) {
        meter = meter >= 100.0f ? 0.0f : meter + 0.7f;
        bar->SetMeterValue(meter);
        bar->SetPowerValue(62.5f);
        bar->SetImpactValue(meter * 0.1f);
        bar->SetImpactZoneSize(4.0f);
        bar->SetLeftErrorSize(3.0f);
        bar->SetRightErrorSize(3.0f);
        bar->SetWeightLeft(0.2f);
        bar->SetWeightRight(0.8f);
        bar->SetScaleLabels(0.0f);
        bar->UpdateVisibility();
        stance->SetBallOffset(0.1f);
        stance->SetStanceOffset(-0.2f);
        target->SetDistance(15000.0f);
        target->SetElevation(300.0f);
        target->SetRecommendedPower(80.0f);
        g_hudScreen->Update();
        g_hudScreen->Draw();
        PX2D_Flush();
    }
}
BENCHMARK(BM_HudSwingFrame)->UseRealTime();

void BM_HudScreenOnly(benchmark::State& state)
{
    for (auto _ : state) {
        g_hudScreen->AddRefreshFlags(tMLScreen::kRefreshOnce | tMLScreen::kLayoutOnce);
        g_hudScreen->Update();
        g_hudScreen->Draw();
        PX2D_Flush();
    }
}
BENCHMARK(BM_HudScreenOnly)->UseRealTime();

void BM_ScorecardOpen(benchmark::State& state)
{
    using tCard = tTWHUDScorecardComponent;
    for (auto _ : state) {
        tCard::ResetCard();
        tCard::SetRowCount(4);
        for (int32_t r = 0; r < 4; ++r) {
            for (int32_t n = 1; n <= 18; ++n)
                tCard::SetStrokeCell(r, n, 3 + (r + n) % 4, 4, true);
            tCard::SumRow(r);
        }
        tCard::Publish();
        g_cardScreen->Update();
    }
}
BENCHMARK(BM_ScorecardOpen)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PXFile_SetupFileSystems();
    auto data = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
    PXThread_RecordMainThread();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    PXScreen_Create(0);
    PXBitmap_Startup();
    TWHUD_RegisterMenuFunctions();
    g_hudScreen = HudBenchScreen("//menulib/main/hud");
    g_cardScreen = HudBenchScreen("//menulib/main/hud_scorecard");
    TWHUD_Create();
    if (!g_hudScreen || !g_hudScreen->GetRoot() || !g_cardScreen || !g_cardScreen->GetRoot() ||
        !tTWHUDPowerBarComponent::Find()) {
        std::printf("the HUD screens or panels are missing\n");
        return 1;
    }
    if (tTWHUDEntity* hud = tTWHUDEntity::Get())
        hud->SetVisiblePanels(tTWHUDEntity::kPowerBar | tTWHUDEntity::kStance | tTWHUDEntity::kTarget |
                              tTWHUDEntity::kGeneral);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto frame = reporter.times.find("BM_HudSwingFrame/real_time");
    if (frame != reporter.times.end())
        std::printf("HUD swing frame: %.3f ms (goal under 0.5 ms: %s)\n", frame->second / 1e6,
                    frame->second / 1e6 < 0.5 ? "met" : "missed");
    PrintRatio(reporter, "HUD swing frame", "against the screen drawn with no HUD writes",
               "BM_HudSwingFrame/real_time", "BM_HudScreenOnly/real_time", "1.3");
    const auto card = reporter.times.find("BM_ScorecardOpen/real_time");
    if (card != reporter.times.end())
        std::printf("scorecard opening (four rows): %.3f ms (goal under 1 ms: %s)\n", card->second / 1e6,
                    card->second / 1e6 < 1.0 ? "met" : "missed");
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
