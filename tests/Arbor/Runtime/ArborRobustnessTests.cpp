// Hostile and oversized tree files, the forest's release order, leaf colours
// across levels of detail, twisted texture coordinates, the leaf billboard
// table and the runtime's memory layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Arbor/Include/ArborMemory.h"
#include "Arbor/Include/ArborRT.h"
#include "Arbor/SourceCode/ArbRandom.h"
#include "Arbor/SourceCode/TreeEngine.h"
#include "ArborTestTrees.h"
#include "VRMem.h"

using namespace arbor;
using namespace arbortest;

TEST(ArborLifetime, ForestReleaseOrderLeavesLeafGeometryIntact)
{
    // The forest copies branches and fronds, releases them, then drops the
    // tree description; the leaf output must survive all of it.
    auto release = [](CArborRT& tree) {
        tree.DeleteBranchGeometry();
        tree.DeleteFrondGeometry();
        tree.DeleteTransientData();
    };
    for (int frondWind : {0, 1, 2}) {
        SCOPED_TRACE(frondWind);
        std::string palm = TreeFile("palm");
        CArborRT tree;
        tree.SetFrondWindMethod(frondWind);
        ASSERT_TRUE(tree.LoadTree(palm.data(), palm.size()));
        ASSERT_TRUE(tree.Compute(nullptr, 1, true)) << CArborRT::GetCurrentError();
        release(tree);
        CArborRT::SGeometry g;
        tree.GetGeometry(g, CArborRT::kFronds);
        EXPECT_STREQ(CArborRT::GetCurrentError(), "no frond geometry exists, possible prior call to DeleteFrondGeometry");
    }
    // Mesh leaves: the cluster meshes keep their own indices once the leaf
    // meshes of the description are gone.
    std::string bytes = Build(TreeSource("sapling") + "\n" + kTriangleMeshSource, "mesh_release");
    CArborRT tree;
    tree.SetLeafWindMethod(0);
    ASSERT_TRUE(tree.LoadTree(bytes.data(), bytes.size()));
    ASSERT_TRUE(tree.Compute(nullptr, 1, true)) << CArborRT::GetCurrentError();
    release(tree);
    const float position[3] = {100, 0, 10}, direction[3] = {-1, 0, 0};
    CArborRT::SetCamera(position, direction);
    CArborRT::SGeometry g;
    tree.GetLeafGeometryForCamera(g);
    ASSERT_GT(g.leafLodCount, 0);
    const CArborRT::SGeometry::SLeaf& L = g.leaves[0];
    ASSERT_GT(L.leafCount, 0);
    const CArborRT::SClusterMesh* m = L.cards[L.cardIndices[0]].mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->indexCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->indices[i], i);
}

TEST(ArborLimits, OversizedTreesAreRefusedBeforeTheyGrow)
{
    const std::string sapling = TreeSource("sapling");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edits;
        const char* error;
    };
    const Case cases[] = {
        {"children of one branch", {{"6012 14", "6012 100000000"}},
         "CArborRT::Compute - failed [a branch asks for too many children]"},
        {"children of the whole tree", {{"6012 14", "6012 3000"}, {"6012 80", "6012 3000"}},
         "CArborRT::Compute - failed [the tree grows too many branches or leaves]"},
        {"ring vertices", {{"6012 14", "6012 400"}, {"6008 4", "6008 256"}, {"6009 3", "6009 256"}},
         "CArborRT::Compute - failed [the tree grows too many vertices]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = sapling;
        for (const auto& [from, to] : c.edits) text = Replace(text, from, to);
        std::string bytes = Build(text, "oversized");
        ASSERT_FALSE(bytes.empty());
        // Refused before growing: a tree computed in full would take far
        // longer than the suite's time limit.
        Computed t(bytes);
        EXPECT_FALSE(t.ok);
        EXPECT_STREQ(CArborRT::GetCurrentError(), c.error);
    }
}

TEST(ArborLimits, LargestSeedComputes)
{
    // The wind matrix selectors count up from the seed.
    std::string bytes = TreeFile("sapling");
    CArborRT tree;
    tree.SetBranchWindMethod(0);
    ASSERT_TRUE(tree.LoadTree(bytes.data(), bytes.size()));
    ASSERT_TRUE(tree.Compute(nullptr, 2147483647, true)) << CArborRT::GetCurrentError();
    CArborRT::SGeometry g;
    tree.GetGeometry(g, CArborRT::kBranches);
    ASSERT_GT(g.branches.vertexCount, 0);
    ASSERT_NE(g.branches.windMatrices1, nullptr);
    for (int v = 0; v < g.branches.vertexCount; ++v) ASSERT_LT(g.branches.windMatrices1[v], 4);
}

TEST(ArborLimits, LeafCardIndicesFitTheirByte)
{
    // A card index is one byte: rocking group + texture entry x 3 groups, so
    // 42 leaf textures fit and 43 do not.
    std::string sapling = TreeSource("sapling");
    size_t from = sapling.find("\n1007\n"), to = sapling.find("\n1008\n", from);
    ASSERT_NE(to, std::string::npos);
    const std::string record = sapling.substr(from + 1, to + 5 - from);
    for (int textures : {42, 43}) {
        SCOPED_TRACE(textures);
        std::string text = Replace(sapling, "1006 1 ", "1006 " + std::to_string(textures) + " ");
        std::string more;
        for (int i = 1; i < textures; ++i) more += record;
        text.insert(text.find("\n1008\n") + 6, more);
        std::string bytes = Build(text, "textures");
        ASSERT_FALSE(bytes.empty());
        Computed t(bytes);
        if (textures == 43) {
            EXPECT_FALSE(t.ok);
            EXPECT_EQ(LastReaderMessage(), "malformed general leaf information []");
            continue;
        }
        ASSERT_TRUE(t.ok) << CArborRT::GetCurrentError();
        for (int l = 0; l < t.g.leafLodCount; ++l) {
            const CArborRT::SGeometry::SLeaf& L = t.g.leaves[l];
            for (int j = 0; j < L.leafCount; ++j) ASSERT_EQ(L.cardIndices[j] / 3, L.mapIndices[j]);
        }
    }
}

TEST(ArborLeafLods, MergedLeavesKeepTheirBrightness)
{
    // Two grey leaves of brightness 128 whose colours already carry it.
    CArbRandom().reseed(1200);
    LeafList level;
    for (float x : {0.0f, 2.0f}) {
        CBillboardLeaf leaf({x, 0, 0}, 128, 0, 0, 0, 0, 0);
        for (int c = 0; c < 4; ++c) leaf.SetColor({1, 1, 1}, c, true);
        level.push_back(leaf);
    }
    SArbLeafInfo info;
    LeafList merged;
    ReduceLeaves(level, merged, 100, 0.0f, info, 1);
    ASSERT_EQ(merged.size(), 1u);  // the second leaf has no partner after it
    for (int c = 0; c < 4; ++c) EXPECT_EQ(merged[0].PackedColor(c), level[0].PackedColor(c));

    // Across the broadleaf's levels the mean leaf colour holds.
    Computed t(TreeFile("broadleaf"));
    ASSERT_TRUE(t.ok);
    std::vector<double> mean;
    for (int l = 0; l < t.g.leafLodCount; ++l) {
        const CArborRT::SGeometry::SLeaf& L = t.g.leaves[l];
        double sum = 0;
        for (int k = 0; k < 4 * L.leafCount; ++k)
            for (int shift : {0, 8, 16}) sum += (L.colors[k] >> shift) & 0xFF;
        mean.push_back(sum / (12.0 * L.leafCount));
    }
    ASSERT_EQ(mean.size(), 4u);
    for (double m : mean) EXPECT_NEAR(m, mean[0], 0.15 * mean[0]);
}

TEST(ArborLeafLods, GridPairingMatchesThePlainScan)
{
    // Random leaf sets from packed to scattered, on a lattice too so that
    // equal distances have to fall to the earlier leaf (the scattered ones
    // long enough to be paired through the cells).
    struct Case {
        const char* name;
        size_t count;
        float extent;
        float limit;
        bool lattice;
    } cases[] = {
        {"dense", 3000, 50, 100, false},        {"packed lattice", 2000, 6, 3, true},
        {"medium", 4000, 400, 40, false},       {"scattered", 4000, 1e5f, 6000, false},
        {"sparse lattice", 3000, 25, 2, true}, {"far apart", 500, 1e9f, 1, false},
        {"lattice clusters", 4000, 1e5f, 3, true},
    };
    CArbRandom r;
    r.reseed(4242);
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(round));
            LeafList leaves;
            for (size_t i = 0; i < c.count; ++i) {
                Vec3 p = {r.uniform(0, c.extent), r.uniform(0, c.extent), r.uniform(0, c.extent)};
                if (c.lattice) p = {std::floor(p.x), std::floor(p.y), std::floor(p.z)};
                if (c.lattice && c.extent > 1000 && i % 20) {  // 20 leaves a cluster, on a 4-wide lattice
                    p = leaves[i - i % 20].position;
                    p = {p.x + std::floor(r.uniform(0, 4)), p.y + std::floor(r.uniform(0, 4)), p.z + std::floor(r.uniform(0, 4))};
                }
                leaves.push_back(CBillboardLeaf(p, 255, 0, 0, 0, 0, 0));
            }
            auto expected = PairLeavesByScan(leaves, c.limit);
            auto got = PairLeaves(leaves, c.limit);
            if (std::string(c.name) != "far apart") {
                EXPECT_GT(expected.size(), c.count / 40);
            }
            ASSERT_EQ(got.size(), expected.size());
            for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], expected[k]) << "pair " << k;
        }
    }
    // Positions off the number line and odd limits pair as the scan does.
    LeafList odd;
    for (float x : {0.0f, 1.0f, INFINITY, INFINITY, NAN, 2.0f}) odd.push_back(CBillboardLeaf({x, 0, 0}, 255, 0, 0, 0, 0, 0));
    for (float limit : {10.0f, 0.0f, -1.0f, INFINITY, NAN})
        EXPECT_EQ(PairLeaves(odd, limit), PairLeavesByScan(odd, limit)) << limit;
}

TEST(ArborBranches, FlippedTwistReachesTheTextureCoordinates)
{
    // The layer twist turns u along a branch; branches whose twist sign is
    // flipped turn it the other way unless the sign is fixed.
    std::string twist = "15000\n";
    for (int level = 0; level < 3; ++level) twist += "15002 false\n15003 0.5\n";
    twist += "15001\n";
    auto build = [&](bool fixedSign) {
        std::string sign = "26000\n";
        for (int level = 0; level < 3; ++level) sign += std::string("26002\n26023 ") + (fixedSign ? "true" : "false") + "\n26003\n";
        sign += "26001\n";
        return Build(TreeSource("sapling") + "\n" + twist + sign, fixedSign ? "twist_fixed" : "twist_free");
    };
    Computed fixed(build(true)), free(build(false));
    ASSERT_TRUE(fixed.ok && free.ok) << CArborRT::GetCurrentError();
    const CArborRT::SStripSet &a = fixed.g.branches, &b = free.g.branches;
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    int same = 0, turned = 0;
    for (int v = 0; v < a.vertexCount; ++v) {
        ASSERT_EQ(std::memcmp(a.positions + 3 * v, b.positions + 3 * v, 12), 0);
        ASSERT_FLOAT_EQ(a.texCoords[0][2 * v + 1], b.texCoords[0][2 * v + 1]);
        float du = b.texCoords[0][2 * v] - a.texCoords[0][2 * v];
        if (du == 0.0f) {
            ++same;
        } else {
            EXPECT_LT(du, 0.0f);  // -2 x twist x t
            ++turned;
        }
    }
    EXPECT_GT(turned, 0);
    EXPECT_GT(same, 0);
}

TEST(ArborLeaves, BillboardTableCopiesTheFullDetailCards)
{
    Computed t(TreeFile("broadleaf"));
    ASSERT_TRUE(t.ok);
    int count = -1;
    const float* table = t.tree.GetLeafBillboardTable(count);
    ASSERT_NE(table, nullptr);
    const int groups = 3, textures = 2;
    ASSERT_EQ(count, textures * groups * 32);
    const CArborRT::SGeometry::SLeaf& L = t.g.leaves[0];
    for (int card = 0; card < 2 * textures * groups; ++card)
        for (int f = 0; f < 16; ++f) {
            if (f % 4 == 3) continue;  // the fourth float of a corner is not written
            ASSERT_EQ(table[16 * card + f], L.cards[card].corners[f]) << card << " " << f;
        }
    // A tree without leaf output has no table.
    CArborRT empty;
    int untouched = 7;
    EXPECT_EQ(empty.GetLeafBillboardTable(untouched), nullptr);
    EXPECT_EQ(untouched, 7);
}

TEST(ArborMemory, ArraysLiveInEngineHeapBlocksBehindTheirCount)
{
    float* a = TreeNewArray<float>(7, "test, a");
    const uint8_t* block = reinterpret_cast<const uint8_t*>(a) - 4;
    uint32_t n;
    std::memcpy(&n, block, 4);
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(VRMem_GetHeap()->IsBlock(block));
    char* empty = TreeNewArray<char>(0, "test, empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(TreeArrayCount(empty), 0u);
    TreeDeleteArray(a, "test, a");
    TreeDeleteArray(empty, "test, empty");
    EXPECT_EQ(a, nullptr);
    TreeDeleteArray(a, "test, a");  // a second release does nothing
}
TEST(ArborMemory, ComputeRunsOnTheTreeHeapAndReportsItsExhaustion)
{
    // Every allocation point of Compute fails in turn: each failure is the
    // out-of-memory error of Compute, until the heap holds out.
    std::string bytes = TreeFile("sapling");
    int failures = 0;
    for (int k = 1;; ++k) {
        CArborRT tree;
        ASSERT_TRUE(tree.LoadTree(bytes.data(), bytes.size()));
        TreeHeapFailAfter(k);
        bool ok = tree.Compute(nullptr, 1, true);
        TreeHeapFailAfter(0);
        if (ok) break;
        ASSERT_STREQ(CArborRT::GetCurrentError(), "CArborRT::Compute - failed [std::bad_alloc]") << k;
        ++failures;
        if (k > 400) k += k / 8;  // sample the long tail
    }
    EXPECT_GT(failures, 100);
}
