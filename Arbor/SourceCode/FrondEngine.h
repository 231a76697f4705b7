/*
 * Declares an engine that collects fronds as runs of spine points and ranks them into lists of
 * integers, one list per level of detail. Settings are public fields with defaults that a caller
 * may write directly, while the frond list, the level lists and the profile work arrays stay
 * private. Geometry and lighting reach it as pointers, so forward declarations are enough here.
 */
#pragma once
// Fronds: crossed blades or an extruded profile along a branch spine, ranked
// into levels of detail by size.

#include <memory>
#include <string>
#include <vector>

#include "Arbor/SourceCode/BezierSpline.h"
#include "Arbor/SourceCode/TreeFileAccess.h"
#include "Arbor/Include/ArborMemory.h"

namespace arbor {

class CIndexedGeometry;
class CLightingEngine;

constexpr const char* kDefaultFrondProfile =
    "BezierSpline 0.0 1.0 0.0 { 3 0 0.00138887 0.337009 0.941501 0.132767 0.493215 0.998903 1 0.00102074 "
    "0.23702 1 -6.24607e-008 0.307222 -0.951638 0.126974 }";
// This is the largest value an unsigned 16-bit index can hold.
constexpr int kMaxFrondVertices = 65535;

struct SFrondSpinePoint {
    Vec3 position;
    Mat3 orientation;
    float windWeight1 = 0, windWeight2 = 0;
    int selector1 = 0, selector2 = 0;
};

struct SFrondTexture {
    std::string file;
    float widthRatio = 0.5f, sizeScale = 1.0f, lowAngle = 0.0f, highAngle = 0.0f;
};

struct SFrond {
    int count = 0;
    ArbVector<SFrondSpinePoint> points;
    float length = 0, width = 0;
    // One byte limits the texture number to 0 through 255; a larger number would wrap around.
    uint8_t texture = 0;
    float angleOffset = 0, size = 0, weight = 0;
    int firstVertex = 0, profileVertices = 0;
};

class CFrondEngine {
public:
    CFrondEngine();
    void BeginFrond(int count);
    void AddSpinePoint(const SFrondSpinePoint& p);
    void EndFrond(float baseRadius);
    void Compute(CIndexedGeometry* geometry, CLightingEngine* lighting);
    void ApplyTextureCoords(CIndexedGeometry* geometry, int texture, const float* corners, bool flip);
    void ParseFrondInfo(CTreeFileAccess& in);
    void ParseSupplementalFrondInfo(CTreeFileAccess& in);
    // Both lists go together, so Levels() cannot outlive the fronds it was ranked from. Settings,
    // textures and the profile are kept.
    void ClearFronds() { fronds.clear(), levels.clear(); }
    size_t FrondCount() const { return fronds.size(); }
    // Returns a reference to the live lists, which ClearFronds empties, so copy them if they must
    // last longer.
    const ArbVector<ArbVector<int>>& Levels() const { return levels; }

    int type = 1, blades = 2;
    stBezierSpline profile;
    int profileSegments = 4;
    int frondLevel = 1;
    bool enabled = false;
    ArbVector<SFrondTexture> textures;
    int levelCount = 4;
    float firstFraction = 1.0f, lastFraction = 0.0f, randomness = 0.0f, keepShare = 0.05f;
    int fewestSpine = 2, fewestProfile = 1;
    int ancestorLevels = 0;
    float threshold = 0.0f;
    int kindA = 0, kindB = 0;
    int overrideSegments = 1;
    bool overrideOn = false;
    bool keepAll = false;

private:
    void Rank();
    void BuildBlades(SFrond& f);
    void BuildExtrusion(SFrond& f);
    void BladeStrips(const SFrond& f, int level);
    void ExtrusionStrips(const SFrond& f, int level);
    void EmitVertex(const Vec3& pos, float u, float v, int tex, const Vec3& n, const Vec3& t, const Vec3& b,
                    const SFrondSpinePoint& sp);
    float LodValue(int level) const;
    // Both pointers start null, and the class declares no destructor, so destroying the engine
    // does not delete what they point to.
    CIndexedGeometry* m_geometry = nullptr;
    CLightingEngine* m_lighting = nullptr;
    ArbVector<SFrond> fronds;
    ArbVector<ArbVector<int>> levels;
    ArbVector<Vec3> m_profilePoints, m_profileNormals, m_profileDirections;
};

}  // namespace arbor
