// The sun's shadow map on the headless GL device: a cube held up over a
// flattened cube casts its shadow where the light carries it, and the same
// ground point is lit without the map.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MS3DState.h"
#include "Platform/D3D9/D3D9BaseDevice.h"
#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PCModel.h"
#include "PCModelMesh.h"
#include "PCMaterial.h"
#include "PCMaterial_EffectFile.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PCShadowMaps.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXScreen.h"
#include "PXShadow.h"
#include "PXScreenDevice.h"

namespace {

constexpr int kShadowW = 640, kShadowH = 480;

class PCShadowMapsDraw : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("shadowmaps"));
        savedMask = PXModel_GetPassMask();
        PXModel_SetPassMask(savedMask | 0x04);  // the shadow-map kind
    }
    void TearDown() override
    {
        if (!host)
            return;
        PXModel_SetPassMask(savedMask);
        PCShadow_ReleaseMaps();
        scene.StopDrawing({&blocks[0], &blocks[1]});
        tHeadlessScreenTest::TearDown();
    }

    // The test cube loaded into a group of its own, its node placed.
    // A camera over the ground and a sun straight down: the fit of a map.
    tPXShadowFit FitStraightDown()
    {
        PXScreen_ResetCamera(&camera);
        camera.position.Set(0, -2500, 2000);
        camera.target.Set(0, 0, 0);
        camera.up.Set(0, 0, 1);
        tPXShadowFit fit;
        PXShadow_FitDirectional(camera, pvector(-1200, -1200, -200), pvector(1200, 1200, 600), pvector(0, 0, -1),
                                0.0f, &fit);
        return fit;
    }
    tPCModel* Cube(const char* name, const msmatrix& node)
    {
        tPXModel* m = scene.LoadCube(name, &blocks[blockCount++]);
        if (!m || m->GetType() != tPCModel::Type())
            return nullptr;
        *m->GetNodeMatrix(0) = node;
        return static_cast<tPCModel*>(m);
    }

    // One frame: with `shadows`, the map first from the light's fit, then
    // the view; read back.
    std::vector<uint32_t> Frame(const std::vector<tPCModel*>& models, bool shadows)
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        PXScreen_SetCamera(nullptr, &camera);
        // A flush empties the active lights: each pass adds the sun again.
        auto draw = [&] {
            PXLight_ClearActive();
            scene.light->AddActive();
            for (tPCModel* m : models)
                m->Render(PXScreen_GetCurrentCamera(), m->Cull(PXCULL_ONSCREEN, PXScreen_GetCurrentCamera()));
            PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
        };
        PCShadow_ClearMaps();
        if (shadows) {
            tPXShadowFit fit;
            PXShadow_FitDirectional(camera, pvector(-1200, -1200, -200), pvector(1200, 1200, 600), travel, 0.0f, &fit);
            EXPECT_TRUE(PCShadow_BeginMap(0, 1024, fit));
            draw();
            PCShadow_EndMap();
        }
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        draw();
        d->EndScene();
        return bitmap_test::BackBuffer(kShadowW, kShadowH);
    }

    static uint32_t At(const std::vector<uint32_t>& pixels, pvector p)
    {
        pvector out;
        PXScreen_WorldToScreen(&p, &out, nullptr);
        const tPX2DRect rect = PX2D_GetScreenRect();
        const int x = int(std::lround(out.x - rect.x0)), y = int(std::lround(out.y - rect.y0));
        if (x < 0 || x >= kShadowW || y < 0 || y >= kShadowH || pixels.size() != size_t(kShadowW * kShadowH))
            return 0xDEADu;
        return pixels[size_t(y) * kShadowW + size_t(x)];
    }
    static int Green(uint32_t p) { return int((p >> 8) & 0xFF); }

    tModelDrawScene scene;
    tPXAssetBlock blocks[2];
    int blockCount = 0;
    pxcamera camera;
    uint32_t savedMask = 0;
    pvector travel;  // the way the light travels
};

TEST_F(PCShadowMapsDraw, TheCubesShadowDarkensTheGroundWhereTheLightCarriesIt)
{
    // The ground: the 2 m cube stretched to 20 x 20 m, its top at z = 0; the
    // caster: the cube held 2-4 m up (units are centimetres).
    const msmatrix ground{{{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0}, {0, 0, -100, 1}}};
    const msmatrix raised{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 300, 1}}};
    tPCModel* floor = Cube("ground", ground);
    tPCModel* caster = Cube("caster", raised);
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(caster, nullptr);
    caster->SetFlags(caster->GetFlags() | tPCModel::kCastsShadows);

    PXScreen_ResetCamera(&camera);
    camera.position.Set(0, -2500, 2000);
    camera.target.Set(0, 0, 0);
    camera.up.Set(0, 0, 1);
    PXScreen_SetCamera(nullptr, &camera);

    const struct {
        const char* sun;
        pvector travel;
        pvector shaded, lit;  // ground points
    } cases[] = {
        {"from -x", pvector(1, 0, -1), pvector(300, 0, 0), pvector(-300, 0, 0)},
        {"from +x", pvector(-1, 0, -1), pvector(-300, 0, 0), pvector(300, 0, 0)},
    };
    for (const auto& c : cases) {
        travel = c.travel;
        travel.Normalize();
        // A light's direction points towards it.
        scene.light->SetDirection(-travel.x, -travel.y, -travel.z);
        const std::vector<uint32_t> plain = Frame({floor, caster}, false);
        const std::vector<uint32_t> shadowed = Frame({floor, caster}, true);
        EXPECT_EQ(At(plain, c.shaded), At(plain, c.lit)) << c.sun;
        EXPECT_LT(Green(At(shadowed, c.shaded)) + 20, Green(At(plain, c.shaded))) << c.sun;
        EXPECT_EQ(At(shadowed, c.lit), At(plain, c.lit)) << c.sun;
    }
}

TEST_F(PCShadowMapsDraw, AReceiverTakesEachMapDrawnAndTheDefaultTextureForEachNot)
{
    tPXAsset* fallback = PXAssetPool_GetAsset("//Orvane/Default", kPXBitmap_Code, false);
    ASSERT_NE(fallback, nullptr);
    fallback->DropRef();
    const tPXShadowFit fit = FitStraightDown();
    const struct {
        bool draw0, draw1;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        PCShadow_ClearMaps();
        for (int32_t i = 0; i < kPCShadow_MaxMaps; ++i) {
            if (i == 0 ? !c.draw0 : !c.draw1)
                continue;
            ASSERT_TRUE(PCShadow_BeginMap(i, 64, fit));
            PCShadow_EndMap();
        }
        tPCMaterial_Texture near("shadow"), far("shadow2");
        PCShadow_ApplyReceiver(&near, &far);
        const std::string which = std::to_string(c.draw0) + std::to_string(c.draw1);
        EXPECT_EQ(near.bitmap, c.draw0 ? PCShadow_GetMap(0) : static_cast<tPXBitmap*>(fallback)) << which;
        EXPECT_EQ(far.bitmap, c.draw1 ? PCShadow_GetMap(1) : static_cast<tPXBitmap*>(fallback)) << which;
    }
}

// A map index past the two maps, or a size below 16, opens nothing: no
// target is made or pushed, the camera and the render pass stay, and no map
// closes after it.
TEST_F(PCShadowMapsDraw, MapsPastTheTwoOrTooSmallAreRefused)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    const tPXShadowFit fit = FitStraightDown();
    PXScreen_SetCamera(nullptr, &camera);
    const struct {
        int32_t index, size;
    } cases[] = {{-1, 64}, {2, 64}, {3, 64}, {4, 2048}, {0, 15}, {1, 0}};
    for (const auto& c : cases) {
        PCShadow_ClearMaps();
        EXPECT_FALSE(PCShadow_BeginMap(c.index, c.size, fit)) << c.index << " " << c.size;
        EXPECT_EQ(PXModel_RenderPass(8), 0) << c.index << " " << c.size;
        EXPECT_EQ(PXScreen_CurrentCamera.position.z, 2000.0f) << c.index << " " << c.size;
        PCShadow_EndMap();
        EXPECT_EQ(PCShadow_GetMap(0), nullptr);
        EXPECT_EQ(PCShadow_GetMap(1), nullptr);
    }
}

// What a receiver draw sends: the maps' block in pixel register 8 (map size,
// the two maps' split distances around the filter mode), the depth bias and
// strength in register 7; a map not drawn since the maps were cleared keeps
// its split, and without any drawn map the strength sent is 0.
TEST_F(PCShadowMapsDraw, AReceiverGetsTheMapsBlockAndTheDepthTest)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    auto* device = static_cast<plat::d3d::BaseDevice*>(PXScreen_GetDevice());
    ASSERT_NE(device, nullptr);
    const tPXShadowFit fit = FitStraightDown();
    PCShadow_SetReceiverParams(0.004f, 0.6f);
    const auto sent = [device](uint32_t reg) {
        const float* c = device->pixelConstants() + reg * 4;
        return std::vector<float>(c, c + 4);
    };
    tPCMaterial_Texture near("shadow"), far("shadow2");

    PCShadow_ClearMaps();
    const float splits[2] = {1500.0f, 6000.0f};
    for (int32_t i = 0; i < kPCShadow_MaxMaps; ++i) {
        ASSERT_TRUE(PCShadow_BeginMap(i, 64, fit, splits[i]));
        PCShadow_EndMap();
    }
    PCShadow_ApplyReceiver(&near, &far);
    EXPECT_EQ(sent(kPCShadow_ParamsRegister), (std::vector<float>{64.0f, 1500.0f, 0.0f, 6000.0f}));
    EXPECT_EQ(sent(kPCShadow_TestRegister), (std::vector<float>{0.004f, 0.6f, 0.0f, 0.0f}));

    PCShadow_ClearMaps();
    PCShadow_ApplyReceiver(&near, &far);
    EXPECT_EQ(sent(kPCShadow_ParamsRegister), (std::vector<float>{64.0f, 1500.0f, 0.0f, 6000.0f}));
    EXPECT_EQ(sent(kPCShadow_TestRegister), (std::vector<float>{0.004f, 0.0f, 0.0f, 0.0f})) << "no map drawn";
    PCShadow_SetReceiverParams(0.002f, 0.5f);
}

}  // namespace
