// Ball flight: closed forms, the tuned carries, the green speed and the
// drag table's lookups and refusals.

#include "CoreFixture.h"

#include "tools/flighttable/FlightTable.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"

#include <cmath>

namespace {

// The demo data's drag file, read through the engine's file system.
std::vector<uint8_t> DemoDragBytes()
{
    void* buffer = nullptr;
    const uint64_t size = PXFile_Load("data\\DRAG.dat", 0x80100000u, &buffer, 0);
    std::vector<uint8_t> bytes;
    if (buffer)
        bytes.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
    if (buffer)
        PXFile_Free(buffer);
    return bytes;
}

TEST(BallFlight, RangeWithoutAirMatchesClosedForm)
{
    Ball_ResetTables();  // all-zero coefficients: no drag, no lift
    struct Case {
        float speed, deg;
    } cases[] = {{3000.0f, 45.0f}, {5000.0f, 30.0f}, {2000.0f, 60.0f}};
    for (const Case& c : cases) {
        tBall ball;
        ball.SetLaunchFromAngles(0.3f, c.speed, 300.0f, c.deg * 0.017453292f);
        ball.FlyUntilLanding();
        const pvector p = *ball.GetPosition();
        const pvector v = ball.GetVelocity();
        const pvector prev = p - v * (1.0f / 60.0f);
        const float f = prev.z / (prev.z - p.z);
        const float range = (prev + (p - prev) * f).LengthXY();
        const float expected = c.speed * c.speed * std::sin(2.0f * c.deg * 0.017453292f) / 980.0f;
        // Semi-implicit Euler lands early by about one step's travel.
        EXPECT_NEAR(range, expected, c.speed * std::cos(c.deg * 0.017453292f) / 60.0f * 1.5f)
            << c.speed << " cm/s at " << c.deg << " degrees";
        EXPECT_NEAR(std::atan2(p.y, p.x), 0.3f, 1e-4f) << "heading turns the launch about z";
    }
}

TEST_F(CoreDataTest, FlightTableMatchesTourAverages)
{
    // Tour launch-monitor averages: carry within 2 %, apex within 2 yards,
    // landing angle within 2 degrees.
    struct Case {
        const char* club;
        float mph, deg, rpm, carry, apex, land;
    } cases[] = {
        {"driver", 167.0f, 10.9f, 2686.0f, 275.0f, 32.0f, 38.0f},
        {"5-iron", 132.0f, 12.1f, 5361.0f, 194.0f, 31.0f, 49.0f},
        {"7-iron", 120.0f, 16.3f, 7097.0f, 172.0f, 32.0f, 50.0f},
        {"pitching wedge", 102.0f, 24.2f, 9304.0f, 136.0f, 29.0f, 52.0f},
    };
    for (const Case& c : cases) {
        const flighttable::tFlight f = flighttable::Fly(c.mph, c.deg, c.rpm);
        EXPECT_NEAR(f.carryYd, c.carry, c.carry * 0.02f) << c.club;
        EXPECT_NEAR(f.apexYd, c.apex, 2.0f) << c.club;
        EXPECT_NEAR(f.landDeg, c.land, 2.0f) << c.club;
    }
    // Between and below them the flights change smoothly: along a row of
    // ball speeds and a column of spins, carry rises and falls without a
    // step bigger than its neighbours'.
    float previous = 0.0f, previousStep = 0.0f;
    for (int mph = 80; mph <= 170; mph += 10) {
        const float carry = flighttable::Fly(float(mph), 14.0f, 4000.0f).carryYd;
        if (mph > 80) {
            EXPECT_GT(carry, previous) << mph << " mph";
            if (mph > 90) {
                EXPECT_NEAR(carry - previous, previousStep, previousStep * 0.5f) << mph << " mph";
            }
            previousStep = carry - previous;
        }
        previous = carry;
    }
    for (int rpm = 1000; rpm <= 10000; rpm += 1000) {
        const flighttable::tFlight f = flighttable::Fly(120.0f, 16.0f, float(rpm));
        EXPECT_GT(f.apexYd, 5.0f) << rpm << " rpm";
        EXPECT_LT(f.apexYd, 50.0f) << rpm << " rpm";
    }
}

TEST_F(CoreDataTest, StimpTenRollsTenFeet)
{
    const float expected = 10.0f * 30.48f;
    // On the infinite flat green of the calibration code.
    {
        tBall ball;
        ball.SetPosition(pvector(0, 0, 0));
        ball.SetVelocity(pvector(182.88f, 0, 0));
        ball.SetSpin(pvector(0, 182.88f / 2.055f, 0));
        ball.RollOnFlatGreen();
        EXPECT_NEAR(ball.GetPosition()->x, expected, expected * 0.03f);
    }
    // On a flat green mesh, run as a shot.
    {
        tCollisionData mesh;
        BuildFlatMesh(&mesh, 20, 100.0f, 0.0f, uint8_t(SurfaceId("green")));
        tBall ball;
        ball.SetCollisionWorld(&mesh);
        ball.SetPosition(pvector(-600.0f, 10.0f, 2.055f));
        ball.Launch(pvector(182.88f, 0, 0), pvector(0, 182.88f / 2.055f, 0));
        for (int frame = 0; frame < 2000 && ball.GetFlightState() != tBall::kAtRest; ++frame)
            ball.Update();
        ASSERT_EQ(ball.GetFlightState(), tBall::kAtRest);
        EXPECT_NEAR(ball.GetPosition()->x + 600.0f, expected, expected * 0.03f);
        EXPECT_NEAR(ball.GetPosition()->z, 2.055f, 0.01f);
        EXPECT_EQ(ball.GetHistory()->GetLastSampleSurface(), SurfaceId("green"));
    }
}

TEST(BallFlight, RollWithoutGreenEnds)
{
    Surface_Clear();  // no "green": no deceleration at all
    tBall ball;
    ball.SetPosition(pvector(0, 0, 0));
    ball.SetVelocity(pvector(100.0f, 0, 0));
    ball.SetSpin(pvector(0, 100.0f / 2.055f, 0));  // rolling, so friction leaves it alone
    ball.RollOnFlatGreen();
    // The roll keeps its speed and is cut off after the ball's 80 seconds of
    // samples: 4800 steps of 1/60 s at 100 cm/s.
    EXPECT_NEAR(ball.GetVelocity().x, 100.0f, 0.01f);
    EXPECT_NEAR(ball.GetPosition()->x, 8000.0f, 5.0f);
}

TEST_F(CoreDataTest, CoefficientLookupRowsAndColumns)
{
    // Rows step per whole m/s, columns interpolate 500 rpm apart and saturate.
    EXPECT_EQ(Ball_LookupCoefficient(0, 100.0f, 1000.0f), Ball_LookupCoefficient(0, 199.9f, 1000.0f));
    EXPECT_EQ(Ball_LookupCoefficient(1, 9900.0f, 3000.0f), Ball_LookupCoefficient(1, 50000.0f, 3000.0f));
    EXPECT_EQ(Ball_LookupCoefficient(1, 4000.0f, 6000.0f), Ball_LookupCoefficient(1, 4000.0f, 9000.0f));
    const float a = Ball_LookupCoefficient(1, 4000.0f, 5500.0f), b = Ball_LookupCoefficient(1, 4000.0f, 6000.0f);
    EXPECT_NEAR(Ball_LookupCoefficient(1, 4000.0f, 5750.0f), (a + b) * 0.5f, 1e-6f);
    // Bad inputs read the first row and column rather than outside the table.
    EXPECT_EQ(Ball_LookupCoefficient(0, NAN, NAN), Ball_LookupCoefficient(0, 0.0f, 0.0f));
    EXPECT_EQ(Ball_LookupCoefficient(0, -500.0f, -20.0f), Ball_LookupCoefficient(0, 0.0f, 0.0f));
}

TEST_F(CoreDataTest, DragFileRefusals)
{
    const std::vector<uint8_t> good = DemoDragBytes();
    ASSERT_EQ(good.size(), kDragFileBytes);
    struct Case {
        const char* what;
        size_t size;
    } cases[] = {{"empty", 0}, {"short", kDragFileBytes - 4}, {"long", kDragFileBytes + 4}};
    for (const Case& c : cases) {
        Ball_ResetTables();
        std::vector<uint8_t> bytes(c.size, 0);
        if (c.size)
            std::memcpy(bytes.data(), good.data(), std::min(c.size, good.size()));
        EXPECT_FALSE(Ball_LoadDragData(bytes.data(), bytes.size())) << c.what;
        EXPECT_FALSE(Ball_HasDragTables()) << c.what;
        EXPECT_EQ(Ball_LookupCoefficient(0, 4000.0f, 3000.0f), 0.0f) << c.what;
    }
    // A missing file leaves the tables unloaded; flights then feel no air.
    m_fs.reset();
    Ball_ResetTables();
    EXPECT_FALSE(Ball_LoadDragFile());
    tBall ball;
    ball.SetLaunchFromAngles(0, 3000.0f, 300.0f, 0.785398f);
    ball.FlyUntilLanding();
    EXPECT_GT(ball.GetPosition()->x, 9000.0f);
}

TEST_F(CoreDataTest, DragFileWithBadCoefficientsRefusedWhole)
{
    const std::vector<uint8_t> good = DemoDragBytes();
    ASSERT_EQ(good.size(), kDragFileBytes);
    const float before = Ball_LookupCoefficient(0, 4000.0f, 3000.0f);
    ASSERT_GT(before, 0.0f);
    // One bad value anywhere (drag, lift or the unread tables) refuses the
    // whole file and keeps the tables that were loaded.
    struct Case {
        const char* what;
        size_t offset;
        float value;
    } cases[] = {
        {"negative drag", 4 * 40, -0.25f},        {"negative lift", kDragTableBytes + 4 * 7, -1.0f},
        {"NaN lift", kDragTableBytes + 4, NAN},   {"infinite drag", 0, INFINITY},
        {"negative zero table", 3 * kDragTableBytes + 8, -0.5f},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        uint32_t bits;
        std::memcpy(&bits, &c.value, 4);
        for (int i = 0; i < 4; ++i)
            bytes[c.offset + size_t(i)] = uint8_t(bits >> (8 * i));
        EXPECT_FALSE(Ball_LoadDragData(bytes.data(), bytes.size())) << c.what;
        EXPECT_TRUE(Ball_HasDragTables()) << c.what;
        EXPECT_EQ(Ball_LookupCoefficient(0, 4000.0f, 3000.0f), before) << c.what;
    }
    // Negative zero is zero, not a negative coefficient.
    std::vector<uint8_t> bytes = good;
    bytes[3 * kDragTableBytes + 3] = 0x80;
    EXPECT_TRUE(Ball_LoadDragData(bytes.data(), bytes.size()));
}

TEST(BallFlight, NonFiniteLaunchIsRefused)
{
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float b : bad) {
        // Through the angles: heading, speed, backspin and elevation in turn.
        for (int which = 0; which < 4; ++which) {
            float a[4] = {0.2f, 5000.0f, 300.0f, 0.3f};
            a[which] = b;
            tBall ball;
            ball.SetPosition(pvector(10.0f, 20.0f, 30.0f));
            ball.SetVelocity(pvector(1.0f, 2.0f, 3.0f));
            EXPECT_FALSE(ball.SetLaunchFromAngles(a[0], a[1], a[2], a[3])) << which << " " << b;
            EXPECT_EQ(ball.GetPosition()->x, 10.0f) << which;
            EXPECT_EQ(ball.GetVelocity().z, 3.0f) << which;
            EXPECT_EQ(ball.GetSpin().LengthSq(), 0.0f) << which;
        }
        // Through velocity and spin vectors: no flight starts.
        for (int which = 0; which < 6; ++which) {
            float a[6] = {1000.0f, 0.0f, 800.0f, 0.0f, -200.0f, 0.0f};
            a[which] = b;
            tBall ball;
            ball.SetPosition(pvector(0, 0, 0));
            EXPECT_FALSE(ball.Launch(pvector(a[0], a[1], a[2]), pvector(a[3], a[4], a[5]))) << which;
            EXPECT_EQ(ball.GetFlightState(), tBall::kIdle) << which;
            ball.Update();
            ball.Update();
            EXPECT_EQ(ball.GetFlightState(), tBall::kIdle) << which;
            EXPECT_EQ(ball.GetHistory()->GetSampleCount(), 0) << which;
            EXPECT_TRUE(std::isfinite(ball.GetVelocity().x) && std::isfinite(ball.GetSpin().y)) << which;
        }
    }
    tBall ball;
    EXPECT_TRUE(ball.SetLaunchFromAngles(0.0f, 5000.0f, 300.0f, 0.3f));
    EXPECT_TRUE(ball.Launch(ball.GetVelocity(), ball.GetSpin()));
    EXPECT_EQ(ball.GetFlightState(), tBall::kLaunched);
}

TEST_F(CoreDataTest, SurfaceAnswers)
{
    tBall ball;
    const int32_t green = SurfaceId("green"), fairway = SurfaceId("fairway");
    EXPECT_NEAR(ball.GetRollingResistance(green, 3000.0f), 54.86f, 0.01f);
    const float plain = ball.GetRollingResistance(fairway, 182.88f);
    EXPECT_NEAR(ball.GetRollingResistance(fairway, 4000.0f), plain * 10.0f, plain * 1e-4f);
    EXPECT_NEAR(ball.GetRollingResistance(fairway, 4001.0f), plain * 10.0f, plain * 1e-4f);
    const float restitution = Surface_Get(green)->properties.restitution;
    EXPECT_NEAR(ball.GetRestitution(green, 0.0f), restitution * 0.51f, 1e-5f);
    EXPECT_NEAR(ball.GetRestitution(green, 1000.0f), restitution * 0.2253f, 1e-4f);
    EXPECT_NEAR(ball.GetRestitution(green, 2500.0f), restitution * 0.12f, 1e-6f);
    EXPECT_EQ(ball.GetRestitution(-1, 0.0f), 0.4f);
    EXPECT_EQ(ball.GetStaticFriction(70), 0.5f);
    EXPECT_EQ(ball.GetKineticFriction(-1), 0.3f);
}

TEST(BallFlight, ZeroSpinStillHasASpinAxis)
{
    Ball_ResetTables();
    tBall ball;
    ball.SetPosition(pvector(0, 0, 100));
    ball.SetVelocity(pvector(1000.0f, 0, 1000.0f));
    ball.Integrate(nullptr, 1.0f / 60.0f);
    EXPECT_NEAR(ball.GetSpinRate(), 9.549296f * std::sin(0.785398f), 0.01f);
    EXPECT_EQ(ball.GetSpin().LengthSq(), 0.0f);
}

}  // namespace
