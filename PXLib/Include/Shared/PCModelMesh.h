#pragma once
// The platform mesh ('MESH') and its device buffers.
//
// After the shared part (PXModel.h) the payload holds the primitive groups:
// per group its type, its count of index records and the records (for each
// used slot its index into the slot's vertex data, 1, 2 or 4 bytes), padded
// to 4 bytes. The load keeps the records as read in the group table, from
// which the device form is built.

#include <cstdint>
#include <memory>

#include "PCModel.h"

class tPXChunkPayload;
class tMShaderObject;
class tPCMaterial_Variable;
struct tPCMaterialPasses;
struct tMShaderMesh;

class tPCModel::tMesh : public tPXModel::tMesh {
public:
    static constexpr int32_t kPassKinds = 8;
    static constexpr int32_t kMaxBones = 20;
    static constexpr int32_t kMaxBoneNumber = 255;
    // Indices are 16-bit: at most this many vertices.
    static constexpr int32_t kMaxVertices = 65536;
    // Sort bins.
    enum : int32_t { kBinShadowCaster = 1, kBinOpaque = 2, kBinTransparent = 3 };
    // Primitive types in the file and on the device.
    enum : uint32_t { kFileStrip = 0, kFileList = 1, kFileFan = 2, kFilePoints = 3 };
    enum : uint32_t { kPointList = 1, kTriangleList = 4, kTriangleStrip = 5, kTriangleFan = 6 };

    class tDirectX;     // the device form (buffers, declaration, batches)
    struct tRenderPass;  // one pass of a pass kind

    // One primitive group.
    struct tGroup {
        uint32_t primitiveType;  // device type
        uint32_t indexCount;     // index records of the group
        uint32_t fileType;       // 0 strip, 1 list, 2 fan, 3 points
        uint8_t* indexData;      // indexCount x index record size bytes, as read
        uint32_t firstVertex;    // distinct vertices of earlier groups
        uint32_t vertexCount;    // distinct vertices this group uses first
        uint32_t boneCount;      // 1 without weights
        uint8_t bones[kMaxBones];  // ascending
        int32_t batch;           // the draw batch it joined, -1 before
    };

    // The vertices of one morphing vertex data chunk that a mesh writes.
    struct tMorphSet {
        uint16_t* indices;
        int32_t indexCount;
        tPCModel::tData* data;
        uint8_t** destinations[kSlots];
        int32_t destinationCounts[kSlots];
    };

    tMesh(uint32_t key, tPXAsset* owner) : tPXModel::tMesh(key, owner) { bin = kBinOpaque; }
    ~tMesh() override;
    tPXAsset::tChunk::tType* GetType() override;
    // The shared part, then the groups (every count and index checked).
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    void FreeData() override;
    uint32_t GetMemorySize() override;
    // The mesh view: the mesh alone and turning, then its lines; the shared
    // menu items, the shader header opening the effect viewer
    // (PCModelDebug.cpp).
    void DebugDraw(const void* at) override;
    void DebugMenu(void* menu) override;

    uint32_t GetGroupIndexCount(int32_t group) const
    {
        return groups && group >= 0 && group < primitiveCount ? groups[group].indexCount : 0;
    }
    int32_t GetGroupType(int32_t group) const
    {
        return groups && group >= 0 && group < primitiveCount ? int32_t(groups[group].fileType) : -1;
    }
    tPCModel::tData* GetStreamData(int32_t slot) const;
    int32_t GetVertexCount() const { return vertexCount; }
    // Index of `slot` in record `record` of a group (0 for an unused slot).
    uint32_t GetIndex(const tGroup& group, uint32_t record, int32_t slot) const;
    // Every index record names a vertex of its slot's data, and the wedge
    // (when there is one) has one entry per record. The load checks what is
    // loaded already; the buffer build checks again.
    bool CheckIndices() const;
    // The largest index a slot's field holds over a group's records; 0 for
    // a slot without index fields.
    uint32_t LargestIndex(const tGroup& group, int32_t slot) const;
    // The bone lists of the groups from a weights chunk read by the
    // position index: false for a group over 20 bones or a bone over 255,
    // or an index outside the weights.
    bool BuildGroupBones(const tPXModel::tWeight* weights);

    // Mesh operations besides the load (PCModelMeshOps.cpp).
    // Builds the device form in memory from the groups and slots (after load,
    // and for a copy that needs its own); false, with no form, when the
    // groups cannot be drawn (bones, wedge order, vertex count).
    bool BuildDirectX();
    // Destroys the device form unless it is shared with the source mesh.
    void FreeDirectX();
    bool SharesDirectX() const;
    // Calls `visit` on every copy made from this mesh, and on their copies.
    template <class F>
    void ForEachCopy(F&& visit);
    // A run-time mesh: element kinds ended by -128, groups {type, start,
    // count} ended by a count of 0.
    bool Fill(tPXMaterial* newMaterial, const int8_t* elements, int32_t vertices, int32_t indices, bool dynamic,
              const int32_t* groupList);
    // The model build's fill (tPXModel::AddLODMesh): the same, from groups
    // ended by a count of 0.
    void Fill(tPXMaterial* newMaterial, const int8_t* elements, int32_t vertices, int32_t indices, bool dynamic,
              const tFillGroup* groups) override;
    // Before the first draw (pass shaders, and the device buffers unless
    // `owner` is a shadow model); around a device loss; the dynamic streams
    // uploaded again at the next bind; the streams bound for a draw.
    void Prepare(tPCModel* owner);
    void Restore(tPCModel* owner);
    void Invalidate();
    void MarkDirty();
    void BindStreams();
    uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter) override;
    bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
    void SetMaterial(tPXMaterial* newMaterial);
    void SetOwnMaterial(tPXMaterial* newMaterial) override;
    void* LockVertices(bool lock);
    void* LockIndices(bool lock);
    uint32_t GetStreamStride(int32_t stream) const;
    int32_t GetMorphSetCount() const { return morphSetCount; }
    const tMorphSet* GetMorphSets() const { return morphSets; }
    void FreeMorphSets();
    // The device side of FreeData: the form, render passes, pass-kind
    // materials and morph sets; and the form's share of the memory size.
    void FreeDeviceData();
    uint32_t GetDeviceMemorySize() const;
    // Makes `newMaterial` the mesh's material, holding one reference to it
    // (the reference the load took stays with the mesh base).
    void HoldMaterial(tPXMaterial* newMaterial);
    tPXMaterial* heldMaterial = nullptr;
    // The end of a load: pass kinds, the bin of a transparent material and
    // the device form; false when the groups cannot be drawn.
    bool FinishLoad();

    tRenderPass* renderPasses[kPassKinds] = {};
    tPXMaterial* passMaterials[kPassKinds] = {};
    int32_t indexRecordSize = 0;
    int32_t vertexCount = 0;  // vertices of the vertex buffer
    int32_t morphSetCount = 0;
    tMorphSet* morphSets = nullptr;
    uint8_t ready = 0;
    tPCModel* model = nullptr;
    tDirectX* directX = nullptr;
    tGroup* groups = nullptr;
    int16_t lightDistanceKey = 0;
    int32_t lightIndex = 0;
    uint8_t shadowOnly = 0;
    uint8_t hasFrameData = 0;
    uint8_t weightsPerVertex = 0;
    uint8_t unskinned = 1;
    // Byte offset of each slot's index within an index record (kept when a
    // slot is detached from its data).
    uint8_t recordOffset[kSlots] = {};

    // ---- Drawing (PCModelRender.cpp) --------------------------------------
    // Pass kinds: 0 the mesh's own material, 1 depth, 2 and 3 shadow maps, 5
    // picking, 6 and 7 the render layer's; each kind's material holds one
    // reference, and a kind's render passes are one per technique of that
    // material. Installed as the mesh pass hooks when the type is made.
    void SetupPassKinds(tPCModel* owner);
    void BuildRenderPasses();
    void ReleaseRenderPasses();
    tPXMaterial* GetKindMaterial(int32_t kind) const;
    tRenderPass* GetRenderPasses(int32_t kind) const;
    // Draws the mesh for the current render pass.
    void Render(tPCModel* owner);
    int32_t depthBias = 0;  // the projection moves by depthBias x 0.004
    // The wireframe material's pass for this mesh, made at its first
    // wireframe draw and released with the other passes.
    tRenderPass* wireframePass = nullptr;
    tRenderPass* GetWireframePass();
    // The kind-0 passes were generated to take the model colour (made so
    // when a model that does not otherwise take it first fades).
    uint8_t colourPasses = 0;
    // The kind-0 passes were generated to read a dual-quaternion palette
    // (the switch was on and the material asked for it).
    uint8_t dualQuaternionPasses = 0;
    // ----------------------------------------------------------------------

private:
    // One technique's pass of a material for this mesh; `meshView` is the
    // generator's view of the mesh, made at the first need. The mesh's own
    // kind binds the default shadow texture.
    // The passes of one kind (made when its mask bit is set) and their release.
    void BuildKindPasses(int32_t kind, std::unique_ptr<tMShaderMesh>& meshView);
    void ReleaseKindPasses(int32_t kind);
    tRenderPass* MakeRenderPass(tPXMaterial* m, int32_t technique, bool ownKind,
                                std::unique_ptr<tMShaderMesh>& meshView);
    // The groups of the payload (steps after the shared part).
    bool LoadGroups(tPXChunkPayload& in, uint32_t modelFlags);
    void FreeGroups();
    // Hook: the collision build reads the loaded groups here.
    void OnGroupsLoaded(uint32_t modelFlags);
    // Hook: pass materials, sort bin by material and the device form.
    void OnLoadFinished();
};

// One technique of a kind's material drawn for a mesh: the shaders the
// generator made for this mesh's vertices (skinning, streams, instance data)
// and the effect's shadow-map texture parameters.
struct tPCModel::tMesh::tRenderPass {
    int32_t technique = 0;
    int32_t shaderCount = 0;
    tMShaderObject* const* shaders = nullptr;
    std::unique_ptr<tPCMaterialPasses> passes;  // what `shaders` belong to
    tPCMaterial_Variable* shadow = nullptr;   // "tShadow"
    tPCMaterial_Variable* shadow2 = nullptr;  // "tShadow2"
    bool generated = false;
    tRenderPass* next = nullptr;

    // Prepares each shader of the pass (first use on the main thread).
    void PrepareShaders();
};
