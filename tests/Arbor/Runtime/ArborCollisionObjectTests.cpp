// The demo trees' collision objects as the tree runtime hands them to the
// ball's tree grid: a trunk capsule standing on the origin, limb capsules
// turned out of the vertical and canopy spheres off the ground; the shrub is
// a bush of spheres only.

#include "ArborTestTrees.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace arbortest;

namespace {

struct tObject {
    int kind = -1;
    float position[3] = {}, dimensions[3] = {}, angles[3] = {};
};

std::vector<tObject> Objects(const char* name)
{
    const std::string bytes = TreeFile(name);
    CArborRT tree;
    EXPECT_TRUE(tree.LoadTree(bytes.data(), bytes.size())) << name << ": " << CArborRT::GetCurrentError();
    std::vector<tObject> out(size_t(tree.GetNumCollisionObjects()));
    for (size_t i = 0; i < out.size(); ++i)
        tree.GetCollisionObject(int(i), &out[i].kind, out[i].position, out[i].dimensions, out[i].angles);
    return out;
}

TEST(ArborCollisionObjects, EveryDemoTreeHasTrunkLimbsAndCanopyAndTheShrubIsABush)
{
    struct {
        const char* tree;
        bool bush;
    } const cases[] = {{"broadleaf", false}, {"conifer", false}, {"palm", false}, {"sapling", false}, {"shrub", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        const std::vector<tObject> objects = Objects(c.tree);
        ASSERT_GE(objects.size(), 3u);
        int capsules = 0, limbs = 0, canopy = 0;
        for (const tObject& o : objects) {
            ASSERT_TRUE(o.kind == 0 || o.kind == 1) << o.kind;
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(std::isfinite(o.position[i]) && std::isfinite(o.angles[i]));
            EXPECT_GT(o.dimensions[0], 0.0f);  // radius
            if (o.kind == 1) {
                ++capsules;
                EXPECT_GT(o.dimensions[1], 0.0f);  // length
                limbs += o.angles[0] != 0.0f || o.angles[1] != 0.0f;
            } else {
                // A sphere keeps its place within the tree's reach of the trunk.
                EXPECT_LT(std::hypot(o.position[0], o.position[1]), 200.0f);
                canopy += o.position[2] - o.dimensions[0] > 0.0f;
            }
        }
        if (c.bush) {
            EXPECT_EQ(capsules, 0);
            // A bush sits on the ground: its lowest sphere reaches it.
            float lowest = 1e9f;
            for (const tObject& o : objects)
                lowest = std::fmin(lowest, o.position[2] - o.dimensions[0]);
            EXPECT_LE(lowest, 0.0f);
            continue;
        }
        // The first object is the trunk: upright from the tree's base.
        const tObject& trunk = objects[0];
        EXPECT_EQ(trunk.kind, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(trunk.position[i], 0.0f);
            EXPECT_EQ(trunk.angles[i], 0.0f);
        }
        EXPECT_GE(limbs, 1);
        EXPECT_GE(canopy, 1);
    }
}

}  // namespace
