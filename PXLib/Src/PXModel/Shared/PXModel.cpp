// The shared part of model assets: model data versions 1 to 7, the level
// table, palettes and vertex-input tables built after loading, clones, LOD
// selection and the submission of meshes to the sort bins.

#include "PXModel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXDebug.h"
#include "PXMaterial.h"
#include "PXModelChunks.h"
#include "PXStream.h"
#include "VRMem.h"

namespace {

// Bytes of one instance element, indexed by its code 0 to 6. Each size is a multiple of 4, which
// Load relies on when it reads the values as 32-bit words. The assertion below ties code 1 to the
// size of msmatrix.
constexpr int32_t kElementSizes[kPXModel_InstanceCodeCount] = {12, 64, 8, 8, 4, 4, 16};
static_assert(sizeof(msmatrix) == 64);

std::atomic<bool> g_collisionLoad{false};
// The LOD switch distances are multiplied by this; set and read as a percentage.
std::atomic<float> g_lodScale{20.0f};
std::atomic<tPXModelLoadHook*> g_loadHook{nullptr};

// Returns zeroed memory, or null for a zero count, a byte size that would overflow, or a failed
// allocation. Callers depend on the zeroes: instance elements absent from the data stay 0,
// BuildLODTable reads a null slot as unused, and GetVertexInput returns null for unfilled slots.
// Since a zero count also gives null, callers test the count before they treat null as out of
// memory.
template <typename T>
T* AllocArray(size_t count, uint32_t alignExponent = 4)
{
    // Dividing the limit keeps the test itself from overflowing, as count * sizeof(T) could.
    if (count == 0 || count > SIZE_MAX / sizeof(T))
        return nullptr;
    void* p = VRMem_Alloc(count * sizeof(T), VRMEM_TYPE_NORMAL | VRMem_AlignFlags(alignExponent), __LINE__, __FILE__);
    if (p)
        std::memset(p, 0, count * sizeof(T));
    return static_cast<T*>(p);
}

template <typename T>
void FreeArray(T*& p)
{
    if (p)
        VRMem_Free(p);
    // Clearing the caller's pointer lets the Free methods run again on the same object, for
    // example FreeData from PostLoad and later from the destructor.
    p = nullptr;
}

// The integer part of a distance; no number counts as 0.
int64_t WholeDistance(float d)
{
    // Only NaN compares unequal to itself, and converting it to an integer would be undefined.
    if (!(d == d))
        return 0;
    // The clamp comes before the cast because converting a float outside the target range is
    // undefined. The limits also fit in 32 bits, so MakeSortKeys can narrow the result.
    return int64_t(std::clamp(d, -2.0e9f, 2.0e9f));
}

bool ReadBytes(tPXFileReader& reader, void* out, uint32_t n)
{
    // Zero bytes count as success without touching the file.
    return n == 0 || PXFile_Read(reader.File(), out, n) == n;
}

bool ReadFloats(tPXFileReader& reader, float* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!reader.ReadFloat(&out[i]))
            return false;
    return true;
}

// The codes of a list up to its end: false unless 1 to 64 codes of 0 to 6
// are ended by -128 within `limit` bytes.
bool CountCodes(const int8_t* codes, size_t limit, int32_t* count)
{
    // The loop lets i reach 64 so that the end code may follow a full list of 64 codes. A 65th
    // code leaves the loop and fails.
    for (size_t i = 0; i < limit && i <= size_t(kPXModel_MaxInstanceCodes); ++i) {
        // A list that begins with the end code returns true with a count of 0, so both callers
        // also test the count for zero.
        if (codes[i] == kPXModel_CodeEnd) {
            *count = int32_t(i);
            return true;
        }
        if (codes[i] < 0 || codes[i] >= kPXModel_InstanceCodeCount)
            return false;
    }
    return false;
}

}  // namespace

int32_t PXModel_InstanceElementSize(int32_t code)
{
    // An unknown code gives 0 rather than reading outside the table.
    return code >= 0 && code < kPXModel_InstanceCodeCount ? kElementSizes[code] : 0;
}

void PXModel_SetCollisionLoad(bool on)
{
    g_collisionLoad.store(on);
}

bool PXModel_GetCollisionLoad()
{
    return g_collisionLoad.load();
}

namespace {
std::atomic<uint32_t> g_modelFeatureMask{1};
}

uint32_t PXModel_GetFeatureMask()
{
    return g_modelFeatureMask.load();
}

void PXModel_SetFeatureMask(uint32_t mask)
{
    g_modelFeatureMask.store(mask);
}

void PXModel_SetLODScale(float percent)
{
    // Stored as a factor: 150 percent becomes 1.5, and SelectLOD then switches levels at one and a
    // half times their distances.
    g_lodScale.store(percent * 0.01f);
}

float PXModel_GetLODScale()
{
    return g_lodScale.load() * 100.0f;
}

void PXModel_SetLoadHook(tPXModelLoadHook* hook)
{
    g_loadHook.store(hook);
}

tPXModelLoadHook* PXModel_GetLoadHook()
{
    return g_loadHook.load();
}

// Distance along the ray to the plane where normal · x = d + offset, in multiples of direction's
// length. From (0,5,0) looking down (0,-1,0) at normal (0,1,0) with d 0 and offset 1, along is -1
// and the result is (1 - 5) / -1 = 4. A start point behind the plane gives a negative value.
float PXModel_RayPlaneDistance(const pvector& point, const pvector& direction, const pvector& normal, float d,
                               float offset)
{
    // Only a ray running against the normal counts as a hit. The negated test also sends NaN and a
    // parallel ray to kPXModel_NoPlane, so the division never sees zero.
    const float along = normal.Dot(direction);
    if (!(along < 0.0f))
        return kPXModel_NoPlane;
    return ((d + offset) - normal.Dot(point)) / along;
}

// ---------------------------------------------------------------------------
// Chunks of the shared part.

namespace {

// Ties a chunk code to its C++ class: the type registered with a code builds a T each time a chunk
// of that code is created.
template <class T>
class tChunkTypeOf : public tPXAsset::tChunk::tType {
public:
    using tType::tType;
    tPXAsset::tChunk* Create(uint32_t key, tPXAsset* owner) override { return new T(key, owner, this); }
};

}  // namespace

uint32_t tPXModel::tPlain::GetShareMode(tPXAsset*, tPXAsset*, uint32_t parameter)
{
    // The low four bits of the clone parameter choose the mode for every chunk kind that uses this
    // rule. MakeShadowModel's 0x81 has a low nibble of 1 and gives 7; 0x90 has none and gives 1.
    return (parameter & 0x0F) ? 7 : 1;
}

uint32_t tPXModel::tBounds::GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter)
{
    return tPlain::GetShareMode(target, source, parameter);
}

bool tPXModel::tBounds::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    // The target chunk may be null, in which case there is nothing to fill and the copy still
    // counts as done.
    if (auto* t = static_cast<tBounds*>(targetChunk)) {
        t->box = box;
        t->sphere = sphere;
        t->flags = flags;
        t->instanceBox = instanceBox;
        t->instanceSphere = instanceSphere;
        t->padding = padding;
        t->paddedRadius = paddedRadius;
    }
    return true;
}

uint32_t tPXModel::tLOD::GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter)
{
    return tPlain::GetShareMode(target, source, parameter);
}

bool tPXModel::tLOD::CopyTo(tPXAsset*, uint32_t, tChunk* targetChunk)
{
    auto* t = static_cast<tLOD*>(targetChunk);
    if (!t)
        return true;
    // The clone's level lists the source's meshes: the source outlives its
    // clones.
    t->FreeData();
    // The level number is not copied, because BuildLODTable assigns it when the clone builds its
    // own table.
    t->switchDistance = switchDistance;
    t->nodeCount = nodeCount;
    // The clone's level takes its own reference, which its FreeData drops. The mesh list below is
    // only borrowed: FreeData has just cleared m_ownsMeshes, so the clone will not free the
    // source's array.
    t->skeleton = skeleton ? skeleton->AddRef() : nullptr;
    t->rows = rows;
    t->rowWidth = rowWidth;
    t->rowCount = rowCount;
    t->meshes = meshes;
    t->meshCount = meshCount;
    return true;
}

void tPXModel::tLOD::FreeData()
{
    // Only an array allocated by SetMeshes belongs to the level. A list taken over in CopyTo
    // belongs to the source and is merely forgotten.
    if (m_ownsMeshes)
        FreeArray(meshes);
    meshes = nullptr;
    meshCount = 0;
    m_ownsMeshes = false;
    FreeRows();
    if (skeleton)
        skeleton->DropRef();
    skeleton = nullptr;
}

// Replaces the mesh list with a private copy of `list`. The old list is released before the new
// one is copied, so `list` must not be this level's own array; UseOwnMeshes passes a separate
// vector. A count of 0 empties the level and succeeds, while a negative count or a failed
// allocation returns false with the level already empty.
bool tPXModel::tLOD::SetMeshes(tMesh* const* list, int32_t count)
{
    // The level keeps its skeleton: skinned meshes of a new list still draw
    // through its inverse bind matrices.
    tPXAsset* kept = skeleton ? skeleton->AddRef() : nullptr;
    // FreeData drops the level's skeleton reference; the extra one taken above keeps the skeleton
    // alive and becomes the level's own afterwards.
    FreeData();
    skeleton = kept;
    if (count <= 0)
        return count == 0;
    tMesh** copy = AllocArray<tMesh*>(size_t(count));
    if (!copy)
        return false;
    std::copy(list, list + count, copy);
    meshes = copy;
    meshCount = count;
    m_ownsMeshes = true;
    return true;
}

tPXModel::tType::tType() : tPXAsset::tType(kPXModel_Code, "Model")
{
    AddChunkType(new tChunkTypeOf<tRTree>(kPXModel_RTreeCode, "RTree"));
    AddChunkType(new tChunkTypeOf<tInfo>(kPXModel_InfoCode, "Info"));
    AddChunkType(new tChunkTypeOf<tWeight>(kPXModel_WeightsCode, "Weights"));
    AddChunkType(new tChunkTypeOf<tLOD>(kPXModel_LODCode, "LOD"));
    AddChunkType(new tChunkTypeOf<tBounds>(kPXModel_BoundsCode, "Bounding Box"));
}

// ---------------------------------------------------------------------------
// The model.

tPXModel::tPXModel(const char* name) : tPXAssetReferenceable(name) {}

tPXModel::~tPXModel()
{
    // The base destructor cannot reach this class's FreeData.
    FreeData();
}

// The result carries a reference that the caller has to drop, as Load does once SetBaseModel has
// taken its own.
tPXModel* tPXModel::Find(const char* path)
{
    return static_cast<tPXModel*>(PXAssetPool_GetAsset(path, kPXModel_Code, false));
}

tPXModel::tLOD* tPXModel::GetLOD(int32_t index) const
{
    // Returns null for any index outside the table, so the -1 that SelectLOD gives for "draw
    // nothing" can be passed straight in.
    return m_lods && index >= 0 && index < m_lodCount ? m_lods[index] : nullptr;
}

// Byte offset of an element within one instance's record, found by adding the sizes of the codes
// before it. For codes 0, 3, 5 the offset of code 5 is 12 + 8 = 20. A repeated code gives its
// first place, and a code not in the list, or no list at all, gives -1.
int32_t tPXModel::GetInstanceElementOffset(int32_t code) const
{
    int32_t offset = 0;
    for (int32_t i = 0; m_instanceCodes && m_instanceCodes[i] != kPXModel_CodeEnd; ++i) {
        if (m_instanceCodes[i] == code)
            return offset;
        offset += kElementSizes[m_instanceCodes[i]];
    }
    return -1;
}

void tPXModel::SetBaseModel(tPXModel* base)
{
    // m_holdsBase records whether a reference was really taken, so a base that was only pointed at
    // is not dropped.
    if (m_holdsBase && m_baseModel)
        m_baseModel->DropRef();
    m_baseModel = base;
    // A reference keeps the base alive while this model points at it; none
    // to the model itself, nor to a clone's source, which outlives its
    // clones anyway (a reference there would keep both forever).
    m_holdsBase = base && base != this && base != m_sourceModel;
    if (m_holdsBase)
        base->AddRef();
}

void tPXModel::FreePalettes()
{
    // Palettes taken over from another model are only forgotten here; the model that allocated
    // them frees them.
    if (m_ownsPalettes) {
        FreeArray(m_palette);
        FreeArray(m_palette2);
    }
    m_palette = m_palette2 = nullptr;
    m_ownsPalettes = false;
    m_sharesPalette = 0;
}

void tPXModel::FreeVertexInputs()
{
    FreeArray(m_inputChunks);
    FreeArray(m_inputPositions);
    m_inputCount = 0;
}

void tPXModel::FreeInstances()
{
    // The codes and the data have separate owner flags because a clone can borrow its source's
    // code list while holding its own copy of the data (see CanReference).
    if (m_ownsCodes)
        FreeArray(m_instanceCodes);
    if (m_ownsInstanceData)
        FreeArray(m_instanceData);
    m_instanceCodes = nullptr;
    m_instanceData = nullptr;
    m_ownsCodes = m_ownsInstanceData = false;
    m_instanceCount = m_instanceRoom = m_instanceStride = 0;
    m_instanceCode5 = 0;
}

void tPXModel::SetLiveInstances(int32_t count)
{
    // The live count may move anywhere within the allocated room without reallocating, but not
    // past it, so code that walks the live instances stays inside m_instanceData.
    m_instanceCount = std::clamp(count, 0, m_instanceRoom);
    m_instanceChanged = 1;
}

void tPXModel::FreeData()
{
    // A clone without LOD chunks of its own borrows the source's table, and that one must not be
    // freed here.
    if (m_ownsLODs)
        FreeArray(m_lods);
    m_lods = nullptr;
    m_ownsLODs = false;
    m_lodCount = 0;
    // A private clone of this model goes with this model; across a reload
    // it stays and shares the new palette (PostLoad).
    if (m_shadowModel && m_holdsShadow) {
        tPXModel* shadow = m_shadowModel;
        m_shadowModel = nullptr;
        shadow->Release();
    }
    m_holdsShadow = false;
    if (m_ownsNodes)
        FreeArray(m_loadedNodes);
    m_loadedNodes = nullptr;
    m_ownsNodes = false;
    m_loadedNodeCount = 0;
    FreePalettes();
    m_paletteCount = 0;
    FreeVertexInputs();
    FreeInstances();
    SetBaseModel(nullptr);
    m_bounds = nullptr;
    m_sourceModel = nullptr;
    m_singleMesh = nullptr;
    m_forcing = 0;
}

uint32_t tPXModel::GetObjectSize()
{
    uint64_t bytes = 0;
    if (m_ownsLODs)
        bytes += uint64_t(m_lodCount) * sizeof(tLOD*);
    if (m_ownsPalettes)
        bytes += 2 * uint64_t(m_paletteCount) * sizeof(msmatrix);
    if (m_inputChunks)
        bytes += uint64_t(kPXModel_InputKinds) * uint64_t(m_inputCount) * (sizeof(tData*) + sizeof(int32_t));
    // The code list has no stored length, so its end is searched for; the end code itself takes
    // one more byte.
    for (int32_t i = 0; m_ownsCodes && m_instanceCodes; ++i)
        if (m_instanceCodes[i] == kPXModel_CodeEnd) {
            bytes += uint64_t(i) + 1;
            break;
        }
    if (m_ownsInstanceData)
        bytes += uint64_t(m_instanceRoom) * uint64_t(m_instanceStride);
    // The sum is kept in 64 bits and capped, so a huge model reports the largest value instead of
    // a small wrapped one.
    return uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
}

// Sets up zeroed storage for `count` instances, each a packed record of the listed elements. Codes
// 0 and 5 give a stride of 12 + 4 = 16 bytes. A count of 0 is allowed and keeps the code list with
// no data. Any failure returns before the model is touched.
bool tPXModel::SetInstanceLayout(int32_t count, const int8_t* codes)
{
    int32_t n = 0;
    if (!codes || count < 0 || count > 0xFFFF || !CountCodes(codes, kPXModel_MaxInstanceCodes + 1, &n) || n == 0)
        return false;
    int32_t stride = 0;
    bool code5 = false, code4 = false;
    for (int32_t i = 0; i < n; ++i) {
        stride += kElementSizes[codes[i]];
        code5 = code5 || codes[i] == 5;
        code4 = code4 || codes[i] == 4;
    }
    int8_t* list = AllocArray<int8_t>(size_t(n) + 1);
    uint8_t* data = count > 0 ? AllocArray<uint8_t>(size_t(count) * size_t(stride)) : nullptr;
    if (!list || (count > 0 && !data)) {
        FreeArray(list);
        FreeArray(data);
        return false;
    }
    // Both arrays are ready and the codes copied before the old ones are released, so a failed
    // allocation keeps the old layout, and `codes` may even point at this model's current list.
    std::memcpy(list, codes, size_t(n) + 1);
    FreeInstances();
    m_flags |= kInstanceData | (code4 ? uint32_t(kInstanceCode4) : 0u);
    m_instanceCount = m_instanceRoom = count;
    m_instanceStride = stride;
    m_instanceCode5 = code5 ? 1 : 0;
    m_instanceCodes = list;
    m_instanceData = data;
    m_ownsCodes = m_ownsInstanceData = true;
    return true;
}

// Reads the versioned data into locals, checks it, and only then stores it. Each failure returns
// false and leaves the existing instances, flags, base and nodes as they were. Palettes, levels
// and vertex inputs are not made here but in PostLoad, which needs the node matrices kept by this
// method.
bool tPXModel::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    // The hook pointer is read once, so another thread that changes it cannot swap it between the
    // test and the call. The hook runs before the version check and so also sees models whose data
    // is then refused.
    if (tPXModelLoadHook* hook = g_loadHook.load(); hook && hook->callback)
        hook->callback(GetName(), hook->data);
    if (version < kPXModel_FirstVersion || version > kPXModel_LastVersion) {
        PXDebug_Printf("Model %s: data version %u is not 1 to 7\n", GetName(), version);
        return false;
    }
    // Everything is read and checked before the model changes.
    uint64_t left = size;
    // Each read is paid for here first, so a count from the data cannot lead past the chunk's end.
    // Counts are multiplied in 64 bits by the callers and compared with what is left, so they
    // cannot wrap round.
    auto take = [&](uint64_t bytes) {
        if (bytes > left)
            return false;
        left -= bytes;
        return true;
    };
    auto word = [&](uint32_t* out) { return take(4) && reader.ReadU32(out); };
    auto fail = [&](const char* what) {
        PXDebug_Printf("Model %s: %s\n", GetName(), what);
        return false;
    };

    // Version 7: the instance block.
    uint32_t instances = 0;
    int8_t codes[kPXModel_MaxInstanceCodes + 1] = {};
    int32_t codeCount = 0;
    if (version == 7) {
        if (!word(&instances))
            return fail("no instance count");
        if (instances > 0) {
            uint32_t codeBytes = 0;
            if (!word(&codeBytes))
                return fail("no instance code list");
            // The length is checked against the local buffer before any byte is read into it: 64
            // codes and the end code make 65 bytes at most.
            if (instances > 0xFFFF || codeBytes == 0 || codeBytes > sizeof codes || !take(codeBytes) ||
                !ReadBytes(reader, codes, codeBytes))
                return fail("bad instance count or code list length");
            if (!CountCodes(codes, codeBytes, &codeCount) || codeCount == 0)
                return fail("the instance codes are not 1 to 64 codes of 0 to 6 ended by -128");
        }
    }
    // The values of each present element, read before the model changes
    // (together no larger than the data).
    struct tValues {
        uint32_t* words = nullptr;
        // Frees the temporary values on each way out of Load, including the failing ones.
        ~tValues() { FreeArray(words); }
    } values[kPXModel_MaxInstanceCodes];
    for (int32_t i = 0; i < codeCount; ++i) {
        uint8_t present = 0;
        if (!take(1) || !ReadBytes(reader, &present, 1))
            return fail("instance data ends early");
        // An element marked absent has no values in the data; its field stays 0 in each instance
        // record.
        if (!present)
            continue;
        // Values are stored one element at a time for all instances. Three instances of code 1
        // take 3 * (64 / 4) = 48 words, which is 192 bytes.
        const uint64_t words = uint64_t(instances) * uint64_t(kElementSizes[codes[i]] / 4);
        if (!take(words * 4))
            return fail("instance values run past the data");
        values[i].words = AllocArray<uint32_t>(size_t(words));
        if (!values[i].words || !reader.ReadU32Array(values[i].words, uint32_t(words)))
            return fail("instance values cannot be read");
    }

    // flags2 begins with the model's present value, so versions below 3, which carry none, leave
    // it unchanged when it is stored back.
    uint32_t skipped = 0, flags = 0, flags2 = m_flags2;
    if (version >= 2 && version <= 4 && !word(&skipped))
        return fail("data ends early");
    if (version >= 3 && (!word(&flags) || !word(&flags2)))
        return fail("no flags");
    char baseName[kPXModel_MaxBaseName + 1] = {};
    if (version >= 2) {
        // The string's length in the file is not known beforehand, so its cost is measured from
        // the file position before and after the read.
        const uint64_t before = PXFile_GetPosition(reader.File());
        if (!reader.ReadString(baseName, sizeof baseName) || !take(PXFile_GetPosition(reader.File()) - before))
            return fail("no base model name");
    }
    uint32_t referenceable = m_referenceable, colour = m_colour;
    if (version >= 4 && (!word(&referenceable) || !word(&colour)))
        return fail("no referenceable and colour words");
    uint32_t nodeCount = 0;
    if (version >= 6) {
        if (!word(&nodeCount))
            return fail("no node count");
        // The test comes before the allocation, so a false node count cannot ask for more memory
        // than the data could fill. It also bounds nodeCount to what a 32-bit size can hold at 64
        // bytes each, which keeps nodeCount * 16 and the later cast to int32_t in range.
        if (!take(uint64_t(nodeCount) * 64))
            return fail("more node matrices than the data holds");
    }

    msmatrix* nodes = nodeCount ? AllocArray<msmatrix>(nodeCount) : nullptr;
    if (nodeCount && (!nodes || !ReadFloats(reader, &nodes[0].m[0][0], nodeCount * 16))) {
        FreeArray(nodes);
        return fail("node matrices cannot be read");
    }
    // This is the last step that can fail, and it changes nothing when it does. The node matrices
    // are still owned by this method until they are stored below, so they must be freed here.
    if (codeCount > 0) {
        if (!SetInstanceLayout(int32_t(instances), codes)) {
            FreeArray(nodes);
            return fail("no memory for the instance data");
        }
        int32_t offset = 0;
        // Turns the element-by-element values into one record per instance. With codes 0 and 5 the
        // stride is 16, so the code 5 value of instance 2 lands at byte 2 * 16 + 12 = 44.
        for (int32_t i = 0; i < codeCount; ++i) {
            const int32_t bytes = kElementSizes[codes[i]];
            for (uint32_t n = 0; values[i].words && n < instances; ++n)
                std::memcpy(m_instanceData + size_t(n) * size_t(m_instanceStride) + size_t(offset),
                            values[i].words + size_t(n) * size_t(bytes / 4), size_t(bytes));
            offset += bytes;
        }
        m_instanceChanged = 1;
    }

    m_flags |= flags;
    m_flags2 = flags2;
    if (version >= 2 && g_collisionLoad.load())
        m_flags |= kCollisionLoad;
    if (baseName[0]) {
        m_flags |= kHasBase;
        // Asset names are compared without regard to case, so a model that names itself in other
        // letters still gets kBaseIsSelf.
        if (strcasecmp(baseName, GetName()) == 0)
            m_flags |= kBaseIsSelf;
        tPXModel* base = Find(baseName);
        SetBaseModel(base);
        if (base)
            base->DropRef();  // the lookup's own reference
    }
    m_referenceable = referenceable;
    m_colour = colour;
    if (m_ownsNodes)
        FreeArray(m_loadedNodes);
    m_loadedNodes = nodes;
    m_loadedNodeCount = int32_t(nodeCount);
    m_ownsNodes = nodes != nullptr;
    return true;
}

// Builds the level table from the LOD chunks, whose keys must be exactly 1 to their count. The new
// table replaces the old one only after every check has passed.
bool tPXModel::BuildLODTable()
{
    int32_t highest = 0, chunks = 0;
    for (tPXChunkIterator it(this, kPXModel_LODCode); tChunk* c = it.Next();) {
        if (c->m_key == 0 || c->m_key > 0xFFFF)
            return false;
        highest = std::max(highest, int32_t(c->m_key));
        ++chunks;
    }
    // Catches gaps, but not every bad set: keys 1, 1, 3 give three chunks and a highest key of 3.
    // The duplicate test in the next loop finds that one.
    if (chunks == 0 || chunks != highest)
        return false;
    tLOD** table = AllocArray<tLOD*>(size_t(highest));
    if (!table)
        return false;
    // Every key from 1 to the count once: a missing key would leave a level
    // empty.
    for (tPXChunkIterator it(this, kPXModel_LODCode); tChunk* c = it.Next();) {
        if (table[c->m_key - 1]) {
            FreeArray(table);
            return false;
        }
        table[c->m_key - 1] = static_cast<tLOD*>(c);
    }
    // The checked slots are filled again in the iterator's order: the first chunk it returns takes
    // the last level, and the last chunk takes level 0. The keys therefore prove the set complete,
    // while the walk decides the order.
    int32_t level = highest - 1;
    for (tPXChunkIterator it(this, kPXModel_LODCode); tChunk* c = it.Next(); --level) {
        table[level] = static_cast<tLOD*>(c);
        table[level]->level = level;
    }
    if (m_ownsLODs)
        FreeArray(m_lods);
    m_lods = table;
    m_lodCount = highest;
    m_ownsLODs = true;
    return true;
}

bool tPXModel::AllocatePalettes(int32_t count)
{
    FreePalettes();
    // The count is zero until both arrays exist, so after a failure loops over the palette do
    // nothing instead of using a null pointer.
    m_paletteCount = 0;
    msmatrix* a = AllocArray<msmatrix>(size_t(count));
    msmatrix* b = AllocArray<msmatrix>(size_t(count));
    if (!a || !b) {
        FreeArray(a);
        FreeArray(b);
        return false;
    }
    m_palette = a;
    m_palette2 = b;
    m_paletteCount = count;
    m_ownsPalettes = true;
    return true;
}

void tPXModel::FillPalette()
{
    // Nodes for which the data held no matrix start as identity, so the whole palette is usable
    // even for versions without node matrices.
    for (int32_t i = 0; i < m_paletteCount; ++i)
        m_palette[i] = i < m_loadedNodeCount && m_loadedNodes ? m_loadedNodes[i] : *PXMatrix_GetIdentity();
}

// Builds a table of 7 rows, one per input kind, that tells which data chunk provides the kind and
// at which position among its inputs. A first pass counts, a second fills. The table is made only
// if some chunk has kBuildInputs set, but then it covers the inputs of every data chunk.
bool tPXModel::BuildVertexInputs()
{
    FreeVertexInputs();
    bool wanted = false;
    int32_t counts[kPXModel_InputKinds] = {};
    for (tPXChunkIterator it(this, kPXModel_DataCode); tChunk* c = it.Next();) {
        auto* data = static_cast<tData*>(c);
        wanted = wanted || (data->flags & tData::kBuildInputs);
        for (int i = 0; i < kPXModel_MaxChunkInputs && data->inputs[i] != kPXModel_CodeEnd; ++i) {
            if (data->inputs[i] < 0 || data->inputs[i] >= kPXModel_InputKinds) {
                PXDebug_Printf("Model %s: vertex input kind %d is not 0 to 6\n", GetName(), data->inputs[i]);
                return false;
            }
            ++counts[data->inputs[i]];
        }
    }
    if (!wanted)
        return true;
    // All rows are as wide as the fullest one. With kind 0 provided twice and kind 2 once, the
    // width is 2 and there are 14 slots: kind 2 starts at 2 * 2 = 4, and slot 5 stays null.
    const int32_t width = *std::max_element(counts, counts + kPXModel_InputKinds);
    if (width == 0)
        return true;
    m_inputChunks = AllocArray<tData*>(size_t(kPXModel_InputKinds) * size_t(width));
    m_inputPositions = AllocArray<int32_t>(size_t(kPXModel_InputKinds) * size_t(width));
    if (!m_inputChunks || !m_inputPositions) {
        FreeVertexInputs();
        return false;
    }
    m_inputCount = width;
    int32_t stored[kPXModel_InputKinds] = {};
    for (tPXChunkIterator it(this, kPXModel_DataCode); tChunk* c = it.Next();) {
        auto* data = static_cast<tData*>(c);
        for (int i = 0; i < kPXModel_MaxChunkInputs && data->inputs[i] != kPXModel_CodeEnd; ++i) {
            const int kind = data->inputs[i];
            const int32_t at = kind * width + stored[kind]++;
            m_inputChunks[at] = data;
            m_inputPositions[at] = i;
        }
    }
    return true;
}

bool tPXModel::PostLoad(bool)
{
    if (!tPXChunkIterator(this, kPXModel_LODCode).Next())
        return false;
    // A bad level set or bad vertex inputs leave the model as one without
    // levels: it is never drawn.
    if (!BuildLODTable()) {
        PXDebug_Printf("Model %s: its levels of detail are not keyed 1 to their count\n", GetName());
        return false;
    }
    // The palette is sized by level 0, with at least one matrix because GetDepth and Cull place
    // the model by m_palette[0].
    const int32_t nodes = m_lods[0]->nodeCount > 0 ? m_lods[0]->nodeCount : 1;
    if (!AllocatePalettes(nodes) || !BuildVertexInputs()) {
        // Dropping everything also drops the level table, so GetLOD returns null and Submit adds
        // nothing.
        FreeData();
        return false;
    }
    FillPalette();
    // AllocatePalettes has freed this model's former arrays, which the shadow may still point at.
    // It is handed the new ones, and m_sharesPalette is set last because FreePalettes clears it.
    if (m_shadowModel && m_shadowModel != this && m_shadowModel->GetSource()) {
        m_shadowModel->FreePalettes();
        m_shadowModel->m_palette = m_palette;
        m_shadowModel->m_palette2 = m_palette2;
        m_shadowModel->m_paletteCount = m_paletteCount;
        m_shadowModel->m_sharesPalette = 1;
    }
    m_bounds = static_cast<tBounds*>(FindChunk(1, kPXModel_BoundsCode, false));
    if (m_bounds)
        m_centre = (m_bounds->box.min + m_bounds->box.max) * 0.5f;
    m_vertexKind = 0;
    // Keys are tried upwards from 1 and the search ends at the first gap. The first chunk with
    // either flag decides, and kKindOne wins if one chunk has both.
    for (uint32_t key = 1;; ++key) {
        auto* data = static_cast<tData*>(FindChunk(key, kPXModel_DataCode, false));
        if (!data)
            break;
        if (data->flags & tData::kKindOne) {
            m_vertexKind = 1;
            break;
        }
        if (data->flags & tData::kKindTwo) {
            m_vertexKind = 2;
            break;
        }
    }
    for (tPXChunkIterator it(this, kPXModel_InfoCode); tChunk* info = it.Next();)
        DeleteChunk(info);
    BuildCollision();
    return true;
}

// First half of making this model a clone: checks that `from` is a model with bit 0 of
// m_referenceable set, then takes over its settings. Instance codes and data are borrowed unless
// bit 0x10 asks for a private copy of the data. CopyFrom supplies the levels, palettes and bounds.
bool tPXModel::CanReference(tPXAssetReferenceable* from, uint32_t parameter)
{
    if (!from || from->GetTypeCode() != kPXModel_Code)
        return false;
    auto* source = static_cast<tPXModel*>(from);
    if (!(source->m_referenceable & 1))
        return false;
    // Set before SetBaseModel, which compares the base with the source and takes no reference when
    // they are the same.
    m_sourceModel = source;
    m_lodCount = 0;
    SetBaseModel(source->m_baseModel);
    m_flags.store(source->m_flags.load());
    m_flags2 = source->m_flags2;
    m_colour = source->m_colour;
    m_centre = source->m_centre;
    m_copiedValue = source->m_copiedValue;
    m_forcedLOD = source->m_forcedLOD;
    m_forcing = source->m_forcing;
    m_instanceCount = source->m_instanceCount;
    m_instanceRoom = source->m_instanceRoom;
    m_instanceStride = source->m_instanceStride;
    m_instanceCode5 = source->m_instanceCode5;
    m_instanceCodes = source->m_instanceCodes;
    m_instanceData = source->m_instanceData;
    // The copy covers the whole room and not just the live instances, so SetLiveInstances can
    // later raise the count up to m_instanceRoom.
    const size_t bytes = size_t(m_instanceRoom) * size_t(m_instanceStride);
    if ((parameter & 0x10) && source->m_instanceData && bytes > 0) {
        m_instanceData = AllocArray<uint8_t>(bytes);
        if (!m_instanceData)
            return false;
        std::memcpy(m_instanceData, source->m_instanceData, bytes);
        m_ownsInstanceData = true;
    }
    return true;
}

bool tPXModel::CopyFrom(tPXAssetReferenceable* from, uint32_t parameter, bool failed)
{
    if (failed)
        return false;
    auto* source = static_cast<tPXModel*>(from);
    m_vertexKind = source->m_vertexKind;
    // A clone that received LOD chunks builds and owns its table; otherwise it borrows the
    // source's, and m_ownsLODs stays unset so that FreeData leaves it alone.
    if (tPXChunkIterator(this, kPXModel_LODCode).Next()) {
        if (!BuildLODTable())
            return false;
    } else {
        m_lods = source->m_lods;
        m_lodCount = source->m_lodCount;
    }
    // The node matrices are borrowed, and must be in place before FillPalette, which reads them
    // for a clone with its own palette.
    m_loadedNodes = source->m_loadedNodes;
    m_loadedNodeCount = source->m_loadedNodeCount;
    // Bit 0x80 makes the clone use the source's matrices, so it moves with the source. Without it
    // the clone gets its own palette in the loaded pose.
    if (parameter & 0x80) {
        m_palette = source->m_palette;
        m_palette2 = source->m_palette2;
        m_paletteCount = source->m_paletteCount;
        m_sharesPalette = 1;
    } else if (source->m_paletteCount > 0) {
        if (!AllocatePalettes(source->m_paletteCount))
            return false;
        FillPalette();
    }
    if (!BuildVertexInputs())
        return false;
    // The clone's own bounding chunk is preferred, and the source's serves when it has none.
    m_bounds = static_cast<tBounds*>(FindChunk(1, kPXModel_BoundsCode, false));
    if (!m_bounds)
        m_bounds = source->m_bounds;
    return true;
}

// Restores a clone's palette: one word that is read and dropped, then 16 floats per matrix. A
// short read returns false with the earlier matrices already replaced.
bool tPXModel::ReadReference(tPXFileReader& reader, uint32_t)
{
    uint32_t unused = 0;
    if (!reader.ReadU32(&unused))
        return false;
    for (int32_t i = 0; i < m_paletteCount; ++i)
        if (!ReadFloats(reader, &m_palette[i].m[0][0], 16))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Meshes.

tPXMaterial* tPXModel::GetMeshMaterial(int32_t level, int32_t mesh)
{
    tLOD* lod = GetLOD(level);
    return lod && mesh >= 0 && mesh < lod->meshCount && lod->meshes[mesh] ? lod->meshes[mesh]->material : nullptr;
}

void tPXModel::SetMeshMaterial(int32_t level, int32_t mesh, tPXMaterial* material)
{
    tLOD* lod = GetLOD(level);
    if (lod && mesh >= 0 && mesh < lod->meshCount && lod->meshes[mesh])
        lod->meshes[mesh]->SetOwnMaterial(material);
}

// Points a level at this model's own meshes. A cloned level lists the source's meshes, so each is
// looked up by its key among this model's chunks; one without a counterpart stays as it was.
bool tPXModel::UseOwnMeshes(int32_t level)
{
    tLOD* lod = GetLOD(level);
    if (!lod || lod->meshCount <= 0)
        return false;
    std::vector<tMesh*> own(size_t(lod->meshCount));
    for (int32_t i = 0; i < lod->meshCount; ++i) {
        tMesh* mesh = lod->meshes[i];
        tChunk* mine = mesh ? FindChunk(mesh->m_key, kPXModel_MeshCode, false) : nullptr;
        own[size_t(i)] = mine ? static_cast<tMesh*>(mine) : mesh;
    }
    return lod->SetMeshes(own.data(), lod->meshCount);
}

int32_t tPXModel::MeshCall(int32_t level, int32_t mesh, int32_t argument)
{
    tLOD* lod = GetLOD(level);
    if (lod && mesh >= 0 && mesh < lod->meshCount && lod->meshes[mesh])
        return lod->meshes[mesh]->Call(argument);
    return 0;
}

int32_t tPXModel::GetMeshCount(int32_t level)
{
    tLOD* lod = GetLOD(level);
    return lod ? lod->meshCount : 0;
}

// Searches every level, with names compared regardless of case. A mesh listed in two levels is
// called once for each.
void tPXModel::CallMeshesByMaterialName(const char* materialName, int32_t argument)
{
    for (int32_t level = 0; materialName && level < m_lodCount; ++level) {
        tLOD* lod = m_lods[level];
        for (int32_t i = 0; lod && i < lod->meshCount; ++i) {
            tMesh* mesh = lod->meshes[i];
            if (mesh && mesh->material && strcasecmp(mesh->material->GetName(), materialName) == 0)
                mesh->Call(argument);
        }
    }
}

void tPXModel::SetMeshValue(float value)
{
    // NaN counts as 0, and the clamp keeps the cast within the range of int32_t.
    const int32_t whole = int32_t(std::clamp(value == value ? value : 0.0f, -2.0e9f, 2.0e9f));
    for (int32_t level = 0; level < m_lodCount; ++level) {
        tLOD* lod = m_lods[level];
        for (int32_t i = 0; lod && i < lod->meshCount; ++i)
            if (lod->meshes[i])
                lod->meshes[i]->setValue = whole;
    }
    m_meshValue = whole;
}

tPXModel::tData* tPXModel::GetVertexInput(int32_t kind, int32_t provider, int32_t* position) const
{
    if (!m_inputChunks || kind < 0 || kind >= kPXModel_InputKinds || provider < 0 || provider >= m_inputCount)
        return nullptr;
    // Same row layout as in BuildVertexInputs. The returned chunk can be null when this kind has
    // fewer providers than the fullest one.
    const int32_t at = kind * m_inputCount + provider;
    if (position)
        *position = m_inputPositions[at];
    return m_inputChunks[at];
}

void tPXModel::SetVertexElement(int32_t vertex, int32_t kind, const float* value, int32_t provider)
{
    int32_t position = 0;
    if (tData* data = GetVertexInput(kind, provider, &position))
        data->SetVertexElement(vertex, position, value);
}

// ---------------------------------------------------------------------------
// Levels of detail and drawing.

int32_t tPXModel::SelectLOD(float distance)
{
    // A forced level is returned unchecked; Submit passes it through GetLOD, which turns a bad one
    // into null.
    if (m_forcing) {
        m_currentLOD = m_forcedLOD;
        return m_currentLOD;
    }
    m_currentLOD = -1;
    if (m_lodCount == 0 || !m_lods)
        return -1;
    // Levels are tried in order and the first whose scaled distance lies beyond the model is used.
    // With a scale of 1 and distances 10 and 50, a model at 30 gets level 1.
    const float scale = g_lodScale.load();
    for (int32_t i = 0; i < m_lodCount; ++i) {
        if (distance < scale * m_lods[i]->switchDistance) {
            m_currentLOD = i;
            return i;
        }
    }
    // Past every distance, a last level whose unscaled distance is 100 or more stays on however
    // far away the model is. With a last distance of 50, a model at 60 gets -1 and is not drawn.
    if (!(m_lods[m_lodCount - 1]->switchDistance < 100.0f))
        m_currentLOD = m_lodCount - 1;
    return m_currentLOD;
}

void tPXModel::SetForcedLOD(int32_t level, tMesh* singleMesh)
{
    m_forcedLOD = level;
    m_singleMesh = singleMesh;
    m_forcing = 1;
}

void tPXModel::ClearForcedLOD()
{
    m_forcing = 0;
    m_singleMesh = nullptr;
}

float tPXModel::GetDepth(const pxcamera* camera) const
{
    const pxcamera& view = camera ? *camera : PXScreen_CurrentCamera;
    pvector world, eye;
    // The centre is moved by the first palette matrix and then into view space. The camera looks
    // along negative z, so depth is -z, and a centre behind the camera counts as 0.
    PXMath_Vec3Transform(&world, &m_centre, m_palette ? &m_palette[0] : PXMatrix_GetIdentity());
    PXMath_Vec3Transform(&eye, &world, &view.view);
    return eye.z < 0.0f ? -eye.z : 0.0f;
}

int32_t tPXModel::Cull(int32_t parentState, const pxcamera* camera)
{
    (void)parentState, (void)camera;
    // Without a palette the model has no place in the world and is dropped; without bounds it
    // cannot be tested and is kept.
    if (!m_palette)
        return PXCULL_CULLED;
    if (!m_bounds)
        return PXCULL_UNSCISSORED;
    if (m_bounds->flags & 1)
        return MS3D_CullBoxFast(&m_palette[0], &m_bounds->box);
    return MS3D_CullSphere(&m_palette[0], &m_bounds->sphere, false);
}

void tPXModel::MakeSortKeys(int32_t bin, int16_t* sortIndex, float depth, float depthOffset, int32_t meshValue,
                            int32_t* key, int32_t* secondaryKey)
{
    switch (PXBinSort_GetBinKind(bin)) {
    case PXBINKIND_MATERIAL:
        *key = sortIndex ? PXBinSort_TakeSortId(sortIndex, PXBinSort_GetCounterA(bin)) : 0;
        *secondaryKey = 0;
        break;
    case PXBINKIND_DEPTH: {
        // With no offset the depth is at least 1; a mesh that has an offset may go down to 0.
        const float floor = depthOffset == 0.0f ? 1.0f : 0.0f;
        const float d = std::max(depth - depthOffset, floor);
        const uint32_t v = uint32_t(WholeDistance(d)) & 0xFFFFu;
        *key = 255 - int32_t(v & 0xFF);
        *secondaryKey = 255 - int32_t(v >> 8);
        break;
    }
    // One step covers 256 units: a depth of 1000 gives 1000 >> 8 = 3. Meshes in these bins get
    // their material's sort id from GetSecondaryKey.
    case PXBINKIND_DISTANCE:
        *key = int32_t(WholeDistance(depth) >> 8) & 255;
        *secondaryKey = -1;
        break;
    case PXBINKIND_LAYER:
        *key = 1;
        *secondaryKey = meshValue;
        break;
    default:
        *key = 0;
        *secondaryKey = 0;
        break;
    }
}

void tPXModel::GetSecondaryKey(void* userData, int16_t* key)
{
    auto* mesh = static_cast<tMesh*>(userData);
    if (!mesh || !mesh->material || PXBinSort_GetBinKind(mesh->bin) != PXBINKIND_DISTANCE) {
        *key = 0;
        return;
    }
    *key = int16_t(PXBinSort_TakeSortId(&mesh->material->m_sortIndex, PXBinSort_GetCounterB(mesh->bin)));
}

void tPXModel::SubmitMesh(tMesh* mesh, float depth)
{
    if (!mesh || !mesh->material || !mesh->visible)
        return;
    int32_t key = 0, secondary = 0;
    MakeSortKeys(mesh->bin, &mesh->material->m_sortIndex, depth, mesh->depthOffset, mesh->value, &key, &secondary);
    PXBinSort_Add(mesh->bin, this, mesh, key, secondary);
}

int32_t tPXModel::Submit(const pxcamera* camera, int32_t cullState)
{
    (void)cullState;
    if (m_flags & kHidden)
        return 0;
    const float depth = GetDepth(camera);
    const int32_t level = SelectLOD(depth);
    tLOD* lod = GetLOD(level);
    // The level has to exist even if a single mesh is forced, so that mesh is not submitted for a
    // level that GetLOD rejects.
    if (!lod)
        return 0;
    if (m_forcing && m_singleMesh)
        SubmitMesh(m_singleMesh, depth);
    else
        for (int32_t i = 0; i < lod->meshCount; ++i)
            SubmitMesh(lod->meshes[i], depth);
    if (m_vertexKind == 1)
        AfterSubmitKindOne(level);
    else if (m_vertexKind == 2)
        AfterSubmitKindTwo(level);
    return 0;
}

// Draws one level, or a single mesh of it, with the caller's matrices. The matrices stay in the
// palette afterwards, and any level forced earlier is cleared. True means that the model was
// processed, even if culling left nothing to draw.
bool tPXModel::RenderWithMatrices(const msmatrix* matrices, int32_t level, tMesh* mesh)
{
    if ((m_flags & kHidden) && !DrawsWhileHidden())
        return false;
    if (!m_palette || m_paletteCount == 0)
        return false;
    const tLOD* first = GetLOD(0);
    // `matrices` must hold at least this many entries: the node count of level 0, limited to the
    // palette's size. Null keeps the matrices already there.
    const int32_t used = std::clamp(first ? first->nodeCount : 1, 1, m_paletteCount);
    if (matrices)
        std::copy(matrices, matrices + used, m_palette);
    // Entries beyond the used ones are reset, so none keeps a matrix from before.
    for (int32_t i = used; i < GetMatrixCount(); ++i)
        m_palette[i] = *PXMatrix_GetIdentity();
    SetForcedLOD(level, mesh);
    if (Cull(PXCULL_ONSCREEN, &PXScreen_CurrentCamera) != PXCULL_CULLED)
        Submit(&PXScreen_CurrentCamera, PXCULL_ONSCREEN);
    ClearForcedLOD();
    return true;
}

// Creates the hidden model that stands in for this one in shadow drawing and stores it in
// m_shadowModel. Having no base, or already having a shadow, counts as success. If the base is
// platformModel the shadow is cloned from this model, otherwise from the base.
bool tPXModel::MakeShadowModel(tPXModel* platformModel)
{
    if (!m_baseModel || m_shadowModel)
        return true;
    // Asset names hold 31 characters: a longer shadow name is refused, not
    // cut (cut, it could name this model or its base).
    char name[sizeof(tPXIndex::text)];
    // The suffix takes 8 characters, so a model name of up to 23 fits within 31 and one of 24 is
    // refused.
    const int n = std::snprintf(name, sizeof name, "%s_shadow_", GetName());
    if (n < 0 || size_t(n) >= sizeof name) {
        PXDebug_Printf("Model %s: the name is too long for a shadow model\n", GetName());
        return false;
    }
    tPXModel* shadow = nullptr;
    tPXModel* base = m_baseModel;
    if (base == platformModel) {
        // A private clone of this model in its own group.
        tPXAssetGroup* current = PXAssetPool_GetCurrentGroup();
        PXAssetPool_SetCurrentGroup(GetGroup());
        // In 0x81 the low nibble selects share mode 7 and bit 0x80 shares the palette, so the
        // shadow follows this model's matrices. Bit 0x10 is clear, so instance data is shared as
        // well.
        shadow = static_cast<tPXModel*>(CloneSelf(name, 0x81));
        // The current group is pool-wide state, so it is put back before the result is even
        // tested.
        PXAssetPool_SetCurrentGroup(current);
        base = this;
    } else {
        shadow = static_cast<tPXModel*>(PXAssetPool_CloneAsset(name, kPXModel_Code, base, 0x81));
    }
    if (!shadow)
        return false;
    // For the clone of this model, base is the clone's source, and SetBaseModel then points at it
    // without taking a reference.
    shadow->SetBaseModel(base);
    // kHidden makes tPXModel::Submit return at once, so the shadow does not appear as an ordinary
    // model.
    shadow->m_flags = m_flags | kHidden;
    shadow->SetShadowSource(platformModel);
    m_shadowModel = shadow;
    m_holdsShadow = base != this;
    return true;
}
