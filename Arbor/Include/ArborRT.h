/*
 * Exposes a tree model as one class together with plain structs that its read calls fill in. A
 * caller loads a memory block, computes, then passes an SGeometry, SLodInfo or SMapBank by
 * reference and receives counts and pointers in it. The engines stay behind pointers to
 * forward-declared types, so code that includes this header needs none of their definitions.
 * Camera, time, wind matrix count, billboard drop and texture flip are set through static
 * functions, so they take no tree and apply to the whole process.
 */
#pragma once
// The tree object: load a tree file from memory, compute its geometry once,
// then read branch, frond and leaf geometry, levels of detail, billboards and
// collision objects. Failures never escape: they set the process-wide
// last-error text and the operation returns false, null or 0.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Arbor/Include/ArborMemory.h"

namespace arbor {
class CTreeEngine;
class CIndexedGeometry;
class CLeafGeometry;
class CLightingEngine;
class CWindEngine;
class CFrondEngine;
// Stays incomplete here although a TreePtr member holds one. TreeDelete runs the destructor of
// what it frees, so the constructor and destructor of CArborRT have to be defined where the full
// type is visible.
struct SArbProjectedShadow;
}  // namespace arbor

// One record serves all three shapes, and type tells which one the other fields describe.
// GetCollisionObject hands out the same four values through separate pointers.
struct SCollisionObject {
    int32_t type = 0;  // 0 sphere, 1 capsule, 2 box
    float position[3] = {0, 0, 0};
    float dimensions[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
};

// The float arrays are ArbVectors and so come from the engine heap, while compositeMap is a
// std::string with the standard allocator. Each count is stored apart from the size of its vector,
// so the two must be changed together.
struct SEmbeddedTexCoords {
    int32_t leafMapCount = 0;
    arbor::ArbVector<float> leafTexCoords;
    int32_t billboardCount = 0;
    arbor::ArbVector<float> billboardTexCoords;
    int32_t frondMapCount = 0;
    arbor::ArbVector<float> frondTexCoords;
    std::string compositeMap;
    // Four (u, v) pairs, (1,1), (0,1), (0,0) and (1,0), which go once round the whole texture.
    float shadowTexCoords[8] = {1, 1, 0, 1, 0, 0, 1, 0};
};

class CArborRT {
public:
    // A view of strip geometry that frees nothing when it is destroyed. For level l and strip s,
    // an index is strips[l][s][i], with l below lodCount, s below stripCounts[l] and i below
    // stripLengths[l][s].
    struct SStripSet {
        int32_t lodCount = 0;
        const int* stripCounts = nullptr;
        int* const* stripLengths = nullptr;
        // The const covers the pointer tables but not the integers at their end, so a write
        // through this view compiles and changes the array it points at.
        int32_t* const* const* strips = nullptr;
        int32_t vertexCount = 0;
        const uint32_t* colors = nullptr;
        const float* normals = nullptr;
        const float* binormals = nullptr;
        const float* tangents = nullptr;
        const float* positions = nullptr;
        const float* windWeights1 = nullptr;
        const float* windWeights2 = nullptr;
        const uint8_t* windMatrices1 = nullptr;
        const uint8_t* windMatrices2 = nullptr;
        const float* lodValues = nullptr;
        float stripValue = 0;
        // One pointer per texture layer, numbered 0 to 7. Each starts null, so test a layer before
        // reading it.
        const float* texCoords[8] = {};
    };
    struct SClusterMesh {
        int32_t vertexCount = 0;
        float* coords = nullptr;
        float* texCoords = nullptr;
        float* normals = nullptr;
        float* seconds = nullptr;
        float* thirds = nullptr;
        int32_t indexCount = 0;
        const int32_t* indices = nullptr;
    };
    // The sizes, origins and angles start at -1 and the pointers at null, which makes a card that
    // nobody filled in recognisable by its negative width and height.
    struct SLeafCard {
        float width = -1, height = -1, originX = -1, originY = -1, angle1 = -1, angle2 = -1;
        const float* texCoords = nullptr;
        const float* corners = nullptr;
        const SClusterMesh* mesh = nullptr;
    };
    struct SGeometry {
        struct SLeaf {
            // The virtual destructor gives each element a hidden type pointer, so clear an SLeaf
            // by assigning a fresh one and not with memset. It also makes TreeNewArray construct
            // the elements one by one instead of leaving them raw.
            virtual ~SLeaf() = default;
            int32_t lodLevel = -1;
            int32_t leafCount = 0;
            float rockScale = 1.0f, rustleScale = 1.0f;
            const uint8_t* mapIndices = nullptr;
            const uint8_t* cardIndices = nullptr;
            const float* centers = nullptr;
            const uint32_t* colors = nullptr;
            const float* brightness = nullptr;
            const float* normals = nullptr;
            const float* thirds = nullptr;
            const float* seconds = nullptr;
            const float* windWeights1 = nullptr;
            const float* windWeights2 = nullptr;
            const uint8_t* windMatrices[2] = {nullptr, nullptr};
            const SLeafCard* cards = nullptr;
        };
        // Two texture coordinate sets, each with its own alpha, share one set of corners, so two
        // images can be drawn over the same card.
        struct SBillboardSet {
            float width = 0, height = 0;
            int32_t imageCount = -1;
            const float* imageTexCoords = nullptr;
            const float* corners = nullptr;
            const float* texCoordsA = nullptr;
            const float* texCoordsB = nullptr;
            const float* normals = nullptr;
            const float* ups = nullptr;
            const float* sides = nullptr;
            float alphaA = 255.0f, alphaB = 255.0f;
            float fadeStart = 0;
        };
        struct SOverheadBillboard {
            const float* corners = nullptr;
            const float* texCoords = nullptr;
            // The three frames below are the same at all four corners because the card lies flat:
            // tangent x (1,0,0) cross binormal y (0,1,0) gives normal z (0,0,1).
            float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
            float binormals[12] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
            float tangents[12] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
            float alpha = 255.0f;
        };
        SStripSet branches;
        SStripSet fronds;
        int32_t leafLodCount = 0;
        SLeaf* leaves = nullptr;
        SBillboardSet billboard;
        SOverheadBillboard overhead;
    };
    // Leaves have two level and alpha pairs where branches and fronds have one, so two leaf levels
    // can be reported at once. A level of -1 is the unset state and must not be used as an array
    // index.
    struct SLodInfo {
        int32_t branchLevel = -1;
        float branchAlpha = -1;
        int32_t frondLevel = -1;
        float frondAlpha = -1;
        int32_t leafLevel1 = -1, leafLevel2 = -1;
        float leafAlpha1 = -1, leafAlpha2 = -1;
        float billboardFade = 0;
    };
    // Unlike the geometry views it has a destructor and a Release, so keep it in one place and
    // pass it by reference, as GetMapBank does. leafMaps and frondMaps need one index more than
    // the other tables: first the map, below its count, then the layer.
    struct SMapBank {
        ~SMapBank();
        void Release();
        const char** branchMaps = nullptr;
        uint32_t leafCount = 0;
        const char*** leafMaps = nullptr;
        uint32_t frondCount = 0;
        const char*** frondMaps = nullptr;
        const char** compositeMaps = nullptr;
        const char** billboardMaps = nullptr;
        const char* selfShadowMap = nullptr;
    };
    // Separate bits for the parts argument of GetGeometry, to be joined with |. For example,
    // kBranches | kLeaves is 5, and 15 asks for all four.
    enum { kBranches = 1, kFronds = 2, kLeaves = 4, kBillboard = 8 };

    CArborRT();
    // Virtual because CArborWrapper derives from this class. TreeDelete also relies on a
    // polymorphic type to find the start of the heap block from a base pointer.
    virtual ~CArborRT();
    // A memberwise copy would leave two trees pointing at the same engines and geometry.
    CArborRT(const CArborRT&) = delete;
    CArborRT& operator=(const CArborRT&) = delete;

    // The text is shared by all trees, so read it straight after the call that failed, before
    // another failure replaces it.
    static const char* GetCurrentError();
    static void ClearError();

    // CArborWrapper declares a LoadTree with other parameters, which hides this one. Calls on a
    // wrapper have to be written CArborRT::LoadTree.
    bool LoadTree(const void* block, size_t size);
    bool Compute(const float* transform, int seed, bool compositeStrips);
    void GetGeometry(SGeometry& g, int parts);
    void GetLeafGeometryForCamera(SGeometry& g);
    void UpdateBillboardGeometry(SGeometry& g);
    void GetLodInfo(SLodInfo& info, float lod = -1.0f);
    float GetLodLevel() const;
    int GetNumBranchLodLevels() const;
    int GetNumFrondLodLevels() const { return m_frondLodCount; }
    int GetNumLeafLodLevels() const;
    void GetBoundingBox(float* box);
    int GetNumCollisionObjects() const;
    void GetCollisionObject(int index, int* type, float* position, float* dimensions, float* angles);
    void GetMapBank(SMapBank& bank);
    static const char* GetTextureLayerName(int layer);
    int GetNumBillboardImages() const;
    void SetBillboardTexCoords(int image, const float* coords);
    void SetShadowTexCoords(const float* coords);
    // The full-detail leaf card corners as one table for a vertex program;
    // null (and count untouched) when the tree has no leaf output.
    const float* GetLeafBillboardTable(int& count);

    void DeleteTransientData();
    void DeleteBranchGeometry();
    void DeleteFrondGeometry();
    void DeleteLeafGeometry();

    void SetBranchLightingMethod(int m);
    void SetLeafLightingMethod(int m);
    void SetFrondLightingMethod(int m);
    void SetLeafWindMethod(int m);
    void SetBranchWindMethod(int m);
    void SetFrondWindMethod(int m);
    void SetTreeSize(float size, float variance);
    // The material getters are not virtual and CArborWrapper declares its own under the same
    // names, so the static type of the pointer decides which array is returned.
    const float* GetBranchMaterial() const;
    const float* GetLeafMaterial() const;
    const float* GetFrondMaterial() const;
    float GetLeafLightingAdjustment() const;
    void SetLeafRockingState(bool on);
    void GetStandardShaderParams(float* out) const;
    const std::string& GetUserData() const { return m_userData; }

    static void SetCamera(const float* position, const float* direction);
    static void GetCamera(float* position, float* direction);
    static void GetCameraAngles(float& azimuth, float& pitch);
    static void SetTime(float seconds);
    static void SetNumWindMatrices(int count);
    static void SetDropToBillboard(bool on);
    static void SetTextureFlip(bool on);
    static void NotifyAllTreesOfEvent(int event);

    // Internals exposed to tests, tools and benchmarks.
    arbor::CTreeEngine* Engine() const { return m_pEngine; }
    arbor::CFrondEngine* FrondEngine() const { return m_pFrondEngine; }
    arbor::CWindEngine* WindEngine() const { return m_pWindEngine; }
    arbor::CIndexedGeometry* BranchGeometry() const { return m_pBranchGeometry; }
    arbor::CIndexedGeometry* FrondGeometry() const { return m_pFrondGeometry; }
    arbor::CLeafGeometry* LeafGeometry() const { return m_pLeafGeometry; }
    bool IsComputed() const { return m_computed; }
    struct StageTimes {
        double branches = 0, branchLod = 0, leafLod = 0, fronds = 0, leafTables = 0, strips = 0, total = 0;
    };
    const StageTimes& LastStageTimes() const { return m_times; }

private:
    void LoadSections(void* stream);
    void BuildDefaultMapBank();
    void ComputeShadowProjection();
    float FadeIn(float x) const;
    float FadeOut(float x) const;
    // Branches and fronds share both the geometry class and the SStripSet type, so this one
    // routine can fill either set.
    void FillStrips(SStripSet& s, arbor::CIndexedGeometry* g, int lodCount, float value);

    arbor::CTreeEngine* m_pEngine = nullptr;
    arbor::CIndexedGeometry* m_pBranchGeometry = nullptr;
    arbor::CLeafGeometry* m_pLeafGeometry = nullptr;
    SGeometry::SLeaf* m_pLeafLods = nullptr;
    arbor::CLightingEngine* m_pLightingEngine = nullptr;
    arbor::CWindEngine* m_pWindEngine = nullptr;
    int m_leafTransitionMode = 1;
    float m_transitionWidth = 0.07f;
    float m_fadeExponent = 0.7f;
    float m_leafLodSizeStep = 0.5f;
    float m_fadeOverlap = 0.0f;
    int m_frondLevel = -1;
    float m_treeSizes[7] = {0, 0, 0, 1, 1, 1, 1};
    float m_alphaTest = 84.0f;
    bool m_computed = false;
    int m_windLevel = -1;
    // The TreePtr members free themselves after the destructor body has run, in reverse order of
    // declaration. The raw pointers around them get no such treatment.
    arbor::TreePtr<SEmbeddedTexCoords> m_pEmbeddedTexCoords;
    arbor::TreePtr<arbor::SArbProjectedShadow> m_pProjectedShadow;
    arbor::TreePtr<arbor::ArbVector<SCollisionObject>> m_pCollisionObjects;
    arbor::CFrondEngine* m_pFrondEngine = nullptr;
    arbor::CIndexedGeometry* m_pFrondGeometry = nullptr;
    std::string m_userData;
    bool m_secondTexture = false;
    bool m_overhead = false;
    // Room for four corners of three floats, the same layout as the arrays in SOverheadBillboard.
    float m_overheadCorners[12] = {};
    float m_shaderParams[8] = {1, 1, 1, 1, 0.5f, 1, 1, 0.5f};
    int m_branchLodCount = 0, m_frondLodCount = 0, m_leafLodCount = 0;
    float m_band = 0.1f, m_leafStep = 0.1f, m_bbLeafStep = 0.1f, m_leafPeriod = 0.1f, m_bbLeafPeriod = 0.1f;
    float m_branchStripValue = 0, m_frondStripValue = 0;
    bool m_keepAllSpinePoints = false;
    float m_billboardFadeStart = 0;
    // Seven names, so valid indices are 0 to 6, although SStripSet has eight texture coordinate
    // slots.
    struct Collection {
        std::string layer[7];
    };
    Collection m_branchMaps, m_compositeMaps, m_billboardMaps;
    arbor::ArbVector<Collection> m_leafMaps, m_frondMaps;
    std::string m_selfShadowMap;
    bool m_haveMapBank = false, m_haveTexControls = false;
    StageTimes m_times;
};
