// Vertex data and wedge tables of the platform model.
#include "PCModelData.h"

#include "PCModelMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXMaterial.h"
#include "VRMem.h"

namespace {

// Bounds the per-slot arrays inputs, streamIndex and elementOffset. A layout can be shorter:
// kPXModel_CodeEnd in inputs ends it, and BuildStreams stops there.
constexpr int32_t kSlots = kPXModel_MaxChunkInputs;

// Gives null when the asset is null or is not a tPCModel, so callers test the result before they
// touch the list of morph data.
tPCModel* PlatformModel(tPXAsset* asset) { return dynamic_cast<tPCModel*>(asset); }

void* HeapAlloc(size_t bytes) { return VRMem_Alloc(bytes, VRMEM_TYPE_NORMAL, __LINE__, __FILE__); }

void HeapFree(void* p)
{
    if (p)
        VRMem_Free(p);
}

struct tVec3 {
    float x, y, z;
};

tVec3 Cross(const tVec3& a, const tVec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

float Dot(const tVec3& a, const tVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

tVec3 Normalised(const tVec3& v)
{
    const float length = std::sqrt(Dot(v, v));
    // Written as a negated test so that a NaN length also takes this branch. A zero vector comes
    // back as zero instead of being divided by zero.
    if (!(length > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// A bump matrix (three rows of 3 floats) as a tangent and its handedness.
void BumpMatrixToTangent(const float m[9], float out[4])
{
    const tVec3 a{m[0], m[1], m[2]}, b{m[3], m[4], m[5]}, c{m[6], m[7], m[8]};
    const tVec3 u = Normalised(Cross(c, a));
    const tVec3 t = Normalised(Cross(a, u));
    out[0] = t.x;
    out[1] = t.y;
    out[2] = t.z;
    // The sign of the determinant tells a mirrored basis from a plain one. A flat matrix, with a
    // determinant of 0, counts as mirrored and gets -1.
    out[3] = Dot(a, Cross(b, c)) > 0.0f ? 1.0f : -1.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertex data.

tPCModel::tData::~tData() { tPCModel::tData::FreeData(); }

// Reads in file order: header, points, animations. The points are swapped to native order before
// ConvertVertices does float and colour work on them, and the chunk is marked loaded and given to
// the model only once everything has succeeded.
bool tPCModel::tData::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    // A chunk can be loaded again, so the old arrays, the layout and the model's reference to this
    // data go first.
    FreeData();
    if (version != 1) {
        PXDebug_Printf("Vertex data %u: version %u is not 1\n", m_key, version);
        return false;
    }
    // The header, then the points straight from the file into their block
    // (no copy through a payload), then the animations after them.
    tPXChunkPayload in;
    // A chunk shorter than a header is read only as far as it goes, which leaves the decision to
    // LoadHeader.
    const uint32_t head = size < kHeaderBytes ? size : kHeaderBytes;
    if (!in.ReadFront(reader, head, size) || !LoadHeader(in))
        return false;
    // Widened before multiplying, so a large count times the stride does not overflow 32 bits. A
    // product of 0 is valid and leaves vertices null.
    const size_t bytes = size_t(pointCount) * size_t(stride);
    if (bytes) {
        vertices = static_cast<uint8_t*>(HeapAlloc(bytes));
        if (!vertices) {
            // With no block behind it the count must be 0, since other methods use pointCount as
            // the number of stored vertices.
            pointCount = 0;
            return false;
        }
        // The size of the block as allocated. ConvertVertices may shrink the stride later, but the
        // block keeps this size and GetMemorySize reports it.
        m_vertexBytes = uint32_t(bytes);
        // (They fit: the header checked the points against the chunk.)
        if (PXFile_Read(reader.File(), vertices, bytes) != bytes) {
            FreeData();
            return false;
        }
        // Every element is made of 32-bit words, swapped one by one.
        if (reader.m_swap)
            for (size_t at = 0; at + 4 <= bytes; at += 4) {
                // Copied through a local word, so the swap does not depend on the alignment or
                // type of the bytes.
                uint32_t word;
                std::memcpy(&word, vertices + at, 4);
                word = __builtin_bswap32(word);
                std::memcpy(vertices + at, &word, 4);
            }
    }
    // Runs before the conversion, yet describes its result: the offsets add up runtime sizes,
    // while the points still have their stored layout until ConvertVertices has run.
    BuildStreams();
    if (!in.Read(reader, uint32_t(size - head - bytes)) || !ReadAnimations(in)) {
        FreeData();
        return false;
    }
    ConvertVertices();
    m_loaded = true;
    if (HasMorphData())
        if (tPCModel* model = PlatformModel(m_owner))
            model->AddMorphData(this);
    return true;
}

// Gives each slot its stream number and its byte offset in a runtime vertex. Runtime sizes of 12,
// 16 and 4 give offsets 0, 12 and 28 with streams 0, 1 and 2; the end slot gets offset 32, and
// streamCount is 3.
void tPCModel::tData::BuildStreams()
{
    int32_t index = 0, offset = 0;
    for (int32_t s = 0; s < kSlots; ++s) {
        streamIndex[s] = uint8_t(index);
        elementOffset[s] = uint16_t(offset);
        // Tested after the two stores, so the end slot also has an offset, equal to the vertex
        // size. GetElement relies on that to refuse it.
        if (inputs[s] == kPXModel_CodeEnd)
            break;
        const int32_t size = RuntimeSize(inputs[s]);
        // A slot without runtime bytes takes no stream and no room, so it shares its number and
        // offset with the slot after it.
        if (size > 0) {
            ++index;
            offset += size;
        }
    }
    streamCount = index;
}

// Writes one element in its runtime form and returns the bytes written, which the caller adds to
// its output position. Source and target may overlap or be the same, because each branch either
// goes through locals or uses memmove.
int32_t tPCModel::tData::ConvertElement(int32_t kind, const uint8_t* from, uint8_t* to)
{
    if (kind == kBumpMatrix) {
        float m[9], t[4];
        std::memcpy(m, from, sizeof m);
        BumpMatrixToTangent(m, t);
        std::memcpy(to, t, sizeof t);
        // Four floats replace the nine read, so 36 stored bytes become 16. This is the 20 bytes
        // per matrix that ConvertVertices takes off the stride.
        return 16;
    }
    const int32_t size = StoredSize(kind);
    if (kind == kRGBA) {
        uint32_t colour;
        std::memcpy(&colour, from, 4);
        colour = PXMaterial_SwapRedBlue(colour);
        std::memcpy(to, &colour, 4);
    } else if (to != from && size > 0) {
        std::memmove(to, from, size_t(size));
    }
    return size > 0 ? size : 0;
}

void tPCModel::tData::ConvertVertices()
{
    const int32_t slotCount = SlotCount();
    int32_t matrices = 0;
    for (int32_t s = 0; s < slotCount; ++s)
        matrices += inputs[s] == kBumpMatrix;
    // For example, a stride of 68 with one matrix becomes 48: vertex 1 is read from byte 68 and
    // written to byte 48 of the same block.
    const int32_t newStride = stride - 20 * matrices;
    // Without matrices, and with every kind known, each element stays where
    // it is: only the colours change, in place.
    bool inPlace = matrices == 0;
    for (int32_t s = 0; s < slotCount; ++s)
        inPlace = inPlace && StoredSize(inputs[s]) >= 0;
    if (inPlace) {
        int32_t offset = 0;
        for (int32_t s = 0; s < slotCount; ++s) {
            // Colours are the only kind ConvertElement changes without resizing, so the other
            // slots just move the offset along.
            if (inputs[s] == kRGBA)
                for (int32_t v = 0; vertices && v < pointCount; ++v) {
                    uint8_t* at = vertices + size_t(v) * size_t(stride) + size_t(offset);
                    ConvertElement(kRGBA, at, at);
                }
            offset += StoredSize(inputs[s]);
        }
        return;
    }
    // Points without bytes (a stride of 0) have nothing to convert; walking
    // a count read from the file over them only spins.
    for (int32_t v = 0; vertices && v < pointCount; ++v) {
        // Input steps by the old stride and output by the new one. Going forward keeps the writes
        // at or behind the reads, so packing needs no second block; going backward would overwrite
        // vertices not yet read.
        const uint8_t* from = vertices + size_t(v) * size_t(stride);
        uint8_t* to = vertices + size_t(v) * size_t(newStride);
        for (int32_t s = 0; s < slotCount; ++s) {
            to += ConvertElement(inputs[s], from, to);
            from += StoredSize(inputs[s]);
        }
    }
    if (!matrices)
        return;
    // The kinds are renamed only after the last vertex, because ConvertElement picks its
    // conversion by them. Renamed earlier, the remaining matrices would be copied as if they were
    // already tangents.
    for (int32_t s = 0; s < slotCount; ++s)
        if (inputs[s] == kBumpMatrix)
            inputs[s] = kTanXYZFlip;
    // Changed last, since the loop above still needs the old stride to find its input.
    stride = newStride;
}

// Finds an element by one running vertex number: the static points first, then the vertices of
// each animation in turn. With 100 points and animations of 10 and 20 vertices, index 115 is
// vertex 5 of the second animation. Callers must expect null.
uint8_t* tPCModel::tData::GetElement(int32_t slot, int32_t offset, int32_t index) const
{
    if (slot < 0 || slot >= kSlots || index < 0 || offset < 0)
        return nullptr;
    // The remap comes before the split into static and animated vertices, so a remapped number may
    // land in either range.
    if (remap)
        index = remap[index];
    if (index < pointCount) {
        // A slot the data does not store (the end code's) starts where the
        // vertex ends: it has no element there.
        if (size_t(elementOffset[slot]) + size_t(offset) >= size_t(stride))
            return nullptr;
        return vertices ? vertices + size_t(index) * size_t(stride) + elementOffset[slot] + size_t(offset) : nullptr;
    }
    // Past the static vertices: the base key of an animation's vertex.
    index -= pointCount;
    for (int32_t a = 0; a < animationCount; ++a) {
        const tAnimation& anim = animations[a];
        if (index >= anim.vertexCount) {
            index -= anim.vertexCount;
            continue;
        }
        // Animated vertices need the copy tables' sizes to be found, so without a runtime, or for
        // a slot with no runtime bytes, there is no element.
        if (!anim.keys || !runtime || RuntimeSize(inputs[slot]) <= 0)
            return nullptr;
        // Keys are laid out by stream, not by vertex: each stream has a block of slotSize bytes,
        // and its elements lie paddedSize bytes apart inside it.
        return anim.keys + size_t(streamIndex[slot]) * size_t(runtime->slotSize) +
               size_t(index) * size_t(runtime->paddedSize) + size_t(offset);
    }
    return nullptr;
}

// The size of the number range GetElement walks, before any remap. The mesh checks its indices
// against it. The sum is made in 64 bits and capped, so large counts cannot turn it negative.
int32_t tPCModel::tData::GetVertexTotal() const
{
    int64_t total = pointCount;
    for (int32_t i = 0; i < animationCount; ++i)
        total += animations[i].vertexCount;
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// Decides whether the model has to track this data. Animations that all have 0 vertices do not
// count.
bool tPCModel::tData::HasMorphData() const
{
    if (IsDynamic())
        return true;
    for (int32_t i = 0; i < animationCount; ++i)
        if (animations[i].vertexCount > 0)
            return true;
    return false;
}

// Each parameter bit matters only if the data has something to separate: 0x4 needs animations that
// add vertices past the static points, and 0x2 needs dynamic data. CopyTo tests the same bits.
uint32_t tPCModel::tData::GetShareMode(tPXAsset*, tPXAsset*, uint32_t parameter)
{
    if ((parameter & 0x4) && HasAnimations() && GetVertexTotal() > pointCount)
        return 7;
    if ((parameter & 0x2) && IsDynamic())
        return 7;
    return 1;
}

// A copy takes the source's array pointers, not their contents, so the source must outlive it.
// FreeData leaves these arrays alone in a chunk that has m_source set.
bool tPCModel::tData::CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk)
{
    tPCModel* model = PlatformModel(target);
    auto* to = static_cast<tPCModel::tData*>(targetChunk);
    if (!to) {
        // Shared: the target model tracks this chunk as well.
        if (HasMorphData() && model)
            model->AddMorphData(this);
        return true;
    }
    to->reserved = reserved;
    to->stride = stride;
    to->pointCount = pointCount;
    to->streamCount = streamCount;
    std::memcpy(to->inputs, inputs, sizeof inputs);
    // The dynamic flag follows the request, not the source. It is set before HasMorphData is asked
    // about the copy below, as that answer depends on it.
    to->flags = (parameter & 0x2) ? (flags | kDynamic) : (flags & ~uint32_t(kDynamic));
    std::memcpy(to->streamIndex, streamIndex, sizeof streamIndex);
    std::memcpy(to->elementOffset, elementOffset, sizeof elementOffset);
    to->animationCount = animationCount;
    to->vertices = vertices;
    to->remap = remap;
    to->animations = animations;
    to->m_remapCount = m_remapCount;
    to->m_loaded = m_loaded;
    // Copies with their own morph state or dynamic data get their own
    // (empty) copy tables; the others share the source's.
    to->FreeRuntime();
    if (runtime && (parameter & 0x6)) {
        // Only the sizes are taken over. The source's copy levels stay with the source, which is
        // why the new tables start empty.
        to->runtime = new tRuntime();
        to->m_ownsRuntime = true;
        to->runtime->slotSize = runtime->slotSize;
        to->runtime->animatedTotal = runtime->animatedTotal;
        to->runtime->paddedSize = runtime->paddedSize;
        to->runtime->channelCount = runtime->channelCount;
    } else if (parameter & 0x2) {
        // A dynamic copy needs a runtime of its own even if the source has none to take sizes
        // from.
        to->runtime = new tRuntime();
        to->m_ownsRuntime = true;
    } else {
        // Also reached for parameter 0x4 when the source has no runtime; the copy then has none
        // either.
        to->runtime = runtime;
    }
    if (to->HasMorphData() && model)
        model->AddMorphData(to);
    return true;
}

// Takes the chunk off the model's list before anything is released, so the model does not keep a
// pointer to freed data. Afterwards the chunk is an empty layout that can be loaded again.
void tPCModel::tData::FreeData()
{
    if (tPCModel* model = PlatformModel(m_owner))
        model->RemoveMorphData(this);
    FreeRuntime();
    if (!m_source) {
        // The blocks inside each animation go before the array that holds their pointers.
        for (int32_t i = 0; i < animationCount && animations; ++i) {
            HeapFree(animations[i].keys);
            HeapFree(animations[i].moving);
        }
        HeapFree(animations);
        HeapFree(vertices);
        HeapFree(remap);
    }
    animations = nullptr;
    animationCount = 0;
    vertices = nullptr;
    remap = nullptr;
    m_remapCount = 0;
    m_vertexBytes = 0;
    m_loaded = false;
    flags = reserved = 0;
    stride = pointCount = streamCount = 0;
    std::memset(inputs, 0, sizeof inputs);
    // An end code in slot 0 makes the cleared layout read as one without elements.
    inputs[0] = kPXModel_CodeEnd;
    std::memset(streamIndex, 0, sizeof streamIndex);
    std::memset(elementOffset, 0, sizeof elementOffset);
}

// Counts only what this chunk owns: a shared runtime and the arrays of a source are left out, so
// adding up a source and its copies does not count them twice. The result is capped at 32 bits.
uint32_t tPCModel::tData::GetMemorySize()
{
    uint64_t size = sizeof *this;
    if (runtime && m_ownsRuntime) {
        size += sizeof *runtime;
        for (const tCopyLevel& level : runtime->levels) {
            if (level.offsets)
                size += (uint64_t(level.tracked) + 1) * sizeof(uint16_t);
            for (auto* list : level.addresses)
                size += list ? uint64_t(level.copyCount) * sizeof(uint8_t*) : 0;
        }
    }
    if (!m_source) {
        size += m_vertexBytes + uint64_t(m_remapCount) * sizeof(int32_t);
        size += uint64_t(animationCount) * sizeof(tAnimation);
        for (int32_t a = 0; a < animationCount; ++a)
            size += uint64_t(animations[a].keyCount) * uint64_t(animations[a].keySize);
    }
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

// ---------------------------------------------------------------------------
// Wedge tables.

tPCModel::tPCWedge::~tPCWedge() { tPCModel::tPCWedge::FreeData(); }

// Reads two counts and the entries, and keeps an existing block if its size fits. The counts stay
// 0 until every entry has passed, so a failed load leaves a wedge that describes nothing even if
// its block is kept.
bool tPCModel::tPCWedge::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    if (m_source) {
        // A copy never frees its source's entries.
        entries = nullptr;
        capacity = 0;
    }
    vertexCount = entryCount = 0;
    if (version != 1) {
        PXDebug_Printf("Wedge %u: version %u is not 1\n", m_key, version);
        return false;
    }
    tPXChunkPayload in;
    uint32_t vertices = 0, count = 0;
    if (!in.Read(reader, size) || !in.U32(&vertices) || !in.U32(&count))
        return false;
    // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
    // overflowing past the check. It also bounds the allocation below by the size of the chunk.
    if (count > in.Left() / 4 || vertices > uint32_t(tPCModel::tMesh::kMaxVertices)) {
        PXDebug_Printf("Wedge %u: %u entries or %u vertices do not fit\n", m_key, count, vertices);
        return false;
    }
    if (entries && capacity != count * 4) {
        HeapFree(entries);
        entries = nullptr;
        capacity = 0;
    }
    if (!entries && count) {
        entries = static_cast<uint32_t*>(HeapAlloc(size_t(count) * 4));
        if (!entries)
            return false;
        // Held in bytes, not entries; the reuse test above and GetMemorySize both count on that.
        capacity = count * 4;
    }
    // Vertex numbers first appear in increasing order, each below the count.
    uint32_t next = 0;
    in.U32s(entries, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Next is the lowest number not yet seen. Entries 0, 1, 2, 0, 2, 3 pass and leave it at 4,
        // while 0, 2 fails because 2 comes before 1 has appeared.
        if (entries[i] >= vertices || entries[i] > next) {
            PXDebug_Printf("Wedge %u: entry %u names vertex %u (next new %u of %u)\n", m_key, i, entries[i], next,
                           vertices);
            return false;
        }
        next += entries[i] == next;
    }
    vertexCount = vertices;
    entryCount = count;
    return true;
}

// A copy reports no entry bytes, since they belong to its source.
uint32_t tPCModel::tPCWedge::GetMemorySize() { return uint32_t(sizeof *this) + (m_source ? 0 : capacity); }

uint32_t tPCModel::tPCWedge::GetShareMode(tPXAsset*, tPXAsset*, uint32_t parameter)
{
    return (parameter & 0x07) ? 7 : 1;
}

// Shares the entries by pointer. Without a target chunk there is nothing to fill in, and the call
// still succeeds.
bool tPCModel::tPCWedge::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    auto* to = static_cast<tPCWedge*>(targetChunk);
    if (!to)
        return true;
    to->vertexCount = vertexCount;
    to->entryCount = entryCount;
    to->capacity = capacity;
    to->entries = entries;
    return true;
}

void tPCModel::tPCWedge::FreeData()
{
    // Only the pointer is dropped in a copy; freeing it here would take the entries from the
    // source.
    if (!m_source)
        HeapFree(entries);
    entries = nullptr;
    capacity = 0;
    vertexCount = entryCount = 0;
}
