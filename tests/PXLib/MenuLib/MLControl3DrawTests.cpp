// 3D model controls drawn by the menu manager on the headless GL device: a
// screen with a 3D depth stands its canvas in front of the menu camera, so
// the test cube of the built data folder shows inside its control's
// rectangle and nowhere else; the screen's 2D lies over the world pass, and
// a separate plot draws over its own 2D on cleared depth.

#include "MenuDocs.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "MenuLib/MLAnimControl.h"
#include "MenuLib/MLControl3.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MSShaderGen.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXScreen.h"
#include "PXLib/Src/PXScreen/PC/msd3d.h"

#include <string>
#include <vector>

namespace {

constexpr int kC3W = 640, kC3H = 480;
constexpr uint32_t kC3Black = 0xFF000000u, kC3Blue = 0xFF0000FFu;

class MLControl3Draw : public bitmap_test::tHeadlessScreenTest<menu_test::tMenuDocs> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("ml3draw"));
        cube = scene.LoadCube("items", &block);
        ASSERT_NE(cube, nullptr);
        MLAnimControl_RegisterDefault();
        tMLMenuManager::Get()->Reset();
    }
    void TearDown() override
    {
        if (!host)
            return;
        tMLMenuManager::Get()->Reset();
        if (screen)
            screen->DropRef();
        MLAnimControl_SetFactory(nullptr);
        scene.StopDrawing({&block});
        tHeadlessScreenTest::TearDown();
    }
    // A screen at depth 1000 whose panel (padded 40, 30) holds one 100 x 100
    // control3 showing the 200-unit test cube at half its width and 50 units
    // deep (a deeper box would reach past the rectangle: its near face lies
    // nearer the camera than the canvas), on a 2D background of
    // `background`, drawn separately or not.
    void Open(const char* background, bool separate)
    {
        static int serial = 0;
        const std::string name = "c3draw" + std::to_string(++serial);
        Doc("Screens/" + name + ".xml",
            std::string("<menulib><settings ScreenSpace='true'/>"
                        "<style Id='P' Width='400' Height='300' Pad='40,30,0,0'><State BGColour='0,0,0,0'/></style>"
                        "<style Id='I' Width='100' Height='100'><State BGColour='") +
                background +
                "'/></style>"
                "<basectrl Id='croot' Style='P'><control3 Id='c' Style='I' Models='" +
                scene.group + "/items/cube' Scale='400,0,400'" + (separate ? " SeperateWorldPlot='true'" : "") +
                "/></basectrl></menulib>");
        tMLScreen::Type();
        screen = tMLScreen::Find(name.c_str(), true);
        screen->Load(0);
        ASSERT_NE(screen->GetRoot(), nullptr);
        tMLMenuManager::Get()->OpenScreen(screen, -1, 0, nullptr, false);
    }
    // One frame of the menus with the light shining along the menu camera's
    // view, read back.
    std::vector<uint32_t> Frame()
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        PX2D_Clear(kC3Black, 1 | 4 | 8);
        PXLight_ClearActive();
        scene.light->SetDirection(0, -1, 0);
        scene.light->AddActive();
        screen->AddRefreshFlags(tMLScreen::kLayoutOnce);
        tMLMenuManager::Get()->Update(1.0f / 60.0f);
        tMLMenuManager::Get()->Draw();
        PX2D_Flush();
        d->EndScene();
        return bitmap_test::BackBuffer(kC3W, kC3H);
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * kC3W + size_t(x)] | kC3Black; }

    tModelDrawScene scene;
    tPXAssetBlock block;
    tPXModel* cube = nullptr;
    tMLScreen* screen = nullptr;
};

// The control lies at (40, 30) to (140, 130) on the 640 x 480 canvas (one
// canvas unit a pixel); the cube's face fills its middle 50 x 50.
TEST_F(MLControl3Draw, TheModelShowsInsideItsControlUnderItsOwn2DUnlessPlottedSeparately)
{
    struct Case {
        bool blue;  // the control's 2D background, else none
        bool separate;
        bool cubeAtCentre;  // else the background's colour
    } cases[] = {
        {false, false, true},
        {true, false, false},
        {true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.blue ? "blue" : "clear") + (k.separate ? " separate" : ""));
        Open(k.blue ? "0,0,255,255" : "0,0,0,0", k.separate);
        const std::vector<uint32_t> p = Frame();
        const uint32_t centre = At(p, 90, 80);
        if (k.cubeAtCentre) {
            EXPECT_NE(centre, kC3Black);
            EXPECT_NE(centre, kC3Blue);
        } else {
            EXPECT_EQ(centre, kC3Blue);
        }
        // Nothing outside the control's rectangle; its corner shows the 2D.
        int outside = 0, cubeInside = 0;
        for (int y = 0; y < kC3H; ++y)
            for (int x = 0; x < kC3W; ++x) {
                const uint32_t c = At(p, x, y);
                const bool inside = x >= 40 && x < 140 && y >= 30 && y < 130;
                if (!inside && c != kC3Black)
                    ++outside;
                if (inside && c != kC3Black && c != kC3Blue)
                    ++cubeInside;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(At(p, 42, 32), k.blue ? kC3Blue : kC3Black);
        if (k.cubeAtCentre) {
            EXPECT_GT(cubeInside, 40 * 40);
            EXPECT_LT(cubeInside, 60 * 60);
        }
        tMLMenuManager::Get()->Reset();
        screen->DropRef();
        screen = nullptr;
    }
}

}  // namespace
