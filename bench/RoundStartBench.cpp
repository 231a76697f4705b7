// The way into a round: from the course selection's continue to the first
// frame of play on brookmoor, in-process on the null device, against the
// game main's course load alone (timed by its own steps in the same run).
// Goal: within 1.2x of the load.
#include "BenchGameEnv.h"
#include "BenchGameRun.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Kestrin/Code/Main/TWMain.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using tRoundClock = std::chrono::steady_clock;

// The front end runs this many frames before the continue.
constexpr uint32_t kRoundBenchFrontEndFrames = 30;
// The run gives up after this many frames of the loop.
constexpr uint32_t kRoundBenchFrameCap = 20000;

struct tRoundBenchRun {
    uint32_t frames = 0;
    int phase = 0;  // 0 front end, 1 continued, 2 in play
    tRoundClock::time_point continued, loadStart, loadEnd, play;
    bool loaded = false;
};
tRoundBenchRun g_roundRun;

// The hole's own states: the round is being played.
bool RoundBenchInPlay()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game)
        return false;
    const tTWGameState* state = game->GetState();
    return state == tTWGameEntityState_StartHole::GetInstance() || state == tTWGameEntityState_FlyBy::GetInstance() ||
           state == tTWGameEntityState_NextShot::GetInstance() ||
           state == tTWGameEntityState_TakeLocalShot::GetInstance();
}

void RoundBenchStep(const char* step)
{
    tRoundBenchRun& r = g_roundRun;
    const auto now = tRoundClock::now();
    if (std::strcmp(step, "LoadCourse") == 0) {
        r.loadStart = now;
    } else if (std::strcmp(step, "CourseLoaded") == 0) {
        r.loadEnd = now;
        r.loaded = true;
    } else if (std::strcmp(step, "Time") == 0) {
        ++r.frames;
        if (r.phase == 0 && r.frames == kRoundBenchFrontEndFrames) {
            r.phase = 1;
            r.continued = now;
            FrontEnd_StartRound();
        } else if (r.frames >= kRoundBenchFrameCap) {
            TWMain_SetQuit(1);
        }
    } else if (std::strcmp(step, "EndFrame") == 0) {
        // The frame now presented is the first of play when the course is
        // in, the hole has begun and the wipe has cleared the screen.
        if (r.phase == 1 && r.loaded && RoundBenchInPlay() && TWWorldEntity_GetFadeAmount() <= 0.0f) {
            r.phase = 2;
            r.play = now;
            TWMain_SetQuit(1);
        }
    }
}

double RoundBenchMs(tRoundClock::time_point a, tRoundClock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("wf-roundbench-" + std::to_string(getpid()));
    fs::create_directories(dir / "run");
    BenchGameEnvironment(dir);
    BenchRunGameInProcess(WF_DATA_DIR, &RoundBenchStep, kRoundBenchFrameCap + 1);
    fs::remove_all(dir);
    const tRoundBenchRun& r = g_roundRun;
    if (r.phase != 2) {
        std::printf("RoundStart: the round was not reached in %u frames (course %s)\n", r.frames,
                    r.loaded ? "loaded" : "not loaded");
        return 1;
    }
    const double load = RoundBenchMs(r.loadStart, r.loadEnd);
    const double road = RoundBenchMs(r.continued, r.play);
    std::printf("RoundStart: continue to the first frame of play %.1f ms, course load alone %.1f ms: %.2fx "
                "(goal <= 1.2x, null device)\n",
                road, load, load > 0.0 ? road / load : 0.0);
    return 0;
}
