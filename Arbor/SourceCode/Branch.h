/*
 * Declares the recursive branch tree and the per-run state its growth code reads. A CBranch holds
 * its spine vertices, its flares and its child branches, and points back to its parent. Compute
 * takes one branch's placement and wind inputs and receives the geometry and leaf list by pointer
 * or reference, so one pair can be handed down a whole tree. Settings, table cursors and candidate
 * lists sit outside the branches in BranchStatics, reached through Statics(), and have to be
 * filled before growth depends on them.
 */
#pragma once
// Branch growth: spines shaped by profile curves, gravity, disturbance,
// twist and floor; ring meshes, fronds spines and leaf placement.

#include <memory>
#include <vector>

#include "Arbor/SourceCode/TreeEngine.h"
#include "Arbor/Include/ArborMemory.h"

namespace arbor {

class CFrondEngine;
class CLightingEngine;
class CIndexedGeometry;

struct SBranchVertex {
    Vec3 direction;
    Vec3 position;
    float radius = 0;
    Mat3 orientation;
    float distance = 0;
    float windWeight1 = 0, windWeight2 = 0;
    int childCount = 0;
    int sides = 0;
};

struct SBranchFlare {
    // The exponents default to 1, which leaves a ratio raised to them unchanged, and strength
    // starts at 0.
    float angle = 0, halfWidth = 0, radialExponent = 1, length = 0, lengthExponent = 1, strength = 0;
};

// Named ahead because the two types refer to each other: SBranchChild holds a pointer to CBranch,
// and CBranch holds a vector of SBranchChild.
class CBranch;
struct SBranchChild {
    int vertex = 0;
    float fraction = 0;
    TreePtr<CBranch> branch;
};

// Values the tree engine publishes for one computation.
struct BranchStatics {
    ArbVector<SArbBranchInfo*> levels;
    SArbBranchInfo* rootSupport = nullptr;
    SArbLeafInfo* leafInfo = nullptr;
    CLightingEngine* lighting = nullptr;
    CFrondEngine* frondEngine = nullptr;
    int windLevel = 1;
    bool windFalloff = false;
    uint32_t nextWindMatrix = 0;
    int geometryLevel = 0;
    bool leavesWanted = true;
    bool floorEnabled = false;
    int firstFloorLevel = 1;
    float floorHeight = 0, floorExponent = 1, floorScale = 1;
    // NextTable takes its cursor by reference, so these three positions can advance independently
    // of one another.
    int roughnessCursor = 0, densityCursor = 0, leafTwistCursor = 0;
    int childTries = 0;
    ArbVector<int> specialCandidates, ordinaryCandidates;
    LeafList staticLeaves;
    float NextTable(int& cursor);
};
// Returns a reference, so a cursor moved or a list filled through it stays changed for later
// callers.
BranchStatics& Statics();

class CBranch {
public:
    explicit CBranch(CBranch* parent);
    ~CBranch();
    // Copying is barred: children refer to their parent by raw pointer and would still point at
    // the source of the copy.
    CBranch(const CBranch&) = delete;
    CBranch& operator=(const CBranch&) = delete;

    int Compute(int seed, float size, int level, const Vec3& position, float percent, const Mat3& orientation,
                const Vec3& parentAxis, CIndexedGeometry* geometry, LeafList& leaves, float w1, float w2, int s1,
                int s2, float parentRadius, bool rootSupport);
    void ComputeArea();
    void CollectBranches(ArbVector<CBranch*>& list);
    void ComputeLodStrips(int lod, CIndexedGeometry* geometry);

    CBranch* parent;
    float percent = 0;
    ArbVector<SBranchChild> children;
    ArbVector<SBranchVertex> vertices;
    int vertexCount = -1;
    uint16_t sides = 0;
    // Starts at -1, which is not a valid vertex index, so an unbuilt branch can be told from one
    // that begins at vertex 0.
    int firstVertex = -1;
    float area = 0;
    float importance = 0;
    ArbVector<SBranchFlare> flares;

    static int LiveCount();

private:
    int ChooseGeometryKind(float percent) const;
    // Both weights are non-const references, so the caller's values can be changed in place.
    void ComputeWindWeights(float& w1, float& w2, int level, float t, float flex) const;
    void GravityBend(SBranchVertex& v, const SArbBranchInfo& info, float t, float gravityStrength) const;
    void ComputeFlares(const SArbBranchInfo& info);
    float FlareFactor(const SBranchFlare& f, float angle, float t) const;
    void ComputeCrossSection(SBranchVertex& v, float t, int sides, CIndexedGeometry* g, const SArbBranchInfo& info,
                             float w1, float w2, int s1, int s2, float phase, float maxRadius, float size,
                             float firstRadius, float length, bool flipped);
    void ComputeTexCoords(const SArbTexCoordControl& c, float s, float t, float phase, float firstRadius,
                          float relLength, bool flipped, float& u, float& v) const;
    void ComputeNormals(CIndexedGeometry* g, const stBezierSpline& along, float A);
    // Results come back through s and f; d is the input.
    void FindSegment(float d, int& s, float& f) const;
    float SnapToVertex(float p, float length, float snapAngle, int snapLimit);
    bool AncestorRejects(float p, int k, float a) const;
    static void BuildLeafCandidates();
    void PlaceLeaf(float size, int level, const Vec3& pos, float percent, const Mat3& M, const Vec3& parentAxis,
                   LeafList& leaves, float w1, float w2, int s1, int s2);
    void AddLeaf(const Vec3& pos, float percent, const Vec3& dir, const Vec3& up, LeafList& leaves, float w1,
                 float w2, int s1, int s2);
    bool LeafAllowed(float percent);
    static bool LeafHasRoom(const Vec3& pos, int texture, const LeafList& list);
};

void SortBranchesByImportance(ArbVector<CBranch*>& list);

}  // namespace arbor
