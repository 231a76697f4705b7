// The demo course: its mesh and description, a drive from a tee to rest, a
// putt into the cup, and ".col" files that must be refused.

#include "CoreFixture.h"

#include "Core/BehaviourGroup.h"
#include "Core/CourseInfo.h"
#include "Core/ShotLaunch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Every node of a mesh's quadtree, parents before their children.
std::vector<const tCollisionData::tNode*> AllNodes(const tCollisionData& mesh)
{
    std::vector<const tCollisionData::tNode*> nodes;
    // A mesh that holds no tree, such as one whose load was refused, gives an empty list.
    if (mesh.GetRoot())
        nodes.push_back(mesh.GetRoot());
    // The list grows while it is walked, so it is indexed: a push can reallocate the vector and
    // would leave iterators dangling. Children go on the end, so the walk runs level by level.
    for (size_t i = 0; i < nodes.size(); ++i)
        for (const tCollisionData::tNode* c : nodes[i]->children)
            if (c)
                nodes.push_back(c);
    return nodes;
}

// Fixture that gives each test a freshly loaded mesh and description of the same course, so the
// tests can look up a tee or pin in one and ask the other for the ground there.
class CourseTest : public CoreDataTest {
protected:
    void SetUp() override
    {
        CoreDataTest::SetUp();
        ASSERT_TRUE(m_mesh.Load("Courses/brookmoor/brookmoor_collision.col"));
        ASSERT_TRUE(m_info.Load("Courses/brookmoor/brookmoor_info.xml"));
        // The ignore mask belongs to no mesh and outlives a test, so it is set again before each
        // one. Without this a test that changes the mask and stops early would alter the ground
        // searches of the next.
        CollisionData_SetIgnoreFlags(16);
    }
    // Steps the ball until it rests or the frames run out. Running out is not reported here, so
    // callers must check the flight state afterwards before they trust the history's last sample.
    void RunToRest(tBall* ball, int frames = 4000)
    {
        for (int f = 0; f < frames && ball->GetFlightState() != tBall::kAtRest; ++f)
            ball->Update();
    }
    tCollisionData m_mesh;
    tCourseInfo m_info;
};

// Ties the two data files together: the positions the description gives for a tee and a pin must
// lie on mesh triangles of the matching surface.
TEST_F(CourseTest, DescriptionMatchesMesh)
{
    EXPECT_STREQ(m_info.GetName(), "brookmoor");
    ASSERT_EQ(m_info.GetHoleCount(), 3);
    const tCourseInfo::tHole* hole = m_info.FindHole(2);
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->par, 3);
    EXPECT_EQ(m_info.FindHole(7), nullptr);
    tCollisionResult r;
    ASSERT_TRUE(m_mesh.FindGround(hole->GetTee(0), &r));
    EXPECT_EQ(r.surface, SurfaceId("tee"));
    ASSERT_TRUE(m_mesh.FindGround(hole->GetPin(0), &r));
    EXPECT_EQ(r.surface, SurfaceId("cup"));
    // The cup's height answer is raised so cameras and the HUD see the green.
    EXPECT_NEAR(m_mesh.GetGroundHeight(hole->GetPin(0)), r.point.z + 15.24f, 1e-3f);
    EXPECT_TRUE(m_info.SelectLight("CLEAR"));
    EXPECT_FALSE(m_info.SelectLight("Overcast"));
    // Beyond the mesh there is no ground.
    EXPECT_EQ(m_mesh.GetGroundHeight(pvector(90000.0f, 0, 0)), 0.0f);
    pvector p(90000.0f, 0, 0), plane;
    // Height 0 is also a height real ground can have; the surface answer of -1 is what tells a
    // miss apart.
    EXPECT_EQ(m_mesh.GetGroundInfo(&p, &plane), -1);
}

// Plays one full shot per hole from the tee towards the pin, then checks the recorded history
// against the mesh. Hole 2 is the par 3 and gets a slower launch with more backspin and loft.
TEST_F(CourseTest, DriveFliesBouncesRollsAndRests)
{
    for (int h = 1; h <= 3; ++h) {
        const tCourseInfo::tHole* hole = m_info.FindHole(h);
        ASSERT_NE(hole, nullptr);
        const pvector tee = hole->GetTee(0);
        const float heading = hole->AngleToPin(tee, 0);
        tBall ball;
        ball.SetCollisionWorld(&m_mesh);
        ball.SetHolePosition(hole->GetPin(0));
        // The angle is handed over in radians: 10.9 degrees * 0.017453292 is about 0.190, and 16.3
        // degrees about 0.284.
        ball.SetLaunchFromAngles(heading, h == 2 ? 5364.0f : 7466.0f, h == 2 ? 743.0f : 281.3f,
                                 (h == 2 ? 16.3f : 10.9f) * 0.017453292f);
        // SetLaunchFromAngles serves here to turn angles into vectors. They are copied out before
        // the ball is placed and then handed to Launch explicitly.
        const pvector v = ball.GetVelocity(), s = ball.GetSpin();
        // A ball at rest has its centre 2.055 above the ground, as the resting height check below
        // expects; the further 3 cm starts it clear of the tee's surface.
        ball.SetPosition(tee + pvector(0, 0, 2.055f + 3.0f));
        ball.Launch(v, s);
        ball.Update();
        // Held by reference, so the checks after RunToRest read the finished flight through the
        // same object that has one sample here.
        const tBallHistory& history = *ball.GetHistory();
        EXPECT_EQ(history.GetSampleCount(), 1) << "the launch frame simulates nothing";
        RunToRest(&ball);
        ASSERT_EQ(ball.GetFlightState(), tBall::kAtRest) << "hole " << h;
        EXPECT_TRUE(history.IsAtRest());
        EXPECT_GT(history.GetBounceCount(), 0) << "hole " << h;
        EXPECT_TRUE(history.HasApex());
        const pvector rest = history.GetLastSamplePosition();
        tCollisionResult ground;
        ASSERT_TRUE(m_mesh.FindGround(rest, &ground));
        const int32_t last = history.GetLastSampleSurface();
        // A shot that ends where the mesh has water is not held to the ground's surface and
        // height; on other surfaces the last sample must agree with a fresh ground search at the
        // same place.
        if (!Surface_HasFlags(ground.surface, kSurfaceWater)) {
            EXPECT_EQ(last, ground.surface) << "hole " << h;
            EXPECT_NEAR(rest.z, ground.point.z + 2.055f, 0.5f) << "hole " << h;
        }
        // Only the distance over the ground counts, so a tee above or below the landing area does
        // not matter. Lengths are in centimetres: 22000 is 220 m.
        const float travelled = (rest - tee).LengthXY();
        EXPECT_GT(travelled, h == 2 ? 12000.0f : 22000.0f) << "hole " << h;
        // The first bounce comes after the apex, at a course surface.
        EXPECT_GT(history.GetBounceTime(0), history.GetApexTime());
        EXPECT_TRUE(Surface_IsValid(history.GetBounceSurface(0)));
        EXPECT_GT(history.GetBounceStrength(0), 0.0f);
    }
}

TEST_F(CourseTest, ShotsLeavingTheHolesLandOnTheSurroundOrEnd)
{
    // From hole 1's fairway, due south, towards the near edge of the holes'
    // ground (y = -16000): a 106-yard pitch and a drive.
    const pvector from(-10000.0f, -9800.0f, 0.0f);
    tCollisionResult lie;
    // The starting point is given at height 0; the search supplies the real ground point, and the
    // ball is placed on that.
    ASSERT_TRUE(m_mesh.FindGround(from, &lie));
    ASSERT_EQ(lie.surface, SurfaceId("fairway"));
    struct Case {
        const char* what;
        float speed, backspin, degrees;
        bool onGround;
    } cases[] = {{"pitch", 3800.0f, 837.8f, 28.0f, true}, {"drive", 7466.0f, 281.3f, 10.9f, false}};
    for (const Case& c : cases) {
        tBall ball;
        ball.SetCollisionWorld(&m_mesh);
        // Heading 0 points along +x, so minus half pi points along -y.
        ball.SetLaunchFromAngles(-1.5707964f, c.speed, c.backspin, c.degrees * 0.017453292f);
        const pvector v = ball.GetVelocity(), s = ball.GetSpin();
        ball.SetPosition(lie.point + pvector(0, 0, 2.055f));
        ball.Launch(v, s);
        RunToRest(&ball);
        ASSERT_EQ(ball.GetFlightState(), tBall::kAtRest) << c.what;
        const tBallHistory& history = *ball.GetHistory();
        // RunToRest allows 4000 frames. The tighter bound on samples shows that even the shot that
        // leaves the mesh comes to an end soon, not near the frame limit.
        EXPECT_LT(history.GetSampleCount(), 1500) << c.what;
        const pvector rest = history.GetLastSamplePosition();
        EXPECT_LT(rest.y, -16000.0f) << c.what << " leaves the holes' ground";
        tCollisionResult ground;
        if (c.onGround) {
            // The pitch comes down in the surround's rough and stays on it.
            ASSERT_TRUE(m_mesh.FindGround(rest, &ground)) << c.what;
            EXPECT_EQ(ground.surface, SurfaceId("rough")) << c.what;
            EXPECT_EQ(history.GetLastSampleSurface(), ground.surface) << c.what;
            EXPECT_NEAR(rest.z, ground.point.z + 2.055f, 0.5f) << c.what;
            ASSERT_GT(history.GetBounceCount(), 0);
            EXPECT_EQ(history.GetBounceSurface(0), SurfaceId("rough")) << c.what;
        } else {
            // The drive carries past the out-of-bounds band and off the mesh;
            // its flight ends once it falls below the mesh.
            EXPECT_FALSE(m_mesh.FindGround(rest, &ground)) << c.what;
            EXPECT_LT(rest.z, m_mesh.GetLowestPoint()) << c.what;
            // With the check above, this puts the last sample in a band of 200 cm under the mesh's
            // lowest point, so the flight ends soon after it crosses that height and does not fall
            // on.
            EXPECT_GT(rest.z, m_mesh.GetLowestPoint() - 200.0f) << c.what;
        }
    }
    // Between the surround's rough and the edge lies out-of-bounds ground.
    tCollisionResult r;
    ASSERT_TRUE(m_mesh.FindGround(pvector(-10000.0f, -23000.0f, 0), &r));
    EXPECT_EQ(r.surface, SurfaceId("boundary"));
    ASSERT_TRUE(m_mesh.FindGround(pvector(36000.0f, 0, 0), &r));
    EXPECT_EQ(r.surface, SurfaceId("rough"));
}

// Rolls putts straight at the pin along +x. From 300 cm a speed of 200 holes out while 120 must
// not, so both the drop and the miss are covered at one distance.
TEST_F(CourseTest, PuttDropsIntoTheCup)
{
    const tCourseInfo::tHole* hole = m_info.FindHole(1);
    const pvector pin = hole->GetPin(0);
    struct Case {
        float distance, speed;
        bool holed;
    } cases[] = {{200.0f, 170.0f, true}, {300.0f, 200.0f, true}, {300.0f, 120.0f, false}};
    for (const Case& c : cases) {
        const pvector start = pin + pvector(-c.distance, 0, 0);
        tBall ball;
        ball.SetCollisionWorld(&m_mesh);
        ball.SetHolePosition(pin);
        // The height is taken at the start point and not at the pin, because the green may slope
        // and the height answered over the cup is raised.
        ball.SetPosition(pvector(start.x, start.y, m_mesh.GetGroundHeight(start) + 2.055f));
        // Spin about +y of speed / radius makes the ball roll without slipping from the first
        // frame: at 170 cm/s it is 170 / 2.055, about 82.7 rad/s. With another spin the ball would
        // first skid and lose a different amount of speed.
        ball.Launch(pvector(c.speed, 0, 0), pvector(0, c.speed / 2.055f, 0));
        RunToRest(&ball);
        ASSERT_EQ(ball.GetFlightState(), tBall::kAtRest);
        EXPECT_EQ(ball.GetHistory()->IsHoled(), c.holed) << c.distance << " cm at " << c.speed;
        if (c.holed) {
            EXPECT_TRUE(Surface_HasFlags(ball.GetHistory()->GetLastSampleSurface(), kSurfaceCup));
        }
    }
}

// A ball's leaf hint never changes which leaf a point finds: around every
// split point, on the split lines and one float to either side, whatever
// leaf the hint held before; nor off the mesh or for points that are not
// numbers.
TEST_F(CourseTest, LeafHintFindsTheLeafOfTheDescent)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int groups = 0, mismatches = 0;
    for (const tCollisionData::tNode* node : AllNodes(m_mesh)) {
        if (!node->childCount)
            continue;
        // The expected split is the middle of the node's box. Points a single float away from it
        // can change quadrant, which is where a remembered leaf is most likely to disagree with a
        // descent.
        const float mx = (node->box.min.x + node->box.max.x) * 0.5f;
        const float my = (node->box.min.y + node->box.max.y) * 0.5f;
        std::vector<pvector> group;
        for (float dx : {-1.0f, 0.0f, 1.0f})
            for (float dy : {-1.0f, 0.0f, 1.0f}) {
                // A zero step needs its own branch: 0 * infinity is not a number, and nextafter
                // would then return that instead of the split line itself.
                group.push_back(pvector(dx == 0.0f ? mx : std::nextafter(mx, dx * inf),
                                        dy == 0.0f ? my : std::nextafter(my, dy * inf), 0.0f));
                group.push_back(pvector(mx + dx * 40.0f, my + dy * 40.0f, 0.0f));
            }
        ++groups;
        for (const pvector& primer : group)
            for (const pvector& p : group) {
                // Each pair starts with no usable hint. Looking up the primer leaves its leaf in
                // the hint, and the second lookup must not be misled by it. With 18 points in a
                // group that makes 324 pairs per inner node.
                uint32_t hint = UINT32_MAX;
                m_mesh.FindLeaf(primer, &hint);
                // The comparison adds 0 or 1. Counting keeps a broken hint from printing a failure
                // for each of the many pairs; the total is checked once at the end.
                mismatches += m_mesh.FindLeaf(p, &hint) != m_mesh.FindLeaf(p);
            }
    }
    EXPECT_GT(groups, 10);
    EXPECT_EQ(mismatches, 0);
    const pvector odd[] = {{nan, 0, 0}, {0, nan, 0}, {inf, 0, 0}, {-inf, 0, 0}, {0, -inf, 0}, {90000.0f, 0, 0}};
    // These hints come from no earlier lookup: two small values and the largest one. The hint is
    // reset for each point, so one odd point cannot influence the next.
    for (uint32_t start : {0u, 5u, UINT32_MAX})
        for (const pvector& p : odd) {
            uint32_t hint = start;
            EXPECT_EQ(m_mesh.FindLeaf(p, &hint), m_mesh.FindLeaf(p)) << p.x << " " << p.y;
        }
}

// A leaf's gathered triangles are the ascending, repeat-free union of the
// cells under the box, or -1 when the cells list more than the cap.
TEST_F(CourseTest, GatheredTrianglesAreTheUnionOfTheCells)
{
    int boxes = 0;
    for (const tCollisionData::tNode* node : AllNodes(m_mesh)) {
        if (node->childCount || node->groundGrid <= 0)
            continue;
        const float w = (node->box.max.x - node->box.min.x) / float(node->groundGrid);
        const float h = (node->box.max.y - node->box.min.y) / float(node->groundGrid);
        for (int i = 0; i < 12; ++i) {
            // Boxes are laid out in units of a cell. For i = 7 the left side is 0.37 * 7 + 0.2 =
            // 2.79 cells in and the span is 3 * 0.6 = 1.8, so the right side is at 4.59 and
            // columns 2 to 4 are touched on a wide enough grid. Each fourth box has no size and
            // asks for a single point.
            const float x = node->box.min.x + w * (0.37f * float(i) + 0.2f);
            const float y = node->box.min.y + h * (0.29f * float(i) + 0.1f);
            const float span = float(i % 4) * 0.6f;
            const float x1 = x + w * span, y1 = y + h * span * 0.7f;
            std::vector<uint32_t> want;
            const int gx0 = node->GroundCell(x, node->box.min.x, node->groundInvW);
            const int gx1 = node->GroundCell(x1, node->box.min.x, node->groundInvW);
            const int gy0 = node->GroundCell(y, node->box.min.y, node->groundInvH);
            const int gy1 = node->GroundCell(y1, node->box.min.y, node->groundInvH);
            for (int cy = gy0; cy <= gy1; ++cy)
                for (int cx = gx0; cx <= gx1; ++cx) {
                    const size_t cell = size_t(cy) * size_t(node->groundGrid) + size_t(cx);
                    // Cells are numbered row by row. The items of a cell run from its own start up
                    // to the start of the next cell, so equal starts mean an empty cell.
                    for (uint32_t k = node->groundCellStart[cell]; k < node->groundCellStart[cell + 1]; ++k)
                        want.push_back(node->groundItems[k]);
                }
            // Counted before repeats are removed, because the cap applies to what the cells list:
            // a triangle that lies in three of the cells counts three times.
            const size_t listed = want.size();
            std::sort(want.begin(), want.end());
            want.erase(std::unique(want.begin(), want.end()), want.end());
            // Tries an ample cap, one that just fits and one that is too small by one. When the
            // cells list nothing the last cap is -1, and even then the answer must be -1.
            for (int cap : {512, int(listed), int(listed) - 1}) {
                // One element more than the cap, so that the buffer exists even for a cap of 0 or
                // -1.
                std::vector<uint32_t> got(size_t(std::max(cap, 0)) + 1);
                const int n = node->GatherTriangles(x, y, x1, y1, got.data(), cap);
                if (int(listed) > cap) {
                    EXPECT_EQ(n, -1);
                    continue;
                }
                ASSERT_GE(n, 0);
                got.resize(size_t(n));
                EXPECT_EQ(got, want) << "cells " << gx0 << "-" << gx1 << " x " << gy0 << "-" << gy1;
            }
            ++boxes;
        }
    }
    EXPECT_GT(boxes, 100);
}

// A segment query with a leaf hint answers as the walk from the root, for
// starts on, just inside and just outside the leaves' boxes.
TEST_F(CourseTest, HintedSegmentQueryAnswersAsTheWalk)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    int tried = 0, mismatches = 0, hits = 0;
    for (const tCollisionData::tNode* node : AllNodes(m_mesh)) {
        if (node->childCount)
            continue;
        const tCollisionData::tBox& b = node->box;
        const pvector centre = (b.min + b.max) * 0.5f;
        uint32_t hint = UINT32_MAX;
        // Besides the check, this fills the hint with the leaf's own entry for the queries that
        // follow.
        ASSERT_EQ(m_mesh.FindLeaf(centre, &hint), node);
        // Five heights by five x positions give 25 starts per leaf. The nextafter values lie one
        // float outside the box, where the hinted leaf no longer contains the start.
        for (float z : {b.min.z, b.max.z, std::nextafter(b.max.z, inf), std::nextafter(b.min.z, -inf), centre.z})
            for (float x : {b.min.x, std::nextafter(b.min.x, -inf), centre.x, b.max.x, std::nextafter(b.max.x, inf)}) {
                const pvector start(x, centre.y, z);
                // Away from the leaf: up from its top, down from its bottom.
                const pvector end = start + pvector(0.5f, 0.5f, z > centre.z ? 30.0f : -30.0f);
                const bool want = m_mesh.HitsSegment(start, end);
                mismatches += m_mesh.HitsSegment(start, end, hint) != want;
                hits += want;
                ++tried;
            }
    }
    EXPECT_GT(tried, 100);
    EXPECT_GT(hits, 0);
    // Both answers must occur. Otherwise queries that gave the same constant with and without a
    // hint would pass.
    EXPECT_LT(hits, tried);
    EXPECT_EQ(mismatches, 0);
}

// The ground search through the leaves' cell index answers as a scan of
// the whole leaf in its order: the same triangle and the same point, at
// random points and at triangles' corners and edges, for the index stored
// in the file and for one built on reading.
TEST_F(CourseTest, GroundSearchAnswersAsAScanOfTheLeaf)
{
    // Plain reference search: tests the leaf's triangles in stored order against a vertical line.
    // A null return means no ground, and the point written is then only the far end of the line.
    const auto scan = [](const tCollisionData::tNode& leaf, float x, float y, pvector* at) {
        constexpr float eps = 0.0005f;
        // The line starts 1000 above the leaf's box and drops 50000, so t is a fraction of that
        // drop: the top of the box is at t = 1000 / 50000 = 0.02.
        const pvector s(x, y, leaf.box.max.z + 1000.0f), d(0.0f, 0.0f, -50000.0f);
        const tCollisionData::tTriangle* found = nullptr;
        float best = 1.0f;
        for (const tCollisionData::tTriangle* tri : leaf.triangles) {
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i) {
                const pvector& a = *tri->v[i];
                const pvector& b = *tri->v[i == 2 ? 0 : i + 1];
                // A point on a corner counts as inside for the edge that starts there, so rounding
                // in the product below cannot reject it.
                if (std::fabs(x - a.x) <= eps && std::fabs(y - a.y) <= eps)
                    continue;
                // The cross product is positive on the left of the edge, which is the inside of a
                // triangle wound counterclockwise as seen from above. It scales with the edge's
                // length, so eps is a tolerance on an area and not on a distance.
                inside = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) >= -eps;
            }
            if (!inside || (tri->flags & CollisionData_GetIgnoreFlags()))
                continue;
            const pvector n(tri->plane.x, tri->plane.y, tri->plane.z);
            const float denom = d.Dot(n);
            // Only triangles that face up are ground. Written as a negation so that a result that
            // is not a number is rejected too.
            if (!(denom < 0.0f))
                continue;
            const float t = -((s - pvector(tri->v[0]->x, tri->v[0]->y, tri->v[0]->z)).Dot(n)) / denom;
            // Nearest hit so far wins, and on a tie the later triangle replaces the earlier one.
            if (!(t >= 0.0f && t <= best))
                continue;
            found = tri;
            best = t;
            // Solid ground ends the scan at once, even if a later triangle lies higher, so the
            // order of the triangles decides. Water and pass-through triangles are kept as an
            // answer, but the search goes on for one at least as high.
            if (tri->surface != kSurfaceIdPassThrough && !Surface_HasFlags(tri->surface, kSurfaceWater))
                break;
        }
        *at = s + d * best;
        return found;
    };
    tCollisionData built;
    const std::vector<uint8_t> bytes = ColBytes(m_mesh, false);
    ASSERT_TRUE(built.LoadFromMemory(bytes.data(), bytes.size()));
    const tCollisionData::tBox& bounds = m_mesh.GetRoot()->box;
    std::vector<pvector> points;
    uint32_t seed = 12345u;
    const auto unit = [&seed] {
        // A small generator with a fixed seed gives the same points on each run. The unsigned
        // product wraps by definition, and the upper 24 bits fit a float exactly, so the result is
        // at least 0 and less than 1.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 20000; ++i)
        points.emplace_back(bounds.min.x + (bounds.max.x - bounds.min.x) * unit(),
                            bounds.min.y + (bounds.max.y - bounds.min.y) * unit(), 0.0f);
    for (const tCollisionData::tNode* node : AllNodes(m_mesh))
        for (size_t k = 0; !node->childCount && k < node->triangles.size(); k += 37)
            for (int i = 0; i < 3; ++i) {
                const pvector& a = *node->triangles[k]->v[i];
                const pvector& b = *node->triangles[k]->v[(i + 1) % 3];
                points.push_back(a);
                points.push_back((a + b) * 0.5f);
            }
    int grounded = 0, mismatches = 0;
    for (const tCollisionData* mesh : {&m_mesh, &built})
        for (const pvector& p : points) {
            const tCollisionData::tNode* leaf = mesh->FindLeaf(p);
            tCollisionResult r;
            const bool hit = mesh->FindGround(p, &r);
            pvector want;
            const tCollisionData::tTriangle* tri = leaf ? scan(*leaf, p.x, p.y, &want) : nullptr;
            // Heights are compared exactly, since both sides should do the same arithmetic on the
            // same triangle. Triangles are compared by address, so the scan has to run on the leaf
            // of the mesh that was searched.
            const bool same = hit ? tri == r.feature && want.z == r.point.z : tri == nullptr;
            // The count goes up only for a mismatch, and only the first five are printed.
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << "at " << p.x << ", " << p.y << ": index " << (hit ? r.point.z : 0.0f) << " triangle "
                              << (hit ? mesh->TriangleIndex(r.feature) : UINT32_MAX) << ", scan " << want.z
                              << " triangle " << (tri ? mesh->TriangleIndex(tri) : UINT32_MAX);
            grounded += hit;
        }
    EXPECT_GT(points.size(), 30000u);
    // Each point is tried on both meshes, so this asks that more than half of all searches find
    // ground.
    EXPECT_GT(grounded, int(points.size()));
    EXPECT_EQ(mismatches, 0);
}

TEST_F(CourseTest, BigEndianFileLoadsTheSame)
{
    tCollisionData small;
    BuildFlatMesh(&small, 4, 100.0f, 10.0f, 5);
    // One triangle gets values that differ from its neighbours, so a field read from the wrong
    // place or in the wrong byte order shows. Flag 0x20 is not in the mask of 16, so the triangle
    // still counts as ground.
    small.GetTriangles()[3].edgeFlags = 5;
    small.GetTriangles()[3].flags = 0x20;
    for (bool big : {false, true}) {
        const std::vector<uint8_t> bytes = ColBytes(small, big);
        tCollisionData loaded;
        ASSERT_TRUE(loaded.LoadFromMemory(bytes.data(), bytes.size())) << big;
        EXPECT_EQ(loaded.GetHeaderWord(), 7u);
        ASSERT_EQ(loaded.GetTriangleCount(), small.GetTriangleCount());
        EXPECT_EQ(loaded.GetTriangles()[3].edgeFlags, 5);
        EXPECT_EQ(loaded.GetTriangles()[3].flags, 0x20);
        EXPECT_EQ(loaded.GetTriangles()[3].surface, 5);
        EXPECT_NEAR(loaded.GetGroundHeight(pvector(30, 40, 0)), 10.0f, 1e-4f);
    }
}

// Spoils one value at a time in the bytes of a valid mesh. A refused load must also leave the mesh
// without a tree, and queries on it must answer that nothing is there.
TEST_F(CourseTest, BadFilesAreRefused)
{
    tCollisionData small;
    BuildFlatMesh(&small, 30, 20.0f, 0.0f, 5);  // 1800 triangles: a tree of depth 2
    // The child count case and the walk to the first leaf need a root that has children.
    ASSERT_GT(small.GetRoot()->GetMaxDepth(), 0);
    const std::vector<uint8_t> good = ColBytes(small, false);
    const size_t V = small.GetVertexCount(), T = small.GetTriangleCount();
    // The vertex count sits at byte 8, the vertices follow from byte 12 with 12 bytes each, then
    // comes the triangle count in 4 bytes: 12 + 12 * V + 4. The triangles take 32 bytes each, and
    // the tree comes after them.
    const size_t triangles = 16 + 12 * V;
    const size_t root = triangles + 32 * T;
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The first leaf follows the inner records (no triangles) on the way down.
    size_t leaf = root;
    // Records are stored parent first and each first child directly follows its parent, so each
    // level passed adds one fixed-size record to the offset.
    for (const tCollisionData::tNode* n = small.GetRoot(); n->childCount; n = n->children[0])
        leaf += kCollisionNodeFixedBytes;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool byte;
        size_t truncate;
    } cases[] = {
        {"wrong magic", 0, 0x12345678u, false, 0},
        {"vertex count past the file", 8, uint32_t(V + 1), false, 0},
        {"vertex count past the limit", 8, 0xFFFFFFF0u, false, 0},
        {"triangle count past the file", 12 + 12 * V, uint32_t(T + 1), false, 0},
        {"vertex index out of range", triangles + 16, uint32_t(V), false, 0},
        {"child count 3", root + 25, 3, true, 0},
        {"leaf triangle index out of range", leaf + 30, uint32_t(T), false, 0},
        {"leaf count past the file", leaf + 26, 0x40000000u, false, 0},
        {"truncated tree", 0, 0, false, good.size() - 6},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // A nonzero length selects truncation, and the offset and value of that row are then
        // unused.
        if (c.truncate)
            bad.resize(c.truncate);
        else if (c.byte)
            bad[c.at] = uint8_t(c.value);
        else
            put32(bad, c.at, c.value);
        tCollisionData mesh;
        EXPECT_FALSE(mesh.LoadFromMemory(bad.data(), bad.size())) << c.what;
        EXPECT_EQ(mesh.GetRoot(), nullptr) << c.what;
        EXPECT_EQ(mesh.FindLeaf(0, 0), nullptr) << c.what;
        EXPECT_FALSE(mesh.HitsSegment(pvector(0, 0, 100), pvector(0, 0, -100))) << c.what;
    }
    // The unspoiled bytes must load, which shows that each refusal above came from its one change.
    tCollisionData ok;
    EXPECT_TRUE(ok.LoadFromMemory(good.data(), good.size()));

    // A chain of inner nodes deeper than any course needs.
    std::vector<uint8_t> deep(good.begin(), good.begin() + long(root));
    // Writes one record without triangles: a box of six zero floats, one byte, the child count and
    // eight zero bytes.
    auto node = [&](uint8_t children) {
        for (int i = 0; i < 6; ++i)
            for (int b = 0; b < 4; ++b)
                deep.push_back(0);
        deep.push_back(0);
        deep.push_back(children);
        for (int b = 0; b < 8; ++b)
            deep.push_back(0);
    };
    // Below the root, each inner node lists three leaves and then the next inner node as its
    // fourth child. The leaf after the loop closes the deepest node and the last three close the
    // root. The tree is thus complete, with 40 inner levels, and its depth is what must be
    // refused.
    for (int d = 0; d < 40; ++d) {
        node(4);
        if (d >= 1)
            for (int k = 0; k < 3; ++k)
                node(0);
    }
    node(0);
    for (int k = 0; k < 3; ++k)
        node(0);
    tCollisionData mesh;
    EXPECT_FALSE(mesh.LoadFromMemory(deep.data(), deep.size()));
    EXPECT_FALSE(mesh.Load("Courses/brookmoor/missing.col"));
}

// The ignore mask applies to the vertical ground searches, while a slanted segment still hits the
// same triangles.
TEST_F(CourseTest, IgnoreMaskHidesPlugsFromTheGround)
{
    tCollisionData small;
    BuildFlatMesh(&small, 2, 100.0f, 0.0f, 5);
    for (uint32_t i = 0; i < small.GetTriangleCount(); ++i)
        small.GetTriangles()[i].flags = 0x20;
    CollisionData_SetIgnoreFlags(32);
    // The mesh itself lies at height 0, so this value alone cannot show a miss; the failed
    // FindGround below does.
    EXPECT_EQ(small.GetGroundHeight(pvector(10, 10, 0)), 0.0f);
    tCollisionResult r;
    EXPECT_FALSE(small.FindGround(pvector(10, 10, 0), &r));
    EXPECT_TRUE(small.IntersectSegment(pvector(10, 10, 50), pvector(20, 10, -50), &r)) << "slanted still hits";
    // With the mask at 16 again, flag 0x20 no longer matches and the same triangles are ground
    // once more.
    CollisionData_SetIgnoreFlags(16);
    EXPECT_TRUE(small.FindGround(pvector(10, 10, 0), &r));
}

TEST_F(CourseTest, LieAndLaunchOnTheCourse)
{
    const pvector tee = m_info.FindHole(1)->GetTee(0);
    tBall ball;
    ball.SetCollisionWorld(&m_mesh);
    ball.SetPosition(tee + pvector(0, 0, 2.055f));
    EXPECT_EQ(ball.GetLie(), SurfaceId("tee"));
    tShotLaunch launch;
    launch.ballVelocity.Set(1000, 0, 300);
    launch.ApplyLieSlope(ball);  // the tee is never tilted
    EXPECT_NEAR(launch.ballVelocity.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(launch.ballVelocity.z, 300.0f, 1e-3f);
    launch.pathAngle = 0.0f;
    // The angles are in radians, here 5 degrees of face against a straight path. The second case
    // turns face and path to opposite sides and must land in a different class.
    launch.faceAngle = 0.08726647f;
    launch.ClassifyShape();
    EXPECT_EQ(launch.shapeClass, 1);
    launch.faceAngle = -0.1f;
    launch.pathAngle = 0.1f;
    launch.ClassifyShape();
    EXPECT_EQ(launch.shapeClass, 7);
}

}  // namespace

namespace {
// A course description of one hole with the given "Cameras" element.
std::string CameraCourse(const std::string& cameras)
{
    return "<Course name=\"posts\" version=\"1\"><Holes><Hole number=\"4\" par=\"4\">" + cameras +
           "</Hole></Holes></Course>";
}
// The direction has length 2 on purpose, so that a reader which skipped the scaling to unit length
// would be noticed.
const char* const kGoodPost = "<Camera loc_x=\"100\" loc_y=\"200\" loc_z=\"30\" dir_x=\"0\" dir_y=\"2\" dir_z=\"0\" "
                              "sweep=\"1.5\" range=\"8000\" height=\"600\" static_size=\"3\" moving_size=\"2\" "
                              "target_offset=\"1\" fixed=\"1\"/>";
}  // namespace

// Camera posts: read as given; a count unlike the children drops the hole's
// posts, a post with a number that is not finite or without a direction is
// skipped alone. Directions are read as unit vectors.
TEST(CourseInfoPosts, PostsThatCannotAimAreSkipped)
{
    const std::string good = kGoodPost;
    const struct {
        std::string cameras;
        int posts;
    } kCases[] = {
        {"<Cameras count=\"1\">" + good + "</Cameras>", 1},
        {"<Cameras count=\"2\">" + good + good + "</Cameras>", 2},
        {"<Cameras count=\"0\"/>", 0},
        {"<Cameras count=\"3\">" + good + good + "</Cameras>", 0},
        {"<Cameras count=\"1\">" + good + good + "</Cameras>", 0},
        {"<Cameras count=\"-1\"/>", 0},
        {"<Cameras count=\"2\">" + good + "<Camera loc_x=\"nan\" dir_x=\"1\" sweep=\"1\"/></Cameras>", 1},
        {"<Cameras count=\"2\">" + good + "<Camera loc_x=\"1\" dir_x=\"inf\" sweep=\"1\"/></Cameras>", 1},
        {"<Cameras count=\"2\"><Camera loc_x=\"1\" dir_x=\"0\" dir_y=\"0\" dir_z=\"0\" sweep=\"1\"/>" + good +
             "</Cameras>",
         1},
    };
    for (const auto& c : kCases) {
        tCourseInfo info;
        // Bad posts do not fail the load: the course and its hole must still be there, with fewer
        // posts or none.
        ASSERT_TRUE(info.LoadText(CameraCourse(c.cameras).c_str())) << c.cameras;
        const tCourseInfo::tHole* hole = info.FindHole(4);
        ASSERT_NE(hole, nullptr);
        // The hole's count tells the posts that were kept, not the number written in the file: the
        // rows with one good and one bad post state 2 and give 1.
        EXPECT_EQ(hole->cameraCount, c.posts) << c.cameras;
        ASSERT_EQ(hole->cameras.size(), size_t(c.posts)) << c.cameras;
        // Any post that survives is a copy of the good one, so the same values hold for each. The
        // last row puts the bad post first, which shows that the posts after it are still read.
        for (const tCourseInfo::tCamera& post : hole->cameras) {
            EXPECT_EQ(post.location.x, 100.0f);
            EXPECT_EQ(post.location.y, 200.0f);
            EXPECT_EQ(post.location.z, 30.0f);
            EXPECT_FLOAT_EQ(post.direction.y, 1.0f) << "directions are read as unit vectors";
            EXPECT_FLOAT_EQ(post.sweep, 1.5f);
            EXPECT_FLOAT_EQ(post.height, 600.0f);
            EXPECT_FLOAT_EQ(post.static_size, 3.0f);
            EXPECT_FLOAT_EQ(post.moving_size, 2.0f);
            EXPECT_FLOAT_EQ(post.target_offset, 1.0f);
            EXPECT_TRUE(post.fixed);
        }
    }
    tCourseInfo info;
    // Elements left open make the text unreadable as a whole, and here the load itself must fail.
    EXPECT_FALSE(info.LoadText("<Course><Holes>"));
}
