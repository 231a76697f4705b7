// 32 state blocks x 10,000 draws per frame: each draw applies its block
// through the state machine, flushes and draws, and hands the block's states
// back for restoring, as a material pass does. The peer sets every state of
// the pass on the device itself before each draw. Reported: CPU per draw, and
// states the machine sent per state requested. The same frame runs on
// headless GL at 1280x720 (goal: the machine within 1.1x of the direct path).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "MS3DState.h"
#include "Platform/D3D9/D3D9BaseDevice.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"

using namespace plat::d3d;

namespace {

constexpr int kBlocks = 32;
constexpr int kDrawsPerFrame = 10000;
constexpr int kTextures = 8;

// Row indexes of the machine's render-state table.
constexpr uint32_t kZWrite = 5, kAlphaTest = 6, kSrcBlend = 8, kDestBlend = 9, kCull = 10, kAlphaRef = 12,
                   kAlphaFunc = 13, kBlendEnable = 15, kTextureFactor = 35, kColourWrite = 72;

// What one pass sets: render states as {row, value}, then stage 0, sampler 0 and a texture.
struct Pass {
    std::vector<std::pair<uint32_t, uint32_t>> renderStates;
    uint32_t colourOp, addressU, minFilter;
    int texture;
};

Pass MakePass(int i)
{
    Pass p;
    p.renderStates = {{kBlendEnable, uint32_t(i & 1)},
                      {kSrcBlend, (i & 1) ? 5u : 2u},
                      {kDestBlend, (i & 1) ? 6u : 1u},
                      {kZWrite, (i & 1) ? 0u : 1u},
                      {kAlphaTest, uint32_t(i % 3 == 0)},
                      {kAlphaRef, 0x80},
                      {kAlphaFunc, 5},
                      {kCull, (i % 4 == 0) ? 1u : 2u},
                      {kTextureFactor, 0xFF000000u | uint32_t(i * 0x10101)},
                      {kColourWrite, 15}};
    p.colourOp = (i % 5 == 0) ? 2u : 4u;
    p.addressU = (i & 2) ? 3u : 1u;
    p.minFilter = (i & 4) ? 3u : 2u;
    p.texture = i % kTextures;
    return p;
}

struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
};

struct Scene {
    System* system = nullptr;
    Device* device = nullptr;
    VertexBuffer* vb = nullptr;
    tMS3DTexture textures[kTextures];
    Pass passes[kBlocks];

    explicit Scene(System* s) : system(s)
    {
        PresentParameters params;
        params.BackBufferWidth = 1280;
        params.BackBufferHeight = 720;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
        // A small quad in screen space, so that every back end draws something.
        const Vertex quad[4] = {{100, 100, 0.5f, 1, 0xFF808080u},
                                {132, 100, 0.5f, 1, 0xFF808080u},
                                {100, 132, 0.5f, 1, 0xFF808080u},
                                {132, 132, 0.5f, 1, 0xFF808080u}};
        device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof quad);
        vb->Unlock();
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        for (tMS3DTexture& t : textures) {
            Texture* tex = nullptr;
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
            t.texture = tex;
        }
        for (int i = 0; i < kBlocks; ++i)
            passes[i] = MakePass(i);
    }
    ~Scene()
    {
        for (tMS3DTexture& t : textures)
            t.texture->Release();
        vb->Release();
        device->Release();
        system->Release();
    }
    void Draw() { device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); }
};

const uint32_t kRowCodes[] = {0, 0, 0, 0, 0, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, 0, D3DRS_SRCBLEND,
                              D3DRS_DESTBLEND, D3DRS_CULLMODE, 0, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC, 0,
                              D3DRS_ALPHABLENDENABLE};

uint32_t CodeOf(uint32_t row)
{
    if (row == kTextureFactor)
        return D3DRS_TEXTUREFACTOR;
    if (row == kColourWrite)
        return D3DRS_COLORWRITEENABLE;
    return kRowCodes[row];
}

void RunMachine(benchmark::State& state, System* system, CallLog* log, bool present = false)
{
    Scene scene(system);
    tMS3DStateMachine* machine = MS3DState_CreateMachines(scene.device);
    machine->SetDeviceDefaults();
    tMS3DStateBlock blocks[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        const Pass& p = scene.passes[i];
        machine->BeginRecord(&blocks[i]);
        for (const auto& [row, value] : p.renderStates)
            machine->SetRenderState(row, value);
        machine->SetTextureStageState(0, D3DTSS_COLOROP, p.colourOp);
        machine->SetSamplerState(0, D3DSAMP_ADDRESSU, p.addressU);
        machine->SetSamplerState(0, D3DSAMP_MINFILTER, p.minFilter);
        machine->SetTexture(0, &scene.textures[p.texture]);
        machine->EndRecord();
    }
    machine->Flush();
    machine->ClearStats();
    uint64_t requests = 0, sent = 0;
    const uint64_t drawsBefore = static_cast<BaseDevice*>(scene.device)->drawCount();
    for (auto _ : state) {
        scene.device->BeginScene();
        for (int d = 0; d < kDrawsPerFrame; ++d) {
            const tMS3DStateBlock& block = blocks[d % kBlocks];
            machine->ApplyBlock(block);
            machine->Flush();
            scene.Draw();
            machine->RestoreBlock(block);
        }
        scene.device->EndScene();
        const tMS3DStateStats& s = machine->Stats();
        requests += s.renderStateRequests + s.stageStateRequests + s.samplerStateRequests;
        sent += s.statesSent;
        machine->ClearStats();
        if (present)
            scene.device->Present(nullptr, nullptr, nullptr, nullptr);
        if (log)
            log->Clear();
    }
    state.counters["ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sent_per_request"] = requests ? double(sent) / double(requests) : 0.0;
    state.counters["sent_per_draw"] = double(sent) / (double(state.iterations()) * kDrawsPerFrame);
    state.counters["draws_per_frame"] =
        double(static_cast<BaseDevice*>(scene.device)->drawCount() - drawsBefore) / double(state.iterations());
    MS3DState_DestroyMachines();
}

void RunDirect(benchmark::State& state, System* system, CallLog* log, bool present = false)
{
    Scene scene(system);
    Device* device = scene.device;
    const uint64_t drawsBefore = static_cast<BaseDevice*>(device)->drawCount();
    for (auto _ : state) {
        device->BeginScene();
        for (int d = 0; d < kDrawsPerFrame; ++d) {
            const Pass& p = scene.passes[d % kBlocks];
            for (const auto& [row, value] : p.renderStates)
                device->SetRenderState(RenderState(CodeOf(row)), value);
            device->SetTextureStageState(0, D3DTSS_COLOROP, p.colourOp);
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, p.addressU);
            device->SetSamplerState(0, D3DSAMP_MINFILTER, p.minFilter);
            device->SetTexture(0, scene.textures[p.texture].texture);
            scene.Draw();
        }
        device->EndScene();
        if (present)
            device->Present(nullptr, nullptr, nullptr, nullptr);
        if (log)
            log->Clear();
    }
    state.counters["ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sent_per_draw"] = double(scene.passes[0].renderStates.size() + 3);
    state.counters["draws_per_frame"] =
        double(static_cast<BaseDevice*>(device)->drawCount() - drawsBefore) / double(state.iterations());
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

// The same frame on headless GL (llvmpipe where no GPU is present) at 1280x720.
template <void (*RunFn)(benchmark::State&, System*, CallLog*, bool)>
void RunGL(benchmark::State& state)
{
    std::string error;
    auto host = EglHeadlessHost::Create(&error);
    if (!host) {
        state.SkipWithError(("no headless GL: " + error).c_str());
        return;
    }
    RunFn(state, CreateGLSystem(host.get()), nullptr, true);
}

void BM_MachineGL(benchmark::State& state)
{
    RunGL<RunMachine>(state);
}
BENCHMARK(BM_MachineGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectGL(benchmark::State& state)
{
    RunGL<RunDirect>(state);
}
BENCHMARK(BM_DirectGL)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "headless GL 1280x720", "machine / direct", "BM_MachineGL/real_time",
               "BM_DirectGL/real_time", "1.1x");
    benchmark::Shutdown();
    return 0;
}
