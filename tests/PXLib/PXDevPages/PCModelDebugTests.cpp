// The PC mesh's debug views on the headless screen: the mesh view draws the
// mesh alone in the middle of the screen, turning from call to call, then
// its lines, and fills the debug statistics; the effect viewer shows the
// generated text of the selected pass, steps through effects, passes and
// pass kinds with the first input user's buttons, and ends on the leave
// button, run from the mesh's debug menu with keys pushed frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MSLight.h"
#include "MSScreen.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCModelDebug.h"
#include "PCModelMesh.h"
#include "PX2D.h"
#include "PXAssetDebugList.h"
#include "PXAssetGroup.h"
#include "PXCallBack.h"
#include "PXDebugDraw.h"
#include "PXFont.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"
#include "PXLib/PXInput/InputTestSupport.h"
#include "PXLight.h"
#include "PXScreen.h"
#include "PXSkeleton.h"
#include "PXLib/PXModel/ModelLightScene.h"

namespace {

using debug_page_test::kHeight;
using debug_page_test::kWidth;
using tPixels = std::vector<uint32_t>;

class PCModelDebugView : public input_test::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        std::string error;
        m_screen = debug_page_test::OpenScreen(&error);
        if (!m_screen)
            GTEST_SKIP() << "no headless OpenGL context: " << error;
        ASSERT_TRUE(m_scene.Start("pcdebug"));
        // From the viewer's side (+y).
        m_light->SetDirection(0, 1, 0.3f);
        m_light->AddActive();
        Manager();
    }
    void TearDown() override
    {
        if (m_screen) {
            m_block.ReleaseAll();
            m_scene.Stop();
            m_screen.reset();
        }
        InputFixture::TearDown();
    }

    // The first mesh of the model's first LOD.
    tPCModel::tMesh* LoadMesh(const char* file, const char* name)
    {
        PXAssetPool_EnterGroup(m_group.c_str());
        if (!PXAssetPool_LoadFile(file, &m_block, 0))
            return nullptr;
        PXAsset_FlushReadyQueue();
        tPXModel* m = tPXModel::Find((m_group + "/" + name).c_str());
        if (!m)
            return nullptr;
        m->DropRef();
        tPXModel::tLOD* lod = m->GetType() == tPCModel::Type() ? m->GetLOD(0) : nullptr;
        return lod && lod->meshCount > 0 ? static_cast<tPCModel::tMesh*>(lod->meshes[0]) : nullptr;
    }

    // One frame: cleared, then what `draw` puts on it, read back.
    template <class F>
    static tPixels Frame(F draw)
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        draw();
        d->EndScene();
        return debug_page_test::tDebugPageScreen::Pixels();
    }
    static bool Lit(const tPixels& p, int x, int y) { return debug_page_test::tDebugPageScreen::Lit(p, x, y); }
    // Lit pixels in [x0, x1) x [y0, y1).
    static int Ink(const tPixels& p, int x0, int x1, int y0, int y1)
    {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x)
                n += Lit(p, x, y);
        return n;
    }

    std::unique_ptr<debug_page_test::tDebugPageScreen> m_screen;
    tModelLightScene m_scene;
    std::string& m_group = m_scene.group;
    tPXLight*& m_light = m_scene.light;
    tPXAssetBlock m_block;
};

// The mesh view of a rigid prop and of the skinned golfer: the pixels where
// the mesh view's frame differs from its lines alone are the mesh, centred
// on the screen; they move from one call to the next as the mesh turns; each
// line is printed one line height apart from (32, 32); the statistics get the
// mesh's counts. The model's own matrices are as they were afterwards.
TEST_F(PCModelDebugView, MeshViewDrawsTheMeshTurningInTheMiddleThenItsLines)
{
    struct Case {
        const char* file;
        const char* model;
    } cases[] = {{"Models/StockObjects_models.ast", "tee_object_01"}, {"Models/Golfer_models.ast", "golfer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        tPCModel::tMesh* mesh = LoadMesh(c.file, c.model);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->model, nullptr);
        tPCModel* model = mesh->model;
        const std::vector<msmatrix> nodes(model->GetNodeMatrices(), model->GetNodeMatrices() + model->GetPaletteCount());

        const tPXModelMeshCounts counts = PCModelDebug_MeshCounts(*mesh);
        ASSERT_GT(counts.triangles, 0);
        const int32_t lod = model->GetLODCount() > 1 ? PXModelDebug_FindLOD(*model, mesh) : -1;
        const std::vector<std::string> lines =
            PXModelDebug_MeshLines(mesh->material ? mesh->material->GetName() : "", mesh->sortBias, mesh->box, counts,
                                   lod, nullptr);
        const tPixels text = Frame([&] { PXModelDebug_PrintLines(lines, 32.0f, 32.0f); });

        PXDebug_GetStats() = tPXDebugStats();
        const tPXModelDebugAt at{32.0f, 32.0f};
        const tPixels first = Frame([&] { mesh->DebugDraw(&at); });
        const tPXDebugStats& s = PXDebug_GetStats();
        EXPECT_EQ(s.primitives, counts.primitives);
        EXPECT_EQ(s.triangles, counts.triangles);
        EXPECT_EQ(s.renderTriangles, counts.renderTriangles);
        EXPECT_EQ(s.degenerates, counts.degenerates);
        for (size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(std::memcmp(&nodes[i], model->GetNodeMatrix(int32_t(i)), sizeof(msmatrix)), 0) << "node " << i;

        // The mesh: where the frame differs from the lines alone.
        long sumX = 0, sumY = 0, n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (first[size_t(y) * kWidth + size_t(x)] != text[size_t(y) * kWidth + size_t(x)]) {
                    sumX += x;
                    sumY += y;
                    ++n;
                }
        ASSERT_GT(n, 400) << "the mesh is not drawn";
        EXPECT_NEAR(double(sumX) / double(n), kWidth / 2.0, 60.0);
        EXPECT_NEAR(double(sumY) / double(n), kHeight / 2.0, 60.0);

        // Every line's label is on the screen, one line height apart, and
        // nothing below the last (left of the mesh).
        const int step = int(PXFont_GetLineHeight(nullptr, true));
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_GT(Ink(first, 32, 110, 32 + int(i) * step, 32 + int(i + 1) * step), 10) << lines[i];
        EXPECT_EQ(Ink(first, 0, 110, 32 + int(lines.size()) * step, kHeight), 0);

        // Turned: a few calls later the mesh covers other pixels.
        tPixels later;
        for (int i = 0; i < 40; ++i)
            later = Frame([&] { mesh->DebugDraw(&at); });
        int moved = 0;
        for (size_t i = 0; i < later.size(); ++i)
            moved += later[i] != first[i];
        EXPECT_GT(moved, 100) << "the mesh does not turn";
    }
}

// A shadow model's mesh view prints its lines but draws no mesh.
TEST_F(PCModelDebugView, ShadowModelMeshViewDrawsOnlyItsLines)
{
    tPCModel::tMesh* mesh = LoadMesh("Models/StockObjects_models.ast", "tee_object_01");
    ASSERT_NE(mesh, nullptr);
    tPCModel* model = mesh->model;
    model->AddRenderFlags(tPCModel::kRenderShadow);
    const tPXModelDebugAt at{32.0f, 32.0f};
    const tPixels p = Frame([&] { mesh->DebugDraw(&at); });
    model->ClearRenderFlags(tPCModel::kRenderShadow);
    EXPECT_GT(Ink(p, 32, 110, 32, 48), 10);
    EXPECT_EQ(Ink(p, 260, 380, 180, 300), 0) << "a shadow model's mesh is drawn";
}

// The effect viewer on the tee's mesh: the generated text of each pass, the
// buttons stepping effect, pass, scroll and kind on their press only, the
// leave button ending it; and its header and text on the screen.
TEST_F(PCModelDebugView, EffectViewerStepsThroughTheGeneratedPasses)
{
    tPCModel::tMesh* mesh = LoadMesh("Models/StockObjects_models.ast", "tee_object_01");
    ASSERT_NE(mesh, nullptr);
    using V = tPCEffectViewer;
    std::vector<int32_t> kinds;
    for (int32_t k = 0; k < tPCModel::tMesh::kPassKinds; ++k)
        if (mesh->GetRenderPasses(k))
            kinds.push_back(k);
    ASSERT_FALSE(kinds.empty());
    auto textOf = [&](int32_t kind, int32_t effect, int32_t pass) {
        const tPCModel::tMesh::tRenderPass* p = mesh->GetRenderPasses(kind);
        for (int32_t i = 0; i < effect; ++i)
            p = p->next;
        return tMShader::GetCompiler()->GetPreludeText(nullptr, nullptr, p->shaders[pass]->Key());
    };
    auto joined = [](const V& v) {
        std::string s;
        for (const std::string& l : v.GetLines())
            s += l + "\n";
        return s;
    };

    V v(mesh);
    EXPECT_EQ(v.GetKind(), kinds[0]);
    EXPECT_EQ(v.GetHeader(), "Effect:00        Pass:00");
    ASSERT_GT(v.GetLines().size(), 3u);
    EXPECT_EQ(joined(v), textOf(kinds[0], 0, 0) + (textOf(kinds[0], 0, 0).back() == '\n' ? "" : "\n"));

    // The leave button held as the viewer opens does nothing until let go.
    EXPECT_TRUE(v.Step(V::kLeave | V::kScrollDown));
    EXPECT_EQ(v.GetScroll(), 0);
    EXPECT_TRUE(v.Step(0));
    // Scrolling by lines, held buttons acting once.
    EXPECT_TRUE(v.Step(V::kScrollDown));
    EXPECT_TRUE(v.Step(V::kScrollDown));
    EXPECT_TRUE(v.Step(0));
    EXPECT_TRUE(v.Step(V::kScrollDown));
    EXPECT_EQ(v.GetScroll(), 2);
    EXPECT_TRUE(v.Step(V::kScrollUp));
    EXPECT_EQ(v.GetScroll(), 1);

    // Passes and effects wrap within the kind; a step goes back to the top.
    const tPCModel::tMesh::tRenderPass* first = mesh->GetRenderPasses(kinds[0]);
    int32_t effects = 0;
    for (const auto* p = first; p; p = p->next)
        ++effects;
    EXPECT_TRUE(v.Step(V::kNextPass));
    EXPECT_EQ(v.GetPass(), first->shaderCount > 1 ? 1 : 0);
    EXPECT_EQ(v.GetScroll(), 0);
    EXPECT_EQ(joined(v).substr(0, 40), textOf(kinds[0], 0, v.GetPass()).substr(0, 40));
    EXPECT_TRUE(v.Step(V::kPreviousPass));
    EXPECT_EQ(v.GetPass(), 0);
    EXPECT_TRUE(v.Step(V::kPreviousEffect));
    EXPECT_EQ(v.GetEffect(), effects - 1);
    EXPECT_EQ(v.GetPass(), 0);
    EXPECT_TRUE(v.Step(V::kNextEffect));
    EXPECT_EQ(v.GetEffect(), 0);

    // The next kind with a pass list, round to the first again.
    for (size_t i = 1; i <= kinds.size(); ++i) {
        EXPECT_TRUE(v.Step(V::kNextKind));
        EXPECT_TRUE(v.Step(0));
        EXPECT_EQ(v.GetKind(), kinds[i % kinds.size()]);
        EXPECT_EQ(v.GetEffect(), 0);
    }

    // On the screen: the header centred about x 320 at y 272, the text from
    // (384, 304) down.
    const tPixels p = Frame([&] { v.Draw(); });
    int left = kWidth, right = -1;
    for (int y = 272; y < 288; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (Lit(p, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0) << "no header";
    EXPECT_NEAR((left + right) / 2.0, 320.0, 8.0);
    EXPECT_EQ(Ink(p, 0, kWidth, 250, 272), 0);
    EXPECT_GT(Ink(p, 384, kWidth, 304, 320), 10);
    EXPECT_EQ(Ink(p, 0, 380, 300, kHeight), 0) << "text left of x 384";

    EXPECT_FALSE(v.Step(V::kLeave));
}

// Chosen from the mesh's debug menu, the viewer runs frame after frame on
// the keys pushed to the first input user and returns on Backspace.
class EffectViewerRun : public PCModelDebugView {
protected:
    static int32_t OnFrame(void*, void* self)
    {
        static_cast<EffectViewerRun*>(self)->Step();
        return 0;
    }
    // Each key of the script goes down for two frames and up for two.
    void Step()
    {
        const int f = m_frames++;
        if (f == 0)
            Key(SDL_SCANCODE_RETURN, false);
        const size_t key = size_t(f / 4);
        if (f % 4 == 1 && key < m_script.size())
            Key(m_script[key], true);
        if (f % 4 == 3 && key < m_script.size())
            Key(m_script[key], false);
        if (f > 200)
            MSScreen_OnQuitMessage();
    }
    std::vector<SDL_Scancode> m_script;
    int m_frames = 0;
};

TEST_F(EffectViewerRun, RunsFromTheMenuUntilTheLeaveKey)
{
    tPCModel::tMesh* mesh = LoadMesh("Models/StockObjects_models.ast", "tee_object_01");
    ASSERT_NE(mesh, nullptr);
    tPXAssetDebugList menu;
    mesh->DebugMenu(&menu);
    ASSERT_EQ(menu.Count(), 2);
    tPXAssetDebugList::tItem* header = menu.First()->next;
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(header, 0), "Display MShader Header");

    m_script = {SDL_SCANCODE_DOWN, SDL_SCANCODE_X, SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSPACE};
    Key(SDL_SCANCODE_RETURN, true);
    PXInput_Update();
    PXCallBack_Add(PXCallBack_FrameList, &OnFrame, this);
    const int result = header->action(header->userData);
    PXCallBack_Remove(PXCallBack_FrameList, &OnFrame, this);
    EXPECT_EQ(result, tPXAssetDebugList::kResultOpen);
    EXPECT_FALSE(PXScreen_QuitReceived()) << "the viewer did not leave on the key";
    MSScreen_ClearQuit();
    EXPECT_LT(m_frames, 4 * int(m_script.size()) + 6);
    EXPECT_GT(m_frames, 4 * int(m_script.size()) - 4) << "left before the leave key";
}

}  // namespace
