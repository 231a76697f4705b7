#pragma once
// The tree description (main body and the engine's supplemental sections)
// and the engine that grows it into branch geometry and leaf levels.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Arbor/SourceCode/ArbMath.h"
#include "Arbor/SourceCode/ArbRandom.h"
#include "Arbor/SourceCode/BezierSpline.h"
#include "Arbor/SourceCode/TreeFileAccess.h"
#include "Arbor/Include/ArborMemory.h"

namespace arbor {

class CBranch;
class CIndexedGeometry;

// Limits on values from files that size loops and allocations.
constexpr int kMaxSides = 256;
constexpr int kMaxSegments = 256;
constexpr int kMaxLodCount = 256;
constexpr int kMaxFlares = 256;
// What one tree may grow; a file asking for more is refused at Compute
// (the demo trees stay far below: about 1,600 leaves and 3,100 vertices).
constexpr int kMaxChildrenPerBranch = 4096;
constexpr int kMaxTreeChildren = 100000;  // branches, fronds and leaf tries
constexpr size_t kMaxTreeLeaves = 20000;
constexpr int kMaxTreeVertices = 500000;

struct SArbTexCoordControl {
    float uTiling = 1.0f, vTiling = 1.0f;
    bool uAbsolute = true, vAbsolute = false;
    bool vRandomOffset = false;
    float twist = 0.0f;
    float uOffset = 0.0f, vOffset = 0.0f;
    bool uWindow = false, vClamp = false;
    float uMin = 0.0f, uMax = 1.0f, vMin = 0.0f, vMax = 1.0f;
    bool sameAsLayer0 = true;
};

enum CurveIndex {
    kDisturbance, kGravityStrength, kFlexibility, kFlexibilityAlong, kLength, kRadius, kRadiusAlong, kStartAngle,
    kGravityAlong, kSideTaper, kNormalSmoothingAlong, kRoughnessAlong, kDensity, kNormalSmoothingParent, kTwist,
    kCurveCount
};

struct SArbBranchInfo {
    int sides = 6;
    int segments = 3;
    float firstPosition = 0.3f, lastPosition = 1.0f, frequency = 0.3f;
    SArbTexCoordControl layers[7];
    float segmentExponent = 1.0f;
    int flareCount = 0;
    float flareAngleSpacing = 1.0f, flareWidth = 30.0f, flareWidthVariance = 10.0f, flareRadialExponent = 1.0f;
    float flareStrength = 0.5f, flareStrengthVariance = 0.25f, flareLength = 0.3f, flareLengthVariance = 0.1f;
    float flareLengthExponent = 1.0f;
    float lightSeam1 = 1.0f, lightSeam2 = 1.0f;
    float roughness = 0.0f, roughnessFreqAlong = 30.0f, roughnessFreqAround = 5.0f, randomRoughness = 0.0f;
    float segmentReduction = 1.0f, sideReduction = 1.0f;
    float ancestorThreshold = 0.0f;
    int ancestorLevels = 0;
    bool snapEnabled = false;
    float snapProbability = 1.0f, snapAngle = 0.0f;
    int snapLimit = 1;
    float twistScale = 0.0f;
    bool fixedTwistSign = false;
    stBezierSpline curves[kCurveCount];
    // Root support only.
    int level = 1;
    float lowest = 0.0f, highest = 0.15f, rootFrequency = 0.2f;
};

struct SArbTreeInfo {
    std::string branchTexture;
    float farLod = 1100.0f, nearLod = 100.0f;
    int seed = 1200;
    float size = 50.0f, sizeVariance = 0.0f;
    int flareSeed = 444;
};

struct SArbLeafTexture {
    bool special = false;
    Vec3 color{0.8f, 0.8f, 0.8f};
    float colorVariance = 0.2f;
    std::string file;
    Vec3 origin{0.5f, 1.0f, 0.0f};
    Vec3 relativeSize{0.12f, 0.12f, 0.0f};
    Vec3 dimensions{10.0f, 10.0f, 0.0f};
    bool meshLeaf = false;
    int meshIndex = 0;
    float verticalBias = 0.0f;
    float rotationRange = 0.0f;
};

struct SArbLeafInfo {
    bool dimming = true;
    float dimmingShare = 1.0f;
    int spacingMode = 2;
    ArbVector<SArbLeafTexture> textures;
    float spacingFactor = 0.5f;
    float supplementalValue = 0.0f;
    int supplementalCount = 0;
    float specialThreshold = 0.75f;
    float specialProbability = 0.8f;
    int specialLevels = 1;
    int rockingGroups = 3;
    int leafLodCount = 4;
    bool cupping = false;
    float cupAngle = 30.0f;
    int ancestorLevels = 1;
    // Per-leaf tables.
    ArbVector<float> timeOffsets;
    ArbVector<float> leafTexCoords;
    ArbVector<ArbVector<float>> leafVertexes;
    int tableTextureCount = 0;
    void InitTables(int n);
};

struct SArbWindInfo {
    Vec3 factors{0.5f, 0.5f, 0.0f};
    Vec3 derivedRange{-22.5f, 22.5f, 1.0f};
    float strength = 0.25f;
};

struct SArbLeafMeshVertex {
    Vec3 v[4];
    float uv[2] = {0, 0};
};
struct SArbLeafMesh {
    std::string name;
    ArbVector<SArbLeafMeshVertex> vertices;
    ArbVector<int32_t> indices;
};

struct SArbProjectedShadow {
    Vec3 axis1, axis2, axis3;
    std::string file;
};

class CBillboardLeaf {
public:
    CBillboardLeaf();
    CBillboardLeaf(const Vec3& pos, uint8_t brightness, uint8_t group, float w1, float w2, int s1, int s2);
    uint32_t PackedColor(int c) const { return colors[c]; }
    Vec3 Color(int c) const;
    void SetColor(Vec3 v, int c, bool applyBrightness);
    void LightByDirection(const Vec3& p, const Vec3& q, float floor);

    uint8_t rockingGroup = 0;
    uint8_t brightness = 0;
    uint32_t colors[4];
    Vec3 normals[4];
    Vec3 sides[4];
    Vec3 tops[4];
    Vec3 position;
    uint8_t textureEntry = 0;
    float windWeight1 = 0, windWeight2 = 0;
    int windSelector1 = 0, windSelector2 = 0;
};

using LeafList = ArbVector<CBillboardLeaf>;

// Pairs nearby leaves of one level and merges the kept pairs.
void BuildLeafLods(const LeafList& generated, ArbVector<LeafList>& lods, const SArbLeafInfo& info,
                   float reduction, float sizeStep);
// Pairing step of the reduction: each leaf in turn with its nearest later
// leaf before the first one already taken, closer than the limit (the
// earlier on equal distances); the partner is taken. PairLeaves finds the
// same pairs as the plain scan through a grid of cells.
ArbVector<std::pair<size_t, size_t>> PairLeaves(const LeafList& source, float limit);
ArbVector<std::pair<size_t, size_t>> PairLeavesByScan(const LeafList& source, float limit);
void ReduceLeaves(const LeafList& source, LeafList& out, float limit, float reduction, const SArbLeafInfo& info,
                  float sizeScale);

class CTreeEngine {
public:
    explicit CTreeEngine(CIndexedGeometry* branchGeometry);
    ~CTreeEngine();
    CTreeEngine(const CTreeEngine&) = delete;
    CTreeEngine& operator=(const CTreeEngine&) = delete;

    bool Parse(CTreeFileAccess& in);
    void SetSeed(int s);
    void Compute(float sizeStep);
    void FreeTransientData();
    bool HasTransientData() const { return m_transient; }
    const SArbLeafMesh* LeafMesh(int i) const;

    // Section readers (the opening token is already consumed).
    void ParseLodBlock(CTreeFileAccess& in);
    void ParseTextureControls(CTreeFileAccess& in);
    void ParseFlares(CTreeFileAccess& in);
    void ParseLightSeams(CTreeFileAccess& in);
    void ParseSupplementalLeafPlacement(CTreeFileAccess& in);
    void ParseSupplementalBranch(CTreeFileAccess& in);
    void ParseFloor(CTreeFileAccess& in);
    void ParseLeafNormalSmoothing(CTreeFileAccess& in);
    void ParseCluster(CTreeFileAccess& in);
    void ParseRootSupport(CTreeFileAccess& in);
    void ParseTexCoordControls(CTreeFileAccess& in);
    void ParseMeshes(CTreeFileAccess& in);
    void ParseMeshAssignment(CTreeFileAccess& in);
    void ParseSupplementalGlobal(CTreeFileAccess& in);
    void ApplyDefaultCurves();
    void CopyLayers();
    // Leaf entries and rocking groups of file leaves must index real tables.
    void CheckClusterLeaves() const;

    // Stage timings of the last Compute, in seconds (benchmarks read them).
    struct Timings {
        double branches = 0, branchLod = 0, leafLod = 0;
    } timings;

    Vec3 position;
    float lodLevel = 1.0f;
    CArbRandom random;
    bool m_transient = true;
    SArbTreeInfo treeInfo;
    CBranch* m_pBranch = nullptr;
    CIndexedGeometry* branchGeometry;
    ArbVector<TreePtr<SArbBranchInfo>> m_vBranchInfo;
    int branchLodCount = 6;
    LeafList generatedLeaves;
    SArbLeafInfo leafInfo;
    ArbVector<LeafList> m_pLeafLods;
    bool clustersFromFile = false;
    float lowestFraction = 0.5f, level0Fraction = 1.0f, leafReduction = 0.3f, branchLodRandomness = 0.0f,
          keepThreshold = 0.05f;
    int windLevel = 1;
    SArbWindInfo windInfo;
    bool windFalloff = false;
    bool floorEnabled = false;
    float floorHeight = 0.0f;
    int firstFloorLevel = 1;
    float floorExponent = 1.0f, floorScale = 1.0f;
    int geometryLevel = 0;
    TreePtr<SArbBranchInfo> m_pRootSupport;
    ArbVector<SArbLeafMesh> leafMeshes;
    float treeRotation = 0.0f;
    float drawnSize = 0.0f;

private:
    void ParseTreeBlock(CTreeFileAccess& in);
    void ParseBranchLevels(CTreeFileAccess& in);
    void ParseLeafBlock(CTreeFileAccess& in);
    void ParseWindBlock(CTreeFileAccess& in);
    void ParseLeafClusters(CTreeFileAccess& in);
    void SelectBranchLods();
};

// Branch level items shared by the main body and the root support section.
void ParseBranchLevelItems(CTreeFileAccess& in, SArbBranchInfo& info);
std::string StripDirectory(const std::string& name);

// The runtime-wide 1000-value table.
float* RandomTable();

}  // namespace arbor
