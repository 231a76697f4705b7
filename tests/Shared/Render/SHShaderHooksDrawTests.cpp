// The game's hooks in shaders drawn on the headless GL device: the new water
// material writes its colour premultiplied by its alpha, and alpha 0.
#include "Shared/Render/SHShaderHooks.h"

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "MSInclude.h"
#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCShader.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plat::d3d;

constexpr uint32_t kW = 64, kH = 64;
constexpr uint32_t kTexel = 0x804080C0u;  // alpha 0x80, r 0x40, g 0x80, b 0xC0

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HookDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool fileSystems = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)fileSystems;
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
        ASSERT_EQ(device->CreateVertexBuffer(4 * 5 * sizeof(float), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        MS3DDevice_Create(device);
        MS3DState_CreateMachines(device)->SetDeviceDefaults();
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetVertexShaderConstantF(0, kIdentity, 4);
        device->SetVertexShaderConstantF(57, kIdentity, 4);
        tIncludeManager& inc = MSInclude_Get();
        for (const char* shared : {"MSCore.h", "MSConstants.h", "MSGame.h", "MSUser.h", "MSBlendSurface.h"}) {
            static std::vector<std::string> keep;
            keep.push_back(ReadText(std::string(WF_TEST_SOURCE_DIR) + "/data/MShader/" + shared));
            inc.Register(shared);
            inc.Empty();
            inc.Append(keep.back().c_str());
        }
        tMShader::Destroy();
        tMShader::GetCompiler()->SetDevice(device);
        SH_EnableShaderHooks(0);
        demo = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_SOURCE_DIR) + "/data").c_str());
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        static int serial = 0;
        PXAssetPool_CreateGroup(("//hookdraw" + std::to_string(serial++)).c_str(), true);
        // A texture of one known colour.
        texel = MSBitmap_Create("hooktexel", 4, 4, 0, 2, nullptr, 0, 2);
        ASSERT_TRUE(texel);
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        LockedRect lr{};
        ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch))[x] = kTexel;
        texture->UnlockRect(0);
        if (texel->m_texture.texture)
            texel->m_texture.texture->Release();
        texel->m_texture.texture = texture;
    }
    void TearDown() override
    {
        if (!host)
            return;
        for (tPXMaterial* m : materials) {
            m->ReleaseShaders();
            m->DropRef();
        }
        if (texel && texel->m_texture.texture == texture)
            texel->m_texture.texture = nullptr;
        if (texture)
            texture->Release();
        SH_EnableShaderHooks(1);
        MSMaterial_ReleaseStandardMaterials();
        tMShader::Destroy();
        MS3DState_DestroyMachines();
        MS3DDevice_Destroy();
        vb->Release();
        readback->Release();
        device->Release();
        system->Release();
        demo.reset();
    }

    tPCMaterial* Textured(const char* name)
    {
        auto* m = static_cast<tPCMaterial*>(PXMaterial_Get(name));
        const int32_t inputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
        const char* textures[] = {"//Orvane/Default"};
        m->m_cullMode = PXMATERIAL_CULL_NONE;
        tPXMaterial::BeginCreate(m, 1);
        tPXMaterial::AddCreateEffect("//Orvane/Textured", 1, textures, inputs, nullptr);
        EXPECT_TRUE(tPXMaterial::EndCreate(m));
        m->SetTexture(0, 0, texel);
        m->SetDiffuse(0xFFFFFFFFu);
        m->SetAlphaTest(0, 8);  // every alpha passes, 0 as well
        materials.push_back(m);
        return m;
    }
    // The material over the whole target; the centre pixel read back.
    uint32_t DrawCentre(tPCMaterial* m)
    {
        const float v[4][5] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        void* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, v, sizeof v);
        vb->Unlock();
        // Under a white ambient light the texel shows as it is.
        const float white[4] = {1, 1, 1, 1};
        device->SetPixelShaderConstantF(6, white, 1);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
        device->BeginScene();
        m->DrawBuffers(vb, 5 * sizeof(float), nullptr, 0, 4, 0, 2);
        device->EndScene();
        Surface* bb = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(bb, readback), D3D_OK);
        bb->Release();
        LockedRect lr{};
        EXPECT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint32_t centre =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + (kH / 2) * uint32_t(lr.Pitch))[kW / 2];
        readback->UnlockRect();
        return centre;
    }

    std::unique_ptr<EglHeadlessHost> host;
    System* system = nullptr;
    Device* device = nullptr;
    Surface* readback = nullptr;
    VertexBuffer* vb = nullptr;
    Texture* texture = nullptr;
    tPCBitmap* texel = nullptr;
    std::unique_ptr<tPCNativeFileSystem> demo;
    std::vector<tPXMaterial*> materials;
};

bool Near(uint32_t a, uint32_t b)
{
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3)
            return false;
    return true;
}

TEST_F(HookDraw, NewWaterIsPremultipliedWithAlphaZero)
{
    // Alpha 0x80: each channel halved, alpha written as 0.
    const uint32_t water = DrawCentre(Textured("water_new"));
    EXPECT_TRUE(Near(water, 0x00204060u)) << std::hex << water;
    // Any other name draws the texel as it is.
    const uint32_t plain = DrawCentre(Textured("plainwater"));
    EXPECT_TRUE(Near(plain, kTexel)) << std::hex << plain;
}

}  // namespace
