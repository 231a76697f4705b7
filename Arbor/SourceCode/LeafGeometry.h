#pragma once
// Leaf output per leaf LOD: centres, colours, card and texture indices, wind
// data, and the rotated card corners; plus the camera-facing tables.

#include <vector>

#include "Arbor/Include/ArborRT.h"
#include "Arbor/SourceCode/TreeEngine.h"
#include "Arbor/Include/ArborMemory.h"

namespace arbor {

class CWindEngine;

class CLeafGeometry {
public:
    struct SLodGeometry : CArborRT::SGeometry::SLeaf {
        bool computed = false;
        ArbVector<float> block;
        ArbVector<uint8_t> mapIdx, cardIdx, wm1, wm2;
        ArbVector<uint32_t> cols;
        ArbVector<CArborRT::SLeafCard> cardStore;
        ArbVector<CArborRT::SClusterMesh> clusters;
        ArbVector<ArbVector<float>> clusterBlocks;
        // The leaf meshes go with the tree description: the cards keep copies.
        ArbVector<ArbVector<int32_t>> clusterIndices;
        const float* restCenters = nullptr;
        float* centersMutable = nullptr;
    };

    explicit CLeafGeometry(CWindEngine* wind) : m_wind(wind) {}
    ~CLeafGeometry();
    CLeafGeometry(const CLeafGeometry&) = delete;
    CLeafGeometry& operator=(const CLeafGeometry&) = delete;
    void Init(int lodCount, ArbVector<LeafList>& lods, SArbLeafInfo& info, float step);
    void SetTextureCoords(int t, const float* pairs);
    void ComputeLod(CArborRT::SGeometry::SLeaf& out, int a, float azimuth, float pitch, float step);
    void ApplyLeafWind(int a);
    void Transform(const float* m);
    void ComputeExtents(stBox& box) const;
    void Invalidate();
    int GetTriangleCount(int lod) const;
    // LOD 0's card corners for a vertex program (leaf textures x rocking
    // groups x 32 floats); the count is left alone when there is no table.
    const float* GetBillboardTable(int& count);
    void DeleteGeometry();
    int LodCount() const { return int(m_lods.size()); }
    static void SetupCameraFacingTables(float azimuth);
    static void FillSimpleBillboard(CArborRT::SGeometry::SBillboardSet& b, float width, float height);
    static void Stale() { s_billboardStale = true; }

    bool staticLighting = false;
    bool windData = false;
    CTreeEngine* engine = nullptr;

private:
    float SizeFactor(int a) const { return a > 0 ? 1.0f + float(a) * m_step : 1.0f; }
    CWindEngine* m_wind;
    int m_groups = 3;
    SArbLeafInfo* m_info = nullptr;
    int m_textures = 0;
    float m_step = 0.5f;
    float* m_pVertexProgramTable = nullptr;
    ArbVector<Vec3> m_dims, m_origins;
    ArbVector<SLodGeometry> m_lods;
    static bool s_billboardStale;
};

}  // namespace arbor
