// The ball against the ground and the hole: where a contact stops being a
// rest and becomes a bounce, how the bounce leaves the ground, the hole test,
// the lie factor, the launch record's aiming turn, and a ball that leaves
// the mesh. Expected values come from the rules written out by hand here.

#include "CoreFixture.h"

#include "Core/ShotLaunch.h"

#include "PXRandom.h"

#include <cmath>

namespace {

struct tVec {
    double x, y, z;
};
tVec operator+(tVec a, tVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tVec operator-(tVec a, tVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tVec operator*(tVec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(tVec a, tVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVec Cross(tVec a, tVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(tVec a) { return std::sqrt(Dot(a, a)); }

void ExpectNear(const pvector& got, tVec want, double tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

class ContactTest : public CoreDataTest {
protected:
    // Replaces the mesh with a flat square of 4×4 cells, x and y from -200 to 200 cm at height 0.
    // The old mesh is released first so that a test can call this once per surface. The name has
    // to be in the loaded table: an unknown one gives -1, which the cast turns into surface 255.
    void Ground(const char* surface)
    {
        m_mesh.Release();
        BuildFlatMesh(&m_mesh, 4, 100.0f, 0.0f, uint8_t(SurfaceId(surface)));
    }
    tCollisionData m_mesh;
};

TEST_F(ContactTest, BounceThresholdSeparatesRestFromBounce)
{
    Ground("fairway");
    struct Case {
        float speed;
        int resting;
        bool bounces;
    } cases[] = {{15.0f, 1, false}, {15.1f, 0, true}};
    for (const Case& c : cases) {
        // Touching the plane, arriving from above.
        tBall resting;
        // The centre sits at the ball's radius, 2.055, plus a gap of 0.005, so the contact has to
        // be found within a small margin and not by overlap.
        resting.SetPosition(pvector(10, 20, 2.055f + 0.005f));
        *resting.GetPreviousPosition() = pvector(10, 20, 2.3f);
        resting.SetVelocity(pvector(0, 0, -c.speed));
        resting.UpdateRestingContacts(&m_mesh);
        EXPECT_EQ(resting.GetRestingContactCount(), c.resting) << c.speed << " cm/s";

        // The step's motion runs into the plane.
        tBall swept;
        *swept.GetPreviousPosition() = pvector(10, 20, 2.3f);
        // One step of 1/60 s: at 15 cm/s the centre falls 0.25, from 2.3 to 2.05, just under the
        // 2.055 at which the ball touches, so even the slower case reaches the plane.
        swept.SetPosition(pvector(10, 20, 2.3f - c.speed / 60.0f));
        swept.SetVelocity(pvector(0, 0, -c.speed));
        swept.SweepStep(&m_mesh);
        EXPECT_EQ(swept.GetVelocity().z > 0.0f, c.bounces) << c.speed << " cm/s";
        if (!c.bounces) {
            EXPECT_EQ(swept.GetVelocity().z, -c.speed);
        }
    }
}

TEST_F(ContactTest, BounceNormalTiltsExceptOnSand)
{
    const tVec V = {600.0, 0.0, -900.0};
    for (const char* surface : {"sand", "fairway", "green"}) {
        Ground(surface);
        const int32_t s = SurfaceId(surface);
        tBall ball;
        *ball.GetPreviousPosition() = pvector(-10, 20, 10);
        ball.SetPosition(pvector(0, 20, -5));
        ball.SetVelocity(pvector(float(V.x), float(V.y), float(V.z)));
        ball.SweepStep(&m_mesh);

        // The response by hand. The normal (0, 0, 1) turns about the unit of
        // V × n = (0, -1, 0), which leans it back towards the incoming path.
        const tVec n = {0, 0, 1};
        const tVec F = V * (1.0 / Length(V));
        const double theta = std::acos(-Dot(F, n));
        const double vn = std::fabs(Dot(n, V));
        // The tilt grows with the impact speed and with the angle from the normal. Here vn is 900
        // and theta about 0.588, which gives 900 / 1860 * 0.2687807 * 0.759, or about 0.099
        // radians; sand keeps the plain normal.
        const double tilt = Surface_HasFlags(s, kSurfaceSand) ? 0.0 : vn / 1860.0 * 0.2687807 * (theta / 0.77492625);
        const tVec np = {-std::sin(tilt), 0.0, std::cos(tilt)};
        const double radius = 2.055;
        const tVec c = V;  // no spin
        const tVec H = c - np * Dot(np, c);
        const double sigma = Length(H);
        const tVec hHat = H * (1.0 / sigma);
        const double approach = -Dot(V, np);
        // Restitution and friction are asked of the ball itself, so the test pins how they are
        // combined, not their values. The approach speed is taken along the tilted normal: about
        // 955 instead of 900 where there is a tilt.
        const double e = ball.GetRestitution(s, float(approach));
        const double J = (e + 1.0) * approach;
        // Friction is capped at the impulse that ends the sliding. For a solid sphere an impulse P
        // per unit mass changes the contact point's speed by P + 5P/2, so the sliding is gone at P
        // = 2 sigma / 7.
        const double mu = std::min(double(ball.GetKineticFriction(s)), 2.0 * sigma / (7.0 * J));
        const tVec v = V - hHat * (mu * J) + np * J;
        const tVec w = Cross(np, hHat) * (5.0 * mu * J / (2.0 * radius));
        ExpectNear(ball.GetVelocity(), v, 0.05, surface);
        ExpectNear(ball.GetSpin(), w, 0.05, surface);
    }
}

// The limit is strict: exactly 100 cm/s downwards records nothing, so the id is -1 and the
// strength 0. Above it the strength is the downward speed over 3000, for example 900 / 3000 = 0.3.
TEST_F(ContactTest, ImpactIdNeedsAFallFasterThan100)
{
    Ground("rough");
    struct Case {
        float vz;
        bool impact;
    } cases[] = {{-99.0f, false}, {-100.0f, false}, {-100.5f, true}, {-900.0f, true}};
    for (const Case& c : cases) {
        tBall ball;
        *ball.GetPreviousPosition() = pvector(10, 20, 3.0f);
        ball.SetPosition(pvector(12, 20, 1.0f));
        ball.SetVelocity(pvector(300.0f, 0.0f, c.vz));
        ball.SweepStep(&m_mesh);
        EXPECT_GT(ball.GetVelocity().z, 0.0f) << c.vz << ": every case bounces";
        EXPECT_EQ(ball.GetImpactId(), c.impact ? SurfaceId("rough") : -1) << c.vz;
        EXPECT_FLOAT_EQ(ball.GetImpactStrength(), c.impact ? -c.vz / 3000.0f : 0.0f) << c.vz;
    }
}

TEST_F(CoreDataTest, HoleTestAtTheCupEdgeAndFlagstick)
{
    const int32_t cup = SurfaceId("cup"), edge = SurfaceId("cup_edge"), flag = SurfaceId("flagstick");
    struct Case {
        const char* what;
        int32_t surface;
        // The offsets run from the ball to the hole, so the loop passes their negatives as the
        // ball's position: dz = 15.23 puts the ball below the hole.
        float dx, dy, dz, speed;
        bool in;
    } cases[] = {
        {"cup, corner of the square", cup, 5.715f, -5.715f, 0, 50, true},
        {"cup, (5, 5) is outside the circle but inside the square", cup, 5, 5, -30, 300, true},
        {"cup, just past the square", cup, 5.716f, 0, 0, 0, false},
        {"cup edge, slow", edge, 40, 40, 0, 0.49f, true},
        {"cup edge, 0.5 cm/s", edge, 0, 0, 0, 0.5f, false},
        {"flagstick, slow and low", flag, 3, 0, 15.23f, 0.4f, true},
        {"flagstick, slow and above", flag, 3, 0, -15.23f, 0.4f, true},
        {"flagstick, 15.24 from the hole's height", flag, 0, 0, 15.24f, 0, false},
        {"flagstick, 0.5 cm/s", flag, 0, 0, 0, 0.5f, false},
        {"green at the hole", SurfaceId("green"), 0, 0, 0, 0, false},
        {"no surface", -1, 0, 0, 0, 0, false},
    };
    tBall ball;
    // With the hole at the origin the offsets keep their exact values, so the corner case sits
    // right on 5.715.
    ball.SetHolePosition(pvector(0, 0, 0));
    for (const Case& c : cases)
        EXPECT_EQ(ball.IsInHoleAt(pvector(-c.dx, -c.dy, -c.dz), c.surface, c.speed), c.in) << c.what;
}

// The factor is r to the power log(lie) / log(0.5), so a draw of 0.5 gives the average lie itself:
// for the fairway the exponent is about 0.152, and 0.5 to that power is 0.9.
TEST_F(ContactTest, LieFactorFollowsTheSurfacesAverageLie)
{
    struct Case {
        const char* surface;
        float averageLie;
        bool onMesh;
    } cases[] = {
        {"fairway", 0.9f, true},
        {"rough", 0.6f, true},
        {"sand", 0.5f, true},  // exponent 1: the random number itself
        {"deep_rough", 0.4f, true},
        {"tee", 0.95f, false},  // off the mesh: surface 0
    };
    for (const Case& c : cases) {
        Ground(c.surface);
        const int32_t s = SurfaceId(c.surface);
        ASSERT_EQ(Surface_Get(s)->properties.average_lie, c.averageLie) << c.surface;
        for (uint32_t seed : {1u, 777u, 123456789u}) {
            PXRandom_SetSeed(seed);
            const double r = PXRandom_Float(1.0f);
            // Seeding again makes the ball draw the number just seen. This holds only while
            // nothing ahead of the draw in GetLieFactor takes a random number.
            PXRandom_SetSeed(seed);
            tBall ball;
            ball.SetCollisionWorld(&m_mesh);
            ball.SetPosition(c.onMesh ? pvector(30, 40, 2.055f) : pvector(5000, 0, 0));
            const float factor = ball.GetLieFactor();
            const double expected = std::pow(r, std::log10(double(c.averageLie)) / std::log10(0.5));
            EXPECT_NEAR(factor, expected, 1e-5) << c.surface << " seed " << seed;
            EXPECT_EQ(ball.GetContactSurface(), c.onMesh ? s : 0) << c.surface;
            EXPECT_EQ(ball.GetImpactId(), c.onMesh ? s : 0) << c.surface;
        }
    }
}

TEST(ShotLaunch, RotateAboutZTurnsAllFourVectors)
{
    const tVec vectors[4] = {{1, 0, 0}, {3000, -400, 900}, {-20, 250, 7}, {0.6, 0.8, 0}};
    for (double angle : {1.5707963267948966, 6.283185307179586, 0.3, -1.2}) {
        tShotLaunch launch;
        pvector* fields[4] = {&launch.ballVelocity, &launch.ballSpin, &launch.clubheadVelocity, &launch.faceNormal};
        for (int i = 0; i < 4; ++i)
            fields[i]->Set(float(vectors[i].x), float(vectors[i].y), float(vectors[i].z));
        launch.RotateAboutZ(float(angle));
        for (int i = 0; i < 4; ++i) {
            const tVec& v = vectors[i];
            const tVec want = {v.x * std::cos(angle) - v.y * std::sin(angle),
                               v.x * std::sin(angle) + v.y * std::cos(angle), v.z};
            // The tolerance grows with the vector's length because float rounding does: about 0.03
            // for the one 3158 long.
            ExpectNear(*fields[i], want, 1e-5 * (1.0 + Length(v)), "rotated vector");
        }
    }
}

TEST_F(ContactTest, BallOffTheMeshEdgeEnds)
{
    Ground("fairway");  // 400 cm square at height 0
    tBall ball;
    ball.SetCollisionWorld(&m_mesh);
    ball.SetPosition(pvector(150, 0, 2.055f));
    // The spin is speed over radius about +y, so the ball starts out rolling without slipping
    // towards the edge 50 cm away.
    ball.Launch(pvector(400, 0, 0), pvector(0, 400 / 2.055f, 0));
    // The cap on updates makes a ball that never comes to rest fail the assertion below instead of
    // hanging the test.
    for (int f = 0; f < 2000 && ball.GetFlightState() != tBall::kAtRest; ++f)
        ball.Update();
    ASSERT_EQ(ball.GetFlightState(), tBall::kAtRest);
    const tBallHistory& h = *ball.GetHistory();
    EXPECT_LT(h.GetSampleCount(), 300) << "ends as it drops below the mesh, not after 80 seconds";
    const pvector rest = h.GetLastSamplePosition();
    EXPECT_GT(rest.x, 200.0f);
    EXPECT_LT(rest.z, m_mesh.GetLowestPoint());
    EXPECT_GT(rest.z, m_mesh.GetLowestPoint() - 50.0f) << "one step's fall below the lowest point at most";
}

}  // namespace
