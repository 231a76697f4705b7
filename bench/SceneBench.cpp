// A frame of golf: the real game loop, headless, on brookmoor hole 1 with
// one golfer at the keyboard (the forest, sky, shadows, grass and the HUD as
// the round draws them), every frame stepped by 33 ms.
//
//  - fly-by: the frames of hole 1's opening flight along the hole, which
//    walks the forest's cells and levels of detail;
//  - tee: the frames after it, the tee camera on the golfer addressing the
//    ball, until 1,000 have run.
//
// For each view: CPU per frame of the main thread (median and 99th
// percentile) and of all the process's threads (the software rasteriser's
// among them: what a quiet machine's cores share), real time per frame
// (frames a second), draws and state changes reaching the device per frame.
// Then the process's resident memory
// and the engine heap's claimed bytes when the round has loaded (first tee
// frame), at the 100th tee frame and after 1,000 (from the 100th on nothing
// may grow), the engine heap's high-water mark (claimed bytes, sampled at
// every step of the frame loop while the round loads, then every frame) and
// the process's resident peak.
//
// Each device runs in a process of its own (the game runs once a process):
// the null device, the headless OpenGL device at 1280x720 with every core,
// the same on cores 0 and 1 only, and the same on every core with the grass
// blades off ("Grass = 0"): the tee frames with and without the blades give
// what the grass costs a frame; last, the same on every core with the sun's
// shadow maps left undrawn: what the shadows cost a frame. Arguments:
//   --null | --gl | --gl2   run that one only (in this process)
//   --frames N              tee frames (default 1000 null, 200 GL, 100 on two cores)
//   --grass 0 | 1           the configuration's grass switch (default: as shipped)
//   --shadows 0             the sun's shadow maps not drawn (receivers unshadowed)
// The game's data is the build's data folder, seen through a folder of its
// own holding the display mode and the benchmark's saves.
#include "BenchData.h"
#include "BenchGameEnv.h"

#include "CoreGame/Code/CGStartup.h"
#include "Game/Flow/TWGameFlow.h"
#include "Kestrin/Code/Main/KSWinMain.h"
#include "Kestrin/Code/Main/TWMain.h"
#include "MS3DState.h"
#include "MSLight.h"
#include "PXScreen.h"
#include "PXScreenDevice.h"
#include "Platform/D3D9/D3D9BaseDevice.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9System.h"
#include "VRMem.h"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrameMs = 33;
// Frames of a view left out at its start (the camera cut, first uploads).
constexpr uint32_t kSettleFrames = 30;
// The tee frame from which memory must stay as it is.
constexpr uint32_t kSettledFrame = 100;
// The round must reach its tee within this many frames.
constexpr uint32_t kMaxFrames = 5000;

double SceneClock(clockid_t id)
{
    timespec t{};
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Resident bytes of the process now and at their peak.
void SceneResident(int64_t* now, int64_t* peak)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            *now = std::atoll(line.c_str() + 6) * 1024;
        else if (line.rfind("VmHWM:", 0) == 0)
            *peak = std::atoll(line.c_str() + 6) * 1024;
    }
}

struct tSceneSample {
    double cpu, wall, process;
    uint32_t draws, states;
};

struct tSceneView {
    const char* name;
    std::vector<tSceneSample> samples;
    uint32_t seen = 0;
};

struct tSceneRun {
    uint32_t teeFrames = 1000;
    bool noShadows = false;
    tSceneView flyBy{"fly-by", {}, 0};
    tSceneView tee{"tee", {}, 0};
    // Where the last pass started.
    double cpu = 0, wall = 0, process = 0;
    uint64_t draws = 0, states = 0;
    const char* view = nullptr;
    uint32_t frames = 0;
    // Resident and engine heap bytes at the first tee frame, at the 100th
    // (the round's first allocations made) and at the last.
    int64_t residentLoaded = 0, residentSettled = 0, residentEnd = 0, residentPeak = 0;
    int64_t heapLoaded = 0, heapSettled = 0, heapEnd = 0, heapPeak = 0;
    bool reachedTee = false;
};
tSceneRun g_scene;

uint64_t SceneDraws()
{
    auto* device = dynamic_cast<plat::d3d::BaseDevice*>(PXScreen_GetDevice());
    return device ? device->drawCount() : 0;
}

uint64_t SceneStates()
{
    const tMS3DStateMachine* machine = MS3DState_GetMachine();
    if (!machine)
        return 0;
    const tMS3DStateStats& s = machine->Stats();
    return uint64_t(s.statesSent) + s.textureChanges;
}

const char* SceneView()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    const auto* state = game ? game->GetState() : nullptr;
    if (!state)
        return nullptr;
    if (std::strcmp(state->GetName(), "FlyBy") == 0)
        return "fly-by";
    if (std::strcmp(state->GetName(), "TakeLocalShot") == 0)
        return "tee";
    return nullptr;
}

int64_t SceneHeapClaimed()
{
    tVRMem_Heap* heap = VRMem_GetHeap();
    return heap ? heap->GetAmountClaimed(0, false) : 0;
}

void SceneStep(const char* step)
{
    // Every step while the round loads; once a view runs, a frame's start
    // (reading the heap is not free).
    const bool frameStart = std::strcmp(step, "Time") == 0;
    if (frameStart || !g_scene.view)
        g_scene.heapPeak = std::max(g_scene.heapPeak, SceneHeapClaimed());
    if (!frameStart)
        return;
    // Frames as fast as they come: no waiting for the display's rate.
    PXScreen_SetFrameLimiter(false);
    // Without the split mode the frame draws no shadow maps.
    if (g_scene.noShadows)
        PXRender_SetShadowMode(0);
    const double cpu = SceneClock(CLOCK_THREAD_CPUTIME_ID), wall = SceneClock(CLOCK_MONOTONIC),
                 process = SceneClock(CLOCK_PROCESS_CPUTIME_ID);
    const uint64_t draws = SceneDraws(), states = SceneStates();
    const char* view = SceneView();
    // A pass counts for the view it started and ended in.
    if (view && view == g_scene.view) {
        tSceneView& v = view == g_scene.tee.name ? g_scene.tee : g_scene.flyBy;
        if (++v.seen > kSettleFrames)
            v.samples.push_back({cpu - g_scene.cpu, wall - g_scene.wall, process - g_scene.process, uint32_t(draws - g_scene.draws),
                                 uint32_t(states - g_scene.states)});
    }
    if (view == g_scene.tee.name && !g_scene.reachedTee) {
        g_scene.reachedTee = true;
        int64_t peak = 0;
        SceneResident(&g_scene.residentLoaded, &peak);
        g_scene.heapLoaded = SceneHeapClaimed();
    }
    if (view == g_scene.tee.name && g_scene.tee.seen == kSettledFrame) {
        int64_t peak = 0;
        SceneResident(&g_scene.residentSettled, &peak);
        g_scene.heapSettled = SceneHeapClaimed();
    }
    if (g_scene.tee.seen >= g_scene.teeFrames + kSettleFrames || ++g_scene.frames > kMaxFrames) {
        SceneResident(&g_scene.residentEnd, &g_scene.residentPeak);
        g_scene.heapEnd = SceneHeapClaimed();
        TWMain_SetQuit(1);
    }
    g_scene.cpu = cpu;
    g_scene.wall = wall;
    g_scene.process = process;
    g_scene.draws = draws;
    g_scene.states = states;
    g_scene.view = view;
}

double ScenePercentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void SceneReport(const char* device, const tSceneView& view)
{
    if (view.samples.empty()) {
        std::printf("%s %s: no frames\n", device, view.name);
        return;
    }
    std::vector<double> cpu, wall, process, draws, states;
    for (const tSceneSample& s : view.samples) {
        cpu.push_back(s.cpu * 1e3);
        wall.push_back(s.wall * 1e3);
        process.push_back(s.process * 1e3);
        draws.push_back(s.draws);
        states.push_back(s.states);
    }
    double wallSum = 0;
    for (double w : wall)
        wallSum += w;
    std::printf("%s %s: %zu frames, CPU per frame %.2f ms median, %.2f ms p99 (all threads %.2f ms median); real %.2f ms median (%.1f frames/s); "
                "%.0f draws, %.0f state changes per frame (median)\n",
                device, view.name, view.samples.size(), ScenePercentile(cpu, 0.5), ScenePercentile(cpu, 0.99),
                ScenePercentile(process, 0.5),
                ScenePercentile(wall, 0.5), 1e3 * double(view.samples.size()) / wallSum,
                ScenePercentile(draws, 0.5), ScenePercentile(states, 0.5));
}

// The headless GL context is current on one thread only: the game's main
// thread makes it, before the game's own body runs there.
bool g_sceneGL = false;
std::unique_ptr<plat::d3d::EglHeadlessHost> g_sceneHost;
std::string g_sceneError;

int32_t SceneMainBody(const char* commandLine, tPXInstance instance)
{
    g_sceneHost = plat::d3d::EglHeadlessHost::Create(&g_sceneError);
    plat::d3d::System* system = g_sceneHost ? plat::d3d::CreateGLSystem(g_sceneHost.get()) : nullptr;
    if (!system)
        return 0;
    PXScreen_SetHeadlessSystem(system);
    system->Release();
    return PXSys_RunMain(commandLine, instance);
}

// The build's data folder through a folder of the run's own: every entry
// linked, but the configuration copied with the display mode set.
fs::path MakeSceneFolder(const char* grass)
{
    const fs::path data = BenchDataFolder();
    const fs::path dir = fs::temp_directory_path() / ("wf-scenebench-" + std::to_string(getpid()));
    fs::create_directories(dir / "game");
    for (const fs::directory_entry& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if (name != "Config.ini")
            fs::create_symlink(e.path(), dir / "game" / name);
    }
    std::ifstream in(data / "Config.ini");
    std::ofstream out(dir / "game" / "Config.ini");
    std::string line;
    while (std::getline(in, line)) {
        if (grass && line.rfind("Grass =", 0) == 0)
            line = std::string("Grass = ") + grass;
        out << line << '\n';
        if (line == "[Config]")
            out << "defaultmode = W1280 H720 F60 A0 Z32 D32 R32\n";
    }
    for (const char* sub : {"run", "data", "config"})
        fs::create_directories(dir / sub);
    BenchGameEnvironment(dir);
    return dir;
}

int RunScene(const char* device, bool gl, bool twoCores, uint32_t teeFrames, const char* grass)
{
    if (twoCores) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        CPU_SET(1, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    const fs::path dir = MakeSceneFolder(grass);
    const fs::path cwd = fs::current_path();
    g_sceneGL = gl;
    if (gl)
        PXSys_SetMainBody(&SceneMainBody);
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    fs::current_path(dir / "game");
    g_scene.teeFrames = teeFrames;
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    TWMain_SetStepObserver(&SceneStep);
    const std::string line = "-course brookmoor -frametime " + std::to_string(kFrameMs) + " -frames " +
                             std::to_string(kMaxFrames + 1);
    WinMain(nullptr, nullptr, line.c_str(), 1);
    fs::current_path(cwd);
    fs::remove_all(dir);
    if (gl) {
        if (!g_sceneHost) {
            std::printf("%s: no headless OpenGL here (%s)\n", device, g_sceneError.c_str());
            return 0;
        }
        std::printf("%s: %s\n", device, g_sceneHost->renderer().c_str());
    }
    SceneReport(device, g_scene.flyBy);
    SceneReport(device, g_scene.tee);
    if (!g_scene.reachedTee) {
        std::printf("%s: the round never reached its tee\n", device);
        return 1;
    }
    // A run of fewer tee frames than the settled one measures its growth
    // from the first tee frame.
    const uint32_t baseFrame = g_scene.residentSettled ? kSettledFrame : 1;
    if (!g_scene.residentSettled) {
        g_scene.residentSettled = g_scene.residentLoaded;
        g_scene.heapSettled = g_scene.heapLoaded;
    }
    const auto mib = [](int64_t bytes) { return double(bytes) / 1048576.0; };
    std::printf("%s memory: resident %.1f MiB after loading the round, %.1f MiB at tee frame %u, %.1f MiB at frame "
                "%u (%+.2f MiB since frame %u); engine heap claimed %.1f, %.1f, %.1f MiB (%+.1f KiB); resident peak "
                "%.1f MiB; engine heap high-water %.1f MiB claimed\n",
                device, mib(g_scene.residentLoaded), mib(g_scene.residentSettled), baseFrame,
                mib(g_scene.residentEnd), g_scene.tee.seen, mib(g_scene.residentEnd - g_scene.residentSettled),
                baseFrame, mib(g_scene.heapLoaded), mib(g_scene.heapSettled), mib(g_scene.heapEnd),
                double(g_scene.heapEnd - g_scene.heapSettled) / 1024.0, mib(g_scene.residentPeak),
                mib(g_scene.heapPeak));
    return 0;
}

int SpawnScene(const char* flag, const char* frames, const char* grass, bool noShadows = false)
{
    std::fflush(stdout);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv = {self.data(), const_cast<char*>(flag)};
    if (frames) {
        argv.push_back(const_cast<char*>("--frames"));
        argv.push_back(const_cast<char*>(frames));
    }
    if (grass) {
        argv.push_back(const_cast<char*>("--grass"));
        argv.push_back(const_cast<char*>(grass));
    }
    if (noShadows) {
        argv.push_back(const_cast<char*>("--shadows"));
        argv.push_back(const_cast<char*>("0"));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* only = nullptr;
    const char* frames = nullptr;
    const char* grass = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--null") == 0 || std::strcmp(argv[i], "--gl") == 0 ||
            std::strcmp(argv[i], "--gl2") == 0)
            only = argv[i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = argv[++i];
        else if (std::strcmp(argv[i], "--grass") == 0 && i + 1 < argc)
            grass = std::strcmp(argv[++i], "0") == 0 ? "0" : "1";
        else if (std::strcmp(argv[i], "--shadows") == 0 && i + 1 < argc)
            g_scene.noShadows = std::strcmp(argv[++i], "0") == 0;
    }
    if (only) {
        const bool gl = std::strcmp(only, "--null") != 0;
        const bool two = std::strcmp(only, "--gl2") == 0;
        const uint32_t n = frames ? uint32_t(std::strtoul(frames, nullptr, 10)) : two ? 100u : gl ? 200u : 1000u;
        std::string device = gl ? (two ? "GL 1280x720, cores 0-1" : "GL 1280x720") : "null device";
        if (grass)
            device += std::strcmp(grass, "0") == 0 ? ", grass off" : ", grass on";
        if (g_scene.noShadows)
            device += ", shadows off";
        return RunScene(device.c_str(), gl, two, n, grass);
    }
    int status = 0;
    for (const char* flag : {"--null", "--gl", "--gl2"})
        status |= SpawnScene(flag, frames, grass);
    if (!grass)
        status |= SpawnScene("--gl", frames, "0");
    if (!g_scene.noShadows)
        status |= SpawnScene("--gl", frames, grass, true);
    return status;
}
