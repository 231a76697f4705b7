// The demo models end to end: the model files of the game's data folder go
// through the loading thread, become ready on the main thread and match the
// glTF sources they were made from (levels, meshes, vertices, triangles,
// bounds, the golfer's bind pose); levels switch by distance; the collision
// cube answers sweeps from the meshes it loaded; a model built at run time
// loads into the platform model and gets its device form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "DemoModels.h"
#include "LoadingManager.h"
#include "MSLight.h"
#include "PCMeshBuffers.h"
#include "PCModelData.h"
#include "PCModelMesh.h"
#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXModelCollision.h"
#include "PXModelCreate.h"

namespace {

using demo_models::tNullDevice;
using tMat = std::array<double, 16>;  // column-major, as glTF stores it

// Engine frame: z up, centimetres; glTF: y up, metres.
const tMat kToEngine = {100, 0, 0, 0, 0, 0, 100, 0, 0, -100, 0, 0, 0, 0, 0, 1};
// The inverse of kToEngine, so the two must change together. The glTF point (1, 2, 3) goes to
// (100, -300, 200) there and comes back as (1, 2, 3) here.
const tMat kFromEngine = {0.01, 0, 0, 0, 0, 0, -0.01, 0, 0, 0.01, 0, 0, 0, 0, 0, 1};

// Matrix product a * b with element (row, c) at index c * 4 + row. Acting on a column vector, b
// applies first and a second, which fixes the reading order of the nested products in the bind
// pose test.
tMat Mul(const tMat& a, const tMat& b)
{
    tMat r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[size_t(c * 4 + row)] += a[size_t(k * 4 + row)] * b[size_t(c * 4 + k)];
    return r;
}

// The same mapping as kToEngine, written out for a point; change both or neither. The y axis comes
// from a negated z, so a lower glTF bound can become an upper engine bound.
std::array<double, 3> PointToEngine(const std::array<double, 3>& p) { return {100 * p[0], -100 * p[2], 100 * p[1]}; }

// A float accessor's components, read little-endian field by field.
std::vector<float> Floats(const tinygltf::Model& m, int index)
{
    std::vector<float> out;
    const tinygltf::Accessor& a = m.accessors.at(size_t(index));
    const tinygltf::BufferView& view = m.bufferViews.at(size_t(a.bufferView));
    const std::vector<unsigned char>& bytes = m.buffers.at(size_t(view.buffer)).data;
    const size_t comps = size_t(tinygltf::GetNumComponentsInType(a.type));
    // A byteStride of zero means the elements are tightly packed: a 4x4 float matrix then has 16
    // components and a stride of 64 bytes.
    const size_t stride = view.byteStride ? view.byteStride : comps * 4;
    EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    for (size_t i = 0; i < a.count; ++i)
        for (size_t c = 0; c < comps; ++c) {
            const size_t at = view.byteOffset + a.byteOffset + i * stride + c * 4;
            // Checks every component before reading it. The empty result also trips the caller's
            // size check, so a broken source is not compared half read.
            if (at + 4 > bytes.size()) {
                ADD_FAILURE() << "accessor " << index << " runs past its buffer";
                return {};
            }
            const uint32_t u = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                               uint32_t(bytes[at + 3]) << 24;
            float f;
            std::memcpy(&f, &u, 4);
            out.push_back(f);
        }
    return out;
}

// What the glTF says one model must become.
struct tExpected {
    // Highest level seen plus one, not a count of distinct levels: a source whose only mesh is at
    // level 2 gives 3.
    int levels = 0;
    std::vector<std::tuple<int, int, int>> meshes;  // level, positions, triangles
    // Starts inside out, so the first point folded in sets both min and max on every axis.
    std::array<double, 3> min{1e30, 1e30, 1e30}, max{-1e30, -1e30, -1e30};
};

// Reads the number after the last "_lod" of a node name: "ball_lod2" gives 2. A name without it
// gives -1, which Walk takes as "keep the parent's level".
int LevelOf(const std::string& name)
{
    const size_t at = name.rfind("_lod");
    return at == std::string::npos ? -1 : std::atoi(name.c_str() + at + 4);
}

// Visits a node and then its children, adding what its meshes must become to e. The level and
// offset are passed by value, so what one child changes does not reach its siblings. Offsets are
// plain sums, a parent at (1, 0, 0) with a child at (0, 2, 0) giving (1, 2, 0), which holds only
// without rotation, scale or matrix; hence the assertion. A failed assertion leaves only this
// call, but the test is marked failed.
void Walk(const tinygltf::Model& m, int node, int level, std::array<double, 3> offset, tExpected* e)
{
    const tinygltf::Node& n = m.nodes.at(size_t(node));
    ASSERT_TRUE(n.rotation.empty() && n.scale.empty() && n.matrix.empty()) << n.name << ": only moved nodes here";
    for (size_t i = 0; i < n.translation.size(); ++i)
        offset[i] += n.translation[i];
    if (LevelOf(n.name) >= 0)
        level = LevelOf(n.name);
    if (n.mesh >= 0)
        for (const tinygltf::Primitive& p : m.meshes.at(size_t(n.mesh)).primitives) {
            const tinygltf::Accessor& position = m.accessors.at(size_t(p.attributes.at("POSITION")));
            const int indices = int(m.accessors.at(size_t(p.indices)).count);
            // A mesh with no level anywhere above it counts as level 0. Dividing by 3 takes the
            // primitive to be an indexed triangle list.
            e->meshes.emplace_back(std::max(level, 0), int(position.count), indices / 3);
            e->levels = std::max(e->levels, std::max(level, 0) + 1);
            // Skinned vertices are in the skin's bind space, others are placed by their node.
            const std::array<double, 3> shift = n.skin >= 0 ? std::array<double, 3>{} : offset;
            // Both corners are folded into both min and max because the axis flip swaps them: glTF
            // z from 1 to 2 m becomes engine y from -100 to -200 cm. Only the accessor's declared
            // bounds are used, so no vertex data is read.
            for (const auto* bound : {&position.minValues, &position.maxValues}) {
                const auto p3 = PointToEngine({(*bound)[0] + shift[0], (*bound)[1] + shift[1], (*bound)[2] + shift[2]});
                for (int k = 0; k < 3; ++k) {
                    e->min[size_t(k)] = std::min(e->min[size_t(k)], p3[size_t(k)]);
                    e->max[size_t(k)] = std::max(e->max[size_t(k)], p3[size_t(k)]);
                }
            }
        }
    for (int c : n.children)
        Walk(m, c, level, offset, e);
}

tExpected Expect(const tinygltf::Model& m)
{
    tExpected e;
    // A file that names no default scene has -1 here and falls back to scene 0.
    for (int root : m.scenes.at(size_t(std::max(m.defaultScene, 0))).nodes)
        Walk(m, root, -1, {}, &e);
    // Sorted because the walk's order need not be the loaded model's mesh order; the load test
    // sorts its own list the same way before comparing.
    std::sort(e.meshes.begin(), e.meshes.end());
    return e;
}

// Gives each test an asset group of its own and takes it down again. Files loaded through LoadHere
// are held by block, and assets a test makes itself go into made; TearDown releases both.
class ModelLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo_models::MountData();
        demo_models::RegisterTypes();
        static int serial = 0;
        // The counter lasts for the whole process, so two tests that load the same file use
        // different group names and Find cannot pick up another test's model.
        group = "//demomodels" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        PXRender_SetShadowMode(3);
    }
    void TearDown() override
    {
        // The order matters: references go first, then the deferred release passes run, and the
        // current group is set back to "//" before the test's own group is deleted.
        block.ReleaseAll();
        for (tPXAsset* a : made)
            a->Release();
        for (int i = 0; i < 3; ++i)
            PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
    }
    tPCModel* Find(const std::string& name)
    {
        // Returns a borrowed pointer: one reference is dropped at once, so the model must be held
        // by something else, such as block, while the caller uses it. A missing asset and one that
        // is not a tPCModel both give null.
        tPXModel* m = tPXModel::Find((group + "/" + name).c_str());
        if (m)
            m->DropRef();
        return dynamic_cast<tPCModel*>(m);
    }
    // Loads a file of the data folder on this thread.
    tPCModel* LoadHere(const std::string& file, const std::string& name)
    {
        // The group is entered first so that the file's assets land under the path Find builds.
        // Flushing the ready queue comes before the lookup because this thread has to finish what
        // the load queued. Null means either a failed load or no model of that name.
        PXAssetPool_EnterGroup(group.c_str());
        if (!PXAssetPool_LoadFile(file.c_str(), &block, 0))
            return nullptr;
        PXAsset_FlushReadyQueue();
        return Find(name);
    }

    // Declared first and therefore destroyed last: the device still exists while TearDown releases
    // the models and while block is destroyed.
    tNullDevice device;
    std::string group;
    tPXAssetBlock block;
    std::vector<tPXAsset*> made;
};

TEST_F(ModelLoad, TheCollisionCubeAnswersSweepsFromItsLoadedMeshes)
{
    tPCModel* cube = LoadHere("Models/TestCube_models.ast", "cube");
    ASSERT_NE(cube, nullptr) << "the data folder has no collision cube";
    ASSERT_EQ(cube->GetFlags() & (tPXModel::kCollisionLoad | tPXModel::kCollisionEdges),
              tPXModel::kCollisionLoad | tPXModel::kCollisionEdges);
    const tPXModel::tMesh* mesh = cube->GetLOD(0)->meshes[0];
    ASSERT_NE(mesh->collision, nullptr) << "the mesh load built no collision";
    // Six faces of two triangles each. The triangles have 18 distinct edges, and leaving out the 6
    // face diagonals gives the 12 expected below.
    EXPECT_EQ(mesh->collision->GetTriangleCount(), 12);
    EXPECT_EQ(mesh->collision->GetEdgeCount(), 12) << "the cube's edges, not its face diagonals";

    struct tCase {
        const char* name;
        pvector start, end;
        uint8_t kind;
        float distance, tolerance;
        pvector point, normal;
    };
    // The cube reaches 100 on each side and the ball's radius is 2.055. Head on, the centre stops
    // at x = -102.055, after 300 - 102.055 = 197.945. In the edge case the centre passes 1.0275
    // above the top, half the radius, so it touches the edge when it is 2.055 * 0.866 = 1.78 in
    // front of it, at x = -101.78, and the normal is (-0.866, 0, 0.5). The point is thus the
    // ball's centre at contact, not the spot touched on the cube.
    const tCase cases[] = {
        {"face", {-300, 0, 0}, {300, 0, 0}, 0, 197.945f, 0.001f, {-102.055f, 0, 0}, {-1, 0, 0}},
        {"edge", {-300, 0, 101.0275f}, {300, 0, 101.0275f}, 1, 198.220f, 0.01f, {-101.78f, 0, 101.0275f},
         {-0.866f, 0, 0.5f}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tPXModel::tCollisionHit hit;
        hit.Reset();
        ASSERT_TRUE(cube->SweepSphere(c.start, c.end, &hit, 2.055f));
        EXPECT_EQ(hit.kind, c.kind);
        EXPECT_NEAR(hit.distance, c.distance, c.tolerance);
        EXPECT_NEAR(hit.point.x, c.point.x, c.tolerance);
        EXPECT_NEAR(hit.point.y, c.point.y, c.tolerance);
        EXPECT_NEAR(hit.point.z, c.point.z, c.tolerance);
        EXPECT_NEAR(hit.normal.x, c.normal.x, 0.001f);
        EXPECT_NEAR(hit.normal.y, c.normal.y, 0.001f);
        EXPECT_NEAR(hit.normal.z, c.normal.z, 0.001f);
        EXPECT_EQ(hit.model, cube);
    }
}

TEST_F(ModelLoad, DemoFilesLoadOnTheLoadingThreadAndMatchTheirSources)
{
    struct tCase {
        const char* file;
        std::vector<std::pair<const char*, const char*>> models;  // entry, glTF source
    };
    const tCase cases[] = {
        {"Models/StockObjects_models.ast",
         {{"golfball", "golfball"}, {"tee_object_01", "tee_object_01"}, {"BallMarker", "ballmarker"}}},
        {"Clubs/clubs_01_models.ast", {{"driver", "club_driver"}, {"iron_7", "club_iron"}, {"putter", "club_putter"}}},
        {"Models/Flagstick_models.ast", {{"flagstick", "flagstick"}}},
        {"Models/Golfer_models.ast", {{"golfer", "golfer"}}},
        {"Models/TestCube_models.ast", {{"cube", "cube"}}},
    };
    PXAssetPool_SetPreload(1);
    tLoadingManager* manager = tLoadingManager::Create();
    manager->Start(true);
    tPXAssetGroup* target = PXAssetPool_CreateGroup(group.c_str(), true);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Filled in by the callback through the user pointer, as the lambda captures nothing. A
        // status of 0 means the request is still pending, so this must outlive the request.
        struct tDone {
            int32_t status = 0;
            bool onMain = false;
        } done;
        tLMFile* file = manager->RequestFile(
            c.file, target, nullptr,
            [](int32_t status, tLMFile*, void* user) {
                auto* d = static_cast<tDone*>(user);
                d->status = status;
                d->onMain = PXThread_IsMainThread();
            },
            &done);
        ASSERT_NE(file, nullptr);
        // This thread was recorded as the main one in SetUp, so it has to pump both the ready
        // queue and the manager itself while the loading thread works. The loop sleeps 1 ms a turn
        // and gives up after 10,000 turns, leaving status at 0 for the assertion to catch.
        for (int i = 0; i < 10000 && done.status == 0; ++i) {
            PXAsset_FlushReadyQueue();
            manager->Update();
            PXThread_Sleep(1);
        }
        ASSERT_EQ(done.status, 1);
        EXPECT_TRUE(done.onMain);
        for (const auto& [entry, source] : c.models) {
            SCOPED_TRACE(entry);
            tPCModel* m = Find(entry);
            ASSERT_NE(m, nullptr);
            EXPECT_TRUE(m->IsReady());
            tinygltf::Model gltf;
            std::string error;
            ASSERT_TRUE(demo_models::LoadGltf(source, &gltf, &error)) << error;
            const tExpected e = Expect(gltf);

            ASSERT_EQ(m->GetLODCount(), e.levels);
            std::vector<std::tuple<int, int, int>> meshes;
            for (int32_t level = 0; level < m->GetLODCount(); ++level)
                for (int32_t i = 0; i < m->GetLOD(level)->meshCount; ++i) {
                    auto* mesh = static_cast<tPCModel::tMesh*>(m->GetLOD(level)->meshes[i]);
                    const tPCModel::tData* positions = mesh->GetStreamData(0);
                    ASSERT_NE(positions, nullptr);
                    // The same triple that Walk builds: level, positions, triangles. Positions are
                    // counted from the stream's data, not from the vertex buffer, which can hold
                    // more vertices than there are distinct positions.
                    meshes.emplace_back(level, positions->pointCount, mesh->triangleCount);
                    EXPECT_EQ(mesh->ready, 1) << "prepared for drawing when the model became ready";
                    ASSERT_NE(mesh->directX, nullptr);
                    EXPECT_TRUE(mesh->directX->IsBuilt());
                }
            std::sort(meshes.begin(), meshes.end());
            EXPECT_EQ(meshes, e.meshes);

            ASSERT_NE(m->GetBounds(), nullptr);
            const tPXBox& box = m->GetBounds()->box;
            const float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
            for (int k = 0; k < 3; ++k) {
                // Engine units are centimetres, so the box may be off by a tenth of a millimetre.
                EXPECT_NEAR(lo[k], e.min[size_t(k)], 0.01) << "axis " << k;
                EXPECT_NEAR(hi[k], e.max[size_t(k)], 0.01) << "axis " << k;
            }
        }
        // Find's pointers are borrowed, so the request is kept until the checks on its models are
        // done.
        tLMFile::Release(file);
    }
    tLoadingManager::Destroy();
    PXAssetPool_SetPreload(0);
}

TEST_F(ModelLoad, TheGolfersBindPoseIsTheSkinsInverseBindMatricesInverted)
{
    tPCModel* golfer = LoadHere("Models/Golfer_models.ast", "golfer");
    ASSERT_NE(golfer, nullptr);
    auto* skeleton = dynamic_cast<tPXSkeleton*>(golfer->GetLOD(0)->skeleton);
    ASSERT_NE(skeleton, nullptr);
    tinygltf::Model gltf;
    std::string error;
    ASSERT_TRUE(demo_models::LoadGltf("golfer", &gltf, &error)) << error;
    ASSERT_EQ(gltf.skins.size(), 1u);
    const tinygltf::Skin& skin = gltf.skins[0];
    const std::vector<float> inverse = Floats(gltf, skin.inverseBindMatrices);
    // One 4x4 matrix per joint. This also stops the test when Floats gave up and returned nothing.
    ASSERT_EQ(inverse.size(), skin.joints.size() * 16);
    ASSERT_EQ(skeleton->GetBoneCount(), int32_t(skin.joints.size()));
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        const std::string& name = gltf.nodes.at(size_t(skin.joints[j])).name;
        SCOPED_TRACE(name);
        // Matched by name, so the skeleton may order its bones differently from the skin's joints.
        const int32_t bone = skeleton->FindBone(name.c_str());
        ASSERT_GE(bone, 0);
        tMat ibm;
        std::copy(inverse.begin() + long(j * 16), inverse.begin() + long(j * 16 + 16), ibm.begin());
        // Read from the right: an engine point goes back to glTF axes and metres, through the
        // inverse bind matrix into the joint's space, and then to engine axes and centimetres
        // again.
        const tMat expected = Mul(kToEngine, Mul(ibm, kFromEngine));
        // The engine keeps translation in its fourth row and glTF in its fourth column, but glTF
        // stores by columns, so both have it at elements 12 to 14 and the 16 numbers compare in
        // memory order without a transpose.
        const float* engineInverse = &skeleton->GetInverseBindMatrix(bone).m[0][0];
        tMat bind;
        std::copy(&skeleton->GetBindMatrix(bone).m[0][0], &skeleton->GetBindMatrix(bone).m[0][0] + 16, bind.begin());
        // Checks the bind matrix without inverting anything: times the expected inverse it must
        // give the identity, whose ones sit at 0, 5, 10 and 15, the multiples of 5.
        const tMat identity = Mul(expected, bind);
        for (size_t i = 0; i < 16; ++i) {
            // The tolerance is 1e-5 up to a magnitude of 1 and grows with the value beyond it, as
            // float precision does: an entry of 95 may be off by 0.00095.
            EXPECT_NEAR(engineInverse[i], expected[i], 1e-5 * std::max(1.0, std::abs(expected[i]))) << i;
            EXPECT_NEAR(identity[i], i % 5 == 0 ? 1.0 : 0.0, 1e-5 * std::max(1.0, std::abs(bind[i]))) << i;
        }
    }
}

TEST_F(ModelLoad, TheBallsLevelsSwitchAtTheirScaledDistances)
{
    tPCModel* ball = LoadHere("Models/StockObjects_models.ast", "golfball");
    ASSERT_NE(ball, nullptr);
    ASSERT_EQ(ball->GetLODCount(), 3);
    const float distances[3] = {10, 30, 100};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ball->GetLOD(i)->switchDistance, distances[i]);
    // The scale is global, so it is put back at the end; otherwise later tests in this process
    // would choose levels with 2000.
    const float saved = PXModel_GetLODScale();
    PXModel_SetLODScale(2000.0f);
    // Pairs of distance and expected level: 150 and 200 lie on either side of the first switch,
    // and 5000 gets the last of the three levels.
    const std::pair<float, int32_t> cases[] = {{150, 0}, {200, 1}, {5000, 2}};
    for (const auto& [distance, level] : cases)
        EXPECT_EQ(ball->SelectLOD(distance), level) << distance;
    PXModel_SetLODScale(saved);
}

// The run-time builder's cube: corner i has x, y, z from bits 0, 1, 2.
TEST_F(ModelLoad, ARunTimeCubeLoadsIntoThePlatformModelWithItsDeviceForm)
{
    // One triangle strip around the whole cube: 14 entries make 14 - 2 = 12 triangles. It opens
    // with corners 3, 2 and 7, which are (100, 100, -100), (-100, 100, -100) and (100, 100, 100),
    // half of the y = 100 face.
    const int32_t strip[14] = {3, 2, 7, 6, 4, 2, 0, 3, 1, 7, 5, 4, 1, 0};
    const int8_t codes[] = {2, 6, 4, 4, 3, -128};
    PXAssetPool_EnterGroup(group.c_str());
    auto* m = dynamic_cast<tPCModel*>(PXAssetPool_GetAsset("runtimecube", kPXModel_Code, true));
    ASSERT_NE(m, nullptr);
    // Recorded straight away so that TearDown releases the model even when a later assertion ends
    // the test early.
    made.push_back(m);
    // The 8 and the 14 must agree with the two loops below, which add that many positions and
    // strip entries.
    ASSERT_TRUE(m->BeginCreate(8, 14, 1, codes, 0, 1, nullptr));
    for (int i = 0; i < 8; ++i)
        m->AddVertex(pvector(i & 1 ? 100.0f : -100.0f, i & 2 ? 100.0f : -100.0f, i & 4 ? 100.0f : -100.0f));
    m->BeginMesh("cubematerial");
    m->BeginPrimitive(0);
    tPXModel::tCreateVertex v{};
    v.normal[2] = 1.0f;
    v.tangent[0] = v.tangent[3] = 1.0f;
    // Every strip entry brings a full set of attributes, not every corner. They are the same for
    // all entries, since only the positions are checked afterwards.
    for (int i = 0; i < 14; ++i) {
        m->AddIndex(strip[i]);
        m->AddNormal(v);
        m->AddTangent(v);
        m->AddTexCoord(v);
        m->AddTexCoord(v);
        m->AddColour(v);
    }
    ASSERT_NE(m->EndCreate(true), nullptr);
    m->FreeBuildState();
    // No ready queue was flushed in this test, so finishing the build must itself have made the
    // model ready.
    EXPECT_TRUE(m->IsReady());
    ASSERT_EQ(m->GetLODCount(), 1);
    ASSERT_EQ(m->GetLOD(0)->meshCount, 1);
    auto* mesh = dynamic_cast<tPCModel::tMesh*>(m->GetLOD(0)->meshes[0]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->triangleCount, 12);
    EXPECT_EQ(mesh->ready, 1);
    ASSERT_NE(mesh->directX, nullptr);
    EXPECT_TRUE(mesh->directX->IsBuilt());
    EXPECT_EQ(mesh->directX->GetIndexCount(), 14u);
    // One vertex per strip entry rather than per corner: the 8 corners are repeated wherever the
    // strip comes back to them.
    ASSERT_EQ(mesh->GetVertexCount(), 14);
    // The vertex buffer holds the strip's corners in entry order.
    const uint32_t stride = mesh->GetStreamStride(0);
    // The loop below reads three floats, 12 bytes, from the start of each vertex, so a smaller
    // stride would make neighbouring positions overlap.
    ASSERT_GE(stride, 12u);
    const auto* bytes = static_cast<const uint8_t*>(mesh->LockVertices(true));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 14; ++i) {
        float p[3];
        std::memcpy(p, bytes + size_t(i) * stride, sizeof p);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p[k], strip[i] & (1 << k) ? 100.0f : -100.0f) << i;
    }
    // Pairs with LockVertices(true) above; bytes is not to be read after this.
    mesh->LockVertices(false);
}

}  // namespace

// The golfer's animations that modeltool wrote load into the engine's list
// whole, with the values the glTF gives (the model tool's tests compare
// every key): the address pose's pelvis, the look's camera roots, the walk's
// root motion and the tracks the golfer reads.
TEST_F(ModelLoad, TheGolfersAnimationsLoadIntoTheEngine)
{
    PXAnim_Init();
    PXAssetPool_EnterGroup(group.c_str());
    ASSERT_TRUE(PXAssetPool_LoadFile("Anims/Anims.ast", &block, 0));
    PXAsset_FlushReadyQueue();
    tPXAnimList* list = tPXAnimList::Find((group + "/Anims").c_str());
    ASSERT_NE(list, nullptr);
    // The list is used on after this because block still holds what the file loaded.
    list->DropRef();
    EXPECT_STREQ(list->GetLoadError(), "");
    ASSERT_EQ(list->GetAnimCount(), 15);
    EXPECT_EQ(list->GetSkeletonCount(), 3);  // the hands' clips bring a skeleton of their own

    tPXTransform pelvis;
    // At address the pelvis sinks by what the legs lose bent 10 and 2
    // degrees (thigh and calf 42 cm each), so the feet stay down.
    list->GetAnim(1)->SampleBone(1, 0, &pelvis);
    // A 42 cm bone tilted by an angle stands 42 * cos(angle) high. That loses 0.638 cm at 10
    // degrees and 0.026 cm at 2, so the pelvis is expected at about 94.336 instead of 95.
    const double drop = 42 * (1 - std::cos(10 * M_PI / 180)) + 42 * (1 - std::cos(2 * M_PI / 180));
    EXPECT_NEAR(pelvis.position[0], 0, 1e-3);
    EXPECT_NEAR(pelvis.position[1], 0, 1e-3);
    EXPECT_NEAR(pelvis.position[2], 95 - drop, 1e-2);

    pvector at, target;
    // second starts at 1 so that the 0 expected below proves the call wrote it. The angle should
    // come back as 0.8 rad = 45.84 degrees, times 4/3 = 61.12.
    float angle = 0, second = 1;
    ASSERT_TRUE(list->GetAnim(6)->SampleRootCamera("Camera01", &at, &angle, &second, 0, &target));
    // The clip's 0.8 rad lens is kept as the game reads it: degrees across
    // a 4:3 frame.
    EXPECT_NEAR(angle, 0.8 * 180 / M_PI * 4 / 3, 1e-4);
    EXPECT_EQ(second, 0.0f);
    EXPECT_NEAR(at.x, 150, 1e-3);
    EXPECT_NEAR(at.y, 300, 1e-3);
    EXPECT_NEAR(at.z, 160, 1e-3);
    EXPECT_NEAR(target.z, 100, 1e-3);

    tPXAnimRootRecord step;
    ASSERT_TRUE(list->GetAnim(5)->SampleRootRecord(&step, 3.5f));
    EXPECT_NEAR(step.velocity[1], -140, 1e-3);

    for (int32_t a : {2, 3, 4}) {
        const tPXAnimEventTrack* sync = list->GetAnim(a)->data->FindTrack("Sync");
        // Fatal, unlike the count check, because the next line reads through the pointer.
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->GetEventCount(), 5);
    }
    EXPECT_NE(list->GetAnim(2)->data->FindTrack("ForePhase"), nullptr);
    EXPECT_NE(list->GetAnim(3)->data->FindTrack("BackPhase"), nullptr);
    const tPXAnimEventTrack* ball = list->GetAnim(7)->data->FindTrack("ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->FindEventInRange(29.5f, 30.0f), 0);
}
