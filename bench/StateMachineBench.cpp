// 32 state blocks x 10,000 draws per frame: each draw applies its block
// through the state machine, flushes and draws, and hands the block's states
// back for restoring, as a material pass does. The peer sets every state of
// the pass on the device itself before each draw. Reported: CPU per draw, the
// machine's frame against the direct one on each device (goal 1.5x or less),
// and states the machine sent per state requested.

#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"
#include "MS3DState.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "StatePasses.h"

using namespace plat::d3d;
using namespace state_bench;

namespace {

// The device, textures and passes shared by the machine and direct runs. It takes over the
// caller's reference to the system and releases it at the end.
struct Scene {
    System* system = nullptr;
    Device* device = nullptr;
    tMS3DTexture textures[kTextures];
    Pass passes[kBlocks];

    explicit Scene(System* s) : system(s)
    {
        PresentParameters params;
        params.BackBufferWidth = 1280;
        params.BackBufferHeight = 720;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
        // The machine takes textures in this wrapper, while the direct path uses the device
        // texture inside it.
        for (tMS3DTexture& t : textures) {
            Texture* tex = nullptr;
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
            t.texture = tex;
        }
        for (int i = 0; i < kBlocks; ++i)
            passes[i] = MakePass(i);
    }
    // Releases in the reverse order of creation: textures, then the device that made them, then
    // the system.
    ~Scene()
    {
        for (tMS3DTexture& t : textures)
            t.texture->Release();
        device->Release();
        system->Release();
    }
    void Draw() { device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); }
};

void RunMachine(benchmark::State& state, System* system, CallLog* log)
{
    Scene scene(system);
    // The machines work on this scene's device, so they are destroyed at the end of this function,
    // before the scene's destructor releases it.
    tMS3DStateMachine* machine = MS3DState_CreateMachines(scene.device);
    machine->SetDeviceDefaults();
    tMS3DStateBlock blocks[kBlocks];
    RecordBlocks(machine, scene.passes, scene.textures, blocks);
    // Whatever setup left pending is flushed and the counters are cleared, so the first measured
    // frame counts only its own requests.
    machine->Flush();
    machine->ClearStats();
    uint64_t requests = 0, sent = 0;
    for (auto _ : state) {
        scene.device->BeginScene();  // draws outside a scene are refused
        for (int d = 0; d < kDrawsPerFrame; ++d) {
            // Blocks are taken in turn: draw 0 uses block 0 and draw 33 block 1. Neighbouring
            // blocks differ at least in their texture, so no two draws in a row ask for identical
            // states.
            const tMS3DStateBlock& block = blocks[d % kBlocks];
            machine->ApplyBlock(block);
            machine->Flush();
            scene.Draw();
            machine->RestoreBlock(block);
        }
        scene.device->EndScene();
        const tMS3DStateStats& s = machine->Stats();
        // The counters are cleared after each frame, so the totals are summed here in 64 bits.
        requests += s.renderStateRequests + s.stageStateRequests + s.samplerStateRequests;
        sent += s.statesSent;
        machine->ClearStats();
        // Emptied each frame, or the recorded calls would pile up over the whole run. The null
        // device has no log.
        if (log)
            log->Clear();
    }
    // A rate counter divides draws by time and kInvert turns that into time per draw. 100 frames
    // are 1,000,000 draws, so 0.05 s gives 50 ns. The stored value is in seconds, and the console
    // adds the n suffix.
    state.counters["ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sent_per_request"] = requests ? double(sent) / double(requests) : 0.0;
    state.counters["sent_per_draw"] = double(sent) / (double(state.iterations()) * kDrawsPerFrame);
    MS3DState_DestroyMachines();
}

// The same scene and draw order without the machine. Nothing is restored between draws because
// each pass sets the same list of states and so overwrites the one before.
void RunDirect(benchmark::State& state, System* system, CallLog* log)
{
    Scene scene(system);
    Device* device = scene.device;
    for (auto _ : state) {
        device->BeginScene();
        for (int d = 0; d < kDrawsPerFrame; ++d) {
            const Pass& p = scene.passes[d % kBlocks];
            ApplyDirect(device, p, scene.textures);
            scene.Draw();
        }
        device->EndScene();
        if (log)
            log->Clear();
    }
    state.counters["ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Ten render states plus one stage state and two sampler states make 13. The texture is not
    // counted. Pass 0 can speak for the others because all have lists of the same length.
    state.counters["sent_per_draw"] = double(scene.passes[0].renderStates.size() + 3);
}

void BM_MachineNull(benchmark::State& state)
{
    RunMachine(state, CreateNullSystem(), nullptr);
}
BENCHMARK(BM_MachineNull)->Unit(benchmark::kMillisecond);

void BM_DirectNull(benchmark::State& state)
{
    RunDirect(state, CreateNullSystem(), nullptr);
}
BENCHMARK(BM_DirectNull)->Unit(benchmark::kMillisecond);

void BM_MachineRecording(benchmark::State& state)
{
    // Declared before the run, so the log outlives the recording system that is given its address.
    CallLog log;
    RunMachine(state, CreateRecordingSystem(Script(), &log), &log);
}
BENCHMARK(BM_MachineRecording)->Unit(benchmark::kMillisecond);

void BM_DirectRecording(benchmark::State& state)
{
    CallLog log;
    RunDirect(state, CreateRecordingSystem(Script(), &log), &log);
}
BENCHMARK(BM_DirectRecording)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Compares whole frames, each with 10,000 draws. The 1.5 goal is given for the null device,
    // where the driver's own work weighs least.
    PrintRatio(reporter, "state-machine frame, null device", "CPU against setting the states directly",
               "BM_MachineNull", "BM_DirectNull", "1.5");
    PrintRatio(reporter, "state-machine frame, recording device", "CPU against setting the states directly",
               "BM_MachineRecording", "BM_DirectRecording", nullptr);
    benchmark::Shutdown();
    return 0;
}
