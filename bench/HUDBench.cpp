// The HUD on the null device: a swing frame (every setter a swing's HUD
// refresh calls, then the HUD screen's refresh, layout and draw) against
// drawing that screen with no HUD writes, same run (goal: at most 1.3x,
// under 0.5 ms); and the scorecard opening with four rows (its rows filled,
// published, the table cloned, refreshed and laid out; goal under 1 ms);
// one caption drawn (goal under 50 us); the swing picture's trail and arrow
// built and drawn into its render target against the same strips drawn to
// the back buffer (goal: at most 1.5x); the three pictures of a frame (club,
// flag and swing: cameras, target switches, the club, pole and cloth models
// submitted, the trail and arrow; drawn as the HUD draws them each frame)
// against the same models and strips submitted to the back buffer (goal: at
// most 1.5x, under 0.3 ms), for a golfer on brookmoor's first tee with the
// shot shaper's flight predicted.

#include "BenchData.h"
#include "BenchRatio.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"
#include "Core/ClubDatabase.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotShaper.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWInput.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Game/HUD/TWHUDRenderTargets.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXSkeleton.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Times pieces of HUD work, mostly in pairs: one benchmark does the full job, another draws the
// same content without the part being judged, and main prints their ratio. The globals here and
// g_pictures are the shared state: main fills them before the benchmarks run, and the bodies use
// the screens without checking them again. The picture benchmarks check g_pictures.ok and skip
// themselves if the world was not built. Results come back through the reporter's map of times,
// looked up by benchmark name, so renaming a benchmark means changing the strings in main too.
tMLScreen* g_hudScreen = nullptr;
tMLScreen* g_cardScreen = nullptr;

// Loads the screen only when the lookup finds it. A null result goes back to the caller, and main
// ends the run on it.
tMLScreen* HudBenchScreen(const char* path)
{
    tMLScreen* screen = tMLScreen::Find(path, true);
    if (screen)
        screen->Load(0u);
    return screen;
}

void BM_HudSwingFrame(benchmark::State& state)
{
    // The panels are looked up once, before the loop, so the searches are not part of the timed
    // frame.
    auto* bar = tTWHUDPowerBarComponent::Find();
    auto* stance = tTWHUDStanceComponent::Find();
    auto* target = tTWHUDTargetComponent::Find();
    float meter = 0.0f;
    for (auto _ : state) {
        // The meter climbs by 0.7 a frame and restarts at 0 on the frame after it reaches 100,
        // about every 144 frames. The meter and impact setters therefore get a new value each
        // frame, while the other setters repeat constants.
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
        // The flush stays inside the loop so that the frame which queued the 2D drawing also pays
        // for it.
        PX2D_Flush();
    }
}
// UseRealTime adds "/real_time" to the reported name, and the lookups in main include that suffix.
BENCHMARK(BM_HudSwingFrame)->UseRealTime();

void BM_HudScreenOnly(benchmark::State& state)
{
    for (auto _ : state) {
        // With no setter called here, refresh and layout are requested by hand each time round, so
        // that the baseline pays for the same screen work as the swing frame.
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
        // Each pass starts from a reset card, so every iteration measures a whole opening and not
        // an update of rows already filled.
        tCard::ResetCard();
        tCard::SetRowCount(4);
        for (int32_t r = 0; r < 4; ++r) {
            // Holes count from 1 to 18. The strokes vary from 3 to 6 with row and hole: row 2,
            // hole 5 gives 3 + 7 % 4 = 6.
            for (int32_t n = 1; n <= 18; ++n)
                tCard::SetStrokeCell(r, n, 3 + (r + n) % 4, 4, true);
            // The row is summed only after its eighteen cells are in.
            tCard::SumRow(r);
        }
        // Publishing comes before the update, so that the update works on this pass's rows.
        // Nothing is drawn here: the time covers filling, publishing and updating.
        tCard::Publish();
        g_cardScreen->Update();
    }
}
BENCHMARK(BM_ScorecardOpen)->UseRealTime();

void BM_HudMessageDraw(benchmark::State& state)
{
    TWHUDMessages_ShowById(twhud_msg::kBirdie);
    for (auto _ : state) {
        // The caption stays up whatever the pause state the other runs left.
        if (TWHUDMessages_GetCurrent() < 0)
            TWHUDMessages_ShowById(twhud_msg::kBirdie);
        TWHUDMessages_Draw();
        PX2D_Flush();
    }
}
BENCHMARK(BM_HudMessageDraw)->UseRealTime();

const tTWHUDFlightSampler g_benchFlight = [](float ms) { return pvector(ms * 2.0f, ms * 0.3f, 0.0f); };

// Both swing picture benchmarks call this, so the difference between them is the target switch,
// clear and resolve. The trail and the arrow are read back through the same TWHUD_GetStrip call,
// so the trail is copied and submitted before the arrow is built.
void HudBenchSwingStrips()
{
    int32_t count = 0;
    if (TWHUD_BuildSwingTrail(g_benchFlight, 5000.0f, 0.1f, 128.0f, 128.0f, false) > 0) {
        const tTWHUDStripVertex* v = TWHUD_GetStrip(&count);
        // The copy has room for kTWHUDStripCapacity vertices, so the count handed back must never
        // exceed that. It converts the HUD's vertex type to the one the 2D drawing takes.
        tPX2DVertex strip[kTWHUDStripCapacity];
        for (int32_t i = 0; i < count; ++i)
            strip[i] = {v[i].x, v[i].y, v[i].colour};
        PX2D_DrawPolygon(strip, count, 1);
    }
    TWHUD_BuildDirectionArrow(0.2f, false);
    const tTWHUDStripVertex* v = TWHUD_GetStrip(&count);
    tPX2DVertex arrow[kTWHUDStripCapacity];
    for (int32_t i = 0; i < count; ++i)
        arrow[i] = {v[i].x, v[i].y, v[i].colour};
    PX2D_DrawPolygon(arrow, count, 1);
}

void BM_HudSwingPicture(benchmark::State& state)
{
    tPXBitmap* target = tTWHUDEntity::Get()->GetSwingTarget();
    tPXRenderTargetDesc desc;
    desc.bitmap = target;
    desc.depthMode = 1;
    for (auto _ : state) {
        // If the target cannot be set, the pass draws nothing, which keeps the strips from landing
        // in the back buffer.
        if (PXScreen_SetRenderTarget(desc)) {
            PX2D_Clear(0x00FFFFFFu, 15);
            HudBenchSwingStrips();
            // The flush has to come before the resolve and the switch back; strips still queued at
            // that point would miss the swing target.
            PX2D_Flush();
            PXScreen_Resolve();
            // A default description, with no bitmap chosen, puts drawing back on the back buffer
            // for the next pass and for the benchmarks that follow.
            PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
        }
    }
}
BENCHMARK(BM_HudSwingPicture)->UseRealTime();

void BM_HudSwingStripsOnly(benchmark::State& state)
{
    for (auto _ : state) {
        HudBenchSwingStrips();
        PX2D_Flush();
    }
}
BENCHMARK(BM_HudSwingStripsOnly)->UseRealTime();

// The pictures' world: brookmoor with its flags, the clubs' HUD heads, a
// game whose current golfer plays from port 0 on hole 1's tee, and the shot
// shaper's flight for its shot.
struct tPictureWorld {
    // Set up once by HudBenchPictureWorld and not deleted in this program, so the pointers stay
    // usable through all the benchmarks.
    tSHCourseEntity* course = nullptr;
    tTWGameEntity* game = nullptr;
    tTWGolferEntity* golfer = nullptr;
    tTWShotShaperEntity* shaper = nullptr;
    tPXModel* club = nullptr;
    // Stays false unless every piece the picture benchmarks dereference was found.
    bool ok = false;
};
tPictureWorld g_pictures;

// Builds the world in dependency order: tables and data files, club models, course, game, golfer,
// then the shaper's prediction. A failed data file returns early and leaves ok false; later
// failures are gathered into the one test at the end.
bool HudBenchPictureWorld()
{
    tPictureWorld& w = g_pictures;
    PXLight_Startup();
    PXSkeleton_Startup();
    PCModel_RegisterType();
    PCMaterial_Startup();
    Ball_InitTables();
    if (!Surface_Load("Data/Surfaces_dry.xml") || !ClubDatabase_LoadFile("Data/clubs.xml"))
        return false;
    // The current asset group is remembered and put back after the clubs load, falling back to the
    // root group if there was none, so later assets do not end up under "//clubs".
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//clubs", true);
    const bool clubs = PXAssetPool_LoadFile("Clubs/clubs_01_models", nullptr, 0);
    PXAssetPool_SetCurrentGroup(previous ? previous : PXAssetPool_GetRoot());
    PXAsset_FlushReadyQueue();
    tSHCourseSettingsComponent* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
    // Course name and pin are set before the course entity is built, because its constructor is
    // given these settings.
    settings->SetCourseName("brookmoor");
    settings->m_pinIndex = 0;
    w.course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
    TWInput_CreateAll();
    w.game = new tTWGameEntity(tCGHash("TWGame"));
    tTWGameEntity::SetState(w.game, tTWGameEntityState_LostConnection::GetInstance());
    tTWGolferDescription d;
    d.input = tTWInput::Get(0);
    w.golfer = new tTWGolferEntity(tCGHash("HudBenchGolfer"), d);
    // The golfer becomes the game's current one before the hole is started and the shot prepared,
    // and all of that comes before the shaper predicts.
    w.game->m_currentGolfer = w.golfer;
    w.golfer->GetCardComponent()->StartHole(1);
    w.golfer->PositionForNewShot();
    w.golfer->PrepareShot(true);
    w.shaper = new tTWShotShaperEntity(tCGHash("SHOT_SHAPER_ENTITY"));
    w.shaper->StartPrediction();
    // The prediction advances in steps, so it is driven here by 200 frames of 1000/60 ms, about
    // 3.3 seconds of game time.
    for (int f = 0; f < 200; ++f)
        w.shaper->AdvancePrediction(1000.0f / 60.0f);
    const tClub* club = w.golfer->GetGolfBagComponent()->GetCurrentClub();
    char path[128];
    // With no current club the name is empty and the path is just "//clubs/hud_"; whatever the
    // lookup then gives is tested below.
    std::snprintf(path, sizeof path, "//clubs/hud_%s", club ? tTWGolfBagComponent::ClubModelName(club) : "");
    w.club = tPXModel::Find(path);
    tSHFlagComponent* flags = tSHFlagComponent::Find();
    const tBallHistory* history = w.shaper->GetScratchBall().GetHistory();
    // BM_HudPictureModelsOnly follows the pole, cloth and history pointers with no checks of its
    // own, so anything it comes to use must be added to this test.
    w.ok = clubs && w.club && flags && flags->GetPole(1) && flags->GetPole(1)->GetModel() && flags->GetCloth(1) &&
           flags->GetCloth(1)->GetModel() && history && history->GetDuration() > 0.0f;
    return w.ok;
}

void BM_HudThreePictures(benchmark::State& state)
{
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    if (!g_pictures.ok) {
        state.SkipWithError("no picture world");
        return;
    }
    for (auto _ : state)
        hud->UpdateRenderTargets();
}
BENCHMARK(BM_HudThreePictures)->UseRealTime();

// The same models and strips submitted to the back buffer under the current
// camera: no cameras of their own, no target switches.
void BM_HudPictureModelsOnly(benchmark::State& state)
{
    if (!g_pictures.ok) {
        state.SkipWithError("no picture world");
        return;
    }
    tSHFlagComponent* flags = tSHFlagComponent::Find();
    // These chained calls rely on the ok test above, which proved each link non-null.
    tPXModel* models[3] = {g_pictures.club, flags->GetPole(1)->GetModel(), flags->GetCloth(1)->GetModel()};
    pxcamera* camera = &PXScreen_CurrentCamera;
    const tBallHistory* history = g_pictures.shaper->GetScratchBall().GetHistory();
    // The sampler holds only a pointer to the shaper's history, so the shaper must stay alive and
    // its prediction untouched while the loop runs.
    const tTWHUDFlightSampler sampler = [history](float ms) { return history->GetPositionAtTime(ms); };
    for (auto _ : state) {
        for (tPXModel* model : models)
            model->Render(camera, model->Cull(PXCULL_ONSCREEN, camera));
        // The bins are drawn before the strips are built, so the models' cost falls in the same
        // pass as their submission.
        PXBinSort_Draw(27);
        int32_t count = 0;
        for (int k = 0; k < 2; ++k) {
            if (k == 0)
                TWHUD_BuildSwingTrail(sampler, history->GetDuration(), g_pictures.shaper->GetHeading(), 128.0f,
                                      128.0f, false);
            else
                TWHUD_BuildDirectionArrow(0.0f, false);
            const tTWHUDStripVertex* v = TWHUD_GetStrip(&count);
            tPX2DVertex strip[kTWHUDStripCapacity];
            for (int32_t i = 0; i < count; ++i)
                strip[i] = {v[i].x, v[i].y, v[i].colour};
            // A polygon needs three vertices, so a shorter strip is skipped.
            if (count >= 3)
                PX2D_DrawPolygon(strip, count, 1);
        }
        PX2D_Flush();
    }
}
BENCHMARK(BM_HudPictureModelsOnly)->UseRealTime();

}  // namespace

// Start-up order matters: file systems first, the null back end chosen before the screen is
// created, and menu functions registered before the screens load. A missing font, screen or power
// bar ends the run with 1, since the benchmarks depend on them.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PXFile_SetupFileSystems();
    // Held until main returns, so the data folder stays available to every load made during set-up
    // and the runs.
    auto data = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
    PXThread_RecordMainThread();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    PXScreen_Create(0);
    PXBitmap_Startup();
    TWHUD_RegisterMenuFunctions();
    // The captions' font, as the root menu document loads it.
    MLStyle_SetFontTableSize(3, 2);
    MLStyle_LoadFont(2, 1, "Fonts/SansBold24", 1.0f, 1.0f, 0.0f);
    g_hudScreen = HudBenchScreen("//menulib/main/hud");
    g_cardScreen = HudBenchScreen("//menulib/main/hud_scorecard");
    TWHUD_Create();
    if (!MLStyle_GetFont(2, 1)) {
        std::printf("the captions' font is missing\n");
        return 1;
    }
    if (!g_hudScreen || !g_hudScreen->GetRoot() || !g_cardScreen || !g_cardScreen->GetRoot() ||
        !tTWHUDPowerBarComponent::Find()) {
        std::printf("the HUD screens or panels are missing\n");
        return 1;
    }
    if (tTWHUDEntity* hud = tTWHUDEntity::Get())
        hud->SetVisiblePanels(tTWHUDEntity::kPowerBar | tTWHUDEntity::kStance | tTWHUDEntity::kTarget |
                              tTWHUDEntity::kGeneral);
    // Not fatal: the two picture benchmarks skip themselves and the rest still run.
    if (!HudBenchPictureWorld())
        std::printf("the pictures' world is missing: the three pictures are not timed\n");
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a command-line filter has no entry, so its line is not printed.
    // Times are in nanoseconds: 420000 / 1e6 prints as 0.420 ms.
    const auto frame = reporter.times.find("BM_HudSwingFrame/real_time");
    if (frame != reporter.times.end())
        std::printf("HUD swing frame: %.3f ms (goal under 0.5 ms: %s)\n", frame->second / 1e6,
                    frame->second / 1e6 < 0.5 ? "met" : "missed");
    PrintRatio(reporter, "HUD swing frame", "against the screen drawn with no HUD writes",
               "BM_HudSwingFrame/real_time", "BM_HudScreenOnly/real_time", "1.3");
    const auto message = reporter.times.find("BM_HudMessageDraw/real_time");
    // Divided by 1e3 here because this goal is in microseconds: 32000 ns prints as 32.0 us.
    if (message != reporter.times.end())
        std::printf("one caption drawn: %.1f us (goal under 50 us: %s)\n", message->second / 1e3,
                    message->second / 1e3 < 50.0 ? "met" : "missed");
    PrintRatio(reporter, "swing picture into its target", "against the same strips drawn to the back buffer",
               "BM_HudSwingPicture/real_time", "BM_HudSwingStripsOnly/real_time", "1.5");
    const auto pictures = reporter.times.find("BM_HudThreePictures/real_time");
    if (pictures != reporter.times.end())
        std::printf("three pictures a frame: %.3f ms (goal under 0.3 ms: %s)\n", pictures->second / 1e6,
                    pictures->second / 1e6 < 0.3 ? "met" : "missed");
    PrintRatio(reporter, "three pictures into their targets", "against the same models and strips to the back buffer",
               "BM_HudThreePictures/real_time", "BM_HudPictureModelsOnly/real_time", "1.5");
    const auto card = reporter.times.find("BM_ScorecardOpen/real_time");
    if (card != reporter.times.end())
        std::printf("scorecard opening (four rows): %.3f ms (goal under 1 ms: %s)\n", card->second / 1e6,
                    card->second / 1e6 < 1.0 ? "met" : "missed");
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
