// The golfer's ball: its height on a tee and on the ground, the flagstick
// near the pin, launch effects, the playback (once a frame, twice while skip
// is held), contact sounds and water.

#include "GolferFixture.h"

#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Core/Surface.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Components/SHGroundDetail.h"
#include "Shared/Entities/SHGridEntity.h"
#include "Game/HUD/TWHUDPanels.h"

#include <cmath>

namespace {

float GroundUnder(const pvector& p)
{
    return TWGolferCourse_GetMesh()->GetGroundHeight(p);
}

}  // namespace

TEST_F(GolferTest, BallSitsOnTheTeePegOrOnTheGround)
{
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    const pvector tee(-27000.0f, -10000.0f, 0.0f);
    ball->PlaceBall(tee, true);
    EXPECT_NEAR(ball->GetPosition().z - GroundUnder(tee), 4.15f, 1e-3f);
    EXPECT_TRUE(ball->IsTeed());
    EXPECT_TRUE(ball->IsTeeVisible());
    EXPECT_TRUE(ball->IsBallVisible());
    EXPECT_FALSE(ball->IsMarkerVisible());
    ball->PlaceBall(tee, false);
    EXPECT_NEAR(ball->GetPosition().z - GroundUnder(tee), 2.055f, 1e-3f);
    EXPECT_FALSE(ball->IsTeed());
    EXPECT_FALSE(ball->IsTeeVisible());
    EXPECT_NEAR(ball->GetHeightAboveGround(), 0.0f, 1e-3f);
}

TEST_F(GolferTest, FlagstickIsOutWithin200CmOfThePin)
{
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    const struct {
        float dx;
        bool present;
    } cases[] = {{50.0f, false}, {199.0f, false}, {201.0f, true}, {900.0f, true}};
    for (const auto& c : cases) {
        pvector p = pin + pvector(c.dx, 0.0f, 0.0f);
        p.z = pin.z;
        ball->PlaceBall(p, false);
        EXPECT_EQ(ball->GetBall().IsFlagstickPresent(), c.present) << c.dx;
    }
}

TEST_F(GolferTest, WhereTheBallLiesSaysWhichFlagsFlyAndAPuttTakesTheFaintPole)
{
    tSHFlagComponent* flags = tSHFlagComponent::Find();
    ASSERT_NE(flags, nullptr);
    ASSERT_TRUE(flags->GetPole(1) && flags->GetCloth(1) && flags->GetPole(2) && flags->GetCloth(2));
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    const pvector tee = ball->GetPosition();
    const pvector green = pin + pvector(600.0f, 0.0f, 0.0f);
    const struct {
        const char* where;
        pvector at;
        bool pole;
        float alpha;
        bool cloth;
    } cases[] = {
        {"beside the pin", pin + pvector(50.0f, 0.0f, 0.0f), false, 0.3f, false},
        {"on the green", green, true, 0.3f, false},
        {"on the tee", tee, true, 1.0f, true},
    };
    for (const auto& c : cases) {
        ball->PlaceBall(c.at, false);
        EXPECT_EQ(flags->GetPole(1)->IsVisible(), c.pole) << c.where;
        EXPECT_NEAR(flags->GetPole(1)->GetAlpha(), c.alpha, 1e-6f) << c.where;
        EXPECT_EQ(flags->GetCloth(1)->IsVisible(), c.cloth) << c.where;
        // Other holes' flags fly whatever the ball does.
        EXPECT_TRUE(flags->GetPole(2)->IsVisible() && flags->GetCloth(2)->IsVisible()) << c.where;
    }
    ball->PlaceBall(green, false);
    ASSERT_TRUE(Surface_HasFlags(ball->GetBall().GetLie(), kSurfaceGreen));
    ball->Launch(pvector(-300.0f, 0.0f, 0.0f), pvector(), false);
    RunFrames(1);
    EXPECT_FALSE(flags->GetPole(1)->IsVisible());
    EXPECT_TRUE(flags->GetPole(2)->IsVisible());
}

TEST_F(GolferTest, AnIronFromTheTeeLeavesADivotWhereTheBallSatAndADriverNone)
{
    tSHGroundDetailHoleComponent* detail = tSHCourseEntity::Find()->GetComponent<tSHGroundDetailHoleComponent>();
    ASSERT_TRUE(detail && detail->GetDetailModel());
    const tSHDetailModel* divots = detail->GetDetailModel();
    tTWGolfBagComponent* bag = m_golfer->GetGolfBagComponent();
    const struct {
        int32_t type;
        int32_t divots;
    } cases[] = {{kClubDriver, 0}, {kClubIron, 1}};
    for (const auto& c : cases) {
        m_golfer->PositionForNewShot();
        tTWGolferEntity::SetState(m_golfer, tTWGolferEntityState_StartShot::GetInstance());
        for (int i = 0; i < 60 && !m_golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()); ++i)
            RunFrames(1);
        ASSERT_TRUE(m_golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()));
        for (int slot = 0; slot < 14; ++slot)
            if (bag->GetClub(slot) && bag->GetClub(slot)->GetType() == c.type) {
                bag->SelectClub(slot);
                break;
            }
        ASSERT_EQ(bag->GetCurrentClub()->GetType(), c.type);
        const pvector tee = m_golfer->GetBallEntity()->GetPosition();
        tTWShotComponent* shot = m_golfer->GetShotComponent();
        shot->SetPower(100.0f);
        shot->SetAimAngle(m_golfer->GetAimAngle());
        shot->Strike();
        m_golfer->SetState(tTWGolferEntityState_WatchShot::GetInstance());
        RunFrames(1);
        ASSERT_EQ(divots->GetCount(), c.divots) << c.type;
        if (c.divots) {
            // The divot's four corners lie about the tee, on the ground.
            pvector centre;
            for (int k = 0; k < 4; ++k) {
                const float* p = divots->GetVertices()[size_t(k)].position;
                centre = centre + pvector(p[0], p[1], p[2]) * 0.25f;
            }
            EXPECT_LT(centre.DistanceXY(tee), 1.0f);
        }
        ASSERT_TRUE(RunUntilBallRests(m_golfer->GetBallEntity()));
        m_golfer->PlaceBallOnTee();
    }
}

TEST_F(GolferTest, TheGameLetsItsSlopeGridDrawUnlessPausedAndStandsTheFlagsOnTheGolfersHole)
{
    EXPECT_NE(CGEntity_Find(tCGHash("GridDraw")), nullptr);
    EXPECT_NE(tSHRenderItemOrlixLines::GetInstance(), nullptr);
    tSHRenderItemOrlixLines::SetLinesEnabled(false);
    m_golfer->GetCardComponent()->StartHole(2);
    RunFrames(1);
    EXPECT_TRUE(tSHRenderItemOrlixLines::AreLinesEnabled());
    EXPECT_EQ(tSHFlagComponent::Find()->GetCurrentHole(), 2);
    TWHUD_SetPauseMenuOpen(true);
    EXPECT_FALSE(tSHRenderItemOrlixLines::AreLinesEnabled());
    TWHUD_SetPauseMenuOpen(false);
}

TEST_F(GolferTest, SlowLaunchesRaiseNoLaunchEffect)
{
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    ball->Launch(pvector(400.0f, 0.0f, 200.0f), pvector(0.0f, -10.0f, 0.0f), false);
    EXPECT_EQ(ball->GetLaunchEffectCount(), 0);
    EXPECT_STREQ(ball->GetStateName(), "Active");
    ASSERT_TRUE(RunUntilBallRests(ball));
    ball->Launch(pvector(3000.0f, 0.0f, 1000.0f), pvector(0.0f, -100.0f, 0.0f), false);
    EXPECT_EQ(ball->GetLaunchEffectCount(), 1);
}

TEST_F(GolferTest, PlaybackRunsAFrameAtATimeAndTwiceWhileSkipIsHeld)
{
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    ball->Launch(pvector(6000.0f, 0.0f, 2500.0f), pvector(0.0f, -300.0f, 0.0f), false);
    RunFrames(5);
    const float start = ball->GetBall().GetHistory()->GetReplayClock();
    RunFrames(10);
    const float clock = ball->GetBall().GetHistory()->GetReplayClock();
    EXPECT_NEAR(clock - start, 10 * kFrame * 1000.0f, 0.5f);
    m_game->m_forceSkipHeld = 1;
    RunFrames(10);
    EXPECT_NEAR(ball->GetBall().GetHistory()->GetReplayClock() - clock, 20 * kFrame * 1000.0f, 0.5f);
    m_game->m_forceSkipHeld = 0;
    // The fade covers the skip control.
    TWWorldEntity_RequestFade(nullptr, true);
    m_game->m_forceSkipHeld = 1;
    const float before = ball->GetBall().GetHistory()->GetReplayClock();
    CGComponentControl_TickAll(kFrame, false);
    EXPECT_NEAR(ball->GetBall().GetHistory()->GetReplayClock() - before, kFrame * 1000.0f, 0.5f);
}

TEST_F(GolferTest, EachContactSoundsOnceAlsoAfterASeek)
{
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    ball->Launch(pvector(2500.0f, 0.0f, 1500.0f), pvector(0.0f, -300.0f, 0.0f), false);
    EXPECT_EQ(m_sound->Strikes(), 1u);
    ASSERT_TRUE(RunUntilBallRests(ball));
    const tBallHistory* h = ball->GetBall().GetHistory();
    ASSERT_GE(h->GetContactCount(), 2);
    const uint32_t sounded = m_sound->Contacts();
    EXPECT_GE(sounded, 1u);
    EXPECT_LE(sounded, uint32_t(h->GetContactCount()));
    // Back to before the first contact and through the flight again.
    ball->SendEvent(tCGHash("MSG_STRIKE_BALL"), nullptr);
    ball->SeekPlayback(0.0f);
    for (int i = 0; i < 60 * 60 && !h->IsReplayFinished(); ++i) {
        const_cast<tBallHistory*>(h)->AdvanceReplay(kFrame * 1000.0f);
        ball->HandleContacts();
    }
    EXPECT_EQ(m_sound->Contacts(), sounded);
}

TEST_F(GolferTest, WaterHidesBallAndMarker)
{
    // Hole 2's pond lies at (17500, -4500); straight down into it.
    m_golfer->GetCardComponent()->StartHole(2);
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    ball->PlaceBall(pvector(17500.0f, -4500.0f, 0.0f), false);
    ball->SetBallPosition(ball->GetPosition() + pvector(0.0f, 0.0f, 300.0f));
    ball->Launch(pvector(10.0f, 0.0f, -600.0f), pvector(0.0f, 0.0f, 0.0f), false);
    ASSERT_TRUE(RunUntilBallRests(ball));
    EXPECT_FALSE(ball->IsBallVisible());
    EXPECT_FALSE(ball->IsMarkerVisible());
}
