/*
 * Drives a D3D9 device made by a scripted recording system and checks three things: returned
 * codes, the text lines in a CallLog, and state read back from the device. Fixture tests share one
 * system, device and log. The log is emptied after device creation, so a test sees just its own
 * calls, and teardown demands zero reference counts. The standalone tests set up their own script
 * or null system, or check pure tables and decoders for names, vertex formats and compressed
 * blocks. The closing test tapes a frame, disturbs the state, and replays it to prove that the
 * tape holds its own copies and references.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9ShaderSeam.h"
#include "Platform/D3D9/D3D9StateNames.h"
#include "Platform/Shader/PlatShaderCompiler.h"

using namespace plat::d3d;

namespace {

// The field order has to match kQuadFvf: four position floats at bytes 0 to 15, the colour at 16,
// the texture coordinates at 20. That makes 28 bytes, the stride the expected log lines spell out.
struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
constexpr uint32_t kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// If Create fails, googletest skips the test body but still runs TearDown, which is why both
// pointers start as null and are checked before release.
class RecordingFixture : public ::testing::Test {
protected:
    void SetUp() override { Create(Script()); }
    void TearDown() override
    {
        // The device goes first because it holds a reference on the system, so the system's count
        // can reach zero only afterwards. A count above zero here means something still holds the
        // object.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (system) {
            EXPECT_EQ(system->Release(), 0u);
        }
    }
    void Create(Script script)
    {
        // The system is handed the address of the fixture's own log, which as a member outlives
        // both the device and the system.
        system = CreateRecordingSystem(std::move(script), &log);
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
        // Drops whatever creation logged, so that tests can compare the whole log against their
        // own calls.
        log.Clear();
    }
    // The cast is unchecked. It holds because the fixture's device comes from
    // CreateRecordingSystem; a device from another back end must not go through it.
    RecordingDevice* recorder() { return static_cast<RecordingDevice*>(device); }

    CallLog log;
    System* system = nullptr;
    Device* device = nullptr;
    // Kept after creation so that the device-loss tests can reset with the same settings.
    PresentParameters params;
};

// Pins the wording and order of the log for a whole frame, so a change to how a call is printed
// shows up here first.
TEST_F(RecordingFixture, QuadDrawGivesTheExpectedCallLog)
{
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {63, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {0, 63, 0, 1, 0xFFFFFFFF, 0, 1}, {63, 63, 0, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetTexture(0, texture);
    device->SetFVF(kQuadFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Flags and enums without a name appear as numbers: clear flags 3 are target 1 plus depth 2,
    // primitive 5 is the triangle strip, and 0x144 is kQuadFvf (0x4, 0x40 and 0x100 combined). The
    // #3 in SetTexture is the id that CreateTexture returned, which ties the two lines to one
    // object.
    const std::vector<std::string> expected = {
        "CreateTexture(4, 4, 1, 0x0, D3DFMT_A8R8G8B8, 1) = #3",
        "BeginScene()",
        "Clear(0, 3, 0xFF000000, 1, 0)",
        "SetRenderState(D3DRS_ALPHABLENDENABLE, 1)",
        "SetTexture(0, #3)",
        "SetFVF(0x144)",
        "DrawPrimitiveUP(5, 2, 28)",
        "EndScene()",
        "Present()",
    };
    EXPECT_EQ(log.All(), expected);
    EXPECT_EQ(log.Only({"SetRenderState", "DrawPrimitiveUP"}),
              (std::vector<std::string>{"SetRenderState(D3DRS_ALPHABLENDENABLE, 1)", "DrawPrimitiveUP(5, 2, 28)"}));
    // Nine entries less the five named ones leave SetRenderState, SetTexture, SetFVF and
    // DrawPrimitiveUP.
    EXPECT_EQ(log.Without({"BeginScene", "EndScene", "Present", "Clear", "CreateTexture"}).size(), 4u);
    // Unbind before releasing, so the device no longer refers to the texture when the test gives
    // up its reference.
    device->SetTexture(0, nullptr);
    texture->Release();
}

// The buffer holds exactly four vertices, 112 bytes, so each refusal below comes from a range, a
// missing scene or a missing index buffer.
TEST_F(RecordingFixture, DrawsAreRefusedWhenTheyWouldReadOutsideTheirBuffers)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kQuadFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    // 200 bytes from offset 0 run past the 112 the buffer has.
    EXPECT_EQ(vb->Lock(0, 200, &data, 0), D3DERR_INVALIDCALL);
    // A size of 0 locks the whole buffer, which is what allows the fill of all 112 bytes.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    std::memset(data, 0x5A, 4 * sizeof(Vertex));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(vb->Lock(8, 4, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0x5A);  // real memory behind the lock
    vb->Unlock();

    device->SetFVF(kQuadFvf);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "outside BeginScene";
    device->BeginScene();
    // A strip of two triangles reads 2 + 2 = 4 vertices. Starting at 0 it uses vertices 0 to 3 and
    // just fits; starting at 1 it would need vertex 4, which begins at byte 112, past the end.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL) << "no index buffer";
    device->EndScene();
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

TEST_F(RecordingFixture, DeviceLossPlaysOutAsTheCallerSeesIt)
{
    VertexBuffer* dynamicVb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &dynamicVb, nullptr), D3D_OK);
    Texture* managed = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    // Zero levels at creation asks for the full mip chain: 8, 4, 2 and 1 texels wide, so four
    // levels.
    EXPECT_EQ(managed->GetLevelCount(), 4u);

    // The loss lasts for two reports. Present uses up the first and TestCooperativeLevel the
    // second, so the next query says the device can be reset.
    recorder()->LoseDevice(2);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    PresentParameters p = params;
    // A DEFAULT-pool buffer still alive: the reset is refused and nothing changes.
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Holding the back buffer also blocks the reset.
    Surface* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    // With the buffer gone, the back buffer reference is the one thing left that can refuse the
    // next reset.
    dynamicVb->Release();
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    backBuffer->Release();
    // Moves the cull mode off its default so that the successful reset has something to restore.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    uint32_t cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, uint32_t(D3DCULL_CCW)) << "reset restores default states";
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    managed->Release();  // MANAGED survives the reset
}

TEST_F(RecordingFixture, DeviceKeepsItsSystemAlive)
{
    recorder()->LoseDevice(2);
    system->Release();  // the device keeps its system alive
    PresentParameters p = params;
    // A refused Reset does not use up one of the two loss reports, so two more queries still
    // answer DEVICELOST before the device becomes resettable.
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST) << "still lost: not yet resettable";
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    // The fixture's reference was already given up above. Without this, TearDown would release the
    // system a second time.
    system = nullptr;
}

// Scripted failures are consumed as they are used: the first device creation and the first
// resource creation fail, and the same kind of call then succeeds.
TEST(RecordingSystemTest, CreationFailuresAndVendorAnswersFollowTheScript)
{
    CallLog log;
    Script script;
    script.identifier.VendorId = kVendor10DE;
    script.createDeviceResults = {D3DERR_NOTAVAILABLE};
    // One answer for one combination of format, usage and resource type. The queries below show
    // that unlisted combinations differ: a render target in R32F is accepted, while DF24 and ATOC
    // are refused.
    script.formatAnswers.push_back({D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3D_OK});
    script.failResourceCreations = 1;
    System* system = CreateRecordingSystem(script, &log);
    AdapterIdentifier id{};
    ASSERT_EQ(system->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, kVendor10DE);
    EXPECT_EQ(system->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(system->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, FOURCC_DF24), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(system->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F), D3D_OK);
    EXPECT_EQ(system->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, FOURCC_ATOC), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(system->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 5u);

    PresentParameters params;
    // A non-null junk value, so the check after the failed call proves that CreateDevice itself
    // wrote null.
    Device* device = reinterpret_cast<Device*>(0x1);
    EXPECT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    // The list of scripted results had a single entry, now spent, so this attempt goes through.
    EXPECT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    Caps caps;
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
    Texture* texture = reinterpret_cast<Texture*>(0x1);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texture->Release();
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(system->Release(), 0u);
    // The refused attempt is logged too, hence two entries.
    EXPECT_EQ(log.Only({"CreateDevice"}).size(), 2u);
}

// The null system takes neither script nor log, yet its device still stores render states, so code
// that reads its own settings back keeps working.
TEST(RecordingSystemTest, NullBackEndRecordsNothing)
{
    System* system = CreateNullSystem();
    PresentParameters params;
    Device* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER), D3D_OK);
    uint32_t value = 0;
    device->GetRenderState(D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, uint32_t(D3DCMP_GREATER));
    device->Release();
    system->Release();
}

TEST(D3D9CodesTest, NamesAndCodesAgree)
{
    struct Case {
        NameKind kind;
        const char* name;
        uint32_t value;
    };
    // Most values are written as literals, so the name table is checked against numbers instead of
    // against the same constants. The lower-case entry shows that lookup ignores case. DXT5 is its
    // four letters with the first in the lowest byte: 0x44 D, 0x58 X, 0x54 T, 0x35 5.
    const Case cases[] = {
        {NameKind::RenderState, "D3DRS_ZENABLE", D3DRS_ZENABLE},
        {NameKind::RenderState, "d3drs_alphatestenable", 15},
        {NameKind::RenderState, "D3DRS_ADAPTIVETESS_Y", 181},
        {NameKind::RenderState, "D3DRS_POINTSIZE", 154},
        {NameKind::TextureStageState, "D3DTSS_TEXCOORDINDEX", 11},
        {NameKind::SamplerState, "D3DSAMP_MIPMAPLODBIAS", 8},
        {NameKind::Cmp, "D3DCMP_GREATER", 5},
        {NameKind::Blend, "D3DBLEND_INVSRCALPHA", 6},
        {NameKind::BlendOp, "D3DBLENDOP_REVSUBTRACT", 3},
        {NameKind::TextureOp, "D3DTOP_LERP", 26},
        {NameKind::TexCoordIndex, "D3DTSS_TCI_CAMERASPACEPOSITION", 0x20000},
        {NameKind::MultiSample, "D3DMULTISAMPLE_4_SAMPLES", 4},
        {NameKind::Format, "D3DFMT_R32F", 114},
        {NameKind::Format, "D3DFMT_DXT5", 0x35545844},
    };
    for (const Case& c : cases) {
        uint32_t v = 0;
        EXPECT_TRUE(ValueOf(c.kind, c.name, &v)) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    // An unknown name is reported as false, and a null output pointer is accepted in that case.
    EXPECT_FALSE(ValueOf(NameKind::Cmp, "D3DCMP_SOMETIMES", nullptr));
    EXPECT_STREQ(NameOf(NameKind::Cull, 3), "D3DCULL_CCW");
    // Data files store four-character codes as little-endian numbers.
    EXPECT_EQ(FOURCC_A2M1, 0x314D3241u);
    // Failure codes have the top bit set and results are signed, so the literal has to be cast to
    // its negative value to compare equal.
    EXPECT_EQ(D3DERR_DEVICELOST, int32_t(0x88760868u));
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, int32_t(0x8876017Cu));
}

TEST(D3D9CodesTest, FvfBecomesTheMatchingDeclaration)
{
    std::vector<VertexElement> e;
    // Offsets add up from the element sizes: the transformed position takes 16 bytes, the packed
    // colour 4, so the texture coordinates start at 20.
    ASSERT_TRUE(FvfToElements(kQuadFvf, &e));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].Usage, D3DDECLUSAGE_POSITIONT);
    EXPECT_EQ(e[1].Offset, 16);
    EXPECT_EQ(e[1].Type, D3DDECLTYPE_D3DCOLOR);
    EXPECT_EQ(e[2].Offset, 20);
    // Position 12, normal 12 and a default two-float coordinate set 8 put the second set at 32;
    // the size flag makes that one three floats. A size of 4 also shows that the vector is
    // replaced, since appending to the earlier three would give 7.
    ASSERT_TRUE(FvfToElements(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), &e));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[3].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(e[3].Offset, 32);
}

TEST(D3D9CodesTest, Dxt1BlockDecodesWithItsTransparentEntry)
{
    // c0 < c1 selects the three-colour mode with index 3 transparent.
    const uint16_t red = 0xF800, blue = 0x001F;
    // Each 16-bit endpoint is stored low byte first. Blue, 0x001F, is the smaller and comes first,
    // which gives the three-colour mode.
    uint8_t block[8] = {uint8_t(blue), uint8_t(blue >> 8), uint8_t(red), uint8_t(red >> 8), 0, 0, 0, 0};
    // Two bits per texel, lowest bits first, so 11 10 01 00 reads as 0, 1, 2, 3 from left to
    // right.
    block[4] = 0b11100100;  // row 0: indices 0, 1, 2, 3
    uint32_t out[16];
    ASSERT_TRUE(DecodeBlocks(D3DFMT_DXT1, block, 4, 4, out));
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    // Index 2 is the midpoint of the endpoints: (255 + 0) / 2 truncates to 127, or 0x7F, in red
    // and blue.
    EXPECT_EQ(out[2], 0xFF7F007Fu);
    EXPECT_EQ(out[3] >> 24, 0u);
    // The first texel of row 1, whose index byte is 0, so it takes the first endpoint.
    EXPECT_EQ(out[4], 0xFF0000FFu);
}

// Constant tables write each stage's registers through the device; a
// matrix arrives column by column, an int as its raw bits in .x.
TEST_F(RecordingFixture, ConstantTablesWriteThroughTheDevice)
{
    // Explicit registers make the results predictable: m fills c4 to c7 and n sits in c9, well
    // apart so that a misplaced write shows.
    const char* text = "float4x4 m : register(c4);\n"
                       "int n : register(c9);\n"
                       "float4 main(float4 p : POSITION) : POSITION { return mul(p, m) * n; }\n";
    plat::ShaderCompileRequest req;
    req.text = text;
    req.profile = "vs_3_0";
    plat::ShaderCompileResult vs;
    ASSERT_TRUE(plat::CompileShader(req, &vs)) << vs.errors;
    req.text = "float4 tint : register(c2);\nfloat4 main() : COLOR0 { return tint; }\n";
    req.profile = "ps_2_0";
    plat::ShaderCompileResult ps;
    ASSERT_TRUE(plat::CompileShader(req, &ps)) << ps.errors;

    // Passes the tables' writes on to the device, so they end up in its constant registers and in
    // the log.
    DeviceConstantSink sink(device);
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i + 1);
    const plat::ConstantTable& vt = vs.shader->constants;
    ASSERT_TRUE(vt.SetMatrix(&sink, vt.GetConstantByName("m"), m));
    ASSERT_TRUE(vt.SetInt(&sink, vt.GetConstantByName("n"), -3));
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1};
    const plat::ConstantTable& pt = ps.shader->constants;
    ASSERT_TRUE(pt.SetVector(&sink, pt.GetConstantByName("tint"), tint));

    const float* vc = recorder()->vertexConstants();
    // The source is laid out row by row and the registers column by column. For column 1, row 2,
    // float (4 + 1) * 4 + 2 = 22 has to equal m[9], which is 10.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(vc[(4 + column) * 4 + row], m[row * 4 + column]) << row << "," << column;
    // Copied as bits because -3 is 0xFFFFFFFD, a NaN when read as a float, and a NaN never
    // compares equal.
    int32_t bits = 0;
    std::memcpy(&bits, &vc[9 * 4], 4);
    EXPECT_EQ(bits, -3);
    EXPECT_EQ(std::memcmp(recorder()->pixelConstants() + 2 * 4, tint, sizeof tint), 0);
    // The matrix goes out as one call of four registers, not four calls of one.
    EXPECT_EQ(log.Only({"SetVertexShaderConstantF", "SetPixelShaderConstantF"}),
              (std::vector<std::string>{"SetVertexShaderConstantF(4, 4)", "SetVertexShaderConstantF(9, 1)", "SetPixelShaderConstantF(2, 1)"}));
}

// Without a presenting back end the front image is the back buffer through
// the gamma ramp; the call is refused for a surface it cannot fill.
TEST_F(RecordingFixture, FrontBufferDataIsTheBackBufferThroughTheGammaRamp)
{
    Surface* source = nullptr;
    Surface* front = nullptr;
    Surface* back = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    LockedRect lr{};
    ASSERT_EQ(source->LockRect(&lr, nullptr, 0), D3D_OK);
    // Red follows x, green follows y, and alpha and blue are constant, so a swapped axis or
    // channel cannot go unnoticed. Rows are stepped by Pitch, in bytes, because it may exceed the
    // width times four.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch))[x] = 0x80000000u | (x * 4) << 16 | (y * 4) << 8 | 0x10;
    source->UnlockRect();
    ASSERT_EQ(device->UpdateSurface(source, nullptr, back, nullptr), D3D_OK);
    GammaRamp ramp{};
    // Ramp entries are 16 bits wide and the top byte becomes the output. Red is inverted: entry 4
    // is 251 * 257 = 0xFBFB, giving 251. Each channel gets a different curve so that mixing them
    // up would show.
    for (uint32_t i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t((255 - i) * 257);
        ramp.green[i] = uint16_t(i * 128);  // top 8 bits: i / 2
        ramp.blue[i] = uint16_t(0xFFFF);
    }
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    ASSERT_EQ(device->GetFrontBufferData(0, front), D3D_OK);
    ASSERT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t got = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch))[x];
            // Alpha bypasses the ramp. Pixel (1, 2) was written as 0x80040810 and must come back
            // as 0x80FB04FF: red 255 - 4, green 8 / 2, blue full.
            const uint32_t expected = 0x80000000u | (255 - x * 4) << 16 | (y * 2) << 8 | 0xFF;
            // Counts every mismatch but prints just the first three, so a broken ramp does not
            // flood the output with 4096 failures.
            if (got != expected && ++wrong <= 3)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " expected " << expected;
        }
    front->UnlockRect();
    EXPECT_EQ(wrong, 0);
    Surface* small = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr), D3D_OK);
    // The destination has to match the 64 by 64 screen; 32 by 32 is refused, as is swap chain 1
    // below, since the device has just chain 0.
    EXPECT_EQ(device->GetFrontBufferData(0, small), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetFrontBufferData(1, front), D3DERR_INVALIDCALL);
    for (Surface* s : {source, front, back, small})
        s->Release();
}

} // namespace

// A frame's state and draw calls taped, then replayed alone on the same
// device: the log shows the same calls with the same arguments, and the
// blocks the calls passed come back as they were when taped even though the
// caller has since changed them.
TEST_F(RecordingFixture, AReplayedCallTapeIssuesTheTapedFrameAgain)
{
    Texture* texture = nullptr;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    const VertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);

    Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {63, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {0, 63, 0, 1, 0xFFFFFFFF, 0, 1}, {63, 63, 0, 1, 0xFFFFFFFF, 1, 1}};
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t flags[2] = {1, 0};
    Matrix world{};
    for (int k = 0; k < 4; ++k)
        world.m[k][k] = 2.0f;
    Material material{};
    material.Power = 7.0f;
    Light light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = Vector3{0, 0, 1};
    const Viewport viewport{0, 0, 32, 32, 0, 1};
    const Rect scissor{1, 2, 30, 31};
    const float plane[4] = {0, 0, 1, -5};

    // Kept as one block of 25 calls, four of them draws. Adding or removing a call means changing
    // the tape size and draw count expected below.
    auto frame = [&] {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetTextureStageState(0, D3DTSS_COLOROP, 4);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, 2);
        device->SetTexture(0, texture);
        device->SetTransform(256, &world);
        device->SetMaterial(&material);
        device->SetLight(0, &light);
        device->LightEnable(0, true);
        device->SetClipPlane(0, plane);
        device->SetViewport(&viewport);
        device->SetScissorRect(&scissor);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetVertexShaderConstantF(4, constants, 2);
        device->SetVertexShaderConstantB(1, flags, 2);
        device->SetPixelShaderConstantF(2, constants, 1);
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device->SetStreamSourceFreq(0, 1);
        device->SetIndices(ib);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        // Comes after the buffer draws because setting an FVF replaces the vertex declaration they
        // use; the two draws from caller memory need the full Vertex layout.
        device->SetFVF(kQuadFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad, sizeof(Vertex));
    };

    // Opened before the tape is attached, so the tape has no BeginScene of its own. The replay
    // runs inside this same scene, since draws outside one are refused.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    CallTape tape;
    recorder()->SetCallTape(&tape);
    log.Clear();
    frame();
    // Detach before the state is disturbed; otherwise the calls below would be taped as well and
    // replayed over the frame.
    recorder()->SetCallTape(nullptr);
    const std::vector<std::string> taped = log.All();
    const uint64_t draws = recorder()->drawCount();
    EXPECT_EQ(tape.Size(), 25u) << "every call above, the scissor rectangle too (which the log leaves out)";

    // The caller reuses its blocks; the device state moves on.
    std::fill(std::begin(constants), std::end(constants), -1.0f);
    world.m[0][0] = -3.0f;
    device->SetVertexShaderConstantF(4, constants, 2);
    device->SetTransform(256, &world);
    device->SetTexture(0, nullptr);

    // Cleared so the log holds the replay alone and can be compared with the taped frame entry by
    // entry.
    log.Clear();
    EXPECT_EQ(tape.Replay(device), D3D_OK);
    EXPECT_EQ(log.All(), taped);
    EXPECT_EQ(recorder()->drawCount(), draws + 4) << "every taped draw succeeds again";
    const float* c = recorder()->vertexConstants();
    // Register 4 begins at float 16, and two registers span floats 16 to 23. The original 1 to 8
    // can come only from the tape's copy.
    EXPECT_EQ(std::vector<float>(c + 16, c + 24), std::vector<float>({1, 2, 3, 4, 5, 6, 7, 8}));
    Matrix replayed{};
    ASSERT_EQ(device->GetTransform(256, &replayed), D3D_OK);
    EXPECT_EQ(replayed.m[0][0], 2.0f);
    BaseTexture* bound = nullptr;
    // GetTexture adds a reference for the caller, which is why bound is released separately
    // further down.
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // The tape keeps what it names alive until it is cleared.
    device->SetTexture(0, nullptr);
    bound->Release();
    // The binding and the test's own references are gone, so the one left is the tape's. Clearing
    // the tape drops it, and texture must not be used after that.
    EXPECT_EQ(texture->Release(), 1u);
    tape.Clear();
    // Unbind the remaining objects before the test gives up its own references to them.
    device->SetVertexDeclaration(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
    decl->Release();
}
