#pragma once
// The forest's cull engine for one view: a regular grid of cells over the
// ground, each holding the tree instances standing in it. Each frame the
// view's pyramid picks the candidate cells, whole cells are tested as
// spheres, near cells test their trees one by one and give each its level of
// detail, and every visible populated cell keeps a billboard vertex buffer
// that is refilled only when it must be.

#include <cstdint>
#include <list>
#include <map>

#include "Arbor/CommonSource/ArbGeometryBuffer.h"
#include "Arbor/CommonSource/ArborInstance.h"
#include "Arbor/Include/ArborMemory.h"

struct SCullCell {
    uint8_t m_bDirty = 0;
    int m_nRow = -1, m_nColumn = -1;
    float m_afBounds[6] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float m_afCentre[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float m_fRadius = 3.4028235e38f;
    int m_nCullResult = 2;  // 2 = outside the view, 0 = not outside
    int m_nNear = 1;
    arbor::ArbVector<CArborInstance*> m_aInstances;
    arbor::ArbVector<int> m_aFirstInstance;  // per tree index; -1 when none
    int m_nBillboardCount = 0;
    CArbInterleavedBuffer* m_pRenderBuffer = nullptr;
    // What the cell's last fill staged, per instance in filing order: the
    // fade's bits when its billboard went in, 0 when it was left out. Only
    // meaningful while m_bBillboardsStaged is set: the render buffer then
    // holds exactly that fill.
    arbor::ArbVector<uint32_t> m_aStagedFades;
    uint8_t m_bBillboardsStaged = 0;
};

class CArborCullEngine {
public:
    static constexpr int kOutside = 2;
    static constexpr int kBillboardBytes = 384;

    CArborCullEngine();
    ~CArborCullEngine();
    CArborCullEngine(const CArborCullEngine&) = delete;
    CArborCullEngine& operator=(const CArborCullEngine&) = delete;

    // False (and nothing made) for grids below 1 x 1, sizes that are not
    // positive or a negative tree count.
    bool Init(float width, float height, int treeCount, int columns, int rows);
    // False when the instance has no tree or its tree index is outside the
    // forest's tree count; such an instance is not filed.
    bool AddInstance(CArborInstance* instance);
    void RemoveInstance(CArborInstance* instance);
    bool UpdateCull();

    void SetProjection(float aspect, float fieldOfView, float nearDistance, float farDistance);
    void SetLodDistances(float start, float end);
    void SetLodPosition(const float* point);
    // Matrices are 16 floats, row-major, row-vector convention.
    void SetCamera(const float* position, const float* view, const float* projection);
    void Cull();

    // The visible instances of one tree that draw as trees: near visible
    // cells in visiting order, filing order inside a cell, neither culled
    // nor at level 0.
    CArborInstance* FirstInstance(int treeIndex);
    CArborInstance* NextInstance();
    // How many instances the walk of that tree gives.
    int VisibleInstanceCount(int treeIndex);

    SCullCell* GetCell(float x, float y);

    // Billboard render buffers.
    CArbInterleavedBuffer* FirstBillboardBuffer(int& billboardCount);
    CArbInterleavedBuffer* NextBillboardBuffer(int& billboardCount);
    void ReleaseRenderBuffers();
    // A cell's billboards are written only when what goes in differs from
    // what its buffer holds: an instance's billboard shown, hidden or faded
    // since the cell's last fill. With `rewrite` every refill the cell's
    // state calls for is written all the same (near cells every frame, far
    // ones when the camera jumps or their count changes): the output the
    // skipped writes are held to.
    void SetRewriteUnchanged(bool rewrite) { m_bRewriteUnchanged = rewrite ? 1 : 0; }

    // Read by the forest and its tests.
    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nColumns; }
    int GetCellCount() const { return m_nCellCount; }
    SCullCell* GetCells() const { return m_pCells; }
    const arbor::ArbVector<SCullCell*>& GetVisibleCells() const { return m_aVisibleCells; }
    const float* GetFrustumBox() const { return m_afFrustumBox; }
    const float* GetTreeReach() const { return m_afTreeReach; }
    const float* GetFrustumPlanes() const { return &m_aafPlanes[0][0]; }
    bool GetCameraJumped() const { return m_bCameraJumped != 0; }
    int GetLargestCellPopulation() const { return m_nLargestCellPopulation; }
    int GetStagingSize() const { return m_nStagingSize; }
    size_t GetFreeBufferCount() const { return m_lFreeBuffers.size(); }
    size_t GetAssignedBufferCount() const { return m_mAssignments.size(); }
    // Level of detail at distance d for the stored start and end.
    float LodAtDistance(float d) const;
    float GetNear() const { return m_fNear; }
    float GetFar() const { return m_fFar; }
    // Footprint box of an instance relative to its position (6 floats): the
    // tree's box scaled, made symmetric about the trunk in x and y.
    static void Footprint(const CArborInstance& instance, float* box);
    static void FootprintOfBox(float* box, float scale);
    // True when the sphere lies outside one of the view's planes.
    bool SphereOutside(const float* centre, float radius) const;

private:
    void RecomputeBounds(SCullCell& cell) const;
    void RefreshCell(SCullCell& cell);
    void HandBack(SCullCell& cell);
    void SizeStaging();
    bool TreeIndexValid(const CArborInstance* instance) const;
    void BuildWalk();
    void AdvanceCell();
    CArborInstance* WalkNext();

    CArbInterleavedBuffer* NextRenderBuffer();
    void FillBillboards(CArbInterleavedBuffer* buffer, SCullCell& cell);
    void FillVisibleBillboards(CArbInterleavedBuffer* buffer, SCullCell& cell);
    // Records what a fill stages (every billboard at full fade when `all`,
    // else the visible ones at their fades); true when the buffer holds it.
    bool RestageFades(SCullCell& cell, bool all);
    void StageBillboard(const CArborInstance& instance, float fade, int slot);
    void AssignRenderBuffers();
    void DestroyBuffer(CArbInterleavedBuffer* buffer, const char* owner);

    using BufferMap = std::map<CArbInterleavedBuffer*, SCullCell*, std::less<CArbInterleavedBuffer*>,
                               arbor::CTreeAllocator<std::pair<CArbInterleavedBuffer* const, SCullCell*>>>;
    using BufferList = std::list<CArbInterleavedBuffer*, arbor::CTreeAllocator<CArbInterleavedBuffer*>>;

    uint8_t m_bCameraJumped = 0;
    SCullCell* m_pCells = nullptr;
    int m_nRows = -1;
    int m_nColumns = -1;
    int m_nCellCount = -1;
    arbor::ArbVector<SCullCell*> m_aVisibleCells;
    float m_afGridExtent[6] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    int m_nTreeCount = -1;
    int m_nIterationTree = -1;
    int m_nWalkAt = 0;
    // The walk of every tree, gathered by BuildWalk: tree t's instances are
    // m_aWalk[m_aWalkStart[t]] up to m_aWalk[m_aWalkStart[t + 1]].
    arbor::ArbVector<CArborInstance*> m_aWalk;
    arbor::ArbVector<int> m_aWalkStart;
    uint8_t m_bWalkCurrent = 0;
    int m_nWalkTree = -1;
    int m_nWalkInstance = 0;
    int m_nWalkCell = 0;
    BufferMap::iterator m_iBillboardWalk;
    // Defined before the first UpdateCull: empty, so nothing is a candidate.
    float m_afTreeReach[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float m_fAspect = 1.3333334f;
    float m_fFieldOfView = 40.0f;
    float m_fNear = 1.0f;
    float m_fFar = 1000.0f;
    float m_fLodStart = 300.0f;
    float m_fLodEnd = 1000.0f;
    // Defined before the first SetCamera and SetLodPosition: the origin.
    float m_afCameraPosition[3] = {0.0f, 0.0f, 0.0f};
    float m_afRight[3] = {1.0f, 0.0f, 0.0f}, m_afUp[3] = {0.0f, 1.0f, 0.0f}, m_afBack[3] = {0.0f, 0.0f, 1.0f};
    float m_afLodPosition[3] = {0.0f, 0.0f, 0.0f};
    float m_aafPlanes[6][4] = {};
    // Inverted until the first SetCamera: no cell is a candidate.
    float m_afFrustumBox[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float m_aafPyramid[5][3] = {};
    BufferMap m_mAssignments;
    BufferList m_lFreeBuffers;
    int m_nLargestCellPopulation = 0;
    uint8_t* m_pStagingBuffer = nullptr;
    int m_nStagingSize = 0;
    uint8_t m_bDirty = 1;
    uint8_t m_bRewriteUnchanged = 0;
};
