// brookmoor's trees and objects in the golf core's grids, placed from the
// course's hole file as the course entity loads it, and shots that meet
// them: a drive into the tree where hole 1's drives come down, a chip into
// hole 1's flagstick, both passing through with obstacle collisions off;
// objects made see-through in front of a camera; the chosen pin's cup open.

#include "DemoModels.h"

#include "Core/Ball.h"
#include "Core/CollisionData.h"
#include "Core/CollisionGrid.h"
#include "Core/CourseInfo.h"
#include "Core/Surface.h"
#include "Core/TreeCollision.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PCModel.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXModelCollision.h"
#include "pmatrix.h"
#include "PXModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr float kChipSpeed = 1900.0f, kChipSpin = 100.0f, kChipDegrees = 15.0f;

class CourseObstacles : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo_models::MountData();
        demo_models::RegisterTypes();
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        Ball_ResetTables();
        Ball_InitTables();
        ASSERT_TRUE(Ball_HasDragTables());
        Load(0);
    }
    void TearDown() override
    {
        Unload();
        Ball_ResetTables();
        Surface_Clear();
    }
    void Load(int pin)
    {
        m_owner = new tCGEntity(tCGHash("OBSTACLE_SETTINGS"));
        auto* settings = new tSHCourseSettingsComponent(m_owner);
        m_owner->AddComponent(settings);
        settings->SetCourseName("brookmoor");
        settings->SetEnvironmentName("brookmoor");
        settings->m_pinIndex = pin;
        m_course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        m_info = &m_course->GetInfo()->GetCourseInfo();
        m_mesh = &m_course->GetCollision()->GetCollisionData();
    }
    void Unload()
    {
        m_course->Kill();
        m_owner->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        for (int i = 0; i < 3; ++i)
            PXAsset_DeferredReleasePass(nullptr, nullptr);
    }

    // Hole `number`'s shot from `from` towards its chosen pin; its history once at rest.
    const tBallHistory& Shoot(tBall& ball, int number, const pvector& from, float speed, float spin, float degrees,
                              bool obstacles)
    {
        pvector pin;
        m_course->GetPinPosition(&pin, number);
        ball.SetCollisionWorld(m_mesh);
        ball.SetHolePosition(pin);
        ball.SetObstacleCollisions(obstacles);
        ball.SetLaunchFromAngles(std::atan2(pin.y - from.y, pin.x - from.x), speed, spin, degrees * 0.017453292f);
        const pvector v = ball.GetVelocity(), w = ball.GetSpin();
        ball.SetPosition(from + pvector(0, 0, 2.055f + 3.0f));
        ball.Launch(v, w);
        for (int f = 0; f < 6000 && ball.GetFlightState() != tBall::kAtRest; ++f)
            ball.Update();
        EXPECT_EQ(ball.GetFlightState(), tBall::kAtRest);
        return *ball.GetHistory();
    }
    static bool Contacted(const tBallHistory& h, int32_t id)
    {
        for (int i = 0; i < h.GetContactCount(); ++i)
            if (h.GetContactSurface(i) == id)
                return true;
        return false;
    }
    // The hole file's object of that model name and its grid instance.
    const tObjectCollision::tInstance* FindObject(const char* name, const tSHHoleData::tObject** record)
    {
        const std::vector<tSHHoleData::tObject>& objects = m_course->GetHoleData().GetObjects();
        const tObjectCollision& grid = ObjectCollision_Get();
        for (const tSHHoleData::tObject& o : objects) {
            if (std::strcmp(o.name, name) != 0)
                continue;
            for (int32_t i = 0; i < grid.GetInstanceCount(); ++i) {
                const msmatrix* m = grid.GetInstance(i)->model->GetNodeMatrices();
                if (std::fabs(m->m[3][0] - o.position.x) < 0.01f && std::fabs(m->m[3][1] - o.position.y) < 0.01f) {
                    *record = &o;
                    return grid.GetInstance(i);
                }
            }
        }
        return nullptr;
    }

    demo_models::tNullDevice m_device;
    tCGEntity* m_owner = nullptr;
    tSHCourseEntity* m_course = nullptr;
    const tCourseInfo* m_info = nullptr;
    const tCollisionData* m_mesh = nullptr;
};

// What the hole file holds stands in the grids: every tree with its type's
// shapes, every object with its collision model at its place and heading,
// all within the grids' +-102,400 cm.
TEST_F(CourseObstacles, TheCourseFillsBothGridsFromItsHoleFile)
{
    const tSHHoleData& holes = m_course->GetHoleData();
    const tSHArborComponent* forest = m_course->GetForest();
    const tTreeCollision& trees = TreeCollision_Get();
    const tObjectCollision& objects = ObjectCollision_Get();
    ASSERT_NE(forest, nullptr);
    ASSERT_GE(forest->GetTreeCount(), 1u);
    ASSERT_EQ(trees.GetTreeTypeCount(), int32_t(forest->GetTreeCount()));
    ASSERT_EQ(trees.GetInstanceCount(), int32_t(holes.GetFoliage().size()));
    EXPECT_GE(holes.GetFoliage().size(), 10u);
    EXPECT_EQ(trees.GetBucketCount(), 1024);
    EXPECT_EQ(objects.GetBucketCount(), 512);
    EXPECT_EQ(objects.GetInstanceCapacity(), 1000);
    ASSERT_EQ(objects.GetInstanceCount(), int32_t(holes.GetObjects().size()));
    for (int32_t i = 0; i < objects.GetInstanceCount(); ++i)
        EXPECT_TRUE(objects.GetInstance(i)->model->GetFlags() & tPXModel::kCollisionLoad);
    for (int32_t t = 0; t < trees.GetTreeTypeCount(); ++t) {
        EXPECT_EQ(trees.GetTreeType(t)->shapeCount, forest->GetForest()->GetTrees()[size_t(t)]->GetNumCollisionObjects());
        EXPECT_GT(trees.GetTreeType(t)->reach, 0.0f);
    }
    for (const tSHHoleData::tFoliage& f : holes.GetFoliage()) {
        EXPECT_LT(std::fabs(f.position.x), 102400.0f);
        EXPECT_LT(std::fabs(f.position.y), 102400.0f);
        EXPECT_NEAR(f.position.z, m_mesh->GetGroundHeight(f.position), 1.0f);
    }
    // Each object stands at its place, turned by its heading.
    for (int32_t i = 0; i < objects.GetInstanceCount(); ++i) {
        const tSHHoleData::tObject& o = holes.GetObjects()[size_t(i)];
        const msmatrix* m = objects.GetInstance(i)->model->GetNodeMatrices();
        EXPECT_NEAR(m->m[3][0], o.position.x, 0.01f) << o.name;
        EXPECT_NEAR(m->m[3][1], o.position.y, 0.01f) << o.name;
        EXPECT_NEAR(std::remainder(std::atan2(m->m[0][1], m->m[0][0]) - o.heading, 6.2831853f), 0.0f, 1e-3f) << o.name;
    }
    // A ball crossing the bench at its seat's height meets it; one crossing a
    // metre beyond its end does not.
    const tSHHoleData::tObject* bench = nullptr;
    const tObjectCollision::tInstance* instance = FindObject("bench", &bench);
    ASSERT_NE(instance, nullptr);
    const pvector seat = bench->position + pvector(0, 0, 45);
    const pvector along(std::cos(bench->heading), std::sin(bench->heading), 0.0f);
    const pvector across(-along.y, along.x, 0.0f);
    for (float d : {0.0f, 180.0f}) {
        tPXModel::tCollisionHit hit;
        hit.Reset();
        const pvector a = seat + along * d - across * 300.0f, b = seat + along * d + across * 300.0f;
        EXPECT_EQ(instance->model->SweepSphere(a, b, &hit, 2.055f), d == 0.0f) << d;
    }
}

// A drive from hole 1's tee comes down in front of the tree that stands on
// its line: it strikes the trunk (contact 100) and stops short of where the
// same drive rests when obstacles are off, which passes through the tree.
TEST_F(CourseObstacles, AHole1DriveStrikesTheTreeWhereDrivesLand)
{
    pvector tee;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    tBall on, off;
    const tBallHistory& hit = Shoot(on, 1, tee, 7466.0f, 281.3f, 10.9f, true);
    const tBallHistory& through = Shoot(off, 1, tee, 7466.0f, 281.3f, 10.9f, false);
    EXPECT_TRUE(Contacted(hit, kSurfaceIdTree));
    EXPECT_FALSE(Contacted(through, kSurfaceIdTree));
    const float restOn = (*on.GetPosition() - tee).LengthXY(), restOff = (*off.GetPosition() - tee).LengthXY();
    EXPECT_LT(restOn, restOff - 500.0f);
}

// A chip from 15 m short of hole 1's pin runs into the flagstick (contact
// 103); with obstacles off it passes the pin.
TEST_F(CourseObstacles, AChipFrom15MetresStrikesHole1sFlagstick)
{
    pvector pin, tee;
    ASSERT_TRUE(m_course->GetPinPosition(&pin, 1));
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    pvector back = tee - pin;
    back.z = 0.0f;
    back.Normalize();
    pvector from = pin + back * 1500.0f;
    from.z = m_mesh->GetGroundHeight(from);
    tBall on, off;
    const tBallHistory& hit = Shoot(on, 1, from, kChipSpeed, kChipSpin, kChipDegrees, true);
    const tBallHistory& through = Shoot(off, 1, from, kChipSpeed, kChipSpin, kChipDegrees, false);
    EXPECT_TRUE(Contacted(hit, kSurfaceIdFlagstick));
    EXPECT_FALSE(Contacted(through, kSurfaceIdFlagstick));
    EXPECT_GT((*off.GetPosition() - from).LengthXY(), 1500.0f);
}

// A camera 3 m behind the bench looking across it makes it see-through; the
// next call, from far away, makes it opaque again.
TEST_F(CourseObstacles, ObjectsInFrontOfTheCameraTurnSeeThroughUntilTheNextCall)
{
    const tSHHoleData::tObject* bench = nullptr;
    const tObjectCollision::tInstance* instance = FindObject("bench", &bench);
    ASSERT_NE(instance, nullptr);
    auto* model = dynamic_cast<tPCModel*>(instance->model);
    ASSERT_NE(model, nullptr);
    const pvector across(-std::sin(bench->heading), std::cos(bench->heading), 0.0f);
    const pvector eye = bench->position - across * 300.0f + pvector(0, 0, 150);
    const float heading = std::atan2(across.y, across.x);
    EXPECT_TRUE(m_course->HideObjectsInView(eye, 2500.0f, heading));
    EXPECT_GE(m_course->GetHiddenCount(), 1);
    EXPECT_EQ(model->GetAlpha(), 128);
    // Looking away from 25 m off: nothing in view, the bench comes back.
    const pvector far = bench->position - across * 2500.0f;
    EXPECT_TRUE(m_course->HideObjectsInView(far, 2500.0f, heading + 3.14159265f));
    EXPECT_EQ(m_course->GetHiddenCount(), 0);
    EXPECT_EQ(model->GetAlpha(), 255);
}

// With pin position 2 chosen, only pin 2's cup is open: a putt at it drops
// in, and one along the same green over pin 0's plugged cup rolls on past it.
TEST_F(CourseObstacles, ThePinInPlayHasTheOnlyOpenCup)
{
    Unload();
    Load(2);
    EXPECT_EQ(CollisionData_GetIgnoreFlags(), 64);
    const tCourseInfo::tHole* hole = m_info->FindHole(1);
    ASSERT_NE(hole, nullptr);
    ASSERT_GE(hole->pinCount, 3);
    const auto putt = [&](const pvector& target, float speed, pvector* rest) {
        pvector from = target + pvector(-200.0f, 0.0f, 0.0f);
        from.z = m_mesh->GetGroundHeight(from);
        tBall ball;
        ball.SetCollisionWorld(m_mesh);
        ball.SetHolePosition(target);
        ball.SetObstacleCollisions(false);
        ball.SetLaunchFromAngles(0.0f, speed, 0.0f, 0.0f);
        const pvector v = ball.GetVelocity(), w = ball.GetSpin();
        ball.SetPosition(from + pvector(0, 0, 2.055f));
        ball.Launch(v, w);
        for (int f = 0; f < 6000 && ball.GetFlightState() != tBall::kAtRest; ++f)
            ball.Update();
        *rest = *ball.GetPosition();
        return from;
    };
    pvector rest;
    const pvector pin2 = hole->GetPin(2), pin0 = hole->GetPin(0);
    putt(pin2, 250.0f, &rest);
    EXPECT_LT((rest - pin2).LengthXY(), 10.0f);
    EXPECT_LT(rest.z, m_mesh->GetGroundHeight(pin2 + pvector(30, 0, 0)) - 2.0f) << "in the cup";
    // Of the drawn cup plugs "hole<hole>_<pin>", none of pin 2 is drawn.
    int plugs = 0;
    for (const tCGRenderItem* item : m_course->GetGroundItems()) {
        const char* name = item->GetModel() ? item->GetModel()->GetName() : "";
        const char* base = std::strrchr(name, '/') ? std::strrchr(name, '/') + 1 : name;
        if (std::strncmp(base, "hole", 4) == 0) {
            ++plugs;
            EXPECT_NE(base[std::strlen(base) - 1], '2') << base;
        }
    }
    EXPECT_GT(plugs, 0);
    putt(pin0, 500.0f, &rest);
    EXPECT_GT(rest.x, pin0.x + 50.0f) << "rolled over the plug";
    EXPECT_NEAR(rest.z, m_mesh->GetGroundHeight(rest) + 2.055f, 3.0f);
}

}  // namespace
