// A model's panel in the developer menu on the headless screen: the model
// turning in the middle under the two debug lights above its statistics
// lines; and the lines' own forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MSLight.h"
#include "PCModel.h"
#include "PCModelDebug.h"
#include "PXAssetGroup.h"
#include "PXFont.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLight.h"
#include "PXModelDebug.h"
#include "PXModelDebugLights.h"
#include "PXScreen.h"

namespace {

using debug_page_test::kHeight;
using debug_page_test::kWidth;
using tPixels = std::vector<uint32_t>;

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

}  // namespace
