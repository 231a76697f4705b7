// The weights, information and box-tree chunks read from asset files: good
// payloads keep their values; payloads whose counts or links do not fit their
// chunk are refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "PXAssetGroup.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXLib/PXModel/TestModel.h"
#include "PXModelChunks.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstWriter.h"

namespace {

using model_test::tTestModel;

// Describes chunk payloads as word lists or raw bytes, writes them into small asset files, loads
// those and checks what became of the chunk. A tChunkDesc passes through WriteModel and WriteChunk
// into a file, and LoadChunk loads it and returns the chunk or null. LoadChunk also leaves the
// model in `model`, which stays usable until the fixture's block is released; tests that load in a
// loop release it after each round. Information chunks take another way and are read by hand into
// a chunk created on a loaded model.
struct tChunkDesc {
    tChunkDesc(uint32_t c, uint32_t v, std::vector<uint32_t> w, std::string t = {})
        : code(c), version(v), words(std::move(w)), text(std::move(t))
    {
    }
    uint32_t code;
    uint32_t version;
    std::vector<uint32_t> words;  // the payload, one 32-bit word each
    std::string text;             // or, when set, raw bytes
};

// The tail goes on with the mesh count and mesh keys, then the width and number of morph rows,
// then for each row a data key followed by its counts.
std::vector<uint32_t> LODWords(std::vector<uint32_t> tail)
{
    // Distance 10, no skeleton (an empty name is one padded word).
    std::vector<uint32_t> w = {0x41200000u, 0};
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
}

class ModelChunks : public asset_test::tAssetFileFixture {
protected:
    ModelChunks() : tAssetFileFixture("//chunks") {}
    void Startup() override { tTestModel::Type(); }
    // Model `name` with a level and the given chunk (key 1).
    static void WriteModel(ast::FileBuilder& f, const char* name, const tChunkDesc& desc)
    {
        ast::ModelData md;
        f.BeginEntry(kPXModel_Code, name, md.version);
        md.Write(f.Data());
        // The entry gets a plain level unless the chunk under test is itself one; otherwise there
        // would be two level chunks with key 1.
        if (desc.code != kPXModel_LODCode)
            ast::ModelData::WriteBareChunk(f, kPXModel_LODCode, 1);
        WriteChunk(f, desc);
        f.EndEntry();
    }
    static void WriteChunk(ast::FileBuilder& f, const tChunkDesc& desc)
    {
        f.BeginChunk(desc.code, 1, desc.version);
        // Text wins over words when both are set. It is written byte by byte, while words go
        // through U32 and so follow the byte order of the file.
        if (!desc.text.empty())
            for (char c : desc.text)
                f.Data().U8(uint8_t(c));
        else
            for (uint32_t w : desc.words)
                f.Data().U32(w);
        f.EndChunk();
    }
    // One model with a level and the given chunk; the chunk found after
    // loading.
    tPXAsset::tChunk* LoadChunk(const tChunkDesc& desc, bool big = false)
    {
        // The result of Load is not checked, because the tests of refused payloads come through
        // here as well.
        Load([&](ast::FileBuilder& f) { WriteModel(f, "m", desc); }, big, "c.ast");
        model = tPXModel::Find((group + "/m").c_str());
        if (!model)
            return nullptr;
        // Find gives a reference that is dropped at once; the loaded block keeps the model alive,
        // so the pointer is good until block.ReleaseAll.
        model->DropRef();
        return model->FindChunk(1, desc.code, false);
    }

    // Borrowed, not owned. It is set even when the chunk was refused, so a test can look at the
    // model that failed.
    tPXModel* model = nullptr;
};

// Gives the bit pattern of a float as a payload word, so 1.0f becomes 0x3F800000. A plain
// conversion would give 1 instead.
uint32_t ChunkF(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

TEST_F(ModelChunks, WeightsSubtractTheBiasAndKeepTheLargestCount)
{
    // Two vertices: one weight on bone 12, two on bones 11 and 13 (bias 10).
    auto* w = static_cast<tPXModel::tWeight*>(
        LoadChunk({kPXModel_WeightsCode, 2, {2, 10, 1, 12, ChunkF(1.0f), 2, 11, 13, ChunkF(0.25f), ChunkF(0.75f)}}));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->vertexCount, 2);
    EXPECT_EQ(w->maxWeights, 2);
    const auto* v0 = w->GetVertexWeights(0);
    ASSERT_NE(v0, nullptr);
    EXPECT_EQ(v0->count, 1);
    EXPECT_EQ(v0->bones[0], 2u);
    const auto* v1 = w->GetVertexWeights(1);
    EXPECT_EQ(v1->bones[1], 3u);
    EXPECT_FLOAT_EQ(v1->weights[1], 0.75f);
    // Index 2 is one past the last vertex and gives null, not a stray record.
    EXPECT_EQ(w->GetVertexWeights(2), nullptr);
}

TEST_F(ModelChunks, BoundsOfOlderVersionsGetTheirDefaults)
{
    // Ten floats: the box's minimum and maximum, the sphere's centre, and its radius 4.
    const std::vector<uint32_t> model = {ChunkF(-1), ChunkF(-2), ChunkF(-3), ChunkF(1), ChunkF(2), ChunkF(3), ChunkF(0), ChunkF(0), ChunkF(0), ChunkF(4)};
    std::vector<uint32_t> v4 = model;
    // Version 4 adds eleven: a second box, the instance sphere with centre (0, 0, 1) and radius
    // 10, and the padding 0.5.
    for (float x : {-5.f, -5.f, -5.f, 5.f, 5.f, 5.f, 0.f, 0.f, 1.f, 10.f, 0.5f})
        v4.push_back(ChunkF(x));
    const struct {
        uint32_t version;
        std::vector<uint32_t> words;
        // Built with an explicit length, since a zero flag byte would otherwise end the string and
        // be lost.
        std::string bytes;  // appended raw
        float instanceRadius, padding;
        uint32_t flags;
    } cases[] = {
        {1, model, "", 4.0f, 0.8f, 0},
        {2, model, std::string("\x01", 1), 4.0f, 0.8f, 1},
        {4, v4, std::string("\x00", 1), 10.0f, 0.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::string text;
        // A payload is either words or text, so with a single byte at the end the floats have to
        // become text too. They are copied in the machine's own order, which must be little-endian
        // to match the file.
        for (uint32_t w : c.words)
            text.append(reinterpret_cast<const char*>(&w), 4);
        text += c.bytes;
        auto* b = static_cast<tPXModel::tBounds*>(LoadChunk({kPXModel_BoundsCode, c.version, {}, text}));
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b->sphere.radius, 4.0f);
        EXPECT_FLOAT_EQ(b->box.max.z, 3.0f);
        // Versions 1 and 2 carry no instance sphere: its radius falls back to the model's 4, and
        // the padding to a fifth of that, 0.8.
        EXPECT_FLOAT_EQ(b->instanceSphere.radius, c.instanceRadius);
        EXPECT_FLOAT_EQ(b->padding, c.padding);
        // Uses the model's radius even where an instance radius is given: version 4 gives 1.5 *
        // (0.5 + 4) = 6.75, the older ones 1.5 * 4.8 = 7.2.
        EXPECT_FLOAT_EQ(b->paddedRadius, 1.5f * (c.padding + 4.0f));
        EXPECT_EQ(b->flags, c.flags);
        // Each round loads a model of the same name into the same group, so the last one has to go
        // first.
        block.ReleaseAll();
    }
}

TEST_F(ModelChunks, ALevelResolvesItsMeshesAndKeepsEachMorphRowsChunkBesideItsCounts)
{
    // Meshes 4 and 2; rows of width 2 for data 7 and data 3.
    auto* lod = static_cast<tPXModel::tLOD*>(
        LoadChunk({kPXModel_LODCode, 9, LODWords({2, 4, 2, 2, 2, 7, 100, 5, 3, 50, 6})}));
    ASSERT_NE(lod, nullptr);
    EXPECT_FLOAT_EQ(lod->switchDistance, 10.0f);
    ASSERT_EQ(lod->meshCount, 2);
    EXPECT_EQ(lod->meshes[0], model->FindChunk(4, kPXModel_MeshCode, false));
    EXPECT_EQ(lod->meshes[1], model->FindChunk(2, kPXModel_MeshCode, false));
    ASSERT_EQ(lod->rowCount, 2);
    // The file holds no data chunk, so finding one with key 3 shows that loading the level made
    // it.
    auto* data3 = static_cast<tPXModel::tData*>(model->FindChunk(3, kPXModel_DataCode, false));
    ASSERT_NE(data3, nullptr);
    // The row is found by its data chunk, not by position: data 3 is the second row, so 50 and 6
    // are expected and not the 100 and 5 of the first.
    const uint32_t* counts = lod->FindMorphRow(data3);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts[0], 50u);
    EXPECT_EQ(counts[1], 6u);
    EXPECT_EQ(lod->FindMorphRow(nullptr), nullptr);
    EXPECT_EQ(lod->skeleton, nullptr);
}

TEST_F(ModelChunks, TheToolsFixtureWritesChunkPayloads)
{
    std::ifstream in(std::string(WF_TEST_BINARY_DIR) + "/testdata/PXModel/Models.ast", std::ios::binary);
    ASSERT_TRUE(in) << "asttool's model fixture was not built";
    data.Write("Models.ast", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    // This test does not go through the fixture's Load, so it enters the group itself; the model
    // is looked up there afterwards.
    PXAssetPool_EnterGroup(group.c_str());
    ASSERT_TRUE(PXAssetPool_LoadFile("Models.ast", &block, 0));
    PXAsset_FlushReadyQueue();
    tPXModel* m = tPXModel::Find((group + "/noinstances").c_str());
    ASSERT_NE(m, nullptr);
    m->DropRef();
    tPXModel::tLOD* lod = m->GetLOD(0);
    ASSERT_NE(lod, nullptr);
    EXPECT_FLOAT_EQ(lod->switchDistance, 10.0f);
    ASSERT_EQ(lod->meshCount, 1);
    EXPECT_EQ(lod->meshes[0], m->FindChunk(3, kPXModel_MeshCode, false));
    const uint32_t* row = lod->FindMorphRow(static_cast<tPXModel::tData*>(m->FindChunk(5, kPXModel_DataCode, false)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 42u);
    ASSERT_NE(m->GetBounds(), nullptr);
    // The same rule as in the bounds test, for a radius of 1.5 with a fifth of it as padding: 1.5
    // * (0.3 + 1.5) = 2.7.
    EXPECT_FLOAT_EQ(m->GetBounds()->paddedRadius, 1.5f * 1.2f * 1.5f);
    auto* w = static_cast<tPXModel::tWeight*>(m->FindChunk(1, kPXModel_WeightsCode, false));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->GetVertexWeights(0), nullptr);
    EXPECT_EQ(w->GetVertexWeights(0)->bones[0], 2u);
}

TEST_F(ModelChunks, TheBoxTreeWalksOnlyIntoOverlappingNodes)
{
    // Root 0 with children 1 and 2; 1 is a leaf of mesh 0 triangle 5, 2 of
    // mesh 1 triangle 7. The boxes are x 0-10 and x 20-30.
    auto rec = [](float x0, float x1, uint32_t leaf, uint32_t links) {
        return std::vector<uint32_t>{ChunkF(x0), ChunkF(-1), ChunkF(-1), leaf, ChunkF(x1), ChunkF(1), ChunkF(1), links};
    };
    // Flags 3, root 0, three records.
    std::vector<uint32_t> words = {3, 0, 3};
    // The high half of a link word is the first child, the low half the next sibling, and 0xFFFF
    // means none. The root has child 1, record 1 has sibling 2, and record 2 ends the chain.
    for (const auto& r : {rec(0, 30, 0, 0x0001FFFFu), rec(0, 10, 5, 0xFFFF0002u), rec(20, 30, 0x01000007u, 0xFFFFFFFFu)})
        words.insert(words.end(), r.begin(), r.end());
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian file" : "little-endian file");
        // Links are 16-bit pairs: in a little-endian word next is the low half.
        std::vector<uint32_t> w = words;
        if (big)
            for (int i = 0; i < 3; ++i) {
                // Past the three header words, the links are the last of each record's eight:
                // words 10, 18 and 26. Swapping the halves turns 0x0001FFFF into 0xFFFF0001, so
                // the pair reads the same in either file.
                uint32_t& links = w[3 + 8 * i + 7];
                links = (links << 16) | (links >> 16);
            }
        auto* t = static_cast<tPXModel::tRTree*>(LoadChunk({kPXModel_RTreeCode, 1, w}, big));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->recordCount, 3);
        EXPECT_EQ(t->flags, 3u);
        std::vector<uint32_t> seen;
        // X from 5 to 25 touches both children, so both leaves are seen, in sibling order.
        const float lo[3] = {5, 0, 0}, hi[3] = {25, 0.5f, 0.5f};
        t->Walk(lo, hi, [&](uint32_t leaf) { seen.push_back(leaf); });
        EXPECT_EQ(seen, (std::vector<uint32_t>{5, 0x01000007u}));
        // X from 11 to 19 lies inside the root's box but in the gap between the children: the walk
        // enters the root and reports nothing.
        const float lo2[3] = {11, 0, 0}, hi2[3] = {19, 0.5f, 0.5f};
        seen.clear();
        t->Walk(lo2, hi2, [&](uint32_t leaf) { seen.push_back(leaf); });
        EXPECT_TRUE(seen.empty());
        // Remaps the triangles of mesh 0 only: triangle 5 maps to -1 and its leaf becomes empty,
        // while the leaf of mesh 1 keeps its value.
        const int32_t map[6] = {0, 1, 2, 3, 4, -1};
        t->RemapLeaves(0, map, 6);
        EXPECT_EQ(t->GetRecords()[1].leaf, tPXModel::tRTree::kEmptyLeaf);
        EXPECT_EQ(t->GetRecords()[2].leaf, 0x01000007u);
        block.ReleaseAll();
    }
}

TEST_F(ModelChunks, InfoKeepsSixStrings)
{
    // Each string ends in a NUL and is padded to a multiple of four: "2026" needs 5 bytes and
    // takes 8, "me" needs 3 and takes 4. The explicit lengths keep the NULs in the text.
    const std::string text = std::string("2026\0\0\0\0", 8) + std::string("12:00\0\0\0", 8) + std::string("me\0\0", 4) +
                             std::string("gl\0\0", 4) + std::string("1\0\0\0", 4) + std::string("hello\0\0\0", 8);
    // The model drops its information chunk once loaded: read one by hand.
    ASSERT_NE(LoadChunk({kPXModel_WeightsCode, 1, {0}}), nullptr);
    auto* info = static_cast<tPXModel::tInfo*>(model->CreateChunk(kPXModel_InfoCode, 2));
    ASSERT_NE(info, nullptr);
    data.Write("info.bin", std::vector<uint8_t>(text.begin(), text.end()));
    tPXFileReader reader;
    ASSERT_TRUE(reader.Open("info.bin"));
    ASSERT_TRUE(info->Load(reader, uint32_t(text.size()), 1));
    const char* want[] = {"2026", "12:00", "me", "gl", "1", "hello"};
    for (int i = 0; i < tPXModel::tInfo::kStrings; ++i)
        EXPECT_STREQ(info->Get(i), want[i]);
}

TEST_F(ModelChunks, PayloadsThatDoNotFitTheirChunkAreRefused)
{
    const uint32_t none = 0xFFFFFFFFu;
    auto leaf = [](uint32_t links) {
        return std::vector<uint32_t>{0, 0, 0, 0, ChunkF(1), ChunkF(1), ChunkF(1), links};
    };
    // A `count` other than 0 replaces the true number of records in the header, so a tree can
    // claim more than it holds.
    auto tree = [&](uint32_t root, std::vector<std::vector<uint32_t>> records, uint32_t count = 0) {
        std::vector<uint32_t> w = {0, root, count ? count : uint32_t(records.size())};
        for (auto& r : records)
            w.insert(w.end(), r.begin(), r.end());
        return w;
    };
    // The huge numbers are chosen to wrap in 32 bits: 0x40000001 keys of 4 bytes come to 4, a row
    // width of 0xFFFFFFFF plus its key to 0, and 0x20000000 weights of 8 bytes to 0, so a 32-bit
    // size check would let them pass. The others miss by little: nine floats where ten are needed,
    // or two rows of width 1, which take four words, with two left. In the sibling loop, records 1
    // and 2 name each other as next, and a walk would never end.
    const struct {
        const char* what;
        tChunkDesc desc;
    } cases[] = {
        {"bounds version 5", {kPXModel_BoundsCode, 5, std::vector<uint32_t>(21, 0)}},
        {"bounds: short", {kPXModel_BoundsCode, 1, std::vector<uint32_t>(9, ChunkF(7))}},
        {"bounds: no flag byte", {kPXModel_BoundsCode, 2, std::vector<uint32_t>(10, ChunkF(7))}},
        {"level version 1", {kPXModel_LODCode, 1, LODWords({0, 0, 0})}},
        {"level: more meshes than keys", {kPXModel_LODCode, 2, LODWords({3, 1, 2})}},
        {"level: a huge mesh count", {kPXModel_LODCode, 2, LODWords({0x40000001u, 1, 2, 0, 0})}},
        {"level: no morph table", {kPXModel_LODCode, 2, LODWords({1, 1})}},
        {"level: more rows than words", {kPXModel_LODCode, 2, LODWords({1, 1, 1, 2, 7, 1})}},
        {"level: rows overflowing 32 bits", {kPXModel_LODCode, 2, LODWords({0, 0xFFFFFFFFu, 0x40000000u, 7})}},
        {"level: a row wider than the chunk", {kPXModel_LODCode, 2, LODWords({0, 5, 1, 7, 1})}},
        {"weights version 3", {kPXModel_WeightsCode, 3, {0}}},
        {"weights: more vertices than words", {kPXModel_WeightsCode, 1, {3, 0, 0}}},
        {"weights: a count beyond the chunk", {kPXModel_WeightsCode, 1, {1, 2, 4, ChunkF(1)}}},
        {"weights: a huge count", {kPXModel_WeightsCode, 1, {1, 0x20000000u, 0, 0}}},
        {"weights: no bias in version 2", {kPXModel_WeightsCode, 2, {0}}},
        {"tree version 2", {kPXModel_RTreeCode, 2, tree(0, {leaf(none)})}},
        {"tree: more records than bytes", {kPXModel_RTreeCode, 1, tree(0, {leaf(none)}, 2)}},
        {"tree: root outside", {kPXModel_RTreeCode, 1, tree(1, {leaf(none)})}},
        {"tree: child outside", {kPXModel_RTreeCode, 1, tree(0, {leaf(0x0005FFFFu)})}},
        {"tree: a child that is its own parent", {kPXModel_RTreeCode, 1, tree(0, {leaf(0x0000FFFFu)})}},
        {"tree: a sibling loop", {kPXModel_RTreeCode, 1, tree(0, {leaf(0x0001FFFFu), leaf(0xFFFF0002u), leaf(0xFFFF0001u)})}},
        {"tree: two links to one record", {kPXModel_RTreeCode, 1, tree(0, {leaf(0x0001FFFFu), leaf(0x0002FFFFu), leaf(0x0002FFFFu)})}},
        {"info version 2", {kPXModel_InfoCode, 2, {}, std::string("a\0\0\0", 4)}},
        {"info: five strings", {kPXModel_InfoCode, 1, {}, std::string("a\0\0\0b\0\0\0c\0\0\0d\0\0\0e\0\0\0", 20)}},
        {"info: no NUL", {kPXModel_InfoCode, 1, {}, std::string("abcdefgh")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.desc.code == kPXModel_InfoCode) {
            ASSERT_NE(LoadChunk({kPXModel_WeightsCode, 1, {0}}), nullptr);
            tPXAsset::tChunk* chunk = model->CreateChunk(kPXModel_InfoCode, 2);
            ASSERT_NE(chunk, nullptr);
            data.Write("info.bin", std::vector<uint8_t>(c.desc.text.begin(), c.desc.text.end()));
            tPXFileReader reader;
            ASSERT_TRUE(reader.Open("info.bin"));
            EXPECT_FALSE(chunk->Load(reader, uint32_t(c.desc.text.size()), c.desc.version));
            // After a refusal the first string reads as empty, so nothing of the bad payload shows
            // through.
            EXPECT_STREQ(static_cast<tPXModel::tInfo*>(chunk)->Get(tPXModel::tInfo::kDate), "");
        } else {
            // The refusal fails the model's entry: it is not made and keeps
            // no chunk.
            EXPECT_EQ(LoadChunk(c.desc), nullptr);
            ASSERT_NE(model, nullptr);
            EXPECT_FALSE(model->IsReady());
            // For chunks other than levels, WriteModel put a plain level before the refused one;
            // that is gone too, not only the chunk at fault.
            EXPECT_EQ(model->FindChunk(1, kPXModel_LODCode, false), nullptr);
        }
        block.ReleaseAll();
    }
}

TEST_F(ModelChunks, ChunkRefusingItsPayloadDropsTheEntry)
{
    // A refused chunk in the middle of its entry; the next entry still loads.
    ASSERT_TRUE(Load(
        [](ast::FileBuilder& f) {
            // The bad entry comes first, so the loader has to get past the rest of it to reach the
            // good one.
            WriteModel(f, "bad", {kPXModel_WeightsCode, 3, {0}});
            WriteModel(f, "good", {kPXModel_WeightsCode, 1, {0}});
        },
        false, "two.ast"));
    auto find = [&](const char* name) {
        tPXModel* m = tPXModel::Find((group + "/" + name).c_str());
        if (m)
            m->DropRef();
        // Returned after its reference was dropped, so it is valid only while the block holds the
        // loaded models.
        return m;
    };
    tPXModel* bad = find("bad");
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->IsReady());
    EXPECT_EQ(bad->GetLODCount(), 0);
    EXPECT_EQ(bad->FindChunk(1, kPXModel_LODCode, false), nullptr);
    EXPECT_EQ(bad->FindChunk(1, kPXModel_WeightsCode, false), nullptr);
    tPXModel* good = find("good");
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->IsReady());
    EXPECT_EQ(good->GetLODCount(), 1);
    // A weights chunk for no vertices at all is a valid payload and is kept.
    EXPECT_NE(good->FindChunk(1, kPXModel_WeightsCode, false), nullptr);
}

}  // namespace
