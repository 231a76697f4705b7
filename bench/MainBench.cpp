// Start-up and frame-loop cost of the game.
//  - StartToFirstFrame: the real executable, headless, in a data folder of
//    its own with only a key table, run for one frame: process start to exit
//    (the first presented frame is its last).
//  - EmptyFrameLoop: CPU time per pass of the frame loop on the null device,
//    measured over the loop only (start-up excluded).
//  - RecordedFrameLoop: the same loop while tools/debughost records the run
//    (the game's key table names it), in a process of its own; goal: a
//    recorded frame costs at most 5 % more main-thread time.
//  - The same pair on a round: the demo data, brookmoor asked for on the
//    command line, the frames timed from the course's load on (the golfer
//    waits on the first tee, the hole's cameras and sounds run).
#include "BenchGameEnv.h"
#include "BenchGameRun.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A round is played on the demo data (the folder links its entries and
// copies its key table); the empty loop has only a key table.
bool g_round = false;

fs::path MakeGameFolder()
{
    const fs::path dir = fs::temp_directory_path() / ("wf-mainbench-" + std::to_string(getpid()));
    fs::create_directories(dir / "run");
    if (g_round) {
        const fs::path data = WF_DATA_DIR;
        for (const fs::directory_entry& e : fs::directory_iterator(data))
            if (e.path().filename() != "px.reg")
                fs::create_symlink(e.path(), dir / e.path().filename());
        fs::copy_file(data / "px.reg", dir / "px.reg");
    } else {
        std::ofstream(dir / "px.reg") << "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\Wrenfield\\Default]\r\n"
                                         "\"ProductName\"=\"WrenfieldBench\"\r\n";
    }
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
bool g_courseLoaded = false;
void OnStep(const char* step)
{
    if (std::string(step) == "CourseLoaded")
        g_courseLoaded = true;
    if (std::string(step) != "Time" || (g_round && !g_courseLoaded))
        return;
    const double now = ThreadCpuSeconds();
    if (g_passes++ == 0)
        g_firstPass = now;
    g_lastPass = now;
}

// The loop is paced at the display rate: 1,500 frames take about 25 s.
constexpr uint32_t kLoopFrames = 1500;
// A round's run: the course loads within the first few hundred.
constexpr uint32_t kRoundFrames = 2000;

uint32_t LoopFrames()
{
    return g_round ? kRoundFrames : kLoopFrames;
}

std::string LoopArguments()
{
    return g_round ? "-course brookmoor" : "";
}

const char* LoopName()
{
    return g_round ? "RoundFrameLoop" : "EmptyFrameLoop";
}

// Microseconds of main-thread CPU per pass; 0 when fewer than two passes ran.
double PassMicroseconds()
{
    return g_passes > 1 ? (g_lastPass - g_firstPass) * 1e6 / double(g_passes - 1) : 0.0;
}

// One game per process: the frame loop runs once, in-process, on the null
// device, and the observer times the passes on the main thread.
double EmptyFrameLoop()
{
    const fs::path dir = MakeGameFolder();
    BenchRunGameInProcess(dir, &OnStep, LoopFrames(), LoopArguments());
    fs::remove_all(dir);
    const double us = PassMicroseconds();
    if (us > 0.0)
        std::printf("%s: %u frames, %.2f us CPU per frame (null device)\n", LoopName(), g_passes, us);
    return us;
}

// Waits up to `seconds` for a child of this process; false (and the child
// ended) when it has not gone by then.
bool WaitChild(pid_t pid, int seconds, int* status)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(100000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, status, 0);
    return false;
}

// The loop while a debughost records on a free port, the game's key table
// naming it; the recording's size shows that the run was recorded.
double RecordedFrameLoop()
{
    const fs::path dir = MakeGameFolder();
    const fs::path recording = dir / "run.rec", portFile = dir / "port";
    const std::string host = WF_DEBUGHOST_EXE;
    const std::string file = recording.string(), ports = portFile.string();
    char* argv[] = {const_cast<char*>(host.c_str()), const_cast<char*>("record"), const_cast<char*>(file.c_str()),
                    const_cast<char*>("--port"), const_cast<char*>("0"), const_cast<char*>("--port-file"),
                    const_cast<char*>(ports.c_str()), const_cast<char*>("--wait"), const_cast<char*>("60"), nullptr};
    pid_t hostPid = 0;
    if (posix_spawn(&hostPid, host.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 0.0;
    std::string port;
    for (int i = 0; i < 100 && port.empty(); ++i) {
        usleep(50000);
        std::ifstream(portFile) >> port;
    }
    std::ofstream(dir / "px.reg", std::ios::app) << "\"remoteclient\"=\"127.0.0.1:" << port << "\"\r\n";
    BenchRunGameInProcess(dir, &OnStep, LoopFrames(), LoopArguments());
    int status = -1;
    const bool ended = WaitChild(hostPid, 30, &status);
    std::error_code error;
    const uintmax_t bytes = fs::file_size(recording, error);
    std::printf("Recorded%s: %u frames, %.2f us CPU per frame, %ju bytes recorded (host %s)\n", LoopName(),
                g_passes, PassMicroseconds(), error ? uintmax_t(0) : bytes,
                ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ended well" : "failed");
    fs::remove_all(dir);
    return ended && bytes > 0 ? PassMicroseconds() : 0.0;
}

// Runs one loop in a child process (the game runs once a process) and
// returns its microseconds per pass; 0 when it did not run.
template <class F>
double InChild(F loop)
{
    const fs::path result = fs::temp_directory_path() / ("wf-mainbench-loop-" + std::to_string(getpid()));
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        std::ofstream(result) << loop();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    double us = 0.0;
    std::ifstream(result) >> us;
    fs::remove(result);
    return us;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Recorded and live loops alternate, so that both see the same load; the
    // median of the pairs' ratios is the figure.
    constexpr int kPairs = 3;
    for (const bool round : {false, true}) {
        g_round = round;
        std::vector<double> ratios;
        for (int i = 0; i < kPairs; ++i) {
            const double recorded = InChild(&RecordedFrameLoop);
            const double live = InChild(&EmptyFrameLoop);
            if (recorded > 0.0 && live > 0.0)
                ratios.push_back(recorded / live);
        }
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty())
            std::printf("recorded frame / live frame, %s: median %.3f of %zu pairs, from %.3f to %.3f (goal at most "
                        "1.05)\n",
                        round ? "a round on brookmoor" : "the empty loop", ratios[ratios.size() / 2], ratios.size(),
                        ratios.front(), ratios.back());
    }
    return 0;
}
