// Runs modeltool on modelgen's demo models and on small hand-written glTF
// files, and reads the asset files back field by field: entry order, the
// cube's bounds in centimetres with z up, triangle winding, colour bytes,
// levels of detail, the skeleton and the model flags, wedges, the export
// strings, the triangle tree and the node matrices; bad files give a message
// and no output; the build's model files hold the entries the game asks for.
#include <gtest/gtest.h>

#include "tools/modeltool/ModelWriter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test processes that run at the same time out of each other's
// files.
fs::path Temp() { return fs::temp_directory_path() / ("wf_modeltool_" + std::to_string(getpid())); }

// Runs a command line through the shell and returns its exit code, or -1 when it did not exit
// normally, for instance after a crash by signal. Its output goes to out.txt and err.txt in
// Temp(), which the next call overwrites, so read them before running anything else. Temp() must
// already exist: if the shell cannot open the redirections, it does not start the command.
int Shell(const std::string& cmd)
{
    // std::system returns a wait status, not the exit code, hence the unpacking with WIFEXITED and
    // WEXITSTATUS on the next line.
    const int rc = std::system((cmd + " > " + (Temp() / "out.txt").string() + " 2> " + (Temp() / "err.txt").string()).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A file that cannot be opened reads as an empty string, so a search in it fails with an ordinary
// test message.
std::string ReadText(const fs::path& p)
{
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One keyed block inside an entry. Code and key together identify it: a model has several LOD or
// MESH chunks that differ in key alone, and other chunks refer to them by that key.
struct Chunk {
    uint32_t code, version, key;
    std::vector<uint8_t> data;
};

// One asset of the file: its own payload in data, followed by its chunks in file order. The order
// is kept because some tests check it.
struct Entry {
    uint32_t type, version;
    std::string name;
    std::vector<uint8_t> data;
    std::vector<Chunk> chunks;
};

// Little-endian field reader over one byte range.
struct Fields {
    // A reference, not a copy: the byte vector must outlive the reader, so don't build one over a
    // temporary.
    const std::vector<uint8_t>& b;
    size_t p = 0;
    // A read past the end records a test failure, returns 0 and leaves p where it is. A count read
    // from a truncated file therefore becomes 0 and its loop ends, but a loop that waits for p to
    // advance needs its own bound.
    uint32_t U32()
    {
        EXPECT_LE(p + 4, b.size());
        if (p + 4 > b.size())
            return 0;
        const uint32_t v = uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24;
        p += 4;
        return v;
    }
    uint16_t U16()
    {
        // Unlike U32, the 16-bit and 8-bit reads go through at(), so running off the end throws
        // and ends the test.
        const uint16_t v = uint16_t(b.at(p) | b.at(p + 1) << 8);
        p += 2;
        return v;
    }
    uint8_t U8() { return b.at(p++); }
    float F32()
    {
        const uint32_t w = U32();
        float f;
        // Copies the bit pattern, since the word holds the float's bytes and not a number to
        // convert.
        std::memcpy(&f, &w, 4);
        return f;
    }
    // Reads a zero-terminated string padded to a multiple of four bytes. The padding counts from
    // the string's own start: "cube" is 5 bytes with its zero and takes 8, a three-letter name
    // takes exactly 4, and an empty string takes 4.
    std::string String()
    {
        std::string s;
        while (p < b.size() && b[p])
            s.push_back(char(b[p++]));
        // The loop above also stops at the end of the buffer; p standing there means the
        // terminating zero was missing.
        EXPECT_LT(p, b.size());
        const size_t len = s.size() + 1;
        // p is still on the terminator, so the 1 steps over it. The outer modulo makes the padding
        // 0, not 4, when the length is already a multiple of four.
        p += 1 + (4 - len % 4) % 4;
        return s;
    }
};

// Packs four characters with the first one in the highest byte, so Code("MDL\0") is 0x4D444C00.
// The array size of 5 accepts exactly four characters and the literal's own zero, which is why
// three-letter codes are written with an explicit \0.
constexpr uint32_t Code(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Splits a whole asset file into entries. After a three-word header and the entry count, each
// entry is type, version, payload size, chunk size, name, payload and chunks. The sizes are
// checked against each other as it goes: the chunks must end exactly where the entry says, and the
// last entry must end exactly at the end of the file. A missing file gives test failures and an
// empty list.
std::vector<Entry> ReadAsset(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    Fields r{b};
    EXPECT_EQ(r.U32(), Code("PXAS"));
    EXPECT_EQ(r.U32(), Code("SETF"));
    EXPECT_EQ(r.U32(), 1u);
    const uint32_t n = r.U32();
    std::vector<Entry> out;
    // The test on r.p stops a wrong count from looping on: at the end of the data U32 returns 0
    // without moving.
    for (uint32_t i = 0; i < n && r.p < b.size(); ++i) {
        Entry e;
        e.type = r.U32();
        e.version = r.U32();
        // Declarators in one declaration are evaluated from left to right, so the payload size is
        // read before the chunk size.
        const uint32_t data = r.U32(), chunks = r.U32();
        e.name = r.String();
        e.data.assign(b.begin() + long(r.p), b.begin() + long(r.p + data));
        r.p += data;
        // The chunk size covers the chunks' 16-byte headers as well as their data, since the loop
        // measures it from the first header.
        const size_t end = r.p + chunks;
        while (r.p < end) {
            Chunk c;
            c.code = r.U32();
            c.version = r.U32();
            c.key = r.U32();
            const uint32_t size = r.U32();
            c.data.assign(b.begin() + long(r.p), b.begin() + long(r.p + size));
            r.p += size;
            e.chunks.push_back(c);
        }
        EXPECT_EQ(r.p, end);
        out.push_back(e);
    }
    EXPECT_EQ(out.size(), n);
    EXPECT_EQ(r.p, b.size());
    return out;
}

// Returns null when there is no such chunk. The pointer leads into the entry, so the entry's
// vector must stay alive and unchanged while it is used.
const Chunk* Find(const Entry& e, uint32_t code, uint32_t key)
{
    for (const Chunk& c : e.chunks)
        if (c.code == code && c.key == key)
            return &c;
    return nullptr;
}

// Returns the first entry of the type, or null. The result points into es, so keep the list in a
// variable while using it.
const Entry* FindEntry(const std::vector<Entry>& es, uint32_t type)
{
    for (const Entry& e : es)
        if (e.type == type)
            return &e;
    return nullptr;
}

using V3 = std::array<float, 3>;

// A decoded DATA chunk: points records of stride bytes each, laid end to end, with kinds naming
// the elements of one record in the order they are stored.
struct Data {
    uint32_t stride = 0, points = 0;
    std::vector<int8_t> kinds;
    std::vector<uint8_t> records;
    // Takes the first 12 bytes of the record, which is the position as long as kind 1 is the first
    // element. The cube test asserts that order.
    V3 Position(uint32_t v) const
    {
        V3 p;
        std::memcpy(p.data(), &records.at(size_t(v) * stride), 12);
        return p;
    }
    // The element of `kind` of vertex v (its first word).
    uint32_t Word(uint32_t v, int8_t kind, size_t word = 0) const
    {
        // Element sizes in bytes, indexed by kind.
        static const size_t kBytes[] = {0, 12, 12, 4, 8, 36, 16};
        size_t at = size_t(v) * stride;
        // Walks the elements in record order and adds up the sizes of those in front of the wanted
        // one. With kinds {1, 2, 3} the record is 12 + 12 + 4 = 28 bytes, and the word of kind 3
        // lies 24 bytes into it.
        for (int8_t k : kinds) {
            if (k == kind) {
                uint32_t w;
                std::memcpy(&w, &records.at(at + 4 * word), 4);
                return w;
            }
            at += kBytes[k];
        }
        ADD_FAILURE() << "no element of kind " << int(kind);
        return 0;
    }
};

// Decodes a DATA chunk: a 32-byte header of four words and sixteen kind bytes, then the records,
// then an animation count that must be 0. The stride in the header has to equal the sum of the
// listed elements' sizes.
Data ReadData(const Chunk& c)
{
    EXPECT_EQ(c.version, 1u);
    Fields r{c.data};
    Data d;
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    d.stride = r.U32();
    d.points = r.U32();
    size_t stride = 0;
    bool ended = false;
    // All sixteen bytes are read even after the end mark -128, so that the reader stands at byte
    // 32. Zeros, and whatever follows the mark, are not elements.
    for (int s = 0; s < 16; ++s) {
        const int8_t k = int8_t(r.U8());
        if (k == -128)
            ended = true;
        if (!ended && k) {
            d.kinds.push_back(k);
            stride += k == 3 ? 4 : k == 4 ? 8 : 12;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(d.stride, stride);
    d.records.assign(c.data.begin() + 32, c.data.begin() + 32 + long(d.points * d.stride));
    // The records were copied straight from the chunk without moving the reader, so it is set past
    // them by hand before the last word is read.
    r.p = 32 + d.points * d.stride;
    EXPECT_EQ(r.U32(), 0u) << "animation count";
    EXPECT_EQ(r.p, c.data.size());
    return d;
}

// A decoded MESH chunk. dataKey and wedgeKey are the keys of the DATA and WDGE chunks it uses,
// slots is the number of vertex elements it reads, and types and groups run in parallel, one item
// per primitive group.
struct MeshChunk {
    std::string material;
    V3 lo, hi;
    uint32_t indexCount = 0, triangles = 0, dataKey = 0, slots = 0, wedgeKey = 0;
    std::vector<uint32_t> types;
    std::vector<std::vector<uint32_t>> groups;  // position index per record
};

// Decodes a MESH chunk and checks what the other tests rely on: every used slot has 4-byte
// indices, and the slots of one record all name the same vertex, so a single index per record is
// enough for groups.
MeshChunk ReadMesh(const Chunk& c)
{
    EXPECT_EQ(c.version, 4u);
    Fields r{c.data};
    MeshChunk m;
    m.material = r.String();
    for (float& v : m.lo)
        v = r.F32();
    for (float& v : m.hi)
        v = r.F32();
    m.wedgeKey = r.U32();
    m.indexCount = r.U32();
    const uint32_t groups = r.U32();
    // This word and the float after it are read to keep the position right; their values are not
    // checked.
    r.U32();
    r.F32();
    m.triangles = r.U32();
    EXPECT_EQ(r.U32(), 0u);
    // There are always sixteen 8-byte slots, and a zero key marks an unused one. The last used
    // slot's key ends up in dataKey.
    for (int s = 0; s < 16; ++s) {
        const uint32_t key = r.U32();
        EXPECT_EQ(r.U16(), 0u);
        const uint8_t a = r.U8(), b = r.U8();
        EXPECT_EQ(b, 0u);
        if (key) {
            EXPECT_EQ(a, 4u) << "4-byte indices";
            m.dataKey = key;
            ++m.slots;
        }
    }
    for (uint32_t g = 0; g < groups; ++g) {
        m.types.push_back(r.U32());
        // n counts records, not words: each record holds one index per used slot. With 3 slots and
        // n = 3, nine words are read and three indices are kept.
        const uint32_t n = r.U32();
        std::vector<uint32_t> idx;
        for (uint32_t i = 0; i < n; ++i) {
            idx.push_back(r.U32());
            for (uint32_t s = 1; s < m.slots; ++s)
                EXPECT_EQ(r.U32(), idx.back()) << "every slot reads the same vertex";
        }
        m.groups.push_back(idx);
    }
    EXPECT_EQ(r.p, c.data.size());
    return m;
}

// A decoded LOD chunk. meshes holds the keys of MESH chunks in the same model entry, and skeleton
// is empty for a model without bones.
struct Lod {
    float distance;
    std::string skeleton;
    std::vector<uint32_t> meshes;
};

Lod ReadLod(const Chunk& c)
{
    EXPECT_EQ(c.version, 2u);
    Fields r{c.data};
    Lod l;
    l.distance = r.F32();
    l.skeleton = r.String();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n; ++i)
        l.meshes.push_back(r.U32());
    EXPECT_EQ(r.U32(), 1u);
    const uint32_t rows = r.U32();
    // The rows are read only so that the check below can show that the chunk ends right after
    // them.
    for (uint32_t i = 0; i < rows; ++i) {
        r.U32();
        r.U32();
    }
    EXPECT_EQ(r.p, c.data.size());
    return l;
}

// Model payload (version 7, no instances): flags, flags2, base name,
// referenceable, colour, node count.
uint32_t ModelFlags(const Entry& e)
{
    EXPECT_EQ(e.version, 7u);
    Fields r{e.data};
    // The instance count comes first. It must be 0 for the next word to be the flags.
    EXPECT_EQ(r.U32(), 0u);
    return r.U32();
}

V3 Sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// With the corners taken as b - a and c - a, the result points towards the side from which a, b, c
// run counter-clockwise. The winding checks rest on this.
V3 Cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float Dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Fixture for the tests that run the command itself. The demo models are generated once for the
// whole suite into Temp()/src, and the folder is removed after the last test. The tests share that
// folder, so a file written by one, such as bad.gltf, may still be there in the next.
class ModelTool : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to come before the first Shell call, whose redirections write into this folder.
        fs::create_directories(Temp());
        ASSERT_EQ(Shell(std::string(WF_MODELGEN) + " " + (Temp() / "src").string()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(Temp()); }

    // Builds Temp()/src/<source>.gltf into Temp()/<source>.ast and reads it back. options is
    // pasted into the command line as it stands, so one string can hold several arguments. When
    // the build fails, the tool's error text is shown with the failure.
    static std::vector<Entry> Convert(const std::string& source, const std::string& options = "")
    {
        const fs::path out = Temp() / (source + ".ast");
        // Without this, a run that writes nothing would be hidden by the output of an earlier
        // test.
        fs::remove(out);
        EXPECT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (Temp() / "src" / (source + ".gltf")).string() + " " +
                      out.string() + " " + options),
                  0)
            << ReadText(Temp() / "err.txt");
        return ReadAsset(out);
    }
};

TEST_F(ModelTool, CubeBoundsAreCentimetresAndFacesWindOutwards)
{
    const std::vector<Entry> es = Convert("cube");
    const Entry* model = FindEntry(es, Code("MDL\0"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->name, "cube");
    // FindEntry returns the first model, so this compares types: the last entry of the file must
    // be a model too.
    EXPECT_EQ(model->type, es.back().type) << "materials come before the model";
    EXPECT_EQ(ModelFlags(*model), 0u);

    const Chunk* bnd = Find(*model, Code("BND\0"), 1);
    ASSERT_NE(bnd, nullptr);
    Fields r{bnd->data};
    // The box's low corner, its high corner, then three zeros for a cube centred on the origin.
    for (float want : {-100.f, -100.f, -100.f, 100.f, 100.f, 100.f, 0.f, 0.f, 0.f})
        EXPECT_NEAR(r.F32(), want, 1e-3);
    // The distance from the cube's middle to a corner: 100 times the square root of 3.
    EXPECT_NEAR(r.F32(), 173.205f, 1e-2);

    const Chunk* lod = Find(*model, Code("LOD\0"), 1);
    ASSERT_NE(lod, nullptr);
    const Lod l = ReadLod(*lod);
    EXPECT_FLOAT_EQ(l.distance, 100.0f);
    EXPECT_EQ(l.skeleton, "");
    ASSERT_FALSE(l.meshes.empty());

    int triangles = 0;
    for (uint32_t key : l.meshes) {
        const Chunk* mc = Find(*model, Code("MESH"), key);
        ASSERT_NE(mc, nullptr);
        const MeshChunk m = ReadMesh(*mc);
        const Chunk* dc = Find(*model, Code("DATA"), m.dataKey);
        ASSERT_NE(dc, nullptr);
        const Data d = ReadData(*dc);
        // One slot per vertex element. The next two checks pin position first and normal second,
        // which Position and the stored normal below depend on.
        ASSERT_EQ(d.kinds.size(), m.slots);
        ASSERT_EQ(d.kinds[0], 1);
        ASSERT_EQ(d.kinds[1], 2);
        // Type 1 is a plain triangle list, so every three indices are one triangle.
        ASSERT_EQ(m.types, std::vector<uint32_t>{1u});
        const auto& idx = m.groups[0];
        EXPECT_EQ(m.indexCount, idx.size());
        EXPECT_EQ(m.triangles, idx.size() / 3);
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            const V3 a = d.Position(idx[t]), b = d.Position(idx[t + 1]), c = d.Position(idx[t + 2]);
            // The cube surrounds the origin, so a normal facing outwards has a positive dot
            // product with the triangle's centre. For (100,-100,-100), (100,100,-100),
            // (100,100,100) the cross product is (40000, 0, 0) and the centre has x = 100, which
            // gives 4000000. Swapping two corners turns the sign.
            const V3 n = Cross(Sub(b, a), Sub(c, a));
            const V3 centre = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
            EXPECT_GT(Dot(n, centre), 0) << "triangle " << t / 3 << " faces inwards";
            V3 stored;
            for (size_t i = 0; i < 3; ++i) {
                const uint32_t w = d.Word(idx[t], 2, i);
                std::memcpy(&stored[i], &w, 4);
            }
            EXPECT_GT(Dot(n, stored), 0) << "stored normal disagrees with the winding";
            ++triangles;
        }
    }
    // Six faces of two triangles, added up over all meshes of the level, however the faces are
    // divided among them.
    EXPECT_EQ(triangles, 12);
}

TEST_F(ModelTool, LevelsDistancesAndFlagsFollowTheOptions)
{
    // Without --distances the three levels divide 100 evenly: 33.3, 66.7 and 100. The flags add
    // up: --collision is 0x100, and --swept-edges brings in 0x20000, which makes 0x20100.
    const struct {
        const char* options;
        uint32_t flags;
        std::vector<float> distances;
    } kCases[] = {
        {"", 0, {100.f / 3, 200.f / 3, 100}},
        {"--collision", 0x100, {100.f / 3, 200.f / 3, 100}},
        {"--collision --swept-edges --distances 10,30,100", 0x20100, {10, 30, 100}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.options);
        const std::vector<Entry> es = Convert("golfball", c.options);
        const Entry* model = FindEntry(es, Code("MDL\0"));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(ModelFlags(*model), c.flags);
        // The largest value, so the first level passes the comparison whatever its size.
        uint32_t previous = ~0u;
        for (uint32_t level = 0; level < 3; ++level) {
            const Chunk* lc = Find(*model, Code("LOD\0"), level + 1);
            ASSERT_NE(lc, nullptr);
            const Lod l = ReadLod(*lc);
            EXPECT_NEAR(l.distance, c.distances[level], 1e-4);
            ASSERT_EQ(l.meshes.size(), 1u);
            // Follows the keys from the level to its mesh and from the mesh to its vertex data.
            const Data d = ReadData(*Find(*model, Code("DATA"), ReadMesh(*Find(*model, Code("MESH"), l.meshes[0])).dataKey));
            EXPECT_LT(d.points, previous) << "finer levels come first";
            previous = d.points;
        }
        // Level keys start at 1 and there are three levels, so key 4 must not exist.
        EXPECT_EQ(Find(*model, Code("LOD\0"), 4), nullptr);
        // The loader takes the first listed level for the last one: coarsest first.
        std::vector<uint32_t> order;
        // Find looks chunks up by key and cannot show their order, so the list is walked directly.
        for (const Chunk& ch : model->chunks)
            if (ch.code == Code("LOD\0"))
                order.push_back(ch.key);
        EXPECT_EQ(order, (std::vector<uint32_t>{3, 2, 1}));
    }
}

TEST_F(ModelTool, GolferSkeletonComesFirstAndNamesItsBones)
{
    const std::vector<Entry> es = Convert("golfer");
    // es.size() stands for not found. A missing skeleton therefore fails the order check below,
    // since its index cannot be less than the model's.
    size_t skel = es.size(), mdl = es.size();
    for (size_t i = 0; i < es.size(); ++i) {
        if (es[i].type == Code("SKEL"))
            skel = i;
        if (es[i].type == Code("MDL\0"))
            mdl = i;
    }
    ASSERT_LT(skel, mdl);
    Fields r{es[skel].data};
    const uint32_t bones = r.U32();
    ASSERT_GT(bones, 1u);
    r.U32();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < bones; ++i)
        names.push_back(r.String());
    std::vector<int32_t> parents;
    // The root's parent is stored as 0xFFFFFFFF, which becomes -1 as a signed number.
    for (uint32_t i = 0; i < bones; ++i)
        parents.push_back(int32_t(r.U32()));
    EXPECT_EQ(parents[0], -1);
    // Parents come before their children, so one forward pass over the bones can use a parent that
    // has already been handled.
    for (uint32_t i = 1; i < bones; ++i)
        EXPECT_LT(parents[i], int32_t(i)) << names[i] << " comes before its parent";
    // Bind matrices in z-up centimetres: the golfer stands on z = 0, head near 1.8 m.
    float top = 0;
    for (uint32_t i = 0; i < bones; ++i) {
        float m[16];
        for (float& v : m)
            v = r.F32();
        // The translation sits in elements 12 to 14 of the matrix and the last element is 1, so
        // m[14] below is the bone's height.
        EXPECT_NEAR(m[15], 1.0f, 1e-6) << names[i];
        // One centimetre of slack for bones at ground level.
        EXPECT_GE(m[14], -1.0f) << names[i] << " below the ground";
        top = std::max(top, m[14]);
    }
    // The highest bone, in centimetres. The wide range still catches a model left in metres, where
    // the top would be about 2, or one with another axis up.
    EXPECT_GT(top, 120.0f);
    EXPECT_LT(top, 220.0f);
    const Lod l = ReadLod(*Find(es[mdl], Code("LOD\0"), 1));
    // The model refers to its skeleton by entry name.
    EXPECT_EQ(l.skeleton, es[skel].name);
    // Every skinned mesh carries weights for each of its vertices, bones in range.
    for (uint32_t key : l.meshes) {
        // The weights are found by the key of the mesh's vertex data.
        const MeshChunk m = ReadMesh(*Find(es[mdl], Code("MESH"), key));
        const Chunk* w = Find(es[mdl], Code("WGHT"), m.dataKey);
        ASSERT_NE(w, nullptr);
        const Data d = ReadData(*Find(es[mdl], Code("DATA"), m.dataKey));
        Fields wr{w->data};
        ASSERT_EQ(wr.U32(), d.points);
        for (uint32_t v = 0; v < d.points; ++v) {
            // For each vertex the count n comes first, then n bone numbers, then n weights: two
            // separate runs, not pairs. A vertex with two bones takes 4 + 8 + 8 = 20 bytes.
            const uint32_t n = wr.U32();
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, 4u);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_LT(wr.U32(), bones);
            float sum = 0;
            for (uint32_t i = 0; i < n; ++i)
                sum += wr.F32();
            EXPECT_NEAR(sum, 1.0f, 1e-3);
        }
        // With the vertex count checked above, ending exactly here shows that no vertex is missing
        // or left over.
        EXPECT_EQ(wr.p, w->data.size());
    }
}

// A one-triangle glTF with the buffer inline. The triangle lies on the
// ground (glTF y = 0) and winds counter-clockwise seen from above.
std::string Base64(const std::vector<uint8_t>& b)
{
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < b.size(); i += 3) {
        // Three bytes make 24 bits, read as four symbols of 6 bits. Bytes missing from the last
        // group count as 0 here and their symbols become '=' below: the single byte 0xFF gives
        // "/w==".
        const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        s += k[v >> 18];
        s += k[(v >> 12) & 63];
        s += i + 1 < b.size() ? k[(v >> 6) & 63] : '=';
        s += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return s;
}

// Nine floats of positions and twelve of colours: 36 + 48 = 84 bytes. Triangle() has the offset 36
// and the length 84 written into its text, so change them together.
std::vector<uint8_t> TriangleBuffer()
{
    std::vector<uint8_t> b;
    // Appends the float's bytes in the machine's own order. glTF buffers are little-endian, so
    // this expects a little-endian host.
    auto f32 = [&](float f) {
        uint8_t w[4];
        std::memcpy(w, &f, 4);
        b.insert(b.end(), w, w + 4);
    };
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, -1.f})  // positions
        f32(f);
    for (int i = 0; i < 3; ++i)  // colours: orange, half transparent
        for (float f : {1.f, 0.5f, 0.f, 0.5f})
            f32(f);
    return b;
}

// uri: the buffer's file; empty: the buffer inline.
std::string Triangle(const std::string& accessorsOverride = "", const std::string& meshOverride = "",
                     const std::string& uri = "")
{
    // An override replaces the whole accessor array, not single accessors; an override of the mesh
    // replaces the whole mesh object. An empty string keeps the default.
    const std::string accessors = accessorsOverride.empty()
        ? R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
             {"bufferView":0,"byteOffset":36,"componentType":5126,"count":3,"type":"VEC4"}])"
        : accessorsOverride;
    const std::string mesh = meshOverride.empty()
        ? R"({"primitives":[{"attributes":{"POSITION":0,"COLOR_0":1},"material":0}]})"
        : meshOverride;
    // Several tests insert into this text or cut from it by searching for exact pieces, such as
    // the node with its name, the "nodes" array and the material's name. Changing the wording or
    // spacing here means changing those searches too.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"tri","mesh":0}],)"
           R"("materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0,0.5]}}],)"
           R"("meshes":[)" + mesh + R"(],"accessors":)" + accessors + R"(,)"
           R"("bufferViews":[{"buffer":0,"byteLength":84}],)"
           R"("buffers":[{"byteLength":84,"uri":")" +
           (uri.empty() ? "data:application/octet-stream;base64," + Base64(TriangleBuffer()) : uri) + R"("}]})";
}

TEST_F(ModelTool, AxesWindingAndColourBytes)
{
    fs::create_directories(Temp() / "src");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the tool runs.
    std::ofstream(Temp() / "src" / "tri.gltf") << Triangle();
    const std::vector<Entry> es = Convert("tri");
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].type, Code("MTRL"));
    EXPECT_EQ(es[0].name, "paint");
    Fields mr{es[0].data};
    mr.U32();
    // The material colour (1, 0.5, 0, 0.5) as bytes is FF, 80, 00, 80 from the lowest up: 0.5
    // times 255 is 127.5 and rounds up to 128.
    EXPECT_EQ(mr.U32(), 0x800080FFu) << "diffuse has red in the lowest byte, as the loader reads it";
    const MeshChunk m = ReadMesh(*Find(es[1], Code("MESH"), 1));
    EXPECT_EQ(m.material, "paint");
    const Data d = ReadData(*Find(es[1], Code("DATA"), m.dataKey));
    const auto& idx = m.groups.at(0);
    ASSERT_EQ(idx.size(), 3u);
    // Metres become centimetres as well: the glTF corner (0, 0, -1) ends up at (0, 100, 0).
    const V3 want[3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};  // glTF -z is engine +y
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(d.Position(idx[size_t(i)])[size_t(c)], want[i][c], 1e-4);
    // For the expected corners this is (100, 0, 0) cross (0, 100, 0), which is (0, 0, 10000).
    const V3 n = Cross(Sub(d.Position(idx[1]), d.Position(idx[0])), Sub(d.Position(idx[2]), d.Position(idx[0])));
    EXPECT_GT(n[2], 0) << "counter-clockwise seen from +z";
    // Red in the lowest byte; the loader swaps red and blue into BGRA.
    EXPECT_EQ(d.Word(0, 3), 0x800080FFu);
}

// A material naming a texture in its extras draws it over the meshes' UVs;
// without UVs, or without the name, it draws untextured. The glTF's alpha
// mode "BLEND" blends the texture by its alpha.
TEST_F(ModelTool, AMaterialsTextureNameMakesItTexturedWhereTheMeshHasUVs)
{
    // Takes the text by value and returns an edited copy, so the two helpers can be nested. Both
    // insert right after the material's name.
    const auto Blended = [](std::string text) {
        const std::string name = R"("name":"paint",)";
        return text.insert(text.find(name) + name.size(), R"("alphaMode":"BLEND",)");
    };
    // texture is raw JSON, quotes included, so that the last case of this test can pass a number
    // instead of a string.
    const auto WithTexture = [](std::string text, const std::string& texture) {
        const std::string name = R"("name":"paint",)";
        return text.insert(text.find(name) + name.size(), R"("extras":{"texture":)" + texture + "},");
    };
    // The third accessor reads UVs from the colour bytes. Three pairs need 24 of those 48 bytes,
    // and their values don't matter here because the test looks only at the material.
    const std::string uvAccessors = R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
             {"bufferView":0,"byteOffset":36,"componentType":5126,"count":3,"type":"VEC4"},
             {"bufferView":0,"byteOffset":36,"componentType":5126,"count":3,"type":"VEC2"}])";
    const std::string uvMesh = R"({"primitives":[{"attributes":{"POSITION":0,"COLOR_0":1,"TEXCOORD_0":2},"material":0}]})";
    // A textured material needs both the name and the UVs, so each is left out once. The blended
    // case differs from the first in its alpha mode alone.
    const struct {
        const char* what;
        std::string text;
        const char* shader;
        bool texture;
        uint32_t blend;  // the texture layer's blend mode
    } kCases[] = {
        {"named, with UVs", WithTexture(Triangle(uvAccessors, uvMesh), R"("//Orvane/Default")"), "//Orvane/Textured", true, 0},
        {"named, with UVs, blended", Blended(WithTexture(Triangle(uvAccessors, uvMesh), R"("//Orvane/Default")")),
         "//Orvane/Textured", true, 4},
        {"named, no UVs", WithTexture(Triangle(), R"("//Orvane/Default")"), "//Orvane/Untextured", false, 0},
        {"not named, with UVs", Triangle(uvAccessors, uvMesh), "//Orvane/Untextured", false, 0},
    };
    fs::create_directories(Temp() / "src");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::ofstream(Temp() / "src" / "tri.gltf") << c.text;
        const std::vector<Entry> es = Convert("tri");
        ASSERT_EQ(es.size(), 2u);
        ASSERT_EQ(es[0].type, Code("MTRL"));
        // Payload and chunks are joined into one string, so the search doesn't depend on which of
        // them holds the shader and texture names.
        std::string bytes(es[0].data.begin(), es[0].data.end());
        for (const Chunk& chunk : es[0].chunks)
            bytes.append(chunk.data.begin(), chunk.data.end());
        EXPECT_NE(bytes.find(c.shader), std::string::npos);
        const size_t texture = bytes.find("//Orvane/Default");
        // Checked in both directions: an untextured material must not carry the texture's name.
        EXPECT_EQ(texture != std::string::npos, c.texture);
        if (texture != std::string::npos) {
            // The name (16 bytes, its end and padding: 20), then the first
            // layer's blend mode and value.
            ASSERT_GE(bytes.size(), texture + 28);
            uint32_t mode = 0;
            float value = 0;
            std::memcpy(&mode, bytes.data() + texture + 20, 4);
            std::memcpy(&value, bytes.data() + texture + 24, 4);
            EXPECT_EQ(mode, c.blend);
            EXPECT_EQ(value, c.blend ? 1.0f : 0.0f);
        }
    }
    // A texture name that is no string is refused.
    std::ofstream(Temp() / "bad.gltf") << WithTexture(Triangle(uvAccessors, uvMesh), "5");
    const fs::path out = Temp() / "bad.ast";
    // WithTexture is given the bare number 5 here. Input the tool refuses ends with exit code 1.
    EXPECT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (Temp() / "bad.gltf").string() + " " + out.string()), 1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(ReadText(Temp() / "err.txt").find("names its texture"), std::string::npos) << ReadText(Temp() / "err.txt");
}

TEST_F(ModelTool, BadFilesGiveAMessageAndNoOutput)
{
    // The one node of a document without its name.
    const auto Unnamed = [](std::string text) {
        const std::string named = R"({"name":"tri","mesh":0})";
        return text.replace(text.find(named), named.size(), R"({"mesh":0})");
    };
    // A document with one skin of these joints.
    const auto Skinned = [](std::string text, const std::string& joints) {
        const std::string nodes = R"("nodes":[{"name":"tri","mesh":0}],)";
        return text.insert(text.find(nodes) + nodes.size(), R"("skins":[{"joints":)" + joints + "}],");
    };
    // Cases without a text of their own check just the prefix. The accessor at offset 80 needs 36
    // bytes and would end at 116 of 84. Accessor 7 doesn't exist. The index case reads its indices
    // from the position bytes at offset 12, where the float 1.0 has the bit pattern 0x3F800000,
    // which is 1065353216 for a mesh of three vertices. In the skin case the first joint is valid,
    // so checking that one alone would not be enough.
    const struct {
        const char* what;
        std::string text;
        const char* message = "modeltool: ";
    } kCases[] = {
        {"not json", "{ this is not"},
        {"accessor past its buffer", Triangle(R"([{"bufferView":0,"byteOffset":80,"componentType":5126,"count":3,"type":"VEC3"},
             {"bufferView":0,"byteOffset":36,"componentType":5126,"count":3,"type":"VEC4"}])")},
        {"accessor missing", Triangle("", R"({"primitives":[{"attributes":{"POSITION":7}}]})")},
        {"index out of range", Triangle(R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
             {"bufferView":0,"byteOffset":12,"componentType":5125,"count":3,"type":"SCALAR"}])",
                                         R"({"primitives":[{"attributes":{"POSITION":0},"indices":1}]})")},
        {"no positions", Triangle("", R"({"primitives":[{"attributes":{"COLOR_0":1}}]})")},
        {"points", Triangle("", R"({"primitives":[{"attributes":{"POSITION":0},"mode":0}]})"),
         "mesh of node tri: only triangles are supported, not points"},
        {"lines of a node without a name",
         Unnamed(Triangle("", R"({"primitives":[{"attributes":{"POSITION":0},"mode":3}]})")),
         "mesh of node #0: only triangles are supported, not lines"},
        {"a later skin joint that is no node", Skinned(Triangle(), "[0,100000000]"), "a skin joint is not a node"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::ofstream(Temp() / "bad.gltf") << c.text;
        const fs::path out = Temp() / "bad.ast";
        // The output has one name for all cases, so it is cleared to make the check below speak
        // for this case.
        fs::remove(out);
        EXPECT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (Temp() / "bad.gltf").string() + " " + out.string()), 1);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_NE(ReadText(Temp() / "err.txt").find("modeltool: "), std::string::npos);
        EXPECT_NE(ReadText(Temp() / "err.txt").find(c.message), std::string::npos) << ReadText(Temp() / "err.txt");
    }
}

TEST_F(ModelTool, ExternalBuffersAreReadOnlyFromTheModelsFolder)
{
    const fs::path folder = Temp() / "ext", below = folder / "sub";
    fs::create_directories(below);
    const std::vector<uint8_t> b = TriangleBuffer();
    // The same valid bytes are put inside and outside the model's folder. A path that leads to
    // outside.bin is thus refused for where it points, not because the file is missing or too
    // short.
    for (const fs::path& p : {Temp() / "outside.bin", below / "tri.bin"})
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    // URIs are relative to the model's folder, ext. "sub/../../outside.bin" begins inside it and
    // climbs out, so looking at the first part of the path is not enough.
    const struct {
        std::string uri;
        bool ok;
    } kCases[] = {
        {"sub/tri.bin", true},
        {"../outside.bin", false},
        {"sub/../../outside.bin", false},
        {(Temp() / "outside.bin").string(), false},
        {"~/outside.bin", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uri);
        std::ofstream(folder / "m.gltf") << Triangle("", "", c.uri);
        const fs::path out = Temp() / "ext.ast";
        fs::remove(out);
        EXPECT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (folder / "m.gltf").string() + " " + out.string()),
                  c.ok ? 0 : 1);
        EXPECT_EQ(fs::exists(out), c.ok);
    }
}

TEST_F(ModelTool, SeveralModelsShareOneFile)
{
    const fs::path src = Temp() / "src", out = Temp() / "stock.ast";
    fs::remove(out);
    // The last path is the output and those before it are inputs.
    ASSERT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (src / "golfball.gltf").string() + " " +
                    (src / "tee_object_01.gltf").string() + " " + out.string() + " --distances 10,30,100"),
              0);
    std::vector<std::string> models;
    std::map<std::string, int> materials;
    for (const Entry& e : ReadAsset(out)) {
        if (e.type == Code("MDL\0")) {
            models.push_back(e.name);
            // The last level takes the last distance, whatever the model's level count.
            uint32_t levels = 0;
            // Levels are numbered from 1 without gaps, so counting up to the first missing key
            // gives their number, which is also the key of the last level.
            while (Find(e, Code("LOD\0"), levels + 1))
                ++levels;
            ASSERT_GT(levels, 0u);
            EXPECT_FLOAT_EQ(ReadLod(*Find(e, Code("LOD\0"), levels)).distance, 100.0f) << e.name;
        }
        if (e.type == Code("MTRL"))
            ++materials[e.name];
    }
    // Models are stored in the order of the inputs on the command line.
    EXPECT_EQ(models, (std::vector<std::string>{"golfball", "tee_object_01"}));
    // A material name must have one entry in the file, however many of its models use it.
    for (const auto& [name, count] : materials)
        EXPECT_EQ(count, 1) << name;
    // One bad input: nothing is written.
    std::ofstream(Temp() / "bad.gltf") << "{";
    fs::remove(out);
    // The good file comes first, so the tool must not have written anything for it by the time the
    // second one fails.
    EXPECT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (src / "golfball.gltf").string() + " " +
                    (Temp() / "bad.gltf").string() + " " + out.string()),
              1);
    EXPECT_FALSE(fs::exists(out));
}

// --material-names leaves the material entries out and nothing else.
TEST_F(ModelTool, MaterialNamesWithoutMaterialEntries)
{
    const fs::path src = Temp() / "src", named = Temp() / "named.ast", full = Temp() / "full.ast";
    const std::string in = (src / "golfball.gltf").string();
    ASSERT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + in + " " + full.string()), 0);
    ASSERT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + in + " " + named.string() + " --material-names"), 0);
    // Names and payloads in file order, so that a changed order fails as well.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> kept, entries;
    size_t dropped = 0;
    for (const Entry& e : ReadAsset(full)) {
        if (e.type == Code("MTRL"))
            ++dropped;
        else
            kept.push_back({e.name, e.data});
    }
    // If the full file had no material entries, the comparison below would show nothing about the
    // option.
    EXPECT_GT(dropped, 0u);
    for (const Entry& e : ReadAsset(named)) {
        EXPECT_NE(e.type, Code("MTRL")) << e.name;
        entries.push_back({e.name, e.data});
    }
    EXPECT_EQ(kept, entries);
}

TEST_F(ModelTool, DumpListsTheModel)
{
    // Called for the file it leaves behind, cube.ast, which the dump reads.
    Convert("cube", "--collision");
    ASSERT_EQ(Shell(std::string(WF_MODELTOOL) + " dump " + (Temp() / "cube.ast").string()), 0);
    const std::string text = ReadText(Temp() / "out.txt");
    // The numbers follow from the cube: 6 faces of 4 corners are 24 vertices, 12 triangles are 36
    // entries, and a tree with 12 leaves whose inner records have two children each has 12 + 11 =
    // 23 records. The zero byte of a three-letter code is printed as a dot.
    for (const char* want : {"MDL. \"cube\" version 7", "flags 0x100", "BND. key 1", "box (-100 -100 -100)-(100 100 100)",
                             "LOD. key 1", "distance 100", "WDGE key 1", "24 vertices, 36 entries",
                             "user \"modeltool\"", "RTRE key 1", "root 0, 23 records"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// Model payload (version 7, no instances) up to its node matrices.
std::vector<std::array<float, 16>> NodeMatrices(const Entry& e)
{
    Fields r{e.data};
    EXPECT_EQ(r.U32(), 0u);  // instances
    r.U32();                 // flags
    r.U32();
    r.String();  // base
    r.U32();     // referenceable
    r.U32();     // colour
    // The node count sizes the list, which the loop then fills with sixteen floats per node.
    std::vector<std::array<float, 16>> out(r.U32());
    for (auto& m : out)
        for (float& v : m)
            v = r.F32();
    // The matrices are the last part of the payload.
    EXPECT_EQ(r.p, e.data.size());
    return out;
}

// Calls NumberWedges directly, so no files are needed. It is a TEST with a suite name of its own
// because GoogleTest does not allow TEST and TEST_F to share one suite.
TEST(ModelToolWedges, DistinctRecordsAreNumberedInFirstUseOrder)
{
    // In the first case 5 gets number 0, 3 gets 1, the second 5 finds 0 again and 7 gets 2, so
    // there are three vertices. The third case shows that whole records are compared: {1, 2} and
    // {1, 3} share their first slot and still differ.
    const struct {
        const char* what;
        std::vector<std::vector<uint32_t>> records;
        uint32_t vertices;
        std::vector<uint32_t> entries;
    } kCases[] = {
        {"a repeat", {{5}, {3}, {5}, {7}}, 3, {0, 1, 0, 2}},
        {"all the same", {{9}, {9}, {9}}, 1, {0, 0, 0}},
        {"slots differ", {{1, 2}, {1, 3}, {1, 2}, {2, 2}}, 3, {0, 1, 0, 2}},
        {"none", {}, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const modeltool::Wedges w = modeltool::NumberWedges(c.records);
        EXPECT_EQ(w.vertices, c.vertices);
        EXPECT_EQ(w.entries, c.entries);
    }
}

TEST_F(ModelTool, EveryMeshNamesAWedgeOfItsRecords)
{
    for (const char* source : {"cube", "golfer", "flagstick"}) {
        SCOPED_TRACE(source);
        const std::vector<Entry> es = Convert(source);
        const Entry* model = FindEntry(es, Code("MDL\0"));
        ASSERT_NE(model, nullptr);
        size_t meshes = 0;
        for (const Chunk& c : model->chunks) {
            if (c.code != Code("MESH"))
                continue;
            ++meshes;
            const MeshChunk m = ReadMesh(c);
            // A mesh and its wedge chunk have the same key.
            EXPECT_EQ(m.wedgeKey, c.key);
            const Chunk* wc = Find(*model, Code("WDGE"), m.wedgeKey);
            ASSERT_NE(wc, nullptr);
            EXPECT_EQ(wc->version, 1u);
            Fields r{wc->data};
            const uint32_t vertices = r.U32(), entries = r.U32();
            // Renumbers the indices independently of the tool. emplace keeps an existing number,
            // and first.size() is taken before the insertion, so a new index gets the next free
            // one: 4, 2, 4 becomes 0, 1, 0. One index per record will do because ReadMesh has
            // checked that the slots agree.
            std::map<uint32_t, uint32_t> first;  // position index -> wedge
            std::vector<uint32_t> want;
            for (const auto& g : m.groups)
                for (uint32_t i : g)
                    want.push_back(first.emplace(i, uint32_t(first.size())).first->second);
            EXPECT_EQ(vertices, first.size());
            ASSERT_EQ(entries, want.size());
            for (uint32_t i = 0; i < entries; ++i)
                ASSERT_EQ(r.U32(), want[i]) << "entry " << i;
            EXPECT_EQ(r.p, wc->data.size());
        }
        EXPECT_GT(meshes, 0u);
    }
}

// The ball's faces repeat their corners: corners equal in every attribute
// share one buffer vertex.
TEST_F(ModelTool, VerticesEqualInEveryAttributeShareOneWedge)
{
    const std::vector<Entry> es = Convert("golfball");
    const Entry* model = FindEntry(es, Code("MDL\0"));
    ASSERT_NE(model, nullptr);
    const MeshChunk m = ReadMesh(*Find(*model, Code("MESH"), 1));
    const Data d = ReadData(*Find(*model, Code("DATA"), m.dataKey));
    const Chunk* wc = Find(*model, Code("WDGE"), m.wedgeKey);
    ASSERT_NE(wc, nullptr);
    Fields r{wc->data};
    const uint32_t vertices = r.U32();
    // Whole vertex records compared byte by byte, so two corners count as one only if every
    // attribute is identical.
    std::set<std::vector<uint8_t>> distinct;
    for (const auto& g : m.groups)
        for (uint32_t i : g) {
            const auto at = d.records.begin() + long(size_t(i) * d.stride);
            distinct.emplace(at, at + long(d.stride));
        }
    EXPECT_EQ(vertices, distinct.size());
    // Fewer wedges than stored records shows that some were really merged; the count above would
    // also hold if none were equal.
    EXPECT_LT(vertices, d.points);
}

TEST_F(ModelTool, InfoHoldsTheExportStrings)
{
    // Date, time, tool, the glTF's generator, its version and the source file's name. Without
    // options the date and time are fixed, so the same input gives the same strings on any day.
    const struct {
        const char* options;
        std::vector<std::string> strings;
    } kCases[] = {
        {"", {"2000-01-01", "00:00:00", "modeltool", "Wrenfield modelgen", "2.0", "cube.gltf"}},
        {"--date 2026-12-15 --time 03:30:00",
         {"2026-12-15", "03:30:00", "modeltool", "Wrenfield modelgen", "2.0", "cube.gltf"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.options);
        const std::vector<Entry> es = Convert("cube", c.options);
        const Entry* model = FindEntry(es, Code("MDL\0"));
        ASSERT_NE(model, nullptr);
        const Chunk* info = Find(*model, Code("INFO"), 1);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->version, 1u);
        Fields r{info->data};
        std::vector<std::string> got;
        for (int i = 0; i < 6; ++i)
            got.push_back(r.String());
        EXPECT_EQ(got, c.strings);
        EXPECT_EQ(r.p, info->data.size());
    }
    // The loader keeps 255 characters: a longer date is refused.
    EXPECT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (Temp() / "src" / "cube.gltf").string() + " " +
                    (Temp() / "long.ast").string() + " --date " + std::string(256, 'x')),
              2);
    EXPECT_FALSE(fs::exists(Temp() / "long.ast"));
}

TEST_F(ModelTool, NodeMatricesAreTheBindPose)
{
    const std::vector<Entry> golfer = Convert("golfer");
    const Entry* skel = FindEntry(golfer, Code("SKEL"));
    const Entry* model = FindEntry(golfer, Code("MDL\0"));
    ASSERT_NE(skel, nullptr);
    ASSERT_NE(model, nullptr);
    Fields r{skel->data};
    const uint32_t bones = r.U32();
    r.U32();
    // Names and then parents are skipped to reach the bind matrices.
    for (uint32_t i = 0; i < bones; ++i)
        r.String();
    for (uint32_t i = 0; i < bones; ++i)
        r.U32();
    const auto nodes = NodeMatrices(*model);
    ASSERT_EQ(nodes.size(), bones);
    // Compared exactly, without a tolerance: both places must hold the same floats.
    for (uint32_t i = 0; i < bones; ++i)
        for (size_t k = 0; k < 16; ++k)
            EXPECT_EQ(nodes[i][k], r.F32()) << "bone " << i << " element " << k;

    // The converted list is a temporary that lives until the end of this statement, and
    // NodeMatrices returns its own copy, so nothing points into it afterwards.
    const auto cube = NodeMatrices(*FindEntry(Convert("cube"), Code("MDL\0")));
    ASSERT_EQ(cube.size(), 1u);
    // Elements 0, 5, 10 and 15 are the diagonal, so a model without bones has one node with the
    // identity matrix.
    for (size_t k = 0; k < 16; ++k)
        EXPECT_EQ(cube[0][k], k % 5 == 0 ? 1.0f : 0.0f) << k;
}

// The triangle tree as the loader reads and walks it.
struct TreeRec {
    std::array<float, 3> min, max;
    // The triangle's value, which counts only in a record without children.
    uint32_t leaf;
    // Record numbers, with 0xFFFF for none: child is the first child and next is the following
    // child of the same parent.
    uint16_t next, child;
};

// Decodes an RTRE chunk into its records and stores the root's number, the low 16 bits of its
// word, through root. A record takes 32 bytes, with the leaf word between the two corners of the
// box.
std::vector<TreeRec> ReadTree(const Chunk& c, uint32_t* root)
{
    EXPECT_EQ(c.version, 1u);
    Fields r{c.data};
    r.U32();
    *root = r.U32() & 0xFFFF;
    std::vector<TreeRec> recs(r.U32());
    for (TreeRec& t : recs) {
        for (float& v : t.min)
            v = r.F32();
        t.leaf = r.U32();
        for (float& v : t.max)
            v = r.F32();
        t.next = r.U16();
        t.child = r.U16();
    }
    EXPECT_EQ(r.p, c.data.size());
    return recs;
}

// Boxes that merely touch don't overlap: [0, 1] and [1, 2] fail because 1 < 1 is false. A flat box
// still counts when it lies strictly inside the other's range, which matters for triangles in an
// axis plane.
bool Overlaps(const std::array<float, 3>& alo, const std::array<float, 3>& ahi, const V3& blo, const V3& bhi)
{
    for (size_t k = 0; k < 3; ++k)
        if (!(alo[k] < bhi[k] && blo[k] < ahi[k]))
            return false;
    return true;
}

// Collects the leaf values whose boxes overlap the query. A multiset is used so that a triangle
// reached twice shows up in the comparison.
std::multiset<uint32_t> Walk(const std::vector<TreeRec>& recs, uint32_t root, const V3& lo, const V3& hi)
{
    std::multiset<uint32_t> found;
    std::vector<uint16_t> stack{uint16_t(root)};
    while (!stack.empty()) {
        const TreeRec& t = recs.at(stack.back());
        stack.pop_back();
        // Skips the whole subtree. That is right only if a parent's box encloses its children, so
        // a box that is too small shows up as missing triangles.
        if (!Overlaps(t.min, t.max, lo, hi))
            continue;
        if (t.child == 0xFFFF) {
            if (t.leaf != 0xFFFFFFFFu)
                found.insert(t.leaf);
            continue;
        }
        // A parent links to its first child alone; the others are reached through next.
        for (uint16_t c = t.child; c != 0xFFFF; c = recs.at(c).next)
            stack.push_back(c);
    }
    return found;
}

// The boxes of level 0's triangles from the file's meshes, by leaf value.
std::map<uint32_t, std::pair<std::array<float, 3>, std::array<float, 3>>> TriangleBoxes(const Entry& model)
{
    // Works from the meshes alone, without the tree, so it can serve as the reference for it.
    std::map<uint32_t, std::pair<std::array<float, 3>, std::array<float, 3>>> out;
    const Lod l = ReadLod(*Find(model, Code("LOD\0"), 1));
    for (size_t i = 0; i < l.meshes.size(); ++i) {
        const MeshChunk m = ReadMesh(*Find(model, Code("MESH"), l.meshes[i]));
        const Data d = ReadData(*Find(model, Code("DATA"), m.dataKey));
        const auto& idx = m.groups.at(0);
        const uint32_t type = m.types.at(0);
        const size_t slots = type == 1 ? idx.size() / 3 : idx.size() - 2;
        for (size_t s = 0; s < slots; ++s) {
            // Type 1 is a list, type 2 a fan around the first index, anything else a strip.
            // Triangle 3 uses the indices 9, 10, 11 in a list, 0, 4, 5 in a fan and 3, 4, 5 in a
            // strip. The strip's alternating winding is ignored because a box doesn't depend on
            // it.
            const size_t c[3] = {type == 1 ? 3 * s : type == 2 ? 0 : s, type == 1 ? 3 * s + 1 : s + 1,
                                 type == 1 ? 3 * s + 2 : s + 2};
            const V3 a = d.Position(idx[c[0]]), b = d.Position(idx[c[1]]), e = d.Position(idx[c[2]]);
            // Triangles with two equal corners have no leaf, but they keep their place in the
            // numbering: s still counts them.
            if (a == b || a == e || b == e)
                continue;
            std::array<float, 3> lo, hi;
            for (size_t k = 0; k < 3; ++k) {
                lo[k] = std::min({a[k], b[k], e[k]});
                hi[k] = std::max({a[k], b[k], e[k]});
            }
            // The leaf value has the mesh's place in the level in the top 8 bits and the
            // triangle's number below: mesh 2, triangle 5 is 0x02000005.
            out[uint32_t(i) << 24 | uint32_t(s)] = {lo, hi};
        }
    }
    return out;
}

TEST_F(ModelTool, TriangleTreeWalksFindEveryOverlappingTriangle)
{
    for (const char* source : {"cube", "golfer", "club_driver", "flagstick"}) {
        SCOPED_TRACE(source);
        const Entry* model = nullptr;
        const std::vector<Entry> es = Convert(source, "--collision");
        model = FindEntry(es, Code("MDL\0"));
        ASSERT_NE(model, nullptr);
        const Chunk* tc = Find(*model, Code("RTRE"), 1);
        ASSERT_NE(tc, nullptr);
        uint32_t root = 0;
        const std::vector<TreeRec> recs = ReadTree(*tc, &root);
        ASSERT_LT(root, recs.size());
        // A tree: every record named once (the root by the chunk), so walks end.
        std::vector<int> named(recs.size());
        ++named[root];
        for (const TreeRec& t : recs)
            for (uint16_t link : {t.next, t.child})
                if (link != 0xFFFF) {
                    ASSERT_LT(link, recs.size());
                    ++named[link];
                }
        EXPECT_EQ(std::count(named.begin(), named.end(), 1), long(recs.size()));

        const auto boxes = TriangleBoxes(*model);
        ASSERT_GT(boxes.size(), 0u);
        std::multiset<uint32_t> leaves;
        for (const TreeRec& t : recs)
            if (t.child == 0xFFFF) {
                leaves.insert(t.leaf);
                const auto it = boxes.find(t.leaf);
                ASSERT_NE(it, boxes.end()) << std::hex << t.leaf;
                // Exact again: the leaf's box must come from the same floats as the stored
                // positions.
                EXPECT_EQ(t.min, it->second.first) << std::hex << t.leaf;
                EXPECT_EQ(t.max, it->second.second) << std::hex << t.leaf;
            }
        // Every leaf was found among the boxes above, so equal counts mean full coverage as long
        // as no leaf is repeated; the queries below compare multisets and would show a repeat they
        // meet.
        EXPECT_EQ(leaves.size(), boxes.size()) << "each triangle once";

        // Query boxes across the model: the walk finds exactly the triangles
        // whose boxes overlap.
        Fields b{Find(*model, Code("BND\0"), 1)->data};
        V3 lo, hi;
        for (float& v : lo)
            v = b.F32();
        for (float& v : hi)
            v = b.F32();
        // A fixed seed gives the same queries in every run, so a failing query number can be
        // reproduced.
        uint32_t seed = 12345;
        // The shift binds tighter than the mask, so this yields bits 8 to 23 of the seed, from 0
        // to 65535.
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8 & 0xFFFF; };
        int hits = 0;
        for (int q = 0; q < 400; ++q) {
            V3 qlo, qhi;
            for (size_t k = 0; k < 3; ++k) {
                // The extra 1 keeps the span above zero for a model that is flat along this axis.
                const float span = hi[k] - lo[k] + 1.0f;
                // The query's centre runs from a tenth of the span below the box to about a tenth
                // above it. For the cube the span is 201, the centre lies between -120.1 and 121.1
                // and the half size h between 2.01 and 82.41, so there are both misses and large
                // overlaps.
                const float c = lo[k] - 0.1f * span + 1.2f * span * float(next()) / 65535.0f;
                const float h = span * (0.01f + 0.4f * float(next()) / 65535.0f);
                qlo[k] = c - h;
                qhi[k] = c + h;
            }
            // The answer by brute force over all triangles.
            std::multiset<uint32_t> want;
            for (const auto& [leaf, box] : boxes)
                if (Overlaps(box.first, box.second, qlo, qhi))
                    want.insert(leaf);
            const std::multiset<uint32_t> got = Walk(recs, root, qlo, qhi);
            ASSERT_EQ(got, want) << "query " << q;
            hits += want.empty() ? 0 : 1;
        }
        // An empty answer equals an empty answer, so the test needs enough queries that really
        // find something.
        EXPECT_GT(hits, 40) << "the queries meet the model";
    }
    // Only a colliding model carries a tree.
    EXPECT_EQ(Find(*FindEntry(Convert("cube"), Code("MDL\0")), Code("RTRE"), 1), nullptr);
}

TEST(ModelToolLimits, DocumentsTheFileCannotHoldAreRefused)
{
    // Builds a mesh with distinct vertices, since x is the vertex number, so none can be merged
    // away. The indices run through the vertices in turn: 21846 triangles have 65538 corners,
    // enough to use all 65537 vertices.
    auto mesh = [](uint32_t vertices, uint32_t triangles, int level = 0) {
        modeltool::Mesh m;
        m.level = level;
        m.vertices.resize(vertices);
        for (uint32_t i = 0; i < vertices; ++i)
            m.vertices[i].position = {float(i), float(i % 7), float(i % 5)};
        for (uint32_t t = 0; t < triangles; ++t)
            for (uint32_t c = 0; c < 3; ++c)
                m.indices.push_back((3 * t + c) % vertices);
        return m;
    };
    // The limits follow from field widths. A 16-bit vertex number reaches 65535, so 65536 vertices
    // fit. With two children per inner record, 32768 triangles need 65535 tree records, numbered
    // up to 65534 and just below the 0xFFFF that means none. A leaf value has 8 bits for the mesh,
    // which allows 256 in the first level. The tree limits apply to colliding models only.
    const struct {
        const char* what;
        std::vector<modeltool::Mesh> meshes;
        uint32_t flags;
        bool fits;
    } kCases[] = {
        {"65536 vertices", {mesh(65536, 21846)}, 0, true},
        {"65537 vertices", {mesh(65537, 21846)}, 0, false},
        {"32768 colliding triangles", {mesh(3, 16384), mesh(3, 16384)}, 0x100, true},
        {"32769 colliding triangles", {mesh(3, 16384), mesh(3, 16385)}, 0x100, false},
        {"32769 triangles without collision", {mesh(3, 16384), mesh(3, 16385)}, 0, true},
        {"257 meshes in a colliding first level", std::vector<modeltool::Mesh>(257, mesh(3, 1)), 0x100, false},
        {"257 meshes, the last on level 1", [&] {
             std::vector<modeltool::Mesh> v(256, mesh(3, 1));
             v.push_back(mesh(3, 1, 1));
             return v;
         }(),
         0x100, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        modeltool::Document doc;
        doc.meshes = c.meshes;
        modeltool::WriteOptions options;
        options.flags = c.flags;
        std::string error;
        EXPECT_EQ(modeltool::Fits(doc, options, &error), c.fits) << error;
        // The error text is filled exactly when the document is refused.
        EXPECT_EQ(error.empty(), c.fits);
    }
}

// The command refuses what the checks refuse: 257 meshes on the first level
// of a colliding model.
TEST_F(ModelTool, ATreeTooLargeGivesAMessageAndNoOutput)
{
    // Every primitive becomes a mesh of its own, so 257 small ones pass the limit of 256.
    std::string primitives;
    for (int i = 0; i < 257; ++i)
        primitives += std::string(i ? "," : "") + R"({"attributes":{"POSITION":0}})";
    std::ofstream(Temp() / "many.gltf") << Triangle("", R"({"primitives":[)" + primitives + "]}");
    const fs::path out = Temp() / "many.ast";
    // The same file must build without --collision, which shows that the tree is the reason for
    // the refusal and not the file itself.
    for (const bool collision : {false, true}) {
        SCOPED_TRACE(collision);
        fs::remove(out);
        EXPECT_EQ(Shell(std::string(WF_MODELTOOL) + " build " + (Temp() / "many.gltf").string() + " " + out.string() +
                        (collision ? " --collision" : "")),
                  collision ? 1 : 0);
        EXPECT_EQ(fs::exists(out), !collision);
        EXPECT_EQ(ReadText(Temp() / "err.txt").find("more than 256 meshes") != std::string::npos, collision);
    }
}

// Checks the files in WF_DATA_DIR made by the build, not ones converted here, so it needs neither
// the fixture nor the generated sources.
TEST(ModelToolData, TheBuildsModelFilesHoldTheirEntries)
{
    // The bag's clubs, their left-handed copies, then each club's head for
    // the HUD picture and its mirror.
    const std::vector<std::string> kBag = {"driver", "driver_tour", "wood_3", "wood_5", "rescue_3",
                                           "iron_4", "iron_5", "iron_6", "iron_7", "iron_8",
                                           "iron_9", "wedge_pitching", "wedge_sand", "wedge_lob", "putter"};
    // The order matters, as the names are compared as a list: 15 clubs, their 15 left-handed
    // copies, then picture and mirror in turn for each club, 60 models in all.
    std::vector<std::string> clubs = kBag;
    for (const std::string& c : kBag)
        clubs.push_back(c + "_left");
    for (const std::string& c : kBag) {
        clubs.push_back("hud_" + c);
        clubs.push_back("hud_" + c + "_left");
    }
    const struct {
        const char* file;
        std::vector<std::string> models;
        uint32_t flags;
        bool skeleton;
    } kCases[] = {
        {"Models/StockObjects_models.ast",
         {"golfball", "tee_object_01", "BallMarker", "swingDirection", "ClubNormal", "Spin"},
         0,
         false},
        {"Clubs/clubs_01_models.ast",
         clubs,
         0,
         false},
        {"Models/Flagstick_models.ast", {"flagstick"}, 0, false},
        {"Models/Golfer_models.ast", {"golfer"}, 0, true},
        {"Models/TestCube_models.ast", {"cube"}, 0x20100, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const fs::path path = fs::path(WF_DATA_DIR) / c.file;
        ASSERT_TRUE(fs::exists(path));
        const std::vector<Entry> es = ReadAsset(path);
        std::vector<std::string> models;
        bool skeleton = false;
        for (const Entry& e : es) {
            // Becomes true only if no model has been read before it, so a skeleton placed after
            // its model counts as missing.
            if (e.type == Code("SKEL"))
                skeleton = models.empty();
            if (e.type != Code("MDL\0"))
                continue;
            models.push_back(e.name);
            EXPECT_EQ(ModelFlags(e), c.flags) << e.name;
            EXPECT_NE(Find(e, Code("LOD\0"), 1), nullptr) << e.name;
            EXPECT_NE(Find(e, Code("INFO"), 1), nullptr) << e.name;
            // The tree and the collision flag 0x100 must appear together or not at all.
            EXPECT_EQ(Find(e, Code("RTRE"), 1) != nullptr, (c.flags & 0x100) != 0) << e.name;
        }
        EXPECT_EQ(models, c.models);
        EXPECT_EQ(skeleton, c.skeleton);
    }
}

}  // namespace
