#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Core/CoreStep.h"
#include "CoreGame/Code/CGStartup.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Golfer/TW3ClickEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Core/BallHistory.h"
#include "Core/Ball.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Components/TWRoundComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCrowdComponent.h"
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Components/SHWaterRipple.h"
#include "PXParticle.h"
#include "Core/Surface.h"
#include "PCSwoosh.h"
#include "PCBitmap.h"
#include "Game/Sound/TWAmbience.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"
#include "Kestrin/Code/Main/KSMain.h"
#include "Kestrin/Code/Main/KSWinMain.h"
#include "Kestrin/Code/Main/TWMain.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "CoreGame/Code/PXLua.h"
#include "PXModel.h"
#include "LoadingManager.h"
#include "MSSys.h"
#include "PXEngine.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuShot.h"
#include "PXCallBack.h"
#include "PXFile.h"
#include "PXThread.h"
#include "PXWeather.h"
#include "PXScreen.h"
#include "MSScreen.h"
#include "PXSysServices.h"
#include "PXSnd.h"
#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "Platform/Sound/PlatSound.h"
#include "PXText.h"
#include "Platform/Kernel/PlatMessageBox.h"
#include "PXLib/PXInput/InputTestSupport.h"
#include "PXSys.h"
#include "SkipLogos.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9System.h"

#include <EGL/egl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The game main runs in a child process of its own per test: the process
// holds one game.
class GameMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        m_dir = fs::temp_directory_path() / ("wf-game-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir / "run");
        setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // For the runs that test what follows the start-up screens: the game's
    // own switch leaves them out (the start-up runs keep them).
    void SkipStartupScreens() { wftest::WriteSkipLogos(m_dir / "config"); }
    fs::path m_dir;
};

// A clock that moves a fixed step at every reading until the frame loop has
// ended its first frame, then only by the loop step at each end of frame.
// The loading thread reads the clock too.
std::atomic<uint32_t> g_now{1000};
uint32_t g_startStep = 16;
uint32_t g_loopStep = 16;
std::atomic<bool> g_inLoop{false};
uint32_t FixedClock()
{
    return g_now.fetch_add(g_inLoop ? 0 : g_startStep) + (g_inLoop ? 0 : g_startStep);
}

// What the frame loop's calls did, seen from a control item of the
// framework pass and from the end of each frame.
struct tFrameSeen {
    uint32_t screenFrames, menus, saves, sounds;
    float fade;
};
std::vector<tFrameSeen> g_atTick, g_atEnd;
std::vector<float> g_tickDt;
float g_rateAtTick = 0.0f;  // frames per second published for the frame
int g_unpausedTicks = 0;
// Paused from the end of this loop frame until the end of the next but one.
uint32_t g_pauseAfterFrame = 0;

tFrameSeen SeeFrame()
{
    auto* sound = static_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager")));
    return {PXScreen_GetFrameCount(), tMLMenuManager::Get()->UpdateCount(), tVelstraSaveSystem::Get()->Steps(),
            sound ? sound->Updates() : 0u, TWMain_GetScreenFadeLevel()};
}

class tProbe : public tCGEntity {
public:
    tProbe() : tCGEntity(tCGHash("TestProbe"))
    {
        auto* control = GetOrCreateComponent<tCGComponentControl>();
        control->SetRunWhilePaused(true);
        control->AddFunction(tCGHash("CON_PROBE_ALWAYS"), this, &tProbe::Always);
        control->AddFunction(tCGHash("CON_PROBE_UNPAUSED"), this, &tProbe::Unpaused)->SetRunWhilePaused(false);
    }
    void Always(float dt)
    {
        g_atTick.push_back(SeeFrame());
        g_tickDt.push_back(dt);
        g_rateAtTick = 1.0f / CoreStep_GetDuration();
    }
    void Unpaused(float) { ++g_unpausedTicks; }
};

int32_t OnFrameEnd(void*, void*)
{
    if (!CGEntity_Find(tCGHash("TestProbe")))
        new tProbe();
    const uint32_t frame = TWMain_GetLoopFrames();
    if (frame == 0)
        return 0;
    g_atEnd.push_back(SeeFrame());
    g_inLoop = true;
    g_now += g_loopStep;
    if (g_pauseAfterFrame && frame == g_pauseAfterFrame)
        TWMain_EnterMenuMode(0);
    if (g_pauseAfterFrame && frame == g_pauseAfterFrame + 2)
        TWMain_LeaveMenuMode();
    return 0;
}

// The start-up sequence's draw callback: where and when it runs.
std::atomic<int> g_draws{0}, g_drawsOffMain{0}, g_drawsUninstalled{0};
void OnStartupDraw(void*)
{
    if (!PXThread_IsMainThread())
        ++g_drawsOffMain;
    tLoadingManager* lm = tLoadingManager::Get();
    if (!lm || !lm->HasWaitCallback())
        ++g_drawsUninstalled;
    // The loading manager's wait callback called from another thread must
    // not step (or draw) the sequence there.
    if (g_draws++ == 0 && lm)
        std::thread([lm] { lm->CallWaitCallback(7); }).join();
}

// Holds Return for two start-up frames out of every four, as a player
// pressing it to skip each picture in turn.
std::atomic<int> g_skipDraws{0};
void OnStartupDrawPressingReturn(void*)
{
    const int n = g_skipDraws++;
    if (n % 4 == 0 || n % 4 == 2) {
        SDL_Event e{};
        e.type = n % 4 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = n % 4 == 0 ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        SDL_PushEvent(&e);
    }
}

// The frame limiter's wait for the refresh, while the game runs on the fixed
// clock: a frame's length is the clock's step whatever the wait, so it only
// holds the test up. While the course loads it still waits, so that the
// loading thread's work takes about as many frames as in a paced game.
void WaitOnlyWhileLoading(uint32_t ms)
{
    if (TWMain_IsLoading())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void UseTheGameMainFixedClock()
{
    PXSys_SetClockSource(&FixedClock, &FixedClock);
    MSScreen_SetClock(nullptr, nullptr, &WaitOnlyWhileLoading);
}

int RunGame(const char* commandLine)
{
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    UseTheGameMainFixedClock();
    PXCallBack_Add(PXCallBack_FrameList, &OnFrameEnd, nullptr);
    tKSMain::Get()->SetStartupDrawCallback(&OnStartupDraw, nullptr);
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    const int code = WinMain(nullptr, nullptr, commandLine, 1);
    CGStartup_RunCleanup();
    return code;
}

// 1 when every loop frame ran each call once, in the loop's order: the
// framework pass first, then the save pump and the menus and game states
// before the end of frame, then the sound manager after it.
int FramesRanInOrder()
{
    if (g_atTick.empty() || g_atTick.size() != g_atEnd.size())
        return 0;
    for (size_t k = 0; k < g_atTick.size(); ++k) {
        const tFrameSeen& tick = g_atTick[k];
        const tFrameSeen& end = g_atEnd[k];
        if (end.menus != tick.menus + 1 || end.saves != tick.saves + 1 || end.sounds != tick.sounds ||
            !(end.fade < tick.fade || end.fade == 0.0f))
            return 0;
        if (k > 0 && (tick.screenFrames != g_atTick[k - 1].screenFrames + 1 ||
                      tick.sounds != g_atTick[k - 1].sounds + 1))
            return 0;
    }
    return 1;
}

TEST_F(GameMainTest, HeadlessRunStartsRunsFramesInOrderAndShutsDown)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            g_loopStep = 40;
            g_pauseAfterFrame = 2;
            const int code = RunGame("-frames 6");
            auto* sound = static_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager")));
            int32_t ambient[3];
            PXLight_GetDefaultAmbient(ambient);
            tLoadingManager* lm = tLoadingManager::Get();
            std::fprintf(stderr,
                         "code=%d frames=%u order=%d ticks=%zu unpaused=%d dt=%.3f rate=%.1f paused=%d "
                         "shown=%d flow=%d lang=%s title=%s platform=%d screen=%d guard=%d sound=%d/%u "
                         "draws=%d offmain=%d uninstalled=%d waiting=%d ambient=%d,%d,%d weather=%d,%.1f\n",
                         code, TWMain_GetLoopFrames(), FramesRanInOrder(), g_atTick.size(), g_unpausedTicks,
                         double(g_tickDt.empty() ? -1.0f : g_tickDt.back()),
                         double(g_rateAtTick), TWMain_GetMenuModeCount(),
                         tKSMain::Get()->ShownItems(), tGame::GetState(tGame::Get()), tKSMain::Get()->GetLanguageCode(),
                         tVelstraSaveSystem::Get()->Title(), PXSys_PlatformStarted(), PXScreen_Exists(),
                         PXSys_HoldsProductMutex(), sound && sound->IsShutDown(), sound ? sound->Updates() : 0u,
                         g_draws > 0 ? 1 : 0, g_drawsOffMain.load(), g_drawsUninstalled.load(),
                         lm && lm->HasWaitCallback() ? 1 : 0, ambient[0], ambient[1], ambient[2],
                         PXWeather_Get().firstTableEntry, double(PXWeather_Get().curves[0].months[7]));
            std::exit(code);
        },
        ::testing::ExitedWithCode(0),
        "code=0 frames=6 order=1 ticks=6 unpaused=4 dt=0.040 rate=25.0 paused=0 shown=2 flow=3 lang=en "
        "title=Wrenfield Golf Save platform=1 screen=0 guard=0 sound=1/6 draws=1 offmain=0 uninstalled=0 "
        "waiting=0 ambient=128,128,128 weather=70,20.0");
}

// The shared layer's start-up as the game runs it: the six passes in their
// order, model distances scaled by 200, the build's version for scripts.
TEST_F(GameMainTest, HeadlessRunStartsTheSharedLayer)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            const int code = RunGame("-frames 2");
            std::string masks;
            for (const char* pass :
                 {"PASS_NORMAL", "PASS_HUD", "PASS_HUD2D", "PASS_SHADOWS", "PASS_REFLECTION", "PASS_WIPE"})
                masks += std::to_string(CGComponentRender_GetPassMask(tCGHash(pass))) + " ";
            static const char kRead[] =
                "seen = AppVersion.Info .. '/' .. AppVersion.Major .. AppVersion.Minor .. AppVersion.Dot";
            PXLua_RunChunk(kRead, sizeof kRead - 1, "read");
            std::fprintf(stderr, "code=%d masks=%slod=%.0f version=%s\n", code, masks.c_str(),
                         double(PXModel_GetLODScale() / 100.0f), PXLua_GetConstantString("seen", "none"));
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "code=0 masks=1 2 4 8 16 32 lod=200 version=Programmer Build/010");
}

TEST_F(GameMainTest, FrameStepIsElapsedTimeCappedAtATenthOfASecond)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const struct {
        uint32_t stepMs;
        const char* dt;
    } cases[] = {{16, "dt=0.016"}, {250, "dt=0.100"}, {0, "dt=0.000"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (chdir(data.c_str()) != 0)
                    std::exit(10);
                g_loopStep = c.stepMs;
                const int code = RunGame("-frames 3");
                std::fprintf(stderr, "dt=%.3f frames=%u\n", double(TWMain_GetLastDt()), TWMain_GetLoopFrames());
                std::exit(code);
            },
            ::testing::ExitedWithCode(0), std::string(c.dt) + " frames=3")
            << c.stepMs;
    }
}

TEST_F(GameMainTest, StandAloneZeroRunsWithoutPlatformAndMissingTextsFallBackToKeys)
{
    // A data folder with nothing but the key table: no texts, no start-up list.
    const fs::path data = m_dir / "game";
    fs::create_directories(data);
    std::ofstream(data / "px.reg") << "Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Wrenfield\\Default]\r\n"
                                      "\"StandAlone\"=dword:00000000\r\n";
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            const int code = RunGame("");
            tKSMain* shell = tKSMain::Get();
            std::fprintf(stderr, "code=%d platform=%d screen=%d frames=%u title=%s credits=%s\n", code,
                         PXSys_PlatformStarted(), PXScreen_Exists(), TWMain_GetLoopFrames(),
                         tVelstraSaveSystem::Get()->Title(), shell->GetCreditsTextTable()->Lookup("credits_title"));
            // Without the platform the host owns the shutdown, and this one
            // has none: the sound the run's loading opened is still playing on
            // its threads, and the sound library's exit-time clean-up would
            // meet them (an abort under load). The child ends without it.
            std::fflush(stderr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0),
        "code=0 platform=0 screen=0 frames=1 title=savegame_title credits=credits_title");
}

std::string g_box;
void CaptureBox(const char* text, const char* caption)
{
    g_box = std::string(caption) + ": " + text;
}

uint64_t g_physical = 0;
bool FakeMemory(tPXMemoryStatus* out)
{
    *out = tPXMemoryStatus{};
    out->totalPhysical = g_physical;
    return true;
}

TEST(GameMain, MemoryCheckFailsOnlyBelowOneBillionBytes)
{
    PXSys_SetMemoryStatusSource(&FakeMemory);
    const auto saved = plat::SetMessageBoxPresenter(&CaptureBox);
    const struct {
        uint64_t bytes;
        bool passes;
    } cases[] = {{999999999ull, false}, {1000000000ull, true}, {uint64_t(1) << 30, true}, {0, false}};
    for (const auto& c : cases) {
        g_physical = c.bytes;
        // The memory figures are debug output: a player's terminal gets none.
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(TWMain_CheckMemory(), c.passes) << c.bytes;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.bytes;
    }
    // A failed check shows its box and never starts the game.
    g_physical = 999999999ull;
    g_box.clear();
    EXPECT_EQ(TWMain_Run(), 0);
    EXPECT_EQ(g_box, "Error: Minimum memory RAM requiremend: Failed");
    EXPECT_EQ(TWMain_GetLoopFrames(), 0u);
    plat::SetMessageBoxPresenter(saved);
    PXSys_SetMemoryStatusSource(nullptr);
}

TEST(GameMainServices, MenuModeCountsLevelsAndRestoresOnlyOnTheLastLeave)
{
    tTWHUDGeneralComponent::SetGolferListVisible(1);
    TWMain_EnterMenuMode(0);
    TWMain_EnterMenuMode(0);
    TWMain_LeaveMenuMode();
    EXPECT_EQ(TWMain_GetMenuModeCount(), 1);
    EXPECT_TRUE(TWApp_IsMenuInputActive());
    EXPECT_EQ(tTWHUDGeneralComponent::IsGolferListVisible(), 0);
    TWMain_LeaveMenuMode();
    EXPECT_FALSE(TWApp_IsMenuInputActive());
    EXPECT_EQ(tTWHUDGeneralComponent::IsGolferListVisible(), 1);
    // Unbalanced leaves keep the count at 0 and restore nothing.
    tTWHUDGeneralComponent::SetGolferListVisible(0);
    TWMain_LeaveMenuMode();
    EXPECT_EQ(TWMain_GetMenuModeCount(), 0);
    EXPECT_EQ(tTWHUDGeneralComponent::IsGolferListVisible(), 0);
}

TEST(GameMainServices, ScreenFadeStepsAtTwiceTheFrameTime)
{
    tCoreStepRateScope rate(20.0f);
    TWMain_SetScreenFadeLevel(1.0f);
    EXPECT_FLOAT_EQ(TWMain_StepScreenFade(0.0f), 1.0f);
    EXPECT_NEAR(TWMain_GetScreenFadeLevel(), 0.9f, 1e-6f);
    for (int i = 0; i < 20; ++i)
        TWMain_StepScreenFade(0.0f);
    EXPECT_FLOAT_EQ(TWMain_GetScreenFadeLevel(), 0.0f);
}

TEST(GameMainServices, TurnTimerCountsOnlyWhileOthersPlayedAndHonoursTheGrace)
{
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    tCoreStepRateScope rate(50.0f);  // 20 ms a frame
    auto* game = new tTWGameEntity(tCGHash("TWGame"));
    auto* golfer = new tTWGolferEntity(tCGHash("Golfer"));
    game->m_currentGolfer = golfer;
    game->m_timerEnabled = 1;

    // Only the current golfer has played: the timer stands.
    TWMain_TurnTimer();
    EXPECT_FLOAT_EQ(game->m_elapsed, 0.0f);
    int32_t visible = 0, seconds = 0;
    TWHUD_GetTurnTimer(&visible, &seconds);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(seconds, 90);

    game->m_otherGolfersWithStrokes = 1;
    game->m_elapsed = 90000.0f;
    game->m_graceRunning = 1;
    game->m_graceElapsed = 5000.0f;
    TWMain_TurnTimer();
    EXPECT_EQ(game->m_expired, 0) << "the grace timer holds the turn";
    game->m_graceElapsed = 10000.0f;
    TWMain_TurnTimer();
    EXPECT_EQ(game->m_expired, 1);
    EXPECT_EQ(game->GetState(), tTWGameEntityState_Kicked::GetInstance());
    EXPECT_EQ(golfer->GetState(), tTWGolferEntityState_KickedOut::GetInstance());

    // A dead game entity answers 0.
    game->Kill();
    EXPECT_EQ(TWMain_TurnTimer(), 0);
    golfer->Kill();
    CGEntity_DeleteDeadEntities(uint32_t(-1), 100);
}

TEST(GameMainServices, VersionText)
{
    EXPECT_STREQ(TWMain_GetVersionText(), "1.0.32");
}

// A prompt file of two empty blocks: a valid asset file.
void WriteEmptyAssetFile(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    const unsigned char block[16] = {'S', 'A', 'X', 'P', 'F', 'T', 'E', 'S', 1, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 2; ++i)
        out.write(reinterpret_cast<const char*>(block), sizeof block);
}

// Loads counted after: keyboard again (the start choice), pad, pad again,
// keyboard.
void SelectPromptsAndReport()
{
    PXFile_SetupFileSystems();
    TWMain_ReadButtonFiles();
    uint32_t loads[4];
    const uint8_t choices[4] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        TWMain_SelectButtonTextures(choices[i]);
        loads[i] = TWMain_GetButtonTextureLoads();
    }
    std::fprintf(stderr, "loads=%u,%u,%u,%u named=%d\n", loads[0], loads[1], loads[2], loads[3],
                 TWMain_ButtonFileName(0)[0] && TWMain_ButtonFileName(1)[0] ? 1 : 0);
}

TEST_F(GameMainTest, ButtonPromptsLoadTheirFileOncePerChange)
{
    const fs::path data = m_dir / "game";
    WriteEmptyAssetFile(data / "gui" / "buttons_textures.ast");
    WriteEmptyAssetFile(data / "gui" / "buttons_pad_textures.ast");
    fs::create_directories(m_dir / "empty");
    const struct {
        fs::path folder;
        const char* seen;
    } cases[] = {{data, "loads=0,1,1,2 named=1"}, {m_dir / "empty", "loads=0,0,0,0 named=0"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                if (chdir(c.folder.c_str()) != 0)
                    std::exit(10);
                SelectPromptsAndReport();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), c.seen)
            << c.folder;
    }
}

TEST_F(GameMainTest, ReturnSkipsEachStartUpPicture)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    // The pictures stay 2 s and 1.5 s and the movie between them 3 s, on a
    // clock that moves 16 ms a reading: left alone they take many frames;
    // Return pressed and released ends each one a frame after the release.
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            PXScreen_SetBackEnd(PXSCREEN_NULL);
            UseTheGameMainFixedClock();
            tKSMain::Get()->SetStartupDrawCallback(&OnStartupDrawPressingReturn, nullptr);
            CGFramework_AddStartupSteps();
            CGStartup_Run();
            const int code = WinMain(nullptr, nullptr, "-frames 1", 1);
            CGStartup_RunCleanup();
            std::fprintf(stderr, "code=%d shown=%d movies=%d draws=%s\n", code, tKSMain::Get()->ShownItems(),
                         tKSMain::Get()->ShownMovies(),
                         g_skipDraws.load() <= 12 ? "few" : std::to_string(g_skipDraws.load()).c_str());
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "code=0 shown=2 movies=1 draws=few");
}

// The engine's debug output on stderr, where the death tests read it.
struct tStderrOutput : tPXSysOutput {
    void Write(int, const char* text) override { std::fputs(text, stderr); }
};

// The start-up movie on the headless GL device: the draw callback reads the
// back buffer while the sequence shows it. Once the movie's colour bars have
// been seen for a few frames, Return (the list's skip button) goes down and
// then up, which ends the movie early.
std::atomic<int> g_barFrames{0};
int g_returnAt = -1;
// Calls look(bits, pitch, width, height) with a copy of the back buffer of
// the game's device locked for reading (4 bytes a pixel, blue first); false
// without one.
template <class Look>
bool LookAtBackBuffer(Look&& look)
{
    using namespace plat::d3d;
    Device* d = PXScreen_GetDevice();
    Surface* back = nullptr;
    if (!d || d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back)
        return false;
    SurfaceDesc desc{};
    back->GetDesc(&desc);
    Surface* copy = nullptr;
    bool read = false;
    LockedRect locked{};
    if (d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        Succeeded(d->GetRenderTargetData(back, copy)) && Succeeded(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        look(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), int(desc.Width), int(desc.Height));
        copy->UnlockRect();
        read = true;
    }
    if (copy)
        copy->Release();
    back->Release();
    return read;
}
// The back buffer of the game's device, as 0xRRGGBB words a row at a time;
// false without one.
bool ReadBackBuffer(std::vector<uint32_t>* pixels, int* width, int* height)
{
    return LookAtBackBuffer([&](const uint8_t* bits, size_t pitch, int w, int h) {
        *width = w;
        *height = h;
        pixels->resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = bits + size_t(y) * pitch;
            for (int x = 0; x < w; ++x)
                (*pixels)[size_t(y) * size_t(w) + size_t(x)] =
                    uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 1]) << 8 | row[x * 4];
        }
    });
}
// Read at every start-up draw, so only the four pixels it needs: a whole
// frame converted at each draw made the start-up tests take minutes under
// the sanitizers.
bool ShowsTheBars()
{
    bool bars = false;
    LookAtBackBuffer([&](const uint8_t* bits, size_t pitch, int width, int height) {
        // The 640 x 480 virtual screen sits centred on the back buffer; the
        // 4:3 movie fills it. Bars along the top: white, ..., red, blue, black.
        const auto at = [&](double fx, double fy) {
            const int x = width / 2 - 320 + int(640 * fx), y = height / 2 - 240 + int(480 * fy);
            const uint8_t* p = bits + size_t(y) * pitch + size_t(x) * 4;
            return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        };
        bars = at(1.0 / 16, 0.25) == 0xF8F8F8u && at(11.0 / 16, 0.25) == 0xF80000u &&
               at(13.0 / 16, 0.25) == 0x0000F8u && at(15.0 / 16, 0.25) == 0u;
    });
    return bars;
}
// Once the start-up draws, only the thread that draws it moves the fixed
// clock; the others (the loader, the sound system) read it as it stands. The
// movie's frames then follow the frames drawn, not how often other threads
// happen to look at the clock.
std::atomic<std::thread::id> g_startupDrawThread{};
uint32_t StartupDrawClock()
{
    const std::thread::id drawer = g_startupDrawThread.load();
    if (g_inLoop || (drawer != std::thread::id() && drawer != std::this_thread::get_id()))
        return g_now.load();
    return g_now.fetch_add(g_startStep) + g_startStep;
}

void OnStartupDrawLookingForBars(void*)
{
    g_startupDrawThread.store(std::this_thread::get_id());
    if (ShowsTheBars() && ++g_barFrames == 4)
        g_returnAt = 0;
    if (g_returnAt >= 0) {
        const int n = g_returnAt++;
        if (n == 0 || n == 2)
            input_test::PushKey(SDL_SCANCODE_RETURN, n == 0);
    }
}

// The game's screen on the headless GL device (null when there is none).
std::unique_ptr<plat::d3d::EglHeadlessHost> UseHeadlessGL()
{
    std::string error;
    std::unique_ptr<plat::d3d::EglHeadlessHost> host = plat::d3d::EglHeadlessHost::Create(&error);
    if (!host)
        return nullptr;
    plat::d3d::System* system = plat::d3d::CreateGLSystem(host.get());
    PXScreen_SetHeadlessSystem(system);
    system->Release();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    // The game's main thread makes the context its own: let go of it here.
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return host;
}

// The game's start-up on the headless GL device, or in its window under an
// X server (`window`).
int RunStartupWatchingTheMovie(const char* dataFolder, bool window = false)
{
    if (chdir(dataFolder) != 0)
        return 10;
    std::unique_ptr<plat::d3d::EglHeadlessHost> host;
    if (window) {
        PXScreen_SetBackEnd(PXSCREEN_WINDOW);
    } else {
        host = UseHeadlessGL();
        if (!host)
            return 11;
    }
    static tStderrOutput output;
    PXSys_AddOutput(&output);
    PXSys_SetClockSource(&StartupDrawClock, &StartupDrawClock);
    tKSMain::Get()->SetStartupDrawCallback(&OnStartupDrawLookingForBars, nullptr);
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    const int code = WinMain(nullptr, nullptr, "-frames 1", 1);
    CGStartup_RunCleanup();
    std::fprintf(stderr, "code=%d shown=%d movies=%d bars=%s\n", code, tKSMain::Get()->ShownItems(),
                 tKSMain::Get()->ShownMovies(), g_barFrames >= 4 ? "seen" : std::to_string(g_barFrames.load()).c_str());
    return code;
}

bool HasHeadlessGL()
{
    std::string error;
    return plat::d3d::EglHeadlessHost::Create(&error) != nullptr;
}

TEST_F(GameMainTest, StartUpMovieShowsItsBarsBetweenTheLogosAndItsSkipButtonEndsIt)
{
    if (!HasHeadlessGL())
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    // 90 frames at 30 fps; the skip comes a few frames in, long before the end.
    EXPECT_EXIT(std::exit(RunStartupWatchingTheMovie(data.c_str())), ::testing::ExitedWithCode(0),
                "Startup: movie startup/intro.avi frame 0\n.*Startup: movie startup/intro.avi skipped after "
                "[0-9]+ frames\n.*code=0 shown=2 movies=1 bars=seen\n");
}

TEST_F(GameMainTest, MissingStartUpMovieMovesStraightOnToTheNextLogo)
{
    if (!HasHeadlessGL())
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    // The data folder without the movie: links to everything else.
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path copy = m_dir / "game";
    fs::create_directories(copy / "startup");
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename() != "startup")
            fs::create_symlink(e.path(), copy / e.path().filename());
    for (const auto& e : fs::directory_iterator(data / "startup"))
        if (e.path().filename() != "intro.avi")
            fs::create_symlink(e.path(), copy / "startup" / e.path().filename());
    EXPECT_EXIT(std::exit(RunStartupWatchingTheMovie(copy.c_str())), ::testing::ExitedWithCode(0),
                "PXFMV: cannot play .*startup/intro.avi: cannot open.*\n.*Startup: movie startup/intro.avi did not "
                "start\n.*code=0 shown=2 movies=0 bars=0\n");
}

// The player seated at the keyboard swings with the space bar, as a person
// would: down at the end of one frame, up at the end of the next. Presses
// wait for the fade to clear: the first at address, the second as the
// meter tops out, the third as it comes back through zero. The hole opens
// with a wipe and its fly-by, which the player skips with the same key; the
// golfer's swing and reaction animations play out in full, and a great
// drive its replay (the club table makes the drive a real one), before the
// stroke counts.
struct tSwingPresses {
    int presses = 0, strikes = 0, strokes = 0;
    bool keyDown = false;
};
tSwingPresses g_swing;
int32_t PressSwingKey(void*, void*)
{
    if (g_swing.keyDown) {
        input_test::PushKey(SDL_SCANCODE_SPACE, false);
        g_swing.keyDown = false;
        return 0;
    }
    // The hole's fly-by is skipped, as a player keen to swing would.
    if (tTWGameEntity* game = tTWGameEntity::Get(); game && std::string(game->GetFlowStateName()) == "FlyBy") {
        input_test::PushKey(SDL_SCANCODE_SPACE, true);
        g_swing.keyDown = true;
        return 0;
    }
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
    if (!golfer)
        return 0;
    if (const tTWGolferCardComponent* card = golfer->GetCardComponent())
        g_swing.strokes = std::max(g_swing.strokes, card->GetHoleStrokes());
    auto* swing = dynamic_cast<tTW3ClickEntity*>(golfer->GetSwingEntity());
    if (!swing)
        return 0;
    g_swing.strikes = swing->GetStrikeCount();
    const std::string state = swing->GetStateName();
    const int n = g_swing.presses;
    if (TWWorldEntity_GetFadeAmount() <= 0.0f &&
        ((n == 0 && state == "ReadyForSwing") || (n == 1 && state == "BackSwing" && swing->GetMeter() >= 1.0f) ||
         (n == 2 && state == "ForeSwing" && swing->GetMeter() <= 0.02f))) {
        input_test::PushKey(SDL_SCANCODE_SPACE, true);
        g_swing.keyDown = true;
        ++g_swing.presses;
    }
    return 0;
}

// The commentators over the keyboard player's round on brookmoor: the
// welcome asked once the course is in (brookmoor's own line, not the
// generic one, then the introduction, detail and weather), a landing line
// asked after the drive, and a line playing from the commentary bank only in
// frames with no menu up. The commentary channel alone is rendered: the
// line is heard; the pause, opened during the landing line, silences it,
// and back in the round it plays on. The drive sounds through the sound
// manager: the club, the gallery and the first bounce in that order, over
// the running outdoor bed, and the other channels are heard in its flight.
// The sound of some channels in a run whose sound system is serviced and
// rendered by the test (the manual loopback mode), one 1/60 s frame at a
// time: the channels of the mask at the levels the game started with, every
// other one muted (a change of mask reaches the voices with the next
// update). The mean square of the frame.
double RenderChannels(uint32_t mask)
{
    tPXSnd* sound = PXSnd_GetInstance();
    if (!sound)
        return 0.0;
    static float levels[kPXSndChannels];
    static bool saved = false;
    static uint32_t current = 0;
    if (!saved) {
        for (int channel = 0; channel < kPXSndChannels; ++channel)
            levels[channel] = sound->GetChannelVolume(channel);
        saved = true;
        current = ~mask;
    }
    if (mask != current) {
        for (int channel = 0; channel < kPXSndChannels; ++channel)
            sound->SetChannelVolume(channel, (mask >> channel) & 1u ? levels[channel] : 0.0f);
        current = mask;
    }
    static std::vector<int16_t> pcm(plat::kSoundOutputRate / 60 * 2);
    MSSnd_VorbisServicePass();
    MSSnd_ServicePass();
    MSSnd_Render(pcm.data(), uint32_t(pcm.size() / 2));
    double sum = 0.0;
    for (int16_t v : pcm)
        sum += double(v) * v;
    return sum / double(pcm.size());
}

// One frame of one channel.
double RenderAFrameOfChannel(int only)
{
    return RenderChannels(1u << only);
}

// The mean of the squares gathered, as an RMS rounded to a word.
const char* Loudness(double sum, int frames)
{
    const double rms = frames > 0 ? std::sqrt(sum / frames) : 0.0;
    return rms > 100.0 ? "heard" : rms < 1.0 ? "silent" : "faint";
}

// A watcher of the round that has seen what it waits for lets the game run
// five seconds (300 frames) on, then ends it: the rest of the 3000 frames
// would only show the round standing still before the next shot.
void EndSoonAfter(int* doneAt, bool done)
{
    const int frame = int(TWMain_GetLoopFrames());
    if (done && *doneAt < 0)
        *doneAt = frame;
    if (*doneAt >= 0 && frame >= *doneAt + 300)
        TWMain_SetQuit(1);
}

struct tCommentarySeen {
    std::vector<int32_t> requests;
    // The sound manager's cues of the shots: club and ball impacts and the
    // gallery's reactions, in order; frames with the outdoor bed
    // running; the other channels' sound over the ball's flight.
    std::vector<std::string> shotCues;
    uint32_t cueAt = 0;
    int ambienceFrames = 0, flightFrames = 0, settling = 0;
    double flight = 0.0;
    int playingFrames = 0, landingPlayed = 0, crowdPoints = 0;
    uint32_t strikeAt = 0;
    // The commentary channel alone: frames with the line playing and no
    // menu, and frames under the pause (after its first two).
    double speech = 0.0, underMenu = 0.0, resumed = 0.0;
    int speechFrames = 0, menuFrames = 0, resumedFrames = 0;
    int landingFrames = 0, pauses = 0;
    int doneAt = -1;  // the frame the resumed line ended on
};
tCommentarySeen g_commentary;
int32_t WatchTheCommentary(void*, void*)
{
    tTWCommentatorComponent* c = tTWCommentatorComponent::Get();
    if (!c)
        return 0;
    tCommentarySeen& w = g_commentary;
    // The commentary channel alone, but every other one in the drive's
    // flight; the commentary is measured from the fifth frame after it.
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* player = tTWGameEntity::GetCurrentGolfer(game);
    const bool inFlight =
        g_swing.strikes == 1 && player && player->GetBallEntity() && !player->GetBallEntity()->HasStopped();
    const double power = RenderChannels(inFlight ? ~(1u << 3) : 1u << 3);
    if (inFlight) {
        w.flight += power;
        ++w.flightFrames;
        w.settling = 5;
    }
    const bool measured = !inFlight && (w.settling == 0 || --w.settling == 0);
    auto* sound = static_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager")));
    for (; sound && w.cueAt < sound->Cues(); ++w.cueAt) {
        const std::string name = sound->LoggedCue(w.cueAt);
        if (name.rfind("CLUB_IMPACT_", 0) == 0 || name.rfind("BALL_IMPACT_", 0) == 0 ||
            name.rfind("CROWD_REACTION", 0) == 0)
            w.shotCues.push_back(name);
    }
    auto* ambience = game ? game->GetComponent<tTWAmbienceGeneratorComponent>() : nullptr;
    w.ambienceFrames += ambience && ambience->GetGenerator(6).cue ? 1 : 0;
    if (g_swing.strikes == 1 && w.strikeAt == 0)
        w.strikeAt = c->GetRequestCount();
    w.crowdPoints = std::max(w.crowdPoints, int(tTWSoundManagerEntity::GetCrowdPointCount()));
    const bool menu = TWApp_IsMenuInputActive();
    const tTWCommentaryQueueEntry* head = c->GetQueueEntry(0);
    const bool playing = head && head->cue && head->cue->IsValid() && head->cue->IsPlaying();
    if (playing) {
        ++w.playingFrames;
        if (head->line && (head->line->category == 21 || head->line->category == 15))
            w.landingPlayed = 1;
    }
    if (playing && !menu && measured) {
        w.speech += power;
        ++w.speechFrames;
    }
    if (menu && ++w.menuFrames > 2 && measured)
        w.underMenu += power;
    // Half a second into the landing line the round's pause opens, as the
    // pause key opens it; a second later it closes, and the line resumes.
    if (w.landingPlayed && w.pauses == 0 && playing && ++w.landingFrames == 30) {
        if (tMLScreen* pause = tMLScreen::Find("//MenuLib/Main/hud_pause", false)) {
            pause->DropRef();
            MenuLib_QueueGoTo(pause, 0, 0);
            ++w.pauses;
        }
    } else if (w.pauses == 1 && w.menuFrames == 60) {
        ScreenController_ClosePause();
        ++w.pauses;
    } else if (w.pauses == 2 && !menu && playing && measured) {
        w.resumed += power;
        ++w.resumedFrames;
    }
    // The log keeps the last 64 requests: read each frame's new ones.
    for (uint32_t i = uint32_t(g_commentary.requests.size()); i < c->GetRequestCount(); ++i)
        g_commentary.requests.push_back(c->GetRequest(i));
    EndSoonAfter(&w.doneAt, w.pauses == 2 && w.resumedFrames > 10 && !playing);
    return 0;
}

// The crowd and the ball's trail over the drive: frames on which hole 1's
// groups all have their items; the crowd watches the tee until the drive
// counts, then the ball at rest, and nothing else; frames of flight on which
// the trail holds a ribbon of vertices.
struct tCrowdAndTrailSeen {
    int holeOneShown = 0, watchingTee = 0, watchingBall = 0, otherFocus = 0, trailFrames = 0;
    // The drive's rating once at rest, and the crowd's greatest excitement then.
    int rating = -1;
    float excitement = 0.0f;
};
tCrowdAndTrailSeen g_crowdAndTrail;
int32_t WatchTheCrowdAndTrail(void*, void*)
{
    tSHCrowdComponent* crowd = tSHCrowdComponent::Get();
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    if (!crowd || !ball || !course || crowd->GetCurrentHole() != 1)
        return 0;
    const auto& groups = crowd->GetGroups(1);
    bool all = !groups.empty();
    for (const auto* g : groups)
        all = all && g->GetRenderItem() != nullptr;
    g_crowdAndTrail.holeOneShown += all ? 1 : 0;
    pvector tee;
    const bool atRest = ball->HasStopped();
    const tTWGolferCardComponent* card = golfer->GetCardComponent();
    const bool onTee = card && course->GetTeePosition(&tee, 1, card->GetTeeChoice()) &&
                       crowd->GetFocus().Distance(tee) < 1.0f;
    const bool onBall = atRest && crowd->GetFocus().Distance(ball->GetPosition()) < 1.0f;
    if (g_swing.strikes == 0 && onTee)
        ++g_crowdAndTrail.watchingTee;
    else if (g_swing.strikes == 1 && onBall)
        ++g_crowdAndTrail.watchingBall;
    if (g_swing.strikes == 1 && atRest && golfer->GetShotComponent()) {
        g_crowdAndTrail.rating = golfer->GetShotComponent()->GetShotInstance().m_rating;
        g_crowdAndTrail.excitement = std::max(g_crowdAndTrail.excitement, crowd->GetExcitement());
    }
    else if (!onTee && !onBall && g_swing.strikes <= 1)
        ++g_crowdAndTrail.otherFocus;
    const tSHRenderItemSwoosh* trail = ball->GetTrail();
    if (!atRest && trail && trail->GetSwoosh() && trail->GetSwoosh()->GetVertices().size() >= 4)
        ++g_crowdAndTrail.trailFrames;
    return 0;
}

TEST_F(GameMainTest, CommentatorsWelcomeTheRoundAndSpeakAfterTheDriveWithNoMenuUp)
{
    SkipStartupScreens();
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            MSSnd_SetMode(tMSSndMode::Manual);
            PXCallBack_Add(PXCallBack_FrameList, &PressSwingKey, nullptr);
            PXCallBack_Add(PXCallBack_FrameList, &WatchTheCommentary, nullptr);
            PXCallBack_Add(PXCallBack_FrameList, &WatchTheCrowdAndTrail, nullptr);
            const int code = RunGame("-course brookmoor -frames 3000");
            std::string welcome;
            for (size_t i = 0; i < g_commentary.requests.size() && i < 5; ++i)
                welcome += std::to_string(g_commentary.requests[i]) + ",";
            bool landing = false;
            for (size_t i = g_commentary.strikeAt; i < g_commentary.requests.size(); ++i)
                landing = landing || g_commentary.requests[i] == 21 || g_commentary.requests[i] == 15;
            // Hole 1's crowd groups from brookmoor's hole data reach the sound manager.
            const tCommentarySeen& w = g_commentary;
            std::fprintf(stderr,
                         "code=%d strikes=%d welcome=%s landing=%d played=%s landingplayed=%d crowd=%s "
                         "pauses=%d speech=%s paused=%s resumed=%s\n",
                         code, g_swing.strikes, welcome.c_str(), landing ? 1 : 0, w.playingFrames > 30 ? "many" : "few",
                         w.landingPlayed, w.crowdPoints > 0 ? "some" : "none", w.pauses,
                         Loudness(w.speech, w.speechFrames), w.menuFrames > 30 ? Loudness(w.underMenu, w.menuFrames - 2)
                                                                              : "never",
                         w.resumedFrames > 10 ? Loudness(w.resumed, w.resumedFrames) : "no");
            // The drive's sounds: the kinds of the first three, in order.
            std::string kinds;
            for (size_t i = 0; i < w.shotCues.size() && i < 3; ++i)
                kinds += std::string(i ? "," : "") + (w.shotCues[i].rfind("CLUB_", 0) == 0   ? "club"
                                                      : w.shotCues[i].rfind("BALL_", 0) == 0 ? "bounce"
                                                                                             : "crowd");
            std::fprintf(stderr, "drive=%s first=%s ambience=%s flight=%s\n", kinds.c_str(),
                         w.shotCues.empty() ? "none" : w.shotCues[0].c_str(), w.ambienceFrames > 100 ? "runs" : "off",
                         Loudness(w.flight, w.flightFrames));
            const tCrowdAndTrailSeen& t = g_crowdAndTrail;
            // The rated drive stirs the crowd to its rating.
            const bool stirred = t.rating >= 5 && t.excitement == float(t.rating);
            std::fprintf(stderr, "spectators=%s tee=%s ball=%s elsewhere=%d trail=%s excitement=%s (rating %d, %.1f)\n",
                         t.holeOneShown > 100 ? "shown" : "missing", t.watchingTee > 30 ? "watched" : "unwatched",
                         t.watchingBall > 30 ? "watched" : "unwatched", t.otherFocus,
                         t.trailFrames > 30 ? "drawn" : "missing", stirred ? "rating" : "flat", t.rating,
                         double(t.excitement));
            std::exit(code);
        },
        ::testing::ExitedWithCode(0),
        "code=0 strikes=1 welcome=23,27,26,28,[0-9,]* landing=1 played=many landingplayed=1 crowd=some "
        "pauses=2 speech=heard paused=silent resumed=heard\ndrive=club,crowd,bounce first=CLUB_IMPACT_DRIVER_STRONG# "
        "ambience=runs flight=heard\nspectators=shown tee=watched ball=watched "
        "elsewhere=0 trail=drawn excitement=rating");
}

// The loading music while a course asked for on the command line loads: at
// each step of the loading screen's frames, the track asked for, whether its
// cue is playing and what the loopback renders meanwhile.
struct tLoadingMusicSeen {
    int loadingSteps = 0, trackTwo = 0, playing = 0;
    double sound = 0.0;
};
tLoadingMusicSeen g_loadingMusic;
void WatchTheLoadingMusic(const char* step)
{
    if (std::strcmp(step, "Menus") != 0 || !TWMain_IsLoading())
        return;
    auto* sound = static_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager")));
    if (!sound)
        return;
    ++g_loadingMusic.loadingSteps;
    g_loadingMusic.trackTwo += sound->GetMusic() == 2 ? 1 : 0;
    tTWSoundCue* cue = sound->GetMusicCue();
    const bool playing = cue && cue->IsValid() && cue->IsPlaying();
    g_loadingMusic.playing += playing ? 1 : 0;
    const double power = RenderAFrameOfChannel(2);  // the music's
    g_loadingMusic.sound += playing ? power : 0.0;
}

TEST_F(GameMainTest, LoadingMusicPlaysWhileTheCourseLoads)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            MSSnd_SetMode(tMSSndMode::Manual);
            TWMain_SetStepObserver(&WatchTheLoadingMusic);
            const int code = RunGame("-course brookmoor -frames 5");
            const tLoadingMusicSeen& m = g_loadingMusic;
            std::fprintf(stderr, "code=%d loading=%s track2=%s playing=%s sound=%s\n", code,
                         m.loadingSteps > 10 ? "many" : "few", m.trackTwo == m.loadingSteps ? "all" : "not all",
                         m.playing > 5 ? "many" : "few", Loudness(m.sound, m.playing));
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "code=0 loading=many track2=all playing=many sound=heard");
}

// Player 0's look in the round: at loop frame 5 the golfer on the tee wears
// the model the character made for the round (the profile's preset); then a
// custom look is given, and its model is made through the loading thread
// while the frames run paced as on a 60 Hz display. The game ends once the
// new look is ready. How many frames that takes depends on the machine (and
// on a sanitizer build), so it is printed, not judged; CharacterBench holds
// the bake to its time.
struct tLookSeen {
    bool wornOnTee = false;
    int givenAt = -1, readyAt = -1;
};
tLookSeen g_look;
void WatchTheLookOnTheTee(const char* step)
{
    if (std::strcmp(step, "EndFrame") != 0 || !CGEntity_Find(tCGHash("SETTINGS_ENTITY")))
        return;
    tTWCharacter* character = tTWSettingsEntity::GetPlayerCharacter(0);
    const int frame = int(TWMain_GetLoopFrames());
    if (!character || frame < 5)
        return;
    if (g_look.givenAt < 0) {
        tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
        const auto* item = golfer ? static_cast<tCGRenderItemAsset*>(golfer->GetBodyItem()) : nullptr;
        const tPXAsset* worn = item ? (item->GetSource() ? item->GetSource() : item->GetAsset()) : nullptr;
        g_look.wornOnTee = worn && worn == character->GetModel(true);
        tTWAppearance look;
        look.m_presetId = 0;
        look.m_entries[0].variation = 2;
        character->CopyAppearance(look);
        character->UpdateModel(true);
        g_look.givenAt = frame;
    } else if (g_look.readyAt < 0 && character->IsReady() && character->GetModel(true)) {
        g_look.readyAt = frame;
        TWMain_SetQuit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

TEST_F(GameMainTest, ThePlayersLookIsWornOnTheTeeAndANewOneIsMadeWhileTheFramesRun)
{
    SkipStartupScreens();
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            MSSnd_SetMode(tMSSndMode::Manual);
            TWMain_SetStepObserver(&WatchTheLookOnTheTee);
            const int code = RunGame("-course brookmoor -frames 3000");
            const int frames = g_look.readyAt - g_look.givenAt;
            std::fprintf(stderr, "code=%d given=%d tee=%s ready=%s (%d frames)\n", code, g_look.givenAt,
                         g_look.wornOnTee ? "worn" : "demo",
                         g_look.readyAt < 0 ? "never" : "made", frames);
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "code=0 given=5 tee=worn ready=made");
}

// What the HUD showed, frame by frame, over the keyboard player's drive:
// every mask the swing and golfer states gave shows exactly its panels; the
// power bar's meter follows the swing's meter, its power mark holds the
// first click, its error zones are the swing's outer zone times 48 / 10 and
// its labels read 0 to 100; while the ball flies the flight panel shows the
// strike-to-ball distance, rounded, and its flying flag drops on the first
// update at rest.
struct tHudSeen {
    std::vector<int32_t> masks;
    int panelsWrong = 0, meterFrames = 0, meterWrong = 0, powerFrames = 0, powerWrong = 0, zonesWrong = 0;
    int labelsWrong = 0, flyFrames = 0, flyWrong = 0, restFrames = 0;
    bool landed = false;
    int doneAt = -1;  // the frame the HUD came back for the next shot on
};
tHudSeen g_hud;
int32_t WatchTheHud(void*, void*)
{
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
    auto* swing = golfer ? dynamic_cast<tTW3ClickEntity*>(golfer->GetSwingEntity()) : nullptr;
    tPXVars* power = TWHUD_GetPanelVars("power");
    if (!hud || !swing || !power)
        return 0;
    const int32_t mask = hud->GetVisiblePanels();
    if (g_hud.masks.empty() || g_hud.masks.back() != mask)
        g_hud.masks.push_back(mask);
    const bool powerShown = power->GetInt('PBVS') != 0;
    const bool stanceShown = TWHUD_GetPanelVars("stance")->GetInt('STVS') != 0;
    const bool lieShown = TWHUD_GetPanelVars("balllie")->GetInt(4) != 0;
    g_hud.panelsWrong += powerShown != ((mask & 1) != 0) || stanceShown != ((mask & 2) != 0) ||
                         (!(mask & 0x20) && (mask & 1) == 0 && lieShown && !swing->IsAtTargetView());
    const std::string state = swing->GetStateName();
    if (state == "BackSwing" || state == "ForeSwing") {
        ++g_hud.meterFrames;
        const float meter = std::clamp(swing->GetMeter() * 100.0f, -10.0f, swing->GetMaxPower());
        g_hud.meterWrong += std::fabs(power->GetFloat('MTVL') - meter) > 1e-3f;
        g_hud.zonesWrong += std::fabs(power->GetFloat('LFZN') - swing->GetOuterZone() * 48.0f / 10.0f) > 1e-3f ||
                            std::fabs(power->GetFloat('RTZN') - swing->GetOuterZone() * 48.0f / 10.0f) > 1e-3f;
        std::string labels;
        for (uint32_t k = 0; k < 5; ++k)
            labels += std::string(power->GetString('VAL0' + k) ? power->GetString('VAL0' + k) : "?") + ",";
        g_hud.labelsWrong += labels != "0,25,50,75,100,";
        if (swing->IsPowerSet()) {
            ++g_hud.powerFrames;
            g_hud.powerWrong += std::fabs(power->GetFloat('PWVL') - swing->GetPower() * 100.0f) > 1e-3f;
        }
    }
    tTWBallEntity* ball = golfer->GetBallEntity();
    tTWHUDBallFlyComponent* fly = tTWHUDBallFlyComponent::Find();
    tPXVars* flight = TWHUD_GetPanelVars("ballfly");
    if (ball && fly && swing->GetStrikeCount() == 1) {
        if (ball->GetBall().IsMoving()) {
            ++g_hud.flyFrames;
            const pvector start = golfer->GetShotComponent()->GetShotInstance().m_start;
            const pvector at = ball->GetPosition();
            float d = std::sqrt((at.x - start.x) * (at.x - start.x) + (at.y - start.y) * (at.y - start.y) +
                                (at.z - start.z) * (at.z - start.z));
            char unit[16];
            TWHUD_FormatDistance(&d, unit, sizeof unit);
            g_hud.flyWrong += flight->GetInt(3) != 1 || flight->GetFloat(1) != d || !fly->IsFlying();
        } else if (g_hud.flyFrames > 0 && !g_hud.landed) {
            // The first update at rest (a replay of the flight may still run).
            const tBallHistory* h = ball->GetBall().GetHistory();
            if (!h || (h->IsReplayFinished() && h->IsAtRest())) {
                g_hud.landed = true;
                g_hud.flyWrong += fly->IsFlying() || flight->GetInt(3) != 0;
            }
        }
    }
    EndSoonAfter(&g_hud.doneAt, g_hud.landed && g_hud.masks.size() >= 4 && g_hud.masks.back() == 31);
    return 0;
}

// One drive on brookmoor, watched two ways: the swing presses and the
// stroke on the card, and the HUD. Each watcher only reads the game, so one
// run of the round serves both (the commentary's run opens the pause, so it
// has a run of its own).
TEST_F(GameMainTest, KeyboardPlayersDriveStrokesWithThreePressesAndTheHudFollowsIt)
{
    SkipStartupScreens();
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            if (chdir(data.c_str()) != 0)
                std::exit(10);
            PXCallBack_Add(PXCallBack_FrameList, &PressSwingKey, nullptr);
            PXCallBack_Add(PXCallBack_FrameList, &WatchTheHud, nullptr);
            const int code = RunGame("-course brookmoor -frames 3000");
            std::fprintf(stderr, "code=%d presses=%d strikes=%d strokes=%d\n", code, g_swing.presses,
                         g_swing.strikes, g_swing.strokes);
            std::string masks;
            for (int32_t m : g_hud.masks)
                masks += std::to_string(m) + ",";
            std::fprintf(stderr,
                         "hud: masks=%s panels=%d meter=%d/%s power=%d/%s zones=%d labels=%d fly=%d/%s landed=%d\n",
                         masks.c_str(), g_hud.panelsWrong, g_hud.meterWrong, g_hud.meterFrames > 30 ? "many" : "few",
                         g_hud.powerWrong, g_hud.powerFrames > 10 ? "many" : "few", g_hud.zonesWrong,
                         g_hud.labelsWrong, g_hud.flyWrong, g_hud.flyFrames > 30 ? "many" : "few",
                         g_hud.landed ? 1 : 0);
            std::exit(code);
        },
        ::testing::ExitedWithCode(0),
        "code=0 presses=3 strikes=1 strokes=1\n"
        "hud: masks=0,31,16,(31,)? panels=0 meter=0/many power=0/many zones=0 labels=0 fly=0/many landed=1\n");
}

// The power bar drawn over the course on the headless GL device: while the
// fly-by runs the bar is nowhere; in the back swing the meter's fill takes
// the share of the bar's track that "MeterValue" gives.
struct tBarPixels {
    int hiddenFrames = 0, hiddenFill = 0;
    float meter = -1.0f;
    int fill = 0, track = 0;
};
tBarPixels g_bar;
constexpr uint32_t kBarMeterColour = 0xFFC800u, kBarTrackColour = 0x282830u;
int32_t LookAtTheBar(void*, void*)
{
    tPXVars* power = TWHUD_GetPanelVars("power");
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!power || !game)
        return 0;
    const bool flyBy = std::string(game->GetFlowStateName()) == "FlyBy";
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    auto* swing = golfer ? dynamic_cast<tTW3ClickEntity*>(golfer->GetSwingEntity()) : nullptr;
    const float meter = power->GetFloat('MTVL');
    const bool measure = swing && std::string(swing->GetStateName()) == "BackSwing" && meter >= 40.0f &&
                         meter <= 60.0f && power->GetInt('PAVS') == 1;
    if (!(flyBy && g_bar.hiddenFrames < 3) && !measure)
        return 0;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!ReadBackBuffer(&pixels, &width, &height))
        return 0;
    if (flyBy) {
        ++g_bar.hiddenFrames;
        g_bar.hiddenFill += int(std::count(pixels.begin(), pixels.end(), kBarMeterColour));
        return 0;
    }
    // The row with the longest run of the meter's colour; the track's
    // colour runs on from its end.
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            int n = 0;
            while (x + n < width && row[x + n] == kBarMeterColour)
                ++n;
            if (n > g_bar.fill) {
                int t = 0;
                while (x + n + t < width && row[x + n + t] == kBarTrackColour)
                    ++t;
                g_bar.fill = n;
                g_bar.track = t;
            }
            x += n + 1;
        }
    }
    g_bar.meter = meter;
    TWMain_SetQuit(1);
    return 0;
}

// The game on the headless GL device from the data folder, on the fixed
// clock: its exit code, 10 without the folder, 11 without the device.
int RunGameOnHeadlessGL(const fs::path& data, const char* commandLine)
{
    if (chdir(data.c_str()) != 0)
        return 10;
    auto host = UseHeadlessGL();
    if (!host)
        return 11;
    UseTheGameMainFixedClock();
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    const int code = WinMain(nullptr, nullptr, commandLine, 1);
    CGStartup_RunCleanup();
    return code;
}

TEST_F(GameMainTest, PowerBarFillShowsTheMeterOverTheCourse)
{
    if (!HasHeadlessGL())
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    SkipStartupScreens();
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            PXCallBack_Add(PXCallBack_FrameList, &PressSwingKey, nullptr);
            PXCallBack_Add(PXCallBack_FrameList, &LookAtTheBar, nullptr);
            const int code = RunGameOnHeadlessGL(data, "-course brookmoor -frames 2000");
            const float share = g_bar.fill + g_bar.track > 0 ? 100.0f * g_bar.fill / (g_bar.fill + g_bar.track) : -1.0f;
            std::fprintf(stderr, "code=%d hidden=%d/%d meter=%.1f fill=%d track=%d share=%.1f fits=%d\n", code,
                         g_bar.hiddenFrames, g_bar.hiddenFill, g_bar.meter, g_bar.fill, g_bar.track, share,
                         g_bar.fill > 20 && std::fabs(share - g_bar.meter) < 3.0f ? 1 : 0);
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "code=0 hidden=[1-3]/0 meter=.* fits=1");
}

// The HUD's captions over the first hole on the headless GL device: the fly-by
// shows the hole caption for 4 s and then the course caption (8 s, or to the
// fly-by's end) with the tee-to-pin yards; the golfer's step-up shows the
// player caption. At the golfer's address a birdie caption is put up: it
// lives 0.5 + 1.0 + 0.7 s of refresh periods, plays its cue once and changes
// the pixels about the virtual screen's (320, 140), which two frames without
// it leave alone.
struct tCaptionSeen {
    // Milliseconds of game time (the frames' steps) in each state.
    float flyBy = 0, hole = 0, course = 0, step = 0;
    int holeAfterCourse = 0, preShot = 0, player = 0;
    int flag = -1, expectedFlag = -2;
    std::string weather, wind;
    int phase = 0, life = 0, shotFrame = 0;
    uint32_t cues = 0;
    std::vector<uint32_t> with, without;
    int width = 0, height = 0, changed = -1, steady = -1;
    uint32_t clubCentre = 0, clubCorners = 0xFFFFFFFFu;
    // Opaque texels of the flag picture and of its pole; green texels of the
    // swing picture (its direction arrow).
    int flagTexels = 0, poleTexels = 0;
    int swingGreen = 0;
};
tCaptionSeen g_caption;

int CaptionBoxDiffers(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int height)
{
    if (a.size() != b.size() || a.empty())
        return -1;
    const int cy = height * 140 / 480, cx = width / 2;
    int n = 0;
    for (int y = std::max(0, cy - height / 12); y < std::min(height, cy + height / 12); ++y)
        for (int x = std::max(0, cx - width / 4); x < std::min(width, cx + width / 4); ++x) {
            const uint32_t p = a[size_t(y) * size_t(width) + size_t(x)], q = b[size_t(y) * size_t(width) + size_t(x)];
            bool near = true;
            for (int shift = 0; shift <= 16; shift += 8)
                near = near && std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) <= 8;
            n += near ? 0 : 1;
        }
    return n;
}

int32_t WatchTheCaptions(void*, void*)
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tPXVars* intro = tTWHUDIntroComponent::GetVars();
    if (!game || !intro)
        return 0;
    tCaptionSeen& c = g_caption;
    if (std::string(game->GetFlowStateName()) == "FlyBy") {
        const float ms = TWMain_GetLastDt() * 1000.0f;
        c.step = std::max(c.step, ms);
        c.flyBy += ms;
        c.hole += intro->GetInt(8) ? ms : 0.0f;
        c.course += intro->GetInt(4) ? ms : 0.0f;
        c.holeAfterCourse += c.course > 0 && intro->GetInt(8) ? 1 : 0;
        c.flag = intro->GetInt(5);
        c.weather = intro->GetString(3) ? intro->GetString(3) : "";
        c.wind = intro->GetString(6) ? intro->GetString(6) : "";
        const tSHCourseEntity* course = tSHCourseEntity::Find();
        pvector pin, tee;
        if (course && game->GetRound() && course->GetPinPosition(&pin, game->GetRound()->GetCurrentHole()) &&
            course->GetTeePosition(&tee, game->GetRound()->GetCurrentHole(), 0))
            c.expectedFlag = int((pin - tee).Length() / 91.44f);
        return 0;
    }
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    if (!golfer)
        return 0;
    if (golfer->IsInState(tTWGolferEntityState_PreShotAnim::GetInstance())) {
        ++c.preShot;
        c.player += intro->GetInt(9);
        return 0;
    }
    if (!golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()) || TWWorldEntity_GetFadeAmount() > 0.0f)
        return 0;
    ++c.shotFrame;
    if (c.phase == 0 && c.shotFrame > 2) {
        c.cues = TWHUDMessages_GetCuePlays();
        TWHUDMessages_ShowById(twhud_msg::kBirdie);
        c.phase = 1;
    } else if (c.phase == 1) {
        ++c.life;
        if (c.life == 60) {
            ReadBackBuffer(&c.with, &c.width, &c.height);
            // The club's head fills the middle of its picture, not its corners.
            if (auto* club = static_cast<tPCBitmap*>(tTWHUDEntity::Get()->GetClubTarget())) {
                c.clubCentre = club->GetPixel(64, 64) >> 24;
                c.clubCorners = (club->GetPixel(1, 1) | club->GetPixel(126, 1) | club->GetPixel(1, 126) |
                                 club->GetPixel(126, 126)) >> 24;
            }
            // The pole's texels are opaque grey (the cloth is red).
            if (auto* flag = static_cast<tPCBitmap*>(tTWHUDEntity::Get()->GetFlagTarget()))
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x) {
                        const uint32_t p = flag->GetPixel(x, y);
                        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                        c.flagTexels += (p >> 24) ? 1 : 0;
                        c.poleTexels +=
                            (p >> 24) == 0xFF && r >= 0x40 && std::abs(r - g) <= 12 && std::abs(g - b) <= 12;
                    }
            if (auto* swing = static_cast<tPCBitmap*>(tTWHUDEntity::Get()->GetSwingTarget()))
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x) {
                        const uint32_t p = swing->GetPixel(x, y);
                        const int g = int(p >> 8 & 0xFF);
                        c.swingGreen += (p >> 24) && g > int(p >> 16 & 0xFF) && g > int(p & 0xFF) ? 1 : 0;
                    }
        }
        if (TWHUDMessages_GetCurrent() < 0)
            c.phase = 2;
    } else if (c.phase == 2) {
        std::vector<uint32_t> again;
        int w = 0, h = 0;
        ReadBackBuffer(&again, &w, &h);
        if (c.without.empty()) {
            c.without = std::move(again);
            return 0;
        }
        c.changed = CaptionBoxDiffers(c.with, c.without, w, h);
        c.steady = CaptionBoxDiffers(again, c.without, w, h);
        c.phase = 3;
        TWMain_SetQuit(1);
    }
    return 0;
}

// The frames around the hole's opening: one drawn while the wipe covers the
// screen, and two of the fly-by a second of game time apart.
struct tOpeningSeen {
    int coveredFrames = 0, coveredGreen = -1, coveredBands = -1, coveredPixels = 0;
    std::vector<uint32_t> flyByFirst;
    int flyByFrame = 0, flyByChanged = -1, flyByGrass = -1, flyByPixels = 0;
    // The player's introduction under the cut-scene camera: sky in the top
    // fifth of a frame early in the clip.
    int cutFrames = 0, cutSky = -1, cutPixels = 0;
};
tOpeningSeen g_opening;

// The wipe's panels, lit: deep green with pale bands, green the strongest
// channel of both. Counts the frame's pixels of either and of the bands.
void CountWipePanelPixels(const std::vector<uint32_t>& pixels, int* green, int* bands)
{
    *green = *bands = 0;
    for (uint32_t p : pixels) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        if (g > r && g > b) {
            ++*green;
            *bands += r >= 0x50 ? 1 : 0;
        }
    }
}

int32_t WatchTheOpening(void*, void*)
{
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game)
        return 0;
    tOpeningSeen& o = g_opening;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (TWWorldEntity_GetFadeAmount() >= 1.0f) {
        if (o.coveredFrames++ == 1 && ReadBackBuffer(&pixels, &width, &height)) {
            CountWipePanelPixels(pixels, &o.coveredGreen, &o.coveredBands);
            o.coveredPixels = int(pixels.size());
        }
        return 0;
    }
    const tCGEntity* camera = tCGComponentCamera::GetCurrentEntity();
    if (camera && camera->GetName() == tCGHash("CutSceneCamera") && TWWorldEntity_GetFadeAmount() <= 0.0f &&
        ++o.cutFrames == 3 && ReadBackBuffer(&pixels, &width, &height)) {
        o.cutSky = 0;
        o.cutPixels = width * (height / 5);
        // Rows run top down. Sky: blue the strongest channel.
        for (int y = 0; y < height / 5; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                o.cutSky += b > r && b >= g && b >= 64 ? 1 : 0;
            }
        return 0;
    }
    if (std::string(game->GetFlowStateName()) != "FlyBy" || TWWorldEntity_GetFadeAmount() > 0.0f ||
        o.flyByChanged >= 0)
        return 0;
    // 60 frames of 16 ms: about a second into the fly-by.
    if (++o.flyByFrame != 2 && o.flyByFrame != 62)
        return 0;
    if (!ReadBackBuffer(&pixels, &width, &height))
        return 0;
    if (o.flyByFirst.empty()) {
        o.flyByFirst = std::move(pixels);
        return 0;
    }
    o.flyByPixels = width * height;
    o.flyByChanged = 0;
    o.flyByGrass = 0;
    for (size_t i = 0; i < pixels.size() && i < o.flyByFirst.size(); ++i) {
        const uint32_t p = pixels[i], q = o.flyByFirst[i];
        int most = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        o.flyByChanged += most > 24 ? 1 : 0;
        // Grass: green well above red and blue.
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        o.flyByGrass += g > r + 10 && g > b + 10 ? 1 : 0;
    }
    return 0;
}

// Ground effects on the loaded course, played once the golfer stands on the
// first tee: a splash on hole 2's pond, a grass landing and a divot on hole
// 1's fairway (points of the course's source). Each frame after, the slots'
// particles, the clods the divot's model emitter last drew (its model draws
// all its instance records until a draw says how many are live) and the
// ripple's game time (three seconds); then the frame on which every slot is
// free again.
struct tGroundEffectsSeen {
    int frame = -1, fairway = 0, pond = 0, started = 0, splash = -1, grass = -1, ripple = -1, clods = -1;
    int splashMost = 0, grassMost = 0, clodsMost = 0, clodsDrawn = 0, ringOnWater = 0, ringDrawn = 0, freedAt = -1;
    float rippleSeconds = 0.0f;
};
tGroundEffectsSeen g_groundEffects;

int32_t WatchTheGroundEffects(void*, void*)
{
    tTWGameEntity* game = tTWGameEntity::Get();
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    tSHParticleComponent* effects = tSHParticleComponent::Current();
    tTWGolferEntity* golfer = game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    tGroundEffectsSeen& s = g_groundEffects;
    if (!course || !effects || !golfer || s.freedAt >= 0)
        return 0;
    if (s.frame < 0) {
        if (!golfer->IsInState(tTWGolferEntityState_PreShotAnim::GetInstance()) || TWWorldEntity_GetFadeAmount() > 0.0f)
            return 0;
        pvector fairway(-10000.0f, -9750.0f, 0.0f), pond(17500.0f, -4500.0f, 0.0f);
        s.fairway = Surface_HasFlags(course->SnapToGround(&fairway), kSurfaceFairway) ? 1 : 0;
        s.pond = Surface_HasFlags(course->SnapToGround(&pond), kSurfaceWater) ? 1 : 0;
        pond.z = course->GetNearestWaterLevel(pond);
        const float level = pond.z;
        const int before = effects->CountActive();
        SHParticle_PlayWater(pond, pvector(0.0f, 0.0f, -4.0f));
        SHParticle_PlayGrass(fairway, pvector(0.0f, 0.0f, 4.0f), false);
        pvector divot(-10000.0f, -9600.0f, 0.0f);
        course->SnapToGround(&divot);
        SHParticle_PlayDivot(divot, pvector(0.0f, 400.0f, 0.0f));
        s.started = effects->CountActive() - before;
        for (int32_t i = 0; i < tSHParticleComponent::kSlots; ++i) {
            const tSHParticleComponent::tEffect& e = effects->GetSlot(i);
            if (!e.active)
                continue;
            int* slot = e.kind == tSHParticleComponent::kWaterSplash  ? &s.splash
                        : e.kind == tSHParticleComponent::kGrassLand  ? &s.grass
                        : e.kind == tSHParticleComponent::kWaterRipple ? &s.ripple
                        : e.kind == tSHParticleComponent::kDivotClods  ? &s.clods
                                                                       : nullptr;
            if (slot)
                *slot = i;
        }
        if (const tSHWaterRippleModel* ring = tSHWaterRippleModel::Existing())
            s.ringOnWater = std::fabs(ring->GetCentre().z - (level + 10.0f)) < 0.01f &&
                            std::fabs(ring->GetCentre().x - 17500.0f) < 0.01f ? 1 : 0;
        s.frame = 0;
        return 0;
    }
    ++s.frame;
    const auto live = [effects](int slot) {
        const tPXEmitter* e = slot >= 0 ? effects->GetSlot(slot).Emitter() : nullptr;
        return e ? int(e->CountLive()) : 0;
    };
    s.splashMost = std::max(s.splashMost, live(s.splash));
    s.grassMost = std::max(s.grassMost, live(s.grass));
    s.clodsMost = std::max(s.clodsMost, live(s.clods));
    if (const tPXEmitter* e = s.clods >= 0 ? effects->GetSlot(s.clods).Emitter() : nullptr)
        if (const tPXModel* m = static_cast<const tPXModelEmitter*>(e)->GetDrawModel())
            if (m->GetInstanceCount() <= e->maxParticles)
                s.clodsDrawn = std::max(s.clodsDrawn, int(m->GetInstanceCount()));
    const tSHWaterRippleModel* ring = tSHWaterRippleModel::Existing();
    s.ringDrawn = ring && ring->GetRenderItem() ? 1 : 0;
    s.rippleSeconds += s.ripple >= 0 && effects->GetSlot(s.ripple).active ? TWMain_GetLastDt() : 0.0f;
    bool playing = false;
    for (int slot : {s.splash, s.grass, s.ripple, s.clods})
        playing = playing || (slot >= 0 && effects->GetSlot(slot).active);
    if (!playing)
        s.freedAt = s.frame;
    return 0;
}

// One round on brookmoor watching the captions, the opening and the ground
// effects; prints what it saw.
int RunTheCaptionsGame(const fs::path& data)
{
    PXCallBack_Add(PXCallBack_FrameList, &WatchTheCaptions, nullptr);
    PXCallBack_Add(PXCallBack_FrameList, &WatchTheOpening, nullptr);
    PXCallBack_Add(PXCallBack_FrameList, &WatchTheGroundEffects, nullptr);
    const int code = RunGameOnHeadlessGL(data, "-course brookmoor -frames 3000");
    const tCaptionSeen& c = g_caption;
    const float rate = PXScreen_GetRefreshRate() > 0.2f ? PXScreen_GetRefreshRate() : 60.0f;
    const int holeMs = int(c.hole), courseMs = int(c.course), flyByMs = int(c.flyBy), step = int(c.step) + 1;
    const bool courseFits = std::abs(courseMs - std::min(8000, flyByMs - holeMs)) <= 2 * step;
    std::fprintf(stderr,
                 "code=%d flyby=%d hole=%d holeFits=%d courseFits=%d back=%d flag=%d/%d flagFits=%d "
                 "texts=%s/%s player=%d/%d playerFits=%d life=%d/%.0f cues=%u cue=%s changed=%d steady=%d\n",
                 code, flyByMs, holeMs, std::abs(holeMs - 4000) <= 2 * step ? 1 : 0,
                 courseFits ? 1 : 0, c.holeAfterCourse, c.flag, c.expectedFlag,
                 c.flag > 0 && c.flag == c.expectedFlag ? 1 : 0, c.weather.c_str(), c.wind.c_str(), c.player,
                 c.preShot, c.preShot > 0 && c.player >= std::min(c.preShot, 500) - 2 ? 1 : 0, c.life,
                 2.2f * rate,
                 TWHUDMessages_GetCuePlays() - c.cues, TWHUDMessages_GetLastCue(), c.changed, c.steady);
    const bool lives = std::abs(float(c.life) - 2.2f * rate) <= 5.0f;
    std::fprintf(stderr, "lives=%d marks=%d club=%u/%u flag=%d (%d texels) pole=%d (%d texels) swing=%d (%d texels)\n",
                 lives ? 1 : 0,
                 c.changed > 200 && c.steady >= 0 && c.steady * 10 < c.changed ? 1 : 0, c.clubCentre,
                 c.clubCorners, c.flagTexels >= 500 ? 1 : 0, c.flagTexels, c.poleTexels >= 64 ? 1 : 0, c.poleTexels,
                 c.swingGreen >= 100 ? 1 : 0, c.swingGreen);
    const tOpeningSeen& o = g_opening;
    // A covered frame shows the wipe's panels over all of the screen, their
    // pale bands a share of it; the fly-by moves over much of the screen in a
    // second (water, trees and grass alone move a tenth of it under a still
    // camera), and the course's grass fills a good share of it.
    std::fprintf(stderr, "covered=%s panel=%d bands=%d of %d hidden=%d flyby changed=%d grass=%d of %d moves=%d course=%d\n",
                 o.coveredFrames > 1 ? "seen" : "unseen", o.coveredGreen, o.coveredBands, o.coveredPixels,
                 o.coveredGreen * 100 >= o.coveredPixels * 99 && o.coveredBands * 20 > o.coveredPixels &&
                         o.coveredBands * 2 < o.coveredPixels
                     ? 1
                     : 0, o.flyByChanged, o.flyByGrass, o.flyByPixels,
                 o.flyByChanged * 3 > o.flyByPixels ? 1 : 0, o.flyByGrass * 4 > o.flyByPixels ? 1 : 0);
    const tGroundEffectsSeen& g = g_groundEffects;
    std::fprintf(stderr,
                 "effects fairway=%d pond=%d started=%d splash=%d grass=%d clods=%d drawn=%d ring=%d/%d ripple=%.1fs "
                 "freed=%d\n",
                 g.fairway, g.pond, g.started, g.splashMost, g.grassMost, g.clodsMost, g.clodsDrawn, g.ringOnWater,
                 g.ringDrawn, g.rippleSeconds, g.freedAt);
    // The introduction's camera stands off the golfer with the clip's own
    // lens: the sky shows over the course.
    std::fprintf(stderr, "introduction sky=%d of %d open=%d\n", o.cutSky, o.cutPixels,
                 o.cutSky * 2 > o.cutPixels ? 1 : 0);
    return code;
}

TEST_F(GameMainTest, HudCaptionsIntroduceTheHoleAndThePlayerAndShowTheBirdie)
{
    if (!HasHeadlessGL())
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    SkipStartupScreens();
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        std::exit(RunTheCaptionsGame(data)),
        ::testing::ExitedWithCode(0),
        "code=0 flyby=[0-9]+ hole=[0-9]+ holeFits=1 courseFits=1 back=0 flag=[0-9]+/[0-9]+ flagFits=1 "
        "texts=[A-Za-z ]+/[A-Za-z ]+ player=[0-9]+/[0-9]+ playerFits=1 life=.* cues=1 cue=UI_HUD_BIRDIE# "
        "changed=.*\nlives=1 marks=1 club=255/0 flag=1 \\([0-9]+ texels\\) pole=1 \\([0-9]+ texels\\) swing=1 .*\ncovered=seen panel=[0-9]+ bands=[0-9]+ of [0-9]+ hidden=1 flyby .* moves=1 course=1\n"
        "effects fairway=1 pond=1 started=5 splash=64 grass=16 clods=12 drawn=12 ring=1/1 ripple=3\\.[01]s "
        "freed=[0-9]+\n"
        "introduction sky=[0-9]+ of [0-9]+ open=1\n");
}

// The start screen and the main menu as the player sees them on the headless
// GL device. The menus' canvas covers the whole screen: its corners show the
// panel's colour; the title and the prompt show their texts' colours inside
// their boxes; on the main menu the first entry is highlighted, every entry
// shows its label, and a press of the down key moves the highlight to the
// second. Return goes down and up every few frames until the main menu is
// reached (start press, the autosave notice).
struct tMenuLook {
    int startCorners = -1, startTitle = 0, startPrompt = 0, mainCorners = -1, mainOver = 0, mainPlain = 0;
    int mainLabels = 0, mainEntries = 0;
    std::string title;
    int frames = 0, startFrames = 0, mainFrames = 0, downAt = 0, mainOverAfterDown = 0;
};
tMenuLook g_menuLook;

using menushot::CountInCanvasBox;
using menushot::NearColour;
using menushot::ReadScreenshot;

constexpr uint32_t kMenuPanel = 0x144628u, kMenuButton = 0x285A96u, kMenuButtonOver = 0xE6AA28u;
bool MenuBright(uint32_t p)
{
    return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) > 120;
}

std::string g_menuShotPath;
int g_menuShotOf = 0;  // 1 the start screen, 2 the main menu: asked for, not yet read

void LookAtTheMenuShot(tMenuLook& m)
{
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!ReadScreenshot(g_menuShotPath, &pixels, &width, &height))
        return;
    int32_t layout[4];
    MenuLib_GetLayout(layout);
    const int w = layout[2] - layout[0], h = layout[3] - layout[1];
    // The margins between the screen's edge and the panel's padding.
    const int corners[2][4] = {{8, 8, 60, 40}, {w - 60, h - 40, w - 8, h - 8}};
    int cornerPanel = 0, cornerAll = 0;
    for (const auto& box : corners) {
        cornerPanel += CountInCanvasBox(pixels, width, height, box, [](uint32_t p) { return NearColour(p, kMenuPanel); });
        cornerAll += CountInCanvasBox(pixels, width, height, box, [](uint32_t) { return true; });
    }
    const int cornersOk = cornerAll > 0 && cornerPanel == cornerAll ? 1 : 0;
    // The panel's content starts at its padding (80, 60); the title is 70
    // high, then the prompt or the entries (48 high with 6 of margin), which
    // stand in the middle of the 1120 units inside the padding.
    if (g_menuShotOf == 1) {
        m.startCorners = cornersOk;
        const int titleBox[4] = {80, 60, 1080, 130};
        m.startTitle = CountInCanvasBox(pixels, width, height, titleBox, MenuBright);
        const int promptBox[4] = {80, 130, 1080, 174};
        m.startPrompt = CountInCanvasBox(pixels, width, height, promptBox, MenuBright);
        return;
    }
    if (g_menuShotOf == 3) {
        // After one press down: only the highlight's place is looked at.
        for (int entry = 0; entry < 8; ++entry) {
            const int box[4] = {436, 136 + 48 * entry, 844, 172 + 48 * entry};
            const int over = CountInCanvasBox(pixels, width, height, box,
                                              [](uint32_t p) { return NearColour(p, kMenuButtonOver); });
            const int all = CountInCanvasBox(pixels, width, height, box, [](uint32_t) { return true; });
            m.mainOverAfterDown += over > all / 2 ? 1 << entry : 0;
        }
        return;
    }
    m.mainCorners = cornersOk;
    for (int entry = 0; entry < 8; ++entry) {
        const int box[4] = {436, 136 + 48 * entry, 844, 172 + 48 * entry};
        const int over =
            CountInCanvasBox(pixels, width, height, box, [](uint32_t p) { return NearColour(p, kMenuButtonOver); });
        const int plain =
            CountInCanvasBox(pixels, width, height, box, [](uint32_t p) { return NearColour(p, kMenuButton); });
        const int all = CountInCanvasBox(pixels, width, height, box, [](uint32_t) { return true; });
        // The label: pixels of neither the button's colour nor the panel's.
        const int label = all - over - plain;
        if (over + plain > all / 2) {
            ++m.mainEntries;
            m.mainLabels += label > 40 ? 1 : 0;
            m.mainOver += over > all / 2 ? 1 << entry : 0;
            m.mainPlain += plain > all / 2 ? 1 : 0;
        }
    }
}

int32_t LookAtTheMenus(void*, void*)
{
    tMenuLook& m = g_menuLook;
    ++m.frames;
    if (g_menuShotOf && PXScreen_ScreenshotDone()) {
        LookAtTheMenuShot(m);
        if (g_menuShotOf == 2)
            m.downAt = m.frames;
        if (g_menuShotOf == 3)
            TWMain_SetQuit(1);
        g_menuShotOf = 0;
    }
    // On the main menu: down, pressed and let go, then its picture.
    if (m.downAt > 0) {
        const int since = m.frames - m.downAt;
        if (since == 1 || since == 3)
            input_test::PushKey(SDL_SCANCODE_DOWN, since == 1);
        if (since == 12) {
            g_menuShotOf = 3;
            PXScreen_RequestScreenshot(g_menuShotPath.c_str());
        }
    }
    tMLScreen* current = MenuLib_GetCurrentScreen();
    if (!current || TWWorldEntity_GetFadeAmount() > 0.0f)
        return 0;
    const std::string name = current->GetName();
    m.startFrames += name == "startmenu" ? 1 : 0;
    if (name == "startmenu" && m.startCorners < 0 && !g_menuShotOf && tGame::GetState(tGame::Get()) == 3 &&
        m.startFrames > 30) {
        if (tMLBaseControl* title = ScreenController_FindControl(current, "title"))
            m.title = title->GetText();
        g_menuShotOf = 1;
        PXScreen_RequestScreenshot(g_menuShotPath.c_str());
    }
    m.mainFrames += name == "main_menu" ? 1 : 0;
    if (name == "main_menu" && m.mainCorners < 0 && !g_menuShotOf && tGame::GetState(tGame::Get()) == 27 &&
        m.mainFrames > 30) {
        g_menuShotOf = 2;
        PXScreen_RequestScreenshot(g_menuShotPath.c_str());
    }
    // Return, down and up, every few frames from the start screen's picture
    // until the main menu.
    if (name != "main_menu" && m.startCorners >= 0) {
        const int phase = m.frames % 12;
        if (phase == 0 || phase == 2)
            input_test::PushKey(SDL_SCANCODE_RETURN, phase == 0);
    }
    return 0;
}

TEST_F(GameMainTest, StartScreenAndMainMenuShowTheirPanelsAndTextsOverTheWholeScreen)
{
    if (!HasHeadlessGL())
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(
        {
            g_menuShotPath = (m_dir / "menu.bmp").string();
            PXCallBack_Add(PXCallBack_FrameList, &LookAtTheMenus, nullptr);
            const int code = RunGameOnHeadlessGL(data, "-frames 600");
            const tMenuLook& m = g_menuLook;
            std::fprintf(stderr,
                         "code=%d start: corners=%d title=%s/%s prompt=%s main: corners=%d entries=%d over=%d "
                         "plain=%d labels=%d down: over=%d\n",
                         code, m.startCorners, m.title.c_str(), m.startTitle > 100 ? "text" : "none",
                         m.startPrompt > 60 ? "text" : "none", m.mainCorners, m.mainEntries, m.mainOver, m.mainPlain,
                         m.mainLabels, m.mainOverAfterDown);
            std::exit(code);
        },
        ::testing::ExitedWithCode(0),
        "code=0 start: corners=1 title=Wrenfield Golf/text prompt=text main: corners=1 entries=8 over=1 plain=7 "
        "labels=8 down: over=2\n");
}

TEST(StartupList, ParsesCountedItemsAndSkipsMalformedTokens)
{
    const std::string text = "2\r\nlogo.bmp,3000,16,FF000080\n  nocomma  movie.avi,0\n"
                             "intro.avi,0,32,,00FF00FF\nthird.bmp,100,1\n";
    tKSStartupItem items[8];
    int32_t declared = 0;
    ASSERT_EQ(KSMain_ParseStartupList(text.data(), text.size(), items, 8, &declared), 2);
    EXPECT_EQ(declared, 2);
    EXPECT_STREQ(items[0].name, "logo.bmp");
    EXPECT_EQ(items[0].duration, 3000u);
    EXPECT_EQ(items[0].skipMask, 16u);
    EXPECT_EQ(items[0].fadeIn, 0x80FF0000u);
    EXPECT_EQ(items[0].fadeOut, 0xFFFFFFFFu);
    EXPECT_STREQ(items[1].name, "intro.avi");
    EXPECT_EQ(items[1].duration, 0u);
    EXPECT_EQ(items[1].fadeIn, 0xFFFFFFFFu);
    EXPECT_EQ(items[1].fadeOut, 0xFF00FF00u);

    // A huge count is held to the capacity, a long name cut to its field.
    const std::string big = "100000 " + std::string(300, 'n') + ",10,0 b,1,1 c,1,1";
    ASSERT_EQ(KSMain_ParseStartupList(big.data(), big.size(), items, 2, &declared), 2);
    EXPECT_EQ(std::string(items[0].name), std::string(127, 'n'));
}

TEST(StartupList, LanguageListMatchesWholeCodes)
{
    EXPECT_TRUE(KSMain_IsInList("de,enGB,en", "en"));
    EXPECT_TRUE(KSMain_IsInList("de,enGB,en", "enGB"));
    EXPECT_FALSE(KSMain_IsInList("de,enGB", "en"));
    EXPECT_FALSE(KSMain_IsInList("den,fr", "en"));
}

}  // namespace

namespace {

// The start-up movie in the game's window under an X server: its bars read
// back from the window's device while it plays, a skip through the input
// layer ending it.
class GameDisplayMovie : public GameMainTest {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        m_display = display ? display : "";
        GameMainTest::SetUp();
        if (!m_display.empty())
            setenv("DISPLAY", m_display.c_str(), 1);
    }
    std::string m_display;
};

TEST_F(GameDisplayMovie, StartUpMoviePlaysInTheWindowBetweenTheLogos)
{
    if (!std::getenv("WF_DISPLAY_TEST") || m_display.empty())
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as the display test)";
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(std::exit(RunStartupWatchingTheMovie(data.c_str(), true)), ::testing::ExitedWithCode(0),
                "Startup: movie startup/intro.avi frame 0\n.*Startup: movie startup/intro.avi skipped after "
                "[0-9]+ frames\n.*code=0 shown=2 movies=1 bars=seen\n");
}

// Runs the real game under an X server (the "display" test): it opens its
// window, shows the start-up screens, runs frames and ends with code 0,
// leaving a screenshot of its last frame.
TEST(GameDisplay, OpensTheWindowRunsFramesAndExitsCleanly)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as the display test)";
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path shot = fs::temp_directory_path() / ("wf-shot-" + std::to_string(getpid()) + ".bmp");
    // A single-instance lock of its own, so another copy of the game on this
    // machine cannot turn the run away.
    const fs::path run = fs::temp_directory_path() / ("wf-display-run-" + std::to_string(getpid()));
    fs::create_directories(run);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const std::string cmd = "cd '" + data.string() + "' && " + WF_GAME_EXE + " -frames 60 -screenshot '" +
                            shot.string() + "' > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(shot, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(shot);
    fs::remove_all(run);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // The window opened from "defaultmode" (1024 x 768), shrunk to the
    // desktop when that is smaller (each run names the frame it expects): a
    // whole 32-bit bottom-up frame of that size, on which the start menu
    // screen draws its controls over the clear colour.
    uint32_t width = 1024, height = 768;
    if (const char* expect = std::getenv("WF_EXPECT_FRAME")) {
        ASSERT_EQ(std::sscanf(expect, "%ux%u", &width, &height), 2) << expect;
    }
    const auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
               uint32_t(uint8_t(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(le32(18), width);
    EXPECT_EQ(le32(22), height);
    EXPECT_EQ(uint8_t(bmp[28]), 32);
    ASSERT_EQ(bmp.size(), 54u + size_t(width) * height * 4u);
    size_t lit = 0;
    for (size_t i = 54; i < bmp.size(); i += 4)
        lit += (bmp[i] | bmp[i + 1] | bmp[i + 2]) != 0;
    EXPECT_GT(lit, 0u) << "the start menu screen drew nothing";
}

}  // namespace
