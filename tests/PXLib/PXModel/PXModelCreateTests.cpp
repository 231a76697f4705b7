// Models built at run time: the bytes of the image the image builder writes
// (parsed here field by field), the image loading into the model, the level
// builder with a mesh that records its Fill, and the vertex-cache order of
// triangle lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXFile.h"
#include "PXLib/PXModel/CacheOrderFixture.h"
#include "PXLib/PXModel/TestModel.h"
#include "PXModelCreate.h"
#include "PXThread.h"

namespace {

using model_test::tTestMaterial;
using model_test::tTestModel;

// Reads the image back.
struct tImageReader {
    // Held by reference, so the bytes must outlive the reader. A payload found in a tImage stays
    // valid as long as that image does.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;

    // Puts the word together byte by byte, lowest first, so the result does not depend on the
    // machine's byte order.
    uint32_t U32()
    {
        EXPECT_LE(at + 4, bytes.size());
        // EXPECT_LE records the failure but lets the code run on, so this second check prevents
        // the read. The position stays put and the caller gets 0.
        if (at + 4 > bytes.size())
            return 0;
        const uint32_t v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                           uint32_t(bytes[at + 3]) << 24;
        at += 4;
        return v;
    }
    float F32()
    {
        const uint32_t v = U32();
        float f;
        // Copies the bits unchanged, so a float written to the image can be compared exactly.
        std::memcpy(&f, &v, 4);
        return f;
    }
    std::string Str()
    {
        std::string s;
        while (at < bytes.size() && bytes[at])
            s += char(bytes[at++]);
        // Steps over the terminating zero and the padding to the next multiple of 4, counted from
        // the start of the bytes. A string of 4 characters from 32 ends at 36 and reading goes on
        // at 40; an empty string takes 4 bytes.
        at = (at / 4 + 1) * 4;
        return s;
    }
    // Does no range check of its own: n must fit in what is left, which callers establish first by
    // testing the size.
    std::vector<uint8_t> Bytes(size_t n)
    {
        std::vector<uint8_t> out(bytes.begin() + long(at), bytes.begin() + long(at + n));
        at += n;
        return out;
    }
};

// The chunks of a parsed image.
struct tChunk {
    uint32_t code, version, key;
    std::vector<uint8_t> payload;
};

struct tImage {
    uint32_t magic = 0, tag = 0, format = 0, entries = 0;
    uint32_t type = 0, version = 0, dataSize = 0, chunkBytes = 0;
    std::string name;
    uint32_t flags = 0, flags2 = 0;
    std::string shadow;
    std::vector<tChunk> chunks;

    // Gives the first match, or null. The pointer goes into chunks, so it lasts no longer than the
    // image.
    const tChunk* Find(uint32_t code, uint32_t key) const
    {
        for (const tChunk& c : chunks)
            if (c.code == code && c.key == key)
                return &c;
        return nullptr;
    }
};

// Reads eight header words, the name, the model's data and then chunks to the end, checking the
// two sizes in the header against what was really read. Mismatches are recorded as failures and
// the image is still returned.
tImage Parse(const std::vector<uint8_t>& bytes)
{
    tImage image;
    tImageReader r{bytes};
    image.magic = r.U32();
    image.tag = r.U32();
    image.format = r.U32();
    image.entries = r.U32();
    image.type = r.U32();
    image.version = r.U32();
    image.dataSize = r.U32();
    image.chunkBytes = r.U32();
    image.name = r.Str();
    // The data size covers three words and the shadow string. With an empty string that is 12 + 4
    // = 16 bytes.
    const size_t dataStart = r.at;
    EXPECT_EQ(r.U32(), 0u);
    image.flags = r.U32();
    image.flags2 = r.U32();
    image.shadow = r.Str();
    EXPECT_EQ(r.at - dataStart, image.dataSize);
    EXPECT_EQ(bytes.size() - r.at, image.chunkBytes);
    // A chunk begins with four words: code, version, key and payload size. Fewer than 16 bytes
    // left cannot hold another header.
    while (r.at + 16 <= bytes.size()) {
        tChunk c;
        c.code = r.U32();
        c.version = r.U32();
        c.key = r.U32();
        const uint32_t size = r.U32();
        // Must come before Bytes, which would otherwise copy past the end of the image.
        if (r.at + size > bytes.size()) {
            ADD_FAILURE() << "chunk runs past the image";
            break;
        }
        c.payload = r.Bytes(size);
        image.chunks.push_back(std::move(c));
    }
    // Catches stray bytes after the last chunk, too few for a header.
    EXPECT_EQ(r.at, bytes.size());
    return image;
}

// A mesh payload, decoded.
struct tMeshPayload {
    std::string material;
    float box[6] = {};
    // The tests rely on three of these: [1] is the number of index entries, [2] the number of
    // groups and [5] the number of triangles.
    uint32_t counts[7] = {};
    // The first word matches the key of the data chunk a slot reads, 1 for positions and 2 for
    // attributes; 0 marks a slot not in use.
    uint32_t slots[16][2] = {};
    struct tGroup {
        uint32_t type;
        // An entry holds one index per slot in use, in slot order.
        std::vector<std::vector<uint32_t>> entries;
    };
    std::vector<tGroup> groups;
};

// The slot table has to be read before the groups, because the number of slots in use sets how
// many words an entry takes. The cube uses 6 slots, so its 14 entries take 84 words after the
// group's type and count.
tMeshPayload ParseMesh(const tChunk& chunk)
{
    tMeshPayload m;
    tImageReader r{chunk.payload};
    m.material = r.Str();
    for (float& f : m.box)
        f = r.F32();
    for (uint32_t& c : m.counts)
        c = r.U32();
    int used = 0;
    for (auto& slot : m.slots) {
        slot[0] = r.U32();
        slot[1] = r.U32();
        // A slot counts as used when its first word is not 0.
        used += slot[0] != 0;
    }
    for (uint32_t g = 0; g < m.counts[2]; ++g) {
        tMeshPayload::tGroup group;
        group.type = r.U32();
        const uint32_t count = r.U32();
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<uint32_t> entry;
            for (int s = 0; s < used; ++s)
                entry.push_back(r.U32());
            group.entries.push_back(entry);
        }
        m.groups.push_back(group);
    }
    EXPECT_EQ(r.at, chunk.payload.size());
    return m;
}

// A cube of side 200 about the origin: corner i has x, y, z from bits 0, 1, 2.
pvector Corner(int i)
{
    return pvector(i & 1 ? 100.0f : -100.0f, i & 2 ? 100.0f : -100.0f, i & 4 ? 100.0f : -100.0f);
}
// One unbroken strip: 14 entries give 12 triangles, two for each side of the cube, without
// repeated indices. The first two, 3 2 7 and 2 7 6, cover y = +100.
const int32_t kCubeStrip[14] = {3, 2, 7, 6, 4, 2, 0, 3, 1, 7, 5, 4, 1, 0};
// Stored elements in record order, ended by -128: normal (12 bytes), tangent (16), two texture
// coordinates (8 each) and colour (4). kCubeCodes + 5 points at the end code alone and serves
// other tests as an empty list.
const int8_t kCubeCodes[] = {2, 6, 4, 4, 3, -128};

// Values differ with n, so a record written to the wrong place shows up. For n = 3 the normal is
// 3.0, 3.1, 3.2, uv is 1.5, 0.75 and the last colour byte is 3.
tPXModel::tCreateVertex Attributes(int32_t n)
{
    tPXModel::tCreateVertex v{};
    for (int i = 0; i < 3; ++i)
        v.normal[i] = float(n) + 0.1f * float(i);
    for (int i = 0; i < 4; ++i)
        v.tangent[i] = float(n) + 0.2f * float(i);
    v.uv[0] = float(n) * 0.5f;
    v.uv[1] = float(n) * 0.25f;
    v.colour[0] = 0x11;
    v.colour[1] = 0x22;
    v.colour[2] = 0x33;
    v.colour[3] = uint8_t(n);
    return v;
}

class ModelCreate : public asset_test::tAssetFileFixture {
protected:
    ModelCreate() : tAssetFileFixture("//create") {}
    void Startup() override
    {
        // Images load as files in memory.
        static const bool files = [] {
            // Runs in the initialiser of a static, so the setup happens once however many tests
            // start.
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)files;
        tTestModel::Type();
    }
    tTestModel* Make(const std::string& name) { return static_cast<tTestModel*>(Create(name, kPXModel_Code)); }
    // The cube with every attribute written; `vertices` positions given.
    static void BuildCube(tPXModel* m, int vertices = 8)
    {
        // Announces 8 positions, 14 index entries and 1 mesh, then the codes, the flag word for
        // the positions, the number of levels and the shadow name. EndCreate holds the build to
        // these counts. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(m->BeginCreate(8, 14, 1, kCubeCodes, 0, 1, nullptr));
        for (int i = 0; i < vertices; ++i)
            m->AddVertex(Corner(i));
        m->BeginMesh("cubematerial");
        m->BeginPrimitive(0);
        for (int i = 0; i < 14; ++i) {
            // AddIndex comes first because it opens the record that the attribute calls fill; they
            // then follow the order of kCubeCodes. Two AddTexCoord calls serve the two texture
            // elements.
            m->AddIndex(kCubeStrip[i]);
            const tPXModel::tCreateVertex v = Attributes(i);
            m->AddNormal(v);
            m->AddTangent(v);
            m->AddTexCoord(v);
            m->AddTexCoord(v);
            m->AddColour(v);
        }
    }
};

// Opening a mesh marks the asset ready and leaves the model's flag word as
// it was: the built model is not hidden, and keeps its run-time and
// instance flags.
TEST_F(ModelCreate, OpeningAMeshMarksTheAssetReadyAndKeepsTheModelFlags)
{
    tTestModel* m = Make("flags");
    ASSERT_NE(m, nullptr);
    const int8_t codes[] = {0, kPXModel_CodeEnd};
    // Sets kInstanceData before the build, so the test can see that BeginCreate and BeginMesh keep
    // it.
    ASSERT_TRUE(m->SetInstanceLayout(2, codes));
    const int8_t positions[] = {kPXModel_CodeEnd};
    ASSERT_TRUE(m->BeginCreate(3, 3, 1, positions, 0, 1, nullptr));
    const uint32_t flags = m->GetFlags();
    // BeginCreate has added kRunTime to the flag already there.
    ASSERT_EQ(flags, uint32_t(tPXModel::kRunTime | tPXModel::kInstanceData));
    m->BeginMesh("m");
    EXPECT_TRUE(m->IsReady());
    EXPECT_EQ(m->GetFlags(), flags);
    // The build was left without its indices, so it is dropped here rather than ended.
    m->FreeBuildState();
}

TEST_F(ModelCreate, CubeImageHoldsTheModelItsVerticesMeshBoundsAndLevel)
{
    tTestModel* m = Make("cube");
    ASSERT_NE(m, nullptr);
    BuildCube(m);
    // With true the state stays with the model and its image can be read. With false EndCreate
    // returns null even when it succeeds.
    tPXModel::tBuildState* state = m->EndCreate(true);
    ASSERT_NE(state, nullptr);
    const tImage image = Parse(state->Image());

    EXPECT_EQ(image.magic, PXAsset_Code("PXAS"));
    EXPECT_EQ(image.tag, PXAsset_Code("SETF"));
    EXPECT_EQ(image.format, 1u);
    EXPECT_EQ(image.entries, 1u);
    EXPECT_EQ(image.type, kPXModel_Code);
    EXPECT_EQ(image.version, 3u);
    EXPECT_EQ(image.dataSize, 16u);
    EXPECT_EQ(image.name, "cube");
    EXPECT_TRUE(image.flags & tPXModel::kRunTime);
    EXPECT_EQ(image.shadow, "");

    // Positions: stride 12, the eight corners.
    const tChunk* positions = image.Find(kPXModel_DataCode, 1);
    ASSERT_NE(positions, nullptr);
    // Beside the 8 records of 12 bytes there are 36 others: four words, 16 bytes of element kinds
    // and a closing word.
    ASSERT_EQ(positions->payload.size(), 12u * 8 + 36);
    tImageReader p{positions->payload};
    EXPECT_EQ(p.U32(), 0u);
    EXPECT_EQ(p.U32(), 0u);
    EXPECT_EQ(p.U32(), 12u);
    EXPECT_EQ(p.U32(), 8u);
    const std::vector<uint8_t> positionKinds = p.Bytes(16);
    EXPECT_EQ(positionKinds[0], 1);
    // 0x80 is the end code -128 seen as an unsigned byte.
    EXPECT_EQ(positionKinds[1], 0x80);
    for (int i = 0; i < 8; ++i) {
        const pvector c = Corner(i);
        EXPECT_EQ(p.F32(), c.x);
        EXPECT_EQ(p.F32(), c.y);
        EXPECT_EQ(p.F32(), c.z);
    }
    EXPECT_EQ(p.U32(), 0u);  // no animations

    // Attributes: stride 12 + 16 + 8 + 8 + 4 = 48, one record per entry.
    const tChunk* attributes = image.Find(kPXModel_DataCode, 2);
    ASSERT_NE(attributes, nullptr);
    ASSERT_EQ(attributes->payload.size(), 48u * 14 + 36);
    tImageReader a{attributes->payload};
    // Skips the first two words to reach the stride and the record count.
    a.at = 8;
    EXPECT_EQ(a.U32(), 48u);
    EXPECT_EQ(a.U32(), 14u);
    const std::vector<uint8_t> kinds = a.Bytes(16);
    // Byte 0 belongs to the position, which lies in the other chunk, so it is 0 here and adds
    // nothing to the stride. The codes follow with their end code, and the rest is zero.
    const std::vector<uint8_t> expectKinds = {0, 2, 6, 4, 4, 3, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(kinds, expectKinds);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const tPXModel::tCreateVertex v = Attributes(i);
        for (float f : v.normal)
            EXPECT_EQ(a.F32(), f);
        for (float f : v.tangent)
            EXPECT_EQ(a.F32(), f);
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(a.F32(), v.uv[0]);
            EXPECT_EQ(a.F32(), v.uv[1]);
        }
        EXPECT_EQ(a.U32(), 0x00332211u | uint32_t(i) << 24);  // red in the lowest byte
    }

    // The mesh: 14 entries of six indices, one strip, 12 triangles.
    const tChunk* meshChunk = image.Find(kPXModel_MeshCode, 1);
    ASSERT_NE(meshChunk, nullptr);
    EXPECT_EQ(meshChunk->version, 4u);
    const tMeshPayload mesh = ParseMesh(*meshChunk);
    EXPECT_EQ(mesh.material, "cubematerial");
    const float box[6] = {-100, -100, -100, 100, 100, 100};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.box[i], box[i]);
    // 14 entries in one strip give 14 - 2 = 12 triangles.
    const uint32_t counts[7] = {0, 14, 1, 0, 0, 12, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(mesh.counts[i], counts[i]) << "count " << i;
    EXPECT_EQ(mesh.slots[0][0], 1u);
    EXPECT_EQ(mesh.slots[0][1], 0x00040000u);
    // Slot 0 is the position, and slots 1 to 5 are the five codes of kCubeCodes, read from the
    // attribute chunk.
    for (int s = 1; s < 16; ++s) {
        EXPECT_EQ(mesh.slots[s][0], s <= 5 ? 2u : 0u) << "slot " << s;
        EXPECT_EQ(mesh.slots[s][1], s <= 5 ? 0x00040000u : 0u) << "slot " << s;
    }
    ASSERT_EQ(mesh.groups.size(), 1u);
    EXPECT_EQ(mesh.groups[0].type, 0u);
    ASSERT_EQ(mesh.groups[0].entries.size(), 14u);
    for (uint32_t i = 0; i < 14; ++i) {
        // The position index comes from the strip, while the attributes use the running entry
        // number because a record is written per entry. Entry 5 is 2, 5, 5, 5, 5, 5: corner 2 with
        // its own attributes, although entry 1 names corner 2 too.
        const std::vector<uint32_t> entry = {uint32_t(kCubeStrip[i]), i, i, i, i, i};
        EXPECT_EQ(mesh.groups[0].entries[i], entry);
    }

    // Bounds of all positions, one level at 100 with the two morph rows.
    const tChunk* bounds = image.Find(kPXModel_BoundsCode, 1);
    ASSERT_NE(bounds, nullptr);
    // Six floats for the box take 24 of the 40 bytes; the other 16 are not looked at here.
    ASSERT_EQ(bounds->payload.size(), 40u);
    tImageReader b{bounds->payload};
    for (float f : box)
        EXPECT_EQ(b.F32(), f);
    const tChunk* lodChunk = image.Find(kPXModel_LODCode, 1);
    ASSERT_NE(lodChunk, nullptr);
    EXPECT_EQ(lodChunk->version, 2u);
    tImageReader l{lodChunk->payload};
    EXPECT_EQ(l.F32(), 100.0f);
    EXPECT_EQ(l.Str(), "");
    // The last four words are the pairs 1, 8 and 2, 14: the keys of the two data chunks with their
    // record counts.
    const std::vector<uint32_t> lodWords = {1, 1, 1, 2, 1, 8, 2, 14};
    for (uint32_t w : lodWords)
        EXPECT_EQ(l.U32(), w);
    // Two data chunks, the mesh, the bounds and the level.
    EXPECT_EQ(image.chunks.size(), 5u);

    // The image loaded into the model itself.
    EXPECT_TRUE(m->IsReady());
    EXPECT_TRUE(m->GetFlags() & tPXModel::kRunTime);
    ASSERT_EQ(m->GetLODCount(), 1);
    EXPECT_EQ(m->GetLOD(0)->switchDistance, 100.0f);
    ASSERT_EQ(m->GetLOD(0)->meshCount, 1);
    // The level points at the mesh chunk itself, not at a second copy.
    EXPECT_EQ(m->GetLOD(0)->meshes[0], m->FindChunk(1, kPXModel_MeshCode, false));
    ASSERT_NE(m->GetBounds(), nullptr);
    EXPECT_EQ(m->GetBounds()->box.max.z, 100.0f);
    EXPECT_NE(m->FindChunk(2, kPXModel_DataCode, false), nullptr);
    m->FreeBuildState();
}

TEST_F(ModelCreate, CountsFollowThePrimitiveTypesAndTheStoredCodes)
{
    struct Case {
        const char* name;
        std::vector<int8_t> codes;
        int32_t type;
        int32_t indices;
        uint32_t triangles;
        uint32_t stride;
        int usedSlots;
    };
    // Six indices give 6 / 3 = 2 triangles as a list, 6 - 2 = 4 as a strip or fan and none as
    // points. Code 1 is left out of the record, since positions have their own chunk, so 1, 4 has
    // stride 8. The bump matrix takes 36 bytes and the colour 4, giving 40. Slots in use are the
    // position plus the stored codes.
    const Case cases[] = {
        {"list", {2, -128}, 1, 6, 2, 12, 2},
        {"strip", {2, -128}, 0, 6, 4, 12, 2},
        {"fan", {2, -128}, 2, 6, 4, 12, 2},
        {"points", {2, -128}, 3, 6, 0, 12, 2},
        {"position dropped", {1, 4, -128}, 1, 6, 2, 8, 2},
        {"positions only", {-128}, 1, 3, 1, 0, 1},
        {"bump matrix", {5, 3, -128}, 1, 3, 1, 40, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tTestModel* m = Make(std::string("counts") + c.name);
        ASSERT_TRUE(m->BeginCreate(4, c.indices, 1, c.codes.data(), 0, 1, nullptr));
        for (int i = 0; i < 4; ++i)
            m->AddVertex(Corner(i));
        m->BeginMesh("");
        m->BeginPrimitive(c.type);
        for (int i = 0; i < c.indices; ++i)
            m->AddIndex(i % 4);
        tPXModel::tBuildState* state = m->EndCreate(true);
        ASSERT_NE(state, nullptr);
        const tImage image = Parse(state->Image());
        tImageReader a{image.Find(kPXModel_DataCode, 2)->payload};
        // Skips two words, so that the next one read is the stride.
        a.at = 8;
        EXPECT_EQ(a.U32(), c.stride);
        const tMeshPayload mesh = ParseMesh(*image.Find(kPXModel_MeshCode, 1));
        EXPECT_EQ(mesh.counts[5], c.triangles);
        int used = 0;
        for (auto& slot : mesh.slots)
            used += slot[0] != 0;
        EXPECT_EQ(used, c.usedSlots);
        m->FreeBuildState();
    }
}

// EndCreate compares what was added with the counts announced to BeginCreate. On a mismatch it
// loads nothing and keeps the build, so the caller can add what is lacking and end it again.
TEST_F(ModelCreate, WrongCountsLeaveTheModelUnloadedAndTheBuildOpen)
{
    tTestModel* m = Make("short");
    BuildCube(m, 7);
    // Asked to keep the state, EndCreate would return it on success, so null means refusal here.
    EXPECT_EQ(m->EndCreate(true), nullptr);
    EXPECT_EQ(m->CountChunks(), 0);
    EXPECT_EQ(m->GetLODCount(), 0);
    // The build stays: the last position completes it.
    m->AddVertex(Corner(7));
    // Null is also the normal result with false, so success has to be read from the level count.
    EXPECT_EQ(m->EndCreate(false), nullptr);
    EXPECT_EQ(m->GetLODCount(), 1);

    // One index entry short, then one out of range: still short.
    tTestModel* n = Make("fewindices");
    ASSERT_TRUE(n->BeginCreate(3, 3, 1, kCubeCodes + 5, 0, 1, nullptr));
    for (int i = 0; i < 3; ++i)
        n->AddVertex(Corner(i));
    n->BeginMesh("");
    n->BeginPrimitive(1);
    n->AddIndex(0);
    n->AddIndex(1);
    // Three positions allow the indices 0 to 2. Neither 3 nor -1 takes up an entry, so the build
    // still has two of its three.
    n->AddIndex(3);
    n->AddIndex(-1);
    EXPECT_EQ(n->EndCreate(false), nullptr);
    EXPECT_EQ(n->CountChunks(), 0);
    // The third valid entry completes the count.
    n->AddIndex(2);
    n->AddIndex(2);  // beyond the announced entries: ignored
    EXPECT_EQ(n->EndCreate(false), nullptr);
    EXPECT_EQ(n->GetLODCount(), 1);
}

// The writers return nothing, so a call out of turn can be noticed just by its effect on the
// image. The test mixes such calls with a correct build and checks that the records, the entry
// count and the closing word are unharmed.
TEST_F(ModelCreate, WritersOutOfTurnStayInsideTheirRecordAndTheImage)
{
    tTestModel* m = Make("outofturn");
    const int8_t codes[] = {4, -128};  // an 8-byte record
    ASSERT_TRUE(m->BeginCreate(3, 3, 1, codes, 0, 1, nullptr));
    for (int i = 0; i < 3; ++i)
        m->AddVertex(Corner(i));
    tPXModel::tCreateVertex v = Attributes(7);
    m->AddTexCoord(v);  // before any index: dropped
    m->AddIndex(0);     // before any mesh: dropped
    // No mesh is open yet, so neither this group nor its index may reach the image; the counts of
    // 3 entries and 1 group below show it.
    m->BeginPrimitive(1);
    m->AddIndex(0);
    m->BeginMesh("");
    m->BeginPrimitive(1);
    for (int i = 0; i < 3; ++i) {
        m->AddIndex(i);
        v = Attributes(i);
        // Fills the whole 8-byte record, leaving no room for the normal and the second coordinate
        // that follow.
        m->AddTexCoord(v);
        m->AddNormal(v);    // past the record: dropped
        m->AddTexCoord(v);  // past the record: dropped
    }
    m->AddBumpMatrix(Corner(1), Corner(2), Corner(3));  // after the last record: dropped
    tPXModel::tBuildState* state = m->EndCreate(true);
    ASSERT_NE(state, nullptr);
    const tImage image = Parse(state->Image());
    tImageReader a{image.Find(kPXModel_DataCode, 2)->payload};
    // The records start after four words and 16 bytes of kinds.
    a.at = 32;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.F32(), Attributes(i).uv[0]);
        EXPECT_EQ(a.F32(), Attributes(i).uv[1]);
    }
    // The closing word right after the last record is still zero, so nothing spilled over.
    EXPECT_EQ(a.U32(), 0u);
    const tMeshPayload mesh = ParseMesh(*image.Find(kPXModel_MeshCode, 1));
    EXPECT_EQ(mesh.counts[1], 3u);
    EXPECT_EQ(mesh.counts[2], 1u);
    m->FreeBuildState();

    // Refused before anything is written: too many codes, no end code, no level.
    const int8_t fifteen[] = {2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4, -128};
    // The leading 1 is not stored, which leaves 14 codes. With the position they use slots 0 to
    // 14, so slot 15 stays empty.
    const int8_t fourteen[] = {1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, -128};
    // No end code in 100 entries. Code 1 is not stored, so a check that counted just the stored
    // codes would run on past the array.
    const std::vector<int8_t> endless(100, 1);
    tTestModel* r = Make("refused");
    EXPECT_FALSE(r->BeginCreate(3, 3, 1, fifteen, 0, 1, nullptr));
    EXPECT_FALSE(r->BeginCreate(3, 3, 1, endless.data(), 0, 1, nullptr));
    EXPECT_FALSE(r->BeginCreate(3, 3, 1, codes, 0, 0, nullptr));
    EXPECT_FALSE(r->BeginCreate(-1, 3, 1, codes, 0, 1, nullptr));
    // The refused calls opened no build, so there is nothing to end.
    EXPECT_EQ(r->EndCreate(true), nullptr);
    // A refusal does not spoil the model: a valid call afterwards starts a build as usual.
    ASSERT_TRUE(r->BeginCreate(3, 3, 1, fourteen, 0, 1, nullptr));
    for (int i = 0; i < 3; ++i)
        r->AddVertex(Corner(i));
    r->BeginMesh("");
    r->BeginPrimitive(1);
    for (int i = 0; i < 3; ++i)
        r->AddIndex(i);
    tPXModel::tBuildState* state14 = r->EndCreate(true);
    ASSERT_NE(state14, nullptr);
    // The parsed image is a temporary that lives to the end of this statement. ParseMesh returns
    // copies, so the result may be kept.
    const tMeshPayload full = ParseMesh(*Parse(state14->Image()).Find(kPXModel_MeshCode, 1));
    EXPECT_EQ(full.slots[14][0], 2u);
    EXPECT_EQ(full.slots[15][0], 0u);
    // A finished build takes no more writes and loads once.
    const size_t size = state14->Image().size();
    r->BeginMesh("");
    r->AddIndex(0);
    // Ending a second time returns the same state; the unchanged size shows that nothing was
    // written again.
    EXPECT_EQ(r->EndCreate(true), state14);
    EXPECT_EQ(state14->Image().size(), size);
    r->FreeBuildState();
}

TEST_F(ModelCreate, ImageLevelsShareTheMeshesOutAtDistance100)
{
    tTestModel* m = Make("levels");
    // Counts are totals for the whole model: 3 meshes of 3 entries make 9. Three levels then get
    // one mesh each. The shadow name is the model's own name, and the loaded model carries
    // kBaseIsSelf.
    ASSERT_TRUE(m->BeginCreate(3, 9, 3, kCubeCodes + 5, 0x01, 3, "levels"));
    for (int i = 0; i < 3; ++i)
        m->AddVertex(Corner(i));
    for (int mesh = 0; mesh < 3; ++mesh) {
        m->BeginMesh("");
        m->BeginPrimitive(1);
        for (int i = 0; i < 3; ++i)
            m->AddIndex(i);
    }
    tPXModel::tBuildState* state = m->EndCreate(true);
    ASSERT_NE(state, nullptr);
    const tImage image = Parse(state->Image());
    EXPECT_EQ(image.shadow, "levels");
    tImageReader flags{image.Find(kPXModel_DataCode, 1)->payload};
    // The flag word given to BeginCreate opens the position chunk.
    EXPECT_EQ(flags.U32(), 1u);
    ASSERT_EQ(m->GetLODCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m->GetLOD(i)->switchDistance, 100.0f);
        ASSERT_EQ(m->GetLOD(i)->meshCount, 1);
        // Mesh keys start at 1 and follow the order of the BeginMesh calls, so level 0 holds mesh
        // 1 and level 2 holds mesh 3.
        EXPECT_EQ(m->GetLOD(i)->meshes[0]->m_key, uint32_t(i + 1));
    }
    EXPECT_TRUE(m->GetFlags() & tPXModel::kBaseIsSelf);
    m->FreeBuildState();
}

// Both threads build at once with different primitive types. If the builds shared any state, the
// types or counts would mix and the triangle count would come out wrong in some round.
TEST_F(ModelCreate, BuildsOnTwoThreadsKeepTheirOwnState)
{
    tTestModel* models[2] = {Make("threadstrip"), Make("threadlist")};
    // 30 strip indices describe 28 triangles, 30 list indices 10.
    const uint32_t expect[2] = {28, 10};
    int right[2] = {};
    auto build = [&](int which) {
        tPXModel* m = models[which];
        const int type = which;  // a strip on one thread, a list on the other
        for (int round = 0; round < 20; ++round) {
            // Leaves the count of right rounds below 20, so a failed start still fails the test.
            if (!m->BeginCreate(3, 30, 1, kCubeCodes + 5, 0, 1, nullptr))
                return;
            for (int i = 0; i < 3; ++i)
                m->AddVertex(Corner(i));
            m->BeginMesh("");
            m->BeginPrimitive(type);
            for (int i = 0; i < 30; ++i) {
                m->AddIndex(i % 3);
                // Gives the other thread a chance to run between two entries, so the builds really
                // interleave.
                std::this_thread::yield();
            }
            if (tPXModel::tBuildState* state = m->EndCreate(true)) {
                // Kept in a variable because mesh below points into it.
                const tImage parsed = Parse(state->Image());
                if (const tChunk* mesh = parsed.Find(kPXModel_MeshCode, 1))
                    right[which] += ParseMesh(*mesh).counts[5] == expect[which];
            }
            // The state has to go before the next round begins a new build on the same model.
            m->FreeBuildState();
        }
    };
    std::thread other(build, 1);
    build(0);
    other.join();
    EXPECT_EQ(right[0], 20);
    EXPECT_EQ(right[1], 20);
}

// ---------------------------------------------------------------------------
// The level builder.

struct tFillCall {
    // Keeps copies of the arrays Fill was given, without their end marks, so the test can compare
    // them after the call.
    tPXMaterial* material;
    std::vector<int8_t> elements;
    int32_t vertexCount, indexCount;
    bool dynamic;
    std::vector<int32_t> groups;
};

// A mesh that records its Fill calls and does nothing else with the data, so the level builder can
// be tested without real buffers.
class tFillMesh : public tPXModel::tMesh {
public:
    using tMesh::tMesh;
    tType* GetType() override { return type; }
    bool Load(tPXFileReader&, uint32_t, uint32_t) override { return true; }
    void Fill(tPXMaterial* m, const int8_t* elements, int32_t vertexCount, int32_t indexCount, bool dynamic,
              const tFillGroup* groups) override
    {
        tFillCall call{m, {}, vertexCount, indexCount, dynamic, {}};
        // Stops at the end code -128 or after 16 elements; a null list records as empty.
        for (int i = 0; elements && i < 16 && elements[i] != -128; ++i)
            call.elements.push_back(elements[i]);
        // A group with count 0 ends the list. Each group is stored flat as type, start and count.
        for (int i = 0; groups && groups[i].count != 0; ++i)
            call.groups.insert(call.groups.end(), {groups[i].type, groups[i].start, groups[i].count});
        calls.push_back(call);
    }
    // GetType returns this as it is, so it has to be set from outside before the type is asked
    // for.
    tType* type = nullptr;
    std::vector<tFillCall> calls;
};

class tFillModel : public tPXModel {
public:
    class tType : public tPXModel::tType {
    public:
        // Mesh chunks of this model are created as tFillMesh, which the casts in the tests below
        // depend on.
        tType() { AddChunkType(new model_test::tChunkType<tFillMesh>(kPXModel_MeshCode, "Mesh")); }
        tPXAsset* Create(const char* name) override { return new tFillModel(name); }
    };
    using tPXModel::tPXModel;
    tPXAsset::tType* GetType() override
    {
        static tType type;  // not registered: these models live outside the pool
        return &type;
    }
};

// AddLODMesh with level -1 goes to the current level and moves on to the next when that one is
// full. The model becomes ready once the last announced mesh has been filled.
TEST_F(ModelCreate, LevelBuilderFillsMeshesAndMakesTheModelReadyAfterTheLast)
{
    auto* m = new tFillModel("levelbuild");
    // Created with new outside the pool, so the test holds its own reference and gives it up at
    // the end.
    m->AddRef();
    // Two meshes per level on three levels.
    ASSERT_TRUE(m->BeginLODCreate(2, 3));
    EXPECT_EQ(m->GetFlags() & 0x18000u, 0x18000u);
    ASSERT_EQ(m->GetLODCount(), 3);
    // Level i of n switches at 100 * (i + 1) / n.
    const float distances[3] = {100.0f / 3.0f, 200.0f / 3.0f, 100.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m->GetLOD(i)->switchDistance, distances[i], 1e-4f);
        EXPECT_EQ(m->GetLOD(i)->level, i);
    }
    EXPECT_EQ(m->GetBounds(), m->FindChunk(1, kPXModel_BoundsCode, false));
    EXPECT_EQ(m->GetNodeMatrix(0)->m[0][0], 1.0f);

    // Lives on the stack, so the model that was given its address is released before the function
    // ends.
    tTestMaterial material("stone");
    const int8_t elements[] = {1, 2, 4, -128};
    // Type, start and count: 6 indices from 0, then 9 from 6, together the 15 passed to
    // AddLODMesh. The count of 0 ends the list.
    const tPXModel::tMesh::tFillGroup groups[] = {{0, 0, 6}, {1, 6, 9}, {0, 0, 0}};
    m->SetLODMeshCount(5, 1);   // outside: nothing
    m->SetLODMeshCount(-1, 1);  // outside: nothing
    m->SetLODMeshCount(2, 1);   // the last level takes one mesh
    std::vector<tPXModel::tMesh*> meshes;
    // The levels now hold 2 + 2 + 1 = 5 meshes, so the model may turn ready after the fifth and
    // not before.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(m->IsReady());
        meshes.push_back(m->AddLODMesh(&material, elements, 10 + i, 15, i == 1, groups, -1));
        ASSERT_NE(meshes.back(), nullptr);
        EXPECT_EQ(meshes.back()->m_key, uint32_t(i + 1));
    }
    EXPECT_TRUE(m->IsReady());
    EXPECT_EQ(m->AddLODMesh(&material, elements, 3, 3, false, groups, 0), nullptr);  // the build is over

    const int expectCounts[3] = {2, 2, 1};
    // The position at runs on across the levels, so the meshes must lie in the order they were
    // added.
    for (int level = 0, at = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        ASSERT_EQ(m->GetLOD(level)->meshCount, expectCounts[level]);
        for (int i = 0; i < expectCounts[level]; ++i)
            EXPECT_EQ(m->GetLOD(level)->meshes[i], meshes[size_t(at++)]);
    }
    auto* second = static_cast<tFillMesh*>(meshes[1]);
    ASSERT_EQ(second->calls.size(), 1u);
    const tFillCall& call = second->calls[0];
    EXPECT_EQ(call.material, &material);
    EXPECT_EQ(call.elements, std::vector<int8_t>({1, 2, 4}));
    EXPECT_EQ(call.vertexCount, 11);
    EXPECT_EQ(call.indexCount, 15);
    EXPECT_TRUE(call.dynamic);
    EXPECT_EQ(call.groups, std::vector<int32_t>({0, 0, 6, 1, 6, 9}));
    m->Release();
}

// A last mesh added off the main thread must not make the model ready at once. The model waits in
// the queue until PXAsset_FlushReadyQueue is called.
TEST_F(ModelCreate, LevelBuilderOffTheMainThreadQueuesTheModel)
{
    auto* m = new tFillModel("queued");
    m->AddRef();
    ASSERT_TRUE(m->BeginLODCreate(1, 2));
    // A material found by name in the current group; the lookup keeps no
    // reference of its own.
    auto* bark = new tTestMaterial("bark");
    bark->AddRef();
    PXAssetPool_EnterGroup(group.c_str());
    ASSERT_TRUE(PXAssetPool_AddToGroup(bark, nullptr));
    // Taken after the group has been given the material, so the lookup is the one step that could
    // change it.
    const int32_t refs = bark->GetRefCount();
    auto* byName = static_cast<tFillMesh*>(m->AddLODMeshByName("bark", nullptr, 3, 3, false, nullptr));
    ASSERT_NE(byName, nullptr);
    ASSERT_EQ(byName->calls.size(), 1u);
    EXPECT_EQ(byName->calls[0].material, bark);
    EXPECT_EQ(bark->GetRefCount(), refs);
    bark->Release();
    // A given level is made current; a level with no room refuses the mesh.
    EXPECT_EQ(m->AddLODMesh(nullptr, nullptr, 3, 3, false, nullptr, 0), nullptr);
    EXPECT_EQ(m->GetLOD(0)->meshCount, 1);
    EXPECT_EQ(m->GetLOD(0)->meshes[0], byName);
    EXPECT_EQ(m->GetLOD(1)->meshCount, 0);
    // The join makes the other thread's writes visible before the level is read below.
    std::thread([&] { EXPECT_NE(m->AddLODMesh(nullptr, nullptr, 3, 3, false, nullptr, 1), nullptr); }).join();
    EXPECT_EQ(m->GetLOD(1)->meshCount, 1);
    EXPECT_FALSE(m->IsReady());
    PXAsset_FlushReadyQueue();
    EXPECT_TRUE(m->IsReady());

    auto* refused = new tFillModel("refused");
    refused->AddRef();
    // Eleven levels are too many and zero too few. The refused model has no build open, so
    // AddLODMesh returns null.
    EXPECT_FALSE(refused->BeginLODCreate(1, 11));
    EXPECT_FALSE(refused->BeginLODCreate(1, 0));
    EXPECT_EQ(refused->AddLODMesh(nullptr, nullptr, 3, 3, false, nullptr, 0), nullptr);
    m->Release();
    refused->Release();
}

// ---------------------------------------------------------------------------
// The vertex-cache order.

using cache_order::MissRatio;
using cache_order::ShuffledGrid;

// Brings the triangles into one order so that two index lists can be compared as sets. Corners are
// not rotated, so 0 1 2 and 1 2 0 count as different and a reordering has to keep each triangle's
// first corner. Indices past the last full triangle are ignored.
std::vector<std::array<uint16_t, 3>> Triangles(const std::vector<uint16_t>& indices)
{
    std::vector<std::array<uint16_t, 3>> t;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        t.push_back({indices[i], indices[i + 1], indices[i + 2]});
    std::sort(t.begin(), t.end());
    return t;
}

TEST(ModelCacheOrder, SingleTriangleStaysAndRenumbersInOrderOfUse)
{
    std::vector<uint16_t> one = {2, 0, 1};
    // Without records the triangles may be reordered, but the vertices keep their numbers.
    ASSERT_TRUE(PXModel_OptimiseIndices(one.data(), 3, 3, nullptr, 0));
    EXPECT_EQ(one, std::vector<uint16_t>({2, 0, 1}));

    // Renumbered: 2 -> 0, 0 -> 1, 1 -> 2; unused vertex 3 follows; a trailing
    // index past the last triangle is renumbered and stays last.
    std::vector<uint16_t> indices = {2, 0, 1, 3};
    // Both fields carry the old vertex number, so a record that moved only in part would be
    // noticed.
    float records[4][2] = {{0, 0.5f}, {1, 1.5f}, {2, 2.5f}, {3, 3.5f}};
    ASSERT_TRUE(PXModel_OptimiseIndices(indices.data(), 4, 4, records, sizeof records[0]));
    EXPECT_EQ(indices, std::vector<uint16_t>({0, 1, 2, 3}));
    const float expect[4] = {2, 0, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i][0], expect[i]);
        EXPECT_EQ(records[i][1], expect[i] + 0.5f);
    }

    // A second vertex unused by any triangle keeps its order after the used ones.
    std::vector<uint16_t> gap = {4, 1, 3};
    // In order of use 4, 1, 3 become 0, 1, 2, and the unused 0 and 2 follow as 3 and 4. The
    // records move along, giving 14, 11, 13, 10, 12.
    int ids[5] = {10, 11, 12, 13, 14};
    ASSERT_TRUE(PXModel_OptimiseIndices(gap.data(), 3, 5, ids, sizeof ids[0]));
    EXPECT_EQ(gap, std::vector<uint16_t>({0, 1, 2}));
    EXPECT_EQ(std::vector<int>(ids, ids + 5), std::vector<int>({14, 11, 13, 10, 12}));

    // An index outside the vertices changes nothing.
    std::vector<uint16_t> bad = {0, 1, 2, 2, 1, 9};
    const std::vector<uint16_t> before = bad;
    // Nine vertices allow 0 to 8, so 9 is the first number outside. It stands last in the list, so
    // the whole list has to be checked before anything is written.
    EXPECT_FALSE(PXModel_OptimiseIndices(bad.data(), 6, 9, nullptr, 0));
    EXPECT_EQ(bad, before);
    EXPECT_FALSE(PXModel_OptimiseIndices(bad.data(), 6, 4, ids, 0));
}

TEST(ModelCacheOrder, RandomMeshesKeepEveryTriangleAndMissLess)
{
    // A fixed seed gives the same meshes on each run.
    std::mt19937 random(26);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Grids of shuffled triangles, and triangles of random vertices.
        const int n = 8 + 4 * round;
        std::vector<uint16_t> grid = ShuffledGrid(n, random);
        const int gridVertices = (n + 1) * (n + 1);
        std::vector<uint16_t> soup(3 * 400);
        const int soupVertices = 60 + 40 * round;
        // Corners are drawn independently, so a triangle may name a vertex twice; such triangles
        // have to be kept too.
        for (uint16_t& v : soup)
            v = uint16_t(random() % uint32_t(soupVertices));

        for (auto [indices, vertices] : {std::pair{grid, gridVertices}, std::pair{soup, soupVertices}}) {
            std::vector<uint16_t> ordered = indices;
            ASSERT_TRUE(PXModel_OptimiseIndices(ordered.data(), int32_t(ordered.size()), vertices, nullptr, 0));
            // Checks that the order changed without losing, doubling or turning a triangle.
            EXPECT_EQ(Triangles(ordered), Triangles(indices));
            EXPECT_LT(MissRatio(ordered), MissRatio(indices));
        }
        // The grid's triangles come out with far fewer misses: near one per
        // triangle against nearly three.
        std::vector<uint16_t> ordered = grid;
        PXModel_OptimiseIndices(ordered.data(), int32_t(ordered.size()), gridVertices, nullptr, 0);
        EXPECT_LT(MissRatio(ordered), 0.5 * MissRatio(grid));

        // Renumbered with records: each triangle names the same records.
        std::vector<uint32_t> records(static_cast<size_t>(gridVertices));
        // Vertex i gets the record 7i + 1, which can be turned back into its old number: vertex 10
        // gives 71, and (71 - 1) / 7 = 10.
        for (size_t i = 0; i < records.size(); ++i)
            records[i] = uint32_t(i) * 7u + 1u;
        std::vector<uint16_t> renumbered = grid;
        ASSERT_TRUE(PXModel_OptimiseIndices(renumbered.data(), int32_t(renumbered.size()), gridVertices,
                                            records.data(), 4));
        std::vector<uint16_t> original(renumbered.size());
        // Goes from the new number through the moved record to the old number, so the result can
        // be compared with the grid before renumbering.
        for (size_t i = 0; i < renumbered.size(); ++i)
            original[i] = uint16_t((records[renumbered[i]] - 1u) / 7u);
        EXPECT_EQ(Triangles(original), Triangles(grid));
        uint16_t highest = 0;
        for (size_t i = 0; i < renumbered.size(); ++i) {
            // A new number may exceed the highest so far by one at most: 0, 1, 2, 1, 3 passes,
            // while 0, 2 fails.
            EXPECT_LE(renumbered[i], highest + 1) << "first uses come in order";
            highest = std::max(highest, renumbered[i]);
        }
    }
}

}  // namespace
