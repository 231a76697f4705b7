// The golfer's presentation on brookmoor's first tee: facing with the
// stance, who shows while a golfer steps aside, the lie's animation
// variables and the ratings of the animations after a hole and a round.

#include "GolferFixture.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Golfer/TWShotTarget.h"

#include <cmath>

TEST(GolferPose, RatingsAfterAHoleAndARound)
{
    struct tHole {
        int32_t over, strokes, par, rating;
    };
    const tHole holes[] = {
        {0, 2, 4, 90}, {-3, 1, 3, 90}, {0, 3, 4, 70}, {0, 4, 4, 50}, {1, 5, 4, 30}, {3, 7, 4, 30},
        {4, 4, 4, 50}, {4, 3, 4, 50}, {6, 5, 4, 30},  // four or more over: par or better 50, worse 30
    };
    for (const tHole& h : holes)
        EXPECT_EQ(tTWGolferEntity::PostHoleRating(h.over, h.strokes, h.par), h.rating)
            << h.over << " over, " << h.strokes << " on a par " << h.par;
    const int32_t rounds[][2] = {{-5, 70}, {-2, 70}, {-1, 50}, {0, 50}, {1, 50}, {2, 30}, {9, 30}};
    for (const auto& r : rounds)
        EXPECT_EQ(tTWGolferEntity::PostRoundRating(r[0]), r[1]) << r[0];
}

TEST(GolferPose, MaterialTypeTestsTheLieFlagsInOrder)
{
    const struct {
        uint32_t flags;
        float type;
    } cases[] = {
        {0x10000u | 0x2000u | 0x2u, 0.0f}, {0x2000u | 0x2u, 1.0f}, {0x200000u, 1.0f}, {0x2u, 2.0f}, {0x4000u, 3.0f}, {0u, 3.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tTWGolferEntity::MaterialTypeOfLie(c.flags), c.type) << std::hex << c.flags;
}

TEST_F(GolferTest, ATeeGivesMaterialTypeZeroAndTeeShotOne)
{
    m_golfer->PlaceBallOnTee();
    m_golfer->SetAnimShotVariables();
    EXPECT_EQ(m_golfer->GetAnimationVariable("MaterialType"), 0.0f);
    EXPECT_EQ(m_golfer->GetAnimationVariable("TeeShot"), 1.0f);
    EXPECT_NEAR(m_golfer->GetAnimationVariable("Distance"), m_golfer->GetTargetDistance() / 91.44f, 1e-4f);
}

TEST_F(GolferTest, FacingWithTheStanceTurnsAQuarterAndTwoAndAHalfDegreesAStep)
{
    const struct {
        bool left;
        float steps;
        bool withStance;
        float turn;
    } cases[] = {
        {false, 0.0f, true, -1.5707964f},
        {true, 0.0f, true, 1.5707964f},
        {false, 2.0f, true, -1.5707964f + 2.0f * 0.043633234f},
        {true, -1.0f, true, 1.5707964f - 0.043633234f},
        {false, 2.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        tTWGolferDescription d;
        d.golferIndex = 1;
        d.leftHanded = c.left ? 1 : 0;
        // The seated player's character says which hand the golfer plays.
        tTWCharacter* seat = tTWSettingsEntity::GetPlayerCharacter(1);
        const bool wasLeft = seat && seat->GetAppearance().IsLeftHanded();
        if (seat)
            seat->GetAppearance().SetLeftHanded(c.left);
        tTWGolferEntity* golfer = Track(new tTWGolferEntity(tCGHash(c.left ? "TWGolferLeft" : "TWGolferRight"), d));
        if (seat)
            seat->GetAppearance().SetLeftHanded(wasLeft);
        ASSERT_EQ(golfer->IsLeftHanded(), c.left);
        golfer->GetShotComponent()->SetPathInput(c.steps);
        golfer->FaceHeading(0.5f, c.withStance);
        EXPECT_NEAR(golfer->GetAnimComponent()->GetRotation().z, 0.5f + c.turn, 1e-5f)
            << c.left << " " << c.steps << " " << c.withStance;
        golfer->Kill();
    }
}

TEST_F(GolferTest, SteppingAsideShowsTheBallOnlyWhileItIsInPlay)
{
    tTWBallEntity* ball = m_golfer->GetBallEntity();
    tTWGolferCardComponent* card = m_golfer->GetCardComponent();
    // Not yet struck on the hole: neither ball nor marker.
    m_golfer->StepAside();
    EXPECT_FALSE(ball->IsBallVisible());
    EXPECT_FALSE(ball->IsMarkerVisible());
    EXPECT_FALSE(m_golfer->GetBodyItem() && m_golfer->GetBodyItem()->IsVisible());
    EXPECT_FALSE(m_golfer->GetShotTargetEntity()->IsVisible());
    // Struck, lying on the fairway: the ball.
    card->AddStroke();
    m_golfer->StepAside();
    EXPECT_TRUE(ball->IsBallVisible());
    EXPECT_FALSE(ball->IsMarkerVisible());
    // On the green: only its marker.
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    m_golfer->PlaceBall(pin + pvector(150.0f, 0.0f, 0.0f));
    ASSERT_TRUE(m_golfer->IsBallOnGreen());
    m_golfer->StepAside();
    EXPECT_FALSE(ball->IsBallVisible());
    EXPECT_TRUE(ball->IsMarkerVisible());
    // Holed: neither.
    card->SetHoleFinished(true);
    m_golfer->StepAside();
    EXPECT_FALSE(ball->IsBallVisible());
    EXPECT_FALSE(ball->IsMarkerVisible());
}
