/*
 * Holds a course's triangle mesh and answers where the ground lies under a point and what a
 * segment hits. A mesh comes whole from a file or memory image, or through the Alloc and Add
 * methods and BuildTree; both routes end in a quadtree whose leaves refer to triangles by pointer.
 * BuildGroundIndex then lays a cell grid over larger leaves and BuildFlatIndex copies tree and
 * footprints into flat arrays. The ground search reads those arrays, while segment queries walk
 * the nodes. Triangles point into the vertex array and nodes into the triangle array, so neither
 * array may move while in use.
 */
#include "Core/CollisionData.h"

#include "Core/Surface.h"

#include "PXFile.h"
#include "PXStream.h"
#include "PXSys.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace {
// One mask for the whole program, not one per mesh. A triangle whose flags share a bit with it is
// skipped by the ground search and by vertical segment walks; slanted segments do not consult it.
std::atomic<uint8_t> g_ignoreMask{0};

// Relaxed order is enough because the mask guards no other data; a search reads it once and keeps
// that value for its whole loop.
uint8_t IgnoreMask() { return g_ignoreMask.load(std::memory_order_relaxed); }

// 32-bit fields of the engine's memory reader, in its byte order.
bool ReadU32(tPXMemoryReader& r, uint32_t* out) { return r.Read(out, 4, r.m_swap != 0, true); }

// A 32-bit field at p in the file's byte order; p moves past it. The
// caller has checked that the bytes are there.
uint32_t CollisionField32(const uint8_t*& p, bool swap)
{
    // Copied byte by byte because a field need not lie on a four-byte boundary of the buffer.
    uint32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return swap ? __builtin_bswap32(v) : v;
}

// n 32-bit fields at p into out; p moves past them. Checked as above.
void CollisionFields32(const uint8_t*& p, uint32_t* out, size_t n, bool swap)
{
    // An empty vector may hand over a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n)
        std::memcpy(out, p, n * 4);
    p += n * 4;
    if (swap)
        for (size_t i = 0; i < n; ++i)
            out[i] = __builtin_bswap32(out[i]);
}

float CollisionFieldF32(const uint8_t*& p, bool swap)
{
    // The bytes are swapped while still an integer; a half-converted pattern held in a float could
    // be altered as it is moved.
    const uint32_t bits = CollisionField32(p, swap);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Returns false so that a caller can report and leave in one statement.
bool Fail(const char* what)
{
    PXSys_Print("CollisionData: %s\n", what);
    return false;
}

// What every way of reading a node tree checks as it goes: the nesting, the
// node and reference limits, the child count and the triangle indices.
struct tTreeReader {
    tCollisionData::tTriangle* triangles;
    uint32_t triangleCount;
    // Both totals run over the whole tree, so one reader is handed down through the recursion
    // instead of one per node.
    uint32_t nodes = 0;
    uint32_t references = 0;

    bool Begin(tCollisionData::tNode* node, uint32_t level, uint32_t depth, uint32_t children, uint32_t count)
    {
        // The level is counted by the recursion itself. The depth stored in the data is kept in
        // the node but is not relied on to bound the nesting.
        if (level > kCollisionMaxDepth)
            return Fail("quadtree deeper than allowed");
        if (++nodes > kCollisionMaxNodes)
            return Fail("too many quadtree nodes");
        if (children != 0 && children != 4)
            return Fail("node child count is neither 0 nor 4");
        // Written as a subtraction because references never exceeds the limit, so the difference
        // cannot wrap, while references + count could. It must come before the resize below, which
        // would otherwise allocate whatever size the data names.
        if (count > kCollisionMaxReferences - references)
            return Fail("node triangle count runs past the reference limit");
        references += count;
        node->depth = uint16_t(depth);
        node->childCount = uint16_t(children);
        node->count = count;
        node->triangles.resize(count);
        return true;
    }
    bool SetTriangle(tCollisionData::tNode* node, uint32_t i, uint32_t index)
    {
        // Turns a stored index into a pointer into the triangle array, which therefore has to stay
        // where it is as long as the node lives.
        if (index >= triangleCount)
            return Fail("node names a triangle beyond the triangle count");
        node->triangles[i] = &triangles[index];
        return true;
    }
};

// One node record of the file layout and its subtree, depth-first.
bool ReadNode(tPXMemoryReader& r, tCollisionData::tNode* node, tTreeReader& st, uint32_t level)
{
    // A record is two box corners, a depth byte, a child-count byte, a 32-bit reference count,
    // that many triangle indices and one more 32-bit field. The four child records follow directly
    // when the child count is 4.
    pvector lo, hi;
    uint8_t depth = 0, children = 0;
    uint32_t n = 0, reserved = 0;
    if (!r.ReadVector3(&lo) || !r.ReadVector3(&hi) || !r.ReadByte(&depth) || !r.ReadByte(&children) ||
        !ReadU32(r, &n))
        return Fail("data ends inside a node");
    node->box.min = lo;
    node->box.max = hi;
    if (!st.Begin(node, level, depth, children, n))
        return false;
    // The list is read in place once the reader has moved past it (Begin
    // has held n within the reference limit, so the size fits).
    const uint8_t* list = r.Current();
    if (n && !r.Skip(int32_t(n * 4)))
        return Fail("data ends inside a node");
    const bool swap = r.m_swap != 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!st.SetTriangle(node, i, CollisionField32(list, swap)))
            return false;
    // The value is dropped, but its four bytes must be consumed or the first child would be read
    // from the wrong place.
    if (!ReadU32(r, &reserved))
        return Fail("data ends inside a node");
    for (int c = 0; c < children; ++c) {
        // The child is hung on its parent before it is read, so when a deeper read fails the
        // root's destructor still frees it.
        node->children[c] = new tCollisionData::tNode;
        if (!ReadNode(r, node->children[c], st, level + 1))
            return false;
    }
    return true;
}

// One "GRP." group of an in-memory image (native byte order), found by
// scanning forward from *pos; *pos ends after the group and its subtree.
bool ParseGroup(const uint8_t* image, size_t size, size_t* pos, tCollisionData::tNode* node, tTreeReader& st,
                uint32_t level)
{
    // The scan moves one byte at a time, so a tag is found at any alignment and whatever lies
    // between groups is passed over.
    size_t tag = *pos;
    while (tag + 4 <= size && std::memcmp(image + tag, "GRP.", 4) != 0)
        ++tag;
    if (tag + 4 > size)
        return Fail("group image has no further \"GRP.\" tag");
    tPXMemoryReader r;
    // The reader starts at the tag, so its positions are relative to it; adding tag turns them
    // back into image offsets.
    r.Init(image + tag, int32_t(size - tag));
    pvector lo, hi;
    uint16_t children = 0, depth = 0;
    uint32_t n = 0;
    // Each corner is followed by four skipped bytes and each 16-bit field by two. Here the child
    // count comes before the depth, the reverse of the file's node record.
    if (!r.Skip(4) || !r.ReadVector3(&lo) || !r.Skip(4) || !r.ReadVector3(&hi) || !r.Skip(4) ||
        !r.Read(&children, 2, false, true) || !r.Skip(2) || !r.Read(&depth, 2, false, true) || !r.Skip(2))
        return Fail("group image ends inside a group");
    node->box.min = lo;
    node->box.max = hi;
    // A group with four children carries no triangle list. The position is moved past its header
    // before the recursion, and each child leaves it where the next one starts scanning.
    if (children == 4) {
        if (!st.Begin(node, level, depth, children, 0))
            return false;
        *pos = tag + size_t(r.Position());
        for (int c = 0; c < 4; ++c) {
            node->children[c] = new tCollisionData::tNode;
            if (!ParseGroup(image, size, pos, node->children[c], st, level + 1))
                return false;
        }
        return true;
    }
    // Any child count other than 4 is read as a leaf with a list; Begin then refuses it unless it
    // is 0. The product is formed in 64 bits so that a huge n cannot wrap to a small size.
    if (!ReadU32(r, &n) || uint64_t(n) * 4 > size - tag - size_t(r.Position()))
        return Fail("group image ends inside a group's triangle list");
    if (!st.Begin(node, level, depth, children, n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t index = 0;
        // The result needs no test, since the length of the whole list was compared with the
        // remaining bytes above.
        ReadU32(r, &index);
        if (!st.SetTriangle(node, i, index))
            return false;
    }
    *pos = tag + size_t(r.Position());
    return true;
}

// The footprint test of the ground search: is (x, y) inside the triangle
// with corners (px[i], py[i]) seen from above, within eps of its edges?
bool FootprintContains(const float* px, const float* py, float x, float y)
{
    // The corners must run counter-clockwise seen from above, so that inside lies to the left of
    // each edge. For the edge (0,0) to (10,0), the point (5,-1) gives c = -10 and is outside. The
    // tolerance applies to the cross product, so along that edge it allows a distance of 0.0005 /
    // 10 = 0.00005.
    constexpr float eps = 0.0005f;
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        // A point on the edge's first corner passes this edge without the cross product; the other
        // edges still judge it.
        if (PXMath_Abs(x - px[i]) <= eps && PXMath_Abs(y - py[i]) <= eps)
            continue;
        const float c = (px[j] - px[i]) * (y - py[i]) - (py[j] - py[i]) * (x - px[i]);
        if (c < -eps)
            return false;
    }
    return true;
}

// The segment queries' triangle test.
bool TriangleHit(const tCollisionData::tTriangle& tri, const pvector& s, const pvector& d, float* tOut,
                 pvector* point)
{
    const pvector n(tri.plane.x, tri.plane.y, tri.plane.z);
    const float a = d.Dot(n);
    // The segment has to run against the normal, so triangles are hit from the front only. The
    // negated form also turns away a zero, which would be divided by below, and a value that is
    // not a number.
    if (!(a < 0.0f))
        return false;
    // Distance from the plane over the rate of approach: starting 10 above a level triangle with
    // d.z = -40 gives -10 / -40 = 0.25.
    const float t = -((s - *tri.v[0]).Dot(n)) / a;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    const pvector p = s + d * t;
    const pvector& v0 = *tri.v[0];
    const pvector& v1 = *tri.v[1];
    const pvector& v2 = *tri.v[2];
    if (!tri.longEdge) {
        // For a point inside, edge cross (p - corner) points along the normal, and its product
        // with d is negative because d runs against the normal. A positive value puts p outside
        // that edge; zero, a point on the edge, counts as inside.
        if ((v1 - v0).Cross(p - v0).Dot(d) > 0.0f)
            return false;
        if ((v2 - v1).Cross(p - v1).Dot(d) > 0.0f)
            return false;
        if ((v0 - v2).Cross(p - v2).Dot(d) > 0.0f)
            return false;
    } else {
        // With a long edge the directions from p to the corners are brought to unit length first,
        // so the cross products stay small instead of growing with the size of the triangle. The
        // sign rule is the same as above.
        pvector a0 = v0 - p, a1 = v1 - p, a2 = v2 - p;
        a0.Normalize();
        a1.Normalize();
        a2.Normalize();
        if (a0.Cross(a1).Dot(d) > 0.0f || a1.Cross(a2).Dot(d) > 0.0f || a2.Cross(a0).Dot(d) > 0.0f)
            return false;
    }
    *tOut = t;
    *point = p;
    return true;
}

// The feature pointer leads into the mesh's own triangle array, so a kept result must not be used
// for it after the mesh is released or its triangles are allocated again.
void Record(tCollisionResult* result, const tCollisionData::tTriangle& tri, const pvector& p, float t)
{
    result->point = p;
    result->normal = tri.plane;
    result->surface = tri.surface;
    result->feature = &tri;
    result->fraction = t;
}

// Surfaces the ground search may record but does not stop at, so that it can go on to a triangle
// behind them in the list.
bool IsPassThrough(int surface)
{
    return surface == kSurfaceIdPassThrough || Surface_HasFlags(surface, kSurfaceWater);
}
}  // namespace

void CollisionData_SetIgnoreFlags(uint8_t mask) { g_ignoreMask.store(mask, std::memory_order_relaxed); }
uint8_t CollisionData_GetIgnoreFlags() { return IgnoreMask(); }

void tCollisionData::tBox::Extend(const pvector& p)
{
    min.Set(PXMath_Min(min.x, p.x), PXMath_Min(min.y, p.y), PXMath_Min(min.z, p.z));
    max.Set(PXMath_Max(max.x, p.x), PXMath_Max(max.y, p.y), PXMath_Max(max.z, p.z));
}

// An end inside the box settles it; otherwise a segment running right through must cut a face. The
// bits of faces choose which pairs are tried: 1 for the z planes, 2 for y and 4 for x.
bool tCollisionData::tBox::Crossed(const pvector& s, const pvector& d, int faces) const
{
    const pvector e = s + d;
    if (Contains(s) || Contains(e))
        return true;
    if ((faces & 1) && d.z != 0.0f) {
        for (float plane : {max.z, min.z}) {
            // With s.z = 100, d.z = -200 and a plane at 50, t is -50 / -200 = 0.25. A crossing
            // counts when t lies on the segment and the point lies within the face's rectangle;
            // the other two axes work alike.
            const float t = (plane - s.z) / d.z;
            if (t >= 0.0f && t <= 1.0f) {
                const float x = s.x + d.x * t, y = s.y + d.y * t;
                if (x >= min.x && x <= max.x && y >= min.y && y <= max.y)
                    return true;
            }
        }
    }
    if ((faces & 2) && d.y != 0.0f) {
        for (float plane : {max.y, min.y}) {
            const float t = (plane - s.y) / d.y;
            if (t >= 0.0f && t <= 1.0f) {
                const float x = s.x + d.x * t, z = s.z + d.z * t;
                if (x >= min.x && x <= max.x && z >= min.z && z <= max.z)
                    return true;
            }
        }
    }
    if ((faces & 4) && d.x != 0.0f) {
        for (float plane : {max.x, min.x}) {
            const float t = (plane - s.x) / d.x;
            if (t >= 0.0f && t <= 1.0f) {
                const float y = s.y + d.y * t, z = s.z + d.z * t;
                if (y >= min.y && y <= max.y && z >= min.z && z <= max.z)
                    return true;
            }
        }
    }
    return false;
}

// A node owns its children but not the triangles it refers to. Leaves need no special case, as
// deleting a null pointer does nothing.
tCollisionData::tNode::~tNode()
{
    for (tNode* c : children)
        delete c;
}

int tCollisionData::tNode::CountLeaves() const
{
    if (!childCount)
        return 1;
    int n = 0;
    for (const tNode* c : children)
        if (c)
            n += c->CountLeaves();
    return n;
}

// Gives the largest depth value stored in the leaves, which for a tree read from data is what the
// data said, not a count of the levels walked.
int tCollisionData::tNode::GetMaxDepth() const
{
    if (!childCount)
        return depth;
    int d = 0;
    for (const tNode* c : children)
        if (c)
            d = PXMath_Max(d, c->GetMaxDepth());
    return d;
}

int tCollisionData::tNode::CountNodes() const
{
    int n = 1;
    for (const tNode* c : children)
        if (c)
            n += c->CountNodes();
    return n;
}

// Constructing any mesh clears the shared mask, so ignore flags have to be set after the mesh is
// made.
tCollisionData::tCollisionData() { CollisionData_SetIgnoreFlags(0); }

tCollisionData::~tCollisionData() { Release(); }

void tCollisionData::Release()
{
    // The nodes point into the triangle array and go first. Clearing alone would keep the arrays'
    // memory, hence the shrink after each one.
    delete m_root;
    m_root = nullptr;
    m_vertices.clear();
    m_vertices.shrink_to_fit();
    m_triangles.clear();
    m_triangles.shrink_to_fit();
    m_vertexCapacity = m_triangleCapacity = 0;
    m_bounds.Reset();
    m_lowest = -std::numeric_limits<float>::infinity();
    // With no root this just empties the flat arrays, whose leaves would otherwise keep pointers
    // to deleted nodes.
    BuildFlatIndex();
}

bool tCollisionData::Load(const char* path)
{
    // The old mesh goes before the file is opened, so a failed load leaves an empty mesh and not
    // the previous one.
    Release();
    void* buffer = nullptr;
    const uint64_t size = PXFile_Load(path, 0x80100000u, &buffer, 0);
    if (!size || !buffer) {
        if (buffer)
            PXFile_Free(buffer);
        PXSys_Print("CollisionData: cannot read \"%s\"\n", path);
        return false;
    }
    // The mesh is copied out of the buffer, nothing in it points back, and so the buffer can be
    // freed whatever the outcome.
    const bool ok = LoadFromMemory(static_cast<const uint8_t*>(buffer), size_t(size));
    PXFile_Free(buffer);
    if (!ok)
        PXSys_Print("CollisionData: \"%s\" refused\n", path);
    return ok;
}

// Vertices, triangles and tree are built in locals and handed to the members once the tree has
// been read, so refused data leaves the mesh empty rather than half filled.
bool tCollisionData::LoadFromMemory(const uint8_t* data, size_t size)
{
    Release();
    if (!data)
        return false;
    // The reader takes its size and its skips as signed 32-bit numbers.
    if (size > size_t(INT32_MAX))
        return Fail("file larger than any course mesh");
    tPXMemoryReader r;
    r.Init(data, int32_t(size));
    auto remaining = [&] { return size - size_t(r.Position()); };
    uint32_t magic = 0, header = 0, vertexCount = 0, triangleCount = 0;
    if (!ReadU32(r, &magic))
        return Fail("file too short for its header");
    if (magic != kCollisionMagic) {
        // Only the other byte order of the same magic is a collision file.
        if (__builtin_bswap32(magic) != kCollisionMagic)
            return Fail("wrong magic");
        // Set before the next field, because the reads below take the byte order from it.
        r.m_swap = 1;
    }
    if (!ReadU32(r, &header) || !ReadU32(r, &vertexCount))
        return Fail("file too short for its header");
    // The count is compared with the limit and with the bytes left before anything is allocated;
    // the product is formed in size_t.
    if (vertexCount > kCollisionMaxVertices || size_t(vertexCount) * kCollisionVertexBytes > remaining())
        return Fail("vertex count beyond the limit or the file");

    const bool swap = r.m_swap != 0;
    // Sized in one go, because the triangles below store the addresses of its elements.
    std::vector<pvector> vertices(vertexCount);
    // The arrays' sizes are checked against the bytes left: read in place.
    const uint8_t* p = data + r.Position();
    for (pvector& v : vertices) {
        // Three declarations, because they are evaluated from left to right. As arguments of one
        // call the reads could run in any order and mix up the coordinates.
        const float x = CollisionFieldF32(p, swap), y = CollisionFieldF32(p, swap), z = CollisionFieldF32(p, swap);
        v.Set(x, y, z);
    }
    // The loop moved its own pointer p, so the reader has to be taken past the same bytes before
    // it reads the next count.
    r.Skip(int32_t(size_t(vertexCount) * kCollisionVertexBytes));
    if (!ReadU32(r, &triangleCount))
        return Fail("file ends before the triangle count");
    if (triangleCount > kCollisionMaxTriangles || size_t(triangleCount) * kCollisionTriangleBytes > remaining())
        return Fail("triangle count beyond the limit or the file");
    // Each triangle is written once, as read (no cleared array first).
    std::vector<tTriangle> triangles;
    triangles.reserve(triangleCount);
    p = data + r.Position();
    for (uint32_t i = 0; i < triangleCount; ++i) {
        tTriangle& t = triangles.emplace_back();
        float plane[4];
        for (float& x : plane)
            x = CollisionFieldF32(p, swap);
        // The plane is taken as stored and not computed from the corners.
        t.plane.SetXYZW(plane[0], plane[1], plane[2], plane[3]);
        for (int k = 0; k < 3; ++k) {
            const uint32_t index = CollisionField32(p, swap);
            if (index >= vertexCount)
                return Fail("triangle names a vertex beyond the vertex count");
            // The address stays good when the vector is moved into the member later, since a move
            // hands over the same buffer.
            t.v[k] = &vertices[index];
        }
        // The four bytes at the end are never swapped.
        t.surface = p[0];
        t.flags = p[1];
        t.longEdge = p[2];
        t.edgeFlags = p[3];
        p += 4;
    }
    r.Skip(int32_t(size_t(triangleCount) * kCollisionTriangleBytes));
    // The triangle references of the nodes point into this array, so it
    // must not move once the tree is read.
    std::unique_ptr<tNode> root(new tNode);
    // If the read fails part-way, the root's unique_ptr frees whatever nodes were already made.
    tTreeReader tree{triangles.data(), triangleCount};
    if (!ReadNode(r, root.get(), tree, 0))
        return false;

    m_header = header;
    m_vertices = std::move(vertices);
    m_triangles = std::move(triangles);  // keeps its buffer, so references stay valid
    m_root = root.release();
    // Capacity equals count, so AddVertex and AddTriangle refuse on a loaded mesh until room is
    // allocated anew.
    m_vertexCapacity = GetVertexCount();
    m_triangleCapacity = GetTriangleCount();
    UpdateLowestPoint();
    // The ground search's cells as the course tool built them, when the
    // file carries them after the tree; else (or when they do not fit the
    // tree) built here.
    uint32_t tag = 0;
    const size_t at = size_t(r.Position());
    if (size - at >= 4 && ReadU32(r, &tag) && tag == kCollisionGroundIndexTag) {
        if (ReadGroundIndex(data + at + 4, size - at - 4, r.m_swap != 0))
            return true;
        // Not a failed load: the cells can be derived from the mesh. Leaves that the refused index
        // already filled are cleared by the build below.
        PXSys_Print("CollisionData: stored ground index refused, built again\n");
    }
    BuildGroundIndex();
    return true;
}

bool tCollisionData::ReadGroundIndex(const uint8_t* data, size_t size, bool swap)
{
    // The stored index lists leaves depth first with child 0 first, so they are gathered in that
    // order. After the leaf count, each leaf has its grid size, then, if that is not 0, grid *
    // grid + 1 cell starts and the items.
    std::vector<tNode*> leaves;
    for (std::vector<tNode*> walk{m_root}; m_root && !walk.empty();) {
        tNode* node = walk.back();
        walk.pop_back();
        if (!node->childCount) {
            leaves.push_back(node);
            continue;
        }
        // Pushed from 3 down to 0 because the last one pushed is the first one taken.
        for (int c = 3; c >= 0; --c)
            if (node->children[c])
                walk.push_back(node->children[c]);
    }
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    // Counts in 32-bit words and divides the bytes left instead of multiplying the count, so a
    // large count cannot wrap.
    auto fits = [&](uint64_t words) { return words <= uint64_t(end - p) / 4; };
    // A different leaf count means the index was made for another tree.
    bool ok = fits(1) && CollisionField32(p, swap) == leaves.size();
    for (size_t i = 0; ok && i < leaves.size(); ++i) {
        tNode* node = leaves[i];
        node->groundGrid = 0;
        node->groundCellStart.clear();
        node->groundItems.clear();
        if (!fits(1)) {
            ok = false;
            break;
        }
        const uint32_t grid = CollisionField32(p, swap);
        if (grid == 0)
            continue;
        const float w = node->box.max.x - node->box.min.x, h = node->box.max.y - node->box.min.y;
        // This product can wrap, as with a grid of 65536, but the grid limit is the first test
        // below and ends the check before cells is used.
        const uint32_t cells = grid * grid;
        if (grid > kCollisionMaxGroundGrid || !(w > 0.0f) || !(h > 0.0f) || !fits(uint64_t(cells) + 1)) {
            ok = false;
            break;
        }
        node->groundCellStart.resize(size_t(cells) + 1);
        CollisionFields32(p, node->groundCellStart.data(), node->groundCellStart.size(), swap);
        // Cell c owns the items from start c up to start c + 1. The starts must begin at 0 and not
        // descend, or a query would run over a range that ends before it begins.
        bool descending = false;
        for (size_t c = 1; c < node->groundCellStart.size(); ++c)
            descending |= node->groundCellStart[c] < node->groundCellStart[c - 1];
        const uint32_t items = node->groundCellStart.back();
        if (descending || node->groundCellStart[0] != 0 || !fits(items)) {
            ok = false;
            break;
        }
        node->groundItems.resize(items);
        CollisionFields32(p, node->groundItems.data(), items, swap);
        const uint32_t count = uint32_t(node->triangles.size());
        uint32_t largest = 0;
        for (const uint32_t item : node->groundItems)
            largest = std::max(largest, item);
        // Items are positions in this leaf's triangle list, not triangle numbers of the mesh. A
        // failure here ends the loop through its condition.
        ok = items == 0 || largest < count;
        node->groundGrid = int(grid);
        node->groundInvW = float(int(grid)) / w;
        node->groundInvH = float(int(grid)) / h;
    }
    // Some leaves may be filled by now, so after a false return the caller has to run
    // BuildGroundIndex before the mesh is searched.
    if (!ok)
        return false;
    BuildFlatIndex();
    return true;
}

// Replaces the tree alone; its indices refer to the triangles already in the mesh. The old tree is
// deleted after the new one is complete, so a failed read keeps it.
bool tCollisionData::ReadNodeFromMemory(tPXMemoryReader* reader)
{
    if (!reader)
        return false;
    std::unique_ptr<tNode> root(new tNode);
    tTreeReader tree{m_triangles.data(), GetTriangleCount()};
    if (!ReadNode(*reader, root.get(), tree, 0))
        return false;
    delete m_root;
    m_root = root.release();
    BuildGroundIndex();
    return true;
}

// Same exchange as ReadNodeFromMemory, from a tagged image. Bytes after the last group needed are
// not looked at.
bool tCollisionData::ParseGroups(const uint8_t* image, size_t size)
{
    if (!image || size > size_t(INT32_MAX))
        return false;
    std::unique_ptr<tNode> root(new tNode);
    tTreeReader tree{m_triangles.data(), GetTriangleCount()};
    size_t pos = 0;
    if (!ParseGroup(image, size, &pos, root.get(), tree, 0))
        return false;
    delete m_root;
    m_root = root.release();
    BuildGroundIndex();
    return true;
}

void tCollisionData::UpdateLowestPoint()
{
    // Without vertices the lowest point is minus infinity, so no height lies below it.
    m_lowest = m_vertices.empty() ? -std::numeric_limits<float>::infinity() : m_vertices[0].z;
    for (const pvector& v : m_vertices)
        m_lowest = PXMath_Min(m_lowest, v.z);
}

uint32_t tCollisionData::DescendToLeaf(float x, float y) const
{
    if (m_flatNodes.empty())
        return kFlatNone;
    const tFlatNode* nodes = m_flatNodes.data();
    // An inner node's link is the slot of the first of its four children, which lie side by side.
    // A leaf's link has the kFlatLeaf bit set over its leaf number, and that bit ends the loop.
    uint32_t link = nodes[0].link, at = 0;
    while (!(link & kFlatLeaf)) {
        const tFlatNode& n = nodes[at];
        // Bit 0 of the child number is the high x side, bit 1 the high y side. With a split at
        // (100, 50), the point (120, 50) goes to child 1, as a point on the split belongs to the
        // low side. Split and BuildFlatIndex number the children the same way.
        const uint32_t c = (x <= n.mx) ? (y <= n.my ? 0u : 2u) : (y <= n.my ? 1u : 3u);
        at = link + c;
        link = nodes[at].link;
    }
    // Tested before the leaf bit is removed, or "none" would turn into a leaf number.
    return link == kFlatNone ? kFlatNone : link & ~kFlatLeaf;
}

// The descent compares with split points only, so it names a leaf even for a point far outside the
// tree. This box test is what makes such a point miss.
const tCollisionData::tGroundLeaf* tCollisionData::LeafHolding(uint32_t index, float x, float y) const
{
    if (index >= m_groundLeaves.size())
        return nullptr;
    const tGroundLeaf* leaf = &m_groundLeaves[index];
    if (leaf->minX <= x && x <= leaf->maxX && leaf->minY <= y && y <= leaf->maxY)
        return leaf;
    return nullptr;
}

const tCollisionData::tNode* tCollisionData::FindLeaf(float x, float y) const
{
    const tGroundLeaf* leaf = FindGroundLeaf(x, y);
    return leaf ? leaf->node : nullptr;
}

// The hint is the leaf number from the caller's last query and is updated here. While the point
// stays in that leaf's own region the descent is skipped with the same answer; any starting value
// will do, since an unusable one just leads to a descent.
const tCollisionData::tNode* tCollisionData::FindLeaf(const pvector& p, uint32_t* hint) const
{
    const float x = p.x, y = p.y;
    uint32_t index = *hint;
    if (index < m_groundLeaves.size()) {
        const tGroundLeaf& h = m_groundLeaves[index];
        // Low side open and high side closed, to match the descent, which sends a point on a split
        // to the low child. The negated form also drops the hint for coordinates that are not
        // numbers.
        if (!(x > h.ownMinX && x <= h.ownMaxX && y > h.ownMinY && y <= h.ownMaxY))
            index = kFlatNone;
    } else {
        index = kFlatNone;
    }
    if (index == kFlatNone) {
        index = DescendToLeaf(x, y);
        *hint = index;
    }
    // A region at the edge of the tree reaches to infinity, so a matching hint still needs the box
    // test.
    const tGroundLeaf* leaf = LeafHolding(index, x, y);
    return leaf ? leaf->node : nullptr;
}

// The ground search: straight down from s through the footprints of the
// leaf's cell under s, in the leaf's order. The hit is the nearest one seen
// up to the first that is not passed through.
const tCollisionData::tTriangle* tCollisionData::SearchGround(const tGroundLeaf& leaf, const pvector& s,
                                                              float* tOut) const
{
    // The fraction t is measured on this length: 0.02 is 1000 units down, which is the top of the
    // leaf's box for the callers' starting height.
    const pvector d(0.0f, 0.0f, -50000.0f);
    const uint8_t mask = IgnoreMask();
    const tGroundTri* tris = m_groundTris.data() + leaf.tris;
    // The cell's own run of footprints (leaf order), or every footprint of
    // the leaf.
    uint32_t begin = 0, end = leaf.count;
    if (leaf.cellStart) {
        const int cx = GridCell(s.x, leaf.minX, leaf.invW, leaf.grid);
        const int cy = GridCell(s.y, leaf.minY, leaf.invH, leaf.grid);
        // Cells are stored row by row. The entry after a cell's start is its end, and one extra
        // entry closes the last cell.
        const uint32_t* cell = leaf.cellStart + size_t(cy) * size_t(leaf.grid) + size_t(cx);
        begin = cell[0];
        end = cell[1];
    }
    const tTriangle* found = nullptr;
    float best = 1.0f;
    for (uint32_t i = begin; i != end; ++i) {
        const tGroundTri* g = tris + i;
        // The flat copy of the corners decides most cases, so the triangle itself is fetched only
        // for footprints under the point.
        if (!FootprintContains(g->x, g->y, s.x, s.y))
            continue;
        const tTriangle& tri = m_triangles[g->triangle];
        if (tri.flags & mask)
            continue;
        const pvector n(tri.plane.x, tri.plane.y, tri.plane.z);
        // This is -50000 times the normal's z, so only triangles facing up pass. A triangle
        // without area has a zero normal and is skipped here too.
        const float denom = d.Dot(n);
        if (!(denom < 0.0f))
            continue;
        const float t = -((s - pvector(g->x[0], g->y[0], g->z0)).Dot(n)) / denom;
        // A candidate farther than the best so far is dropped. Since the loop stops at the first
        // solid one accepted, the list order is part of the answer: with two solid surfaces
        // stacked, the one listed first is returned. Cells must therefore keep the leaf's order.
        if (!(t >= 0.0f && t <= best))
            continue;
        found = &tri;
        best = t;
        if (!IsPassThrough(tri.surface))
            break;
    }
    *tOut = best;
    return found;
}

bool tCollisionData::FindGround(const pvector& p, tCollisionResult* result, int) const
{
    const tGroundLeaf* leaf = FindGroundLeaf(p.x, p.y);
    if (!leaf)
        return false;
    // The height of p plays no part. The ray starts 1000 above the leaf's top and ends 49000 below
    // it, so ground above p is found as well.
    const pvector s(p.x, p.y, leaf->maxZ + 1000.0f);
    float t;
    const tTriangle* tri = SearchGround(*leaf, s, &t);
    // On a miss the caller's result is left untouched.
    if (!tri)
        return false;
    Record(result, *tri, s + pvector(0.0f, 0.0f, -50000.0f) * t, t);
    return true;
}

namespace {
// How far outside its own x-y box a triangle's footprint test can still say
// "inside": the test allows eps of cross product per edge (a distance of
// eps·extent/area beyond an edge), eps around each corner, and float
// rounding of the cross products, bounded by the sizes involved. Infinite
// for slivers, whose footprint the index then never leaves out.
double FootprintReach(const tCollisionData::tTriangle& t, double leafExtent)
{
    constexpr double eps = 0.0005;
    double minX = t.v[0]->x, maxX = minX, minY = t.v[0]->y, maxY = minY;
    for (const pvector* v : t.v) {
        minX = std::min(minX, double(v->x)), maxX = std::max(maxX, double(v->x));
        minY = std::min(minY, double(v->y)), maxY = std::max(maxY, double(v->y));
    }
    const double w = maxX - minX, h = maxY - minY;
    // Twice the footprint's area, as the size of the cross product of two edges.
    const double area2 = std::fabs((double(t.v[1]->x) - t.v[0]->x) * (double(t.v[2]->y) - t.v[0]->y) -
                                   (double(t.v[1]->y) - t.v[0]->y) * (double(t.v[2]->x) - t.v[0]->x));
    const double reachOfCorners = std::max(std::fabs(minX), std::max(std::fabs(maxX), std::max(std::fabs(minY), std::fabs(maxY))));
    const double rounding = 4e-6 * (w + h) * (leafExtent + w + h + reachOfCorners * 1e-3);
    const double allowed = eps + rounding;
    // When the tolerance is large against the area, the reach has no useful bound. Infinity makes
    // BuildGroundIndex list the triangle in every cell of its leaf.
    if (!(area2 > 12.0 * allowed))
        return std::numeric_limits<double>::infinity();
    // For a right triangle with legs of 100, corners at most 100 from the axes and a leaf extent
    // of 1000, rounding is about 0.96, twice the area is 10000, and the reach comes to 0.038 +
    // 0.101, about 0.14.
    return 4.0 * allowed * std::max(w, h) / area2 + 2.0 * eps + 0.1 + 2e-6 * reachOfCorners;
}
}  // namespace

int tCollisionData::tNode::GatherTriangles(float minX, float minY, float maxX, float maxY, uint32_t* out,
                                           int cap) const
{
    // Minus one means that nothing was gathered and out was not written: the leaf has no cells, or
    // the cells hold more than cap entries. The caller then has to go through the leaf's whole
    // list.
    if (groundGrid <= 0)
        return -1;
    const int x0 = GroundCell(minX, box.min.x, groundInvW), x1 = GroundCell(maxX, box.min.x, groundInvW);
    const int y0 = GroundCell(minY, box.min.y, groundInvH), y1 = GroundCell(maxY, box.min.y, groundInvH);
    // Each cell lists its triangles in ascending order: up to four cells are
    // merged, dropping repeats; more are gathered, sorted and made unique.
    constexpr int kMerged = 4;
    const uint32_t* head[kMerged];
    const uint32_t* tail[kMerged];
    const int cellCount = (x1 - x0 + 1) * (y1 - y0 + 1);
    int total = 0, k = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t cell = size_t(y) * size_t(groundGrid) + size_t(x);
            const uint32_t begin = groundCellStart[cell], end = groundCellStart[cell + 1];
            // Repeats count against cap, because the sorting branch writes them to out before
            // removing them. With cap 64 and 60 counted, a cell of 5 gives up even if all 5 are
            // repeats.
            if (int(end - begin) > cap - total)
                return -1;
            total += int(end - begin);
            if (cellCount <= kMerged) {
                head[k] = groundItems.data() + begin;
                tail[k++] = groundItems.data() + end;
            }
        }
    if (cellCount > kMerged) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t cell = size_t(y) * size_t(groundGrid) + size_t(x);
                for (uint32_t i = groundCellStart[cell]; i < groundCellStart[cell + 1]; ++i)
                    out[n++] = groundItems[i];
            }
        // Sorting must come first, since unique drops only repeats that stand next to each other.
        std::sort(out, out + n);
        return int(std::unique(out, out + n) - out);
    }
    int n = 0;
    // Takes the smallest head, then advances each list that shows it, which removes repeats. The
    // cells 1, 4 and 1, 3 give 1, 3, 4.
    for (;;) {
        uint32_t least = UINT32_MAX;
        for (int c = 0; c < k; ++c)
            if (head[c] != tail[c] && *head[c] < least)
                least = *head[c];
        // No list has an entry left. The value can serve as the mark because entries are positions
        // in a leaf's list and stay far below it.
        if (least == UINT32_MAX)
            return n;
        out[n++] = least;
        for (int c = 0; c < k; ++c)
            if (head[c] != tail[c] && *head[c] == least)
                ++head[c];
    }
}

void tCollisionData::BuildGroundIndex()
{
    std::vector<tNode*> stack;
    if (m_root)
        stack.push_back(m_root);
    while (!stack.empty()) {
        tNode* node = stack.back();
        stack.pop_back();
        for (tNode* c : node->children)
            if (c)
                stack.push_back(c);
        // Cleared for inner nodes and small leaves too, so no cells from an earlier build remain.
        node->groundGrid = 0;
        node->groundCellStart.clear();
        node->groundItems.clear();
        const float w = node->box.max.x - node->box.min.x, h = node->box.max.y - node->box.min.y;
        // A leaf with fewer than 16 triangles is searched whole. A box without width or height is
        // left out because the scales below divide by them.
        if (node->childCount || node->triangles.size() < 16 || !(w > 0.0f) || !(h > 0.0f))
            continue;
        // Aims at about two triangles per cell: 200 triangles give the square root of 100, a 10 by
        // 10 grid. Triangles reaching into several cells raise the real number.
        int grid = int(std::sqrt(double(node->triangles.size()) / 2.0));
        grid = std::max(1, std::min(grid, int(kCollisionMaxGroundGrid)));
        node->groundGrid = grid;
        node->groundInvW = float(grid) / w;
        node->groundInvH = float(grid) / h;
        const double extent = double(w) + double(h);
        // Each triangle's cell rectangle, then a counting pass and a filling
        // pass: one array of items instead of a list per cell.
        const size_t cellCount = size_t(grid) * size_t(grid);
        std::vector<std::array<int, 4>> spans(node->triangles.size());
        // Counts go one place to the right of their cell, so that the running sum below turns them
        // into start offsets without a second array.
        node->groundCellStart.assign(cellCount + 1, 0);
        for (uint32_t i = 0; i < uint32_t(node->triangles.size()); ++i) {
            const tTriangle& t = *node->triangles[i];
            const double reach = FootprintReach(t, extent);
            int x0 = 0, x1 = grid - 1, y0 = 0, y1 = grid - 1;
            // An infinite reach keeps the full rectangle set above.
            if (std::isfinite(reach)) {
                float minX = t.v[0]->x, maxX = minX, minY = t.v[0]->y, maxY = minY;
                for (const pvector* v : t.v) {
                    minX = std::min(minX, v->x), maxX = std::max(maxX, v->x);
                    minY = std::min(minY, v->y), maxY = std::max(maxY, v->y);
                }
                // The cell mapping is monotonic, so every point within reach
                // maps to a cell between these.
                x0 = node->GroundCell(float(double(minX) - reach), node->box.min.x, node->groundInvW);
                x1 = node->GroundCell(float(double(maxX) + reach), node->box.min.x, node->groundInvW);
                y0 = node->GroundCell(float(double(minY) - reach), node->box.min.y, node->groundInvH);
                y1 = node->GroundCell(float(double(maxY) + reach), node->box.min.y, node->groundInvH);
            }
            spans[i] = {x0, x1, y0, y1};
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    ++node->groundCellStart[size_t(y) * size_t(grid) + size_t(x) + 1];
        }
        // For four cells holding 2, 0, 3 and 1 items the array goes from 0, 2, 0, 3, 1 to 0, 2, 2,
        // 5, 6; the last entry is the item total.
        for (size_t c = 0; c < cellCount; ++c)
            node->groundCellStart[c + 1] += node->groundCellStart[c];
        node->groundItems.resize(node->groundCellStart[cellCount]);
        // The next free slot of each cell. It is a copy because the starts themselves must survive
        // the filling.
        std::vector<uint32_t> fill(node->groundCellStart.begin(), node->groundCellStart.end() - 1);
        // Going through the triangles in order leaves each cell ascending, which the merge in
        // GatherTriangles and the stopping rule of SearchGround both depend on.
        for (uint32_t i = 0; i < uint32_t(spans.size()); ++i) {
            const auto& r = spans[i];
            for (int y = r[2]; y <= r[3]; ++y)
                for (int x = r[0]; x <= r[1]; ++x)
                    node->groundItems[fill[size_t(y) * size_t(grid) + size_t(x)]++] = i;
        }
    }
    // Flat leaves point into the nodes' cell arrays, so they have to be made again whenever those
    // change.
    BuildFlatIndex();
}

void tCollisionData::BuildFlatIndex()
{
    m_flatNodes.clear();
    m_groundLeaves.clear();
    m_groundTris.clear();
    if (!m_root)
        return;
    // Holds copies of the corners, so moving a vertex has no effect on the ground search until
    // this index is built again.
    auto footprint = [&](const tTriangle* t) {
        tGroundTri g;
        for (int k = 0; k < 3; ++k) {
            g.x[k] = t->v[k]->x;
            g.y[k] = t->v[k]->y;
        }
        g.z0 = t->v[0]->z;
        g.triangle = TriangleIndex(t);
        return g;
    };
    // Sized first: a course has thousands of leaves and footprints.
    size_t leaves = 0, footprints = 0;
    for (std::vector<const tNode*> walk{m_root}; !walk.empty();) {
        const tNode* node = walk.back();
        walk.pop_back();
        for (const tNode* c : node->children)
            if (c)
                walk.push_back(c);
        if (node->childCount)
            continue;
        ++leaves;
        // A leaf with cells needs one footprint per cell entry, repeats included; one without
        // cells needs one per triangle.
        footprints += node->groundGrid > 0 ? node->groundItems.size() : node->triangles.size();
    }
    m_groundLeaves.reserve(leaves);
    m_groundTris.reserve(footprints);
    std::vector<tGroundTri> own;
    struct tPending {
        const tNode* node;
        uint32_t at;
        float ownMinX, ownMaxX, ownMinY, ownMaxY;
        tBox path;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    tBox everywhere;
    everywhere.min.Set(-inf, -inf, -inf);
    everywhere.max.Set(inf, inf, inf);
    // The root takes slot 0, where the descent begins.
    m_flatNodes.resize(1);
    std::vector<tPending> stack{{m_root, 0u, -inf, inf, -inf, inf, everywhere}};
    while (!stack.empty()) {
        // Taken by value, since the pop and the pushes below would spoil a reference into the
        // stack.
        tPending p = stack.back();
        const tNode* node = p.node;
        stack.pop_back();
        const tBox& box = node->box;
        // One sum finds a coordinate that is not a number anywhere in the box. The path is then
        // turned inside out, which holds no point, and stays so for the nodes below, so
        // HitsSegment's shortcut is not taken there.
        if (std::isnan(box.min.x + box.min.y + box.min.z + box.max.x + box.max.y + box.max.z) ||
            std::isnan(p.path.min.x)) {
            p.path.min.Set(inf, inf, inf);
            p.path.max.Set(-inf, -inf, -inf);
        } else {
            // The path is the overlap of the boxes from the root down to this node; a point in it
            // lies in each of them.
            p.path.min.Set(std::max(p.path.min.x, box.min.x), std::max(p.path.min.y, box.min.y),
                           std::max(p.path.min.z, box.min.z));
            p.path.max.Set(std::min(p.path.max.x, box.max.x), std::min(p.path.max.y, box.max.y),
                           std::min(p.path.max.z, box.max.z));
        }
        tFlatNode flat;
        flat.mx = (node->box.min.x + node->box.max.x) * 0.5f;
        flat.my = (node->box.min.y + node->box.max.y) * 0.5f;
        if (node->childCount) {
            // The four slots are added before this node is written, and the node is then stored by
            // slot number, because the resize may move the array.
            flat.link = uint32_t(m_flatNodes.size());
            m_flatNodes.resize(m_flatNodes.size() + 4);
            // Child c takes x <= mx when bit 0 is clear, y <= my when bit 1
            // is; a split point that is not a number leaves no region.
            const bool split = !std::isnan(flat.mx) && !std::isnan(flat.my);
            for (uint32_t c = 0; c < 4; ++c) {
                if (!node->children[c])
                    continue;
                tPending child{node->children[c], flat.link + c, p.ownMinX, p.ownMaxX, p.ownMinY, p.ownMaxY, p.path};
                // No x is greater than infinity, so a hint naming a leaf below this split is
                // refused and the point descends instead.
                if (!split)
                    child.ownMinX = inf;
                else {
                    // The bounds must come from the same split values the descent compares with,
                    // or a kept hint could answer for a point the descent sends elsewhere.
                    if (c & 1)
                        child.ownMinX = std::max(child.ownMinX, flat.mx);
                    else
                        child.ownMaxX = std::min(child.ownMaxX, flat.mx);
                    if (c & 2)
                        child.ownMinY = std::max(child.ownMinY, flat.my);
                    else
                        child.ownMaxY = std::min(child.ownMaxY, flat.my);
                }
                stack.push_back(child);
            }
            m_flatNodes[p.at] = flat;
            continue;
        }
        flat.link = kFlatLeaf | uint32_t(m_groundLeaves.size());
        m_flatNodes[p.at] = flat;
        tGroundLeaf leaf;
        // Three areas with different uses: the own region checks a hint, the path serves the
        // segment shortcut, and the node's box decides whether a point is on the leaf at all.
        leaf.ownMinX = p.ownMinX;
        leaf.ownMaxX = p.ownMaxX;
        leaf.ownMinY = p.ownMinY;
        leaf.ownMaxY = p.ownMaxY;
        leaf.path = p.path;
        leaf.minX = node->box.min.x;
        leaf.minY = node->box.min.y;
        leaf.maxX = node->box.max.x;
        leaf.maxY = node->box.max.y;
        leaf.maxZ = node->box.max.z;
        leaf.node = node;
        // The footprints cell after cell, each cell's in leaf order, so the
        // leaf's cell offsets index them directly and a query reads one
        // run; a leaf searched whole has one footprint per triangle.
        leaf.tris = uint32_t(m_groundTris.size());
        leaf.count = uint32_t(node->triangles.size());
        if (node->groundGrid > 0) {
            leaf.grid = node->groundGrid;
            leaf.invW = node->groundInvW;
            leaf.invH = node->groundInvH;
            // Borrowed from the node, so it is good only until the node's cells are rebuilt or the
            // node is deleted.
            leaf.cellStart = node->groundCellStart.data();
            // A triangle is listed in every cell its footprint can reach:
            // its footprint is made once, from the mesh, and copied from
            // this small block into each of its cells.
            own.clear();
            for (const tTriangle* t : node->triangles)
                own.push_back(footprint(t));
            for (const uint32_t item : node->groundItems)
                m_groundTris.push_back(own[item]);
        } else {
            // A small or flat leaf: searched whole.
            leaf.grid = 1;
            leaf.invW = leaf.invH = 0.0f;
            leaf.cellStart = nullptr;
            for (const tTriangle* t : node->triangles)
                m_groundTris.push_back(footprint(t));
        }
        // The leaf lands at the number put into its link above, because nothing else is added to
        // the array in between.
        m_groundLeaves.push_back(leaf);
    }
}

bool tCollisionData::FindGroundAt(const float* position, tCollisionResult* result, int flag) const
{
    return FindGround(pvector(position[0], position[1], position[2]), result, flag);
}

// Zero also stands for "no ground here"; a caller that must tell this from ground at height zero
// needs FindGround.
float tCollisionData::GetGroundHeight(const pvector& p) const
{
    const tGroundLeaf* leaf = FindGroundLeaf(p.x, p.y);
    if (!leaf)
        return 0.0f;
    const pvector s(p.x, p.y, leaf->maxZ + 1000.0f);
    float t;
    const tTriangle* tri = SearchGround(*leaf, s, &t);
    if (!tri)
        return 0.0f;
    const float z = (s + pvector(0.0f, 0.0f, -50000.0f) * t).z;
    // A cup hit is reported 15.24 above the triangle, so -15.24 comes back as 0. FindGround gives
    // the point without this change.
    return Surface_HasFlags(tri->surface, kSurfaceCup) ? z + 15.24f : z;
}

float tCollisionData::GetGroundHeightXY(const pvector2& p) const { return GetGroundHeight(pvector(p.x, p.y, 0)); }

// On success p is moved onto the ground and the surface id returned; -1 means no ground, with p
// and plane left as they were.
int tCollisionData::GetGroundInfo(pvector* p, pvector* plane, int flag) const
{
    tCollisionResult r;
    if (!FindGround(*p, &r, flag))
        return -1;
    *p = r.point;
    *plane = r.normal;
    return r.surface;
}

// Goes through the node tree with a vertical segment, not the flat index, and like GetGroundHeight
// gives 0 when nothing is hit.
float tCollisionData::TraceHeight(const pvector& p) const
{
    tCollisionResult r;
    if (!IntersectSegment(pvector(p.x, p.y, 500000.0f), pvector(p.x, p.y, -500000.0f), &r))
        return 0.0f;
    return r.point.z;
}

bool tCollisionData::TestSegment(const pvector& start, const pvector& end, tCollisionResult* result) const
{
    // With copies, a caller may pass the result's own point as an end; the walk writes the result
    // while it still reads its start.
    const pvector s = start, e = end;
    return IntersectSegment(s, e, result);
}

bool tCollisionData::IntersectSegment(const pvector& start, const pvector& end, tCollisionResult* result) const
{
    const pvector d = end - start;
    // The fraction starts at the segment's end and shrinks with each nearer hit. A null feature
    // means no hit, and in that case the point, normal and surface keep their earlier values.
    result->fraction = 1.0f;
    result->feature = nullptr;
    if (m_root)
        WalkSegment(m_root, start, d, result);
    return result->feature != nullptr;
}

void tCollisionData::WalkSegment(const tNode* node, const pvector& s, const pvector& d, tCollisionResult* result) const
{
    const bool vertical = d.x == 0.0f && d.y == 0.0f;
    // A vertical segment can enter from outside only through the top or bottom, so the z faces are
    // enough for it.
    if (!node->box.Crossed(s, d, vertical ? 1 : 7))
        return;
    if (node->childCount) {
        // The order of the children does not decide which distance wins: the fraction carries over
        // from leaf to leaf, and farther hits are dropped.
        for (const tNode* c : node->children)
            if (c)
                WalkSegment(c, s, d, result);
        return;
    }
    const uint8_t mask = IgnoreMask();
    for (const tTriangle* tri : node->triangles) {
        if (vertical) {
            if (tri->flags & mask)
                continue;
            // Counts the corners on each side of the vertical line. When all three lie strictly on
            // one side, the line cannot meet the triangle and the plane test is spared.
            int gx = 0, lx = 0, gy = 0, ly = 0;
            for (const pvector* v : tri->v) {
                gx += v->x > s.x;
                lx += v->x < s.x;
                gy += v->y > s.y;
                ly += v->y < s.y;
            }
            if (gx == 3 || lx == 3 || gy == 3 || ly == 3)
                continue;
        }
        float t;
        pvector p;
        // A hit at the same distance replaces the earlier one, so where triangles meet the one
        // tested last is reported.
        if (!TriangleHit(*tri, s, d, &t, &p) || t > result->fraction)
            continue;
        Record(result, *tri, p, t);
        // For a vertical segment the first hit that is not water ends this leaf's list; the
        // remaining leaves are still walked.
        if (vertical && !Surface_HasFlags(tri->surface, kSurfaceWater))
            break;
    }
}

// Looks at boxes and not at triangles, so true means that the segment meets some leaf's box, not
// that it touches the mesh.
static bool HitsNode(const tCollisionData::tNode* node, const pvector& s, const pvector& d)
{
    if (!node->box.Crossed(s, d, 7))
        return false;
    if (!node->childCount)
        return true;
    for (const tCollisionData::tNode* c : node->children)
        if (c && HitsNode(c, s, d))
            return true;
    return false;
}

bool tCollisionData::HitsSegment(const pvector& start, const pvector& end) const
{
    return m_root && HitsNode(m_root, start, end - start);
}

// The hint is a leaf number as kept by FindLeaf. It affects only the work done: one that is out of
// range or does not fit falls back to the full walk.
bool tCollisionData::HitsSegment(const pvector& start, const pvector& end, uint32_t hint) const
{
    // Every box on the way holds the start, so each is crossed down to the
    // leaf: the walk would say yes.
    if (hint < m_groundLeaves.size() && m_groundLeaves[hint].path.Contains(start))
        return true;
    return HitsSegment(start, end);
}

// Existing triangles point to the vertices dropped here, so vertices are allocated and added first
// and the triangles after them.
void tCollisionData::AllocVertices(uint32_t n)
{
    m_vertices.clear();
    m_vertices.reserve(n);
    m_vertexCapacity = n;
}

// Pointers handed out by AddTriangle, and those held by the tree, are no longer good after this.
void tCollisionData::AllocTriangles(uint32_t n)
{
    m_triangles.clear();
    m_triangles.reserve(n);
    m_triangleCapacity = n;
}

bool tCollisionData::AddVertex(const pvector& v)
{
    // The triangles refer to the vertex array, which must not move.
    if (m_vertices.size() >= m_vertexCapacity)
        return false;
    m_vertices.push_back(pvector(v.x, v.y, v.z));
    m_bounds.Extend(v);
    return true;
}

// Gives null for a repeated corner, a full array or a vertex not yet added. The plane is not set
// here; ComputePlanes or BuildTree does that, and hit tests need it.
tCollisionData::tTriangle* tCollisionData::AddTriangle(uint32_t i0, uint32_t i1, uint32_t i2, uint8_t surface)
{
    if (i0 == i1 || i1 == i2 || i0 == i2 || m_triangles.size() >= m_triangleCapacity)
        return nullptr;
    if (i0 >= m_vertices.size() || i1 >= m_vertices.size() || i2 >= m_vertices.size())
        return nullptr;
    tTriangle t;
    t.v[0] = &m_vertices[i0];
    t.v[1] = &m_vertices[i1];
    t.v[2] = &m_vertices[i2];
    t.surface = surface;
    // The limit is 1000 squared: an edge of (800, 700, 0) has 640000 + 490000 = 1130000 and counts
    // as long, which makes TriangleHit use its unit-length test.
    for (int k = 0; k < 3; ++k)
        if ((*t.v[(k + 1) % 3] - *t.v[k]).LengthSq() > 1000000.0f)
            t.longEdge = 1;
    m_triangles.push_back(t);
    // The capacity check above keeps the array from growing, so the pointers returned earlier also
    // stay good.
    return &m_triangles.back();
}

void tCollisionData::ComputePlanes()
{
    for (tTriangle& t : m_triangles) {
        // Corners that run counter-clockwise seen from above give a normal pointing up, which the
        // ground search requires.
        pvector n = (*t.v[1] - *t.v[0]).Cross(*t.v[2] - *t.v[0]);
        // A triangle without area gets a zero normal, and both hit tests then pass it over.
        // Otherwise the fourth value makes the plane equation zero on the triangle: level ground
        // at z = 12 gives (0, 0, 1, -12).
        if (n.Normalize() == 0.0f)
            n.Set(0, 0, 0);
        t.plane.SetXYZW(n.x, n.y, n.z, -n.Dot(*t.v[0]));
    }
}

void tCollisionData::ComputeBounds()
{
    // Starts afresh, so that the margin added below does not pile up over repeated calls.
    m_bounds.Reset();
    for (const pvector& v : m_vertices)
        m_bounds.Extend(v);
    m_bounds.min.z -= m_zMargin;
    m_bounds.max.z += m_zMargin;
}

void tCollisionData::Translate(const pvector& offset)
{
    for (pvector& v : m_vertices)
        v = v + offset;
    m_bounds.min = m_bounds.min + offset;
    m_bounds.max = m_bounds.max + offset;
    ComputePlanes();
    UpdateLowestPoint();
    BuildGroundIndex();
}

// Gives 2 inside, 1 in the outer band and 0 beyond it. The limits belong to the inner side: x =
// 38000 with y = 0 gives 1, and x = 40000 still does.
int tCollisionData::GetRegion(const pvector& p)
{
    const float ax = PXMath_Abs(p.x), ay = PXMath_Abs(p.y);
    if (ax > 40000.0f || ay > 20000.0f)
        return 0;
    if (ax > 37500.0f || ay > 17500.0f)
        return 1;
    return 2;
}

namespace {
// Does the segment a-b cross the rectangle in x and y?
bool SegmentCrossesRect(const pvector& a, const pvector& b, float x0, float y0, float x1, float y1)
{
    // Keeps the part t0 to t1 of the segment that lies inside both strips. From (-10, 5) to (10,
    // 5) against a square from 0 to 10, x leaves 0.5 to 1 and y takes nothing away, so they cross.
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {b.x - a.x, b.y - a.y};
    const float s[2] = {a.x, a.y};
    const float lo[2] = {x0, y0}, hi[2] = {x1, y1};
    for (int k = 0; k < 2; ++k) {
        // Running parallel to this strip, the segment is inside it for its whole length or not at
        // all, and there is nothing to divide by.
        if (d[k] == 0.0f) {
            if (s[k] < lo[k] || s[k] > hi[k])
                return false;
            continue;
        }
        float ta = (lo[k] - s[k]) / d[k], tb = (hi[k] - s[k]) / d[k];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = PXMath_Max(t0, ta);
        t1 = PXMath_Min(t1, tb);
        // Touching in a single point still counts as crossing.
        if (t0 > t1)
            return false;
    }
    return true;
}

bool FootprintHolds(const tCollisionData::tTriangle& t, float x, float y)
{
    // Needs corners counter-clockwise from above, and has no tolerance. For the edge (0,0) to
    // (10,0), the point (5,-1) gives 0 + 10, which is positive and so outside.
    for (int i = 0; i < 3; ++i) {
        const pvector& a = *t.v[i];
        const pvector& b = *t.v[(i + 1) % 3];
        if ((x - a.x) * (b.y - a.y) - (y - a.y) * (b.x - a.x) > 0.0f)
            return false;
    }
    return true;
}
}  // namespace

bool tCollisionData::BuildTree()
{
    delete m_root;
    m_root = nullptr;
    if (m_triangles.empty()) {
        // The flat arrays still name nodes of the tree just deleted and are emptied even when
        // there is nothing to build.
        BuildFlatIndex();
        return false;
    }
    // The root's box is copied from the bounds, so these must be computed before the root is made.
    ComputePlanes();
    ComputeBounds();
    UpdateLowestPoint();
    m_root = new tNode;
    m_root->box = m_bounds;
    m_root->triangles.reserve(m_triangles.size());
    for (tTriangle& t : m_triangles)
        m_root->triangles.push_back(&t);
    m_root->count = uint32_t(m_root->triangles.size());
    uint32_t nodes = 1;
    Split(m_root, 0, &nodes);
    BuildGroundIndex();
    // The limit is checked after the tree is complete; false leaves the tree in place but with
    // more nodes than the reader accepts.
    return nodes <= kCollisionMaxNodes;
}

void tCollisionData::Split(tNode* node, int depth, uint32_t* nodeCount)
{
    const float w = node->box.max.x - node->box.min.x;
    const float h = node->box.max.y - node->box.min.y;
    // The size and depth limits end the splitting where many triangles meet in one spot and no
    // split would bring their number down.
    if (node->count > kCollisionLeafTriangles && w > kCollisionMinSplitSize && h > kCollisionMinSplitSize &&
        depth < int(kCollisionMaxDepth)) {
        const float mx = (node->box.min.x + node->box.max.x) * 0.5f;
        const float my = (node->box.min.y + node->box.max.y) * 0.5f;
        node->childCount = 4;
        for (int c = 0; c < 4; ++c) {
            tNode* child = new tNode;
            node->children[c] = child;
            ++*nodeCount;
            child->depth = uint16_t(depth + 1);
            child->box = node->box;
            if (c & 1)
                child->box.min.x = mx;
            else
                child->box.max.x = mx;
            if (c & 2)
                child->box.min.y = my;
            else
                child->box.max.y = my;
            // The child takes triangles up to 5 units outside its box, so one near a border is
            // listed on both sides. A triangle can therefore be in several leaves.
            const float x0 = child->box.min.x - 5.0f, y0 = child->box.min.y - 5.0f;
            const float x1 = child->box.max.x + 5.0f, y1 = child->box.max.y + 5.0f;
            const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
            for (tTriangle* t : node->triangles) {
                bool take = false;
                for (const pvector* v : t->v)
                    if (v->x >= x0 && v->x <= x1 && v->y >= y0 && v->y <= y1)
                        take = true;
                // Covers a triangle so large that the child lies wholly within it, with no corner
                // inside and no edge crossing. An edge passing through is caught by the last test.
                if (!take)
                    take = FootprintHolds(*t, cx, cy);
                for (int k = 0; k < 3 && !take; ++k)
                    take = SegmentCrossesRect(*t->v[k], *t->v[(k + 1) % 3], x0, y0, x1, y1);
                if (take)
                    child->triangles.push_back(t);
            }
            child->count = uint32_t(child->triangles.size());
        }
        // The list can go only after all four children have chosen from it; an inner node refers
        // to no triangles itself.
        node->triangles.clear();
        node->triangles.shrink_to_fit();
        node->count = 0;
        for (tNode* c : node->children)
            Split(c, depth + 1, nodeCount);
        // Leaves below may reach 5 past the lowest and highest corners, so the parent grows as
        // much, or a walk could turn back at the parent before a leaf it should enter. It comes
        // after the recursion, so the children's boxes do not inherit it.
        node->box.min.z -= 5.0f;
        node->box.max.z += 5.0f;
        return;
    }
    node->triangles.shrink_to_fit();
    // The heights come from whole triangles, including parts outside the leaf. A leaf without
    // triangles keeps these starting values and ends inside out, with min.z at 999995 and max.z at
    // -999995.
    float lo = 1000000.0f, hi = -1000000.0f;
    for (const tTriangle* t : node->triangles)
        for (const pvector* v : t->v) {
            lo = PXMath_Min(lo, v->z);
            hi = PXMath_Max(hi, v->z);
        }
    node->box.min.z = lo - 5.0f;
    node->box.max.z = hi + 5.0f;
}

void tCollisionResult::SetContact(const pvector& velocity, const pvector& vector, const pvector& plane,
                                  const pvector& at, float depth)
{
    // The surface, feature and fraction of an earlier query are left as they are.
    normal = plane;
    point = at;
    contactVelocity = velocity;
    velocityChange = vector;
    penetration = depth;
    const pvector n(plane.x, plane.y, plane.z);
    // Takes away the part of the velocity along the normal, which must have unit length. A
    // velocity of (3, 0, -4) on level ground leaves (3, 0, 0), and the tangent becomes (1, 0, 0).
    tangent = velocity - n * velocity.Dot(n);
    tangent.Normalize();
}
