#pragma once
// Model assets ("MDL\0"): the shared part of every 3D model. A model owns its
// levels of detail, the node-matrix palette that animation and entities write
// every frame, optional per-instance data and a link to a base model; the
// renderer reaches it through its world-process interface (cull test and
// submission) and draws it from the sort bins through its sort-bin interface.
// The platform model is the registered type: it reads the vertex data and
// mesh chunks and draws.
//
// Model data in asset files, versions 1 to 7 (see docs/FORMATS.md). Counts,
// the instance code list, the node matrices, the levels of detail and the
// vertex inputs are checked before use; a bad entry is refused as a whole.

#include <atomic>
#include <cstdint>
#include <memory>

#include "MS3DCull.h"
#include "PXAsset.h"
#include "PXBinSort.h"
#include "PXWorldProcessAPI.h"
#include "pmatrix.h"
#include "pvector.h"

class tPXMaterial;
class tPXChunkPayload;

constexpr uint32_t kPXModel_Code = PXAsset_Code("MDL\0");
constexpr uint32_t kPXModel_BoundsCode = PXAsset_Code("BND\0");
constexpr uint32_t kPXModel_LODCode = PXAsset_Code("LOD\0");
constexpr uint32_t kPXModel_WeightsCode = PXAsset_Code("WGHT");
constexpr uint32_t kPXModel_InfoCode = PXAsset_Code("INFO");
constexpr uint32_t kPXModel_RTreeCode = PXAsset_Code("RTRE");
constexpr uint32_t kPXModel_DataCode = PXAsset_Code("DATA");
constexpr uint32_t kPXModel_MeshCode = PXAsset_Code("MESH");

// The model data versions an asset file may hold.
constexpr uint32_t kPXModel_FirstVersion = 1;
constexpr uint32_t kPXModel_LastVersion = 7;

// Per-instance element codes 0 to 6 and the end of a code list.
constexpr int kPXModel_InstanceCodeCount = 7;
constexpr int kPXModel_MaxInstanceCodes = 64;
constexpr int8_t kPXModel_CodeEnd = -128;
// Vertex-input kinds 0 to 6, at most 16 per vertex-data chunk.
constexpr int kPXModel_InputKinds = 7;
constexpr int kPXModel_MaxChunkInputs = 16;
// The longest base-model name.
constexpr int kPXModel_MaxBaseName = 511;
constexpr float kPXModel_NoPlane = 99999997952.0f;

// Bytes of one element of each instance code.
int32_t PXModel_InstanceElementSize(int32_t code);

// Installed by the character code around the loading of crowd and character
// models; the callback hears each model's name as its data starts to load.
// Vertex data loaded meanwhile bakes the listed morph channels (counted from
// 0) into its base key with the parallel weights, and shifts the channels of
// the keys it keeps by `offset`.
struct tPXModelLoadHook {
    int32_t count = 0;
    const int32_t* channels = nullptr;
    const float* weights = nullptr;
    int32_t offset = 0;
    void* data = nullptr;
    void (*callback)(const char* modelName, void* data) = nullptr;
    int32_t value = 0;

    void Reset()
    {
        count = 0;
        value = 0;
    }
};

class tPXModel : public tPXAssetReferenceable, public tPXWorldProcessAPI, public tPXSortBinAPI {
public:
    // Flags word bits.
    enum : uint32_t {
        kHidden = 0x02,
        kBaseIsSelf = 0x04,
        kInstanceData = 0x40,
        kCollisionLoad = 0x100,
        kCollisionEdges = 0x20000,
        kHasBase = 0x2000,
        kInstanceCode4 = 0x4000,
        kRunTime = 0x8000,
    };

    // A chunk of the shared part: bounds, levels, weights, information and
    // R-tree. What they read from a file is the model subsystem's; the
    // shared part reads nothing.
    class tPlain : public tPXAsset::tChunk {
    public:
        tPlain(uint32_t key, tPXAsset* owner, tType* type) : tChunk(key, owner), m_type(type) {}
        tType* GetType() override { return m_type; }
        bool Load(tPXFileReader&, uint32_t, uint32_t) override { return true; }
        // 7 (shared) when the reference parameter's low bits are set, else 1.
        uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter) override;

    private:
        tType* m_type;
    };

    class tData;
    // Collision geometry of the first level and the swept-sphere query
    // (PXModelCollision.h).
    class tCollisionMesh;
    struct tCollisionTriangle;
    struct tCollisionEdge;
    struct tCollisionHit;
    // Weights, information strings and the box tree (PXModelChunks.h).
    class tWeight;
    class tInfo;
    class tRTree;

    // The bounds chunk ('BND\0', key 1).
    class tBounds : public tPlain {
    public:
        using tPlain::tPlain;
        uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter) override;
        bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
        // Payload versions 0 to 4 (PXModelChunks.cpp).
        bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
        // Its lines and the box view at a tPXModelDebugAt (PXModelDebug.cpp).
        void DebugDraw(const void* at) override;
        // The eight corners of the box under the matrix: min, min + x,
        // min + y, min + x + y, then the same with + z.
        void GetCorners(const msmatrix& matrix, pvector out[8]) const;
        // A model drawn as instances: the instance box and sphere become
        // those of the box under the identity and under node matrices 1 to
        // instance count - 1 (at most 32 matrices); others keep theirs.
        void UpdateInstanceBounds(const tPXModel* model);
        // A box of a model built at run time: the box, the sphere around it
        // and the box cull test.
        void SetBox(const pvector& min, const pvector& max);

        tPXBox box;
        tPXSphere sphere{};
        uint32_t flags = 0;  // bit 0: made from a box (the box cull test)
        // The set covering every instance of a model drawn as instances.
        tPXBox instanceBox;
        tPXSphere instanceSphere{};
        float padding = 0.0f;
        float paddedRadius = 0.0f;  // (padding + model radius) x 1.5
    };

    // One mesh of a level (MESH, the platform's chunk). The shared part of
    // every mesh payload: material, box, counts and the 16 stream slots
    // (PXModelMesh.cpp); the platform mesh reads its groups after it.
    class tMesh : public tPXAsset::tChunk {
    public:
        static constexpr int32_t kSlots = 16;
        static constexpr uint32_t kLastVersion = 5;
        static constexpr int32_t kMaxMaterialName = 511;
        // Slot info: bits 0-2 the index size, bits 4-15 the slot flags.
        static constexpr uint16_t kIndexSizeMask = 0x0007;
        static constexpr uint16_t kKeep = 0x0020;

        struct tSlot {
            tData* data;          // null: unused
            uint16_t offset;      // the element's byte offset in a record
            uint16_t info;
            int32_t IndexSize() const { return info & kIndexSizeMask; }
            uint16_t Mask() const { return uint16_t(info >> 4); }
        };

        using tChunk::tChunk;
        ~tMesh() override;
        // Slot 19: the platform mesh's operation with one argument.
        virtual int32_t Call(int32_t argument)
        {
            (void)argument;
            return 0;
        }
        virtual void SetBin(int32_t sortBin) { bin = sortBin; }
        // Draws this mesh alone with another material (meshes sharing its
        // data keep theirs); the platform mesh holds it and builds its passes.
        virtual void SetOwnMaterial(tPXMaterial* newMaterial) { material = newMaterial; }
        uint32_t GetShareMode(tPXAsset*, tPXAsset*, uint32_t) override { return 1; }
        bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
        void FreeData() override;
        // The shared part alone.
        bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
        // Reads the shared part from a payload (versions 0 to 5) and resolves
        // the material, wedge and data keys.
        bool LoadShared(tPXChunkPayload& in, uint32_t version);
        // The slot info kept for the two bytes of a slot record.
        static uint16_t MakeSlotInfo(uint8_t a, uint8_t b, uint32_t version);
        tPXMaterial* GetMaterial() const { return material; }
        // A primitive group of a mesh built at run time; a list of them ends
        // with a group whose count is 0 (PXModelCreate.h).
        struct tFillGroup;
        // Builds the mesh at run time from an element list ended by -128;
        // the platform mesh makes its buffers, the shared mesh does nothing.
        virtual void Fill(tPXMaterial* material, const int8_t* elements, int32_t vertexCount, int32_t indexCount,
                          bool dynamic, const tFillGroup* groups)
        {
            (void)material, (void)elements, (void)vertexCount, (void)indexCount, (void)dynamic, (void)groups;
        }
        // "Display Mesh" and "Display MShader Header" (PXModelDebug.cpp).
        void DebugMenu(void* menu) override;

        tPXMaterial* material = nullptr;  // one reference held
        uint8_t visible = 1;
        int32_t bin = 0;
        float depthOffset = 0.0f;
        int32_t value = 0;    // kind-4 bins: the secondary key
        int32_t setValue = 0;  // written by tPXModel::SetMeshValue
        tPXBox box;
        tPXAsset::tChunk* wedge = nullptr;  // the 'WDGE' chunk, or null
        int32_t entryCount = 0;     // index entries of the mesh ("Vertices")
        int32_t primitiveCount = 0;  // primitive groups
        uint32_t reserved = 0;
        float sortBias = 0.0f;
        int32_t triangleCount = 0;
        int32_t degenerateCount = 0;
        int32_t renderTriangleCount = 0;
        tSlot slots[kSlots] = {};

        // Collision geometry (PXModelCollision.h): freed with the mesh data
        // when this mesh made it, shared by a copy that only points at it.
        tCollisionMesh* collision = nullptr;
        bool ownsCollision = false;

    private:
        tPXMaterial* m_heldMaterial = nullptr;  // the reference the mesh holds
    };

    // A level of detail ('LOD\0', key = level + 1).
    class tLOD : public tPlain {
    public:
        using tPlain::tPlain;
        uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter) override;
        bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
        void FreeData() override;
        // Takes a copy of the mesh list (the meshes stay the owner's chunks);
        // the skeleton stays.
        bool SetMeshes(tMesh* const* meshes, int32_t count);
        // Payload versions 2 and up (PXModelChunks.cpp): distance, skeleton,
        // meshes and morph rows, every count checked against the chunk.
        bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
        // The counts of the first morph row of a vertex-data chunk, or null.
        const uint32_t* FindMorphRow(const tData* data) const;
        // Its lines at a tPXModelDebugAt (PXModelDebug.cpp).
        void DebugDraw(const void* at) override;

        // A morph row: its vertex-data chunk and rowWidth counts.
        struct tMorphRow {
            tData* data;
            uint32_t* counts;
        };

        float switchDistance = 0.0f;
        int32_t meshCount = 0;
        tMesh** meshes = nullptr;
        int32_t nodeCount = 0;  // the node record: matrices of the skin
        int32_t level = 0;      // stored by the model
        tPXAsset* skeleton = nullptr;  // one reference held
        int32_t rowWidth = 0;
        int32_t rowCount = 0;
        tMorphRow* rows = nullptr;

    private:
        void FreeRows();
        bool m_ownsMeshes = false;
        bool m_ownsRows = false;
    };

    // Vertex data (DATA, the platform's chunk): its header and stream kinds.
    // The shared chunk reads the header alone; the platform chunk keeps the
    // vertices (PCModelData.h).
    class tData : public tPXAsset::tChunk {
    public:
        enum : uint32_t {
            kBuildInputs = 0x01,
            kKindTwo = 0x02,
            kKindOne = 0x04,
            kDynamic = 0x01,
            kWeighted = 0x04,
        };
        // Stream kinds; -128 ends the list.
        enum : int8_t {
            kNone = 0,
            kPosXYZ = 1,
            kNormXYZ = 2,
            kRGBA = 3,
            kUV = 4,
            kBumpMatrix = 5,
            kTanXYZFlip = 6,
        };
        static constexpr uint32_t kHeaderBytes = 32;

        using tChunk::tChunk;
        // Writes one vertex's element at a stream position; the shared chunk
        // has no vertices.
        virtual void SetVertexElement(int32_t vertex, int32_t position, const float* value)
        {
            (void)vertex, (void)position, (void)value;
        }
        virtual void* GetVertexElementAddress(int32_t vertex, int32_t slot)
        {
            (void)vertex, (void)slot;
            return nullptr;
        }
        // Versions 0 and 1: the header alone.
        bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
        // The header from a payload: false when it is short, a kind is not
        // -128 or 0 to 6, or the stride is not the stored size of the kinds.
        bool LoadHeader(tPXChunkPayload& in);
        // The display: "Num points", "Num streams" and one line per slot.
        void DrawDebugLines(float x, float y) const;

        // Bytes of a kind in a file record and in a run-time record; -1 for
        // a code outside the format.
        static int32_t StoredSize(int32_t kind);
        static int32_t RuntimeSize(int32_t kind);
        static const char* KindName(int32_t kind);
        // The (count, bits) pairs of one stored record, ended by 0: one pair
        // of all its 32-bit words. Returns the word count, -1 for a bad kind.
        static int32_t GetSwapLayout(const int8_t* kinds, uint32_t layout[3]);
        // The kinds before the end code (at most 16).
        int32_t SlotCount() const;

        uint32_t flags = 0;
        uint32_t reserved = 0;
        int32_t stride = 0;      // stored until converted, then run-time
        int32_t pointCount = 0;  // static vertices
        int32_t streamCount = 0;  // slots of non-zero run-time size
        int8_t inputs[kPXModel_MaxChunkInputs] = {kPXModel_CodeEnd};  // the stream kinds
    };

    // The shared type record: builds the chunk types of the shared part. The
    // platform record derives from it, adds its chunk types and is the one
    // registered.
    class tType : public tPXAsset::tType {
    public:
        tType();
    };

    explicit tPXModel(const char* name);
    ~tPXModel() override;

    // The asset.
    void* GetWorldNode() override { return static_cast<tPXWorldProcessAPI*>(this); }
    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool failed) override;
    bool CanReference(tPXAssetReferenceable* source, uint32_t parameter) override;
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;
    bool ReadReference(tPXFileReader& reader, uint32_t version) override;

    // Meshes by level.
    virtual tPXMaterial* GetMeshMaterial(int32_t level, int32_t mesh);
    virtual void SetMeshMaterial(int32_t level, int32_t mesh, tPXMaterial* material);
    // A copy's level lists its source's meshes; this makes it list the copy's
    // own copies of them, so that materials set on it leave the source alone.
    bool UseOwnMeshes(int32_t level);
    virtual int32_t MeshCall(int32_t level, int32_t mesh, int32_t argument);
    virtual int32_t GetMeshCount(int32_t level);
    virtual void SetDrawByte(uint8_t value) { m_drawByte = value; }
    // True: drawn with matrices even while hidden.
    virtual bool DrawsWhileHidden() { return false; }
    // Called after a submission by vertex kind 1 and 2.
    virtual void AfterSubmitKindOne(int32_t level) { (void)level; }
    virtual void AfterSubmitKindTwo(int32_t level) { (void)level; }
    // The shadow clone hears the model that asked for it.
    virtual void SetShadowSource(tPXModel* platformModel) { (void)platformModel; }
    // Draws the model with its own light constants; a model without a
    // device of its own has none.
    virtual void EnableModelLighting() {}

    // The world-process interface: the palette is the matrix array.
    int32_t GetMatrixCount() override { return m_paletteCount; }
    msmatrix* GetMatrices() override { return m_palette; }
    bool GetFlag() override { return m_flagByte != 0; }
    int32_t Cull(int32_t parentState, const pxcamera* camera) override;
    int32_t Render(const pxcamera* camera, int32_t cullState) override { return Submit(camera, cullState); }
    tPXAsset* GetAsset() override { return this; }

    // The sort-bin interface: the platform model draws; the secondary key of
    // a mesh in a kind-3 bin is its material's sort index from the bin's
    // second counter.
    void Render(void* userData, int32_t bucket) override { (void)userData, (void)bucket; }
    void GetSecondaryKey(void* userData, int16_t* key) override;

    // Finishes the collision geometry of the first level once the levels are
    // known; moves a sphere from start to end through it (world space) and
    // reports the first contact nearer than the hit record's distance
    // (PXModelCollision.cpp).
    void BuildCollision();
    bool SweepSphere(const pvector& start, const pvector& end, tCollisionHit* hit, float radius);

    static tPXModel* Find(const char* path);
    static uint32_t TypeCode() { return kPXModel_Code; }

    msmatrix* GetNodeMatrices() const { return m_palette; }
    msmatrix* GetNodeMatrix(int32_t index) const { return m_palette + index; }
    int32_t GetPaletteCount() const { return m_paletteCount; }
    uint32_t GetFlags() const { return m_flags.load(std::memory_order_relaxed); }
    void SetFlags(uint32_t flags) { m_flags.store(flags, std::memory_order_relaxed); }
    uint32_t GetFlags2() const { return m_flags2; }
    uint32_t GetColour() const { return m_colour; }
    // Bit 0: the model may be cloned.
    uint32_t GetReferenceableWord() const { return m_referenceable; }
    tBounds* GetBounds() const { return m_bounds; }
    const pvector& GetCentre() const { return m_centre; }
    int32_t GetLODCount() const { return m_lodCount; }
    // Null outside 0 .. LOD count - 1.
    tLOD* GetLOD(int32_t index) const;
    int32_t GetCurrentLOD() const { return m_currentLOD; }
    int32_t GetVertexKind() const { return m_vertexKind; }
    int32_t GetVertexInputCount() const { return m_inputCount; }
    int32_t GetLoadedNodeCount() const { return m_loadedNodeCount; }
    const msmatrix* GetLoadedNodeMatrices() const { return m_loadedNodes; }
    bool SharesPalette() const { return m_sharesPalette != 0; }
    // The base model named in the file: the model itself, or one held with a
    // reference while this model keeps it.
    tPXModel* GetBaseModel() const { return m_baseModel; }
    tPXModel* GetShadowModel() const { return m_shadowModel; }
    tPXModel* GetSourceModel() const { return m_sourceModel; }
    int32_t GetMeshValue() const { return m_meshValue; }
    uint8_t GetDrawByte() const { return m_drawByte; }

    // The instances drawn: all the records laid out, or fewer once
    // SetLiveInstances has said so.
    int32_t GetInstanceCount() const { return m_instanceCount; }
    // The records laid out (and held in the instance data).
    int32_t GetInstanceRoom() const { return m_instanceRoom; }
    // Draws only the first `count` records (clamped to 0 .. the room): a
    // user that packs its live instances from the first record says how many
    // there are this frame. Nothing is allocated.
    void SetLiveInstances(int32_t count);
    int32_t GetInstanceStride() const { return m_instanceStride; }
    const int8_t* GetInstanceCodes() const { return m_instanceCodes; }
    uint8_t* GetInstanceData() const { return m_instanceData; }
    bool HasInstanceCode5() const { return m_instanceCode5 != 0; }
    bool InstanceDataChanged() const { return m_instanceChanged != 0; }
    void SetInstanceDataChanged(bool changed) { m_instanceChanged = changed ? 1 : 0; }
    // Byte offset of an instance element within an instance, or -1.
    int32_t GetInstanceElementOffset(int32_t code) const;

    // -1 = not drawn. Stored as the current level.
    int32_t SelectLOD(float distance);
    void SetForcedLOD(int32_t level, tMesh* singleMesh);
    void ClearForcedLOD();
    bool RenderWithMatrices(const msmatrix* matrices, int32_t level, tMesh* mesh);
    bool MakeShadowModel(tPXModel* platformModel);
    void CallMeshesByMaterialName(const char* materialName, int32_t argument);
    void SetMeshValue(float value);
    // The mesh order: the same whole value given to every mesh of every level.
    void SetSortOrder(int32_t order) { SetMeshValue(float(order)); }
    // False (and nothing changed) for a code list that is not 1 to 64 codes
    // of 0 to 6 ended by -128, or a buffer that cannot be made.
    bool SetInstanceLayout(int32_t count, const int8_t* codes);
    void SetVertexElement(int32_t vertex, int32_t kind, const float* value, int32_t provider);
    // The vertex-data chunk and stream position of an input, or null.
    tData* GetVertexInput(int32_t kind, int32_t provider, int32_t* position) const;

    // The keys of one mesh in its bin, by the bin's kind in the current set:
    // 1 the material's sort index (from the bin's first counter) and 0; 2 the
    // depth past the mesh's offset, both keys falling as it grows; 3 the
    // depth's second byte and -1 (asked at sort time); 4 1 and the mesh's
    // value; others 0 and 0.
    static void MakeSortKeys(int32_t bin, int16_t* sortIndex, float depth, float depthOffset, int32_t meshValue,
                             int32_t* key, int32_t* secondaryKey);

    // Building at run time (PXModelCreate.h). The image builder writes a
    // one-model asset-file image in memory and loads it into this model:
    // BeginCreate, the positions, then per mesh BeginMesh, per run
    // BeginPrimitive and per index AddIndex with its attribute writers, then
    // EndCreate. The level builder fills meshes one by one into levels made
    // up front. Each model keeps its own build state.
    enum : uint32_t { kRunTimeLevels = 0x10000 };
    struct tCreateVertex;
    class tBuildState;
    class tLODBuild;
    struct tBuildDeleter {
        void operator()(tBuildState* state) const;
        void operator()(tLODBuild* table) const;
    };
    bool BeginCreate(int32_t vertexCount, int32_t wedgeCount, int32_t meshCount, const int8_t* elementCodes,
                     uint8_t flagByte, int32_t lodCount, const char* shadowReferenceName);
    void AddVertex(const pvector& xyz);
    void BeginMesh(const char* materialName);
    void BeginPrimitive(int32_t type);
    void AddIndex(int32_t index);
    void AddNormal(const tCreateVertex& vertex);
    void AddTangent(const tCreateVertex& vertex);
    void AddTexCoord(const tCreateVertex& vertex);
    void AddColour(const tCreateVertex& vertex);
    void AddTangentXYZW(const pvector& xyz, float w);
    void AddBumpMatrix(const pvector& a, const pvector& b, const pvector& c);
    tBuildState* EndCreate(bool keepImage);
    void FreeBuildState();
    bool BeginLODCreate(int32_t meshesPerLOD, int32_t lodCount);
    void SetLODMeshCount(int32_t lod, int32_t count);
    tMesh* AddLODMesh(tPXMaterial* material, const int8_t* elements, int32_t vertexCount, int32_t indexCount,
                      bool dynamic, const tMesh::tFillGroup* groups, int32_t lod);
    tMesh* AddLODMeshByName(const char* materialName, const int8_t* elements, int32_t vertexCount,
                            int32_t indexCount, bool dynamic, const tMesh::tFillGroup* groups);

private:
    // The build state while it takes writes, else null.
    tBuildState* OpenBuild() const;
    void WriteAttribute(const uint32_t* words, int32_t count);
    std::unique_ptr<tBuildState, tBuildDeleter> m_build;
    std::unique_ptr<tLODBuild, tBuildDeleter> m_lodBuild;

protected:
    // Submits the level chosen for the depth of the model's centre.
    int32_t Submit(const pxcamera* camera, int32_t cullState);
    // The distance of the model's centre in front of the camera.
    float GetDepth(const pxcamera* camera) const;

    msmatrix* m_palette = nullptr;
    int32_t m_paletteCount = 0;
    // Atomic: a render item made on the loading thread marks a model that
    // casts shadows while the main thread may be readying it.
    std::atomic<uint32_t> m_flags{0};
    uint8_t m_flagByte = 0;

private:
    bool BuildLODTable();
    bool AllocatePalettes(int32_t count);
    void FillPalette();
    void FreePalettes();
    bool BuildVertexInputs();
    void FreeVertexInputs();
    void FreeInstances();
    void SetBaseModel(tPXModel* base);
    void SubmitMesh(tMesh* mesh, float depth);

    pvector m_centre;
    uint32_t m_copiedValue = 0;
    uint32_t m_referenceable = 1;
    tLOD** m_lods = nullptr;
    tData** m_inputChunks = nullptr;
    int32_t* m_inputPositions = nullptr;
    tBounds* m_bounds = nullptr;
    int32_t m_loadedNodeCount = 0;
    msmatrix* m_loadedNodes = nullptr;
    msmatrix* m_palette2 = nullptr;
    uint32_t m_sharesPalette = 0;
    int32_t m_vertexKind = 0;
    uint32_t m_flags2 = 0;
    uint32_t m_colour = 0x00FFFFFFu;
    int32_t m_lodCount = 0;
    int32_t m_inputCount = 0;
    int32_t m_forcedLOD = 0;
    int32_t m_currentLOD = -1;
    int32_t m_instanceCount = 0;
    int32_t m_instanceRoom = 0;
    int32_t m_instanceStride = 0;
    int8_t* m_instanceCodes = nullptr;
    uint8_t* m_instanceData = nullptr;
    uint8_t m_instanceCode5 = 0;
    uint8_t m_instanceChanged = 1;
    uint8_t m_forcing = 0;
    tMesh* m_singleMesh = nullptr;
    uint8_t m_drawByte = 255;
    int32_t m_meshValue = 0;
    tPXModel* m_sourceModel = nullptr;
    tPXModel* m_baseModel = nullptr;
    tPXModel* m_shadowModel = nullptr;
    // What this model frees: a clone shares some of its source's buffers.
    bool m_ownsLODs = false;
    bool m_ownsPalettes = false;
    bool m_ownsNodes = false;
    bool m_ownsCodes = false;
    bool m_ownsInstanceData = false;
    bool m_holdsBase = false;
    bool m_holdsShadow = false;
};

// The collision-load option: models loaded while it is set get flag 0x100.
void PXModel_SetCollisionLoad(bool on);
bool PXModel_GetCollisionLoad();
// The LOD switch distances are multiplied by a scale of 20 at start, set and
// read as a percentage: SetLODScale(3000) makes it 30, GetLODScale returns 3000.
void PXModel_SetLODScale(float percent);
float PXModel_GetLODScale();
// The model feature mask the game sets at start (1 until then).
uint32_t PXModel_GetFeatureMask();
void PXModel_SetFeatureMask(uint32_t mask);
// The load hook, or null.
void PXModel_SetLoadHook(tPXModelLoadHook* hook);
tPXModelLoadHook* PXModel_GetLoadHook();

// The distance along `direction` from `point` to the plane (normal, d) moved
// by `offset`: positive in front, kPXModel_NoPlane when the direction does
// not point against the normal.
float PXModel_RayPlaneDistance(const pvector& point, const pvector& direction, const pvector& normal, float d,
                               float offset);
