// The golfer's shot target on brookmoor's first hole: aiming at points,
// the distance limits, out-of-bounds points, the cup, the driving
// challenge's aim limit and the stick's aim speeds.

#include "Game/Golfer/GolferFixture.h"

#include "Core/Club.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWPS3MotionSwingEntity.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Core/CollisionData.h"
#include "PXCamera.h"
#include "Shared/Entities/SHGridEntity.h"

#include <cmath>

namespace {

class ShotTargetTest : public GolferTest {
protected:
    void SetUp() override
    {
        GolferTest::SetUp();
        m_target = m_golfer->GetShotTargetEntity();
        ASSERT_NE(m_target, nullptr);
        m_ball = m_golfer->GetBallEntity()->GetPosition();
    }
    // A camera 30 m behind and above the ball, looking down the hole.
    void PlaceCamera()
    {
        static pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position = m_ball + pvector(-3000.0f, 0.0f, 1000.0f);
        camera.target = m_ball;
        camera.up = pvector(0.0f, 0.0f, 1.0f);
        PXScreen_SetCamera(nullptr, &camera);
    }

    tTWShotTargetEntity* m_target = nullptr;
    pvector m_ball;
};

TEST_F(ShotTargetTest, AimingAtTheBallGivesNoDistanceAndTheDefaultAim)
{
    m_target->SetTargetPosition(m_ball);
    const pvector aim = m_target->GetAimDirection();
    EXPECT_FLOAT_EQ(aim.x, 1.0f);
    EXPECT_FLOAT_EQ(aim.y, 0.0f);
    // The distance is then lifted to the least the target keeps.
    EXPECT_FLOAT_EQ(m_target->GetDistance(), tTWShotTargetEntity::kMinDistance);
}

TEST_F(ShotTargetTest, DistanceIsKeptWithinItsLimits)
{
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    // The pin lies beyond the longest distance the target takes.
    ASSERT_GT(pin.DistanceXY(m_ball), 32100.0f);
    m_target->SetTargetPosition(pin);
    EXPECT_FLOAT_EQ(m_target->GetDistance(), 32003.998f);
    const struct {
        float asked, kept;
    } cases[] = {{5.0f, 10.0f}, {40000.0f, 32003.998f}, {std::nanf(""), 10.0f}, {-300.0f, 10.0f}};
    for (const auto& c : cases) {
        m_target->SetDistance(c.asked);
        EXPECT_FLOAT_EQ(m_target->GetDistance(), c.kept) << c.asked;
        EXPECT_NEAR(m_target->GetPosition().DistanceXY(m_ball), c.kept, 0.05f) << c.asked;
    }
}

TEST_F(ShotTargetTest, OutOfBoundsPointKeepsTheOldOneAndRemeasures)
{
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    m_target->SetTargetPosition(pin);
    const pvector before = m_target->GetPosition();
    // Far off the side of the hole: out of bounds or off the course.
    const tCollisionData* mesh = TWGolferCourse_GetMesh();
    ASSERT_NE(mesh, nullptr);
    pvector aside;
    bool found = false;
    for (float y = 2000.0f; y < 200000.0f && !found; y += 1000.0f)
        for (const float sign : {1.0f, -1.0f}) {
            aside = m_ball + pvector(0.0f, sign * y, 0.0f);
            tCollisionResult ground;
            if (TWGolferCourse_Zone(aside) == 1 || !mesh->FindGround(aside, &ground)) {
                found = true;
                break;
            }
        }
    ASSERT_TRUE(found);
    m_target->SetTargetPosition(aside);
    EXPECT_NEAR(m_target->GetPosition().DistanceXY(before), 0.0f, 0.01f);
    EXPECT_NEAR(m_target->GetDistance(), before.DistanceXY(m_ball), 0.5f);
}

TEST_F(ShotTargetTest, TargetOnTheCupSitsAboveTheGround)
{
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    m_golfer->PlaceBall(pin + pvector(600.0f, 0.0f, 0.0f));
    m_target->SetTargetPosition(pin);
    const pvector p = m_target->GetPosition();
    pvector ground = p;
    const int32_t surface = TWGolferCourse_SnapToGround(&ground);
    ASSERT_TRUE(Surface_HasFlags(surface, kSurfaceCup));
    EXPECT_NEAR(p.z - ground.z, 15.24f, 0.01f);
}

TEST_F(ShotTargetTest, DrivingChallengeAimComesBackToFortyFiveDegrees)
{
    pvector shot;
    ASSERT_TRUE(m_golfer->GetPinPosition(&shot));
    pvector r = shot - m_ball;
    r.z = 0.0f;
    const float base = std::atan2(r.y, r.x);
    const struct {
        float off, kept;
    } cases[] = {{1.0471976f, 0.7853982f}, {-1.0471976f, -0.7853982f}, {0.5f, 0.5f}, {-0.7f, -0.7f}, {3.0f, 0.7853982f}};
    for (const auto& c : cases) {
        const pvector aim(std::cos(base + c.off), std::sin(base + c.off), 0.0f);
        const pvector out = tTWShotTargetEntity::ClampChallengeAim(r, aim);
        const float angle = std::atan2(out.y, out.x) - base;
        EXPECT_NEAR(std::remainder(angle, 6.2831853f), c.kept, 1e-4f) << c.off;
    }
}

TEST_F(ShotTargetTest, StickBelowATenthBrakesToAStopAtFourUnitsPerSecond)
{
    PlaceCamera();
    m_target->SetTargetPosition(m_ball + pvector(15000.0f, 0.0f, 0.0f));
    const float v = m_target->GetMoveScale();
    ASSERT_GT(v, 0.0f);
    const float dt = kFrame;
    // Push out at full stick: the distance speed stays within the limit V.
    for (int i = 0; i < 120; ++i)
        m_target->MoveTarget(1.5707964f, 1.0f, -1.0f, false);
    EXPECT_LE(m_target->GetMoveVelocity().y, m_target->GetMoveScale() * 1.0001f);
    EXPECT_GT(m_target->GetMoveVelocity().y, 0.0f);
    // Let go (below 0.1): both limits are 0, the speed falls by 4V a second.
    m_target->SetMoveVelocity(pvector(0.0f, v, 0.0f));
    const float start = m_target->GetMoveVelocity().y;
    const float scale = m_target->GetMoveScale();
    EXPECT_FALSE(m_target->MoveTarget(1.5707964f, 0.05f, -1.0f, false));
    const float expected = start + scale * dt * 0.05f - 4.0f * scale * dt;
    EXPECT_NEAR(m_target->GetMoveVelocity().y, expected, 0.01f * scale);
    for (int i = 0; i < 30; ++i)
        m_target->MoveTarget(0.0f, 0.0f, -1.0f, false);
    EXPECT_FLOAT_EQ(m_target->GetMoveVelocity().y, 0.0f);
    // A turning speed brakes the same way, never past 0.
    m_target->SetMoveVelocity(pvector(0.3f, 0.0f, 0.0f));
    for (int i = 0; i < 600; ++i)
        m_target->MoveTarget(0.0f, 0.0f, -1.0f, false);
    EXPECT_FLOAT_EQ(m_target->GetMoveVelocity().x, 0.0f);
}

TEST_F(ShotTargetTest, PushingPastTheClubsReachTakesTheNextLongerClub)
{
    PlaceCamera();
    tTWGolfBagComponent* bag = m_golfer->GetGolfBagComponent();
    bag->SelectClub(6);
    ASSERT_NE(bag->GetCurrentClub(), nullptr);
    ASSERT_FALSE(bag->GetCurrentClub()->IsPutter());
    const float reach = bag->GetClubDistance();
    m_target->SetTargetPosition(m_ball + pvector(reach - 50.0f, 0.0f, 0.0f));
    float before = m_target->GetDistance();
    bool moved = false;
    for (int i = 0; i < 240 && !moved; ++i)
        moved = m_target->MoveTarget(1.5707964f, 1.0f, -1.0f, false) && m_target->GetDistance() > reach;
    EXPECT_GT(m_target->GetDistance(), before);
    EXPECT_GT(bag->GetClubDistance(), reach);
    // Turning alone never changes the club or the distance.
    before = m_target->GetDistance();
    const int32_t slot = bag->GetCurrentSlot();
    m_target->SetMoveVelocity(pvector());
    for (int i = 0; i < 20; ++i)
        m_target->MoveTarget(0.0f, 1.0f, -1.0f, false);
    EXPECT_EQ(bag->GetCurrentSlot(), slot);
    EXPECT_NEAR(m_target->GetDistance(), before, 0.5f);
    EXPECT_LT(m_target->GetMoveVelocity().x, 0.0f);  // right is clockwise
}

}  // namespace

namespace {

// The motion controller's pointer on the course: a pointer at the sky keeps
// the given point, one at the ground finds the ground.
TEST_F(ShotTargetTest, PointerAtTheSkyKeepsThePoint)
{
    static pxcamera camera;
    PXScreen_ResetCamera(&camera);
    const pvector fallback = m_ball + pvector(123.0f, 0.0f, 0.0f);
    const struct {
        pvector target;
        bool hitsGround;
    } cases[] = {{pvector(100.0f, 0.0f, 5000.0f), false}, {pvector(3000.0f, 0.0f, -1000.0f), true}};
    for (const auto& c : cases) {
        camera.position = m_ball + pvector(0.0f, 0.0f, 500.0f);
        camera.target = camera.position + c.target;
        camera.up = pvector(0.0f, 0.0f, 1.0f);
        PXScreen_SetCamera(nullptr, &camera);
        const pvector aim = tTWPS3MotionSwingEntity::PointerAimPoint(320.0f, 240.0f, fallback);
        if (c.hitsGround) {
            EXPECT_GT(aim.DistanceXY(fallback), 100.0f);
            EXPECT_LT(aim.z, camera.position.z);
        } else {
            EXPECT_FLOAT_EQ(aim.x, fallback.x);
            EXPECT_FLOAT_EQ(aim.y, fallback.y);
            EXPECT_FLOAT_EQ(aim.z, fallback.z);
        }
    }
}

}  // namespace

TEST_F(ShotTargetTest, TheShownTargetLaysTheGameSlopeGridFromTheBallThroughIt)
{
    // The game made the grid; the swing lets it decide for itself.
    tSHRenderItemOrlixLines* lines = tSHRenderItemOrlixLines::GetInstance();
    ASSERT_NE(lines, nullptr);
    lines->SetVisibilityOverride(0);
    tTWGolfBagComponent* bag = m_golfer->GetGolfBagComponent();
    int putter = -1;
    for (int slot = 0; slot < 14 && putter < 0; ++slot)
        if (bag->GetClub(slot) && bag->GetClub(slot)->IsPutter())
            putter = slot;
    ASSERT_GE(putter, 0);
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    const pvector green = pin + pvector(600.0f, 0.0f, 0.0f);

    // A hidden target leaves the grid where it was.
    m_target->SetVisible(false);
    m_golfer->PlaceBall(green);
    bag->SelectClub(putter);
    m_target->SetTargetPosition(pin);
    EXPECT_GT(lines->GetStart().DistanceXY(green), 1.0f);

    // Shown: a putt reads the green's slope, a drive from the tee is no putt.
    const struct {
        const char* what;
        pvector ball;
        bool putter;
        bool shown;
    } cases[] = {
        {"a putt of 6 m", green, true, true},
        {"a drive", m_ball, false, false},
    };
    for (const auto& c : cases) {
        m_target->SetVisible(false);
        m_golfer->PlaceBall(c.ball);
        bag->SelectClub(c.putter ? putter : 0);
        m_target->SetTargetPosition(pin);
        m_target->SetVisible(true);
        EXPECT_EQ(lines->IsShown(), c.shown) << c.what;
        EXPECT_LT(lines->GetStart().DistanceXY(m_golfer->GetBallEntity()->GetPosition()), 0.01f) << c.what;
        EXPECT_LT(lines->GetAim().DistanceXY(m_target->GetPosition()), 0.01f) << c.what;
    }
    // The shown target, moved, takes the grid with it.
    m_target->SetTargetPosition(pin + pvector(0.0f, 2000.0f, 0.0f));
    EXPECT_LT(lines->GetAim().DistanceXY(m_target->GetPosition()), 0.01f);
    // Zoomed to a target that stands still, the next frame's showing lays
    // the grid around it.
    lines->SetLineMode(1);
    m_target->SetVisible(true);
    EXPECT_EQ(lines->GetColumns(), 10);
    EXPECT_TRUE(lines->IsShown());
}
