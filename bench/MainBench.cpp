// Start-up and frame-loop cost of the game.
//  - StartToFirstFrame: the real executable, headless, in a data folder of
//    its own with only a key table, run for one frame: process start to exit
//    (the first presented frame is its last).
//  - EmptyFrameLoop: CPU time per pass of the frame loop on the null device,
//    measured over the loop only (start-up excluded).
#include "BenchGameEnv.h"
#include "BenchGameRun.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path MakeGameFolder()
{
    const fs::path dir = fs::temp_directory_path() / ("wf-mainbench-" + std::to_string(getpid()));
    fs::create_directories(dir / "run");
    std::ofstream(dir / "px.reg") << "Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_LOCAL_MACHINE\\Software\\Wrenfield\\Default]\r\n"
                                     "\"ProductName\"=\"WrenfieldBench\"\r\n";
    BenchGameEnvironment(dir);
    return dir;
}

void StartToFirstFrame(benchmark::State& state)
{
    const fs::path dir = MakeGameFolder();
    const std::string exe = WF_GAME_EXE;
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("-frames"), const_cast<char*>("1"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const fs::path cwd = fs::current_path();
        fs::current_path(dir);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
        fs::current_path(cwd);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the game did not run");
            break;
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

double ThreadCpuSeconds();

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double g_firstPass = 0.0;
double g_lastPass = 0.0;
uint32_t g_passes = 0;
void OnStep(const char* step)
{
    if (std::string(step) != "Time")
        return;
    const double now = ThreadCpuSeconds();
    if (g_passes++ == 0)
        g_firstPass = now;
    g_lastPass = now;
}

// One game per process: the frame loop runs once, in-process, on the null
// device, and the observer times the passes on the main thread.
void EmptyFrameLoop()
{
    const fs::path dir = MakeGameFolder();
    BenchRunGameInProcess(dir, &OnStep, 20000);
    fs::remove_all(dir);
    if (g_passes > 1)
        std::printf("EmptyFrameLoop: %u frames, %.2f us CPU per frame (null device)\n", g_passes,
                    (g_lastPass - g_firstPass) * 1e6 / double(g_passes - 1));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    EmptyFrameLoop();
    return 0;
}
