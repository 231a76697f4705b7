// Model collision: triangles and slots from index streams, edge lists, and
// the swept-sphere query against a 200 cm cube (faces, creases, the left-out
// face, the node matrix, bounds, short sweeps), the box trees against every
// feature in turn, and two threads sweeping one model.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXLib/PXModel/CollisionShapes.h"
#include "PXLib/PXModel/TestModel.h"
#include "PXModel.h"
#include "PXModelCollision.h"
#include "PXThread.h"

namespace {

using model_test::tTestModel;
using tHit = tPXModel::tCollisionHit;
using tCollisionMesh = tPXModel::tCollisionMesh;
using namespace collision_test;

// Picks the model's collision flags: with kFaces alone a sweep tests its centre line, without the
// radius, while adding kCollisionEdges makes the radius count against faces and creases. The
// expected distances in kCubeSweeps differ for that reason.
constexpr uint32_t kFaces = tPXModel::kCollisionLoad;
constexpr uint32_t kFacesAndEdges = tPXModel::kCollisionLoad | tPXModel::kCollisionEdges;
// Sphere radius for the sweeps in centimetres. Contact with a face at x = -100 puts the centre at
// -102.055.
constexpr float kBall = 2.055f;

// Startup touches tTestModel's type before a model is created, which Make's cast to tTestModel
// relies on.
class ModelCollision : public asset_test::tAssetFileFixture {
protected:
    ModelCollision() : tAssetFileFixture("//collision") {}
    void Startup() override { tTestModel::Type(); }
    // A finished one-level model of one mesh per shape, bounded by a box.
    tTestModel* Make(uint32_t flags, const std::vector<const tShape*>& shapes, float half = 100.0f)
    {
        // The number of models in made goes into the name, so a test can ask for several models
        // without choosing names.
        auto* m = static_cast<tTestModel*>(Create("m" + std::to_string(made.size()), kPXModel_Code));
        if (!m)
            return nullptr;
        // A model that cannot be finished gives null as well, so one null check in the test covers
        // both failures.
        return Finish(m, flags, shapes, half) ? m : nullptr;
    }
    // Reads level 0 without checking i. The result is null for a model built without collision
    // flags.
    const tCollisionMesh* Mesh(tPXModel* m, int32_t i = 0) { return m->GetLOD(0)->meshes[i]->collision; }
};

// A slot stands for a position in the index stream, and slotMap gives the triangle made there, or
// -1 where two indices are equal. Triangle numbers run on without gaps across the -1 slots.
TEST_F(ModelCollision, GroupsGiveOneSlotPerTriangleAndMinusOneForRepeats)
{
    std::vector<tPoint> p;
    // Index 5 gives (1, 2, 25 % 3 = 1). The uneven z keeps the points off a common plane.
    for (int i = 0; i < 8; ++i)
        p.push_back({float(i % 2), float(i / 2), float(i * i % 3)});
    struct Case {
        int32_t type;
        std::vector<int> indices;
        std::vector<int32_t> slots;
    };
    // The joined strip 0 1 2 2 3 4 has the windows 012, 122, 223 and 234. The middle two repeat
    // point 2, so the map is 0, -1, -1, 1.
    const Case cases[] = {
        {tCollisionMesh::kStrip, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}},
        {tCollisionMesh::kList, {0, 1, 2, 3, 4, 5, 6, 7, 1}, {0, 1, 2}},
        {tCollisionMesh::kFan, {0, 1, 2, 3, 4}, {0, 1, 2}},
        {tCollisionMesh::kStrip, {0, 1, 2, 2, 3, 4}, {0, -1, -1, 1}},  // a repeat joins two strips
        {tCollisionMesh::kList, {0, 0, 1, 2, 3, 2}, {-1, -1}},
    };
    for (const Case& c : cases) {
        tCollisionMesh mesh(kFaces);
        mesh.SetPrimitive(c.type, int32_t(c.indices.size()));
        for (int i : c.indices)
            mesh.AddVertex(p[size_t(i)].data());
        mesh.End();
        EXPECT_EQ(mesh.slotMap, c.slots) << "type " << c.type;
        // Holds for the last case too, where both slots are -1.
        EXPECT_EQ(mesh.GetTriangleCount(), mesh.GetTrianglesMade());
    }
}

// Taken in stream order, the windows of a strip turn alternately. Here 0, 1, 2 gives a cross
// product with z = -1 and 1, 2, 3 one with z = +1, so alternate triangles need two corners
// swapped.
TEST_F(ModelCollision, StripTrianglesKeepTheFirstOnesWinding)
{
    // A flat strip in z = 5: every triangle faces the same way.
    const std::vector<tPoint> p = {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}, {1, 1, 5}, {2, 0, 5}, {2, 1, 5}};
    tCollisionMesh mesh(kFaces);
    mesh.SetPrimitive(tCollisionMesh::kStrip, 6);
    for (const tPoint& q : p)
        mesh.AddVertex(q.data());
    // AddVertex makes the triangles as the indices arrive, so they can be read here before End.
    ASSERT_EQ(mesh.GetTriangleCount(), 4);
    for (const auto& t : mesh.triangles) {
        EXPECT_FLOAT_EQ(t.normal.z, mesh.triangles[0].normal.z);
        EXPECT_FLOAT_EQ(std::fabs(t.normal.z), 1.0f);
        // The plane is stored as d = normal . point, and with z = 5 on the whole strip that is
        // five times the normal's z.
        EXPECT_FLOAT_EQ(t.d, 5.0f * t.normal.z);
    }
}

// 40002 strip points give 40000 triangles, more than a signed 16-bit number can count.
TEST_F(ModelCollision, AMeshOfMoreThan32768TrianglesIsHeldWhole)
{
    // The mesh keeps pointers to the points and does not copy them, so p is filled completely
    // before the first AddVertex. Growing it later would move the points away from under the
    // triangles.
    std::vector<tPoint> p;
    for (int i = 0; i < 40002; ++i)
        p.push_back({float(i / 2), float(i % 2), 0.0f});
    tCollisionMesh mesh(kFacesAndEdges);
    mesh.SetPrimitive(tCollisionMesh::kStrip, int32_t(p.size()));
    for (const tPoint& q : p)
        mesh.AddVertex(q.data());
    mesh.End();
    EXPECT_EQ(mesh.GetTriangleCount(), 40000);
    EXPECT_EQ(mesh.GetSlotCount(), 40000);
    // The last triangle's third corner is the last point added, compared by address.
    EXPECT_EQ(mesh.triangles.back().vertices[2], p.back().data());
}

// An edge is listed if one triangle has it, or if its two triangles meet at a sharp enough angle.
// Edges are matched over the meshes of the level, so the counts of one mesh depend on its
// neighbours.
TEST_F(ModelCollision, EdgeListsHoldCreasesAndOpenEdgesOnce)
{
    const tShape cube = Cube(100.0f);
    // Two triangles sharing the edge (0,0,0)-(0,10,0), folded by an angle.
    auto fold = [](float degrees) {
        // The fourth point swings about the y axis: 0 degrees gives (-10, 0, 0), in the plane of
        // the first triangle, and 90 degrees gives (0, 0, -10). The second triangle runs along the
        // shared edge the other way, 1 to 0, so both normals agree when flat.
        const float r = degrees * 3.14159265f / 180.0f;
        tShape s;
        s.points = {{0, 0, 0}, {0, 10, 0}, {10, 0, 0}, {-10 * std::cos(r), 0, -10 * std::sin(r)}};
        s.list = {0, 1, 2, 1, 0, 3};
        return s;
    };
    const tShape flat = fold(0.0f), gentle = fold(5.0f), steep = fold(90.0f);
    tShape single;
    single.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    single.list = {0, 1, 2};
    tShape turned = single;
    turned.list = {0, 2, 1};
    struct Case {
        const char* name;
        std::vector<const tShape*> shapes;
        std::vector<int32_t> edges;  // per mesh
    };
    // The fold has four outer edges, and the shared one makes a fifth at 90 degrees. The turned
    // triangle has the opposite normal, so its three edges count as creases and go to the first
    // mesh. The same face twice has equal normals, so its edges count as flat and neither mesh
    // gets one.
    const Case cases[] = {
        {"cube: 12 creases, no diagonals", {&cube}, {12}},
        {"one triangle: 3 open edges", {&single}, {3}},
        {"flat pair: 4 open edges", {&flat}, {4}},
        {"5 degrees: still no crease", {&gentle}, {4}},
        {"90 degrees: a crease", {&steep}, {5}},
        {"a crease across meshes is the first mesh's", {&single, &turned}, {3, 0}},
        {"the same face twice: no edge", {&single, &single}, {0, 0}},
    };
    for (const Case& c : cases) {
        tTestModel* m = Make(kFacesAndEdges, c.shapes);
        ASSERT_NE(m, nullptr) << c.name;
        for (size_t i = 0; i < c.edges.size(); ++i)
            EXPECT_EQ(Mesh(m, int32_t(i))->GetEdgeCount(), c.edges[i]) << c.name << " mesh " << i;
        // The slot map serves the build and is empty once the model is finished.
        EXPECT_TRUE(Mesh(m)->slotMap.empty());
    }
    tTestModel* faces = Make(kFaces, {&cube});
    EXPECT_EQ(Mesh(faces)->GetEdgeCount(), 0);
    EXPECT_FALSE(Mesh(faces)->HasEdgeList());
}

// For a miss, kind, distance, point and normal are not compared. Kind 0 is a face and 1 an edge;
// point is the sphere's centre at contact, not the spot touched.
struct tSweepCase {
    const char* name;
    uint32_t flags;
    pvector start, end;
    bool hits;
    uint8_t kind;
    float distance, tolerance;
    pvector point, normal;
};

// Face: 300 - 100 - 2.055 = 197.945. Crease: z = 101.0275 runs half a radius above the edge, so
// the centre stops sqrt(2.055^2 - 1.0275^2) = 1.780 before it, at x = -101.780 after 198.220. The
// normal is that offset over the radius, (-0.866, 0, 0.5). A start already within the radius gives
// distance 0 and a point set back to one radius from the face.
const tSweepCase kCubeSweeps[] = {
    {"face", kFacesAndEdges, {-300, 0, 0}, {300, 0, 0}, true, 0, 197.945f, 1e-3f, {-102.055f, 0, 0}, {-1, 0, 0}},
    {"crease", kFacesAndEdges, {-300, 0, 101.0275f}, {300, 0, 101.0275f}, true, 1, 198.220f, 0.01f,
     {-101.78f, 0, 101.0275f}, {-0.866f, 0, 0.5f}},
    {"centre line", kFaces, {-300, 0, 0}, {300, 0, 0}, true, 0, 200.0f, 1e-3f, {-100, 0, 0}, {-1, 0, 0}},
    {"centre line misses above", kFaces, {-300, 0, 101.0275f}, {300, 0, 101.0275f}, false, 0, 0, 0, {}, {}},
    {"from above", kFacesAndEdges, {10, 20, 400}, {10, 20, 0}, true, 0, 297.945f, 1e-3f, {10, 20, 102.055f},
     {0, 0, 1}},
    {"starting within a radius of the face", kFacesAndEdges, {-101, 0, 0}, {-50, 0, 0}, true, 0, 0.0f, 1e-4f,
     {-100 - kBall, 0, 0}, {-1, 0, 0}},
    {"too short to reach", kFacesAndEdges, {-300, 0, 0}, {-200, 0, 0}, false, 0, 0, 0, {}, {}},
    {"outside the bounds", kFacesAndEdges, {-300, 300, 0}, {300, 300, 0}, false, 0, 0, 0, {}, {}},
};

TEST_F(ModelCollision, ASphereSweptAtTheCubeStopsAtItsFacesAndCreases)
{
    const tShape cube = Cube(100.0f);
    tTestModel* models[] = {Make(kFaces, {&cube}), Make(kFacesAndEdges, {&cube})};
    // Model and path move together, so the distance and normal stay as in the table and just
    // point.x takes the shift.
    for (float shift : {0.0f, 1000.0f})
        for (const tSweepCase& c : kCubeSweeps) {
            tTestModel* m = models[c.flags == kFacesAndEdges ? 1 : 0];
            ASSERT_NE(m, nullptr);
            PXMatrix_Translation(m->GetNodeMatrix(0), shift, 0, 0);
            const pvector move(shift, 0, 0);
            for (bool everyFeature : {false, true}) {
                tHit hit;
                // A sweep betters the hit it is given and adds to its counter, so without Reset
                // the answer of the previous sweep would leak in.
                hit.Reset();
                const bool hits = everyFeature ? PXModel_SweepSphereAll(m, c.start + move, c.end + move, &hit, kBall)
                                               : m->SweepSphere(c.start + move, c.end + move, &hit, kBall);
                const std::string what = std::string(c.name) + (shift ? " moved" : "") + (everyFeature ? " (all)" : "");
                ASSERT_EQ(hits, c.hits) << what;
                // The counter grows by the model's features, 12 triangles plus 12 creases, even on
                // a miss or outside the bounds.
                EXPECT_EQ(hit.counter, c.flags == kFacesAndEdges ? 24 : 12) << what;
                if (!hits) {
                    EXPECT_EQ(hit.distance, kPXModel_NoHit) << what;
                    EXPECT_EQ(hit.feature, -1) << what;
                    continue;
                }
                EXPECT_EQ(hit.kind, c.kind) << what;
                EXPECT_EQ(hit.model, m) << what;
                EXPECT_NEAR(hit.distance, c.distance, c.tolerance) << what;
                EXPECT_NEAR(hit.point.x, c.point.x + shift, 2 * c.tolerance) << what;
                EXPECT_NEAR(hit.point.y, c.point.y, 2 * c.tolerance) << what;
                EXPECT_NEAR(hit.point.z, c.point.z, 2 * c.tolerance) << what;
                EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-3f) << what;
                EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-3f) << what;
                EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-3f) << what;
                if (c.kind == 0) {
                    ASSERT_NE(hit.triangle, nullptr);
                    // The triangle's stored normal points along the sweep for this cube, while the
                    // hit's normal points back at the sphere.
                    EXPECT_NEAR(hit.triangle->normal.Dot(hit.normal), -1.0f, 1e-5f) << what;
                    // Triangles are numbered before edges: 0 to 11, then 12 to 23.
                    EXPECT_LT(hit.feature, 12) << what;
                } else {
                    EXPECT_GE(hit.feature, 12) << what;
                }
            }
        }
}

TEST_F(ModelCollision, LeavingOutTheHitFaceGivesTheNextContact)
{
    const tShape cube = Cube(100.0f);
    tTestModel* m = Make(kFacesAndEdges, {&cube});
    ASSERT_NE(m, nullptr);
    // (-100, 0, 0) lies on the diagonal of the -x face: both its triangles
    // touch there. Off the diagonal only one does, and the path meets
    // nothing else.
    struct Case {
        pvector start, end;
        bool next;
        uint8_t kind;
    };
    // The second case also shows that the +x face, reached from inside the cube, gives no contact.
    const Case cases[] = {
        {{-300, 0, 0}, {300, 0, 0}, true, 0},
        {{-300, 50, -20}, {300, 50, -20}, false, 0},
        {{-300, 0, 101.0275f}, {300, 0, 101.0275f}, true, 1},  // edges are never left out
    };
    for (const Case& c : cases) {
        tHit first;
        first.Reset();
        ASSERT_TRUE(m->SweepSphere(c.start, c.end, &first, kBall));
        tHit again;
        again.Reset();
        // Feature is an input here: the sweep skips the face with this number.
        again.feature = first.feature;
        ASSERT_EQ(m->SweepSphere(c.start, c.end, &again, kBall), c.next);
        if (!c.next)
            continue;
        EXPECT_EQ(again.kind, c.kind);
        EXPECT_EQ(again.feature != first.feature, c.kind == 0);
        EXPECT_NEAR(again.distance, first.distance, 1e-3f);
    }
}

// Numbers go on from the hit's counter, so one hit carried through several models names a feature
// uniquely. After a's 24 features, b's triangles are 24 to 35 and its edges 36 to 47.
TEST_F(ModelCollision, FeaturesAreNumberedAcrossTheModelsOfASeries)
{
    const tShape cube = Cube(100.0f);
    tTestModel* a = Make(kFacesAndEdges, {&cube});
    tTestModel* b = Make(kFacesAndEdges, {&cube});
    tTestModel* none = Make(0, {&cube});
    ASSERT_TRUE(a && b && none);
    EXPECT_EQ(none->GetLOD(0)->meshes[0]->collision, nullptr);
    tHit hit;
    hit.Reset();
    // a is passed by (bounds), b is hit; a model without 0x100 counts nothing.
    EXPECT_FALSE(a->SweepSphere({-300, 500, 0}, {300, 500, 0}, &hit, kBall));
    EXPECT_FALSE(none->SweepSphere({-300, 0, 0}, {300, 0, 0}, &hit, kBall));
    EXPECT_EQ(hit.counter, 24);
    ASSERT_TRUE(b->SweepSphere({-300, 0, 0}, {300, 0, 0}, &hit, kBall));
    EXPECT_EQ(hit.counter, 48);
    EXPECT_GE(hit.feature, 24);
    EXPECT_LT(hit.feature, 36);
    // A farther contact than the best so far is not taken.
    const float best = hit.distance;
    // From -400 the contact with a lies at 297.945, beyond the 197.945 already held, so the sweep
    // returns false and keeps the old distance.
    EXPECT_FALSE(a->SweepSphere({-400, 0, 0}, {300, 0, 0}, &hit, kBall));
    EXPECT_EQ(hit.distance, best);
}

TEST_F(ModelCollision, ASweepShorterThanEpsilonTouchesNothing)
{
    // A 2 cm cube, so that steps far below a micrometre are still steps; the
    // sphere starts overlapping its -x face.
    const tShape cube = Cube(1.0f);
    tTestModel* m = Make(kFacesAndEdges, {&cube}, 1.0f);
    ASSERT_NE(m, nullptr);
    // The face is at x = -1 and the sphere reaches from -1.7 to -0.7. Near 1.2 a float still
    // resolves steps of about 1e-7; near 300 a step of 5e-7 would round away.
    const pvector start(-1.2f, 0, 0);
    const float r = 0.5f;
    // The square of 1e-30 underflows to zero in a float, so a direction made by dividing by the
    // length would not be finite.
    for (const pvector& step : {pvector(0, 0, 0), pvector(5e-7f, 0, 0), pvector(5e-6f, 0, 0), pvector(0, 0, 1e-30f)}) {
        for (bool everyFeature : {false, true}) {
            tHit hit;
            hit.Reset();
            EXPECT_FALSE(everyFeature ? PXModel_SweepSphereAll(m, start, start + step, &hit, r)
                                      : m->SweepSphere(start, start + step, &hit, r))
                << step.x << "," << step.z;
            EXPECT_EQ(hit.distance, kPXModel_NoHit);
            EXPECT_EQ(hit.feature, -1);
        }
    }
    tHit hit;
    hit.Reset();
    // 2e-5 is long enough and 5e-6 is not, so the limit lies between them.
    EXPECT_TRUE(m->SweepSphere(start, start + pvector(2e-5f, 0, 0), &hit, r));
    EXPECT_EQ(hit.distance, 0.0f);
}

TEST_F(ModelCollision, TheTreesGiveTheAnswersOfEveryFeatureInTurn)
{
    // Two shapes make two meshes, so the comparison also covers feature numbers that run across
    // meshes.
    const tShape lumpy = Lumpy(16, 50.0f), cube = Cube(30.0f);
    for (uint32_t flags : {kFaces, kFacesAndEdges}) {
        tTestModel* m = Make(flags, {&lumpy, &cube}, 60.0f);
        ASSERT_NE(m, nullptr);
        PXMatrix_RotationTranslation(m->GetNodeMatrix(0), 300, 700, 100, 5.0f, -3.0f, 2.0f);
        int hits = 0, edges = 0;
        for (const auto& [a, b] : Segments(3000, 90.0f, 7)) {
            tHit tree, all;
            tree.Reset();
            all.Reset();
            const bool x = m->SweepSphere(a, b, &tree, kBall), y = PXModel_SweepSphereAll(m, a, b, &all, kBall);
            ASSERT_EQ(x, y);
            ASSERT_EQ(tree.counter, all.counter);
            if (!x)
                continue;
            ++hits;
            edges += tree.kind;
            // Results are compared exactly: a tree may skip features that cannot be hit, but must
            // pick the same one among equals and compute its contact the same way.
            ASSERT_EQ(tree.feature, all.feature);
            ASSERT_EQ(tree.distance, all.distance);
            ASSERT_EQ(tree.point.x, all.point.x);
            ASSERT_EQ(tree.normal.z, all.normal.z);
        }
        // Guards against paths that mostly miss, which would leave little compared.
        EXPECT_GT(hits, 200);
        EXPECT_EQ(edges > 0, flags == kFacesAndEdges);
    }
}

TEST_F(ModelCollision, TwoThreadsSweepOneModelAtOnce)
{
    const tShape lumpy = Lumpy(12, 50.0f);
    tTestModel* m = Make(kFacesAndEdges, {&lumpy}, 60.0f);
    ASSERT_NE(m, nullptr);
    // The expected distances come from one thread first, before the two sweeps run together.
    const auto segments = Segments(400, 90.0f, 11);
    std::vector<float> expected;
    for (const auto& [a, b] : segments) {
        tHit hit;
        hit.Reset();
        m->SweepSphere(a, b, &hit, kBall);
        expected.push_back(hit.distance);
    }
    // One counter per thread, so the threads share no written memory; the model is read by both.
    std::vector<int> wrong(2, 0);
    auto run = [&](int which) {
        for (int pass = 0; pass < 5; ++pass)
            for (size_t i = 0; i < segments.size(); ++i) {
                // One thread runs forwards and the other backwards, so they are mostly on
                // different paths at one moment.
                const size_t k = which ? segments.size() - 1 - i : i;
                tHit hit;
                hit.Reset();
                m->SweepSphere(segments[k].first, segments[k].second, &hit, kBall);
                wrong[size_t(which)] += hit.distance != expected[k];
            }
    };
    std::thread other(run, 1);
    run(0);
    // The second counter may be read only after the join.
    other.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

}  // namespace
