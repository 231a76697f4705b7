// The state-block frame on the headless GL device (llvmpipe) at 1280 x 720:
// 32 state blocks x 10,000 textured quads per frame. Each draw applies its
// block through the state machine, flushes, draws and hands the block back,
// as a material pass does; the peer sets every state of the pass on the
// device itself before each draw. Both place each quad with the world
// transform and present every frame. Printed: machine / direct real time
// (goal: at most 1.1).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchQuad.h"
#include "BenchRatio.h"
#include "MS3DState.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "StatePasses.h"

using namespace plat::d3d;
using namespace state_bench;

namespace {

struct GLScene {
    std::unique_ptr<EglHeadlessHost> host;
    System* system = nullptr;
    Device* device = nullptr;
    tMS3DTexture textures[kTextures];
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    VertexDeclaration* decl = nullptr;
    Pass passes[kBlocks];

    // False (with `error`) when there is no headless GL here.
    bool Open(std::string* error)
    {
        host = EglHeadlessHost::Create(error);
        if (!host)
            return false;
        system = CreateGLSystem(host.get());
        PresentParameters params;
        params.Windowed = true;
        params.BackBufferWidth = 1280;
        params.BackBufferHeight = 720;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (Failed(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                        &device))) {
            *error = "no GL device";
            return false;
        }
        for (int i = 0; i < kTextures; ++i) {
            Texture* t = nullptr;
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
            LockedRect lr{};
            t->LockRect(0, &lr, nullptr, 0);
            std::memset(lr.pBits, 0x40 + 0x10 * i, 64);
            t->UnlockRect(0);
            textures[i].texture = t;
        }
        if (!CreateBenchQuad(device, &vb, &ib, &decl))
            return false;
        for (int i = 0; i < kBlocks; ++i)
            passes[i] = MakePass(i);
        return true;
    }

    ~GLScene()
    {
        if (!device) {
            if (system)
                system->Release();
            return;
        }
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
        for (tMS3DTexture& t : textures)
            t.texture->Release();
        vb->Release();
        ib->Release();
        decl->Release();
        device->Release();
        system->Release();
    }

    // One frame: for each draw d, `states(d, draw)` sets the states of the
    // draw (the world transform is set here) and calls `draw`.
    template <class States>
    void Frame(States&& states)
    {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, vb, 0, 20);
        device->SetIndices(ib);
        Matrix world{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        device->SetTransform(D3DTS_VIEW, &world);
        device->SetTransform(D3DTS_PROJECTION, &world);
        for (int d = 0; d < kDrawsPerFrame; ++d) {
            world.m[3][0] = float(d % 100) * 0.02f - 1.0f;
            world.m[3][1] = float(d / 100) * 0.02f - 1.0f;
            device->SetTransform(D3DTS_WORLD, &world);
            states(d, [&] { device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2); });
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

void Report(benchmark::State& state)
{
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MachineGL(benchmark::State& state)
{
    GLScene scene;
    std::string error;
    if (!scene.Open(&error)) {
        state.SkipWithError(("no headless GL: " + error).c_str());
        return;
    }
    tMS3DStateMachine* machine = MS3DState_CreateMachines(scene.device);
    machine->SetDeviceDefaults();
    tMS3DStateBlock blocks[kBlocks];
    RecordBlocks(machine, scene.passes, scene.textures, blocks);
    machine->Flush();
    for (auto _ : state) {
        scene.Frame([&](int d, auto&& draw) {
            const tMS3DStateBlock& block = blocks[d % kBlocks];
            machine->ApplyBlock(block);
            machine->Flush();
            draw();
            machine->RestoreBlock(block);
        });
    }
    Report(state);
    MS3DState_DestroyMachines();
}
BENCHMARK(BM_MachineGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectGL(benchmark::State& state)
{
    GLScene scene;
    std::string error;
    if (!scene.Open(&error)) {
        state.SkipWithError(("no headless GL: " + error).c_str());
        return;
    }
    Device* device = scene.device;
    device->SetRenderState(D3DRS_LIGHTING, 0);  // as the machine's defaults leave it
    for (auto _ : state) {
        scene.Frame([&](int d, auto&& draw) {
            const Pass& p = scene.passes[d % kBlocks];
            ApplyDirect(device, p, scene.textures);
            draw();
        });
    }
    Report(state);
}
BENCHMARK(BM_DirectGL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "headless GL 1280x720", "state machine / direct states", "BM_MachineGL/real_time",
               "BM_DirectGL/real_time", "1.1x");
    benchmark::Shutdown();
    return 0;
}
