// The platform mesh: its groups of index records, read after the shared
// part of the payload. Every group's records are checked against the chunk,
// every index against its slot's vertex data once that is loaded, and the
// mesh against the 16-bit indices of the device buffers.
#include "PCModelMesh.h"

#include <algorithm>
#include <cstring>

#include "PCModelData.h"
#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXModelChunks.h"
#include "PXModelCollision.h"
#include "VRMem.h"

namespace {

void* MeshAlloc(size_t bytes) { return VRMem_Alloc(bytes, VRMEM_TYPE_NORMAL, __LINE__, __FILE__); }

// Whatever is not a strip, list or fan becomes a point list. LoadGroups has turned away types
// above kFilePoints before it calls this.
uint32_t DeviceType(uint32_t fileType)
{
    switch (fileType) {
    case tPCModel::tMesh::kFileStrip:
        return tPCModel::tMesh::kTriangleStrip;
    case tPCModel::tMesh::kFileList:
        return tPCModel::tMesh::kTriangleList;
    case tPCModel::tMesh::kFileFan:
        return tPCModel::tMesh::kTriangleFan;
    default:
        return tPCModel::tMesh::kPointList;
    }
}

}  // namespace

tPCModel::tMesh::~tMesh() { tPCModel::tMesh::FreeData(); }

// Gives null for a slot out of range as well as for one without data, so callers can loop over
// slots with a single test.
tPCModel::tData* tPCModel::tMesh::GetStreamData(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? static_cast<tPCModel::tData*>(slots[slot].data) : nullptr;
}

// The steps depend on each other: the shared part fills the slots, the slots give the record
// layout, and the layout is needed to read the groups. Collision and index checks then use the
// slots' data, so letting go of slots comes after both. A failure on the way frees everything read
// so far.
bool tPCModel::tMesh::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    FreeData();
    model = dynamic_cast<tPCModel*>(m_owner);
    indexRecordSize = 0;
    const uint32_t modelFlags = model ? model->GetFlags() : 0;
    tPXChunkPayload in;
    if (!in.Read(reader, size) || !LoadShared(in, version)) {
        FreeData();
        return false;
    }
    hasFrameData = 0;
    for (int32_t s = 0; s < kSlots; ++s) {
        // A record packs one index per filled slot without padding. Index sizes of 2, 1 and 4 give
        // offsets 0, 2 and 3 and a record of 7 bytes, so fields can be unaligned and are read byte
        // by byte.
        recordOffset[s] = uint8_t(indexRecordSize);
        if (!slots[s].data)
            continue;
        // One dynamic slot is enough to mark the whole mesh.
        if (slots[s].data->flags & tData::kDynamic)
            hasFrameData = 1;
        indexRecordSize += slots[s].IndexSize();
    }
    if (!LoadGroups(in, modelFlags)) {
        FreeData();
        return false;
    }
    // Must come before the release loop below, since it reads positions through slot 0. It copes
    // with bad indices itself, so it can run ahead of CheckIndices.
    OnGroupsLoaded(modelFlags);
    // LoadGroups counted one vertex per record. A wedge lets records share vertices, so its count
    // replaces that: 6 records naming 4 vertices need only 4.
    if (auto* w = static_cast<tPCWedge*>(wedge))
        vertexCount = int32_t(w->vertexCount);
    if (vertexCount > kMaxVertices) {
        PXDebug_Printf("Mesh %u: %d vertices are beyond 16-bit indices\n", m_key, vertexCount);
        FreeData();
        return false;
    }
    // Has to precede the release of slots, because it skips any slot whose data pointer is null.
    if (!CheckIndices()) {
        FreeData();
        return false;
    }
    // Slots without the keep flag let go of their data.
    for (int32_t s = 0; s < kSlots; ++s) {
        tPXModel::tData* data = slots[s].data;
        if (!data || (slots[s].info & kKeep))
            continue;
        // The data's own slot is marked as unused before the pointer goes. The index records keep
        // the released slot's field, so recordOffset and indexRecordSize stay as they are.
        if (s < data->SlotCount())
            data->inputs[s] = tData::kNone;
        slots[s].data = nullptr;
    }
    OnLoadFinished();
    return true;
}

// Each group is an 8-byte header of type and record count, then its records, then padding to 4
// bytes. On failure the groups already read stay in place for the caller to free.
bool tPCModel::tMesh::LoadGroups(tPXChunkPayload& in, uint32_t modelFlags)
{
    (void)modelFlags;
    // A negative count becomes a huge one in this cast and is refused here too, before it can size
    // the allocation.
    if (uint64_t(primitiveCount) > in.Left() / 8) {
        PXDebug_Printf("Mesh %u: %d groups run past the chunk\n", m_key, primitiveCount);
        return false;
    }
    if (primitiveCount) {
        groups = static_cast<tGroup*>(MeshAlloc(size_t(primitiveCount) * sizeof(tGroup)));
        if (!groups)
            return false;
        // Clearing comes first because FreeGroups walks all the groups even after a load that
        // stopped halfway; the unread ones then have a null indexData.
        std::memset(groups, 0, size_t(primitiveCount) * sizeof(tGroup));
        for (int32_t g = 0; g < primitiveCount; ++g) {
            groups[g].boneCount = 1;
            groups[g].batch = -1;
        }
    }
    int64_t records = 0;
    for (int32_t g = 0; g < primitiveCount; ++g) {
        tGroup& group = groups[g];
        uint32_t type = 0, count = 0;
        if (!in.U32(&type) || !in.U32(&count)) {
            PXDebug_Printf("Mesh %u: group %d has no header\n", m_key, g);
            return false;
        }
        if (type > kFilePoints) {
            PXDebug_Printf("Mesh %u: group %d has primitive type %u\n", m_key, g, type);
            return false;
        }
        // Multiplied in 64 bits, so a large count cannot wrap round to a size that seems to fit.
        const uint64_t bytes = uint64_t(count) * uint64_t(indexRecordSize);
        // Records of 0 bytes take nothing from the chunk, so the first test would accept any count
        // of them. The second one bounds the loops over records in that case.
        if (bytes > in.Left() || (indexRecordSize == 0 && count > uint32_t(kMaxVertices))) {
            PXDebug_Printf("Mesh %u: group %d's %u records run past the chunk\n", m_key, g, count);
            return false;
        }
        group.fileType = type;
        group.primitiveType = DeviceType(type);
        group.indexCount = count;
        if (bytes) {
            group.indexData = static_cast<uint8_t*>(MeshAlloc(size_t(bytes)));
            if (!group.indexData)
                return false;
            in.Raw(group.indexData, size_t(bytes));  // bytes, never swapped
        }
        records += count;
        // Without a wedge each record becomes a vertex of its own, so the record total over all
        // groups is held to the vertex limit. With a wedge, Load checks the wedge's vertex count
        // instead.
        if (records > kMaxVertices && !wedge) {
            PXDebug_Printf("Mesh %u: over %d index records without a wedge\n", m_key, kMaxVertices);
            return false;
        }
        // 14 bytes of records are followed by 2 bytes of padding, 16 by none. The last group may
        // lack its padding, so the skip is limited to what is left.
        in.Skip(std::min<size_t>((4 - bytes % 4) % 4, in.Left()));
    }
    // Provisional if there is a wedge. The cap matters only then, since the records may exceed 32
    // bits while the final count comes from the wedge.
    vertexCount = int32_t(std::min<int64_t>(records, INT32_MAX));
    return true;
}

// Returns 0 for a request it cannot answer, which looks the same as a real index 0. Callers that
// need to know the difference must check the slot and record themselves.
uint32_t tPCModel::tMesh::GetIndex(const tGroup& group, uint32_t record, int32_t slot) const
{
    if (slot < 0 || slot >= kSlots || record >= group.indexCount || !group.indexData)
        return 0;
    const int32_t size = slots[slot].IndexSize();
    if (size != 1 && size != 2 && size != 4)
        return 0;
    const uint8_t* p = group.indexData + size_t(record) * size_t(indexRecordSize) + recordOffset[slot];
    switch (size) {
    case 1: return p[0];
    // The bytes 34 12 (hex) give 0x1234 on any processor. LoadGroups stores the records unswapped,
    // so the order is fixed here.
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    default: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

// Picks the field size once and then steps through the records, which spares CheckIndices the
// tests GetIndex repeats for each one. An empty group or an unsupported size gives 0.
uint32_t tPCModel::tMesh::LargestIndex(const tGroup& group, int32_t slot) const
{
    if (slot < 0 || slot >= kSlots || !group.indexData)
        return 0;
    const int32_t size = slots[slot].IndexSize();
    const uint8_t* p = group.indexData + recordOffset[slot];
    const size_t stride = size_t(indexRecordSize);
    uint32_t largest = 0;
    // The fields are little-endian, as GetIndex reads them.
    switch (size) {
    case 1:
        for (uint32_t r = 0; r < group.indexCount; ++r, p += stride)
            largest = std::max<uint32_t>(largest, p[0]);
        break;
    case 2:
        for (uint32_t r = 0; r < group.indexCount; ++r, p += stride)
            largest = std::max<uint32_t>(largest, uint32_t(p[0]) | uint32_t(p[1]) << 8);
        break;
    case 4:
        for (uint32_t r = 0; r < group.indexCount; ++r, p += stride)
            largest = std::max<uint32_t>(largest, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                                      uint32_t(p[3]) << 24);
        break;
    default: break;
    }
    return largest;
}

// Looks at the largest index first and goes through the records one by one only when that is too
// big, to name the culprit. Slots whose data is not loaded are passed over.
bool tPCModel::tMesh::CheckIndices() const
{
    int64_t records = 0;
    for (int32_t g = 0; g < primitiveCount; ++g) {
        const tGroup& group = groups[g];
        records += group.indexCount;
        for (int32_t s = 0; s < kSlots; ++s) {
            const tData* data = GetStreamData(s);
            if (!data || !data->IsLoaded())
                continue;
            const uint32_t total = uint32_t(data->GetVertexTotal());
            // With a total of 0 even a largest index of 0 fails this test. The loop below then
            // settles it: a group without records passes, one with records is refused.
            if (LargestIndex(group, s) < total)
                continue;
            for (uint32_t r = 0; r < group.indexCount; ++r) {
                const uint32_t index = GetIndex(group, r, s);
                if (index >= total) {
                    PXDebug_Printf("Mesh %u: group %d record %u names vertex %u of %u in slot %d\n", m_key, g, r,
                                   index, total, s);
                    return false;
                }
            }
        }
    }
    // The wedge has one entry for each record, counted across all groups in order, so the totals
    // must match exactly.
    if (const auto* w = static_cast<const tPCWedge*>(wedge); w && int64_t(w->entryCount) != records) {
        PXDebug_Printf("Mesh %u: its wedge has %u entries for %lld records\n", m_key, w->entryCount,
                       static_cast<long long>(records));
        return false;
    }
    return true;
}

// Collects the distinct bones each group's vertices use, with the position index choosing a
// vertex's weights. The position slot must still hold its data: if Load let go of it and no other
// slot has positions, this returns false.
bool tPCModel::tMesh::BuildGroupBones(const tPXModel::tWeight* weights)
{
    int32_t position = -1;
    for (int32_t s = 0; s < kSlots && position < 0; ++s) {
        const tPXModel::tData* data = slots[s].data;
        if (data && s < data->SlotCount() && data->inputs[s] == tData::kPosXYZ)
            position = s;
    }
    if (!weights || position < 0)
        return false;
    for (int32_t g = 0; g < primitiveCount; ++g) {
        tGroup& group = groups[g];
        uint8_t bones[kMaxBones];
        int32_t count = 0;
        for (uint32_t r = 0; r < group.indexCount; ++r) {
            const tPXModel::tWeight::tVertex* v = weights->GetVertexWeights(int32_t(GetIndex(group, r, position)));
            if (!v) {
                PXDebug_Printf("Mesh %u: group %d names a vertex without weights\n", m_key, g);
                return false;
            }
            for (int32_t i = 0; i < v->count; ++i) {
                const uint32_t bone = v->bones[i];
                // Tested at full width, before the cast to 8 bits below could turn a large number
                // into a valid one.
                if (bone > uint32_t(kMaxBoneNumber)) {
                    PXDebug_Printf("Mesh %u: group %d uses bone %u\n", m_key, g, bone);
                    return false;
                }
                // Repeats are skipped before the limit is tested, so a full list still accepts
                // bones it already holds.
                if (std::find(bones, bones + count, uint8_t(bone)) != bones + count)
                    continue;
                if (count == kMaxBones) {
                    PXDebug_Printf("Mesh %u: group %d uses over %d bones\n", m_key, g, kMaxBones);
                    return false;
                }
                bones[count++] = uint8_t(bone);
            }
        }
        // Bones met as 7, 3, 7, 5 are stored as 3, 5, 7 with a count of 3, whatever order the
        // records name them in.
        std::sort(bones, bones + count);
        std::memcpy(group.bones, bones, size_t(count));
        // A group whose vertices have no weights still counts one bone, the same as LoadGroups
        // sets at the start.
        group.boneCount = uint32_t(count ? count : 1);
    }
    // Reached only when every group has passed, so a failed build leaves the weight count and the
    // unskinned mark as they were.
    weightsPerVertex = uint8_t(std::min(weights->maxWeights, 255));
    unskinned = 0;
    return true;
}

// The collision build of a model with flag 0x100 reads the loaded groups
// here: each record's slot-0 index names the position that feeds it. A
// record whose position cannot be fetched (no position data in slot 0, or an
// index outside it) leaves the mesh without collision; a bad index fails the
// load right after.
void tPCModel::tMesh::OnGroupsLoaded(uint32_t modelFlags)
{
    PXModel_BeginCollision(*this, modelFlags);
    // Collision is optional: if the call above set none up, there is nothing to feed.
    if (!collision)
        return;
    const tData* data = GetStreamData(0);
    // Worked out once, as it is the same for each record. Without positions the first record met
    // ends the build.
    const bool positions = data && data->IsLoaded() && data->SlotCount() > 0 && data->inputs[0] == tData::kPosXYZ;
    for (int32_t g = 0; g < primitiveCount; ++g) {
        const tGroup& group = groups[g];
        // Sent before the group's vertices, so they are taken with this group's primitive type and
        // count.
        collision->SetPrimitive(int32_t(group.fileType), int32_t(std::min<uint32_t>(group.indexCount, INT32_MAX)));
        for (uint32_t r = 0; r < group.indexCount; ++r) {
            const uint32_t index = GetIndex(group, r, 0);
            // GetElement takes a signed index, so anything above INT32_MAX is refused here instead
            // of turning negative in the cast.
            const uint8_t* p =
                positions && index <= uint32_t(INT32_MAX) ? data->GetElement(0, 0, int32_t(index)) : nullptr;
            if (!p) {
                PXDebug_Printf("Mesh %u: group %d record %u has no position to collide with\n", m_key, g, r);
                // Leaves at once: the collision is gone, so neither further vertices nor End may
                // reach it.
                PXModel_FreeCollision(*this);
                return;
            }
            // The slot was checked to be kPosXYZ, so the pointer leads to the x, y and z floats of
            // the position.
            collision->AddVertex(reinterpret_cast<const float*>(p));
        }
    }
    collision->End();
}

// Pass materials, the sort bin of a transparent material and the device form
// are set up here.
void tPCModel::tMesh::OnLoadFinished() { FinishLoad(); }

// Frees each group's records before the array that points to them. A mesh with m_source set only
// forgets the pointer, as the groups are not its own.
void tPCModel::tMesh::FreeGroups()
{
    if (groups && !m_source) {
        for (int32_t g = 0; g < primitiveCount; ++g)
            if (groups[g].indexData)
                VRMem_Free(groups[g].indexData);
        VRMem_Free(groups);
    }
    groups = nullptr;
}

void tPCModel::tMesh::FreeData()
{
    FreeDeviceData();
    // Needs primitiveCount to know how many groups to walk, so it comes before the shared part is
    // cleared by the base class below.
    FreeGroups();
    vertexCount = 0;
    indexRecordSize = 0;
    hasFrameData = 0;
    shadowOnly = 0;
    ready = 0;
    // The offsets belong to the layout of the last load; Load works them out again from the new
    // slots.
    std::memset(recordOffset, 0, sizeof recordOffset);
    tPXModel::tMesh::FreeData();
    SetBin(kBinOpaque);
}

// Counts the groups under the same condition FreeGroups uses to free them, so a copy reports only
// itself and its device data. The padding between groups in the file is not stored and not
// counted.
uint32_t tPCModel::tMesh::GetMemorySize()
{
    uint64_t size = sizeof *this;
    if (groups && !m_source) {
        size += uint64_t(primitiveCount) * sizeof(tGroup);
        for (int32_t g = 0; g < primitiveCount; ++g)
            size += uint64_t(groups[g].indexCount) * uint64_t(indexRecordSize);
    }
    size += GetDeviceMemorySize();
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}
