#pragma once
// The platform model: every "MDL\0" asset the game creates is one. On top of
// the shared model it keeps the chunk types this platform reads (vertex
// data, meshes, wedge tables), the render flags, colour and alpha, the
// lights chosen for it, the morph state, its shadow model and the device
// resources that a lost device invalidates.
//
// The chunk classes live in their own headers: PCModelData.h (vertex data
// and wedge tables) and PCModelMesh.h (meshes and their device buffers).

#include <cstdint>

#include "MSD3DResource.h"
#include "PXModel.h"

class tPCModel : public tPXModel, public MSD3DResource {
public:
    class tData;     // 'DATA' "Vertex Data" (PCModelData.h)
    class tPCWedge;  // 'WDGE' "PCWedge" (PCModelData.h)
    class tMesh;     // 'MESH' "Mesh" (PCModelMesh.h)

    // The registered model type: the shared chunk types, then vertex data,
    // mesh and wedge, in that order.
    class tType : public tPXModel::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override;
    };

    // Render flags.
    enum : uint32_t {
        kRenderSkinned = 0x01,
        kRenderLit = 0x02,
        kRenderNoDepthTest = 0x04,
        kRenderNoDepthWrite = 0x08,
        kRenderShadow = 0x10,
        kRenderSkip = 0x40,
        kRenderNoFog = 0x80,
        kRenderNoColourWrite = 0x100,
    };

    // At most this many vertex-data chunks carry morph data in one model.
    static constexpr int32_t kMaxMorphData = 32;

    explicit tPCModel(const char* name);
    ~tPCModel() override;

    tPXAsset::tType* GetType() override { return Type(); }
    static tType* Type();

    // The device resource.
    bool OnDeviceReset(int32_t reason) override;
    bool OnDeviceLost(int32_t reason) override;

    // Morph-data registrations of the vertex-data chunks: false when the
    // chunk is registered already (add), absent (remove) or the table is
    // full.
    bool AddMorphData(tData* data);
    bool RemoveMorphData(tData* data);
    bool HasMorphData(const tData* data) const;
    int32_t GetMorphDataCount() const { return m_morphDataCount; }
    tData* GetMorphData(int32_t index) const
    {
        return index >= 0 && index < m_morphDataCount ? m_morphData[index] : nullptr;
    }

    uint32_t GetRenderFlags() const { return m_renderFlags; }
    void AddRenderFlags(uint32_t flags) { m_renderFlags |= flags; }
    void ClearRenderFlags(uint32_t flags) { m_renderFlags &= ~flags; }
    bool IsShadow() const { return (m_renderFlags & kRenderShadow) != 0; }

protected:
    uint32_t m_renderFlags = 0;

private:
    int32_t m_morphDataCount = 0;
    tData* m_morphData[kMaxMorphData] = {};
};

// Registers the platform model type with the asset pool (once).
void PCModel_RegisterType();
