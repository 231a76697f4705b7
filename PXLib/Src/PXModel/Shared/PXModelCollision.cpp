// Collision geometry of a model's first level: the per-mesh build from index
// streams, the finish after loading (R-tree renumbering, edge lists, box
// trees) and the swept-sphere query.
#include "PXModelCollision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "PXModelChunks.h"
#include "pmatrix.h"

namespace {

using tTriangle = tPXModel::tCollisionTriangle;
using tEdge = tPXModel::tCollisionEdge;
using tCollisionMesh = tPXModel::tCollisionMesh;

// Faces meeting at a smaller angle than this (dot of normals) share no edge.
constexpr float kCreaseDot = 0.99f;
// Faces turned away from the motion, or nearly along it, are not tested.
constexpr float kFacingDot = 0.001f;
// Segments closer to parallel than this take the edge parameter from 0.
constexpr float kParallel = 0.001f;
// Number of halvings in SweepEdge. The first step is half the way to the closest approach, so the
// sixteenth is 1/65536 of that way, and this sets how finely the contact is placed.
constexpr int kEdgeSteps = 16;
// BuildNode stops splitting at this many features: four stay one leaf, five become leaves of two
// and three.
constexpr int kLeafItems = 4;
// Entries in Query's stack. A visit pops one node and pushes at most two, so the need grows with
// the depth of the tree and not with its number of nodes.
constexpr int kTreeDepth = 64;

inline pvector At(const float* p) { return pvector(p[0], p[1], p[2]); }

// The comparison is exact: -0 equals 0, and a NaN coordinate makes two positions differ, so
// AddVertex takes such a corner as distinct.
inline bool SamePosition(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The test is written as greater than 0 so that a NaN length fails it as well as a zero one; both
// give the default vector instead of a division by zero.
pvector UnitOrZero(const pvector& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : pvector();
}

// For a rigid transform these six values are enough: any turn lowers at least one diagonal element
// below 1. The comparison is exact, so a nearly neutral matrix takes the full transform path in
// Sweep.
bool IsIdentity(const msmatrix& m)
{
    return m.m[0][0] == 1.0f && m.m[1][1] == 1.0f && m.m[2][2] == 1.0f && m.m[3][0] == 0.0f && m.m[3][1] == 0.0f &&
           m.m[3][2] == 0.0f;
}

// The segment of one query in model space.
struct tPath {
    pvector start;
    // Unit length, so a dot product with it is a distance along the path. Sweep returns before
    // filling it when the path is too short to normalise.
    pvector dir;
    float length;
    float radius;
};

// A face of a mesh; the leading point is the sphere's when the mesh lists
// edges, else the centre.
bool SweepFace(const tTriangle& tri, bool sphere, const tPath& path, float& best, pvector& point, pvector& normal)
{
    // Stored normals point away from the side that can be hit, so a path that strikes the face
    // runs along the normal and gives a positive value here.
    const float a = path.dir.Dot(tri.normal);
    if (!(a > kFacingDot))
        return false;
    // Leads from the face back towards the sphere. Subtracting it from the centre gives the sphere
    // point that meets the plane first.
    const pvector offset = tri.normal * -path.radius;
    pvector p = sphere ? path.start - offset : path.start;
    const float dist = p.Dot(tri.normal) - tri.d;
    float t = -dist / a;
    // A negative t means the tested point is already past the plane. With radius 2 and the centre
    // 1 short of the plane, the leading point is 1 past it; 1 is less than 2, so the hit counts at
    // distance 0 and the point is moved back onto the plane. From a depth of one radius on, the
    // face is ignored.
    if (t < 0.0f) {
        if (!(dist < path.radius))
            return false;
        t = 0.0f;
        p = p - tri.normal * dist;
    }
    // The comparison with best is strict, so of two features at the same distance the one tested
    // first stays. The negated form also turns away a NaN.
    if (!(t <= path.length && t < best))
        return false;
    const pvector q = p + path.dir * t;
    const pvector va = At(tri.vertices[0]) - q, vb = At(tri.vertices[1]) - q, vc = At(tri.vertices[2]) - q;
    // The corners are taken relative to the point on the plane. With this winding the three
    // products are zero or negative inside the triangle, and a zero, a point exactly on an edge,
    // counts as inside.
    if (va.Cross(vb).Dot(path.dir) > 0.0f || vb.Cross(vc).Dot(path.dir) > 0.0f || vc.Cross(va).Dot(path.dir) > 0.0f)
        return false;
    best = t;
    // In the sphere case this is the centre at contact, not the touched spot on the face.
    point = sphere ? q + offset : q;
    // Still radius long here; Sweep brings it to unit length after the change to world space.
    normal = offset;
    return true;
}

// The sphere's centre path against one edge: the closest points of the two
// segments decide whether they meet, halving steps find where.
bool SweepEdge(const tEdge& edge, const tPath& path, float& best, pvector& point, pvector& normal)
{
    const pvector a = At(edge.ends[0]);
    const pvector along = At(edge.ends[1]) - a;
    const pvector travel = path.dir * path.length;
    const pvector r = a - path.start;
    const float ee = along.Dot(along), tt = travel.Dot(travel);
    const float et = along.Dot(travel), er = along.Dot(r), tr = travel.Dot(r);
    // Both squared lengths are divisors below. The negated tests stop a zero-length edge and NaN
    // coordinates alike.
    if (!(ee > 0.0f) || !(tt > 0.0f))
        return false;
    const float denominator = ee * tt - et * et;
    float s = denominator < kParallel ? 0.0f : PXMath_Clamp((et * tr - er * tt) / denominator, 0.0f, 1.0f);
    // Closest parameter on the path for the chosen edge parameter. When it falls outside 0 to 1 it
    // is clamped, and the edge parameter has to be worked out again for that end of the path, or
    // the two points would no longer be the closest pair.
    float u = (et * s + tr) / tt;
    if (u < 0.0f) {
        u = 0.0f;
        s = PXMath_Clamp(-er / ee, 0.0f, 1.0f);
    } else if (u > 1.0f) {
        u = 1.0f;
        s = PXMath_Clamp((et - er) / ee, 0.0f, 1.0f);
    }
    const pvector onEdge = a + along * s;
    const pvector onPath = path.start + travel * u;
    const float rr = path.radius * path.radius;
    // The closest approach must come within the radius, and the edge point must lie ahead of the
    // start, so an edge the sphere is leaving behind does not stop it.
    if (!((onEdge - onPath).LengthSq() < rr) || !((onEdge - path.start).Dot(path.dir) > 0.0f))
        return false;

    const float edgeLength = PXMath_Sqrt(ee);
    const pvector unit = along * (1.0f / edgeLength);
    // Bisection between the start and the closest approach, where the sphere is known to overlap.
    // With the closest approach at 8 and contact at 3, x runs 0, 4, 2, 3. An overlap at x = 0
    // makes x negative and ends the loop, which marks a start already in contact.
    float x = 0.0f, step = u * path.length * 0.5f;
    pvector centre = path.start, touched = onEdge;
    for (int i = 0; i < kEdgeSteps && x >= 0.0f; ++i) {
        centre = path.start + path.dir * x;
        // Position of the centre measured along the edge. Further than a radius beyond either end
        // the sphere cannot touch, so the search steps forward without a distance test.
        const float w = (centre - a).Dot(unit);
        if (-path.radius < w && w < edgeLength + path.radius) {
            touched = a + unit * PXMath_Clamp(w, 0.0f, edgeLength);
            const float q = (centre - touched).LengthSq();
            if (q < rr)
                x -= step;
            else if (q > rr)
                x += step;
            else
                break;
        } else {
            x += step;
        }
        step *= 0.5f;
    }
    // An overlapping start has x below 0 and so passes even when best is already 0; among several
    // such edges the last one tested is kept.
    if (!(x < best))
        return false;
    normal = UnitOrZero(centre - touched);
    // Contact at the start: the reported centre is pushed out along the normal until the sphere
    // just touches the edge, and the distance is 0.
    if (x < 0.0f) {
        best = 0.0f;
        point = touched + normal * path.radius;
    } else {
        best = x;
        point = centre;
    }
    return true;
}

// Rejects a path that cannot come near the model's bounds.
bool OutsideBounds(const tPXModel::tBounds& b, const tPath& path)
{
    // With bit 0 clear the bounds are a sphere. Its centre is compared with the path's line and
    // with the two ends, all widened by both radii.
    if (!(b.flags & 1)) {
        const float reach = b.sphere.radius + path.radius;
        const pvector toCentre = b.sphere.centre - path.start;
        const float along = toCentre.Dot(path.dir);
        return along < -reach || along > path.length + reach ||
               (toCentre - path.dir * along).LengthSq() >= reach * reach;
    }
    // Separating-axis test of a segment against a box, done with half extents and midpoints. The
    // box is grown by the radius on each axis; that covers slightly more than the sphere can reach
    // at the corners, so the test can let a miss through but does not drop a near path for it.
    const pvector e = (b.box.max - b.box.min) * 0.5f + pvector(path.radius, path.radius, path.radius);
    const pvector h = path.dir * (path.length * 0.5f);
    const pvector m = path.start + h - (b.box.min + b.box.max) * 0.5f;
    const float hx = std::fabs(h.x), hy = std::fabs(h.y), hz = std::fabs(h.z);
    // Three box axes first, then the three cross products of the axes with the path. One separated
    // axis is enough to reject.
    return std::fabs(m.x) > e.x + hx || std::fabs(m.y) > e.y + hy || std::fabs(m.z) > e.z + hz ||
           std::fabs(m.z * h.y - m.y * h.z) > e.y * hz + e.z * hy ||
           std::fabs(m.x * h.z - m.z * h.x) > e.x * hz + e.z * hx ||
           std::fabs(m.y * h.x - m.x * h.y) > e.x * hy + e.y * hx;
}

// Candidate features of one query: edge flag, mesh, index, in test order.
inline uint64_t CandidateKey(bool edge, int32_t mesh, int32_t index)
{
    // The edge flag sits above the mesh number, and that above the index. Face 2 of mesh 1 gives
    // 0x0000000100000002, edge 0 of mesh 0 gives 0x8000000000000000, so faces of all meshes sort
    // before any edge.
    return (uint64_t(edge) << 63) | (uint64_t(uint32_t(mesh)) << 32) | uint32_t(index);
}

// The hit record is read as well as written: distance limits the search, feature names a face to
// pass over and counter is the first free feature number. Apart from counter, the record keeps its
// contents when nothing closer is found.
bool Sweep(tPXModel* model, const pvector& worldStart, const pvector& worldEnd, tPXModel::tCollisionHit* hit,
           float radius, bool useTrees)
{
    if (!hit || !(model->GetFlags() & tPXModel::kCollisionLoad))
        return false;
    const tPXModel::tLOD* lod = model->GetLOD(0);
    const int32_t meshCount = lod && lod->meshes ? lod->meshCount : 0;
    int32_t triangleTotal = 0, edgeTotal = 0;
    for (int32_t i = 0; i < meshCount; ++i)
        if (const tCollisionMesh* c = lod->meshes[i] ? lod->meshes[i]->collision : nullptr) {
            triangleTotal += c->GetTriangleCount();
            edgeTotal += c->GetEdgeCount();
        }
    // Feature numbers continue from the caller's counter, so models swept in turn with one record
    // get separate ranges. With counter 100, ten triangles and five edges, the triangles are 100
    // to 109, the edges 110 to 114, and counter becomes 115.
    const int32_t base = hit->counter;
    hit->counter = base + triangleTotal + edgeTotal;

    const msmatrix* world = model->GetNodeMatrices();
    const bool identity = !world || IsIdentity(*world);
    msmatrix inverse;
    tPath path;
    path.start = worldStart;
    pvector end = worldEnd;
    // The path goes into model space once, so the stored triangles, edges and trees can be used
    // untransformed. Distances are therefore measured in model space too.
    if (!identity) {
        PXMatrix_Inverse(&inverse, world);
        PXMath_Vec3Transform(&path.start, &worldStart, &inverse);
        PXMath_Vec3Transform(&end, &worldEnd, &inverse);
    }
    const pvector delta = end - path.start;
    path.length = delta.Length();
    // Too short a path has no usable direction; the negated comparison also catches NaN end
    // points.
    if (!(path.length >= kPXModel_SweepEpsilon))
        return false;
    path.dir = delta * (1.0f / path.length);
    path.radius = radius;
    if (useTrees && model->GetBounds() && OutsideBounds(*model->GetBounds(), path))
        return false;

    // The features to test: those the mesh trees find near the path, or all
    // of a mesh without a tree (one whose model was not finished).
    thread_local std::vector<uint64_t> candidates;
    // Both lists keep their capacity on the thread between queries, so they must be emptied before
    // use: this one before each mesh, the candidates once per query.
    thread_local std::vector<uint32_t> found;
    candidates.clear();
    // The outer loop takes faces before edges, which yields the candidates already in key order.
    // Without trees no sort is needed.
    for (bool edges : {false, true})
        for (int32_t i = 0; i < meshCount; ++i)
            if (const tCollisionMesh* c = lod->meshes[i] ? lod->meshes[i]->collision : nullptr)
                if (!useTrees || !c->HasTree())
                    for (int32_t j = 0; j < (edges ? c->GetEdgeCount() : c->GetTriangleCount()); ++j)
                        candidates.push_back(CandidateKey(edges, i, j));
    if (useTrees) {
        float lo[3], hi[3];
        const float from[3] = {path.start.x, path.start.y, path.start.z}, to[3] = {end.x, end.y, end.z};
        for (int k = 0; k < 3; ++k) {
            // The margin covers rounding, which grows with the size of the coordinates. At
            // coordinate 1000 with radius 5 it is 5 + 0.001 + 0.01 = 5.011. A negative radius is
            // taken as 0 so the box does not shrink.
            const float scale = PXMath_Max(std::fabs(from[k]), std::fabs(to[k]));
            const float margin = PXMath_Max(radius, 0.0f) + 1e-3f + 1e-5f * scale;
            lo[k] = PXMath_Min(from[k], to[k]) - margin;
            hi[k] = PXMath_Max(from[k], to[k]) + margin;
        }
        for (int32_t i = 0; i < meshCount; ++i) {
            const tCollisionMesh* c = lod->meshes[i] ? lod->meshes[i]->collision : nullptr;
            if (!c || !c->HasTree())
                continue;
            found.clear();
            c->Query(lo, hi, found);
            // The tree numbers a mesh's triangles first and its edges after them: with ten
            // triangles, item 12 is edge 2.
            const uint32_t triangles = uint32_t(c->GetTriangleCount());
            for (uint32_t f : found)
                candidates.push_back(f < triangles ? CandidateKey(false, i, int32_t(f))
                                                   : CandidateKey(true, i, int32_t(f - triangles)));
        }
        // The trees deliver items in their own order. Sorting restores the order of the full
        // loops, and since equal distances go to the feature tested first, a query gives the same
        // winner with and without trees.
        std::sort(candidates.begin(), candidates.end());
    }

    // Feature numbers: the triangles mesh by mesh, then the edges.
    thread_local std::vector<int32_t> firstTriangle, firstEdge;
    firstTriangle.assign(size_t(meshCount), 0);
    firstEdge.assign(size_t(meshCount), 0);
    // For two meshes with 4 and 3 triangles and 2 and 1 edges, counting from 0, the first
    // triangles are 0 and 4 and the first edges 7 and 9.
    for (int32_t i = 0, t = base, e = base + triangleTotal; i < meshCount; ++i) {
        firstTriangle[size_t(i)] = t;
        firstEdge[size_t(i)] = e;
        if (const tCollisionMesh* c = lod->meshes[i] ? lod->meshes[i]->collision : nullptr) {
            t += c->GetTriangleCount();
            e += c->GetEdgeCount();
        }
    }

    // The caller must set the distance beforehand: a feature at or beyond it is not reported. It
    // shrinks with each hit, so the last one written is the nearest.
    float best = hit->distance;
    // Compared with face numbers alone; edges are tested whatever it holds.
    const int32_t skip = hit->feature;
    bool hitSomething = false;
    pvector point, normal;
    for (uint64_t key : candidates) {
        const bool isEdge = (key >> 63) != 0;
        const int32_t i = int32_t((key >> 32) & 0x7FFFFFFF), j = int32_t(key & 0xFFFFFFFF);
        tPXModel::tMesh* mesh = lod->meshes[i];
        const tCollisionMesh* c = mesh->collision;
        int32_t number;
        if (!isEdge) {
            number = firstTriangle[size_t(i)] + j;
            if (number == skip ||
                !SweepFace(c->triangles[size_t(j)], c->HasEdgeList(), path, best, point, normal))
                continue;
            hit->kind = 0;
            // Points into the mesh's triangle list, so it holds only as long as that list is not
            // rebuilt or freed.
            hit->triangle = &c->triangles[size_t(j)];
        } else {
            number = firstEdge[size_t(i)] + j;
            if (!(radius > 0.0f) || !c->HasEdgeList() || !SweepEdge(c->edges[size_t(j)], path, best, point, normal))
                continue;
            // The triangle pointer is left as it was, so it belongs to the hit only when kind is
            // 0.
            hit->kind = 1;
        }
        if (!identity) {
            // The transforms read from copies, since the results go back into the same variables.
            pvector p = point, n = normal;
            PXMath_Vec3Transform(&point, &p, world);
            PXMath_Vec3TransformNormal(&normal, &n, world);
        }
        hit->point = point;
        hit->normal = UnitOrZero(normal);
        hit->distance = best;
        hit->material = mesh->material;
        hit->feature = number;
        hit->model = model;
        hitSomething = true;
    }
    // Without a radius the edges are not counted.
    if (!(radius > 0.0f))
        hit->counter = base + triangleTotal;
    return hitSomething;
}

// The two ends of an edge in a fixed order, -0 read as 0, for the edge hash.
struct tEdgeKey {
    float p[6];
    // Bytewise equality suits these keys because MakeEdgeKey lets in neither NaN nor -0, the
    // values for which bits and float comparison disagree.
    bool operator==(const tEdgeKey& o) const { return std::memcmp(p, o.p, sizeof p) == 0; }
};
struct tEdgeKeyHash {
    size_t operator()(const tEdgeKey& k) const
    {
        // Works on the bit patterns, in step with the bytewise equality above. The last shift
        // mixes high bits into the low ones.
        uint64_t h = 1469598103934665603ull;
        for (float f : k.p) {
            h ^= std::bit_cast<uint32_t>(f);
            h *= 1099511628211ull;
        }
        return size_t(h ^ (h >> 29));
    }
};

bool MakeEdgeKey(const float* a, const float* b, tEdgeKey& key)
{
    for (int k = 0; k < 3; ++k)
        if (std::isnan(a[k]) || std::isnan(b[k]))
            return false;  // equal to nothing, not even itself
    // Neighbouring triangles usually run along a shared edge in opposite directions. Ordering the
    // ends gives both the same key: (1,0,0) to (0,0,0) and the reverse are stored as 0,0,0,1,0,0.
    if (std::lexicographical_compare(b, b + 3, a, a + 3))
        std::swap(a, b);
    for (int k = 0; k < 3; ++k) {
        // Adding 0 turns -0 into 0 and leaves other values alone.
        key.p[k] = a[k] + 0.0f;
        key.p[3 + k] = b[k] + 0.0f;
    }
    return true;
}

// Edge lists of the first level: for each edge of each triangle, the later
// triangles that share it at a crease, or the edge alone when nothing shares
// it. The sides that share an edge are found through a hash of its ends.
void BuildEdgeLists(const tPXModel::tLOD& lod)
{
    struct tSide {
        // Edge k runs from corner k to corner (k + 1) % 3.
        int32_t mesh, triangle, edge;
        int32_t next;  // the next side with the same ends, or -1
    };
    std::vector<tSide> sides;
    std::vector<int32_t> headOfSide;  // the first side with the same ends, or -1
    std::vector<int32_t> tails;       // per key: its last side
    std::unordered_map<tEdgeKey, int32_t, tEdgeKeyHash> keys;
    size_t total = 0;
    for (int32_t i = 0; i < lod.meshCount; ++i)
        if (lod.meshes[i] && lod.meshes[i]->collision) {
            // Emptied first, so building again does not add to the old list.
            lod.meshes[i]->collision->edges.clear();
            total += 3 * lod.meshes[i]->collision->triangles.size();
        }
    sides.reserve(total);
    headOfSide.reserve(total);
    keys.reserve(total);
    for (int32_t i = 0; i < lod.meshCount; ++i) {
        const tCollisionMesh* c = lod.meshes[i] ? lod.meshes[i]->collision : nullptr;
        for (int32_t j = 0; c && j < c->GetTriangleCount(); ++j)
            for (int32_t k = 0; k < 3; ++k) {
                const tTriangle& t = c->triangles[size_t(j)];
                const int32_t side = int32_t(sides.size());
                sides.push_back({i, j, k, -1});
                tEdgeKey key;
                if (!MakeEdgeKey(t.vertices[k], t.vertices[(k + 1) % 3], key)) {
                    // A side with a NaN end joins no chain but still needs its entry, because
                    // headOfSide is indexed by side number. The second pass then finds it unshared
                    // and lists its edge.
                    headOfSide.push_back(-1);
                    continue;
                }
                auto [it, added] = keys.emplace(key, int32_t(tails.size()));
                if (added) {
                    tails.push_back(side);
                    headOfSide.push_back(side);
                } else {
                    // Sides are appended at the tail, so a chain runs in mesh and triangle order.
                    // If sides 2, 7 and 9 have the same ends, all three have head 2, the links go
                    // 2, 7, 9, and the tail entry is 9.
                    int32_t& tail = tails[size_t(it->second)];
                    headOfSide.push_back(headOfSide[size_t(tail)]);
                    sides[size_t(tail)].next = side;
                    tail = side;
                }
            }
    }
    for (size_t s = 0; s < sides.size(); ++s) {
        const tSide& side = sides[s];
        tCollisionMesh* c = lod.meshes[side.mesh]->collision;
        const tTriangle& t = c->triangles[size_t(side.triangle)];
        // Holds pointers to the vertex positions, not copies, so the positions must outlive the
        // edge list.
        const tEdge edge{{t.vertices[side.edge], t.vertices[(side.edge + 1) % 3]}};
        bool shared = false;
        for (int32_t o = headOfSide[s]; o >= 0; o = sides[size_t(o)].next) {
            const tSide& other = sides[size_t(o)];
            // Passes over the side itself, which is in its own chain.
            if (other.mesh == side.mesh && other.triangle == side.triangle)
                continue;
            shared = true;
            // Each pair of triangles is met from both sides, and the earlier one lists the edge.
            // Three triangles creased against each other thus list it three times: twice from the
            // first, once from the second.
            const bool later =
                other.mesh > side.mesh || (other.mesh == side.mesh && other.triangle > side.triangle);
            const tTriangle& u = lod.meshes[other.mesh]->collision->triangles[size_t(other.triangle)];
            // A dot of 0.99 is about 8 degrees, so the inner edges of flat or gently curved
            // surfaces are left to the face test.
            if (later && t.normal.Dot(u.normal) < kCreaseDot)
                c->edges.push_back(edge);
        }
        if (!shared)
            c->edges.push_back(edge);
    }
}

// One feature's box for the mesh tree.
struct tItemBox {
    float min[3], max[3];
    // Twice the centre; the factor does not matter because these values are compared only with
    // each other.
    float Centre(int axis) const { return min[axis] + max[axis]; }
    void Grow(const float* p)
    {
        for (int k = 0; k < 3; ++k) {
            min[k] = PXMath_Min(min[k], p[k]);
            max[k] = PXMath_Max(max[k], p[k]);
        }
    }
};

// Lays out the subtree of items[first, first + count) depth first (a node's
// left child follows it), split at the median centre of its longest side, so
// the depth stays near log2 of the count.
int32_t BuildNode(std::vector<tCollisionMesh::tNode>& nodes, std::vector<uint32_t>& items,
                  const std::vector<tItemBox>& boxes, int32_t first, int32_t count)
{
    // The node is kept by index and filled in through a local copy, because the recursive calls
    // can move the vector's storage. Pushing it before them is what puts the left child at index +
    // 1.
    const int32_t index = int32_t(nodes.size());
    nodes.push_back({});
    tItemBox bounds = boxes[items[size_t(first)]];
    float cmin[3], cmax[3];
    for (int k = 0; k < 3; ++k)
        cmin[k] = cmax[k] = bounds.Centre(k);
    for (int32_t i = first; i < first + count; ++i) {
        const tItemBox& b = boxes[items[size_t(i)]];
        bounds.Grow(b.min);
        bounds.Grow(b.max);
        for (int k = 0; k < 3; ++k) {
            cmin[k] = PXMath_Min(cmin[k], b.Centre(k));
            cmax[k] = PXMath_Max(cmax[k], b.Centre(k));
        }
    }
    tCollisionMesh::tNode node{};
    std::memcpy(node.min, bounds.min, sizeof node.min);
    std::memcpy(node.max, bounds.max, sizeof node.max);
    node.right = -1;
    // A positive count marks a leaf for Query. Inner nodes keep the 0 from the initialiser.
    if (count <= kLeafItems) {
        node.first = first;
        node.count = count;
        nodes[size_t(index)] = node;
        return index;
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (cmax[k] - cmin[k] > cmax[axis] - cmin[axis])
            axis = k;
    const int32_t half = count / 2;
    const auto begin = items.begin() + first;
    // The split goes by number and not by position, so even features with the same centre are
    // divided. The item number settles equal centres and keeps the order strict.
    std::nth_element(begin, begin + half, begin + count, [&](uint32_t a, uint32_t b) {
        const float ca = boxes[a].Centre(axis), cb = boxes[b].Centre(axis);
        return ca < cb || (ca == cb && a < b);
    });
    BuildNode(nodes, items, boxes, first, half);
    node.right = BuildNode(nodes, items, boxes, first + half, count - half);
    nodes[size_t(index)] = node;
    return index;
}

}  // namespace

void tPXModel::tCollisionMesh::SetPrimitive(int32_t type, int32_t indexCount)
{
    (void)indexCount;
    // A new primitive forgets the vertices held from the previous one. The triangles and the slot
    // map run on across primitives.
    m_type = type;
    m_seen = 0;
}

// Takes the index stream one vertex at a time. The first two of a primitive are only held back;
// from the third on, every call records one slot, whether or not it makes a triangle. The position
// is kept as a pointer and must stay valid.
void tPXModel::tCollisionMesh::AddVertex(const float* position)
{
    if (m_seen <= 1) {
        m_history[m_seen++] = position;
        return;
    }
    const float* h0 = m_history[0];
    const float* h1 = m_history[1];
    if (SamePosition(h0, h1) || SamePosition(position, h1) || SamePosition(position, h0)) {
        // Strips are often joined by repeated vertices. Such a triangle is dropped but its place
        // in the stream is recorded, so that BuildCollision can translate the R-tree's numbers.
        slotMap.push_back(-1);
    } else {
        tCollisionTriangle t;
        t.vertices[0] = h0;
        t.vertices[1] = h1;
        t.vertices[2] = position;
        // For corners (0,0,0), (1,0,0), (0,1,0) this gives (0,0,-1): the order of the factors
        // makes the normal face away from the side that SweepFace lets a path strike.
        t.normal = UnitOrZero((At(position) - At(h0)).Cross(At(h1) - At(h0)));
        t.d = t.normal.Dot(At(h0));
        slotMap.push_back(int32_t(triangles.size()));
        triangles.push_back(t);
        ++m_made;
    }
    switch (m_type) {
    case kStrip:
        // Replaces the two held vertices in turn, which keeps the winding the same along the
        // strip: vertices 0 to 4 give 0 1 2, then 2 1 3, then 2 3 4.
        m_history[m_seen % 2] = position;
        ++m_seen;
        break;
    case kList:
        m_seen = 0;
        break;
    case kFan:
        // The first vertex stays as the hub, so the triangles are 0 1 2, then 0 2 3.
        m_history[1] = position;
        break;
    default:
        break;
    }
}

void tPXModel::tCollisionMesh::End() { triangles.shrink_to_fit(); }

// Needs the final triangle and edge lists, since items are numbers into the two lists laid end to
// end. Changing either list afterwards makes the tree wrong until it is built again.
void tPXModel::tCollisionMesh::BuildTree()
{
    m_nodes.clear();
    m_items.clear();
    const size_t count = triangles.size() + edges.size();
    if (count == 0)
        return;
    std::vector<tItemBox> boxes(count);
    for (size_t i = 0; i < count; ++i) {
        const bool triangle = i < triangles.size();
        const float* const* ends = triangle ? triangles[i].vertices : edges[i - triangles.size()].ends;
        std::memcpy(boxes[i].min, ends[0], sizeof boxes[i].min);
        std::memcpy(boxes[i].max, ends[0], sizeof boxes[i].max);
        for (int v = 1; v < (triangle ? 3 : 2); ++v)
            boxes[i].Grow(ends[v]);
    }
    m_items.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_items[i] = uint32_t(i);
    // An estimate: ten features reserve 6 nodes but make 7, and the vector then grows by itself.
    m_nodes.reserve(2 * (count / kLeafItems + 1));
    BuildNode(m_nodes, m_items, boxes, 0, int32_t(count));
    m_nodes.shrink_to_fit();
}

// Appends to the list without emptying it. A reached leaf hands over all its items without testing
// their own boxes, so the result can hold features outside the query box.
void tPXModel::tCollisionMesh::Query(const float min[3], const float max[3], std::vector<uint32_t>& out) const
{
    if (m_nodes.empty())
        return;
    int32_t stack[kTreeDepth];
    int32_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const tNode& node = m_nodes[size_t(stack[--top])];
        if (node.min[0] > max[0] || node.max[0] < min[0] || node.min[1] > max[1] || node.max[1] < min[1] ||
            node.min[2] > max[2] || node.max[2] < min[2])
            continue;
        if (node.count > 0) {
            out.insert(out.end(), m_items.begin() + node.first, m_items.begin() + node.first + node.count);
            continue;
        }
        const int32_t index = int32_t(&node - m_nodes.data());
        if (top + 2 > kTreeDepth)
            continue;  // deeper than any median-split tree of 2^60 features
        // The left child is pushed last and so visited first; it needs no stored link because it
        // directly follows its parent.
        stack[top++] = node.right;
        stack[top++] = index + 1;
    }
}

void PXModel_BeginCollision(tPXModel::tMesh& mesh, uint32_t modelFlags)
{
    PXModel_FreeCollision(mesh);
    if (!(modelFlags & tPXModel::kCollisionLoad))
        return;
    // A failed allocation leaves the mesh without collision data, which the build and the query
    // both accept as a null pointer.
    mesh.collision = new (std::nothrow) tPXModel::tCollisionMesh(modelFlags);
    mesh.ownsCollision = mesh.collision != nullptr;
}

void PXModel_FreeCollision(tPXModel::tMesh& mesh)
{
    // Borrowed data is left alone. The pointer and the flag are cleared in both cases, so a second
    // call does nothing.
    if (mesh.ownsCollision)
        delete mesh.collision;
    mesh.collision = nullptr;
    mesh.ownsCollision = false;
}

void tPXModel::BuildCollision()
{
    if (!(m_flags & kCollisionLoad))
        return;
    // Queries look at the first level alone, so the data of the others is released.
    for (int32_t level = 1; level < m_lodCount; ++level)
        if (tLOD* lod = GetLOD(level))
            for (int32_t i = 0; lod->meshes && i < lod->meshCount; ++i)
                if (lod->meshes[i])
                    PXModel_FreeCollision(*lod->meshes[i]);
    tLOD* lod = GetLOD(0);
    if (!lod || !lod->meshes)
        return;
    auto* tree = static_cast<tRTree*>(tPXChunkIterator(this, kPXModel_RTreeCode).Next());
    for (int32_t i = 0; i < lod->meshCount; ++i) {
        tCollisionMesh* c = lod->meshes[i] ? lod->meshes[i]->collision : nullptr;
        if (!c)
            continue;
        // When every slot made a triangle the two numberings agree and nothing has to change. With
        // slots 0, -1, 1 the third triangle of the stream is number 1 in the list.
        if (tree && c->GetTrianglesMade() != c->GetSlotCount())
            tree->RemapLeaves(i, c->slotMap.data(), c->GetSlotCount());
        c->slotMap = {};
    }
    // Runs once over all meshes, because triangles of different meshes can share an edge, and
    // before the trees, which take in the edges.
    if (m_flags & kCollisionEdges)
        BuildEdgeLists(*lod);
    for (int32_t i = 0; i < lod->meshCount; ++i)
        if (tCollisionMesh* c = lod->meshes[i] ? lod->meshes[i]->collision : nullptr) {
            c->edges.shrink_to_fit();
            c->BuildTree();
        }
}

bool tPXModel::SweepSphere(const pvector& start, const pvector& end, tCollisionHit* hit, float radius)
{
    return Sweep(this, start, end, hit, radius, true);
}

// Tests the features one by one, without the bounds check and the trees. A null model gives false.
bool PXModel_SweepSphereAll(tPXModel* model, const pvector& start, const pvector& end, tPXModel::tCollisionHit* hit,
                            float radius)
{
    return model && Sweep(model, start, end, hit, radius, false);
}
