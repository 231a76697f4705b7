#pragma once
// Static lighting of vertices and leaves, and the projected shadow layer.

#include <vector>

#include "Arbor/SourceCode/TreeEngine.h"
#include "Arbor/Include/ArborMemory.h"

namespace arbor {

class CIndexedGeometry;

struct SArbLight {
    bool enabled = false;
    float v[16] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0};
};
// The runtime's eight lights (all disabled in this system; tests switch them).
SArbLight* Lights();

class CLightingEngine {
public:
    CLightingEngine();
    Vec3 VertexColor(const Vec3& p, const Vec3& n, int material) const;
    void LightLeaves(const Vec3& centre, ArbVector<LeafList>& lods) const;
    void ParseLighting(CTreeFileAccess& in);

    int branchMethod = 0;
    float branchMaterial[13];
    int leafMethod = 0;
    float leafMaterial[13];
    float leafAdjustment = 0.5f;
    int style = 0;
    int frondMethod = 0;
    float frondMaterial[13];
};

void ProjectShadowCoords(CIndexedGeometry& g, const Vec3& centre, float radius, const float* rect,
                         const SArbProjectedShadow& shadow);
void ParseShadowProjection(CTreeFileAccess& in, SArbProjectedShadow& shadow);

}  // namespace arbor
