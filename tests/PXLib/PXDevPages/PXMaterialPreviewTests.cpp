// The material panel's preview cube on the headless screen: a material shown
// for the first time gets its cube in that frame and it is drawn, turning,
// in the middle of the screen from the third frame on; switching to another
// material builds the cube once more, staying on one never; the menu's close
// lets it go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MSLight.h"
#include "PXAssetDebug.h"
#include "PXAssetGroup.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXMaterial.h"
#include "PXMaterialDebug.h"
#include "PXScreen.h"

namespace {

using debug_page_test::kHeight;
using debug_page_test::kWidth;
using tPixels = std::vector<uint32_t>;

class MaterialPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        m_screen = debug_page_test::OpenScreen(&error);
        if (!m_screen)
            GTEST_SKIP() << "no headless OpenGL context: " << error;
        ASSERT_TRUE(m_scene.Start("matpreview"));
        // From the viewer's side (-y).
        m_scene.light->SetDirection(0.3f, -1.0f, 0.4f);
        PXMaterialDebug_ReleasePreview();
    }
    void TearDown() override
    {
        if (!m_screen)
            return;
        PXMaterialDebug_ReleasePreview();
        for (tPXMaterial* m : m_materials)
            m->Release();
        m_scene.Stop();
        m_screen.reset();
    }
    tPXMaterial* Material(const char* name)
    {
        tPXMaterial* m = PXMaterial_Get(name);
        if (!m)
            return nullptr;
        m_materials.push_back(m);
        static const int32_t kInputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_RGBA,
                                          kPXMaterial_StreamEnd};
        tPXMaterial::BeginCreate(m, 1);
        tPXMaterial::AddCreateEffect("//Orvane/Untextured", 0, nullptr, kInputs, nullptr);
        if (!tPXMaterial::EndCreate(m))
            return nullptr;
        m->SetAmbient(0xFFFFFFFFu);
        m->SetDiffuse(0xFFFFFFFFu);
        return m;
    }
    // One frame of the material's panel, read back; the scene's light is
    // active again for each (the preview's flush clears the active lights).
    tPixels Panel(tPXMaterial* material)
    {
        m_scene.light->AddActive();
        MSLight_SetAmbient(0xFF808080u);
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        material->DebugDump(0, 0);
        d->EndScene();
        tPixels p = debug_page_test::tDebugPageScreen::Pixels();
        PXAsset_FlushReadyQueue();
        return p;
    }
    // Lit pixels in the middle of the screen, where the cube turns (the
    // lines are at the left).
    static int Middle(const tPixels& p)
    {
        int n = 0;
        for (int y = kHeight / 2 - 30; y < kHeight / 2 + 30; ++y)
            for (int x = kWidth / 2 - 30; x < kWidth / 2 + 30; ++x)
                n += debug_page_test::tDebugPageScreen::Lit(p, x, y);
        return n;
    }

    std::unique_ptr<debug_page_test::tDebugPageScreen> m_screen;
    tModelLightScene m_scene;
    std::vector<tPXMaterial*> m_materials;
};

TEST_F(MaterialPreview, ACubeIsBuiltOncePerMaterialAndDrawnFromTheThirdFrame)
{
    tPXMaterial* first = Material("previewfirst");
    tPXMaterial* second = Material("previewsecond");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const int32_t builds = PXMaterialDebug_GetPreviewBuilds();

    for (tPXMaterial* shown : {first, second}) {
        SCOPED_TRACE(shown->GetName());
        const int32_t before = PXMaterialDebug_GetPreviewBuilds();
        EXPECT_EQ(Middle(Panel(shown)), 0) << "frame 1 draws no cube";
        EXPECT_EQ(PXMaterialDebug_GetPreviewBuilds(), before + 1) << "the cube is built in the first frame";
        const tPXModel* cube = PXMaterialDebug_GetPreviewCube();
        ASSERT_NE(cube, nullptr);
        EXPECT_STRCASEEQ(cube->GetName(), "MATERIAL_CUBE");
        EXPECT_EQ(cube->GetGroup(), PXAssetPool_FindGroup("//Orvane"));
        EXPECT_EQ(Middle(Panel(shown)), 0) << "frame 2 draws no cube";
        const tPixels third = Panel(shown);
        EXPECT_GT(Middle(third), 300) << "frame 3 draws the cube in the middle";
        tPixels later;
        for (int i = 0; i < 20; ++i)
            later = Panel(shown);
        EXPECT_GT(Middle(later), 300);
        int moved = 0;
        for (size_t i = 0; i < later.size(); ++i)
            moved += later[i] != third[i];
        EXPECT_GT(moved, 50) << "the cube turns";
        EXPECT_EQ(PXMaterialDebug_GetPreviewBuilds(), before + 1) << "staying on a material never rebuilds";
    }
    EXPECT_EQ(PXMaterialDebug_GetPreviewBuilds(), builds + 2);

    PXMaterialDebug_ReleasePreview();
    EXPECT_EQ(PXMaterialDebug_GetPreviewCube(), nullptr);
    // The same material again after the menu closed: a cube of its own.
    Panel(second);
    EXPECT_EQ(PXMaterialDebug_GetPreviewBuilds(), builds + 3);
}

// The developer menu lets the preview cube go when it closes.
TEST_F(MaterialPreview, TheMenuLetsTheCubeGoWhenItCloses)
{
    tPXMaterial* material = Material("previewmenu");
    ASSERT_NE(material, nullptr);
    Panel(material);
    ASSERT_NE(PXMaterialDebug_GetPreviewCube(), nullptr);
    debug_page_test::tPageDriver driver;
    driver.choices = {debug_page_test::tPageDriver::kClose};
    PXAssetDebugList_SetViewInput(debug_page_test::tPageDriver::Drive, &driver);
    PXAssetDebug_RunMenu();
    PXAssetDebugList_SetViewInput(nullptr, nullptr);
    EXPECT_EQ(driver.pages.size(), 1u);
    EXPECT_EQ(PXMaterialDebug_GetPreviewCube(), nullptr);
}

}  // namespace
