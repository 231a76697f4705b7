// The shader compiler and the OpenGL device together, headless: HLSL in the
// game's effect style compiled by plat::CompileShader, constants written
// through the constant table into the device, and the pixels read back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9ShaderSeam.h"
#include "Platform/D3D9/GLTestUtil.h"
#include "Platform/Shader/PlatShaderCompiler.h"

using namespace plat::d3d;

namespace {

// One pass in the style of the generated ".sha" files: effect-only
// declarations, constants in registers guarded by the stage macro, a
// row-vector mul by a 4x4 matrix, int and bool constants, tex2D.
const char* const kPassText = R"(// Textured, vertex-coloured pass.
texture tDiffuse < string ResourceName = "quad.tga"; >;
sampler2D sDiffuse : register(s0) = sampler_state
{
    Texture = <tDiffuse>;
    MinFilter = Point; MagFilter = Point;
};

#ifdef WF_VERTEX_SHADER
float4x4 mMSWorldViewProj : register(c4);
float4 vMS_Tint : register(c0);
#endif
#ifdef WF_PIXEL_SHADER
float4 vMS_Colour : register(c2);
bool bMS_Invert;
int iMS_Channel;
#endif

struct VSInput
{
    float4 vPos : POSITION;
    float4 vColor : COLOR0;
    float2 vTexCoord0 : TEXCOORD0;
};
struct VSOutput
{
    float4 vPos : POSITION;
    float4 vColor : COLOR0;
    float4 vTexCoord0 : TEXCOORD0;
};
#define PSInput VSOutput

#ifdef WF_VERTEX_SHADER
VSOutput VSMain(VSInput In)
{
    VSOutput Out;
    Out.vPos = mul(In.vPos, mMSWorldViewProj);
    Out.vColor = In.vColor * vMS_Tint;
    Out.vTexCoord0 = float4(In.vTexCoord0, 0, 1);
    return Out;
}
#endif

#ifdef WF_PIXEL_SHADER
float4 PSMain(PSInput In) : COLOR0
{
    float4 c = tex2D(sDiffuse, In.vTexCoord0.xy) * In.vColor * vMS_Colour;
    if (bMS_Invert)
        c.rgb = 1 - c.rgb;
    if (iMS_Channel == 1)
        c.rgb = c.ggg;
    return c;
}
#endif

technique Textured < string MSInterface = "AUTOUV"; >
{
    pass P0
    {
        VertexShader = compile vs_3_0 VSMain();
        PixelShader = compile ps_3_0 PSMain();
    }
}
)";

// A vertex shader colouring each vertex from a vertex texture.
const char* const kVertexFetchText = R"(
sampler2D sHeight : register(s1);
float4x4 mMSWorldViewProj : register(c4);
struct VSOutput
{
    float4 vPos : POSITION;
    float4 vColor : COLOR0;
    float4 vTexCoord0 : TEXCOORD0;
};
VSOutput VSMain(float4 vPos : POSITION, float2 vUV : TEXCOORD0)
{
    VSOutput Out;
    Out.vPos = mul(vPos, mMSWorldViewProj);
    Out.vColor = tex2Dlod(sHeight, float4(vUV, 0, 0));
    Out.vTexCoord0 = float4(vUV, 0, 1);
    return Out;
}
)";

using wftest::MeshVertex;
using wftest::PreVertex;

// Row-major (m[row * 4 + column]) as the engine keeps matrices; vectors are rows.
using Mat = std::array<float, 16>;

Mat Multiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[size_t(i * 4 + j)] += a[size_t(i * 4 + k)] * b[size_t(k * 4 + j)];
    return r;
}

// Rotation by 90 degrees about z (x' = -y, y' = x), half scale, then a move.
Mat QuadTransform(float dx, float dy)
{
    const Mat rotate{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat scale{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat move{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, dy, 0.5f, 1};
    return Multiply(Multiply(rotate, scale), move);
}

struct Probe {
    uint32_t x, y, colour;
};

class HlslOnGL : public wftest::GLDeviceTest {
protected:
    void SetUp() override
    {
        // No translator is installed here: the GL device must use the compiler's by itself.
        OpenDevice();
        if (IsSkipped() || HasFatalFailure())
            return;
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        sink = std::make_unique<DeviceConstantSink>(device);

        vs = Compile(kPassText, "VSMain", "vs_3_0");
        ps = Compile(kPassText, "PSMain", "ps_3_0");
        ASSERT_TRUE(vs && ps);
        ASSERT_EQ(device->CreateVertexShader(vs->code.data(), &deviceVs), D3D_OK);
        ASSERT_EQ(device->CreatePixelShader(ps->code.data(), &devicePs), D3D_OK);

        // 2x2 texture: red, green / blue, white.
        texture = MakeTexture(2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
        const VertexElement decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                      {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                      {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                      D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &vdecl), D3D_OK);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }

    void TearDown() override
    {
        if (device) {
            for (uint32_t s : {0u, D3DVERTEXTEXTURESAMPLER1})
                device->SetTexture(s, nullptr);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        for (Unknown* u : std::initializer_list<Unknown*>{deviceVs, devicePs, vdecl, texture})
            if (u)
                u->Release();
        CloseDevice();
    }

    static std::shared_ptr<const plat::CompiledShader> Compile(const char* text, const char* entry, const char* profile)
    {
        plat::ShaderCompileRequest req;
        req.text = text;
        req.sourceName = "pass.sha";
        req.entryPoint = entry;
        req.profile = profile;
        plat::ShaderCompileResult r;
        EXPECT_TRUE(plat::CompileShader(req, &r)) << r.errors;
        return r.shader;
    }

    Texture* MakeTexture(uint32_t size, const std::vector<uint32_t>& texels)
    {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        LockedRect lr{};
        t->LockRect(0, &lr, nullptr, 0);
        for (uint32_t y = 0; y < size; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), &texels[y * size], size * 4);
        t->UnlockRect(0);
        return t;
    }

    // Sets a constant of the compiled pair through its table, as the engine does.
    void Set(const plat::CompiledShader& s, const char* name, const float* v, bool matrix = false)
    {
        const plat::ConstantTable& t = s.constants;
        const plat::ConstantHandle h = t.GetConstantByName(name);
        ASSERT_NE(h, nullptr) << name;
        ASSERT_TRUE(matrix ? t.SetMatrix(sink.get(), h, v) : t.SetVector(sink.get(), h, v)) << name;
    }

    // The unit quad (-1..1) with texture corners, every vertex `colour`.
    void DrawQuad(uint32_t colour)
    {
        const MeshVertex q[4] = {{-1, 1, 0, colour, 0, 0}, {1, 1, 0, colour, 1, 0}, {-1, -1, 0, colour, 0, 1}, {1, -1, 0, colour, 1, 1}};
        device->SetVertexDeclaration(vdecl);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(MeshVertex)), D3D_OK);
    }

    void BindPair(const float colour[4], const Mat& m)
    {
        device->SetVertexShader(deviceVs);
        device->SetPixelShader(devicePs);
        device->SetTexture(0, texture);
        const float white[4] = {1, 1, 1, 1};
        Set(*vs, "mMSWorldViewProj", m.data(), true);
        Set(*vs, "vMS_Tint", white);
        Set(*ps, "vMS_Colour", colour);
    }

    // A tolerant golden check at chosen points.
    void ExpectPixels(const std::vector<Probe>& probes, const char* what)
    {
        const std::vector<uint32_t> px = Pixels();
        for (const Probe& p : probes) {
            const uint32_t got = px[p.y * kSize + p.x];
            EXPECT_TRUE(wftest::NearColour(got, p.colour)) << what << " at (" << p.x << ", " << p.y << "): got " << std::hex << got << ", expected " << p.colour;
        }
    }

    void Frame(uint32_t clear = 0xFF202020)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    }

    GLDeviceStats Stats()
    {
        GLDeviceStats s;
        EXPECT_TRUE(GetGLDeviceStats(device, &s));
        return s;
    }

    std::unique_ptr<DeviceConstantSink> sink;
    std::shared_ptr<const plat::CompiledShader> vs, ps;
    VertexShader* deviceVs = nullptr;
    PixelShader* devicePs = nullptr;
    Texture* texture = nullptr;
    VertexDeclaration* vdecl = nullptr;
};

// Where the rotated quad of QuadTransform(0.25, 0) lands on the 32x32 target
// (x 12..28, y 8..24): the texture's green texel top-left, white top-right,
// red bottom-left, blue bottom-right.
std::vector<Probe> QuadProbes(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br)
{
    return {{15, 11, tl}, {25, 11, tr}, {15, 21, bl}, {25, 21, br}, {4, 4, 0xFF202020}, {30, 16, 0xFF202020}, {16, 4, 0xFF202020}};
}

TEST_F(HlslOnGL, CompiledPassDrawsTransformedTexturedVertexColouredQuad)
{
    const float opaque[4] = {1, 1, 1, 1};
    device->BeginScene();
    Frame();
    BindPair(opaque, QuadTransform(0.25f, 0));
    DrawQuad(0xFFFFFFFF);
    device->EndScene();
    ExpectPixels(QuadProbes(0xFF00FF00, 0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF), "white vertices");

    // Cyan vertices (D3DCOLOR is BGRA in memory): red goes black, white goes cyan.
    device->BeginScene();
    Frame();
    DrawQuad(0xFF00FFFF);
    device->EndScene();
    ExpectPixels(QuadProbes(0xFF00FF00, 0xFF00FFFF, 0xFF000000, 0xFF0000FF), "cyan vertices");

    // Bool and int constants through the table: folded into float registers.
    const plat::ConstantTable& t = ps->constants;
    ASSERT_TRUE(t.SetBool(sink.get(), t.GetConstantByName("bMS_Invert"), true));
    device->BeginScene();
    Frame();
    DrawQuad(0xFFFFFFFF);
    device->EndScene();
    ExpectPixels(QuadProbes(0xFFFF00FF, 0xFF000000, 0xFF00FFFF, 0xFFFFFF00), "inverted");
    ASSERT_TRUE(t.SetBool(sink.get(), t.GetConstantByName("bMS_Invert"), false));
    ASSERT_TRUE(t.SetInt(sink.get(), t.GetConstantByName("iMS_Channel"), 1));
    // Constants without an i or b register live in float registers: the
    // device's int and bool files do not touch them.
    const int32_t ints[4] = {7, 7, 7, 7}, bools[1] = {1};
    device->SetPixelShaderConstantI(0, ints, 1);
    device->SetPixelShaderConstantB(0, bools, 1);
    device->BeginScene();
    Frame();
    DrawQuad(0xFFFFFFFF);
    device->EndScene();
    ExpectPixels(QuadProbes(0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000), "green channel");

    EXPECT_EQ(Stats().skippedDraws, 0u);
    EXPECT_EQ(Stats().draws, 4u);
}

TEST_F(HlslOnGL, AlphaTestAndFogApplyAfterCompiledPixelShader)
{
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    const float start = 0.0f, end = 2.0f;
    uint32_t bits;
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);

    // Left: alpha 0.25, discarded. Right: alpha 0.75, kept; a ps_3_0 shader
    // does its own fog, so none is added to it.
    const float faint[4] = {0, 0, 1, 0.25f}, solid[4] = {0, 0, 1, 0.75f};
    device->BeginScene();
    Frame();
    BindPair(faint, QuadTransform(-0.5f, 0));
    DrawQuad(0xFFFFFFFF);
    BindPair(solid, QuadTransform(0.5f, 0));
    DrawQuad(0xFFFFFFFF);
    device->EndScene();
    ExpectPixels({{9, 11, 0xFF202020}, {25, 11, 0xBF0000FF}}, "alpha test, no fog after ps_3_0");

    // The same pixel shader as ps_2_0 gets the fixed fog: eye depth 1 with
    // linear fog from 0 to 2, halfway toward red.
    auto ps2 = Compile(kPassText, "PSMain", "ps_2_0");
    ASSERT_TRUE(ps2);
    PixelShader* ps2Device = nullptr;
    ASSERT_EQ(device->CreatePixelShader(ps2->code.data(), &ps2Device), D3D_OK);
    device->BeginScene();
    Frame();
    BindPair(solid, QuadTransform(0.5f, 0));
    device->SetPixelShader(ps2Device);
    Set(*ps2, "vMS_Colour", solid);
    DrawQuad(0xFFFFFFFF);
    device->EndScene();
    ExpectPixels({{25, 11, 0xBF800080}}, "fog after ps_2_0");

    // A vs_2_0 shader's FOG output is the fog factor when there is no table fog.
    auto fogVs = Compile("float4x4 m : register(c4);\n"
                         "void main(float4 p : POSITION, float2 uv : TEXCOORD0, out float4 o : POSITION, out float4 c : COLOR0,\n"
                         "          out float4 t : TEXCOORD0, out float f : FOG)\n"
                         "{ o = mul(p, m); c = 1; t = float4(uv, 0, 1); f = 0.25; }\n",
                         "main", "vs_2_0");
    ASSERT_TRUE(fogVs);
    VertexShader* fogVsDevice = nullptr;
    ASSERT_EQ(device->CreateVertexShader(fogVs->code.data(), &fogVsDevice), D3D_OK);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    const Mat m = QuadTransform(0.5f, 0);
    ASSERT_TRUE(fogVs->constants.SetMatrix(sink.get(), fogVs->constants.GetConstantByName("m"), m.data()));
    for (bool builtInPixel : {false, true}) {
        device->BeginScene();
        Frame();
        device->SetVertexShader(fogVsDevice);
        device->SetPixelShader(builtInPixel ? nullptr : ps2Device);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xBF0000FF);
        DrawQuad(0xFFFFFFFF);
        device->EndScene();
        // White texel times blue, a quarter of it left after fog toward red.
        ExpectPixels({{25, 11, builtInPixel ? 0xFFBF0040 : 0xBFBF0040}}, builtInPixel ? "vs_2_0 FOG, built-in pixel" : "vs_2_0 FOG, ps_2_0");
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    ps2Device->Release();
    fogVsDevice->Release();
    EXPECT_EQ(Stats().skippedDraws, 0u);
}

TEST_F(HlslOnGL, VertexShaderFetchesFromVertexSampler)
{
    auto fetch = Compile(kVertexFetchText, "VSMain", "vs_3_0");
    ASSERT_TRUE(fetch);
    ASSERT_EQ(fetch->constants.GetSamplerIndex(fetch->constants.GetConstantByName("sHeight")), 1u);
    VertexShader* fetchVs = nullptr;
    ASSERT_EQ(device->CreateVertexShader(fetch->code.data(), &fetchVs), D3D_OK);

    // The vertex texture is yellow; the pixel sampler of the same number
    // holds magenta, so a fetch from the wrong unit shows.
    Texture* vertexTexture = MakeTexture(1, {0xFFFFFF00});
    Texture* decoy = MakeTexture(1, {0xFFFF00FF});
    device->SetTexture(D3DVERTEXTEXTURESAMPLER1, vertexTexture);
    device->SetTexture(1, decoy);

    const float opaque[4] = {1, 1, 1, 1};
    device->BeginScene();
    Frame();
    BindPair(opaque, QuadTransform(0.25f, 0));
    device->SetVertexShader(fetchVs);
    const Mat m = QuadTransform(0.25f, 0);
    ASSERT_TRUE(fetch->constants.SetMatrix(sink.get(), fetch->constants.GetConstantByName("mMSWorldViewProj"), m.data()));
    DrawQuad(0xFFFFFFFF);
    device->EndScene();
    // Yellow vertex colours modulate the pixel texture.
    ExpectPixels(QuadProbes(0xFF00FF00, 0xFFFFFF00, 0xFFFF0000, 0xFF000000), "vertex fetch");
    EXPECT_EQ(Stats().skippedDraws, 0u);

    device->SetTexture(D3DVERTEXTEXTURESAMPLER1, nullptr);
    device->SetTexture(1, nullptr);
    device->SetVertexShader(nullptr);
    fetchVs->Release();
    vertexTexture->Release();
    decoy->Release();
}

// Passes of effects without a pixel shader run the built-in pixel stage
// behind a compiled vertex shader; pre-transformed draws run the built-in
// vertex stage in front of a compiled pixel shader.
TEST_F(HlslOnGL, CompiledStageWithBuiltInOtherStage)
{
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    const float opaque[4] = {1, 1, 1, 1};
    device->BeginScene();
    Frame();
    BindPair(opaque, QuadTransform(0.25f, 0));
    device->SetPixelShader(nullptr);
    DrawQuad(0xFF00FFFF);
    device->EndScene();
    ExpectPixels(QuadProbes(0xFF00FF00, 0xFF00FFFF, 0xFF000000, 0xFF0000FF), "compiled vertex, built-in pixel");

    // Built-in vertex stage (XYZRHW) with the compiled pixel shader: the
    // texture unrotated over pixels 8..24, modulated by the vertex colour.
    device->BeginScene();
    Frame();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(devicePs);
    const PreVertex q[4] = {{7.5f, 7.5f, 0.5f, 1, 0xFFFFFF00, 0, 0},
                            {23.5f, 7.5f, 0.5f, 1, 0xFFFFFF00, 1, 0},
                            {7.5f, 23.5f, 0.5f, 1, 0xFFFFFF00, 0, 1},
                            {23.5f, 23.5f, 0.5f, 1, 0xFFFFFF00, 1, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(PreVertex)), D3D_OK);
    device->EndScene();
    const std::vector<Probe> unrotated{{10, 10, 0xFFFF0000}, {21, 10, 0xFF00FF00}, {10, 21, 0xFF000000}, {21, 21, 0xFFFFFF00}, {4, 4, 0xFF202020}};
    ExpectPixels(unrotated, "built-in vertex, compiled pixel");

    // Narrower varyings than the built-in stages' vec4s: the built-in stage
    // declares the compiled one's types.
    auto narrowPs = Compile("sampler2D s : register(s0);\n"
                            "float4 main(float4 c : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv) * c; }\n",
                            "main", "ps_2_0");
    auto narrowVs = Compile("float4x4 m : register(c4);\n"
                            "void main(float4 p : POSITION, float2 uv : TEXCOORD0, out float4 o : POSITION, out float2 t : TEXCOORD0)\n"
                            "{ o = mul(p, m); t = uv; }\n",
                            "main", "vs_2_0");
    ASSERT_TRUE(narrowPs && narrowVs);
    PixelShader* narrow = nullptr;
    VertexShader* narrowV = nullptr;
    ASSERT_EQ(device->CreatePixelShader(narrowPs->code.data(), &narrow), D3D_OK);
    ASSERT_EQ(device->CreateVertexShader(narrowVs->code.data(), &narrowV), D3D_OK);
    device->BeginScene();
    Frame();
    device->SetPixelShader(narrow);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(PreVertex)), D3D_OK);
    device->EndScene();
    ExpectPixels(unrotated, "built-in vertex, float2 texture coordinates");

    // No COLOR0 from the vertex shader: the built-in pixel stage takes white.
    device->BeginScene();
    Frame();
    device->SetPixelShader(nullptr);
    device->SetVertexShader(narrowV);
    const Mat m = QuadTransform(0.25f, 0);
    ASSERT_TRUE(narrowVs->constants.SetMatrix(sink.get(), narrowVs->constants.GetConstantByName("m"), m.data()));
    DrawQuad(0xFF00FFFF);
    device->EndScene();
    ExpectPixels(QuadProbes(0xFF00FF00, 0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF), "compiled vertex without colour, built-in pixel");
    device->SetVertexShader(nullptr);
    narrow->Release();
    narrowV->Release();
    EXPECT_EQ(Stats().skippedDraws, 0u);
}

TEST_F(HlslOnGL, IntAndBoolRegistersReachCompiledShaders)
{
    // register(iN) / register(bN) constants read the device's int and bool
    // files: SetPixelShaderConstantI/B change what the shader draws, and the
    // constant table reports them in those register sets.
    auto levels = Compile("int4 iLevel : register(i2);\n"
                          "bool bBlue : register(b3);\n"
                          "float4 vTint : register(c0);\n"
                          "float4 main() : COLOR0 { return float4(iLevel.x * 0.25, iLevel.y * 0.25, bBlue ? 1.0 : 0.0, 1.0) * vTint; }\n",
                          "main", "ps_3_0");
    ASSERT_TRUE(levels);
    const plat::ConstantTable& t = levels->constants;
    const plat::ConstantHandle level = t.GetConstantByName("iLevel"), blue = t.GetConstantByName("bBlue");
    ASSERT_TRUE(level && blue);
    EXPECT_EQ(level->registerSet, plat::RegisterSet::Int4);
    EXPECT_EQ(level->registerIndex, 2u);
    EXPECT_EQ(blue->registerSet, plat::RegisterSet::Bool);
    EXPECT_EQ(blue->registerIndex, 3u);
    PixelShader* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(levels->code.data(), &shader), D3D_OK);
    const float white[4] = {1, 1, 1, 1};
    device->SetPixelShaderConstantF(0, white, 1);
    const PreVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {31.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                            {-0.5f, 31.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {31.5f, 31.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    auto draw = [&] {
        device->BeginScene();
        Frame();
        device->SetVertexShader(nullptr);
        device->SetPixelShader(shader);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(PreVertex)), D3D_OK);
        device->EndScene();
    };
    const int32_t half[4] = {2, 4, 0, 0}, bTrue[1] = {1};
    device->SetPixelShaderConstantI(2, half, 1);
    draw();
    ExpectPixels({{16, 16, 0xFF80FF00}}, "levels 2 and 4");
    device->SetPixelShaderConstantB(3, bTrue, 1);
    const int32_t other[4] = {4, 1, 0, 0};
    device->SetPixelShaderConstantI(2, other, 1);
    draw();
    ExpectPixels({{16, 16, 0xFFFF40FF}}, "levels 4 and 1, blue on");
    // Through the table, as the engine sets them.
    ASSERT_TRUE(t.SetInt(sink.get(), level, 0));
    ASSERT_TRUE(t.SetBool(sink.get(), blue, false));
    draw();
    ExpectPixels({{16, 16, 0xFF000000}}, "table zeros");
    device->SetPixelShader(nullptr);
    shader->Release();
    EXPECT_EQ(Stats().skippedDraws, 0u);
}

// Pixel coordinates to clip space on the 32x32 target, as a vertex shader and
// as the fixed pipeline's projection: x / 16 - 1, 1 - y / 16 (rows are the
// engine's row-vector convention).
const char* const kPixelQuadText = R"(
float4x4 mToClip : register(c0);
sampler2D s : register(s0);
void VSMain(float4 p : POSITION, float2 uv : TEXCOORD0, out float4 o : POSITION, out float2 t : TEXCOORD0)
{
    o = mul(p, mToClip);
    t = uv;
}
float4 PSMain(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv); }
)";
const Mat kPixelToClip{1.0f / 16, 0, 0, 0, 0, -1.0f / 16, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

// A quad over pixels 8..23 drawn the original device's way (corners on pixel
// edges, -0.5), with a 16x16 checker filtered linearly: any half-pixel error
// blends neighbouring texels and moves the edges. Compiled shaders, the
// built-in transform and pre-transformed vertices must all land the same.
TEST_F(HlslOnGL, QuadAtPixelCoordinatesCoversExactlyItsPixels)
{
    auto quadVs = Compile(kPixelQuadText, "VSMain", "vs_3_0");
    auto quadPs = Compile(kPixelQuadText, "PSMain", "ps_3_0");
    ASSERT_TRUE(quadVs && quadPs);
    VertexShader* vsDevice = nullptr;
    PixelShader* psDevice = nullptr;
    ASSERT_EQ(device->CreateVertexShader(quadVs->code.data(), &vsDevice), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(quadPs->code.data(), &psDevice), D3D_OK);
    auto checker = [](uint32_t x, uint32_t y) { return ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000080u; };
    std::vector<uint32_t> texels(256);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            texels[y * 16 + x] = checker(x, y);
    Texture* board = MakeTexture(16, texels);
    device->SetTexture(0, board);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_TRUE(quadVs->constants.SetMatrix(sink.get(), quadVs->constants.GetConstantByName("mToClip"), kPixelToClip.data()));
    Matrix identity{}, projection{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1;
    std::memcpy(projection.m, kPixelToClip.data(), sizeof projection.m);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    enum Path { Compiled, BuiltInTransform, PreTransformed };
    for (Path path : {Compiled, BuiltInTransform, PreTransformed}) {
        device->BeginScene();
        Frame(0xFF00FF00);
        device->SetVertexShader(path == Compiled ? vsDevice : nullptr);
        device->SetPixelShader(path == Compiled ? psDevice : nullptr);
        if (path == PreTransformed) {
            const PreVertex q[4] = {{7.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {23.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                    {7.5f, 23.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {23.5f, 23.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
            device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(PreVertex)), D3D_OK);
        } else {
            const MeshVertex q[4] = {{7.5f, 7.5f, 0.5f, 0xFFFFFFFF, 0, 0}, {23.5f, 7.5f, 0.5f, 0xFFFFFFFF, 1, 0},
                                     {7.5f, 23.5f, 0.5f, 0xFFFFFFFF, 0, 1}, {23.5f, 23.5f, 0.5f, 0xFFFFFFFF, 1, 1}};
            device->SetVertexDeclaration(vdecl);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(MeshVertex)), D3D_OK);
        }
        device->EndScene();
        const std::vector<uint32_t> px = Pixels();
        int wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
                const uint32_t expected = inside ? checker(x - 8, y - 8) : 0xFF00FF00u;
                if (!wftest::NearColour(px[y * kSize + x], expected, 2) && ++wrong <= 4)
                    ADD_FAILURE() << "path " << int(path) << " at (" << x << ", " << y << "): got " << std::hex << px[y * kSize + x] << ", expected "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0) << "path " << int(path);
    }
    EXPECT_EQ(Stats().skippedDraws, 0u);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    board->Release();
    vsDevice->Release();
    psDevice->Release();
}

// Behind a compiled vertex shader the user clip planes are in clip space:
// x >= 0 keeps the right half, -y >= 0 the lower half (y up in clip space).
TEST_F(HlslOnGL, ClipPlanesBehindCompiledVertexShaderAreInClipSpace)
{
    auto quadVs = Compile(kPixelQuadText, "VSMain", "vs_3_0");
    ASSERT_TRUE(quadVs);
    VertexShader* vsDevice = nullptr;
    ASSERT_EQ(device->CreateVertexShader(quadVs->code.data(), &vsDevice), D3D_OK);
    ASSERT_TRUE(quadVs->constants.SetMatrix(sink.get(), quadVs->constants.GetConstantByName("mToClip"), kPixelToClip.data()));
    const float right[4] = {1, 0, 0, 0}, lower[4] = {0, -1, 0, 0};
    device->SetClipPlane(0, right);
    device->SetClipPlane(1, lower);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const MeshVertex q[4] = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0}, {31.5f, -0.5f, 0.5f, 0xFFFFFFFF, 1, 0},
                             {-0.5f, 31.5f, 0.5f, 0xFFFFFFFF, 0, 1}, {31.5f, 31.5f, 0.5f, 0xFFFFFFFF, 1, 1}};
    struct Case {
        uint32_t enable;
        bool topLeft, topRight, bottomLeft, bottomRight;
    };
    for (const Case& c : {Case{0, true, true, true, true}, Case{1, false, true, false, true}, Case{2, false, false, true, true},
                          Case{3, false, false, false, true}}) {
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, c.enable);
        device->BeginScene();
        Frame();
        device->SetVertexShader(vsDevice);
        device->SetPixelShader(nullptr);
        device->SetVertexDeclaration(vdecl);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(MeshVertex)), D3D_OK);
        device->EndScene();
        auto at = [](bool drawn) { return drawn ? 0xFFFFFFFFu : 0xFF202020u; };
        ExpectPixels({{8, 8, at(c.topLeft)}, {24, 8, at(c.topRight)}, {8, 24, at(c.bottomLeft)}, {24, 24, at(c.bottomRight)},
                      {14, 20, at(c.bottomLeft)}, {17, 20, at(c.bottomRight)}, {20, 14, at(c.topRight)}, {20, 17, at(c.bottomRight)}},
                     ("clip planes " + std::to_string(c.enable)).c_str());
    }
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    device->SetVertexShader(nullptr);
    vsDevice->Release();
}

} // namespace
