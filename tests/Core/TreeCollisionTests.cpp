// Tree collision: shapes from collision objects, the swept query against
// trunks, limbs, caps and canopies, the canopy countdown, the order of cells,
// the path and clearance questions of the golfer AI, the grid against a test
// of every tree, and queries from several threads at once.

#include "Core/TreeCollision.h"

#include "PXThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using tTree = tTreeCollision::tTreeInstance;
using tContact = tTreeCollision::tContact;

// Type 0: a trunk of radius 20 up to 300 with a canopy of 150 at 400.
// Type 1: a trunk only. Type 2: a canopy only, reaching 300. Type 3: none
// yet.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        ASSERT_TRUE(g.AllocTreeTypes(4));
        // The grid is 204800 wide in 32 cells, so a cell is 6400 wide, and it is centred on the
        // origin: x 6300 lies in cell 16 and x 6450 in cell 17.
        ASSERT_TRUE(g.InitGrid(204800, 204800, 32, 32, 1024));
        tTreeCollision::tTreeType* oak = g.GetTreeType(0);
        ASSERT_TRUE(oak->AllocShapes(2));
        ASSERT_TRUE(oak->SetShape(0, 1, pvector(0, 0, 0), 20, 300, pvector(0, 0, 0)));
        ASSERT_TRUE(oak->SetShape(1, 0, pvector(0, 0, 400), 150, 0, pvector(0, 0, 0)));
        ASSERT_TRUE(g.GetTreeType(1)->AllocShapes(1));
        ASSERT_TRUE(g.GetTreeType(1)->SetShape(0, 1, pvector(0, 0, 0), 20, 300, pvector(0, 0, 0)));
        // Type 2 has the same trunk as type 1 under its canopy. The canopy, 300 about height 400,
        // spans heights 100 to 700, so a level path at 100 only touches its lowest point and meets
        // the trunk.
        ASSERT_TRUE(g.GetTreeType(2)->AllocShapes(2));
        ASSERT_TRUE(g.GetTreeType(2)->SetShape(0, 1, pvector(0, 0, 0), 20, 300, pvector(0, 0, 0)));
        ASSERT_TRUE(g.GetTreeType(2)->SetShape(1, 0, pvector(0, 0, 400), 300, 0, pvector(0, 0, 0)));
    }
    void TearDown() override { g.FreeAll(); }
    // Places trees of the given types at the given points (array mode).
    void Place(const std::vector<std::pair<int, pvector>>& trees)
    {
        // Allocating the instances as an array takes the grid out of list mode. Each tree is set
        // before it is added, because Set works out the reach and height of the instance from its
        // type and scale.
        ASSERT_TRUE(g.AllocInstances(int32_t(trees.size())));
        for (size_t i = 0; i < trees.size(); ++i) {
            g.GetInstance(int32_t(i))->Set(g.GetTreeType(trees[i].first), trees[i].second, 1.0f, 0.0f);
            ASSERT_TRUE(g.AddInstance(g.GetInstance(int32_t(i))));
        }
    }
    tTreeCollision g;
};

TEST_F(TreeTest, ShapesGiveTheTypeItsReachAndHeight)
{
    tTreeCollision::tTreeType t;
    ASSERT_TRUE(t.AllocShapes(4));
    ASSERT_TRUE(t.SetShape(0, 1, pvector(10, 0, 50), -5, 100, pvector(0, 0, 0)));
    EXPECT_FLOAT_EQ(t.shapes[0].radius, 5.0f);
    // Reach is the horizontal distance from the tree's axis to the outermost point of a shape,
    // here 10 + 5. Height is the top with the cap: 50 + 100 + 5 = 155.
    EXPECT_FLOAT_EQ(t.reach, 15.0f);
    EXPECT_FLOAT_EQ(t.height, 155.0f);
    ASSERT_TRUE(t.SetShape(1, 0, pvector(30, 40, 300), 60, 7, pvector(0, 0, 0)));
    // The sphere's centre is 50 from the axis, as sqrt(30^2 + 40^2), and 60 more gives 110. The
    // length of 7 means nothing for a sphere and is stored as 0.
    EXPECT_FLOAT_EQ(t.reach, 110.0f);
    EXPECT_FLOAT_EQ(t.height, 360.0f);
    EXPECT_EQ(t.shapes[1].length, 0.0f);
    EXPECT_EQ(t.shapes[1].direction.z, 1.0f);
    // A limb turned a quarter about x lies flat; a negative length starts at
    // the other end.
    ASSERT_TRUE(t.SetShape(2, 1, pvector(0, 0, 200), 10, 100, pvector(90, 0, 0)));
    EXPECT_NEAR(t.shapes[2].direction.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(t.shapes[2].direction.y), 1.0f, 1e-5f);
    // The flat limb reaches 100 plus its radius of 10, as far as the sphere, so the reach of the
    // type stays at 110.
    EXPECT_NEAR(t.reach, 110.0f, 1e-3f);
    ASSERT_TRUE(t.SetShape(3, 1, pvector(0, 0, 200), 10, -100, pvector(0, 0, 0)));
    EXPECT_FLOAT_EQ(t.shapes[3].point.z, 300.0f);
    EXPECT_FLOAT_EQ(t.shapes[3].length, 100.0f);
    EXPECT_FLOAT_EQ(t.shapes[3].direction.z, -1.0f);
    // Kinds outside 0-2, indices outside the shapes and numbers that are not
    // finite are refused.
    const float inf = INFINITY;
    EXPECT_FALSE(t.SetShape(0, 3, pvector(0, 0, 0), 1, 1, pvector(0, 0, 0)));
    EXPECT_FALSE(t.SetShape(0, -1, pvector(0, 0, 0), 1, 1, pvector(0, 0, 0)));
    EXPECT_FALSE(t.SetShape(4, 0, pvector(0, 0, 0), 1, 1, pvector(0, 0, 0)));
    EXPECT_FALSE(t.SetShape(0, 0, pvector(inf, 0, 0), 1, 1, pvector(0, 0, 0)));
    EXPECT_FALSE(t.SetShape(0, 1, pvector(0, 0, 0), NAN, 1, pvector(0, 0, 0)));
    EXPECT_FALSE(t.SetShape(0, 1, pvector(0, 0, 0), 1, 1, pvector(0, NAN, 0)));
    // The refused calls changed nothing: shape 0 and the reach are as before.
    EXPECT_FLOAT_EQ(t.shapes[0].radius, 5.0f);
    EXPECT_FLOAT_EQ(t.reach, 110.0f);
    // Unlike a refused SetShape, a refused AllocShapes does not leave the type as it was: its four
    // shapes are gone.
    EXPECT_FALSE(t.AllocShapes(-1));
    EXPECT_EQ(t.shapeCount, 0);
}

TEST_F(TreeTest, SweepsMeetTrunksCapsAndCanopies)
{
    Place({{0, pvector(1000, 0, 0)}, {1, pvector(-1000, 0, 0)}});
    // The kinds of a contact are not those of a shape: a capsule, shape kind 1, is reported as 0,
    // a sphere, shape kind 0, as 2, and 3 stands for no contact. At height 520 the path runs 120
    // above the canopy's centre, where the sphere is sqrt(150^2 - 120^2) = 90 wide to each side
    // and so begins at x 910.
    struct Case {
        const char* name;
        pvector s, e;
        bool hit;
        int32_t kind;
        pvector point, normal;
    } cases[] = {
        {"head-on trunk", {900, 0, 100}, {990, 0, 100}, true, 0, {980, 0, 100}, {-1, 0, 0}},
        {"trunk from the side", {1000, -100, 50}, {1000, -5, 50}, true, 0, {1000, -20, 50}, {0, -1, 0}},
        {"just outside the trunk", {900, 20.5f, 100}, {1100, 20.5f, 100}, false, 3, {}, {}},
        {"short of the trunk", {900, 0, 100}, {975, 0, 100}, false, 3, {}, {}},
        {"canopy", {800, 0, 400}, {900, 0, 400}, true, 2, {850, 0, 400}, {-1, 0, 0}},
        // The path ends inside the tree's reach but 10 short of the canopy.
        {"short of the canopy", {800, 0, 520}, {900, 0, 520}, false, 3, {}, {}},
        {"starting inside the canopy", {1000, 0, 450}, {1010, 0, 450}, false, 3, {}, {}},
        {"over the trunk-only tree", {-1100, 0, 400}, {-900, 0, 400}, false, 3, {}, {}},
        {"standing still", {990, 0, 100}, {990, 0, 100}, false, 3, {}, {}},
        {"straight down onto the canopy", {1000, 0, 900}, {1000, 0, 100}, true, 2, {1000, 0, 550}, {0, 0, 1}},
        {"straight up into the trunk's foot", {1000, 0, -100}, {1000, 0, -5}, true, 0, {1000, 0, -20}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        // A new contact for each case: a canopy hit starts a countdown in it that would make the
        // next sweeps pass through canopies.
        tContact contact;
        ASSERT_EQ(g.SweepBall(contact, c.s, c.e), c.hit) << c.name;
        EXPECT_EQ(contact.kind, c.kind) << c.name;
        if (!c.hit) {
            EXPECT_EQ(contact.tree, nullptr) << c.name;
            continue;
        }
        // Tree 0 is the one met in each case that hits. The trunk at -1000 is there to be passed
        // over at height 400, above its top at 320.
        EXPECT_EQ(contact.tree, g.GetInstance(0)) << c.name;
        EXPECT_NEAR(contact.point.x, c.point.x, 1e-2f) << c.name;
        EXPECT_NEAR(contact.point.y, c.point.y, 1e-2f) << c.name;
        EXPECT_NEAR(contact.point.z, c.point.z, 1e-2f) << c.name;
        EXPECT_NEAR(contact.normal.x, c.normal.x, 1e-4f) << c.name;
        EXPECT_NEAR(contact.normal.y, c.normal.y, 1e-4f) << c.name;
        EXPECT_NEAR(contact.normal.z, c.normal.z, 1e-4f) << c.name;
    }
}

// A trunk of radius 20 from 0 to 300 at (-1000, 0, 0): contacts never lie
// behind the ball, and a ball starting inside meets the trunk where it is
// only while it heads further in.
TEST_F(TreeTest, ATrunkIsMetAheadOrWhereTheBallStarts)
{
    // The trunk under test is instance 1. For a ball that starts inside, the expected contact is
    // the start itself, with the normal pointing from the axis, or from the centre of the cap, to
    // the ball: a start 10 off the axis in y gives (0, 1, 0).
    Place({{0, pvector(1000, 0, 0)}, {1, pvector(-1000, 0, 0)}});
    struct Case {
        const char* name;
        pvector s, e;
        bool hit;
        pvector point, normal;
    } cases[] = {
        // Over the top, inside the trunk's cylinder, leaving it upwards.
        {"leaving over the top", {-1000, 5, 330}, {-990, 5, 430}, false, {}, {}},
        {"leaving below the foot", {-1000, 5, -30}, {-990, 5, -130}, false, {}, {}},
        {"moving away beside it", {-1030, 0, 100}, {-1100, 0, 100}, false, {}, {}},
        {"starting inside, heading in", {-1000, 10, 100}, {-1000, -50, 100}, true, {-1000, 10, 100}, {0, 1, 0}},
        {"starting inside, heading out", {-1000, 10, 100}, {-1000, 50, 100}, false, {}, {}},
        {"starting inside its top cap, heading in", {-1000, 0, 310}, {-1000, 0, 250}, true, {-1000, 0, 310}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        tContact contact;
        ASSERT_EQ(g.SweepBall(contact, c.s, c.e), c.hit) << c.name;
        if (!c.hit)
            continue;
        EXPECT_EQ(contact.kind, 0) << c.name;
        EXPECT_EQ(contact.tree, g.GetInstance(1)) << c.name;
        EXPECT_NEAR((contact.point - c.point).Length(), 0.0f, 1e-2f) << c.name;
        EXPECT_NEAR((contact.normal - c.normal).Length(), 0.0f, 1e-4f) << c.name;
    }
}

// The shapes of the demo broadleaf: a trunk, three limbs and three crown
// spheres.
void MakeBroadleaf(tTreeCollision::tTreeType& t)
{
    ASSERT_TRUE(t.AllocShapes(7));
    ASSERT_TRUE(t.SetShape(0, 1, pvector(0, 0, 0), 20, 200, pvector(0, 0, 0)));
    // The last vector turns the shape, in degrees about x, y and z: two limbs lean 50 degrees to
    // opposite sides about x, and the third leans about y.
    ASSERT_TRUE(t.SetShape(1, 1, pvector(0, 0, 170), 10, 120, pvector(50, 0, 0)));
    ASSERT_TRUE(t.SetShape(2, 1, pvector(0, 0, 170), 10, 120, pvector(-50, 0, 0)));
    ASSERT_TRUE(t.SetShape(3, 1, pvector(0, 0, 190), 9, 110, pvector(0, 50, 0)));
    ASSERT_TRUE(t.SetShape(4, 0, pvector(0, 0, 300), 150, 0, pvector(0, 0, 0)));
    ASSERT_TRUE(t.SetShape(5, 0, pvector(90, 0, 280), 90, 0, pvector(0, 0, 0)));
    ASSERT_TRUE(t.SetShape(6, 0, pvector(-80, 30, 290), 90, 0, pvector(0, 0, 0)));
}

TEST_F(TreeTest, ABallMeetsTheCrownAtAnySlope)
{
    tTreeCollision::tTreeType& broadleaf = *g.GetTreeType(3);
    MakeBroadleaf(broadleaf);
    // The sphere at x 90 with radius 90 sets the reach of 180; the one at (-80, 30) gets to 85.4 +
    // 90 = 175.4. The height is 300 + 150, from the middle sphere.
    EXPECT_NEAR(broadleaf.reach, 180.0f, 1e-3f);
    EXPECT_NEAR(broadleaf.height, 450.0f, 1e-3f);
    Place({{3, pvector(0, 0, 0)}});
    // 80 degrees from the ground: the line through the step enters the
    // tree's reach some 1000 above the crown (falling) or below the ground
    // (rising); the step itself is in the crown.
    const float c = std::cos(80.0f * 3.14159265f / 180.0f), s = std::sin(80.0f * 3.14159265f / 180.0f);
    struct Case {
        const char* name;
        pvector start, dir;
        float length;
    } cases[] = {
        {"falling into the crown", {-15, 0, 520}, {c, 0, -s}, 150},
        {"rising into the crown", {-60, 0, 40}, {c, 0, s}, 250},
        {"falling across a limb", {-60, 100, 420}, {0, c, -s}, 300},
    };
    for (const Case& k : cases) {
        tContact contact;
        const pvector end = k.start + k.dir * k.length;
        if (!g.SweepBall(contact, k.start, end)) {
            // Recorded without leaving the loop, so the other slopes are still tried.
            ADD_FAILURE() << k.name << " meets nothing";
            continue;
        }
        // The contact lies on the step.
        const pvector along = contact.point - k.start;
        // Taking away the part of the offset that runs along the path leaves its distance from the
        // path, which must be zero. The next two checks keep the contact between the start and the
        // end of the step.
        EXPECT_NEAR((along - k.dir * along.Dot(k.dir)).Length(), 0.0f, 1e-2f) << k.name;
        EXPECT_GT(along.Dot(k.dir), 0.0f) << k.name;
        EXPECT_LE(along.Dot(k.dir), k.length) << k.name;
    }
}

// Where a path first meets a shape, found by walking it in small steps: the
// distance from the path to a sphere or capsule, less its radius, is convex
// along the path, so the first step that goes inside brackets the entry.
struct tReference {
    bool clear = true;  // no shape is grazed or touched at the start
    double t = -1.0;    // the contact along the path; -1 none
    int32_t kind = 3;
};

// The result is negative inside the shape, zero on its surface and positive outside. For a capsule
// the point is projected on the axis and the result clamped to the segment, which makes the caps
// round. With radius 20 and length 300 along z, (30, 0, 100) gives 30 - 20 = 10, and (0, 0, 340)
// is measured from height 300 and gives 20. The direction must have length 1.
double ShapeDistance(const tTreeCollision::tShape& shape, double x, double y, double z)
{
    double px = x - shape.point.x, py = y - shape.point.y, pz = z - shape.point.z;
    if (shape.kind == 1) {
        double h = px * shape.direction.x + py * shape.direction.y + pz * shape.direction.z;
        h = std::clamp(h, 0.0, double(shape.length));
        px -= shape.direction.x * h;
        py -= shape.direction.y * h;
        pz -= shape.direction.z * h;
    }
    return std::sqrt(px * px + py * py + pz * pz) - shape.radius;
}

// Finds where the path enters each shape by itself, then picks one of the entries by the rules the
// grid query follows. It works in double precision and solves no equations, so it shares no
// formula with the code it is compared to.
tReference Reference(const tTree& tree, const pvector& s, const pvector& e)
{
    const double length = (e - s).Length();
    const double ca = std::cos(tree.angle), sa = std::sin(tree.angle);
    // A point of the path in the tree's frame, in its units.
    auto local = [&](double t, double out[3]) {
        // A path without length stays at its start, which also avoids dividing by zero.
        const double f = length > 0.0 ? t / length : 0.0;
        const double x = s.x + (e.x - s.x) * f - tree.position.x, y = s.y + (e.y - s.y) * f - tree.position.y;
        // The path is brought to the tree, not the shapes to the world: moved by the position,
        // turned by the angle and divided by the scale. The shapes can then be used as stored,
        // while t remains a distance along the path in the world.
        out[0] = (x * ca - y * sa) / tree.scale;
        out[1] = (x * sa + y * ca) / tree.scale;
        out[2] = (s.z + (e.z - s.z) * f - tree.position.z) / tree.scale;
    };
    // Points are at most 0.25 apart, so a path that only grazes a shape could slip through between
    // two of them. Paths whose closest approach is within 0.5 of the surface, on either side, are
    // therefore left out. One that goes 0.5 deep into the thinnest limb, of radius 9, is inside
    // for about 5.9 and cannot be missed.
    constexpr double kStep = 0.25, kMargin = 0.5;
    tReference r;
    std::vector<double> entries;
    for (int32_t i = 0; i < tree.type->shapeCount; ++i) {
        const tTreeCollision::tShape& shape = tree.type->shapes[i];
        // At least one step, so that the divisions by steps hold for a path without length.
        const int steps = std::max(int(std::ceil(length / kStep)), 1);
        double p[3], least = 1e30, previous = 0.0;
        double entry = -1.0;
        for (int k = 0; k <= steps; ++k) {
            const double t = length * k / steps;
            local(t, p);
            const double d = ShapeDistance(shape, p[0], p[1], p[2]);
            least = std::min(least, d);
            if (k == 0 && d < kMargin)
                r.clear = false;
            // Only the first point inside counts, and not the start: a start inside or too close
            // has already marked the path as not clear.
            if (d < 0.0 && entry < 0.0 && k > 0) {
                // a is the last point outside and b the first one inside. Each halving keeps the
                // entry between them, and after 40 the 0.25 between them has shrunk far below the
                // tolerance of the test.
                double a = previous, b = t;
                for (int n = 0; n < 40; ++n) {
                    const double m = (a + b) / 2;
                    local(m, p);
                    (ShapeDistance(shape, p[0], p[1], p[2]) < 0.0 ? b : a) = m;
                }
                entry = (a + b) / 2;
            }
            previous = t;
        }
        // The sign does not matter: 0.3 outside at the closest point and 0.3 inside at the deepest
        // are both too near a graze to compare.
        if (std::fabs(least) < kMargin)
            r.clear = false;
        // One entry per shape, -1 for a shape that is not met, so the loop below can use the same
        // index for both.
        entries.push_back(entry);
    }
    // The shapes in order: the nearest capsule so far, and the first sphere
    // nearer than it, which keeps the later spheres out.
    bool sphereMet = false;
    // The order of the shapes matters. If the path enters the first sphere at 100 and a later one
    // at 80, the answer stays 100, because only one sphere is accepted. A capsule at 80 would
    // replace whatever was found before it.
    for (int32_t i = 0; i < tree.type->shapeCount; ++i) {
        const double entry = entries[size_t(i)];
        if (entry < 0.0 || (r.t >= 0.0 && entry >= r.t))
            continue;
        const bool sphere = tree.type->shapes[i].kind == 0;
        if (sphere && sphereMet)
            continue;
        sphereMet = sphereMet || sphere;
        r.t = entry;
        r.kind = sphere ? 2 : 0;
    }
    return r;
}

TEST_F(TreeTest, ContactsAgreeWithAWalkAlongThePathAtEverySlope)
{
    MakeBroadleaf(*g.GetTreeType(3));
    ASSERT_TRUE(g.AllocInstances(1));
    tTree& tree = *g.GetInstance(0);
    // A tree off the origin, scaled and turned, so that an error in any part of the change to the
    // tree's frame shows up.
    tree.Set(g.GetTreeType(3), pvector(3000, -2000, 50), 1.2f, 0.7f);
    ASSERT_TRUE(g.AddInstance(&tree));
    std::mt19937 random(44);
    // Scaled by 1.2 the tree has a reach of 216 and a height of 540, so the starts lie all round
    // it, above it and below its foot.
    std::uniform_real_distribution<float> across(-250.0f, 250.0f), up(-50.0f, 650.0f), length(50.0f, 500.0f),
        unit(-1.0f, 1.0f);
    int compared = 0, hits = 0, missed = 0, wrong = 0;
    for (int i = 0; i < 6000; ++i) {
        const pvector s(tree.position.x + across(random), tree.position.y + across(random), tree.position.z + up(random));
        pvector d;
        do
            d = pvector(unit(random), unit(random), unit(random));
        while (d.LengthSq() > 1.0f || d.LengthSq() < 0.01f);
        // Points outside the unit ball are drawn again, as the corners of the cube would favour
        // the diagonals. Those closer than 0.1 to the centre are dropped too, so that a direction
        // is not made from a vector of almost no length.
        d.Normalize();
        const pvector e = s + d * length(random);
        const tReference want = Reference(tree, s, e);
        if (!want.clear)
            continue;
        ++compared;
        // A new contact per path, since the countdown of an earlier canopy hit would hide the
        // spheres here.
        tContact contact;
        const bool found = g.SweepBall(contact, s, e);
        if (want.t < 0.0) {
            // A contact where the walk finds none counts as wrong; one that the query fails to
            // find is counted apart as missed.
            wrong += found;
            continue;
        }
        ++hits;
        if (!found) {
            ++missed;
            continue;
        }
        // want.t is a distance along the path in world units, and dividing it by the length gives
        // the fraction of the step.
        const pvector at = s + (e - s) * float(want.t / (e - s).Length());
        if (contact.kind != want.kind || (contact.point - at).Length() > 0.05f) {
            ++wrong;
            ADD_FAILURE() << "path " << i << ": kind " << contact.kind << " for " << want.kind << ", "
                          << (contact.point - at).Length() << " from the contact";
        }
    }
    // Many paths are left out as too close to call, so enough of them must remain, and enough of
    // those must hit, for the zero counts below to mean something.
    EXPECT_GT(compared, 3000);
    EXPECT_GT(hits, 500);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(wrong, 0);
}

TEST_F(TreeTest, AFlaggedTreeIsNeverHit)
{
    Place({{0, pvector(1000, 0, 0)}});
    g.GetInstance(0)->SetFlags(tTreeCollision::kFlagNoTest, true);
    EXPECT_TRUE(g.GetInstance(0)->HasFlags(1));
    // Height 50 runs through the trunk and 400 through the canopy, so the flag is checked for both
    // kinds of shape.
    for (float z : {50.0f, 400.0f}) {
        tContact contact;
        EXPECT_FALSE(g.SweepBall(contact, pvector(800, 0, z), pvector(1200, 0, z))) << z;
    }
    g.GetInstance(0)->SetFlags(tTreeCollision::kFlagNoTest, false);
    tContact contact;
    EXPECT_TRUE(g.SweepBall(contact, pvector(800, 0, 50), pvector(1200, 0, 50)));
}

TEST_F(TreeTest, ACanopyHitKeepsSpheresOutOfTheNext18Sweeps)
{
    Place({{0, pvector(1000, 0, 0)}});
    tContact contact;
    const pvector s(800, 0, 400), e(900, 0, 400);
    ASSERT_TRUE(g.SweepBall(contact, s, e));
    EXPECT_EQ(contact.kind, 2);
    // The same contact goes through all the sweeps of this test, because the countdown is kept
    // there and not in the tree.
    EXPECT_EQ(contact.countdown, 750.0f);
    for (int i = 1; i <= 18; ++i)
        EXPECT_FALSE(g.SweepBall(contact, s, e)) << "sweep " << i;
    // Each sweep takes 40, hit or not: 750 - 18 * 40 = 30. The trunk sweep that follows takes it
    // to -10, and once it is no longer above zero a canopy is met again.
    EXPECT_EQ(contact.countdown, 30.0f);
    // A trunk still counts while spheres are skipped.
    EXPECT_TRUE(g.SweepBall(contact, pvector(900, 0, 100), pvector(990, 0, 100)));
    EXPECT_EQ(contact.countdown, -10.0f);
    EXPECT_TRUE(g.SweepBall(contact, s, e));
    EXPECT_EQ(contact.kind, 2);
}

TEST_F(TreeTest, CapsAreMetFromTheirCentresAndNegativeLengthsCoverTheSameSegment)
{
    tTreeCollision::tTreeType* up = g.GetTreeType(1);
    const pvector s(1030, 0, 400), e(1000, 0, 300);
    // The ray meets the sphere of radius 20 about (1000, 0, 300).
    const double dx = -30, dz = -100, l = std::sqrt(dx * dx + dz * dz);
    const double vx = dx / l, vz = dz / l, wx = -30, wz = -100;  // centre - start
    // k is how far along the ray its closest point to the centre lies, and d the square of half
    // the chord. Here the ray aims straight at the centre, so k is the full 104.40, d is 400 and t
    // is 84.40. That puts the contact at about (1005.75, 0, 319.16).
    const double k = wx * vx + wz * vz, d = 400 - (wx * wx + wz * wz) + k * k;
    const double t = k - std::sqrt(d);
    const pvector want(float(1030 + vx * t), 0, float(400 + vz * t));
    for (float length : {300.0f, -300.0f}) {
        // A length of -300 is stored as a capsule that starts at 300 and points down, so both
        // turns cover heights 0 to 300. The shape is set before Place, because the instance takes
        // its reach and height from the type.
        ASSERT_TRUE(up->SetShape(0, 1, pvector(0, 0, 0), 20, length, pvector(0, 0, 0)));
        Place({{1, pvector(1000, 0, 0)}});
        tContact contact;
        ASSERT_TRUE(g.SweepBall(contact, s, e)) << length;
        EXPECT_EQ(contact.kind, 0);
        EXPECT_NEAR(contact.point.x, want.x, 1e-2f) << length;
        EXPECT_NEAR(contact.point.z, want.z, 1e-2f) << length;
        EXPECT_NEAR(contact.normal.x, (want.x - 1000) / 20, 1e-3f) << length;
        EXPECT_NEAR(contact.normal.z, (want.z - 300) / 20, 1e-3f) << length;
    }
}

TEST_F(TreeTest, TheTreeOfTheEarlierCellWins)
{
    // B stands first along the path but only in cell 17; A's canopy reaches
    // back into cell 16, where the path starts.
    Place({{1, pvector(6450, 0, 0)}, {2, pvector(6650, 0, 0)}});
    tContact contact;
    ASSERT_TRUE(g.SweepBall(contact, pvector(6300, 0, 100), pvector(6700, 0, 100)));
    EXPECT_EQ(contact.tree, g.GetInstance(1));
    EXPECT_NEAR(contact.point.x, 6630.0f, 1e-2f);
}

TEST_F(TreeTest, TreesNearAPathAreCollectedOnceUpToTheCapacity)
{
    // The trees at y 100 and -100 have a reach of 150 and stand across the cell border at y 0, so
    // they are filed in more than one cell and must still come out once. The tree at y 3000 is far
    // from the path.
    Place({{0, pvector(1000, 100, 0)}, {0, pvector(2000, -100, 0)}, {1, pvector(3000, 0, 0)}, {0, pvector(1000, 3000, 0)}});
    const pvector path[] = {{0, 0, 100}, {2500, 0, 100}, {4000, 0, 100}};
    const tTree* out[8] = {};
    // The number passed is that of the segments, 2 for a path of three points.
    EXPECT_EQ(g.CollectTreesNearPath(out, 8, path, 2, 10.0f), 3);
    // The order in which trees are collected depends on the cells, so both lists are sorted by
    // address before they are compared.
    std::sort(out, out + 3);
    const tTree* want[] = {g.GetInstance(0), g.GetInstance(1), g.GetInstance(2)};
    std::sort(want, want + 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], want[i]);
    // With room for two, the answer is the number written and not the number of trees near the
    // path.
    EXPECT_EQ(g.CollectTreesNearPath(out, 2, path, 2, 10.0f), 2);
}

TEST_F(TreeTest, ClearanceMeasuresToTheAxisLessTheReach)
{
    struct Case {
        pvector a, b, base;
        float top, want;
    } cases[] = {
        {{-100, 50, 100}, {100, 50, 100}, {0, 0, 0}, 500, 50},       // beside the trunk
        {{-100, 0, -30}, {100, 0, -30}, {0, 0, 0}, 500, 30},         // below the base
        {{-100, 0, 540}, {100, 0, 540}, {0, 0, 0}, 500, 40},         // over the top
        {{30, 40, 100}, {300, 40, 100}, {0, 0, 0}, 500, 50},         // the nearest end
        {{-300, 0, 100}, {-200, 30, 100}, {0, 0, 0}, 500, 202.2375f}, // the far end
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tTreeCollision::SegmentToTreeAxisDistance(c.a, c.b, c.base, c.top), c.want, 1e-2f);
    Place({{0, pvector(0, 0, 0)}});
    float room = 0;
    // The path runs along y 200 from x -300 to 300 and passes the axis at a distance of 200. Less
    // the canopy's reach of 150, that leaves 50. At y 900 the tree is too far off to matter and
    // the answer is false.
    EXPECT_TRUE(tTreeCollision::TreeClearance(room, g.GetInstance(0), pvector(-300, 200, 100), pvector(1, 0, 0), 600, 0));
    EXPECT_NEAR(room, 200.0f - 150.0f, 1e-3f);
    EXPECT_FALSE(tTreeCollision::TreeClearance(room, g.GetInstance(0), pvector(-300, 900, 100), pvector(1, 0, 0), 600, 0));
}

TEST_F(TreeTest, TreesAddedOneAtATimeComeAndGo)
{
    EXPECT_TRUE(g.IsListMode());
    // With no array allocated, trees are made singly and handed to the grid. The test deletes
    // neither of them itself.
    auto* a = new tTree;
    auto* b = new tTree;
    a->Set(g.GetTreeType(1), pvector(1000, 0, 0), 2.0f, 0.0f);
    b->Set(g.GetTreeType(1), pvector(-1000, 0, 0), 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(a->reach, 40.0f);
    // The scale applies to the caps as well: (300 + 20) * 2 = 640.
    EXPECT_FLOAT_EQ(a->height, 640.0f);
    ASSERT_TRUE(g.AddInstance(a));
    ASSERT_TRUE(g.AddInstance(b));
    EXPECT_EQ(g.GetInstanceCount(), 2);
    tContact contact;
    EXPECT_TRUE(g.SweepBall(contact, pvector(900, 0, 100), pvector(990, 0, 100)));
    EXPECT_NEAR(contact.point.x, 960.0f, 1e-2f);  // scaled trunk of radius 40
    g.RemoveInstance(a);
    EXPECT_EQ(g.GetInstanceCount(), 1);
    EXPECT_FALSE(g.SweepBall(contact, pvector(900, 0, 100), pvector(990, 0, 100)));
    EXPECT_TRUE(g.SweepBall(contact, pvector(-1100, 0, 100), pvector(-990, 0, 100)));
    g.FreeInstances();
    EXPECT_EQ(g.GetInstanceCount(), 0);
    // Every grid entry is free again, so neither removing one tree nor freeing the rest has lost
    // an entry.
    EXPECT_EQ(g.GetFreeCount(), tTreeCollision::kGridEntries);
    EXPECT_FALSE(g.SweepBall(contact, pvector(-1100, 0, 100), pvector(-990, 0, 100)));
}

TEST_F(TreeTest, AWorkersMarksNeverHideATreeFromTheNextWorker)
{
    Place({{1, pvector(1000, 0, 0)}});
    // Each worker is a fresh thread: its first query comes first in its own
    // count. The first passes beside the trunk (tested, no hit), the next
    // runs into it.
    bool beside = true, into = false;
    std::thread([&] {
        tContact c;
        beside = g.SweepBall(c, pvector(900, 30, 100), pvector(1100, 30, 100));
    }).join();
    // The first thread has been joined by now, so its mark is already on the tree. Both threads
    // number their first query alike, and a mark taken for the second thread's own would make it
    // skip the tree as already tested.
    std::thread([&] {
        tContact c;
        into = g.SweepBall(c, pvector(900, 0, 100), pvector(990, 0, 100));
    }).join();
    EXPECT_FALSE(beside);
    EXPECT_TRUE(into);
}

// A forest of random trees and random steps, shared by the comparison and
// the thread tests.
class ForestTest : public TreeTest {
protected:
    void SetUp() override
    {
        // Creates the three types that the trees below share in turn.
        TreeTest::SetUp();
        std::mt19937 random(2000);
        std::uniform_real_distribution<float> where(-20000.0f, 20000.0f), unit(0.0f, 1.0f);
        ASSERT_TRUE(g.AllocInstances(2000));
        for (int i = 0; i < 2000; ++i) {
            tTree* t = g.GetInstance(i);
            // Scales from 0.5 to 1.5 and a full circle of angles. All the trees stand at height 0,
            // which the distance check in the comparison test relies on.
            t->Set(g.GetTreeType(i % 3), pvector(where(random), where(random), 0.0f), 0.5f + unit(random),
                   unit(random) * 6.2831853f);
            ASSERT_TRUE(g.AddInstance(t));
        }
        // Steps of up to 3000 along each axis, against cells of 6400, often cross from one cell
        // into the next.
        std::uniform_real_distribution<float> step(-3000.0f, 3000.0f), height(0.0f, 700.0f);
        for (int i = 0; i < 10000; ++i) {
            const pvector a(where(random), where(random), height(random));
            segments.push_back({a, pvector(a.x + step(random), a.y + step(random), height(random))});
        }
    }
    // The addresses of trees can be compared between threads because all of them query the same
    // forest.
    struct tAnswer {
        const tTree* tree;
        int32_t kind;
        bool operator==(const tAnswer&) const = default;
    };
    std::vector<tAnswer> Sweep(size_t from, size_t to) const
    {
        std::vector<tAnswer> out;
        for (size_t i = from; i < to; ++i) {
            // A new contact for each segment keeps the canopy countdown from passing from one to
            // the next, so an answer does not depend on where a sweep begins or which thread runs
            // it.
            tContact c;
            g.SweepBall(c, segments[i].first, segments[i].second);
            out.push_back({c.tree, c.kind});
        }
        return out;
    }
    std::vector<std::pair<pvector, pvector>> segments;
};

TEST_F(ForestTest, TheGridFindsWhatATestOfEveryTreeFinds)
{
    int hits = 0;
    for (const auto& [s, e] : segments) {
        pvector d = e - s;
        const float length = d.Normalize();
        std::vector<const tTree*> hit;
        for (int i = 0; i < g.GetInstanceCount(); ++i) {
            tContact c;
            // The limit has to lie beyond the end of any step. The longest possible is sqrt(3000^2
            // + 3000^2 + 700^2), about 4300.
            float nearest = 5000.0f;
            if (tTreeCollision::TestTree(c, g.GetInstance(i), s, d, length, nearest))
                hit.push_back(g.GetInstance(i));
        }
        tContact c;
        const bool found = g.SweepBall(c, s, e);
        ASSERT_EQ(found, !hit.empty());
        if (!found) {
            // Every tree whose reach meets the path was visited by the query.
            const int32_t stamp = PXThread_GetData()->queryCounter - 1;
            for (int i = 0; i < g.GetInstanceCount(); ++i) {
                const tTree* t = g.GetInstance(i);
                // Measured in plan: both ends are put at height 0 and the axis is made as good as
                // endless, so height plays no part. The factor 0.999 leaves out trees that are
                // touched only within rounding.
                if (tTreeCollision::SegmentToTreeAxisDistance(pvector(s.x, s.y, 0), pvector(e.x, e.y, 0), t->position,
                                                              1e9f) < t->reach * 0.999f) {
                    ASSERT_EQ(t->stamps[0], stamp);
                }
            }
            continue;
        }
        ++hits;
        // When several trees are hit the query may give one that is not the nearest, since an
        // earlier cell wins. It therefore only has to be among those hit, and the exact tree is
        // asked for when there is just one.
        ASSERT_NE(std::find(hit.begin(), hit.end(), c.tree), hit.end());
        if (hit.size() == 1) {
            EXPECT_EQ(c.tree, hit[0]);
        }
    }
    EXPECT_GT(hits, 300);
}

TEST_F(ForestTest, QueriesFromTwoThreadsGetWhatEachGetsAlone)
{
    // The answers are first taken with no other thread running and serve as the reference for both
    // sweeps that then run at the same time.
    const std::vector<tAnswer> alone = Sweep(0, segments.size());
    std::vector<tAnswer> worker;
    std::thread t([&] { worker = Sweep(0, segments.size()); });
    const std::vector<tAnswer> main = Sweep(0, segments.size());
    // The worker writes its answers to a vector of its own, which is read only after the join.
    t.join();
    EXPECT_TRUE(main == alone);
    EXPECT_TRUE(worker == alone);
}

TEST_F(ForestTest, OneThreadsMarksNeverHideTreesFromAnother)
{
    const std::vector<tAnswer> alone = Sweep(0, 500);
    // Threads one after another, each starting its count afresh.
    for (int i = 0; i < 3; ++i) {
        std::vector<tAnswer> got;
        std::thread([&] { got = Sweep(0, 500); }).join();
        // Each thread repeats the same 500 queries under the same numbers as the thread before it,
        // so a mark left behind and taken for its own would lose a tree and change an answer.
        ASSERT_TRUE(got == alone) << "thread " << i;
    }
    // Several workers and the main thread at once.
    std::vector<tAnswer> got[3];
    std::thread a([&] { got[0] = Sweep(0, 500); });
    std::thread b([&] { got[1] = Sweep(0, 500); });
    got[2] = Sweep(0, 500);
    a.join();
    b.join();
    for (const auto& answers : got)
        EXPECT_TRUE(answers == alone);
}

}  // namespace
