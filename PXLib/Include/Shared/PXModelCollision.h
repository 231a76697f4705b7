#pragma once
// Collision geometry of a model and the swept-sphere query.
//
// A model with flag 0x100 (tPXModel::kCollisionLoad) carries, per mesh of its
// first level, the mesh's triangles (plane and three vertex positions) and,
// with flag 0x20000 (tPXModel::kCollisionEdges), its crease and open edges.
// Nothing of it is stored in asset files: it is built from the index streams
// the mesh draws, while the mesh loads.
//
// Building one mesh (the mesh loader):
//
//     PXModel_BeginCollision(mesh, modelFlags);   // null record without 0x100
//     for each primitive group:
//         mesh.collision->SetPrimitive(groupType, indexCount);  // 0 strip, 1 list, 2 fan
//         for each index of the group's first stream:
//             mesh.collision->AddVertex(positionOfThatVertex);  // three floats
//     mesh.collision->End();
//     ...
//     PXModel_FreeCollision(mesh);                 // with the mesh's data
//
// The builder itself (tCollisionMesh) knows nothing of meshes: it takes
// plain positions and group types. A position is a pointer to three floats
// that must stay where it is for as long as the model can be queried (the
// model's vertex data). Each slot of a group (three indices of a list, each
// index from the third on of a strip or fan) becomes a triangle, or -1 in the
// slot map when two of its positions are equal. The buffers grow with what
// is added, so a mesh of any size is held whole.
//
// The model's post-load step then calls tPXModel::BuildCollision: records of
// the other levels are freed, the R-tree's leaves are renumbered from slots to
// triangles, the edge lists are built (0x20000) and each mesh gets the box
// tree its queries walk.
//
// tPXModel::SweepSphere reads finished models only and keeps all its working
// state on the caller's stack (or thread-local), so any number of threads
// may sweep at once.

#include <cstdint>
#include <vector>

#include "PXModel.h"
#include "pvector.h"

class tPXMaterial;

// A sweep shorter than this (model units) touches nothing.
constexpr float kPXModel_SweepEpsilon = 1e-5f;
// The distance a fresh hit record starts from (the float nearest 1e11).
constexpr float kPXModel_NoHit = 99999997952.0f;

struct tPXModel::tCollisionTriangle {
    // Unit (V2 - V0) x (V1 - V0); zero for a degenerate triangle. A face is
    // hit only by a sphere moving along it, and pushes back against it.
    pvector normal;
    float d = 0.0f;  // normal . V0
    const float* vertices[3] = {};
};

struct tPXModel::tCollisionEdge {
    const float* ends[2] = {};
};

// The record of one series of queries: reset it, then sweep each model.
struct tPXModel::tCollisionHit {
    pvector point;   // the sphere's centre at first contact, world space
    pvector normal;  // unit, from the face or edge towards the centre
    tPXMaterial* material = nullptr;
    uint8_t kind = 0;      // 0 face, 1 edge
    int32_t feature = -1;  // the contact's number; on entry, a face to leave out
    float distance = kPXModel_NoHit;  // along the segment; on entry, the best so far
    int32_t counter = 0;   // numbers features across the models of a series
    tPXModel* model = nullptr;
    const tCollisionTriangle* triangle = nullptr;  // face contacts only

    void Reset()
    {
        distance = kPXModel_NoHit;
        feature = -1;
        counter = 0;
    }
};

class tPXModel::tCollisionMesh {
public:
    enum : int32_t { kStrip = 0, kList = 1, kFan = 2 };

    // A record for a mesh of a model with these flags (0x20000: edges too).
    explicit tCollisionMesh(uint32_t modelFlags) : m_hasEdges((modelFlags & kCollisionEdges) != 0) {}

    // Building: the group's type starts a new vertex history (the index
    // count is not used: the arrays grow with what is added).
    void SetPrimitive(int32_t type, int32_t indexCount);
    void AddVertex(const float* position);
    // After the last group: the triangle array shrinks to its count.
    void End();

    int32_t GetTriangleCount() const { return int32_t(triangles.size()); }
    int32_t GetEdgeCount() const { return int32_t(edges.size()); }
    // True when the model has flag 0x20000 (the mesh may still list no edge).
    bool HasEdgeList() const { return m_hasEdges; }
    int32_t GetSlotCount() const { return int32_t(slotMap.size()); }
    int32_t GetTrianglesMade() const { return m_made; }

    std::vector<tCollisionTriangle> triangles;
    std::vector<tCollisionEdge> edges;
    // Per slot: its triangle or -1; kept only while the model loads.
    std::vector<int32_t> slotMap;

    // A box tree over the triangles and edges (feature i < triangle count is
    // triangle i, the rest edge i - triangle count).
    // A node's left child follows it; a leaf has a count.
    struct tNode {
        float min[3], max[3];
        int32_t first;  // leaf: first entry of the item list
        int32_t count;  // leaf: entries (> 0); inner node: 0
        int32_t right;  // inner node: the right child
    };
    void BuildTree();
    // Appends the features whose boxes overlap [min, max] (inclusive).
    void Query(const float min[3], const float max[3], std::vector<uint32_t>& out) const;
    bool HasTree() const { return !m_nodes.empty(); }

private:
    bool m_hasEdges;
    int32_t m_type = kStrip;
    int32_t m_seen = 0;
    const float* m_history[2] = {};
    int32_t m_made = 0;
    std::vector<tNode> m_nodes;
    std::vector<uint32_t> m_items;
};

// Frees the mesh's record (when it made it) and starts a new one when the
// model flags hold 0x100.
void PXModel_BeginCollision(tPXModel::tMesh& mesh, uint32_t modelFlags);
void PXModel_FreeCollision(tPXModel::tMesh& mesh);

// The query without box trees or bounds: every face and edge of the first
// level in order. It gives the same answers as tPXModel::SweepSphere and is
// the measure the trees are checked and timed against.
bool PXModel_SweepSphereAll(tPXModel* model, const pvector& start, const pvector& end, tPXModel::tCollisionHit* hit,
                            float radius);
