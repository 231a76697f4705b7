// The golfer's ball: its height on a tee and on the ground, the flagstick
// near the pin, launch effects, the playback (once a frame, twice while skip
// is held), contact sounds and water.

#include "GolferFixture.h"

#include "Core/CollisionData.h"
#include "Game/Golfer/TWGolferCourse.h"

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
