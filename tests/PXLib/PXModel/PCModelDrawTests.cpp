// The demo models of the built data folder drawn on the headless OpenGL
// device through the world's path: cull, submission into the sort bins, one
// directional light and the screen's camera, then the bins' flush; the back
// buffer is read back at chosen points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MS3DCull.h"
#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PX2D.h"
#include "PCModel.h"
#include "PCMeshBuffers.h"
#include "PCModelMesh.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLight.h"
#include "PXMaterial.h"
#include "PXModelCreate.h"
#include "PXFile.h"
#include "tools/asttool/AstModel.h"
#include "PXScreen.h"
#include "PXSkeleton.h"
#include "PXLib/Src/PXScreen/PC/msd3d.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kBackground = 0xFF000000u;

// The golfer's left shoulder in the world, in bind pose.
const pvector kLeftShoulder(20, 0, 145);

// Turns the golfer's left arm (upper arm, forearm, hand and fingers) 90
// degrees about the y axis at the shoulder, so that it hangs down: x goes to
// -z. False when the golfer lacks one of the bones.
bool TurnLeftArmDown(tPCModel* m)
{
    auto* skeleton = m->GetLOD(0) ? static_cast<tPXSkeleton*>(m->GetLOD(0)->skeleton) : nullptr;
    if (!skeleton)
        return false;
    for (const char* bone : {"l_upperarm", "l_forearm", "l_hand", "l_fingers"}) {
        const int32_t i = skeleton->FindBone(bone);
        if (i < 0)
            return false;
        msmatrix& node = *m->GetNodeMatrix(i);
        for (int r = 0; r < 4; ++r) {
            float x = node.m[r][0], z = node.m[r][2];
            if (r == 3) {
                x -= kLeftShoulder.x;
                z -= kLeftShoulder.z;
            }
            node.m[r][0] = z;
            node.m[r][2] = -x;
            if (r == 3) {
                node.m[r][0] += kLeftShoulder.x;
                node.m[r][2] += kLeftShoulder.z;
            }
        }
    }
    return true;
}

// Sets or clears the dual-quaternion flag of the materials of every mesh of
// the model's first level.
void SetDualQuaternionMaterials(tPCModel* m, bool on)
{
    tPXModel::tLOD* lod = m->GetLOD(0);
    for (int32_t i = 0; lod && i < lod->meshCount; ++i)
        if (tPXMaterial* material = lod->meshes[i] ? lod->meshes[i]->material : nullptr) {
            const uint16_t flags = material->GetFlags() & uint16_t(~tPXMaterial::kDualQuaternionSkinning);
            material->SetFlags(on ? uint16_t(flags | tPXMaterial::kDualQuaternionSkinning) : flags);
        }
}

class PCModelDraw : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("pcdraw"));
    }
    void TearDown() override
    {
        if (!host)
            return;
        PCModel_SetDualQuaternion(false);
        scene.StopDrawing({&block});
        tHeadlessScreenTest::TearDown();
    }

    tPCModel* Load(const char* file, const char* name)
    {
        PXAssetPool_EnterGroup(group.c_str());
        if (!PXAssetPool_LoadFile(file, &block, 0))
            return nullptr;
        PXAsset_FlushReadyQueue();
        return Find(name);
    }
    // A model of the last file loaded.
    tPCModel* Find(const char* name)
    {
        tPXModel* m = tPXModel::Find((group + "/" + name).c_str());
        if (m)
            m->DropRef();
        return m && m->GetType() == tPCModel::Type() ? static_cast<tPCModel*>(m) : nullptr;
    }

    // The camera at `eye` looking at `at` with z up; the light shines along
    // the view.
    void Look(pvector eye, pvector at)
    {
        PXScreen_ResetCamera(&camera);
        camera.position = eye;
        camera.target = at;
        camera.up.Set(0, 0, 1);
        PXScreen_SetCamera(nullptr, &camera);
        // A light's direction points towards it: here, back at the eye.
        light->SetDirection(eye.x - at.x, eye.y - at.y, eye.z - at.z);
    }

    // One frame with the models in it, read back.
    std::vector<uint32_t> Frame(const std::vector<tPCModel*>& models)
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        PXScreen_SetCamera(nullptr, &camera);
        PXLight_ClearActive();
        light->AddActive();
        for (tPCModel* m : models)
            m->Render(&camera, m->Cull(PXCULL_ONSCREEN, &camera));
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
        d->EndScene();
        return bitmap_test::BackBuffer(kW, kH);
    }

    // 0xAARRGGBB of a colour given as fractions.
    static uint32_t Lit(float r, float g, float b)
    {
        auto byte = [](float f) { return uint32_t(std::lround(f * 255.0f)); };
        return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
    }
    static bool Near(uint32_t a, uint32_t b)
    {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 4)
                return false;
        return true;
    }
    // The pixel where a world point shows.
    static uint32_t At(const std::vector<uint32_t>& pixels, pvector p)
    {
        const auto [x, y] = Screen(p);
        if (x < 0 || x >= kW || y < 0 || y >= kH || pixels.size() != size_t(kW * kH))
            return 0xDEADu;
        return pixels[size_t(y) * kW + size_t(x)];
    }
    // Where a world point shows, in pixels.
    static std::pair<int, int> Screen(pvector p)
    {
        pvector out;
        PXScreen_WorldToScreen(&p, &out, nullptr);
        const tPX2DRect rect = PX2D_GetScreenRect();
        return {int(std::lround(out.x - rect.x0)), int(std::lround(out.y - rect.y0))};
    }

    tModelDrawScene scene;
    std::string& group = scene.group;
    tPXLight*& light = scene.light;
    tPXAssetBlock block;
    pxcamera camera;
};

// An item standing for a shadow-map pass: it draws into a small target's
// viewport and leaves a cut-out mesh's texture on the alpha shadow-buffer
// material.
class ShadowPassItem : public tPXSortBinAPI {
public:
    void Render(void*, int32_t) override
    {
        const plat::d3d::Viewport shadowMap{0, 0, 64, 64, 0.0f, 1.0f};
        PXScreen_GetDevice()->SetViewport(&shadowMap);
        g_OrvaneAlphaShadowBuffer->SetTexture(0, 0, texture);
        ++draws;
    }
    void GetSecondaryKey(void*, int16_t* key) override { *key = 0; }
    tPXBitmap* texture = nullptr;
    int draws = 0;
};

// The end of a frame's flush gives the device back the 2D viewport and puts
// the default texture back on the alpha shadow-buffer material, each
// reference where it was.
TEST_F(PCModelDraw, TheFramesFlushEndRestoresTheViewportAndTheAlphaShadowTexture)
{
    ASSERT_NE(g_OrvaneAlphaShadowBuffer, nullptr);
    tPXMaterial::tEffect* effect = g_OrvaneAlphaShadowBuffer->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    tPXBitmap* fallback = tPXBitmap::Find("//Orvane/Default");
    ASSERT_NE(fallback, nullptr);
    ASSERT_EQ(effect->GetTexture(0), fallback);
    ShadowPassItem item;
    item.texture = static_cast<tPXBitmap*>(PXAssetPool_GetAsset("cutout", kPXBitmap_Code, true));
    ASSERT_NE(item.texture, nullptr);
    const int32_t fallbackRefs = fallback->GetRefCount(), cutoutRefs = item.texture->GetRefCount();
    Look(pvector(0, -400, 100), pvector(0, 0, 100));
    const tPX2DRect viewport = PX2D_GetViewport();

    // A flush that does not reset leaves both as the pass left them.
    ASSERT_TRUE(PXBinSort_Add(1, &item, nullptr, 1, 0));
    PXBinSort_Draw(PXBINSORT_SORT | PXBINSORT_EMPTY);
    EXPECT_EQ(effect->GetTexture(0), item.texture);
    ASSERT_TRUE(PXBinSort_Add(1, &item, nullptr, 1, 0));
    PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
    EXPECT_EQ(item.draws, 2);
    plat::d3d::Viewport device{};
    PXScreen_GetDevice()->GetViewport(&device);
    EXPECT_EQ(device.X, 0u);
    EXPECT_EQ(device.Y, 0u);
    EXPECT_EQ(device.Width, uint32_t(kW));
    EXPECT_EQ(device.Height, uint32_t(kH));
    const tPX2DRect after = PX2D_GetViewport();
    EXPECT_EQ(std::memcmp(&after, &viewport, sizeof after), 0);
    EXPECT_EQ(effect->GetTexture(0), fallback);
    EXPECT_EQ(fallback->GetRefCount(), fallbackRefs);
    EXPECT_EQ(item.texture->GetRefCount(), cutoutRefs);
    item.texture->DropRef();
}

// A pass drawn through its own matrices: it leaves the camera's shader
// constants, view and projection holding something else, and its own
// frustum for culling.
class OwnMatricesPassItem : public tPXSortBinAPI {
public:
    void Render(void*, int32_t) override
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        const float zero[13 * 4] = {};
        d->SetVertexShaderConstantF(48, zero, 13);
        d->SetPixelShaderConstantF(9, zero, 1);
        const plat::d3d::Matrix squash{{{0.01f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, 0.01f, 0}, {5, 5, 0, 1}}};
        d->SetTransform(plat::d3d::D3DTS_VIEW, &squash);
        d->SetTransform(plat::d3d::D3DTS_PROJECTION, &squash);
        msmatrix frustum;
        std::memcpy(frustum.m, squash.m, sizeof frustum.m);
        MS3D_SetFrustumFromMatrix(frustum);
        ++draws;
    }
    void GetSecondaryKey(void*, int16_t* key) override { *key = 0; }
    int draws = 0;
};

// What a pass changes of the camera's device state stays inside its flush:
// a ball drawn after flushes with such a pass, again and again under the
// same camera, shows as it does without them.
TEST_F(PCModelDraw, APassesOwnMatricesDoNotOutliveItsFlush)
{
    tPCModel* ball = Load("Models/StockObjects_models.ast", "golfball");
    ASSERT_NE(ball, nullptr);
    Look(pvector(0, -60, 0), pvector(0, 0, 0));
    const std::vector<uint32_t> expected = Frame({ball});
    ASSERT_NE(At(expected, pvector(0, 0, 0)), kBackground);
    OwnMatricesPassItem item;
    plat::d3d::Device* d = PXScreen_GetDevice();
    for (int frame = 0; frame < 3; ++frame) {
        d->BeginScene();
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        ASSERT_TRUE(PXBinSort_Add(1, &item, nullptr, 1, 0));
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
        PXLight_ClearActive();
        light->AddActive();
        ball->Render(&camera, ball->Cull(PXCULL_ONSCREEN, &camera));
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
        d->EndScene();
        const std::vector<uint32_t> got = bitmap_test::BackBuffer(kW, kH);
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); ++i)
            differing += got[i] != expected[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "frame " << frame;
    }
    EXPECT_EQ(item.draws, 3);
}

// The golfer skinned in bind pose: each limb shows in its own colour where
// the skeleton puts it, and nothing shows beside it.
TEST_F(PCModelDraw, TheGolferDrawsSkinnedInBindPoseALimbAColour)
{
    tPCModel* m = Load("Models/Golfer_models.ast", "golfer");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->GetRenderFlags() & tPCModel::kRenderSkinned, 0u) << "the golfer is drawn skinned";
    Look(pvector(0, -400, 100), pvector(0, 0, 100));
    const std::vector<uint32_t> p = Frame({m});
    struct Limb {
        const char* name;
        pvector point;
    };
    const Limb limbs[] = {{"left upper arm", {33.5f, 0, 145}}, {"right upper arm", {-33.5f, 0, 145}},
                          {"torso", {0, 0, 120}},             {"head", {0, 0, 170}},
                          {"left leg", {10, 0, 70}},          {"right leg", {-10, 0, 70}},
                          {"left toes", {10, -20, 2}},        {"right toes", {-10, -20, 2}}};
    std::vector<uint32_t> seen;
    for (const Limb& l : limbs) {
        const uint32_t c = At(p, l.point);
        EXPECT_NE(c, kBackground) << l.name << " is not drawn";
        for (uint32_t other : seen)
            EXPECT_NE(c, other) << l.name << " shares a colour";
        seen.push_back(c);
    }
    // Material colours keep red and blue apart: the left arm is red, the
    // torso blue, the right arm green.
    auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    EXPECT_GT(channel(seen[0], 16), channel(seen[0], 0)) << std::hex << seen[0];
    EXPECT_GT(channel(seen[2], 0), channel(seen[2], 16)) << std::hex << seen[2];
    EXPECT_GT(channel(seen[1], 8), std::max(channel(seen[1], 0), channel(seen[1], 16))) << std::hex << seen[1];
    // The left arm along its length, and nothing below it or past the fingers.
    for (float x : {33.5f, 46.0f, 59.5f})
        EXPECT_EQ(At(p, pvector(x, 0, 145)), seen[0]) << x;
    for (pvector empty : {pvector(22, 0, 130), pvector(40, 0, 120), pvector(95, 0, 145), pvector(0, 0, 190)})
        EXPECT_EQ(At(p, empty), kBackground) << empty.x << ", " << empty.z;
}

// The golfer in bind pose, then with the left arm's nodes (upper arm, forearm,
// hand and fingers) turned 90 degrees about the shoulder so that the arm
// hangs down: its colour leaves the places it had and shows where it went;
// every pixel away from both stays as it was.
TEST_F(PCModelDraw, TheGolfersArmTurnedAboutTheShoulderMovesOnlyItsPixels)
{
    tPCModel* m = Load("Models/Golfer_models.ast", "golfer");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->GetRenderFlags() & tPCModel::kRenderSkinned, 0u) << "the golfer is drawn skinned";
    Look(pvector(0, -400, 100), pvector(0, 0, 100));
    const std::vector<uint32_t> bind = Frame({m});

    // Arm colour: the left arm's material facing the light.
    const uint32_t arm = Lit(0.85f, 0.20f, 0.20f);
    const pvector shoulder = kLeftShoulder;
    // Along the arm in bind pose, and the same distances from the shoulder
    // once the arm hangs down.
    const float along[] = {13.5f, 26.0f, 39.5f};
    for (float a : along) {
        EXPECT_TRUE(Near(At(bind, pvector(shoulder.x + a, 0, shoulder.z)), arm)) << "bind, " << a << " from the shoulder";
        EXPECT_EQ(At(bind, pvector(shoulder.x + 2, 0, shoulder.z - a)), kBackground) << "bind, " << a << " below";
    }

    ASSERT_TRUE(TurnLeftArmDown(m));
    const std::vector<uint32_t> turned = Frame({m});
    for (float a : along) {
        EXPECT_EQ(At(turned, pvector(shoulder.x + a, 0, shoulder.z)), kBackground) << "turned, " << a << " along x";
        EXPECT_TRUE(Near(At(turned, pvector(shoulder.x + 2, 0, shoulder.z - a)), arm)) << "turned, " << a << " below";
    }
    // Everything away from the arm's two places is unchanged.
    const auto [ax0, ay0] = Screen(pvector(shoulder.x - 10, 0, shoulder.z + 12));
    const auto [ax1, ay1] = Screen(pvector(95, 0, shoulder.z - 100));
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((x < ax0 || x > ax1 || y < ay0 || y > ay1) && bind[size_t(y) * kW + size_t(x)] != turned[size_t(y) * kW + size_t(x)])
                ++changed;
    EXPECT_EQ(changed, 0) << "pixels changed away from the arm";
}

// The golfer with its left arm hanging down, drawn with the bones sent as
// dual quaternions (the switch on, the flag on its materials): it shows as it
// does with the matrix palette, at its own size and a quarter bigger.
TEST_F(PCModelDraw, TheGolferSkinnedByDualQuaternionsShowsAsWithMatrices)
{
    tPCModel* m = Load("Models/Golfer_models.ast", "golfer");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(TurnLeftArmDown(m));
    Look(pvector(0, -400, 100), pvector(0, 0, 100));
    const uint32_t arm = Lit(0.85f, 0.20f, 0.20f);
    const pvector shoulder = kLeftShoulder;
    for (const float scale : {1.0f, 1.25f}) {
        SCOPED_TRACE(scale);
        if (scale != 1.0f) {
            msmatrix grow;
            PXMatrix_Scaling(&grow, scale, scale, scale);
            for (int32_t i = 0; i < m->GetPaletteCount(); ++i) {
                const msmatrix node = *m->GetNodeMatrix(i);
                PXMatrix_Multiply(m->GetNodeMatrix(i), &grow, &node);
            }
        }
        PCModel_SetDualQuaternion(false);
        const std::vector<uint32_t> matrices = Frame({m});
        PCModel_SetDualQuaternion(true);
        SetDualQuaternionMaterials(m, true);
        const std::vector<uint32_t> dual = Frame({m});
        SetDualQuaternionMaterials(m, false);
        auto at = [scale](pvector p) { return pvector(p.x * scale, p.y * scale, p.z * scale); };
        // The hanging arm in its colour, the limbs and the places left empty.
        for (float a : {13.5f, 26.0f, 39.5f})
            EXPECT_TRUE(Near(At(matrices, at(pvector(shoulder.x + 2, 0, shoulder.z - a))), arm)) << a;
        const pvector points[] = {{22, 0, 131.5f}, {22, 0, 119},    {22, 0, 105.5f}, {-33.5f, 0, 145}, {0, 0, 120},
                                  {0, 0, 170},     {10, 0, 70},     {-10, 0, 70},    {10, -20, 2},     {-10, -20, 2},
                                  {46, 0, 145},    {95, 0, 145},    {0, 0, 190}};
        for (const pvector& p : points)
            EXPECT_TRUE(Near(At(dual, at(p)), At(matrices, at(p))))
                << p.x << ", " << p.z << ": " << std::hex << At(dual, at(p)) << " against " << At(matrices, at(p));
        int differ = 0, shown = 0;
        for (size_t i = 0; i < matrices.size() && i < dual.size(); ++i) {
            shown += matrices[i] != kBackground;
            differ += !Near(matrices[i], dual[i]);
        }
        EXPECT_GT(shown, 0);
        EXPECT_LE(differ, shown / 100) << "of " << shown << " pixels of the golfer";
    }
}

// Ball, tee, club and flagstick under the one white light along the view,
// without ambient light: a surface facing the light shows its material's
// colour, times its vertex colour where it has one.
TEST_F(PCModelDraw, PropsShowTheirColoursUnderOneDirectionalLight)
{
    struct Case {
        const char* file;
        const char* model;
        pvector eye, at;  // the camera
        pvector point;    // on the model, facing the camera
        uint32_t colour;
    } cases[] = {
        {"Models/StockObjects_models.ast", "golfball", {0, -60, 0}, {0, 0, 0}, {0, 0, 0}, Lit(1, 1, 1)},
        {"Models/StockObjects_models.ast", "golfball", {0, -60, 0}, {0, 0, 0}, {4, 0, 0}, kBackground},
        {"Models/StockObjects_models.ast", "tee_object_01", {0, -60, 3}, {0, 0, 3}, {0, 0, 2}, Lit(1.0f, 0.35f, 0.10f)},
        {"Models/StockObjects_models.ast", "tee_object_01", {0, -60, 3}, {0, 0, 3}, {0, 0, 5.2f}, Lit(1.0f, 0.35f, 0.10f)},
        {"Clubs/clubs_01_models.ast", "driver", {0, -250, -55}, {0, 0, -55}, {0, 0, -10}, Lit(0.10f, 0.10f, 0.10f)},
        {"Clubs/clubs_01_models.ast", "driver", {0, -250, -55}, {0, 0, -55}, {0, 0, -60}, Lit(0.80f, 0.80f, 0.85f)},
        {"Clubs/clubs_01_models.ast", "driver", {0, -250, -55}, {0, 0, -55}, {5, 0, -107.5f}, Lit(0.15f, 0.15f, 0.60f)},
        {"Models/Flagstick_models.ast", "flagstick", {0, -500, 100}, {0, 0, 100}, {0, 0, 16}, Lit(1, 1, 1)},
        {"Models/Flagstick_models.ast", "flagstick", {0, -500, 100}, {0, 0, 100}, {0, 0, 50}, Lit(0.85f, 0.10f, 0.10f)},
        {"Models/Flagstick_models.ast", "flagstick", {0, -500, 100}, {0, 0, 100}, {25, 0, 180}, Lit(1.0f, 0.85f, 0.10f)},
        {"Models/Flagstick_models.ast", "flagstick", {0, -500, 100}, {0, 0, 100}, {10, 0, 50}, kBackground},
    };
    for (const Case& c : cases) {
        tPCModel* m = Load(c.file, c.model);
        ASSERT_NE(m, nullptr) << c.model;
        Look(c.eye, c.at);
        const uint32_t got = At(Frame({m}), c.point);
        EXPECT_TRUE(Near(got, c.colour)) << c.model << " at (" << c.point.x << ", " << c.point.y << ", " << c.point.z
                                         << "): " << std::hex << got << ", expected " << c.colour;
    }
}

// Ball, tee, club and flagstick each draw where the camera looks for them,
// their parts told apart, and leave the background beside them.
TEST_F(PCModelDraw, PropsDrawWhereTheCameraLooks)
{
    struct Case {
        const char* file;
        const char* model;
        pvector eye, at;             // the camera
        std::vector<pvector> drawn;  // points on the model facing the camera
        pvector empty;               // beside it
        bool partsDiffer;            // the first two points are parts of different colours
    };
    const Case cases[] = {
        {"Models/StockObjects_models.ast", "golfball", {0, -60, 0}, {0, 0, 0}, {{0, 0, 0}, {1, 0, 1}}, {4, 0, 0}, false},
        {"Models/StockObjects_models.ast", "tee_object_01", {0, -60, 3}, {0, 0, 3}, {{0, 0, 2}, {0, 0, 5.2f}}, {3, 0, 2},
         false},
        {"Clubs/clubs_01_models.ast", "driver", {0, -250, -55}, {0, 0, -55}, {{5, 0, -107.5f}, {0, 0, -60}, {0, 0, -10}},
         {20, 0, -60}, true},
        {"Models/Flagstick_models.ast", "flagstick", {0, -500, 100}, {0, 0, 100}, {{25, 0, 180}, {0, 0, 16}, {0, 0, 50}},
         {10, 0, 50}, true},
    };
    for (const Case& c : cases) {
        tPCModel* m = Load(c.file, c.model);
        ASSERT_NE(m, nullptr) << c.model;
        Look(c.eye, c.at);
        const std::vector<uint32_t> p = Frame({m});
        for (const pvector& d : c.drawn)
            EXPECT_NE(At(p, d), kBackground) << c.model << " at (" << d.x << ", " << d.z << ")";
        EXPECT_EQ(At(p, c.empty), kBackground) << c.model << " beside";
        if (c.partsDiffer) {
            EXPECT_NE(At(p, c.drawn[0]), At(p, c.drawn[1])) << c.model;
        }
    }
}

}  // namespace

namespace {

// The morphing square: weight 1 on a target draws its moved edge, weights
// back at 0 draw key 0 again, and frames blend two targets at a time.
TEST_F(PCModelDraw, TheMorphSquareDrawsItsTargetsByWeightAndByFrame)
{
    tPCModel* weighted = Load("Models/Morph_models.ast", "morph");
    ASSERT_NE(weighted, nullptr);
    ASSERT_EQ(weighted->GetMorphMode(), 1);
    ASSERT_EQ(weighted->GetMorphTargetCount(), 2);
    Look(pvector(0, -500, 100), pvector(0, 0, 100));
    // Inside the square, above its top edge (reached when lifted) and right
    // of its right edge (reached when widened).
    const pvector inside(0, 0, 100), above(0, 0, 250), right(150, 0, 100);
    struct Step {
        const char* name;
        float w[2];
        bool above, right;
    };
    const Step steps[] = {
        {"key 0", {0, 0}, false, false},    {"lifted", {1, 0}, true, false}, {"the same weights", {1, 0}, true, false},
        {"widened", {0, 1}, false, true},   {"both", {1, 1}, true, true},    {"back at key 0", {0, 0}, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        weighted->SetMorphWeights(s.w);
        const std::vector<uint32_t> p = Frame({weighted});
        EXPECT_NE(At(p, inside), kBackground);
        EXPECT_EQ(At(p, above) != kBackground, s.above);
        EXPECT_EQ(At(p, right) != kBackground, s.right);
    }
    // Frames: 0 is the square, 1 lifted, 2 widened; the blend weighs B by t.
    tPCModel* frames = Load("Models/MorphFrames_models.ast", "morph_frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->GetMorphMode(), 2);
    struct Frames {
        int16_t a, b;
        float t;
        bool above, right;
    };
    const Frames blends[] = {{0, 1, 1.0f, true, false}, {2, 1, 0.25f, false, true}, {2, 1, 0.75f, true, false},
                             {2, 0, 0.0f, false, true}, {1, 1, 0.0f, false, false}};
    for (const Frames& f : blends) {
        SCOPED_TRACE(testing::Message() << f.a << " to " << f.b << " at " << f.t);
        frames->SetVertexFrames(f.a, f.b, f.t);
        const std::vector<uint32_t> p = Frame({frames});
        EXPECT_NE(At(p, inside), kBackground);
        EXPECT_EQ(At(p, above) != kBackground, f.above);
        EXPECT_EQ(At(p, right) != kBackground, f.right);
    }
}

}  // namespace

namespace {

// The model colour: a tinted ball takes its colour, a fading one blends
// with the background by its alpha (its material takes no colour of its
// own), both together do both; the plain tee drawn after them shows its own
// colours, untouched by theirs.
TEST_F(PCModelDraw, TintedAndFadingModelsShowTheirColourAndOthersKeepTheirs)
{
    struct Case {
        const char* name;
        bool tinted;
        float colour[4];
        uint8_t alpha;
        uint32_t expected;
    } cases[] = {
        {"plain", false, {1, 0, 0, 1}, 255, Lit(1, 1, 1)},
        {"tinted red", true, {1, 0, 0, 1}, 255, Lit(1, 0, 0)},
        {"faded to half", false, {1, 1, 1, 1}, 128, Lit(128 / 255.0f, 128 / 255.0f, 128 / 255.0f)},
        {"tinted green, faded to half", true, {0, 1, 0, 1}, 128, Lit(0, 128 / 255.0f, 0)},
    };
    // Loading a file again would free the models of the first load.
    tPCModel* ball = Load("Models/StockObjects_models.ast", "golfball");
    tPCModel* tee = Find("tee_object_01");
    ASSERT_TRUE(ball && tee);
    const uint32_t flags = ball->GetFlags() & ~tPCModel::kTinted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ball->SetFlags(c.tinted ? flags | tPCModel::kTinted : flags);
        ball->SetColour(c.colour);
        ball->SetAlpha(c.alpha);
        Look(pvector(0, -60, 0), pvector(0, 0, 0));
        const uint32_t got = At(Frame({ball}), pvector(0, 0, 0));
        EXPECT_TRUE(Near(got, c.expected)) << std::hex << got << ", expected " << c.expected;

        Look(pvector(0, -60, 3), pvector(0, 0, 3));
        const uint32_t teeColour = At(Frame({tee}), pvector(0, 0, 2));
        EXPECT_TRUE(Near(teeColour, Lit(1.0f, 0.35f, 0.10f))) << "the tee after it: " << std::hex << teeColour;
    }
}

// A model with colour writes off leaves the background as it was.
TEST_F(PCModelDraw, AModelWithColourWritesOffLeavesTheBackground)
{
    tPCModel* ball = Load("Models/StockObjects_models.ast", "golfball");
    ASSERT_NE(ball, nullptr);
    Look(pvector(0, -60, 0), pvector(0, 0, 0));
    ASSERT_NE(At(Frame({ball}), pvector(0, 0, 0)), kBackground);
    ball->DisableColourWrite();
    EXPECT_EQ(At(Frame({ball}), pvector(0, 0, 0)), kBackground);
}

// Pixels of a frame that are not background, and the box around them.
struct tCoverage {
    int count = 0;
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    explicit tCoverage(const std::vector<uint32_t>& p)
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (p[size_t(y) * kW + size_t(x)] != kBackground) {
                    ++count;
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
    }
};

// With the wireframe switch on, the square shows only its edges, in white,
// over the box it filled before; switched off, it is filled again.
TEST_F(PCModelDraw, TheWireframeSwitchDrawsOnlyTheEdges)
{
    tPCModel* square = Load("Models/Morph_models.ast", "morph");
    ASSERT_NE(square, nullptr);
    Look(pvector(0, -500, 100), pvector(0, 0, 100));
    const std::vector<uint32_t> solidPixels = Frame({square});
    const tCoverage solid(solidPixels);
    ASSERT_GT(solid.count, 1000);

    PXD3D_Globals().wireframe = true;
    const std::vector<uint32_t> lines = Frame({square});
    PXD3D_Globals().wireframe = false;
    const tCoverage edges(lines);
    EXPECT_GT(edges.count, 0);
    EXPECT_LT(edges.count, solid.count / 5) << "more than edges are drawn";
    // The outline is where the filled square's border was, and every drawn
    // pixel is white.
    EXPECT_NEAR(edges.x0, solid.x0, 2);
    EXPECT_NEAR(edges.x1, solid.x1, 2);
    EXPECT_NEAR(edges.y0, solid.y0, 2);
    EXPECT_NEAR(edges.y1, solid.y1, 2);
    for (uint32_t c : lines) {
        if (c != kBackground) {
            ASSERT_TRUE(Near(c, 0xFFFFFFFFu)) << std::hex << c;
        }
    }
    // A point a quarter of the way in from the left edge, off the diagonals
    // and the edges, is filled only in the solid draw.
    const int midY = (solid.y0 + solid.y1) / 2;
    const int quarterX = solid.x0 + (solid.x1 - solid.x0) / 8;
    EXPECT_NE(solidPixels[size_t(midY) * kW + size_t(quarterX)], kBackground);
    EXPECT_EQ(lines[size_t(midY) * kW + size_t(quarterX)], kBackground);

    EXPECT_EQ(tCoverage(Frame({square})).count, solid.count) << "filled again once switched off";
}

// With the picking switch on, a model draws in its picking colour (red from
// bits 16-23 of its id, green from bits 8-15) and a model with id -1 draws
// nothing; switched off, the model shows its own colour again.
TEST_F(PCModelDraw, ThePickingSwitchDrawsEachModelInItsPickingColour)
{
    const uint32_t savedMask = PXModel_GetPassMask();
    PXModel_SetPassMask(savedMask | 0x20);

    tPCModel* ball = Load("Models/StockObjects_models.ast", "golfball");
    PXModel_SetPassMask(savedMask);
    ASSERT_NE(ball, nullptr);
    Look(pvector(0, -60, 0), pvector(0, 0, 0));
    struct Case {
        int32_t id;
        uint32_t expected;
    } cases[] = {{0x123456, 0xFF123400u}, {0x00FF00, 0xFF00FF00u}, {0x7F0000, 0xFF7F0000u}, {-1, kBackground}};
    PCModel_SetPicking(true);
    for (const Case& c : cases) {
        ball->SetPickingId(c.id);
        const uint32_t got = At(Frame({ball}), pvector(0, 0, 0));
        EXPECT_TRUE(Near(got, c.expected)) << std::hex << c.id << ": " << got << ", expected " << c.expected;
    }
    PCModel_SetPicking(false);
    EXPECT_TRUE(Near(At(Frame({ball}), pvector(0, 0, 0)), Lit(1, 1, 1)));
}

// A one-model image of the run-time image builder with its model entry
// rewritten as a version-7 entry whose instance block holds `records` (the
// builder writes no instance block); the chunks are kept as they are.
std::vector<uint8_t> WithInstanceRecords(const std::vector<uint8_t>& image, ast::ModelData records)
{
    const auto word = [&image](size_t at) {
        uint32_t w;
        std::memcpy(&w, image.data() + at, 4);
        return w;
    };
    // Block header (16 bytes), then the entry: type, version, data size,
    // chunk bytes, name; data (skipped word, flags, flags2, shadow name);
    // the chunks to the end.
    const size_t chunksAt = image.size() - word(28);
    const size_t dataAt = chunksAt - word(24);
    records.version = 7;
    records.flags = word(dataAt + 4);
    records.flags2 = word(dataAt + 8);
    ast::Out data;
    records.Write(data);
    ast::Out out;
    out.Raw(image.data(), 20);  // block header, entry type
    out.U32(7);
    out.U32(uint32_t(data.Pos()));
    out.U32(word(28));
    out.Raw(image.data() + 32, dataAt - 32);  // the name
    out.Raw(data.Bytes().data(), data.Pos());
    out.Raw(image.data() + chunksAt, image.size() - chunksAt);
    return out.Bytes();
}

// An instanced model (model flag 0x40) whose instance records carry a world
// position and a picking colour (instance codes 0 and 5): with the picking
// switch on, each instance draws where its record puts it in its own picking
// colour although the model's picking id is -1; without picking the same
// instances draw in the material's white.
TEST_F(PCModelDraw, InstancesWithPickingColoursDrawEachInItsOwnColour)
{
    struct Instance {
        float x, y, z;
        uint32_t colour;  // 0xAARRGGBB
    };
    static_assert(sizeof(Instance) == 16);
    const Instance instances[] = {
        {-14, 0, 0, 0xFF123400u}, {0, 0, 9, 0xFF00C800u}, {14, 0, -7, 0xFF7F4000u}};
    constexpr int kCount = int(std::size(instances));

    // The meshes get their picking passes (pass kind 5) when they are built;
    // the mask and the picking switch are put back however the test ends.
    struct tRestore {
        uint32_t mask = PXModel_GetPassMask();
        ~tRestore()
        {
            PXModel_SetPassMask(mask);
            PCModel_SetPicking(false);
        }
    } restore;
    PXModel_SetPassMask(restore.mask | 0x20);
    PXAssetPool_EnterGroup(group.c_str());
    tPXMaterial* material = PXMaterial_Get("instquad");
    ASSERT_NE(material, nullptr);
    block.Add(material);
    static const int32_t kInputs[] = {PXMATERIAL_DATA_POSXYZ, kPXMaterial_StreamEnd};
    material->m_cullMode = PXMATERIAL_CULL_NONE;
    tPXMaterial::BeginCreate(material, 1);
    tPXMaterial::AddCreateEffect("//Orvane/Untextured", 0, nullptr, kInputs, nullptr);
    ASSERT_TRUE(tPXMaterial::EndCreate(material));

    // A 6 x 6 quad about the origin, facing the camera on -y, made by the
    // run-time image builder; its entry then carries the instance records.
    auto* model = static_cast<tPCModel*>(PXAssetPool_GetAsset("instanced", kPXModel_Code, true));
    ASSERT_TRUE(model && model->GetType() == tPCModel::Type());
    block.Add(model);
    const int8_t positions[] = {kPXModel_CodeEnd};
    ASSERT_TRUE(model->BeginCreate(4, 4, 1, positions, 0, 1, nullptr));
    for (const pvector& v : {pvector(-3, 0, -3), pvector(3, 0, -3), pvector(-3, 0, 3), pvector(3, 0, 3)})
        model->AddVertex(v);
    model->BeginMesh("instquad");
    model->BeginPrimitive(0);
    for (int i = 0; i < 4; ++i)
        model->AddIndex(i);
    tPXModel::tBuildState* built = model->EndCreate(true);
    ASSERT_NE(built, nullptr);
    ast::ModelData records;
    records.instances = uint32_t(kCount);
    records.codes = {0, 5};
    records.values.resize(2);
    records.nodes = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};  // node 0 at the origin
    for (const Instance& i : instances) {
        for (float f : {i.x, i.y, i.z})
            records.values[0].push_back(ast::FloatBits(f));
        records.values[1].push_back(i.colour);
    }
    const std::vector<uint8_t> file = WithInstanceRecords(built->Image(), records);
    model->FreeBuildState();
    char memoryName[48];
    PXFile_MemoryName(file.data(), file.size(), memoryName, sizeof memoryName);
    ASSERT_TRUE(PXAssetPool_LoadFile(memoryName, nullptr, 0)) << PXAssetPool_GetLastError();
    PXFile_ForgetMemory(memoryName);
    PXAsset_FlushReadyQueue();
    PXModel_SetPassMask(restore.mask);
    ASSERT_EQ(model->GetInstanceCount(), kCount);
    ASSERT_EQ(model->GetInstanceStride(), int32_t(sizeof(Instance)));
    ASSERT_NE(model->GetInstanceBuffer(), nullptr);
    ASSERT_EQ(std::memcmp(model->GetInstanceData(), instances, sizeof instances), 0);
    model->SetPickingId(-1);

    Look(pvector(0, -60, 0), pvector(0, 0, 0));
    const pvector between(-7, 0, 4);  // covered by no instance
    PCModel_SetPicking(true);
    const std::vector<uint32_t> picked = Frame({model});
    PCModel_SetPicking(false);
    for (const Instance& i : instances) {
        const uint32_t got = At(picked, pvector(i.x, i.y, i.z));
        EXPECT_TRUE(Near(got, i.colour)) << std::hex << got << ", expected " << i.colour;
    }
    EXPECT_EQ(At(picked, between), kBackground);
    EXPECT_EQ(At(picked, pvector(0, 0, 0)), kBackground) << "the model's own place holds no instance";

    const std::vector<uint32_t> plain = Frame({model});
    for (const Instance& i : instances)
        EXPECT_TRUE(Near(At(plain, pvector(i.x, i.y, i.z)), 0xFFFFFFFFu)) << std::hex << At(plain, pvector(i.x, i.y, i.z));
    EXPECT_EQ(At(plain, between), kBackground);
}

// The material's pre-draw callbacks run in the order they were added, once
// for each draw with it; a removed one no longer runs.
TEST_F(PCModelDraw, AMaterialsPreDrawCallbacksRunInOrderBeforeEachDraw)
{
    tPCModel* ball = Load("Models/StockObjects_models.ast", "golfball");
    ASSERT_NE(ball, nullptr);
    tPXModel::tLOD* lod = ball->GetLOD(0);
    ASSERT_TRUE(lod && lod->meshCount == 1 && lod->meshes[0]);
    tPXMaterial* shared = lod->meshes[0]->GetMaterial();
    ASSERT_TRUE(shared && shared->GetType() == PCMaterial_GetType());
    auto* material = static_cast<tPCMaterial*>(shared);

    std::vector<int> calls;
    auto first = [](tPCMaterial*, void* user) { static_cast<std::vector<int>*>(user)->push_back(1); };
    auto second = [](tPCMaterial*, void* user) { static_cast<std::vector<int>*>(user)->push_back(2); };
    material->AddPreDrawCallback(first, &calls);
    material->AddPreDrawCallback(second, &calls);
    material->AddPreDrawCallback(first, &calls);  // already there
    Look(pvector(0, -60, 0), pvector(0, 0, 0));
    Frame({ball});
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    Frame({ball});
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
    material->RemovePreDrawCallback(first, &calls);
    Frame({ball});
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2, 2}));
    material->RemovePreDrawCallback(second, &calls);
}

// The data folder's models and shaders on a recording device.
class PCModelDrawCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen.made);
        bitmap_test::UseDataShaders();
        ASSERT_TRUE(PX2D_CreateMaterials());
        ASSERT_TRUE(scene.Start("pccalls"));
    }
    void TearDown() override
    {
        PCModel_SetDualQuaternion(false);
        block.ReleaseAll();
        scene.Stop();
        tMShader::Destroy();
        PX2D_Shutdown();
        bitmap_test::DataFolder().reset();
    }
    tPCModel* Load(const char* file, const char* name)
    {
        PXAssetPool_EnterGroup(scene.group.c_str());
        if (!PXAssetPool_LoadFile(file, &block, 0))
            return nullptr;
        PXAsset_FlushReadyQueue();
        tPXModel* m = tPXModel::Find((scene.group + "/" + name).c_str());
        if (m)
            m->DropRef();
        return m && m->GetType() == tPCModel::Type() ? static_cast<tPCModel*>(m) : nullptr;
    }
    // The world matrices, as the world's submission makes them.
    static void Submit(tPCModel* m)
    {
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        PXScreen_SetCamera(nullptr, &camera);
        m->Render(&camera, PXCULL_ONSCREEN);
    }
    // Each bone upload of one draw of a mesh: "register, count)".
    std::vector<std::string> BoneUploads(tPCModel* model, tPCModel::tMesh* mesh)
    {
        screen.log.Clear();
        model->Render(mesh, 0);
        std::vector<std::string> out;
        for (const std::string& call : screen.log.Only({"SetVertexShaderConstantF"}))
            if (call.rfind("SetVertexShaderConstantF(0, ", 0) == 0 || call.rfind("SetVertexShaderConstantF(91, ", 0) == 0)
                out.push_back(call.substr(sizeof("SetVertexShaderConstantF(") - 1));
        return out;
    }

    bitmap_test::tRecordingScreen screen;
    tModelLightScene scene;
    tPXAssetBlock block;
};

// The golfer's meshes drawn on a recording device with its left arm hanging
// down: the bone palette each batch sends, by the dual-quaternion switch and
// the material's flag. As dual quaternions: the first matrix at register 91
// (3 registers) and 2 registers a bone from register 0; otherwise 3 registers
// a bone from register 0. The form of one draw never carries over to the next.
TEST_F(PCModelDrawCalls, TheBonesGoAsDualQuaternionsOnlyWithTheSwitchAndTheMaterialsFlag)
{
    tPCModel* m = Load("Models/Golfer_models.ast", "golfer");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(TurnLeftArmDown(m));
    Submit(m);
    ASSERT_FALSE(m->IsIdentity());
    tPXModel::tLOD* lod = m->GetLOD(0);
    ASSERT_TRUE(lod && lod->meshCount > 0);

    // What one pass over the mesh's batches sends in either form.
    auto round = [](const tPCModel::tMesh& mesh, bool dual) {
        std::vector<std::string> out;
        for (int32_t b = 0; b < mesh.directX->GetBatchCount(); ++b) {
            const uint32_t bones = mesh.directX->GetBatch(b)->boneCount;
            if (dual)
                out.push_back("91, 3)");
            out.push_back("0, " + std::to_string((dual ? 2 : 3) * bones) + ")");
        }
        return out;
    };
    struct Case {
        const char* name;
        bool on, flag, dual;
    };
    const Case cases[] = {
        {"switch on, flag set", true, true, true},    {"switch on, no flag", true, false, false},
        {"switch off, flag set", false, true, false}, {"switch on, flag set again", true, true, true},
        {"switch off, no flag", false, false, false},
    };
    int32_t drawn = 0;
    for (int32_t i = 0; i < lod->meshCount; ++i) {
        auto* mesh = static_cast<tPCModel::tMesh*>(lod->meshes[i]);
        if (!mesh || !mesh->directX || mesh->directX->GetBatchCount() == 0)
            continue;
        SCOPED_TRACE(mesh->material ? mesh->material->GetName() : "mesh");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PCModel_SetDualQuaternion(c.on);
            SetDualQuaternionMaterials(m, c.flag);
            const std::vector<std::string> sent = BoneUploads(m, mesh);
            const std::vector<std::string> one = round(*mesh, c.dual);
            ASSERT_FALSE(sent.empty());
            ASSERT_EQ(sent.size() % one.size(), 0u) << ::testing::PrintToString(sent);
            for (size_t k = 0; k < sent.size(); ++k)
                EXPECT_EQ(sent[k], one[k % one.size()]) << k;
        }
        ++drawn;
    }
    EXPECT_GT(drawn, 0);
    SetDualQuaternionMaterials(m, false);
}

// A mesh without bone weights keeps its world matrix in the matrix form its
// shaders read, whatever the switch and its material's flag say.
TEST_F(PCModelDrawCalls, AMeshWithoutWeightsKeepsItsMatrixWithTheSwitchAndTheFlag)
{
    tPCModel* ball = Load("Models/StockObjects_models.ast", "golfball");
    ASSERT_NE(ball, nullptr);
    PXMatrix_Translation(ball->GetNodeMatrix(0), 5.0f, 0.0f, 0.0f);
    Submit(ball);
    tPXModel::tLOD* lod = ball->GetLOD(0);
    ASSERT_TRUE(lod && lod->meshCount == 1 && lod->meshes[0]);
    auto* mesh = static_cast<tPCModel::tMesh*>(lod->meshes[0]);
    PCModel_SetDualQuaternion(true);
    SetDualQuaternionMaterials(ball, true);
    const std::vector<std::string> sent = BoneUploads(ball, mesh);
    ASSERT_FALSE(sent.empty());
    for (const std::string& upload : sent)
        EXPECT_EQ(upload, "0, 3)");
    SetDualQuaternionMaterials(ball, false);
}

}  // namespace
