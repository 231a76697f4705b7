// The ball against what stands on the course: the flagstick, trees of the
// tree grid and objects of the object grid (a 100 cm cube model built here),
// each with its response, impact id and the obstacle switch; and the object
// grid against a sweep of every object.

#include "CoreFixture.h"

#include "Core/CollisionGrid.h"
#include "Core/CoreStep.h"
#include "Core/TreeCollision.h"

#include "PXAssetGroup.h"
#include "PXLib/PXModel/CollisionShapes.h"
#include "PXRandom.h"
#include "PXThread.h"

#include <cmath>
#include <random>

namespace {

using collision_test::tShape;
using model_test::tTestModel;

// All contact positions expected here are those of the ball's centre, so this radius is added to
// whatever the ball meets. The pin is met at 2.055 + 1.5 = 3.555 from its axis, and a cube face at
// x 450 is met at 447.945. Trees are the exception: a trunk of radius 20 is met at 20.
constexpr float kRadius = 2.055f;

// The fixture works on the tree and object grids that TreeCollision_Get and ObjectCollision_Get
// give out, not on grids of its own. What a test puts there would still stand for the next one, so
// TearDown empties both whether or not the test filled them.
class ObstacleTest : public CoreDataTest {
protected:
    void SetUp() override
    {
        CoreDataTest::SetUp();
        PXThread_RecordMainThread();
        // The ground lies at height 0. The trunk case met at z 1 relies on that when it expects
        // the ball lifted to z 2.055, its radius above the ground.
        BuildFlatMesh(&m_mesh, 8, 2000.0f, 0.0f, uint8_t(SurfaceId("fairway")));
    }
    void TearDown() override
    {
        TreeCollision_Get().FreeAll();
        // The object grid is emptied before the models are released, because its instances were
        // made from those models.
        ObjectCollision_Get().FreeAll();
        for (tPXModel* m : m_models)
            m->Release();
        m_models.clear();
        if (m_group) {
            // MakeCube leaves "//obstacles" as the entered group, so the pool goes back to the
            // root before that group is deleted.
            PXAssetPool_EnterGroup("//");
            PXAssetPool_DeleteGroup("//obstacles");
        }
        m_mesh.Release();
        CoreDataTest::TearDown();
    }
    // A ball whose step went from start to end at velocity v.
    void Ready(tBall& ball, const pvector& /*start*/, const pvector& end, const pvector& v)
    {
        ball.SetCollisionWorld(&m_mesh);
        // The flagstick stands at the hole, so the pin cases are steps that run across x 0.
        ball.SetHolePosition(pvector(0, 0, 0));
        // The ball already stands at the end of its step. The start reaches it later as the
        // argument of CollideObstacles or CollideObjects, and the swept path runs from there to
        // this position.
        ball.SetPosition(end);
        ball.SetVelocity(v);
        // Three different components, so a response that scales the spin shows in z: head-on
        // against the pin, 300 becomes 300 * 0.05 = 15.
        ball.SetSpin(pvector(100, 200, 300));
    }
    // One tree of a trunk (radius 20, up to 300) and a canopy (150 at 400)
    // standing at `at`.
    void PlantTree(const pvector& at)
    {
        tTreeCollision& g = TreeCollision_Get();
        // A failed ASSERT in a helper returns from the helper alone, and the test that called it
        // runs on.
        ASSERT_TRUE(g.AllocTreeTypes(1));
        ASSERT_TRUE(g.InitGrid(204800, 204800, 32, 32, 1024));
        ASSERT_TRUE(g.GetTreeType(0)->AllocShapes(2));
        // Shape kind 1 is a capsule and kind 0 a sphere. With its caps the trunk reaches height
        // 320 and the canopy spans 250 to 550, so a level path at 100 can meet only the trunk, and
        // one at 400 only the canopy.
        ASSERT_TRUE(g.GetTreeType(0)->SetShape(0, 1, pvector(0, 0, 0), 20, 300, pvector(0, 0, 0)));
        ASSERT_TRUE(g.GetTreeType(0)->SetShape(1, 0, pvector(0, 0, 400), 150, 0, pvector(0, 0, 0)));
        ASSERT_TRUE(g.AllocInstances(1));
        // The instance gets its type, place, scale and angle before it is added, since the grid
        // files a tree by where it stands and how far it reaches.
        g.GetInstance(0)->Set(g.GetTreeType(0), at, 1.0f, 0.0f);
        ASSERT_TRUE(g.AddInstance(g.GetInstance(0)));
    }
    // A 100 cm cube with collision, its centre at `at`.
    tPXModel* MakeCube(const pvector& at)
    {
        // The group is made on the first cube only, and m_group tells TearDown whether there is
        // one to delete.
        if (!m_group) {
            tTestModel::Type();
            PXAssetPool_CreateGroup("//obstacles", true);
            m_group = true;
        }
        PXAssetPool_EnterGroup("//obstacles");
        static const tShape cube = collision_test::Cube(50.0f);
        // The count of models so far makes each name new, so every cube is an asset of its own
        // with its own node matrix.
        const std::string name = "cube" + std::to_string(m_models.size());
        auto* m = static_cast<tTestModel*>(PXAssetPool_GetAsset(name.c_str(), kPXModel_Code, true));
        if (!m)
            return nullptr;
        // Recorded before Finish can fail, so TearDown releases the model in that case too.
        m_models.push_back(m);
        if (!collision_test::Finish(m, tPXModel::kCollisionLoad | tPXModel::kCollisionEdges, {&cube}, 50.0f))
            return nullptr;
        // The sphere has to enclose the corners of the cube, which lie 50 * sqrt(3) = 86.6 from
        // its centre; 87 is that rounded up.
        m->GetBounds()->sphere.radius = 87.0f;
        PXMatrix_Translation(m->GetNodeMatrix(0), at.x, at.y, at.z);
        return m;
    }
    void ObjectGrid(int32_t capacity)
    {
        ASSERT_TRUE(ObjectCollision_Get().Init(204800, 204800, 32, 32, 1000, 512));
        ASSERT_TRUE(ObjectCollision_Get().AllocInstances(capacity));
    }
    tCoreStepRateScope m_rate;
    tCollisionData m_mesh;
    std::vector<tPXModel*> m_models;
    bool m_group = false;
};

// keep is the share of speed and spin left after the hit: head-on, 200 * 0.05 leaves a speed of
// 10. The widened pin has a radius of 3.555, so a path 3.0 off meets it and one 3.6 off does not.
// "Moving away" has the same step as "head-on" and differs only in its velocity, so it is the
// velocity that rules out the hit.
TEST_F(ObstacleTest, TheFlagstickTurnsBackWhatComesAtItBelowItsTop)
{
    struct Case {
        const char* name;
        pvector start, end, v;
        bool present, hit;
        float keep;
    } cases[] = {
        {"head-on", {-3, 0, 50}, {-3 + 200.0f / 60, 0, 50}, {200, 0, 0}, true, true, 0.05f},
        {"3.0 cm off", {-3, 3, 50}, {-3 + 200.0f / 60, 3, 50}, {200, 0, 0}, true, true, 0.18695f},
        {"3.6 cm off", {-3, 3.6f, 50}, {-3 + 200.0f / 60, 3.6f, 50}, {200, 0, 0}, true, false, 1},
        {"over the top", {-3, 0, 199}, {-3 + 200.0f / 60, 0, 199}, {200, 0, 0}, true, false, 1},
        {"moving away", {-3, 0, 50}, {-3 + 200.0f / 60, 0, 50}, {-200, 0, 0}, true, false, 1},
        {"no flagstick", {-3, 0, 50}, {-3 + 200.0f / 60, 0, 50}, {200, 0, 0}, false, false, 1},
    };
    for (const Case& c : cases) {
        tBall ball;
        Ready(ball, c.start, c.end, c.v);
        ball.SetFlagstickPresent(c.present);
        ball.CollideObstacles(c.start);
        const pvector v = ball.GetVelocity();
        if (!c.hit) {
            // A miss must leave the ball exactly as it was, hence the exact comparisons instead of
            // a tolerance.
            EXPECT_EQ(ball.GetImpactId(), -1) << c.name;
            EXPECT_EQ(v.x, c.v.x) << c.name;
            EXPECT_EQ(ball.GetPosition()->x, c.end.x) << c.name;
            continue;
        }
        EXPECT_EQ(ball.GetImpactId(), 103) << c.name;
        EXPECT_EQ(ball.GetImpactStrength(), 1.0f) << c.name;
        EXPECT_NEAR(v.Length(), 200.0f * c.keep, 0.01f) << c.name;
        // Leaving the pin, along its outward normal.
        const pvector out(ball.GetPosition()->x, ball.GetPosition()->y, 0);
        EXPECT_GT(v.Dot(out), 0.0f) << c.name;
        EXPECT_NEAR(ball.GetSpin().z, 300.0f * c.keep, 0.02f) << c.name;
        // Where the path enters the widened pin, never inside it.
        EXPECT_NEAR(ball.GetPosition()->LengthXY(), kRadius + 1.5f, 1e-4f) << c.name;
    }
    tBall slow;
    // The strength depends on the speed: 60.96 gives one half, where the cases above at 200 give
    // 1.
    Ready(slow, pvector(-1, 0, 50), pvector(-1 + 60.96f / 60, 0, 50), pvector(60.96f, 0, 0));
    slow.CollideObstacles(pvector(-1, 0, 50));
    EXPECT_EQ(slow.GetImpactId(), 103);
    EXPECT_NEAR(slow.GetImpactStrength(), 0.5f, 1e-5f);
}

TEST_F(ObstacleTest, ObstaclesAreSkippedWhenSwitchedOffOrWithoutAWorld)
{
    // The trunk's near side is at x 980, so the second step below, which ends at 990, would meet
    // it if obstacles were on. The first step would meet the pin in the same way.
    PlantTree(pvector(1000, 0, 0));
    for (int variant = 0; variant < 2; ++variant) {
        tBall ball;
        Ready(ball, pvector(-3, 0, 50), pvector(-3 + 200.0f / 60, 0, 50), pvector(200, 0, 0));
        if (variant == 0)
            ball.SetObstacleCollisions(false);
        else
            ball.SetCollisionWorld(nullptr);
        ball.CollideObstacles(pvector(-3, 0, 50));
        EXPECT_EQ(ball.GetImpactId(), -1) << variant;
        EXPECT_EQ(ball.GetVelocity().x, 200.0f) << variant;
        ball.SetPosition(pvector(990, 0, 100));
        ball.CollideObstacles(pvector(900, 0, 100));
        EXPECT_EQ(ball.GetImpactId(), -1) << variant;
    }
}

TEST_F(ObstacleTest, ATrunkSendsTheBallBackAtAQuarterOfItsSpeed)
{
    // The trunk is met by the centre of the ball, at x 1000 - 20 = 980 with no ball radius added.
    // A quarter of 5400, turned round, is -1350, and all spin is lost.
    PlantTree(pvector(1000, 0, 0));
    struct Case {
        pvector start, end;
        float z;  // where the ball is put
    } cases[] = {
        {{900, 0, 100}, {990, 0, 100}, 100.0f},
        {{900, 0, 1}, {990, 0, 1}, kRadius},  // met just above the ground: lifted onto it
    };
    for (const Case& c : cases) {
        tBall ball;
        Ready(ball, c.start, c.end, pvector(5400, 0, 0));
        ball.CollideObstacles(c.start);
        EXPECT_EQ(ball.GetImpactId(), 100);
        EXPECT_EQ(ball.GetImpactStrength(), 1.0f);
        EXPECT_NEAR(ball.GetPosition()->x, 980.0f, 1e-2f);
        EXPECT_NEAR(ball.GetPosition()->z, c.z, 1e-3f);
        EXPECT_NEAR(ball.GetVelocity().x, -1350.0f, 0.1f);
        EXPECT_NEAR(ball.GetVelocity().y, 0.0f, 1e-3f);
        EXPECT_EQ(ball.GetSpin().Length(), 0.0f);
    }
    // A path beside the trunk is untouched.
    tBall past;
    Ready(past, pvector(900, 20.5f, 100), pvector(1100, 20.5f, 100), pvector(12000, 0, 0));
    past.CollideObstacles(pvector(900, 20.5f, 100));
    EXPECT_EQ(past.GetImpactId(), -1);
    EXPECT_EQ(past.GetVelocity().x, 12000.0f);
}

TEST_F(ObstacleTest, ACanopySlowsTheBallByItsAngle)
{
    // The path enters the canopy at x 850, yet the ball stays at 900, the end of its step: a
    // canopy slows it without moving it back. A random part makes the factor vary, so several
    // seeds are tried against the range. For a factor of 0.35 the spin kept is 300 * 0.35 * 0.8 =
    // 84.
    PlantTree(pvector(1000, 0, 0));
    for (uint32_t seed : {1u, 77u, 12345u}) {
        PXRandom_SetSeed(seed);
        tBall ball;
        Ready(ball, pvector(800, 0, 400), pvector(900, 0, 400), pvector(6000, 0, 0));
        ball.CollideObstacles(pvector(800, 0, 400));
        EXPECT_EQ(ball.GetImpactId(), 102);
        EXPECT_EQ(ball.GetPosition()->x, 900.0f);
        const float f = ball.GetVelocity().x / 6000.0f;  // head-on: 0.3 + r(0.1)
        EXPECT_GE(f, 0.3f);
        EXPECT_LT(f, 0.4f);
        EXPECT_NEAR(ball.GetSpin().z, 300.0f * f * 0.8f, 1e-2f);
        // The next sweeps pass through the canopy.
        EXPECT_EQ(ball.GetTreeContact().countdown, 750.0f);
        // The same step again with the speed restored: the contact kept in the ball has counted
        // down by 40 and the canopy is passed. The countdown belongs to the ball, so each seed
        // starts with a new one.
        ball.SetPosition(pvector(900, 0, 400));
        ball.SetVelocity(pvector(6000, 0, 0));
        ball.CollideObstacles(pvector(800, 0, 400));
        EXPECT_EQ(ball.GetVelocity().x, 6000.0f);
        EXPECT_EQ(ball.GetTreeContact().countdown, 710.0f);
    }
}

TEST_F(ObstacleTest, ATreeContactWithoutMotionChangesNothing)
{
    // The velocity is zero although the step is 90 long. At height 100 that step crosses the
    // trunk's side at x 980, so what is checked is that a contact without speed gives no impact
    // and leaves position and spin alone.
    PlantTree(pvector(1000, 0, 0));
    for (float z : {100.0f, 400.0f}) {
        tBall ball;
        Ready(ball, pvector(900, 0, z), pvector(990, 0, z), pvector(0, 0, 0));
        ball.CollideObstacles(pvector(900, 0, z));
        EXPECT_EQ(ball.GetImpactId(), -1) << z;
        EXPECT_EQ(ball.GetPosition()->x, 990.0f) << z;
        EXPECT_EQ(ball.GetVelocity().Length(), 0.0f) << z;
        EXPECT_EQ(ball.GetSpin().z, 300.0f) << z;
    }
}

TEST_F(ObstacleTest, AnObjectReturnsATenthOfASlowApproachAndFourTenthsOfAFastOne)
{
    ObjectGrid(4);
    ASSERT_TRUE(ObjectCollision_Get().AddModelInstance(MakeCube(pvector(500, 0, 50)), nullptr));
    struct Case {
        float speed, back;
        int32_t id;
    } cases[] = {{50, -5, 106}, {500, -200, -1}};
    // The cube's near face is at x 450, so the centre of the ball meets it at 447.945. Each step
    // is speed / 60 long and has this point at its middle.
    const float face = 450.0f - kRadius;
    for (const Case& c : cases) {
        const pvector start(face - c.speed / 120, 0, 50), end(face + c.speed / 120, 0, 50);
        tBall ball;
        Ready(ball, start, end, pvector(c.speed, 0, 0));
        ball.CollideObstacles(start);
        // The fast case reports id -1 although the ball does bounce, so for objects the id alone
        // does not tell whether there was a hit.
        EXPECT_EQ(ball.GetImpactId(), c.id) << c.speed;
        EXPECT_NEAR(ball.GetVelocity().x, c.back, 1e-2f) << c.speed;
        EXPECT_NEAR(ball.GetSpin().z, 30.0f, 1e-3f) << c.speed;
        // Slow: the rest of the step from the hit point; fast: at the hit point.
        EXPECT_NEAR(ball.GetPosition()->x, c.id == 106 ? face - 5.0f / 60 : face, 1e-2f) << c.speed;
    }
    // A ball at rest by the cube.
    tBall rest;
    Ready(rest, pvector(face, 0, 50), pvector(face, 0, 50), pvector(0, 0, 0));
    rest.CollideObstacles(pvector(face, 0, 50));
    EXPECT_EQ(rest.GetImpactId(), -1);
    EXPECT_EQ(rest.GetSpin().z, 300.0f);
}

TEST_F(ObstacleTest, ABallWedgedBetweenObjectsStopsAfterTenTests)
{
    // Two cubes leaving a gap just wider than the ball.
    ObjectGrid(4);
    // The gap is 4.16 wide, from x 0 to x 4.16, so the centre of the ball can only be between
    // 2.055 and 2.105. It starts at 2.075, and its step ends at 2.855, inside the second cube. It
    // must come to rest within that 0.05.
    const float gap = 2 * kRadius + 0.05f;
    ASSERT_TRUE(ObjectCollision_Get().AddModelInstance(MakeCube(pvector(-50, 0, 50)), nullptr));
    ASSERT_TRUE(ObjectCollision_Get().AddModelInstance(MakeCube(pvector(50 + gap, 0, 50)), nullptr));
    const pvector start(kRadius + 0.02f, 0, 50), end(kRadius + 0.8f, 0, 50);
    tBall ball;
    Ready(ball, start, end, pvector(48, 0, 0));
    ball.CollideObstacles(start);
    EXPECT_EQ(ball.GetImpactId(), 106);
    EXPECT_EQ(ball.GetVelocity().Length(), 0.0f);
    EXPECT_EQ(ball.GetSpin().Length(), 0.0f);
    EXPECT_GE(ball.GetPosition()->x, kRadius - 1e-3f);
    EXPECT_LE(ball.GetPosition()->x, gap - kRadius + 1e-3f);
}

TEST_F(ObstacleTest, ObjectsBeyondTheCapacityAreRefused)
{
    ObjectGrid(1);
    EXPECT_TRUE(ObjectCollision_Get().AddModelInstance(MakeCube(pvector(500, 0, 50)), nullptr));
    // A refused object leaves the count as it was. The second cube is still in m_models, so
    // TearDown releases it.
    EXPECT_FALSE(ObjectCollision_Get().AddModelInstance(MakeCube(pvector(-500, 0, 50)), nullptr));
    EXPECT_EQ(ObjectCollision_Get().GetInstanceCount(), 1);
}

TEST_F(ObstacleTest, TheObjectGridFindsWhatASweepOfEveryObjectFinds)
{
    ObjectGrid(60);
    // The fixed seed gives the same cubes and steps on every run, so a segment number in a failure
    // can be found again.
    std::mt19937 random(106);
    std::uniform_real_distribution<float> where(-30000.0f, 30000.0f), step(-4000.0f, 4000.0f), height(-20, 160);
    for (int i = 0; i < 60; ++i) {
        tPXModel* m = MakeCube(pvector(where(random), where(random), 50));
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(ObjectCollision_Get().AddModelInstance(m, nullptr));
    }
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
        // Steps start near an object half the time.
        const tPXModel* near = m_models[size_t(i) % m_models.size()];
        const msmatrix& at = near->GetNodeMatrices()[0];
        // A twentieth of the step range puts the start at most 200 from the cube's centre on each
        // axis. With starts taken from the whole field alone, few of the steps would come near one
        // of the 60 cubes.
        const pvector start = i % 2 ? pvector(at.m[3][0] + step(random) / 20, at.m[3][1] + step(random) / 20, height(random))
                                    : pvector(where(random), where(random), height(random));
        const pvector end(start.x + step(random), start.y + step(random), height(random));
        bool any = false;
        for (tPXModel* m : m_models) {
            tPXModel::tCollisionHit hit;
            hit.Reset();
            // The sweep stands before the || so that it runs for each model even after a hit. Each
            // model gets a hit record of its own, so no result depends on the model before it.
            any = m->SweepSphere(start, end, &hit, kRadius) || any;
        }
        tBall ball;
        // A velocity of 60 times the step matches a step of one sixtieth of a second, so the ball
        // approaches whatever its path runs into.
        Ready(ball, start, end, (end - start) * 60.0f);
        ASSERT_EQ(ball.CollideObjects(start), any) << "segment " << i;
        hits += any;
    }
    // Guards against a comparison that agrees only because nearly every step misses.
    EXPECT_GT(hits, 500);
}

}  // namespace
