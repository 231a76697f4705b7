#pragma once
// The platform mesh ('MESH') and its device buffers.

#include <cstdint>

#include "PCModel.h"

class tPCModel::tMesh : public tPXModel::tMesh {
public:
    tMesh(uint32_t key, tPXAsset* owner) : tPXModel::tMesh(key, owner) { bin = 2; }
    tPXAsset::tChunk::tType* GetType() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;

    // ---- What the platform model and its drawing use of a mesh ----------
    // Prepared before the first draw (pass shaders and, unless the model is
    // a shadow model, the device buffers); restored and invalidated around
    // a device loss; the device form flagged for a new upload.
    void Prepare(tPCModel* model);
    void Restore(tPCModel* model);
    void Invalidate();
    void MarkDirty();
    // The vertex data of a stream slot (0 to 15), or null.
    tData* GetStreamData(int32_t slot) const;
    // Binds the vertex streams and draws every pass of the current pass
    // list with the model's world matrices.
    void BindStreams();
    void DrawPasses(tPCModel* model);
    // Draws the mesh for the current render pass (PCModelRender.cpp).
    void Render(tPCModel* model);
    void SetBin(int32_t newBin) { bin = newBin; }

    static constexpr int32_t kStreamSlots = 16;
    uint8_t shadowOnly = 0;
    uint16_t lightDistanceKey = 0;
    int32_t lightIndex = 0;
    int32_t depthBias = 0;  // the projection moves by depthBias x 0.004
    // ---------------------------------------------------------------------
};
