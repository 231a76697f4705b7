// Vertex animations of the platform model's vertex data: the section read
// after the static records (the load hook's bake and shift, still vertices
// moved to the static array, the remap table, the limits), the copy tables
// of the meshes' vertex memory and the blends written through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "PCModelData.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXModel.h"
#include "PXModelChunks.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstWriter.h"

namespace {

using tData = tPCModel::tData;

uint32_t AnimF(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A vertex: position and colour (stored red lowest).
struct tVertex {
    float x, y, z;
    uint32_t rgba;
};

// One animation as stored: key ids and, per key, its vertex records.
struct tAnim {
    std::vector<uint32_t> ids;
    std::vector<std::vector<tVertex>> keys;
    int64_t vertices = -1;  // stored N; -1: that of the keys
};

// Payload of a chunk of positions and colours (stride 16) with P static
// vertices and the animations.
std::function<void(ast::Out&)> Payload(uint32_t flags, const std::vector<tVertex>& statics,
                                       const std::vector<tAnim>& anims)
{
    return [=](ast::Out& o) {
        o.U32(flags);
        o.U32(0);
        o.U32(16);
        o.U32(uint32_t(statics.size()));
        const int8_t kinds[16] = {1, 3, -128};
        for (int8_t k : kinds)
            o.U8(uint8_t(k));
        auto write = [&](const tVertex& v) { o.U32(AnimF(v.x)), o.U32(AnimF(v.y)), o.U32(AnimF(v.z)), o.U32(v.rgba); };
        for (const tVertex& v : statics)
            write(v);
        o.U32(uint32_t(anims.size()));
        for (const tAnim& a : anims) {
            o.U32(uint32_t(a.ids.size()));
            for (uint32_t id : a.ids)
                o.U32(id);
            o.U32(uint32_t(a.vertices >= 0 ? uint64_t(a.vertices) : a.keys.empty() ? 0 : a.keys[0].size()));
            for (const auto& key : a.keys)
                for (const tVertex& v : key)
                    write(v);
        }
    };
}

class PCVertexAnimation : public asset_test::tAssetFileFixture {
protected:
    PCVertexAnimation() : tAssetFileFixture("//vanim") {}
    void Startup() override { PXAssetPool_RegisterType(tPCModel::Type()); }
    void Shutdown() override
    {
        PXModel_SetLoadHook(nullptr);
        PXAssetPool_UnregisterType(tPCModel::Type());
    }
    // Installs a hook that bakes one channel with a weight.
    void Bake(int32_t channel, float weight)
    {
        bakeChannel = channel, bakeWeight = weight;
        bake.count = 1, bake.channels = &bakeChannel, bake.weights = &bakeWeight;
        PXModel_SetLoadHook(&bake);
    }
    tPXModelLoadHook bake;
    int32_t bakeChannel = 0;
    float bakeWeight = 0.0f;
    // Model "m" with one level and vertex data key 1; the data chunk.
    tData* Load(const std::function<void(ast::Out&)>& payload)
    {
        block.ReleaseAll();
        tAssetFiles::Load(
            [&](ast::FileBuilder& f) {
                ast::ModelData md;
                f.BeginEntry(kPXModel_Code, "m", md.version);
                md.Write(f.Data());
                ast::ModelData::WriteBareChunk(f, kPXModel_LODCode, 1);
                f.BeginChunk(kPXModel_DataCode, 1, 1);
                payload(f.Data());
                f.EndChunk();
                f.EndEntry();
            },
            false, "v.ast");
        auto* m = Find<tPCModel>("m", kPXModel_Code);
        return m ? static_cast<tData*>(m->FindChunk(1, kPXModel_DataCode, false)) : nullptr;
    }
};

const float* Position(const tData* d, int32_t stored) { return reinterpret_cast<const float*>(d->GetElement(0, 0, stored)); }

uint32_t Colour(const tData* d, int32_t stored)
{
    uint32_t c = 0;
    if (const uint8_t* p = d->GetElement(1, 0, stored))
        std::memcpy(&c, p, 4);
    return c;
}

const tVertex kZero{0, 0, 0, 0};

TEST_F(PCVertexAnimation, TheLoadHookShiftsBakesAndDropsChannels)
{
    // Two static vertices, then one animation of two vertices and keys for
    // the stored ids below.
    const std::vector<tVertex> statics = {{10, 0, 0, 0xFF0000FF}, {11, 0, 0, 0xFF0000FF}};
    const tVertex base0{1, 2, 3, 0xFF0064C8}, base1{4, 5, 6, 0xFF0000FF};
    struct Case {
        const char* name;
        std::vector<int32_t> bakeChannels;
        std::vector<float> weights;
        int32_t offset;
        bool hook;
        std::vector<uint32_t> ids;
        std::vector<std::vector<tVertex>> keys;  // keys 1 up
        uint32_t channels;
        int32_t keyCount, animated, points;
        bool remap;
    };
    const tVertex move{1, 0, 0, 0};
    const Case cases[] = {
        {"no hook: ids minus one", {}, {}, 0, false, {0, 1, 3}, {{move, move}, {move, kZero}}, 0x5, 3, 2, 2, false},
        {"offset 10: id 3 is channel 12", {}, {}, 10, true, {0, 3}, {{move, move}}, 1u << 12, 2, 2, 2, false},
        {"channels 1 and 3 baked: id 5 is index 2", {1, 3}, {0.0f, 0.0f}, 0, true, {0, 2, 4, 5},
         {{move, move}, {move, move}, {move, move}}, 1u << 2, 2, 2, 2, false},
        {"weight 0 key goes, key 0 stays", {0}, {0.0f}, 0, true, {0, 1, 2}, {{move, move}, {move, move}}, 1u << 0, 2,
         2, 2, false},
        {"every vertex still: all static", {0}, {0.5f}, 0, true, {0, 1}, {{move, move}}, 0, 1, 0, 4, false},
        {"one vertex still: remapped", {0}, {0.0f}, 0, true, {0, 1, 2}, {{move, move}, {move, kZero}}, 1u << 0, 2, 1,
         3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tPXModelLoadHook hook;
        hook.count = int32_t(c.bakeChannels.size());
        hook.channels = c.bakeChannels.data();
        hook.weights = c.weights.data();
        hook.offset = c.offset;
        PXModel_SetLoadHook(c.hook ? &hook : nullptr);
        tAnim a{c.ids, {{base0, base1}}};
        a.keys.insert(a.keys.end(), c.keys.begin(), c.keys.end());
        tData* d = Load(Payload(0x4, statics, {a}));
        PXModel_SetLoadHook(nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->IsLoaded());
        ASSERT_EQ(d->GetAnimationCount(), 1);
        const tData::tAnimation* anim = d->GetAnimation(0);
        EXPECT_EQ(anim->channels, c.channels);
        EXPECT_EQ(anim->keyCount, c.keyCount);
        EXPECT_EQ(anim->vertexCount, c.animated);
        EXPECT_EQ(d->pointCount, c.points);
        EXPECT_EQ(d->remap != nullptr, c.remap);
        EXPECT_EQ(d->GetRuntime()->animatedTotal, c.animated);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(anim->keys) % 64, 0u);
        // Every stored vertex still reads its base elements.
        const float* p2 = Position(d, 2);
        const float* p3 = Position(d, 3);
        ASSERT_NE(p2, nullptr);
        ASSERT_NE(p3, nullptr);
        const float bakedX = c.bakeChannels.size() == 1 && c.weights[0] == 0.5f ? 0.5f : 0.0f;
        EXPECT_EQ(p2[0], 1.0f + bakedX);
        EXPECT_EQ(p2[2], 3.0f);
        EXPECT_EQ(p3[0], 4.0f + bakedX);
        EXPECT_EQ(Position(d, 1)[0], 11.0f);
    }
}

TEST_F(PCVertexAnimation, StillVerticesFollowTheStaticOnesAndMovingOnesGetTheRest)
{
    // Animations of 3 and 2 vertices; after the bake vertices 1 of the first
    // and 0 of the second still move.
    Bake(0, 0.0f);
    const tVertex m{0, 1, 0, 0};
    tAnim a{{0, 1, 2}, {{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}, {m, m, m}, {kZero, m, kZero}}};
    tAnim b{{0, 1, 2}, {{{3, 0, 0, 0}, {4, 0, 0, 0}}, {m, m}, {m, kZero}}};
    tData* d = Load(Payload(0x4, {{9, 0, 0, 0}}, {a, b}));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->IsLoaded());
    EXPECT_EQ(d->pointCount, 4);  // 1 static + 3 still
    ASSERT_NE(d->remap, nullptr);
    // Stored 0 | a: 1 2 3 | b: 4 5.
    const int32_t expected[] = {0, 1, 4, 2, 5, 3};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(d->remap[i], expected[i]) << i;
    for (int32_t i = 0; i < 6; ++i) {
        ASSERT_NE(Position(d, i), nullptr) << i;
        EXPECT_EQ(Position(d, i)[0], float(i == 0 ? 9 : i - 1)) << i;
    }
}

TEST_F(PCVertexAnimation, AnAnimationWithoutTheBakedChannelKeepsEveryVertexMoving)
{
    // Only the first animation has the baked channel; its vertex 0 turns
    // still. The second has no key to bake: both its vertices keep moving.
    Bake(0, 0.0f);
    const tVertex m{0, 1, 0, 0};
    tAnim a{{0, 1, 2}, {{{1, 0, 0, 0}, {2, 0, 0, 0}}, {m, m}, {kZero, m}}};
    tAnim b{{0, 2}, {{{3, 0, 0, 0}, {4, 0, 0, 0}}, {m, kZero}}};
    for (bool bakedFirst : {true, false}) {
        SCOPED_TRACE(bakedFirst ? "baked first" : "baked last");
        tData* d = Load(Payload(0x4, {{9, 0, 0, 0}}, bakedFirst ? std::vector<tAnim>{a, b} : std::vector<tAnim>{b, a}));
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->IsLoaded());
        EXPECT_EQ(d->pointCount, 2);  // 1 static + 1 still
        ASSERT_NE(d->remap, nullptr);
        const std::vector<int32_t> expected = bakedFirst ? std::vector<int32_t>{0, 1, 2, 3, 4}  // 0 | a: 1 2 | b: 3 4
                                                         : std::vector<int32_t>{0, 2, 3, 1, 4};  // 0 | b: 2 3 | a: 1 4
        const std::vector<float> x = bakedFirst ? std::vector<float>{9, 1, 2, 3, 4} : std::vector<float>{9, 3, 4, 1, 2};
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(d->remap[i], expected[size_t(i)]) << i;
            ASSERT_NE(Position(d, i), nullptr) << i;
            EXPECT_EQ(Position(d, i)[0], x[size_t(i)]) << i;
        }
    }
}

TEST_F(PCVertexAnimation, ColoursBakeBytewiseWithTruncatedSteps)
{
    // Red 200 toward 100 and green 100 toward 201, at 0.5: both 150.
    Bake(0, 0.5f);
    const tVertex from{0, 0, 0, 0x000064C8}, to{0, 0, 0, 0x0000C964};
    tData* d = Load(Payload(0x4, {}, {tAnim{{0, 1}, {{from}, {to}}}}));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->IsLoaded());
    ASSERT_EQ(d->pointCount, 1);
    // The run-time colour has red and blue exchanged.
    EXPECT_EQ(Colour(d, 0), 0x00969600u);
}

TEST_F(PCVertexAnimation, SectionsBeyondTheLimitsAreRefused)
{
    const tVertex v{1, 0, 0, 0};
    auto keys = [&](uint32_t n) {
        tAnim a;
        for (uint32_t k = 0; k < n; ++k) {
            a.ids.push_back(k);
            a.keys.push_back({v});
        }
        return a;
    };
    tAnim channel0{{0, 0}, {{v}, {v}}};
    tAnim channel33{{0, 33}, {{v}, {v}}};
    tAnim noKeys{{}, {}};
    tAnim shortKeys{{0, 1}, {{v}, {v}}, 3};
    tAnim hugeN{{0, 1}, {{v}, {v}}, 0x40000000};
    struct Case {
        const char* name;
        tAnim anim;
        int32_t offset;
        bool loads;
    };
    const Case cases[] = {
        {"32 keys", keys(32), 0, true},
        {"33 keys", keys(33), 0, false},
        {"no keys", noKeys, 0, false},
        {"channel 0", channel0, 0, false},
        {"channel 33", channel33, 0, false},
        {"offset to 32", keys(3), 30, true},
        {"offset past 32", keys(3), 31, false},
        {"F x N x S past the chunk", shortKeys, 0, false},
        {"N that overflows", hugeN, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tPXModelLoadHook hook;
        hook.offset = c.offset;
        PXModel_SetLoadHook(c.offset ? &hook : nullptr);
        tData* d = Load(Payload(0x4, {v}, {c.anim}));
        PXModel_SetLoadHook(nullptr);
        if (!c.loads) {
            // A refused section fails the model's entry: no model, no chunk.
            EXPECT_EQ(d, nullptr);
            auto* m = Find<tPCModel>("m", kPXModel_Code);
            ASSERT_NE(m, nullptr);
            EXPECT_FALSE(m->IsReady());
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->IsLoaded());
    }
}

// ---------------------------------------------------------------------------
// Copy tables and blends, with copies in plain arrays.

// A level of detail whose morph row names the chunk.
struct tLevel {
    std::vector<uint32_t> counts;
    tPXModel::tLOD::tMorphRow row{};
    tPXModel::tLOD lod{1, nullptr, nullptr};
    tLevel(tData* d, std::vector<uint32_t> c, int32_t level = 0) : counts(std::move(c))
    {
        row = {d, counts.data()};
        lod.rows = &row;
        lod.rowCount = 1;
        lod.rowWidth = int32_t(counts.size());
        lod.level = level;
    }
    ~tLevel() { lod.rows = nullptr, lod.rowCount = 0; }
};

// Copies of vertex records (position, colour) in one block.
struct tCopies {
    std::vector<tVertex> memory;
    std::vector<uint16_t> indices;
    std::vector<uint8_t*> slot0, slot1;
    explicit tCopies(std::vector<uint16_t> of) : memory(of.size(), tVertex{-1, -1, -1, 0}), indices(std::move(of))
    {
        for (tVertex& v : memory) {
            slot0.push_back(reinterpret_cast<uint8_t*>(&v.x));
            slot1.push_back(reinterpret_cast<uint8_t*>(&v.rgba));
        }
    }
    bool AddTo(tData* d, const tPXModel::tLOD& lod)
    {
        uint8_t* const* lists[16] = {slot0.data(), slot1.data()};
        return d->AddMeshCopies(int32_t(indices.size()), indices.data(), lists, &lod);
    }
};

// Vertex records of no bytes: an animated vertex count there says nothing
// the file holds, and a point count gives the copy tables nothing to copy,
// yet either would size every table built on it.
TEST_F(PCVertexAnimation, RecordsWithoutBytesHoldNoVertices)
{
    auto bare = [](uint32_t points, uint32_t animated) {
        return [=](ast::Out& o) {
            o.U32(0x4);
            o.U32(0);
            o.U32(0);
            o.U32(points);
            for (int i = 0; i < 16; ++i)
                o.U8(uint8_t(int8_t(-128)));
            o.U32(1);
            o.U32(2);
            o.U32(0);
            o.U32(1);
            o.U32(animated);
        };
    };
    ASSERT_EQ(Load(bare(0, 0x10000000)), nullptr);
    tData* d = Load(bare(0x01000000, 0));
    ASSERT_NE(d, nullptr);
    tLevel level(d, {0x01000000, 0});
    const uint16_t index = 7;
    uint8_t* const* lists[16] = {};
    EXPECT_FALSE(d->AddMeshCopies(1, &index, lists, &level.lod));
}

class PCVertexPlayback : public PCVertexAnimation {
protected:
    // One static vertex, one animation of two vertices with keys for
    // channels 0 and 1 (frames 1 and 2).
    tData* LoadMorph(uint32_t flags = 0x4)
    {
        const tVertex k0a{1, 2, 3, 0xFF0000FF}, k0b{4, 5, 6, 0x000000FF};
        const tVertex k1a{10, 0, 0, 0xFF0000FF}, k1b{0, 10, 0, 0x000000FF};
        const tVertex k2a{0, 0, 20, 0xFF0000FF}, k2b{20, 0, 0, 0x000000FF};
        return Load(Payload(flags, {{9, 9, 9, 0}}, {tAnim{{0, 1, 2}, {{k0a, k0b}, {k1a, k1b}, {k2a, k2b}}}}));
    }
};

TEST_F(PCVertexPlayback, WeightsMoveEveryCopyAndZeroGoesBackToKeyZero)
{
    tData* d = LoadMorph();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->IsLoaded());
    EXPECT_EQ(d->GetMorphTargetCount(), 2);
    tLevel level(d, {1, 2});
    // Vertex 1 (animated 0) twice, vertex 2 once; the static vertex 0 is not
    // tracked.
    tCopies copies({1, 2, 1, 0});
    ASSERT_TRUE(copies.AddTo(d, level.lod));
    EXPECT_EQ(d->GetRuntime()->levels[0].copyCount, 3);
    struct Step {
        float w[2];
        float a[3], b[3];
    };
    const Step steps[] = {
        {{1, 0}, {11, 2, 3}, {4, 15, 6}},
        {{0.5f, 0.5f}, {6, 2, 13}, {14, 10, 6}},
        {{0, 0}, {1, 2, 3}, {4, 5, 6}},
    };
    for (const Step& s : steps) {
        d->ApplyMorphWeights(s.w, 0x3, &level.lod);
        for (int32_t i : {0, 2})
            EXPECT_EQ(std::vector<float>({copies.memory[i].x, copies.memory[i].y, copies.memory[i].z}),
                      std::vector<float>(s.a, s.a + 3));
        EXPECT_EQ(std::vector<float>({copies.memory[1].x, copies.memory[1].y, copies.memory[1].z}),
                  std::vector<float>(s.b, s.b + 3));
    }
    // The static vertex's copy is never written.
    EXPECT_EQ(copies.memory[3].x, -1.0f);
    // A channel the animation does not use changes nothing.
    copies.memory[0].x = 77;
    const float w[2] = {1, 1};
    d->ApplyMorphWeights(w, 0x4, &level.lod);
    EXPECT_EQ(copies.memory[0].x, 77.0f);
}

TEST_F(PCVertexPlayback, FramesBlendTwoKeysAndColoursTruncateEachPart)
{
    tData* d = LoadMorph(0);
    ASSERT_NE(d, nullptr);
    tLevel level(d, {1, 2});
    tCopies copies({1, 2});
    ASSERT_TRUE(copies.AddTo(d, level.lod));
    struct Case {
        int32_t a, b;
        float t;
        float x0;
    };
    // Frame 0 is key 0 (x 1), frame 1 key 1 (x 10), frame 2 key 2 (x 0).
    const Case cases[] = {
        {2, 1, 0.25f, 0.75f * 0 + 0.25f * 10},
        {1, 2, 0.25f, 0.75f * 10},
        {0, 1, 0.5f, 5.5f},
        {5, 1, 0.25f, 0.25f * 10 + 0.75f * 1},  // a missing frame counts as key 0
        {2, 2, 0.5f, 0.5f * 0 + 0.5f * 1},      // the same frame twice: toward key 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.t);
        d->ApplyVertexFrames(c.a, c.b, c.t, &level.lod);
        EXPECT_FLOAT_EQ(copies.memory[0].x, c.x0);
    }
    // 255 and 255 at 0.5: 127 + 127 (red and blue exchanged at load).
    d->ApplyVertexFrames(1, 2, 0.5f, &level.lod);
    EXPECT_EQ(copies.memory[0].rgba, 0xFEFE0000u);
}

TEST_F(PCVertexPlayback, CopyTablesGrowInOrderShrinkByRangeAndRefuseOverflow)
{
    tData* d = LoadMorph(0x4 | 0x1);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->IsDynamic());
    // Without tables element access does nothing.
    const float value[3] = {7, 8, 9};
    d->SetVertexElement(0, 0, value);
    EXPECT_EQ(d->GetVertexElementAddress(0, 0), nullptr);

    // Dynamic: the static vertex is tracked too (tracked 0), then 1 and 2.
    tLevel level(d, {1, 2});
    tCopies first({1, 0}), second({1, 1});
    ASSERT_TRUE(first.AddTo(d, level.lod));
    ASSERT_TRUE(second.AddTo(d, level.lod));
    const tData::tCopyLevel& l0 = d->GetRuntime()->levels[0];
    ASSERT_EQ(l0.copyCount, 4);
    EXPECT_EQ(std::vector<uint16_t>(l0.offsets, l0.offsets + 4), (std::vector<uint16_t>{0, 1, 4, 4}));
    // The earlier copy of vertex 1 stays first.
    EXPECT_EQ(l0.addresses[0][1], first.slot0[0]);
    EXPECT_EQ(l0.addresses[0][2], second.slot0[0]);
    // Every copy is written; the last vertex without copies gives the last
    // copy of the level.
    d->SetVertexElement(1, 0, value);
    for (tVertex* v : {&first.memory[0], &second.memory[0], &second.memory[1]})
        EXPECT_EQ(v->z, 9.0f);
    EXPECT_EQ(first.memory[1].z, -1.0f);
    EXPECT_EQ(d->GetVertexElementAddress(2, 1), second.slot1[1]);
    EXPECT_EQ(d->GetVertexElementAddress(0, 0), first.slot0[1]);

    // Removing the first block keeps the second's copies.
    d->RemoveCopies(first.memory.data(), first.memory.data() + first.memory.size());
    EXPECT_EQ(l0.copyCount, 2);
    EXPECT_EQ(std::vector<uint16_t>(l0.offsets, l0.offsets + 4), (std::vector<uint16_t>{0, 0, 2, 2}));
    d->RemoveCopies(second.memory.data(), second.memory.data() + second.memory.size());
    EXPECT_EQ(l0.copyCount, 0);
    EXPECT_EQ(l0.addresses[0], nullptr);
    EXPECT_EQ(d->GetVertexElementAddress(1, 0), nullptr);

    // More than 65,535 copies at one level are refused whole.
    tCopies many(std::vector<uint16_t>(65535, 1));
    ASSERT_TRUE(many.AddTo(d, level.lod));
    tCopies more({2});
    EXPECT_FALSE(more.AddTo(d, level.lod));
    EXPECT_EQ(l0.copyCount, 65535);
    EXPECT_EQ(l0.offsets[3], 65535);
}

}  // namespace

namespace {

// The demo morphing square as the model tool wrote it: one animation of its
// four vertices, two channels, and every mesh copy of them tracked.
TEST_F(PCVertexAnimation, TheBuiltMorphSquareTracksEveryCopyOfItsVertices)
{
    ASSERT_TRUE(LoadBuilt(std::string(WF_TEST_BINARY_DIR) + "/data/Models/Morph_models.ast", "morph.ast"));
    auto* m = Find<tPCModel>("morph", kPXModel_Code);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetLODCount(), 1);
    EXPECT_EQ(m->GetMorphMode(), 1);
    EXPECT_EQ(m->GetMorphTargetCount(), 2);
    auto* d = static_cast<tData*>(m->FindChunk(1, kPXModel_DataCode, false));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pointCount, 0);
    ASSERT_EQ(d->GetAnimationCount(), 1);
    EXPECT_EQ(d->GetAnimation(0)->vertexCount, 4);
    EXPECT_EQ(d->GetRuntime()->levels[0].copyCount, 4);
}

// Under a hook that drops "raise", only "widen" moves: the left edge turns
// static, the stored order is remapped, and the mesh records the copies of
// the right edge's two vertices, found through the remap.
TEST_F(PCVertexAnimation, AHookedLoadRecordsTheMeshCopiesOfTheRemappedVertices)
{
    Bake(0, 0.0f);
    ASSERT_TRUE(LoadBuilt(std::string(WF_TEST_BINARY_DIR) + "/data/Models/Morph_models.ast", "morph.ast"));
    PXModel_SetLoadHook(nullptr);
    auto* m = Find<tPCModel>("morph", kPXModel_Code);
    ASSERT_NE(m, nullptr);
    auto* d = static_cast<tData*>(m->FindChunk(1, kPXModel_DataCode, false));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->remap, nullptr);
    EXPECT_EQ(d->pointCount, 2);
    ASSERT_EQ(d->GetAnimationCount(), 1);
    EXPECT_EQ(d->GetAnimation(0)->vertexCount, 2);
    const tData::tCopyLevel& level = d->GetRuntime()->levels[0];
    EXPECT_EQ(level.copyCount, 2);
    ASSERT_EQ(level.tracked, 2);
    for (int32_t t = 0; t < level.tracked; ++t)
        EXPECT_EQ(level.offsets[t + 1] - level.offsets[t], 1) << t;
}

}  // namespace
