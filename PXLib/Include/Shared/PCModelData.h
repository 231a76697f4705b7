#pragma once
// Vertex data ('DATA') and wedge tables ('WDGE') of the platform model.
//
// A vertex data chunk holds point count records of its stride, converted at
// load into the run-time layout: colours in the device's BGRA order, bump
// matrices turned into tangents with their handedness. Vertex animation
// sections are not read yet: a chunk that carries one is refused.

#include <cstdint>

#include "PCModel.h"

class tPCModel::tData : public tPXModel::tData {
public:
    // Vertex animation records (read by the animation loader when it comes).
    struct tAnimation {
        int32_t keyCount;
        uint32_t channels;
        int32_t vertexCount;
        int32_t keySize;
        uint8_t* keys;  // key 0 first, padded vertex records
    };
    // The per-vertex write-back state of a dynamic or animated chunk.
    struct tRuntime;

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

    // Load steps.
    void BuildStreams();
    void ConvertVertices();

    uint8_t* vertices = nullptr;  // pointCount x stride bytes, run-time records
    int32_t animationCount = 0;
    tAnimation* animations = nullptr;
    tRuntime* runtime = nullptr;  // null while neither dynamic nor animated
    int32_t* remap = nullptr;     // null: stored order kept
    uint8_t streamIndex[kPXModel_MaxChunkInputs] = {};
    uint16_t elementOffset[kPXModel_MaxChunkInputs] = {};

    // ---- What the platform model uses of its vertex data -----------------
    // Morph targets of the data's morph block (0 without one).
    virtual int32_t GetMorphTargetCount() const { return 0; }
    // Whether the chunk carries morph data: dynamic or animated vertices, or
    // a morph block with targets.
    bool CarriesMorphData() const { return HasMorphData() || GetMorphTargetCount() > 0; }
    // The model's morph weights for a level (bit i of the masks: target i
    // changed, target i active), and the vertex frame pair with its
    // fraction.
    virtual void ApplyMorphWeights(int32_t lod, const float* weights, uint32_t changed, uint32_t active)
    {
        (void)lod, (void)weights, (void)changed, (void)active;
    }
    virtual void ApplyVertexFrames(int32_t lod, int32_t frameA, int32_t frameB, float fraction)
    {
        (void)lod, (void)frameA, (void)frameB, (void)fraction;
    }
    // ---------------------------------------------------------------------

private:
    uint32_t m_vertexBytes = 0;
    bool m_loaded = false;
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
