// The platform mesh's operations on the recording device: a loaded mesh gets
// its device form at load, its buffers when prepared, loses and regains them
// with the device; run-time meshes are filled from element lists.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MS3DDevice.h"
#include "PCMeshBuffers.h"
#include "PCModelData.h"
#include "PCModelMesh.h"
#include "PXModelCreate.h"
#include "PXAssetGroup.h"
#include "PXLib/PX3D/RecordingDeviceFixture.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9BaseDevice.h"

namespace {

using namespace plat::d3d;
using tDirectX = tPCModel::tMesh::tDirectX;

// Loads the built cube on a recording device, so tests can count the live device resources a mesh
// holds. The device is opened before the model type is registered and the group opened; TearDown
// closes the group while the type is still registered and leaves the device for last.
class PCMeshOps : public wftest::RecordingDeviceTest, protected asset_test::tAssetFiles {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        OpenRecordingDevice(ShaderModel3Caps());
        PXAssetPool_RegisterType(tPCModel::Type());
        Open("//pcmeshops");
    }
    void TearDown() override
    {
        Close();
        PXAssetPool_UnregisterType(tPCModel::Type());
        MS3D_ClearStateRecords();
        RecordingDeviceTest::TearDown();
    }
    // Null when the built file cannot be loaded or holds no such model, so callers assert on it
    // first.
    tPCModel* LoadCube()
    {
        if (!LoadBuilt(std::string(WF_TEST_BINARY_DIR) + "/testdata/PCModel/cube.ast", "cube.ast"))
            return nullptr;
        return Find<tPCModel>("cube", kPXModel_Code);
    }
    BaseDevice* Base() { return static_cast<BaseDevice*>(device); }

};

TEST_F(PCMeshOps, TheCubesMeshIsBuiltAtLoadAndKeepsItsBuffersAcrossADeviceLoss)
{
    tPCModel* m = LoadCube();
    ASSERT_NE(m, nullptr) << "the cube was not built";
    auto* mesh = static_cast<tPCModel::tMesh*>(m->FindChunk(1, kPXModel_MeshCode, false));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->directX, nullptr) << "the device form is built with the load";
    EXPECT_EQ(mesh->directX->GetBatchCount(), 1);
    // 12 triangles of 3 indices each.
    EXPECT_EQ(mesh->directX->GetIndexCount(), 36u);
    // (3 + 3 + 2) floats of 4 bytes; corners() steps 8 floats per vertex on the strength of this.
    EXPECT_EQ(mesh->GetStreamStride(0), 32u) << "position, normal, texture coordinates";
    EXPECT_EQ(mesh->renderTriangleCount, 12);
    EXPECT_NE(m->GetRenderFlags() & tPCModel::kRenderLit, 0u);

    // Checks the contents through the locks: each coordinate is exactly 100 or -100, and the
    // indices are in first-use order. A failed lock gives false, and each successful one is undone
    // before the next.
    auto corners = [&]() {
        auto* v = static_cast<const float*>(mesh->LockVertices(true));
        if (!v)
            return false;
        bool ok = true;
        for (int i = 0; i < mesh->GetVertexCount(); ++i)
            for (int k = 0; k < 3; ++k)
                ok = ok && std::abs(v[i * 8 + k]) == 100.0f;
        mesh->LockVertices(false);
        auto* x = static_cast<const uint16_t*>(mesh->LockIndices(true));
        if (!x)
            return false;
        // The wedge numbers the 24 distinct corners in order of first use.
        uint16_t next = 0;
        for (uint16_t i = 0; i < 36; ++i) {
            // An index may repeat an earlier corner or introduce the next one, never skip ahead.
            // 0, 1, 2, 0, 2, 3 passes and leaves next at 4; a 5 in place of the 3 would fail.
            ok = ok && x[i] <= next;
            if (x[i] == next)
                ++next;
        }
        // Every corner was introduced, none left unused.
        ok = ok && next == 24;
        mesh->LockIndices(false);
        return ok;
    };
    // The model prepares its meshes when it becomes ready.
    EXPECT_EQ(mesh->ready, 1);
    EXPECT_TRUE(mesh->directX->IsBuilt());
    EXPECT_TRUE(corners());
    // The count without this mesh's two buffers, vertex and index; both Invalidate and FreeData
    // must bring it back to this.
    const int before = Base()->liveDefaultPoolResources() - 2;

    // Only the buffers go. The device form itself stays, which is why it can still be asked
    // whether it is built.
    mesh->Invalidate();
    EXPECT_FALSE(mesh->directX->IsBuilt());
    EXPECT_EQ(Base()->liveDefaultPoolResources(), before);
    mesh->Restore(m);
    EXPECT_TRUE(mesh->directX->IsBuilt());
    // Fresh buffers hold nothing yet, so they are marked dirty until filled; this is checked
    // before corners() locks them.
    EXPECT_TRUE(mesh->directX->IsDirty());
    EXPECT_TRUE(corners()) << "restored buffers are filled again";

    // Unlike Invalidate, this drops the device form as well and the mesh stops being ready.
    mesh->FreeData();
    EXPECT_EQ(mesh->directX, nullptr);
    EXPECT_EQ(mesh->ready, 0);
    EXPECT_EQ(Base()->liveDefaultPoolResources(), before);
}

TEST_F(PCMeshOps, CopiesShareTheFormUnlessAskedForTheirOwn)
{
    tPCModel* m = LoadCube();
    ASSERT_NE(m, nullptr);
    auto* mesh = static_cast<tPCModel::tMesh*>(m->FindChunk(1, kPXModel_MeshCode, false));
    ASSERT_NE(mesh, nullptr);
    tPCModel::tData* data = mesh->GetStreamData(0);
    ASSERT_NE(data, nullptr);
    struct tCase {
        uint32_t flags;  // copy flags
        bool dynamic;    // the vertex data is rewritten at run time
        uint32_t mode;
    };
    // Flag 0x02 is the one whose answer depends on the data, 1 when static and 7 when dynamic.
    // 0x01 gives 7 even for static data, and 0x04 stays at 1 even for dynamic data.
    for (const tCase& c : {tCase{0x00, false, 1}, tCase{0x01, false, 7}, tCase{0x02, false, 1},
                           tCase{0x02, true, 7}, tCase{0x04, true, 1}, tCase{0x80, false, 1}}) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " dynamic " << c.dynamic);
        data->flags = c.dynamic ? uint32_t(tPCModel::tData::kDynamic) : 0u;
        EXPECT_EQ(mesh->GetShareMode(m, m, c.flags), c.mode);
    }
    // The loop rewrote the flags of the loaded data itself, so they are put back before the copy.
    data->flags = 0;
    // A linked copy shares the groups and the form, and frees neither.
    {
        // Scoped so that the copy is destroyed before the source is checked again.
        tPCModel::tMesh copy(1, m);
        ASSERT_TRUE(mesh->CopyTo(m, 0x01, &copy));
        // The link is set by hand here, before the copy is asked whether it shares and before its
        // destructor runs.
        copy.m_source = mesh;
        EXPECT_EQ(copy.directX, mesh->directX);
        EXPECT_EQ(copy.groups, mesh->groups);
        EXPECT_TRUE(copy.SharesDirectX());
        EXPECT_EQ(copy.GetStreamStride(0), 32u);
    }
    EXPECT_NE(mesh->directX, nullptr) << "the source keeps its form";
    // Reads through the shared form after the copy's destruction, so a form freed by the copy
    // would show here.
    EXPECT_EQ(mesh->directX->GetBatchCount(), 1);
}

TEST_F(PCMeshOps, RunTimeMeshesAreFilledFromElementListsAndGroupLists)
{
    tPCModel* m = LoadCube();
    ASSERT_NE(m, nullptr);
    struct tCase {
        const char* name;
        std::vector<int32_t> groupList;
        bool ok;
        int32_t batches;
    };
    // The list is flat triples of type, first index and index count, ended by a triple of zeros.
    // Of 36 indices the first case uses 30 + 6 = 36; the second asks for 30 + 7 = 37 and is
    // refused.
    const std::vector<tCase> cases = {
        {"a list and a strip", {1, 0, 30, 0, 30, 6, 0, 0, 0}, true, 2},
        {"a group past the indices", {1, 0, 30, 1, 30, 7, 0, 0, 0}, false, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tPCModel::tMesh mesh(77, m);
        // The -128 ends the element list.
        const int8_t elements[] = {1, 3, 4, -128};
        EXPECT_EQ(mesh.Fill(nullptr, elements, 8, 36, false, c.groupList.data()), c.ok);
        if (!c.ok) {
            // A refused fill leaves no device form, so the checks below would dereference null.
            EXPECT_EQ(mesh.directX, nullptr);
            continue;
        }
        EXPECT_EQ(mesh.ready, 1);
        EXPECT_EQ(mesh.GetStreamStride(0), 24u);
        ASSERT_EQ(mesh.directX->GetBatchCount(), c.batches);
        // Group type 0 becomes a strip; batch 1 is the second triple.
        EXPECT_EQ(mesh.directX->GetBatch(1)->type, uint32_t(D3DPT_TRIANGLESTRIP));
        EXPECT_EQ(mesh.directX->GetBatch(1)->startIndex, 30u);
        EXPECT_EQ(mesh.directX->GetBatch(1)->minVertex, 30u);
        EXPECT_EQ(mesh.GetGroupIndexCount(1), 6u);
        EXPECT_EQ(mesh.GetGroupType(1), 0);
        EXPECT_TRUE(mesh.directX->IsBuilt()) << "made at once on the main thread";
        auto* v = static_cast<float*>(mesh.LockVertices(true));
        ASSERT_NE(v, nullptr);
        // Writes through the lock, since run-time meshes are filled by their user.
        v[0] = 1.0f;
        mesh.LockVertices(false);
        mesh.FreeData();
    }
}

TEST_F(PCMeshOps, TheRunTimeModelBuildFillsThePlatformMesh)
{
    // The model build reaches a mesh through the shared mesh's Fill; the
    // platform mesh answers it with its device form.
    tPCModel* m = LoadCube();
    ASSERT_NE(m, nullptr);
    tPCModel::tMesh mesh(78, m);
    const int8_t elements[] = {1, 3, 4, -128};
    // The same two groups as the flat list above, in the typed form, again ended by zeros.
    const tPXModel::tMesh::tFillGroup groups[] = {{1, 0, 30}, {0, 30, 6}, {0, 0, 0}};
    // Called through the base reference to take the shared signature. The result is not looked at;
    // the device form checked next shows that the platform mesh answered.
    static_cast<tPXModel::tMesh&>(mesh).Fill(nullptr, elements, 8, 36, false, groups);
    ASSERT_NE(mesh.directX, nullptr);
    ASSERT_EQ(mesh.directX->GetBatchCount(), 2);
    EXPECT_EQ(mesh.directX->GetBatch(1)->type, uint32_t(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(mesh.directX->GetBatch(1)->startIndex, 30u);
    EXPECT_EQ(mesh.GetGroupIndexCount(1), 6u);
    mesh.FreeData();
}

}  // namespace
