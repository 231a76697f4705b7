// Model assets: data of every version (asttool's fixture), bad data, the
// level table and vertex inputs built after loading, LOD selection, clones,
// the base model's lifetime and the submission of meshes to the sort bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXLib/PXModel/TestModel.h"
#include "PXModel.h"
#include "tools/asttool/AstModel.h"

namespace {

using model_test::tTestData;
using model_test::tTestMaterial;
using model_test::tTestMesh;
using model_test::tTestModel;

// The translation lands in row 3 of the matrix, so tests read it back as m[3][0], m[3][1] and
// m[3][2].
msmatrix Translation(float x, float y, float z)
{
    msmatrix m;
    PXMatrix_Translation(&m, x, y, z);
    return m;
}

// Fixture for model assets. Models come either from a file through Load, and then belong to an
// asset block, or from code through Make, and then belong to `made`. Get only looks a model up and
// hands out a borrowed pointer, which is valid as long as one of those owners, or another model
// naming it, still holds the model.
class ModelAsset : public asset_test::tAssetFileFixture {
protected:
    ModelAsset() : tAssetFileFixture("//models") {}
    void Startup() override { tTestModel::Type(); }
    // Gives back what a test took besides the fixture's first block. A model that a test releases
    // itself must not be in `made`, or it would be released twice.
    void ReleaseOthers() override
    {
        block2.ReleaseAll();
        for (tPXAsset* a : made)
            a->Release();
    }
    void TearDown() override
    {
        // The LOD scale is global to the process, so a value set by one test would change which
        // levels the next test selects. It is put back after the assets are gone.
        tAssetFileFixture::TearDown();
        PXModel_SetLODScale(2000.0f);  // the start value, 20
    }
    // Writes the models as entries of one file, in the order of the vector, and loads that file.
    // The order matters to tests that put a broken entry ahead of a good one.
    bool Load(const std::vector<std::pair<std::string, ast::ModelData>>& models, const std::string& file = "m.ast",
              tPXAssetBlock* into = nullptr)
    {
        return tAssetFileFixture::Load(
            [&](ast::FileBuilder& f) {
                for (const auto& [name, model] : models)
                    model.WriteEntry(f, name);
            },
            false, file, into);
    }
    // Looks up a model of this test's group by its full name, "group/name". Null means that no
    // such model exists.
    tTestModel* Get(const std::string& name)
    {
        tPXModel* m = tPXModel::Find((group + "/" + name).c_str());
        // Find adds a reference. Dropping it at once keeps the counts as the test expects them,
        // which matters where a test checks when models are destroyed.
        if (m)
            m->DropRef();
        return static_cast<tTestModel*>(m);
    }
    // A model made in this group by code.
    tTestModel* Make(const std::string& name)
    {
        // Names given to the pool are resolved in the entered group, so the group must be entered
        // first for Get to find the same model later.
        PXAssetPool_EnterGroup(group.c_str());
        auto* m = static_cast<tTestModel*>(PXAssetPool_GetAsset(name.c_str(), kPXModel_Code, true));
        // Only a model that was really made is queued for release; on failure the caller gets null
        // and `made` is unchanged.
        if (m)
            made.push_back(m);
        return m;
    }

    // A second owner of loaded assets, so that a test can release one file while the models of
    // another stay loaded.
    tPXAssetBlock block2;
    std::vector<tPXAsset*> made;
};

// Checks that fields first stored by a later data version take fixed defaults in the earlier ones:
// flags 0, colour 0x00FFFFFF, referenceable 1 and no nodes.
TEST_F(ModelAsset, EveryDataVersionOfTheToolsFixtureLoads)
{
    std::ifstream in(std::string(WF_TEST_BINARY_DIR) + "/testdata/PXModel/Models.ast", std::ios::binary);
    // Checked apart from the load, so that a missing fixture file is not mistaken for a loader
    // failure.
    ASSERT_TRUE(in) << "asttool's model fixture was not built";
    ASSERT_TRUE(LoadBytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), "Models.ast", block));
    // Seven versions and the entry "noinstances".
    ASSERT_EQ(block.Used(), 8);

    struct Case {
        const char* name;
        uint32_t flags, flags2, colour, referenceable;
        int32_t nodes;
        float paletteX;  // the first palette entry's translation
    };
    const Case cases[] = {
        {"v1", 0, 0, 0x00FFFFFF, 1, 0, 0},
        {"v2", tPXModel::kBaseIsSelf | tPXModel::kHasBase, 0, 0x00FFFFFF, 1, 0, 0},
        {"v3", 0x10, 0x20, 0x00FFFFFF, 1, 0, 0},
        {"v4", 0x10, 0x20, 0x11223344, 0, 0, 0},
        {"v5", 0x10, 0x20, 0x11223344, 1, 0, 0},
        {"v6", 0x10, 0x20, 0x11223344, 1, 1, 5},
        {"v7", 0x10 | tPXModel::kHasBase | tPXModel::kInstanceData | tPXModel::kInstanceCode4, 0x20, 0x11223344, 1, 2,
         1},
        {"noinstances", 0, 0, 0x00FFFFFF, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tTestModel* m = Get(c.name);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->IsReady());
        EXPECT_EQ(m->GetFlags(), c.flags);
        EXPECT_EQ(m->GetFlags2(), c.flags2);
        EXPECT_EQ(m->GetColour(), c.colour);
        EXPECT_EQ(m->GetReferenceableWord(), c.referenceable);
        EXPECT_EQ(m->GetLoadedNodeCount(), c.nodes);
        // The palette is sized by the levels and not by the loaded nodes: v7 loads two nodes and
        // still has one palette entry, and v1 loads none and has one as well.
        ASSERT_EQ(m->GetPaletteCount(), 1);
        EXPECT_EQ(m->GetNodeMatrix(0)->m[3][0], c.paletteX);
    }
    // A model naming itself keeps a pointer to itself; v7 points at v1.
    EXPECT_EQ(Get("v2")->GetBaseModel(), Get("v2"));
    EXPECT_EQ(Get("v7")->GetBaseModel(), Get("v1"));
    EXPECT_EQ(Get("v1")->GetBaseModel(), nullptr);

    // Instances: elements 12 + 4 + 4 bytes in code order; the absent
    // element stays zero.
    tTestModel* v7 = Get("v7");
    EXPECT_EQ(v7->GetLODCount(), 2);
    ASSERT_EQ(v7->GetInstanceCount(), 2);
    ASSERT_EQ(v7->GetInstanceStride(), 20);
    EXPECT_TRUE(v7->HasInstanceCode5());
    EXPECT_TRUE(v7->InstanceDataChanged());
    EXPECT_EQ(v7->GetInstanceElementOffset(5), 16);
    // The same bytes are read as floats and as words. A stride of 20 bytes is 5 words, so the
    // second instance starts at word 5 and its code-5 element, 16 bytes in, is word 5 + 4 = 9.
    const auto* f = reinterpret_cast<const float*>(v7->GetInstanceData());
    const auto* w = reinterpret_cast<const uint32_t*>(v7->GetInstanceData());
    EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(f + 5, f + 8), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(w[3], 0u);
    EXPECT_EQ(w[4], 0x11u);
    EXPECT_EQ(w[9], 0x22u);
    EXPECT_EQ(v7->GetLoadedNodeMatrices()[1].m[0][0], 1.0f);
    EXPECT_EQ(Get("noinstances")->GetInstanceCount(), 0);
    EXPECT_EQ(Get("noinstances")->GetInstanceData(), nullptr);
}

// Each case changes one thing in a record that is otherwise valid, so the refusal can be traced to
// that change. A good entry follows in the same file to show that the reader finds the next entry
// whatever the bad one claimed about its own length.
TEST_F(ModelAsset, BadModelDataIsRefusedAndTheNextEntryStillLoads)
{
    // The valid starting record: one instance with the single element code 0, whose value is three
    // floats, 12 bytes.
    auto instanced = [] {
        ast::ModelData d;
        d.instances = 1;
        d.codes = {0};
        d.values = {{1, 2, 3}};
        return d;
    };
    struct Case {
        const char* what;
        ast::ModelData data;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change) {
        ast::ModelData d = instanced();
        change(d);
        cases.push_back({what, d});
    };
    // Versions 1 to 7 are accepted; 0 and 8 are the nearest values on either side.
    add("version 0", [](ast::ModelData& d) { d.version = 0; });
    add("version 8", [](ast::ModelData& d) { d.version = 8; });
    add("65535 x 64 bytes of instances", [](ast::ModelData& d) { d.instances = 0x10000; });
    // 1000 instances of 12 bytes ask for 12000 bytes, while the record holds the 12 bytes of one
    // instance.
    add("values past the data", [](ast::ModelData& d) { d.instances = 1000; });
    // Element codes run from 0 to 6, so 7 is the first one past the end.
    add("code 7", [](ast::ModelData& d) { d.codes = {0, 7}; });
    // The list ends at -128 and at no other negative value, so -1 counts as an unknown code and
    // not as an end.
    add("code -1", [](ast::ModelData& d) { d.codes = {-1}; });
    add("no end code", [](ast::ModelData& d) { d.endCodes = false; });
    add("no codes", [](ast::ModelData& d) { d.codes = {}; });
    add("65 codes", [](ast::ModelData& d) { d.codes.assign(65, 4); });
    add("list length past the data", [](ast::ModelData& d) { d.codeLength = 0x7FFFFFFF; });
    // 0x10000000 matrices of 64 bytes are 0x400000000 bytes, which is 0 when cut to 32 bits. A
    // size check done in 32 bits would let this count through.
    add("node count past the data", [](ast::ModelData& d) {
        d.nodes = {std::vector<float>(16, 1.0f)};
        d.nodeCount = 0x10000000;
    });
    // Two matrices are announced and one is stored, so the data ends 64 bytes early.
    add("one node short", [](ast::ModelData& d) {
        d.nodes = {std::vector<float>(16, 1.0f)};
        d.nodeCount = 2;
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string bad = "bad" + std::to_string(i), good = "good" + std::to_string(i);
        ast::ModelData next;
        next.chunks = {{kPXModel_LODCode, 1}};
        // A block for this pass alone, so that each pair of models is gone before the next pass
        // loads its own.
        tPXAssetBlock b;
        // The load as a whole succeeds: a bad entry fails by itself and not with its file.
        ASSERT_TRUE(Load({{bad, cases[i].data}, {good, next}}, bad + ".ast", &b));
        tTestModel* m = Get(bad);
        // The refused model still exists under its name, but it is not ready and holds no instance
        // data, nodes or flags from the part that was read.
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->IsReady());
        EXPECT_EQ(m->GetInstanceData(), nullptr);
        EXPECT_EQ(m->GetLoadedNodeCount(), 0);
        EXPECT_EQ(m->GetFlags(), 0u);
        ASSERT_NE(Get(good), nullptr);
        EXPECT_TRUE(Get(good)->IsReady());
        b.ReleaseAll();
    }
    // 64 codes are the most a list holds.
    ast::ModelData most = instanced();
    most.codes.assign(64, 4);
    // One value for each of the 64 code-4 elements, 4 bytes each, which gives the stride of 256.
    most.values.assign(64, {7});
    ASSERT_TRUE(Load({{"most", most}}, "most.ast"));
    EXPECT_EQ(Get("most")->GetInstanceStride(), 256);
}

// The stride is the sum of the element sizes, and the offset of an element is the sum of the sizes
// listed before it.
TEST_F(ModelAsset, InstanceLayoutSumsTheElementSizes)
{
    tTestModel* m = Make("layout");
    ASSERT_NE(m, nullptr);
    const int8_t all[] = {0, 1, 2, 3, 4, 5, 6, -128};
    ASSERT_TRUE(m->SetInstanceLayout(3, all));
    // Sizes for codes 0 to 6 in order, 116 bytes in all. Code 6 comes last, so its offset is 116 -
    // 16 = 100.
    EXPECT_EQ(m->GetInstanceStride(), 12 + 64 + 8 + 8 + 4 + 4 + 16);
    EXPECT_EQ(m->GetFlags(), uint32_t(tPXModel::kInstanceData | tPXModel::kInstanceCode4));
    EXPECT_EQ(m->GetInstanceElementOffset(6), 100);
    EXPECT_EQ(m->GetInstanceElementOffset(1), 12);
    // The list takes 8 bytes with its -128, and three instances take 3 * 116 = 348.
    EXPECT_EQ(m->GetObjectSize(), 8u + 3u * 116u);  // the code list with its end, the data
    // A code above the range, a negative code that is not the end mark, and a list with nothing
    // before its end.
    const int8_t bad[][3] = {{7, -128}, {-2, -128}, {-128}};
    for (const auto& codes : bad)
        EXPECT_FALSE(m->SetInstanceLayout(1, codes));
    // The instance count must fit in 16 bits; 0x10000 is the first that does not. A refused call
    // leaves the earlier layout in place.
    EXPECT_FALSE(m->SetInstanceLayout(0x10000, all));
    EXPECT_EQ(m->GetInstanceStride(), 116);  // unchanged
}

// Level keys must be exactly 1 to the number of levels, in any order. A gap, a duplicate, a key 0
// or a missing key 1 makes PostLoad fail and leaves no levels and no palette.
TEST_F(ModelAsset, LevelsMustBeKeyedOneToTheirCount)
{
    struct Case {
        std::vector<uint32_t> keys;
        int32_t count;  // 0: refused
    };
    const Case cases[] = {{{1}, 1}, {{2, 1}, 2}, {{1, 2, 3}, 3}, {{1, 3}, 0}, {{2}, 0}, {{1, 1}, 0}, {{0, 1}, 0}};
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        tTestModel* m = Make("lods" + std::to_string(serial++));
        ASSERT_NE(m, nullptr);
        std::vector<tPXModel::tLOD*> lods;
        for (uint32_t key : c.keys) {
            auto* lod = static_cast<tPXModel::tLOD*>(m->CreateChunk(kPXModel_LODCode, 0));
            lod->m_key = key;
            lods.push_back(lod);
        }
        EXPECT_EQ(m->PostLoad(false), c.count > 0);
        EXPECT_EQ(m->GetLODCount(), c.count);
        EXPECT_EQ(m->GetPaletteCount(), c.count > 0 ? 1 : 0);
        // The first level chunk listed takes the last level.
        for (int32_t i = 0; i < c.count; ++i) {
            // The position in the chunk list picks the level, not the key. With keys {1, 2, 3} the
            // chunk with key 1 is listed first and becomes level 2; with {2, 1} the chunk with key
            // 2 is first and becomes level 1.
            EXPECT_EQ(m->GetLOD(c.count - 1 - i), lods[size_t(i)]);
            EXPECT_EQ(lods[size_t(i)]->level, c.count - 1 - i);
        }
        EXPECT_EQ(m->GetLOD(c.count), nullptr);
    }
}

// Follows one model through PostLoad: palette size from the level, centre from the box, vertex
// kind from the data chunk with key 1, and a lookup table from element kinds to the data chunks
// that provide them.
TEST_F(ModelAsset, PostLoadSizesThePaletteAndReadsBoundsVertexKindAndInputs)
{
    tTestModel* m = Make("post");
    ASSERT_NE(m, nullptr);
    m->AddLOD(1, 100.0f, {0}, 3);
    auto* bounds = static_cast<tPXModel::tBounds*>(m->CreateChunk(kPXModel_BoundsCode, 1));
    bounds->box.min = pvector(-2, 0, 4);
    bounds->box.max = pvector(4, 2, 8);
    m->CreateChunk(kPXModel_InfoCode, 0);
    // Each list names the element kinds a chunk holds, ended by -128. Kind 2 is in both chunks, at
    // position 1 here and at position 0 in the next one.
    tTestData* a = m->AddData(1, tPXModel::tData::kBuildInputs | tPXModel::tData::kKindTwo, {0, 2, -128});
    tTestData* b = m->AddData(2, tPXModel::tData::kKindOne, {2, 5, -128});
    ASSERT_TRUE(m->PostLoad(false));

    EXPECT_EQ(m->GetPaletteCount(), 3);
    EXPECT_EQ(m->GetNodeMatrix(2)->m[3][3], 1.0f);  // identity
    EXPECT_EQ(m->GetBounds(), bounds);
    // The centre is the middle of the box: (-2 + 4) / 2 = 1 in x and (4 + 8) / 2 = 6 in z.
    EXPECT_EQ(m->GetCentre().x, 1.0f);
    EXPECT_EQ(m->GetCentre().z, 6.0f);
    EXPECT_EQ(m->GetVertexKind(), 2);  // key 1 decides
    // The info chunk is used up by PostLoad and is no longer in the model's chunk list afterwards.
    EXPECT_EQ(m->FindChunk(0, kPXModel_InfoCode, false), nullptr);

    // Kind 2 is listed twice: two providers per kind.
    ASSERT_EQ(m->GetVertexInputCount(), 2);
    // The level table, two palettes of 3 and two 7 x 2 tables.
    EXPECT_EQ(m->GetObjectSize(), sizeof(void*) + 2 * 3 * 64 + 7 * 2 * (sizeof(void*) + 4));
    struct Input {
        int32_t kind, provider;
        tTestData* chunk;
        int32_t position;
    };
    // Providers are numbered per kind in chunk order, so kind 5 has b as provider 0 although b is
    // the second chunk. A kind outside the table, or a provider past the last one, gives null.
    const Input inputs[] = {{0, 0, a, 0}, {2, 0, a, 1}, {2, 1, b, 0}, {5, 0, b, 1}, {5, 1, nullptr, 0},
                            {7, 0, nullptr, 0}, {-1, 0, nullptr, 0}, {2, 2, nullptr, 0}};
    for (const Input& in : inputs) {
        int32_t position = -1;
        EXPECT_EQ(m->GetVertexInput(in.kind, in.provider, &position), in.chunk) << in.kind << "/" << in.provider;
        // The position is only meaningful when a chunk was found, so it is not checked for the
        // null rows.
        if (in.chunk) {
            EXPECT_EQ(position, in.position);
        }
    }
    const float value[3] = {9, 8, 7};
    // Vertex 11, kind 2, provider 1 leads to chunk b, where kind 2 is at position 0. That is why b
    // records the pair {11, 0} and a records nothing.
    m->SetVertexElement(11, 2, value, 1);
    m->SetVertexElement(11, 9, value, 0);  // no such kind: nothing
    ASSERT_EQ(b->writes.size(), 1u);
    EXPECT_EQ(b->writes[0], (std::pair<int32_t, int32_t>{11, 0}));
    EXPECT_EQ(b->lastValue, 9.0f);
    EXPECT_TRUE(a->writes.empty());
}

// The instance box is the union of the model's box under each instance's matrix. The identity
// takes the place of matrix 0, and at most 32 matrices are used in total.
TEST_F(ModelAsset, InstanceBoundsCoverTheBoxUnderEveryInstanceMatrix)
{
    tTestModel* m = Make("instanced");
    ASSERT_NE(m, nullptr);
    // A palette of 40 is larger than the 32 matrices the bounds use, so the limit can be seen.
    m->AddLOD(1, 100.0f, {0}, 40);
    auto* bounds = static_cast<tPXModel::tBounds*>(m->CreateChunk(kPXModel_BoundsCode, 1));
    bounds->box.min = pvector(-1, -2, 0);
    bounds->box.max = pvector(1, 2, 3);
    bounds->instanceBox = bounds->box;
    ASSERT_TRUE(m->PostLoad(false));
    ASSERT_EQ(m->GetPaletteCount(), 40);
    for (int32_t i = 0; i < 40; ++i)
        *m->GetNodeMatrix(i) = Translation(float(i) * 10.0f, 0.0f, float(i));
    *m->GetNodeMatrix(0) = Translation(5000, 5000, 5000);  // the first stands for the model, not an instance
    // Angles count 4096 to a full turn. This call also clears the translation set by the loop
    // above, so the -100 in y has to be written after it.
    PXMatrix_RotationXYZ(m->GetNodeMatrix(2), 0, 0, 1024);  // a quarter turn about z
    m->GetNodeMatrix(2)->m[3][1] = -100.0f;

    pvector corners[8];
    bounds->GetCorners(*m->GetNodeMatrix(1), corners);
    // Corners come with x changing fastest, then y, then z. Matrix 1 moves the box by 10 in x and
    // 1 in z, so x runs from 9 to 11 and z from 1 to 4.
    const pvector want[8] = {{9, -2, 1}, {11, -2, 1}, {9, 2, 1}, {11, 2, 1}, {9, -2, 4}, {11, -2, 4}, {9, 2, 4}, {11, 2, 4}};
    for (int i = 0; i < 8; ++i)
        EXPECT_LT((corners[i] - want[i]).Length(), 1e-5f) << "corner " << i;

    // Not drawn as instances: the file's boxes stay.
    bounds->UpdateInstanceBounds(m);
    EXPECT_EQ(bounds->instanceBox.max.x, 1.0f);

    const int8_t codes[] = {0, -128};
    // With 3 instances the identity gives y up to 2, instance 1 gives x up to 11 and z up to 4,
    // and the turned instance 2 gives x from -2 and y from -101. With 40 the last one used is 31,
    // at x = 310 and z = 31, so the box ends at 311 and 34.
    struct Case {
        int32_t instances;
        pvector min, max;
    } cases[] = {
        {3, {-2, -101, 0}, {11, 2, 4}},
        // At most 32 matrices: the identity and instances 1 to 31.
        {40, {-2, -101, 0}, {311, 2, 34}},
    };
    for (const Case& c : cases) {
        // Setting a layout also sets the instance flag. Without it UpdateInstanceBounds changes
        // nothing, as checked just above.
        ASSERT_TRUE(m->SetInstanceLayout(c.instances, codes));
        bounds->UpdateInstanceBounds(m);
        EXPECT_LT((bounds->instanceBox.min - c.min).Length(), 1e-4f) << c.instances;
        EXPECT_LT((bounds->instanceBox.max - c.max).Length(), 1e-4f) << c.instances;
        // The sphere holds every corner.
        const tPXSphere& sphere = bounds->instanceSphere;
        // Goes through the same matrices as the bounds do, with the limit of 32 and the identity
        // for the first.
        for (int32_t i = 0; i < std::min(c.instances, 32); ++i) {
            bounds->GetCorners(i == 0 ? *PXMatrix_GetIdentity() : *m->GetNodeMatrix(i), corners);
            for (const pvector& p : corners)
                EXPECT_LE((p - sphere.centre).Length(), sphere.radius * 1.0001f) << c.instances << " " << i;
        }
        // The model's own box is left alone.
        EXPECT_EQ(bounds->box.max.x, 1.0f);
    }
}

// A bad element kind is found while the input table is built. PostLoad then fails and takes back
// the levels and the palette too, so selecting a level gives -1 and nothing can be drawn.
TEST_F(ModelAsset, AVertexInputKindOutsideZeroToSixLeavesTheModelUndrawn)
{
    for (int8_t kind : {int8_t(7), int8_t(-1), int8_t(100)}) {
        SCOPED_TRACE(int(kind));
        // Adding 200 keeps the names distinct and free of a minus sign: -1 becomes "input199".
        tTestModel* m = Make("input" + std::to_string(int(kind) + 200));
        m->AddLOD(1, 1000.0f, {0});
        m->AddData(1, tPXModel::tData::kBuildInputs, {1, kind, -128});
        EXPECT_FALSE(m->PostLoad(false));
        EXPECT_EQ(m->GetVertexInputCount(), 0);
        EXPECT_EQ(m->GetLODCount(), 0);
        EXPECT_EQ(m->GetNodeMatrices(), nullptr);
        EXPECT_EQ(m->SelectLOD(1.0f), -1);
    }
}

// A level is taken when the depth is below its distance times scale / 100. Past the last level the
// outcome depends on that level's unscaled distance: at 100 or more it is kept at any depth, and
// below 100 the model is not drawn and the result is -1.
TEST_F(ModelAsset, SelectLODTakesTheFirstLevelNearerThanItsScaledDistance)
{
    EXPECT_FLOAT_EQ(PXModel_GetLODScale(), 2000.0f);  // distances times 20 at start
    struct Case {
        std::vector<float> distances;
        float scale, depth;
        int32_t level;
    };
    // Scales as set: a percentage of the distances.
    const Case cases[] = {
        {{500, 2000}, 100, 100, 0}, {{500, 2000}, 100, 600, 1}, {{500, 2000}, 100, 2500, 1},  // 2000 is not below 100
        {{50}, 100, 40, 0},         {{50}, 100, 60, -1},        {{50}, 200, 90, 0},
        {{50}, 200, 120, -1},       {{500, 50}, 100, 600, -1},  {{500, 100}, 100, 600, 1},
        {{10, 30, 100}, 2000, 150, 0}, {{10, 30, 100}, 2000, 200, 1}, {{10, 30, 100}, 2000, 5000, 2},
        {{10, 30, 50}, 2000, 5000, -1},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " at scale " + std::to_string(c.scale));
        tTestModel* m = Make("select" + std::to_string(serial++));
        // Keys are handed out from the count down to 1. The distances are written after PostLoad,
        // by level number, so the order in which the chunks were added does not matter.
        for (size_t i = 0; i < c.distances.size(); ++i)
            m->AddLOD(uint32_t(c.distances.size() - i), 0.0f, {0});
        ASSERT_TRUE(m->PostLoad(false));
        for (size_t i = 0; i < c.distances.size(); ++i)
            m->GetLOD(int32_t(i))->switchDistance = c.distances[i];
        PXModel_SetLODScale(c.scale);
        EXPECT_EQ(m->SelectLOD(c.depth), c.level);
        EXPECT_EQ(m->GetCurrentLOD(), c.level);
        // A forced level wins over the distances, even where the depth alone would give -1.
        m->SetForcedLOD(0, nullptr);
        EXPECT_EQ(m->SelectLOD(c.depth), 0);
    }
    PXModel_SetLODScale(3000.0f);
    EXPECT_FLOAT_EQ(PXModel_GetLODScale(), 3000.0f);
    tTestModel* none = Make("nolevels");
    // A model without a level chunk fails PostLoad.
    EXPECT_FALSE(none->PostLoad(false));
    EXPECT_EQ(none->SelectLOD(1.0f), -1);
}

// The clone parameter decides what is shared. 0x80 makes the clone use the source's palette, while
// without it the clone gets a palette of its own. In both cases the level chunks are the source's
// unless the low bits ask for separate ones.
TEST_F(ModelAsset, ClonesShareThePaletteWith0x80AndCopyItOtherwise)
{
    tTestModel* source = Make("source");
    source->AddLOD(1, 1000.0f, {0}, 2);
    ASSERT_TRUE(source->PostLoad(false));
    source->SetFlags(0x10);
    PXAssetPool_EnterGroup(group.c_str());
    auto* shared = static_cast<tTestModel*>(PXAssetPool_CloneAsset("shared", kPXModel_Code, source, 0x80));
    auto* copied = static_cast<tTestModel*>(PXAssetPool_CloneAsset("copied", kPXModel_Code, source, 0));
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(copied, nullptr);
    made.push_back(shared);
    made.push_back(copied);
    EXPECT_EQ(shared->GetFlags(), 0x10u);
    EXPECT_EQ(shared->GetSourceModel(), source);
    EXPECT_EQ(shared->GetLODCount(), 1);
    EXPECT_EQ(shared->GetLOD(0), source->GetLOD(0));
    EXPECT_TRUE(shared->SharesPalette());
    ASSERT_EQ(copied->GetPaletteCount(), 2);

    *source->GetNodeMatrix(1) = Translation(3, 4, 5);
    EXPECT_EQ(shared->GetNodeMatrix(1)->m[3][1], 4.0f);
    EXPECT_EQ(copied->GetNodeMatrix(1)->m[3][1], 0.0f);

    // A clone with the low parameter bits gets levels of its own.
    auto* own = static_cast<tTestModel*>(PXAssetPool_CloneAsset("own", kPXModel_Code, source, 0x01));
    ASSERT_NE(own, nullptr);
    made.push_back(own);
    ASSERT_EQ(own->GetLODCount(), 1);
    // The clone's level is another chunk, but it carries the source's values.
    EXPECT_NE(own->GetLOD(0), source->GetLOD(0));
    EXPECT_EQ(own->GetLOD(0)->switchDistance, 1000.0f);

    // A model whose referenceable word is clear cannot be cloned.
    ast::ModelData closed;
    // Version 4 stores the referenceable word, so it can be cleared here.
    closed.version = 4;
    closed.referenceable = 0;
    closed.chunks = {{kPXModel_LODCode, 1}};
    ASSERT_TRUE(Load({{"closed", closed}}));
    PXAssetPool_EnterGroup(group.c_str());
    EXPECT_EQ(PXAssetPool_CloneAsset("refused", kPXModel_Code, Get("closed"), 0x80), nullptr);
}

TEST_F(ModelAsset, AClonesSharedBuffersAreFreedOnlyByTheirOwner)
{
    // A source with a base model, instances and node matrices; clones that
    // share its levels, palettes, codes and data, and one with data of its
    // own (0x10). Releasing them all frees every buffer once (asan).
    ast::ModelData base, source;
    base.chunks = source.chunks = {{kPXModel_LODCode, 1}};
    source.base = "base";
    source.instances = 2;
    source.codes = {4};
    source.values = {{5, 6}};
    source.nodes = {std::vector<float>(16, 2.0f)};
    ASSERT_TRUE(Load({{"base", base}, {"source", source}}));
    tTestModel* s = Get("source");
    PXAssetPool_EnterGroup(group.c_str());
    // Bit 0x80 concerns the palette and bit 0x10 the instance data, so the four values cover both
    // bits in every combination. The loaded node matrices and the code list are the source's in
    // all four.
    for (uint32_t parameter : {0x80u, 0x00u, 0x90u, 0x10u}) {
        SCOPED_TRACE(parameter);
        auto* clone = static_cast<tTestModel*>(PXAssetPool_CloneAsset("clone", kPXModel_Code, s, parameter));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetBaseModel(), Get("base"));
        EXPECT_EQ(clone->GetLODCount(), 1);
        EXPECT_EQ(clone->GetLoadedNodeMatrices(), s->GetLoadedNodeMatrices());
        EXPECT_EQ(clone->GetInstanceCodes(), s->GetInstanceCodes());
        EXPECT_EQ(clone->GetInstanceData() == s->GetInstanceData(), !(parameter & 0x10));
        ASSERT_EQ(clone->GetInstanceCount(), 2);
        // There is one 4-byte element per instance, so word 1 is the second instance's value.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(clone->GetInstanceData())[1], 6u);
        // Released in the loop and never added to `made`, which also frees the name "clone" for
        // the next pass.
        clone->Release();
    }
    // The source's levels and data must have survived the release of four clones.
    EXPECT_EQ(s->GetLOD(0)->level, 0);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(s->GetInstanceData())[1], 6u);
}

// A reference entry makes a model from another one and then reads its own palette matrices from
// the file. The source's palette is not touched.
TEST_F(ModelAsset, AReferenceEntryReadsThePaletteAfterOneWord)
{
    ast::ModelData source;
    source.chunks = {{kPXModel_LODCode, 1}};
    ASSERT_TRUE(Load({{"src", source}}, "src.ast"));
    ast::FileBuilder f;
    f.BeginBlock();
    f.Reference("ref", kPXModel_Code, group + "/src", 0);
    // One word comes before the matrices and its value has no effect on them. If it were not
    // stepped over, each float would land one place too early.
    f.Data().U32(0xDEAD);
    // One matrix in row order; the last four values are row 3, so m[3][2] is 9.
    for (float v : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 7.f, 8.f, 9.f, 1.f})
        f.Data().F32(v);
    f.EndBlock();
    ASSERT_TRUE(LoadBytes(f.Bytes(), "ref.ast", block2));
    tTestModel* ref = Get("ref");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetNodeMatrix(0)->m[3][2], 9.0f);
    EXPECT_EQ(Get("src")->GetNodeMatrix(0)->m[3][2], 0.0f);
}

// A model holds a reference to its base, so the base outlives its own block until the last model
// naming it is gone. A model that is its own base holds none, or it could never be destroyed.
TEST_F(ModelAsset, TheBaseModelStaysAliveWhileAModelNamesIt)
{
    ast::ModelData base, user, self;
    base.chunks = user.chunks = self.chunks = {{kPXModel_LODCode, 1}};
    user.base = "b";
    self.base = "s";
    ASSERT_TRUE(Load({{"b", base}}, "b.ast"));
    ASSERT_TRUE(Load({{"a", user}, {"s", self}}, "a.ast", &block2));
    // The count is global and keeps growing over the tests, so only the difference from here means
    // anything.
    const int before = model_test::g_destroyed.load();
    block.ReleaseAll();  // b's file goes; a still names b
    EXPECT_EQ(model_test::g_destroyed.load(), before);
    ASSERT_NE(Get("a"), nullptr);
    ASSERT_NE(Get("a")->GetBaseModel(), nullptr);
    EXPECT_STREQ(Get("a")->GetBaseModel()->GetName(), "b");
    // a, s and then b go; s holds no reference to itself.
    block2.ReleaseAll();
    EXPECT_EQ(model_test::g_destroyed.load(), before + 3);
}

// MakeShadowModel clones the base model, takes over the flags of the model itself and adds
// kHidden. The result depends on the base: another model gives a clone of that model, the model
// itself gives a private clone of it, and no base gives no shadow but still counts as success.
TEST_F(ModelAsset, AShadowModelIsAHiddenCloneOfTheBase)
{
    ast::ModelData base, user, self;
    base.chunks = user.chunks = self.chunks = {{kPXModel_LODCode, 1}};
    user.base = "b";
    user.flags = 0x10;
    user.version = 3;
    self.base = "s";
    ASSERT_TRUE(Load({{"b", base}, {"a", user}, {"s", self}}));
    tTestModel* a = Get("a");
    ASSERT_TRUE(a->MakeShadowModel(a));
    tPXModel* shadow = a->GetShadowModel();
    ASSERT_NE(shadow, nullptr);
    EXPECT_STREQ(shadow->GetName(), "a_shadow_");
    EXPECT_EQ(shadow->GetSourceModel(), Get("b"));
    EXPECT_EQ(shadow->GetBaseModel(), Get("b"));
    EXPECT_EQ(shadow->GetFlags(), a->GetFlags() | tPXModel::kHidden);
    EXPECT_EQ(static_cast<tTestModel*>(shadow)->shadowSource, a);

    // A model that is its own base makes a private clone of itself.
    tTestModel* s = Get("s");
    ASSERT_TRUE(s->MakeShadowModel(s));
    ASSERT_NE(s->GetShadowModel(), nullptr);
    EXPECT_EQ(s->GetShadowModel()->GetSourceModel(), s);
    EXPECT_EQ(s->GetShadowModel()->GetBaseModel(), s);
    EXPECT_TRUE(s->GetShadowModel()->GetFlags() & tPXModel::kHidden);
    EXPECT_EQ(s->GetShadowModel()->GetNodeMatrices(), s->GetNodeMatrices());
    // Loaded again, the model keeps its private shadow on its new palette;
    // a's shadow goes with a's old data.
    ASSERT_TRUE(Load({{"b", base}, {"a", user}, {"s", self}}));
    // Loading the same names again fills the existing objects instead of making new ones, so the
    // pointers taken earlier remain good and the shadows can be compared before and after.
    ASSERT_EQ(Get("s"), s);
    ASSERT_NE(s->GetShadowModel(), nullptr);
    EXPECT_EQ(s->GetShadowModel()->GetNodeMatrices(), s->GetNodeMatrices());
    EXPECT_EQ(a->GetShadowModel(), nullptr);
    EXPECT_TRUE(Get("b")->MakeShadowModel(Get("b")));  // no base: nothing
    EXPECT_EQ(Get("b")->GetShadowModel(), nullptr);

    // A name too long for "_shadow_" is refused rather than cut, which
    // could name the model itself.
    const std::string longName(31, 'x');
    ast::ModelData named = user;
    ASSERT_TRUE(Load({{longName, named}}, "long.ast", &block2));
    tTestModel* x = Get(longName);
    ASSERT_NE(x, nullptr);
    EXPECT_FALSE(x->MakeShadowModel(x));
    EXPECT_EQ(x->GetShadowModel(), nullptr);
    EXPECT_EQ(x->GetSourceModel(), nullptr);
}

// Levels and meshes are addressed by index, and an index out of range is ignored or gives null or
// 0. The level added last is level 0, so `near` is level 0 and the first one added is level 1.
TEST_F(ModelAsset, MeshOperationsReachTheLevelsMeshes)
{
    tTestModel* m = Make("meshes");
    m->AddLOD(2, 2000.0f, {0});
    tPXModel::tLOD* near = m->AddLOD(1, 500.0f, {0, 0});
    ASSERT_TRUE(m->PostLoad(false));
    tTestMaterial grass("grass"), sand("sand");
    m->SetMeshMaterial(0, 0, &grass);
    m->SetMeshMaterial(0, 1, &sand);
    m->SetMeshMaterial(1, 0, &grass);
    m->SetMeshMaterial(0, 5, &sand);  // out of range: nothing
    EXPECT_EQ(m->GetMeshCount(0), 2);
    EXPECT_EQ(m->GetMeshCount(2), 0);
    EXPECT_EQ(m->GetMeshMaterial(0, 1), &sand);
    EXPECT_EQ(m->GetMeshMaterial(0, 2), nullptr);
    EXPECT_EQ(m->GetMeshMaterial(-1, 0), nullptr);
    // The call reaches the mesh with 41 and its result is handed back. The mesh records the 41,
    // which shows up again in near1's list below.
    EXPECT_EQ(m->MeshCall(0, 1, 41), 42);
    EXPECT_EQ(m->MeshCall(3, 0, 41), 0);

    // Material names are compared without regard to case, over all levels. near1 has the sand
    // material, so the 7 passes it by.
    m->CallMeshesByMaterialName("GRASS", 7);
    auto* near0 = static_cast<tTestMesh*>(near->meshes[0]);
    auto* near1 = static_cast<tTestMesh*>(near->meshes[1]);
    auto* far0 = static_cast<tTestMesh*>(m->GetLOD(1)->meshes[0]);
    EXPECT_EQ(near0->calls, (std::vector<int32_t>{7}));
    EXPECT_EQ(near1->calls, (std::vector<int32_t>{41}));
    EXPECT_EQ(far0->calls, (std::vector<int32_t>{7}));

    m->SetMeshValue(3.75f);
    // The value is a float going in and a whole number in the meshes: 3.75 is cut to 3, not
    // rounded to 4.
    EXPECT_EQ(m->GetMeshValue(), 3);
    EXPECT_EQ(near1->setValue, 3);
    EXPECT_EQ(far0->setValue, 3);
}

// The distance is (d + offset - normal·point) / (normal·direction), so it counts in lengths of the
// direction vector. A plane behind the ray or parallel to it gives kPXModel_NoPlane.
TEST(ModelRayPlane, TheDistanceIsPositiveAlongTheRay)
{
    struct Case {
        pvector point, direction, normal;
        float d, offset, distance;
    };
    // The third row: the plane is y = 4, the point is 6 above it and the ray drops 2 per unit,
    // which gives 3. The fourth: from y = 3 to y = -1 is 4, at 0.5 per unit, which gives 8.
    const Case cases[] = {
        {{0, 10, 0}, {0, -1, 0}, {0, 1, 0}, 0, 0, 10},     // straight down onto y = 0
        {{0, 10, 0}, {0, -1, 0}, {0, 1, 0}, 0, 2, 8},      // the plane raised by the offset
        {{0, 10, 0}, {0, -2, 0}, {0, 1, 0}, 4, 0, 3},      // in direction units
        {{5, 3, 1}, {0, -0.5f, -0.5f}, {0, 1, 0}, -1, 0, 8},
        {{0, 10, 0}, {0, 1, 0}, {0, 1, 0}, 0, 0, kPXModel_NoPlane},  // away from the plane
        {{0, 10, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0, kPXModel_NoPlane},  // along it
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(PXModel_RayPlaneDistance(c.point, c.direction, c.normal, c.d, c.offset), c.distance)
            << c.point.y << " d " << c.d << " offset " << c.offset;
}

// Submission into a set of sort bins of the game's kinds, bin 4 of kind 3.
class ModelSubmit : public ModelAsset {
protected:
    // The set is made current before any model renders, since submission goes to the current set.
    // With an identity view the camera looks down negative z, so a model at z = -1000 is at depth
    // 1000.
    void SetUp() override
    {
        ModelAsset::SetUp();
        set.Init(8, 256, 64);
        PXBinSort_SetCurrent(&set);
        PXBinSort_SetDefaultKinds();
        PXBinSort_SetBinKind(4, PXBINKIND_DISTANCE);
        PXScreen_ResetCamera(&camera);
        camera.view = *PXMatrix_GetIdentity();
    }
    void TearDown() override
    {
        // The current pointer is cleared before the set is released, so that it never refers to a
        // released set. Bin 4's kind is not part of the set and has to be put back separately.
        PXBinSort_SetCurrent(nullptr);
        PXBinSort_SetBinKind(4, PXBINKIND_ADDORDER);
        set.Release();
        ModelAsset::TearDown();
    }
    struct Item {
        int32_t bin, key, secondary;
        void* mesh;
    };
    // Lists everything submitted so far, by bin, then by rising key, then in chain order. It reads
    // the chains directly and leaves the bins as they are.
    std::vector<Item> Items()
    {
        std::vector<Item> out;
        for (int32_t b = 0; b < 8; ++b) {
            tPXBinSort::tBin* bin = set.GetBin(b);
            if (!bin->inUse)
                continue;
            for (int32_t k = bin->lowestKey; k <= bin->highestKey; ++k)
                for (tPXBinSort::tItem* i = bin->chains[k]; i; i = i->next)
                    out.push_back({b, k, i->secondaryKey, i->userData});
        }
        return out;
    }

    tPXBinSort set;
    pxcamera camera;
};

// One mesh goes into each of bins 0 to 4, so that each way of forming keys is seen once in a
// single render.
TEST_F(ModelSubmit, EachMeshGetsTheKeysOfItsBinsKind)
{
    tTestModel* m = Make("submit");
    tPXModel::tLOD* lod = m->AddLOD(1, 5000.0f, {0, 1, 2, 3, 4});
    ASSERT_TRUE(m->PostLoad(false));
    tTestMaterial a("a"), b("b");
    for (int32_t i = 0; i < 5; ++i)
        lod->meshes[i]->material = i == 2 ? &b : &a;
    // Only bin 1 uses the mesh's value as its secondary key; the other expected rows do not
    // contain the 6.
    lod->meshes[1]->value = 6;
    *m->GetNodeMatrix(0) = Translation(0, 0, -1000);  // 1000 in front

    // Rendered through the world node, which must pass the call on to the model.
    tPXWorldProcessAPI* node = static_cast<tPXWorldProcessAPI*>(m->GetWorldNode());
    node->Render(&camera, PXCULL_ONSCREEN);
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 5u);
    // Add order; layer 1 and the mesh's value; the material's index from
    // counter A; depth 1000 = 0x03E8 as 255 - 0xE8 and 255 - 0x03; the
    // depth's second byte, the secondary key asked at sort time.
    const Item want[] = {{0, 0, 0, lod->meshes[0]},
                         {1, 1, 6, lod->meshes[1]},
                         {2, 0, 0, lod->meshes[2]},
                         {3, 23, 252, lod->meshes[3]},
                         {4, 3, -1, lod->meshes[4]}};
    // For bin 3, 0xE8 is 232 and 255 - 232 = 23, and 255 - 3 = 252. Bin 4 keeps the plain second
    // byte, 3, and has -1 in place of a secondary key that is not known yet.
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("bin " + std::to_string(items[i].bin));
        EXPECT_EQ(items[i].bin, want[i].bin);
        EXPECT_EQ(items[i].key, want[i].key);
        EXPECT_EQ(items[i].secondary, want[i].secondary);
        EXPECT_EQ(items[i].mesh, want[i].mesh);
    }
    EXPECT_EQ(b.m_sortIndex, 0);
    EXPECT_EQ(a.m_sortIndex, -1);  // not yet in a kind-1 or kind-3 bin's numbering

    // The flush asks for the kind-3 secondary key: a's index from counter B.
    PXBinSort_Draw(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS);
    EXPECT_EQ(a.m_sortIndex, 0);
    ASSERT_EQ(m->drawn.size(), 5u);
    EXPECT_EQ(m->drawn[4].first, lod->meshes[4]);
    EXPECT_EQ(m->drawn[4].second, 0);
    EXPECT_EQ(set.GetRefusals().Total(), 0u);
}

TEST_F(ModelSubmit, DepthKeysFallAsTheDepthGrows)
{
    // Kind 2 (bin 3): at least 1 without an offset, at least 0 with one,
    // kept to 16 bits.
    struct Case {
        float depth, offset;
        int32_t key, secondary;
    };
    // Keys are 255 minus a byte of the depth, so nearer items get larger ones. Depth 0.5 is raised
    // to 1 and gives 254. With offset 2 it would be negative, is raised to 0 and gives 255. 65543
    // keeps its low 16 bits, 7, and gives 248.
    const Case cases[] = {{0.5f, 0.0f, 254, 255},
                          {0.5f, 2.0f, 255, 255},
                          {1000.0f, 0.0f, 255 - 232, 255 - 3},
                          {1100.0f, 100.0f, 255 - 232, 255 - 3},
                          {65536.0f + 7, 0.0f, 248, 255}};
    for (const Case& c : cases) {
        int32_t key = 0, secondary = 0;
        tPXModel::MakeSortKeys(3, nullptr, c.depth, c.offset, 0, &key, &secondary);
        EXPECT_EQ(key, c.key) << c.depth;
        EXPECT_EQ(secondary, c.secondary) << c.depth;
    }
    // Kind 1 (bin 2): ids in the order materials first appear.
    int16_t first = -1, second = -1;
    int32_t k = 0, s = 0;
    tPXModel::MakeSortKeys(2, &first, 0, 0, 0, &k, &s);
    tPXModel::MakeSortKeys(2, &second, 0, 0, 0, &k, &s);
    tPXModel::MakeSortKeys(2, &first, 0, 0, 0, &k, &s);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(*PXBinSort_GetCounterA(2), 2);
}

// Goes through each reason for a model or mesh to be left out, then shows that a model behind the
// camera is still submitted.
TEST_F(ModelSubmit, HiddenModelsUnsetMeshesAndFarLevelsSubmitNothing)
{
    tTestModel* m = Make("quiet");
    tPXModel::tLOD* lod = m->AddLOD(1, 50.0f, {0, 0, 0});
    ASSERT_TRUE(m->PostLoad(false));
    tTestMaterial mat("mat");
    lod->meshes[0]->material = &mat;
    lod->meshes[1]->material = &mat;
    lod->meshes[1]->visible = 0;  // and mesh 2 has no material
    *m->GetNodeMatrix(0) = Translation(0, 0, -10);
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_EQ(Items().size(), 1u);
    // Empties the bins, so that the checks below see only what later renders add.
    set.Flush(PXBINSORT_EMPTY | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS);

    m->SetFlags(tPXModel::kHidden);
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_TRUE(Items().empty());
    // The flag is cleared first, so that the next empty result can only come from the distance.
    m->SetFlags(0);
    *m->GetNodeMatrix(0) = Translation(0, 0, -1010);  // past the last level's 50 x 20
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(m->GetCurrentLOD(), -1);
    *m->GetNodeMatrix(0) = Translation(0, 0, 60);  // behind the camera: depth 0
    // Depth 0 is below each level's limit, so level 0 is taken. Whether the model is on screen is
    // the caller's word, given here as PXCULL_ONSCREEN.
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_EQ(Items().size(), 1u);
}

// RenderWithMatrices copies the given matrices into the palette, forces the level and, if one is
// given, the mesh, renders, and then drops the forcing so that later selection goes by depth
// again.
TEST_F(ModelSubmit, RenderWithMatricesForcesTheLevelAndMeshThenLetsGo)
{
    tTestModel* m = Make("forced");
    m->AddLOD(2, 5000.0f, {0});
    tPXModel::tLOD* near = m->AddLOD(1, 50.0f, {0, 0}, 2);
    m->AddData(1, tPXModel::tData::kKindOne, {-128});
    ASSERT_TRUE(m->PostLoad(false));
    ASSERT_EQ(m->GetPaletteCount(), 2);
    tTestMaterial mat("mat");
    // Both meshes of the level could be submitted, so a single item proves that the mesh argument
    // did the choosing.
    near->meshes[0]->material = near->meshes[1]->material = &mat;
    m->GetLOD(1)->meshes[0]->material = &mat;
    // No camera is passed to RenderWithMatrices, so the view has to be set in the current camera.
    PXScreen_CurrentCamera.view = *PXMatrix_GetIdentity();

    // There must be as many matrices as the palette has entries, here 2. The first puts the model
    // at depth 3000, past level 0's limit of 50 * 20 = 1000, so depth alone would choose level 1.
    const msmatrix given[2] = {Translation(0, 0, -3000), Translation(1, 2, 3)};
    ASSERT_TRUE(m->RenderWithMatrices(given, 0, near->meshes[1]));
    EXPECT_EQ(m->GetNodeMatrix(1)->m[3][1], 2.0f);
    // Level 0 although the depth chooses level 1; only the one mesh.
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mesh, near->meshes[1]);
    EXPECT_EQ(m->hooks, (std::vector<std::pair<int, int32_t>>{{1, 0}}));
    EXPECT_EQ(m->SelectLOD(3000.0f), 1);  // forcing is off again

    m->SetFlags(tPXModel::kHidden);
    // A hidden model is not rendered this way either, and the caller is told by the false result.
    EXPECT_FALSE(m->RenderWithMatrices(given, 0, nullptr));
}

}  // namespace
