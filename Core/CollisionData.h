#pragma once
// The course collision mesh: the whole ground the ball can touch as one
// triangle soup with a surface id per triangle, indexed by a quadtree over
// the ground plane. Loaded once per course from its ".col" file, then read
// by every thread that simulates balls, without a lock.

#include "pvector.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// On-disk sizes and the limits a course file must stay within.
constexpr uint32_t kCollisionMagic = 0x434F4C44u;  // bytes "DLOC" in a little-endian file
constexpr size_t kCollisionHeaderBytes = 12;
constexpr size_t kCollisionVertexBytes = 12;
constexpr size_t kCollisionTriangleBytes = 32;
constexpr size_t kCollisionNodeFixedBytes = 24 + 1 + 1 + 4 + 4;
constexpr uint32_t kCollisionMaxNodes = 3500;
constexpr uint32_t kCollisionMaxTriangles = 360000;
constexpr uint32_t kCollisionMaxVertices = 250000;
constexpr uint32_t kCollisionMaxReferences = 540000;
constexpr uint32_t kCollisionMaxDepth = 32;
constexpr uint32_t kCollisionLeafTriangles = 500;
constexpr float kCollisionMinSplitSize = 20.0f;
// The optional section after the quadtree: the ground search's cells of
// every leaf ("GIDX" in a little-endian file).
constexpr uint32_t kCollisionGroundIndexTag = 0x58444947u;
constexpr uint32_t kCollisionMaxGroundGrid = 32;

class tPXMemoryReader;

class tCollisionData {
public:
    struct tBox {
        pvector min, max;
        tBox() { Reset(); }
        void Reset()
        {
            min.Set(1000000.0f, 1000000.0f, 1000000.0f);
            max.Set(-1000000.0f, -1000000.0f, -1000000.0f);
        }
        void Extend(const pvector& p);
        bool Contains(const pvector& p) const
        {
            return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
        }
        // Face set bits: 1 z faces, 2 y faces, 4 x faces.
        bool Crossed(const pvector& s, const pvector& d, int faces) const;
    };

    struct tTriangle {
        pvector plane;  // unit normal and w = -(normal · V0)
        const pvector* v[3] = {nullptr, nullptr, nullptr};
        uint8_t surface = 0;
        uint8_t flags = 0;  // 0x10 << p: triangle of hole-position set p
        uint8_t longEdge = 0;
        uint8_t edgeFlags = 0;  // bits 0..2: ball contacts on edges V0-V1, V1-V2, V2-V0
        float Distance(const pvector& p) const { return plane.Dot(p) + plane.w; }
    };

    struct tNode {
        tBox box;
        uint32_t count = 0;
        uint16_t depth = 0;
        uint16_t childCount = 0;
        std::vector<tTriangle*> triangles;
        tNode* children[4] = {nullptr, nullptr, nullptr, nullptr};
        // The ground search's index of a leaf: a grid of cells over its box,
        // each listing (in the leaf's order) the triangles whose footprint
        // can hold a point of the cell. Empty: search every triangle.
        int groundGrid = 0;
        float groundInvW = 0, groundInvH = 0;
        std::vector<uint32_t> groundCellStart;  // groundGrid² + 1 offsets
        std::vector<uint32_t> groundItems;      // indices into triangles
        // The indices (ascending, each once) of the triangles listed in the
        // cells over [minX, maxX] x [minY, maxY]: every triangle whose x-y box
        // meets that box is among them. -1 without an index or when more
        // than cap would be written.
        int GatherTriangles(float minX, float minY, float maxX, float maxY, uint32_t* out, int cap) const;
        int GroundCell(float v, float min, float inv) const { return GridCell(v, min, inv, groundGrid); }

        tNode() = default;
        ~tNode();
        tNode(const tNode&) = delete;
        tNode& operator=(const tNode&) = delete;
        int CountLeaves() const;
        int GetMaxDepth() const;
        int CountNodes() const;
    };

    // The cell of a grid of `grid` cells from min at inv cells per unit that
    // holds v; values outside and NaN clamp to the edge cells.
    static int GridCell(float v, float min, float inv, int grid)
    {
        const float f = (v - min) * inv;
        if (!(f >= 0.0f))
            return 0;
        return f < float(grid) ? int(f) : grid - 1;
    }

    tCollisionData();
    ~tCollisionData();
    tCollisionData(const tCollisionData&) = delete;
    tCollisionData& operator=(const tCollisionData&) = delete;

    // Reads a ".col" file through the engine file system. A file that cannot
    // be read or fails any check leaves the mesh empty; false then.
    bool Load(const char* path);
    // The same from bytes in memory (the whole file).
    bool LoadFromMemory(const uint8_t* data, size_t size);
    void Release();

    bool FindGround(const pvector& p, struct tCollisionResult* result, int flag = 0) const;
    bool FindGroundAt(const float* position, struct tCollisionResult* result, int flag = 0) const;
    float GetGroundHeight(const pvector& p) const;
    float GetGroundHeightXY(const pvector2& p) const;
    int GetGroundInfo(pvector* p, pvector* plane, int flag = 0) const;
    float TraceHeight(const pvector& p) const;
    const tNode* FindLeaf(float x, float y) const;
    const tNode* FindLeaf(const pvector& p) const { return FindLeaf(p.x, p.y); }
    // The same, trying first the leaf of *hint (an index this mesh handed
    // out before, or anything else) and leaving the found leaf's there: a
    // ball that stays over one leaf skips the descent. Each ball keeps its
    // own hint.
    const tNode* FindLeaf(const pvector& p, uint32_t* hint) const;

    bool TestSegment(const pvector& start, const pvector& end, struct tCollisionResult* result) const;
    bool IntersectSegment(const pvector& start, const pvector& end, struct tCollisionResult* result) const;
    bool HitsSegment(const pvector& start, const pvector& end) const;
    // The same, first trying the leaf of a hint FindLeaf left: a start
    // inside every box from the root down to that leaf answers at once.
    bool HitsSegment(const pvector& start, const pvector& end, uint32_t hint) const;

    // Building (the content tools and tests).
    void AllocVertices(uint32_t n);
    void AllocTriangles(uint32_t n);
    bool AddVertex(const pvector& v);
    tTriangle* AddTriangle(uint32_t i0, uint32_t i1, uint32_t i2, uint8_t surface);
    void ComputePlanes();
    bool BuildTree();
    void Translate(const pvector& offset);
    void ComputeBounds();
    static int GetRegion(const pvector& p);
    // Two more ways to read a node tree over the triangles already held: from
    // a reader in the file's node layout and byte order, and from an
    // in-memory image of "GRP." tagged groups. A bad tree is refused (false)
    // and the current one kept.
    bool ReadNodeFromMemory(tPXMemoryReader* reader);
    bool ParseGroups(const uint8_t* image, size_t size);

    uint32_t GetHeaderWord() const { return m_header; }
    void SetHeaderWord(uint32_t word) { m_header = word; }
    uint32_t GetVertexCount() const { return uint32_t(m_vertices.size()); }
    uint32_t GetTriangleCount() const { return uint32_t(m_triangles.size()); }
    const pvector* GetVertices() const { return m_vertices.data(); }
    const tTriangle* GetTriangles() const { return m_triangles.data(); }
    tTriangle* GetTriangles() { return m_triangles.data(); }
    const tNode* GetRoot() const { return m_root; }
    const tBox& GetBounds() const { return m_bounds; }
    // The height of the lowest vertex: a ball below it has left the ground
    // for good. Minus infinity without vertices.
    float GetLowestPoint() const { return m_lowest; }
    uint32_t VertexIndex(const pvector* v) const { return uint32_t(v - m_vertices.data()); }
    uint32_t TriangleIndex(const tTriangle* t) const { return uint32_t(t - m_triangles.data()); }

private:
    // The ground search's flat copy of the quadtree, rebuilt with the
    // index: every node with its split point and its four children side by
    // side; every leaf with its box, its cell index (the node's own) and
    // the compact footprints of its triangles, so a ground query walks small
    // arrays instead of nodes, triangle and vertex pointers.
    static constexpr uint32_t kFlatLeaf = 0x80000000u;
    static constexpr uint32_t kFlatNone = 0xFFFFFFFFu;
    struct tFlatNode {
        float mx = 0, my = 0;
        uint32_t link = kFlatNone;  // first child; kFlatLeaf | leaf index; none
    };
    struct tGroundLeaf {
        // The points the descent from the root takes to this leaf: x in
        // (ownMinX, ownMaxX], y in (ownMinY, ownMaxY]; empty when a split
        // point on the way is not a number.
        float ownMinX, ownMaxX, ownMinY, ownMaxY;
        // The part of the leaf's box inside all its ancestors' boxes; empty
        // when a box on the way holds a number that is not one.
        tBox path;
        float minX, minY, maxX, maxY, maxZ;
        float invW, invH;  // 0 for a leaf searched whole (one cell)
        int32_t grid;
        uint32_t tris;   // first footprint in m_groundTris
        uint32_t count;  // the leaf's triangles
        // The node's grid² + 1 cell offsets into the leaf's footprints
        // (from tris), which follow cell order; null for a leaf searched
        // whole.
        const uint32_t* cellStart;
        const tNode* node;
    };
    struct tGroundTri {
        float x[3], y[3];  // the corners seen from above
        float z0;          // height of the first corner
        uint32_t triangle;
    };
    uint32_t DescendToLeaf(float x, float y) const;
    const tGroundLeaf* LeafHolding(uint32_t leaf, float x, float y) const;
    const tGroundLeaf* FindGroundLeaf(float x, float y) const { return LeafHolding(DescendToLeaf(x, y), x, y); }
    const tTriangle* SearchGround(const tGroundLeaf& leaf, const pvector& s, float* t) const;
    void BuildFlatIndex();

    void Split(tNode* node, int depth, uint32_t* nodeCount);
    void UpdateLowestPoint();
    void BuildGroundIndex();
    // The ground index section's leaves (after its tag), over the tree just
    // read; false, leaving it for BuildGroundIndex, when it does not fit.
    bool ReadGroundIndex(const uint8_t* data, size_t size, bool swap);
    void WalkSegment(const tNode* node, const pvector& s, const pvector& d, struct tCollisionResult* result) const;

    uint32_t m_header = 0;
    tBox m_bounds;
    float m_zMargin = 5.0f;
    tNode* m_root = nullptr;
    uint32_t m_vertexCapacity = 0;
    uint32_t m_triangleCapacity = 0;
    std::vector<pvector> m_vertices;
    std::vector<tTriangle> m_triangles;
    float m_lowest = -std::numeric_limits<float>::infinity();
    std::vector<tFlatNode> m_flatNodes;
    std::vector<tGroundLeaf> m_groundLeaves;
    std::vector<tGroundTri> m_groundTris;
};

// Triangles whose flags share a bit with the mask are invisible to the ground
// search, vertical segments and the ball's contacts. Written while a course
// is set up.
void CollisionData_SetIgnoreFlags(uint8_t mask);
uint8_t CollisionData_GetIgnoreFlags();

// The hit record of the queries, also the ball's contact record.
struct tCollisionResult {
    pvector normal;  // w holds the plane constant for triangle hits
    pvector point;
    pvector tangent;
    pvector contactVelocity;
    pvector load;   // w: the load's magnitude
    pvector spare;
    float penetration = 0;
    int32_t kind = 0;  // 1 edge, 2 face
    const tCollisionData::tTriangle* feature = nullptr;
    int32_t surface = -1;
    float fraction = 1.0f;
    pvector velocityChange;
    pvector spinChange;
    // The edge of an edge contact: start vertex and edge vector.
    pvector edgeStart;
    pvector edgeVector;

    void SetContact(const pvector& velocity, const pvector& vector, const pvector& plane, const pvector& at,
                    float depth);
};
