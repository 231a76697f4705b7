#pragma once
// Model assets ("MDL\0"): the shared part of every 3D model. A model owns its
// levels of detail, the node-matrix palette that animation and entities write
// every frame, optional per-instance data and a link to a base model; the
// renderer reaches it through its world-process interface (cull test and
// submission). The platform model is the registered type.

#include <cstdint>

#include "PXAsset.h"
#include "PXWorldProcessAPI.h"
#include "pmatrix.h"

constexpr uint32_t kPXModel_Code = PXAsset_Code("MDL\0");

class tPXModel : public tPXAssetReferenceable, public tPXWorldProcessAPI {
public:
    // Flags word bits.
    enum : uint32_t {
        kHidden = 0x02,
        kBaseIsSelf = 0x04,
        kInstanceData = 0x40,
        kCollisionLoad = 0x100,
        kHasBase = 0x2000,
        kInstanceCode4 = 0x4000,
        kRunTime = 0x8000,
    };

    explicit tPXModel(const char* name) : tPXAssetReferenceable(name) {}
    ~tPXModel() override = default;

    void* GetWorldNode() override { return static_cast<tPXWorldProcessAPI*>(this); }

    // The world-process interface: the palette is the matrix array.
    int32_t GetMatrixCount() override { return m_paletteCount; }
    msmatrix* GetMatrices() override { return m_palette; }
    bool GetFlag() override { return m_flagByte != 0; }
    tPXAsset* GetAsset() override { return this; }

    static tPXModel* Find(const char* path);
    static uint32_t TypeCode() { return kPXModel_Code; }

    msmatrix* GetNodeMatrices() const { return m_palette; }
    msmatrix* GetNodeMatrix(int32_t index) const { return m_palette + index; }
    int32_t GetPaletteCount() const { return m_paletteCount; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

protected:
    msmatrix* m_palette = nullptr;
    int32_t m_paletteCount = 0;
    uint32_t m_flags = 0;
    uint8_t m_flagByte = 0;
};
