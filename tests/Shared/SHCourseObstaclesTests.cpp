// The grid filler on its own: what it cannot place is reported, not
// silently lost, and releasing the course empties both grids.

#include "Shared/Utilities/SHCourseObstacles.h"

#include "Core/CollisionGrid.h"
#include "Core/TreeCollision.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Mentions(const std::vector<std::string>& errors, const std::string& text)
{
    for (const std::string& e : errors)
        if (e.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(SHCourseObstacles, UnplacedThingsAreReportedAndReleaseEmptiesTheGrids)
{
    tSHPlacements list;
    tSHPlacements::tShape trunk, odd;
    trunk.kind = 1;
    trunk.dimensions[0] = 20.0f;
    trunk.dimensions[1] = 200.0f;
    odd.kind = 5;  // made in code: the list reader never keeps such a shape
    odd.dimensions[0] = 10.0f;
    list.treeTypes = {{"broadleaf", {trunk, odd}}};
    tSHPlacements::tFoliage tree;
    tree.position = pvector(1000.0f, 2000.0f, 0.0f);
    list.foliage = {tree, tree};
    tSHPlacements::tObject bench;
    bench.name = "bench";
    list.objects = {bench};

    {
        tSHCourseObstacles obstacles;
        EXPECT_FALSE(obstacles.Fill(list, [](const tSHPlacements::tObject&) { return nullptr; }));
        EXPECT_TRUE(Mentions(obstacles.GetErrors(), "object \"bench\": no model to place"));
        EXPECT_TRUE(Mentions(obstacles.GetErrors(), "tree type \"broadleaf\" shape 1: refused"));
        EXPECT_EQ(obstacles.GetErrors().size(), 2u);
        const tTreeCollision& trees = TreeCollision_Get();
        ASSERT_EQ(trees.GetInstanceCount(), 2);
        EXPECT_EQ(trees.GetInstance(1)->owner, &obstacles.GetPlacements().foliage[1]);
        EXPECT_EQ(trees.GetTreeType(0)->shapes[0].kind, 1);
        EXPECT_EQ(ObjectCollision_Get().GetInstanceCount(), 0);
        // Refilling starts over rather than adding.
        obstacles.Fill(list, nullptr);
        EXPECT_EQ(TreeCollision_Get().GetInstanceCount(), 2);
    }
    EXPECT_EQ(TreeCollision_Get().GetInstanceCount(), 0);
    EXPECT_EQ(TreeCollision_Get().GetTreeTypeCount(), 0);
    EXPECT_EQ(TreeCollision_Get().GetBucketCount(), 0);
    EXPECT_EQ(ObjectCollision_Get().GetBucketCount(), 0);
    EXPECT_EQ(ObjectCollision_Get().GetInstanceCapacity(), 0);

    // A course whose list cannot be named or read fills nothing.
    tSHCourseObstacles obstacles;
    EXPECT_FALSE(obstacles.Load(std::string(200, 'x').c_str(), nullptr));
    EXPECT_TRUE(Mentions(obstacles.GetErrors(), "too long"));
    EXPECT_FALSE(obstacles.Load("no_such_course", nullptr));
    EXPECT_TRUE(Mentions(obstacles.GetErrors(), "cannot read"));
    EXPECT_EQ(TreeCollision_Get().GetBucketCount(), 0);
}

}  // namespace
