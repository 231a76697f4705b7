// Runs modelgen and reads every model it writes back through the glTF
// library: node trees, counts, bounds, winding, the ball's radius, the cube,
// and the golfer's skeleton, skin and limbs in its bind pose.
#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using V3 = std::array<double, 3>;

// Runs the tool through the shell, so the arguments split at spaces and "a b" reaches it as two.
// The tool's own output is dropped and only the exit status is kept.
int RunModelgen(const std::string& arguments)
{
    const std::string cmd = std::string(WF_MODELGEN) + " " + arguments + " > /dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked before it can
    // be compared with 0, 1 or 2. A run ended by a signal, or one that never started a shell,
    // gives -1, which matches none of the codes the tests expect.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The process id keeps test processes running at the same time out of each other's files. It does
// not change while the process lives, so repeated calls give the same path.
fs::path OutDir() { return fs::temp_directory_path() / ("wf_modelgen_" + std::to_string(getpid())); }

// Every model file modelgen writes, loaded once per test process.
class ModelGen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Process ids are reused, so a directory left by an earlier run could have this name.
        // Clearing it first means a model found later was written by this run.
        fs::remove_all(OutDir());
        ASSERT_EQ(RunModelgen(OutDir().string()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(OutDir()); }

    // Parses a model on first request and hands out the stored copy afterwards. The reference
    // stays good while other models are loaded, because inserting into a std::map does not move
    // its existing elements.
    static const tinygltf::Model& Load(const std::string& name)
    {
        static std::map<std::string, tinygltf::Model> cache;
        auto it = cache.find(name);
        if (it == cache.end()) {
            tinygltf::TinyGLTF loader;
            std::string err, warn;
            tinygltf::Model m;
            const bool ok = loader.LoadASCIIFromFile(&m, &err, &warn, (OutDir() / (name + ".gltf")).string());
            // A failed parse is recorded against the test that asked first. The model is cached
            // either way, so later tests get the same object without a second report.
            EXPECT_TRUE(ok) << name << ": " << err;
            EXPECT_EQ(warn, "") << name;
            it = cache.emplace(name, std::move(m)).first;
        }
        return it->second;
    }
};

// Stems of the files PrimitivesAreWellFormed walks; Load adds the .gltf. Bounds and
// NodeTreesAndCounts carry their own tables, so a new model has to be entered in each place that
// should check it.
const char* const kFiles[] = {"golfball",  "tee_object_01", "ballmarker", "flagstick", "club_driver",
                              "club_iron", "club_putter",   "cube",       "golfer",    "bench", "sign"};

// An accessor's elements as doubles, read field by field (little-endian) and
// checked against its buffer view; normalized integers scaled to 0..1.
std::vector<std::vector<double>> Read(const tinygltf::Model& m, int index)
{
    std::vector<std::vector<double>> out;
    // A bad index or a bad range is reported here and gives an empty result, so callers check the
    // size before they index into it.
    if (index < 0 || size_t(index) >= m.accessors.size()) {
        ADD_FAILURE() << "accessor " << index << " missing";
        return out;
    }
    const tinygltf::Accessor& a = m.accessors[index];
    const tinygltf::BufferView& view = m.bufferViews.at(a.bufferView);
    const std::vector<unsigned char>& data = m.buffers.at(view.buffer).data;
    const int comps = tinygltf::GetNumComponentsInType(a.type);
    const int size = tinygltf::GetComponentSizeInBytes(a.componentType);
    // A byteStride of 0 means the elements are packed, so the step is the element's own size: 3
    // floats of 4 bytes give 12. Interleaved views state a larger step.
    const size_t stride = view.byteStride ? view.byteStride : size_t(comps * size);
    // The count is tested for zero first because count - 1 is unsigned and would wrap. The last
    // element needs only its own bytes, not a full stride: 10 packed float triples need 12 * 9 +
    // 12 = 120 bytes, counted from the accessor's offset within the view.
    if (a.count == 0 || view.byteOffset + view.byteLength > data.size() ||
        a.byteOffset + stride * (a.count - 1) + size_t(comps * size) > view.byteLength) {
        ADD_FAILURE() << "accessor " << index << " runs past its view";
        return out;
    }
    for (size_t e = 0; e < a.count; ++e) {
        std::vector<double> el;
        for (int c = 0; c < comps; ++c) {
            const unsigned char* p = data.data() + view.byteOffset + a.byteOffset + e * stride + size_t(c * size);
            // Building the value by shifts makes the result independent of the host's byte order:
            // bytes 01 02 give 0x0201, which is 513.
            uint32_t bits = 0;
            for (int b = 0; b < size; ++b)
                bits |= uint32_t(p[b]) << (8 * b);
            double v = 0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                // The four bytes are a float's bit pattern, so they are copied across; a plain
                // conversion would turn the pattern into a large whole number.
                std::memcpy(&f, &bits, 4);
                v = f;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                // Only normalized data is scaled, so a byte of 255 becomes 1.0. Joint numbers
                // stored without the flag come through unchanged and can be used as slots.
                v = a.normalized ? bits / 255.0 : bits;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                v = a.normalized ? bits / 65535.0 : bits;
                break;
            default:
                // The test is marked as failed but the loop goes on with 0 for this component, so
                // the result keeps its full element and component counts.
                ADD_FAILURE() << "component type " << a.componentType;
            }
            el.push_back(v);
        }
        out.push_back(el);
    }
    return out;
}

V3 Sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Right-handed product: x cross y gives z. The winding check in PrimitivesAreWellFormed depends on
// this sign.
V3 Cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
// Takes the first three components. A shorter element throws through at() instead of reading past
// its end.
V3 ToV3(const std::vector<double>& v) { return {v.at(0), v.at(1), v.at(2)}; }

// Distance from p to the segment a-b.
double SegmentDistance(V3 p, V3 a, V3 b)
{
    // Projects p on the line through a and b, then holds the result between the two ends. For a =
    // (0,0,0), b = (2,0,0) and p = (3,4,0), t is 6 / 4 = 1.5, held to 1, so the distance is
    // measured from b: the root of 1 + 16, about 4.12.
    const V3 ab = Sub(b, a);
    const double len2 = Dot(ab, ab);
    // When a equals b the length is zero and t stays 0, which makes this the plain distance to a
    // point. GolferLimbsSitOnTheirBones uses that for bones with no child.
    double t = len2 > 0 ? Dot(Sub(p, a), ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const V3 q = {a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t};
    const V3 d = Sub(p, q);
    return std::sqrt(Dot(d, d));
}

// Nodes in glTF list their children only, so the links are turned round here. A node that is no
// one's child keeps -1, which is what ends the upward walks in WorldOrigins and
// NodeTreesAndCounts.
std::vector<int> Parents(const tinygltf::Model& m)
{
    std::vector<int> parent(m.nodes.size(), -1);
    for (size_t i = 0; i < m.nodes.size(); ++i)
        for (int c : m.nodes[i].children)
            parent.at(c) = int(i);
    return parent;
}

// World position of every node's origin. The models place nodes by
// translation alone (the golfer's bind pose has no rotation).
std::vector<V3> WorldOrigins(const tinygltf::Model& m)
{
    const std::vector<int> parent = Parents(m);
    std::vector<V3> world(m.nodes.size());
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const tinygltf::Node& n = m.nodes[i];
        // Adding translations up the chain is right only while no node turns or scales its
        // children, so a model that starts to do so is reported here instead of giving wrong
        // positions quietly.
        EXPECT_TRUE(n.rotation.empty() && n.scale.empty() && n.matrix.empty()) << n.name;
        V3 p{};
        // Starts at the node itself, so its own translation counts as well as those of its
        // ancestors. A node without a translation adds nothing.
        for (int k = int(i); k >= 0; k = parent[k])
            if (!m.nodes[k].translation.empty())
                for (int c = 0; c < 3; ++c)
                    p[c] += m.nodes[k].translation[c];
        world[i] = p;
    }
    return world;
}

// Gives the first node of that name, or -1 when there is none. Callers check for -1 before they
// index with the result.
int NodeByName(const tinygltf::Model& m, const std::string& name)
{
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].name == name)
            return int(i);
    return -1;
}

TEST_F(ModelGen, NodeTreesAndCounts)
{
    // node: parent name ("" for a scene root), whether it has a mesh.
    struct Case {
        const char* file;
        size_t meshes, skins;
        std::vector<std::array<const char*, 2>> nodes;
    };
    const std::vector<Case> cases = {
        {"golfball",
         3,
         0,
         {{"golfball", ""}, {"golfball_lod0", "golfball"}, {"golfball_lod1", "golfball"}, {"golfball_lod2", "golfball"}}},
        {"tee_object_01", 1, 0, {{"tee_object_01", ""}}},
        {"ballmarker", 1, 0, {{"BallMarker", ""}}},
        {"flagstick", 2, 0, {{"flagstick", ""}, {"flag", "flagstick"}}},
        {"club_driver", 2, 0, {{"driver", ""}, {"driver_shaft", "driver"}, {"driver_head", "driver"}}},
        {"club_iron", 2, 0, {{"iron", ""}, {"iron_shaft", "iron"}, {"iron_head", "iron"}}},
        {"club_putter", 2, 0, {{"putter", ""}, {"putter_shaft", "putter"}, {"putter_head", "putter"}}},
        {"cube", 1, 0, {{"cube", ""}}},
        {"golfer", 1, 1, {{"root", ""}, {"golfer", ""}}},
        {"bench", 1, 0, {{"bench", ""}}},
        {"sign", 1, 0, {{"sign", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const tinygltf::Model& m = Load(c.file);
        EXPECT_EQ(m.meshes.size(), c.meshes);
        EXPECT_EQ(m.skins.size(), c.skins);
        ASSERT_EQ(m.scenes.size(), 1u);
        EXPECT_EQ(m.defaultScene, 0);
        const std::vector<int> parent = Parents(m);
        for (const auto& [name, parentName] : c.nodes) {
            const int n = NodeByName(m, name);
            ASSERT_GE(n, 0) << name;
            // Tests the first character, so the empty string takes the scene-root branch. A root
            // must be listed in the scene exactly once.
            if (*parentName)
                EXPECT_EQ(parent[n], NodeByName(m, parentName)) << name;
            else
                EXPECT_EQ(std::count(m.scenes[0].nodes.begin(), m.scenes[0].nodes.end(), n), 1) << name;
        }
        // Every node is reachable from the scene, every mesh hung on a node of its name.
        size_t reachable = 0;
        // Climbs from each node to the top of its chain and counts the node when that top is
        // listed once in the scene. The total equals the node count only if no node hangs outside
        // the scene.
        for (size_t i = 0; i < m.nodes.size(); ++i) {
            int k = int(i);
            while (parent[k] >= 0)
                k = parent[k];
            reachable += std::count(m.scenes[0].nodes.begin(), m.scenes[0].nodes.end(), k) == 1;
            if (m.nodes[i].mesh >= 0) {
                EXPECT_EQ(m.meshes.at(m.nodes[i].mesh).name, m.nodes[i].name);
            }
        }
        EXPECT_EQ(reachable, m.nodes.size());
    }
    // 24 bones and the node that carries the body mesh.
    EXPECT_EQ(Load("golfer").nodes.size(), 25u);
    // One primitive for each limb in kLimbBones.
    EXPECT_EQ(Load("golfer").meshes[0].primitives.size(), 10u);
}

// Every primitive of every model: attributes of one count, indices in range,
// unit normals, POSITION bounds as written, and each triangle wound
// counter-clockwise seen from where its normals point.
TEST_F(ModelGen, PrimitivesAreWellFormed)
{
    // Meshes coloured per vertex; the rest carry no COLOR_0.
    const std::set<std::string> colored = {"flagstick", "driver_shaft", "iron_shaft", "putter_shaft"};
    for (const char* file : kFiles) {
        const tinygltf::Model& m = Load(file);
        for (const tinygltf::Mesh& mesh : m.meshes) {
            for (const tinygltf::Primitive& p : mesh.primitives) {
                SCOPED_TRACE(std::string(file) + "/" + mesh.name);
                EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
                ASSERT_GE(p.material, 0);
                ASSERT_LT(size_t(p.material), m.materials.size());
                for (const char* attr : {"POSITION", "NORMAL", "TEXCOORD_0"})
                    ASSERT_EQ(p.attributes.count(attr), 1u) << attr;
                // Both counts are 0 or 1, so this checks both ways: a listed mesh must have
                // colours and an unlisted one must not. The flag, for example, must have none
                // though the flagstick that holds it does.
                EXPECT_EQ(p.attributes.count("COLOR_0"), colored.count(mesh.name));
                const bool skinned = std::string(file) == "golfer";
                EXPECT_EQ(p.attributes.count("JOINTS_0"), skinned ? 1u : 0u);
                EXPECT_EQ(p.attributes.count("WEIGHTS_0"), skinned ? 1u : 0u);
                const auto pos = Read(m, p.attributes.at("POSITION"));
                const auto nrm = Read(m, p.attributes.at("NORMAL"));
                const auto uv = Read(m, p.attributes.at("TEXCOORD_0"));
                ASSERT_FALSE(pos.empty());
                ASSERT_EQ(nrm.size(), pos.size());
                ASSERT_EQ(uv.size(), pos.size());
                for (const auto& [name, acc] : p.attributes)
                    EXPECT_EQ(m.accessors[acc].count, pos.size()) << name;

                const tinygltf::Accessor& pa = m.accessors[p.attributes.at("POSITION")];
                ASSERT_EQ(pa.minValues.size(), 3u);
                ASSERT_EQ(pa.maxValues.size(), 3u);
                for (int c = 0; c < 3; ++c) {
                    // Starting values far outside any model, so the first vertex replaces both.
                    double lo = 1e9, hi = -1e9;
                    for (const auto& v : pos) {
                        lo = std::min(lo, v[c]);
                        hi = std::max(hi, v[c]);
                    }
                    // Compared exactly, not within a tolerance. The positions are floats widened
                    // to double, so the bounds in the file must be written with enough digits: the
                    // text 0.1 would not equal the float 0.1, which widens to about 0.1000000015.
                    EXPECT_EQ(pa.minValues[c], lo);
                    EXPECT_EQ(pa.maxValues[c], hi);
                }
                for (size_t i = 0; i < nrm.size(); ++i) {
                    EXPECT_NEAR(std::sqrt(Dot(ToV3(nrm[i]), ToV3(nrm[i]))), 1.0, 1e-5) << i;
                    EXPECT_TRUE(uv[i][0] >= 0 && uv[i][0] <= 1 && uv[i][1] >= 0 && uv[i][1] <= 1) << i;
                }

                ASSERT_GE(p.indices, 0);
                EXPECT_EQ(m.accessors[p.indices].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
                const auto idx = Read(m, p.indices);
                ASSERT_EQ(idx.size() % 3, 0u);
                ASSERT_GT(idx.size(), 0u);
                int wrong = 0;
                for (size_t t = 0; t < idx.size(); t += 3) {
                    // Indices come back from Read as doubles, which hold 16-bit values exactly.
                    // The range check must stay ahead of the position lookups below.
                    size_t v[3];
                    for (int k = 0; k < 3; ++k) {
                        v[k] = size_t(idx[t + k][0]);
                        ASSERT_LT(v[k], pos.size());
                    }
                    // Two edges from the first corner, crossed in index order. Corners (0,0,0),
                    // (1,0,0), (0,1,0) give (0,0,1), so the triangle faces a viewer on +z, who
                    // sees it counter-clockwise.
                    const V3 face = Cross(Sub(ToV3(pos[v[1]]), ToV3(pos[v[0]])), Sub(ToV3(pos[v[2]]), ToV3(pos[v[0]])));
                    // The three corner normals are summed without being scaled back to unit
                    // length, since only the sign of the dot product is used.
                    V3 n{};
                    for (int k = 0; k < 3; ++k)
                        for (int c = 0; c < 3; ++c)
                            n[c] += nrm[v[k]][c];
                    // Written as a negated test so that a triangle with no area, or with a NaN in
                    // it, counts as wrong too. Counting gives one message for a primitive instead
                    // of one for each bad triangle.
                    wrong += !(Dot(face, face) > 0 && Dot(face, n) > 0);
                }
                EXPECT_EQ(wrong, 0) << "triangles without area or wound against their normals";
            }
        }
    }
}

// Each model's extent in its own space (node translations applied).
TEST_F(ModelGen, Bounds)
{
    // The same radius BallLevelsLieOnItsRadius checks. Here the ball must also reach it along both
    // directions of each axis.
    const double r = 0.021335;
    struct Case {
        const char* file;
        V3 lo, hi;
    };
    const Case cases[] = {
        {"golfball", {-r, -r, -r}, {r, r, r}},
        {"tee_object_01", {-0.006, 0, -0.006}, {0.006, 0.054, 0.006}},
        {"ballmarker", {-0.02, 0, -0.02}, {0.02, 0.002, 0.02}},
        {"flagstick", {-0.015, 0, -0.015}, {0.515, 1.98, 0.015}},
        {"club_driver", {-0.012, -1.10, -0.05}, {0.11, 0, 0.05}},
        {"club_iron", {-0.012, -0.95, -0.012}, {0.075, 0, 0.012}},
        {"club_putter", {-0.012, -0.86, -0.015}, {0.11, 0, 0.015}},
        // A left-hander's club: the head on the other side of the shaft.
        {"club_driver_left", {-0.11, -1.10, -0.05}, {0.012, 0, 0.05}},
        {"club_iron_left", {-0.075, -0.95, -0.012}, {0.012, 0, 0.012}},
        {"cube", {-1, -1, -1}, {1, 1, 1}},
        {"golfer", {-0.88, 0, -0.12}, {0.88, 1.78, 0.20}},
        {"bench", {-0.80, 0, -0.21}, {0.80, 0.92, 0.20}},
        {"sign", {-0.35, 0, -0.04}, {0.35, 1.325, 0.08}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const tinygltf::Model& m = Load(c.file);
        const std::vector<V3> world = WorldOrigins(m);
        // The box starts inside out, so any vertex sets both ends. A model with no mesh nodes
        // would keep these values and fail the comparison.
        V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
        // Goes by node, not by mesh, because the position comes from the node: the flag's vertices
        // count where its node puts them on the stick.
        for (size_t n = 0; n < m.nodes.size(); ++n) {
            if (m.nodes[n].mesh < 0)
                continue;
            // A skinned mesh is placed by its joints; in the bind pose that is model space.
            const V3 at = m.nodes[n].skin >= 0 ? V3{} : world[n];
            for (const tinygltf::Primitive& p : m.meshes[m.nodes[n].mesh].primitives)
                for (const auto& v : Read(m, p.attributes.at("POSITION")))
                    for (int k = 0; k < 3; ++k) {
                        lo[k] = std::min(lo[k], v[k] + at[k]);
                        hi[k] = std::max(hi[k], v[k] + at[k]);
                    }
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], c.lo[k], 1e-6) << k;
            EXPECT_NEAR(hi[k], c.hi[k], 1e-6) << k;
        }
    }
}

TEST_F(ModelGen, CubeHasSixFlatFacesOnTheUnitBounds)
{
    const tinygltf::Model& m = Load("cube");
    const tinygltf::Primitive& p = m.meshes.at(0).primitives.at(0);
    const auto pos = Read(m, p.attributes.at("POSITION"));
    const auto nrm = Read(m, p.attributes.at("NORMAL"));
    // A corner is shared by three faces with different normals, so it is stored three times: 8 * 3
    // = 24 vertices. Six faces of two triangles need 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(pos.size(), 24u);
    EXPECT_EQ(Read(m, p.indices).size(), 36u);
    std::map<std::array<int, 3>, int> faces;
    for (size_t i = 0; i < pos.size(); ++i) {
        std::array<int, 3> n{};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(std::fabs(pos[i][c]), 1.0) << i;
            // Rounding gives a whole-number key for grouping. A normal smoothed across three
            // faces, about 0.577 on each axis, would round to 1, 1, 1 or its like, and the eight
            // corners would give eight keys instead of six.
            n[c] = int(std::lround(nrm[i][c]));
        }
        // The vertex lies on the face its normal names.
        const int axis = n[0] ? 0 : n[1] ? 1 : 2;
        EXPECT_EQ(pos[i][axis], double(n[axis])) << i;
        ++faces[n];
    }
    EXPECT_EQ(faces.size(), 6u);
    for (const auto& [n, count] : faces)
        EXPECT_EQ(count, 4);
}

TEST_F(ModelGen, BallLevelsLieOnItsRadius)
{
    const tinygltf::Model& m = Load("golfball");
    // Larger than any real count, so the finest level passes the comparison and sets the figure
    // for the next.
    size_t previous = SIZE_MAX;
    for (int lod = 0; lod < 3; ++lod) {
        const int n = NodeByName(m, "golfball_lod" + std::to_string(lod));
        ASSERT_GE(n, 0);
        const tinygltf::Primitive& p = m.meshes.at(m.nodes[n].mesh).primitives.at(0);
        const auto pos = Read(m, p.attributes.at("POSITION"));
        const auto nrm = Read(m, p.attributes.at("NORMAL"));
        for (size_t i = 0; i < pos.size(); ++i) {
            const V3 v = ToV3(pos[i]);
            const double len = std::sqrt(Dot(v, v));
            ASSERT_NEAR(len, 0.021335, 1e-7) << lod << " " << i;
            // Dividing by the length leaves the cosine between the normal and the direction from
            // the centre. A value of 1 means the normal points straight outward.
            EXPECT_NEAR(Dot(v, ToV3(nrm[i])) / len, 1.0, 1e-5) << lod << " " << i;
        }
        // Each level is coarser than the one before.
        const size_t triangles = Read(m, p.indices).size() / 3;
        EXPECT_LT(triangles, previous) << lod;
        previous = triangles;
    }
}

// The golfer's bones in animation order with their parents, and the palette
// order of its skin.
const char* const kBoneNames[24] = {"root",       "pelvis",     "spine1",    "spine2",    "chest",     "head",
                                    "l_collar",   "l_upperarm", "l_forearm", "l_hand",    "l_fingers", "r_collar",
                                    "r_upperarm", "r_forearm",  "r_hand",    "r_fingers", "l_thigh",   "l_calf",
                                    "l_foot",     "l_toes",     "r_thigh",   "r_calf",    "r_foot",    "r_toes"};
// Indices into kBoneNames, with -1 for the root. Each parent comes before its children, which lets
// the child search in GolferLimbsSitOnTheirBones start just after the bone itself.
const int kBoneParents[24] = {-1, 0, 1, 2, 3, 4, 4, 6, 7, 8, 9, 4, 11, 12, 13, 14, 1, 16, 17, 18, 1, 20, 21, 22};
// Maps a palette slot to an animation bone, and holds each bone once. Slot 0 is bone 19, l_toes,
// and the root sits in slot 5. Vertex joint numbers are slots, so they must go through the skin
// before they are compared with bones.
const int kPaletteBones[24] = {19, 18, 17, 16, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 21, 22, 23};

TEST_F(ModelGen, GolferSkeletonAndSkin)
{
    const tinygltf::Model& m = Load("golfer");
    const std::vector<int> parent = Parents(m);
    std::vector<int> boneNode(24);
    for (int b = 0; b < 24; ++b) {
        boneNode[b] = NodeByName(m, kBoneNames[b]);
        // Stricter than finding the name: node b must be bone b. GolferLimbsSitOnTheirBones relies
        // on it when it uses the skin's node numbers directly as bone numbers.
        ASSERT_EQ(boneNode[b], b) << kBoneNames[b];
    }
    for (int b = 0; b < 24; ++b)
        EXPECT_EQ(parent[boneNode[b]], kBoneParents[b] < 0 ? -1 : boneNode[kBoneParents[b]]) << kBoneNames[b];

    const int body = NodeByName(m, "golfer");
    ASSERT_GE(body, 0);
    ASSERT_EQ(m.nodes[body].skin, 0);
    const tinygltf::Skin& skin = m.skins[0];
    EXPECT_EQ(skin.skeleton, boneNode[0]);
    ASSERT_EQ(skin.joints.size(), 24u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(skin.joints[i], boneNode[kPaletteBones[i]]) << "slot " << i;

    // Each inverse bind matrix undoes its joint's bind placement.
    const std::vector<V3> world = WorldOrigins(m);
    const auto ibm = Read(m, skin.inverseBindMatrices);
    ASSERT_EQ(ibm.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        const V3 at = world[skin.joints[i]];
        for (int k = 0; k < 16; ++k) {
            // glTF matrices are stored by column. Elements 0, 5 and 10 are the diagonal ones, 12
            // to 14 the translation and 15 the last one. With no rotation in the bind pose the
            // inverse is just the translation negated, so a joint at height 1 has -1 in element
            // 13.
            const double expected = k < 12 ? (k % 5 == 0 ? 1.0 : 0.0) : k == 15 ? 1.0 : -at[k - 12];
            EXPECT_NEAR(ibm[i][k], expected, 1e-6) << "slot " << i << " element " << k;
        }
    }
}

// Which bones may move each limb's vertices (by animation bone).
const std::map<std::string, std::set<int>> kLimbBones = {
    {"torso", {1, 2, 3, 4, 6, 11}}, {"head", {5}},           {"l_arm", {7, 8}},       {"r_arm", {12, 13}},
    {"hands", {9, 10}},             {"base_hand", {14, 15}}, {"l_leg", {16, 17}},     {"r_leg", {20, 21}},
    {"l_shoe", {18, 19}},           {"r_shoe", {22, 23}},
};

TEST_F(ModelGen, GolferLimbsSitOnTheirBones)
{
    const tinygltf::Model& m = Load("golfer");
    const std::vector<V3> world = WorldOrigins(m);
    const tinygltf::Skin& skin = m.skins.at(0);
    // The bone a segment of bone b runs to: its first child (the head for the chest).
    auto child = [](int b) {
        // Takes the lowest-numbered child. For the chest, bone 4, that is 5, the head, not the
        // collars at 6 and 11. Bones such as the toes and fingers have none and give -1.
        for (int c = b + 1; c < 24; ++c)
            if (kBoneParents[c] == b)
                return c;
        return -1;
    };
    auto boneDistance = [&](V3 p, int b) {
        const int c = child(b);
        // A bone without a child is treated as a single point at its own origin.
        return SegmentDistance(p, world[b], c >= 0 ? world[c] : world[b]);
    };
    std::set<std::string> seen;
    std::set<std::vector<double>> colors;
    for (const tinygltf::Primitive& p : m.meshes.at(0).primitives) {
        const tinygltf::Material& mat = m.materials.at(p.material);
        SCOPED_TRACE(mat.name);
        ASSERT_EQ(kLimbBones.count(mat.name), 1u);
        seen.insert(mat.name);
        colors.insert(mat.pbrMetallicRoughness.baseColorFactor);
        const std::set<int>& allowed = kLimbBones.at(mat.name);
        const auto pos = Read(m, p.attributes.at("POSITION"));
        const auto joints = Read(m, p.attributes.at("JOINTS_0"));
        const auto weights = Read(m, p.attributes.at("WEIGHTS_0"));
        ASSERT_EQ(joints.size(), pos.size());
        ASSERT_EQ(weights.size(), pos.size());
        for (size_t i = 0; i < pos.size(); ++i) {
            // Starting below zero makes the first influence set the bone even if its weight is 0.
            // Later ones must be strictly heavier, so a tie keeps the earlier slot.
            double sum = 0, best = -1;
            int bone = -1;
            for (int k = 0; k < 4; ++k) {
                sum += weights[i][k];
                ASSERT_GE(weights[i][k], 0.0);
                ASSERT_LT(joints[i][k], double(skin.joints.size())) << i;
                // Turns the palette slot into a node number, which is also the bone number. The
                // range check before it keeps the lookup inside the joint list.
                const int b = skin.joints[size_t(joints[i][k])];
                // An influence of zero weight moves nothing, so unused slots may name any joint in
                // the palette.
                if (weights[i][k] > 0) {
                    EXPECT_EQ(allowed.count(b), 1u) << "vertex " << i << " bone " << b;
                }
                if (weights[i][k] > best) {
                    best = weights[i][k];
                    bone = b;
                }
            }
            EXPECT_NEAR(sum, 1.0, 1e-6) << i;
            ASSERT_EQ(allowed.count(bone), 1u) << "vertex " << i << " bone " << bone;
            // Near its bone, and not much nearer any other.
            const double own = boneDistance(ToV3(pos[i]), bone);
            EXPECT_LE(own, 0.3) << "vertex " << i << " bone " << bone;
            // Starts at 1 to leave out the root. The 0.12 of slack allows for vertices near a
            // joint, where two bones are about as close: at 0.15 from its own bone, a vertex
            // passes with another bone at 0.05 but fails with one at 0.02.
            for (int other = 1; other < 24; ++other)
                EXPECT_LE(own, boneDistance(ToV3(pos[i]), other) + 0.12) << "vertex " << i << " bone " << bone
                                                                         << " nearer " << other;
        }
    }
    // Each name was already found in the table, so equal sizes mean that no limb is absent.
    EXPECT_EQ(seen.size(), kLimbBones.size());
    EXPECT_EQ(colors.size(), kLimbBones.size()) << "each limb its own colour";
}

// The hand-skin search over the body's first mesh: a name holding "hands"
// gives the skin material, one holding "base_hand" the base material.
TEST_F(ModelGen, GolferCarriesTheHandSkinMaterials)
{
    const tinygltf::Model& m = Load("golfer");
    int skinMaterial = -1, baseMaterial = -1;
    for (const tinygltf::Primitive& p : m.meshes.at(0).primitives) {
        const std::string& name = m.materials.at(p.material).name;
        // The name "base_hand" has no s after "hand", so it does not match here and falls to the
        // second branch. Renaming either material could send both to the same branch.
        if (name.find("hands") != std::string::npos)
            skinMaterial = p.material;
        else if (name.find("base_hand") != std::string::npos)
            baseMaterial = p.material;
    }
    ASSERT_GE(skinMaterial, 0);
    ASSERT_GE(baseMaterial, 0);
    EXPECT_EQ(m.materials[skinMaterial].name, "hands");
    EXPECT_EQ(m.materials[baseMaterial].name, "base_hand");
}

// Stands outside the ModelGen fixture because it needs none of the generated models, and works in
// a directory of its own.
TEST(ModelGenArguments, BadUseWritesNothing)
{
    const fs::path dir = fs::temp_directory_path() / ("wf_modelgen_bad_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A plain file where a directory would be needed, so the output path below it cannot be
    // created. The temporary stream closes at the end of the statement, before the tool runs.
    std::ofstream(dir / "file") << "x";
    // Status 2 is for a wrong number of arguments, none or two; status 1 is for an output
    // directory that cannot be made.
    EXPECT_EQ(RunModelgen(""), 2);
    EXPECT_EQ(RunModelgen("a b"), 2);
    EXPECT_EQ(RunModelgen((dir / "file" / "out").string()), 1);
    size_t files = 0;
    // Counts directories as well as files, so even an empty directory left by a failed run would
    // raise the total above the one file planted here.
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1u);
    fs::remove_all(dir);
}

}  // namespace
