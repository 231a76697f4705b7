// The model chunks' debug lines, the mesh view's statistics and selection,
// the mesh items of the debug menu, and the box edges.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MS3DCull.h"
#include "PXAssetDebugList.h"
#include "PXDebugDraw.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXLib/PXModel/TestModel.h"
#include "PXModelDebug.h"
#include "pmatrix.h"

namespace {

using model_test::tTestModel;
using Lines = std::vector<std::string>;

// Holds at most one pooled model per test. A test that calls MakeModel leaves its release to the
// fixture, while the chunk test builds its chunks on the stack and needs no model.
class ModelDebug : public asset_test::tAssetFileFixture {
protected:
    ModelDebug() : tAssetFileFixture("//modeldebug") {}
    void Startup() override { tTestModel::Type(); }
    void ReleaseOthers() override
    {
        // The pointer stays null in a test that never calls MakeModel.
        if (model)
            model->Release();
    }
    // Enters the fixture's group, then asks the pool for asset "m" under the model code. The
    // result is kept in the member for ReleaseOthers, so a second call in one test would overwrite
    // the only pointer kept for release. Callers check for null.
    tTestModel* MakeModel()
    {
        PXAssetPool_EnterGroup(group.c_str());
        model = static_cast<tTestModel*>(PXAssetPool_GetAsset("m", kPXModel_Code, true));
        return model;
    }
    tTestModel* model = nullptr;
};

TEST_F(ModelDebug, EachChunkPrintsItsLines)
{
    // The expected lines follow from these numbers: the box is 2 x 4 x 6 = 48, the sphere 4/3 x pi
    // x 2^3 = 33.51, and their ratio 33.51 / 48 = 0.698. With flags at 1 the preferred test reads
    // as the box.
    tPXModel::tBounds bounds(1, nullptr, nullptr);
    bounds.box.min.Set(-1, -2, -3);
    bounds.box.max.Set(1, 2, 3);
    bounds.sphere.centre.Set(0, 0, 0.5f);
    bounds.sphere.radius = 2.0f;
    bounds.flags = 1;
    bounds.padding = 0.25f;
    tPXModel::tBounds flat(1, nullptr, nullptr);  // no volume: no ratio line, the sphere test
    flat.box.max.Set(1, 1, 0);
    tPXModel::tLOD lod(2, nullptr, nullptr);
    lod.level = 1;
    lod.switchDistance = 30.0f;
    lod.meshCount = 4;
    tPXModel::tWeight weights(1, nullptr, nullptr);
    weights.vertexCount = 12;
    weights.maxWeights = 3;
    tPXModel::tRTree tree(1, nullptr, nullptr);
    tree.flags = 3;
    tree.recordCount = 7;
    // Each field is padded with zeros to a fixed width of 8, 8, 4, 4, 4 and 8 bytes, 36 in all.
    // The explicit lengths matter: built from the bare literal, a string would stop at the first
    // zero and shift the fields after it.
    const std::string text = std::string("2026\0\0\0\0", 8) + std::string("12:00\0\0\0", 8) + std::string("me\0\0", 4) +
                             std::string("gl\0\0", 4) + std::string("1\0\0\0", 4) + std::string("hello\0\0\0", 8);
    tPXModel::tInfo info(1, nullptr, nullptr);
    data.Write("info.bin", std::vector<uint8_t>(text.begin(), text.end()));
    tPXFileReader reader;
    ASSERT_TRUE(reader.Open("info.bin"));
    ASSERT_TRUE(info.Load(reader, uint32_t(text.size()), 1));
    tPXBox meshBox;
    meshBox.max.Set(10, 20, 30);
    // Vertices, primitives, input polys, render polys, degenerates. The derived lines count
    // degenerates on top of the input polys: 30 + 10 = 40, so 10 / 40 gives 25.0 % and 40 / 4
    // primitives gives a strip length of 10.00.
    tPXModelMeshCounts counts{100, 4, 30, 28, 10};

    // Each case pairs the lines produced with the lines expected. The last one covers what is left
    // out: zero counts drop the percentage and strip length, level -1 drops the LOD line, and an
    // empty text drops the mesh info.
    const std::vector<std::pair<const char*, std::pair<Lines, Lines>>> cases = {
        {"bounds",
         {PXModelDebug_BoundsLines(bounds),
          {"Box Min:\t(-1.00,-2.00,-3.00)", "Box Max:\t(1.00,2.00,3.00)", "Box Size:\t48.00", "",
           "Sphere centre:\t(0.00, 0.00, 0.50)", "Sphere radius:\t2.00", "Sphere size:\t33.51", "",
           "Sphere / Box:\t0.698", "Prefer:\tBox Test", "Volume padding:\t0.25"}}},
        {"flat bounds",
         {PXModelDebug_BoundsLines(flat),
          {"Box Min:\t(0.00,0.00,0.00)", "Box Max:\t(1.00,1.00,0.00)", "Box Size:\t0.00", "",
           "Sphere centre:\t(0.00, 0.00, 0.00)", "Sphere radius:\t0.00", "Sphere size:\t0.00", "",
           "Prefer:\tSphere Test", "Volume padding:\t0.00"}}},
        {"level", {PXModelDebug_LODLines(lod), {"LOD number:\t1", "Distance:\t30.00", "Num meshes:\t4"}}},
        {"weights", {PXModelDebug_WeightLines(weights), {"Num verts:\t12", "Max weights:\t3"}}},
        {"tree", {PXModelDebug_RTreeLines(tree), {"Flags:\t\t3", "Num Records:\t\t7"}}},
        {"information",
         {PXModelDebug_InfoLines(info),
          {"Date:\t\t2026", "Time:\t\t12:00", "User:\t\tme", "Exporter:\tgl", "Version:\t1", "Comment:\t "}}},
        {"mesh",
         {PXModelDebug_MeshLines("grass", 1.5f, meshBox, counts, 2, "strips"),
          {"Material:\tgrass", "Sort Bias:\t1.5", "Bound min:\t(0.0, 0.0, 0.0)", "Bound max:\t(10.0, 20.0, 30.0)",
           "Vertices:\t100", "Primitives:\t4", "Input polys:\t30", "Render polys:\t28", "Degenerates:\t10",
           "Degenerate %:\t25.0", "Strip length:\t10.00", "LOD number:\t2", "Mesh info: \tstrips"}}},
        {"empty mesh, one level",
         {PXModelDebug_MeshLines("m", 0.0f, tPXBox{}, tPXModelMeshCounts{}, -1, ""),
          {"Material:\tm", "Sort Bias:\t0.0", "Bound min:\t(0.0, 0.0, 0.0)", "Bound max:\t(0.0, 0.0, 0.0)",
           "Vertices:\t0", "Primitives:\t0", "Input polys:\t0", "Render polys:\t0", "Degenerates:\t0"}}},
    };
    for (const auto& [what, got] : cases) {
        // Names the case in a failure message, since the loop goes on after a mismatch.
        SCOPED_TRACE(what);
        EXPECT_EQ(got.first, got.second);
    }
}

TEST_F(ModelDebug, MeshViewFillsTheStatisticsAndHoldsItsSelectionOnlyWhileItRuns)
{
    PXModelDebug_SetStats({100, 4, 30, 28, 10});
    const tPXDebugStats& s = PXDebug_GetStats();
    EXPECT_EQ(s.primitives, 4);
    EXPECT_EQ(s.triangles, 30);
    EXPECT_EQ(s.renderTriangles, 28);
    EXPECT_EQ(s.degenerates, 10);

    tTestModel* m = MakeModel();
    ASSERT_NE(m, nullptr);
    m->AddLOD(1, 100.0f, {0});
    m->AddLOD(2, 200.0f, {0, 0});
    ASSERT_TRUE(m->PostLoad(false));
    // Levels run from the highest key down: level 0 holds the two meshes.
    ASSERT_EQ(m->GetLOD(0)->meshCount, 2);
    // Taking the second mesh makes the lookup go past the first entry of a level.
    tPXModel::tMesh* second = m->GetLOD(0)->meshes[1];
    EXPECT_EQ(PXModelDebug_FindLOD(*m, second), 0);
    EXPECT_EQ(PXModelDebug_FindLOD(*m, m->GetLOD(1)->meshes[0]), 1);
    // -1 means no level, the same value that makes the mesh lines omit their LOD number.
    EXPECT_EQ(PXModelDebug_FindLOD(*m, nullptr), -1);

    tPXAssetDebugList menu;
    second->DebugMenu(&menu);
    // Fatal on a mismatch, because the lines below follow First() and its next pointer.
    ASSERT_EQ(menu.Count(), 2);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(menu.First(), 0), "Display Mesh");
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(menu.First()->next, 0), "Display MShader Header");
    EXPECT_EQ(PXModel_ShowMeshDebug(second), tPXAssetDebugList::kActionStay);
    // The selection is back to no mesh and level -1 once the view has returned.
    EXPECT_EQ(PXModel_DebugMesh, nullptr);
    EXPECT_EQ(PXModel_DebugLOD, -1);
}

TEST(DebugBox, TwelveEdgesJoinCornersOneAxisApartUnderTheMatrix)
{
    tPXBox box;
    box.min.Set(-1, -2, -3);
    box.max.Set(1, 2, 3);
    msmatrix move;
    PXMatrix_Translation(&move, 10, 0, 0);
    pvector corners[8];
    PXDebug_BoxCorners(box, move, corners);
    // The corner index works as three bits, x in bit 0, y in bit 1 and z in bit 2, where a set bit
    // takes the maximum. Corner 6 is binary 110, so its y is 2; the move by 10 turns x of -1 and 1
    // into 9 and 11.
    EXPECT_FLOAT_EQ(corners[0].x, 9.0f);
    EXPECT_FLOAT_EQ(corners[7].x, 11.0f);
    EXPECT_FLOAT_EQ(corners[6].y, 2.0f);
    EXPECT_FLOAT_EQ(corners[4].z, 3.0f);
    std::set<std::pair<int, int>> edges;
    for (const auto& e : PXDebug_BoxEdges) {
        // Corners one axis apart differ in a single bit: 2 and 6 give 4, an edge along z.
        const int diff = e[0] ^ e[1];
        EXPECT_TRUE(diff == 1 || diff == 2 || diff == 4) << int(e[0]) << "-" << int(e[1]);
        // Smaller index first, so an edge listed in both directions counts once.
        edges.insert({std::min(e[0], e[1]), std::max(e[0], e[1])});
    }
    // Eight corners with three edges each, every edge shared by two, make 12. That many distinct
    // valid pairs means no edge is missing.
    EXPECT_EQ(edges.size(), 12u);
}

} // namespace
