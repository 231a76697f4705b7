#pragma once
// The render-state machine: every render, texture-stage and sampler state,
// texture binding and texture transform is requested here and sent to the
// device at the next flush, and only when it differs from what the device
// holds. Render states are kept in nine groups; invalidating a group puts its
// states back to their defaults lazily, at the next flush, unless somebody
// requested them again in between. State blocks record what a pass requested
// and replay it.
//
// The main machine belongs to the render thread; any other thread that asks
// for a machine gets the second one, which shadows the same device but never
// calls it.

#include <cstdint>
#include <mutex>

#include "MS3DDevice.h"
#include "pmatrix.h"

namespace plat::d3d {
class Device;
}

constexpr int kMS3DState_RenderStateCount = 85;
constexpr int kMS3DState_TextureStageStateCount = 29;
constexpr int kMS3DState_SamplerStateCount = 14;
constexpr int kMS3DState_StageCount = 8;
constexpr int kMS3DState_SamplerCount = 12;
constexpr int kMS3DState_GroupCount = 9;     // groups 0-8 hold states; 9 is reserved
constexpr int kMS3DState_ReservedGroup = 9;
constexpr uint32_t kMS3DState_AllGroups = 0xFFFFFFFFu;
constexpr uint32_t kMS3DState_VertexSampler0 = 257;  // D3DVERTEXTEXTURESAMPLER0
constexpr int kMS3DState_AlphaToCoverageRow = 84;
constexpr int kMS3DState_AmbientRow = 46;
constexpr int kMS3DState_SoftwareVertexProcessingRow = 57;

// Value kinds of the state tables (how a value is written as text).
enum eMS3DStateKind : uint8_t {
    MS3DKIND_NUMBER, MS3DKIND_CMP, MS3DKIND_BOOL, MS3DKIND_BLEND, MS3DKIND_SHADE, MS3DKIND_COLORWRITEENABLE,
    MS3DKIND_STENCILOP, MS3DKIND_BLENDOP, MS3DKIND_FLOAT, MS3DKIND_FOG, MS3DKIND_MCS, MS3DKIND_PATCHEDGE,
    MS3DKIND_TEXF, MS3DKIND_VBF, MS3DKIND_FILL, MS3DKIND_ZB, MS3DKIND_MULTISAMPLE, MS3DKIND_TADDRESS,
    MS3DKIND_TOP, MS3DKIND_DMT, MS3DKIND_TA, MS3DKIND_TTFF, MS3DKIND_PATCHDEGREE, MS3DKIND_CULL, MS3DKIND_TCI,
    MS3DKIND_COUNT
};

struct tMS3DRenderStateRow {
    uint32_t code;  // 0x7FFFFFFF on a reserved row
    const char* name;
    uint32_t defaultValue;
    uint8_t kind;
    uint8_t group;
};

// One row per state number; `defaults` are for stages (samplers) 0, 1, 2, 3
// and the rest. Reserved rows have a null name.
struct tMS3DStageStateRow {
    uint32_t code;
    const char* name;
    uint32_t defaults[5];
    uint8_t kind;
    bool hasCheck;  // texture-stage rows read by pass validation
};

// The tables as loaded now (row 84 and the defaults change at run time).
const tMS3DRenderStateRow& MS3DState_GetRenderStateRow(int index);
// The first row of each device render-state code (every code is below 256),
// -1 for none.
struct tMS3DStateRowOfCode {
    int8_t rows[256];
};
extern const tMS3DStateRowOfCode kMS3DState_RowOfCode;
// The first row holding a device render-state code, or -1 (reserved rows
// hold none).
inline int MS3DState_RenderStateRowOf(uint32_t code)
{
    return code < 256 ? kMS3DState_RowOfCode.rows[code] : -1;
}
const tMS3DStageStateRow& MS3DState_GetTextureStageStateRow(int state);
const tMS3DStageStateRow& MS3DState_GetSamplerStateRow(int state);

// Text of a state value: a number (hexadecimal after "0X"), a float, or an
// enumerator name without its prefix, found regardless of case; an unknown
// name gives 0. Transform flags and coordinate indexes may add two parts
// joined by '|'.
uint32_t MS3DState_TextToValue(const char* text, int kind);

// What one pass requested, replayable through the machine.
struct tMS3DStateBlock {
    struct RenderState { uint32_t index, value; };
    struct StageState { uint32_t state, stage, value; };
    struct SamplerState { uint32_t state, sampler, value; };
    struct TextureBinding { uint32_t sampler; const tMS3DTexture* texture; };
    struct Transform { uint32_t stage; const msmatrix* matrix; };

    uint32_t groupMask = 0;
    uint32_t renderStateCount = 0;
    RenderState* renderStates = nullptr;
    uint32_t stageStateCount = 0;
    StageState* stageStates = nullptr;
    uint32_t samplerStateCount = 0;
    SamplerState* samplerStates = nullptr;
    uint32_t textureCount = 0;
    TextureBinding* textures = nullptr;
    uint32_t transformCount = 0;
    Transform* transforms = nullptr;

    tMS3DStateBlock() = default;
    ~tMS3DStateBlock() { Free(); }
    tMS3DStateBlock(const tMS3DStateBlock&) = delete;
    tMS3DStateBlock& operator=(const tMS3DStateBlock&) = delete;

    void Clear();  // all counts zero, arrays released
    void Free();
    void Copy(const tMS3DStateBlock& source);
};

// One sampler state and its value, for requesting several at once.
struct tMS3DSamplerValue {
    uint32_t state, value;
};

// Per-frame counters of one machine.
struct tMS3DStateStats {
    uint32_t flushes = 0;
    uint32_t restores = 0;
    uint32_t renderStateRequests = 0;
    uint32_t stageStateRequests = 0;
    uint32_t samplerStateRequests = 0;
    uint32_t statesSent = 0;
    uint32_t textureChanges = 0;
};

class tMS3DStateMachine {
public:
    // `device` null makes a machine that keeps its shadow but never calls a
    // device; `shared` ones serialise their calls (the machine of other threads).
    tMS3DStateMachine(plat::d3d::Device* device, bool mixedVertexProcessing, bool shared);
    tMS3DStateMachine(const tMS3DStateMachine&) = delete;
    tMS3DStateMachine& operator=(const tMS3DStateMachine&) = delete;

    // Requests; false for a state or stage outside the tables (or a reserved row).
    // Asking again for what is already requested changes nothing.
    bool SetRenderState(uint32_t index, uint32_t value)
    {
        // The render thread's machine answers a repeated request here.
        if (!m_shared && index < uint32_t(kMS3DState_RenderStateCount) && Unchanged(m_rs[index], value, false)) {
            ++m_stats.renderStateRequests;
            return true;
        }
        return RequestRenderState(index, value);
    }
    bool SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
    bool SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
    // Several states of one sampler under one lock; false when any was refused.
    bool SetSamplerStates(uint32_t sampler, const tMS3DSamplerValue* states, uint32_t count);
    bool SetTexture(uint32_t sampler, const tMS3DTexture* texture);
    bool SetTextureTransform(uint32_t stage, const msmatrix* matrix);

    void Flush(uint32_t groupMask = kMS3DState_AllGroups, uint32_t samplerCount = kMS3DState_SamplerCount);
    void Invalidate(uint32_t groupMask = kMS3DState_AllGroups, uint32_t samplerCount = kMS3DState_SamplerCount);
    void SetSoftwareVertexProcessing(bool on);
    // On a mixed vertex-processing device, switches software processing on
    // unless it is on; true when it did (the caller switches it back).
    bool EnterSoftwareVertexProcessing();
    void Reset();
    // Loads every default and sends it; `ambient` is the light module's colour.
    void SetDeviceDefaults(uint32_t ambient = 0);
    // Chooses the alpha-to-coverage row from the adapter: vendor 0x10DE uses
    // code 181 with "ATOC" when `atocFormat` is supported, other vendors code
    // 154 with "A2M1"/"A2M0". Returns the settings value "AlphaToCoverage".
    int32_t ChooseAlphaToCoverage(uint32_t vendorId, bool atocFormat);
    uint32_t AlphaToCoverageValue(bool enable) const { return enable ? m_a2cEnable : m_a2cDisable; }

    void BeginRecord(tMS3DStateBlock* block);
    void EndRecord();
    // Drops the recording target without writing the block.
    void StopRecord();
    void ApplyBlock(const tMS3DStateBlock& block, uint32_t samplerOffset = 0);
    void RestoreBlock(const tMS3DStateBlock& block, uint32_t samplerOffset = 0);

    uint32_t GetDefaultRenderState(uint32_t index) const;
    bool SetDefaultRenderState(uint32_t index, uint32_t value);
    uint32_t GetDefaultSamplerState(uint32_t state) const;
    bool SetDefaultSamplerState(uint32_t state, uint32_t value);

    // What the machine believes the device holds.
    uint32_t DeviceRenderState(uint32_t index) const { return index < kMS3DState_RenderStateCount ? m_rs[index].device : 0; }
    // What the next flush would leave on the device: the default of a slot
    // being restored, the request of a requested one, else the device value.
    uint32_t PendingRenderState(uint32_t index) const;
    uint32_t PendingTextureStageState(uint32_t stage, uint32_t state) const;
    const tMS3DTexture* PendingTexture(uint32_t sampler) const
    {
        return sampler < kMS3DState_SamplerCount ? m_textures[sampler].requested : nullptr;
    }
    // Changes whenever anything is requested, flushed, restored or reset:
    // equal values mean the machine and the device it shadows are as they
    // were (a drawer may then skip states it already set).
    uint64_t Serial() const { return m_serial; }
    const tMS3DStateStats& Stats() const { return m_stats; }
    void ClearStats() { m_stats = tMS3DStateStats(); }
    bool ReachesDevice() const { return m_device != nullptr; }

    static constexpr uint8_t kEnd = 0xFF;

private:
    enum : uint8_t { kDirty = 1, kRestore = 2, kVertex = 4 };
    struct Slot {
        uint32_t defaultValue = 0;
        uint32_t device = 0;
        uint32_t requested = 0;
        uint8_t group = 0;
        uint8_t flags = 0;
        uint8_t next = kEnd;
        uint8_t code = 0;
        bool listed = false;
    };
    struct TextureSlot {
        const tMS3DTexture* device = nullptr;
        const tMS3DTexture* requested = nullptr;
        bool vertex = false;
    };
    struct TransformSlot {
        const msmatrix* device = nullptr;
        const msmatrix* requested = nullptr;
        uint8_t flags = 0;
        uint8_t next = kEnd;
        bool listed = false;
    };
    enum class SlotKind { Render, Stage, Sampler };

    struct Guard;
    // Listed and not being restored: the request stands and the device holds
    // it once flushed, so asking again changes nothing.
    static bool Unchanged(const Slot& s, uint32_t value, bool vertex)
    {
        return s.listed && !(s.flags & kRestore) && s.requested == value && ((s.flags & kVertex) != 0) == vertex;
    }
    bool RequestRenderState(uint32_t index, uint32_t value);
    void Request(Slot* slots, uint8_t* head, int index, uint32_t value, bool vertex);
    // Made for each kind, so that a flush's sends are plain calls.
    template <SlotKind kind>
    void WalkList(Slot* slots, uint8_t* head, uint32_t unit);
    template <SlotKind kind>
    void Send(uint32_t unit, Slot& slot, uint32_t value);
    void SendTransform(uint32_t stage, const msmatrix* matrix);
    void SendTexture(uint32_t slot);
    static void MarkRestore(Slot* slots, uint8_t head);
    void InvalidateLocked(uint32_t groupMask, uint32_t samplerCount);
    void SetSoftwareVertexProcessingLocked(bool on);
    bool SetRenderStateLocked(uint32_t index, uint32_t value);
    bool SetTextureStageStateLocked(uint32_t stage, uint32_t state, uint32_t value);
    bool SetSamplerStateLocked(uint32_t sampler, uint32_t state, uint32_t value);
    // A sampler state of a slot already found (0-11).
    bool RequestSamplerSlotLocked(int slot, bool vertex, uint32_t state, uint32_t value);
    bool SetTextureLocked(uint32_t sampler, const tMS3DTexture* texture);
    bool SetTextureTransformLocked(uint32_t stage, const msmatrix* matrix);

    plat::d3d::Device* m_device;
    bool m_mixedVP;
    bool m_shared;
    std::mutex m_mutex;  // taken only by shared machines

    // This machine's copy of the table columns that change at run time.
    uint32_t m_rsTableDefault[kMS3DState_RenderStateCount];
    uint8_t m_rsTableCode[kMS3DState_RenderStateCount];
    uint32_t m_sampTableDefault[kMS3DState_SamplerStateCount][5];

    Slot m_rs[kMS3DState_RenderStateCount];
    uint8_t m_rsHead[kMS3DState_GroupCount];
    uint32_t m_requestedGroups = 0;
    uint32_t m_pendingRestore = 0;
    uint32_t m_dirtyGroups = 0;  // groups whose lists hold a dirty slot
    uint32_t m_dirtyUnits = 0;   // samplers (and stages) with something to send
    Slot m_tss[kMS3DState_StageCount][kMS3DState_TextureStageStateCount];
    uint8_t m_tssHead[kMS3DState_StageCount];
    Slot m_samp[kMS3DState_SamplerCount][kMS3DState_SamplerStateCount];
    uint8_t m_sampHead[kMS3DState_SamplerCount];
    TextureSlot m_textures[kMS3DState_SamplerCount];
    TransformSlot m_transforms[kMS3DState_StageCount];
    uint8_t m_transformHead = kEnd;
    bool m_softwareVP = false;
    uint32_t m_a2cEnable = 0, m_a2cDisable = 0;
    tMS3DStateBlock* m_recording = nullptr;
    tMS3DStateStats m_stats;
    uint64_t m_serial;
};

// Creates the main machine for `device` and the second machine, and takes the
// calling thread as the render thread. Returns the main machine.
tMS3DStateMachine* MS3DState_CreateMachines(plat::d3d::Device* device, bool mixedVertexProcessing = false);
void MS3DState_DestroyMachines();
// The main machine on the render thread, the second machine elsewhere; null
// before the machines exist.
tMS3DStateMachine* MS3DState_GetMachine();
