// The golfer drawn at address on brookmoor's first tee, on the headless GL
// device: the body and the club in its hands show, and a left-hander's
// silhouette is the right-hander's mirrored about the aim line (seen from
// behind the ball down the line, a left-right flip of the picture).

#include "GolferFixture.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Golfer/TWAnimComponent.h"

#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PXAnimList.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PX2D.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXLight.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kBodyGLSize = 256;

class GolferBodyGL : public bitmap_test::tHeadlessScreenTest<GolferTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.Start("golferbody"));
        ASSERT_TRUE(bins.Init(8, 256, 256));
        PXBinSort_SetCurrent(&bins);
        PXBinSort_SetDefaultKinds();
        PXAnim_Init();
        tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
        TWAnimComponent_LoadAssets();
        PXAsset_FlushReadyQueue();
        PXAssetPool_SetCurrentGroup(previous);
        target = MSBitmap_Create("golfer_body_target", kBodyGLSize, kBodyGLSize, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override
    {
        if (!host)
            return;
        GolferTest::TearDown();
        PXAssetPool_EnterGroup("//");
        for (const char* group : {"//Animation", "//Golfer", "//clubs", "//Hands"})
            PXAssetPool_DeleteGroup(group);
        if (target)
            target->Release();
        PXAsset_FlushReadyQueue();
        PXBinSort_SetCurrent(nullptr);
        bins.Release();
        scene.Stop();
        tMShader::Destroy();
        bitmap_test::CloseHeadlessScreen();
        host = nullptr;
    }
    // The golfer's body and club drawn from behind its ball down the aim
    // line; a byte per pixel, 1 where anything was drawn.
    std::vector<uint8_t> Silhouette(tTWGolferEntity* golfer, bool withBody)
    {
        const pvector ball = golfer->GetBallEntity()->GetPosition();
        const float aim = golfer->GetAimAngle();
        const pvector along(std::cos(aim), std::sin(aim), 0.0f);
        return Silhouette(golfer, withBody, ball - along * 450.0f + pvector(0.0f, 0.0f, 90.0f),
                          ball + pvector(0.0f, 0.0f, 75.0f));
    }
    // The same from a camera of its own.
    std::vector<uint8_t> Silhouette(tTWGolferEntity* golfer, bool withBody, const pvector& from, const pvector& to)
    {
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position = from;
        camera.target = to;
        camera.up = pvector(0.0f, 0.0f, 1.0f);
        camera.SetFov(0.8f);
        camera.aspect = 1.0f;
        tPXRenderTargetDesc desc;
        desc.bitmap = target;
        desc.depthMode = 1;
        std::vector<uint8_t> mask;
        if (!PXScreen_SetRenderTarget(desc))
            return mask;
        PX2D_Clear(0, 15);
        PXScreen_SetCamera(nullptr, &camera);
        // Ambient light: every face shows against the black ground.
        MSLight_SetAmbient(0x808080);
        PXLight_ClearActive();
        auto* render = golfer->GetComponent<tCGComponentRender>();
        render->UpdateTransform();
        tCGRenderItem* items[2] = {withBody ? golfer->GetBodyItem() : nullptr,
                                   golfer->GetGolfBagComponent()->GetClubModel()};
        for (tCGRenderItem* item : items) {
            if (!item)
                continue;
            item->SetDrawState(render->GetTransform(), true);
            tCGRenderItem* one[1] = {item};
            item->GetRenderFunction()(one, 1);
        }
        PXBinSort_Draw(27);
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
        if (target->ReadBackRenderTarget() && target->DataSize() >= size_t(kBodyGLSize * kBodyGLSize * 4)) {
            const auto* p = static_cast<const uint32_t*>(target->Data());
            for (int i = 0; i < kBodyGLSize * kBodyGLSize; ++i)
                mask.push_back((p[i] & 0x00FFFFFFu) != 0 ? 1 : 0);
        }
        target->UploadRenderTargetData();
        return mask;
    }
    static int Count(const std::vector<uint8_t>& m)
    {
        int n = 0;
        for (uint8_t b : m)
            n += b;
        return n;
    }

    tModelLightScene scene;
    tPXBinSort bins;
    tPCBitmap* target = nullptr;
};

}  // namespace

TEST_F(GolferBodyGL, ALeftHandersSilhouetteMirrorsTheRightHandersClubIncluded)
{
    tTWGolferEntity* right = AddressingGolfer("TWGolfer03", 2, false);
    ASSERT_NE(right->GetBodyItem(), nullptr) << "the demo golfer did not load";
    ASSERT_NE(right->GetGolfBagComponent()->GetClubModel(), nullptr) << "the club did not load";
    const std::vector<uint8_t> r = Silhouette(right, true);
    const std::vector<uint8_t> club = Silhouette(right, false);
    ASSERT_EQ(r.size(), size_t(kBodyGLSize * kBodyGLSize));
    EXPECT_GT(Count(r), 2000) << "the golfer shows";
    EXPECT_GT(Count(club), 50) << "the club in its hands shows";
    right->StepAside();
    tTWGolferEntity* left = AddressingGolfer("TWGolfer04", 3, true);
    const std::vector<uint8_t> l = Silhouette(left, true);
    ASSERT_EQ(l.size(), r.size());
    // A pixel of either silhouette differs when the other, flipped, has none
    // within a pixel of it (the picture's centre falls between pixels).
    auto at = [](const std::vector<uint8_t>& m, int x, int y) {
        return x >= 0 && x < kBodyGLSize && m[size_t(y * kBodyGLSize + x)] != 0;
    };
    int differ = 0, either = 0;
    for (int y = 0; y < kBodyGLSize; ++y)
        for (int x = 0; x < kBodyGLSize; ++x) {
            const int f = kBodyGLSize - 1 - x;
            const bool a = at(l, x, y), b = at(r, f, y);
            either += a || b;
            if (a && !(at(r, f - 1, y) || b || at(r, f + 1, y)))
                ++differ;
            if (b && !(at(l, x - 1, y) || a || at(l, x + 1, y)))
                ++differ;
        }
    ASSERT_GT(either, 0);
    EXPECT_LT(float(differ) / float(either), 0.02f) << differ << " of " << either << " pixels differ";
}

namespace {

// Remakes a model's material of that name as textured with the bitmap;
// false when the model has none.
bool GolferBodyGL_Texture(tPXModel* model, const char* material, const char* bitmap)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    for (int32_t i = 0; lod && i < lod->meshCount; ++i) {
        tPXMaterial* m = lod->meshes[i] ? lod->meshes[i]->GetMaterial() : nullptr;
        if (!m || std::strcmp(m->GetName(), material) != 0)
            continue;
        static const int32_t kInputs[] = {PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
        const char* names[1] = {bitmap};
        tPXMaterial::BeginCreate(m, 1);
        tPXMaterial::AddCreateEffect("//Orvane/Textured", 1, names, kInputs, nullptr);
        return tPXMaterial::EndCreate(m);
    }
    return false;
}

tPXBitmap* GolferBodyGL_Stage0(tPXModel* model, const char* material)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    for (int32_t i = 0; lod && i < lod->meshCount; ++i) {
        tPXMaterial* m = lod->meshes[i] ? lod->meshes[i]->GetMaterial() : nullptr;
        if (m && std::strcmp(m->GetName(), material) == 0)
            return m->GetEffect(0) ? m->GetEffect(0)->GetTexture(0) : nullptr;
    }
    return nullptr;
}

}  // namespace

TEST_F(GolferBodyGL, TheHandsWearTheBodysSkinUntilTheNextPosePutsThePlainBitmapBack)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    ASSERT_NE(golfer->GetHandsItem(), nullptr) << "the hands model did not load";
    tPXModel* body = golfer->GetBodyItem()->GetModel();
    tPXModel* hands = golfer->GetHandsItem()->GetModel();
    uint32_t pixels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    std::vector<tPXBitmap*> made;
    for (const char* name : {"//Golfer/golferbody_skin", "//Golfer/golferbody_base", "//Golfer/golferbody_old"})
        made.push_back(MSBitmap_Create(name, 2, 2, PXBITMAP_NORMAL, 2, pixels, 0, 0));
    ASSERT_TRUE(made[0] && made[1] && made[2]);
    ASSERT_TRUE(GolferBodyGL_Texture(body, "hands", "//Golfer/golferbody_skin"));
    ASSERT_TRUE(GolferBodyGL_Texture(body, "base_hand", "//Golfer/golferbody_base"));
    ASSERT_TRUE(GolferBodyGL_Texture(hands, "hands", "//Golfer/golferbody_old"));
    ASSERT_TRUE(GolferBodyGL_Texture(hands, "base_hands", "//Golfer/golferbody_old"));
    ASSERT_EQ(GolferBodyGL_Stage0(hands, "hands"), made[2]);

    golfer->ShowHandsOnly();
    EXPECT_EQ(GolferBodyGL_Stage0(hands, "hands"), made[0]);
    EXPECT_EQ(GolferBodyGL_Stage0(hands, "base_hands"), made[1]);
    golfer->UpdatePose(true);
    tPXBitmap* plain = tPXBitmap::Find("//orvane/default");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(GolferBodyGL_Stage0(hands, "hands"), plain);
    EXPECT_EQ(GolferBodyGL_Stage0(hands, "base_hands"), plain);
    for (tPXBitmap* b : made)
        b->Release();
}

// Seen front-on from a camera at the ground's height, the ground is the
// picture's middle row: standing feet end on it, neither above nor below.
TEST_F(GolferBodyGL, FrontOnTheFeetMeetTheGround)
{
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "left-handed" : "right-handed");
        tTWGolferEntity* golfer = AddressingGolfer(left ? "TWGolfer04" : "TWGolfer03", left ? 3 : 2, left);
        tTWAnimComponent* anim = golfer->GetAnimComponent();
        ASSERT_NE(anim->GetBoneMatrix(18), nullptr);
        const msmatrix& a = *anim->GetBoneMatrix(18);
        const msmatrix& b = *anim->GetBoneMatrix(22);
        const pvector feet((a.m[3][0] + b.m[3][0]) * 0.5f, (a.m[3][1] + b.m[3][1]) * 0.5f, 0.0f);
        float ground = 0.0f;
        ASSERT_TRUE(anim->GetPosture().GroundAt(feet, &ground, false));
        pvector toBall = golfer->GetBallEntity()->GetPosition() - feet;
        toBall.z = 0.0f;
        toBall = toBall * (1.0f / toBall.Length());
        const pvector at(feet.x, feet.y, ground);
        const std::vector<uint8_t> m = Silhouette(golfer, true, at + toBall * 400.0f, at);
        ASSERT_EQ(m.size(), size_t(kBodyGLSize * kBodyGLSize));
        int first = kBodyGLSize, last = -1;
        for (int y = 0; y < kBodyGLSize; ++y)
            for (int x = 0; x < kBodyGLSize; ++x)
                if (m[size_t(y * kBodyGLSize + x)]) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                }
        ASSERT_GE(last, 0) << "the golfer shows";
        // The figure stands on one side of the middle row and ends on it.
        const float middle = (kBodyGLSize - 1) * 0.5f;
        const float end = std::fabs(first - middle) < std::fabs(last - middle) ? float(first) : float(last);
        EXPECT_LE(std::fabs(end - middle), 1.5f) << "rows " << first << ".." << last;
        EXPECT_TRUE(first >= middle - 2.0f || last <= middle + 2.0f) << "rows " << first << ".." << last;
        golfer->StepAside();
    }
}
