// The shot shaper on brookmoor's first hole: where a predicted path ends (at
// 15 s of flight, under the ground, in the cup), which aim changes restart
// it, and when its path shows.

#include "Game/Golfer/GolferFixture.h"
#include "Game/Golfer/SwingFixture.h"

#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotShaper.h"

#include "Shared/Entities/SHWindEntity.h"

#include "PCSwoosh.h"

#include <cmath>

namespace {

class ShotShaperTest : public GolferTest {
protected:
    void SetUp() override
    {
        GolferTest::SetUp();
        m_human = TeeUpSecondGolfer(&m_input);
        m_human->ResetAim();
        m_shaper = dynamic_cast<tTWShotShaperEntity*>(CGEntity_Find(tCGHash("SHOT_SHAPER_ENTITY")));
        ASSERT_NE(m_shaper, nullptr);
    }
    void Activate()
    {
        m_shaper->SendEvent(tCGHash("MSG_SHAPER_ACTIVATE"), nullptr);
        RunFrames(1);
        ASSERT_STREQ(m_shaper->GetStateName(), "Calculate");
    }
    const tBallHistory& Flight() const { return *m_shaper->GetScratchBall().GetHistory(); }
    // Frames until the prediction stops growing (at most 10 s of frames).
    void RunUntilSettled()
    {
        int last = -1;
        for (int i = 0; i < 600 && Flight().GetSampleCount() != last; ++i) {
            last = Flight().GetSampleCount();
            RunFrames(2);
        }
    }
    static bool UnderGround(const pvector& p)
    {
        pvector g = p;
        return TWGolferCourse_SnapToGround(&g) >= 0 && g.z > p.z;
    }

    SwingTestInput m_input;
    tTWGolferEntity* m_human = nullptr;
    tTWShotShaperEntity* m_shaper = nullptr;
};

}  // namespace

TEST_F(ShotShaperTest, AFullShotsPathEndsAtTheFirstSampleUnderTheGroundOrAfterFifteenSeconds)
{
    ASSERT_FALSE(m_human->GetGolfBagComponent()->GetCurrentClub()->IsPutter());
    Activate();
    RunUntilSettled();
    // The drive lands: the path runs on to the first sample under the
    // course and no further.
    const tBallHistory& flight = Flight();
    ASSERT_GT(flight.GetSampleCount(), 60);
    EXPECT_TRUE(flight.IsAtRest());
    const int last = flight.GetSampleCount() - 1;
    EXPECT_TRUE(UnderGround(flight.GetSamplePosition(last)));
    EXPECT_FALSE(UnderGround(flight.GetSamplePosition(last - 1)));
    EXPECT_LT(flight.GetDuration(), tTWShotShaperEntity::kMaxFlightMs);
    // Struck 2 km above the tee, the ball is still falling after 15 s: the
    // path stops growing once that much flight is recorded.
    tBall& ball = m_human->GetBallEntity()->GetBall();
    ball.SetPosition(*ball.GetPosition() + pvector(0.0f, 0.0f, 200000.0f));
    m_shaper->SendEvent(tCGHash("MSG_SHAPER_RESET"), nullptr);
    RunFrames(1);
    RunUntilSettled();
    EXPECT_GE(Flight().GetDuration(), tTWShotShaperEntity::kMaxFlightMs);
    // The last frame's steps started below 15 s: at most one step past.
    EXPECT_LE(Flight().GetDuration(), tTWShotShaperEntity::kMaxFlightMs + 8.0f * tBallHistory::kSampleMs + 0.01f);
    EXPECT_FALSE(UnderGround(Flight().GetLastSamplePosition()));
}

TEST_F(ShotShaperTest, APuttsPathEndsInTheCup)
{
    pvector pin;
    ASSERT_TRUE(m_human->GetPinPosition(&pin));
    m_human->PlaceBall(pin + pvector(300.0f, 0.0f, 0.0f));
    m_human->ResetAim();
    m_human->GetShotTargetEntity()->SetTargetPosition(pin);
    ASSERT_TRUE(m_human->GetGolfBagComponent()->GetCurrentClub()->IsPutter());
    Activate();
    // A putt steps once a frame.
    EXPECT_EQ(Flight().GetSampleCount(), 1);
    RunUntilSettled();
    const tBallHistory& flight = Flight();
    EXPECT_TRUE(flight.IsAtRest());
    EXPECT_LT(flight.GetLastSamplePosition().DistanceXY(pin), 6.0f);
    // The ribbon is the putt's: 1000 points 8 wide, along the path.
    tPCSwoosh* ribbon = m_shaper->GetPathItem()->GetSwoosh();
    ASSERT_NE(ribbon, nullptr);
    ASSERT_EQ(ribbon->GetPoints().size(), 1000u);
    EXPECT_EQ(ribbon->GetPoints()[0].halfWidth, 8.0f);
    EXPECT_LT(ribbon->GetPoints()[999].position.DistanceXY(pin), 10.0f);
}

TEST_F(ShotShaperTest, AnAimChangeOverATenthOfADegreeRestartsThePrediction)
{
    Activate();
    ASSERT_EQ(m_shaper->GetStartCount(), 1);
    RunFrames(3);
    const int grown = Flight().GetSampleCount();
    constexpr float kDegree = 0.017453292f;
    tTWShotTargetEntity* target = m_human->GetShotTargetEntity();
    target->TurnAndMove(0.09f * kDegree, 0.0f);
    RunFrames(1);
    EXPECT_EQ(m_shaper->GetStartCount(), 1);
    EXPECT_GT(Flight().GetSampleCount(), grown);
    // 0.11 degrees from the aim the prediction was made for.
    target->TurnAndMove(0.02f * kDegree, 0.0f);
    RunFrames(1);
    EXPECT_EQ(m_shaper->GetStartCount(), 2);
    // Club and power changes restart it as well.
    m_human->GetGolfBagComponent()->NextClub();
    RunFrames(1);
    EXPECT_EQ(m_shaper->GetStartCount(), 3);
    m_shaper->SendEvent(tCGHash("MSG_SHAPER_DEACTIVATE"), nullptr);
    target->TurnAndMove(10.0f * kDegree, 0.0f);
    RunFrames(2);
    EXPECT_STREQ(m_shaper->GetStateName(), "Inactive");
    EXPECT_EQ(m_shaper->GetStartCount(), 3);
}

TEST_F(ShotShaperTest, ThePathShowsOnlyForAPlayerWhoseShapeSwitchIsOn)
{
    tTWRenderItemShotShape* path = m_shaper->GetPathItem();
    // Switched off: hidden, while the prediction runs all the same.
    Activate();
    RunFrames(3);
    EXPECT_FALSE(path->IsVisible());
    EXPECT_GT(Flight().GetSampleCount(), 1);
    m_human->SetShotShaperShown(true);
    RunFrames(1);
    EXPECT_TRUE(path->IsVisible());
    m_shaper->SendEvent(tCGHash("MSG_SHAPER_DEACTIVATE"), nullptr);
    RunFrames(1);
    EXPECT_FALSE(path->IsVisible());
    // A computer golfer's shot is never shown.
    tTWGolferDescription d;
    d.golferIndex = 2;
    d.computerGolferId = 990;
    tTWGolferEntity* computer = Track(new tTWGolferEntity(tCGHash("TWGolfer03"), d));
    computer->SetShotShaperShown(true);
    m_game->m_currentGolfer = computer;
    Activate();
    RunFrames(3);
    EXPECT_FALSE(path->IsVisible());
}

// In a crosswind the predicted path flies as the struck ball will: a second
// into the flight both are at the same point, well off the calm line.
TEST_F(ShotShaperTest, ThePathFliesInTheWindTheStrikeWillMeet)
{
    const pvector calm = SHWind_GetVelocity();
    SHWind_SetVelocity(pvector(0.0f, 1200.0f, 0.0f));
    Activate();
    RunUntilSettled();
    constexpr int kOneSecond = int(1000.0f / tBallHistory::kSampleMs);
    ASSERT_GT(Flight().GetSampleCount(), kOneSecond);
    const pvector predicted = Flight().GetSamplePosition(kOneSecond);
    tBall& ball = m_human->GetBallEntity()->GetBall();
    const pvector start = *ball.GetPosition();
    m_human->GetShotComponent()->Strike();
    for (int i = 0; i < 120 && ball.GetHistory()->GetSampleCount() <= kOneSecond; ++i)
        RunFrames(1);
    ASSERT_GT(ball.GetHistory()->GetSampleCount(), kOneSecond);
    const pvector struck = ball.GetHistory()->GetSamplePosition(kOneSecond);
    SHWind_SetVelocity(calm);
    EXPECT_LT(predicted.DistanceXY(struck), 5.0f);
    // The wind has moved both well aside of the aim line by then.
    const float aim = m_human->GetAimAngle();
    const pvector side(-std::sin(aim), std::cos(aim), 0.0f);
    EXPECT_GT(std::fabs((struck - start).Dot(side)), 50.0f);
}

// The ribbon keeps its points while the flight stands still (only the pulses
// run on) and takes a new flight's points at once, even one that ends at the
// same time after as many samples: two drives high above the tee, one
// straight and one pulled, each 15 s long.
TEST_F(ShotShaperTest, TheRibbonFollowsEachFlightItIsGiven)
{
    pvector tee;
    ASSERT_TRUE(TWGolferCourse_GetTee(1, 0, &tee));
    const pvector launches[2] = {pvector(6500.0f, 0.0f, 1500.0f), pvector(6000.0f, 2500.0f, 1500.0f)};
    tBall balls[2];
    for (int k = 0; k < 2; ++k) {
        balls[k].SetPosition(tee + pvector(0.0f, 0.0f, 200000.0f));
        balls[k].Launch(launches[k], pvector(0.0f, -300.0f, 20.0f));
        while (balls[k].GetHistory()->GetDuration() < tTWShotShaperEntity::kMaxFlightMs)
            balls[k].Update();
    }
    ASSERT_EQ(balls[0].GetHistory()->GetSampleCount(), balls[1].GetHistory()->GetSampleCount());
    tTWRenderItemShotShape item(0);
    ASSERT_NE(item.GetSwoosh(), nullptr);
    for (int k : {0, 0, 1, 1, 0}) {
        SCOPED_TRACE(k);
        const tBallHistory& flight = *balls[k].GetHistory();
        item.Rebuild(flight, false, 1000.0f / 60.0f);
        const auto& points = item.GetSwoosh()->GetPoints();
        ASSERT_EQ(points.size(), 1000u);
        for (int i : {0, 250, 500, 999})
            EXPECT_LT((points[size_t(i)].position - flight.GetPositionAtTime(flight.GetDuration() * float(i) / 1000.0f))
                          .Length(),
                      0.01f)
                << i;
    }
}
