// Point primitives on the headless GL device: the size from D3DRS_POINTSIZE
// or a vertex shader's PSIZE, clamped to POINTSIZE_MIN/MAX; the distance
// scaling of POINTSCALEENABLE for untransformed fixed-function points; and
// the sprite texture coordinates of POINTSPRITEENABLE across the point.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/D3D9/D3D9ShaderSeam.h"
#include "Platform/D3D9/GLTestUtil.h"
#include "Platform/Shader/PlatShaderCompiler.h"

using namespace plat::d3d;

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kWhite = 0xFFFFFFFFu;

uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};

class GLPointTest : public wftest::GLDeviceTest {
protected:
    static constexpr int kMid = int(kSize) / 2;

    void SetUp() override
    {
        OpenDevice();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A 2x2 texture, point sampled: red, green / blue, white.
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        LockedRect lr{};
        texture->LockRect(0, &lr, nullptr, 0);
        const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + y * 2, 8);
        texture->UnlockRect(0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    void TearDown() override
    {
        if (device) {
            device->SetTexture(0, nullptr);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        if (decl)
            decl->Release();
        for (Unknown* s : made)
            s->Release();
        if (texture)
            texture->Release();
        SetShaderTranslator(nullptr);
        CloseDevice();
    }
    void Textured(bool on)
    {
        device->SetTexture(0, on ? texture : nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, on ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
    void Sizes(float size, float smallest, float largest)
    {
        device->SetRenderState(D3DRS_POINTSIZE, Bits(size));
        device->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(smallest));
        device->SetRenderState(D3DRS_POINTSIZE_MAX, Bits(largest));
    }
    // One point of the vertex type, on a black target.
    template <class V>
    void DrawPoint(const V& v, uint32_t fvf)
    {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        if (fvf)
            device->SetFVF(fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), D3D_OK);
        device->EndScene();
    }
    // A stage compiled from HLSL and made on the device (released with the
    // fixture); null on failure.
    template <class ShaderT>
    ShaderT* Make(const char* text, const char* entry, const char* profile)
    {
        plat::ShaderCompileRequest req;
        req.text = text;
        req.entryPoint = entry;
        req.profile = profile;
        plat::ShaderCompileResult r;
        plat::CompileShader(req, &r);
        EXPECT_TRUE(r.shader) << r.errors;
        ShaderT* made = nullptr;
        if (!r.shader)
            return nullptr;
        const auto* code = static_cast<const uint32_t*>(r.shader->Data());
        Result result;
        if constexpr (std::is_same_v<ShaderT, VertexShader>)
            result = device->CreateVertexShader(code, &made);
        else
            result = device->CreatePixelShader(code, &made);
        EXPECT_EQ(result, D3D_OK);
        if (made)
            this->made.push_back(made);
        return made;
    }
    // Position and colour, for compiled vertex stages.
    void UseColourDeclaration()
    {
        const VertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
        device->SetVertexDeclaration(decl);
    }
    // The drawn pixels on the middle row.
    static int Width(const std::vector<uint32_t>& px)
    {
        int n = 0;
        for (uint32_t x = 0; x < kSize; ++x)
            n += px[size_t(kMid) * kSize + x] != kBlack;
        return n;
    }

    Texture* texture = nullptr;
    VertexDeclaration* decl = nullptr;
    std::vector<Unknown*> made;  // shaders, released at the end
};

// The centre of the target for compiled vertex stages, where pixel centres
// sit on whole numbers.
const ColourVertex kShaderCentre{0.5f / 16.0f, -0.5f / 16.0f, 0.5f, kWhite};

// A pre-transformed point centred on the middle of the 32 x 32 target, so
// its edges fall between pixels.
const wftest::PreVertex kCentre{15.5f, 15.5f, 0.5f, 1.0f, kWhite, 0.75f, 0.75f};

TEST_F(GLPointTest, SizeStateIsClampedAndSpritesSpanTheTexture)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    Textured(true);
    const struct {
        const char* name;
        float size, smallest, largest;
        int width;
    } cases[] = {
        {"the size", 16, 1, 64, 16},
        {"the largest size", 30, 1, 8, 8},
        {"the smallest size", 2, 10, 64, 10},
    };
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sizes(c.size, c.smallest, c.largest);
        DrawPoint(kCentre, wftest::kPreFvf);
        const std::vector<uint32_t> px = Pixels();
        EXPECT_EQ(Width(px), c.width);
        // The texture's corners at the sprite's corners.
        const int lo = kMid - c.width / 2, hi = kMid + c.width / 2 - 1;
        EXPECT_EQ(px[size_t(lo) * kSize + size_t(lo)], kRed);
        EXPECT_EQ(px[size_t(lo) * kSize + size_t(hi)], kGreen);
        EXPECT_EQ(px[size_t(hi) * kSize + size_t(lo)], kBlue);
        EXPECT_EQ(px[size_t(hi) * kSize + size_t(hi)], kWhite);
    }

    // Without sprites the whole point samples the vertex's coordinates.
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
    Sizes(16, 1, 64);
    DrawPoint(kCentre, wftest::kPreFvf);
    std::vector<uint32_t> px = Pixels();
    EXPECT_EQ(Width(px), 16);
    EXPECT_EQ(px[size_t(kMid - 8) * kSize + size_t(kMid - 8)], kWhite);

    // The alpha-to-coverage codes that travel on the size state leave the size as it was.
    device->SetRenderState(D3DRS_POINTSIZE, FOURCC_A2M0);
    DrawPoint(kCentre, wftest::kPreFvf);
    EXPECT_EQ(Width(Pixels()), 16);
}

// Untransformed points (identity transforms) at eye distance d are
// viewport height x size x sqrt(1 / (A + B d + C d^2)) pixels wide.
TEST_F(GLPointTest, ScaledPointsShrinkWithDistance)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    Textured(false);
    Matrix id{};
    for (int i = 0; i < 4; ++i)
        id.m[i][i] = 1.0f;
    device->SetTransform(D3DTS_WORLD, &id);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_PROJECTION, &id);
    const struct {
        const char* name;
        bool scale;
        float size, a, b, c, d, largest;
        int width;
    } cases[] = {
        {"scaling off", false, 12, 16, 0, 0, 0.5f, 64, 12},
        {"constant", true, 1, 16, 0, 0, 0.5f, 64, 8},
        {"linear", true, 1, 0, 8, 0, 0.5f, 64, 16},
        {"linear, nearer", true, 1, 0, 8, 0, 0.25f, 64, 23},
        {"square", true, 1, 0, 0, 16, 0.5f, 64, 16},
        {"clamped", true, 1, 0, 0, 16, 0.25f, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetRenderState(D3DRS_POINTSCALEENABLE, c.scale ? 1 : 0);
        device->SetRenderState(D3DRS_POINTSCALE_A, Bits(c.a));
        device->SetRenderState(D3DRS_POINTSCALE_B, Bits(c.b));
        device->SetRenderState(D3DRS_POINTSCALE_C, Bits(c.c));
        Sizes(c.size, 1, c.largest);
        DrawPoint(ColourVertex{0, 0, c.d, kGreen}, D3DFVF_XYZ | D3DFVF_DIFFUSE);
        EXPECT_NEAR(Width(Pixels()), c.width, 1);
    }
    device->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
}

// A compiled vertex stage gives the size through PSIZE, or leaves the size
// state (unscaled) when it has none; sprites still span the texture.
TEST_F(GLPointTest, VertexShaderPointSizeAndSprites)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    SetShaderTranslator(&plat::TranslateToGlsl);
    const char* const text = R"(
float4 size : register(c0);
struct V { float4 pos : POSITION; float4 colour : COLOR0; float psize : PSIZE; };
V sized(float3 p : POSITION, float4 c : COLOR0) { V o; o.pos = float4(p, 1); o.colour = c; o.psize = size.x; return o; }
struct W { float4 pos : POSITION; float4 colour : COLOR0; };
W plain(float3 p : POSITION, float4 c : COLOR0) { W o; o.pos = float4(p, 1); o.colour = c; return o; }
)";
    const char* const entries[2] = {"sized", "plain"};
    VertexShader* shaders[2] = {Make<VertexShader>(text, entries[0], "vs_3_0"), Make<VertexShader>(text, entries[1], "vs_3_0")};
    ASSERT_TRUE(shaders[0] && shaders[1]);
    UseColourDeclaration();
    Textured(true);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
    // Scaling belongs to the fixed pipeline: a shader's points ignore it.
    device->SetRenderState(D3DRS_POINTSCALEENABLE, 1);
    device->SetRenderState(D3DRS_POINTSCALE_A, Bits(100.0f));
    const float psize[4] = {12, 0, 0, 0};
    device->SetVertexShaderConstantF(0, psize, 1);
    const struct {
        int shader;
        float size, largest;
        int width;
    } cases[] = {{0, 4, 64, 12}, {0, 4, 10, 10}, {1, 14, 64, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << entries[c.shader] << " " << c.size << " " << c.largest);
        device->SetVertexShader(shaders[c.shader]);
        Sizes(c.size, 1, c.largest);
        DrawPoint(kShaderCentre, 0);
        const std::vector<uint32_t> px = Pixels();
        EXPECT_NEAR(Width(px), c.width, 1);
        const int lo = kMid - c.width / 2 + 1, hi = kMid + c.width / 2 - 2;
        EXPECT_EQ(px[size_t(lo) * kSize + size_t(lo)], kRed);
        EXPECT_EQ(px[size_t(hi) * kSize + size_t(hi)], kWhite);
    }
    device->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
}

// A compiled pixel stage's texture coordinates run across the sprite; without
// sprites they are what the vertex stage wrote.
TEST_F(GLPointTest, PixelShaderTexCoordsSpanTheSprite)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    SetShaderTranslator(&plat::TranslateToGlsl);
    const char* const text = R"(
sampler2D image : register(s0);
struct V { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; float4 far : TEXCOORD1; };
V vs(float3 p : POSITION, float4 c : COLOR0) { V o; o.pos = float4(p, 1); o.colour = c; o.uv = float2(0.75, 0.75); o.far = 0.75; return o; }
float4 ps(float2 uv : TEXCOORD0, float4 far : TEXCOORD1) : COLOR0 { return tex2D(image, uv) * far.w + tex2D(image, far.xy) * (1 - far.w); }
)";
    VertexShader* vs = Make<VertexShader>(text, "vs", "vs_3_0");
    PixelShader* ps = Make<PixelShader>(text, "ps", "ps_3_0");
    ASSERT_TRUE(vs && ps);
    UseColourDeclaration();
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetTexture(0, texture);
    Sizes(16, 1, 64);
    for (const bool sprite : {true, false}) {
        SCOPED_TRACE(sprite);
        device->SetRenderState(D3DRS_POINTSPRITEENABLE, sprite ? 1 : 0);
        DrawPoint(kShaderCentre, 0);
        const std::vector<uint32_t> px = Pixels();
        EXPECT_NEAR(Width(px), 16, 1);
        const size_t lo = kMid - 6, hi = kMid + 5;
        EXPECT_EQ(px[lo * kSize + lo], sprite ? kRed : kWhite);
        EXPECT_EQ(px[lo * kSize + hi], sprite ? kGreen : kWhite);
        EXPECT_EQ(px[hi * kSize + lo], sprite ? kBlue : kWhite);
        EXPECT_EQ(px[hi * kSize + hi], kWhite);
    }
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
}

}  // namespace
