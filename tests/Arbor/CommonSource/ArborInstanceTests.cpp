// Tree instance records over demo trees: the stored angle and its trig, the
// levels of detail taken from the tree, the world matrix against the D3DX
// product and the world-space leaf card centres.

#include "ArbForestFixture.h"

#include "Arbor/CommonSource/ArborInstance.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "Arbor/Runtime/ArborTestTrees.h"

#include <cmath>
#include <cstring>

namespace {

// Drives single instance records through their setters and compares the results with values worked
// out independently: the tree's own level-of-detail answer, matrices built with D3DX, and leaf
// centres rotated by hand. The fixture only adds a file system for the demo trees, opened after
// the base set-up and deleted before the base tear-down. An instance needs its tree before levels
// or box heights mean anything, UpdateTransform after a change of scale, position or angle, and
// ReleaseLeafPositions to drop the computed centres.
class ArbInstances : public arbtest::ForestLayerTest {
protected:
    void SetUp() override
    {
        arbtest::ForestLayerTest::SetUp();
        trees = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data/Arbor").c_str());
    }
    void TearDown() override
    {
        delete trees;
        arbtest::ForestLayerTest::TearDown();
    }
    tPCNativeFileSystem* trees = nullptr;
};

TEST(ArbInstanceRecord, RotationKeepsItsTrigAndFreshRecordsAreReset)
{
    CArborInstance a;
    EXPECT_EQ(a.GetLod(), 1.0f);
    EXPECT_FALSE(a.IsCulled());
    EXPECT_EQ(a.GetScale(), 1.0f);
    for (CArborInstance* copy : a.m_apViewCopies)
        EXPECT_EQ(copy, nullptr);
    a.SetRotation(-3.14159265f / 2);
    // A negative angle is brought up by a full turn: -1.571 + 6.283 = 4.712. The four stored
    // values match sin, cos, -sin, cos of that angle, here -1, 0, 1, 0.
    EXPECT_NEAR(a.GetRotation(), 3 * 3.14159265f / 2, 1e-5f);
    const float want[4] = {-1, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a.GetRotationTrig()[i], want[i], 1e-6f) << i;
    a.SetRotation(7.0f);
    // An angle above a full turn is kept as given; 7.0 is not reduced to 0.717.
    EXPECT_EQ(a.GetRotation(), 7.0f);
    EXPECT_EQ(a.GetRotationTrig()[0], std::sin(7.0f));
    a.SetWindMatrixOffset(0.37f);
    // The offset is kept as whole tenths: 0.37 x 10 = 3.7, cut to 3.
    EXPECT_EQ(a.GetWindMatrixOffset(), 3.0f);
}

TEST_F(ArbInstances, LevelsOfDetailComeFromTheTree)
{
    CArborWrapper tree;
    ASSERT_EQ(tree.LoadTree("Trees\\broadleaf.atr", 4, 1, -1.0f, -1.0f), "");
    CArborInstance a;
    a.SetTree(&tree);
    a.SetLod(1.0f);
    // Taken at full detail, so that the drop to 0 below can be shown to leave them alone.
    const int branch = a.GetBranchLevel(), leaf0 = a.GetLeafLevel(0);
    const float branchAlpha = a.GetBranchAlpha();

    // 0: billboard only; every level and alpha kept.
    a.SetLod(0.0f);
    EXPECT_TRUE(a.GetBillboardActive());
    EXPECT_EQ(a.GetBillboardFade(), 1.0f);
    EXPECT_EQ(a.GetBranchLevel(), branch);
    EXPECT_EQ(a.GetLeafLevel(0), leaf0);
    EXPECT_EQ(a.GetBranchAlpha(), branchAlpha);
    EXPECT_EQ(a.GetLod(), 0.0f);

    // 0.5: the tree's values; a leaf slot at -1 keeps its alpha.
    CArborInstance b;
    b.SetTree(&tree);
    CArborRT::SLodInfo info;
    tree.GetLodInfo(info, 0.5f);
    ASSERT_EQ(info.leafLevel2, -1) << "the demo tree's second leaf slot is off halfway";
    // A fresh record's second leaf alpha is 84. The tree's own value has to differ, or keeping the
    // old alpha could not be told from copying the new one.
    ASSERT_NE(info.leafAlpha2, 84.0f);
    b.SetLod(0.5f);
    EXPECT_EQ(b.GetLeafLevel(1), -1);
    EXPECT_EQ(b.GetLeafAlpha(1), 84.0f);
    EXPECT_EQ(b.GetBranchLevel(), info.branchLevel);
    EXPECT_EQ(b.GetBranchAlpha(), info.branchAlpha);
    EXPECT_EQ(b.GetLeafLevel(0), info.leafLevel1);
    EXPECT_EQ(b.GetBillboardFade(), info.billboardFade);
    EXPECT_EQ(b.GetBillboardActive(), info.billboardFade > 0.0f);
}

TEST_F(ArbInstances, PositionTransformAndLeafCentres)
{
    CArborWrapper tree;
    ASSERT_EQ(tree.LoadTree("Trees\\sapling.atr", 4, 1, -1.0f, -1.0f), "");
    float box[6];
    tree.GetBoundingBox(box);
    const float p[3] = {100.0f, -250.0f, 30.0f};

    // Before the tree: the box height stays; after it, the scaled box's middle.
    CArborInstance a;
    a.SetScale(2.0f);
    a.SetPosition(p);
    EXPECT_EQ(a.GetBoxCentreHeight(), 0.0f);
    a.SetTree(&tree);
    a.SetPosition(p);
    // With a box from z 0 to 10 this is 10 x (2 x 0.5) + 30 = 40, the same as the middle, 5,
    // scaled by 2 and raised by 30. The check is exact, so the grouping of the factors matters for
    // rounding.
    EXPECT_EQ(a.GetBoxCentreHeight(), (box[2] + box[5]) * (2.0f * 0.5f) + 30.0f);

    // Angle 0: S x T exactly; otherwise the D3DX product S x R x T.
    a.UpdateTransform();
    D3DXMATRIX s, r, t, st, srt;
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixTranslation(&t, p[0], p[1], p[2]);
    D3DXMatrixMultiply(&st, &s, &t);
    // A byte comparison is stricter than comparing floats: 0 and -0 count as different.
    EXPECT_EQ(std::memcmp(&a.GetWorldMatrix(), &st, 64), 0);
    a.SetRotation(1.2f);
    a.UpdateTransform();
    D3DXMatrixRotationZ(&r, 1.2f);
    D3DXMatrixMultiply(&srt, &s, &r);
    D3DXMatrixMultiply(&srt, &srt, &t);
    EXPECT_EQ(std::memcmp(&a.GetWorldMatrix(), &srt, 64), 0);

    // Card leaves: position + Rz(scale x centre), w 0, at every level.
    a.ComputeLeafPositions(&tree, false);
    CArborRT::SGeometry g;
    tree.GetGeometry(g, CArborRT::kLeaves);
    ASSERT_GT(g.leafLodCount, 1);
    ASSERT_NE(a.GetLeafCentres(), nullptr);
    const float c = std::cos(1.2f), sn = std::sin(1.2f);
    for (int l = 0; l < g.leafLodCount; ++l) {
        // One array per level, four floats to a leaf, while the tree's own centres are packed in
        // threes.
        const float* out = a.GetLeafCentres()[l];
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < g.leaves[l].leafCount; ++i) {
            const float* centre = g.leaves[l].centers + i * 3;
            // A centre at (1, 0, 5) would give x = 100 + 2 x 0.362 = 100.72, y = -250 + 2 x 0.932
            // = -248.14 and z = 30 + 10 = 40.
            ASSERT_NEAR(out[i * 4], p[0] + 2 * centre[0] * c - 2 * centre[1] * sn, 1e-3f) << l << " " << i;
            ASSERT_NEAR(out[i * 4 + 1], p[1] + 2 * centre[0] * sn + 2 * centre[1] * c, 1e-3f);
            ASSERT_NEAR(out[i * 4 + 2], p[2] + 2 * centre[2], 1e-3f);
            ASSERT_EQ(out[i * 4 + 3], 0.0f);
        }
    }
    // Reuse overwrites in place.
    float* const first = a.GetLeafCentres()[0];
    const float p2[3] = {0.0f, 0.0f, 0.0f};
    a.SetPosition(p2);
    a.ComputeLeafPositions(&tree, true);
    // The same pointer shows that the second call filled the existing array. With the position at
    // the origin, z is just the scaled centre.
    EXPECT_EQ(a.GetLeafCentres()[0], first);
    EXPECT_NEAR(first[2], 2 * g.leaves[0].centers[2], 1e-3f);
    a.ReleaseLeafPositions();
    EXPECT_EQ(a.GetLeafCentres(), nullptr);

    // Mesh leaves are skipped: a sapling whose leaves are all meshes.
    const std::string meshTree = arbortest::Build(arbortest::TreeSource("sapling") + "\n" + arbortest::kTriangleMeshSource, "instmesh");
    ASSERT_FALSE(meshTree.empty());
    Write("Forest\\meshed.atr", meshTree);
    CArborWrapper meshed;
    ASSERT_EQ(meshed.LoadTree("Forest\\meshed.atr", 4, 1, -1.0f, -1.0f), "");
    CArborInstance m;
    m.SetTree(&meshed);
    m.SetPosition(p);
    m.ComputeLeafPositions(&meshed, false);
    ASSERT_NE(m.GetLeafCentres(), nullptr);
    CArborRT::SGeometry mg;
    meshed.GetGeometry(mg, CArborRT::kLeaves);
    ASSERT_GT(mg.leaves[0].leafCount, 0);
    // The array exists but its entries stay zero. The instance stands at (100, -250, 30), so a
    // centre that had been written would not come out as zeros.
    for (int i = 0; i < mg.leaves[0].leafCount * 4; ++i)
        ASSERT_EQ(m.GetLeafCentres()[0][i], 0.0f) << i;
    m.ReleaseLeafPositions();
}

}  // namespace
