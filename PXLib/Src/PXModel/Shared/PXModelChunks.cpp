// The weights, information and box-tree chunks of a model. Each payload is
// read whole into memory and parsed with a cursor that never passes the
// chunk's end.
#include "PXModelChunks.h"

#include <cmath>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "PXChunkPayload.h"
#include "MS3DCull.h"
#include "PXFile.h"
#include "PXStream.h"
#include "PXSkeleton.h"
#include "pvector.h"

// ---------------------------------------------------------------------------
// Bounds.

namespace {

// Writes the vector only after all three floats have arrived, so a short payload leaves the target
// as it was. The stored form has no w, which is set to zero.
bool ReadVector(tPXChunkPayload& in, pvector* v)
{
    float x = 0, y = 0, z = 0;
    if (!in.F32(&x) || !in.F32(&y) || !in.F32(&z))
        return false;
    *v = pvector(x, y, z, 0.0f);
    return true;
}

// Takes ten floats, 40 bytes, in the order min, max, centre, radius. The chain stops at the first
// failed read and may leave the outputs half filled, so callers pass locals and commit them later.
bool ReadBoxAndSphere(tPXChunkPayload& in, tPXBox* box, tPXSphere* sphere)
{
    return ReadVector(in, &box->min) && ReadVector(in, &box->max) && ReadVector(in, &sphere->centre) &&
           in.F32(&sphere->radius);
}

}  // namespace

// Fields were added at the end of the payload by version: flags from 2, the instance box and
// sphere from 3, the padding from 4. The read order is instance bounds, padding, flags. Everything
// goes into locals first, so a failed load leaves the members untouched.
bool tPXModel::tBounds::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    if (version > 4)
        return false;
    tPXChunkPayload in;
    tPXBox b, ib;
    tPXSphere s{}, is{};
    float pad = 0.0f;
    uint8_t f = 0;
    if (!in.Read(reader, size) || !ReadBoxAndSphere(in, &b, &s))
        return false;
    if (version >= 3) {
        if (!ReadBoxAndSphere(in, &ib, &is))
            return false;
    } else {
        // Older payloads carry a single box, so the instance bounds start out equal to the model's
        // own.
        ib = b;
        is = s;
    }
    if (version >= 4 ? !in.F32(&pad) : false)
        return false;
    // Must come after the instance sphere is settled, since the default padding is a fifth of its
    // radius: a radius of 10 gives 2.
    if (version < 4)
        pad = 0.2f * is.radius;
    if (version >= 2 && !in.U8(&f))
        return false;
    box = b;
    sphere = s;
    instanceBox = ib;
    instanceSphere = is;
    padding = pad;
    flags = f;
    // Derived on load, not stored. With padding 2 and radius 10 it is (2 + 10) * 1.5 = 18.
    paddedRadius = (padding + sphere.radius) * 1.5f;
    return true;
}

// Transforms just one corner and reaches the other seven by adding edges. Each edge is a matrix
// row scaled by the box's size on that axis, which holds for affine matrices only.
void tPXModel::tBounds::GetCorners(const msmatrix& matrix, pvector out[8]) const
{
    pvector origin;
    PXMath_Vec3Transform(&origin, &box.min, &matrix);
    const pvector size = box.max - box.min;
    const pvector x = pvector(matrix.m[0][0], matrix.m[0][1], matrix.m[0][2]) * size.x;
    const pvector y = pvector(matrix.m[1][0], matrix.m[1][1], matrix.m[1][2]) * size.y;
    const pvector z = pvector(matrix.m[2][0], matrix.m[2][1], matrix.m[2][2]) * size.z;
    // The bits of the index pick the edges to add: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is
    // therefore the origin plus x plus z, and corner 7 is opposite corner 0.
    for (int i = 0; i < 8; ++i) {
        pvector p = origin;
        if (i & 1)
            p = p + x;
        if (i & 2)
            p = p + y;
        if (i & 4)
            p = p + z;
        // Clears whatever w the transform and the sums left behind.
        p.w = 0.0f;
        out[i] = p;
    }
}

// The sphere is centred on the box and reaches its corners, so its radius is the half diagonal. A
// box from (0, 0, 0) to (2, 4, 4) has half sizes 1, 2, 2 and so radius 3. The instance bounds are
// not touched.
void tPXModel::tBounds::SetBox(const pvector& min, const pvector& max)
{
    box.min = min;
    box.max = max;
    const float hx = 0.5f * (max.x - min.x), hy = 0.5f * (max.y - min.y), hz = 0.5f * (max.z - min.z);
    sphere.centre = pvector(min.x + hx, min.y + hy, min.z + hz);
    sphere.radius = std::sqrt(hx * hx + hy * hy + hz * hz);
    flags |= 1u;
}

// Gathers the eight corners of the box under each instance's matrix and fits one box and sphere
// around them all. Does nothing for a model without the instance flag.
void tPXModel::tBounds::UpdateInstanceBounds(const tPXModel* model)
{
    constexpr int32_t kMaxMatrices = 32;
    if (!model || !(model->GetFlags() & kInstanceData))
        return;
    // The identity stands for the first instance; the others' matrices
    // follow it in the palette, as far as the palette goes.
    int32_t count = std::min(model->GetInstanceCount(), kMaxMatrices);
    // Without node matrices only the identity is used, and the count never drops below one, so
    // there are always points to fit. An instance count of 40 with a palette of 20 gives 20; with
    // a larger palette the limit of 32 applies, which is what the point array is sized for.
    count = std::max(1, std::min(count, model->GetNodeMatrices() ? model->GetPaletteCount() : 1));
    float points[kMaxMatrices * 8 * 3];
    for (int32_t i = 0; i < count; ++i) {
        pvector corners[8];
        GetCorners(i == 0 ? *PXMatrix_GetIdentity() : *model->GetNodeMatrix(i), corners);
        for (int c = 0; c < 8; ++c) {
            float* p = points + (i * 8 + c) * 3;
            p[0] = corners[c].x;
            p[1] = corners[c].y;
            p[2] = corners[c].z;
        }
    }
    MS3D_ComputeBounds(points, count * 8, &instanceSphere, &instanceBox);
}

// ---------------------------------------------------------------------------
// Levels of detail.

void tPXModel::tLOD::FreeRows()
{
    // The counts of all rows lie in one block that begins at row 0, so that single pointer frees
    // them, and it has to be read before the row table goes. Borrowed rows are only forgotten.
    if (m_ownsRows && rows) {
        delete[] rows[0].counts;
        delete[] rows;
    }
    rows = nullptr;
    m_ownsRows = false;
    rowWidth = rowCount = 0;
}

// Linear search by chunk pointer. The result points at rowWidth counts inside the shared block and
// is valid until the rows are freed; null means the data chunk has no row.
const uint32_t* tPXModel::tLOD::FindMorphRow(const tData* data) const
{
    for (int32_t i = 0; i < rowCount; ++i)
        if (rows[i].data == data)
            return rows[i].counts;
    return nullptr;
}

// Reads the distance, skeleton name, mesh keys and morph rows, turning keys into chunks of the
// owning model. A key that finds no chunk fails the load. The new rows stay local until the meshes
// are accepted, so each exit before that has to free them itself.
bool tPXModel::tLOD::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    FreeData();
    if (version < 2)
        return false;
    tPXChunkPayload in;
    float distance = 0.0f;
    char name[256];
    uint32_t n = 0;
    if (!in.Read(reader, size) || !in.F32(&distance) || !in.String(name, sizeof name) || !in.U32(&n) ||
        n > in.Left() / 4)
        return false;
    // The count was checked against the bytes left, so this allocation is bounded by the payload
    // and the key reads below cannot run short.
    std::vector<tMesh*> list(n);
    for (tMesh*& mesh : list) {
        uint32_t key = 0;
        in.U32(&key);
        mesh = static_cast<tMesh*>(m_owner->FindChunk(key, kPXModel_MeshCode, true));
        if (!mesh)
            return false;
    }
    // Each row is a key plus w counts, so two rows of width 3 need 2 * 4 * 4 = 32 bytes. The
    // product is formed in 64 bits so that large counts cannot wrap past the check.
    uint32_t w = 0, r = 0;
    if (!in.U32(&w) || !in.U32(&r) || w > in.Left() / 4 || (r && uint64_t(r) * (uint64_t(w) + 1) * 4 > in.Left()))
        return false;
    tMorphRow* table = nullptr;
    if (r) {
        table = new (std::nothrow) tMorphRow[r];
        // The extra element keeps the block non-empty when the width is zero.
        auto* counts = new (std::nothrow) uint32_t[size_t(r) * w + 1];
        if (!table || !counts) {
            delete[] table;
            delete[] counts;
            return false;
        }
        for (uint32_t i = 0; i < r; ++i) {
            uint32_t key = 0;
            in.U32(&key);
            // Row i owns the slice starting at i * w: with width 3, row 2 begins at element 6.
            table[i] = {static_cast<tData*>(m_owner->FindChunk(key, kPXModel_DataCode, true)), counts + size_t(i) * w};
            for (uint32_t j = 0; j < w; ++j)
                in.U32(&table[i].counts[j]);
            if (!table[i].data) {
                delete[] counts;
                delete[] table;
                return false;
            }
        }
    }
    // On failure the table is still ours, and its first row leads back to the counts block.
    if (!SetMeshes(list.data(), int32_t(n))) {
        if (table) {
            delete[] table[0].counts;
            delete[] table;
        }
        return false;
    }
    switchDistance = distance;
    rows = table;
    m_ownsRows = table != nullptr;
    rowWidth = int32_t(w);
    rowCount = int32_t(r);
    // The stored level names its own skeleton (or none).
    if (skeleton)
        skeleton->DropRef();
    skeleton = name[0] ? PXAssetPool_GetAsset(name, kPXSkeleton_Code, false) : nullptr;
    if (skeleton)
        nodeCount = static_cast<tPXSkeleton*>(skeleton)->GetBoneCount();
    return true;
}

// ---------------------------------------------------------------------------
// Weights.

uint32_t tPXModel::tWeight::GetShareMode(tPXAsset*, tPXAsset*, uint32_t parameter)
{
    return (parameter & 0x07) ? 7 : 1;
}

void tPXModel::tWeight::FreeData()
{
    // Copies made by CopyTo share these arrays without owning them, so only the chunk that loaded
    // them deletes them.
    if (m_owns) {
        delete[] m_vertices;
        delete[] m_pool;
    }
    m_vertices = nullptr;
    m_pool = nullptr;
    m_owns = false;
    vertexCount = 0;
    maxWeights = 1;
}

const tPXModel::tWeight::tVertex* tPXModel::tWeight::GetVertexWeights(int32_t index) const
{
    return (index >= 0 && index < vertexCount) ? &m_vertices[index] : nullptr;
}

// Works in two passes over the same bytes: the first checks every count and sizes the pool, the
// second fills it. The reads of the second pass go unchecked because the first has proved that
// they fit.
bool tPXModel::tWeight::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    FreeData();
    if (version != 1 && version != 2)
        return false;
    tPXChunkPayload in;
    if (!in.Read(reader, size))
        return false;
    uint32_t n = 0, bias = 0;
    if (!in.U32(&n) || (version == 2 && !in.U32(&bias)))
        return false;
    // Every vertex takes at least its count word.
    if (n > in.Left() / 4)
        return false;
    // First pass: the counts must fit the payload; the pool holds what
    // follows them.
    const size_t start = in.Position();
    uint64_t poolWords = 0;
    int32_t most = 1;
    for (uint32_t v = 0; v < n; ++v) {
        uint32_t c = 0;
        // A weight takes eight bytes, a bone index and a float. This bound also keeps the count
        // well inside the int32_t range used below.
        if (!in.U32(&c) || c > in.Left() / 8 || !in.Skip(size_t(c) * 8))
            return false;
        poolWords += uint64_t(c) * 2;
        if (int32_t(c) > most)
            most = int32_t(c);
    }
    auto* vertices = new (std::nothrow) tVertex[n ? n : 1];
    auto* pool = new (std::nothrow) uint8_t[poolWords ? poolWords * 4 : 4];
    if (!vertices || !pool) {
        delete[] vertices;
        delete[] pool;
        return false;
    }
    // Back to the first vertex's count word for the filling pass.
    in.Seek(start);
    uint8_t* at = pool;
    for (uint32_t v = 0; v < n; ++v) {
        uint32_t c = 0;
        in.U32(&c);
        // A vertex's bones come first in its pool slice, then its weights. With three weights the
        // bones take bytes 0 to 11, the weights 12 to 23, and the next vertex starts at 24.
        auto* bones = reinterpret_cast<uint32_t*>(at);
        auto* weights = reinterpret_cast<float*>(at + size_t(c) * 4);
        for (uint32_t i = 0; i < c; ++i) {
            in.U32(&bones[i]);
            // Version 2 stores indices offset by a common bias: a stored 5 with bias 2 becomes
            // bone 3. In version 1 the bias stays zero.
            bones[i] -= bias;
        }
        for (uint32_t i = 0; i < c; ++i)
            in.F32(&weights[i]);
        vertices[v] = {int32_t(c), bones, weights};
        at += size_t(c) * 8;
    }
    m_vertices = vertices;
    m_pool = pool;
    m_owns = true;
    vertexCount = int32_t(n);
    maxWeights = most;
    return true;
}

// Shares the arrays rather than duplicating them. FreeData has cleared the target's ownership flag
// and it stays clear, so this chunk must keep its arrays for as long as the target uses them. A
// null target counts as success.
bool tPXModel::tWeight::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    auto* t = static_cast<tWeight*>(targetChunk);
    if (!t)
        return true;
    t->FreeData();
    t->m_vertices = m_vertices;
    t->m_pool = m_pool;
    t->vertexCount = vertexCount;
    t->maxWeights = maxWeights;
    return true;
}

// ---------------------------------------------------------------------------
// Information strings.

void tPXModel::tInfo::FreeData()
{
    if (m_owns)
        delete[] m_buffer;
    m_buffer = nullptr;
    m_owns = false;
    for (const char*& s : m_strings)
        s = nullptr;
}

// Never returns null: an index out of range or a string not loaded gives an empty string.
const char* tPXModel::tInfo::Get(int32_t which) const
{
    return (which >= 0 && which < kStrings && m_strings[which]) ? m_strings[which] : "";
}

bool tPXModel::tInfo::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    FreeData();
    if (version > 1)
        return false;
    tPXChunkPayload in;
    if (!in.Read(reader, size))
        return false;
    // Each kept string is no longer than its padded field, so the buffer of
    // the payload's size holds all six.
    auto* buffer = new (std::nothrow) char[size_t(size) + kStrings];
    if (!buffer)
        return false;
    char* at = buffer;
    // The pointers are collected here and copied to the members only once all strings are read, so
    // a failure never leaves members pointing into a deleted buffer.
    const char* strings[kStrings];
    for (int i = 0; i < kStrings; ++i) {
        if (!in.String(at, 256)) {
            delete[] buffer;
            return false;
        }
        strings[i] = at;
        // Packs the strings back to back with their terminators; "ab" moves the position on by
        // three.
        at += std::strlen(at) + 1;
    }
    std::memcpy(m_strings, strings, sizeof strings);
    m_buffer = buffer;
    m_owns = true;
    return true;
}

// The target's strings point into this chunk's buffer, which it does not own, so the buffer has to
// outlive that use.
bool tPXModel::tInfo::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    auto* t = static_cast<tInfo*>(targetChunk);
    if (!t)
        return true;
    t->FreeData();
    t->m_buffer = m_buffer;
    std::memcpy(t->m_strings, m_strings, sizeof m_strings);
    return true;
}

// ---------------------------------------------------------------------------
// Box tree.

void tPXModel::tRTree::FreeData()
{
    if (m_owns)
        delete[] m_records;
    m_records = nullptr;
    m_owns = false;
    recordCount = 0;
    flags = root = 0;
}

bool tPXModel::tRTree::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    FreeData();
    if (version > 1)
        return false;
    tPXChunkPayload in;
    if (!in.Read(reader, size))
        return false;
    uint32_t f = 0, r = 0, n = 0;
    // A record is 32 bytes in the payload: two corners of 12, a leaf word of 4 and two links of 2.
    // The check covers all the reads in the loop below.
    if (!in.U32(&f) || !in.U32(&r) || !in.U32(&n) || n > in.Left() / 32)
        return false;
    std::vector<tRecord> records(n);
    for (tRecord& rec : records) {
        for (float& v : rec.min)
            in.F32(&v);
        in.U32(&rec.leaf);
        for (float& v : rec.max)
            in.F32(&v);
        in.U16(&rec.next);
        in.U16(&rec.child);
    }
    // A tree: every link stays inside and names a record no other link and
    // not the root names, so every walk ends.
    if (n > 0) {
        const uint32_t start = r & 0xFFFF;
        if (start >= n)
            return false;
        std::vector<uint8_t> named(n, 0);
        // The root counts as named from the start, so a link back to it is refused. With root 0,
        // child 1 and record 1's next being 2, all three are named; if record 2 then had 1 as its
        // child, the load would fail.
        named[start] = 1;
        for (const tRecord& rec : records)
            for (uint16_t link : {rec.next, rec.child}) {
                if (link == kNone)
                    continue;
                if (link >= n || named[link])
                    return false;
                named[link] = 1;
            }
    }
    if (n > 0) {
        m_records = new (std::nothrow) tRecord[n];
        if (!m_records)
            return false;
        std::memcpy(m_records, records.data(), sizeof(tRecord) * n);
        m_owns = true;
    }
    flags = f;
    // Kept whole; Walk uses only the low 16 bits, the same part checked above.
    root = r;
    recordCount = int32_t(n);
    return true;
}

// The target borrows the records, so a later RemapLeaves on either chunk shows through both.
bool tPXModel::tRTree::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    auto* t = static_cast<tRTree*>(targetChunk);
    if (!t)
        return true;
    t->FreeData();
    t->m_records = m_records;
    t->recordCount = recordCount;
    t->flags = flags;
    t->root = root;
    return true;
}

// Visits the leaves whose boxes overlap the given one, depth first with an explicit stack. A
// record that misses drops its whole subtree. The callback must not free or reload the tree, as
// the walk goes on reading the records.
void tPXModel::tRTree::Walk(const float min[3], const float max[3],
                            const std::function<void(uint32_t leaf)>& visit) const
{
    if (recordCount <= 0)
        return;
    std::vector<uint16_t> stack{uint16_t(root & 0xFFFF)}, chain;
    while (!stack.empty()) {
        const tRecord& rec = m_records[stack.back()];
        stack.pop_back();
        bool overlaps = true;
        for (int a = 0; a < 3; ++a)
            overlaps = overlaps && rec.min[a] < max[a] && min[a] < rec.max[a];
        if (!overlaps)
            continue;
        if (rec.child == kNone) {
            if (rec.leaf != kEmptyLeaf)
                visit(rec.leaf);
            continue;
        }
        chain.clear();
        for (uint16_t c = rec.child; c != kNone; c = m_records[c].next)
            chain.push_back(c);
        // Pushed in reverse so that the first child is popped first. A chain of 4, 7, 9 goes on as
        // 9, 7, 4 and is visited in stored order.
        stack.insert(stack.end(), chain.rbegin(), chain.rend());
    }
}

// Rewrites leaves in place after a mesh's entries are renumbered. The top byte of a leaf is the
// mesh index and the low 16 bits the entry: for mesh 2 with map[5] = 3, 0x02000005 becomes
// 0x02000003. Leaves of other meshes and entries beyond the map stay as they are.
void tPXModel::tRTree::RemapLeaves(int32_t meshIndex, const int32_t* map, int32_t mapCount)
{
    for (int32_t i = 0; i < recordCount; ++i) {
        uint32_t& leaf = m_records[i].leaf;
        if (leaf == kEmptyLeaf || int32_t(leaf >> 24) != meshIndex)
            continue;
        const int32_t index = int32_t(leaf & 0xFFFF);
        if (index >= mapCount)
            continue;
        // An entry mapped to -1 is gone. Its record stays, so the links remain valid, and Walk
        // skips the empty leaf.
        if (map[index] == -1)
            leaf = kEmptyLeaf;
        else if (map[index] != index)
            leaf = (uint32_t(meshIndex) << 24) + uint32_t(map[index]);
    }
}
