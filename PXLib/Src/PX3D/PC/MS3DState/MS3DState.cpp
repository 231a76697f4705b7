// The render-state machine: requests, lazy restores, flushes and state blocks.

#include "MS3DState.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "VRMem.h"
#include "Platform/D3D9/D3D9Interfaces.h"

using namespace plat::d3d;

// Locks the mutex just for a machine made as shared; the other kind pays no locking cost and so
// must stay on one thread. The mutex is not recursive: methods ending in Locked expect the caller
// to hold the guard, and code under a guard must not call a public method that takes it again.
struct tMS3DStateMachine::Guard {
    std::unique_lock<std::mutex> lock;
    explicit Guard(tMS3DStateMachine& machine)
    {
        if (machine.m_shared)
            lock = std::unique_lock<std::mutex>(machine.m_mutex);
    }
};

namespace {

constexpr const char* kSourceName = "MS3DState";

// The rows of the stage and sampler tables that are not reserved.
constexpr uint32_t kStageStateRows = 0x1DC00FFEu;  // 1-11, 22-24, 26-28
constexpr uint32_t kSamplerStateRows = 0x3FFEu;    // 1-13

bool StageStateValid(uint32_t state)
{
    // The range test comes first because shifting a 32-bit mask by 32 or more is undefined. State
    // 24 has its bit set in the mask; state 25 does not and is refused.
    return state < kMS3DState_TextureStageStateCount && ((kStageStateRows >> state) & 1);
}

bool SamplerStateValid(uint32_t state)
{
    return state < kMS3DState_SamplerStateCount && ((kSamplerStateRows >> state) & 1);
}

// Slot of a sampler number: 0-11, or 257 and up for the vertex samplers.
int SamplerSlotOf(uint32_t sampler, bool* vertex)
{
    *vertex = sampler >= kMS3DState_VertexSampler0;
    // Vertex samplers take the slots from 10 up: 257 - (257 - 10) = 10. Pixel sampler 10 lands on
    // the same slot, so the vertex flag kept with a request is what tells the two apart, and the
    // later request replaces the earlier one.
    const uint32_t slot = *vertex ? sampler - (kMS3DState_VertexSampler0 - 10) : sampler;
    return slot < kMS3DState_SamplerCount ? int(slot) : -1;
}

// The default tables have a column for each of the units 0 to 3 and one more shared by all higher
// units, so unit 7 reads column 4.
int Column(uint32_t unit)
{
    return unit < 4 ? int(unit) : 4;
}

template <class T>
T* AllocArray(uint32_t count)
{
    // A zero count gives null without touching the allocator, so an empty set in a block is a null
    // pointer with count 0. The memory is not initialised; callers fill it.
    if (count == 0)
        return nullptr;
    return static_cast<T*>(VRMem_Alloc(sizeof(T) * count, 0, __LINE__, kSourceName));
}

template <class T>
void FreeArray(T*& array)
{
    if (array)
        VRMem_Free(array);
    array = nullptr;
}

// Copies bytes, so T must be a plain type without ownership of its own.
template <class T>
T* CopyArray(const T* source, uint32_t count)
{
    T* out = AllocArray<T>(count);
    if (out)
        std::memcpy(out, source, sizeof(T) * count);
    return out;
}

} // namespace

// ---- State blocks ----

void tMS3DStateBlock::Clear()
{
    // Free leaves the group mask alone because Copy overwrites it; clearing a block has to reset
    // it here.
    Free();
    groupMask = 0;
}

void tMS3DStateBlock::Free()
{
    FreeArray(renderStates);
    FreeArray(stageStates);
    FreeArray(samplerStates);
    FreeArray(textures);
    FreeArray(transforms);
    renderStateCount = stageStateCount = samplerStateCount = textureCount = transformCount = 0;
}

void tMS3DStateBlock::Copy(const tMS3DStateBlock& source)
{
    // Copying a block onto itself must stop here, since Free would destroy the source arrays
    // before they are read.
    if (&source == this)
        return;
    Free();
    groupMask = source.groupMask;
    renderStates = CopyArray(source.renderStates, renderStateCount = source.renderStateCount);
    stageStates = CopyArray(source.stageStates, stageStateCount = source.stageStateCount);
    samplerStates = CopyArray(source.samplerStates, samplerStateCount = source.samplerStateCount);
    // Texture and transform entries are copied as pointers. Both blocks then name the same
    // textures and matrices, which must outlive them.
    textures = CopyArray(source.textures, textureCount = source.textureCount);
    transforms = CopyArray(source.transforms, transformCount = source.transformCount);
}

// ---- The machine ----

namespace {
// Each machine's serials start in a range of their own, so a machine made
// where an old one was never repeats the old one's values.
std::atomic<uint64_t> g_serialRanges{1};
}  // namespace

// Fills the slots from the static tables and sends nothing. The device values are an assumption
// until SetDeviceDefaults has sent every default. Each machine has 2^40 serial steps before it
// would reach the next range.
tMS3DStateMachine::tMS3DStateMachine(Device* device, bool mixedVertexProcessing, bool shared)
    : m_device(device), m_mixedVP(mixedVertexProcessing), m_shared(shared), m_serial(g_serialRanges.fetch_add(1) << 40)
{
    for (int i = 0; i < kMS3DState_RenderStateCount; ++i) {
        const tMS3DRenderStateRow& row = MS3DState_GetRenderStateRow(i);
        // The machine keeps its own copy of codes and defaults because ChooseAlphaToCoverage and
        // the default setters change them; SetDeviceDefaults reads this copy, not the static
        // table.
        m_rsTableDefault[i] = row.defaultValue;
        m_rsTableCode[i] = static_cast<uint8_t>(row.code);
        Slot& s = m_rs[i];
        s.defaultValue = s.device = s.requested = row.defaultValue;
        s.group = row.group;
        s.code = m_rsTableCode[i];
    }
    for (int state = 0; state < kMS3DState_SamplerStateCount; ++state)
        std::memcpy(m_sampTableDefault[state], MS3DState_GetSamplerStateRow(state).defaults, sizeof m_sampTableDefault[state]);
    for (uint32_t stage = 0; stage < kMS3DState_StageCount; ++stage) {
        for (int state = 0; state < kMS3DState_TextureStageStateCount; ++state) {
            Slot& s = m_tss[stage][state];
            s.defaultValue = s.device = s.requested = MS3DState_GetTextureStageStateRow(state).defaults[Column(stage)];
            s.code = static_cast<uint8_t>(state);
        }
    }
    for (uint32_t sampler = 0; sampler < kMS3DState_SamplerCount; ++sampler) {
        for (int state = 0; state < kMS3DState_SamplerStateCount; ++state) {
            Slot& s = m_samp[sampler][state];
            s.defaultValue = s.device = s.requested = m_sampTableDefault[state][Column(sampler)];
            s.code = static_cast<uint8_t>(state);
        }
    }
    // Transforms are compared by pointer, so the identity pointer itself is the mark for "at
    // default".
    for (TransformSlot& t : m_transforms)
        t.device = t.requested = PXMatrix_GetIdentity();
    Reset();
}

// Forgets all pending requests and restores without sending anything. Slot values and texture
// bindings stay as they were, so this alone does not bring the device back to defaults. Links,
// listed flags and heads must be cleared together, or a later request would join a broken list.
void tMS3DStateMachine::Reset()
{
    Guard guard(*this);
    ++m_serial;
    auto unlist = [](Slot* slots, int count) {
        for (int i = 0; i < count; ++i) {
            slots[i].listed = false;
            slots[i].flags = 0;
            slots[i].next = kEnd;
        }
    };
    unlist(m_rs, kMS3DState_RenderStateCount);
    for (auto& stage : m_tss)
        unlist(stage, kMS3DState_TextureStageStateCount);
    for (auto& sampler : m_samp)
        unlist(sampler, kMS3DState_SamplerStateCount);
    for (TransformSlot& t : m_transforms) {
        t.listed = false;
        t.flags = 0;
        t.next = kEnd;
    }
    std::fill(std::begin(m_rsHead), std::end(m_rsHead), kEnd);
    std::fill(std::begin(m_tssHead), std::end(m_tssHead), kEnd);
    std::fill(std::begin(m_sampHead), std::end(m_sampHead), kEnd);
    m_transformHead = kEnd;
    m_requestedGroups = 0;
    m_pendingRestore = 0;
    m_dirtyGroups = 0;
    m_dirtyUnits = 0;
}

// Puts a slot on its list, linked by byte-sized indices that end with kEnd. The listed flag keeps
// a slot from being pushed twice, which would turn the list into a loop. The flags are
// overwritten, not merged, so a new request cancels a restore that was waiting.
void tMS3DStateMachine::Request(Slot* slots, uint8_t* head, int index, uint32_t value, bool vertex)
{
    ++m_serial;
    Slot& s = slots[index];
    if (!s.listed) {
        s.next = *head;
        *head = static_cast<uint8_t>(index);
        s.listed = true;
    }
    s.flags = static_cast<uint8_t>(kDirty | (vertex ? kVertex : 0));
    s.requested = value;
}

bool tMS3DStateMachine::SetRenderStateLocked(uint32_t index, uint32_t value)
{
    if (index >= kMS3DState_RenderStateCount || m_rs[index].group == kMS3DState_ReservedGroup)
        return false;
    ++m_stats.renderStateRequests;
    // A request that changes nothing is counted and reported as accepted, but leaves the list, the
    // dirty bits and the serial alone. False is kept for rows out of range or reserved.
    if (Unchanged(m_rs[index], value, false))
        return true;
    const uint8_t group = m_rs[index].group;
    Request(m_rs, &m_rsHead[group], int(index), value, false);
    // The two masks live differently. The requested bit survives a flush and tells
    // InvalidateLocked which groups have something to give back; the dirty bit tells Flush which
    // lists to walk and is cleared there.
    m_requestedGroups |= 1u << group;
    m_dirtyGroups |= 1u << group;
    return true;
}

bool tMS3DStateMachine::SetTextureStageStateLocked(uint32_t stage, uint32_t state, uint32_t value)
{
    if (stage >= kMS3DState_StageCount || !StageStateValid(state))
        return false;
    ++m_stats.stageStateRequests;
    if (Unchanged(m_tss[stage][state], value, false))
        return true;
    Request(m_tss[stage], &m_tssHead[stage], int(state), value, false);
    // One bit covers the texture, sampler states and stage states of the same number, since Flush
    // handles the three together.
    m_dirtyUnits |= 1u << stage;
    return true;
}

bool tMS3DStateMachine::SetSamplerStateLocked(uint32_t sampler, uint32_t state, uint32_t value)
{
    bool vertex = false;
    const int slot = SamplerSlotOf(sampler, &vertex);
    return slot >= 0 && RequestSamplerSlotLocked(slot, vertex, state, value);
}

// Takes a slot already found by SamplerSlotOf, not a sampler number, so the caller must have ruled
// out -1.
bool tMS3DStateMachine::RequestSamplerSlotLocked(int slot, bool vertex, uint32_t state, uint32_t value)
{
    if (!SamplerStateValid(state))
        return false;
    ++m_stats.samplerStateRequests;
    if (Unchanged(m_samp[slot][state], value, vertex))
        return true;
    Request(m_samp[slot], &m_sampHead[slot], int(state), value, vertex);
    m_dirtyUnits |= 1u << slot;
    return true;
}

bool tMS3DStateMachine::SetTextureLocked(uint32_t sampler, const tMS3DTexture* texture)
{
    bool vertex = false;
    const int slot = SamplerSlotOf(sampler, &vertex);
    // Textures are compared by pointer: the same tMS3DTexture requested again is not a change,
    // whatever its fields hold now.
    if (slot >= 0 && m_textures[slot].requested == texture && m_textures[slot].vertex == vertex)
        return true;  // already requested: sent, or to be sent at the next flush
    ++m_serial;
    if (slot < 0)
        return false;
    m_textures[slot].requested = texture;
    m_textures[slot].vertex = vertex;
    m_dirtyUnits |= 1u << slot;
    return true;
}

bool tMS3DStateMachine::SetTextureTransformLocked(uint32_t stage, const msmatrix* matrix)
{
    ++m_serial;
    if (stage >= kMS3DState_StageCount || !matrix)
        return false;
    TransformSlot& t = m_transforms[stage];
    if (!t.listed) {
        t.next = m_transformHead;
        m_transformHead = static_cast<uint8_t>(stage);
        t.listed = true;
    }
    // Replaces any waiting restore. The matrix is kept by pointer and read at the flush, so it
    // must still exist then; its contents may change in between.
    t.flags = kDirty;
    t.requested = matrix;
    return true;
}

bool tMS3DStateMachine::RequestRenderState(uint32_t index, uint32_t value)
{
    Guard guard(*this);
    return SetRenderStateLocked(index, value);
}

bool tMS3DStateMachine::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value)
{
    Guard guard(*this);
    return SetTextureStageStateLocked(stage, state, value);
}

bool tMS3DStateMachine::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
    Guard guard(*this);
    return SetSamplerStateLocked(sampler, state, value);
}

bool tMS3DStateMachine::SetSamplerStates(uint32_t sampler, const tMS3DSamplerValue* states, uint32_t count)
{
    Guard guard(*this);
    bool vertex = false;
    const int slot = SamplerSlotOf(sampler, &vertex);
    // A bad sampler number counts as a failure only if there was something to set.
    if (slot < 0)
        return count == 0;
    // One sampler: its slot is found once.
    bool all = true;
    // The request stands before "&& all" so that the remaining states are still requested after
    // one has failed.
    for (uint32_t i = 0; i < count; ++i)
        all = RequestSamplerSlotLocked(slot, vertex, states[i].state, states[i].value) && all;
    return all;
}

bool tMS3DStateMachine::SetTexture(uint32_t sampler, const tMS3DTexture* texture)
{
    Guard guard(*this);
    return SetTextureLocked(sampler, texture);
}

bool tMS3DStateMachine::SetTextureTransform(uint32_t stage, const msmatrix* matrix)
{
    Guard guard(*this);
    return SetTextureTransformLocked(stage, matrix);
}

template <tMS3DStateMachine::SlotKind kind>
inline void tMS3DStateMachine::Send(uint32_t unit, Slot& slot, uint32_t value)
{
    // The value is noted before the device test, so a machine without a device tracks its states
    // just as if they had been sent.
    slot.device = value;
    ++m_stats.statesSent;
    if (!m_device)
        return;
    // The device is given the slot's code, not its index: render states are stored by row, and a
    // row's code can differ between devices. For a vertex sampler the slot number is turned back,
    // 10 + (257 - 10) = 257.
    if constexpr (kind == SlotKind::Render)
        m_device->SetRenderState(RenderState(slot.code), value);
    else if constexpr (kind == SlotKind::Stage)
        m_device->SetTextureStageState(unit, TextureStageState(slot.code), value);
    else
        m_device->SetSamplerState((slot.flags & kVertex) ? unit + (kMS3DState_VertexSampler0 - 10) : unit,
                                  SamplerState(slot.code), value);
}

// Sends what is dirty on one list and unlinks what goes back to default. The link variable points
// at the byte that names the current slot, either the head or the previous slot's next, so a slot
// can be taken out without searching.
template <tMS3DStateMachine::SlotKind kind>
void tMS3DStateMachine::WalkList(Slot* slots, uint8_t* head, uint32_t unit)
{
    uint8_t* link = head;
    while (*link != kEnd) {
        Slot& s = slots[*link];
        const uint8_t flags = s.flags;
        if (flags & kDirty) {
            // Take default 1 and a request for 5. The first flush sends 5 and leaves the slot
            // listed; Invalidate marks it, and the next flush sends 1 and unlists it. If Request
            // gets 5 again before that flush, the mark is gone and nothing is sent, as the device
            // already holds 5.
            if (flags & kRestore) {
                if (s.defaultValue != s.device)
                    Send<kind>(unit, s, s.defaultValue);
                s.flags = static_cast<uint8_t>(flags & ~(kDirty | kRestore));
                *link = s.next;
                // Cleared only after the link has taken it; the other order would cut off the rest
                // of the list.
                s.next = kEnd;
                s.listed = false;
                continue;
            }
            s.flags = static_cast<uint8_t>(flags & ~kDirty);
            if (s.requested != s.device)
                Send<kind>(unit, s, s.requested);
        }
        // A requested slot stays listed after it is sent, because that is how a later restore
        // finds it.
        link = &s.next;
    }
}

void tMS3DStateMachine::SendTransform(uint32_t stage, const msmatrix* matrix)
{
    m_transforms[stage].device = matrix;
    ++m_stats.statesSent;
    if (!m_device)
        return;
    Matrix m;
    // The values are copied out at this moment. Changing the matrix afterwards reaches the device
    // only through another request.
    std::memcpy(m.m, matrix->m, sizeof m.m);
    m_device->SetTransform(D3DTS_TEXTURE0 + stage, &m);
}

void tMS3DStateMachine::SendTexture(uint32_t slot)
{
    TextureSlot& t = m_textures[slot];
    t.device = t.requested;
    ++m_stats.textureChanges;
    if (!m_device)
        return;
    const uint32_t sampler = t.vertex ? slot + (kMS3DState_VertexSampler0 - 10) : slot;
    // A null request unbinds the sampler.
    m_device->SetTexture(sampler, t.requested ? t.requested->texture : nullptr);
}

void tMS3DStateMachine::Flush(uint32_t groupMask, uint32_t samplerCount)
{
    Guard guard(*this);
    ++m_serial;
    ++m_stats.flushes;
    // Only groups and samplers with something dirty are walked.
    const uint32_t groups = (groupMask | m_pendingRestore) & m_dirtyGroups;
    // Waiting restores join the mask, so they go out even if this caller did not ask for their
    // group. With groupMask 1, pending 4 and dirty 6, groups is (1 | 4) & 6 = 4, and group bit 2
    // stays dirty for a later flush.
    m_pendingRestore = 0;
    m_dirtyGroups &= ~groups;
    // Clearing the lowest set bit each round visits just the set groups: 10 (binary 1010) gives
    // group 1, then group 3.
    for (uint32_t g = groups; g; g &= g - 1)
        WalkList<SlotKind::Render>(m_rs, &m_rsHead[std::countr_zero(g)], 0);

    // A transform is given by pointer: what it points at may have changed,
    // so a requested one is sent every time without comparing.
    const msmatrix* identity = PXMatrix_GetIdentity();
    uint8_t* link = &m_transformHead;
    while (*link != kEnd) {
        const uint8_t stage = *link;
        TransformSlot& t = m_transforms[stage];
        if (t.flags & kDirty) {
            if (t.flags & kRestore) {
                t.flags = 0;
                // If identity was the last matrix sent, nothing is sent, but the slot still leaves
                // the list.
                if (t.device != identity)
                    SendTransform(stage, identity);
                *link = t.next;
                t.next = kEnd;
                t.listed = false;
                continue;
            }
            t.flags = 0;
            SendTransform(stage, t.requested);
        }
        link = &t.next;
    }

    const uint32_t samplers = std::min<uint32_t>(samplerCount, kMS3DState_SamplerCount);
    // Only units below samplerCount are taken: a count of 4 gives mask 15, and dirty units from 4
    // up wait for a wider flush. The sampler count must stay below 32 for this shift to be
    // defined.
    uint32_t units = m_dirtyUnits & ((1u << samplers) - 1);
    m_dirtyUnits &= ~units;
    for (; units; units &= units - 1) {
        const uint32_t i = uint32_t(std::countr_zero(units));
        if (m_textures[i].requested != m_textures[i].device)
            SendTexture(i);
        WalkList<SlotKind::Sampler>(m_samp[i], &m_sampHead[i], i);
        // There can be more samplers than stages, so the higher units have no stage list to walk.
        if (i < kMS3DState_StageCount)
            WalkList<SlotKind::Stage>(m_tss[i], &m_tssHead[i], i);
    }
}

// Only flags change here. The links and the requested values stay, and the slots leave the list
// when WalkList reaches them.
void tMS3DStateMachine::MarkRestore(Slot* slots, uint8_t head)
{
    for (uint8_t i = head; i != kEnd; i = slots[i].next)
        slots[i].flags |= kDirty | kRestore;
}

// Gives states back lazily: slots are marked and the next Flush sends the defaults of those not
// requested again by then. This saves sending a default that the next user would overwrite at
// once. Software vertex processing is the exception, as it is switched off immediately.
void tMS3DStateMachine::InvalidateLocked(uint32_t groupMask, uint32_t samplerCount)
{
    ++m_serial;
    ++m_stats.restores;
    // Groups without a request since they were last taken have nothing new to give back and are
    // skipped.
    const uint32_t taken = groupMask & m_requestedGroups;
    for (int g = 0; g < kMS3DState_GroupCount; ++g) {
        if (taken & (1u << g))
            MarkRestore(m_rs, m_rsHead[g]);
    }
    m_pendingRestore |= taken;
    m_dirtyGroups |= taken;
    if (taken && m_softwareVP)
        SetSoftwareVertexProcessingLocked(false);
    m_requestedGroups &= ~taken;
    // Every listed transform is marked, whatever group mask or sampler count was passed.
    for (uint8_t i = m_transformHead; i != kEnd; i = m_transforms[i].next)
        m_transforms[i].flags |= kDirty | kRestore;
    const uint32_t samplers = std::min<uint32_t>(samplerCount, kMS3DState_SamplerCount);
    for (uint32_t i = 0; i < samplers; ++i) {
        MarkRestore(m_samp[i], m_sampHead[i]);
        if (i < kMS3DState_StageCount)
            MarkRestore(m_tss[i], m_tssHead[i]);
        // Textures are forgotten rather than unbound: no call reaches the device here. With the
        // noted device pointer null, the next texture that is not null counts as a change and gets
        // sent.
        m_textures[i].device = m_textures[i].requested = nullptr;
        // A unit becomes dirty only if one of its lists has slots to restore.
        if (m_sampHead[i] != kEnd || (i < kMS3DState_StageCount && m_tssHead[i] != kEnd))
            m_dirtyUnits |= 1u << i;
    }
}

void tMS3DStateMachine::Invalidate(uint32_t groupMask, uint32_t samplerCount)
{
    Guard guard(*this);
    InvalidateLocked(groupMask, samplerCount);
}

void tMS3DStateMachine::SetSoftwareVertexProcessingLocked(bool on)
{
    // Does nothing unless the device was made with mixed vertex processing, or if the mode is
    // already the one asked for.
    if (!m_mixedVP || on == m_softwareVP)
        return;
    ++m_serial;
    m_softwareVP = on;
    // The switch goes to the device directly, past the lists, so the row's device value is updated
    // by hand to keep later comparisons right.
    m_rs[kMS3DState_SoftwareVertexProcessingRow].device = on ? 1 : 0;
    if (m_device)
        m_device->SetSoftwareVertexProcessing(on);
}

void tMS3DStateMachine::SetSoftwareVertexProcessing(bool on)
{
    Guard guard(*this);
    SetSoftwareVertexProcessingLocked(on);
}

// Returns true only when this call made the switch, so a nested user that gets false knows that
// turning it off again is not its task.
bool tMS3DStateMachine::EnterSoftwareVertexProcessing()
{
    Guard guard(*this);
    if (!m_mixedVP || m_softwareVP)
        return false;
    SetSoftwareVertexProcessingLocked(true);
    return true;
}

int32_t tMS3DStateMachine::ChooseAlphaToCoverage(uint32_t vendorId, bool atocFormat)
{
    Guard guard(*this);
    ++m_serial;
    // One row stands for whichever render state works as the alpha-to-coverage switch on this
    // device. Only the tables and the enable and disable values change here; the slot takes its
    // new code and default when SetDeviceDefaults runs, so that call has to follow. The result is
    // 0 when no switch is available.
    constexpr int row = kMS3DState_AlphaToCoverageRow;
    if (vendorId == kVendor10DE) {
        if (!atocFormat) {
            m_rsTableCode[row] = D3DRS_POINTSIZE;
            m_rsTableDefault[row] = 0;
            m_a2cEnable = m_a2cDisable = 0;
            return 0;
        }
        m_rsTableCode[row] = D3DRS_ADAPTIVETESS_Y;
        m_rsTableDefault[row] = 0;
        m_a2cEnable = FOURCC_ATOC;
        m_a2cDisable = 0;
        return 1;
    }
    m_rsTableCode[row] = D3DRS_POINTSIZE;
    m_rsTableDefault[row] = FOURCC_A2M0;
    m_a2cEnable = FOURCC_A2M1;
    m_a2cDisable = FOURCC_A2M0;
    return 1;
}

// Sends every default without comparing, so it works when nothing is known about the device's
// current states. Afterwards the noted values match the device, which the skipping of unchanged
// values relies on.
void tMS3DStateMachine::SetDeviceDefaults(uint32_t ambient)
{
    // Runs before the guard is taken because Reset locks the same mutex itself.
    Reset();
    Guard guard(*this);
    ++m_serial;
    for (int i = 0; i < kMS3DState_RenderStateCount; ++i) {
        Slot& s = m_rs[i];
        s.code = m_rsTableCode[i];
        s.defaultValue = s.requested = m_rsTableDefault[i];
        s.group = MS3DState_GetRenderStateRow(i).group;
        if (s.group != kMS3DState_ReservedGroup)
            Send<SlotKind::Render>(0, s, s.defaultValue);
        else
            s.device = s.defaultValue;
    }
    for (uint32_t i = 0; i < kMS3DState_SamplerCount; ++i) {
        m_textures[i] = TextureSlot();
        SendTexture(i);
    }
    for (uint32_t stage = 0; stage < kMS3DState_StageCount; ++stage)
        SendTransform(stage, PXMatrix_GetIdentity());
    for (uint32_t stage = 0; stage < kMS3DState_StageCount; ++stage) {
        for (int state = 0; state < kMS3DState_TextureStageStateCount; ++state) {
            if (!StageStateValid(uint32_t(state)))
                continue;
            Slot& s = m_tss[stage][state];
            s.defaultValue = s.requested = MS3DState_GetTextureStageStateRow(state).defaults[Column(stage)];
            Send<SlotKind::Stage>(stage, s, s.defaultValue);
        }
    }
    for (uint32_t sampler = 0; sampler < kMS3DState_SamplerCount; ++sampler) {
        for (int state = 0; state < kMS3DState_SamplerStateCount; ++state) {
            if (!SamplerStateValid(uint32_t(state)))
                continue;
            Slot& s = m_samp[sampler][state];
            s.flags = 0;
            s.defaultValue = s.requested = m_sampTableDefault[state][Column(sampler)];
            Send<SlotKind::Sampler>(sampler, s, s.defaultValue);
        }
    }
    // Comes after the row loop, which has just sent the table's ambient value. The table keeps its
    // own value, so each call has to pass the ambient it wants.
    Slot& ambientSlot = m_rs[kMS3DState_AmbientRow];
    ambientSlot.defaultValue = ambientSlot.requested = ambient;
    Send<SlotKind::Render>(0, ambientSlot, ambient);
    if (m_mixedVP) {
        m_softwareVP = true;  // so that the switch below is sent
        SetSoftwareVertexProcessingLocked(false);
    }
}

// ---- Recording and replay ----

void tMS3DStateMachine::BeginRecord(tMS3DStateBlock* block)
{
    Guard guard(*this);
    ++m_serial;
    // Recording has no path of its own: requests enter the lists as usual and EndRecord reads them
    // from there. Marking everything already listed for restore lets it tell old entries from new
    // ones. Requests flushed in the meantime are still recorded, because sent slots stay listed.
    InvalidateLocked(kMS3DState_AllGroups, kMS3DState_SamplerCount);
    for (TextureSlot& t : m_textures)
        t.requested = nullptr;
    if (block)
        block->Clear();
    // The block is only pointed at and must exist until EndRecord or StopRecord. With null,
    // EndRecord has nothing to fill.
    m_recording = block;
    InvalidateLocked(kMS3DState_AllGroups, kMS3DState_SamplerCount);
}

void tMS3DStateMachine::EndRecord()
{
    Guard guard(*this);
    ++m_serial;
    tMS3DStateBlock* block = m_recording;
    if (!block)
        return;
    block->Clear();

    // Two passes over each set of lists: count, then fill arrays of exact size.
    auto recorded = [](const Slot& s) { return !(s.flags & kRestore) && s.requested != s.defaultValue; };
    // An entry is stored if it was requested since BeginRecord and differs from its default. With
    // default 1, a request for 1 leaves no entry, so replaying the block will not force that state
    // back to 1.
    uint32_t count = 0;
    for (int g = 0; g < kMS3DState_GroupCount; ++g)
        for (uint8_t i = m_rsHead[g]; i != kEnd; i = m_rs[i].next)
            count += recorded(m_rs[i]);
    // The filling loop must visit the same lists with the same test as the counting loop, or it
    // would write past the array. Entries hold the row index, not the device code.
    block->renderStates = AllocArray<tMS3DStateBlock::RenderState>(count);
    for (int g = 0; g < kMS3DState_GroupCount; ++g)
        for (uint8_t i = m_rsHead[g]; i != kEnd; i = m_rs[i].next)
            if (recorded(m_rs[i]))
                block->renderStates[block->renderStateCount++] = {i, m_rs[i].requested};
    // Includes groups whose requests all equalled their defaults and so left no entry. It must be
    // read before the final InvalidateLocked, which clears these bits.
    block->groupMask = m_requestedGroups;

    count = 0;
    for (const TextureSlot& t : m_textures)
        count += t.requested != nullptr;
    block->textures = AllocArray<tMS3DStateBlock::TextureBinding>(count);
    for (uint32_t i = 0; i < kMS3DState_SamplerCount; ++i) {
        if (m_textures[i].requested) {
            // Blocks store sampler numbers, not slots, so that ApplyBlock can add its offset and
            // look up the slot again.
            const uint32_t sampler = m_textures[i].vertex ? i + (kMS3DState_VertexSampler0 - 10) : i;
            block->textures[block->textureCount++] = {sampler, m_textures[i].requested};
        }
    }

    count = 0;
    // Transforms have no test against a default: a matrix requested during recording is stored
    // even if it is the identity.
    for (uint8_t i = m_transformHead; i != kEnd; i = m_transforms[i].next)
        count += !(m_transforms[i].flags & kRestore);
    block->transforms = AllocArray<tMS3DStateBlock::Transform>(count);
    for (uint8_t i = m_transformHead; i != kEnd; i = m_transforms[i].next)
        if (!(m_transforms[i].flags & kRestore))
            block->transforms[block->transformCount++] = {i, m_transforms[i].requested};

    count = 0;
    for (uint32_t stage = 0; stage < kMS3DState_StageCount; ++stage)
        for (uint8_t i = m_tssHead[stage]; i != kEnd; i = m_tss[stage][i].next)
            count += recorded(m_tss[stage][i]);
    block->stageStates = AllocArray<tMS3DStateBlock::StageState>(count);
    for (uint32_t stage = 0; stage < kMS3DState_StageCount; ++stage)
        for (uint8_t i = m_tssHead[stage]; i != kEnd; i = m_tss[stage][i].next)
            if (recorded(m_tss[stage][i]))
                block->stageStates[block->stageStateCount++] = {i, stage, m_tss[stage][i].requested};

    count = 0;
    for (uint32_t sampler = 0; sampler < kMS3DState_SamplerCount; ++sampler)
        for (uint8_t i = m_sampHead[sampler]; i != kEnd; i = m_samp[sampler][i].next)
            count += recorded(m_samp[sampler][i]);
    block->samplerStates = AllocArray<tMS3DStateBlock::SamplerState>(count);
    for (uint32_t sampler = 0; sampler < kMS3DState_SamplerCount; ++sampler) {
        for (uint8_t i = m_sampHead[sampler]; i != kEnd; i = m_samp[sampler][i].next) {
            const Slot& s = m_samp[sampler][i];
            if (recorded(s)) {
                const uint32_t number = (s.flags & kVertex) ? sampler + (kMS3DState_VertexSampler0 - 10) : sampler;
                block->samplerStates[block->samplerStateCount++] = {i, number, s.requested};
            }
        }
    }

    // Undoes the recorded requests, so recording a block does not leave its states in force.
    InvalidateLocked(kMS3DState_AllGroups, kMS3DState_SamplerCount);
    m_recording = nullptr;
}

// Abandons a recording without filling the block. Requests made meanwhile stay in the machine and
// are flushed like others.
void tMS3DStateMachine::StopRecord()
{
    Guard guard(*this);
    ++m_serial;
    m_recording = nullptr;
}

namespace {
// Tells what the device will hold once the slot has been flushed: the default if a restore waits,
// otherwise the request. An unlisted slot has nothing waiting, so its device value is the answer.
template <class S>
uint32_t PendingOf(const S& s, uint8_t restore)
{
    if (!s.listed)
        return s.device;
    return (s.flags & restore) ? s.defaultValue : s.requested;
}
}  // namespace

uint32_t tMS3DStateMachine::PendingRenderState(uint32_t index) const
{
    return index < kMS3DState_RenderStateCount ? PendingOf(m_rs[index], kRestore) : 0;
}

uint32_t tMS3DStateMachine::PendingTextureStageState(uint32_t stage, uint32_t state) const
{
    if (stage >= kMS3DState_StageCount || state >= kMS3DState_TextureStageStateCount)
        return 0;
    return PendingOf(m_tss[stage][state], kRestore);
}

void tMS3DStateMachine::ApplyBlock(const tMS3DStateBlock& block, uint32_t samplerOffset)
{
    Guard guard(*this);
    // The render states as SetRenderStateLocked takes them, their groups
    // marked once for the block.
    uint32_t groups = 0, requests = 0;
    for (uint32_t i = 0; i < block.renderStateCount; ++i) {
        const uint32_t index = block.renderStates[i].index, value = block.renderStates[i].value;
        if (index >= kMS3DState_RenderStateCount)
            continue;
        Slot& s = m_rs[index];
        if (s.group == kMS3DState_ReservedGroup)
            continue;
        // Repeats the steps of SetRenderStateLocked and Request in place, so a change to either
        // must be made here too. The serial then moves once for all render states, and not at all
        // for them if none changed.
        ++requests;
        if (Unchanged(s, value, false))
            continue;
        if (!s.listed) {
            s.next = m_rsHead[s.group];
            m_rsHead[s.group] = static_cast<uint8_t>(index);
            s.listed = true;
        }
        s.flags = kDirty;
        s.requested = value;
        groups |= 1u << s.group;
    }
    m_stats.renderStateRequests += requests;
    if (groups) {
        ++m_serial;
        m_requestedGroups |= groups;
        m_dirtyGroups |= groups;
    }
    // The offset moves textures and sampler states to other samplers: an entry for sampler 0 with
    // offset 4 goes to sampler 4. Transforms and stage states keep their stage. Entries that fall
    // out of range are passed over without an error.
    for (uint32_t i = 0; i < block.textureCount; ++i)
        SetTextureLocked(block.textures[i].sampler + samplerOffset, block.textures[i].texture);
    for (uint32_t i = 0; i < block.transformCount; ++i)
        SetTextureTransformLocked(block.transforms[i].stage, block.transforms[i].matrix);
    for (uint32_t i = 0; i < block.stageStateCount; ++i)
        SetTextureStageStateLocked(block.stageStates[i].stage, block.stageStates[i].state, block.stageStates[i].value);
    for (uint32_t i = 0; i < block.samplerStateCount; ++i)
        SetSamplerStateLocked(block.samplerStates[i].sampler + samplerOffset, block.samplerStates[i].state,
                              block.samplerStates[i].value);
}

// Marks the states named by a block to go back to their defaults at the next flush that covers
// them. The recorded values are not looked at, so a state changed since ApplyBlock is restored as
// well. Textures are left alone, and samplerOffset must be the one given to ApplyBlock.
void tMS3DStateMachine::RestoreBlock(const tMS3DStateBlock& block, uint32_t samplerOffset)
{
    Guard guard(*this);
    ++m_serial;
    uint32_t groups = 0;
    for (uint32_t i = 0; i < block.renderStateCount; ++i) {
        if (block.renderStates[i].index >= kMS3DState_RenderStateCount)
            continue;
        Slot& s = m_rs[block.renderStates[i].index];
        // An unlisted slot has no request to undo. Reserved rows need no test of their own, since
        // requests for them are refused and they are not listed.
        if (s.listed) {
            s.flags |= kDirty | kRestore;
            groups |= 1u << s.group;
        }
    }
    // Makes the next flush send these restores whatever group mask it is given.
    m_pendingRestore |= groups;
    m_dirtyGroups |= groups;
    for (uint32_t i = 0; i < block.transformCount; ++i) {
        if (block.transforms[i].stage >= kMS3DState_StageCount)
            continue;
        TransformSlot& t = m_transforms[block.transforms[i].stage];
        if (t.listed)
            t.flags |= kDirty | kRestore;
    }
    for (uint32_t i = 0; i < block.stageStateCount; ++i) {
        const uint32_t stage = block.stageStates[i].stage;
        if (stage >= kMS3DState_StageCount || !StageStateValid(block.stageStates[i].state))
            continue;
        Slot& s = m_tss[stage][block.stageStates[i].state];
        if (s.listed) {
            s.flags |= kDirty | kRestore;
            // Units have no pending mask like the groups: this restore waits for a flush whose
            // sampler count includes the stage.
            m_dirtyUnits |= 1u << stage;
        }
    }
    for (uint32_t i = 0; i < block.samplerStateCount; ++i) {
        bool vertex = false;
        const int slot = SamplerSlotOf(block.samplerStates[i].sampler + samplerOffset, &vertex);
        if (slot < 0 || !SamplerStateValid(block.samplerStates[i].state))
            continue;
        Slot& s = m_samp[slot][block.samplerStates[i].state];
        if (s.listed) {
            s.flags |= kDirty | kRestore;
            m_dirtyUnits |= 1u << slot;
        }
    }
}

// ---- Defaults ----

uint32_t tMS3DStateMachine::GetDefaultRenderState(uint32_t index) const
{
    return index < kMS3DState_RenderStateCount ? m_rs[index].defaultValue : 0;
}

bool tMS3DStateMachine::SetDefaultRenderState(uint32_t index, uint32_t value)
{
    Guard guard(*this);
    ++m_serial;
    // The new default is requested as well, so the device gets it at the next flush. Going from 1
    // to 2, that flush sends 2, and a later restore finds default and device equal and sends
    // nothing.
    if (!SetRenderStateLocked(index, value))
        return false;
    // The table copy is what SetDeviceDefaults reads; without it the old default would return
    // there.
    m_rsTableDefault[index] = value;
    m_rs[index].defaultValue = value;
    return true;
}

uint32_t tMS3DStateMachine::GetDefaultSamplerState(uint32_t state) const
{
    // Answers for sampler 0. Other samplers can start from another column with another default,
    // until SetDefaultSamplerState gives them all the same one.
    return SamplerStateValid(state) ? m_samp[0][state].defaultValue : 0;
}

bool tMS3DStateMachine::SetDefaultSamplerState(uint32_t state, uint32_t value)
{
    Guard guard(*this);
    ++m_serial;
    if (!SamplerStateValid(state))
        return false;
    for (uint32_t sampler = 0; sampler < kMS3DState_SamplerCount; ++sampler) {
        SetSamplerStateLocked(sampler, state, value);
        m_samp[sampler][state].defaultValue = value;
    }
    // Fills all columns, so the differences between units in this state's defaults are gone from
    // then on.
    std::fill(std::begin(m_sampTableDefault[state]), std::end(m_sampTableDefault[state]), value);
    return true;
}

// ---- The two machines ----

namespace {

// Made and deleted under the mutex; read without it on every draw.
std::mutex g_machinesMutex;
// The machine with the device, handed to the render thread only.
std::atomic<tMS3DStateMachine*> g_main{nullptr};
// The machine without a device, shared by all other threads and therefore made with locking.
std::atomic<tMS3DStateMachine*> g_second{nullptr};
// The render thread is the one that made the machines: it holds the
// generation of the machines it made, which every other thread (and every
// thread once they are destroyed) fails to match.
std::atomic<uint64_t> g_generation{1};
// Differs from the starting value of t_renderGeneration, so before any machines exist each thread
// is led to g_second, which is null.
std::atomic<uint64_t> g_renderGeneration{~uint64_t(0)};
thread_local uint64_t t_renderGeneration = 0;

} // namespace

tMS3DStateMachine* MS3DState_CreateMachines(Device* device, bool mixedVertexProcessing)
{
    std::lock_guard<std::mutex> lock(g_machinesMutex);
    // Old machines are deleted here, so pointers obtained earlier must no longer be used by any
    // thread.
    delete g_main.exchange(nullptr);
    delete g_second.exchange(nullptr);
    auto* main = new tMS3DStateMachine(device, mixedVertexProcessing, false);
    g_second = new tMS3DStateMachine(nullptr, mixedVertexProcessing, true);
    g_main = main;
    // The first call gives 2. If another thread makes the machines next, it gets 3, and the old
    // render thread, still holding 2, is given the second machine from then on.
    t_renderGeneration = g_generation.fetch_add(1) + 1;
    g_renderGeneration = t_renderGeneration;
    return main;
}

void MS3DState_DestroyMachines()
{
    std::lock_guard<std::mutex> lock(g_machinesMutex);
    // Set before the deletes, so that from here on the render thread no longer matches and is not
    // handed the main machine.
    g_renderGeneration = ~uint64_t(0);
    delete g_main.exchange(nullptr);
    delete g_second.exchange(nullptr);
}

tMS3DStateMachine* MS3DState_GetMachine()
{
    // Takes no lock. The result is null when there are no machines, and it stays valid only until
    // they are next created or destroyed.
    return t_renderGeneration == g_renderGeneration.load(std::memory_order_acquire) ? g_main.load() : g_second.load();
}
