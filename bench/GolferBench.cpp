// A frame of four golfers on brookmoor, one ball in flight, against that
// ball's own update in the same frame (goal: at most 1.5x + 50 us, under
// 0.2 ms); and a scripted human playing hole 1 through the round flow at
// 1/60 s frames (goal: at least 200x real time); the round by a human and a
// computer golfer (goal: at least 50x real time, the game entity's work at
// most 5 % of the control pass and under 20 us a frame).

#include "BenchData.h"
#include "BenchRatio.h"

#include "Core/Ball.h"
#include "Core/ClubDatabase.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotTarget.h"
#include "tests/Game/Golfer/ScriptedTurn.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXFileSystems.h"
#include "PXThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct tGolferBenchWorld {
    std::unique_ptr<tPCNativeFileSystem> fs;
    tSHCourseEntity* course = nullptr;
    bool ok = false;
};

tGolferBenchWorld& World()
{
    static tGolferBenchWorld w;
    static const bool loaded = [] {
        w.fs = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
        w.ok = ClubDatabase_Init("Data/clubs.xml");
        Ball_InitTables();
        if (tPXThreadData* frame = PXThread_GetData()) {
            frame->frameMilliseconds = kFrame * 1000.0f;
            frame->frameSeconds = kFrame;
        }
        tSHCourseSettingsComponent* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
        settings->SetCourseName("brookmoor");
        w.course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        return true;
    }();
    (void)loaded;
    return w;
}

void GolferBenchClear(std::initializer_list<tCGEntity*> entities)
{
    for (tCGEntity* e : entities)
        e->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
}

// The scripted human's turn, when it has one: the club for the pin, struck
// at the power the target asks for.
void GolferBenchPlayTurn(tTWGolferEntity* golfer)
{
    if (!golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()))
        return;
    StrikeScriptedShotAtPin(golfer);
}

// Four golfers on hole 1's tee, the first one's ball launched down the
// fairway and relaunched whenever it rests.
struct tFourGolfers {
    tTWGameEntity* game = nullptr;
    tTWGolferEntity* golfers[4] = {};
    tFourGolfers()
    {
        game = new tTWGameEntity(tCGHash("TWGame"));
        for (int i = 0; i < 4; ++i) {
            tTWGolferDescription d;
            d.golferIndex = i;
            char name[16];
            std::snprintf(name, sizeof name, "TWGolfer%02d", i + 1);
            golfers[i] = new tTWGolferEntity(tCGHash(name), d);
        }
        game->m_currentGolfer = golfers[0];
        CGComponentControl_TickAll(kFrame, false);
        for (tTWGolferEntity* g : golfers) {
            g->GetCardComponent()->StartHole(1);
            g->PositionForNewShot();
        }
    }
    ~tFourGolfers()
    {
        GolferBenchClear({golfers[0], golfers[1], golfers[2], golfers[3], game});
    }
    tTWBallEntity* Ball() { return golfers[0]->GetBallEntity(); }
    void RelaunchWhenRested()
    {
        if (!Ball()->HasStopped())
            return;
        Ball()->SendEvent(tCGHash("MSG_BALL_RESET"), nullptr);
        golfers[0]->PlaceBallOnTee();
        Ball()->Launch(pvector(7000.0f, 200.0f, 1400.0f), pvector(0.0f, -280.0f, 0.0f), false);
        CGComponentControl_TickAll(kFrame, false);  // the launch's first step
    }
};

void BM_FrameOfFourGolfers(benchmark::State& state)
{
    if (!World().ok) {
        state.SkipWithError("no demo data");
        return;
    }
    tFourGolfers four;
    for (auto _ : state) {
        state.PauseTiming();
        four.RelaunchWhenRested();
        state.ResumeTiming();
        CGComponentControl_TickAll(kFrame, false);
    }
}
BENCHMARK(BM_FrameOfFourGolfers)->UseRealTime();

void BM_FlyingBallUpdate(benchmark::State& state)
{
    if (!World().ok) {
        state.SkipWithError("no demo data");
        return;
    }
    tFourGolfers four;
    for (auto _ : state) {
        state.PauseTiming();
        four.RelaunchWhenRested();
        state.ResumeTiming();
        four.Ball()->UpdateActive(kFrame);
    }
}
BENCHMARK(BM_FlyingBallUpdate)->UseRealTime();

// Hole 1 played by a scripted human through the round flow; the counter is
// the game time played per second of real time.
void BM_ScriptedHole(benchmark::State& state)
{
    if (!World().ok) {
        state.SkipWithError("no demo data");
        return;
    }
    TWInput_CreateAll();
    // The round's state changes wait for the screen wipes.
    TWWorldEntity_CreateFadeEntity();
    double gameSeconds = 0.0, realSeconds = 0.0;
    for (auto _ : state) {
        auto* session = new tTWSessionEntity(tCGHash("TWSessionEntity"));
        tTWControllerSlot human;
        human.m_controllerType = 3;
        session->GetOrCreateComponent<tTWSessionComponent>()->JoinSlot(0, nullptr, &human, true);
        auto* game = new tTWGameEntity(tCGHash("TWGame"));
        tTWGolferEntity* golfer = game->GetGolferList()->GetGolfer(0);
        const auto start = std::chrono::steady_clock::now();
        int frames = 0;
        for (; frames < 60 * 600 && game->GetRound()->GetHoleIndex() == 0; ++frames) {
            CGComponentControl_TickAll(kFrame, false);
            GolferBenchPlayTurn(golfer);
        }
        realSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        gameSeconds += frames * double(kFrame);
        state.PauseTiming();
        GolferBenchClear({game, session});
        state.ResumeTiming();
    }
    state.counters["x_real_time"] = realSeconds > 0.0 ? gameSeconds / realSeconds : 0.0;
}
BENCHMARK(BM_ScriptedHole)->UseRealTime()->Unit(benchmark::kMillisecond);

// The round of brookmoor by a scripted human and a computer golfer through
// the round flow at 1/60 s frames, the scoreboard answered at once. Counters:
// the game time played per second of real time (goal at least 50x), and the
// game entity's own work a frame (its update and its state machine) against
// the whole control pass (goal at most 5 %, under 20 us).
void BM_TwoGolferRound(benchmark::State& state)
{
    if (!World().ok) {
        state.SkipWithError("no demo data");
        return;
    }
    TWInput_CreateAll();
    TWWorldEntity_CreateFadeEntity();
    // The computer golfer thinks on the AI worker, as in the game.
    tTWGolferAIComponent::SetEnabled(true);
    tTWGolferAIComponent::StartWorker();
    double gameSeconds = 0.0, realSeconds = 0.0, passSeconds = 0.0, gameEntitySeconds = 0.0;
    int64_t frames = 0, holes = 0;
    for (auto _ : state) {
        auto* session = new tTWSessionEntity(tCGHash("TWSessionEntity"));
        tTWControllerSlot human;
        human.m_controllerType = 3;
        tTWControllerSlot computer;
        computer.m_isComputer = 1;
        computer.m_computerGolfer = 1;
        auto* slots = session->GetOrCreateComponent<tTWSessionComponent>();
        slots->JoinSlot(0, nullptr, &human, true);
        slots->JoinSlot(1, nullptr, &computer, true);
        auto* game = new tTWGameEntity(tCGHash("TWGame"));
        tTWGolferEntity* golfer = game->GetGolferList()->GetGolfer(0);
        const tCGComponentControl* gameControl = game->GetComponent<tCGComponentControl>();
        const auto roundStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 60 * 60 * 60 && !game->IsExitRequested(); ++i) {
            // The control pass as CGComponentControl_TickAll runs it, the game
            // entity's share timed apart.
            const auto start = std::chrono::steady_clock::now();
            for (auto* entry : tCGComponentControl::GetFamilyList()) {
                tCGComponentControl* control = tCGComponentControl::Member(entry);
                if (control->GetEntity()->IsDead())
                    continue;
                if (control == gameControl) {
                    const auto own = std::chrono::steady_clock::now();
                    control->Tick(kFrame, false);
                    gameEntitySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - own).count();
                } else {
                    control->Tick(kFrame, false);
                }
            }
            passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++frames;
            gameSeconds += double(kFrame);
            if (std::string(game->GetFlowStateName()) == "ShowScoreboard")
                game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
            GolferBenchPlayTurn(golfer);
            // While the computer golfer's turn waits for the worker the
            // frames are paced, as the game's are.
            if (std::string(game->GetFlowStateName()) == "WaitForShot")
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        realSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - roundStart).count();
        holes += game->IsExitRequested() ? game->GetRound()->GetHoleCount() : game->GetRound()->GetHoleIndex();
        state.PauseTiming();
        GolferBenchClear({game, session});
        state.ResumeTiming();
    }
    tTWGolferAIComponent::StopWorker();
    tTWGolferAIComponent::SetEnabled(false);
    state.counters["x_real_time"] = realSeconds > 0.0 ? gameSeconds / realSeconds : 0.0;
    state.counters["holes"] = double(holes);
    state.counters["game_minutes"] = gameSeconds / 60.0;
    state.counters["game_entity_us"] = frames ? gameEntitySeconds * 1e6 / double(frames) : 0.0;
    state.counters["game_entity_pct"] = passSeconds > 0.0 ? 100.0 * gameEntitySeconds / passSeconds : 0.0;
}
BENCHMARK(BM_TwoGolferRound)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "golfer_bench", "frame of four golfers / flying ball's update",
               "BM_FrameOfFourGolfers/real_time", "BM_FlyingBallUpdate/real_time", "1.5x + 50 us");
    benchmark::Shutdown();
    return 0;
}
