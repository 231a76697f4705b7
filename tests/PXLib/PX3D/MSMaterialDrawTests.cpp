// Materials drawn on the headless OpenGL device at 320 x 240 and read back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCShader.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "tools/asttool/AstMaterial.h"

using namespace plat::d3d;

namespace {

constexpr uint32_t kW = 320, kH = 240;
constexpr uint32_t kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

const char kFlat[] =
    "technique Flat\n{\n\tpass P0\n\t{\n\t\tZEnable = True;\n\t\tZFunc = LessEqual;\n"
    "\t\tAlphaBlendEnable = False;\n\t\tColorOp[0] = SelectArg1;\n\t\tColorArg1[0] = Diffuse;\n"
    "\t\tAlphaOp[0] = SelectArg1;\n\t\tAlphaArg1[0] = Diffuse;\n\t}\n}\n";

struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
};

bool Near(uint32_t a, uint32_t b)
{
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3)
            return false;
    return true;
}

class MaterialDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool setUp = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)setUp;
        std::string error;
        host = EglHeadlessHost::Create(&error);
        if (!host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        system = CreateGLSystem(host.get());
        PresentParameters params;
        params.BackBufferWidth = kW;
        params.BackBufferHeight = kH;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK);
        ASSERT_EQ(device->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr),
                  D3D_OK);
        ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        MS3DDevice_Create(device);
        machine = MS3DState_CreateMachines(device);
        machine->SetDeviceDefaults();
        m_dir = std::filesystem::temp_directory_path() / ("wf_mdraw_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir / "MShader");
        std::ofstream(m_dir / "MShader" / "MSFlat.sha") << kFlat;
        m_demo = std::make_unique<tPCNativeFileSystem>(WF_TEST_SOURCE_DIR "/data");
        m_fs = std::make_unique<tPCNativeFileSystem>(m_dir.c_str());
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        static int serial = 0;
        const std::string group = "//mdraw" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
    }
    void TearDown() override
    {
        for (tPXMaterial* m : m_materials)
            m->DropRef();
        MS3DState_DestroyMachines();
        MS3DDevice_Destroy();
        if (vb)
            vb->Release();
        if (readback)
            readback->Release();
        if (device)
            device->Release();
        if (system)
            system->Release();
        m_fs.reset();
        m_demo.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    tPCMaterial* Material(const std::string& name, uint32_t cull, const char* shader = "//Orvane/Flat")
    {
        auto* m = static_cast<tPCMaterial*>(PXMaterial_Get(name.c_str()));
        const int32_t inputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, kPXMaterial_StreamEnd};
        m->m_cullMode = cull;
        tPXMaterial::BeginCreate(m, 1);
        tPXMaterial::AddCreateEffect(shader, 0, nullptr, inputs, nullptr);
        EXPECT_TRUE(tPXMaterial::EndCreate(m));
        m_materials.push_back(m);
        return m;
    }
    // A quad over x0..x1, y0..y1 (pixels) at depth z, wound clockwise on
    // screen unless `counter`.
    void Draw(tPCMaterial* m, float x0, float y0, float x1, float y1, float z, uint32_t colour, bool counter = false)
    {
        Vertex v[4] = {{x0, y0, z, 1, colour}, {x1, y0, z, 1, colour}, {x0, y1, z, 1, colour}, {x1, y1, z, 1, colour}};
        if (counter)
            std::swap(v[1], v[2]);
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, v, sizeof v);
        vb->Unlock();
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->BeginScene();
        m->DrawBuffers(vb, sizeof(Vertex), nullptr, 0, 4, 0, 2);
        device->EndScene();
    }
    void Clear(uint32_t colour)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    }
    std::vector<uint32_t> Pixels()
    {
        Surface* bb = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(bb, readback), D3D_OK);
        bb->Release();
        LockedRect lr{};
        EXPECT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> out(kW * kH);
        for (uint32_t y = 0; y < kH; ++y)
            std::memcpy(&out[y * kW], static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), kW * 4);
        readback->UnlockRect();
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[y * kW + x]; }

    std::unique_ptr<EglHeadlessHost> host;
    System* system = nullptr;
    Device* device = nullptr;
    Surface* readback = nullptr;
    VertexBuffer* vb = nullptr;
    tMS3DStateMachine* machine = nullptr;
    std::vector<tPXMaterial*> m_materials;
    std::filesystem::path m_dir;
    std::unique_ptr<tPCNativeFileSystem> m_demo, m_fs;
};

TEST_F(MaterialDraw, AMaterialDrawsItsQuadOverTheBackground)
{
    tPCMaterial* m = Material("flat", PXMATERIAL_CULL_NONE);
    ASSERT_EQ(m->BinderCount(), 1u);
    Clear(kBlue);
    Draw(m, 80, 60, 240, 180, 0.5f, kRed);
    const auto p = Pixels();
    EXPECT_TRUE(Near(At(p, 160, 120), kRed)) << std::hex << At(p, 160, 120);
    EXPECT_TRUE(Near(At(p, 10, 10), kBlue)) << std::hex << At(p, 10, 10);
    EXPECT_TRUE(Near(At(p, 300, 220), kBlue));
}

TEST_F(MaterialDraw, CullModesDropTheFacesTheyName)
{
    struct Case {
        uint32_t cull;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{PXMATERIAL_CULL_NONE, true, true}, {PXMATERIAL_CULL_CW, false, true}, {PXMATERIAL_CULL_CCW, true, false}};
    for (const Case& c : cases) {
        tPCMaterial* m = Material("cull" + std::to_string(c.cull), c.cull);
        Clear(kBlue);
        Draw(m, 20, 20, 140, 220, 0.5f, kRed);
        Draw(m, 180, 20, 300, 220, 0.5f, kGreen, true);
        const auto p = Pixels();
        EXPECT_TRUE(Near(At(p, 80, 120), c.clockwiseDrawn ? kRed : kBlue)) << c.cull;
        EXPECT_TRUE(Near(At(p, 240, 120), c.counterDrawn ? kGreen : kBlue)) << c.cull;
    }
}

TEST_F(MaterialDraw, AlphaTestKeepsOnlyPixelsThatPass)
{
    struct Case {
        uint32_t reference, function;
        bool drawn;
    } cases[] = {{0x80, D3DCMP_GREATER, false}, {0x20, D3DCMP_GREATER, true}, {0xF0, D3DCMP_ALWAYS, true},
                 {0x40, D3DCMP_EQUAL, true}};
    tPCMaterial* m = Material("alpha", PXMATERIAL_CULL_NONE);
    for (const Case& c : cases) {
        m->SetAlphaTest(c.reference, c.function);
        Clear(kBlue);
        Draw(m, 80, 60, 240, 180, 0.5f, 0x40FF0000u);
        const auto p = Pixels();
        EXPECT_EQ((At(p, 160, 120) & 0xFFFFFF) == 0xFF0000, c.drawn) << c.reference << " " << c.function;
    }
}

TEST_F(MaterialDraw, TheDepthMaterialWritesDepthAndNoColour)
{
    ASSERT_TRUE(MSMaterial_CreateStandardMaterials());
    tPCMaterial* flat = Material("afterdepth", PXMATERIAL_CULL_NONE);
    ASSERT_EQ(g_OrvaneDepth->BinderCount(), 1u);
    ASSERT_TRUE(g_OrvaneDepth->Binder(0)->CurrentTechnique());
    EXPECT_STREQ(g_OrvaneDepth->Binder(0)->CurrentTechnique()->name, "Depth");
    Clear(kBlue);
    // Counter-clockwise: the material culls clockwise faces.
    Draw(g_OrvaneDepth, 80, 60, 240, 180, 0.25f, kRed, true);
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, 160, 120), kBlue)) << std::hex << At(p, 160, 120);
    // Behind the depth written: hidden; beside it: drawn.
    Draw(flat, 0, 0, 320, 240, 0.5f, kGreen);
    p = Pixels();
    EXPECT_TRUE(Near(At(p, 160, 120), kBlue)) << std::hex << At(p, 160, 120);
    EXPECT_TRUE(Near(At(p, 20, 20), kGreen)) << std::hex << At(p, 20, 20);
}

}  // namespace
