// Tree wrappers over the five demo trees on the recording device: loading
// through the engine's file systems, the shared buffers in both vertex
// formats, the recorded ranges, the billboard data and the packed values.

#include "ArbForestFixture.h"

#include "Arbor/CommonSource/ArborWrapper.h"
#include "Arbor/Runtime/ArborTestTrees.h"
#include "PXPng.h"
#include "Platform/D3DX/D3DXTexture.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace plat::d3d;

const char* const kDemoTrees[] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};

class ArbWrappers : public arbtest::ForestLayerTest {
protected:
    void SetUp() override
    {
        arbtest::ForestLayerTest::SetUp();
        // The demo trees as the build made them: "Trees\<name>.atr".
        trees = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data/Arbor").c_str());
        PXPng_InstallImageDecoder();
    }
    void TearDown() override
    {
        D3DXSetPngDecoder(nullptr);
        wrappers.clear();
        delete trees;
        arbtest::ForestLayerTest::TearDown();
    }

    // Loads the five demo trees and sets them up into four shared buffers in
    // the forest's order, finishing each buffer after its last tree.
    void LoadForest()
    {
        for (const char* name : kDemoTrees) {
            auto w = std::make_unique<CArborWrapper>();
            const std::string path = std::string("Trees\\") + name + ".atr";
            ASSERT_EQ(w->LoadTree(path.c_str(), 4, 1, -1.0f, -1.0f), "") << name;
            wrappers.push_back(std::move(w));
        }
        const SArbWindCounts wind{4, 8};
        const int indexKind = CArbGeometryBuffer::GetShortIndices() ? 1 : 2;
        for (auto& w : wrappers)
            w->SetupBranchGeometry(branches, wind);
        branches.FinishVertices();
        branches.FinishIndices(indexKind);
        for (auto& w : wrappers)
            w->SetupFrondGeometry(fronds, wind);
        fronds.FinishVertices();
        fronds.FinishIndices(indexKind);
        for (auto& w : wrappers)
            w->SetupLeafGeometry(cards, wind);
        cards.FinishVertices();
        for (auto& w : wrappers)
            w->SetupLeafMeshGeometry(meshes, wind);
        meshes.FinishVertices();
        meshes.FinishIndices(indexKind);
        int image = 0;
        for (auto& w : wrappers) {
            w->InitGraphics(image);
            image += std::max(w->GetDrawData().m_nNum360Images, 0);
        }
    }

    std::vector<uint32_t> Indices(CArbGeometryBuffer& b)
    {
        std::vector<uint32_t> out(size_t(b.GetIndexCount()));
        void* p = nullptr;
        EXPECT_EQ(b.GetIndexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(out.data(), p, out.size() * 4);
        b.GetIndexBuffer()->Unlock();
        return out;
    }

    tPCNativeFileSystem* trees = nullptr;
    std::vector<std::unique_ptr<CArborWrapper>> wrappers;
    CArbTightlyPackedBuffer branches, fronds, cards, meshes;
};

TEST_F(ArbWrappers, FiveDemoTreesFillTheSharedBuffersInTheEffectFormats)
{
    LoadForest();
    ASSERT_EQ(wrappers.size(), 5u);
    EXPECT_EQ(branches.GetStride(), 76);
    EXPECT_EQ(branches.GetFormat(), 0x4002u | (4u << 8) | (2u << 16) | (2u << 18) | (2u << 20) | (1u << 22));
    if (fronds.GetNumVertices() > 0) {
        EXPECT_EQ(fronds.GetStride(), 48);
    }
    EXPECT_EQ(cards.GetStride(), 76);
    EXPECT_GT(cards.GetNumVertices(), 0);

    // Each tree's branch ranges are the runtime's strips per level, and its
    // indices follow the trees before it, offset by their vertices.
    const std::vector<uint32_t> indices = Indices(branches);
    int expectedStart = 0;
    for (auto& w : wrappers) {
        const CArborWrapper::SDrawData& d = w->GetDrawData();
        CArborRT::SGeometry g;
        w->GetGeometry(g, CArborRT::kBranches);
        ASSERT_GT(g.branches.lodCount, 0) << w->GetFileName();
        EXPECT_TRUE(w->HasBranches());
        EXPECT_GT(w->GetCullingRadius(), 0.0f);
        for (int l = 0; l < g.branches.lodCount; ++l) {
            ASSERT_EQ(d.m_pBranchIndexDataStart[l], expectedStart) << w->GetFileName() << " level " << l;
            const int length = g.branches.stripCounts[l] == 1 ? g.branches.stripLengths[l][0] : 0;
            ASSERT_EQ(d.m_pBranchStripLengths[l], length) << w->GetFileName() << " level " << l;
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(indices[size_t(expectedStart + i)], uint32_t(g.branches.strips[l][0][i] + d.m_nBranchVertexStart));
            expectedStart += length;
        }
    }
    EXPECT_GT(wrappers[1]->GetDrawData().m_nBranchVertexStart, 0);
    // The map banks name the bark's diffuse, detail and normal maps, made by texgen.
    for (const auto& [kind, text] : arbtest::Reports())
        EXPECT_EQ(text.find("Failed to load branch layer"), std::string::npos) << text;
    for (auto& w : wrappers)
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_NE(w->GetBranchTexture(slot).GetName(), "white") << w->GetFileName() << " slot " << slot;
            EXPECT_NE(w->GetBranchTexture(slot).GetTexture(), nullptr);
        }
}

TEST_F(ArbWrappers, WithoutEffectsTheFixedFormats)
{
    CArbGeometryBuffer::SetEffectsEnabled(false);
    LoadForest();
    EXPECT_EQ(branches.GetStride(), 40);
    EXPECT_EQ(branches.GetFormat(), 0x002u | 0x010u | (2u << 8));
    if (fronds.GetNumVertices() > 0) {
        EXPECT_EQ(fronds.GetStride(), 32);
    }
    EXPECT_EQ(cards.GetStride(), 32);
}

// Without effects nothing turns a leaf mesh at draw time: each mesh's points
// are set up about its leaf, so the mesh's point at its own origin stands on
// the leaf's centre.
TEST_F(ArbWrappers, WithoutEffectsLeafMeshesStandOnTheirLeaves)
{
    CArbGeometryBuffer::SetEffectsEnabled(false);
    const std::string bytes = arbortest::Build(arbortest::TreeSource("sapling") + "\n" + arbortest::kTriangleMeshSource,
                                               "fixed_mesh_" + std::to_string(getpid()));
    ASSERT_FALSE(bytes.empty());
    Write("Forest\\meshed.atr", bytes);
    auto w = std::make_unique<CArborWrapper>();
    ASSERT_EQ(w->LoadTree("Forest\\meshed.atr", 4, 1, -1.0f, -1.0f), "");
    w->SetupLeafMeshGeometry(meshes, SArbWindCounts{4, 8});
    meshes.FinishVertices();
    meshes.FinishIndices(2);
    ASSERT_TRUE(w->HasLeafMeshes());
    ASSERT_EQ(meshes.GetStride(), 32);
    CArborRT::SGeometry g;
    w->GetGeometry(g, CArborRT::kLeaves);
    const CArborRT::SGeometry::SLeaf& leaf = g.leaves[0];
    void* p = nullptr;
    ASSERT_EQ(meshes.GetVertexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    const auto* vertices = static_cast<const float*>(p);
    int checked = 0;
    // The level-0 meshes come first, three points each, the third at the origin.
    for (int i = 0, v = 0; i < leaf.leafCount; ++i) {
        if (!leaf.cards[leaf.cardIndices[i]].mesh)
            continue;
        const float* origin = vertices + size_t(v + 2) * 8;
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(origin[a], leaf.centers[i * 3 + a], 1e-3f) << "leaf " << i;
        v += 3;
        ++checked;
    }
    meshes.GetVertexBuffer()->Unlock();
    EXPECT_GT(checked, 10);
    wrappers.push_back(std::move(w));
}

TEST_F(ArbWrappers, ShortIndicesRefuseATreePastTheLimit)
{
    CArbGeometryBuffer::SetShortIndices(true);
    // A buffer already near the 16-bit limit.
    for (int v = 0; v < 65530; ++v)
        branches.Vertex4f(0, 0, 0, 0);
    auto w = std::make_unique<CArborWrapper>();
    ASSERT_EQ(w->LoadTree("Trees\\broadleaf.atr", 4, 1, -1.0f, -1.0f), "");
    arbtest::Reports().clear();
    w->SetupBranchGeometry(branches, SArbWindCounts{4, 8});
    EXPECT_EQ(branches.GetNumVertices(), 65530);
    EXPECT_EQ(branches.GetNumIndices(), 0);
    EXPECT_FALSE(w->HasBranches());
    EXPECT_EQ(w->GetDrawData().m_pBranchStripLengths, nullptr);
    ASSERT_EQ(arbtest::Reports().size(), 1u);
    EXPECT_NE(arbtest::Reports()[0].second.find("65535"), std::string::npos);
}

TEST_F(ArbWrappers, SizeBarkPathAndBillboardValues)
{
    // Size -1 keeps the file's size.
    CArborWrapper asFiled, resized, kept;
    ASSERT_EQ(asFiled.LoadTree("Trees\\sapling.atr", 4, 1, -1.0f, -1.0f), "");
    ASSERT_EQ(resized.LoadTree("Trees\\sapling.atr", 4, 1, 1000.0f, 0.0f), "");
    ASSERT_EQ(kept.LoadTree("Trees\\sapling.atr", 4, 1, -1.0f, 0.0f), "");
    float a[6], b[6], c[6];
    asFiled.GetBoundingBox(a);
    resized.GetBoundingBox(b);
    kept.GetBoundingBox(c);
    EXPECT_EQ(a[5], c[5]);
    EXPECT_NE(a[5], b[5]);

    // The branch maps are read next to the tree file: a copy of the tree in
    // another folder with a broken diffuse map and no detail or normal map.
    Write("Forest\\sapling.atr", arbtest::ReadFile(std::string(WF_TEST_BINARY_DIR) + "/data/Arbor/Trees/sapling.atr"));
    Write("Forest\\bark_sapling.png", "not an image");
    arbtest::Reports().clear();
    CArborWrapper w;
    ASSERT_EQ(w.LoadTree("Forest\\sapling.atr", 4, 1, -1.0f, -1.0f), "");
    ASSERT_EQ(arbtest::Reports().size(), 3u);
    EXPECT_EQ(arbtest::Reports()[0].second,
              "Failed to load branch layer [Diffuse] texture: 'Forest\\bark_sapling.png' for [Forest\\sapling.atr]");
    EXPECT_EQ(arbtest::Reports()[2].second,
              "Failed to load branch layer [Normal] texture: 'Forest\\bark_sapling_normal.png' for [Forest\\sapling.atr]");
    EXPECT_EQ(w.GetBranchTexture(0).GetName(), "white");
    const float* m = w.GetBranchMaterial();
    EXPECT_EQ(m[0], 0.5f);
    EXPECT_EQ(m[4], 2.0f);
    EXPECT_EQ(m[3], 1.0f);

    // Billboard: image count and first image in floats 9 and 10 of every vertex.
    w.InitGraphics(5);
    const int n = w.GetDrawData().m_nNum360Images;
    const float* v = w.GetBillboardVertices();
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v[k * 16 + 9], 5.0f);
        EXPECT_EQ(v[k * 16 + 10], float(n));
        EXPECT_EQ(v[k * 16 + 12], 2.0f);
    }
    EXPECT_EQ(v[3], 0.0f);
    EXPECT_EQ(v[16 * 5 + 3], 3.0f);
    if (n > 0) {
        EXPECT_EQ(arbor::TreeArrayCount(w.GetDrawData().m_pTexCoords360), uint32_t(n * 4));
    }
}

TEST_F(ArbWrappers, ThreeBillboardImagesFromFirstImageFive)
{
    // Three images; image i spans s from 0.25 i to 0.25 i + 0.2 and t from 0.1 to 0.7.
    std::string coords = "10000\n10003 3";
    for (int i = 0; i < 3; ++i) {
        const float s0 = 0.25f * float(i) + 0.2f, s1 = 0.25f * float(i);
        for (float v : {s0, 0.7f, s1, 0.7f, s1, 0.1f, s0, 0.1f})
            coords += " " + std::to_string(v);
    }
    coords += "\n10001\n";
    const std::string bytes = arbortest::Build(arbortest::WithoutMapBank(arbortest::TreeSource("sapling")) + "\n" + coords, "images");
    ASSERT_FALSE(bytes.empty());
    Write("Forest\\imaged.atr", bytes);
    CArborWrapper w;
    ASSERT_EQ(w.LoadTree("Forest\\imaged.atr", 4, 1, -1.0f, -1.0f), "");
    w.InitGraphics(5);
    ASSERT_EQ(w.GetDrawData().m_nNum360Images, 3);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(w.GetBillboardVertices()[k * 16 + 9], 5.0f);
        EXPECT_EQ(w.GetBillboardVertices()[k * 16 + 10], 3.0f);
    }
    const float* table = w.GetDrawData().m_pTexCoords360;
    ASSERT_EQ(arbor::TreeArrayCount(table), 12u);
    CArborRT::SGeometry g;
    w.GetGeometry(g, CArborRT::kBillboard);
    for (int i = 0; i < 3; ++i) {
        const float* c = g.billboard.imageTexCoords + i * 8;
        EXPECT_EQ(table[i * 4], c[0]);
        EXPECT_EQ(table[i * 4 + 1], c[1]);
        EXPECT_EQ(table[i * 4 + 2], c[0] - c[4]);
        EXPECT_EQ(table[i * 4 + 3], c[1] - c[5]);
    }
    EXPECT_NEAR(table[4 + 2], 0.2f, 1e-5f) << "image 1's extent in s";
}

TEST(ArbWrapperValues, PackedWindAndFastSquareRoot)
{
    EXPECT_EQ(ArbPackWind(3, 0.25f, 4), 7.25f);
    EXPECT_EQ(ArbPackWind(0, 0.5f, 1), 0.5f);
    for (uint8_t b : {0, 3, 9, 255}) {
        const float p = ArbPackWind(b, 1.0f, 4);
        EXPECT_LT(p - std::floor(p), 1.0f);
        EXPECT_EQ(std::floor(p), float(int(b * 10.0 / 4))) << int(b);
    }
    EXPECT_EQ(ArbFastSqrt(4.0f), 2.0f);
    EXPECT_EQ(ArbFastSqrt(2.0f), 1.5f);
    EXPECT_EQ(ArbFastSqrt(16.0f), 4.0f);
}

}  // namespace
