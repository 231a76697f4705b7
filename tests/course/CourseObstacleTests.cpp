// brookmoor's trees and objects in the golf core's grids, filled from the
// course's placement list as the course sets them up, and shots that meet
// them: a drive into the tree where hole 1's drives come down, a chip into
// hole 1's flagstick, both passing through with obstacle collisions off.

#include "DemoModels.h"

#include "Core/Ball.h"
#include "Core/CollisionData.h"
#include "Core/CollisionGrid.h"
#include "Core/CourseInfo.h"
#include "Core/Surface.h"
#include "Core/TreeCollision.h"
#include "Shared/Utilities/SHCourseObstacles.h"

#include "PXAsset.h"
#include "PXFileSystems.h"
#include "PXAssetGroup.h"
#include "PXModelCollision.h"
#include "pmatrix.h"
#include "PXModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr float kChipSpeed = 1900.0f, kChipSpin = 100.0f, kChipDegrees = 15.0f;

class CourseObstacles : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo_models::MountData();
        // The three-hole brookmoor these figures belong to, over the game's data.
        m_testData = std::make_unique<tPCNativeFileSystem>((std::string(WF_DATA_DIR) + "/../testdata").c_str());
        demo_models::RegisterTypes();
        static int serial = 0;
        m_group = "//courseobjects" + std::to_string(serial++);
        PXAssetPool_CreateGroup(m_group.c_str(), true);
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        Ball_ResetTables();
        Ball_InitTables();
        ASSERT_TRUE(Ball_HasDragTables());
        ASSERT_TRUE(m_mesh.Load("Courses/brookmoor/brookmoor_collision.col"));
        ASSERT_TRUE(m_info.Load("Courses/brookmoor/brookmoor_info.xml"));
        CollisionData_SetIgnoreFlags(16);
        PXAssetPool_EnterGroup(m_group.c_str());
        ASSERT_TRUE(PXAssetPool_LoadFile("environments/brookmoor/objects_models.ast", &m_block, 0));
        PXAsset_FlushReadyQueue();
        const bool filled = m_obstacles.Load("brookmoor", [this](const tSHPlacements::tObject& o) { return Place(o); });
        for (const std::string& e : m_obstacles.GetErrors())
            ADD_FAILURE() << e;
        ASSERT_TRUE(filled);
    }
    void TearDown() override
    {
        m_obstacles.Release();
        m_block.ReleaseAll();
        for (int i = 0; i < 3; ++i)
            PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(m_group.c_str());
        Ball_ResetTables();
        Surface_Clear();
        m_testData.reset();
    }
    // The environment's model of the object, turned and moved to its place
    // (each demo model stands once on the course).
    tPXModel* Place(const tSHPlacements::tObject& o)
    {
        tPXModel* m = tPXModel::Find((m_group + "/" + o.name).c_str());
        if (!m)
            return nullptr;
        m->DropRef();
        PXMatrix_RotationTranslation(m->GetNodeMatrices(), 0, 0, int(std::lround(o.heading * 4096.0f / 6.2831853f)),
                                     o.position.x, o.position.y, o.position.z);
        return m;
    }

    // Hole `number`'s shot from `from` towards its pin; its history once at rest.
    const tBallHistory& Shoot(tBall& ball, int number, const pvector& from, float speed, float spin, float degrees,
                              bool obstacles)
    {
        const tCourseInfo::tHole* hole = m_info.FindHole(number);
        ball.SetCollisionWorld(&m_mesh);
        ball.SetHolePosition(hole->GetPin(0));
        ball.SetObstacleCollisions(obstacles);
        ball.SetLaunchFromAngles(hole->AngleToPin(from, 0), speed, spin, degrees * 0.017453292f);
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

    demo_models::tNullDevice m_device;
    std::string m_group;
    tPXAssetBlock m_block;
    tCollisionData m_mesh;
    tCourseInfo m_info;
    tSHCourseObstacles m_obstacles;
    std::unique_ptr<tPCNativeFileSystem> m_testData;
};

// What the placement list holds stands in the grids: every tree of brookmoor
// once with its type's shapes, the bench and the sign with their collision
// models, all within the grids' +-102,400 cm.
TEST_F(CourseObstacles, TheCourseFillsBothGridsFromItsPlacementList)
{
    const tSHPlacements& list = m_obstacles.GetPlacements();
    const tTreeCollision& trees = TreeCollision_Get();
    const tObjectCollision& objects = ObjectCollision_Get();
    ASSERT_EQ(trees.GetTreeTypeCount(), int32_t(list.treeTypes.size()));
    ASSERT_EQ(trees.GetInstanceCount(), int32_t(list.foliage.size()));
    EXPECT_GE(list.foliage.size(), 10u);
    EXPECT_EQ(trees.GetBucketCount(), 1024);
    EXPECT_EQ(objects.GetBucketCount(), 512);
    EXPECT_EQ(objects.GetInstanceCapacity(), 1000);
    ASSERT_EQ(objects.GetInstanceCount(), 2);
    for (int32_t i = 0; i < objects.GetInstanceCount(); ++i)
        EXPECT_TRUE(objects.GetInstance(i)->model->GetFlags() & tPXModel::kCollisionLoad);
    bool bush = false;
    for (int32_t t = 0; t < trees.GetTreeTypeCount(); ++t) {
        const tTreeCollision::tTreeType* type = trees.GetTreeType(t);
        EXPECT_EQ(type->shapeCount, int32_t(list.treeTypes[size_t(t)].shapes.size()));
        EXPECT_GT(type->reach, 0.0f);
        bush |= list.treeTypes[size_t(t)].name == "shrub";
    }
    EXPECT_TRUE(bush);
    for (const tSHPlacements::tFoliage& f : list.foliage) {
        EXPECT_LT(std::fabs(f.position.x), 102400.0f);
        EXPECT_LT(std::fabs(f.position.y), 102400.0f);
        // Each stands on the ground.
        EXPECT_NEAR(f.position.z, m_mesh.GetGroundHeight(f.position), 1.0f);
    }
    // A ball crossing the bench at its seat's height meets it; one crossing a
    // metre beyond its end does not.
    const tSHPlacements::tObject* bench = nullptr;
    for (const tSHPlacements::tObject& o : list.objects)
        bench = o.name == "bench" ? &o : bench;
    ASSERT_NE(bench, nullptr);
    tPXModel* model = objects.GetInstance(0)->model;
    const pvector seat = bench->position + pvector(0, 0, 45);
    for (float along : {0.0f, 180.0f}) {
        tPXModel::tCollisionHit hit;
        hit.Reset();
        const pvector a = seat + pvector(along, -300, 0), b = seat + pvector(along, 300, 0);
        EXPECT_EQ(model->SweepSphere(a, b, &hit, 2.055f), along == 0.0f) << along;
    }
}

// A drive from hole 1's tee comes down in front of the tree that stands on
// its line: it strikes the trunk (contact 100) and stops short of where the
// same drive rests when obstacles are off, which passes through the tree.
TEST_F(CourseObstacles, AHole1DriveStrikesTheTreeWhereDrivesLand)
{
    const pvector tee = m_info.FindHole(1)->GetTee(0);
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
    const tCourseInfo::tHole* hole = m_info.FindHole(1);
    const pvector pin = hole->GetPin(0);
    pvector back = hole->GetTee(0) - pin;
    back.z = 0.0f;
    back.Normalize();
    pvector from = pin + back * 1500.0f;
    from.z = m_mesh.GetGroundHeight(from);
    tBall on, off;
    const tBallHistory& hit = Shoot(on, 1, from, kChipSpeed, kChipSpin, kChipDegrees, true);
    const tBallHistory& through = Shoot(off, 1, from, kChipSpeed, kChipSpin, kChipDegrees, false);
    EXPECT_TRUE(Contacted(hit, kSurfaceIdFlagstick));
    EXPECT_FALSE(Contacted(through, kSurfaceIdFlagstick));
    EXPECT_GT((*off.GetPosition() - from).LengthXY(), 1500.0f);
}

}  // namespace
