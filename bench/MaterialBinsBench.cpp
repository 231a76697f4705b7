// One frame of 32 materials x 128 draws (4,096 items): each item goes into a
// material-ordered sort bin and is drawn at the flush through its material
// (common states, the effect file's pass through the render-state machine,
// then the draw). The peer issues the same 4,096 draws in submission order,
// setting every state of the item's material on the device itself before
// each draw. Reported: CPU per draw both ways and their ratio (goal 1.5x or
// less on the null device, 1.2x or less on headless GL at 1280x720), and the
// device state calls per draw on the recording device: through the bins the
// material's states go out only when the material changes.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCShader.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "Platform/D3D9/D3D9BaseDevice.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"

using namespace plat::d3d;

namespace {

// Material i uses effect i % 8, so the 32 materials share the eight effects four to one. What then
// separates the four is their diffuse colour and, for some, their cull mode.
constexpr int kMaterials = 32;
constexpr int kDrawsPerMaterial = 128;
// 32 x 128 = 4,096 items a frame. Both frame loops, the bin's Init and the per-draw counters use
// this figure, so they change together.
constexpr int kItems = kMaterials * kDrawsPerMaterial;
constexpr int kEffects = 8;
constexpr uint32_t kWidth = 1280, kHeight = 720;

struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// What one effect file's pass sets; the bins path reads it from the ".sha"
// text, the direct path sets it on the device.
struct EffectStates {
    bool blend;
    uint32_t zFunc, colourOp, factor;
};

// The low three bits of e pick the states: bit 0 blending, bit 1 the colour operation, bit 2 the
// depth test. For e = 5 that is blending on, SELECTARG1, LESSEQUAL and a factor of 0xFF9B9B9B (5 x
// 0x1F = 0x9B in each colour byte). Up to e = 7 (0xD9) no byte carries into the next.
EffectStates EffectOf(int e)
{
    return {(e & 1) != 0, (e & 4) ? uint32_t(D3DCMP_LESSEQUAL) : uint32_t(D3DCMP_ALWAYS),
            (e & 2) ? uint32_t(D3DTOP_MODULATE) : uint32_t(D3DTOP_SELECTARG1), 0xFF000000u | uint32_t(e * 0x1F1F1F)};
}

// Writes the states of EffectOf as effect file text, so the bins path and DirectFrame work from
// one source. A state added to EffectStates has to go into both this text and DirectFrame, or the
// two paths no longer do the same work.
std::string EffectText(int e)
{
    const EffectStates s = EffectOf(e);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "technique Flat\n{\n\tpass P0\n\t{\n\t\tZEnable = True;\n\t\tZFunc = %s;\n"
                  "\t\tAlphaBlendEnable = %s;\n\t\tSrcBlend = %s;\n\t\tDestBlend = %s;\n"
                  "\t\tTextureFactor = %u;\n\t\tColorOp[0] = %s;\n\t\tColorArg1[0] = Diffuse;\n"
                  "\t\tColorArg2[0] = TFactor;\n\t\tAlphaOp[0] = SelectArg1;\n\t\tAlphaArg1[0] = Diffuse;\n\t}\n}\n",
                  s.zFunc == D3DCMP_LESSEQUAL ? "LessEqual" : "Always", s.blend ? "True" : "False",
                  s.blend ? "SrcAlpha" : "One", s.blend ? "InvSrcAlpha" : "Zero", s.factor,
                  s.colourOp == D3DTOP_MODULATE ? "Modulate" : "SelectArg1");
    return text;
}

// Dividing by kEffects first keeps the cull mode from following the effect index: materials 0 to 7
// get NONE, 8 to 15 CW, 16 to 23 CCW, and 24 to 31 NONE again.
uint32_t CullOf(int material)
{
    static const uint32_t kCull[] = {PXMATERIAL_CULL_NONE, PXMATERIAL_CULL_CW, PXMATERIAL_CULL_CCW};
    return kCull[(material / kEffects) % 3];
}

// The device, machine, data folder and materials of one run.
class World : public tPXSortBinAPI {
public:
    // Takes over the system at once, even when a later step fails. On false, *error holds the
    // reason and the destructor cleans up what was made, so the caller releases nothing itself.
    bool Open(System* s, std::string* error)
    {
        // The benchmark library may call a benchmark function several times, each with a new
        // World. The static initialiser makes the file system setup run once per process.
        static bool setUp = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)setUp;
        system = s;
        PresentParameters params;
        params.BackBufferWidth = kWidth;
        params.BackBufferHeight = kHeight;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        // The || stops at the first failure, so the vertex buffer is asked for only when the
        // device exists.
        if (system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                 &device) != D3D_OK ||
            device->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr) !=
                D3D_OK) {
            *error = "no device";
            return false;
        }
        // A 32 x 32 pixel square in triangle strip order: top left, top right, bottom left, bottom
        // right. The positions are already in screen space (XYZRHW), so no transform is needed.
        const Vertex quad[4] = {{100, 100, 0.5f, 1, 0xFF808080u},
                                {132, 100, 0.5f, 1, 0xFF808080u},
                                {100, 132, 0.5f, 1, 0xFF808080u},
                                {132, 132, 0.5f, 1, 0xFF808080u}};
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, quad, sizeof quad);
        vb->Unlock();
        MS3DDevice_Create(device);
        machine = MS3DState_CreateMachines(device);
        machine->SetDeviceDefaults();

        // The process id keeps runs in different processes apart, the serial keeps worlds in one
        // process apart. It is incremented only where the group is named below, so the third world
        // gets a folder ending in _2 and the group //mbins2.
        static int serial = 0;
        dir = std::filesystem::temp_directory_path() /
              ("wf_mbins_" + std::to_string(::getpid()) + "_" + std::to_string(serial));
        std::filesystem::create_directories(dir / "MShader");
        for (int e = 0; e < kEffects; ++e)
            std::ofstream(dir / "MShader" / ("MSBench" + std::to_string(e) + ".sha")) << EffectText(e);
        fs = std::make_unique<tPCNativeFileSystem>(dir.c_str());
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        // Registers the bitmap type only when the lookup does not already give it, as it may after
        // an earlier World in this process.
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        group = "//mbins" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        const int32_t inputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, kPXMaterial_StreamEnd};
        for (int i = 0; i < kMaterials; ++i) {
            auto* m = static_cast<tPCMaterial*>(PXMaterial_Get(("bench" + std::to_string(i)).c_str()));
            m->m_cullMode = CullOf(i);
            // Gives each material its own grey: material 31 gets 0xFFD9D9D9, still without a carry
            // between bytes. DirectFrame reads the result back through D3DMaterial().
            m->SetDiffuse(0xFF000000u | uint32_t(i * 0x070707));
            tPXMaterial::BeginCreate(m, 1);
            // The effect index is i % kEffects here and k % kEffects in DirectFrame; the two must
            // agree for both paths to set the same states.
            tPXMaterial::AddCreateEffect(("//Orvane/Bench" + std::to_string(i % kEffects)).c_str(), 0, nullptr,
                                         inputs, nullptr);
            // One binder means that the material has its one effect. Without this check a material
            // lacking it could be timed as if it did the full work.
            if (!tPXMaterial::EndCreate(m) || m->BinderCount() != 1) {
                *error = "material " + std::to_string(i) + " has no effect";
                return false;
            }
            materials.push_back(m);
        }
        // The last argument is a whole frame's items, since BinsFrame adds all 4,096 before it
        // flushes. Run checks afterwards that none were refused.
        bins.Init(8, 256, kItems);
        // PXBinSort_Add and PXBinSort_Draw take no bin set, so they depend on the current one set
        // here.
        PXBinSort_SetCurrent(&bins);
        PXBinSort_SetDefaultKinds();
        return true;
    }
    // Undoes Open roughly in reverse: the bins stop being current before they are released,
    // materials drop their references before their group goes, and the buffer, device and system
    // are released in that order. The null and empty checks allow for an Open that stopped
    // partway.
    ~World()
    {
        PXBinSort_SetCurrent(nullptr);
        bins.Release();
        for (tPXMaterial* m : materials)
            m->DropRef();
        if (!group.empty()) {
            PXAssetPool_EnterGroup("//");
            PXAssetPool_DeleteGroup(group.c_str());
        }
        MS3DState_DestroyMachines();
        MS3DDevice_Destroy();
        if (vb)
            vb->Release();
        if (device)
            device->Release();
        if (system)
            system->Release();
        // The file system rooted in the folder goes before the folder itself. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        fs.reset();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    // Called back by the flush for an item. userData is the item's number, not an address: item 37
    // draws with material 37 % 32 = 5. The draw uses four vertices and two triangles, as in
    // DirectFrame.
    void Render(void* userData, int32_t) override
    {
        materials[reinterpret_cast<uintptr_t>(userData) % kMaterials]->DrawBuffers(vb, sizeof(Vertex), nullptr, 0, 4,
                                                                                   0, 2);
    }
    // The same key for every item, so this key never separates items of one material.
    void GetSecondaryKey(void*, int16_t* key) override { *key = 0; }

    // Items in submission order (material i % 32) into the material-ordered
    // bin, keyed by material; the flush draws them grouped.
    void BinsFrame()
    {
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        // The item number travels as a pointer value, so item 0 arrives in Render as null and is
        // still a valid item. Items 5, 37, 69 and so on share key 5, giving 128 items per key.
        for (int i = 0; i < kItems; ++i)
            PXBinSort_Add(2, this, reinterpret_cast<void*>(uintptr_t(i)), i % kMaterials, 0);
        // The items are drawn inside this call, so it has to stay between BeginScene and EndScene.
        PXBinSort_Draw(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS);
        device->EndScene();
    }

    // The same draws, every state of the item's material set directly.
    void DirectFrame()
    {
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        // Neighbouring items never share a material, and nothing here skips a state that is
        // already set. Each item makes 20 Set calls, or 81,920 a frame, besides the one SetFVF
        // above.
        for (int i = 0; i < kItems; ++i) {
            const int k = i % kMaterials;
            const tPCMaterial* m = materials[size_t(k)];
            const EffectStates s = EffectOf(k % kEffects);
            device->SetStreamSource(0, vb, 0, sizeof(Vertex));
            device->SetRenderState(D3DRS_ZENABLE, 1);
            device->SetRenderState(D3DRS_ZFUNC, s.zFunc);
            // The depth write, colour write and alpha test states are not in the effect text; they
            // stand for the common states a material sets outside its pass.
            device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, s.blend);
            device->SetRenderState(D3DRS_SRCBLEND, s.blend ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
            device->SetRenderState(D3DRS_DESTBLEND, s.blend ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
            device->SetRenderState(D3DRS_TEXTUREFACTOR, s.factor);
            const uint32_t cull = CullOf(k);
            device->SetRenderState(D3DRS_CULLMODE, cull == PXMATERIAL_CULL_CW    ? D3DCULL_CW
                                                   : cull == PXMATERIAL_CULL_CCW ? D3DCULL_CCW
                                                                                 : D3DCULL_NONE);
            device->SetTextureStageState(0, D3DTSS_COLOROP, s.colourOp);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            device->SetMaterial(&m->D3DMaterial());
            // One constant is four floats, so this reads the whole diffuse colour starting from
            // its red member.
            device->SetVertexShaderConstantF(62, &m->D3DMaterial().Diffuse.r, 1);
            // Null shaders select the fixed-function pipeline, which is what the texture stage
            // states above control.
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        device->EndScene();
    }

    // The raw pointers stay null until Open fills them, and the destructor relies on that.
    // Materials are stored in creation order, so an index into the vector is the material number
    // used by Render and DirectFrame.
    System* system = nullptr;
    Device* device = nullptr;
    VertexBuffer* vb = nullptr;
    tMS3DStateMachine* machine = nullptr;
    std::vector<tPCMaterial*> materials;
    tPXBinSort bins;
    std::filesystem::path dir;
    std::unique_ptr<tPCNativeFileSystem> fs;
    std::string group;
};

// Device calls that set state (everything but draws and scene brackets).
uint64_t StateCalls(const CallLog& log)
{
    uint64_t n = 0;
    // Counts by the "Set" prefix of the method name, so a call that changes state under another
    // name would not be counted.
    for (const std::string& call : log.All())
        if (CallLog::Method(call).substr(0, 3) == "Set")
            ++n;
    return n;
}

enum class Backend { Null, Recording, GL };

// Builds a fresh World on the chosen backend, draws one untimed frame, then times whole frames of
// one path. Failures end in SkipWithError, so they give no figure.
void Run(benchmark::State& state, Backend backend, bool bins)
{
    // Locals are destroyed in reverse order. The host and the log must be declared before the
    // World, because its system holds pointers to them until the World releases it.
    std::unique_ptr<EglHeadlessHost> host;
    CallLog log;
    System* system = nullptr;
    std::string error;
    if (backend == Backend::GL) {
        host = EglHeadlessHost::Create(&error);
        if (!host) {
            state.SkipWithError(("no headless GL: " + error).c_str());
            return;
        }
        system = CreateGLSystem(host.get());
    } else {
        system = backend == Backend::Null ? CreateNullSystem() : CreateRecordingSystem(Script(), &log);
    }
    World world;
    if (!world.Open(system, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // A warm-up frame settles the machine's device view.
    bins ? world.BinsFrame() : world.DirectFrame();
    // Drops the calls logged by the setup and the warm-up frame, so that only timed frames are
    // counted.
    log.Clear();
    uint64_t stateCalls = 0;
    const uint64_t drawsBefore = static_cast<BaseDevice*>(world.device)->drawCount();
    for (auto _ : state) {
        bins ? world.BinsFrame() : world.DirectFrame();
        if (backend == Backend::GL) {
            world.device->Present(nullptr, nullptr, nullptr, nullptr);
        } else if (backend == Backend::Recording) {
            // Counting and clearing after each frame keeps the log at one frame and counts no call
            // twice. Both run inside the timed loop, so times on the recording device include
            // them.
            stateCalls += StateCalls(log);
            log.Clear();
        }
    }
    // A rate inverted is seconds per draw: a frame of 1.024 ms gives 1.024 ms / 4,096 = 250 ns.
    state.counters["ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kItems,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Shows that both paths really drew the same amount: 4,096 when each item led to one device
    // draw.
    state.counters["draws_per_frame"] =
        double(static_cast<BaseDevice*>(world.device)->drawCount() - drawsBefore) / double(state.iterations());
    if (backend == Backend::Recording)
        state.counters["state_calls_per_draw"] = double(stateCalls) / (double(state.iterations()) * kItems);
    // A refused item is not drawn and would make the bins look cheaper than they are, so the
    // result is rejected.
    if (bins && world.bins.GetRefusals().Total())
        state.SkipWithError("items were refused");
}

void BM_BinsNull(benchmark::State& s) { Run(s, Backend::Null, true); }
void BM_DirectNull(benchmark::State& s) { Run(s, Backend::Null, false); }
void BM_BinsRecording(benchmark::State& s) { Run(s, Backend::Recording, true); }
void BM_DirectRecording(benchmark::State& s) { Run(s, Backend::Recording, false); }
void BM_BinsGL(benchmark::State& s) { Run(s, Backend::GL, true); }
void BM_DirectGL(benchmark::State& s) { Run(s, Backend::GL, false); }
// UseRealTime adds "/real_time" to the reported name, and main looks the results up under that
// full name.
BENCHMARK(BM_BinsNull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectNull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinsRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinsGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "null device", "bins and materials / direct", "BM_BinsNull/real_time",
               "BM_DirectNull/real_time", "1.5x");
    PrintRatio(reporter, "recording device", "bins and materials / direct", "BM_BinsRecording/real_time",
               "BM_DirectRecording/real_time", "1.5x");
    PrintRatio(reporter, "headless GL 1280x720", "bins and materials / direct", "BM_BinsGL/real_time",
               "BM_DirectGL/real_time", "1.2x");
    benchmark::Shutdown();
    return 0;
}
