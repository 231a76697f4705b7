/*
 * Drives the D3D9 device on its headless GL backend and checks what comes back: pixels, result
 * codes, query counts and, in one test, the bytes of a GL uniform buffer. The fixture installs a
 * small translator that swaps marked blobs for fixed GLSL, then opens the device; tests without
 * shaders use the fixed-function path, mostly through DrawRect. A drawing test sets state, draws
 * between BeginScene and EndScene, copies the result to the back buffer if it was drawn elsewhere,
 * and reads it with Pixels() or FrontPixels(). State stays on the device between draws, so the
 * order of the Set calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Must come before the GL header, which declares function prototypes only when this is defined;
// glGetIntegeri_v and glGetNamedBufferSubData are called directly below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "Platform/D3D9/D3D9ShaderSeam.h"
#include "Platform/D3D9/GLTestUtil.h"

using namespace plat::d3d;

namespace {

// Hand-written GLSL following the shader contract, chosen by the first SPIR-V
// word of the blob, as the compiler's translator would return it.
const char* const kTransformVs = R"(#version 450 core
layout(std140, binding = 0) uniform VSConstants { vec4 vc[256]; };
layout(location = 0) in vec3 inPosition;
layout(location = 4) in vec4 inColor;
layout(location = 8) in vec2 inTex;
out vec4 vColor;
out vec2 vTex;
void main() {
    vec4 p = vec4(inPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
    vColor = inColor;
    vTex = inTex;
}
)";

// Builds the pixel stage as text, because the alpha test has to be compiled into the shader: core
// GL has no fixed alpha test. The colour is texture times vertex colour times c[0], so a test that
// uses it must set c[0].
std::string TexturedPs(const GlslOptions& o)
{
    std::string s = R"(#version 450 core
layout(std140, binding = 1) uniform PSConstants { vec4 c[224]; };
layout(std140, binding = 2) uniform WFFixed { vec4 fogColor; vec4 fogParams; vec4 alphaParams; };
layout(binding = 0) uniform sampler2D s0;
in vec4 vColor;
in vec2 vTex;
layout(location = 0) out vec4 outColor;
void main() {
    outColor = texture(s0, vTex) * vColor * c[0];
)";
    // alphaParams.x is the reference and alphaParams.y the compare function. Only the greater-than
    // function is handled; with another value the fragment is kept.
    if (o.alphaTest)
        s += "    if (int(alphaParams.y) == 5 && !(outColor.a > alphaParams.x)) discard;\n";
    s += "}\n";
    return s;
}

// Picks the GLSL by the fourth word of the blob and ignores the rest. Failure is reported by
// returning false with a message in error, and glsl is then left untouched.
bool TestTranslator(const void* code, size_t bytes, const GlslOptions& options, std::string* glsl, std::string* error)
{
    const auto* w = static_cast<const uint32_t*>(code);
    // Reading w[3] needs four whole 32-bit words, hence 16 bytes.
    if (bytes < 16) {
        *error = "short blob";
        return false;
    }
    switch (w[3]) {
    case 1: *glsl = kTransformVs; return true;
    case 2: *glsl = TexturedPs(options); return true;
    default: *error = "unknown test shader"; return false;
    }
}

using wftest::kPreFvf;
using wftest::MeshVertex;
using wftest::PreVertex;

// Keeps the test translator installed for the whole life of the device: it goes in before
// OpenDevice and comes out only after CloseDevice.
class GLFixture : public wftest::GLDeviceTest {
protected:
    void SetUp() override
    {
        SetShaderTranslator(&TestTranslator);
        OpenDevice();
    }
    void TearDown() override
    {
        CloseDevice();
        SetShaderTranslator(nullptr);
    }

    static bool Near(uint32_t a, uint32_t b, int tolerance = 3) { return wftest::NearColour(a, b, tolerance); }

    // A screen-space rectangle, clockwise on screen (as a strip: TL, TR, BL, BR).
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f, bool counterClockwise = false)
    {
        // D3D9 puts pixel centres on whole numbers, so moving the corners by half a pixel makes
        // the edges fall between pixels. The rectangle then covers columns x0 to x1 - 1 and rows
        // y0 to y1 - 1 exactly: (5, 7) to (15, 17) fills 10 x 10 = 100 pixels.
        PreVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, colour, 0, 0}, {x1 - 0.5f, y0 - 0.5f, z, 1, colour, 1, 0},
                          {x0 - 0.5f, y1 - 0.5f, z, 1, colour, 0, 1}, {x1 - 0.5f, y1 - 0.5f, z, 1, colour, 1, 1}};
        // Exchanging the top-right and bottom-left corners reverses the winding of both triangles
        // but covers the same area, so only culling can tell the two apart.
        if (counterClockwise)
            std::swap(v[1], v[2]);
        device->SetFVF(kPreFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PreVertex)), D3D_OK);
    }
};

// Creation from a second thread must fail and hand back no object, while the same blobs succeed on
// the test's own thread. That shows the thread, not the blob, was the reason for the failure.
TEST_F(GLFixture, ShadersAreMadeOnlyOnTheContextsThread)
{
    const uint32_t vsBlob[] = {0x57535056, 0, 1, 1};
    const uint32_t psBlob[] = {0x57535056, 1, 1, 2};
    // These start as success so that the expected error can only come from the calls in the
    // thread.
    Result vsResult = D3D_OK, psResult = D3D_OK;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    std::thread loader([&] {
        vsResult = device->CreateVertexShader(vsBlob, &vs);
        psResult = device->CreatePixelShader(psBlob, &ps);
    });
    // The thread writes the results and pointers through references, so they may be read only
    // after the join.
    loader.join();
    EXPECT_EQ(vsResult, D3DERR_INVALIDCALL);
    EXPECT_EQ(psResult, D3DERR_INVALIDCALL);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(ps, nullptr);
    ASSERT_EQ(device->CreateVertexShader(vsBlob, &vs), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psBlob, &ps), D3D_OK);
    vs->Release();
    ps->Release();
}

TEST_F(GLFixture, TransformedTexturedColouredQuadThroughTranslatedShaders)
{
    // A 2x2 texture: red, green / blue, white (0xAARRGGBB, blue byte first in memory).
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    LockedRect lr{};
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // A row of two texels is 8 bytes, but the next row starts at Pitch, which may be larger, so
    // the rows are copied one at a time.
    std::memcpy(lr.pBits, texels, 8);
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + lr.Pitch, texels + 2, 8);
    texture->UnlockRect(0);

    const uint32_t vsBlob[] = {0x57535056, 0, 1, 1};
    const uint32_t psBlob[] = {0x57535056, 1, 1, 2};
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsBlob, &vs), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psBlob, &ps), D3D_OK);
    // The second word is 0 in the vertex blob and 1 in the pixel blob. This one asks for the
    // vertex GLSL but carries the pixel value, and creation must refuse it.
    const uint32_t wrongStage[] = {0x57535056, 1, 1, 1};
    VertexShader* bad = nullptr;
    EXPECT_EQ(device->CreateVertexShader(wrongStage, &bad), D3DERR_INVALIDCALL);

    // The offsets must match MeshVertex: three floats take bytes 0 to 11, the packed colour 12 to
    // 15, and the texture coordinates start at 16.
    const VertexElement decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                  {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                  {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                  D3DDECL_END()};
    VertexDeclaration* vdecl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(decl, &vdecl), D3D_OK);

    // Unit quad in [-1,1], scaled by 0.5: covers the middle half of the target.
    // Vertex colour white except the bottom-right corner; the PS multiplies by c0.
    const MeshVertex quad[4] = {{-1, 1, 0, 0xFFFFFFFF, 0, 0}, {1, 1, 0, 0xFFFFFFFF, 1, 0}, {-1, -1, 0, 0xFFFFFFFF, 0, 1}, {1, -1, 0, 0xFFFFFFFF, 1, 1}};
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, quad, sizeof quad);
    vb->Unlock();
    // Both triangles, top-left, top-right, bottom-left and then bottom-left, top-right,
    // bottom-right, run clockwise on screen, so the default cull mode keeps them.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();

    // Rows of the matrix as the shader reads them: clip = (dot(c0,p), dot(c1,p), dot(c2,p), dot(c3,p)).
    const float matrix[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    // White leaves the product in the pixel shader unchanged.
    const float tint[4] = {1, 1, 1, 1};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetVertexDeclaration(vdecl);
    // Four registers, one per row. Halving x and y puts the quad on pixels 8 to 23 of the 32, and
    // the last entry of the third row lifts z from 0 to 0.5, in front of the cleared depth of 1.0.
    device->SetVertexShaderConstantF(0, matrix, 4);
    device->SetPixelShaderConstantF(0, tint, 1);
    device->SetTexture(0, texture);
    // Point sampling returns one texel unblended. Pixel 10 lies at u = 2/16, where linear
    // filtering would mix in the neighbouring texel through the default wrap addressing.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
    device->SetIndices(ib);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // The constant registers reach the uniform block byte for byte.
    GLint ubo = 0;
    // Index 0 is the binding of VSConstants in the vertex GLSL. The query relies on the draw
    // having left its buffer bound there.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &ubo);
    float uploaded[16] = {};
    glGetNamedBufferSubData(GLuint(ubo), 0, sizeof uploaded, uploaded);
    EXPECT_EQ(std::memcmp(uploaded, matrix, sizeof matrix), 0);

    const std::vector<uint32_t> px = Pixels();
    auto at = [&](uint32_t x, uint32_t y) { return px[y * kSize + x]; };
    EXPECT_TRUE(Near(at(1, 1), 0xFF202020)) << std::hex << at(1, 1);      // outside: clear colour
    EXPECT_TRUE(Near(at(10, 10), 0xFFFF0000)) << std::hex << at(10, 10);  // top-left texel, at the top
    EXPECT_TRUE(Near(at(21, 10), 0xFF00FF00)) << std::hex << at(21, 10);
    EXPECT_TRUE(Near(at(10, 21), 0xFF0000FF)) << std::hex << at(10, 21);
    EXPECT_TRUE(Near(at(21, 21), 0xFFFFFFFF)) << std::hex << at(21, 21);

    // Vertex colours arrive as BGRA: modulate by a pure-blue colour.
    vb->Lock(0, 0, &data, D3DLOCK_DISCARD);
    MeshVertex tinted[4];
    std::memcpy(tinted, quad, sizeof quad);
    // With blue vertices only the blue part of a texel survives: the white texel at (21, 21) turns
    // blue and the red one at (10, 10) turns black.
    for (MeshVertex& v : tinted)
        v.colour = 0xFF0000FF;
    std::memcpy(data, tinted, sizeof tinted);
    vb->Unlock();
    // Nothing is cleared or set again. The quad lands at the depth it had before, which the
    // default LESSEQUAL comparison lets through.
    device->BeginScene();
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    device->EndScene();
    const std::vector<uint32_t> px2 = Pixels();
    EXPECT_TRUE(Near(px2[21 * kSize + 21], 0xFF0000FF)) << std::hex << px2[21 * kSize + 21];
    EXPECT_TRUE(Near(px2[10 * kSize + 10], 0xFF000000)) << std::hex << px2[10 * kSize + 10];

    // Unbind first, so that no device binding outlives the references the test gives up below.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vs->Release();
    ps->Release();
    vdecl->Release();
    vb->Release();
    ib->Release();
    texture->Release();
}

// One row of the state table: a base rectangle drawn with defaults, then a smaller one drawn over
// it with the listed states. The expected pixel is where they overlap.
struct StateCase {
    // More than a label: the loop searches it for "no depth write" and then adds an extra repaint,
    // so renaming that case changes what is drawn.
    const char* name;
    std::vector<std::pair<RenderState, uint32_t>> states;
    uint32_t base;        // colour of the first rectangle (drawn with defaults)
    uint32_t colour;      // colour of the second rectangle, drawn with `states`
    float z;              // depth of the second rectangle
    bool ccw;             // second rectangle wound counter-clockwise on screen
    uint32_t expected;    // pixel in the overlap
};

// The base covers pixels 4 to 27 and the second rectangle 8 to 23, so (16, 16) lies in both and
// (2, 2) in neither.
TEST_F(GLFixture, RenderStatesGiveTheRightPixels)
{
    // The alpha of kHalfBlue, 0x80, lies between the two alpha test references: it is not greater
    // than 0x90 but is greater than 0x70. The passing case keeps that alpha in the target because
    // blending is off.
    const uint32_t kGrey = 0xFF808080, kRed = 0xFFFF0000, kHalfBlue = 0x800000FF;
    // Worked values: alpha blending weighs the source by 0x80/0xFF, about 0.5, so red is half of
    // 0x80 = 0x40 and blue is 0x80 + 0x40 = 0xC0. Reverse subtract takes the source from the
    // target, so red is 0x80 - 0x20 = 0x60 and alpha is 0xFF - 0xFF = 0. Depth 0.5 lies past the
    // fog end of 0.25, so only the fog colour remains.
    const StateCase cases[] = {
        {"defaults draw over", {}, kGrey, kRed, 0.5f, false, kRed},
        {"alpha blend", {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}, kGrey,
         kHalfBlue, 0.5f, false, 0xBF4040C0},
        {"additive blend", {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}, 0xFF400000,
         0xFF004000, 0.5f, false, 0xFF404000},
        {"reverse subtract", {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}, {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT}},
         0xFF808080, 0xFF200000, 0.5f, false, 0x00608080},
        {"alpha test rejects", {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0x90}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}, kGrey, kHalfBlue, 0.5f, false, kGrey},
        {"alpha test passes", {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0x70}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}, kGrey, kHalfBlue, 0.5f, false, kHalfBlue | 0},
        {"depth test hides farther", {{D3DRS_ZENABLE, 1}}, kGrey, kRed, 0.9f, false, kGrey},
        {"depth func greater", {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_GREATER}}, kGrey, kRed, 0.9f, false, kRed},
        {"no depth write lets a farther one through", {{D3DRS_ZENABLE, 1}}, kGrey, kRed, 0.9f, false, kGrey},
        {"clockwise kept by default cull", {}, kGrey, kRed, 0.5f, false, kRed},
        {"counter-clockwise culled by default", {}, kGrey, kRed, 0.5f, true, kGrey},
        {"clockwise culled by CULL_CW", {{D3DRS_CULLMODE, D3DCULL_CW}}, kGrey, kRed, 0.5f, false, kGrey},
        {"counter-clockwise kept by CULL_NONE", {{D3DRS_CULLMODE, D3DCULL_NONE}}, kGrey, kRed, 0.5f, true, kRed},
        {"colour write mask red only", {{D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED}}, 0xFF000080, 0xFFFF00FF, 0.5f, false, 0xFFFF0080},
        {"linear fog all the way", {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR}, {D3DRS_FOGCOLOR, 0xFF00FF00},
                                    {D3DRS_FOGSTART, 0}, {D3DRS_FOGEND, 0x3E800000 /* 0.25 */}}, kGrey, kRed, 0.5f, false, 0xFF00FF00},
        {"stencil equal fails", {{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 1}}, kGrey, kRed, 0.5f, false, kGrey},
        {"stencil equal passes", {{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 0}}, kGrey, kRed, 0.5f, false, kRed},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        PresentParameters p;
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // The stencil value of 0 written here is what the two stencil cases compare with:
        // reference 1 fails and reference 0 passes.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        // Base rectangle with default states (depth test on, depth 0.5 written).
        device->SetRenderState(D3DRS_ZENABLE, 1);
        DrawRect(4, 4, 28, 28, c.base, 0.5f);
        const bool noDepthWrite = std::string(c.name).find("no depth write") != std::string::npos;
        if (noDepthWrite) {
            // Repaint without writing depth: the farther rectangle is still hidden by the first write.
            device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
            DrawRect(4, 4, 28, 28, c.base, 0.1f);
            device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        }
        // Depth testing is off unless a case turns it on again, so the other cases depend on their
        // own states alone.
        device->SetRenderState(D3DRS_ZENABLE, 0);
        // Vertex alpha as the point emitter takes it (no texture is bound here).
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // Applied only after the base is down; a state such as the red-only write mask would
        // otherwise change the base as well.
        for (auto [state, value] : c.states)
            device->SetRenderState(state, value);
        DrawRect(8, 8, 24, 24, c.colour, c.z, c.ccw);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        const std::vector<uint32_t> px = Pixels();
        const uint32_t got = px[16 * kSize + 16];
        const uint32_t expected = c.expected;
        EXPECT_TRUE(Near(got, expected, 4)) << std::hex << got << " expected " << expected;
        EXPECT_TRUE(Near(px[2 * kSize + 2], 0xFF000000)) << "outside untouched";
        // Back to defaults for the next case.
        device->Reset(&p);
        PresentParameters again = BackBufferParams();
        readback->Release();
        // Cleared at once because a failing ASSERT below leaves the test before a new surface is
        // made, and the pointer must not dangle then.
        readback = nullptr;
        ASSERT_EQ(device->Reset(&again), D3D_OK);
        ASSERT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr), D3D_OK);
        // Reset returns render states to their defaults, and lighting is on by default in D3D9.
        device->SetRenderState(D3DRS_LIGHTING, 0);
    }
}

// A texture of one solid colour in a given format. Because all its texels are alike, the test can
// read a pixel in the middle of the target without caring which texel it samples.
struct FormatCase {
    const char* name;
    Format format;
    // Rows are packed without padding; the upload divides the size by the number of rows to get
    // the length of each.
    std::vector<uint8_t> bytes;  // 4x4 level 0
    uint32_t expected;           // colour at texel (0,0)
};

// Makes one 8-byte DXT1 block: the same 565 colour as both endpoints, low byte first, then 32 bits
// of zero indices, so all 16 texels take the first endpoint. 0xF800 gives 00 F8 00 F8 and four
// zeros, which is pure red.
std::vector<uint8_t> Dxt1Solid(uint16_t c565)
{
    std::vector<uint8_t> b = {uint8_t(c565), uint8_t(c565 >> 8), uint8_t(c565), uint8_t(c565 >> 8), 0, 0, 0, 0};
    return b;
}

TEST_F(GLFixture, TexturesOfTheListedFormatsUpload)
{
    std::vector<uint8_t> bgra(64);
    for (int i = 0; i < 16; ++i) {
        bgra[i * 4 + 0] = 0x30;  // B
        bgra[i * 4 + 1] = 0x60;  // G
        bgra[i * 4 + 2] = 0x90;  // R
        bgra[i * 4 + 3] = 0xFF;  // A
    }
    // The alpha half of a DXT5 block: two endpoints of 255, then six bytes of zero indices that
    // select the first. The 8-byte colour half must follow it.
    std::vector<uint8_t> dxt5 = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};  // alpha 255 everywhere
    for (uint8_t b : Dxt1Solid(0x07E0))
        dxt5.push_back(b);  // green
    // Each texel is the little-endian word 0x001F, whose low five bits are blue.
    std::vector<uint8_t> r565(32);
    for (int i = 0; i < 16; ++i) {
        r565[i * 2] = 0x1F;  // pure blue
        r565[i * 2 + 1] = 0x00;
    }
    // The bytes form the word 0xFF0F, with alpha, red, green and blue from the top nibble down. A
    // nibble of F widens to 0xFF.
    std::vector<uint8_t> argb4444(32);
    for (int i = 0; i < 16; ++i) {
        argb4444[i * 2] = 0x0F;      // G 0, B F
        argb4444[i * 2 + 1] = 0xFF;  // A F, R F
    }
    // Luminance is copied to red, green and blue. In A8L8 it is the low byte and alpha the high
    // one.
    std::vector<uint8_t> l8(16, 0x80), a8l8(32);
    for (int i = 0; i < 16; ++i) {
        a8l8[i * 2] = 0x40;
        a8l8[i * 2 + 1] = 0xFF;
    }
    const FormatCase cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, bgra, 0xFF906030},
        {"X8R8G8B8 ignores alpha", D3DFMT_X8R8G8B8, bgra, 0xFF906030},
        {"DXT1 red", D3DFMT_DXT1, Dxt1Solid(0xF800), 0xFFFF0000},
        {"DXT5 green", D3DFMT_DXT5, dxt5, 0xFF00FF00},
        {"R5G6B5 blue", D3DFMT_R5G6B5, r565, 0xFF0000FF},
        {"A4R4G4B4 magenta", D3DFMT_A4R4G4B4, argb4444, 0xFFFF00FF},
        {"L8 grey", D3DFMT_L8, l8, 0xFF808080},
        {"A8L8 dark grey", D3DFMT_A8L8, a8l8, 0xFF404040},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Texture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        LockedRect lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Compressed data is laid out in rows of 4x4 blocks, so a 4x4 texture has a single row: 8
        // bytes for DXT1, 16 for DXT5. The other formats have four rows, such as 64 / 4 = 16 bytes
        // for A8R8G8B8.
        const size_t rows = (c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5) ? 1 : 4;
        const size_t rowBytes = c.bytes.size() / rows;
        for (size_t r = 0; r < rows; ++r)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + r * size_t(lr.Pitch), c.bytes.data() + r * rowBytes, rowBytes);
        t->UnlockRect(0);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetTexture(0, t);
        // White vertices leave the texture colour as it is under the default modulate stage.
        DrawRect(0, 0, 32, 32, 0xFFFFFFFF);
        device->EndScene();
        device->SetTexture(0, nullptr);
        t->Release();
        const std::vector<uint32_t> px = Pixels();
        EXPECT_TRUE(Near(px[16 * kSize + 16], c.expected, 6)) << std::hex << px[16 * kSize + 16];
    }
}

// Draws the left half with one stage operation and the right half with another into a 4-sample
// target, then checks both after the resolve.
TEST_F(GLFixture, StageOpsAndMultisampledTargetResolve)
{
    // Stage 0 SELECTARG2 takes the vertex colour and ignores the texture.
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    LockedRect lr{};
    t->LockRect(0, &lr, nullptr, 0);
    *static_cast<uint32_t*>(lr.pBits) = 0xFFFF0000;
    t->UnlockRect(0);

    Surface* msaa = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, 4, 0, false, &msaa, nullptr), D3D_OK);
    Surface* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    device->SetRenderTarget(0, msaa);
    Surface* depth = nullptr;
    device->GetDepthStencilSurface(&depth);
    // D3D9 wants the depth surface to match the multisampling of the target, so it is taken off
    // while the 4-sample target is in use. The reference from the getter keeps it alive until it
    // is put back.
    device->SetDepthStencilSurface(nullptr);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, t);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    DrawRect(0, 0, 16, 32, 0xFF00FF00);
    // Modulate multiplies the red texel by the grey vertex colour: 0xFF0000 times 0x808080 gives
    // 0x800000.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    DrawRect(16, 0, 32, 32, 0xFF808080);
    device->EndScene();
    // The copy to the single-sampled back buffer resolves the samples; Pixels() reads the back
    // buffer, so this has to come first.
    EXPECT_EQ(device->StretchRect(msaa, nullptr, bb, nullptr, D3DTEXF_NONE), D3D_OK);
    device->SetRenderTarget(0, bb);
    device->SetDepthStencilSurface(depth);
    depth->Release();
    bb->Release();
    msaa->Release();
    device->SetTexture(0, nullptr);
    t->Release();
    const std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(Near(px[16 * kSize + 8], 0xFF00FF00)) << std::hex << px[16 * kSize + 8];
    EXPECT_TRUE(Near(px[16 * kSize + 24], 0xFF800000)) << std::hex << px[16 * kSize + 24];
}

// One query brackets a rectangle wholly outside the 32 x 32 target and must count 0; the other
// brackets a 10 x 10 rectangle and must count 100. The first ends before the second begins, as GL
// allows one active query per occlusion target.
TEST_F(GLFixture, OcclusionQueriesCountTheSamplesDrawn)
{
    // With depth testing and culling off, nothing but the target's edges can lower the counts.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Query* offScreen = nullptr;
    Query* quad = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &offScreen), D3D_OK);
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &quad), D3D_OK);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    offScreen->Issue(D3DISSUE_BEGIN);
    DrawRect(40, 40, 60, 60, 0xFFFFFFFF);
    offScreen->Issue(D3DISSUE_END);
    quad->Issue(D3DISSUE_BEGIN);
    DrawRect(5, 7, 15, 17, 0xFFFFFFFF);
    quad->Issue(D3DISSUE_END);
    device->EndScene();
    // Polled until GL has the count: by time, not by a number of polls, which a busy machine outlasts.
    auto wait = [](Query* q) {
        // Starts at a value neither check expects, so a query that never answers cannot pass for a
        // count.
        uint32_t samples = ~0u;
        Result r = S_FALSE;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (r == S_FALSE && std::chrono::steady_clock::now() < giveUp) {
            // Only S_FALSE, meaning not ready yet, keeps the loop going; an error ends it at once
            // and fails the check below. The flush flag makes sure the pending commands reach GL,
            // without which the wait might not end.
            r = q->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH);
            if (r == S_FALSE)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(r, S_OK);
        return samples;
    };
    EXPECT_EQ(wait(offScreen), 0u);
    EXPECT_EQ(wait(quad), 100u);
    offScreen->Release();
    quad->Release();
}

// The gamma ramp shapes the presented image (read with GetFrontBufferData):
// each channel shows the top 8 bits of its ramp entry. The back buffer keeps
// what was drawn, and the identity ramp shows it unchanged.
TEST_F(GLFixture, GammaRampShapesThePresentedImage)
{
    // Entries are 16 bits wide. Multiplying by 257 spreads 0 to 255 over 0 to 65535, and the top
    // byte of i * 257 is i again, which makes this ramp the identity.
    GammaRamp ramp{};
    device->GetGammaRamp(0, &ramp);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_TRUE(ramp.red[i] == i * 257 && ramp.green[i] == i * 257 && ramp.blue[i] == i * 257) << "identity at creation, entry " << i;
    // A different curve for each channel, so mixed-up channels would show. For 0xFF804020, red
    // 0x80 becomes 127 * 257 >> 8 = 0x7F and blue 0x20 becomes 32 * 514 >> 8 = 0x40; a blue of
    // 0xF0 would overflow 16 bits and is held at 65535.
    for (uint32_t i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t((255 - i) * 257);                                       // inverted
        ramp.green[i] = uint16_t(std::pow(double(i) / 255.0, 0.4545) * 65535.0);      // "Gamma 2.2"
        ramp.blue[i] = uint16_t(std::min(65535u, i * 2u * 257u));                      // doubled, saturating
    }
    const uint32_t colours[4] = {0xFF000000, 0xFF804020, 0xFFFFFFFF, 0xFF20C0F0};
    // Paints the four quarters afresh before each Present, with q % 2 as the column and q / 2 as
    // the row, so quarter 2 is the lower left.
    auto present = [&] {
        device->BeginScene();
        for (uint32_t q = 0; q < 4; ++q) {
            const Rect r{int32_t(q % 2 * 16), int32_t(q / 2 * 16), int32_t(q % 2 * 16 + 16), int32_t(q / 2 * 16 + 16)};
            device->Clear(1, &r, D3DCLEAR_TARGET, colours[q], 1.0f, 0);
        }
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    };
    // Reads the centre of each quarter, for example (24, 24) for quarter 3. The ramp is captured
    // by reference, so it must still hold what was last given to the device when throughRamp is
    // set.
    auto check = [&](const std::vector<uint32_t>& px, bool throughRamp, const char* what) {
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t c = colours[q];
            uint32_t expected = c;
            if (throughRamp)
                expected = 0xFF000000u | uint32_t(ramp.red[(c >> 16) & 0xFF] >> 8) << 16 | uint32_t(ramp.green[(c >> 8) & 0xFF] >> 8) << 8 |
                           uint32_t(ramp.blue[c & 0xFF] >> 8);
            const uint32_t got = px[(q / 2 * 16 + 8) * kSize + q % 2 * 16 + 8];
            EXPECT_TRUE(Near(got, expected, 1)) << what << ", quarter " << q << ": got " << std::hex << got << ", expected " << expected;
        }
    };
    present();
    check(FrontPixels(), false, "identity ramp");
    device->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
    GammaRamp back{};
    device->GetGammaRamp(0, &back);
    // The getter must return the ramp bit for bit, even though it was set with the calibrate flag.
    EXPECT_EQ(std::memcmp(&back, &ramp, sizeof ramp), 0);
    present();
    check(FrontPixels(), true, "presented through the ramp");
    check(Pixels(), false, "back buffer");
    // Setting the identity again must undo the curves, which shows that the device does not hold
    // on to the earlier ramp.
    for (uint32_t i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(i * 257);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    present();
    check(FrontPixels(), false, "identity again");
}

} // namespace

namespace {

// A texture drawn from while it is the current target reads what it held
// before the draw: a fragment of the strip's second triangle reads a texel
// the first triangle has written by then, and still sees the old colour.
TEST_F(GLFixture, ATargetSampledByItsOwnDrawReadsItsContentFromBeforeTheDraw)
{
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                    nullptr),
              D3D_OK);
    Surface* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
    Surface* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    Surface* depth = nullptr;
    device->GetDepthStencilSurface(&depth);
    // The test needs no depth, and without a depth surface the off-screen target has nothing it
    // must match in size or sampling.
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderTarget(0, level);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // The top 12 rows look up above the texture. Clamping gives them row 0, where wrapping would
    // fetch rows from the bottom.
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Each pixel reads the texel 12 rows above it, at half strength.
    const float s = float(kSize), shift = 12.0f / s;
    // The shift is 12/32 = 0.375 in v, so row 20 reads row 8. Grey 0x80 vertices halve the red
    // that is read.
    const PreVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF808080, 0, -shift},
                            {s - 0.5f, -0.5f, 0.5f, 1, 0xFF808080, 1, -shift},
                            {-0.5f, s - 0.5f, 0.5f, 1, 0xFF808080, 0, 1 - shift},
                            {s - 0.5f, s - 0.5f, 0.5f, 1, 0xFF808080, 1, 1 - shift}};
    device->SetFVF(kPreFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PreVertex)), D3D_OK);
    device->EndScene();
    device->SetTexture(0, nullptr);
    // Pixels() reads the back buffer, so the texture's content is copied there, after it has been
    // unbound as a source.
    EXPECT_EQ(device->StretchRect(level, nullptr, bb, nullptr, D3DTEXF_NONE), D3D_OK);
    device->SetRenderTarget(0, bb);
    device->SetDepthStencilSurface(depth);
    const std::vector<uint32_t> px = Pixels();
    // Pixel (16, 20) is in the second triangle and reads (16, 8) in the first. Reading the old
    // content gives 0xFF halved to 0x80; reading the fresh output would halve it twice, to 0x40.
    // Pixel (4, 4) covers the clamped rows.
    for (const auto& [x, y] : {std::pair{16u, 20u}, std::pair{28u, 28u}, std::pair{4u, 4u}})
        EXPECT_TRUE(Near(px[y * kSize + x], 0xFF800000, 3)) << x << "," << y << ": " << std::hex << px[y * kSize + x];
    // The getter leaves the pointer null when no depth surface is bound.
    if (depth)
        depth->Release();
    bb->Release();
    level->Release();
    t->Release();
}

}  // namespace
