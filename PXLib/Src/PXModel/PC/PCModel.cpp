// The platform model: type registry, construction, load and copy, morph
// state, colour and alpha, and the device resources. Drawing is in
// PCModelRender.cpp.

#include "PCModel.h"

#include <cstring>

#include "MSLight.h"
#include "PCModelData.h"
#include "PCModelMesh.h"
#include "PXDebug.h"
#include "PXThread.h"
#include "PXSkeleton.h"

// Ties a loaded or copied model to its morph state, its shadow model and its device buffers.
// Loading builds a morph record from the vertex data, then SetReady prepares the meshes and the
// instance buffer. Callers store weights or frames in the record, and the AfterSubmit calls later
// compare them with what each detail level last received and rewrite vertices only on a change. A
// copy may share its source's record or own one, and m_ownsMorph decides who allocates and frees
// it. Device loss drops the buffers, and a reset builds them again from state kept here.
static_assert(sizeof(plat::d3d::Light) == 104);
// Two lights of 104 bytes make 208 bytes, so the constant block must be exactly 52 floats.
static_assert(sizeof(float) * tPCModel::kLightConstantFloats == 2 * sizeof(plat::d3d::Light));

namespace {

// Null until the tType constructor runs. The GetType functions of the chunks return these
// pointers, so Type() has to be called before a chunk is asked for its type.
tPXChunkTypeOf<tPCModel::tData>* g_dataType = nullptr;
tPXChunkTypeOf<tPCModel::tMesh>* g_meshType = nullptr;
tPXChunkTypeOf<tPCModel::tPCWedge>* g_wedgeType = nullptr;

// Morph weights count as active above this.
constexpr float kActiveWeight = 0.001f;

}  // namespace

tPCModel::tType::tType()
{
    // The platform's chunk types beside the shared ones.
    g_wedgeType = new tPXChunkTypeOf<tPCWedge>(PXAsset_Code("WDGE"), "PCWedge");
    g_meshType = new tPXChunkTypeOf<tMesh>(kPXModel_MeshCode, "Mesh");
    g_dataType = new tPXChunkTypeOf<tData>(kPXModel_DataCode, "Vertex Data");
    AddChunkType(g_wedgeType);
    AddChunkType(g_meshType);
    AddChunkType(g_dataType);
    PCModel_InstallPassHooks();
    PCModel_InstallFlushHooks();
}

tPXAsset* tPCModel::tType::Create(const char* name) { return new tPCModel(name); }

tPCModel::tType* tPCModel::Type()
{
    // Built on the first call and then reused, so the chunk types and hooks set up by the
    // constructor are installed once through this path.
    static tType* type = new tType;
    return type;
}

void PCModel_RegisterType()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the registration, so a call made from inside it returns at once.
    registered = true;
    PXAssetPool_RegisterType(tPCModel::Type());
}

tPCModel::tPCModel(const char* name) : tPXModel(name), MSD3DResource("Undefined")
{
    // A snapshot of the device lights as they stand at construction.
    std::memcpy(m_lightConstants, MSLight_GetDeviceLights(), sizeof m_lightConstants);
}

tPCModel::~tPCModel()
{
    // The base destructor reaches only the shared FreeData.
    FreeData();
}

// ---------------------------------------------------------------------------
// Meshes.

template <class F>
void tPCModel::ForEachMesh(F&& f)
{
    // Visits the meshes level by level and skips empty levels and empty slots. A mesh listed in
    // two levels is visited twice, and the cast expects each entry to be a tMesh.
    for (int32_t l = 0; l < GetLODCount(); ++l) {
        tLOD* lod = GetLOD(l);
        for (int32_t m = 0; lod && m < lod->meshCount; ++m)
            if (lod->meshes[m])
                f(l, static_cast<tMesh*>(lod->meshes[m]));
    }
}

// ---------------------------------------------------------------------------
// The asset.

void tPCModel::FreeData()
{
    // Pointers and flags are cleared as their memory goes, so this part can run again from the
    // destructor after an explicit call. The base data goes last.
    FreeMorph();
    ReleaseInstanceBuffer();
    m_instanceCapacity = 0;
    for (float& c : m_colourRGBA)
        c = 1.0f;
    m_alphaFactor = 1.0f;
    m_meshesDirty = 0;
    m_renderFlags = 0;
    m_lightCount = 0;
    m_shadowOwner = nullptr;
    delete[] m_world;
    m_world = nullptr;
    m_worldCount = 0;
    tPXModel::FreeData();
}

uint32_t tPCModel::GetObjectSize()
{
    // Summed in 64 bits and clamped at the end, so a large total can't wrap round to a small one.
    uint64_t bytes = uint64_t(tPXModel::GetObjectSize()) + sizeof(tPCModel);
    if (m_morph) {
        bytes += sizeof(tMorph);
        const uint64_t targets = uint64_t(m_morph->targetCount);
        if (m_morph->weights)
            bytes += targets * sizeof(float);
        // With 8 targets and 3 levels the weights form counts 8 * 3 floats, 96 bytes. The frame
        // form has no weights array and counts 3 floats a level, 36 bytes.
        if (m_morph->applied)
            bytes += (m_morph->weights ? targets : 3) * uint64_t(GetLODCount()) * sizeof(float);
    }
    return uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
}

bool tPCModel::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    return tPXModel::Load(reader, size, version);
}

bool tPCModel::PostLoad(bool failed)
{
    if (!tPXModel::PostLoad(failed))
        return false;
    m_morphMode = GetVertexKind();
    // Vertex data with morph data gives the model its morph record.
    if (m_morphDataCount > 0) {
        // The record must exist before BuildMorphState, which returns at once without one.
        CreateMorphRecord();
        m_morphMode = (m_morphData[0]->flags & tData::kKindOne) ? 1 : 2;
    }
    BuildMorphState();
    MakeShadowFor(this);
    // Tested after MakeShadowFor, since only then can there be a shadow model to flag.
    if (!PCModel_GetSelfShadowing() && GetShadowModel())
        SetFlags(GetFlags() | kSeparateShadow);
    // On any other thread the result is false even though the load itself succeeded.
    return PXThread_IsMainThread();
}

void tPCModel::MakeShadowFor(tPXModel* source)
{
    if (PXRender_GetShadowMode() == 3)
        return;
    if (!MakeShadowModel(source) || !GetShadowModel())
        return;
    // The type check guards the cast below. A shadow of another type is left as it is, without the
    // owner link or the kCastsShadows flag.
    if (GetShadowModel()->GetType() != Type())
        return;
    auto* shadow = static_cast<tPCModel*>(GetShadowModel());
    shadow->MakeShadow(this);
    shadow->m_shadowOwner = this;
    SetFlags(GetFlags() | kCastsShadows);
}

void tPCModel::SetReady()
{
    ForEachMesh([this](int32_t, tMesh* mesh) { mesh->Prepare(this); });
    if (GetShadowModel() && GetShadowModel()->GetType() == Type()) {
        auto* shadow = static_cast<tPCModel*>(GetShadowModel());
        // Shadow meshes are prepared against the shadow model, not against this one.
        shadow->ForEachMesh([shadow](int32_t, tMesh* mesh) { mesh->Prepare(shadow); });
    }
    if (GetFlags() & kInstanceData) {
        // Set first, because CreateInstanceBuffer refuses a capacity of zero.
        m_instanceCapacity = uint16_t(GetInstanceRoom());
        CreateInstanceBuffer();
    }
    // Raised last, after the meshes and the buffer have been dealt with.
    tPXAsset::SetFlags(kReady);
}

bool tPCModel::CopyFrom(tPXAssetReferenceable* from, uint32_t parameter, bool failed)
{
    if (failed || !tPXModel::CopyFrom(from, parameter, failed))
        return false;
    auto* source = static_cast<tPXModel*>(from);
    m_isCopy = true;
    m_copyFlags = parameter;
    SetFlags(source->GetFlags());
    if (source->GetType() == Type()) {
        auto* pc = static_cast<tPCModel*>(source);
        m_renderFlags = pc->m_renderFlags;
        m_morphMode = pc->m_morphMode;
        m_alpha = pc->m_alpha;
        m_alphaFactor = pc->m_alphaFactor;
        // By default the copy only borrows the record: weights set on either model show in both,
        // and the source has to outlive the copy's use of it. With kCopyOwnMorph the copy gets an
        // empty record, whose arrays BuildMorphState allocates below.
        if (pc->m_morph && !(parameter & kCopyOwnMorph)) {
            m_morph = pc->m_morph;
            m_ownsMorph = false;
        } else if (pc->m_morph) {
            CreateMorphRecord();
        }
    }
    // The finished copy.
    if (PXThread_IsMainThread())
        SetReady();
    else
        PXAsset_QueueReady(this);
    if (parameter & kCopyOwnMorph)
        BuildMorphState();
    if (!(parameter & kCopyNoShadow))
        MakeShadowFor(source);
    return true;
}

// ---------------------------------------------------------------------------
// Morph state.

bool tPCModel::CreateMorphRecord()
{
    // Only an owned record is kept. A borrowed one is left to its owner and replaced here by a new
    // one.
    if (m_morph && m_ownsMorph)
        return true;
    m_morph = new tMorph;
    m_ownsMorph = true;
    return true;
}

void tPCModel::FreeMorphArrays()
{
    // Frees the arrays but keeps the record, so that it can be filled again.
    if (!m_morph || !m_ownsMorph)
        return;
    delete[] m_morph->weights;
    delete[] m_morph->applied;
    m_morph->weights = nullptr;
    m_morph->applied = nullptr;
}

void tPCModel::FreeMorph()
{
    // A copy sharing its source's record leaves it alone.
    FreeMorphArrays();
    if (m_ownsMorph)
        delete m_morph;
    m_morph = nullptr;
    m_ownsMorph = false;
}

void tPCModel::AllocateMorphArrays()
{
    if (!m_morph || !m_ownsMorph)
        return;
    FreeMorphArrays();
    // Sized for the vertex data with the most targets, so one weight array serves them all.
    int32_t targets = 0;
    for (int32_t i = 0; i < m_morphDataCount; ++i)
        targets = std::max(targets, m_morphData[i]->GetMorphTargetCount());
    // The first vertex data decides the form for the whole model.
    const bool frames = m_morphDataCount > 0 && (m_morphData[0]->flags & tData::kKindTwo);
    const int32_t lods = std::max(GetLODCount(), 1);
    m_morph->dataCount = m_morphDataCount;
    if (frames) {
        m_morph->targetCount = targets + 1;
        // Three floats a level: frame A, frame B and the fraction. Weights stays null here, which
        // is how the other methods tell the two forms apart.
        m_morph->applied = new float[size_t(3) * size_t(lods)]();
    } else {
        m_morph->targetCount = targets;
        m_morph->weights = new float[size_t(targets) + 1]();
        // One row of targets for each level: with 4 targets and 3 levels, level 2 starts at
        // element 8. The extra element keeps the array from being empty when there are no targets.
        m_morph->applied = new float[size_t(targets) * size_t(lods) + 1]();
    }
}

void tPCModel::BuildMorphState()
{
    if (!m_morph)
        return;
    // The meshes hand the copies they made of morphing vertices to the
    // vertex data, level by level, and let go of their lists.
    for (int32_t l = 0; l < GetLODCount(); ++l) {
        tLOD* lod = GetLOD(l);
        for (int32_t m = 0; lod && m < lod->meshCount; ++m) {
            // The cast gives null for an empty slot or another mesh type, and both are skipped.
            auto* mesh = dynamic_cast<tMesh*>(lod->meshes[m]);
            if (!mesh)
                continue;
            for (int32_t i = 0; i < mesh->GetMorphSetCount(); ++i) {
                const tMesh::tMorphSet& set = mesh->GetMorphSets()[i];
                uint8_t* const* lists[tMesh::kSlots] = {};
                // A slot counts only if its list has one entry per index; otherwise its pointer
                // stays null.
                for (int32_t s = 0; s < tMesh::kSlots; ++s)
                    if (set.destinations[s] && set.destinationCounts[s] == set.indexCount)
                        lists[s] = set.destinations[s];
                if (set.data)
                    set.data->AddMeshCopies(set.indexCount, set.indices, lists, lod);
            }
        }
    }
    // Done only after all levels are handed over, since the lists passed above belong to these
    // sets.
    ForEachMesh([](int32_t, tMesh* mesh) { mesh->FreeMorphSets(); });
    AllocateMorphArrays();
}

void tPCModel::BuildMorphTable()
{
    // A borrowed record is left untouched, because its owner still relies on the arrays.
    if (m_morph && m_ownsMorph) {
        m_morph->targetCount = 0;
        m_morph->dataCount = 0;
        FreeMorphArrays();
    }
    // Mode 0 makes both AfterSubmit calls do nothing until a morphing stream is found.
    m_morphMode = 0;
    ForEachMesh([this](int32_t, tMesh* mesh) {
        for (int32_t slot = 0; slot < tMesh::kSlots; ++slot) {
            tData* data = mesh->GetStreamData(slot);
            if (!data || !data->CarriesMorphData())
                continue;
            // The last morphing stream visited sets the mode. Data shared by several meshes is
            // recorded once, as AddMorphData refuses duplicates.
            m_morphMode = (data->flags & tData::kKindOne) ? 1 : 2;
            AddMorphData(data);
        }
    });
    AllocateMorphArrays();
}

void tPCModel::SetMorphWeights(const float* weights)
{
    if (!m_morph || !m_morph->weights || !weights)
        return;
    // The caller must supply at least targetCount floats. Vertices don't change until
    // ApplyMorphWeights runs for a level.
    std::memcpy(m_morph->weights, weights, sizeof(float) * size_t(m_morph->targetCount));
}

void tPCModel::SetVertexFrames(int16_t frameA, int16_t frameB, float fraction)
{
    if (!m_morph)
        return;
    m_morph->frameA = frameA;
    m_morph->frameB = frameB;
    m_morph->fraction = fraction;
}

void tPCModel::ApplyMorphWeights(int32_t lod)
{
    if (!m_morph || !m_morph->weights || !m_morph->applied || lod < 0 || lod >= std::max(GetLODCount(), 1))
        return;
    const int32_t n = m_morph->targetCount;
    // Each level has its own row, so a level that was not drawn for a while still sees the change
    // when its turn comes.
    float* applied = m_morph->applied + size_t(lod) * size_t(n);
    uint32_t active = 0, changed = 0;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        const float w = m_morph->weights[i];
        // The masks have 32 bits, so higher targets share them: target 35 uses bit 3, as target 3
        // does. A weight of 0.0005 can count as changed without being active.
        if (w > kActiveWeight)
            active |= 1u << (i % 32);
        if (w != applied[i]) {
            applied[i] = w;
            changed |= 1u << (i % 32);
            any = true;
        }
    }
    if (!any)
        return;
    for (int32_t i = 0; i < m_morphDataCount; ++i)
        m_morphData[i]->ApplyMorphWeights(lod, m_morph->weights, changed, active);
    m_meshesDirty = 1;
}

void tPCModel::ApplyVertexFrames(int32_t lod)
{
    // A weights array marks the other form, whose rows are not three floats wide.
    if (!m_morph || !m_morph->applied || m_morph->weights || lod < 0 || lod >= std::max(GetLODCount(), 1))
        return;
    float* applied = m_morph->applied + size_t(lod) * 3;
    const float a = float(m_morph->frameA), b = float(m_morph->frameB);
    // The rows start at zero, so frames 0 and 0 with fraction 0 count as already applied.
    if (applied[0] == a && applied[1] == b && applied[2] == m_morph->fraction)
        return;
    applied[0] = a;
    applied[1] = b;
    applied[2] = m_morph->fraction;
    for (int32_t i = 0; i < m_morphDataCount; ++i)
        m_morphData[i]->ApplyVertexFrames(lod, m_morph->frameA, m_morph->frameB, m_morph->fraction);
    // The rewritten vertex memory goes to the device with the next draw.
    m_meshesDirty = 1;
}

void tPCModel::AfterSubmitKindOne(int32_t level)
{
    if (m_morphMode == 1)
        ApplyMorphWeights(level);
}

void tPCModel::AfterSubmitKindTwo(int32_t level)
{
    if (m_morphMode == 2)
        ApplyVertexFrames(level);
}

bool tPCModel::AddMorphData(tData* data)
{
    // Refuses null, duplicates and a full table. Only the pointer is kept.
    if (!data || HasMorphData(data) || m_morphDataCount >= kMaxMorphData)
        return false;
    m_morphData[m_morphDataCount++] = data;
    return true;
}

bool tPCModel::RemoveMorphData(tData* data)
{
    for (int32_t i = 0; i < m_morphDataCount; ++i) {
        if (m_morphData[i] != data)
            continue;
        // Closes the gap and keeps the order, which matters because entry 0 decides the morph
        // form.
        for (int32_t j = i + 1; j < m_morphDataCount; ++j)
            m_morphData[j - 1] = m_morphData[j];
        m_morphData[--m_morphDataCount] = nullptr;
        return true;
    }
    return false;
}

bool tPCModel::HasMorphData(const tData* data) const
{
    for (int32_t i = 0; i < m_morphDataCount; ++i)
        if (m_morphData[i] == data)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Flags, colour and alpha.

void tPCModel::MakeShadow(tPCModel*)
{
    m_renderFlags |= kRenderShadow;
    // Walks the mesh chunks rather than the levels, so a mesh that no level lists is marked too.
    for (tPXChunkIterator it(this, kPXModel_MeshCode); tChunk* c = it.Next();) {
        auto* mesh = static_cast<tMesh*>(c);
        mesh->shadowOnly = 1;
        mesh->SetBin(1);
    }
}

void tPCModel::SetAlpha(uint8_t alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    // Maps 0 to 255 onto 0 to 1, so 51 gives 0.2.
    m_alphaFactor = float(alpha) / 255.0f;
    ForEachMesh([alpha](int32_t, tMesh* mesh) {
        // Meshes with a transparent material keep their bin. The others go to bin 3 for any alpha
        // below 255 and return to bin 2 at 255.
        if (!PCModel_IsTransparent(mesh->material))
            mesh->SetBin(alpha != 255 ? 3 : 2);
    });
}

void tPCModel::SetColour(const float* rgba)
{
    if (rgba)
        std::memcpy(m_colourRGBA, rgba, sizeof m_colourRGBA);
}

// ---------------------------------------------------------------------------
// Device resources.

bool tPCModel::CreateInstanceBuffer()
{
    // The old buffer goes first, so it is gone even when the checks below refuse a new one.
    ReleaseInstanceBuffer();
    tMS3DDevice* device = MS3DDevice_Get();
    const uint32_t stride = uint32_t(GetInstanceStride());
    if (!device || m_instanceCapacity == 0 || stride == 0)
        return false;
    // Default pool memory doesn't survive a device reset in Direct3D 9, hence the release in
    // InvalidateDeviceObjects.
    const plat::d3d::Result r = device->CreateVertexBuffer(m_instanceCapacity, stride, plat::d3d::D3DUSAGE_DYNAMIC,
                                                           0, plat::d3d::D3DPOOL_DEFAULT, &m_instanceBuffer);
    if (plat::d3d::Failed(r)) {
        PXDebug_Printf("Model %s: the instance buffer could not be made\n", GetName());
        return false;
    }
    m_instanceBufferMade = true;
    return true;
}

void tPCModel::ReleaseInstanceBuffer()
{
    // The flag makes repeated calls harmless and is set only after a successful creation.
    if (m_instanceBufferMade)
        MS3DDevice_ReleaseVertexBuffer(&m_instanceBuffer);
    m_instanceBufferMade = false;
}

void tPCModel::UploadInstances()
{
    if (!m_instanceBufferMade || !GetInstanceData())
        return;
    // Limited to the room in the buffer: 300 instances of 64 bytes with room for 256 copy 16384
    // bytes.
    const uint64_t bytes = uint64_t(std::min<int32_t>(GetInstanceCount(), m_instanceCapacity)) *
                           uint64_t(GetInstanceStride());
    void* data = nullptr;
    // Discarding lets the driver hand out fresh memory instead of waiting for draws that still
    // read the old contents. The whole buffer is rewritten from its start.
    if (bytes == 0 ||
        plat::d3d::Failed(MS3DDevice_LockVertexBuffer(&m_instanceBuffer, 0, 0, &data, plat::d3d::D3DLOCK_DISCARD)) ||
        !data)
        return;
    std::memcpy(data, GetInstanceData(), size_t(bytes));
    MS3DDevice_UnlockVertexBuffer(&m_instanceBuffer);
    // Cleared only after the copy, so a failed lock leaves the change pending.
    SetInstanceDataChanged(false);
}

void tPCModel::RestoreDeviceObjects()
{
    for (tPXChunkIterator it(this, kPXModel_MeshCode); tChunk* c = it.Next();)
        static_cast<tMesh*>(c)->Restore(this);
    // The capacity outlives the loss of the device, so the buffer returns at its former size. It
    // comes back without contents, hence the upload.
    if ((GetFlags() & kInstanceData) && m_instanceCapacity != 0 && CreateInstanceBuffer())
        UploadInstances();
    m_meshesDirty = 1;
}

void tPCModel::InvalidateDeviceObjects()
{
    for (tPXChunkIterator it(this, kPXModel_MeshCode); tChunk* c = it.Next();)
        static_cast<tMesh*>(c)->Invalidate();
    ReleaseInstanceBuffer();
}

bool tPCModel::OnDeviceReset(int32_t)
{
    RestoreDeviceObjects();
    return true;
}

bool tPCModel::OnDeviceLost(int32_t)
{
    InvalidateDeviceObjects();
    return true;
}

// Chunk types of the platform chunks.
tPXAsset::tChunk::tType* tPCModel::tData::GetType() { return g_dataType; }
tPXAsset::tChunk::tType* tPCModel::tMesh::GetType() { return g_meshType; }
tPXAsset::tChunk::tType* tPCModel::tPCWedge::GetType() { return g_wedgeType; }
