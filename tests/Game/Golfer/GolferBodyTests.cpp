// The golfer's body in the round on brookmoor's first tee, with the demo
// animations, golfer and clubs loaded: the club in the hands, the club
// model on the club bone, the trail behind the club head during the swing,
// and a left-hander's pose the mirror image of a right-hander's.

#include "AnimatedGolferFixture.h"

#include "Core/Club.h"
#include "Shared/Utilities/SHUtilities.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Core/CollisionData.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Flow/TWCameraEntity.h"
#include "Game/Golfer/TWAnimComponent.h"
#include "PXCamera.h"
#include "Shared/Components/SHComponentRender.h"

#include "PCModel.h"
#include "PXAnimList.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXSkeleton.h"
#include "PXThread.h"
#include "models/NullDevice.h"
#include "PXStateGraph.h"
#include "PXModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class GolferBodyTest : public AnimatedGolferTest {
protected:
    static pvector At(const msmatrix& m) { return pvector(m.m[3][0], m.m[3][1], m.m[3][2]); }
};

}  // namespace

TEST_F(GolferBodyTest, TheClubModelSitsOnTheClubBoneScaledByTheClubScale)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    ASSERT_NE(anim->GetClubMatrix(), nullptr) << "the address pose carries a club bone";
    EXPECT_EQ(anim->GetClubMatrix(), anim->GetBoneMatrix(24));
    tCGRenderItem* club = golfer->GetGolfBagComponent()->GetClubModel();
    ASSERT_NE(club, nullptr);
    ASSERT_GT(club->GetNodeCount(), 0);
    // The node is drawn through the render transform.
    auto* render = golfer->GetComponent<tCGComponentRender>();
    msmatrix drawn;
    PXMatrix_Multiply(&drawn, &render->GetTransform(), &club->GetNodeMatrices()[0]);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(drawn.m[r][c], anim->GetClubMatrix()->m[r][c], 1e-2f) << r << c;
    // The club is in the hands: near the nearer hand.
    const pvector grip = At(*anim->GetClubMatrix());
    const float hand = std::min((grip - At(*anim->GetBoneMatrix(9))).Length(), (grip - At(*anim->GetBoneMatrix(14))).Length());
    EXPECT_LT(hand, 15.0f);
    // And the golfer stands at its ball.
    EXPECT_LT((At(*anim->GetBoneMatrix(0)) - golfer->GetBallEntity()->GetPosition()).Length(), 150.0f);
}

TEST_F(GolferBodyTest, TheTrailFollowsTheClubHeadBetweenEventsOneAndFour)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    tSHRenderItemSwoosh* trail = golfer->GetSwingTrail();
    ASSERT_NE(trail, nullptr);
    anim->FireEvent("ForeSwing");
    int inside = 0, restarts = 0;
    bool wasInside = false;
    pvector a, b;
    tTWGolferEntity::SwingTrailPoints(golfer->GetGolfBagComponent()->GetCurrentClub()->GetType(), &a, &b);
    for (int frame = 0; frame < 150; ++frame) {
        golfer->UpdatePose(true);
        const float t = anim->GetElapsed();
        const bool in = anim->GetMarkerCount() > 4 && t > anim->GetMarker(1) && t < anim->GetMarker(4);
        if (in) {
            ++inside;
            pvector wa, wb;
            PXMath_Vec3Transform(&wa, &a, anim->GetClubMatrix());
            PXMath_Vec3Transform(&wb, &b, anim->GetClubMatrix());
            const pvector head = (wa + wb) * 0.5f;
            ASSERT_GE(trail->GetLastIndex(), 0);
            EXPECT_LT((trail->GetPoint(trail->GetLastIndex()).position - head).Length(), 1e-2f) << frame;
            if (!wasInside) {
                ++restarts;
                EXPECT_EQ(trail->GetLastIndex(), 0) << "the first point after the window opens starts a new trail";
                EXPECT_EQ(trail->GetColour(), 0x20DDE3E6u);
                EXPECT_NEAR(trail->GetHalfWidth(), (wb - wa).Length() / 2.0f, 1e-2f);
            }
        }
        wasInside = in;
    }
    EXPECT_GT(inside, 3) << "the swing passes between its events 1 and 4";
    EXPECT_EQ(restarts, 1);
    // Played again, the trail starts anew.
    anim->FireEvent("ForeSwing");
    for (int frame = 0; frame < 150 && !(anim->GetElapsed() > anim->GetMarker(1)); ++frame)
        golfer->UpdatePose(true);
    golfer->UpdatePose(true);
    EXPECT_LE(trail->GetLastIndex(), 1);
}

TEST_F(GolferBodyTest, ALeftHandersAddressIsTheRightHandersMirroredAboutTheAimLine)
{
    tTWGolferEntity* right = AddressingGolfer("TWGolfer03", 2, false);
    tTWGolferEntity* left = AddressingGolfer("TWGolfer04", 3, true);
    ASSERT_TRUE(left->IsLeftHanded());
    const pvector ball = right->GetBallEntity()->GetPosition();
    const float aim = right->GetAimAngle();
    const pvector along(std::cos(aim), std::sin(aim), 0.0f), across(-std::sin(aim), std::cos(aim), 0.0f);
    tTWAnimComponent* r = right->GetAnimComponent();
    tTWAnimComponent* l = left->GetAnimComponent();
    for (int bone : {0, 1, 4, 5, 9, 14, 18, 22, 24}) {
        const int pair = tTWAnimComponent::MirrorOf(bone);
        const pvector pr = At(*r->GetBoneMatrix(pair)) - ball, pl = At(*l->GetBoneMatrix(bone)) - ball;
        EXPECT_NEAR(pl.Dot(along), pr.Dot(along), 1.0f) << bone;
        EXPECT_NEAR(pl.Dot(across), -pr.Dot(across), 1.0f) << bone;
        EXPECT_NEAR(pl.z, pr.z, 1.0f) << bone;
    }
}

TEST_F(GolferBodyTest, TheFirstPersonViewShowsTheModelOfTheGolfersHandUntilTheNextPose)
{
    const struct {
        const char* name;
        int32_t index;
        bool left;
        const char* hands;
    } kCases[] = {{"TWGolfer03", 2, false, "hands"}, {"TWGolfer04", 3, true, "hands_left"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hands);
        tTWGolferEntity* golfer = AddressingGolfer(c.name, c.index, c.left);
        golfer->ShowHandsOnly();
        tCGRenderItem* hands = golfer->GetHandsItem();
        ASSERT_NE(hands, nullptr) << "the hands model did not load";
        const tPXAsset* source = static_cast<tCGRenderItemAsset*>(hands)->GetSource();
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(source->GetName(), c.hands);
        // The model itself: the glove and the bare hand (their materials
        // are the skin test's, on the GL device).
        tPXModel::tLOD* lod = hands->GetModel() ? hands->GetModel()->GetLOD(0) : nullptr;
        ASSERT_NE(lod, nullptr) << "the hands model did not load";
        EXPECT_EQ(lod->meshCount, 2);
        EXPECT_TRUE(hands->IsVisible());
        EXPECT_FALSE(golfer->GetBodyItem()->IsVisible());
        ASSERT_NE(golfer->GetGolfBagComponent()->GetClubModel(), nullptr);
        EXPECT_TRUE(golfer->GetGolfBagComponent()->GetClubModel()->IsVisible());
        golfer->UpdatePose(true);
        EXPECT_FALSE(golfer->GetHandsItem()->IsVisible());
        EXPECT_TRUE(golfer->GetBodyItem()->IsVisible());
        golfer->StepAside();
    }
}

// The practice camera looks back along the line to the default aim point
// (the pin here): 60 m out it follows the aim, 15 m out it keeps its last
// line, 35 m out it turns half of the way; it stands 1000 from the point
// 100 over the ball and at least 50 over the ground.
TEST_F(GolferBodyTest, ThePracticeCameraFollowsTheAimFarFromThePinAndHoldsNearIt)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    m_game->m_currentGolfer = golfer;
    auto* camera = dynamic_cast<tTWPracticeCamera*>(TWCamera_FindByName("PracticeCamera"));
    ASSERT_NE(camera, nullptr);
    TWCamera_SetCurrentByName("PracticeCamera");
    pvector pin;
    ASSERT_TRUE(golfer->GetPinPosition(&pin));
    const tCollisionData* ground = TWGolferCourse_GetMesh();
    ASSERT_NE(ground, nullptr);
    // Ball places around the pin: along x, then along y (a quarter turn
    // off the first line) at 15 m and 35 m.
    const struct {
        float dx, dy;
        float expectedAngle;  // of the view direction from +x, radians
    } cases[] = {{6000.0f, 0.0f, 3.1415927f}, {0.0f, 1500.0f, 3.1415927f}, {0.0f, 3500.0f, -2.3561945f}};
    const pxcamera* view = camera->GetEngineCamera();
    for (const auto& c : cases) {
        pvector at = pin + pvector(c.dx, c.dy, 0.0f);
        at.z = ground->GetGroundHeight(at);
        golfer->GetBallEntity()->PlaceBall(at, false);
        camera->Update(1.0f / 60.0f);
        const pvector& d = camera->GetViewDirection();
        EXPECT_NEAR(SH_AngleDifference(std::atan2(d.y, d.x), c.expectedAngle), 0.0f, 0.02f) << c.dx << " " << c.dy;
        const pvector look = golfer->GetBallEntity()->GetPosition() + pvector(0.0f, 0.0f, 100.0f);
        EXPECT_NEAR((view->target - look).Length(), 0.0f, 0.01f);
        const float above = view->position.z - ground->GetGroundHeight(view->position);
        EXPECT_GE(above, 50.0f - 0.01f);
        if (above > 50.5f) {
            EXPECT_NEAR((view->position - look).Length(), 1000.0f, 0.5f);
        }
    }
}

// The cut-scene camera plays the current golfer's own camera animation (the
// introduction's "PreShotAnim" clip carries one): its view is the track's,
// with the lens of the clip's camera (0.8 radians high), and flies with the
// clip; started for another golfer, or with a clip that has no camera, it
// holds.
TEST_F(GolferBodyTest, TheCutSceneCameraPlaysTheGolfersCameraAnimation)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    auto* camera = dynamic_cast<tTWCutSceneCamera*>(TWCamera_FindByName("CutSceneCamera"));
    ASSERT_NE(camera, nullptr);
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    const pxcamera* view = camera->GetEngineCamera();
    struct {
        const char* clip;
        bool sameGolfer;
        bool tracks;
        bool moves;
    } const cases[] = {
        {"PreShotAnim", true, true, true}, {"PreShotAnim", false, true, false}, {"ShotIdle", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + (c.sameGolfer ? "" : " for another golfer"));
        m_game->m_currentGolfer = c.sameGolfer ? golfer : nullptr;
        TWCamera_SetCurrentByName("IdleCamera");
        TWCamera_SetCurrentByName("CutSceneCamera");
        m_game->m_currentGolfer = golfer;
        anim->FireEvent(c.clip, 0.0f);
        std::vector<pvector> seen;
        for (int i = 0; i < 60; ++i) {
            golfer->UpdatePose(false);
            camera->Update(1.0f / 60.0f);
            ASSERT_EQ(anim->GetCameraTrackCount() > 0, c.tracks);
            ASSERT_EQ(camera->GetAnimationNumber() >= 0, c.tracks);
            seen.push_back(view->position);
            if (!c.sameGolfer || !c.tracks)
                continue;
            pxcamera track;
            ASSERT_TRUE(anim->GetCameraTrack(&track, camera->GetAnimationNumber()));
            EXPECT_NEAR((view->position - track.position).Length(), 0.0f, 0.01f) << i;
            EXPECT_NEAR((view->target - track.target).Length(), 0.0f, 0.01f) << i;
            EXPECT_NEAR(view->GetFov(), 0.8f, 0.001f) << i;
        }
        EXPECT_EQ((seen.back() - seen.front()).Length() > 50.0f, c.moves);
    }
}

TEST_F(GolferBodyTest, TheGolferLooksAtItsBallThenAtThePin)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    anim->SetLookAt(pvector(1.0f, 2.0f, 3.0f));
    golfer->LookAtBall();
    EXPECT_LT((anim->GetLookAt() - golfer->GetBallEntity()->GetPosition()).Length(), 1e-3f);
    pvector pin;
    ASSERT_TRUE(golfer->GetPinPosition(&pin));
    golfer->LookAtPin();
    EXPECT_LT((anim->GetLookAt() - pin).Length(), 1e-3f);
    EXPECT_GT((pin - golfer->GetBallEntity()->GetPosition()).Length(), 100.0f);
}

// The demo swings' phase tables take each key time of one take to the same
// key time of the other: the back swing's "ForePhase", the fore swing's
// "BackPhase"; neither take carries the table to itself.
TEST_F(GolferBodyTest, TheSwingPhaseTablesMatchKeyTimeToKeyTime)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    float keys[2][4] = {};
    const char* takes[2] = {"BackSwing", "ForeSwing"};
    for (int take = 0; take < 2; ++take) {
        anim->FireEvent(takes[take]);
        golfer->UpdatePose(true);
        ASSERT_GE(anim->GetMarkerCount(), 4) << takes[take];
        for (int k = 0; k < 4; ++k)
            keys[take][k] = anim->GetMarker(k);
    }
    for (int take = 0; take < 2; ++take) {
        anim->FireEvent(takes[take]);
        golfer->UpdatePose(true);
        const char* table = take == 0 ? "ForePhase" : "BackPhase";
        float out = -1.0f;
        EXPECT_FALSE(golfer->MapAnimationTime(take == 0 ? "BackPhase" : "ForePhase", keys[take][2], &out));
        for (int k = 1; k < 4; ++k) {
            ASSERT_TRUE(golfer->MapAnimationTime(table, keys[take][k], &out)) << table;
            EXPECT_NEAR(out, keys[1 - take][k], 1.0f) << table << " key " << k;
        }
    }
}

// The reference pose is kept between frames: after a change of state or
// ball, a golfer that has posed before places its reference as one posing
// for the first time with the change already made.
TEST_F(GolferBodyTest, TheKeptReferencePoseFollowsAChangeOfStateOrBall)
{
    const struct {
        const char* what;
        const char* state;
        float ballShift;
    } kCases[] = {
        {"state", "Idle", 0.0f},
        {"ball", "BackSwing", 20.0f},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        char name[2][24];
        std::snprintf(name[0], sizeof name[0], "TWGolferK%d", n++);
        std::snprintf(name[1], sizeof name[1], "TWGolferK%d", n++);
        tTWGolferEntity* posed = AddressingGolfer(name[0], 2, false);
        tTWAnimComponent* a = posed->GetAnimComponent();
        const pvector ball = posed->GetShotStartPosition();
        a->FireEvent("BackSwing");
        a->UpdateAtBall(ball);
        a->UpdateAtBall(ball);
        const pvector before = a->GetPosture().refRoot;
        const pvector moved = ball + pvector(c.ballShift, 0.0f, 0.0f);
        if (std::strcmp(c.state, "BackSwing") != 0)
            a->FireEvent(c.state);
        a->UpdateAtBall(moved);
        posed->StepAside();

        tTWGolferEntity* fresh = AddressingGolfer(name[1], 2, false);
        tTWAnimComponent* b = fresh->GetAnimComponent();
        b->FireEvent(c.state);
        b->UpdateAtBall(moved);
        fresh->StepAside();

        EXPECT_GT((a->GetPosture().refRoot - before).Length(), 0.01f) << "the change moves the reference";
        EXPECT_LT((a->GetPosture().refRoot - b->GetPosture().refRoot).Length(), 1e-3f);
    }
}
