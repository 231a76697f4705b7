// A frame of four golfers on brookmoor, one ball in flight, against that
// ball's own update in the same frame (goal: at most 1.5x + 50 us, under
// 0.2 ms); and a scripted human playing hole 1 through the round flow at
// 1/60 s frames (goal: at least 200x real time).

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
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotTarget.h"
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
            if (golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance())) {
                pvector pin;
                golfer->GetPinPosition(&pin);
                golfer->GetShotTargetEntity()->SetTargetPosition(pin);
                golfer->SelectClubForTarget();
                tTWShotComponent* shot = golfer->GetShotComponent();
                shot->ChooseShotType(true);
                golfer->GetShotTargetEntity()->SetTargetPosition(pin);
                shot->SetPower(shot->GetPowerForTarget());
                shot->SetAimAngle(golfer->GetAimAngle());
                shot->Strike();
                golfer->SetState(tTWGolferEntityState_WatchShot::GetInstance());
            }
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
