// Model impostors on the headless GL device: the target a projected height
// chooses, when a picture is kept and when it is taken again, the queue of
// quads, and a picture shown on its quad looking like the model drawn
// itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "MSShaderGen.h"
#include "PCModel.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXModelImpostor.h"
#include "PXScreen.h"
#include "PXScreenDevice.h"
#include "PXWorldNode.h"

namespace {

// The camera's aspect is taken from these, 640 / 480 = 1.333, and Frame reads the back buffer at
// this size, so both change together.
constexpr int kImpostorW = 640, kImpostorH = 480;
// Opaque black. The comparison below ignores alpha, so a model pixel shaded pure black counts as
// not drawn.
constexpr uint32_t kImpostorBackground = 0xFF000000u;

// A lit cube, a world node processing it and a camera aimed at the centre of its bounding sphere.
// Tests place the eye by the pixel height they want, then either ask an impostor for its decision
// or draw whole frames through the impostor or the model. A failed assertion in SetUp still runs
// TearDown, so the pointers start null.
class ModelImpostorDraw : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        // Without a host nothing below is started, and TearDown returns early on the same
        // condition.
        if (!host)
            return;
        ASSERT_TRUE(scene.Start("impostor"));
        ASSERT_TRUE(bins.Init(8, 256, 256));
        PXBinSort_SetCurrent(&bins);
        PXBinSort_SetDefaultKinds();
        PXWorldNode_Startup();
        PXModelImpostor_Startup();
        model = scene.LoadCube("cube", &block);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->GetBounds(), nullptr);
        node = static_cast<tPXWorldNode_List*>(
            PXAssetPool_GetAsset((scene.group + "/cubenode").c_str(), kPXWorldNode_ListCode, true));
        ASSERT_NE(node, nullptr);
        PXWorldNode_SetProcessAPI(node, model, true);
        sphere = model->GetBounds()->sphere;
        // Light from the eye's side, a little above.
        scene.light->SetDirection(0.3f, 1.0f, -0.5f);
        // The reset comes first because it would overwrite the fields set after it. The position
        // is left to EyeAt.
        PXScreen_ResetCamera(&camera);
        camera.target = sphere.centre;
        camera.up = pvector(0.0f, 0.0f, 1.0f);
        camera.nearPlane = 1.0f;
        camera.aspect = float(kImpostorW) / float(kImpostorH);
        // Pixels per world unit times distance, constant because projected height falls as 1 /
        // distance. With radius 50 and 40 pixels at 1000 this is 40 / 100 * 1000 = 400, and
        // DistanceFor(100) gives 400 * 100 / 100 = 400, where the sphere is 40 * 1000 / 400 = 100
        // pixels tall.
        perUnitAt1000 = HeightAt(1000.0f) / (2.0f * sphere.radius) * 1000.0f;
    }
    void TearDown() override
    {
        if (!host)
            return;
        // The impostors go before the node and the model they were given.
        for (tPXModel_Impostor* i : impostors)
            i->Release();
        // Null when SetUp stopped before the node was made.
        if (node)
            node->Release();
        // Frame flushes for itself; this covers anything queued without it, while the bins and the
        // scene still exist.
        PXModelImpostor_FlushQueue();
        // The current pointer refers to a member of this fixture, so it is cleared before the bins
        // are released.
        PXBinSort_SetCurrent(nullptr);
        bins.Release();
        block.ReleaseAll();
        scene.Stop();
        tMShader::Destroy();
        tHeadlessScreenTest::TearDown();
    }

    // Names follow the number made so far (imp0, imp1), so each call gets an impostor with no
    // earlier picture. The fixture releases it; null is returned if the asset could not be had.
    tPXModel_Impostor* NewImpostor()
    {
        const std::string name = scene.group + "/imp" + std::to_string(impostors.size());
        auto* i = static_cast<tPXModel_Impostor*>(PXAssetPool_GetAsset(name.c_str(), kPXModelImpostor_Code, true));
        if (i) {
            i->SetModel(model, node);
            impostors.push_back(i);
        }
        return i;
    }
    // The eye `distance` from the sphere's centre along -y, made current.
    void EyeAt(float distance, float sideways = 0.0f)
    {
        // The target stays on the centre, so a sideways step also turns the view: 3 % of the
        // distance turns it by about 1.7 degrees but lengthens the distance by under 0.05 %.
        camera.position = sphere.centre + pvector(sideways, -distance, 0.0f);
        PXScreen_SetCamera(nullptr, &camera);
    }
    // The sphere's projected height (pixels) from `distance`.
    float HeightAt(float distance)
    {
        // This moves the shared camera, so callers must place the eye again afterwards.
        EyeAt(distance);
        pvector a, b;
        const pvector top = sphere.centre + pvector(0, 0, sphere.radius);
        const pvector bottom = sphere.centre - pvector(0, 0, sphere.radius);
        PXScreen_WorldToScreen(&top, &a, nullptr);
        PXScreen_WorldToScreen(&bottom, &b, nullptr);
        // Both poles lie at the centre's depth, which makes the height exactly proportional to 1 /
        // distance.
        return std::fabs(a.y - b.y);
    }
    // The distance at which the sphere projects `pixels` tall.
    float DistanceFor(float pixels) const { return perUnitAt1000 * 2.0f * sphere.radius / pixels; }

    // Draws one complete frame from the current eye and returns its pixels. The impostor may be
    // null only when the model is drawn directly; otherwise its state afterwards tells what this
    // frame did.
    std::vector<uint32_t> Frame(bool viaImpostor, tPXModel_Impostor* impostor)
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        PXScreen_SetCamera(nullptr, &camera);
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, kImpostorBackground, 1.0f, 0);
        // Cleared each frame so the light is not added again on top of the last frame's.
        PXLight_ClearActive();
        scene.light->AddActive();
        if (viaImpostor)
            impostor->Render(PXScreen_GetCurrentCamera(), PXCULL_ONSCREEN);
        else
            model->Render(PXScreen_GetCurrentCamera(), model->Cull(PXCULL_ONSCREEN, PXScreen_GetCurrentCamera()));
        // The bins are drawn, then the queued quads, both inside the scene, so the read-back after
        // EndScene holds either path's result.
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
        PXModelImpostor_FlushQueue();
        d->EndScene();
        return bitmap_test::BackBuffer(kImpostorW, kImpostorH);
    }

    tModelLightScene scene;
    tPXBinSort bins;
    tPXAssetBlock block;
    tPXModel* model = nullptr;
    tPXWorldNode_List* node = nullptr;
    tPXSphere sphere{};
    pxcamera camera;
    float perUnitAt1000 = 0.0f;
    // References owned by the fixture; the size also numbers the next name.
    std::vector<tPXModel_Impostor*> impostors;
};

TEST_F(ModelImpostorDraw, TheProjectedHeightChoosesTheTargetOrTheModel)
{
    // At 250 pixels target 0 still serves, but a new picture is due even from an unmoved eye; at
    // 300 the model draws itself.
    const struct {
        float pixels;
        int32_t first, second;  // Prepare's answers, the second from the same eye
        int32_t target;         // index of the target, -1 for none
    } cases[] = {
        {200.0f, tPXModel_Impostor::kNewPicture, tPXModel_Impostor::kShown, 0},
        {100.0f, tPXModel_Impostor::kNewPicture, tPXModel_Impostor::kShown, 1},
        {50.0f, tPXModel_Impostor::kNewPicture, tPXModel_Impostor::kShown, 2},
        {20.0f, tPXModel_Impostor::kNewPicture, tPXModel_Impostor::kShown, 3},
        {250.0f, tPXModel_Impostor::kNewPicture, tPXModel_Impostor::kNewPicture, 0},
        {300.0f, tPXModel_Impostor::kModelDrawn, tPXModel_Impostor::kModelDrawn, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        tPXModel_Impostor* impostor = NewImpostor();
        ASSERT_NE(impostor, nullptr);
        for (int32_t t = 0; t < kPXModelImpostor_Targets; ++t) {
            ASSERT_NE(impostor->GetTarget(t), nullptr);
            EXPECT_EQ(impostor->GetTarget(t)->GetImageWidth(), tPXModel_Impostor::kTargetSizes[t]);
        }
        EyeAt(DistanceFor(c.pixels));
        pxcamera own;
        EXPECT_EQ(impostor->Prepare(PXScreen_GetCurrentCamera(), &own, sphere), c.first);
        EXPECT_EQ(impostor->Prepare(PXScreen_GetCurrentCamera(), &own, sphere), c.second);
        if (c.target >= 0) {
            EXPECT_EQ(impostor->target, impostor->GetTarget(c.target));
        }
    }
}

TEST_F(ModelImpostorDraw, ASmallMoveKeepsThePictureAndALargerOneRenewsIt)
{
    tPXModel_Impostor* impostor = NewImpostor();
    ASSERT_NE(impostor, nullptr);
    const float distance = DistanceFor(100.0f);
    // The steps run in order on one impostor. Offsets are measured from the first eye, not from
    // the step before.
    const struct {
        const char* what;
        float sideways;
        int32_t state;
    } steps[] = {{"first", 0.0f, tPXModel_Impostor::kNewPicture},
                 {"still", 0.0f, tPXModel_Impostor::kShown},
                 {"1 %", 0.01f, tPXModel_Impostor::kShown},
                 {"3 %", 0.03f, tPXModel_Impostor::kNewPicture}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EyeAt(distance, s.sideways * distance);
        const int32_t depth = PXScreen_GetTargetDepth();
        Frame(true, impostor);
        EXPECT_EQ(impostor->state, s.state);
        EXPECT_EQ(PXScreen_GetTargetDepth(), depth) << "the back buffer is current again";
    }
    // After the model drew itself, the next picture is taken again.
    impostor->state = tPXModel_Impostor::kModelDrawn;
    // The eye has not moved since the last step, so only the changed state can call for a new
    // picture.
    Frame(true, impostor);
    EXPECT_EQ(impostor->state, tPXModel_Impostor::kNewPicture);
    EXPECT_EQ(PXModelImpostor_QueueLength(), 0) << "the flush empties the queue";
}

TEST_F(ModelImpostorDraw, ThePictureOnItsQuadLooksLikeTheModel)
{
    tPXModel_Impostor* impostor = NewImpostor();
    ASSERT_NE(impostor, nullptr);
    EyeAt(DistanceFor(100.0f));
    const std::vector<uint32_t> direct = Frame(false, nullptr);
    const std::vector<uint32_t> shown = Frame(true, impostor);
    // Had the impostor let the model draw itself, the comparison would be of the model with
    // itself.
    ASSERT_EQ(impostor->state, tPXModel_Impostor::kNewPicture);
    ASSERT_EQ(direct.size(), size_t(kImpostorW * kImpostorH));
    ASSERT_EQ(shown.size(), direct.size());
    // Over the pixels either frame drew: the mean difference per channel.
    long total = 0, count = 0, drawnDirect = 0, drawnShown = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        const bool a = (direct[i] & 0xFFFFFFu) != (kImpostorBackground & 0xFFFFFFu);
        const bool b = (shown[i] & 0xFFFFFFu) != (kImpostorBackground & 0xFFFFFFu);
        drawnDirect += a ? 1 : 0;
        drawnShown += b ? 1 : 0;
        // Shared background would dilute the mean: 5000 pixels each off by 100 average 100 here,
        // but only about 1.6 over all 307200 pixels, well under the limit.
        if (!a && !b)
            continue;
        for (int shift : {0, 8, 16})
            total += std::abs(int((direct[i] >> shift) & 0xFF) - int((shown[i] >> shift) & 0xFF));
        // One count per colour channel: differences of 0, 4 and 6 in a pixel add 10 to the total
        // and 3 to the count.
        count += 3;
    }
    ASSERT_GT(drawnDirect, 500) << "the model shows";
    EXPECT_GT(drawnShown, 500) << "the picture shows";
    ASSERT_GT(count, 0);
    // A pixel drawn in only one frame counts with its full difference from black, so a shifted or
    // misscaled quad raises the mean too.
    EXPECT_LE(double(total) / double(count), 8.0) << "drawn " << drawnDirect << ", shown " << drawnShown;
}

}  // namespace
