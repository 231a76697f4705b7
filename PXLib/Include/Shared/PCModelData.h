#pragma once
// Vertex data ('DATA') and wedge tables ('WDGE') of the platform model.

#include <cstdint>

#include "PCModel.h"

class tPCModel::tData : public tPXModel::tData {
public:
    tData(uint32_t key, tPXAsset* owner) : tPXModel::tData(key, owner) {}
    tPXAsset::tChunk::tType* GetType() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;

    // ---- What the platform model uses of its vertex data -----------------
    // Morph targets of the data's morph block (0 without one).
    virtual int32_t GetMorphTargetCount() const { return 0; }
    // Whether the chunk carries morph data: vertex frames (flag 0x01) or a
    // morph block with targets.
    bool CarriesMorphData() const { return (flags & kBuildInputs) != 0 || GetMorphTargetCount() > 0; }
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
};

class tPCModel::tPCWedge : public tPXAsset::tChunk {
public:
    tPCWedge(uint32_t key, tPXAsset* owner) : tChunk(key, owner) {}
    tPXAsset::tChunk::tType* GetType() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
};
