// A model's panel in the developer menu on the headless screen: the model
// turning in the middle under the two debug lights above its statistics
// lines; and the lines' own forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "MSLight.h"
#include "PCModel.h"
#include "PCModelDebug.h"
#include "PXAssetDebugList.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXDebugPanel.h"
#include "PXFont.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLight.h"
#include "PXModelDebug.h"
#include "PXModelDebugLights.h"
#include "PXScreen.h"
#include "PXSysServices.h"

namespace {

using debug_page_test::kHeight;
using debug_page_test::kWidth;
using tPixels = std::vector<uint32_t>;

// The pixels of a 32-bit .bmp as 0xAARRGGBB (rows in the file's order).
tPixels ReadBmp32(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return {};
    auto u32 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24; };
    const size_t offset = u32(10);
    const size_t count = size_t(kWidth) * kHeight;
    if (bytes.size() < offset + count * 4)
        return {};
    tPixels pixels(count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = u32(offset + i * 4);
    return pixels;
}

TEST(ModelPanelLines, CountsFlagsAndStreamsReadAsNamed)
{
    tPXModelDebugSummary s;
    s.lods = 2;
    s.counts.primitives = 4;
    s.counts.triangles = 30;
    s.counts.degenerates = 10;
    s.modelFlags = 0x41;
    s.userGroups = 0x5;
    static const int8_t kStreams[] = {0, 4, kPXModel_CodeEnd};
    s.instancedStreams = kStreams;
    s.maxInstances = 12;
    const std::vector<std::string> lines = PXModelDebug_ModelLines(s);
    for (const char* wanted : {"LODs:\t\t2", "Degenerate %:25.0", "Strip length:\t10.00",
                               "Model Flags:\t0x41\t(NOTSHADOWED, MULTIPLEINSTANCE)", "Shadow Flags:\t0x0",
                               "User groups:\t0,2,", "Max Instances:\t12", "Instanced Streams:\tPOSITION | COLOURMOD"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Skeleton:", 0) == 0; }),
              0)
        << "no skeleton line without a skeleton";
}

class ModelPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        m_screen = debug_page_test::OpenScreen(&error);
        if (!m_screen)
            GTEST_SKIP() << "no headless OpenGL context: " << error;
        ASSERT_TRUE(m_scene.Start("modelpanel"));
        ASSERT_TRUE(PXLight_LoadStandardLights());
        PXAssetPool_EnterGroup(m_scene.group.c_str());
        MSLight_SetAmbient(0xFF404040u);
    }
    void TearDown() override
    {
        if (!m_screen)
            return;
        m_block.ReleaseAll();
        PXLight_FreeStandardLights();
        PXAssetPool_DeleteGroup("//Orvane/Lights");
        m_scene.Stop();
        m_screen.reset();
    }
    static tPixels Frame(tPXModel* model)
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        model->DebugDump(32, 32);
        d->EndScene();
        return debug_page_test::tDebugPageScreen::Pixels();
    }
    static int Ink(const tPixels& p, int x0, int x1, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += debug_page_test::tDebugPageScreen::Lit(p, x, y);
        return n;
    }
    std::unique_ptr<debug_page_test::tDebugPageScreen> m_screen;
    tModelLightScene m_scene;
    tPXAssetBlock m_block;
};

TEST_F(ModelPanel, TheModelTurnsInTheMiddleUnderTheDebugLightsAboveItsLines)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/StockObjects_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    auto* model = static_cast<tPCModel*>(tPXModel::Find((m_scene.group + "/tee_object_01").c_str()));
    ASSERT_NE(model, nullptr);
    model->DropRef();

    const tPixels first = Frame(model);
    EXPECT_EQ(PXLight_GetActiveCount(), 0) << "the frame's flush lets the debug lights go";
    EXPECT_GT(Ink(first, kWidth / 2 - 40, kWidth / 2 + 40, kHeight / 2 - 40, kHeight / 2 + 40), 400)
        << "the model is drawn in the middle";
    const std::vector<std::string> lines = PXModelDebug_ModelLines(PCModelDebug_Summary(*model));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "LODs:\t\t" + std::to_string(model->GetLODCount()));
    const int step = int(PXFont_GetLineHeight(nullptr, true));
    EXPECT_GT(Ink(first, 32, 110, 32, 32 + step), 10) << lines[0];

    tPixels later;
    for (int i = 0; i < 30; ++i)
        later = Frame(model);
    int moved = 0;
    for (size_t i = 0; i < later.size(); ++i)
        moved += later[i] != first[i];
    EXPECT_GT(moved, 100) << "the model turns";
}

// The light page with "Light Number:" at 1: only the second light's items
// are visible and selectable, and moving past the last visible item wraps to
// the first.
TEST(ModelViewerPages, TheLightNumberPicksTheItemsShownAndTheCursorWraps)
{
    PXModelDebug_LoadLights(nullptr);
    tPXDebugPanel& page = PXModelDebug_LightPage();
    PXModelDebug_LightValues.number = 1;
    std::vector<int32_t> visible;
    for (int32_t i = 0; i < page.count; ++i)
        if (page.IsVisible(i))
            visible.push_back(i);
    ASSERT_EQ(visible.size(), 4u + 10u + 1u) << "ambient, number, one light's ten, back";
    for (int32_t i : visible) {
        if (page.items[i].conditionVariable) {
            EXPECT_EQ(page.items[i].conditionValue, 1) << page.items[i].label;
        }
    }
    page.current = visible.back();
    page.MoveNext();
    EXPECT_EQ(page.current, visible.front()) << "past the last visible item: the first";
    page.MovePrevious();
    EXPECT_EQ(page.current, visible.back());
    page.current = 3;  // "Light Number:" wraps
    EXPECT_STREQ(page.items[3].label, "Light Number:");
    page.Step(1);
    EXPECT_EQ(PXModelDebug_LightValues.number, 0);
    page.current = 4;  // the first light's type, visible again
    ASSERT_TRUE(page.IsVisible(4));
    page.current = 5;  // "Light R:" stops at its end
    PXModelDebug_LightValues.light[0].r = 999;
    page.Step(1);
    EXPECT_EQ(PXModelDebug_LightValues.light[0].r, 999);
    EXPECT_EQ(page.ValueText(5), "10.00000") << "999 x 10 / 999";
    PXModelDebug_LightValues = tPXModelDebugLights();
}

// "Display Model" runs the viewer on the keys of the first input user: its
// bounding box overlay shows, Escape-like back closes it and it answers 2.
// The values stand 16 past the widest label shown, measured in the default
// font (the labels' widths are kept from frame to frame): hiding the long
// label and switching to the block font move them.
TEST(ModelViewerPages, TheValuesStandPastTheWidestLabelShownInTheCurrentFont)
{
    std::string error;
    auto screen = debug_page_test::OpenScreen(&error);
    if (!screen)
        GTEST_SKIP() << "no headless OpenGL context: " << error;
    int32_t a = 0, b = 0, shown = 1;
    tPXDebugPanel panel;
    panel.AddChoiceItem("A:", &a, true);
    panel.AddChoice("X");
    panel.SetCondition(&shown, 1);
    panel.AddChoiceItem("A much longer label:", &b, true);
    panel.AddChoice("Y");
    const float step = PXFont_GetLineHeight(nullptr, true);
    // The right end of the first row's ink (the value), after a frame that
    // measured the labels.
    auto valueEnd = [&] {
        panel.Draw(false);
        PX2D_Flush();
        PX2D_Clear(0xFF000000u, 1);
        panel.Draw(false);
        const std::vector<uint32_t> p = debug_page_test::tDebugPageScreen::Pixels();
        int right = -1;
        for (int y = 32; y < 32 + int(step); ++y)
            for (int x = 0; x < debug_page_test::kWidth; ++x)
                if (debug_page_test::tDebugPageScreen::Lit(p, x, y))
                    right = std::max(right, x);
        return right;
    };
    struct tCase {
        const char* name;
        int32_t shown;
        bool blockFont;
        const char* widest;
    } cases[] = {{"both shown", 1, false, "A much longer label:"},
                 {"long label hidden", 0, false, "A:"},
                 {"block font", 1, true, "A much longer label:"},
                 {"data font again", 1, false, "A much longer label:"}};
    for (const tCase& c : cases) {
        shown = c.shown;
        PXFontPlot_SetDefaultFont(c.blockFont ? nullptr : screen->Font());
        const float column = 32.0f + PXFont_GetTextWidth(nullptr, c.widest, nullptr) + 16.0f;
        const int end = valueEnd();
        EXPECT_GE(end, int(column)) << c.name;
        EXPECT_LE(end, int(column + PXFont_GetTextWidth(nullptr, "X", nullptr)) + 1) << c.name;
    }
    PXFontPlot_SetDefaultFont(screen->Font());
}

TEST_F(ModelPanel, DisplayModelRunsTheViewerUntilItsPanelCloses)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/StockObjects_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    auto* model = static_cast<tPCModel*>(tPXModel::Find((m_scene.group + "/tee_object_01").c_str()));
    ASSERT_NE(model, nullptr);
    model->DropRef();
    tPXAssetDebugList menu;
    model->DebugMenu(&menu);
    ASSERT_EQ(menu.Count(), 1);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(menu.First(), 0), "Display Model");

    struct tScript {
        int frame = 0;
        std::string shot = ::testing::TempDir() + "model_viewer.bmp";
        tPXInputState state;
    } script;
    std::remove(script.shot.c_str());
    auto drive = [](void* user) -> const tPXInputState* {
        auto* s = static_cast<tScript*>(user);
        const int f = s->frame++;
        if (f == 3)
            PXScreen_RequestScreenshot(s->shot.c_str());
        s->state = tPXInputState{};
        s->state.buttons = f == 6 ? 0x800000u : 0u;
        return f > 40 ? nullptr : &s->state;
    };
    MSLight_SetAmbient(0xFF102030u);
    PXAssetDebugList_SetViewInput(drive, &script);
    const int result = menu.First()->action(menu.First()->userData);
    PXAssetDebugList_SetViewInput(nullptr, nullptr);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(script.frame, 7) << "the back button closes the viewer";
    const tPixels seen = ReadBmp32(script.shot);
    ASSERT_EQ(seen.size(), size_t(kWidth) * kHeight);
    int box = 0;
    for (uint32_t p : seen)
        box += (p & 0xFFFFFFu) == (kPXModelDebug_BoxColour & 0xFFFFFFu);
    EXPECT_GT(box, 50) << "the bounding box overlay is drawn in its colour";
    EXPECT_EQ(PXLight_GetActiveCount(), 0);
    EXPECT_EQ(MSLight_GetAmbient(), 0xFF102030u) << "the game's ambient colour is put back";
}

// Runs "Display Model" on the stock tee with `buttons` pushed frame by frame
// (0 past the end; the viewer is closed at frame `closeAt`), asking for a
// screenshot at frame `shotAt` into `shot`.
struct tViewerScript {
    std::vector<uint32_t> buttons;
    int shotAt = -1;
    std::string shot;
    int frame = 0;
    tPXInputState state;
};

int RunViewer(tPXModel* model, tViewerScript* script)
{
    auto drive = [](void* user) -> const tPXInputState* {
        auto* s = static_cast<tViewerScript*>(user);
        const int f = s->frame++;
        if (f == s->shotAt)
            PXScreen_RequestScreenshot(s->shot.c_str());
        s->state = tPXInputState{};
        s->state.buttons = size_t(f) < s->buttons.size() ? s->buttons[size_t(f)] : 0u;
        return f > 80 ? nullptr : &s->state;
    };
    PXAssetDebugList_SetViewInput(drive, script);
    const int result = PXModelDebug_Viewer(model);
    PXAssetDebugList_SetViewInput(nullptr, nullptr);
    return result;
}

int CountColour(const tPixels& p, uint32_t colour)
{
    return int(std::count_if(p.begin(), p.end(), [&](uint32_t c) { return (c & 0xFFFFFFu) == (colour & 0xFFFFFFu); }));
}

// One frame of the viewer on `model` under `options` (its panel shown
// unless in screenshot mode), on a cleared screen: the frame the viewer
// draws after `frames - 1` earlier ones.
tPixels ViewerFrame(tPCModel& model, const tPXModelViewerOptions& options, int frames = 2)
{
    PXModelDebug_ViewerOptions = options;
    PXModelDebug_LoadLights(&model);
    PXBinSort_InitCurrent(PXBinSort_GetNumBins(), 256, 2048);
    tPXModelDebugCamera previous;
    PXModelDebug_LookAt(pvector(0.0f, -1.0f, 0.0f), pvector(0.0f, 0.0f, 0.0f), &previous);
    tPixels pixels;
    {
        tPCModelViewer viewer(model);
        plat::d3d::Device* d = PXScreen_GetDevice();
        for (int f = 0; f < frames; ++f) {
            d->BeginScene();
            d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            viewer.Frame();
            PX2D_Flush();
            d->EndScene();
        }
        pixels = debug_page_test::tDebugPageScreen::Pixels();
    }
    PXLight_ClearActive();
    PXModelDebug_RestoreCamera(previous);
    PXBinSort_ReleaseCurrent();
    PXModelDebug_ViewerOptions = tPXModelViewerOptions{};
    return pixels;
}

int LitCount(const tPixels& p)
{
    return int(std::count_if(p.begin(), p.end(), [](uint32_t c) { return (c & 0xFFFFFFu) != 0; }));
}

int Differing(const tPixels& a, const tPixels& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// The model alone, as screenshot mode shows it (no panel, no overlays).
tPXModelViewerOptions ModelAlone()
{
    tPXModelViewerOptions o;
    o.panelState = 1;
    o.screenshotMode = 1;
    return o;
}

tPCModel* FindModel(const std::string& group, const char* name)
{
    auto* model = static_cast<tPCModel*>(tPXModel::Find((group + "/" + name).c_str()));
    if (model)
        model->DropRef();
    return model;
}

// "Display all" draws the other models of the viewed one's group too (the
// stock objects stand about the origin with the tee: the ball, the marker
// and the shot shaper's arrows, a metre long).
TEST_F(ModelPanel, DisplayAllDrawsTheOtherModelsOfTheGroup)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/StockObjects_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    tPCModel* tee = FindModel(m_scene.group, "tee_object_01");
    ASSERT_NE(tee, nullptr);
    const tPixels alone = ViewerFrame(*tee, ModelAlone());
    tPXModelViewerOptions all = ModelAlone();
    all.displayAll = 1;
    const tPixels together = ViewerFrame(*tee, all);
    EXPECT_GT(Ink(alone, kWidth / 2 - 40, kWidth / 2 + 40, kHeight / 2 - 40, kHeight / 2 + 40), 400);
    EXPECT_GT(LitCount(together), LitCount(alone) + 2000) << "the group's other models are drawn";
}

// "Mesh bounds:" boxes each mesh of the shown level in its own colour; the
// flagstick's level holds the pole and the flag.
TEST_F(ModelPanel, MeshBoundsBoxEachMeshOfTheShownLevel)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/Flagstick_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    tPCModel* flag = FindModel(m_scene.group, "flagstick");
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(flag->GetLOD(0), nullptr);
    ASSERT_GT(flag->GetLOD(0)->meshCount, 1);
    tPXModelViewerOptions o;
    o.panelState = 1;
    o.boundingBox = 0;
    const tPixels off = ViewerFrame(*flag, o);
    o.meshBounds = 1;
    const tPixels on = ViewerFrame(*flag, o);
    EXPECT_EQ(CountColour(off, kPXModelDebug_MeshBoundsColour), 0);
    EXPECT_GT(CountColour(on, kPXModelDebug_MeshBoundsColour), 200);
    o.screenshotMode = 1;
    EXPECT_EQ(CountColour(ViewerFrame(*flag, o), kPXModelDebug_MeshBoundsColour), 0) << "no overlays in screenshot mode";
}

// "Fixed LOD:" draws the level the panel chose, whatever the distance: the
// ball's coarsest level has another outline than the finest, which the
// viewer's close camera picks by itself.
TEST_F(ModelPanel, AFixedLevelIsDrawnWhateverTheDistance)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/StockObjects_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    tPCModel* ball = FindModel(m_scene.group, "golfball");
    ASSERT_NE(ball, nullptr);
    ASSERT_EQ(ball->GetLODCount(), 3);
    const tPixels chosen = ViewerFrame(*ball, ModelAlone());
    tPXModelViewerOptions fixed = ModelAlone();
    fixed.fixedLOD = 1;
    fixed.lod = 0;
    const tPixels finest = ViewerFrame(*ball, fixed);
    fixed.lod = 2;
    const tPixels coarsest = ViewerFrame(*ball, fixed);
    EXPECT_GT(Ink(finest, kWidth / 2 - 40, kWidth / 2 + 40, kHeight / 2 - 40, kHeight / 2 + 40), 400);
    EXPECT_EQ(Differing(chosen, finest), 0) << "close up the ball picks its finest level";
    EXPECT_GT(Differing(finest, coarsest), 200) << "the coarsest level's outline";
}

// "Light 1" and "Light 2" look from each debug light at the origin: the tee
// stands in the middle, seen from another side and height in each.
TEST_F(ModelPanel, TheLightViewsLookFromEachDebugLight)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/StockObjects_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    tPCModel* tee = FindModel(m_scene.group, "tee_object_01");
    ASSERT_NE(tee, nullptr);
    tPixels views[3];
    for (int mode : {0, 2, 3}) {
        tPXModelViewerOptions o = ModelAlone();
        o.cameraMode = mode;
        views[mode ? mode - 1 : 0] = ViewerFrame(*tee, o);
    }
    const tPixels& orbit = views[0];  // "MAX", as placed
    for (int light = 1; light <= 2; ++light) {
        EXPECT_GT(Ink(views[light], kWidth / 2 - 60, kWidth / 2 + 60, kHeight / 2 - 60, kHeight / 2 + 60), 20)
            << "light " << light;
        EXPECT_GT(Differing(views[light], orbit), 100) << "light " << light;
    }
    EXPECT_GT(Differing(views[1], views[2]), 100) << "each light's own place";
}

// The morph items drive the demo square's targets: delta morphs by weight
// (one bar a target, the current one brighter), key frames by position (one
// bar); the model changes shape with the value, and its morph state is put
// back when the viewer goes.
TEST_F(ModelPanel, TheMorphValueShapesTheModelAndFillsItsBar)
{
    struct tCase {
        const char* file;
        const char* name;
        bool keyFrames;
    };
    for (const tCase& c : {tCase{"Models/Morph_models.ast", "morph", false},
                           tCase{"Models/MorphFrames_models.ast", "morph_frames", true}}) {
        SCOPED_TRACE(c.name);
        tPXAssetBlock block;
        ASSERT_TRUE(PXAssetPool_LoadFile(c.file, &block, 0));
        PXAsset_FlushReadyQueue();
        tPCModel* model = FindModel(m_scene.group, c.name);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->GetMorphMode(), c.keyFrames ? 2 : 1);
        const int32_t targets = model->GetMorphTargetCount();
        ASSERT_GE(targets, 2);
        PXModelDebug_ViewerOptions = tPXModelViewerOptions{};
        PXModelDebug_LoadLights(model, targets);
        PXBinSort_InitCurrent(PXBinSort_GetNumBins(), 256, 2048);
        tPXModelDebugCamera previous;
        PXModelDebug_LookAt(pvector(0.0f, -1.0f, 0.0f), pvector(0.0f, 0.0f, 0.0f), &previous);
        tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
        o.panelState = 1;
        o.morphMode = 1;
        auto frame = [&](tPCModelViewer& viewer, int32_t target, int32_t value, bool shot) {
            o.morphTarget = target;
            o.morphValue = value;
            o.screenshotMode = shot;
            plat::d3d::Device* d = PXScreen_GetDevice();
            d->BeginScene();
            d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            viewer.Frame();
            PX2D_Flush();
            d->EndScene();
            return debug_page_test::tDebugPageScreen::Pixels();
        };
        {
            tPCModelViewer viewer(*model);
            const tPixels rest = frame(viewer, 0, 0, true);
            const tPixels full = frame(viewer, 0, 255, true);
            EXPECT_GT(Differing(rest, full), 300) << "the model takes the first target's shape";
            const tPixels panel = frame(viewer, 1, 128, false);
            const int current = CountColour(panel, kPXModelDebug_MorphCurrentColour);
            if (c.keyFrames) {
                EXPECT_GT(current, 200) << "the position's bar";
            } else {
                // The first target's weight stays at 1 (a full bar in the
                // plain colour), the second's is half (in the bright one).
                const int other = CountColour(panel, kPXModelDebug_MorphColour);
                EXPECT_GT(other, 400);
                EXPECT_GT(current, 150);
                EXPECT_LT(current, other);
            }
        }
        if (!c.keyFrames) {
            ASSERT_NE(model->GetMorphWeights(), nullptr);
            EXPECT_EQ(model->GetMorphWeights()[0], 0.0f) << "the weights are put back";
        } else {
            EXPECT_EQ(model->GetMorph()->frameA, 0);
            EXPECT_EQ(model->GetMorph()->fraction, 0.0f) << "the key-frame position is put back";
        }
        PXLight_ClearActive();
        PXModelDebug_RestoreCamera(previous);
        PXBinSort_ReleaseCurrent();
        PXModelDebug_ViewerOptions = tPXModelViewerOptions{};
        block.ReleaseAll();
    }
}

// "Auto" runs the value up by the speed to 255 and down again, then starts
// the next target (wrapping); "Manual" moves it with the stick and steps the
// target once a push past half way.
TEST(ModelViewerMorphs, AutoRunsEachTargetUpAndDownAndTheStickStepsManually)
{
    tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
    o = tPXModelViewerOptions{};
    o.morphSpeed = 100;
    const int32_t expected[][2] = {{0, 100}, {0, 200}, {0, 255}, {0, 155}, {0, 55}, {1, 0}, {1, 100}};
    for (const auto& e : expected) {
        PXModelDebug_MorphStep(2, 0.0f);
        EXPECT_EQ(o.morphTarget, e[0]);
        EXPECT_EQ(o.morphValue, e[1]);
    }
    for (int i = 0; i < 5; ++i)
        PXModelDebug_MorphStep(2, 0.0f);
    EXPECT_EQ(o.morphTarget, 0) << "past the last target the first comes again";

    o = tPXModelViewerOptions{};
    o.morphMode = 1;
    o.morphValue = 100;
    PXModelDebug_MorphStep(3, 0.4f);
    EXPECT_EQ(o.morphValue, 104);
    PXModelDebug_MorphStep(3, -0.9f);
    PXModelDebug_MorphStep(3, -0.9f);
    EXPECT_EQ(o.morphTarget, 2) << "one step a push, wrapping below the first";
    PXModelDebug_MorphStep(3, 0.0f);
    PXModelDebug_MorphStep(3, 0.9f);
    EXPECT_EQ(o.morphTarget, 0);
    EXPECT_EQ(o.morphValue, 104);

    int16_t a = -1, b = -1;
    float fraction = -1.0f;
    PXModelDebug_MorphFrame(3, 128, &a, &b, &fraction);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    PXModelDebug_MorphFrame(3, 255, &a, &b, &fraction);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2) << "the last frame blends with itself";
    o = tPXModelViewerOptions{};
}

// The pivot's three axes and the bounding sphere's circles in their colours;
// the box is off.
TEST_F(ModelPanel, TheViewerDrawsThePivotAndTheSphereWhenTheyAreOn)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/StockObjects_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    auto* model = static_cast<tPCModel*>(tPXModel::Find((m_scene.group + "/tee_object_01").c_str()));
    ASSERT_NE(model, nullptr);
    model->DropRef();
    tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
    o = tPXModelViewerOptions{};
    o.pivot = 1;
    o.boundingSphere = 1;
    o.boundingBox = 0;
    tViewerScript script;
    script.buttons = {0, 0, 0, 0, 0, 0x800000u};
    script.shotAt = 3;
    script.shot = ::testing::TempDir() + "model_viewer_pivot" + std::to_string(getpid()) + ".bmp";
    std::remove(script.shot.c_str());
    EXPECT_EQ(RunViewer(model, &script), 2);
    o = tPXModelViewerOptions{};
    const tPixels seen = ReadBmp32(script.shot);
    ASSERT_EQ(seen.size(), size_t(kWidth) * kHeight);
    for (uint32_t colour : kPXModelDebug_PivotColours)
        EXPECT_GT(CountColour(seen, colour), 10) << std::hex << colour;
    EXPECT_GT(CountColour(seen, kPXModelDebug_SphereColour), 100);
    EXPECT_EQ(CountColour(seen, kPXModelDebug_BoxColour), 0) << "the box is off";
    std::remove(script.shot.c_str());
}

// Screenshot mode, chosen from the panel: the panel and the overlays go, the
// choose key writes the frame into the screenshots folder, back leaves the
// mode and then the panel.
TEST_F(ModelPanel, ScreenshotModeHidesThePanelAndWritesIntoTheScreenshotsFolder)
{
    ASSERT_TRUE(PXAssetPool_LoadFile("Models/StockObjects_models.ast", &m_block, 0));
    PXAsset_FlushReadyQueue();
    auto* model = static_cast<tPCModel*>(tPXModel::Find((m_scene.group + "/tee_object_01").c_str()));
    ASSERT_NE(model, nullptr);
    model->DropRef();
    const std::string home = ::testing::TempDir() + "viewer_home" + std::to_string(getpid());
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "/wrenfield");
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    ASSERT_GT(PXSys_FindUserDataFolder(), 0);

    PXModelDebug_ViewerOptions = tPXModelViewerOptions{};
    tViewerScript script;
    // (A key held as the viewer opens waits for its release.) Focus, up to
    // the last item ("Screenshot"), choose it; a shot; back out of the mode,
    // out of the panel, and close.
    script.buttons = {0x400000u, 0, 0x400000u, 0, 0x4u, 0, 0x400000u, 0, 0, 0x400000u, 0, 0x800000u, 0, 0x800000u, 0,
                      0x800000u};
    script.shotAt = 5;
    script.shot = ::testing::TempDir() + "model_viewer_panel" + std::to_string(getpid()) + ".bmp";
    std::remove(script.shot.c_str());
    const int result = RunViewer(model, &script);
    const std::string written = PXScreen_LastScreenshotPath();
    const std::string folder = PXSys_GetUserDataFolder();
    if (oldHome)
        setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    PXSys_FindUserDataFolder();
    EXPECT_EQ(result, 2);
    EXPECT_EQ(script.frame, 16) << "back left the mode, then the panel, then closed the viewer";
    EXPECT_EQ(PXModelDebug_ViewerOptions.screenshotMode, 0);

    ASSERT_EQ(written.rfind(home + "/wrenfield/screenshots/shot", 0), 0u) << written;
    const tPixels shot = ReadBmp32(written);
    const tPixels panel = ReadBmp32(script.shot);
    ASSERT_EQ(shot.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(panel.size(), shot.size());
    // The .bmp rows run bottom-up: the panel's corner is at the end.
    auto ink = [](const tPixels& p) {
        int n = 0;
        for (int y = kHeight - 140; y < kHeight - 24; ++y)
            for (int x = 24; x < 220; ++x)
                n += (p[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu) != 0;
        return n;
    };
    EXPECT_GT(ink(panel), 200) << "the focused panel before the mode";
    EXPECT_EQ(ink(shot), 0) << "no panel in screenshot mode";
    EXPECT_GT(CountColour(panel, kPXModelDebug_BoxColour), 50);
    EXPECT_EQ(CountColour(shot, kPXModelDebug_BoxColour), 0) << "no overlays in screenshot mode";
    EXPECT_GT(Ink(shot, kWidth / 2 - 40, kWidth / 2 + 40, kHeight / 2 - 40, kHeight / 2 + 40), 400)
        << "the model is still drawn";
    std::filesystem::remove_all(home);
    std::remove(script.shot.c_str());
    PXModelDebug_ViewerOptions = tPXModelViewerOptions{};
}

}  // namespace
