// 3D model controls drawn by the menu manager on the headless GL device: a
// screen with a 3D depth stands its canvas in front of the menu camera, so
// the test cube of the built data folder shows inside its control's
// rectangle and nowhere else; the screen's 2D lies over the world pass, and
// a separate plot draws over its own 2D on cleared depth, also where a
// world-pass model lies nearer the camera.

#include "MenuDocs.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "MenuLib/MLAnimControl.h"
#include "MenuLib/MLControl3.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MSShaderGen.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXScreen.h"
#include "PXVars.h"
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
        scene.StopDrawing({&block, &textures});
        tHeadlessScreenTest::TearDown();
    }
    // A screen at depth 1000 whose panel (padded 40, 30) holds one 100 x 100
    // control3 showing the 200-unit test cube at half its width and 50 units
    // deep (a deeper box would reach past the rectangle: its near face lies
    // nearer the camera than the canvas), on a 2D background of
    // `background`, drawn separately or not.
    void Open(const char* background, bool separate)
    {
        OpenPanel(std::string("<style Id='I' Width='100' Height='100'><State BGColour='") + background +
                  "'/></style>",
                  "<control3 Id='c' Style='I' Models='" + scene.group + "/items/cube' Scale='400,0,400'" +
                      (separate ? " SeperateWorldPlot='true'" : "") + "/>");
    }
    // The padded panel with more styles and its controls.
    void OpenPanel(const std::string& styles, const std::string& controls, const std::string& panel = "")
    {
        static int serial = 0;
        const std::string name = "c3draw" + std::to_string(++serial);
        Doc("Screens/" + name + ".xml",
            "<menulib><settings ScreenSpace='true'/>"
            "<style Id='P' Width='400' Height='300' Pad='40,30,0,0'><State BGColour='0,0,0,0'/></style>" +
                styles + "<basectrl Id='croot' Style='P'" + panel + ">" + controls + "</basectrl></menulib>");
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
    tPXAssetBlock block, textures;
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

// A world-pass cube stands 300 units nearer the camera than the canvas, in
// the middle of the canvas (so it grows about its centre), in the same
// rectangle (the panel places neither) as a separately drawn one
// whose 2D is blue: the 2D covers the world pass, and the
// separate cube, on depth cleared in its rectangle, shows over the blue
// although the world-pass cube's depth is nearer.
TEST_F(MLControl3Draw, ASeparatePlotShowsOverANearerWorldPassModelInItsRectangle)
{
    const std::string cube = "Models='" + scene.group + "/items/cube' Scale='400,0,400'";
    OpenPanel("<style Id='W' Width='100' Height='100'><State BGColour='0,0,0,0'/></style>"
              "<style Id='S' Width='100' Height='100'><State BGColour='0,0,255,255'/></style>",
              "<control3 Id='w' Style='W' Pos='230,160' " + cube + " Z='-300'/><control3 Id='s' Style='S' Pos='230,160' " +
                  cube + " SeperateWorldPlot='true'/>",
              " AutoPosChildren='false'");
    const std::vector<uint32_t> p = Frame();
    tMLBaseControl* w = screen->GetRoot()->GetChild();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->GetNext(), nullptr);
    ASSERT_EQ(w->GetLeftIn(nullptr), w->GetNext()->GetLeftIn(nullptr));
    ASSERT_EQ(w->GetTopIn(nullptr), w->GetNext()->GetTopIn(nullptr));
    ASSERT_EQ(w->GetLeftIn(nullptr), 270);
    ASSERT_EQ(w->GetTopIn(nullptr), 190);
    const uint32_t centre = At(p, 320, 240);
    EXPECT_NE(centre, kC3Blue);
    EXPECT_NE(centre, kC3Black);
    EXPECT_EQ(At(p, 272, 192), kC3Blue);
}

// An item the game put into its own sort bins before the menus draw stays
// there: the separate plot draws from sort bins of its own, so it neither
// draws nor drops the game's pending items.
struct tMLControl3PendingItem : tPXSortBinAPI {
    int renders = 0;
    void Render(void*, int32_t) override { ++renders; }
    void GetSecondaryKey(void*, int16_t* key) override { *key = 0; }
};

TEST_F(MLControl3Draw, ASeparatePlotLeavesTheGamesPendingSortItemsAlone)
{
    Open("0,0,255,255", true);
    tPXBinSort* game = PXBinSort_GetCurrent();
    ASSERT_GT(game->GetNumBins(), 0);
    tMLControl3PendingItem item;
    const int32_t before = game->GetItemCount();
    ASSERT_TRUE(PXBinSort_Add(0, &item, nullptr, 0, 0));
    const std::vector<uint32_t> p = Frame();
    EXPECT_NE(At(p, 90, 80), kC3Blue);  // the separate cube was drawn
    EXPECT_EQ(PXBinSort_GetCurrent(), game);
    EXPECT_EQ(item.renders, 0);
    EXPECT_EQ(game->GetItemCount(), before + 1);
    PXBinSort_Draw(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS);
    EXPECT_EQ(item.renders, 1);
}

// A pointer picks a control3 along the menu camera's ray through it, where
// its model shows: turned an eighth about the view axis, the cube fills its
// box, so wherever its lit face shows the pointer finds the control, and
// the corners of the rectangle, outside the turned cube, find nothing.
// (The box's sides, unlit under the light along the view, pick as well.)
TEST_F(MLControl3Draw, APointerPicksTheControlWhereItsTurnedModelShows)
{
    OpenPanel("<style Id='A' Width='100' Height='100' AcceptHighlight='true'><State BGColour='0,0,0,0'/></style>",
              "<control3 Id='a' Style='A' Models='" + scene.group + "/items/cube' Scale='200,0,200' Rotate='0,0,512'/>");
    const std::vector<uint32_t> p = Frame();
    tMLBaseControl* root = screen->GetRoot();
    tMLBaseControl* a = root->GetChild();
    ASSERT_NE(a, nullptr);
    int shown = 0, missed = 0;
    for (int y = 20; y < 140; y += 3)
        for (int x = 30; x < 150; x += 3)
            if (At(p, x, y) != kC3Black) {
                ++shown;
                missed += root->HandlePointerAt(x, y, 0) != a;
            }
    EXPECT_GT(shown, 500);
    EXPECT_EQ(missed, 0);
    // The rectangle (40, 30) to (140, 130): its corners.
    for (const auto& corner : {std::pair{42, 32}, std::pair{137, 32}, std::pair{42, 127}, std::pair{137, 127}}) {
        EXPECT_EQ(At(p, corner.first, corner.second), kC3Black);
        EXPECT_EQ(root->HandlePointerAt(corner.first, corner.second, 0), nullptr) << corner.first << "," << corner.second;
    }
}

// A control3 with "Node" draws its 2D and children on its node's plane: a
// blue child filling its top-left quarter turns with the node about the
// control's centre, and the pointer finds the child where it shows.
TEST_F(MLControl3Draw, ChildrenOfANodeFramedControlDrawAndPickOnTheTurnedPlane)
{
    OpenPanel("<style Id='O' Width='200' Height='200'><State BGColour='0,0,0,0'/></style>"
              "<style Id='B' Width='100' Height='100' AcceptHighlight='true'><State BGColour='0,0,255,255'/></style>",
              "<control3 Id='o' Style='O' Node='Anim' Rotate='0,0,512'><basectrl Id='b' Style='B'/></control3>");
    const std::vector<uint32_t> p = Frame();
    tMLBaseControl* b = screen->GetRoot()->GetChild()->GetChild();
    ASSERT_NE(b, nullptr);
    // The control covers (40, 30) to (240, 230), its centre (140, 130); the
    // child's centre, 70 units from it up and left, turns to straight up or
    // straight left.
    const bool up = At(p, 140, 62) == kC3Blue, left = At(p, 72, 130) == kC3Blue;
    EXPECT_NE(up, left);
    EXPECT_EQ(At(p, 45, 35), kC3Black);  // the unturned child's corner
    EXPECT_EQ(screen->GetRoot()->HandlePointerAt(up ? 140 : 72, up ? 62 : 130, 0), b);
    EXPECT_EQ(screen->GetRoot()->HandlePointerAt(45, 35, 0), nullptr);
}

// With "ScreenSpace" the same control draws its children in the menu
// camera's screen frame instead: they keep their canvas places however the
// node turns, and the pointer finds them there.
TEST_F(MLControl3Draw, ScreenSpaceChildrenKeepTheirCanvasPlaces)
{
    OpenPanel("<style Id='O' Width='200' Height='200'><State BGColour='0,0,0,0'/></style>"
              "<style Id='B' Width='100' Height='100' AcceptHighlight='true'><State BGColour='0,0,255,255'/></style>",
              "<control3 Id='o' Style='O' Node='Anim' ScreenSpace='true' Rotate='0,0,512'><basectrl Id='b' "
              "Style='B'/></control3>");
    const std::vector<uint32_t> p = Frame();
    tMLBaseControl* b = screen->GetRoot()->GetChild()->GetChild();
    ASSERT_NE(b, nullptr);
    for (const auto& at : {std::pair{42, 32}, std::pair{90, 80}, std::pair{137, 127}}) {
        EXPECT_EQ(At(p, at.first, at.second), kC3Blue) << at.first << "," << at.second;
        EXPECT_EQ(screen->GetRoot()->HandlePointerAt(at.first, at.second, 0), b);
    }
    EXPECT_EQ(At(p, 143, 80), kC3Black);
    EXPECT_EQ(At(p, 90, 133), kC3Black);
}

// A bound matrix places the models by itself (the node stands at the
// canvas' origin), and a bound origin byte aligns the control's 2D drawn on
// that node's plane: 0 puts its top-left corner there, 1 its centre, 2 its
// bottom-right corner (off the canvas).
TEST_F(MLControl3Draw, ABoundOriginAlignsTheNodeFramed2DOnTheBoundMatrix)
{
    PXAssetEx_RegisterTypes();
    auto* ds = new tPXAssetEx("c3place", PXAssetEx_GetType());
    ASSERT_TRUE(PXAssetPool_AddToGroup(ds, "//MenuLib/c3place"));
    ds->AddRef();
    tPXVars& vars = ds->Vars();
    ASSERT_TRUE(vars.Init(2, 128));
    tPXVars::tEntry* matrix = vars.DefineVar(0, tPXVars::kMatrix44, "mat", PXAsset_Code("matx"), 0, nullptr, 0);
    tPXVars::tEntry* origin = vars.DefineVar(1, tPXVars::kInt, "org", PXAsset_Code("orgn"), 0, nullptr, 0);
    ASSERT_TRUE(matrix && origin);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    vars.SetMatrix44(matrix, identity);
    struct Case {
        int32_t origin;
        bool at25, at75;  // blue at (25, 25) and at (75, 75)
    } cases[] = {{0x00, true, true}, {0x11, true, false}, {0x22, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.origin);
        vars.SetInt(origin->id, k.origin);
        OpenPanel("<style Id='B' Width='100' Height='100'><State BGColour='0,0,255,255'/></style>",
                  "<control3 Id='m' Style='B' Node='Anim' Matrix='//MenuLib/c3place/mat' "
                  "Origin='//MenuLib/c3place/org'/>");
        const std::vector<uint32_t> p = Frame();
        EXPECT_EQ(At(p, 25, 25) == kC3Blue, k.at25);
        EXPECT_EQ(At(p, 75, 75) == kC3Blue, k.at75);
        EXPECT_EQ(At(p, 125, 125), kC3Black);
        tMLMenuManager::Get()->Reset();
        screen->DropRef();
        screen = nullptr;
    }
    ds->Release();
}

// A render function draws a red block over the control's left half, on top
// of its 2D background, and is called with the control.
tMLBaseControl* g_mlControl3Rendered = nullptr;
bool MLControl3TestRender(tMLBaseControl* control, uint32_t)
{
    g_mlControl3Rendered = control;
    float x = 0.0f, y = 0.0f;
    MLControl_GetDrawOrigin(&x, &y);
    const float w = float(control->m_width) / 2, h = float(control->m_height);
    const tPX2DVertex quad[4] = {{x, y, 0xFFFF0000u}, {x + w, y, 0xFFFF0000u}, {x, y + h, 0xFFFF0000u},
                                 {x + w, y + h, 0xFFFF0000u}};
    PX2D_DrawPolygon(quad, 4, 1);
    return true;
}

TEST_F(MLControl3Draw, ARenderFunctionDrawsOverTheControlsBackground)
{
    MenuLib_BindRenderFunction("//MenuLib/C3TestRender", &MLControl3TestRender);
    g_mlControl3Rendered = nullptr;
    OpenPanel("<style Id='R' Width='100' Height='100'><State BGColour='0,0,255,255'/></style>",
              "<control3 Id='r' Style='R' RenderFn='//MenuLib/C3TestRender'/>");
    const std::vector<uint32_t> p = Frame();
    ASSERT_NE(g_mlControl3Rendered, nullptr);
    EXPECT_STREQ(g_mlControl3Rendered->GetName(), "r");
    EXPECT_EQ(At(p, 60, 80), 0xFFFF0000u);  // the left half: the function's red
    EXPECT_EQ(At(p, 120, 80), kC3Blue);     // the right half: the background
    EXPECT_EQ(At(p, 160, 80), kC3Black);    // beside the control
}

// The cube drawn with a texture red on its left half and green on its right
// through a 100 x 100 control: without UVs both halves show on its face; with
// UVs the control's copy of the material ("_tfrm") shows only the rectangle's
// half, the other half's UVs the other colour.
TEST_F(MLControl3Draw, UVsShowOnlyTheirRectangleOfTheModelsTexture)
{
    const std::string items = scene.group + "/items";
    PXAssetPool_EnterGroup(items.c_str());
    const std::vector<uint8_t> file = bitmap_test::File(
        {{"c3halves", bitmap_test::Argb(16, 16, [](int x, int) { return x < 8 ? 0xFFFF0000u : 0xFF00FF00u; })}});
    Doc("c3halves.ast", std::string(file.begin(), file.end()));
    ASSERT_TRUE(PXAssetPool_LoadFile("c3halves.ast", &textures, 0)) << PXAssetPool_GetLastError();
    PXAsset_FlushReadyQueue();
    tPXMaterial* material = PXMaterial_Get("c3textured");
    ASSERT_NE(material, nullptr);
    block.Add(material);
    static const int32_t kInputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_UV,
                                      kPXMaterial_StreamEnd};
    const char* const names[] = {"c3halves"};
    tPXMaterial::BeginCreate(material, 1);
    tPXMaterial::AddCreateEffect("//Orvane/Textured", 1, names, kInputs, nullptr);
    ASSERT_TRUE(tPXMaterial::EndCreate(material));
    for (int32_t m = 0; m < cube->GetMeshCount(0); ++m)
        cube->SetMeshMaterial(0, m, material);
    PXAssetPool_EnterGroup(scene.group.c_str());

    struct Case {
        const char* uvs;  // none: the model shared with its own material
        int redOrGreen;   // 0 both, else which one alone
    } cases[] = {{nullptr, 0}, {"0,0,0.5,1", 1}, {"0.5,0,1,1", 2}};
    int alone[3] = {};
    // Red and green pixels of the control's rectangle.
    const auto count = [](const std::vector<uint32_t>& p, int* red, int* green) {
        *red = *green = 0;
        for (int y = 30; y < 130; ++y)
            for (int x = 40; x < 140; ++x) {
                const int r = int((At(p, x, y) >> 16) & 0xFF), g = int((At(p, x, y) >> 8) & 0xFF);
                *red += r > 60 && r > 2 * g;
                *green += g > 60 && g > 2 * r;
            }
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.uvs ? k.uvs : "no UVs");
        OpenPanel("<style Id='I' Width='100' Height='100'><State BGColour='0,0,0,0'/></style>",
                  "<control3 Id='c' Style='I' Models='" + items + "/cube' Scale='400,0,400'" +
                      (k.uvs ? std::string(" ReplaceTexture='*none' UVs='") + k.uvs + "'" : std::string()) + "/>");
        int red = 0, green = 0;
        count(Frame(), &red, &green);
        EXPECT_STREQ(cube->GetMeshMaterial(0, 0)->GetName(), "c3textured");  // the source keeps its own
        if (k.redOrGreen == 0) {
            EXPECT_GT(red, 400);
            EXPECT_GT(green, 400);
        } else {
            EXPECT_GT(red + green, 40 * 40);
            EXPECT_TRUE(red == 0 || green == 0) << "red " << red << " green " << green;
            alone[k.redOrGreen] = red > 0 ? 1 : 2;
            // The mesh draws the control's own copy of the material.
            auto* c = dynamic_cast<tMLControl3*>(screen->GetRoot()->GetChild());
            ASSERT_TRUE(c && c->GetRecordedCount() == 1);
            EXPECT_STREQ(c->GetRecorded(0)->GetMeshMaterial(0, 0)->GetName(), "c3textured_tfrm");
            if (k.redOrGreen == 1) {
                // New UVs in force: the copy takes the rectangle without a reload.
                const int32_t loads = c->m_loads;
                const float other[4] = {0.5f, 0.0f, 1.0f, 1.0f};
                c->SetUVs(other);
                EXPECT_EQ(c->m_loads, loads);
                int red2 = 0, green2 = 0;
                count(Frame(), &red2, &green2);
                EXPECT_EQ(red2 > 0, green > 0) << "red " << red2 << " green " << green2;
                EXPECT_TRUE(red2 == 0 || green2 == 0) << "red " << red2 << " green " << green2;
            }
        }
        tMLMenuManager::Get()->Reset();
        screen->DropRef();
        screen = nullptr;
    }
    EXPECT_NE(alone[1], alone[2]);
}

}  // namespace
