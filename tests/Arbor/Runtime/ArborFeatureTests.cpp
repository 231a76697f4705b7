// The tree tool round trip, blade fronds, leaf meshes and cluster files,
// static lighting and shadow coordinates, the billboard fade and the map bank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Arbor/Include/ArborRT.h"
#include "Arbor/SourceCode/IndexedGeometry.h"
#include "Arbor/SourceCode/LightingEngine.h"
#include "Arbor/SourceCode/TreeEngine.h"
#include "Arbor/SourceCode/WindEngine.h"
#include "ArborTestTrees.h"

using namespace arbor;
using namespace arbortest;

TEST(ArborTreeTool, BuildDumpBuildIsByteIdentical)
{
    for (const char* name : {"broadleaf", "conifer", "palm", "shrub", "sapling"}) {
        SCOPED_TRACE(name);
        // treetool's own output, before treeatlas adds the billboards.
        std::string shipped = ReadText(kBin + "/data-src/trees/" + std::string(name) + ".atr");
        ASSERT_FALSE(shipped.empty());
        std::string built = Build(TreeSource(name), std::string("rt_") + name);
        ASSERT_EQ(built, shipped);
        std::string dumpPath = kBin + "/arbor_fixture_rt_" + std::string(name) + ".txt";
        ASSERT_EQ(std::system((kTool + " dump " + kBin + "/arbor_fixture_rt_" + name + ".atr > " + dumpPath).c_str()), 0);
        std::string again = Build(ReadText(dumpPath), std::string("rt2_") + name);
        EXPECT_EQ(again, shipped);
    }
    // A value the token table cannot read is refused with its line number.
    EXPECT_TRUE(Build("1000 \"__ArbAtr_02_\"\n2006 notanumber extra\n", "bad").empty());
}

TEST(ArborFronds, BladeFrondsAreCrossedQuadStripsAroundTheSpine)
{
    std::string text = TreeSource("palm");
    size_t at = text.find("13003 1");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "13003 0");  // blades instead of the extruded profile
    for (int blades : {2, 3}) {
        SCOPED_TRACE(blades);
        std::string t = text;
        t.replace(t.find("13004 2"), 7, "13004 " + std::to_string(blades));
        Computed c(Build(t, "blades"), false);  // strips kept apart
        ASSERT_TRUE(c.ok) << CArborRT::GetCurrentError();
        const CArborRT::SStripSet& f = c.g.fronds;
        ASSERT_EQ(f.lodCount, 4);
        ASSERT_GT(f.vertexCount, 0);
        // Level 0 holds one strip per blade per frond; every strip zigzags
        // along the spine, two vertices per spine point.
        int fronds = 0, P = 0;
        ASSERT_EQ(f.stripCounts[0] % blades, 0);
        fronds = f.stripCounts[0] / blades;
        P = f.stripLengths[0][0] / 2;
        ASSERT_GE(P, 2);
        EXPECT_GT(fronds, 5);
        for (int l = 1; l < f.lodCount; ++l) EXPECT_LE(f.stripCounts[l], f.stripCounts[l - 1]);
        const float* pos = f.positions;
        const float* uv = f.texCoords[0];
        for (int s = 0; s < blades; ++s) {
            const int32_t* strip = f.strips[0][s];
            ASSERT_EQ(f.stripLengths[0][s], 2 * P);
            for (int j = 0; j < P; ++j) {
                int a = strip[2 * j], b = strip[2 * j + 1];
                // u runs across the blade; v grows along each edge with the run length.
                EXPECT_EQ(uv[2 * a], 1.0f);
                EXPECT_EQ(uv[2 * b], 0.0f);
                if (j > 0) {
                    EXPECT_GT(uv[2 * a + 1], uv[2 * strip[2 * j - 2] + 1]);
                    EXPECT_GT(uv[2 * b + 1], uv[2 * strip[2 * j - 1] + 1]);
                }
                // Every blade of a frond is centred on the same spine point.
                int a0 = f.strips[0][0][2 * j], b0 = f.strips[0][0][2 * j + 1];
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(pos[3 * a + k] + pos[3 * b + k], pos[3 * a0 + k] + pos[3 * b0 + k], 1e-3f);
            }
            EXPECT_NEAR(uv[2 * strip[0] + 1], 0.0f, 1e-6f);
            EXPECT_NEAR(uv[2 * strip[2 * P - 1] + 1], 1.0f, 1e-6f);
        }
        // At the base the blades are turned 180/blades degrees apart.
        auto half = [&](int s) {
            int a = f.strips[0][s][0], b = f.strips[0][s][1];
            Vec3 d(pos[3 * a] - pos[3 * b], pos[3 * a + 1] - pos[3 * b + 1], pos[3 * a + 2] - pos[3 * b + 2]);
            return Normalized(d);
        };
        float expected = std::cos(3.14159265f / float(blades));
        EXPECT_NEAR(std::fabs(Dot(half(0), half(1))), std::fabs(expected), 2e-3f);
    }
}

TEST(ArborLeaves, MeshLeavesCarryTheirScaledMeshAndClusterFilesReplaceGeneratedLeaves)
{
    // One triangle mesh assigned to the sapling's only leaf texture.
    std::string meshes = kTriangleMeshSource;
    std::string text = TreeSource("sapling") + "\n" + meshes;
    Computed c(Build(text, "mesh"));
    ASSERT_TRUE(c.ok) << CArborRT::GetCurrentError();
    const float scale = 150.0f * 0.08f;  // tree size times the leaf's relative size
    ASSERT_GT(c.g.leafLodCount, 0);
    const CArborRT::SGeometry::SLeaf& L = c.g.leaves[0];
    ASSERT_GT(L.leafCount, 0);
    const CArborRT::SClusterMesh* m = L.cards[L.cardIndices[0]].mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->vertexCount, 3);
    ASSERT_EQ(m->indexCount, 3);
    // The mesh is scaled by the larger leaf dimension and turned into the
    // card frame: lengths and the right angle survive, uv and indices pass through.
    auto at = [&](const float* p, int v) { return Vec3(p[3 * v], p[3 * v + 1], p[3 * v + 2]); };
    EXPECT_NEAR(std::sqrt(Dot(at(m->coords, 0), at(m->coords, 0))), scale, 1e-3f);
    EXPECT_NEAR(std::sqrt(Dot(at(m->coords, 1), at(m->coords, 1))), scale, 1e-3f);
    EXPECT_NEAR(Dot(at(m->coords, 2), at(m->coords, 2)), 0.0f, 1e-6f);
    EXPECT_NEAR(Dot(at(m->coords, 0), at(m->coords, 1)), 0.0f, 1e-2f);
    EXPECT_NEAR(Dot(at(m->normals, 0), at(m->normals, 0)), 1.0f, 1e-4f);
    const float uv[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m->texCoords[i], uv[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->indices[i], i);
    // A mesh index pointing at a missing vertex is refused.
    std::string bad = meshes;
    bad.replace(bad.find("71013 2"), 7, "71013 9");
    Build(TreeSource("sapling") + "\n" + bad, "badmesh");
    std::string badBytes = ReadText(kBin + "/arbor_fixture_badmesh.atr");
    CArborRT refused;
    EXPECT_FALSE(refused.LoadTree(badBytes.data(), badBytes.size()));
    EXPECT_EQ(LastReaderMessage(), "malformed mesh info []");

    // Leaf clusters stored after the main body: two levels, the file's
    // leaves and positions stand, and the generator adds none.
    std::string clusters =
        "7000 i:2\n"
        "7002\n"
        "7004\n7015 10 20 30\n7011 0\n7007 0\n7008 200\n7005\n"
        "7004\n7015 -5 0 100\n7011 1\n7007 2\n7008 100\n7005\n"
        "7004\n7015 0 7 50\n7011 0\n7007 1\n7008 255\n7005\n"
        "7003\n"
        "7002\n7004\n7015 1 2 3\n7011 0\n7007 0\n7005\n7003\n"
        "7001\n";
    Computed k(Build(InsertAfter(TreeSource("sapling"), "1001", clusters), "clusters"));
    ASSERT_TRUE(k.ok) << CArborRT::GetCurrentError();
    ASSERT_EQ(k.g.leafLodCount, 2);
    ASSERT_EQ(k.g.leaves[0].leafCount, 3);
    ASSERT_EQ(k.g.leaves[1].leafCount, 1);
    const float want[9] = {10, 20, 30, -5, 0, 100, 0, 7, 50};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(k.g.leaves[0].centers[i], want[i]);
    EXPECT_EQ(k.g.leaves[0].mapIndices[1], 1);
    EXPECT_FLOAT_EQ(k.g.leaves[1].centers[2], 3.0f);
    // A cluster leaf naming a texture the tree lacks is refused.
    std::string wrong = clusters;
    wrong.replace(wrong.find("7011 1"), 6, "7011 9");
    std::string wrongBytes = Build(InsertAfter(TreeSource("sapling"), "1001", wrong), "badclusters");
    CArborRT t;
    EXPECT_FALSE(t.LoadTree(wrongBytes.data(), wrongBytes.size()));
    EXPECT_EQ(LastReaderMessage(), "malformed billboard leaf []");
}

TEST(ArborLighting, VertexColoursFollowTheLightFormula)
{
    CLightingEngine e;  // branch material: diffuse 0.8, ambient 0.2, emissive 0
    SArbLight* lights = Lights();
    auto light = [&](Vec3 p, float positional, float c0, float c1, float c2, float ambient) {
        SArbLight L;
        L.enabled = true;
        L.v[0] = p.x, L.v[1] = p.y, L.v[2] = p.z;
        for (int c = 0; c < 3; ++c) L.v[3 + c] = 1.0f, L.v[6 + c] = ambient;
        L.v[12] = positional, L.v[13] = c0, L.v[14] = c1, L.v[15] = c2;
        return L;
    };
    struct Case {
        SArbLight L;
        Vec3 p, n;
        float expected;  // every channel
    };
    const float s60 = std::sqrt(3.0f) / 2;
    const Case cases[] = {
        // Directional, straight on: 0.2 * 0 + 0.8 * 1 * 1.
        {light({0, 0, 1}, 0, 1, 0, 0, 0), {5, 5, 5}, {0, 0, 1}, 0.8f},
        // Ambient 0.5 adds 0.2 * 0.5; a normal at 60 degrees halves the diffuse term.
        {light({0, 0, 1}, 0, 1, 0, 0, 0.5f), {0, 0, 0}, {0, s60, 0.5f}, 0.1f + 0.4f},
        // Facing away: ambient only.
        {light({0, 0, 1}, 0, 1, 0, 0, 0.5f), {0, 0, 0}, {0, 0, -1}, 0.1f},
        // Positional at distance 2 with attenuation 1 / (1 + 0.5 d): half of 0.9.
        {light({0, 0, 2}, 1, 1, 0.5f, 0, 0.5f), {0, 0, 0}, {0, 0, 1}, 0.45f},
        // Attenuation terms all zero: the light adds nothing rather than dividing by zero.
        {light({0, 0, 2}, 1, 0, 0, 0, 0.5f), {0, 0, 0}, {0, 0, 1}, 0.0f},
        // Sums above one are clamped.
        {light({0, 0, 1}, 0, 1, 0, 0, 4.0f), {0, 0, 0}, {0, 0, 1}, 1.0f},
    };
    for (const Case& c : cases) {
        lights[0] = c.L;
        Vec3 col = e.VertexColor(c.p, c.n, 0);
        EXPECT_NEAR(col.x, c.expected, 1e-5f);
        EXPECT_NEAR(col.y, c.expected, 1e-5f);
        EXPECT_NEAR(col.z, c.expected, 1e-5f);
    }
    // Two lights add up; the leaf material (diffuse 1, ambient 0.5) is chosen by material 1.
    lights[0] = light({0, 0, 1}, 0, 1, 0, 0, 0);
    lights[1] = light({0, 1, 0}, 0, 1, 0, 0, 0);
    EXPECT_NEAR(e.VertexColor({0, 0, 0}, Normalized({0, 1, 1}), 0).x, std::min(1.0f, 2 * 0.8f * 0.70710678f), 1e-3f);
    EXPECT_NEAR(e.VertexColor({0, 0, 0}, {0, 0, 1}, 1).x, 1.0f, 1e-5f);
    for (int i = 0; i < 8; ++i) lights[i] = SArbLight();
    EXPECT_EQ(e.VertexColor({0, 0, 0}, {0, 0, 1}, 0).x, 0.0f);  // no lights enabled
}

TEST(ArborLighting, ShadowCoordinatesProjectOntoTheShadowAxes)
{
    CWindEngine wind;
    CIndexedGeometry g(&wind, 0);
    // Distances are powers of four squared, where the quick square root is exact.
    const Vec3 points[4] = {{8, -4, 5}, {-4, 8, 0}, {0, 0, 0}, {-8, -8, 3}};
    for (const Vec3& p : points) {
        g.AddVertex(p);
        g.AdvanceCursor();
    }
    SArbProjectedShadow sh;
    sh.axis1 = {1, 0, 0}, sh.axis2 = {0, 1, 0};
    // u, v = distance from the low end of each axis over the diameter 2r = 16.
    const float plain[8] = {1, 0.25f, 0.25f, 1, 0.5f, 0.5f, 0, 0};
    ProjectShadowCoords(g, {0, 0, 0}, 8, nullptr, sh);
    ASSERT_EQ(g.m_layers[7].size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(g.m_layers[7][size_t(i)], plain[i], 1e-6f) << i;
    // Mapped into the rectangle: u' = T2 + (T0 - T2) u, v' = T5 + (T1 - T5) v.
    const float rect[8] = {0.5f, 0.75f, 0.25f, 0, 0, 0.5f, 0, 0};
    ProjectShadowCoords(g, {0, 0, 0}, 8, rect, sh);
    ASSERT_EQ(g.m_layers[7].size(), 8u);  // recomputing replaces the layer
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(g.m_layers[7][size_t(2 * i)], 0.25f + 0.25f * plain[2 * i], 1e-6f) << i;
        EXPECT_NEAR(g.m_layers[7][size_t(2 * i + 1)], 0.5f + 0.25f * plain[2 * i + 1], 1e-6f) << i;
    }
    // A zero radius maps everything to the rectangle's corner rather than dividing by zero.
    ProjectShadowCoords(g, {0, 0, 0}, 0, nullptr, sh);
    for (float x : g.m_layers[7]) EXPECT_EQ(x, 0.0f);

    // Through the tree: a shadow section fills layer 7 of every branch vertex inside [0, 1].
    std::string text = WithoutMapBank(TreeSource("sapling")) + "\n18000\n18002 1 0 0\n18003 0 1 0\n18004 0 0 1\n18005 \"dir\\\\self_shadow.png\"\n18001\n";
    Computed c(Build(text, "shadow"));
    ASSERT_TRUE(c.ok) << CArborRT::GetCurrentError();
    const float* t7 = c.g.branches.texCoords[7];
    ASSERT_NE(t7, nullptr);
    for (int v = 0; v < c.g.branches.vertexCount; ++v) {
        EXPECT_GE(t7[2 * v], 0.0f);
        EXPECT_LE(t7[2 * v], 1.0f);
        EXPECT_GE(t7[2 * v + 1], 0.0f);
        EXPECT_LE(t7[2 * v + 1], 1.0f);
    }
    CArborRT::SMapBank bank;
    c.tree.GetMapBank(bank);
    EXPECT_STREQ(bank.selfShadowMap, "self_shadow.png");
}

TEST(ArborBillboards, FadeBetweenImagesFollowsLodAndAzimuth)
{
    // Four billboard images around the tree; image i carries u = i in every corner.
    std::string coords = "10000\n10003 4";
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k) coords += " " + std::to_string(k % 2 == 0 ? i : 0);
    coords += "\n10001\n";
    Computed c(Build(TreeSource("broadleaf") + "\n" + coords, "billboard"));
    ASSERT_TRUE(c.ok) << CArborRT::GetCurrentError();
    EXPECT_EQ(c.tree.GetNumBillboardImages(), 4);
    const float pos[3] = {0, 0, 0}, east[3] = {1, 0, 0};
    CArborRT::SetCamera(pos, east);  // azimuth 0, seen from image boundary 180
    CArborRT::SetDropToBillboard(true);
    // Transition width 0.07 from the file: the fade spans lod 0 .. 0.14.
    struct Case {
        float lod, alphaB;
    };
    const float a = 84.0f;
    for (Case k : {Case{0.0f, a}, Case{0.07f, a + (255 - a) * 0.5f}, Case{0.14f, 255.0f}, Case{0.5f, 255.0f}}) {
        SCOPED_TRACE(k.lod);
        c.tree.Engine()->lodLevel = k.lod;
        CArborRT::SGeometry g;
        c.tree.UpdateBillboardGeometry(g);
        EXPECT_NEAR(g.billboard.alphaA, 255.0f, 1e-3f);  // at its full angle
        EXPECT_NEAR(g.billboard.alphaB, k.alphaB, 1e-3f);
        if (k.lod < 0.14f) {
            ASSERT_NE(g.billboard.texCoordsA, nullptr);
            ASSERT_NE(g.billboard.texCoordsB, nullptr);
            EXPECT_EQ(g.billboard.texCoordsA[0], 3.0f);  // angle 180 / 90 + 1
            EXPECT_EQ(g.billboard.texCoordsB[0], 2.0f);
        }
    }
    // Half-way between two images both are partly faded: x = 0.5 each side.
    const float diag[3] = {0.70710678f, 0.70710678f, 0};  // azimuth 45, angle 225
    CArborRT::SetCamera(pos, diag);
    c.tree.Engine()->lodLevel = 0.0f;
    CArborRT::SGeometry g;
    c.tree.UpdateBillboardGeometry(g);
    float half = a + (255 - a) * std::pow(0.5f, 0.7f);
    EXPECT_NEAR(g.billboard.alphaA, half, 1e-2f);
    EXPECT_NEAR(g.billboard.alphaB, half, 1e-2f);
    EXPECT_EQ(g.billboard.texCoordsA[0], 3.0f);
    EXPECT_EQ(g.billboard.texCoordsB[0], 2.0f);
    // LOD info: the billboard fades in over the last 1/3.5 of the transition.
    CArborRT::SLodInfo info;
    c.tree.GetLodInfo(info, 0.13f);
    EXPECT_NEAR(info.billboardFade, (1 - 0.13f / 0.14f) * 3.5f, 1e-4f);
    EXPECT_NEAR(info.branchAlpha, a + (255 - a) * std::pow(1 - 0.13f / 0.14f, 0.7f), 1e-2f);
    c.tree.GetLodInfo(info, 0.05f);
    EXPECT_EQ(info.billboardFade, 1.0f);
    c.tree.GetLodInfo(info, 0.0f);
    EXPECT_EQ(info.branchLevel, -1);
    EXPECT_EQ(info.leafLevel1, -1);
    // Without dropping to billboards nothing is faded.
    CArborRT::SetDropToBillboard(false);
    CArborRT::SGeometry untouched;
    c.tree.UpdateBillboardGeometry(untouched);
    EXPECT_EQ(untouched.billboard.texCoordsA, nullptr);
    c.tree.GetLodInfo(info, 0.0f);
    EXPECT_EQ(info.branchLevel, 3);
    const float back[3] = {0.577f, 0.577f, 0.577f};
    CArborRT::SetCamera(pos, back);
}

TEST(ArborMapBank, StoredBankOrDefaultsFromTheTextures)
{
    // Without a bank section: layer 0 of each collection comes from the tree's own textures.
    std::string shipped = Build(WithoutMapBank(TreeSource("broadleaf")), "nobank");
    CArborRT plain;
    ASSERT_TRUE(plain.LoadTree(shipped.data(), shipped.size()));
    CArborRT::SMapBank bank;
    plain.GetMapBank(bank);
    EXPECT_STREQ(bank.branchMaps[0], "bark_broadleaf.png");
    EXPECT_STREQ(bank.branchMaps[1], "");
    ASSERT_EQ(bank.leafCount, 2u);
    EXPECT_STREQ(bank.leafMaps[0][0], "oak_leaf.png");
    EXPECT_STREQ(bank.leafMaps[1][0], "oak_leaf_autumn.png");
    EXPECT_EQ(bank.frondCount, 0u);
    // The tree's projected shadow names its self-shadow map.
    EXPECT_STREQ(bank.selfShadowMap, "composite_map_self_shadow.dds");
    plain.GetMapBank(bank);  // a second call releases the first arrays
    EXPECT_EQ(bank.leafCount, 2u);

    std::string section =
        "60000\n"
        "60002\n70000\n70002 \"bark_d.png\"\n70004 \"bark_n.png\"\n70001\n"
        "60003\n60007 2\n70000\n70002 \"leaf_a.png\"\n70001\n70000\n70002 \"leaf_b.png\"\n70008 \"leaf_b_u2.png\"\n70001\n"
        "60004\n60008 1\n70000\n70002 \"frond.png\"\n70001\n"
        "60005\n70000\n70002 \"composite.png\"\n70001\n"
        "60009\n70000\n70002 \"billboards.png\"\n70001\n"
        "60006 \"shadow.png\"\n"
        "60001\n";
    std::string bytes = Build(WithoutMapBank(TreeSource("sapling")) + "\n" + section, "mapbank");
    CArborRT stored;
    ASSERT_TRUE(stored.LoadTree(bytes.data(), bytes.size())) << CArborRT::GetCurrentError();
    stored.GetMapBank(bank);
    EXPECT_STREQ(bank.branchMaps[0], "bark_d.png");
    EXPECT_STREQ(bank.branchMaps[2], "bark_n.png");
    ASSERT_EQ(bank.leafCount, 2u);
    EXPECT_STREQ(bank.leafMaps[0][0], "leaf_a.png");
    EXPECT_STREQ(bank.leafMaps[1][0], "leaf_b.png");
    EXPECT_STREQ(bank.leafMaps[1][6], "leaf_b_u2.png");
    ASSERT_EQ(bank.frondCount, 1u);
    EXPECT_STREQ(bank.frondMaps[0][0], "frond.png");
    EXPECT_STREQ(bank.compositeMaps[0], "composite.png");
    EXPECT_STREQ(bank.billboardMaps[0], "billboards.png");
    EXPECT_STREQ(bank.selfShadowMap, "shadow.png");
    // A collection without its opening token, and a leaf list without its count, are refused.
    for (const char* broken : {"60000\n60002\n70002 \"x.png\"\n70001\n60001\n", "60000\n60003\n70000\n70001\n60001\n"}) {
        std::string b = Build(TreeSource("sapling") + "\n" + broken, "badbank");
        CArborRT t;
        EXPECT_FALSE(t.LoadTree(b.data(), b.size()));
        EXPECT_NE(LastReaderMessage().find("malformed map"), std::string::npos) << LastReaderMessage();
    }
}
