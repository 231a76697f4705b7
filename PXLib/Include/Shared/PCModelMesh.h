#pragma once
// The platform mesh ('MESH') and its device buffers.

#include <cstdint>

#include "PCModel.h"

class tMShaderObject;
class tPCMaterial_Variable;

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
    // Binds the vertex streams; draws every effect pass of one technique of
    // a material with the model's identity flag and world matrices.
    void BindStreams();
    void DrawPasses(tPCModel* model, tPXMaterial* material, int32_t technique);
    // Draws the mesh for the current render pass (PCModelRender.cpp).
    void Render(tPCModel* model);
    void SetBin(int32_t newBin) { bin = newBin; }

    // Pass kinds and their render passes (PCModelRender.cpp): kind 0 the
    // mesh's own material, 1 depth, 2 and 3 shadow maps, 5 picking, 6 and 7
    // the render layer's; each kind's material holds one reference, and a
    // kind's passes are one per technique of that material.
    class tRenderPass;
    static constexpr int32_t kPassKinds = 8;
    void SetupPassKinds(tPCModel* model);
    void BuildRenderPasses();
    void ReleaseRenderPasses();
    // Releases the kind materials too (the mesh's FreeData).
    void ReleasePassKinds();
    tPXMaterial* GetKindMaterial(int32_t kind) const;
    tRenderPass* GetRenderPasses(int32_t kind) const;

    static constexpr int32_t kStreamSlots = 16;
    tPXMaterial* kindMaterials[kPassKinds] = {};
    tRenderPass* passes[kPassKinds] = {};
    uint8_t shadowOnly = 0;
    uint16_t lightDistanceKey = 0;
    int32_t lightIndex = 0;
    int32_t depthBias = 0;  // the projection moves by depthBias x 0.004
    // ---------------------------------------------------------------------
};

// One technique of a kind's material drawn for a mesh: the shaders made for
// it (the material's) and the effect's shadow-map texture parameters.
class tPCModel::tMesh::tRenderPass {
public:
    int32_t technique = 0;
    int32_t shaderCount = 0;
    tMShaderObject* const* shaders = nullptr;
    tPCMaterial_Variable* shadow = nullptr;   // "tShadow"
    tPCMaterial_Variable* shadow2 = nullptr;  // "tShadow2"
    bool generated = false;
    tRenderPass* next = nullptr;

    // Prepares each shader of the pass (first use on the main thread).
    void PrepareShaders();
};
