#pragma once
// Vertex data ('DATA') and wedge tables ('WDGE') of the platform model.
//
// A vertex data chunk holds point count records of its stride, converted at
// load into the run-time layout: colours in the device's BGRA order, bump
// matrices turned into tangents with their handedness. The vertex
// animations that follow the static records (morph channels or frames) are
// read by PCVertexAnimation.cpp, which also keeps the tables of every copy
// of an animated or dynamic vertex in the meshes' vertex memory.

#include <cstdint>

#include "PCModel.h"

class tPXChunkPayload;

class tPCModel::tData : public tPXModel::tData {
public:
    // One vertex animation: its keys over a group of vertices.
    struct tAnimation {
        int32_t keyCount;       // after baking
        uint32_t channels;      // bit c: a key for channel c
        int32_t vertexCount;    // after extraction
        int32_t keySize;        // padded vertex size x vertex count
        uint8_t* keys;          // key 0 first, padded vertex records, 64-byte aligned
        uint8_t animatedSlots[kPXModel_MaxChunkInputs];  // 1: non-zero in some key 1 up
        uint8_t* moving;        // per stored vertex, only while the load runs
        int32_t movingCount;
    };
    // Detail levels that keep copy tables.
    static constexpr int32_t kCopyLevels = 8;
    // Copies of one level: offsets are 16-bit.
    static constexpr int32_t kMaxCopies = 65535;
    // Limits of an animation section.
    static constexpr uint32_t kMaxKeys = 32;
    static constexpr uint32_t kMaxChannel = 32;
    static constexpr uint32_t kMaxRecordWords = 256;
    // The copies of each tracked vertex at one detail level.
    struct tCopyLevel {
        int32_t tracked = 0;          // entries of offsets, minus one
        uint16_t* offsets = nullptr;  // copies of vertex t: offsets[t] to offsets[t + 1] - 1
        int32_t copyCount = 0;
        uint8_t** addresses[kPXModel_MaxChunkInputs] = {};  // per slot, copyCount entries
    };
    // The run-time state of a dynamic or animated chunk.
    struct tRuntime {
        int32_t slotSize = 0;
        int32_t animatedTotal = 0;
        int32_t paddedSize = 0;
        int32_t channelCount = 0;
        int32_t trackedTotal = 0;
        tCopyLevel levels[kCopyLevels];
    };

    tData(uint32_t key, tPXAsset* owner) : tPXModel::tData(key, owner) {}
    ~tData() override;
    tPXAsset::tChunk::tType* GetType() override;
    // Version 1: header, records, conversion; dynamic chunks register with
    // their model.
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    uint32_t GetMemorySize() override;
    uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter) override;
    bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
    void FreeData() override;
    void PostLoad() {}

    // The element of a slot of vertex `index` plus `offset` bytes, or null
    // when the index is outside the chunk's vertices or the slot is unused.
    uint8_t* GetElement(int32_t slot, int32_t offset, int32_t index) const;
    bool HasAnimations() const { return animationCount > 0; }
    // A stored vertex number (as meshes give it) after the remap table.
    int64_t RuntimeIndex(uint32_t stored) const
    {
        return remap && stored < uint32_t(m_remapCount) ? remap[stored] : int64_t(stored);
    }
    int32_t GetAnimationCount() const { return animationCount; }
    const tAnimation* GetAnimation(int32_t index) const
    {
        return index >= 0 && index < animationCount ? &animations[index] : nullptr;
    }
    // Static vertices plus those of every animation.
    int32_t GetVertexTotal() const;
    bool IsLoaded() const { return m_loaded; }
    bool IsDynamic() const { return (flags & kDynamic) != 0; }
    // Dynamic, or animated with at least one animated vertex.
    bool HasMorphData() const;

    // Load steps. ReadAnimations reads the animation section (false when
    // it is short or beyond the limits above).
    void BuildStreams();
    bool ReadAnimations(tPXChunkPayload& in);
    void ConvertVertices();
    // One stored element in its run-time form at `to` (which may overlap
    // `from` from below); returns the run-time bytes.
    static int32_t ConvertElement(int32_t kind, const uint8_t* from, uint8_t* to);

    // Copy tables (PCVertexAnimation.cpp). AddMeshCopies adds n copies of
    // the vertices in `indices` (stored numbering) whose slot s elements
    // live at destinations[s][j]; RemoveCopies drops every address in
    // [start, end) from every level.
    bool AddMeshCopies(int32_t n, const uint16_t* indices, uint8_t* const* const destinations[],
                       const tPXModel::tLOD* lod);
    void RemoveCopies(const void* start, const void* end);
    // Blends into every copy at the LOD's level: morph channels by weight
    // (one float per channel, changed: set of channels), or two frames.
    void ApplyMorphWeights(const float* weights, uint32_t changed, const tPXModel::tLOD* lod);
    void ApplyVertexFrames(int32_t frameA, int32_t frameB, float t, const tPXModel::tLOD* lod);
    // Level-0 element access by tracked index; nothing without tables.
    void SetVertexElement(int32_t vertex, int32_t slot, const float* value) override;
    void* GetVertexElementAddress(int32_t vertex, int32_t slot) override;
    const tRuntime* GetRuntime() const { return runtime; }

    uint8_t* vertices = nullptr;  // pointCount x stride bytes, run-time records
    int32_t animationCount = 0;
    tAnimation* animations = nullptr;
    tRuntime* runtime = nullptr;  // null while neither dynamic nor animated
    int32_t* remap = nullptr;     // null: stored order kept
    uint8_t streamIndex[kPXModel_MaxChunkInputs] = {};
    uint16_t elementOffset[kPXModel_MaxChunkInputs] = {};

    // ---- What the platform model uses of its vertex data -----------------
    // Morph channels of the animations (0 without any).
    virtual int32_t GetMorphTargetCount() const { return runtime ? runtime->channelCount : 0; }
    // Whether the chunk carries morph data: dynamic or animated vertices, or
    // a morph block with targets.
    bool CarriesMorphData() const { return HasMorphData() || GetMorphTargetCount() > 0; }
    // The model's morph weights for a level (bit i of the masks: target i
    // changed, target i active), and the vertex frame pair with its
    // fraction.
    // `lod` is the level index in the owning model (copies share its rows).
    virtual void ApplyMorphWeights(int32_t lod, const float* weights, uint32_t changed, uint32_t active);
    virtual void ApplyVertexFrames(int32_t lod, int32_t frameA, int32_t frameB, float fraction);
    // ---------------------------------------------------------------------

private:
    const uint32_t* FindRow(const tPXModel::tLOD* lod) const;
    const tPXModel::tLOD* OwnerLOD(int32_t index) const;
    tCopyLevel* Level(const tPXModel::tLOD* lod) const;
    void FreeRuntime();
    uint32_t m_vertexBytes = 0;
    bool m_loaded = false;
    bool m_ownsRuntime = false;
    int32_t m_remapCount = 0;
};

class tPCModel::tPCWedge : public tPXAsset::tChunk {
public:
    tPCWedge(uint32_t key, tPXAsset* owner) : tChunk(key, owner) {}
    ~tPCWedge() override;
    tPXAsset::tChunk::tType* GetType() override;
    // Version 1: vertex count, entry count, entries. Refused when an entry
    // is not below the vertex count or a new vertex is not the next number,
    // or the count is beyond 16-bit indices.
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    uint32_t GetMemorySize() override;
    uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter) override;
    bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
    void FreeData() override;

    uint32_t vertexCount = 0;
    uint32_t entryCount = 0;
    uint32_t capacity = 0;  // bytes
    uint32_t* entries = nullptr;
};
