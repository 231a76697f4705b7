// Effects on the headless OpenGL device: an effect with an include and two
// macros drawn as a full-screen quad, its parameters set through the effect
// and read back as pixels.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/D3D9/GLTestUtil.h"
#include "Platform/D3DX/D3DXEffect.h"

using namespace plat::d3d;

namespace {

// The techniques share VSMain and differ in the pixel shader, so a wrong colour points to one kind
// of parameter: a vector passed through the included FooTint, an array element, a texture or a
// negated scalar. NUM_ENTRIES has no default in the text, so a create has to supply it; without
// USE_EXTRA the #if counts the name as 0 and the Extra technique drops out.
const char* const kEffectText = R"(// Test effect.
#include "Foo.h"

float4 g_vColour = float4(0.25, 0.5, 0.75, 1.0);
float4 g_avArray[NUM_ENTRIES];
float4x4 g_mTransform = { 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1 };
float g_fScale = -0.5;
texture g_tMap;
sampler2D s_Map = sampler_state
{
    Texture = <g_tMap>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
};

struct VSOut
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

VSOut VSMain(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VSOut o;
    o.pos = mul(pos, g_mTransform);
    o.uv = uv;
    return o;
}

float4 PSColour(VSOut i) : COLOR0 { return FooTint(g_vColour); }
float4 PSArray(VSOut i) : COLOR0 { return g_avArray[3]; }
float4 PSTexture(VSOut i) : COLOR0 { return tex2D(s_Map, i.uv); }
float4 PSScale(VSOut i) : COLOR0 { return float4(-g_fScale, 0, 0, 1); }

technique Colour
{
    pass P0
    {
        VertexShader = compile vs_2_0 VSMain();
        PixelShader = compile ps_2_0 PSColour();
        CullMode = None;
        ZEnable = false;
    }
}

technique Array { pass P0 { VertexShader = compile vs_2_0 VSMain(); PixelShader = compile ps_2_0 PSArray(); CullMode = None; } }
technique Texture { pass P0 { VertexShader = compile vs_2_0 VSMain(); PixelShader = compile ps_2_0 PSTexture(); CullMode = None; } }

#if USE_EXTRA
technique Extra { pass P0 { VertexShader = compile vs_2_0 VSMain(); PixelShader = compile ps_2_0 PSScale(); CullMode = None; } }
#endif
)";

const char* const kFooText = R"(// Included helper.
float4 FooTint(float4 c) { return c; }
)";

// Serves named texts and records what was asked for.
class MapInclude final : public ID3DXInclude {
public:
    // The data handed out points into the strings of files, so it stays valid while the map entry
    // does, and Close has nothing to free.
    Result Open(D3DXINCLUDE_TYPE, const char* fileName, const void*, const void** data, uint32_t* bytes) override
    {
        // The name is recorded before the look-up, so a request that fails is in the list too.
        opened.push_back(fileName);
        auto it = files.find(fileName);
        if (it == files.end())
            return E_FAIL;
        *data = it->second.data();
        *bytes = uint32_t(it->second.size());
        return D3D_OK;
    }
    Result Close(const void*) override { return D3D_OK; }

    std::map<std::string, std::string> files{{"Foo.h", kFooText}};
    std::vector<std::string> opened;
};

struct QuadVertex {
    float x, y, z, u, v;
};

// The pair of nulls ends the list. With NUM_ENTRIES at 5, g_avArray has elements 0 to 4.
const D3DXMACRO kMacros[] = {{"NUM_ENTRIES", "5"}, {"USE_EXTRA", "1"}, {nullptr, nullptr}};

// Success is told by the returned pointer: effect starts as null and the result code is not looked
// at. errors is written just when a message buffer comes back, so it keeps its old text otherwise.
// The caller owns the returned effect and has to release it.
ID3DXEffect* CreateEffect(Device* device, const std::string& text, const D3DXMACRO* macros, ID3DXInclude* include,
                          std::string* errors)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* buffer = nullptr;
    D3DXCreateEffect(device, text.data(), uint32_t(text.size()), macros, include, 0, nullptr, &effect, &buffer);
    if (buffer) {
        *errors = static_cast<const char*>(buffer->GetBufferPointer());
        buffer->Release();
    }
    return effect;
}

class D3DXEffectGL : public wftest::GLDeviceTest {
protected:
    void SetUp() override
    {
        OpenDevice();
        // A skip or a failed assertion inside OpenDevice returns from OpenDevice alone, so SetUp
        // has to look for it before using device, which may still be null.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The offsets follow QuadVertex: three floats of position fill bytes 0 to 11, so the
        // texture coordinates start at 12 and the stride is 20. A change to either one needs the
        // same change in the other.
        const VertexElement decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                      {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                      D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &vdecl), D3D_OK);
        std::string errors;
        effect = CreateEffect(device, kEffectText, kMacros, &include, &errors);
        ASSERT_NE(effect, nullptr) << errors;
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown after a skipped or failed SetUp as well, hence the null checks.
        // The bindings are cleared and the effect and declaration released before CloseDevice,
        // which expects its Release to drop the last reference to the device.
        if (device) {
            device->SetTexture(0, nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        if (effect)
            effect->Release();
        if (vdecl)
            vdecl->Release();
        CloseDevice();
    }

    // Clears and opens the scene; End closes it.
    void Clear()
    {
        // Opaque black is the value the matrix test takes for "not covered". Depth 1.0 lies behind
        // the quad's 0.5, which matters to techniques such as Array that leave ZEnable alone.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
    }

    void DrawQuad()
    {
        // Strip order: top left, top right, bottom left, bottom right. Clip space y points up
        // while v runs down, so y = 1 goes with v = 0 and the first texel row lands at the top of
        // the screen.
        const QuadVertex q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        device->SetVertexDeclaration(vdecl);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(QuadVertex)), D3D_OK);
    }

    // Begins the one pass of `technique`.
    void Begin(const char* technique)
    {
        ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName(technique)), D3D_OK) << technique;
        uint32_t passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        // The helper opens pass 0 and no other, so a technique with more passes would be drawn in
        // part; the assertion stops that.
        ASSERT_EQ(passes, 1u);
        ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    }
    void End()
    {
        // Closes in the reverse order of opening: the pass, then the effect, then the scene that
        // Clear began.
        EXPECT_EQ(effect->EndPass(), D3D_OK);
        EXPECT_EQ(effect->End(), D3D_OK);
        device->EndScene();
    }

    // A call copies the whole back buffer to fetch one pixel. A test that looks at many of them
    // takes Pixels() once, as the matrix test does.
    uint32_t Pixel(uint32_t x, uint32_t y) { return Pixels()[y * kSize + x]; }

    MapInclude include;
    ID3DXEffect* effect = nullptr;
    VertexDeclaration* vdecl = nullptr;
};

TEST_F(D3DXEffectGL, InitialiserAndIncludeDrawTheColour)
{
    // The effect was created in SetUp, so the list already holds its requests: one for Foo.h and
    // nothing else.
    ASSERT_EQ(include.opened, std::vector<std::string>{"Foo.h"});
    Clear();
    Begin("Colour");
    DrawQuad();
    End();
    // The initialiser 0.25, 0.5, 0.75 times 255 gives 63.75, 127.5 and 191.25, which is 40, 80 and
    // BF in hex after rounding.
    EXPECT_PRED3(wftest::NearColour, Pixel(16, 16), 0xFF4080BFu, 3);
    D3DXVECTOR4 v{};
    ASSERT_EQ(effect->GetVector(effect->GetParameterByName(nullptr, "g_vColour"), &v), D3D_OK);
    EXPECT_FLOAT_EQ(v.y, 0.5f);
}

TEST_F(D3DXEffectGL, ValueSetInsideAPassShowsOnlyAfterCommit)
{
    const D3DXHANDLE colour = effect->GetParameterByName(nullptr, "g_vColour");
    Clear();
    Begin("Colour");
    const D3DXVECTOR4 red{1, 0, 0, 1};
    // The pass is already open and holds the initialiser's colour, so the new value stays in the
    // effect until CommitChanges sends it to the device. The first quad is therefore still
    // expected in the old colour.
    ASSERT_EQ(effect->SetVector(colour, &red), D3D_OK);
    DrawQuad();
    EXPECT_PRED3(wftest::NearColour, Pixel(16, 16), 0xFF4080BFu, 3);
    ASSERT_EQ(effect->CommitChanges(), D3D_OK);
    // The second quad has the same depth as the first. The Colour pass turns ZEnable off, so the
    // depth buffer has no say in whether it covers the old one.
    DrawQuad();
    End();
    EXPECT_PRED3(wftest::NearColour, Pixel(16, 16), 0xFFFF0000u, 3);
}

TEST_F(D3DXEffectGL, ArrayElementThreeByItsHandle)
{
    const D3DXHANDLE array = effect->GetParameterByName(nullptr, "g_avArray");
    ASSERT_NE(array, nullptr);
    // Elements count from 0, so index 3 is the one PSArray returns.
    const D3DXHANDLE third = effect->GetParameterElement(array, 3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(effect->GetParameterElement(array, 5), nullptr) << "the macro sizes the array to 5";
    // An element is a plain vector and has no elements of its own.
    EXPECT_EQ(effect->GetParameterElement(third, 0), nullptr);
    const D3DXVECTOR4 green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    ASSERT_EQ(effect->SetVector(third, &green), D3D_OK);
    // The neighbour gets another colour, so a handle that is off by one would show blue, not
    // green.
    ASSERT_EQ(effect->SetVector(effect->GetParameterElement(array, 2), &blue), D3D_OK);
    Clear();
    Begin("Array");
    DrawQuad();
    End();
    EXPECT_PRED3(wftest::NearColour, Pixel(16, 16), 0xFF00FF00u, 3);
}

TEST_F(D3DXEffectGL, MatrixTransformsRowVectors)
{
    // Half size, moved right by 0.5: the quad covers x 0 .. 1 in clip space,
    // the right half of the screen, y -0.5 .. 0.5.
    D3DXMATRIX m{};
    // VSMain multiplies a row vector by the matrix, so the translation sits in row 3. With the
    // position's w at 1, x becomes 0.5 * x + 0.5 and y becomes 0.5 * y: the corner (-1, 1) goes to
    // (0, 0.5) and (1, -1) goes to (1, -0.5).
    m.m[0][0] = 0.5f;
    m.m[1][1] = 0.5f;
    m.m[2][2] = 1.0f;
    m.m[3][3] = 1.0f;
    m.m[3][0] = 0.5f;
    ASSERT_EQ(effect->SetMatrix(effect->GetParameterByName(nullptr, "g_mTransform"), &m), D3D_OK);
    Clear();
    Begin("Colour");
    DrawQuad();
    End();
    const std::vector<uint32_t> px = Pixels();
    std::string map;
    for (uint32_t y = 0; y < kSize; ++y, map += '\n')
        for (uint32_t x = 0; x < kSize; ++x)
            map += px[y * kSize + x] != 0xFF000000u ? '#' : '.';
    // The trace prints the covered pixels as a picture when one of the checks below fails.
    SCOPED_TRACE(map);
    // Away from the edges (the device keeps the half-texel rule of its kind).
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            // The 32 pixels span -1 to 1, so x = 0 falls at column 16, y = 0.5 at row 8 and y =
            // -0.5 at row 24. Pixels close to those edges, such as columns 15 and 16 or rows 7 to
            // 9, are in neither set and go unchecked.
            const bool inside = x >= 17 && y >= 10 && y <= 22;
            const bool outside = x <= 14 || y <= 6 || y >= 26;
            if (inside || outside) {
                ASSERT_EQ(px[y * kSize + x] != 0xFF000000u, inside) << x << ", " << y;
            }
        }
}

TEST_F(D3DXEffectGL, TextureThroughItsSampler)
{
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    LockedRect lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // A row is two texels of 4 bytes, hence the 8; the target steps by the locked pitch, which may
    // be larger.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + y * 2, 8);
    t->UnlockRect(0);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "g_tMap"), t), D3D_OK);
    t->Release();  // the effect holds its own reference
    Clear();
    Begin("Texture");
    DrawQuad();
    End();
    // Pixel 4 of 32 lies at about 0.14 of the width and pixel 28 at about 0.89, well inside the
    // first and second texel. Point filtering then returns the texels unblended.
    EXPECT_PRED3(wftest::NearColour, Pixel(4, 4), texels[0], 3);
    EXPECT_PRED3(wftest::NearColour, Pixel(28, 4), texels[1], 3);
    EXPECT_PRED3(wftest::NearColour, Pixel(4, 28), texels[2], 3);
    EXPECT_PRED3(wftest::NearColour, Pixel(28, 28), texels[3], 3);
    BaseTexture* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr) << "End gives the sampler back";
}

TEST_F(D3DXEffectGL, MacrosDecideTechniquesAndNegativeInitialisers)
{
    EXPECT_NE(effect->GetTechniqueByName("Extra"), nullptr);
    Clear();
    Begin("Extra");
    DrawQuad();
    End();
    // PSScale negates g_fScale, so -0.5 turns into 0.5, which is 80 in hex. Had the initialiser
    // lost its sign, red would come out negative and clamp to 0.
    EXPECT_PRED3(wftest::NearColour, Pixel(16, 16), 0xFF800000u, 3);

    std::string errors;
    // Four is the smallest count that still holds the g_avArray[3] PSArray reads, and it makes
    // index 4 the first one out of range.
    const D3DXMACRO without[] = {{"NUM_ENTRIES", "4"}, {nullptr, nullptr}};
    ID3DXEffect* other = CreateEffect(device, kEffectText, without, &include, &errors);
    ASSERT_NE(other, nullptr) << errors;
    EXPECT_EQ(other->GetTechniqueByName("Extra"), nullptr);
    EXPECT_EQ(other->GetParameterElement(other->GetParameterByName(nullptr, "g_avArray"), 4), nullptr);
    other->Release();
}

TEST_F(D3DXEffectGL, EndRestoresWhatThePassSet)
{
    // Both values differ from what the Colour pass sets, so a state that was not put back can be
    // told from one that was. The check inside the pass shows that the culling did change in
    // between.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    Begin("Colour");
    uint32_t cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, uint32_t(D3DCULL_NONE));
    End();
    uint32_t z = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(cull, uint32_t(D3DCULL_CCW));
    EXPECT_EQ(z, uint32_t(D3DZB_TRUE));
    // No vertex shader was set before Begin, so null is the earlier value that End has to bring
    // back.
    VertexShader* vs = nullptr;
    device->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);
}

TEST_F(D3DXEffectGL, PassesAndSettersRefuseWhatDoesNotFit)
{
    const D3DXHANDLE colour = effect->GetParameterByName(nullptr, "g_vColour");
    const D3DXHANDLE matrix = effect->GetParameterByName(nullptr, "g_mTransform");
    const D3DXHANDLE map = effect->GetParameterByName(nullptr, "g_tMap");
    const D3DXHANDLE array = effect->GetParameterByName(nullptr, "g_avArray");
    const D3DXMATRIX m{};
    // Six entries, one more than g_avArray holds, so that the array setter can be tried just past
    // its size and then exactly at it.
    const D3DXVECTOR4 v[6]{};
    // These four calls pair a setter with a parameter of another kind: a texture or a matrix into
    // a vector, a vector into a matrix and a float into a texture.
    EXPECT_NE(effect->SetTexture(colour, nullptr), D3D_OK);
    EXPECT_NE(effect->SetMatrix(colour, &m), D3D_OK);
    EXPECT_NE(effect->SetVector(matrix, v), D3D_OK);
    EXPECT_NE(effect->SetFloat(map, 1.0f), D3D_OK);
    EXPECT_NE(effect->SetVectorArray(array, v, 6), D3D_OK);
    EXPECT_EQ(effect->SetVectorArray(array, v, 5), D3D_OK);
    EXPECT_NE(effect->SetFloat(nullptr, 1.0f), D3D_OK);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "g_vMissing"), nullptr);
    // The first argument is the parent to search in. g_vColour is a plain vector without members,
    // so its own name is not found beneath it.
    EXPECT_EQ(effect->GetParameterByName(colour, "g_vColour"), nullptr);

    // A pass past the last one.
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Colour")), D3D_OK);
    uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    // Colour has one pass, so index 2 is refused and no pass is open. CommitChanges has to fail
    // for that reason, while End still succeeds because the effect itself was begun.
    EXPECT_NE(effect->BeginPass(2), D3D_OK);
    EXPECT_NE(effect->CommitChanges(), D3D_OK) << "outside a pass";
    EXPECT_EQ(effect->End(), D3D_OK);
}

// Texts that fail the create, with what the message names.
TEST_F(D3DXEffectGL, BadEffectsFailWithAClearText)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<D3DXMACRO> macros;
        const char* expect;
    };
    const std::string body = "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                             "float4 PS() : COLOR0 { return 1; }\n";
    const std::vector<Case> cases = {
        {"unknown state", body + "technique T { pass P { Frobnicate = 3; } }", {}, "unknown state 'Frobnicate'"},
        {"unknown value", body + "technique T { pass P { CullMode = Sideways; } }", {}, "unknown value 'Sideways'"},
        {"unknown profile", body + "technique T { pass P { VertexShader = compile vs_9_9 VS(); } }", {},
         "unknown profile 'vs_9_9'"},
        {"pixel profile for a vertex shader", body + "technique T { pass P { VertexShader = compile ps_2_0 PS(); } }",
         {}, "unknown profile 'ps_2_0'"},
        {"compile error", body + "float4 Bad() : COLOR0 { return undefinedThing; }\n"
                                 "technique T { pass P { PixelShader = compile ps_2_0 Bad(); } }",
         {}, "(3): error"},
        {"missing include", "#include \"Missing.h\"\n" + body, {}, "error"},
        {"odd macro list", body, {{nullptr, "1"}}, "macro without a name"},
        {"bad macro name", body, {{"1BAD", "1"}}, "bad macro name"},
        {"unterminated technique", body + "technique T { pass P { CullMode = None; }", {}, "error"},
    };
    for (const Case& c : cases) {
        // The table is const and its macro lists carry no end mark, so a copy gets the closing
        // pair of nulls. The "odd macro list" entry has a null name but a value, which sets it
        // apart from that end mark.
        std::vector<D3DXMACRO> macros = c.macros;
        macros.push_back({nullptr, nullptr});
        std::string errors;
        ID3DXEffect* e = CreateEffect(device, c.text, macros.data(), &include, &errors);
        EXPECT_EQ(e, nullptr) << c.what;
        if (e)
            e->Release();
        EXPECT_NE(errors.find(c.expect), std::string::npos) << c.what << ": " << errors;
    }
}

}  // namespace
