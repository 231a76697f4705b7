#pragma once
// One tree model of the forest: a tree object extended with what the
// renderer needs. It loads an .atr file through the engine's file systems,
// computes the tree, keeps its materials, branch textures and bounds, places
// its geometry in the forest's shared buffers and records where each level
// of detail lies in them, and prepares its 360-degree billboard data.

#include <cstdint>
#include <string>

#include "Arbor/CommonSource/ArbGeometryBuffer.h"
#include "Arbor/CommonSource/ArbTexture.h"
#include "Arbor/Include/ArborRT.h"

// What the set-up needs of the forest's wind driver: its wind matrix count
// (N) and leaf-angle count (M), both at least 1.
struct SArbWindCounts {
    int numWindMatrices = 1;
    int numLeafAngles = 1;
};

// Wind matrix index byte b and weight w packed as floor(b * 10 / N) + w; the
// fraction stays below 1 so the effect can split the two again.
float ArbPackWind(uint8_t index, float weight, int numWindMatrices);
// The fast square root shared with the cull engine: bits >> 1 + 0x1FC00000.
float ArbFastSqrt(float x);

class CArborWrapper : public CArborRT {
public:
    CArborWrapper();
    ~CArborWrapper() override;

    // Empty on success, else the error text.
    std::string LoadTree(const char* fileName, int windMatrixCount, int seed, float size, float sizeVariance);
    void LoadBranchTextures(const std::string& folder);

    void SetupBranchGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind);
    void SetupFrondGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind);
    void SetupLeafGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind);
    void SetupLeafMeshGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind);
    void InitGraphics(int firstImage);
    void FillBillboardVertices(const float* position, float angle, float fade, float scale, float pick1, float pick2);

    struct SDrawData {
        int m_nBranchVertexStart = -1;
        int* m_pBranchIndexDataStart = nullptr;
        int* m_pBranchStripLengths = nullptr;
        int m_nFrondVertexStart = -1;
        int* m_pFrondIndexDataStart = nullptr;
        int* m_pFrondStripLengths = nullptr;
        int m_nLeafLodCount = 0;
        int* m_pLeafCardVertexDataStart = nullptr;
        int* m_pLeafCardVertexDataLengths = nullptr;
        int* m_pLeafMeshIndexDataStart = nullptr;
        int* m_pLeafMeshTriListLengths = nullptr;
        float* m_pTexCoords360 = nullptr;
        int m_nNum360Images = 0;
    };

    float GetCullingRadius() const { return m_fCullingRadius; }
    const std::string& GetFileName() const { return m_fileName; }
    const CArbTexture& GetBranchTexture(int slot) const { return m_aBranchTextures[slot]; }
    const float* GetBranchMaterial() const { return m_afBranchMaterial; }
    const float* GetFrondMaterial() const { return m_afFrondMaterial; }
    const float* GetLeafMaterial() const { return m_afLeafMaterial; }
    const float* GetStandardShaderParams() const { return m_afShaderParams; }
    float GetLeafRockScalar() const { return m_fLeafRockScalar; }
    float GetLeafRustleScalar() const { return m_fLeafRustleScalar; }
    int GetForestIndex() const { return m_nForestIndex; }
    void SetForestIndex(int index) { m_nForestIndex = index; }
    bool HasBranches() const { return m_bHasBranches; }
    bool HasFronds() const { return m_bHasFronds; }
    bool HasLeafCards() const { return m_bHasLeafCards; }
    bool HasLeafMeshes() const { return m_bHasLeafMeshes; }
    bool HasBranchShadowLayer() const { return m_bBranchLayer7; }
    bool HasFrondShadowLayer() const { return m_bFrondLayer7; }
    const float* GetBillboardVertices() const { return m_afBillboardVertices; }
    const SDrawData& GetDrawData() const { return m_sDrawData; }

private:
    void SetupStrips(CArbImmediateModeBuffer& buffer, const SStripSet& strips, bool branches, const SArbWindCounts& wind);
    bool FitsShortIndices(CArbImmediateModeBuffer& buffer, int vertices, const char* part) const;

    std::string m_fileName;
    CArbTexture m_aBranchTextures[8];
    float m_afBranchMaterial[17];
    float m_afFrondMaterial[17];
    float m_afLeafMaterial[17];
    float m_afShaderParams[8] = {1, 1, 1, 1, 0.5f, 1, 1, 0.5f};
    SDrawData m_sDrawData;
    float m_fCullingRadius = 0.0f;
    float m_afBillboardVertices[6 * 16] = {};
    bool m_bHasBranches = false, m_bHasFronds = false, m_bHasLeafCards = false, m_bHasLeafMeshes = false;
    bool m_bBranchLayer7 = true, m_bFrondLayer7 = true;
    float m_fLeafRockScalar = 1.0f, m_fLeafRustleScalar = 1.0f;
    int m_nForestIndex = -1;
};
