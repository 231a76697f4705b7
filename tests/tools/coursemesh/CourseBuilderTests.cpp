// The course builder: brookmoor's nine holes come out complete in every file
// (collision with a plugged cup per pin, description with tees, pins, shots
// and lights, hole data), the same bytes twice; the three-hole test course
// keeps today's bytes; a description that places anything outside its extent
// or two cups in one cell is refused with nothing written.

#include "tools/holedata/HoleDataText.h"

#include "tools/common/ToolWriter.h"

#include "Core/CollisionData.h"
#include "Core/CourseInfo.h"
#include "Core/Surface.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// One folder per test process: ctest runs the cases side by side.
const std::string kOut = std::string(WF_TEST_OUT) + "/" + std::to_string(getpid());
// The three-hole test course's files as the builder wrote them before it grew
// tees, pins, shots, lights and hole data (FNV-1a of each file).
constexpr uint64_t kThreeHoleCol = 0x7a08b43c92f3e9e2ull;
// Covers the whole description file, whereas the collision digest above is compared only after
// TestCourseKeepsItsBytes has cut the trailing ground index off.
constexpr uint64_t kThreeHoleInfo = 0x463f411d11de8d5cull;
const std::string kSurfaces = std::string(WF_SOURCE_DIR) + "/data/Data/Surfaces_dry.xml";

// Runs the builder through the shell and hands back the raw std::system status, so callers test
// only for zero or not zero. The options go at the end of the command line as they are given.
int RunBuilder(const std::string& description, const std::string& out, const std::string& options = "")
{
    // Whatever an earlier run left in the folder must go first: the refusal test takes an empty
    // folder afterwards as proof that nothing was written.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    return std::system((std::string(WF_COURSEMESH) + " " + description + " " + kSurfaces + " " + out + " " +
                        WF_ARBORS + " " + options + " >/dev/null 2>&1")
                           .c_str());
}

// The result of the read is dropped, so two unreadable files could compare equal. Tests that
// compare two files therefore also check that one of them has content.
std::vector<uint8_t> Bytes(const std::string& path)
{
    std::vector<uint8_t> b;
    tools::ReadFile(path, &b);
    return b;
}

// FNV-1a over a file.
uint64_t Digest(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    // The byte goes in before the multiply and the product wraps at 64 bits, which is defined for
    // unsigned types. Changing the order or the multiplier would invalidate both kThreeHole
    // constants.
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// Builds brookmoor once per process and shares the files on disk. The parsed mesh, holes and
// description are fresh members for each test, so a test may swap its file system without
// disturbing the next.
class CourseBuilder : public ::testing::Test {
protected:
    // A failed build is only remembered here; SetUp turns it into a failure of each test. The
    // ground models go to a folder beside "a", not inside it.
    static void SetUpTestSuite()
    {
        s_built = RunBuilder(std::string(WF_SOURCE_DIR) + "/data/Courses/brookmoor/brookmoor.txt", kOut + "/a",
                             "--ground " + kOut + "/ground") == 0;
    }
    // Removes the whole process folder, including the extra builds that single tests make under
    // it.
    static void TearDownTestSuite() { std::filesystem::remove_all(kOut); }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on
        // everything loaded below.
        ASSERT_TRUE(s_built);
        {
            // Surface_Load gets a bare file name, so this file system has to exist during the
            // call. The block ends it before m_fs is opened on the build folder.
            tPCNativeFileSystem data((std::string(WF_SOURCE_DIR) + "/data/Data").c_str());
            // The surface table is global and outlives a test, so it is emptied before loading and
            // again in TearDown.
            Surface_Clear();
            ASSERT_TRUE(Surface_Load("Surfaces_dry.xml"));
        }
        const std::vector<uint8_t> col = Bytes(kOut + "/a/brookmoor_collision.col");
        ASSERT_TRUE(m_mesh.LoadFromMemory(col.data(), col.size()));
        const std::vector<uint8_t> holes = Bytes(kOut + "/a/brookmoor_holes.dat");
        ASSERT_TRUE(SHHoleFile_Read(holes.data(), holes.size(), &m_holes));
        // Kept as a member, unlike the one above, so that the build folder stays open for the
        // length of the test.
        m_fs = std::make_unique<tPCNativeFileSystem>((kOut + "/a").c_str());
        ASSERT_TRUE(m_info.Load("brookmoor_info.xml"));
    }
    void TearDown() override
    {
        m_fs.reset();
        Surface_Clear();
    }
    // An id without a surface gives 0, which matches none of the flags tested here. Being static,
    // it can also be passed to SHHoleFile_CheckHole as the lookup.
    static uint32_t FlagsOf(int32_t id)
    {
        const tSurface* s = Surface_Get(id);
        return s ? s->flags : 0u;
    }

    static bool s_built;
    std::unique_ptr<tPCNativeFileSystem> m_fs;
    tCollisionData m_mesh;
    tSHHoleFile m_holes;
    tCourseInfo m_info;
};
bool CourseBuilder::s_built = false;

// Compares a second build with the fixture's, file by file, taking the model names from the first
// build's list.
TEST_F(CourseBuilder, SecondBuildGivesEqualBytes)
{
    // The ground folder lies inside "b" this time, which is why the paths below differ between the
    // two builds.
    ASSERT_EQ(0, RunBuilder(std::string(WF_SOURCE_DIR) + "/data/Courses/brookmoor/brookmoor.txt", kOut + "/b",
                            "--ground " + kOut + "/b/ground"));
    std::vector<std::string> files = {"brookmoor_collision.col", "brookmoor_info.xml", "brookmoor_holes.dat"};
    std::ifstream list(kOut + "/ground/models.txt");
    for (std::string name; std::getline(list, name);)
        files.push_back(name + ".gltf");
    // More than the three fixed files means models.txt was found and named at least one model; an
    // unreadable list would otherwise pass unnoticed.
    ASSERT_GT(files.size(), 3u);
    for (const std::string& file : files) {
        // The size test comes first because size() - 5 would wrap round for a shorter name.
        const bool gltf = file.size() > 5 && file.compare(file.size() - 5, 5, ".gltf") == 0;
        const std::vector<uint8_t> a = Bytes(kOut + (gltf ? "/ground/" : "/a/") + file);
        EXPECT_FALSE(a.empty()) << file;
        EXPECT_EQ(a, Bytes(kOut + (gltf ? "/b/ground/" : "/b/") + file)) << file;
    }
}

TEST_F(CourseBuilder, MeshFitsThePoolsAndPlugsEveryCup)
{
    EXPECT_LE(m_mesh.GetTriangleCount(), 360000u);
    EXPECT_LE(m_mesh.GetVertexCount(), 250000u);
    EXPECT_LE(uint32_t(m_mesh.GetRoot()->CountNodes()), kCollisionMaxNodes);
    // Nine holes, three pins each: a plug of 16 triangles per pin, flagged for it.
    int plugs[3] = {0, 0, 0};
    // Compares the whole flags word, not a bit: pins 0, 1 and 2 need exactly 0x10, 0x20 and 0x40.
    // A triangle carrying any further flag would not count.
    for (uint32_t i = 0; i < m_mesh.GetTriangleCount(); ++i)
        for (int p = 0; p < 3; ++p)
            plugs[p] += m_mesh.GetTriangles()[i].flags == (0x10 << p);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(9 * 16, plugs[p]) << p;
    // Finer cells on greens and tees (half cells of 100 cm) than in the rough (200 cm).
    std::map<uint32_t, std::set<int>> areas;  // surface flags -> triangle areas, whole cm²
    for (uint32_t i = 0; i < m_mesh.GetTriangleCount(); ++i) {
        const tCollisionData::tTriangle& t = m_mesh.GetTriangles()[i];
        // Half the cross product of two edges in x and y, so this is the area seen from above and
        // slopes do not change it. Rounding to whole cm² absorbs float error.
        const float area = 0.5f * std::fabs((t.v[1]->x - t.v[0]->x) * (t.v[2]->y - t.v[0]->y) -
                                            (t.v[1]->y - t.v[0]->y) * (t.v[2]->x - t.v[0]->x));
        areas[FlagsOf(t.surface)].insert(int(std::lround(area)));
    }
    // A half cell of 100 cm gives 100 * 100 / 2 = 5000. Other areas may occur on these surfaces,
    // so only the presence of 5000 is asked for.
    for (uint32_t flags : {0x8000u, 0x10000u})
        EXPECT_TRUE(areas[flags].count(5000)) << std::hex << flags;
    // A half cell of 200 cm gives 200 * 200 / 2 = 20000, and here the set must hold nothing else:
    // one rough triangle of another size fails.
    EXPECT_EQ(std::set<int>{20000}, areas[0x2000u]);  // rough
}

TEST_F(CourseBuilder, NineHolesAreCompleteInTheHoleDataAndDescription)
{
    EXPECT_EQ(3, m_holes.version);
    // Holes count from 1 and the arrays from 0. The file has kSHHoleCount slots, and those past
    // the ninth must be empty.
    for (int h = 1; h <= kSHHoleCount; ++h) {
        const tSHHoleRecord& hole = m_holes.holes[size_t(h - 1)];
        if (h > 9) {
            EXPECT_TRUE(m_holes.holeSplines[size_t(h - 1)].empty()) << h;
            EXPECT_TRUE(hole.flyBy.keys.empty() && hole.crowdGroups.empty()) << h;
            continue;
        }
        EXPECT_TRUE(SHHoleFile_CheckHole(m_holes, h, FlagsOf).Complete()) << h;
        EXPECT_EQ(2u, hole.flyBy.keys.size()) << h;
        EXPECT_GE(hole.flyBy.track.points.size(), 4u) << h;
        EXPECT_FALSE(hole.crowdGroups.empty()) << h;
        const tCourseInfo::tHole* info = m_info.FindHole(h);
        ASSERT_NE(nullptr, info) << h;
        EXPECT_EQ(3, info->teeCount) << h;
        EXPECT_EQ(3, info->pinCount) << h;
        EXPECT_GE(info->shotCount, 1) << h;
        // Bunkers and water belong to the hole too.
        bool sand = false;
        // The surface's flags must equal 0x2 exactly; one such spline among the hole's own is
        // enough.
        for (int s : m_holes.holeSplines[size_t(h - 1)])
            sand |= FlagsOf(m_holes.splines[size_t(s)].surface) == 0x2;
        EXPECT_TRUE(sand) << h;
        // Every pin sits on its hole's green.
        for (int p = 0; p < 3; ++p) {
            // Probes from 30 cm beside the pin and 50 cm above it, to meet the green around the
            // cup and not the cup itself.
            tCollisionResult r;
            ASSERT_TRUE(m_mesh.FindGround(info->pins[p] + pvector(30, 0, 50), &r)) << h;
            EXPECT_EQ(0x8000u, FlagsOf(r.surface)) << h << " pin " << p;
        }
    }
    // Ponds with a level, the boundary with its ceiling, a type-2 zone.
    int ponds = 0;
    for (const tSHSplineRecord& s : m_holes.splines)
        if (FlagsOf(s.surface) & kSHSurfaceWater) {
            // Treats the pond as a circle as wide as sizeAlongFirst. With a size of 2000 the
            // radius is 1000, and the 16 points lie on a ring of 1300 around the centre, where the
            // ground must be above the water level.
            ++ponds;
            // The water stays inside its banks, 3 m beyond the pond's edge, and covers its floor.
            const float r = 0.5f * s.sizeAlongFirst;
            for (int k = 0; k < 16; ++k) {
                const float a = 6.2831853f * float(k) / 16.0f;
                EXPECT_LT(s.level, m_mesh.GetGroundHeight(pvector(s.centre[0] + (r + 300) * std::cos(a),
                                                                  s.centre[1] + (r + 300) * std::sin(a), 0)));
            }
            // The opposite check at the centre: the floor must lie below the level, or the pond
            // would be dry there.
            EXPECT_GT(s.level, m_mesh.GetGroundHeight(pvector(s.centre[0], s.centre[1], 0)));
        }
    EXPECT_GE(ponds, 3);
    // Fatal because the next line uses the value as an index, and a negative one cast to size_t
    // would reach far outside the array.
    ASSERT_GE(m_holes.boundary, 0);
    EXPECT_GT(m_holes.splines[size_t(m_holes.boundary)].ceiling, 0.0f);
    EXPECT_EQ(1u, m_holes.areas.size());
    EXPECT_GE(m_holes.objects.size(), 9u);
    EXPECT_FALSE(m_holes.foliage.empty());
    // Lights by weather, each with its sky texture set.
    ASSERT_EQ(3, m_info.GetLightCount());
    for (const char* group : {"Clear", "Cloudy", "Overcast"}) {
        // Selecting changes the current light, so the three checks after it read the group just
        // chosen.
        EXPECT_TRUE(m_info.SelectLight(group)) << group;
        EXPECT_STREQ(group, m_info.GetCurrentLight()->group);
        EXPECT_NE('\0', m_info.GetCurrentLight()->clouds[0]) << group;
        EXPECT_GT(m_info.GetCurrentLight()->haziness, 0.0f) << group;
    }
}

// Builds the three-hole course as well and compares first tees and first pins for exact float
// equality. The tee's height is left out of the comparison; the pin's is included.
TEST_F(CourseBuilder, HolesOneToThreeKeepTheirTeeAndPin)
{
    tCourseInfo old;
    const std::string test = kOut + "/three";
    ASSERT_EQ(0, RunBuilder(std::string(WF_SOURCE_DIR) + "/tests/Core/Courses/brookmoor.txt", test));
    // Both courses name their description brookmoor_info.xml, so the open folder decides which one
    // is read. m_info was already loaded in SetUp and keeps the nine-hole course.
    m_fs = std::make_unique<tPCNativeFileSystem>(test.c_str());
    ASSERT_TRUE(old.Load("brookmoor_info.xml"));
    for (int h = 1; h <= 3; ++h) {
        const pvector a = old.FindHole(h)->tees[0], b = m_info.FindHole(h)->tees[0];
        EXPECT_TRUE(a.x == b.x && a.y == b.y) << h;
        const pvector p = old.FindHole(h)->pins[0], q = m_info.FindHole(h)->pins[0];
        EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << h;
    }
}

// Camera posts: three on hole 4, two on hole 8, none elsewhere, standing on
// the ground and looking along unit directions. Hole 8's first post looks at
// the drive's landing point over a mound that hides it; a crane sees over.
TEST_F(CourseBuilder, HolesFourAndEightHaveCameraPostsOneBehindAMound)
{
    for (int h = 1; h <= 9; ++h) {
        const tCourseInfo::tHole* hole = m_info.FindHole(h);
        ASSERT_NE(nullptr, hole) << h;
        EXPECT_EQ(hole->cameraCount, h == 4 ? 3 : h == 8 ? 2 : 0) << h;
        for (const tCourseInfo::tCamera& post : hole->cameras) {
            // Heights are in centimetres, so a post may stand at most 1 cm off the collision
            // ground.
            EXPECT_NEAR(post.location.z, m_mesh.GetGroundHeight(post.location), 1.0f) << h;
            EXPECT_NEAR(post.direction.Length(), 1.0f, 1e-4f) << h;
            EXPECT_GT(post.sweep, 0.0f) << h;
            EXPECT_GT(post.static_size, 0.0f) << h;
            EXPECT_GT(post.moving_size, 0.0f) << h;
        }
    }
    const tCourseInfo::tHole* eight = m_info.FindHole(8);
    ASSERT_EQ(eight->cameraCount, 2);
    const tCourseInfo::tCamera& behind = eight->cameras[0];
    const pvector eye = behind.location + pvector(0.0f, 0.0f, behind.height);
    // Raised by 50 cm so that the line ends above the ground and does not hit it at the landing
    // point itself.
    const pvector landing = eight->GetShot(0) + pvector(0.0f, 0.0f, 50.0f);
    tCollisionResult hit;
    // TestSegment returns true when something blocks the line, and hit then tells where.
    ASSERT_TRUE(m_mesh.TestSegment(eye, landing, &hit)) << "the mound hides the landing point";
    // The hit must lie 10 to 45 m from the eye in plan, which rules out the ground right at the
    // post and anything farther down the line.
    EXPECT_GT(hit.point.DistanceXY(eye), 1000.0f);
    EXPECT_LT(hit.point.DistanceXY(eye), 4500.0f);
    // The same line from 20 m higher must be clear, so the obstacle is low enough to be looked
    // over.
    EXPECT_FALSE(m_mesh.TestSegment(eye + pvector(0.0f, 0.0f, 2000.0f), landing, &hit)) << "a crane sees over it";
}

// The collision file now ends in a ground index that the stored digest does not cover. The test
// works out the index's length from the loaded tree, cuts it off and digests the rest.
TEST_F(CourseBuilder, TestCourseKeepsItsBytes)
{
    const std::string test = kOut + "/three";
    ASSERT_EQ(0, RunBuilder(std::string(WF_SOURCE_DIR) + "/tests/Core/Courses/brookmoor.txt", test));
    // The mesh and its tree as before; the ground index follows them.
    std::vector<uint8_t> col = Bytes(test + "/brookmoor_collision.col");
    tCollisionData mesh;
    ASSERT_TRUE(mesh.LoadFromMemory(col.data(), col.size()));
    // Eight bytes open the index, the first four being the "GIDX" tag checked below; the leaves
    // add the rest.
    size_t index = 8;
    std::vector<const tCollisionData::tNode*> walk{mesh.GetRoot()};
    // Walks the tree with its own stack. The order does not matter because only a sum is taken.
    while (!walk.empty()) {
        const tCollisionData::tNode* n = walk.back();
        walk.pop_back();
        for (const tCollisionData::tNode* c : n->children)
            if (c)
                walk.push_back(c);
        // A leaf adds 4 bytes, and with a grid 4 more per cell start and per item: 5 starts and 7
        // items make 4 + 4 * 12 = 52.
        if (!n->childCount)
            index += 4 + (n->groundGrid > 0 ? 4 * (n->groundCellStart.size() + n->groundItems.size()) : 0);
    }
    // Must hold before the subtractions below, which would wrap round if the index came out longer
    // than the file.
    ASSERT_GT(col.size(), index);
    EXPECT_EQ(0, std::memcmp(col.data() + col.size() - index, "GIDX", 4));
    col.resize(col.size() - index);
    EXPECT_EQ(kThreeHoleCol, Digest(col));
    EXPECT_EQ(kThreeHoleInfo, Digest(Bytes(test + "/brookmoor_info.xml")));
}

// Takes the lowest key height for the whole flight, so the result does not depend on where along
// the track the keys fall.
TEST_F(CourseBuilder, FlyByOfHoleOneStaysAboveTheGround)
{
    const tSHFlyByRecord& f = m_holes.holes[0].flyBy;
    float lowest = f.keys[0].heightOffset;
    for (const tSHFlyByKeyRecord& k : f.keys)
        lowest = std::fmin(lowest, k.heightOffset);
    const std::vector<pvector2>& p = f.track.points;
    ASSERT_EQ(4u, p.size());
    for (int i = 0; i <= 100; ++i) {
        // The four track points are the control points of a cubic Bezier curve. Halfway, at t =
        // 0.5, their weights are 0.125, 0.375, 0.375 and 0.125.
        const float t = float(i) / 100.0f, s = 1.0f - t;
        const float x = s * s * s * p[0].x + 3 * s * s * t * p[1].x + 3 * s * t * t * p[2].x + t * t * t * p[3].x;
        const float y = s * s * s * p[0].y + 3 * s * s * t * p[1].y + 3 * s * t * t * p[2].y + t * t * t * p[3].y;
        // Asks for more than 5 m of clearance at each of the 101 samples.
        EXPECT_GT(f.baseHeight + lowest, m_mesh.GetGroundHeight(pvector(x, y, 0)) + 500.0f) << i;
    }
}

// The drawn ground's triangles, in centimetres z up, from the builder's glTF models.
struct tDrawnTriangle {
    pvector a, b, c;
};

// Gathers the triangles of the models listed in models.txt and appends their names to names. A
// name is added before its model loads, so a model that fails to load shows only as missing
// triangles.
std::vector<tDrawnTriangle> ReadDrawnGround(const std::string& folder, std::vector<std::string>* names)
{
    std::vector<tDrawnTriangle> out;
    std::ifstream list(folder + "/models.txt");
    std::string name;
    while (std::getline(list, name)) {
        names->push_back(name);
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        if (!loader.LoadASCIIFromFile(&model, &err, &warn, folder + "/" + name + ".gltf"))
            continue;
        for (const tinygltf::Mesh& mesh : model.meshes)
            for (const tinygltf::Primitive& prim : mesh.primitives) {
                // An accessor points to a buffer view and that to a buffer, so both byte offsets
                // add up. Positions are read as three packed floats per vertex; a stride in the
                // view is not looked at.
                const tinygltf::Accessor& pa = model.accessors[size_t(prim.attributes.at("POSITION"))];
                const tinygltf::BufferView& pv = model.bufferViews[size_t(pa.bufferView)];
                const float* pos = reinterpret_cast<const float*>(model.buffers[size_t(pv.buffer)].data.data() +
                                                                  pv.byteOffset + pa.byteOffset);
                const tinygltf::Accessor& ia = model.accessors[size_t(prim.indices)];
                const tinygltf::BufferView& iv = model.bufferViews[size_t(ia.bufferView)];
                const uint8_t* idx = model.buffers[size_t(iv.buffer)].data.data() + iv.byteOffset + ia.byteOffset;
                auto index = [&](size_t i) -> size_t {
                    // Anything but 32-bit indices is read as 16-bit, so the models must use one of
                    // these two widths.
                    if (ia.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
                        return reinterpret_cast<const uint32_t*>(idx)[i];
                    return reinterpret_cast<const uint16_t*>(idx)[i];
                };
                // glTF y up in metres back to z up in centimetres.
                auto point = [&](size_t k) { return pvector(100 * pos[3 * k], -100 * pos[3 * k + 2], 100 * pos[3 * k + 1]); };
                // Takes the indices in threes, and an incomplete last group is left out. As an
                // example of the axes, point turns (1, 2, 3) in metres into (100, -300, 200) in
                // centimetres.
                for (size_t i = 0; i + 2 < ia.count; i += 3)
                    out.push_back({point(index(i)), point(index(i + 1)), point(index(i + 2))});
            }
    }
    return out;
}

TEST_F(CourseBuilder, DrawnGroundLiesOnTheCollisionGround)
{
    std::vector<std::string> names;
    const std::vector<tDrawnTriangle> drawn = ReadDrawnGround(kOut + "/ground", &names);
    ASSERT_FALSE(drawn.empty());
    int squares = 0, bunkers = 0, plugs = 0;
    for (const std::string& n : names) {
        // rfind with position 0 can match only at the start, so this counts names by their prefix.
        squares += n.rfind("square", 0) == 0;
        bunkers += n.rfind("bunker", 0) == 0;
        plugs += n.rfind("hole", 0) == 0;
    }
    EXPECT_GT(squares, 0);
    EXPECT_GT(bunkers, 0);
    EXPECT_EQ(27, plugs);  // nine holes, three pins each; named "hole<hole>_<pin>"
    // 1,000 points across the extent (away from the cups, whose plugs lie over them).
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so each run tests the same points.
    // Dropping the low 8 bits leaves 24, which a float holds exactly, and the result stays below
    // 1.
    auto next = [&seed]() { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24); };
    int checked = 0;
    for (int i = 0; i < 1000; ++i) {
        // Covers x from -32000 to 32000 and y from -16000 to 54000.
        const float x = -32000.0f + 64000.0f * next(), y = -16000.0f + 70000.0f * next();
        bool found = false;
        for (const tDrawnTriangle& t : drawn) {
            // Skips triangles whose bounding box misses the point, which spares most of the
            // arithmetic in this search through the whole list.
            if (std::fmax(std::fmax(t.a.x, t.b.x), t.c.x) < x || std::fmin(std::fmin(t.a.x, t.b.x), t.c.x) > x ||
                std::fmax(std::fmax(t.a.y, t.b.y), t.c.y) < y || std::fmin(std::fmin(t.a.y, t.b.y), t.c.y) > y)
                continue;
            // Twice the signed area in plan. It is near zero for a triangle that is upright or has
            // collapsed, which cannot be divided by and covers no ground.
            const float d = (t.b.y - t.c.y) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.y - t.c.y);
            if (std::fabs(d) < 1e-6f)
                continue;
            // Barycentric weights of the point: at corner c the first two are 0 and the third is
            // 1. A point is inside when none is negative, and the small tolerance keeps points on
            // a shared edge from falling between two triangles.
            const float l0 = ((t.b.y - t.c.y) * (x - t.c.x) + (t.c.x - t.b.x) * (y - t.c.y)) / d;
            const float l1 = ((t.c.y - t.a.y) * (x - t.c.x) + (t.a.x - t.c.x) * (y - t.c.y)) / d;
            const float l2 = 1.0f - l0 - l1;
            if (l0 < -1e-4f || l1 < -1e-4f || l2 < -1e-4f)
                continue;
            // The same weights blend the corner heights, giving the drawn height under the point,
            // which may differ from the collision ground by 5 cm.
            const float z = l0 * t.a.z + l1 * t.b.z + l2 * t.c.z;
            EXPECT_NEAR(z, m_mesh.GetGroundHeight(pvector(x, y, 0)), 5.0f) << x << " " << y;
            found = true;
            break;
        }
        EXPECT_TRUE(found) << x << " " << y;
        checked += found;
    }
    EXPECT_EQ(1000, checked);
}

// Dumps the built file to text, builds a big-endian file from that text and dumps it again. Equal
// texts show that nothing is lost on the way through either byte order.
TEST_F(CourseBuilder, BothByteOrdersOfTheHoleFileDumpAlike)
{
    const std::string dir = kOut + "/a/";
    const std::string tool = WF_HOLEDATA;
    ASSERT_EQ(0, std::system((tool + " dump " + dir + "brookmoor_holes.dat " + dir + "le.txt").c_str()));
    ASSERT_EQ(0, std::system((tool + " build " + dir + "le.txt " + dir + "be.dat --big").c_str()));
    ASSERT_EQ(0, std::system((tool + " dump " + dir + "be.dat " + dir + "be.txt").c_str()));
    const std::vector<uint8_t> le = Bytes(dir + "le.txt");
    EXPECT_FALSE(le.empty());
    EXPECT_EQ(le, Bytes(dir + "be.txt"));
    // The tool's dump must also match what the library prints for the records SetUp read.
    EXPECT_EQ(HoleDataText_Print(m_holes), std::string(le.begin(), le.end()));
    const std::vector<uint8_t> be = Bytes(dir + "be.dat");
    ASSERT_GE(be.size(), 4u);
    EXPECT_EQ("ROOT", std::string(be.begin(), be.begin() + 4));
}

TEST(CourseBuilderRefusals, FeaturesOutsideTheExtentOrSharedCupsWriteNothing)
{
    // This test has no fixture to tidy up after it. A destructor also runs when a failed ASSERT
    // leaves the function early.
    struct tCleanUp {
        ~tCleanUp() { std::filesystem::remove_all(kOut); }
    } cleanUp;
    // A small valid course that ends inside hole 1, so the lines appended below belong to that
    // hole unless they open another.
    const std::string head = "course bad\nextent -10000 -10000 10000 10000\ncell 200\nhole 1 4\ntee -5000 0\n"
                             "green 5000 0 1000\npin 5000 0\nfairway -4000 0 4000 0 1000\n";
    // The bunker's centre is inside, but 9800 + 400 = 10200 passes the edge at 10000. For the
    // shared cups, counting cells of 200 from -10000 puts x 5000, 5050 and 5100 in column 75, and
    // y 0 and 50 in row 50.
    const char* tails[] = {
        "tee 10500 0\n",                      // a tee outside
        "bunker 9800 0 400\n",                // a bunker reaching out
        "shot 0 -10001\n",                    // a shot position outside
        "object bench 20000 0 0\n",           // an object outside
        "tree broadleaf 0 11000 0 1\n",       // a tree outside
        "zone 0 0 12000 100\n",               // a zone reaching out
        "pin 5050 50\n",                      // a second pin in the first one's cell
        "hole 2 3\ntee 0 5000\npin 5100 0\n", // another hole's cup in the same cell
        "light Stormy storm\n",               // no such light
        "camera 0 5000 0 0 0 90 8000 600 3 2 1 0\n",   // a camera post without a direction
        "camera 0 5000 0 -1 0 0 8000 600 3 2 1 0\n",   // one without a sweep
        "camera 0 10500 0 -1 0 90 8000 600 3 2 1 0\n", // one outside
        "camera 0 5000 0 -1 0 90 8000\n",              // one cut short
        "mound 0 5000 0 300\n",                        // a mound without a radius
    };
    // The head alone builds.
    const std::string dir = kOut + "/bad";
    // The description lies beside the output folder, not in it, so it does not spoil the check for
    // emptiness.
    const std::string file = kOut + "/bad.txt";
    // The stream below does not create folders, and RunBuilder has not made any yet.
    std::filesystem::create_directories(kOut);
    { std::ofstream(file) << head; }
    // Shows that the refusals below are due to the added lines and not to the head.
    ASSERT_EQ(0, RunBuilder(file, dir));
    // The stream is a temporary that closes at the end of its statement, so the text is on file
    // before the builder starts.
    for (const char* tail : tails) {
        { std::ofstream(file) << head << tail; }
        EXPECT_NE(0, RunBuilder(file, dir)) << tail;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << tail;
    }
}

}  // namespace
