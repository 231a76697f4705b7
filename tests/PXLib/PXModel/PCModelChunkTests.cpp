// The platform model's vertex data, wedge and mesh chunks read from asset
// files: good payloads give the run-time layout and the group table; payloads
// whose counts, kinds, strides, types or indices do not fit are refused and
// their model is not made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "PCModelData.h"
#include "PCModelMesh.h"
#include "PXModelCollision.h"
#include "PXAssetGroup.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXModelChunks.h"
#include "PXThread.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstWriter.h"

namespace {

// Builds small asset images from descriptions in code, loads them, and checks what the loader made
// of them. Payload helpers return writer closures, a chunk description joins one with its code,
// key and version, and the fixture's Load writes the chunks in the given order inside one model
// entry. Tests then fetch the loaded chunks by key and code, or check that the whole entry was
// turned down. Data, wedge and weight chunks go ahead of the mesh that uses them. Load first
// releases what the block holds, so pointers from one load must not be used after the next. The
// last test reads a cube file made by the build instead.
constexpr uint32_t kWedgeCode = ast::Code("WDGE");

// One chunk to put in the file. The version stands apart from the payload, so a test can give a
// version number to bytes laid out for another one, as the "version 6" mesh case does with a
// version 5 payload. The writer runs later, inside Load, so it has to own copies of what it uses.
struct tChunkDef {
    uint32_t code;
    uint32_t key;
    uint32_t version;
    std::function<void(ast::Out&)> write;
};

class PCModelChunks : public asset_test::tAssetFileFixture {
protected:
    PCModelChunks() : tAssetFileFixture("//pcchunks") {}
    void Startup() override { PXAssetPool_RegisterType(tPCModel::Type()); }
    void Shutdown() override { PXAssetPool_UnregisterType(tPCModel::Type()); }
    // One model "m" with an empty level and the given chunks, in order.
    tPCModel* Load(const std::vector<tChunkDef>& chunks, bool big = false, uint32_t modelFlags = 0)
    {
        // Loops call Load again and again with the same model name, so the assets of the round
        // before are released first.
        block.ReleaseAll();
        tAssetFiles::Load(
            [&](ast::FileBuilder& f) {
                ast::ModelData md;
                md.flags = modelFlags;
                f.BeginEntry(kPXModel_Code, "m", md.version);
                md.Write(f.Data());
                // The level chunk has key 1 and comes before the chunks under test, which lets
                // ExpectEntryRefused see whether a chunk read earlier was kept.
                ast::ModelData::WriteBareChunk(f, kPXModel_LODCode, 1);
                // The order is kept as given: a mesh names its data and wedge by key, and the
                // tests list those chunks ahead of it.
                for (const tChunkDef& c : chunks) {
                    f.BeginChunk(c.code, c.key, c.version);
                    c.write(f.Data());
                    f.EndChunk();
                }
                f.EndEntry();
            },
            big, "c.ast");
        return Find<tPCModel>("m", kPXModel_Code);
    }
    // A refused chunk fails its model's entry: the model is not made and
    // keeps no chunk.
    static void ExpectEntryRefused(tPCModel* m, uint32_t key, uint32_t code)
    {
        // The model object can still be found by name after a refusal, so refusal shows as a model
        // that is not ready, not as null. A failed ASSERT here leaves only this helper; the
        // caller's loop goes on to its next case.
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->IsReady());
        EXPECT_EQ(m->FindChunk(key, code, false), nullptr);
        // The level chunk was good in itself and was written before the refused one, so its
        // absence shows that the failure undoes the entire entry.
        EXPECT_EQ(m->FindChunk(1, kPXModel_LODCode, false), nullptr);
    }
    // Gives null for a null model or when no such chunk is found. The cast is unchecked, so T must
    // be the type that belongs to the code.
    template <class T>
    T* Chunk(tPCModel* m, uint32_t key, uint32_t code)
    {
        return m ? static_cast<T*>(m->FindChunk(key, code, false)) : nullptr;
    }
};

// The bits of a float as a word, so that floats and packed colours can share one word list and be
// written through the same U32 call: F(1.0f) is 0x3F800000. Copying with memcpy avoids the
// undefined behaviour of reading a float through an integer pointer.
uint32_t F(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A vertex data payload: header, kinds (padded with zeros to 16), words, and
// the animation count when `animations` is not negative.
std::function<void(ast::Out&)> DataPayload(uint32_t flags, uint32_t stride, uint32_t points,
                                           std::vector<int8_t> kinds, std::vector<uint32_t> words,
                                           int64_t animations = 0)
{
    // Captured by value, because the closure runs after the caller's temporary vectors are gone.
    return [=](ast::Out& o) {
        o.U32(flags);
        // A marker value; the first test expects it back in the chunk's reserved field.
        o.U32(0x5eed);
        o.U32(stride);
        o.U32(points);
        // Sixteen kind bytes are written whatever the list's length, and entries past the
        // sixteenth would be dropped. A negative kind goes out as its two's complement byte, so
        // -128 becomes 0x80.
        for (size_t i = 0; i < 16; ++i)
            o.U8(uint8_t(i < kinds.size() ? kinds[i] : 0));
        // The words are not checked against the stride and point count above, which lets a test
        // make the header promise more than follows.
        for (uint32_t w : words)
            o.U32(w);
        // A negative value leaves the word out altogether, which differs from writing a count of
        // zero; the refusal tests use it to end the chunk right after the vertices.
        if (animations >= 0)
            o.U32(uint32_t(animations));
    };
}

// Positions only: `points` vertices (x = index).
tChunkDef Positions(uint32_t key, uint32_t points, uint32_t flags = 0)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < points; ++i)
        for (float v : {float(i), 0.0f, 0.0f})
            words.push_back(F(v));
    // The stride of 12 is one position of three floats, and the kind list is that one element and
    // the end code. Three points give nine words, or 36 bytes of vertices.
    return {kPXModel_DataCode, key, 1, DataPayload(flags, 12, points, {1, -128}, words)};
}

// One mesh slot: the key of the data chunk it draws from and two raw flag bytes. In these tests
// the low bits of `a` are the bytes per index (1, 2 or 4); its bit 0x80 and `b` affect the slot's
// mask.
struct tSlotDef {
    uint32_t key;
    uint8_t a, b;
};

// One primitive group as the file stores it. The type is the file's number, which loading maps to
// another (0 to 5, 1 to 4, 3 to 1). The count is in records, not bytes: with a 1-byte and a 2-byte
// slot a record is 3 bytes, so 5 records need 15 bytes. Nothing here makes the two agree.
struct tGroupDef {
    uint32_t type;
    uint32_t count;
    std::vector<uint8_t> records;  // raw record bytes; padded by the writer
};

// A mesh payload: the shared part of `version` (4 and 5 alike, 3 with the
// older order), then the groups.
std::function<void(ast::Out&)> MeshPayload(uint32_t version, std::vector<tSlotDef> slots,
                                           std::vector<tGroupDef> groups, uint32_t wedgeKey = 0,
                                           int64_t groupCount = -1)
{
    return [=](ast::Out& o) {
        o.String("");
        // A negative groupCount means the real number of groups. Another value goes into the
        // header as it is, so a test can announce 1000 groups and write none.
        const uint32_t count = groupCount < 0 ? uint32_t(groups.size()) : uint32_t(groupCount);
        if (version >= 4) {
            for (float v : {-1.f, -2.f, -3.f, 1.f, 2.f, 3.f})
                o.F32(v);
            // The values come back as mesh fields: 99 as entryCount, 0xabc as reserved and 2.5 as
            // sortBias. The last two words, 7 and 1, have no counterpart in the version 3 layout
            // below.
            for (uint32_t w : {wedgeKey, 99u, count, 0xabcu, F(2.5f), 7u, 1u})
                o.U32(w);
        } else {
            for (uint32_t w : {wedgeKey, 99u, count})
                o.U32(w);
            for (float v : {-1.f, -2.f, -3.f, 1.f, 2.f, 3.f})
                o.F32(v);
            o.U32(0xabc);
            o.F32(2.5f);
        }
        // The slot table has a fixed size, 16 slots of 8 bytes, so unused slots are written as
        // zeros to keep the groups at the place where the reader expects them.
        for (size_t s = 0; s < 16; ++s) {
            const tSlotDef d = s < slots.size() ? slots[s] : tSlotDef{0, 0, 0};
            o.U32(d.key);
            o.U16(0);
            o.U8(d.a);
            o.U8(d.b);
        }
        for (const tGroupDef& g : groups) {
            o.U32(g.type);
            o.U32(g.count);
            for (uint8_t b : g.records)
                o.U8(b);
            // Pads the records to a multiple of four bytes. The outer remainder turns 4 into 0 for
            // a group that already fits: 15 bytes get 1, 12 bytes get none.
            o.Zeros((4 - g.records.size() % 4) % 4);
        }
    };
}

// A wedge chunk: the vertex count, the entry count, then an entry for each mesh record saying
// which vertex it becomes. A count that is not negative replaces the real number of entries, to
// announce more than are written.
tChunkDef Wedge(uint32_t key, uint32_t vertices, std::vector<uint32_t> entries, uint32_t version = 1,
                int64_t count = -1)
{
    return {kWedgeCode, key, version, [=](ast::Out& o) {
                o.U32(vertices);
                o.U32(count < 0 ? uint32_t(entries.size()) : uint32_t(count));
                for (uint32_t e : entries)
                    o.U32(e);
            }};
}

// Null stays null through the cast, so a caller can still test the result of GetElement.
const float* Floats(const uint8_t* p) { return reinterpret_cast<const float*>(p); }

TEST_F(PCModelChunks, VertexDataTakesTheRunTimeLayoutInEitherByteOrder)
{
    // Position, colour, bump matrix, texture coordinates: 60 stored bytes.
    // Vertex 0's matrix is the identity (tangent +z, right-handed); vertex
    // 1's first and third rows are parallel (tangent zero, left-handed).
    std::vector<uint32_t> words;
    for (float v : {1.f, 2.f, 3.f})
        words.push_back(F(v));
    words.push_back(0x11223344u);
    for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.25f, 0.75f})
        words.push_back(F(v));
    for (float v : {4.f, 5.f, 6.f})
        words.push_back(F(v));
    words.push_back(0xAABBCCDDu);
    // The matrix rows are (1,0,0), (0,0,1) and (2,0,0), then come the two texture coordinates. The
    // third row is twice the first, so no part of it stands at right angles to the first.
    for (float v : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 2.f, 0.f, 0.f, 0.5f, 0.125f})
        words.push_back(F(v));
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        tPCModel* m = Load({{kPXModel_DataCode, 3, 1, DataPayload(0, 60, 2, {1, 3, 5, 4, -128}, words)}}, big);
        auto* d = Chunk<tPCModel::tData>(m, 3, kPXModel_DataCode);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->IsLoaded());
        // The nine matrix floats (36 bytes) become a four-float tangent (16 bytes), which takes 20
        // bytes from the stored stride of 60.
        EXPECT_EQ(d->stride, 40);
        EXPECT_EQ(d->pointCount, 2);
        EXPECT_EQ(d->streamCount, 4);
        EXPECT_EQ(d->reserved, 0x5eedu);
        EXPECT_EQ(d->inputs[2], tPXModel::tData::kTanXYZFlip);
        // The running sums of the element sizes 12, 4, 16 and 8. The fifth value belongs to the
        // end slot, whose offset is the whole stride and whose stream index is the number of
        // streams, so the loop runs to five.
        const uint16_t offsets[] = {0, 12, 16, 32, 40};
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(d->elementOffset[s], offsets[s]) << s;
            EXPECT_EQ(d->streamIndex[s], s) << s;
        }
        EXPECT_FLOAT_EQ(Floats(d->GetElement(0, 0, 1))[2], 6.0f);
        uint32_t colour0, colour1;
        std::memcpy(&colour0, d->GetElement(1, 0, 0), 4);
        std::memcpy(&colour1, d->GetElement(1, 0, 1), 4);
        // Red and blue change places while alpha and green stay: 0x11223344 becomes 0x11443322.
        // The colour is compared as a native word, so the same value holds for both byte orders of
        // the file.
        EXPECT_EQ(colour0, 0x11443322u);
        EXPECT_EQ(colour1, 0xAADDCCBBu);
        const float* t0 = Floats(d->GetElement(2, 0, 0));
        EXPECT_FLOAT_EQ(t0[0], 0.0f);
        EXPECT_FLOAT_EQ(t0[1], 0.0f);
        EXPECT_FLOAT_EQ(t0[2], 1.0f);
        EXPECT_FLOAT_EQ(t0[3], 1.0f);
        const float* t1 = Floats(d->GetElement(2, 0, 1));
        // A NaN would fail this comparison, so it also shows that the zero-length tangent was not
        // divided by its length.
        EXPECT_FLOAT_EQ(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2], 0.0f);
        EXPECT_FLOAT_EQ(t1[3], -1.0f);
        EXPECT_FLOAT_EQ(Floats(d->GetElement(3, 0, 0))[1], 0.75f);
        // The second argument is a byte offset within the element: 4 steps over the first
        // coordinate to vertex 1's second one.
        EXPECT_FLOAT_EQ(Floats(d->GetElement(3, 4, 1))[0], 0.125f);
        // Vertices are numbered 0 and 1 here, so index 2 is the first one out of range and gives
        // null.
        EXPECT_EQ(d->GetElement(3, 0, 2), nullptr);
        EXPECT_FALSE(m->HasMorphData(d));
    }
}

// Without a bump matrix the elements keep their places: the colours (here
// between two other elements, and last) change and nothing else does.
TEST_F(PCModelChunks, VertexDataWithoutMatricesChangesOnlyItsColours)
{
    std::vector<uint32_t> words;
    for (uint32_t v = 0; v < 3; ++v) {
        for (float f : {1.f + float(v), 2.f, 3.f})
            words.push_back(F(f));
        // The low byte differs from vertex to vertex, so a colour converted at the wrong vertex or
        // converted twice shows up.
        words.push_back(0x11223344u + v);
        for (float f : {0.5f, 0.25f + float(v)})
            words.push_back(F(f));
        words.push_back(0xA0B0C0D0u);
    }
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        tPCModel* m = Load({{kPXModel_DataCode, 4, 1, DataPayload(0, 28, 3, {1, 3, 4, 3, -128}, words)}}, big);
        auto* d = Chunk<tPCModel::tData>(m, 4, kPXModel_DataCode);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->IsLoaded());
        EXPECT_EQ(d->stride, 28);
        for (int32_t v = 0; v < 3; ++v) {
            const float* p = Floats(d->GetElement(0, 0, v));
            // Exact equality is meant: these floats should keep their bits, with no arithmetic
            // done on them.
            EXPECT_EQ(p[0], 1.f + float(v));
            EXPECT_EQ(p[2], 3.f);
            uint32_t colour, last;
            std::memcpy(&colour, d->GetElement(1, 0, v), 4);
            std::memcpy(&last, d->GetElement(3, 0, v), 4);
            // The varying low byte ends up in bits 16 to 23 after the swap, hence the shift: for
            // vertex 2, 0x11223346 becomes 0x11463322.
            EXPECT_EQ(colour, 0x11443322u + (uint32_t(v) << 16)) << v;
            EXPECT_EQ(last, 0xA0D0C0B0u) << v;
            EXPECT_EQ(Floats(d->GetElement(2, 0, v))[1], 0.25f + float(v)) << v;
        }
    }
}

TEST_F(PCModelChunks, StreamTablesSkipEmptySlotsAndStopAfterSixteen)
{
    // An empty slot takes no stream and no bytes: with kinds 0, 1, 0, 2, slot 3 is stream 1 at
    // offset 12, right after the one 12-byte element before it. The end slot then holds 2 and 24.
    // Sixteen 4-byte kinds leave no room for an end code, so the last slot is stream 15 at offset
    // 60. Two matrices shrink to 16 bytes apiece, so their end slot holds 32.
    const struct {
        const char* name;
        std::vector<int8_t> kinds;
        uint32_t stride;
        int32_t streams;
        int slot;  // a slot to look at
        uint8_t index;
        uint16_t offset;
    } cases[] = {
        {"empty slots", {0, 1, 0, 2, -128}, 24, 2, 3, 1, 12},
        {"end slot gets the totals", {0, 1, 0, 2, -128}, 24, 2, 4, 2, 24},
        {"no end code", std::vector<int8_t>(16, 3), 64, 16, 15, 15, 60},
        {"two matrices", {5, 5, -128}, 72, 2, 2, 2, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words(c.stride / 4, F(1.0f));
        tPCModel* m = Load({{kPXModel_DataCode, 1, 1, DataPayload(1, c.stride, 1, c.kinds, words)}});
        auto* d = Chunk<tPCModel::tData>(m, 1, kPXModel_DataCode);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->IsLoaded());
        EXPECT_EQ(d->streamCount, c.streams);
        EXPECT_EQ(d->streamIndex[c.slot], c.index);
        EXPECT_EQ(d->elementOffset[c.slot], c.offset);
        // Each element of kind 5 saves 20 bytes: the case with two goes from 72 to 32, and the
        // others keep their stored stride.
        EXPECT_EQ(d->stride, int32_t(c.stride) - 20 * int32_t(std::count(c.kinds.begin(), c.kinds.end(), 5)));
        // Dynamic: tracked by the model, and copied rather than shared.
        EXPECT_TRUE(m->HasMorphData(d));
        EXPECT_EQ(d->GetShareMode(m, m, 0x2), 7u);
        EXPECT_EQ(d->GetShareMode(m, m, 0x1), 1u);
    }
}

TEST_F(PCModelChunks, BadVertexDataIsRefusedWhole)
{
    const std::vector<uint32_t> one = {F(1), F(2), F(3)};
    // The overflow case has 0x80000000 points of 12 bytes, or 0x600000000 bytes. The low 32 bits
    // of that are zero, so a size worked out in 32 bits would seem to fit. The stride case
    // supplies all 16 bytes it declares, so its one disagreement is with the 12 bytes its kinds
    // add up to.
    const struct {
        const char* name;
        uint32_t version;
        std::function<void(ast::Out&)> write;
    } cases[] = {
        {"version 0", 0, DataPayload(0, 12, 1, {1, -128}, one)},
        {"version 2", 2, DataPayload(0, 12, 1, {1, -128}, one)},
        {"kind 7", 1, DataPayload(0, 12, 1, {1, 7, -128}, one)},
        {"kind -5", 1, DataPayload(0, 12, 1, {-5, 1, -128}, one)},
        {"stride beside its kinds", 1, DataPayload(0, 16, 1, {1, -128}, {F(1), F(2), F(3), 0})},
        {"points past the chunk", 1, DataPayload(0, 12, 2, {1, -128}, one, -1)},
        {"points that overflow", 1, DataPayload(0, 12, 0x80000000u, {1, -128}, one)},
        {"no animation count", 1, DataPayload(0, 12, 1, {1, -128}, one, -1)},
        {"vertex animations", 1, DataPayload(0, 12, 1, {1, -128}, one, 1)},
        {"short header", 1, [](ast::Out& o) { o.U32(0), o.U32(0), o.U32(12); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEntryRefused(Load({{kPXModel_DataCode, 1, c.version, c.write}}), 1, kPXModel_DataCode);
    }
}

TEST_F(PCModelChunks, WedgeEntriesMustFirstUseVerticesInOrder)
{
    // An entry may repeat a vertex already used or name the next new one. Here 0 and 1 are new, 0
    // is a repeat and 2 is the next, which makes three vertices from four entries.
    tPCModel* m = Load({Wedge(2, 3, {0, 1, 0, 2})});
    auto* w = Chunk<tPCModel::tPCWedge>(m, 2, kWedgeCode);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vertexCount, 3u);
    ASSERT_EQ(w->entryCount, 4u);
    EXPECT_EQ(w->capacity, 16u);
    EXPECT_EQ(w->entries[2], 0u);
    EXPECT_EQ(w->entries[3], 2u);

    // In 0, 2, 1 the number 2 turns up before 1 has been used. A 16-bit index reaches 65,536
    // vertices, so 65,537 is the smallest count that is too large.
    const struct {
        const char* name;
        tChunkDef chunk;
    } refused[] = {
        {"a vertex skipped", Wedge(2, 3, {0, 2, 1})},
        {"an entry beyond the count", Wedge(2, 2, {0, 1, 2})},
        {"entries past the chunk", Wedge(2, 3, {0, 1}, 1, 3)},
        {"vertices beyond 16-bit indices", Wedge(2, 65537, {0})},
        {"version 2", Wedge(2, 3, {0, 1, 2}, 2)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ExpectEntryRefused(Load({c.chunk}), 2, kWedgeCode);
    }
}

TEST_F(PCModelChunks, SlotBytesGiveIndexSizeAndFlags)
{
    // In the version 5 rows the mask is `b` itself when bit 0x80 of `a` is set; with that bit
    // clear, 0x302 shows 0x300 added to a `b` of 2, yet a `b` of 0 still gives 0. The version 3
    // and 4 rows get all ten bits, 0x3FF, whatever `b` holds.
    const struct {
        uint8_t a, b;
        uint32_t version;
        int indexSize;
        uint16_t mask;
    } cases[] = {
        {0x84, 0x02, 5, 4, 0x002},
        {0x04, 0x02, 5, 4, 0x302},
        {0x04, 0x00, 5, 4, 0x000},
        {0x84, 0x02, 3, 4, 0x3FF},
        {0x01, 0x00, 4, 1, 0x3FF},
    };
    for (const auto& c : cases) {
        // The slot is made directly, without loading a file, so this checks the packing of the two
        // bytes and the version alone.
        tPXModel::tMesh::tSlot slot{nullptr, 0, tPXModel::tMesh::MakeSlotInfo(c.a, c.b, c.version)};
        EXPECT_EQ(slot.IndexSize(), c.indexSize) << int(c.a) << " " << int(c.b) << " v" << c.version;
        EXPECT_EQ(slot.Mask(), c.mask) << int(c.a) << " " << int(c.b) << " v" << c.version;
        EXPECT_EQ(slot.info & 0x8, 0);
    }
}

TEST_F(PCModelChunks, MeshReadsItsGroupsPaddingAndSlots)
{
    // Slot 0: positions, 1-byte indices, kept. Slot 1: texture coordinates,
    // 2-byte indices, not kept in version 5 (no slot flag 1). Records of 3
    // bytes: 5 of them are followed by one padding byte, 4 by none.
    const std::vector<uint32_t> uvs(8, F(0.5f));
    auto rec = [](std::initializer_list<int> pairs) {
        std::vector<uint8_t> bytes;
        // Takes the numbers two at a time, a position index and a texture coordinate index, so the
        // list must have an even length. The second is written low byte first, as the
        // little-endian file needs: the pair 0, 3 becomes the bytes 0, 3, 0.
        for (auto it = pairs.begin(); it != pairs.end(); it += 2)
            for (uint8_t b : {uint8_t(*it), uint8_t(it[1]), uint8_t(it[1] >> 8)})
                bytes.push_back(b);
        return bytes;
    };
    for (uint32_t version : {3u, 5u}) {
        SCOPED_TRACE(version);
        tPCModel* m = Load({Positions(1, 4),
                            {kPXModel_DataCode, 2, 1, DataPayload(0, 8, 4, {0, 4, -128}, uvs)},
                            {kPXModel_MeshCode, 7, version,
                             MeshPayload(version, {{1, 0x01, 0x02}, {2, 0x02, 0x00}},
                                         {{0, 5, rec({0, 0, 1, 1, 2, 2, 3, 3, 0, 3})},
                                          {1, 4, rec({3, 0, 2, 1, 1, 2, 0, 3})},
                                          {3, 1, rec({2, 1})}})}});
        auto* mesh = Chunk<tPCModel::tMesh>(m, 7, kPXModel_MeshCode);
        auto* uv = Chunk<tPCModel::tData>(m, 2, kPXModel_DataCode);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->primitiveCount, 3);
        EXPECT_EQ(mesh->indexRecordSize, 3);
        // Without a wedge every record counts as its own vertex: 5 + 4 + 1 = 10, although the data
        // holds only four points.
        EXPECT_EQ(mesh->vertexCount, 10);
        EXPECT_EQ(mesh->entryCount, 99);
        EXPECT_EQ(mesh->reserved, 0xabcu);
        EXPECT_FLOAT_EQ(mesh->sortBias, 2.5f);
        EXPECT_FLOAT_EQ(mesh->box.max.z, 3.0f);
        const uint32_t types[] = {5, 4, 1}, fileTypes[] = {0, 1, 3}, counts[] = {5, 4, 1};
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(mesh->groups[g].primitiveType, types[g]);
            EXPECT_EQ(mesh->groups[g].fileType, fileTypes[g]);
            EXPECT_EQ(mesh->GetGroupIndexCount(g), counts[g]);
            EXPECT_EQ(mesh->groups[g].boneCount, 1u);
        }
        // The arguments are the group, the record and the slot: record 4 of group 0 is the pair 0,
        // 3, so slot 1 gives 3. The reads from group 1 come out right only if the padding byte
        // after group 0's 15 bytes was skipped.
        EXPECT_EQ(mesh->GetIndex(mesh->groups[0], 4, 1), 3u);
        EXPECT_EQ(mesh->GetIndex(mesh->groups[1], 0, 0), 3u);
        EXPECT_EQ(mesh->GetIndex(mesh->groups[1], 3, 1), 3u);
        EXPECT_EQ(mesh->GetIndex(mesh->groups[2], 0, 0), 2u);
        EXPECT_EQ(mesh->GetStreamData(0), Chunk<tPCModel::tData>(m, 1, kPXModel_DataCode));
        // Version 3 keeps the slot whatever its flag byte says. In version 5 a flag byte of 0
        // gives an empty mask, so the mesh has no stream there and the data chunk's own input for
        // that slot is set to none as well.
        if (version == 3) {
            EXPECT_EQ(mesh->GetStreamData(1), uv);
            EXPECT_EQ(uv->inputs[1], tPXModel::tData::kUV);
        } else {
            EXPECT_EQ(mesh->GetStreamData(1), nullptr);
            EXPECT_EQ(uv->inputs[1], tPXModel::tData::kNone);
        }
    }
}

TEST_F(PCModelChunks, AWedgeGivesTheMeshItsVertexCount)
{
    const tSlotDef slot{1, 0x04, 0};
    auto records = [](std::vector<uint32_t> indices) {
        std::vector<uint8_t> bytes;
        // Splits each index into four bytes, low byte first, to match the slot's 4-byte index size
        // and the little-endian file.
        for (uint32_t i : indices)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(uint8_t(i >> (8 * b)));
        return bytes;
    };
    tPCModel* m = Load({Positions(1, 3), Wedge(2, 3, {0, 1, 0, 2}),
                        {kPXModel_MeshCode, 1, 4, MeshPayload(4, {slot}, {{1, 4, records({0, 1, 0, 2})}}, 2)}});
    auto* mesh = Chunk<tPCModel::tMesh>(m, 1, kPXModel_MeshCode);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->wedge, m->FindChunk(2, kWedgeCode, false));
    // There are four records, but the wedge sends the first and third to the same vertex, so the
    // count is 3 and not 4.
    EXPECT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_TRUE(mesh->CheckIndices());
}

TEST_F(PCModelChunks, BadMeshesAreRefusedWhole)
{
    const tSlotDef slot{1, 0x01, 0};
    // Three good 1-byte records. With their padding byte they fill four bytes, so a group that
    // claims 7 records runs past the chunk.
    const std::vector<uint8_t> three = {0, 1, 2};
    // The second group header is absent in the case with 8 records because their length needs no
    // padding, so the chunk ends exactly where that header should start. The 65,537 records have
    // no wedge and so stand for as many vertices, one too many for 16-bit indices. The wedge case
    // has two entries for a mesh of three records.
    const struct {
        const char* name;
        uint32_t version;
        std::vector<tChunkDef> extra;
        std::function<void(ast::Out&)> write;
    } cases[] = {
        {"version 6", 6, {}, MeshPayload(5, {slot}, {{1, 3, three}})},
        {"primitive type 4", 5, {}, MeshPayload(5, {slot}, {{4, 3, three}})},
        {"a missing group header", 5, {}, MeshPayload(5, {slot}, {{1, 8, {0, 1, 2, 0, 1, 2, 0, 1}}}, 0, 2)},
        {"records past the chunk", 5, {}, MeshPayload(5, {slot}, {{1, 7, three}})},
        {"an index beyond the vertices", 5, {}, MeshPayload(5, {slot}, {{1, 3, {0, 1, 3}}})},
        {"a 3-byte index", 5, {}, MeshPayload(5, {{1, 0x03, 0}}, {{1, 1, three}})},
        {"groups past the chunk", 5, {}, MeshPayload(5, {slot}, {}, 0, 1000)},
        {"over 65,536 vertices", 5, {}, MeshPayload(5, {slot}, {{3, 65537, std::vector<uint8_t>(65537, 0)}})},
        {"a wedge of other records", 5, {Wedge(2, 2, {0, 1})}, MeshPayload(5, {slot}, {{1, 3, three}}, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three positions allow the indices 0 to 2, which makes 3 the first one out of range.
        std::vector<tChunkDef> chunks = {Positions(1, 3)};
        // The wedge goes in before the mesh, so the mesh is refused for the wedge's length and not
        // for its absence.
        chunks.insert(chunks.end(), c.extra.begin(), c.extra.end());
        chunks.push_back({kPXModel_MeshCode, 1, c.version, c.write});
        ExpectEntryRefused(Load(chunks), 1, kPXModel_MeshCode);
    }
}

TEST_F(PCModelChunks, CollisionMeshesTakeTheirTrianglesFromSlotZerosPositions)
{
    const tSlotDef slot{1, 0x01, 0};
    // Has the same key as the position data but holds texture coordinates in slot 0, so the mesh
    // finds its data there and no positions in it.
    const tChunkDef uvs{kPXModel_DataCode, 1, 1, DataPayload(0, 8, 3, {4, -128}, std::vector<uint32_t>(6, 0))};
    // The strip 0, 1, 1, 2, 3 has three windows: (0,1,1) and (1,1,2) repeat a corner and are
    // dropped, which leaves (1,2,3) with first corner 1 and last corner 3. An index outside the
    // positions refuses the model, while data without positions still loads and merely gets no
    // collision record.
    const struct {
        const char* name;
        tChunkDef data;
        tGroupDef group;
        bool loads;
        int32_t triangles;  // -1: no collision record
        int32_t first, last;  // the first triangle's V0 and V2
    } cases[] = {
        {"a list", Positions(1, 4), {1, 6, {0, 1, 2, 0, 2, 3}}, true, 2, 0, 2},
        {"a strip with a repeated corner", Positions(1, 4), {0, 5, {0, 1, 1, 2, 3}}, true, 1, 1, 3},
        {"an index beyond the positions", Positions(1, 4), {1, 3, {0, 1, 9}}, false, -1, 0, 0},
        {"no positions in slot 0", uvs, {1, 3, {0, 1, 2}}, true, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tPCModel* m = Load({c.data, {kPXModel_MeshCode, 1, 5, MeshPayload(5, {slot}, {c.group})}}, false,
                           tPXModel::kCollisionLoad);
        if (!c.loads) {
            ExpectEntryRefused(m, 1, kPXModel_MeshCode);
            continue;
        }
        auto* mesh = Chunk<tPCModel::tMesh>(m, 1, kPXModel_MeshCode);
        ASSERT_NE(mesh, nullptr);
        EXPECT_NE(mesh->primitiveCount, 0);
        if (c.triangles < 0) {
            EXPECT_EQ(mesh->collision, nullptr);
            continue;
        }
        ASSERT_NE(mesh->collision, nullptr);
        ASSERT_EQ(mesh->collision->GetTriangleCount(), c.triangles);
        // The corners point into the vertex data the mesh draws.
        auto* d = Chunk<tPCModel::tData>(m, 1, kPXModel_DataCode);
        const tPXModel::tCollisionTriangle& t = mesh->collision->triangles[0];
        // Addresses are compared, not values, so a collision mesh holding copies of the positions
        // would fail. It also means the triangles can be used only as long as the vertex data
        // lives.
        EXPECT_EQ(t.vertices[0], Floats(d->GetElement(0, 0, c.first)));
        EXPECT_EQ(t.vertices[2], Floats(d->GetElement(0, 0, c.last)));
    }
}

TEST_F(PCModelChunks, GroupBonesAreSortedAndLimited)
{
    // One weight record per vertex: vertex i on bone bones[i].
    auto weights = [](std::vector<uint32_t> bones) {
        return tChunkDef{kPXModel_WeightsCode, 1, 1, [=](ast::Out& o) {
                             // The payload is the number of vertices, then for each of them the
                             // number of weights (one), the bone and the weight.
                             o.U32(uint32_t(bones.size()));
                             for (uint32_t b : bones) {
                                 o.U32(1);
                                 o.U32(b);
                                 o.F32(1.0f);
                             }
                         }};
    };
    // The bones 9, 3, 9, 0 become the list 0, 3, 9. Twenty different bones are the most a group
    // takes, and 255 is the highest number accepted. The bone count is compared only for the cases
    // that are built.
    const struct {
        const char* name;
        std::vector<uint32_t> bones;
        bool built;
        uint32_t boneCount;
    } cases[] = {
        {"sorted, each once", {9, 3, 9, 0}, true, 3},
        {"twenty bones", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 255}, true, 20},
        {"twenty-one bones", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, false, 1},
        {"bone 256", {1, 256}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t n = uint32_t(c.bones.size());
        std::vector<uint8_t> records;
        // Record i draws vertex i, so the one group touches every vertex and with it every bone in
        // the list.
        for (uint32_t i = 0; i < n; ++i)
            records.push_back(uint8_t(i));
        tPCModel* m = Load({Positions(1, n), weights(c.bones),
                            {kPXModel_MeshCode, 1, 4, MeshPayload(4, {{1, 0x01, 0}}, {{1, n, records}})}});
        auto* mesh = Chunk<tPCModel::tMesh>(m, 1, kPXModel_MeshCode);
        auto* w = Chunk<tPXModel::tWeight>(m, 1, kPXModel_WeightsCode);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(w, nullptr);
        // The bone lists are made by this call from the weights, after loading; until then a
        // group's bone count is 1.
        EXPECT_EQ(mesh->BuildGroupBones(w), c.built);
        if (!c.built)
            continue;
        ASSERT_EQ(mesh->groups[0].boneCount, c.boneCount);
        EXPECT_TRUE(std::is_sorted(mesh->groups[0].bones, mesh->groups[0].bones + c.boneCount));
        // In a sorted list the last bone is the largest: 9 in the first case and 255 in the one
        // with twenty bones.
        EXPECT_EQ(mesh->groups[0].bones[c.boneCount - 1], c.bones == cases[0].bones ? 9 : 255);
        EXPECT_EQ(mesh->unskinned, 0);
    }
}

TEST_F(PCModelChunks, TheModelToolsCubeLoadsWithItsCounts)
{
    ASSERT_TRUE(LoadBuilt(std::string(WF_TEST_BINARY_DIR) + "/testdata/PCModel/cube.ast", "cube.ast"))
        << "the cube was not built";
    auto* m = Find<tPCModel>("cube", kPXModel_Code);
    ASSERT_NE(m, nullptr);
    auto* d = Chunk<tPCModel::tData>(m, 1, kPXModel_DataCode);
    auto* mesh = Chunk<tPCModel::tMesh>(m, 1, kPXModel_MeshCode);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(d->IsLoaded());
    // Four corners for each of the six faces: a corner of the cube is stored once for each face
    // that meets there.
    EXPECT_EQ(d->pointCount, 24);
    EXPECT_EQ(d->stride, 32);
    EXPECT_EQ(d->streamCount, 3);
    ASSERT_EQ(mesh->primitiveCount, 1);
    EXPECT_EQ(mesh->triangleCount, 12);
    EXPECT_EQ(mesh->GetVertexCount(), 24) << "the wedge makes each distinct corner one vertex";
    // Three streams with 4-byte indices make a record of 12 bytes.
    EXPECT_EQ(mesh->indexRecordSize, 12);
    EXPECT_EQ(mesh->groups[0].primitiveType, tPCModel::tMesh::kTriangleList);
    EXPECT_EQ(mesh->GetStreamData(0), d);
    EXPECT_TRUE(mesh->CheckIndices());
    for (int32_t s = 0; s < 3; ++s)
        EXPECT_EQ(mesh->GetStreamData(s), d) << s;
    // Every corner is a vertex of the cube's box.
    for (uint32_t r = 0; r < 36; ++r) {
        const float* p = Floats(d->GetElement(0, 0, int32_t(mesh->GetIndex(mesh->groups[0], r, 0))));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(std::abs(p[i]), 100.0f);
    }
}

}  // namespace
