// The shared part of a mesh payload: material, box, counts and stream slots.
// Read through a bounded payload: a field past the chunk's end refuses the
// mesh and it keeps nothing.
#include <cstring>

#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXModelCollision.h"

namespace {

constexpr uint32_t kMaterialCode = PXAsset_Code("MTRL");
constexpr uint32_t kWedgeCode = PXAsset_Code("WDGE");

// Writes the vector only once all three floats are read; w is not in the file and is set to 0.
bool ReadMeshVector(tPXChunkPayload& in, pvector* v)
{
    float x = 0, y = 0, z = 0;
    if (!in.F32(&x) || !in.F32(&y) || !in.F32(&z))
        return false;
    *v = pvector(x, y, z, 0.0f);
    return true;
}

// A stored value above INT32_MAX comes out negative, which LoadShared looks for in the entry and
// primitive counts.
bool ReadCount(tPXChunkPayload& in, int32_t* out)
{
    uint32_t v = 0;
    if (!in.U32(&v))
        return false;
    *out = int32_t(v);
    return true;
}

}  // namespace

tPXModel::tMesh::~tMesh() { tPXModel::tMesh::FreeData(); }

// Packs the index size into the low bits and a 12-bit mask above them. The top five bits of a
// become mask bits 8 to 12, and b fills bits 0 to 7. With version 5, a = 0x12 and b = 0x03, the
// mask is 0x203, then 0x303 because b has bit 0x02, and it lands in the result as 0x3030.
uint16_t tPXModel::tMesh::MakeSlotInfo(uint8_t a, uint8_t b, uint32_t version)
{
    uint32_t mask = (uint32_t(a & 0xF8) << 5) | b;
    // Bit 0x80 of a lands on mask bit 12, which would not fit in 16 bits after the shift by 4. It
    // is cleared here, and its presence also keeps 0x300 from being added.
    if (a & 0x80)
        mask &= 0xFFF;
    else if (b & 0x02)
        mask |= 0x300;
    if (version <= 4)
        mask = 0x3FF;
    return uint16_t((a & kIndexSizeMask) | (mask << 4));
}

bool tPXModel::tMesh::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    if (!in.Read(reader, size)) {
        FreeData();
        return false;
    }
    return LoadShared(in, version);
}

bool tPXModel::tMesh::LoadShared(tPXChunkPayload& in, uint32_t version)
{
    // Dropping the old contents first releases the previous material reference on a reload and
    // zeroes the fields that older versions do not store.
    FreeData();
    if (version > kLastVersion)
        return false;
    char name[kMaxMaterialName + 1];
    bool ok = in.String(name, sizeof name);
    uint32_t wedgeKey = 0;
    // Field order depends on the version. From 4 on, the box comes before the wedge key; earlier
    // versions put the key and two counts first, add the box from 2, and the reserved word and
    // sort bias in 3 only.
    if (ok && version >= 4) {
        ok = ReadMeshVector(in, &box.min) && ReadMeshVector(in, &box.max) && in.U32(&wedgeKey) && ReadCount(in, &entryCount) &&
             ReadCount(in, &primitiveCount) && in.U32(&reserved) && in.F32(&sortBias) &&
             ReadCount(in, &triangleCount) && ReadCount(in, &degenerateCount);
    } else if (ok) {
        ok = in.U32(&wedgeKey) && ReadCount(in, &entryCount) && ReadCount(in, &primitiveCount);
        if (ok && version >= 2)
            ok = ReadMeshVector(in, &box.min) && ReadMeshVector(in, &box.max);
        if (ok && version == 3)
            ok = in.U32(&reserved) && in.F32(&sortBias);
    }
    uint32_t keys[kSlots] = {};
    for (int32_t s = 0; ok && s < kSlots; ++s) {
        uint8_t a = 0, b = 0;
        // Each slot takes 8 bytes in the file: a 32-bit key, a 16-bit offset and the two bytes
        // that MakeSlotInfo packs.
        ok = in.U32(&keys[s]) && in.U16(&slots[s].offset) && in.U8(&a) && in.U8(&b);
        slots[s].info = MakeSlotInfo(a, b, version);
        // A used slot's index is 1, 2 or 4 bytes.
        const int32_t indexSize = slots[s].IndexSize();
        // A zero key marks an unused slot, whose index size is not checked.
        if (ok && keys[s] && indexSize != 1 && indexSize != 2 && indexSize != 4) {
            PXDebug_Printf("Mesh %u: slot %d has an index of %d bytes\n", m_key, s, indexSize);
            ok = false;
        }
    }
    if (ok && (entryCount < 0 || primitiveCount < 0)) {
        PXDebug_Printf("Mesh %u: negative counts\n", m_key);
        ok = false;
    }
    if (!ok) {
        FreeData();
        return false;
    }
    // Assets and chunks are looked up only after the whole payload has been read and checked, so a
    // malformed mesh never acquires a material.
    if (name[0]) {
        material = static_cast<tPXMaterial*>(PXAssetPool_GetAsset(name, kMaterialCode, true));
        m_heldMaterial = material;
    }
    // A missing wedge chunk is tolerated and leaves null, whereas a missing data chunk below
    // refuses the mesh.
    wedge = wedgeKey ? m_owner->FindChunk(wedgeKey, kWedgeCode, false) : nullptr;
    for (int32_t s = 0; s < kSlots; ++s) {
        if (!keys[s])
            continue;
        slots[s].data = static_cast<tData*>(m_owner->FindChunk(keys[s], kPXModel_DataCode, true));
        if (!slots[s].data) {
            FreeData();
            return false;
        }
    }
    return true;
}

// Returns the mesh to its empty state. It can run repeatedly, since the held material is nulled
// once its reference is dropped.
void tPXModel::tMesh::FreeData()
{
    if (m_heldMaterial)
        m_heldMaterial->DropRef();
    m_heldMaterial = nullptr;
    material = nullptr;
    box = tPXBox{};
    wedge = nullptr;
    entryCount = primitiveCount = triangleCount = degenerateCount = renderTriangleCount = 0;
    reserved = 0;
    sortBias = 0.0f;
    std::memset(slots, 0, sizeof slots);
    PXModel_FreeCollision(*this);
    SetBin(0);
}

// The copy is shallow: wedge and slot data pointers still refer to the source's chunks. A null
// target counts as success.
bool tPXModel::tMesh::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    auto* to = static_cast<tMesh*>(targetChunk);
    if (!to)
        return true;
    if (to->m_heldMaterial)
        to->m_heldMaterial->DropRef();
    to->material = material;
    // The target takes its own reference, which its FreeData later drops.
    to->m_heldMaterial = material;
    if (material)
        material->AddRef();
    to->wedge = wedge;
    to->box = box;
    to->reserved = reserved;
    to->sortBias = sortBias;
    to->entryCount = entryCount;
    to->primitiveCount = primitiveCount;
    to->triangleCount = triangleCount;
    to->degenerateCount = degenerateCount;
    to->renderTriangleCount = renderTriangleCount;
    to->bin = bin;
    std::memcpy(to->slots, slots, sizeof slots);
    return true;
}
