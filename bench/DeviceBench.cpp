// 10,000 draws per frame, each with state changes (blend, texture, sampler,
// constants, stream), through each back end; reports the cost per draw. The
// "Hlsl" runs draw with a pass compiled by the shader compiler and set their
// constants through its constant table, as the game does; "Fixed" runs draw
// the same textured, tinted quad through the fixed-function states (world
// transform, texture factor), which the GL device turns into generated
// shaders cached by state.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

// Must come before glcorearb.h, which declares function prototypes such as glFinish only when this
// is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "BenchQuad.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9ShaderSeam.h"
#include "Platform/Shader/PlatShaderCompiler.h"

using namespace plat::d3d;

namespace {

// Frame lays the draws out as a grid of 100 columns, so 10,000 draws give 100 rows with offsets
// from -1.0 to 0.98. A larger count would push rows past the top of clip space.
constexpr int kDrawsPerFrame = 10000;

// Stands in for a real translator: it reads only word 1 of the blob, where 0 means vertex and
// anything else pixel, and returns fixed GLSL. The vertex text takes each of vc[0] to vc[3] as a
// matrix row in a dot product, so the caller must put the move in the fourth element of a row.
bool BenchTranslator(const void* code, size_t, const GlslOptions&, std::string* glsl, std::string*)
{
    const auto* w = static_cast<const uint32_t*>(code);
    if (w[1] == 0)
        *glsl = "#version 450 core\n"
                "layout(std140, binding = 0) uniform VSConstants { vec4 vc[256]; };\n"
                "layout(location = 0) in vec3 inPosition;\n"
                "layout(location = 8) in vec2 inTex;\n"
                "out vec2 vTex;\n"
                "void main() { vec4 p = vec4(inPosition, 1.0);\n"
                "  gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p)); vTex = inTex; }\n";
    else
        *glsl = "#version 450 core\n"
                "layout(std140, binding = 1) uniform PSConstants { vec4 pc[224]; };\n"
                "layout(binding = 0) uniform sampler2D s0;\n"
                "in vec2 vTex;\n"
                "layout(location = 0) out vec4 outColor;\n"
                "void main() { outColor = texture(s0, vTex) * pc[0]; }\n";
    return true;
}

// Both stages use register c0, the matrix in one and the tint in the other, and the guards keep
// each constant to its own stage. Frame looks both up by name, so renaming one here means changing
// the string there. mul(vPos, matrix) treats the position as a row vector, which is why the move
// belongs in the last matrix row.
const char* const kPassText = R"(
texture tDiffuse;
sampler2D sDiffuse : register(s0) = sampler_state { Texture = <tDiffuse>; };
#ifdef WF_VERTEX_SHADER
float4x4 mMSWorldViewProj : register(c0);
#endif
#ifdef WF_PIXEL_SHADER
float4 vMS_Tint : register(c0);
#endif
struct VSOutput { float4 vPos : POSITION; float2 vTexCoord0 : TEXCOORD0; };
#ifdef WF_VERTEX_SHADER
VSOutput VSMain(float4 vPos : POSITION, float2 vTexCoord0 : TEXCOORD0)
{
    VSOutput Out;
    Out.vPos = mul(vPos, mMSWorldViewProj);
    Out.vTexCoord0 = vTexCoord0;
    return Out;
}
#endif
#ifdef WF_PIXEL_SHADER
float4 PSMain(VSOutput In) : COLOR0 { return tex2D(sDiffuse, In.vTexCoord0) * vMS_Tint; }
#endif
technique T { pass P { VertexShader = compile vs_3_0 VSMain(); PixelShader = compile ps_3_0 PSMain(); } }
)";

// Returns null when compilation fails, which RunFrames checks before it makes a device. The result
// holds both the shader code and the constant table, so the scene keeps it for as long as it
// draws.
std::shared_ptr<const plat::CompiledShader> CompilePass(const char* entry, const char* profile)
{
    plat::ShaderCompileRequest req;
    req.text = kPassText;
    req.entryPoint = entry;
    req.profile = profile;
    plat::ShaderCompileResult r;
    return plat::CompileShader(req, &r) ? r.shader : nullptr;
}

// Holds the device objects for one run. Set hlslVs, hlslPs and fixed before Create, since they
// decide which shaders are made, and Frame tests them again to choose how constants are sent.
// There is no destructor: after a successful Create, the caller must call Release while the device
// still exists.
struct Scene {
    // Compiled pass; without it the hand-made blobs go to the bench translator.
    std::shared_ptr<const plat::CompiledShader> hlslVs, hlslPs;
    bool fixed = false;  // no shaders: fixed-function states

    Texture* textures[4] = {};
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    VertexDeclaration* decl = nullptr;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;

    bool Create(Device* d)
    {
        for (Texture*& t : textures) {
            if (Failed(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)))
                return false;
            LockedRect lr{};
            t->LockRect(0, &lr, nullptr, 0);
            // 64 bytes are 4 x 4 texels of 4 bytes, written in one run, which relies on a row
            // pitch of 16. Every texel becomes opaque white, so the texture leaves the tint
            // unchanged.
            std::memset(lr.pBits, 0xFF, 64);
            t->UnlockRect(0);
        }
        // Word 1 is the stage that BenchTranslator reads: 0 here for vertex, 1 below for pixel.
        const uint32_t vsBlob[] = {0x57535056, 0, 1, 0x07230203};
        const uint32_t psBlob[] = {0x57535056, 1, 1, 0x07230203};
        if (!CreateBenchQuad(d, &vb, &ib, &decl))
            return false;
        // Leaves vs and ps null. Frame then binds null shaders, and that is what selects the
        // fixed-function pipeline.
        if (fixed)
            return true;
        return Succeeded(d->CreateVertexShader(hlslVs ? hlslVs->code.data() : vsBlob, &vs)) &&
               Succeeded(d->CreatePixelShader(hlslPs ? hlslPs->code.data() : psBlob, &ps));
    }

    void Frame(Device* d)
    {
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        d->SetVertexDeclaration(decl);
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
        // The stride of 20 bytes fits a three-float position and a two-float texture coordinate,
        // 12 + 8.
        d->SetStreamSource(0, vb, 0, 20);
        d->SetIndices(ib);
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float tint[4] = {1, 1, 1, 1};
        DeviceConstantSink sink(d);
        // Looked up once per frame, outside the draw loop, so the search by name is spread over
        // 10,000 draws. Both handles stay null on the paths without compiled shaders.
        const plat::ConstantHandle wvp = hlslVs ? hlslVs->constants.GetConstantByName("mMSWorldViewProj") : nullptr;
        const plat::ConstantHandle tintHandle = hlslPs ? hlslPs->constants.GetConstantByName("vMS_Tint") : nullptr;
        // Texture times texture factor gives the same colour as the shaders' texture times tint.
        // With view and projection at identity, the world matrix alone places the quad.
        if (fixed) {
            d->SetRenderState(D3DRS_LIGHTING, 0);
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            const Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            d->SetTransform(D3DTS_VIEW, &identity);
            d->SetTransform(D3DTS_PROJECTION, &identity);
        }
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            if (fixed) {
                // The remainder picks the column and the integer division the row. Draw 250 lands
                // in column 50 and row 2, so x = 50 * 0.02 - 1 = 0 and y = 2 * 0.02 - 1 = -0.96.
                matrix[12] = float(i % 100) * 0.02f - 1.0f;
                matrix[13] = float(i / 100) * 0.02f - 1.0f;
                Matrix world;
                std::memcpy(world.m, matrix, sizeof matrix);
                d->SetTransform(D3DTS_WORLD, &world);
                // The counterpart of the tint constant that the shader paths send with each draw.
                d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
            } else if (hlslVs) {
                // Engine matrices are row-major with the move in the last row.
                matrix[12] = float(i % 100) * 0.02f - 1.0f;
                matrix[13] = float(i / 100) * 0.02f - 1.0f;
                hlslVs->constants.SetMatrix(&sink, wvp, matrix);
                hlslPs->constants.SetVector(&sink, tintHandle, tint);
            } else {
                // Here the move sits in elements 3 and 7, the ends of the first two rows, because
                // the registers are uploaded as they stand and the GLSL computes dot(vc[0], p) = x
                // + matrix[3].
                matrix[3] = float(i % 100) * 0.02f - 1.0f;
                matrix[7] = float(i / 100) * 0.02f - 1.0f;
                d->SetVertexShaderConstantF(0, matrix, 4);
                d->SetPixelShaderConstantF(0, tint, 1);
            }
            // The low bits of i drive the states, so the pattern repeats every 8 draws and blend
            // and texture change on each one. Draw 5 (binary 101) has blending on,
            // counter-clockwise culling, texture 1 and linear filtering.
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, uint32_t(i & 1));
            d->SetRenderState(D3DRS_CULLMODE, (i & 2) ? D3DCULL_NONE : D3DCULL_CCW);
            d->SetTexture(0, textures[i & 3]);
            d->SetSamplerState(0, D3DSAMP_MINFILTER, (i & 4) ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            // Four vertices and two triangles make up the quad.
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // Unbinds everything first, so the device no longer refers to the objects when their
    // references are dropped. Only the shaders are tested for null, because the fixed path has
    // none; the rest exist once Create has succeeded.
    void Release(Device* d)
    {
        d->SetTexture(0, nullptr);
        d->SetStreamSource(0, nullptr, 0, 0);
        d->SetIndices(nullptr);
        d->SetVertexDeclaration(nullptr);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        for (Texture* t : textures)
            t->Release();
        vb->Release();
        ib->Release();
        decl->Release();
        if (vs)
            vs->Release();
        if (ps)
            ps->Release();
    }
};

// The result code is not passed on. The pointer starts as null, and RunFrames tests it to detect a
// failed creation.
Device* MakeDevice(System* system)
{
    PresentParameters params;
    params.BackBufferWidth = 320;
    params.BackBufferHeight = 240;
    Device* device = nullptr;
    system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
    return device;
}

enum class Path { Translated, Hlsl, Fixed };

// Takes over the caller's reference to system and releases it on every way out. A log, when given,
// is emptied after each frame. Pass finish only with a GL system, since glFinish needs a current
// context.
void RunFrames(benchmark::State& state, System* system, CallLog* log, bool finish, Path path = Path::Translated)
{
    Scene scene;
    scene.fixed = path == Path::Fixed;
    if (path == Path::Hlsl) {
        scene.hlslVs = CompilePass("VSMain", "vs_3_0");
        scene.hlslPs = CompilePass("PSMain", "ps_3_0");
        if (!scene.hlslVs || !scene.hlslPs) {
            state.SkipWithError("pass does not compile");
            system->Release();
            return;
        }
    } else {
        // The translator is a global setting and must be in place before Create makes the shaders.
        // The Hlsl path leaves it alone to get the default one, and the exits below put it back to
        // null.
        SetShaderTranslator(&BenchTranslator);
    }
    Device* device = MakeDevice(system);
    if (!device) {
        state.SkipWithError("no device");
        system->Release();
        SetShaderTranslator(nullptr);
        return;
    }
    if (!scene.Create(device)) {
        state.SkipWithError("scene creation failed");
    } else {
        for (auto _ : state) {
            scene.Frame(device);
            // Waits until the GPU has finished the frame, so the time includes rendering and not
            // just submission.
            if (finish)
                glFinish();
            // Without this the log would grow by a whole frame's calls on each iteration. The
            // clearing is part of the timed work.
            if (log)
                log->Clear();
        }
        state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
        // The rate is draws per second, and kInvert turns it into seconds per draw. 100 frames in
        // 1 s are 1,000,000 draws, so the value is 0.000001 s, or 1 microsecond.
        state.counters["ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        scene.Release(device);
    }
    // Children go first: the scene's objects, then the device, then the system that created it.
    device->Release();
    system->Release();
    SetShaderTranslator(nullptr);
}

void BM_NullDevice(benchmark::State& state)
{
    RunFrames(state, CreateNullSystem(), nullptr, false);
}
BENCHMARK(BM_NullDevice)->Unit(benchmark::kMillisecond);

void BM_RecordingDevice(benchmark::State& state)
{
    // Declared here so that it outlives the system, which is given its address. RunFrames gets the
    // same log to empty between frames.
    CallLog log;
    RunFrames(state, CreateRecordingSystem(Script(), &log), &log, false);
}
BENCHMARK(BM_RecordingDevice)->Unit(benchmark::kMillisecond);

void BM_GLDevice(benchmark::State& state)
{
    std::string error;
    // The host must outlive the GL system built on it. RunFrames releases that system before it
    // returns, while host is still in scope.
    auto host = EglHeadlessHost::Create(&error);
    if (!host) {
        state.SkipWithError(("no headless GL: " + error).c_str());
        return;
    }
    RunFrames(state, CreateGLSystem(host.get()), nullptr, state.range(0) != 0);
}
// Arg 0: submission only (CPU cost of the layer and driver); arg 1: with glFinish.
BENCHMARK(BM_GLDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NullDeviceHlsl(benchmark::State& state)
{
    // The pass is compiled before the timed loop. Next to BM_NullDevice, this shows what setting
    // constants through the table adds.
    RunFrames(state, CreateNullSystem(), nullptr, false, Path::Hlsl);
}
BENCHMARK(BM_NullDeviceHlsl)->Unit(benchmark::kMillisecond);

// Compiled HLSL through the device's default translator.
void BM_GLDeviceHlsl(benchmark::State& state)
{
    std::string error;
    auto host = EglHeadlessHost::Create(&error);
    if (!host) {
        state.SkipWithError(("no headless GL: " + error).c_str());
        return;
    }
    RunFrames(state, CreateGLSystem(host.get()), nullptr, state.range(0) != 0, Path::Hlsl);
}
// Real time matters for Arg 1: waiting in glFinish may use little CPU time, which would hide the
// cost of the GPU.
BENCHMARK(BM_GLDeviceHlsl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same draws through fixed-function state: compare with BM_GLDeviceHlsl (goal: within 1.2x).
void BM_GLDeviceFixed(benchmark::State& state)
{
    std::string error;
    auto host = EglHeadlessHost::Create(&error);
    if (!host) {
        state.SkipWithError(("no headless GL: " + error).c_str());
        return;
    }
    RunFrames(state, CreateGLSystem(host.get()), nullptr, state.range(0) != 0, Path::Fixed);
}
// Uses the same arguments, unit and clock as BM_GLDeviceHlsl, so rows with equal arguments can be
// compared directly.
BENCHMARK(BM_GLDeviceFixed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
