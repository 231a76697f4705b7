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
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWControllerSlot.h"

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
#include "PXDisplayFrame.h"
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

// Draws golfers off screen and hands back a mask of the pixels they cover. The short Silhouette
// overloads choose items or a camera and end in the last one, which fills target, reads it back
// and leaves the raw pixels in colours. Without a host, SetUp and TearDown stop early, so target
// stays null and nothing is released.
class GolferBodyGL : public bitmap_test::tHeadlessScreenTest<GolferTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("golferbody"));
        PXAnim_Init();
        // The current asset group is noted before the golfer's assets load and set again once the
        // ready queue is flushed, so whatever group the load makes current does not receive the
        // assets a test makes later.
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
        // GolferTest's TearDown is called directly, past the headless class between, because the
        // screen has to stay open until the golfers, their asset groups and the target are gone.
        // The closing steps that remain are therefore done by hand here, the screen last.
        GolferTest::TearDown();
        DropGolferAssetGroups();
        if (target)
            target->Release();
        PXAsset_FlushReadyQueue();
        scene.StopDrawing();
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
        // With an aim of 0, along is (1, 0, 0): the camera stands at the ball plus (-450, 0, 90)
        // and looks at the ball plus (0, 0, 75). It drops 15 units over 450, close to two degrees
        // downward.
        return Silhouette(golfer, withBody, ball - along * 450.0f + pvector(0.0f, 0.0f, 90.0f),
                          ball + pvector(0.0f, 0.0f, 75.0f));
    }
    // The same from a camera of its own.
    std::vector<uint8_t> Silhouette(tTWGolferEntity* golfer, bool withBody, const pvector& from, const pvector& to)
    {
        // A body that is not wanted goes in as a null item, which the drawing loop skips, so the
        // club is drawn alone from the same camera as the pair.
        return Silhouette(golfer, {withBody ? golfer->GetBodyItem() : nullptr,
                                   golfer->GetGolfBagComponent()->GetClubModel()}, from, to);
    }
    // The items given, drawn from behind the ball down the aim line.
    std::vector<uint8_t> Silhouette(tTWGolferEntity* golfer, std::vector<tCGRenderItem*> items)
    {
        const pvector ball = golfer->GetBallEntity()->GetPosition();
        const float aim = golfer->GetAimAngle();
        const pvector along(std::cos(aim), std::sin(aim), 0.0f);
        // These numbers have to match the camera of the first overload: the first-person test
        // compares a mask from here with one from there, pixel by pixel.
        return Silhouette(golfer, std::move(items), ball - along * 450.0f + pvector(0.0f, 0.0f, 90.0f),
                          ball + pvector(0.0f, 0.0f, 75.0f));
    }
    std::vector<uint8_t> Silhouette(tTWGolferEntity* golfer, std::vector<tCGRenderItem*> items, const pvector& from,
                                    const pvector& to)
    {
        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position = from;
        camera.target = to;
        camera.up = pvector(0.0f, 0.0f, 1.0f);
        camera.SetFov(0.8f);
        // The target is square, so an aspect of 1 keeps the picture undistorted.
        camera.aspect = 1.0f;
        tPXRenderTargetDesc desc;
        desc.bitmap = target;
        desc.depthMode = 1;
        std::vector<uint8_t> mask;
        // An empty mask is the sign of failure, here and when the readback fails. Callers check
        // the size before they index into it.
        if (!PXScreen_SetRenderTarget(desc))
            return mask;
        // The mask counts each pixel that is not black as drawn, so the target must be cleared to
        // black before the items go in.
        PX2D_Clear(0, 15);
        PXScreen_SetCamera(nullptr, &camera);
        // Ambient light: every face shows against the black ground.
        MSLight_SetAmbient(0x808080);
        PXLight_ClearActive();
        auto* render = golfer->GetComponent<tCGComponentRender>();
        // The transform is refreshed first because SetDrawState below takes it from the render
        // component for each item.
        render->UpdateTransform();
        for (tCGRenderItem* item : items) {
            if (!item)
                continue;
            item->SetDrawState(render->GetTransform(), true);
            tCGRenderItem* one[1] = {item};
            item->GetRenderFunction()(one, 1);
        }
        // The sort bins are drawn while the target is still set; the line after goes back to a
        // default descriptor.
        PXBinSort_Draw(27);
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
        // Cleared before the readback is tried, so a failed one leaves no pixels of an earlier
        // picture behind.
        colours.clear();
        if (target->ReadBackRenderTarget() && target->DataSize() >= size_t(kBodyGLSize * kBodyGLSize * 4)) {
            const auto* p = static_cast<const uint32_t*>(target->Data());
            colours.assign(p, p + kBodyGLSize * kBodyGLSize);
            for (int i = 0; i < kBodyGLSize * kBodyGLSize; ++i)
                mask.push_back((p[i] & 0x00FFFFFFu) != 0 ? 1 : 0);
        }
        target->UploadRenderTargetData();
        return mask;
    }
    static int Count(const std::vector<uint8_t>& m)
    {
        // Mask bytes are 0 or 1, so their sum is the number of drawn pixels.
        int n = 0;
        for (uint8_t b : m)
            n += b;
        return n;
    }

    tModelDrawScene scene;
    // Made in SetUp, drawn over by each Silhouette call and released in TearDown.
    tPCBitmap* target = nullptr;
    // The last silhouette's pixels as drawn.
    std::vector<uint32_t> colours;
};

}  // namespace

TEST_F(GolferBodyGL, ALeftHandersSilhouetteMirrorsTheRightHandersClubIncluded)
{
    tTWGolferEntity* right = AddressingGolfer("TWGolfer03", 2, false);
    ASSERT_NE(right->GetBodyItem(), nullptr) << "the demo golfer did not load";
    ASSERT_NE(right->GetGolfBagComponent()->GetClubModel(), nullptr) << "the club did not load";
    const std::vector<uint8_t> r = Silhouette(right, true);
    // The club is drawn by itself because the body alone could pass the count of 2000 above and
    // hide that the club is missing.
    const std::vector<uint8_t> club = Silhouette(right, false);
    ASSERT_EQ(r.size(), size_t(kBodyGLSize * kBodyGLSize));
    EXPECT_GT(Count(r), 2000) << "the golfer shows";
    EXPECT_GT(Count(club), 50) << "the club in its hands shows";
    // The first golfer leaves before the second addresses, so both are drawn from the same spot on
    // the tee.
    right->StepAside();
    tTWGolferEntity* left = AddressingGolfer("TWGolfer04", 3, true);
    const std::vector<uint8_t> l = Silhouette(left, true);
    ASSERT_EQ(l.size(), r.size());
    // A pixel of either silhouette differs when the other, flipped, has none
    // within a pixel of it (the picture's centre falls between pixels).
    auto at = [](const std::vector<uint8_t>& m, int x, int y) {
        // Columns outside the picture read as empty, which lets the comparison ask for x - 1 and x
        // + 1 at the edges. Rows are not checked; the loop below keeps y in range.
        return x >= 0 && x < kBodyGLSize && m[size_t(y * kBodyGLSize + x)] != 0;
    };
    int differ = 0, either = 0;
    for (int y = 0; y < kBodyGLSize; ++y)
        for (int x = 0; x < kBodyGLSize; ++x) {
            // Column 0 pairs with 255 and 127 with 128, so the mirror line runs between the two
            // middle columns.
            const int f = kBodyGLSize - 1 - x;
            const bool a = at(l, x, y), b = at(r, f, y);
            either += a || b;
            // A left-hander's pixel in column 100 is matched by the right-hander's column 154, 155
            // or 156 of the same row. The test below does the same the other way round, to catch
            // parts the left-hander lacks. A place drawn in both pictures adds to neither, so
            // differ cannot exceed either.
            if (a && !(at(r, f - 1, y) || b || at(r, f + 1, y)))
                ++differ;
            if (b && !(at(l, x - 1, y) || a || at(l, x + 1, y)))
                ++differ;
        }
    ASSERT_GT(either, 0);
    // The limit is a share of the joined silhouettes, not of the picture: with 5000 pixels in
    // either, at most 99 may differ.
    EXPECT_LT(float(differ) / float(either), 0.02f) << differ << " of " << either << " pixels differ";
}

namespace {

// Remakes a model's material of that name as textured with the bitmap;
// false when the model has none.
bool GolferBodyGL_Texture(tPXModel* model, const char* material, const char* bitmap)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    // A null model gives a null lod, and the loop then ends before its first pass. Only the first
    // mesh whose material has the name is handled, in level of detail 0.
    for (int32_t i = 0; lod && i < lod->meshCount; ++i) {
        tPXMaterial* m = lod->meshes[i] ? lod->meshes[i]->GetMaterial() : nullptr;
        if (!m || std::strcmp(m->GetName(), material) != 0)
            continue;
        static const int32_t kInputs[] = {PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
        const char* names[1] = {bitmap};
        // The mesh's own material is passed to both BeginCreate and EndCreate and the mesh is
        // given no new one, so the remade material is found through the same mesh afterwards.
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
        // Null stands for a missing material as well as for one without an effect. The test
        // compares with bitmaps it has checked to be non-null, so neither case can pass as a
        // match.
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
    // The colour plays no part here: the checks compare bitmap pointers, so three equal green
    // squares will do.
    uint32_t pixels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    std::vector<tPXBitmap*> made;
    for (const char* name : {"//Golfer/golferbody_skin", "//Golfer/golferbody_base", "//Golfer/golferbody_old"})
        made.push_back(MSBitmap_Create(name, 2, 2, PXBITMAP_NORMAL, 2, pixels, 0, 0));
    ASSERT_TRUE(made[0] && made[1] && made[2]);
    ASSERT_TRUE(GolferBodyGL_Texture(body, "hands", "//Golfer/golferbody_skin"));
    // The body calls this material base_hand and the hands model calls its own base_hands. Each
    // body material gets a bitmap of its own, so a mix-up of the two pairs would show.
    ASSERT_TRUE(GolferBodyGL_Texture(body, "base_hand", "//Golfer/golferbody_base"));
    ASSERT_TRUE(GolferBodyGL_Texture(hands, "hands", "//Golfer/golferbody_old"));
    ASSERT_TRUE(GolferBodyGL_Texture(hands, "base_hands", "//Golfer/golferbody_old"));
    // Checked before the switch, so the skin found afterwards must have come from ShowHandsOnly.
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
        // The midpoint of bones 18 and 22 serves both kinds of golfer, since swapping the two
        // leaves it unchanged. Its height is left at 0 because GroundAt supplies the ground next.
        const pvector feet((a.m[3][0] + b.m[3][0]) * 0.5f, (a.m[3][1] + b.m[3][1]) * 0.5f, 0.0f);
        float ground = 0.0f;
        ASSERT_TRUE(anim->GetPosture().GroundAt(feet, &ground, false));
        pvector toBall = golfer->GetBallEntity()->GetPosition() - feet;
        // Height is dropped before the length is taken, so the direction is level and the camera
        // stays at the ground's height.
        toBall.z = 0.0f;
        toBall = toBall * (1.0f / toBall.Length());
        const pvector at(feet.x, feet.y, ground);
        // Camera and target share one height, so the line of sight is level and points at that
        // height fall on the middle row however far away they are.
        const std::vector<uint8_t> m = Silhouette(golfer, true, at + toBall * 400.0f, at);
        ASSERT_EQ(m.size(), size_t(kBodyGLSize * kBodyGLSize));
        // Starting values that no row can have: if nothing was drawn, last stays -1 and the check
        // below stops the test.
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
        // The end nearer the middle is taken as the feet, so it does not matter whether row 0 is
        // the top or the bottom. The middle is 127.5: rows 20 to 128 give 128, half a row off,
        // which passes.
        const float end = std::fabs(first - middle) < std::fabs(last - middle) ? float(first) : float(last);
        EXPECT_LE(std::fabs(end - middle), 1.5f) << "rows " << first << ".." << last;
        EXPECT_TRUE(first >= middle - 2.0f || last <= middle + 2.0f) << "rows " << first << ".." << last;
        golfer->StepAside();
    }
}

// A seated player's look, made for the round before the golfers, is what its
// golfer wears on the tee, in the colours chosen: the top red with one
// variation and blue with the other. An unseated player's golfer stays the
// demo golfer.
TEST_F(GolferBodyGL, TheGolferOnTheTeeWearsItsPlayersLook)
{
    tTWCharacter* seat = tTWSettingsEntity::GetPlayerCharacter(2);
    ASSERT_NE(seat, nullptr);
    auto* sessionEntity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
    tTWSessionComponent* session = sessionEntity->GetOrCreateComponent<tTWSessionComponent>();
    tTWControllerSlot human;
    human.m_controllerType = 3;
    human.SetName("Player 3");
    ASSERT_TRUE(session->JoinSlot(2, nullptr, &human, true));
    // The seat comes from the settings and was not made by this test, so its look is kept and put
    // back at the end.
    const tTWAppearance before = seat->GetAppearance();
    auto source = [](tTWGolferEntity* golfer) -> const tPXAsset* {
        const auto* item = static_cast<tCGRenderItemAsset*>(golfer->GetBodyItem());
        // An item's source is preferred to its asset, and a golfer without a body item gives null.
        return item ? (item->GetSource() ? item->GetSource() : item->GetAsset()) : nullptr;
    };
    const struct {
        int32_t variation;
        const char* name;
        bool red;
    } cases[] = {{1, "TWGolfer03", true}, {2, "TWGolfer04", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.variation);
        tTWAppearance look;
        look.m_presetId = 0;
        look.m_entries[0].variation = k.variation;
        seat->CopyAppearance(look);
        // The look has to be copied to the seat before the models are prepared, and the golfer
        // fetched after, or it could not wear the model made here.
        tTWGolferListComponent::PrepareCharacterModels();
        ASSERT_TRUE(seat->IsInGame());
        ASSERT_TRUE(seat->IsReady());
        tPXModel* worn = seat->GetModel(true);
        ASSERT_NE(worn, nullptr);
        EXPECT_STREQ(worn->GetGroup() ? worn->GetGroup()->GetName() : "", "ig_golfer2");
        tTWGolferEntity* golfer = AddressingGolfer(k.name, 2, false);
        EXPECT_EQ(source(golfer), worn);
        const std::vector<uint8_t> m = Silhouette(golfer, true);
        EXPECT_GT(Count(m), 2000) << "the look shows at address";
        int red = 0, blue = 0;
        for (size_t i = 0; i < colours.size() && i < m.size(); ++i) {
            // Red sits in bits 16 to 23 and blue in the lowest eight. The margin of 40 leaves
            // greys out: red 120 with blue 70 counts as red, red 100 with blue 70 as neither.
            const int r = int((colours[i] >> 16) & 0xFF), b = int(colours[i] & 0xFF);
            red += m[i] && r > b + 40;
            blue += m[i] && b > r + 40;
        }
        EXPECT_GT(k.red ? red : blue, 300) << red << " red, " << blue << " blue pixels";
        // The other colour is limited too, so a look left over from the previous case fails even
        // if some of the right colour shows.
        EXPECT_LT(k.red ? blue : red, 150) << red << " red, " << blue << " blue pixels";
        golfer->StepAside();
    }
    // Player 1 has no seat: the demo golfer.
    tTWGolferEntity* other = AddressingGolfer("TWGolfer05", 1, false);
    ASSERT_NE(source(other), nullptr);
    EXPECT_STREQ(source(other)->GetName(), "golfer");
    seat->SetInGame(false);
    seat->CopyAppearance(before);
}

// The first-person swing plays the hands' own clips: the hands stand where
// the body's leading hand stands at the same point of the swing (a left-
// hander's mirrored with the body), the club hangs from the hands model,
// and drawn alone the hands and club cover the body's hands and club.
TEST_F(GolferBodyGL, TheFirstPersonSwingHoldsTheClubWhereTheBodyHoldsIt)
{
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "left-handed" : "right-handed");
        tTWGolferEntity* golfer = AddressingGolfer(left ? "TWGolfer04" : "TWGolfer03", left ? 3 : 2, left);
        tTWAnimComponent* anim = golfer->GetAnimComponent();
        // The body's swing and the hands' swing sampled at their start.
        tPXDisplayFrame frame;
        frame.Allocate(tTWAnimComponent::kBones);
        std::vector<msmatrix> body(tTWAnimComponent::kBones), hands(tTWAnimComponent::kBones);
        anim->FireEvent("BackSwing");
        anim->Evaluate(&frame, body.data(), true);
        ASSERT_GE(frame.boneCount, 24);
        anim->FireEvent("VelstraSwing");
        anim->Evaluate(&frame, hands.data(), true);
        // The same frame is filled by both swings, so its bone count tells which skeleton the last
        // Evaluate used.
        ASSERT_LT(frame.boneCount, 24) << "the hands' swing runs on the hands' skeleton";
        // The component hands out pointers into the array given to Evaluate, not copies: entry 0
        // is the hands and entry 1 the club.
        ASSERT_EQ(anim->GetHandsMatrix(), &hands[0]);
        ASSERT_EQ(anim->GetClubMatrix(), &hands[1]);
        // In a mirrored pose each bone takes the place of its pair, so the place of hand 9 is
        // found, mirrored, at bone 14.
        const int hand = left ? 14 : 9;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(hands[0].m[3][axis], body[size_t(hand)].m[3][axis], 1.0f) << "axis " << axis;

        // The view itself: the hands and club against the body and club.
        anim->FireEvent("BackSwing");
        // The body's swing is fired and posed again because the hands' swing was the last one
        // evaluated. The whole figure has to be drawn before ShowHandsOnly changes what is posed.
        golfer->UpdatePose(true);
        const std::vector<uint8_t> whole = Silhouette(golfer, true);
        anim->FireEvent("VelstraSwing");
        golfer->ShowHandsOnly();
        ASSERT_NE(golfer->GetHandsItem(), nullptr);
        ASSERT_NE(anim->GetClubMatrix(), nullptr);
        const pvector grip(anim->GetHandsMatrix()->m[3][0], anim->GetHandsMatrix()->m[3][1],
                           anim->GetHandsMatrix()->m[3][2]);
        const pvector head(anim->GetClubMatrix()->m[3][0], anim->GetClubMatrix()->m[3][1],
                           anim->GetClubMatrix()->m[3][2]);
        EXPECT_NEAR((head - grip).Length(), 6.0f, 1.0f) << "the club's node is the hands' pair";
        const std::vector<uint8_t> view =
            Silhouette(golfer, {golfer->GetHandsItem(), golfer->GetGolfBagComponent()->GetClubModel()});
        ASSERT_EQ(view.size(), whole.size());
        int drawn = 0, covered = 0;
        for (int y = 0; y < kBodyGLSize; ++y)
            for (int x = 0; x < kBodyGLSize; ++x) {
                if (!view[size_t(y * kBodyGLSize + x)])
                    continue;
                ++drawn;
                bool near = false;
                for (int dy = -3; dy <= 3 && !near; ++dy)
                    for (int dx = -3; dx <= 3 && !near; ++dx) {
                        const int u = x + dx, v = y + dy;
                        // A drawn pixel is covered if the whole figure has one within three pixels
                        // each way, a 7 by 7 square. The check runs one way, since the whole
                        // figure also shows a body that the view lacks.
                        near = u >= 0 && v >= 0 && u < kBodyGLSize && v < kBodyGLSize &&
                               whole[size_t(v * kBodyGLSize + u)];
                    }
                covered += near;
            }
        EXPECT_GT(drawn, 80) << "the hands and club show";
        // With 200 pixels drawn, more than 180 must be covered.
        EXPECT_GT(float(covered), 0.9f * float(drawn)) << covered << " of " << drawn;
        // The full pose is restored before the golfer leaves, which undoes the hands-only view.
        golfer->UpdatePose(true);
        golfer->StepAside();
    }
}
